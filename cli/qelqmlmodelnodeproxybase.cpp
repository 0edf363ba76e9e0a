/*
 * Filters a node selection list for QML and translates its current row between the list's
 * numbering and the proxy's. The constructor takes the list as parent and source model, and also
 * as bridge when it implements Bridge. filterAcceptsRow asks the bridge about each source row with
 * the stored filter text. currentIndex and setCurrentIndex go through the proxy's row mapping only
 * when the bridge reports isIndexed.
 */
#include "qelqmlmodelnodeproxybase.h"

#include <QDebug>

#include "qelqmlmodelnode.h"

QelQmlModelNodeProxyBase::QelQmlModelNodeProxyBase(QObject *a_source)
    : QSortFilterProxyModel(a_source),
      m_bridge(dynamic_cast<Bridge *>(a_source))
{
    setSourceModel(qobject_cast<QAbstractItemModel *>(a_source));
}

void QelQmlModelNodeProxyBase::setBridge(Bridge *a_bridge)
{
    m_bridge = a_bridge;
    // invalidateFilter re-runs filterAcceptsRow over all source rows, so the new bridge's answers
    // replace the old ones.
    invalidateFilter();
}

void QelQmlModelNodeProxyBase::setRowFilter(const QString &a_filter)
{
    m_filter = a_filter;
    invalidateFilter();
    _printFilteredResult();
}

bool QelQmlModelNodeProxyBase::filterAcceptsRow(int a_sourceRow, const QModelIndex &) const
{
    if (!m_bridge)
        return false;
    // An empty filter keeps every row without asking the bridge, so bridges never see an empty
    // filter text.
    if (m_filter.isEmpty())
        return true;
    return m_bridge->filterAcceptsRow(a_sourceRow, m_filter);
}

/* An indexed bridge counts in source rows and the proxy in its own; the
 * mapping of the proxy itself translates, so the numbers stay right after the
 * source resets or while no filter is set. */
int QelQmlModelNodeProxyBase::currentIndex() const
{
    if (!m_bridge || !sourceModel())
        return -1;
    int current = m_bridge->currentIndex();
    // A current index outside the list, e.g. -1, or 5 in a 3-row list, reads as -1 before any
    // mapping; a source row the filter hides also maps to -1.
    if (current < 0 || current >= m_bridge->size())
        return -1;
    if (!m_bridge->isIndexed())
        return current;
    return mapFromSource(sourceModel()->index(current, 0)).row();
}

void QelQmlModelNodeProxyBase::setCurrentIndex(int a_value)
{
    if (!m_bridge)
        return;
    // A proxy row past the end gives an invalid index, and mapping that gives row -1, so the
    // bridge is then told -1.
    if (m_bridge->isIndexed())
        a_value = mapToSource(index(a_value, 0)).row();
    // The signal follows the bridge's answer, so setting the same row twice emits once.
    if (m_bridge->setCurrentIndex(a_value))
        emit sigCurrentIndexChanged();
}

void QelQmlModelNodeProxyBase::_printFilteredResult() const
{
    qDebug() << "QelQmlListModuleProxyModel::_printFilteredResult" << rowCount() << m_filter;
    for (int row = 0; row < rowCount(); ++row) {
        QModelIndex item = index(row, 0);
        qDebug() << data(item, QelQmlModelNode::NameRole).toString()
                 << data(item, QelQmlModelNode::ValueRole).toString();
    }
}
