/*
 * qel_timerfd: a one-shot timer descriptor polled by a worker as a TIMER event socket.
 * Its callback runs on that worker; returning true arms it again for the same period,
 * false ends it (event socket and record freed). A period of 0 never fires.
 * The record is the event socket's owner and goes with it.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "qel_worker.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef bool (*qel_timerfd_callback_t)(void *arg);

struct qel_timerfd {
    uint64_t timeout_ms;
    int tfd;
    qel_worker_t *worker;
    qel_events_socket_t *esocket;
    uint64_t esocket_uuid;
    qel_timerfd_callback_t callback;
    void *callback_arg;
    /* When set, callback_arg belongs to the timer and is released with it, however it ends. */
    void (*callback_arg_free)(void *arg);
};

int qel_timerfd_init(void);
qel_timerfd_t *qel_timerfd_create(uint64_t timeout_ms, qel_timerfd_callback_t callback, void *arg);
/* Called from another thread, the returned record already belongs to the worker: it may
 * only be tested for null there. */
qel_timerfd_t *qel_timerfd_start_on_worker(qel_worker_t *worker, uint64_t timeout_ms, qel_timerfd_callback_t callback,
                                           void *arg);
qel_timerfd_t *qel_timerfd_start(uint64_t timeout_ms, qel_timerfd_callback_t callback, void *arg);
void qel_timerfd_reset_unsafe(qel_timerfd_t *timer);
void qel_timerfd_reset_mt(qel_worker_t *worker, uint64_t uuid);
int qel_timerfd_delete_unsafe(qel_timerfd_t *timer);
void qel_timerfd_delete_mt(qel_worker_t *worker, uint64_t uuid);

#ifdef __cplusplus
}
#endif
