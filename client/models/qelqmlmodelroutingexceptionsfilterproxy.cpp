/*
 * setModel makes a list the source and also keeps a guarded pointer to it for the row test;
 * setFilter re-runs the test only when the text really changes.
 */
#include "qelqmlmodelroutingexceptionsfilterproxy.h"

QelQmlModelRoutingExceptionsFilterProxy::QelQmlModelRoutingExceptionsFilterProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void QelQmlModelRoutingExceptionsFilterProxy::setModel(QAbstractListModel *model)
{
    m_model = model;
    setSourceModel(model);
}

QString QelQmlModelRoutingExceptionsFilterProxy::filter() const { return m_filter; }

void QelQmlModelRoutingExceptionsFilterProxy::setFilter(const QString &a_filter)
{
    if (a_filter == m_filter)
        return;
    m_filter = a_filter;
    invalidateFilter();
}

bool QelQmlModelRoutingExceptionsFilterProxy::filterAcceptsRow(int source_row, const QModelIndex &source_parent) const
{
    // Once the guarded source is destroyed, every row is rejected.
    if (!m_model)
        return false;
    const QString text = m_model->data(m_model->index(source_row, 0, source_parent), Qt::DisplayRole).toString();
    // An empty filter keeps every row, since every string starts with the empty string.
    return text.startsWith(m_filter, Qt::CaseInsensitive);
}
