/*
 * Filters the single order list model for QML by price unit and by an inclusive range of amounts.
 * setRowFilter converts the bounds, gives the display unit and divisor to the source model, stores
 * the filter and re-runs filterAcceptsRow on every source row. currentIndex and setCurrentIndex
 * translate the source's current row to and from proxy rows, so QML sees the selection at its
 * filtered position.
 */
#include "qelqmlmodelorderlistproxymodel.h"

#include <QDebug>

#include <exception>

#include "qelcmdnode.h"
#include "qelqmlmodelnodeorderlist.h"

QelQmlModelOrderListProxyModel::QelQmlModelOrderListProxyModel()
    : QSortFilterProxyModel(nullptr)
{
    setSourceModel(QelQmlModelNodeOrderList::instance());
}

void QelQmlModelOrderListProxyModel::setRowFilter(const QString &a_unit, qint64 a_min, qint64 a_max)
{
    // "All" becomes an empty unit, which filterAcceptsRow reads as no unit filter.
    QString unit = a_unit == QLatin1String("All") ? QString() : a_unit;
    qint64 min = a_min;
    qint64 max = a_max;
    const QString displayUnit = unit.toUpper();

    qint64 divisor = 0;
    QelCmdNode::convertUnits(unit, min, max, &divisor);
    QelQmlModelNodeOrderList::instance()->setDisplayUnit(displayUnit, divisor);

    m_unit = unit.toUpper();
    m_min = min;
    m_max = max;
    invalidateFilter();
}

bool QelQmlModelOrderListProxyModel::filterAcceptsRow(int a_sourceRow, const QModelIndex &) const
{
    try {
        const QelQmlModelNode::OrderItem &row = QelQmlModelNodeOrderList::instance()->orders().at(a_sourceRow);
        const double units = row.units.toDouble(); // not a number reads as 0
        // Both bounds are inclusive. For example, with m_unit "GB", m_min 100 and m_max -1, a row
        // in "gb" with units "250" passes. A row with units "abc" reads as 0 and fails the lower
        // bound.
        return (m_unit.isEmpty() || m_unit == row.priceUnit.toUpper()) && (m_min < 0 || double(m_min) <= units) &&
               (m_max < 0 || units <= double(m_max));
    } catch (const std::exception &e) {
        qDebug() << "QelQmlModelOrderList"
                 << "filterAcceptsRow"
                 << "Exception occurred:" << e.what();
        return false;
    }
}

int QelQmlModelOrderListProxyModel::currentIndex() const
{
    QelQmlModelNodeOrderList *source = QelQmlModelNodeOrderList::instance();
    int current = source->currentIndex();
    if (current < 0 || current >= source->length())
        return -1;
    // A current row that the filter hides maps to an invalid index, so its row is -1 here too.
    return mapFromSource(source->index(current, 0)).row();
}

void QelQmlModelOrderListProxyModel::setCurrentIndex(int a_value)
{
    QelQmlModelNodeOrderList::instance()->setCurrentIndex(mapToSource(index(a_value, 0)).row());
    emit sigCurrentIndexChanged();
}
