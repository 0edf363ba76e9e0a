/*
 * Implements a doubly linked list of pointers in which the first node's prev points to the last
 * node, so appending and qel_list_last take constant time while the last node's next stays NULL.
 * Linking goes through three private helpers: allocate a node, link it after the tail, and link it
 * before a given node; every public call returns the possibly new first node, which the caller
 * must store. Removal unlinks first and then frees, and searches compare data pointers unless a
 * node comparator is supplied. Sorting is a bottom-up merge over next links that rebuilds prev
 * links at the end, and shuffle reuses it with a random comparator.
 */
#include <stdlib.h>

#include "qel_common.h"
#include "qel_list.h"

#define LOG_TAG "qel_list"

/* Links node behind the last node; data is taken as it is. */
static qel_list *s_link_last(qel_list *list, qel_list *node)
{
    /* A lone node is its own prev, which marks it as both first and last. */
    node->next = NULL;
    if (!list) {
        node->prev = node;
        return node;
    }
    /* The old tail is read from the head's prev; the head's prev then moves to the new node. */
    qel_list *last = list->prev;
    last->next = node;
    node->prev = last;
    list->prev = node;
    return list;
}

static qel_list *s_new_node(void *data)
{
    qel_list *node = calloc(1, sizeof(*node));
    if (!node) {
        log_it_alloc_error();
        return NULL;
    }
    node->data = data;
    return node;
}

/* Links node in front of before, which belongs to list; returns the first node. */
static qel_list *s_link_before(qel_list *list, qel_list *before, qel_list *node)
{
    /* The new node becomes the head: it inherits the tail pointer, and the old head's prev now
       points back at it. */
    if (before == list) {
        node->next = list;
        node->prev = list->prev;
        list->prev = node;
        return node;
    }
    /* Here before is not the head, so before->prev is a real predecessor whose next must change. */
    node->prev = before->prev;
    node->next = before;
    before->prev->next = node;
    before->prev = node;
    return list;
}

qel_list *qel_list_append(qel_list *list, void *data)
{
    /* NULL data and allocation failure both return the list unchanged, without a log. */
    if (!data)
        return list;
    qel_list *node = s_new_node(data);
    return node ? s_link_last(list, node) : list;
}

qel_list *qel_list_prepend(qel_list *list, void *data)
{
    if (!data) {
        log_it_sanity_error();
        return list;
    }
    qel_list *node = s_new_node(data);
    if (!node)
        return list;
    /* On an empty list the node becomes a one-node list through the tail linker. */
    return list ? s_link_before(list, list, node) : s_link_last(NULL, node);
}

qel_list *qel_list_insert(qel_list *list, void *data, uint64_t pos)
{
    /* For [a,b,c], pos 2 links before c giving [a,b,x,c]; pos 3 or more finds no node and appends. */
    if (pos == 0)
        return qel_list_prepend(list, data);
    qel_list *at = qel_list_nth(list, pos);
    if (!at)
        return qel_list_append(list, data);
    /* Beyond pos 0, NULL data is dropped silently here or in append, while pos 0 goes through
       prepend, which logs it. */
    if (!data)
        return list;
    qel_list *node = s_new_node(data);
    return node ? s_link_before(list, at, node) : list;
}

qel_list *qel_list_insert_sorted(qel_list *list, void *data, qel_list_compare_fn compare)
{
    if (!compare) {
        log_it_sanity_error();
        return list;
    }
    qel_list *node = s_new_node(data);
    if (!node)
        return list;
    /* The comparator gets the existing node first and the new node second; stopping at the first
       result >= 0 places the new item ahead of equal ones. */
    for (qel_list *it = list; it; it = it->next)
        if (compare(it, node) >= 0)
            return s_link_before(list, it, node);
    return s_link_last(list, node);
}

qel_list *qel_list_concat(qel_list *a, qel_list *b)
{
    if (!b)
        return a;
    if (!a)
        return b;
    /* Both tails are read before relinking; b's head stops being a head, so its prev becomes a's
       tail, and a's head takes over b's tail. */
    qel_list *last_a = a->prev, *last_b = b->prev;
    last_a->next = b;
    b->prev = last_a;
    a->prev = last_b;
    return a;
}

qel_list *qel_list_remove_link(qel_list *list, qel_list *node)
{
    if (!list || !node)
        return list;
    /* Removing the head makes its successor the head, which inherits the tail pointer; removing
       the only node returns NULL. */
    if (node == list) {
        qel_list *first = node->next;
        if (first)
            first->prev = node->prev;
        return first;
    }
    node->prev->next = node->next;
    /* Removing the tail moves the head's tail pointer back to the new last node. */
    if (node->next)
        node->next->prev = node->prev;
    else
        list->prev = node->prev;
    return list;
}

qel_list *qel_list_delete_link(qel_list *list, qel_list *node)
{
    if (!node)
        return list;
    /* The node is unlinked before it is freed, so no neighbour points at freed memory; node must
       belong to list. */
    list = qel_list_remove_link(list, node);
    free(node);
    return list;
}

qel_list *qel_list_remove(qel_list *list, const void *data)
{
    for (qel_list *it = list; it; it = it->next)
        if (it->data == data)
            return qel_list_delete_link(list, it);
    return list;
}

qel_list *qel_list_remove_all(qel_list *list, const void *data)
{
    qel_list *it = list;
    while (it) {
        /* next is saved before the matching node is deleted and freed; for [p,q,p], removing p
           leaves [q]. */
        qel_list *next = it->next;
        if (it->data == data)
            list = qel_list_delete_link(list, it);
        it = next;
    }
    return list;
}

void qel_list_free(qel_list *list)
{
    while (list) {
        qel_list *next = list->next;
        free(list);
        list = next;
    }
}

void qel_list_free_full(qel_list *list, qel_list_free_fn free_fn)
{
    while (list) {
        qel_list *next = list->next;
        /* NULL data is skipped, and free is used when free_fn is NULL. */
        if (list->data)
            (free_fn ? free_fn : free)(list->data);
        free(list);
        list = next;
    }
}

qel_list *qel_list_copy_deep(qel_list *list, qel_list_copy_fn copy_fn, void *user)
{
    qel_list *copy = NULL;
    for (qel_list *it = list; it; it = it->next) {
        /* Without copy_fn the copy shares the data pointers; when a node allocation fails, the
           nodes built so far are freed and NULL is returned. */
        qel_list *node = s_new_node(copy_fn ? copy_fn(it->data, user) : it->data);
        if (!node) {
            qel_list_free(copy);
            return NULL;
        }
        copy = s_link_last(copy, node);
    }
    return copy;
}

qel_list *qel_list_copy(qel_list *list) { return qel_list_copy_deep(list, NULL, NULL); }

qel_list *qel_list_nth(qel_list *list, uint64_t n)
{
    /* n counts steps from the first node: n 0 returns list itself, and n at or past the length
       returns NULL. */
    while (list && n--)
        list = list->next;
    return list;
}

qel_list *qel_list_find(qel_list *list, const void *data, qel_list_compare_fn compare)
{
    /* The searched data is wrapped in a temporary node because comparators take nodes; the list
       node is passed first and the probe second. */
    qel_list probe = {(void *)data, NULL, NULL};
    for (qel_list *it = list; it; it = it->next)
        if (compare ? compare(it, &probe) == 0 : it->data == data)
            return it;
    return NULL;
}

int64_t qel_list_position(qel_list *list, const qel_list *node)
{
    int64_t i = 0;
    for (qel_list *it = list; it; it = it->next, i++)
        if (it == node)
            return i;
    return -1;
}

int64_t qel_list_index(qel_list *list, const void *data)
{
    int64_t i = 0;
    for (qel_list *it = list; it; it = it->next, i++)
        if (it->data == data)
            return i;
    return -1;
}

qel_list *qel_list_first(qel_list *node)
{
    /* only the first node's prev (the last node) has no next */
    if (node)
        while (node->prev->next)
            node = node->prev;
    return node;
}

/* Constant time, through the first node's prev. */
qel_list *qel_list_last(qel_list *list) { return list ? list->prev : NULL; }

uint64_t qel_list_length(const qel_list *list)
{
    uint64_t n = 0;
    for (; list; list = list->next)
        n++;
    return n;
}

/* Bottom-up merge sort over the next links; runs double each pass. Stable. */
qel_list *qel_list_sort(qel_list *list, qel_list_compare_fn compare)
{
    if (!list || !compare)
        return list;
    /* Run length doubles each pass (1, 2, 4, ...), and each pass merges neighbouring runs; for 5
       nodes the passes make 3, 2 and then 1 merge, and the single merge ends the loop. */
    for (size_t run = 1;; run *= 2) {
        qel_list *rest = list, *head = NULL, *tail = NULL;
        size_t merges = 0;
        while (rest) {
            merges++;
            qel_list *left = rest, *right = rest;
            size_t left_n = 0, right_n = run;
            /* right steps over up to run nodes to reach the start of the right run; left_n counts
               how many were really there, which is fewer at the end of the list. */
            while (left_n < run && right) {
                left_n++;
                right = right->next;
            }
            while (left_n || (right_n && right)) {
                qel_list *take;
                if (!left_n) {
                    take = right;
                    right = right->next;
                    right_n--;
                } else if (!right_n || !right || compare(left, right) <= 0) {
                    take = left;
                    left = left->next;
                    left_n--;
                } else {
                    take = right;
                    right = right->next;
                    right_n--;
                }
                if (tail)
                    tail->next = take;
                else
                    head = take;
                tail = take;
            }
            rest = right;
        }
        /* tail is non-NULL because the list is not empty, and the merged chain is cut off here. */
        tail->next = NULL;
        list = head;
        if (merges <= 1)
            break;
    }
    /* Merging maintained only next links, so prev links are rebuilt, and the head's prev is set to
       the tail. */
    qel_list *prev = NULL;
    for (qel_list *it = list; it; it = it->next) {
        it->prev = prev;
        prev = it;
    }
    list->prev = prev;
    return list;
}

static int s_random_order(const qel_list *a, const qel_list *b)
{
    (void)a;
    (void)b;
    /* Each comparison picks a side from one bit of rand(), so the order follows the process's rand
       state and changes with srand. */
    return (rand() & 1) ? -1 : 1;
}

qel_list *qel_list_shuffle(qel_list *list) { return qel_list_sort(list, s_random_order); }
