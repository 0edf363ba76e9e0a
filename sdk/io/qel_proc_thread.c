/* Processing threads: five priority lists served by one thread each. */
#include "qel_proc_thread.h"

#include <errno.h>
#include <stdlib.h>

#include "qel_common.h"
#include "qel_events.h"
#include "qel_io_internal.h"
#include "qel_timerfd.h"

#define LOG_TAG "qel_proc_thread"

typedef struct proc_item {
    qel_proc_thread_callback_t callback;
    void *arg;
} proc_item_t;

typedef struct proc_timer_arg {
    qel_proc_thread_t *thread;
    qel_proc_thread_callback_t callback;
    void *arg;
    bool one_shot;
    int priority;
} proc_timer_arg_t;

static qel_proc_thread_t *s_threads = NULL;
static uint32_t s_threads_count = 0;

/* Runs on the new thread once its context starts: the worker with the same index as this thread
   gets it as proc_queue, so worker j posts to processing thread j. */
static int s_started(qel_context_t *context, void *arg)
{
    qel_proc_thread_t *thread = arg;
    (void)context;
    qel_worker_t *worker = qel_events_worker_get(thread->id);
    if (worker)
        worker->proc_queue = thread;
    return 0;
}

static bool s_proc_timer_run_once(void *arg);

/* Frees an item that will not run, with the copy a processing timer posted in it. */
static void s_item_drop(proc_item_t *item)
{
    /* A timer's item carries a heap copy as its argument, which only s_proc_timer_run_once would
       otherwise free, so dropping the item frees the copy too. */
    if (item->callback == s_proc_timer_run_once)
        free(item->arg);
    free(item);
}

/* Discards what is still queued; called with queue_lock held. */
static void s_discard_all(qel_proc_thread_t *thread)
{
    /* Takes items from the highest non-empty level down until the counter reaches zero; if the
       counter says items remain but every list is empty, it logs and stops instead of spinning. */
    while (atomic_load(&thread->queue_size)) {
        int pri = QEL_PROC_THREAD_PRIORITIES - 1;
        while (pri >= 0 && !thread->queue[pri])
            pri--;
        if (pri < 0) {
            log_it(QEL_LOG_ERROR, "No item found in all piority levels of message queue with size %llu",
                   (unsigned long long)atomic_load(&thread->queue_size));
            break;
        }
        s_item_drop(thread->queue[pri]->data);
        thread->queue[pri] = qel_list_delete_link(thread->queue[pri], thread->queue[pri]);
        atomic_fetch_sub(&thread->queue_size, 1);
    }
}

static void s_stopped(qel_context_t *context, void *arg)
{
    qel_proc_thread_t *thread = arg;
    (void)context;
    log_it(QEL_LOG_ATT, "Stop processing thread #%u", thread->id);
    /* stopping is set under the same lock qel_proc_thread_callback_add_pri takes, so once it is
       set no item can be appended and whatever is queued is discarded without running. */
    pthread_mutex_lock(&thread->queue_lock);
    thread->stopping = true;
    s_discard_all(thread);
    pthread_mutex_unlock(&thread->queue_lock);
}

int qel_proc_thread_init(uint32_t count)
{
    if (!count)
        count = qel_get_cpu_count();
    if (!count) {
        log_it(QEL_LOG_CRITICAL, "Unknown threads count");
        return -1;
    }
    qel_proc_thread_t *threads = calloc(count, sizeof(*threads));
    if (!threads)
        return -2;
    /* Published before the loop so qel_proc_thread_deinit can tear down the threads already
       started when a later one fails. */
    s_threads = threads;
    for (uint32_t j = 0; j < count; j++) {
        qel_proc_thread_t *thread = &threads[j];
        thread->id = j;
        pthread_mutex_init(&thread->queue_lock, NULL);
        pthread_cond_init(&thread->queue_event, NULL);
        thread->context = qel_context_new(QEL_CONTEXT_TYPE_PROC);
        int rc = thread->context ? 0 : -2;
        if (thread->context) {
            thread->context->owner = thread;
            rc = qel_context_run(thread->context, qel_cpu_by_index(j), QEL_SCHED_BATCH, -1,
                                 QEL_CONTEXT_FLAG_WAIT_FOR_STARTED, s_started, s_stopped, thread);
        }
        if (rc != 0) {
            log_it(QEL_LOG_CRITICAL, "Create thread failed with code %d", rc);
            if (rc != ETIMEDOUT) /* a thread that never answered may still use it */
                qel_context_delete(thread->context);
            pthread_mutex_destroy(&thread->queue_lock);
            pthread_cond_destroy(&thread->queue_event);
            /* Only the j threads already started are counted, so deinit stops those and never
               touches this slot, whose lock and condition were just destroyed. */
            s_threads_count = j;
            qel_proc_thread_deinit();
            return rc;
        }
        thread->thread = thread->context->thread;
        s_threads_count = j + 1;
    }
    return 0;
}

void qel_proc_thread_deinit(void)
{
    /* Threads are stopped in reverse order of start, each one before its lock and condition are
       destroyed. */
    for (uint32_t i = s_threads_count; i-- > 0;) {
        qel_proc_thread_t *thread = &s_threads[i];
        qel_context_stop_n_kill(thread->context);
        thread->context = NULL;
        pthread_cond_destroy(&thread->queue_event);
        pthread_mutex_destroy(&thread->queue_lock);
    }
    free(s_threads);
    s_threads = NULL;
    s_threads_count = 0;
}

qel_proc_thread_t *qel_proc_thread_get(uint32_t index) { return index < s_threads_count ? &s_threads[index] : NULL; }

qel_proc_thread_t *qel_proc_thread_get_auto(void)
{
    if (!s_threads_count)
        return NULL;
    /* Starts at a random index and walks every thread once: the first empty queue wins at once,
       otherwise the shortest does; e.g. sizes 3, 1, 2 with start 0 choose thread 1. Sizes of
       UINT32_MAX or more are never picked as best, which leaves the start index when all are that
       large. */
    uint32_t start = (uint32_t)rand() % s_threads_count, best = start;
    uint64_t best_size = UINT64_MAX;
    for (uint32_t n = 0; n < s_threads_count; n++) {
        uint32_t i = (start + n) % s_threads_count;
        uint64_t size = atomic_load_explicit(&s_threads[i].queue_size, memory_order_relaxed);
        if (size == 0)
            return &s_threads[i];
        if (size < UINT32_MAX && size < best_size) {
            best = i;
            best_size = size;
        }
    }
    return &s_threads[best];
}

int qel_proc_thread_get_avg_queue_size(void)
{
    if (!s_threads_count)
        return -1;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < s_threads_count; i++)
        sum += (uint32_t)atomic_load_explicit(&s_threads[i].queue_size, memory_order_relaxed);
    return (int)(sum / s_threads_count);
}

int qel_proc_thread_callback_add_pri(qel_proc_thread_t *thread, qel_proc_thread_callback_t callback, void *arg,
                                     int priority)
{
    if (priority < 0 || priority >= QEL_PROC_THREAD_PRIORITIES || !callback) {
        log_it_sanity_error();
        return -1;
    }
    if (!thread && !(thread = qel_proc_thread_get_auto()))
        return -1;
    proc_item_t *item = malloc(sizeof(*item));
    if (!item) {
        log_it_fl(QEL_LOG_CRITICAL, "Insufficient memory");
        return -2;
    }
    *item = (proc_item_t){callback, arg};
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Add callback %p with arg %p to thread %p", (void *)callback, arg,
             (void *)thread);
    pthread_mutex_lock(&thread->queue_lock);
    /* Checked under the lock so that a post cannot slip in after s_stopped has discarded the
       queue. */
    if (thread->stopping) {
        pthread_mutex_unlock(&thread->queue_lock);
        free(item);
        return -1;
    }
    qel_list *list = qel_list_append(thread->queue[priority], item);
    if (!list) {
        pthread_mutex_unlock(&thread->queue_lock);
        free(item);
        return -2;
    }
    thread->queue[priority] = list;
    atomic_fetch_add(&thread->queue_size, 1);
    /* The counter is raised under the lock the loop reads it under, and one waiting thread is
       woken. */
    pthread_cond_signal(&thread->queue_event);
    pthread_mutex_unlock(&thread->queue_lock);
    return 0;
}

int qel_proc_thread_loop(qel_context_t *context)
{
    qel_proc_thread_t *thread = context->owner;
    for (;;) {
        pthread_mutex_lock(&thread->queue_lock);
        int pri = -1;
        /* Waits until an item is queued or exit is signalled; pri stays -1 unless some level holds
           an item, which is picked highest first. A counter above zero with every list empty is
           logged and waited on again. */
        while (!atomic_load(&context->signal_exit)) {
            if (atomic_load(&thread->queue_size)) {
                pri = QEL_PROC_THREAD_PRIORITIES - 1;
                while (pri >= 0 && !thread->queue[pri])
                    pri--;
                if (pri >= 0)
                    break;
                log_it(QEL_LOG_ERROR, "No item found in all piority levels of message queue with size %llu",
                       (unsigned long long)atomic_load(&thread->queue_size));
            }
            pthread_cond_wait(&thread->queue_event, &thread->queue_lock);
        }
        /* Exit was signalled before an item was taken, so the loop ends and leaves the rest
           queued. */
        if (pri < 0) {
            pthread_mutex_unlock(&thread->queue_lock);
            return 0;
        }
        proc_item_t *item = thread->queue[pri]->data;
        thread->queue[pri] = qel_list_delete_link(thread->queue[pri], thread->queue[pri]);
        atomic_fetch_sub(&thread->queue_size, 1);
        pthread_mutex_unlock(&thread->queue_lock);
        debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Call callback %p with arg %p on thread %p", (void *)item->callback,
                 item->arg, (void *)thread);
        /* Exit may have been signalled while the lock was released; in that case the item is
           dropped without running. */
        if (atomic_load(&context->signal_exit)) {
            s_item_drop(item);
            continue;
        }
        /* A callback returning true is posted again at the tail of the same level; if that post
           fails, it is not retried. */
        if (item->callback(item->arg))
            qel_proc_thread_callback_add_pri(thread, item->callback, item->arg, pri);
        free(item);
    }
}

/* Runs the user callback once on the processing thread and ignores its result, because repetition
   comes from the timer, not from the queue. */
static bool s_proc_timer_run_once(void *arg)
{
    proc_item_t *copy = arg;
    copy->callback(copy->arg);
    free(copy);
    return false;
}

static bool s_proc_timer_fired(void *arg)
{
    proc_timer_arg_t *timer_arg = arg;
    /* A fresh item per firing: the timer's own argument may end before the item runs. */
    proc_item_t *copy = malloc(sizeof(*copy));
    if (copy) {
        *copy = (proc_item_t){timer_arg->callback, timer_arg->arg};
        if (qel_proc_thread_callback_add_pri(timer_arg->thread, s_proc_timer_run_once, copy, timer_arg->priority) != 0)
            free(copy);
    }
    /* True keeps a periodic timer firing; a failed allocation or post skips only this one firing. */
    return !timer_arg->one_shot;
}

int qel_proc_thread_timer_add_pri(qel_proc_thread_t *thread, qel_proc_thread_callback_t callback, void *arg,
                                  uint64_t timeout_ms, bool one_shot, int priority)
{
    if (!timeout_ms || !callback || priority < 0 || priority >= QEL_PROC_THREAD_PRIORITIES) {
        log_it_sanity_error();
        return -1;
    }
    if (!thread && !(thread = qel_proc_thread_get_auto()))
        return -1;
    /* The timer is polled on the worker whose index equals the processing thread's id, so that
       worker posts each firing. */
    qel_worker_t *worker = qel_events_worker_get(thread->id);
    if (!worker) {
        log_it(QEL_LOG_CRITICAL, "Worker with ID corresonding to specified processing thread ID %u doesn't exists",
               thread->context ? thread->context->id : thread->id);
        return -2;
    }
    proc_timer_arg_t *timer_arg = malloc(sizeof(*timer_arg));
    if (!timer_arg)
        return -2;
    *timer_arg = (proc_timer_arg_t){thread, callback, arg, one_shot, priority};
    qel_timerfd_t *timer = qel_timerfd_create(timeout_ms, s_proc_timer_fired, timer_arg);
    if (!timer) {
        free(timer_arg);
        return -3;
    }
    timer->worker = worker;
    /* From here the timer owns timer_arg and frees it when its event socket is deleted. */
    timer->callback_arg_free = free;
    if (qel_worker_add_events_socket(worker, timer->esocket) != 0) {
        qel_events_socket_delete_unsafe(timer->esocket, false);
        free(timer_arg);
        return -3;
    }
    return 0;
}
