/*
 * qel_binary_tree: an unbalanced binary search tree keyed by text (strcmp order).
 * Keys are neither copied nor freed; data is owned by the tree and freed when its entry
 * is deleted or the tree is cleared. An empty tree is NULL. Not synchronised.
 */
#ifndef QEL_BINARY_TREE_H
#define QEL_BINARY_TREE_H

#include <stddef.h>

#include "qel_list.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_binary_tree {
    const char *key;
    void *data;
    struct qel_binary_tree *left;
    struct qel_binary_tree *right;
} qel_binary_tree;
typedef qel_binary_tree qel_binary_tree_t;

/* Adds key, or replaces the data of an existing key (the old data is not freed). */
qel_binary_tree *qel_binary_tree_insert(qel_binary_tree *tree, const char *key, void *data);
void *qel_binary_tree_search(qel_binary_tree *tree, const char *key);
/* Frees the entry's data; returns the new root. */
qel_binary_tree *qel_binary_tree_delete(qel_binary_tree *tree, const char *key);
void *qel_binary_tree_minimum(qel_binary_tree *tree);
void *qel_binary_tree_maximum(qel_binary_tree *tree);
/* New list of the non-NULL data pointers in ascending key order. */
qel_list *qel_binary_tree_inorder_list(qel_binary_tree *tree);
size_t qel_binary_tree_count(qel_binary_tree *tree);
/* Frees every node and its data; returns NULL. */
qel_binary_tree *qel_binary_tree_clear(qel_binary_tree *tree);

#ifdef __cplusplus
}
#endif

#endif /* QEL_BINARY_TREE_H */
