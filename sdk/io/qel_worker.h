/*
 * qel_worker: one reactor worker, a worker context plus the queues through which other
 * threads hand it work: new event sockets, deletions, I/O requests, moves between
 * workers and plain callbacks. Every message names its event socket by UUID and is
 * looked up on the worker thread, so a vanished event socket is tolerated.
 *
 * Callbacks run on the worker thread with SCHED_FIFO priority when the system grants it:
 * they must never block (no DNS, no disk writes, no waits) and never spin.
 */
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

#include "qel_context.h"
#include "qel_events_socket.h"
#include "qel_io_atomic.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_proc_thread qel_proc_thread_t;
typedef struct qel_timerfd qel_timerfd_t;

typedef void (*qel_worker_callback_t)(void *arg);

/* Worker life: set up, running (takes work), stopping (asked to end), stopped (joined). */
typedef enum qel_worker_state {
    QEL_WORKER_NONE = 0,
    QEL_WORKER_RUNNING = 1,
    QEL_WORKER_STOPPING = 2,
    QEL_WORKER_STOPPED = 3
} qel_worker_state_t;

struct qel_worker {
    uint32_t id;
    qel_proc_thread_t *proc_queue;

    qel_events_socket_t *queue_es_new;
    qel_events_socket_t **queue_es_new_input;
    qel_events_socket_t *queue_es_delete;
    qel_events_socket_t **queue_es_delete_input;
    qel_events_socket_t *queue_es_reassign;
    qel_events_socket_t **queue_es_reassign_input;
    qel_events_socket_t *queue_es_io;
    qel_events_socket_t **queue_es_io_input;
    qel_events_socket_t *queue_callback;
    qel_events_socket_t **queue_callback_input;

    qel_timerfd_t *timer_check_activity;
    qel_context_t *context;

    pthread_t thread; /* copied at start: the context may not be read to join */
    QEL_ATOMIC(int) state;
};

/* Message of queue_es_io. */
typedef struct qel_worker_msg_io {
    uint64_t esocket_uuid;
    uint32_t data_size;
    void *data;
    uint32_t flags_set;
    uint32_t flags_unset;
} qel_worker_msg_io_t;

/* Message of queue_es_reassign. */
typedef struct qel_worker_msg_reassign {
    qel_events_socket_t *esocket;
    uint64_t esocket_uuid;
    qel_worker_t *worker_new;
} qel_worker_msg_reassign_t;

/* Message of queue_callback. */
typedef struct qel_worker_msg_callback {
    qel_worker_callback_t callback;
    void *arg;
} qel_worker_msg_callback_t;

extern pthread_key_t g_pth_key_worker;

int qel_worker_init(int connection_timeout);
void qel_worker_deinit(void);
/* Idle limit of CLIENT event sockets, seconds. */
int qel_worker_connection_timeout(void);
/* The worker bound to the calling thread, or null. */
qel_worker_t *qel_worker_current(void);

int qel_worker_context_callback_started(qel_context_t *context, void *arg);
void qel_worker_context_callback_stopped(qel_context_t *context, void *arg);

int qel_worker_add_events_socket_unsafe(qel_worker_t *worker, qel_events_socket_t *es);
/* Hands es to the worker from any thread. 0; -1 when it could not be handed over (the
 * caller still owns es). */
int qel_worker_add_events_socket(qel_worker_t *worker, qel_events_socket_t *es);
int qel_worker_add_events_socket_inter(qel_events_socket_t *input, qel_events_socket_t *es);
qel_worker_t *qel_worker_add_events_socket_auto(qel_events_socket_t *es);
/* Runs callback(arg) on the worker thread. 0; -1 when it was not sent (the caller keeps arg). */
int qel_worker_exec_callback_on(qel_worker_t *worker, qel_worker_callback_t callback, void *arg);
int qel_worker_exec_callback_inter(qel_events_socket_t *input, qel_worker_callback_t callback, void *arg);

/* The add handler of queue_es_new and of the direct path: 0, -1 null, -2 UUID present,
 * -3 the context refused it. */
int qel_worker_add_handler(qel_worker_t *worker, qel_events_socket_t *es);
/* Builds the calling worker's inputs to every worker's queues (run on each worker). */
int qel_worker_mesh_unsafe(qel_worker_t *worker, qel_worker_t **workers, uint32_t count);
/* Disposes of what is still queued to a worker whose thread has been joined. */
void qel_worker_drain_queues(qel_worker_t *worker);
/* Frees a joined worker: queues, inputs, exit event, context and record. */
void qel_worker_free(qel_worker_t *worker);

#ifdef __cplusplus
}
#endif
