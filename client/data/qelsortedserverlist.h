#ifndef QELSORTEDSERVERLIST_H
#define QELSORTEDSERVERLIST_H

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPair>
#include <iterator>

#include "qelserverlist.h"
#include "qelserverorder.h"

class QelSortedServerList;

/*
 * Iterator over the sorted rows. Stepping and `[n]` follow the sorted order
 * (`it[n]` is the server n rows after `it`); the comparisons and the difference
 * work on vector indexes (the order in which servers were added), not on rows.
 * An `[n]` outside the rows asserts in debug builds and otherwise gives the
 * placeholder record that `at()` gives there.
 */
template <bool Const>
class QelSortedServerListIteratorT
{
public:
    typedef typename std::conditional<Const, const QelSortedServerList, QelSortedServerList>::type List;
    typedef typename std::conditional<Const, const QelServerInfo, QelServerInfo>::type Record;
    typedef std::bidirectional_iterator_tag iterator_category;
    typedef QelServerInfo value_type;
    typedef int difference_type;
    typedef Record *pointer;
    typedef Record &reference;

    QelSortedServerListIteratorT() = default;
    QelSortedServerListIteratorT(List *a_list, QelServerOrder::Node *a_node)
        : m_list(a_list),
          m_node(a_node)
    {
    }
    template <bool C = Const, typename = typename std::enable_if<C>::type>
    QelSortedServerListIteratorT(const QelSortedServerListIteratorT<false> &a_other)
        : m_list(a_other.list()),
          m_node(a_other.node())
    {
    }

    Record &operator*() const;
    Record *operator->() const { return &**this; }
    operator Record *() const { return &**this; }
    Record &operator[](int a_n) const;

    bool operator==(const QelSortedServerListIteratorT &a_o) const { return m_node == a_o.m_node; }
    bool operator!=(const QelSortedServerListIteratorT &a_o) const { return m_node != a_o.m_node; }
    bool operator<(const QelSortedServerListIteratorT &a_o) const { return internalIndex() < a_o.internalIndex(); }
    bool operator<=(const QelSortedServerListIteratorT &a_o) const { return internalIndex() <= a_o.internalIndex(); }
    bool operator>(const QelSortedServerListIteratorT &a_o) const { return internalIndex() > a_o.internalIndex(); }
    bool operator>=(const QelSortedServerListIteratorT &a_o) const { return internalIndex() >= a_o.internalIndex(); }

    QelSortedServerListIteratorT &operator++()
    {
        m_node = QelServerOrder::next(m_node);
        return *this;
    }
    QelSortedServerListIteratorT operator++(int)
    {
        auto old = *this;
        ++*this;
        return old;
    }
    QelSortedServerListIteratorT &operator--();
    QelSortedServerListIteratorT operator--(int)
    {
        auto old = *this;
        --*this;
        return old;
    }
    QelSortedServerListIteratorT &operator+=(int a_n)
    {
        for (; a_n > 0; a_n--)
            ++*this;
        for (; a_n < 0; a_n++)
            --*this;
        return *this;
    }
    QelSortedServerListIteratorT &operator-=(int a_n) { return *this += -a_n; }
    QelSortedServerListIteratorT operator+(int a_n) const
    {
        auto r = *this;
        return r += a_n;
    }
    QelSortedServerListIteratorT operator-(int a_n) const
    {
        auto r = *this;
        return r -= a_n;
    }
    int operator-(const QelSortedServerListIteratorT &a_o) const { return internalIndex() - a_o.internalIndex(); }

    /* vector index of the node; the list size at the end */
    int internalIndex() const;
    bool isNull() const { return m_list == nullptr; }
    List *list() const { return m_list; }
    QelServerOrder::Node *node() const { return m_node; }

private:
    List *m_list = nullptr;
    QelServerOrder::Node *m_node = nullptr;
};

typedef QelSortedServerListIteratorT<false> QelSortedServerListIterator;
typedef QelSortedServerListIteratorT<true> QelSortedServerListConstIterator;

/*
 * Finds the ping position of a server and links its vector index in there.
 * Rows already placed never move: the server goes before the first row whose
 * key (its ping, 10000 when unmeasured) is greater; an unmeasured server goes
 * to the end.
 */
class InsertServerOperation
{
public:
    InsertServerOperation(QelSortedServerList &a_list, QelServerOrder &a_order, const QelServerInfo &a_server,
                          int a_index);
    ~InsertServerOperation();
    InsertServerOperation(const InsertServerOperation &) = delete;
    InsertServerOperation &operator=(const InsertServerOperation &) = delete;

    operator int() const { return m_position; }
    void finish();

private:
    QelSortedServerList &m_list;
    QelServerOrder &m_order;
    int m_index;
    int m_ping;
    int m_position;
    bool m_finished;
    bool m_atEnd;
};

/*
 * The servers in ping order with a current position. Each server is stored
 * once, in the order it was added; the sorted rows are a separate order of
 * vector indexes. Records changed in place keep their row until `_sort` or
 * `update`.
 */
class QelSortedServerList : public QAbstractListModel, public QelAbstractServerList
{
    Q_OBJECT
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)

    friend class InsertServerOperation;
    friend class QelSortedServerListIteratorT<false>;
    friend class QelSortedServerListIteratorT<true>;

public:
    enum OperationType {
        Insertion = 0,
        Removal = 1,
    };

    /* the last change of the current entry */
    struct SortIndexData {
        int prevIndex = 0;
        QString prevName;
        int index = 0;
        QString name;
    };

    typedef QelSortedServerListIterator iterator;
    typedef QelSortedServerListConstIterator const_iterator;

    QelSortedServerList();
    ~QelSortedServerList() override;
    QelSortedServerList(const QelSortedServerList &) = delete;
    QelSortedServerList &operator=(const QelSortedServerList &) = delete;

    static QelSortedServerList *instance();

    int size() const { return m_order.size(); }
    bool empty() const { return m_order.size() == 0; }
    int rowCount(const QModelIndex &a_parent = QModelIndex()) const override;

    iterator begin();
    iterator end();
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator cbegin() const;
    const_iterator cend() const;

    const QelServerInfo &first() const { return at(0); }
    const QelServerInfo &last() const { return at(size() - 1); }
    const QelServerInfo &at(int a_row) const;
    QelServerInfo &at(int a_row);
    const QelServerInfo &operator[](int a_row) const { return at(a_row); }
    QelServerInfo &operator[](int a_row) { return at(a_row); }
    /* a copy of the server at a row; a default record outside the list */
    QelServerInfo value(int a_row) const;
    Q_INVOKABLE QVariant qValue(int a_index) const;

    int indexOf(const QelServerInfo &a_server) const;
    int indexOfName(const QString &a_name) const;
    int indexOfAddress(const QString &a_address) const;
    int indexOfOrderHash(const QString &a_orderHash) const;

    int current() const { return m_storage.current(); }
    void setCurrent(int a_current);
    const QelServerInfo &currentServer() const;
    SortIndexData sortIndexData() const { return m_sortIndexData; }

    /* vector indexes in row order */
    QVector<int> getSortedIndexes() const { return m_order.indexes(); }
    int _iteratorIndex(const const_iterator &a_item) const;
    int _iteratorIndex(const iterator &a_item) const;

    /* first row at or after a_from holding a measured ping below a_limit, -1 when none */
    int firstRowBelow(int a_from, int a_limit) const;

    /* storage side of the rows: the vector index at a row and back (-1 when none), and the
       number of stored servers; a vector index stays with its server until a removal */
    int internalIndexAt(int a_row) const { return storageIndexAt(a_row); }
    int rowOfInternalIndex(int a_index) const;
    int internalSize() const { return m_storage.size(); }
    /* Puts a record in place of the server at a row: the row does not move and nothing is
       announced. */
    void setServer(int a_row, const QelServerInfo &a_server);
    /* Moves a row so that it ends at row a_to, announced as a row move; the current position
       number is unchanged. */
    void move(int a_from, int a_to);
    /* Sets the ping of the first server in row order with this address and port in place
       (its row stays until `_sort` or `update`); false when no server has them. Found
       through a hash that is built on the first lookup after the rows or records changed. */
    bool setPing(const QString &a_address, quint16 a_port, int a_ping);

    QVariant data(const QModelIndex &a_index, int a_role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    operator QelServerList *() const;
    operator QVector<QelServerInfo>() const;
    QVector<QelServerInfo> toVector() const;

    int append(const QelServerInfo &a_server);
    int append(QelServerInfo &&a_server);
    QelSortedServerList &operator<<(const QelServerInfo &a_server);
    QelSortedServerList &operator<<(QelServerInfo &&a_server);
    void insert(int a_row, const QelServerInfo &a_server);
    void insert(int a_row, QelServerInfo &&a_server);
    void remove(int a_row);
    void erase(const iterator &a_item);
    void clear();
    /* room for a_size servers, so that appending them moves none */
    void reserve(int a_size) { m_storage.reserve(a_size); }
    void _sort();
    void update(const QList<int> &a_rows);

    void _fixCurrent(int a_row, OperationType a_operation);
    void _decreaseAllIndexes(int a_index);
    /* makes room for a server to be stored at vector index a_index */
    void _increaseAllIndexes(int a_index);

signals:
    void currentChanged();
    void sizeChanged();

private:
    /* row order caches pings; records handed out for writing may change them */
    void markDirty() const
    {
        m_dirty = true;
        m_byAddressValid = false;
    }
    void refreshOrder() const;
    int storageIndexAt(int a_row) const;
    template <typename Match>
    int findRow(Match a_match) const;

    QelServerList m_storage;
    // The rows live in a tree rather than a sorted vector so that placing each of n
    // imported servers by its ping, and finding a row or the row of a server, cost
    // O(log n) each instead of moving the rows behind every insertion.
    mutable QelServerOrder m_order;
    SortIndexData m_sortIndexData;
    mutable bool m_dirty = false;
    /* (address, port) -> vector index of the first server in row order holding them */
    QHash<QPair<QString, quint16>, int> m_byAddress;
    mutable bool m_byAddressValid = false;
};

template <bool Const>
typename QelSortedServerListIteratorT<Const>::Record &QelSortedServerListIteratorT<Const>::operator*() const
{
    if (!Const)
        m_list->markDirty();
    return m_list->m_storage[m_node->index];
}

template <bool Const>
typename QelSortedServerListIteratorT<Const>::Record &QelSortedServerListIteratorT<Const>::operator[](int a_n) const
{
    const int row = (m_node ? m_list->m_order.rowOf(m_node) : m_list->size()) + a_n;
    Q_ASSERT_X(row >= 0 && row < m_list->size(), "QelSortedServerListIterator::operator[]", "outside the rows");
    // Outside the rows stands the end: the placeholder record of at(), never a server.
    return m_list->at(row);
}

template <bool Const>
QelSortedServerListIteratorT<Const> &QelSortedServerListIteratorT<Const>::operator--()
{
    m_node = m_node ? QelServerOrder::prev(m_node) : m_list->m_order.last();
    return *this;
}

template <bool Const>
int QelSortedServerListIteratorT<Const>::internalIndex() const
{
    return m_node ? m_node->index : (m_list ? m_list->size() : -1);
}

#endif // QELSORTEDSERVERLIST_H
