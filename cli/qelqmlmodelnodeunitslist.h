/*
 * Declares the unit selection list, a shared instance whose rows are an owned string list rather
 * than wallet data and can be replaced with setUnits.
 */
#ifndef QELQMLMODELNODEUNITSLIST_H
#define QELQMLMODELNODEUNITSLIST_H

#include <QStringList>

#include "qelqmlmodelnodeselectionlist.h"
#include "qelqmlmodelnodesingleton.h"

/* The units an order search can ask for; "All" means any unit. */
class QelQmlModelNodeUnitsList : public QelQmlModelNodeSelectionList,
                                 public QelQmlModelNodeSingleton<QelQmlModelNodeUnitsList>
{
    Q_OBJECT

public:
    explicit QelQmlModelNodeUnitsList(QObject *a_parent = nullptr);

    int rowCount(const QModelIndex &a_parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &a_index, int a_role) const override;

    // The current index counts source rows, which the proxy maps to and from its own rows.
    Q_INVOKABLE bool isIndexed() const override { return true; }
    Q_INVOKABLE bool filterAcceptsRow(int a_row, QString a_filter) const override;

    // Returns the current unit's name, or an empty string when the current row names no unit.
    Q_INVOKABLE QString unit() const;
    const QStringList &units() const { return m_units; }
    // Both overloads reset the model around the swap, so views and the proxy re-read all rows.
    void setUnits(const QStringList &a_units);
    void setUnits(QStringList &&a_units);

private:
    QStringList m_units;
};

#endif // QELQMLMODELNODEUNITSLIST_H
