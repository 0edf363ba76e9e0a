/*
 * Unbalanced binary search tree keyed by C strings in strcmp order, with the tree passed and
 * returned as its root pointer. Insert, search and delete walk through the address of each child
 * link, so a node can be added or removed by rewriting one link, including the root itself. Walks
 * use loops, and the in-order walk uses a heap stack. Data pointers belong to the tree: delete and
 * clear free them.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_binary_tree.h"

/*
 * The tree is not balanced: keys inserted in order make it a chain, so every walk here
 * is iterative and a degenerate tree can't exhaust the stack.
 */

qel_binary_tree *qel_binary_tree_insert(qel_binary_tree *tree, const char *key, void *data)
{
    if (!key)
        return tree;
    /* On an empty tree link points at the local root, so the returned tree is the new node itself. */
    qel_binary_tree **link = &tree;
    while (*link) {
        int cmp = strcmp(key, (*link)->key);
        /* Duplicate key: only the data pointer is replaced; the node keeps its first key pointer,
           and the passed key is not stored. */
        if (!cmp) {
            (*link)->data = data;
            return tree;
        }
        link = cmp < 0 ? &(*link)->left : &(*link)->right;
    }
    /* If allocation fails the tree is returned unchanged and the data is not stored, so only a
       later search shows the loss. */
    qel_binary_tree *node = calloc(1, sizeof(*node));
    if (!node)
        return tree;
    node->key = key;
    node->data = data;
    *link = node;
    return tree;
}

/* Returns the address of the link that holds the matching node, so delete can rewrite that link in
   place; NULL when absent. */
static qel_binary_tree **s_find_link(qel_binary_tree **link, const char *key)
{
    while (*link) {
        int cmp = strcmp(key, (*link)->key);
        if (!cmp)
            return link;
        link = cmp < 0 ? &(*link)->left : &(*link)->right;
    }
    return NULL;
}

void *qel_binary_tree_search(qel_binary_tree *tree, const char *key)
{
    if (!key)
        return NULL;
    qel_binary_tree **link = s_find_link(&tree, key);
    return link ? (*link)->data : NULL;
}

qel_binary_tree *qel_binary_tree_delete(qel_binary_tree *tree, const char *key)
{
    if (!key)
        return tree;
    qel_binary_tree **link = s_find_link(&tree, key);
    if (!link)
        return tree;
    qel_binary_tree *node = *link;
    /* The data goes first; in the two-child case the node keeps its place and takes over the
       successor's key and data. */
    free(node->data);
    if (!node->left || !node->right) {
        *link = node->left ? node->left : node->right;
        free(node);
        return tree;
    }
    /* The successor is the leftmost node of the right subtree, and its right child takes its
       place. Example: deleting 5 whose right subtree is 8 with children 6 and 9 copies 6 into the
       node and leaves 8 with no left child. */
    qel_binary_tree **succ_link = &node->right;
    while ((*succ_link)->left)
        succ_link = &(*succ_link)->left;
    qel_binary_tree *succ = *succ_link;
    node->key = succ->key;
    node->data = succ->data;
    *succ_link = succ->right;
    free(succ);
    return tree;
}

void *qel_binary_tree_minimum(qel_binary_tree *tree)
{
    if (!tree)
        return NULL;
    while (tree->left)
        tree = tree->left;
    return tree->data;
}

void *qel_binary_tree_maximum(qel_binary_tree *tree)
{
    if (!tree)
        return NULL;
    while (tree->right)
        tree = tree->right;
    return tree->data;
}

typedef void (*visit_fn)(qel_binary_tree *node, void *user);

/* In-order walk with an explicit stack; returns -1 when the stack can't grow. */
static int s_walk_inorder(qel_binary_tree *tree, visit_fn visit, void *user)
{
    /* The stack starts with 64 entries and doubles whenever a chain of left links fills it. */
    size_t cap = 64, depth = 0;
    qel_binary_tree **stack = malloc(cap * sizeof(*stack));
    if (!stack)
        return -1;
    qel_binary_tree *node = tree;
    while (node || depth) {
        while (node) {
            if (depth == cap) {
                qel_binary_tree **grown = realloc(stack, 2 * cap * sizeof(*stack));
                if (!grown) {
                    free(stack);
                    return -1;
                }
                stack = grown;
                cap *= 2;
            }
            stack[depth++] = node;
            node = node->left;
        }
        /* Each pop follows every node of its left subtree, which gives ascending key order. */
        node = stack[--depth];
        visit(node, user);
        node = node->right;
    }
    free(stack);
    return 0;
}

static void s_collect(qel_binary_tree *node, void *user)
{
    qel_list **list = user;
    *list = qel_list_append(*list, node->data);
}

qel_list *qel_binary_tree_inorder_list(qel_binary_tree *tree)
{
    qel_list *list = NULL;
    /* A failed walk frees the partial list, so NULL means either an empty tree or out of memory. */
    if (s_walk_inorder(tree, s_collect, &list) != 0) {
        qel_list_free(list);
        return NULL;
    }
    return list;
}

static void s_count(qel_binary_tree *node, void *user)
{
    (void)node;
    (*(size_t *)user)++;
}

size_t qel_binary_tree_count(qel_binary_tree *tree)
{
    size_t n = 0;
    s_walk_inorder(tree, s_count, &n);
    return n;
}

qel_binary_tree *qel_binary_tree_clear(qel_binary_tree *tree)
{
    /* rotate left children up until none is left, freeing as the spine goes right */
    while (tree) {
        /* Rotating the left child up removes one left link at a time. Example: root 5 with left 3
           becomes 3 with right 5, and 3's old right subtree becomes 5's left. Every node is
           therefore freed exactly once from the rightward spine, with no recursion and no stack. */
        if (tree->left) {
            qel_binary_tree *left = tree->left;
            tree->left = left->right;
            left->right = tree;
            tree = left;
        } else {
            qel_binary_tree *right = tree->right;
            free(tree->data);
            free(tree);
            tree = right;
        }
    }
    return NULL;
}
