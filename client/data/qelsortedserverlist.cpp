/*
 * Presents the records of a QelServerList as a Qt list model in ping order without moving them.
 * m_storage keeps each server at its insertion index, and m_order links those indexes in row order
 * with each ping cached beside it, so a row lookup goes from row to node to vector index.
 * Non-const at() and iterator dereference mark the cache dirty, and the next placement refreshes
 * the cached pings first. New rows go through InsertServerOperation, which finds the row before
 * the model announces it and links the index once the record is stored.
 */
#include "qelsortedserverlist.h"

#include <algorithm>
#include <utility>

static QelServerInfo &s_scratchServer()
{
    /* handed out for rows that do not exist, so a stale row never touches real data */
    static QelServerInfo s_scratch;
    // Reset on every call, so whatever a caller wrote to it is gone by the next out-of-range
    // access.
    s_scratch = QelServerInfo();
    return s_scratch;
}

static const QelServerInfo &s_defaultServer()
{
    static const QelServerInfo s_default;
    return s_default;
}

InsertServerOperation::InsertServerOperation(QelSortedServerList &a_list, QelServerOrder &a_order,
                                             const QelServerInfo &a_server, int a_index)
    : m_list(a_list),
      m_order(a_order),
      m_index(a_index),
      m_ping(a_server.ping()),
      m_position(-1),
      m_finished(false),
      m_atEnd(false)
{
    // Refreshing first makes placeOf compare against pings that were changed in place through at()
    // since the last placement.
    m_list.refreshOrder();
    m_position = m_order.placeOf(m_ping);
    // Kept as a flag, not a number, so finish links at the end of the order as it is then, even if
    // the order grew meanwhile.
    m_atEnd = m_position >= m_order.size();
}

// Linking on destruction lets a temporary operation, as in _sort, place its server; m_finished
// makes a second finish do nothing.
InsertServerOperation::~InsertServerOperation() { finish(); }

void InsertServerOperation::finish()
{
    if (m_finished)
        return;
    m_order.insertAt(m_atEnd ? m_order.size() : m_position, m_index, m_ping);
    m_finished = true;
}

QelSortedServerList::QelSortedServerList()
    : QAbstractListModel(nullptr)
{
}

QelSortedServerList::~QelSortedServerList() = default;

QelSortedServerList *QelSortedServerList::instance()
{
    static QelSortedServerList s_instance;
    return &s_instance;
}

void QelSortedServerList::refreshOrder() const
{
    if (!m_dirty)
        return;
    // The lambda maps a vector index to that record's current ping.
    m_order.refresh([this](int a_index) { return m_storage.at(a_index).ping(); });
    m_dirty = false;
}

int QelSortedServerList::storageIndexAt(int a_row) const
{
    QelServerOrder::Node *node = m_order.nodeAt(a_row);
    // -1 when the order has no node for the row, which at(), data() and the removals take as no
    // row.
    return node ? node->index : -1;
}

/* a row has no children: a list that counted rows under a row would report a tree */
int QelSortedServerList::rowCount(const QModelIndex &a_parent) const { return a_parent.isValid() ? 0 : size(); }

QelSortedServerList::iterator QelSortedServerList::begin() { return iterator(this, m_order.first()); }

QelSortedServerList::iterator QelSortedServerList::end() { return iterator(this, nullptr); }

QelSortedServerList::const_iterator QelSortedServerList::cbegin() const
{
    return const_iterator(this, m_order.first());
}

QelSortedServerList::const_iterator QelSortedServerList::cend() const { return const_iterator(this, nullptr); }

const QelServerInfo &QelSortedServerList::at(int a_row) const
{
    int index = storageIndexAt(a_row);
    return index < 0 ? s_defaultServer() : m_storage.at(index);
}

QelServerInfo &QelSortedServerList::at(int a_row)
{
    int index = storageIndexAt(a_row);
    if (index < 0)
        return s_scratchServer();
    // The caller may change the ping through the returned reference, so the cached pings are
    // refreshed and the address hash rebuilt before their next use.
    markDirty();
    return m_storage[index];
}

QelServerInfo QelSortedServerList::value(int a_row) const { return at(a_row); }

QVariant QelSortedServerList::qValue(int a_index) const { return QelServerType(value(a_index)).asVariantMap(); }

template <typename Match>
int QelSortedServerList::findRow(Match a_match) const
{
    // Walks the rows in order and returns the first match, or -1 when none matches: with rows A,
    // B, C and only B matching, the result is 1.
    int row = 0;
    for (QelServerOrder::Node *n = m_order.first(); n; n = QelServerOrder::next(n), row++)
        if (a_match(m_storage.at(n->index)))
            return row;
    return -1;
}

int QelSortedServerList::indexOf(const QelServerInfo &a_server) const
{
    return findRow([&a_server](const QelServerInfo &s) { return s == a_server; });
}

int QelSortedServerList::indexOfName(const QString &a_name) const
{
    return findRow([&a_name](const QelServerInfo &s) { return s.name() == a_name; });
}

int QelSortedServerList::indexOfAddress(const QString &a_address) const
{
    return findRow([&a_address](const QelServerInfo &s) { return s.address() == a_address; });
}

int QelSortedServerList::indexOfOrderHash(const QString &a_orderHash) const
{
    return findRow([&a_orderHash](const QelServerInfo &s) { return s.orderHash() == a_orderHash; });
}

void QelSortedServerList::setCurrent(int a_current)
{
    int previous = current();
    if (previous == a_current)
        return;
    // Read before m_storage.setCurrent, since currentServer() follows the stored current row.
    QString previousName = previous != -1 ? currentServer().name() : QString();
    m_storage.setCurrent(a_current);
    emit currentChanged();
    QString name = a_current != -1 ? currentServer().name() : QString();
    m_sortIndexData = SortIndexData{previous, previousName, a_current, name};
}

const QelServerInfo &QelSortedServerList::currentServer() const
{
    int cur = current();
    if (cur >= 0 && cur < size())
        return at(cur);
    return s_defaultServer();
}

int QelSortedServerList::_iteratorIndex(const const_iterator &a_item) const
{
    return a_item.node() ? m_order.rowOf(m_order.nodeOfIndex(a_item.node()->index)) : -1;
}

int QelSortedServerList::_iteratorIndex(const iterator &a_item) const { return _iteratorIndex(const_iterator(a_item)); }

int QelSortedServerList::firstRowBelow(int a_from, int a_limit) const
{
    refreshOrder();
    return m_order.firstBelow(a_from, a_limit);
}

int QelSortedServerList::rowOfInternalIndex(int a_index) const { return m_order.rowOf(m_order.nodeOfIndex(a_index)); }

void QelSortedServerList::setServer(int a_row, const QelServerInfo &a_server)
{
    QelServerOrder::Node *node = m_order.nodeAt(a_row);
    if (!node)
        return;
    m_storage[node->index] = a_server;
    // The new ping goes straight into the node, so no refresh is needed, and the row stays where
    // it was.
    m_order.setPing(node, a_server.ping());
    m_byAddressValid = false;
}

void QelSortedServerList::move(int a_from, int a_to)
{
    if (a_from == a_to || a_to < 0 || a_to >= size())
        return;
    int index = storageIndexAt(a_from);
    if (index < 0)
        return;
    // Qt names the destination as the row before which the moved row lands in the old numbering:
    // moving row 1 down to row 3 gives 4, and moving row 3 up to row 1 gives 1.
    beginMoveRows(QModelIndex(), a_from, a_from, QModelIndex(), a_to > a_from ? a_to + 1 : a_to);
    m_order.unlinkIndex(index);
    m_order.insertAt(a_to, index, m_storage.at(index).ping());
    m_byAddressValid = false;
    endMoveRows();
}

bool QelSortedServerList::setPing(const QString &a_address, quint16 a_port, int a_ping)
{
    if (!m_byAddressValid) {
        m_byAddress.clear();
        m_byAddress.reserve(size());
        /* from the last row up, so the first row with an address and port is the one kept */
        for (QelServerOrder::Node *n = m_order.last(); n; n = QelServerOrder::prev(n)) {
            const QelServerInfo &server = m_storage.at(n->index);
            m_byAddress.insert(qMakePair(server.address(), server.port()), n->index);
        }
        m_byAddressValid = true;
    }
    auto found = m_byAddress.constFind(qMakePair(a_address, a_port));
    if (found == m_byAddress.constEnd())
        return false;
    // The record and the cached ping change together, so the order needs no refresh.
    m_storage[found.value()].setPing(a_ping);
    m_order.setPing(m_order.nodeOfIndex(found.value()), a_ping);
    return true;
}

QVariant QelSortedServerList::data(const QModelIndex &a_index, int a_role) const
{
    // Invalid indexes and rows past the end give an empty QVariant; other rows are answered by
    // m_storage's own model at the vector index.
    int index = a_index.isValid() ? storageIndexAt(a_index.row()) : -1;
    if (index < 0)
        return QVariant();
    return m_storage.data(m_storage.index(index, a_index.column()), a_role);
}

QHash<int, QByteArray> QelSortedServerList::roleNames() const { return serverRoleNames(); }

// Each conversion allocates a new list copy in row order; nothing here keeps the pointer, so the
// receiver must delete it.
QelSortedServerList::operator QelServerList *() const { return new QelServerList(toVector()); }

QelSortedServerList::operator QVector<QelServerInfo>() const { return toVector(); }

QVector<QelServerInfo> QelSortedServerList::toVector() const
{
    QVector<QelServerInfo> result;
    result.reserve(size());
    for (const QelServerInfo &server : *this)
        result.append(server);
    return result;
}

int QelSortedServerList::append(const QelServerInfo &a_server) { return append(QelServerInfo(a_server)); }

int QelSortedServerList::append(QelServerInfo &&a_server)
{
    InsertServerOperation operation(*this, m_order, a_server, m_storage.size());
    // The row is known before storage changes: with rows pinged 20, 50 and 90, a server pinged 60
    // gets row 2. The model is told before the record is stored at vector index m_storage.size()
    // and linked by finish.
    int position = operation;
    beginInsertRows(QModelIndex(), position, position);
    m_storage.append(std::move(a_server));
    operation.finish();
    m_byAddressValid = false;
    endInsertRows();
    emit sizeChanged();
    return position;
}

QelSortedServerList &QelSortedServerList::operator<<(const QelServerInfo &a_server)
{
    append(a_server);
    return *this;
}

QelSortedServerList &QelSortedServerList::operator<<(QelServerInfo &&a_server)
{
    append(std::move(a_server));
    return *this;
}

void QelSortedServerList::insert(int a_row, const QelServerInfo &a_server) { insert(a_row, QelServerInfo(a_server)); }

void QelSortedServerList::insert(int a_row, QelServerInfo &&a_server)
{
    // Places by the given row, not by ping; a_row equal to size() adds after the last row.
    if (a_row < 0 || a_row > size())
        return;
    refreshOrder();
    beginInsertRows(QModelIndex(), a_row, a_row);
    m_order.insertAt(a_row, m_storage.size(), a_server.ping());
    m_storage.append(std::move(a_server));
    m_byAddressValid = false;
    _fixCurrent(a_row, Insertion);
    endInsertRows();
    emit sizeChanged();
}

void QelSortedServerList::remove(int a_row)
{
    int index = storageIndexAt(a_row);
    if (index < 0)
        return;
    // The node leaves m_order before the record leaves m_storage, and both steps happen between
    // the model's begin and end calls.
    beginRemoveRows(QModelIndex(), a_row, a_row);
    _decreaseAllIndexes(index);
    m_storage.remove(index);
    _fixCurrent(a_row, Removal);
    endRemoveRows();
    emit sizeChanged();
}

void QelSortedServerList::erase(const iterator &a_item)
{
    if (!a_item.node() || a_item.list() != this)
        return;
    int index = a_item.node()->index;
    int row = _iteratorIndex(a_item);
    beginRemoveRows(QModelIndex(), row, row);
    _decreaseAllIndexes(index);
    m_storage.remove(index);
    if (row != -1)
        _fixCurrent(row, Removal);
    endRemoveRows();
    emit sizeChanged();
}

void QelSortedServerList::_decreaseAllIndexes(int a_index)
{
    m_order.removeIndex(a_index);
    m_byAddressValid = false;
}

void QelSortedServerList::_increaseAllIndexes(int a_index)
{
    m_order.shiftIndexes(a_index);
    m_byAddressValid = false;
}

void QelSortedServerList::_fixCurrent(int a_row, OperationType a_operation)
{
    // Shifts the current row past the change: with current 4, removing row 2 gives 3 and inserting
    // at row 4 gives 5, while removing row 0 when it is current gives -1. It writes m_storage
    // directly, so currentChanged is not emitted and m_sortIndexData keeps its value.
    int cur = current();
    if (cur >= a_row)
        cur += a_operation == Insertion ? 1 : -1;
    if (a_operation == Removal && cur >= size())
        cur = size() - 1;
    m_storage.setCurrent(cur);
}

void QelSortedServerList::clear()
{
    beginResetModel();
    m_storage.clear();
    m_order.clear();
    m_dirty = false;
    m_byAddressValid = false;
    endResetModel();
}

void QelSortedServerList::_sort()
{
    beginResetModel();
    int cur = current();
    // The current server's vector index survives the rebuild, so its new row can be found
    // afterwards.
    int index = cur == -1 ? -1 : storageIndexAt(cur);
    QString previousName = index == -1 ? QString() : currentServer().name();

    m_order.clear();
    m_dirty = false;
    m_byAddressValid = false;
    // Each temporary links its index when it is destroyed at the end of the statement. Because
    // placed rows never move and equal pings go after them, pings 50, 20, 50 at indexes 0 to 2
    // give rows holding indexes 1, 0, 2.
    for (int i = 0; i < m_storage.size(); i++)
        InsertServerOperation(*this, m_order, m_storage.at(i), i);

    if (index == -1) {
        setCurrent(-1);
        m_sortIndexData = SortIndexData{-1, QString(), -1, QString()};
    } else {
        int row = m_order.rowOf(m_order.nodeOfIndex(index));
        if (row < 0)
            row = index;
        setCurrent(row);
        // setCurrent has just written m_sortIndexData; this line replaces it with the server's
        // vector index and name from before the sort.
        m_sortIndexData = SortIndexData{index, previousName, row, currentServer().name()};
    }
    endResetModel();
}

void QelSortedServerList::update(const QList<int> &a_rows)
{
    QList<int> rows = a_rows;
    std::sort(rows.begin(), rows.end());
    // Sorted with duplicates dropped, so each row is unlinked once.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    QVector<int> unlinked;
    m_byAddressValid = false;
    // Highest row first, so unlinking one row does not shift the rows still to unlink: for rows 1
    // and 3, unlinking 1 first would turn row 3 into row 2.
    for (int i = rows.size() - 1; i >= 0; i--) {
        int row = rows.at(i);
        int index = storageIndexAt(row);
        if (index < 0)
            continue;
        unlinked.append(index);
        beginRemoveRows(QModelIndex(), row, row);
        m_order.unlinkIndex(index);
        endRemoveRows();
    }
    for (int index : qAsConst(unlinked)) {
        // Each server is placed again by its ping as stored now, which the operation refreshes,
        // and is announced as a new row.
        InsertServerOperation operation(*this, m_order, m_storage.at(index), index);
        int position = operation;
        beginInsertRows(QModelIndex(), position, position);
        operation.finish();
        endInsertRows();
    }
}
