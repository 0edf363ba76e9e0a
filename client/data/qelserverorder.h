#ifndef QELSERVERORDER_H
#define QELSERVERORDER_H

#include <QVector>
#include <QtGlobal>

/*
 * The row order of a sorted server list: a sequence of vector indexes kept as a
 * randomised balanced tree with subtree sizes, so that a row, the row of an
 * element and the ping position of a new server are all found in O(log n).
 * Each node caches the ping of its server; the owner refreshes the cache when
 * records may have been changed in place.
 */
class QelServerOrder
{
public:
    struct Node {
        Node *left;
        Node *right;
        Node *parent;
        int index; /* vector index of the server */
        int ping; /* cached ping of that server */
        int size; /* nodes in this subtree */
        int maxPlace; /* largest placement key in this subtree */
        int minBetter; /* smallest measured ping in this subtree */
        quint32 priority;
    };

    /* placement key: an unmeasured server counts as 10000 */
    static int placeKey(int a_ping) { return a_ping == -1 ? 10000 : a_ping; }

    QelServerOrder() = default;
    ~QelServerOrder();
    QelServerOrder(const QelServerOrder &) = delete;
    QelServerOrder &operator=(const QelServerOrder &) = delete;

    int size() const { return m_root ? m_root->size : 0; }
    Node *nodeAt(int a_row) const; /* null outside 0..size-1 */
    int rowOf(const Node *a_node) const; /* -1 for null */
    Node *nodeOfIndex(int a_index) const; /* null when no node holds it */
    Node *first() const;
    Node *last() const;
    static Node *next(Node *a_node);
    static Node *prev(Node *a_node);

    /* links a vector index in before row a_row (at the end when a_row is size) */
    Node *insertAt(int a_row, int a_index, int a_ping);
    /* unlinks the node of a vector index; the index may be linked in again later */
    void unlinkIndex(int a_index);
    /* unlinks one node; every node holding a greater vector index is renumbered down */
    void removeIndex(int a_index);
    /* renumbers every node holding a vector index of at least a_index up by one */
    void shiftIndexes(int a_index);
    /* unlinks every node, keeps nothing */
    void clear();
    /* caches a new ping for one node; its row does not change */
    void setPing(Node *a_node, int a_ping);

    /* row before which a server with this ping goes: the first row whose key is greater */
    int placeOf(int a_ping) const;
    /* first row at or after a_from whose measured ping is below a_limit, -1 when none */
    int firstBelow(int a_from, int a_limit) const;

    /* reload every cached ping through a_pingOf(index) */
    template <typename PingOf>
    void refresh(PingOf a_pingOf)
    {
        for (Node *n : qAsConst(m_byIndex))
            if (n)
                n->ping = a_pingOf(n->index);
        s_pullAll(m_root);
    }

    QVector<int> indexes() const;

private:
    static int s_size(const Node *a_n) { return a_n ? a_n->size : 0; }
    static void s_pull(Node *a_n);
    static void s_pullAll(Node *a_n);
    static void s_split(Node *a_t, int a_count, Node *&a_left, Node *&a_right);
    static Node *s_merge(Node *a_left, Node *a_right);
    static int s_firstBelow(const Node *a_t, int a_offset, int a_from, int a_limit);
    quint32 nextPriority();

    Node *m_root = nullptr;
    QVector<Node *> m_byIndex; /* vector index -> node */
    quint32 m_seed = 0x9E3779B9u;
};

#endif // QELSERVERORDER_H
