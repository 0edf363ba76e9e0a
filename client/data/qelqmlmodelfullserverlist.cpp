/*
 * Presents the automatic list's rows followed by the sorted list's rows as one flat list model,
 * with both lists and any extra roles taken from a bridge. Each change notification of either list
 * is sent on again with that list's row offset added: 0 for the automatic list, the automatic row
 * count for the sorted list. After every change the cached counts are recomputed first and the
 * current row is then derived again from the two lists' own current rows. This keeps the joined
 * current row, the lists' current rows and the counts in step.
 */
#include "qelqmlmodelfullserverlist.h"

#include <QDebug>

AbstractServerListModelBridge::~AbstractServerListModelBridge() = default;

// Returns an invalid value; data() calls it only for roles listed in customRoleNames, which the
// base leaves empty.
QVariant AbstractServerListModelBridge::customData(const QModelIndex &, int, int, int) const { return QVariant(); }

const QHash<int, QByteArray> &AbstractServerListModelBridge::customRoleNames() const
{
    static const QHash<int, QByteArray> s_none;
    return s_none;
}

// A function-local static, built on the first call and shared by every caller; setBridge never
// deletes it.
AbstractServerListModelBridge *AbstractServerListModelBridge::getDefaultBridge()
{
    static DeafultserverListModelBridge s_bridge;
    return &s_bridge;
}

// The automatic list is built over the shared sorted list instance, so both lists of the default
// bridge show the same servers.
DeafultserverListModelBridge::DeafultserverListModelBridge()
    : m_serverList(QelSortedServerList::instance()),
      m_autoServerList(new QelQmlModelAutoServerList(m_serverList))
{
}

QelQmlModelFullServerList *QelQmlModelFullServerList::instance()
{
    static QelQmlModelFullServerList s_instance;
    return &s_instance;
}

// Starts with no current row (-1) and zero counts; setBridge then fills the counts, roles and
// connections from the default bridge.
QelQmlModelFullServerList::QelQmlModelFullServerList()
    : QAbstractListModel(nullptr),
      m_bridge(nullptr),
      m_current(-1),
      m_autoCount(0),
      m_sortedCount(0),
      m_size(0)
{
    setBridge(AbstractServerListModelBridge::getDefaultBridge());
}

// Only the connections made in setBridge are cut; the bridge and its lists are left alone.
QelQmlModelFullServerList::~QelQmlModelFullServerList()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_connections))
        disconnect(connection);
}

void QelQmlModelFullServerList::setBridge(AbstractServerListModelBridge *a_bridge)
{
    // A null bridge is ignored and the old one stays in place.
    if (!a_bridge)
        return;
    QelQmlModelAutoServerList *autoList = a_bridge->autoServerList();
    QelSortedServerList *sortedList = a_bridge->serverList();

    beginResetModel();
    // The replaced bridge is deleted unless it is the default one or the same bridge passed again,
    // so a non-default bridge handed over here ends up owned by this model; refresh() passes the
    // current bridge and so deletes nothing.
    if (m_bridge && m_bridge != a_bridge && m_bridge != AbstractServerListModelBridge::getDefaultBridge())
        delete m_bridge;
    m_bridge = a_bridge;
    recount();
    // Server roles are loaded first and the bridge's roles inserted over them, so a custom role
    // with the same number replaces the server role.
    m_roles = QelAbstractServerList::serverRoleNames();
    const QHash<int, QByteArray> &custom = m_bridge->customRoleNames();
    for (auto it = custom.cbegin(); it != custom.cend(); ++it)
        m_roles.insert(it.key(), it.value());
    endResetModel();

    // Connections are rebuilt after the reset, so a list shared with the previous bridge is never
    // connected twice; m_current keeps its old value.
    for (const QMetaObject::Connection &connection : qAsConst(m_connections))
        disconnect(connection);
    m_connections.clear();
    // The automatic list comes first; either list may be null and is then skipped.
    for (QAbstractItemModel *list :
         {static_cast<QAbstractItemModel *>(autoList), static_cast<QAbstractItemModel *>(sortedList)}) {
        if (!list)
            continue;
        // The source signals are named through QAbstractItemModel because this class declares
        // slots of the same names, which hide the inherited signals.
        m_connections << connect(list, &QAbstractItemModel::rowsAboutToBeInserted, this,
                                 &QelQmlModelFullServerList::rowsAboutToBeInserted)
                      << connect(list, &QAbstractItemModel::rowsInserted, this,
                                 &QelQmlModelFullServerList::rowsInserted)
                      << connect(list, &QAbstractItemModel::rowsAboutToBeMoved, this,
                                 &QelQmlModelFullServerList::rowsAboutToBeMoved)
                      << connect(list, &QAbstractItemModel::rowsMoved, this, &QelQmlModelFullServerList::rowsMoved)
                      << connect(list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                 &QelQmlModelFullServerList::rowsAboutToBeRemoved)
                      << connect(list, &QAbstractItemModel::rowsRemoved, this, &QelQmlModelFullServerList::rowsRemoved)
                      << connect(list, &QAbstractItemModel::modelAboutToBeReset, this,
                                 &QelQmlModelFullServerList::modelAboutToBeReset)
                      << connect(list, &QAbstractItemModel::modelReset, this, &QelQmlModelFullServerList::modelReset)
                      << connect(list, &QAbstractItemModel::dataChanged, this, &QelQmlModelFullServerList::dataChanged);
    }
}

// Re-reads counts and roles under a full reset and reconnects both lists, keeping the bridge.
void QelQmlModelFullServerList::refresh() { setBridge(m_bridge); }

// A missing bridge or list counts as 0 rows. With 3 automatic rows and 10 sorted ones, m_size is
// 13 and sorted row 0 is joined row 3.
void QelQmlModelFullServerList::recount()
{
    QelQmlModelAutoServerList *autoList = m_bridge ? m_bridge->autoServerList() : nullptr;
    QelSortedServerList *sortedList = m_bridge ? m_bridge->serverList() : nullptr;
    m_autoCount = autoList ? autoList->rowCount() : 0;
    m_sortedCount = sortedList ? sortedList->rowCount() : 0;
    m_size = m_autoCount + m_sortedCount;
}

// Meaningful only inside a slot run by a signal; called directly, sender() is null and every
// forwarding slot returns without doing anything.
int QelQmlModelFullServerList::senderOffset() const
{
    QObject *from = sender();
    if (!from || !m_bridge)
        return -1;
    if (from == m_bridge->autoServerList())
        return 0;
    if (from == m_bridge->serverList())
        return m_autoCount;
    return -1;
}

// Prefers the automatic list's current row, then the sorted list's shifted by the automatic count,
// else row 0; setCurrent ignores 0 when the list is empty or 0 is already current.
void QelQmlModelFullServerList::findCurrent()
{
    QelQmlModelAutoServerList *autoList = m_bridge->autoServerList();
    QelSortedServerList *sortedList = m_bridge->serverList();
    if (autoList && autoList->current() != -1)
        setCurrent(autoList->current());
    else if (sortedList && sortedList->current() != -1)
        setCurrent(sortedList->current() + m_autoCount);
    else
        setCurrent(0);
}

void QelQmlModelFullServerList::setCurrent(int a_row)
{
    if (!m_bridge)
        return;
    // -2 re-applies the current row, but only while it lies among the automatic rows; in the
    // sorted part it does nothing. -1 passes the checks below and clears both lists' selection.
    if (a_row == -2) {
        if (m_current >= m_autoCount)
            return;
        a_row = m_current;
    } else if (a_row == m_current || a_row >= m_size || a_row < -2)
        return;

    QelQmlModelAutoServerList *autoList = m_bridge->autoServerList();
    QelSortedServerList *sortedList = m_bridge->serverList();
    const int oldRow = m_current;
    const int oldAuto = autoList ? autoList->current() : -1;
    const int oldSorted = sortedList ? sortedList->current() : -1;
    // The joined row is split between the lists, each getting -1 when the row lies in the other:
    // with 3 automatic rows, row 5 sets the automatic list to -1 and the sorted list to 2.
    m_current = a_row;
    if (autoList)
        autoList->setCurrent(a_row < m_autoCount ? a_row : -1);
    if (sortedList)
        sortedList->setCurrent(a_row >= m_autoCount ? a_row - m_autoCount : -1);

    QelSortedServerList::SortIndexData autoData, sortedData;
    if (autoList)
        autoData = autoList->sortIndexData();
    if (sortedList)
        sortedData = sortedList->sortIndexData();
    const int newAuto = autoList ? autoList->current() : -1;
    const int newSorted = sortedList ? sortedList->current() : -1;
    // For the log line only: the old name comes from whichever list held the old selection, the
    // new name from whichever holds it now.
    const QString &oldName = oldAuto != -1 ? autoData.prevName : sortedData.prevName;
    const QString &newName = newAuto != -1 ? autoData.name : sortedData.name;
    qDebug("%s : old [n:%s,i:%d,a:%d,s:%d] new [n:%s,i:%d,a:%d,s:%d]", "QelQmlModelFullServerList::setCurrent",
           oldName.toUtf8().constData(), oldRow, oldAuto, oldSorted, newName.toUtf8().constData(), m_current, newAuto,
           newSorted);
    emit currentChanged();
}

QVariant QelQmlModelFullServerList::value(int a_row, const QString &a_name) const
{
    // Linear search of the role table by UTF-8 role name; an unknown name gives an invalid
    // QVariant.
    const QByteArray name = a_name.toUtf8();
    for (auto it = m_roles.cbegin(); it != m_roles.cend(); ++it)
        if (it.value() == name)
            return data(index(a_row, 0), it.key());
    return QVariant();
}

const QelServerInfo &QelQmlModelFullServerList::at(int a_row) const
{
    // Expects a row in [0, size) and a bridge with both lists; rows below the automatic count come
    // from the automatic list, the rest from the sorted list shifted back.
    if (a_row < m_autoCount)
        return m_bridge->autoServerList()->rows().at(a_row);
    return qAsConst(*m_bridge->serverList()).at(a_row - m_autoCount);
}

const QelServerInfo &QelQmlModelFullServerList::currentServer() const
{
    // Outside the valid range, or with an empty list, a shared default-constructed server is
    // returned.
    static const QelServerInfo s_default;
    if (m_current < 0 || m_size == 0 || m_current >= m_size)
        return s_default;
    return at(m_current);
}

template <typename Lookup>
QelQmlModelFullServerList::Index QelQmlModelFullServerList::lookup(Lookup a_lookup) const
{
    // The automatic rows are searched first, so a match in both lists yields the automatic row; a
    // sorted match is shifted by the automatic count.
    if (!m_bridge)
        return Index();
    if (QelQmlModelAutoServerList *autoList = m_bridge->autoServerList()) {
        int row = a_lookup(autoList->rows());
        if (row >= 0)
            return Index(row, m_autoCount, true);
    }
    if (QelSortedServerList *sortedList = m_bridge->serverList()) {
        int row = a_lookup(*sortedList);
        if (row >= 0)
            return Index(row + m_autoCount, m_autoCount, false);
    }
    return Index();
}

QelQmlModelFullServerList::Index QelQmlModelFullServerList::indexOfName(const QString &a_name) const
{
    return lookup([&a_name](const QelSortedServerList &a_list) { return a_list.indexOfName(a_name); });
}

QelQmlModelFullServerList::Index QelQmlModelFullServerList::indexOfAddress(const QString &a_address) const
{
    return lookup([&a_address](const QelSortedServerList &a_list) { return a_list.indexOfAddress(a_address); });
}

QelQmlModelFullServerList::Index QelQmlModelFullServerList::indexOfOrderHash(const QString &a_orderHash) const
{
    return lookup([&a_orderHash](const QelSortedServerList &a_list) { return a_list.indexOfOrderHash(a_orderHash); });
}

int QelQmlModelFullServerList::rowCount(const QModelIndex &a_parent) const { return a_parent.isValid() ? 0 : m_size; }

QVariant QelQmlModelFullServerList::data(const QModelIndex &a_index, int a_role) const
{
    const int row = a_index.row();
    if (!m_bridge || row < 0 || row >= m_size)
        return QVariant();
    // Custom roles are checked before the row is split, so the bridge gets the whole joined index
    // and both counts to place the row itself.
    if (m_bridge->customRoleNames().contains(a_role))
        return m_bridge->customData(a_index, a_role, m_autoCount, m_sortedCount);
    if (row < m_autoCount) {
        QelQmlModelAutoServerList *autoList = m_bridge->autoServerList();
        return autoList->data(autoList->index(row, a_index.column()), a_role);
    }
    QelSortedServerList *sortedList = m_bridge->serverList();
    return sortedList->data(sortedList->index(row - m_autoCount, a_index.column()), a_role);
}

// With 4 automatic rows, sorted rows 0..1 about to be inserted open joined rows 4..5.
void QelQmlModelFullServerList::rowsAboutToBeInserted(const QModelIndex &, int a_start, int a_end)
{
    int offset = senderOffset();
    if (offset < 0)
        return;
    beginInsertRows(QModelIndex(), a_start + offset, a_end + offset);
}

// Counts are refreshed before findCurrent so setCurrent checks the new size and split, and the
// current row is settled before endInsertRows ends the insertion.
void QelQmlModelFullServerList::rowsInserted(const QModelIndex &, int, int)
{
    if (senderOffset() < 0)
        return;
    recount();
    findCurrent();
    endInsertRows();
}

// Source and destination rows belong to the same sending list, so both get the same offset.
void QelQmlModelFullServerList::rowsAboutToBeMoved(const QModelIndex &, int a_first, int a_last, const QModelIndex &,
                                                   int a_dest)
{
    int offset = senderOffset();
    if (offset < 0)
        return;
    beginMoveRows(QModelIndex(), a_first + offset, a_last + offset, QModelIndex(), a_dest + offset);
}

void QelQmlModelFullServerList::rowsMoved(const QModelIndex &, int, int, const QModelIndex &, int)
{
    if (senderOffset() < 0)
        return;
    recount();
    findCurrent();
    endMoveRows();
}

void QelQmlModelFullServerList::rowsAboutToBeRemoved(const QModelIndex &, int a_start, int a_end)
{
    int offset = senderOffset();
    if (offset < 0)
        return;
    beginRemoveRows(QModelIndex(), a_start + offset, a_end + offset);
}

void QelQmlModelFullServerList::rowsRemoved(const QModelIndex &, int, int)
{
    if (senderOffset() < 0)
        return;
    recount();
    findCurrent();
    endRemoveRows();
}

void QelQmlModelFullServerList::modelAboutToBeReset()
{
    if (senderOffset() < 0)
        return;
    beginResetModel();
}

void QelQmlModelFullServerList::modelReset()
{
    if (senderOffset() < 0)
        return;
    recount();
    findCurrent();
    endResetModel();
}

// Counts and current row are refreshed as for structural changes; the base class signal is named
// because this slot hides it.
void QelQmlModelFullServerList::dataChanged(const QModelIndex &a_topLeft, const QModelIndex &a_bottomRight,
                                            const QVector<int> &a_roles)
{
    int offset = senderOffset();
    if (offset < 0)
        return;
    recount();
    findCurrent();
    emit QAbstractItemModel::dataChanged(index(a_topLeft.row() + offset, a_topLeft.column()),
                                         index(a_bottomRight.row() + offset, a_bottomRight.column()), a_roles);
}
