/*
 * qel_events_socket: one descriptor polled by a reactor worker (socket, listener, file or
 * pipe, pointer queue, event or timer), with its flags, buffers and callbacks.
 *
 * Thread rules (by suffix):
 *   _unsafe  only on the worker thread that owns the event socket (its context's thread);
 *   _mt      from any thread: a message naming the event socket by worker and UUID goes
 *            through the worker's queues and is looked up there;
 *   _inter   from one worker to another through the sender's own queue inputs (no lock).
 * Every callback runs on the owning worker thread, which polls all of its descriptors
 * with SCHED_FIFO priority: callbacks must never block or spin.
 *
 * Pointer queues carry native pointers (sizeof(void *) bytes each) through packet-mode
 * pipes; the bytes never leave the process.
 */
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <time.h>

#include <uthash.h>

#include "qel_io_atomic.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_events_socket qel_events_socket_t;
typedef struct qel_context qel_context_t;
typedef struct qel_worker qel_worker_t;

typedef enum qel_events_socket_type {
    QEL_SOCK_TYPE_CLIENT = 0,
    QEL_SOCK_TYPE_LOCAL_CLIENT = 1,
    QEL_SOCK_TYPE_SERVER = 2,
    QEL_SOCK_TYPE_LOCAL_SERVER = 3,
    QEL_SOCK_TYPE_CLIENT_UDP = 4,
    QEL_SOCK_TYPE_CLIENT_SSL = 5,
    QEL_SOCK_TYPE_FILE = 6,
    QEL_SOCK_TYPE_PIPE = 7,
    QEL_SOCK_TYPE_QUEUE = 8,
    QEL_SOCK_TYPE_TIMER = 9,
    QEL_SOCK_TYPE_EVENT = 10
} qel_events_socket_type_t;

#define QEL_SOCK_READY_TO_READ 0x001
#define QEL_SOCK_READY_TO_WRITE 0x002
#define QEL_SOCK_SIGNAL_CLOSE 0x004
#define QEL_SOCK_CONNECTING 0x008
#define QEL_SOCK_REASSIGN_ONCE 0x010
#define QEL_SOCK_QUEUE_PTR 0x100

/* Size of one element of a pointer queue. */
#define QEL_QUEUE_PTR_SIZE sizeof(void *)

#define QEL_EVENTS_SOCKET_BUF_SIZE 262144
#define QEL_EVENTS_SOCKET_QUEUE_BUF_SIZE 4096
#define QEL_EVENTS_SOCKET_LISTENER_BUF_SIZE 288
#define QEL_EVENTS_SOCKET_ADDR_STORAGE 128
#define QEL_EVENTS_SOCKET_ADDR_STR_MAX 45

typedef void (*qel_events_socket_callback_t)(qel_events_socket_t *es, void *arg);
typedef bool (*qel_events_socket_write_callback_t)(qel_events_socket_t *es, void *arg);
typedef void (*qel_events_socket_write_finished_callback_t)(qel_events_socket_t *es, void *arg, int error);
typedef void (*qel_events_socket_error_callback_t)(qel_events_socket_t *es, int error);
typedef void (*qel_events_socket_accept_callback_t)(qel_events_socket_t *listener, int fd, struct sockaddr *addr);
typedef void (*qel_events_socket_connected_callback_t)(qel_events_socket_t *es);
typedef void (*qel_events_socket_queue_ptr_callback_t)(qel_events_socket_t *queue, void *ptr);
typedef void (*qel_events_socket_queue_ptr_drop_callback_t)(void *ptr);
typedef void (*qel_events_socket_event_callback_t)(qel_events_socket_t *event, uint64_t value);
typedef void (*qel_events_socket_timer_callback_t)(qel_events_socket_t *timer);
typedef void (*qel_events_socket_worker_callback_t)(qel_events_socket_t *es, qel_worker_t *worker);

typedef struct qel_events_socket_callbacks {
    union {
        qel_events_socket_accept_callback_t accept_callback;
        qel_events_socket_connected_callback_t connected_callback;
        qel_events_socket_queue_ptr_callback_t queue_ptr_callback;
        qel_events_socket_event_callback_t event_callback;
    };
    qel_events_socket_timer_callback_t timer_callback;
    qel_events_socket_callback_t new_callback;
    qel_events_socket_callback_t delete_callback;
    qel_events_socket_callback_t read_callback;
    qel_events_socket_write_callback_t write_callback;
    qel_events_socket_write_finished_callback_t write_finished_callback;
    qel_events_socket_error_callback_t error_callback;
    qel_events_socket_worker_callback_t worker_assign_callback;
    qel_events_socket_worker_callback_t worker_unassign_callback;
    void *arg;
} qel_events_socket_callbacks_t;

struct qel_events_socket {
    int socket;
    int fd2;
    uint32_t type;
    uint64_t uuid;
    uint32_t flags;
    bool no_close;
    QEL_ATOMIC(bool) is_added;
    bool was_reassigned;

    uint8_t *buf_in;
    size_t buf_in_size;
    size_t buf_in_capacity;
    uint8_t *buf_out;
    size_t buf_out_size;
    size_t buf_out_capacity;

    qel_events_socket_t *pipe_out;
    pthread_rwlock_t buf_out_lock;
    bool buf_out_lock_inited;
    /* Drain threads started on this queue and not yet done with it. One counts until it has
     * released the lock and run the drop callbacks of what it gave up on, and may overlap the
     * next one; the queue may be freed once this reads zero (acquire). */
    QEL_ATOMIC(uint32_t) drain_running;
    /* Of a pointer queue: releases a pointer that will never reach the queue (its drain
     * thread gave up, or its worker is gone). Runs on the thread that drops it, which may
     * be neither the queue's worker nor the sender; null when the pointers need nothing. */
    qel_events_socket_queue_ptr_drop_callback_t queue_ptr_drop_callback;

    uint8_t addr_storage[QEL_EVENTS_SOCKET_ADDR_STORAGE];
    char remote_addr_str[QEL_EVENTS_SOCKET_ADDR_STR_MAX + 1];
    uint16_t remote_port;

    qel_context_t *context;
    qel_worker_t *worker;
    void *server;

    uint16_t poll_base_events;
    uint32_t poll_index;

    qel_events_socket_callbacks_t callbacks;

    time_t last_time_active;
    time_t last_assign_time;

    void *owner;
    void *private_data;

    UT_hash_handle hh;
};

const char *qel_events_socket_type_name(uint32_t type);

int qel_events_socket_init(void);
void qel_events_socket_deinit(void);
uint32_t qel_new_es_id(void);

/* Constructors: none adds the event socket to a worker unless a context is given. */
qel_events_socket_t *qel_events_socket_wrap_no_add(int fd, const qel_events_socket_callbacks_t *callbacks);
qel_events_socket_t *qel_events_socket_wrap_listener(void *server, int fd,
                                                     const qel_events_socket_callbacks_t *callbacks);
qel_events_socket_t *qel_events_socket_create(uint32_t type, const qel_events_socket_callbacks_t *callbacks);
qel_events_socket_t *qel_context_create_queue(qel_context_t *context, qel_events_socket_queue_ptr_callback_t callback);
qel_events_socket_t *qel_context_create_event(qel_context_t *context, qel_events_socket_event_callback_t callback);
/* A pipe: the read end is polled, the write end is fd2. What arrives is read into the
 * input buffer (as for sockets) and handed to read_callback; the pipe closes at the end of
 * the data, when no writer is left. */
qel_events_socket_t *qel_context_create_pipe(qel_context_t *context, qel_events_socket_callback_t read_callback);
qel_events_socket_t *qel_events_socket_create_type_queue_ptr_mt(qel_worker_t *worker,
                                                                qel_events_socket_queue_ptr_callback_t callback);
qel_events_socket_t *qel_events_socket_create_type_event_mt(qel_worker_t *worker,
                                                            qel_events_socket_event_callback_t callback);
qel_events_socket_t *qel_events_socket_create_type_event_unsafe(qel_worker_t *worker,
                                                                qel_events_socket_event_callback_t callback);
qel_events_socket_t *qel_events_socket_create_type_pipe_mt(qel_worker_t *worker,
                                                           qel_events_socket_callback_t read_callback);
qel_events_socket_t *qel_events_socket_create_type_pipe_unsafe(qel_worker_t *worker,
                                                               qel_events_socket_callback_t read_callback);
/* An input of queue, owned by the calling worker's context. It writes into the queue's
 * pipe but does not own that descriptor: deleting the input leaves the queue usable. */
qel_events_socket_t *qel_events_socket_queue_ptr_create_input(qel_events_socket_t *queue);

/* Own-thread operations. */
void qel_events_socket_set_readable_unsafe(qel_events_socket_t *es, bool readable);
void qel_events_socket_set_writable_unsafe(qel_events_socket_t *es, bool writable);
size_t qel_events_socket_write_unsafe(qel_events_socket_t *es, const void *data, size_t size);
size_t qel_events_socket_write_f_unsafe(qel_events_socket_t *es, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
size_t qel_events_socket_pop_from_buf_in(qel_events_socket_t *es, void *dest, size_t size);
void qel_events_socket_shrink_buf_in(qel_events_socket_t *es, size_t count);
int qel_events_socket_insert_buf_out(qel_events_socket_t *es, const void *data, size_t size);
int qel_events_socket_queue_ptr_send_to_input(qel_events_socket_t *input, void *ptr);
void qel_events_socket_reassign_between_workers_unsafe(qel_events_socket_t *es, qel_worker_t *new_worker);
/* Calls the delete callback, takes the event socket out of its context and frees it
 * (with its owner unless keep_owner). Safe from the event socket's own callbacks: the
 * memory then stays until the poll loop is done with the entry. */
void qel_events_socket_remove_and_delete_unsafe(qel_events_socket_t *es, bool keep_owner);
void qel_events_socket_delete_unsafe(qel_events_socket_t *es, bool keep_owner);
void qel_events_socket_descriptor_close(qel_events_socket_t *es);
void qel_events_socket_remove_and_delete_unsafe_delayed(qel_events_socket_t *es, bool keep_owner);
int qel_events_socket_queue_proc_input_unsafe(qel_events_socket_t *queue);
void qel_events_socket_event_proc_input_unsafe(qel_events_socket_t *event);
int qel_events_socket_write(void);

/* Any-thread operations. */
void qel_events_socket_assign_on_worker_mt(qel_events_socket_t *es, qel_worker_t *worker);
void qel_events_socket_set_readable_mt(qel_worker_t *worker, uint64_t uuid, bool readable);
void qel_events_socket_set_writable_mt(qel_worker_t *worker, uint64_t uuid, bool writable);
/* Takes data over (malloc'ed) whatever the result: it is freed on failure too, so the
 * caller never frees it. Returns size, or 0 when the message could not be sent. */
size_t qel_events_socket_write_mt(qel_worker_t *worker, uint64_t uuid, void *data, size_t size);
/* Sends the formatted text with its terminating zero byte; returns the text length. */
size_t qel_events_socket_write_f_mt(qel_worker_t *worker, uint64_t uuid, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void qel_events_socket_remove_and_delete_mt(qel_worker_t *worker, uint64_t uuid);
void qel_events_socket_reassign_between_workers_mt(qel_worker_t *old_worker, qel_events_socket_t *es,
                                                   qel_worker_t *new_worker);
/* 0 when the pointer was written or buffered for the drain thread; -1 when it was not
 * taken (the caller still owns what it points to). A buffered pointer the drain thread has
 * to give up on (no room for 120 s, or a write error) goes to the queue's drop callback. */
int qel_events_socket_queue_ptr_send(qel_events_socket_t *queue, void *ptr);
int qel_events_socket_event_signal(qel_events_socket_t *event, uint64_t value);

/* From one worker to another through the calling worker's queue input. */
void qel_events_socket_assign_on_worker_inter(qel_events_socket_t *input, qel_events_socket_t *es);
/* Copies data. */
size_t qel_events_socket_write_inter(qel_events_socket_t *input, uint64_t uuid, const void *data, size_t size);
size_t qel_events_socket_write_f_inter(qel_events_socket_t *input, uint64_t uuid, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif
