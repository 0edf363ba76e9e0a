/* Internals shared by the reactor's files (not for callers). */
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <time.h>

#include "qel_common.h"
#include "qel_events_socket.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Debug lines are written only while the reactor's debug switch is on: otherwise they
 * get a null tag, which the log writer drops. */
#define debug_if(on, level, ...) _log_it(NULL, 0, (on) ? LOG_TAG : NULL, (level), __VA_ARGS__)

/* Called by qel_events_socket_delete_unsafe: true when es is the entry the calling
 * thread's poll loop is dispatching, whose memory must then outlive the callback. The
 * loop frees it once done with the entry. */
bool qel_context_defer_free(qel_events_socket_t *es);

/* The descriptor as decimal text, or an empty text for -1, in buf. */
char *qel_events_socket_fd_text(int fd, char buf[16]);

/* Poll events an event socket's flags ask for. */
short qel_events_socket_poll_mask(const qel_events_socket_t *es);

/* Internal, for tests: how long a pointer queue's drain thread waits for room in a full pipe
 * before it gives up on what it holds (120000 ms unless set). Always compiled; no caller in
 * the library sets it. */
void qel_events_socket_drain_wait_set_ms(uint32_t wait_ms);

/* Takes out the pointers a queue holds for its drain thread and hands each to the queue's
 * drop callback, once the queue's lock is released. */
void qel_events_socket_queue_drop_held(qel_events_socket_t *queue);

/* Deletes every event socket of a worker context except those the keep callback spares. */
typedef bool (*qel_context_keep_fn)(qel_events_socket_t *es, void *arg);
void qel_context_delete_all_unsafe(qel_context_t *context, qel_context_keep_fn keep, void *arg);

#ifdef __cplusplus
}
#endif
