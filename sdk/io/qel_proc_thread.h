/*
 * qel_proc_thread: processing threads that run callbacks from five priority lists
 * (4 first, FIFO within a level) for work that must not block a worker. Any thread may
 * post; a callback returning true is queued again at the tail of its level. Items still
 * queued when the thread stops are discarded without running.
 */
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

#include "qel_context.h"
#include "qel_io_atomic.h"
#include "qel_list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_PROC_THREAD_PRIORITIES 5

typedef bool (*qel_proc_thread_callback_t)(void *arg);
typedef struct qel_proc_thread qel_proc_thread_t;

struct qel_proc_thread {
    uint32_t id;
    pthread_mutex_t queue_lock;
    pthread_cond_t queue_event;
    qel_list *queue[QEL_PROC_THREAD_PRIORITIES];
    QEL_ATOMIC(uint64_t) queue_size;
    bool stopping; /* under queue_lock: posting is refused */
    qel_context_t *context;
    pthread_t thread;
};

/* 0; -1 no thread count; -2 no memory; or the start error (nothing is left running). */
int qel_proc_thread_init(uint32_t count);
void qel_proc_thread_deinit(void);
qel_proc_thread_t *qel_proc_thread_get(uint32_t index);
/* Null when there are no processing threads. */
qel_proc_thread_t *qel_proc_thread_get_auto(void);
/* -1 when there are no processing threads. */
int qel_proc_thread_get_avg_queue_size(void);
/* 0; -1 bad priority, null callback, no thread or a stopping one; -2 no memory. */
int qel_proc_thread_callback_add_pri(qel_proc_thread_t *thread, qel_proc_thread_callback_t callback, void *arg,
                                     int priority);
/* 0; -1 bad arguments or no thread; -2 no worker for the thread; -3 the timer failed. */
int qel_proc_thread_timer_add_pri(qel_proc_thread_t *thread, qel_proc_thread_callback_t callback, void *arg,
                                  uint64_t timeout_ms, bool one_shot, int priority);
int qel_proc_thread_loop(qel_context_t *context);

#ifdef __cplusplus
}
#endif
