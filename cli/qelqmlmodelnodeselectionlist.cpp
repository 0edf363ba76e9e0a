/*
 * Shared behaviour of the node selection lists: a stored current row that changes and signals only
 * when different, a refresh that is a bare model reset, and the role table taken from
 * QelQmlModelNode::nodeFieldsMap. The subclasses' getters use the helpers below to read the
 * current row or fall back to an empty string.
 */
#include "qelqmlmodelnodeselectionlist.h"

#include "qelqmlmodelnode.h"

// Default-constructed string that subclass getters return when no valid row is current.
const QString QelQmlModelNodeSelectionList::s_dummyString;

QelQmlModelNodeSelectionList::QelQmlModelNodeSelectionList(int a_currentIndex, QObject *a_parent)
    : QAbstractListModel(a_parent),
      m_currentIndex(a_currentIndex)
{
}

bool QelQmlModelNodeSelectionList::setCurrentIndex(int a_index)
{
    if (a_index == m_currentIndex)
        return false;
    m_currentIndex = a_index;
    emit sigCurrentIndexChanged();
    return true;
}

void QelQmlModelNodeSelectionList::refresh()
{
    beginResetModel();
    endResetModel();
}

int QelQmlModelNodeSelectionList::columnCount(const QModelIndex &a_parent) const
{
    return a_parent.isValid() ? 0 : QelQmlModelNode::nodeFieldsMap.size();
}

QHash<int, QByteArray> QelQmlModelNodeSelectionList::roleNames() const { return QelQmlModelNode::nodeFieldsMap; }

int QelQmlModelNodeSelectionList::_validCurrent() const
{
    // rowCount() is the subclass's, so a row that vanished after the data changed, e.g. index 4
    // when 3 rows remain, gives -1.
    return m_currentIndex >= 0 && m_currentIndex < rowCount() ? m_currentIndex : -1;
}

QString QelQmlModelNodeSelectionList::_text(int a_row, int a_role) const
{
    return data(index(a_row, 0), a_role).toString();
}
