/*
 * Keeps the server row order as a treap ordered only by position: a node's row is its in-order
 * rank, its random priority keeps the tree balanced, and split and merge do all relinking. After
 * each structural change, s_pull recomputes a node's subtree size, its largest placement key and
 * its smallest measured ping, so rank lookups, placeOf and firstBelow can skip whole subtrees.
 * m_byIndex maps each vector index to its node, and a server's row is found by climbing parent
 * links from that node.
 */
#include "qelserverorder.h"

#include <climits>

QelServerOrder::~QelServerOrder() { clear(); }

quint32 QelServerOrder::nextPriority()
{
    /* xorshift32: only the shape of the tree depends on it */
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    return m_seed;
}

void QelServerOrder::s_pull(Node *a_n)
{
    // Unmeasured servers count as INT_MAX here, so they never meet a firstBelow limit, while
    // placeKey puts them at 10000 for placement.
    int better = a_n->ping == -1 ? INT_MAX : a_n->ping;
    a_n->size = 1;
    a_n->maxPlace = placeKey(a_n->ping);
    a_n->minBetter = better;
    for (Node *child : {a_n->left, a_n->right}) {
        if (!child)
            continue;
        // Parent links are restored here, so split and merge need no separate pass; callers clear
        // the root's parent themselves.
        child->parent = a_n;
        a_n->size += child->size;
        a_n->maxPlace = qMax(a_n->maxPlace, child->maxPlace);
        a_n->minBetter = qMin(a_n->minBetter, child->minBetter);
    }
}

void QelServerOrder::s_pullAll(Node *a_n)
{
    if (!a_n)
        return;
    s_pullAll(a_n->left);
    s_pullAll(a_n->right);
    s_pull(a_n);
}

void QelServerOrder::s_split(Node *a_t, int a_count, Node *&a_left, Node *&a_right)
{
    if (!a_t) {
        a_left = a_right = nullptr;
        return;
    }
    if (s_size(a_t->left) < a_count) {
        // The first a_count nodes go left: when the left subtree has fewer, it and this node go
        // left, and the remaining count is split off the right subtree.
        s_split(a_t->right, a_count - s_size(a_t->left) - 1, a_t->right, a_right);
        a_left = a_t;
    } else {
        s_split(a_t->left, a_count, a_left, a_t->left);
        a_right = a_t;
    }
    s_pull(a_t);
    // Each piece returned is a root, so its parent link is cleared.
    a_t->parent = nullptr;
}

QelServerOrder::Node *QelServerOrder::s_merge(Node *a_left, Node *a_right)
{
    if (!a_left)
        return a_right;
    if (!a_right)
        return a_left;
    // The higher priority stays on top, which keeps the tree a max-heap on priority.
    if (a_left->priority > a_right->priority) {
        a_left->right = s_merge(a_left->right, a_right);
        s_pull(a_left);
        return a_left;
    }
    a_right->left = s_merge(a_left, a_right->left);
    s_pull(a_right);
    return a_right;
}

QelServerOrder::Node *QelServerOrder::nodeAt(int a_row) const
{
    if (a_row < 0 || a_row >= size())
        return nullptr;
    Node *t = m_root;
    while (t) {
        int leftSize = s_size(t->left);
        if (a_row < leftSize)
            t = t->left;
        else if (a_row == leftSize)
            return t;
        else {
            // Skips the left subtree and this node: with leftSize 2, row 5 becomes row 2 within
            // the right subtree.
            a_row -= leftSize + 1;
            t = t->right;
        }
    }
    return nullptr;
}

int QelServerOrder::rowOf(const Node *a_node) const
{
    if (!a_node)
        return -1;
    int row = s_size(a_node->left);
    // Each ancestor reached from its right side adds its left subtree plus itself; a node with no
    // left child that is the right child of a root with 3 nodes on its left is row 4.
    for (const Node *n = a_node; n->parent; n = n->parent)
        if (n->parent->right == n)
            row += s_size(n->parent->left) + 1;
    return row;
}

QelServerOrder::Node *QelServerOrder::nodeOfIndex(int a_index) const
{
    return a_index >= 0 && a_index < m_byIndex.size() ? m_byIndex.at(a_index) : nullptr;
}

QelServerOrder::Node *QelServerOrder::first() const
{
    Node *t = m_root;
    while (t && t->left)
        t = t->left;
    return t;
}

QelServerOrder::Node *QelServerOrder::last() const
{
    Node *t = m_root;
    while (t && t->right)
        t = t->right;
    return t;
}

QelServerOrder::Node *QelServerOrder::next(Node *a_node)
{
    if (!a_node)
        return nullptr;
    // In-order successor: the leftmost node of the right subtree, otherwise the first ancestor
    // reached from its left side; null after the last row.
    if (a_node->right) {
        Node *t = a_node->right;
        while (t->left)
            t = t->left;
        return t;
    }
    Node *n = a_node;
    while (n->parent && n->parent->right == n)
        n = n->parent;
    return n->parent;
}

QelServerOrder::Node *QelServerOrder::prev(Node *a_node)
{
    if (!a_node)
        return nullptr;
    if (a_node->left) {
        Node *t = a_node->left;
        while (t->right)
            t = t->right;
        return t;
    }
    Node *n = a_node;
    while (n->parent && n->parent->left == n)
        n = n->parent;
    return n->parent;
}

QelServerOrder::Node *QelServerOrder::insertAt(int a_row, int a_index, int a_ping)
{
    // Out-of-range rows are clamped, so a negative row inserts first and a large one appends.
    a_row = qBound(0, a_row, size());
    Node *node = new Node{nullptr, nullptr, nullptr, a_index, a_ping, 1, 0, 0, nextPriority()};
    s_pull(node);
    if (a_index >= m_byIndex.size())
        m_byIndex.resize(a_index + 1);
    m_byIndex[a_index] = node;
    Node *left, *right;
    s_split(m_root, a_row, left, right);
    m_root = s_merge(s_merge(left, node), right);
    // The root must have no parent, since rowOf, next and prev stop climbing there.
    m_root->parent = nullptr;
    return node;
}

void QelServerOrder::unlinkIndex(int a_index)
{
    Node *node = nodeOfIndex(a_index);
    if (!node)
        return;
    int row = rowOf(node);
    Node *left, *rest, *middle, *right;
    // Cuts the tree before and after the node's row, so middle holds exactly that node.
    s_split(m_root, row, left, rest);
    s_split(rest, 1, middle, right);
    m_root = s_merge(left, right);
    if (m_root)
        m_root->parent = nullptr;
    delete middle;
    // The slot stays as a null, so the other nodes keep their vector indexes.
    m_byIndex[a_index] = nullptr;
}

void QelServerOrder::removeIndex(int a_index)
{
    if (a_index < 0 || a_index >= m_byIndex.size())
        return;
    unlinkIndex(a_index);
    // Every later slot moves down by one, so its node is renumbered: removing index 2 of 5 turns
    // indexes 3 and 4 into 2 and 3.
    m_byIndex.remove(a_index);
    for (int i = a_index; i < m_byIndex.size(); i++)
        if (m_byIndex.at(i))
            m_byIndex.at(i)->index = i;
}

void QelServerOrder::shiftIndexes(int a_index)
{
    // At or past the end nothing moves; insertAt grows the map when that index is linked.
    if (a_index < 0 || a_index >= m_byIndex.size())
        return;
    m_byIndex.insert(a_index, nullptr);
    for (int i = a_index + 1; i < m_byIndex.size(); i++)
        if (m_byIndex.at(i))
            m_byIndex.at(i)->index = i;
}

void QelServerOrder::clear()
{
    // Nodes are freed through the index map, so only nodes recorded there are deleted.
    for (Node *n : qAsConst(m_byIndex))
        delete n;
    m_byIndex.clear();
    m_root = nullptr;
}

void QelServerOrder::setPing(Node *a_node, int a_ping)
{
    if (!a_node)
        return;
    a_node->ping = a_ping;
    // Only the summaries on the path to the root change; the node keeps its row even when the new
    // ping breaks the ping order.
    for (Node *n = a_node; n; n = n->parent)
        s_pull(n);
}

int QelServerOrder::placeOf(int a_ping) const
{
    // Unmeasured servers, an empty order and pings at least as large as every key all go to the
    // end.
    if (a_ping == -1 || !m_root || m_root->maxPlace <= a_ping)
        return size();
    int row = 0;
    const Node *t = m_root;
    while (t) {
        // Worked case: with keys 20, 40 and 60 in rows 0 to 2, ping 50 reaches the node holding 60
        // and returns row 2; ping 40 also returns 2, because equal keys are passed over.
        if (t->left && t->left->maxPlace > a_ping)
            t = t->left;
        else if (placeKey(t->ping) > a_ping)
            return row + s_size(t->left);
        else {
            row += s_size(t->left) + 1;
            t = t->right;
        }
    }
    return size();
}

int QelServerOrder::s_firstBelow(const Node *a_t, int a_offset, int a_from, int a_limit)
{
    // Prunes subtrees with no measured ping below the limit and subtrees that end before a_from.
    if (!a_t || a_t->minBetter >= a_limit || a_offset + a_t->size <= a_from)
        return -1;
    int found = s_firstBelow(a_t->left, a_offset, a_from, a_limit);
    if (found >= 0)
        return found;
    int row = a_offset + s_size(a_t->left);
    if (row >= a_from && a_t->ping != -1 && a_t->ping < a_limit)
        return row;
    return s_firstBelow(a_t->right, row + 1, a_from, a_limit);
}

int QelServerOrder::firstBelow(int a_from, int a_limit) const
{
    return s_firstBelow(m_root, 0, qMax(0, a_from), a_limit);
}

QVector<int> QelServerOrder::indexes() const
{
    QVector<int> result;
    result.reserve(size());
    for (Node *n = first(); n; n = next(n))
        result.append(n->index);
    return result;
}
