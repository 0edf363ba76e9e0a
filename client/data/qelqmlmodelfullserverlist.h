/*
 * Declares the joined server list model and the bridge that feeds it. A bridge hands out a sorted
 * list, an automatic list and optional extra roles; the default bridge is one shared instance over
 * the global sorted list. The joined model is a single instance that numbers rows with the
 * automatic rows first. Index reports which list a lookup hit and its row there, and ConstIterator
 * walks joined rows through at().
 */
#ifndef QELQMLMODELFULLSERVERLIST_H
#define QELQMLMODELFULLSERVERLIST_H

#include <QAbstractListModel>
#include <QHash>
#include <QVector>

#include "qelqmlmodelautoserverlist.h"
#include "qelsortedserverlist.h"

/* Supplies the two lists behind the joined list, and any roles of its own. */
class AbstractServerListModelBridge
{
public:
    virtual ~AbstractServerListModelBridge();
    virtual QelSortedServerList *serverList() const = 0;
    virtual QelQmlModelAutoServerList *autoServerList() const = 0;
    // Gets the whole joined index and both counts, since custom roles are answered before the
    // joined row is split between the lists.
    virtual QVariant customData(const QModelIndex &a_index, int a_role, int a_autoCount, int a_sortedCount) const;
    // Role numbers listed here are added to the model's roles and route data() to customData; the
    // base returns an empty table.
    virtual const QHash<int, QByteArray> &customRoleNames() const;

    /* the global sorted list with an automatic list over it; lives for the whole run */
    static AbstractServerListModelBridge *getDefaultBridge();
};

// The bridge in use until another is set; its two lists are fixed at construction.
class DeafultserverListModelBridge : public AbstractServerListModelBridge
{
public:
    DeafultserverListModelBridge();
    QelSortedServerList *serverList() const override { return m_serverList; }
    QelQmlModelAutoServerList *autoServerList() const override { return m_autoServerList; }

private:
    QelSortedServerList *m_serverList;
    QelQmlModelAutoServerList *m_autoServerList;
};

/*
 * The one server list the client looks at: the automatic rows first, then every
 * server of the sorted list. Holds the current server of the whole client.
 */
class QelQmlModelFullServerList : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)

public:
    // A lookup result: the joined row, plus the automatic count at lookup time and which list
    // matched.
    class Index
    {
    public:
        Index() = default;
        Index(int a_value, int a_autoCount, bool a_isAuto)
            : m_value(a_value),
              m_autoCount(a_autoCount),
              m_isAuto(a_isAuto)
        {
        }
        // With 3 automatic rows, a sorted match at joined row 7 gives internal() 4; a later change
        // of the automatic count does not reach an Index already made.
        int value() const { return m_value; }
        operator int() const { return m_value; }
        bool isAuto() const { return m_isAuto; }
        bool isSorted() const { return !m_isAuto; }
        /* the row within its own list */
        int internal() const { return m_isAuto ? m_value : m_value - m_autoCount; }

    private:
        // Stays -1 when nothing matched.
        int m_value = -1;
        int m_autoCount = -1;
        bool m_isAuto = false;
    };

    // Holds only the list and a joined row; every access goes through at(), so it must point into
    // [0, size), and comparisons look at the row alone.
    class ConstIterator
    {
    public:
        ConstIterator() = default;
        ConstIterator(const QelQmlModelFullServerList *a_list, int a_row)
            : m_list(a_list),
              m_row(a_row)
        {
        }
        const QelServerInfo &operator*() const { return m_list->at(m_row); }
        const QelServerInfo *operator->() const { return &m_list->at(m_row); }
        operator const QelServerInfo *() const { return &m_list->at(m_row); }
        const QelServerInfo &operator[](int a_n) const { return m_list->at(m_row + a_n); }
        ConstIterator &operator++()
        {
            ++m_row;
            return *this;
        }
        ConstIterator operator++(int)
        {
            auto old = *this;
            ++m_row;
            return old;
        }
        ConstIterator &operator--()
        {
            --m_row;
            return *this;
        }
        ConstIterator operator--(int)
        {
            auto old = *this;
            --m_row;
            return old;
        }
        ConstIterator &operator+=(int a_n)
        {
            m_row += a_n;
            return *this;
        }
        ConstIterator &operator-=(int a_n)
        {
            m_row -= a_n;
            return *this;
        }
        ConstIterator operator+(int a_n) const { return ConstIterator(m_list, m_row + a_n); }
        ConstIterator operator-(int a_n) const { return ConstIterator(m_list, m_row - a_n); }
        int operator-(const ConstIterator &a_o) const { return m_row - a_o.m_row; }
        bool operator==(const ConstIterator &a_o) const { return m_row == a_o.m_row; }
        bool operator!=(const ConstIterator &a_o) const { return m_row != a_o.m_row; }
        bool operator<(const ConstIterator &a_o) const { return m_row < a_o.m_row; }
        bool operator<=(const ConstIterator &a_o) const { return m_row <= a_o.m_row; }
        bool operator>(const ConstIterator &a_o) const { return m_row > a_o.m_row; }
        bool operator>=(const ConstIterator &a_o) const { return m_row >= a_o.m_row; }
        // The joined row, not a row of either list.
        int internalIndex() const { return m_row; }

    private:
        const QelQmlModelFullServerList *m_list = nullptr;
        int m_row = 0;
    };

    // One model per process, built on the first call with the default bridge; the constructor is
    // private.
    static QelQmlModelFullServerList *instance();
    ~QelQmlModelFullServerList() override;

    AbstractServerListModelBridge *bridge() const { return m_bridge; }
    // Takes ownership of non-default bridges: the one it replaces is deleted unless it is the
    // default or the same bridge.
    void setBridge(AbstractServerListModelBridge *a_bridge);
    void refresh();

    Q_INVOKABLE int size() const { return m_size; }
    Q_INVOKABLE int current() const { return m_current; }
    // True only when the current row lies among the automatic rows.
    Q_INVOKABLE bool isCurrentAuto() const { return m_current >= 0 && m_current < m_autoCount; }
    // Accepts -1 to clear, -2 to re-apply an automatic current row, or any row below size.
    Q_INVOKABLE void setCurrent(int a_newCurrentServer);
    Q_INVOKABLE QVariant value(int a_row, const QString &a_name) const;

    const QelServerInfo &at(int a_row) const;
    const QelServerInfo &currentServer() const;
    Index indexOfName(const QString &a_name) const;
    Index indexOfAddress(const QString &a_address) const;
    Index indexOfOrderHash(const QString &a_orderHash) const;

    ConstIterator begin() const { return ConstIterator(this, 0); }
    // One past the last joined row.
    ConstIterator end() const { return ConstIterator(this, m_size); }

    int rowCount(const QModelIndex &a_parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &a_index, int a_role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override { return m_roles; }

signals:
    void currentChanged();
    void sizeChanged();

public slots:
    // These slots share the names of QAbstractItemModel's signals and act only when one of the
    // bridge's lists sent the signal.
    void rowsAboutToBeInserted(const QModelIndex &a_parent, int a_start, int a_end);
    void rowsInserted(const QModelIndex &a_parent, int a_start, int a_end);
    void rowsAboutToBeMoved(const QModelIndex &a_parent, int a_first, int a_last, const QModelIndex &a_destParent,
                            int a_dest);
    void rowsMoved(const QModelIndex &a_parent, int a_first, int a_last, const QModelIndex &a_destParent, int a_dest);
    void rowsAboutToBeRemoved(const QModelIndex &a_parent, int a_start, int a_end);
    void rowsRemoved(const QModelIndex &a_parent, int a_start, int a_end);
    void modelAboutToBeReset();
    void modelReset();
    void dataChanged(const QModelIndex &a_topLeft, const QModelIndex &a_bottomRight,
                     const QVector<int> &a_roles = QVector<int>());

private:
    QelQmlModelFullServerList();
    /* offset of the sending list's rows, -1 for any other sender */
    int senderOffset() const;
    void recount();
    void findCurrent();
    template <typename Lookup>
    Index lookup(Lookup a_lookup) const;

    // Not null once construction has finished.
    AbstractServerListModelBridge *m_bridge;
    QHash<int, QByteArray> m_roles;
    // Joined row, -1 for none.
    int m_current;
    QVector<QMetaObject::Connection> m_connections;
    // Cached by recount; each forwarded change updates them before the current row is derived
    // again.
    int m_autoCount;
    int m_sortedCount;
    int m_size;
};

#endif // QELQMLMODELFULLSERVERLIST_H
