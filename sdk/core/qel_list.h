/*
 * qel_list: a doubly linked list of pointers, represented by its first node (NULL when
 * empty). The first node's prev points to the last node, the last node's next is NULL.
 * Data is not owned unless a free-full call says so. Operations return the (possibly
 * new) first node. Comparators receive two nodes, not their data. Not synchronised.
 */
#ifndef QEL_LIST_H
#define QEL_LIST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_list {
    void *data;
    struct qel_list *next;
    struct qel_list *prev;
} qel_list;
typedef qel_list qel_list_t;

typedef int (*qel_list_compare_fn)(const qel_list *a, const qel_list *b);
typedef void (*qel_list_free_fn)(void *data);
typedef void *(*qel_list_copy_fn)(const void *data, void *user);

/* NULL data returns the list unchanged. */
qel_list *qel_list_append(qel_list *list, void *data);
/* NULL data logs the sanity error and returns the list unchanged. */
qel_list *qel_list_prepend(qel_list *list, void *data);
/* Before the node at pos, or at the end when pos is past it. */
qel_list *qel_list_insert(qel_list *list, void *data, uint64_t pos);
/* Before the first node n with compare(n, new) >= 0, or at the end. */
qel_list *qel_list_insert_sorted(qel_list *list, void *data, qel_list_compare_fn compare);
qel_list *qel_list_concat(qel_list *a, qel_list *b);
qel_list *qel_list_remove(qel_list *list, const void *data);
qel_list *qel_list_remove_all(qel_list *list, const void *data);
/* Unlinks node without freeing it; its own next and prev are left as they were. */
qel_list *qel_list_remove_link(qel_list *list, qel_list *node);
qel_list *qel_list_delete_link(qel_list *list, qel_list *node);
void qel_list_free(qel_list *list);
/* Frees nodes and their non-NULL data with free_fn (NULL: free). */
void qel_list_free_full(qel_list *list, qel_list_free_fn free_fn);
qel_list *qel_list_copy(qel_list *list);
qel_list *qel_list_copy_deep(qel_list *list, qel_list_copy_fn copy_fn, void *user);
qel_list *qel_list_nth(qel_list *list, uint64_t n);
/* Without compare: by pointer; with compare: first node n with compare(n, probe) == 0. */
qel_list *qel_list_find(qel_list *list, const void *data, qel_list_compare_fn compare);
int64_t qel_list_position(qel_list *list, const qel_list *node);
int64_t qel_list_index(qel_list *list, const void *data);
qel_list *qel_list_first(qel_list *node);
qel_list *qel_list_last(qel_list *list);
uint64_t qel_list_length(const qel_list *list);
/* Stable merge sort. */
qel_list *qel_list_sort(qel_list *list, qel_list_compare_fn compare);
qel_list *qel_list_shuffle(qel_list *list);

#ifdef __cplusplus
}
#endif

#endif /* QEL_LIST_H */
