/*
 * Declares the token-balance selection list, a shared instance through the singleton base, whose
 * rows come from the wallet data and whose proxy filter text is "network:wallet".
 */
#ifndef QELQMLMODELNODETOKENSLIST_H
#define QELQMLMODELNODETOKENSLIST_H

#include <QStringList>

#include "qelqmlmodelnodeselectionlist.h"
#include "qelqmlmodelnodesingleton.h"

/* One row per token balance of every wallet on every network. Filtered by
 * "network:wallet". */
class QelQmlModelNodeTokensList : public QelQmlModelNodeSelectionList,
                                  public QelQmlModelNodeSingleton<QelQmlModelNodeTokensList>
{
    Q_OBJECT

public:
    explicit QelQmlModelNodeTokensList(QObject *a_parent = nullptr);

    int rowCount(const QModelIndex &a_parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &a_index, int a_role) const override;

    // The current index counts source rows, so the proxy maps it to and from its filtered rows.
    Q_INVOKABLE bool isIndexed() const override { return true; }
    Q_INVOKABLE bool filterAcceptsRow(int a_row, QString a_filter) const override;

    // Each getter reads the current row and returns an empty string when none is valid.
    Q_INVOKABLE QString token() const;
    Q_INVOKABLE QString balance() const;
    Q_INVOKABLE QString networkAndWallet() const;
};

#endif // QELQMLMODELNODETOKENSLIST_H
