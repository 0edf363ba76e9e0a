/*
 * qel_events: the reactor as a whole. qel_events_init picks the worker count,
 * qel_events_start runs one worker and one processing thread per picked CPU,
 * qel_events_stop_all asks every worker to end, qel_events_wait joins them and
 * qel_events_deinit frees everything (it stops and joins first when that was not done).
 * Init, start, stop, wait and deinit are called from one controlling thread.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "qel_worker.h"

#ifdef __cplusplus
extern "C" {
#endif

int qel_events_init(uint32_t threads_count, int connection_timeout);
/* 0; -1 not initialised or already started; -4 processing threads failed; -6 no memory;
 * or the error of a worker that failed to start. On failure nothing is left running. */
int qel_events_start(void);
/* Idempotent. */
void qel_events_stop_all(void);
int qel_events_wait(void);
void qel_events_deinit(void);

bool qel_events_workers_init_status(void);
uint32_t qel_events_thread_get_count(void);
/* Null unless that worker is running. */
qel_worker_t *qel_events_worker_get(uint32_t index);
int qel_events_worker_get_index_min(void);
qel_worker_t *qel_events_worker_get_auto(void);
void qel_worker_print_all(void);

#ifdef __cplusplus
}
#endif
