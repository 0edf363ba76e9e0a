/* Timers: one-shot timer descriptors polled as TIMER event sockets. */
#include "qel_timerfd.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "qel_common.h"
#include "qel_events.h"
#include "qel_io_internal.h"

#define LOG_TAG "qel_timerfd"

int qel_timerfd_init(void)
{
    log_it(QEL_LOG_NOTICE, "Initialized timerfd");
    return 0;
}

/* Arms the descriptor once, with no interval: 1500 ms becomes 1 s and 500000000 ns. A timeout of 0
   disarms it instead. */
static int s_arm(int fd, uint64_t timeout_ms)
{
    struct itimerspec spec = {
        .it_value = {.tv_sec = (time_t)(timeout_ms / 1000), .tv_nsec = (long)(timeout_ms % 1000) * 1000000}};
    return timerfd_settime(fd, 0, &spec, NULL);
}

/* Runs on the worker when the descriptor becomes readable. The context is saved first because the
   callback may delete this event socket, which changes es->context; the code rearms or marks for
   closing only when it is unchanged. */
static void s_timer_fired(qel_events_socket_t *es)
{
    qel_timerfd_t *timer = es->owner;
    if (!timer)
        return;
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Call timer cb on socket 0x%08llX", (unsigned long long)es->uuid);
    qel_context_t *context = es->context;
    if (timer->callback && timer->callback(timer->callback_arg)) {
        if (es->context == context) /* not deleted by its own callback */
            qel_timerfd_reset_unsafe(timer);
        return;
    }
    if (es->context != context)
        return;
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Close timer on socket 0x%08llX", (unsigned long long)es->uuid);
    /* Marked for closing rather than deleted inside its own timer callback. */
    es->flags |= QEL_SOCK_SIGNAL_CLOSE;
}

/* Releases the callback argument when the timer owns it, and clears the pointer so that a second
   call cannot free it again. */
static void s_timer_deleted(qel_events_socket_t *es, void *arg)
{
    (void)arg;
    qel_timerfd_t *timer = es->owner;
    if (timer && timer->callback_arg_free) {
        timer->callback_arg_free(timer->callback_arg);
        timer->callback_arg_free = NULL;
    }
}

/* Builds the record and its TIMER event socket without adding it to any worker; the caller sets
   worker and adds it. The descriptor is nonblocking and runs on the monotonic clock, so wall-clock
   changes do not move it. */
qel_timerfd_t *qel_timerfd_create(uint64_t timeout_ms, qel_timerfd_callback_t callback, void *arg)
{
    qel_timerfd_t *timer = calloc(1, sizeof(*timer));
    if (!timer)
        return NULL;
    qel_events_socket_callbacks_t callbacks = {.timer_callback = s_timer_fired, .delete_callback = s_timer_deleted};
    qel_events_socket_t *es = qel_events_socket_wrap_no_add(-1, &callbacks);
    if (!es) {
        free(timer);
        return NULL;
    }
    es->type = QEL_SOCK_TYPE_TIMER;
    es->owner = timer;
    timer->callback = callback;
    timer->callback_arg = arg;
    timer->esocket = es;
    timer->esocket_uuid = es->uuid;
    timer->timeout_ms = timeout_ms;
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        log_it(QEL_LOG_WARNING, "qel_timerfd_start() failed: timerfd_create() errno=%d\n", errno);
        qel_events_socket_delete_unsafe(es, false);
        return NULL;
    }
    if (s_arm(fd, timeout_ms) != 0) {
        log_it(QEL_LOG_WARNING, "qel_timerfd_start() failed: timerfd_settime() errno=%d\n", errno);
        close(fd);
        qel_events_socket_delete_unsafe(es, false);
        return NULL;
    }
    /* The event socket polls the timer descriptor, and tfd keeps it for rearming. */
    es->socket = timer->tfd = fd;
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Create timer on socket 0x%08llX", (unsigned long long)es->uuid);
    return timer;
}

qel_timerfd_t *qel_timerfd_start_on_worker(qel_worker_t *worker, uint64_t timeout_ms, qel_timerfd_callback_t callback,
                                           void *arg)
{
    if (!worker)
        return NULL;
    qel_timerfd_t *timer = qel_timerfd_create(timeout_ms, callback, arg);
    if (!timer) {
        log_it_fl(QEL_LOG_CRITICAL, "Can't create timer");
        return NULL;
    }
    timer->worker = worker;
    if (qel_worker_add_events_socket(worker, timer->esocket) != 0) {
        /* Cleared before deletion so the delete callback leaves the argument to the caller. */
        timer->callback_arg_free = NULL; /* the caller keeps its argument on failure */
        qel_events_socket_delete_unsafe(timer->esocket, false);
        return NULL;
    }
    return timer;
}

qel_timerfd_t *qel_timerfd_start(uint64_t timeout_ms, qel_timerfd_callback_t callback, void *arg)
{
    return qel_timerfd_start_on_worker(qel_events_worker_get_auto(), timeout_ms, callback, arg);
}

/* Rearms the full period and asks for readability again; it is used on the owning worker's thread,
   as s_reset_on_worker does. */
void qel_timerfd_reset_unsafe(qel_timerfd_t *timer)
{
    if (!timer)
        return;
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Reset timer on socket 0x%08llX", (unsigned long long)timer->esocket_uuid);
    if (s_arm(timer->tfd, timer->timeout_ms) != 0)
        log_it(QEL_LOG_WARNING, "Reset timerfd failed: timerfd_settime() errno=%d\n", errno);
    qel_events_socket_set_readable_unsafe(timer->esocket, true);
}

typedef struct timer_ref {
    qel_worker_t *worker;
    uint64_t uuid;
} timer_ref_t;

/* Runs on the worker. The timer is looked up by uuid because it may have ended since the request
   was sent, and the type is checked before the owner is treated as a timer record. */
static void s_reset_on_worker(void *arg)
{
    timer_ref_t *ref = arg;
    qel_events_socket_t *es = qel_context_find(ref->worker->context, ref->uuid);
    if (es && es->type == QEL_SOCK_TYPE_TIMER && es->owner)
        qel_timerfd_reset_unsafe(es->owner);
    free(ref);
}

void qel_timerfd_reset_mt(qel_worker_t *worker, uint64_t uuid)
{
    if (!worker || !uuid)
        return;
    timer_ref_t *ref = malloc(sizeof(*ref));
    if (!ref) {
        log_it_alloc_error();
        return;
    }
    *ref = (timer_ref_t){worker, uuid};
    /* If the message cannot be queued, the reference is freed here and the reset does not happen. */
    if (qel_worker_exec_callback_on(worker, s_reset_on_worker, ref) != 0)
        free(ref);
}

int qel_timerfd_delete_unsafe(qel_timerfd_t *timer)
{
    if (!timer)
        return 0;
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Remove timer on socket 0x%08llX",
             (unsigned long long)timer->esocket_uuid);
    /* A timer already in a context is removed and deleted now; one in no context is only marked to
       close. */
    if (timer->esocket->context)
        qel_events_socket_remove_and_delete_unsafe(timer->esocket, false);
    else
        timer->esocket->flags |= QEL_SOCK_SIGNAL_CLOSE;
    return 0;
}

void qel_timerfd_delete_mt(qel_worker_t *worker, uint64_t uuid)
{
    if (worker && uuid)
        qel_events_socket_remove_and_delete_mt(worker, uuid);
}
