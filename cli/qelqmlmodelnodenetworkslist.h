/*
 * Declares the networks selection list, a model over the wallet data's networks that is also a
 * singleton reached through instance(). It reports itself as not indexed, accepts every row for
 * any filter, and gives the current choice through network().
 */
#ifndef QELQMLMODELNODENETWORKSLIST_H
#define QELQMLMODELNODENETWORKSLIST_H

#include <QStringList>

#include "qelqmlmodelnodeselectionlist.h"
#include "qelqmlmodelnodesingleton.h"

/* The networks of the node's wallets, one row per distinct name. */
class QelQmlModelNodeNetworksList : public QelQmlModelNodeSelectionList,
                                    public QelQmlModelNodeSingleton<QelQmlModelNodeNetworksList>
{
    Q_OBJECT

public:
    explicit QelQmlModelNodeNetworksList(QObject *a_parent = nullptr);

    int rowCount(const QModelIndex &a_parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &a_index, int a_role) const override;

    Q_INVOKABLE bool isIndexed() const override { return false; }
    Q_INVOKABLE bool filterAcceptsRow(int a_row, QString a_filter) const override;

    Q_INVOKABLE QString network() const;
};

#endif // QELQMLMODELNODENETWORKSLIST_H
