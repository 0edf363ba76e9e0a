#ifndef QELQMLMODELNODEWALLETSLIST_H
#define QELQMLMODELNODEWALLETSLIST_H

#include <QStringList>

#include "qelqmlmodelnodeselectionlist.h"
#include "qelqmlmodelnodesingleton.h"

/* One row per token a wallet holds on a network; a network whose fee is
 * known offers only the fee's token. Filtered by network. */
class QelQmlModelNodeWalletsList : public QelQmlModelNodeSelectionList,
                                   public QelQmlModelNodeSingleton<QelQmlModelNodeWalletsList>
{
    Q_OBJECT

public:
    explicit QelQmlModelNodeWalletsList(QObject *a_parent = nullptr);

    int rowCount(const QModelIndex &a_parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &a_index, int a_role) const override;

    Q_INVOKABLE bool isIndexed() const override { return true; }
    Q_INVOKABLE bool filterAcceptsRow(int a_row, QString a_filter) const override;

    Q_INVOKABLE QString wallet() const;
    Q_INVOKABLE QString token() const;
    Q_INVOKABLE QString network() const;
};

#endif // QELQMLMODELNODEWALLETSLIST_H
