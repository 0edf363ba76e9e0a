/*
 * Offers the search units as a selectable list held in this instance's own string list, starting
 * on row 0 ("All"). setUnits replaces the whole list inside a model reset. The current row is kept
 * as a bare number, so after a change to a shorter list, e.g. row 5 with 3 units, unit() returns
 * an empty string until a valid row is chosen.
 */
#include "qelqmlmodelnodeunitslist.h"

#include "qelqmlmodelnode.h"

QelQmlModelNodeUnitsList::QelQmlModelNodeUnitsList(QObject *a_parent)
    : QelQmlModelNodeSelectionList(0, a_parent),
      m_units{QStringLiteral("All"),      QStringLiteral("Second"),   QStringLiteral("Minute"),
              QStringLiteral("Hour"),     QStringLiteral("Day"),      QStringLiteral("Byte"),
              QStringLiteral("Kilobyte"), QStringLiteral("Megabyte"), QStringLiteral("Gigabyte"),
              QStringLiteral("Terabyte")}
{
}

int QelQmlModelNodeUnitsList::rowCount(const QModelIndex &a_parent) const
{
    return a_parent.isValid() ? 0 : m_units.size();
}

QVariant QelQmlModelNodeUnitsList::data(const QModelIndex &a_index, int a_role) const
{
    if (!a_index.isValid() || a_index.row() >= m_units.size())
        return QVariant();
    if (a_role == QelQmlModelNode::NameRole)
        return m_units.at(a_index.row());
    return QVariant();
}

bool QelQmlModelNodeUnitsList::filterAcceptsRow(int a_row, QString a_filter) const
{
    Q_UNUSED(a_row)
    return a_filter.isEmpty();
}

QString QelQmlModelNodeUnitsList::unit() const
{
    int row = _validCurrent();
    return row < 0 ? s_dummyString : _text(row, QelQmlModelNode::NameRole);
}

// Copies the list and forwards it to the move overload, so both overloads share one reset.
void QelQmlModelNodeUnitsList::setUnits(const QStringList &a_units) { setUnits(QStringList(a_units)); }

void QelQmlModelNodeUnitsList::setUnits(QStringList &&a_units)
{
    beginResetModel();
    m_units = std::move(a_units);
    endResetModel();
}
