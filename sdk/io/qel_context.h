/*
 * qel_context: one reactor thread and what it owns. A worker context (type 0) polls a
 * table of event sockets, also kept in a table by UUID in insertion order; a processing
 * context (type 1) runs a processing queue (qel_proc_thread).
 *
 * The poll table and the UUID table belong to the context's own thread; other threads
 * reach a worker only through its queues. The thread that joins a context frees it
 * (qel_context_stop_n_kill, or qel_events_deinit for workers).
 */
#pragma once

#include <poll.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

#include "qel_events_socket.h"
#include "qel_io_atomic.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_CONTEXT_TYPE_WORKER 0
#define QEL_CONTEXT_TYPE_PROC 1

#define QEL_CONTEXT_FLAG_WAIT_FOR_STARTED 0x01

/* Start-up handshake limit, seconds. */
#define QEL_CONTEXT_START_TIMEOUT_S 15
/* Poll table size a worker starts with. */
#define QEL_CONTEXT_POLL_INITIAL 8194

/* Scheduling codes of qel_context_run. */
#define QEL_SCHED_NONE 0
#define QEL_SCHED_BATCH 1
#define QEL_SCHED_FIFO 2
#define QEL_SCHED_RR 3

typedef int (*qel_context_callback_started_t)(qel_context_t *context, void *arg);
typedef void (*qel_context_callback_stopped_t)(qel_context_t *context, void *arg);

struct qel_context {
    uint32_t id;
    int cpu_id;
    pthread_t thread;
    uint32_t type;

    pthread_cond_t started_cond;
    pthread_mutex_t started_mutex;
    bool started;
    bool started_sync_inited;
    int started_rc; /* the started callback's result, published with started */

    QEL_ATOMIC(bool) signal_exit;
    QEL_ATOMIC(bool) running;
    uint32_t run_flags;
    void *owner;

    struct pollfd *poll_fds;
    qel_events_socket_t **poll_esockets;
    QEL_ATOMIC(uint32_t) poll_count;
    uint32_t poll_capacity;
    bool poll_compress;
    uint32_t poll_index;
    int poll_selected;

    QEL_ATOMIC(uint32_t) esockets_count;
    qel_events_socket_t *esockets;
    qel_events_socket_t *event_exit;
};

extern pthread_key_t g_qel_context_pth_key;
extern bool g_debug_reactor;

/* Creates the thread key and raises the soft descriptor limit to the hard one. 0; -1 when
 * the limit can't be read, -2 when it can't be set (both logged; the reactor goes on). */
int qel_context_init(void);
void qel_context_deinit(void);

qel_context_t *qel_context_new(uint32_t type);
/*
 * Starts the context's thread, pinned to cpu_id (-1: not pinned) with the scheduling codes.
 * With QEL_CONTEXT_FLAG_WAIT_FOR_STARTED, returns once the started callback has run:
 * 0; ECANCELED when it failed (the thread has ended and been joined; the caller frees
 * the context with qel_context_delete); 110 when it did not report within 15 s. Without
 * the flag returns 0 at once. Other codes: ENOMEM, the thread-creation error, a wait error.
 * A refused pinning or real-time policy only logs: the thread runs on.
 */
int qel_context_run(qel_context_t *context, int cpu_id, int policy, int priority, uint32_t flags,
                    qel_context_callback_started_t started_callback, qel_context_callback_stopped_t stopped_callback,
                    void *callback_arg);
/* Asks the thread to stop, joins it and frees the context. Returns the join result. */
int qel_context_stop_n_kill(qel_context_t *context);
/* Frees a context whose thread has ended (or never ran); its own poll and UUID tables go
 * with it, the event sockets in them do not. */
void qel_context_delete(qel_context_t *context);

/* 0; -1 null event socket; -2 null or non-worker context; -3 the event socket is still
 * in another context. Adding the same event socket twice adds no second entry. */
int qel_context_add(qel_context_t *context, qel_events_socket_t *es);
int qel_context_remove(qel_events_socket_t *es);
qel_events_socket_t *qel_context_find(qel_context_t *context, uint64_t uuid);
int qel_context_poll_update(qel_events_socket_t *es);

int qel_worker_thread_loop(qel_context_t *context);

/* CPUs in the calling thread's affinity set (at least 1). */
unsigned qel_get_cpu_count(void);
/* The index-th CPU of the process's affinity set (wrapping), -1 when none is known. */
int qel_cpu_by_index(unsigned index);
int qel_cpu_assign_thread_on(uint32_t cpu_id);
/* The priority a scheduling code gives for the POSIX policy, clamped to its limits. */
int qel_context_sched_priority(int posix_policy, int priority_code);
/* The POSIX policy of a scheduling code (-1 for QEL_SCHED_NONE). */
int qel_context_sched_policy(int policy_code);
void qel_context_current_print(int key);
void qel_context_create_queues(void);

#ifdef __cplusplus
}
#endif
