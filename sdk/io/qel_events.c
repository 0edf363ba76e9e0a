/* The reactor: worker count, start with the queue mesh, stop, join and tear-down. */
#include "qel_events.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_config.h"
#include "qel_context.h"
#include "qel_io_internal.h"
#include "qel_proc_thread.h"

#define LOG_TAG "qel_events"

/* Limit on the queue-linking step of qel_events_start, in seconds; the deadline is taken on the
   monotonic clock. */
#define MESH_TIMEOUT_S 15

/* The workers array has s_threads_count slots and is allocated by qel_events_init; a slot stays
   NULL until its worker is made, and is cleared again when the worker is freed or given up. */
static qel_worker_t **s_workers = NULL;
/* Set to 1 whenever the reactor is not initialised, so loops over the workers stay bounded. */
static uint32_t s_threads_count = 1;
static bool s_workers_init = false;
static bool s_started = false;

/* Countdown shared by the starter and the workers during s_mesh: left counts the jobs still
   running, and rc keeps a nonzero result reported by any worker. */
typedef struct mesh_latch {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    uint32_t left;
    int rc;
} mesh_latch_t;

/* One job per worker; the worker's callback frees it, and the starter frees it only when posting
   fails. */
typedef struct mesh_job {
    mesh_latch_t *latch;
    qel_worker_t *worker;
} mesh_job_t;

/* Returns true, and logs at the caller's function and line, when qel_events_init has not
   succeeded; the public entry points use it as a guard. */
static bool s_not_fired(const char *func, int line)
{
    if (s_workers_init && s_workers)
        return false;
    _log_it(func, line, LOG_TAG, QEL_LOG_CRITICAL,
            "Event socket reactor has not been fired, use qel_events_init() first");
    return true;
}

/* A second call returns 0 and changes nothing. The worker count is clamped to the CPUs available:
   with 4 CPUs, 0 or 16 gives 4 workers and 2 gives 2. */
int qel_events_init(uint32_t threads_count, int connection_timeout)
{
    if (s_workers_init)
        return 0;
    g_debug_reactor = qel_config_get_item_bool_default(g_config, "general", "debug_reactor", false);
    uint32_t cpus = qel_get_cpu_count();
    uint32_t count = threads_count == 0 || threads_count > cpus ? cpus : threads_count;
    if (count == 0)
        return -1;
    s_workers = calloc(count, sizeof(*s_workers));
    if (!s_workers)
        return -1;
    s_threads_count = count;
    /* A descriptor limit that can't be raised costs capacity, not function. */
    if (qel_context_init() != 0)
        log_it(QEL_LOG_WARNING, "Can't init client submodule qel_context( ): going on with the current limit");
    qel_worker_init(connection_timeout);
    if (qel_events_socket_init() != 0) {
        log_it(QEL_LOG_CRITICAL, "Can't init client submodule qel_events_socket_init( )");
        log_it(QEL_LOG_ERROR, "Deinit events subsystem");
        free(s_workers);
        s_workers = NULL;
        /* Undo the allocation so a later call starts from the uninitialised state. */
        s_threads_count = 1;
        return -1;
    }
    log_it(QEL_LOG_NOTICE, "Initialized event socket reactor for %u threads", count);
    s_workers_init = true;
    return 0;
}

/* Runs on the target worker's own thread; every worker counts the latch down exactly once and
   wakes the starter. */
static void s_mesh_on_worker(void *arg)
{
    mesh_job_t *job = arg;
    int rc = qel_worker_mesh_unsafe(job->worker, s_workers, s_threads_count);
    pthread_mutex_lock(&job->latch->mutex);
    if (rc != 0)
        job->latch->rc = rc;
    job->latch->left--;
    pthread_cond_broadcast(&job->latch->cond);
    pthread_mutex_unlock(&job->latch->mutex);
    free(job);
}

/* Each worker builds its own inputs on its own thread; the starter waits for all. */
static int s_mesh(void)
{
    mesh_latch_t *latch = calloc(1, sizeof(*latch));
    if (!latch)
        return -6;
    /* Start from the full count; jobs that could not be posted are subtracted under the mutex
       below. */
    latch->left = s_threads_count;
    pthread_mutex_init(&latch->mutex, NULL);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&latch->cond, &attr);
    pthread_condattr_destroy(&attr);
    uint32_t sent = 0;
    /* Posting stops at the first failed allocation or post, and the jobs after it are never sent. */
    for (uint32_t i = 0; i < s_threads_count; i++) {
        mesh_job_t *job = malloc(sizeof(*job));
        if (!job)
            break;
        *job = (mesh_job_t){latch, s_workers[i]};
        if (qel_worker_exec_callback_on(s_workers[i], s_mesh_on_worker, job) != 0) {
            free(job);
            break;
        }
        sent++;
    }
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += MESH_TIMEOUT_S;
    pthread_mutex_lock(&latch->mutex);
    /* For example, with 4 workers and only 3 jobs posted, left drops by 1. The posted workers can
       only bring it down to that 1, so the subtraction never wraps. */
    latch->left -= s_threads_count - sent;
    int wait_rc = 0;
    /* The loop ends when every posted job has counted down, or when the wait returns an error such
       as a timeout. */
    while (latch->left && wait_rc == 0)
        wait_rc = pthread_cond_timedwait(&latch->cond, &latch->mutex, &deadline);
    bool done = latch->left == 0;
    int rc = latch->rc;
    pthread_mutex_unlock(&latch->mutex);
    if (!done) {
        /* A worker may still count the latch down: it is left allocated. */
        log_it(QEL_LOG_CRITICAL, "Workers did not link their queues in %d seconds", MESH_TIMEOUT_S);
        return -6;
    }
    pthread_cond_destroy(&latch->cond);
    pthread_mutex_destroy(&latch->mutex);
    free(latch);
    /* Even when every posted job finished, a partial post reports -6; otherwise the result is a
       nonzero worker result, or 0. */
    return sent == s_threads_count ? rc : -6;
}

/* Stops, joins and frees every worker that was made. */
static void s_workers_teardown(void)
{
    /* First signal the running workers, then join the stopping ones. After that, only slots in the
       STOPPED or NONE state are freed and cleared. */
    qel_events_stop_all();
    qel_events_wait();
    for (uint32_t i = 0; i < s_threads_count; i++) {
        qel_worker_t *worker = s_workers[i];
        if (!worker)
            continue;
        if (atomic_load(&worker->state) == QEL_WORKER_STOPPED || atomic_load(&worker->state) == QEL_WORKER_NONE) {
            qel_worker_free(worker);
            s_workers[i] = NULL;
        }
    }
}

int qel_events_start(void)
{
    /* Returns -1 when the reactor is not initialised or has already started. */
    if (s_not_fired(__func__, __LINE__) || s_started)
        return -1;
    int rc = 0;
    for (uint32_t j = 0; j < s_threads_count; j++) {
        qel_worker_t *worker = calloc(1, sizeof(*worker));
        if (!worker) {
            log_it_alloc_error();
            rc = -6;
            goto err;
        }
        worker->id = j;
        worker->context = qel_context_new(QEL_CONTEXT_TYPE_WORKER);
        if (!worker->context) {
            free(worker);
            rc = -6;
            goto err;
        }
        /* Set before the thread starts, so the worker's thread can find its worker through the
           context. */
        worker->context->owner = worker;
        s_workers[j] = worker;
        /* The worker is pinned to the j-th CPU of the process's affinity set, runs under FIFO
           scheduling with code -2, and the call blocks until the started callback reports. */
        rc =
            qel_context_run(worker->context, qel_cpu_by_index(j), QEL_SCHED_FIFO, -2, QEL_CONTEXT_FLAG_WAIT_FOR_STARTED,
                            qel_worker_context_callback_started, qel_worker_context_callback_stopped, worker);
        if (rc != 0) {
            log_it(QEL_LOG_CRITICAL, "Can't run worker #%u", j);
            if (rc == ECANCELED) { /* ended and joined: nothing of it runs */
                qel_worker_free(worker);
                s_workers[j] = NULL;
            } else if (rc == ETIMEDOUT) {
                /* The slot is cleared so teardown neither signals nor frees a thread that may
                   still run; the worker's memory is never released. */
                s_workers[j] = NULL; /* it may still run: never free it */
            }
            goto err;
        }
        /* Keep the thread for qel_events_wait's join. Marking the worker RUNNING makes it visible
           to lookups and to stop_all. */
        worker->thread = worker->context->thread;
        atomic_store(&worker->state, QEL_WORKER_RUNNING);
    }
    /* Only after every worker runs are the queues linked; the processing threads then start with
       the same count. */
    rc = s_mesh();
    if (rc != 0)
        goto err;
    if (qel_proc_thread_init(s_threads_count) != 0) {
        log_it(QEL_LOG_CRITICAL, "Can't init proc threads");
        rc = -4;
        goto err;
    }
    s_started = true;
    return 0;
err:
    log_it(QEL_LOG_CRITICAL, "Events init failed with code %d", rc);
    s_workers_teardown();
    return rc;
}

void qel_events_stop_all(void)
{
    if (s_not_fired(__func__, __LINE__))
        return;
    for (uint32_t i = 0; i < s_threads_count; i++) {
        qel_worker_t *worker = s_workers[i];
        int expected = QEL_WORKER_RUNNING;
        /* The compare-and-swap from RUNNING to STOPPING means each worker's exit event is
           signalled at most once, however often this is called. */
        if (worker && atomic_compare_exchange_strong(&worker->state, &expected, QEL_WORKER_STOPPING))
            qel_events_socket_event_signal(worker->context->event_exit, 1);
    }
}

int qel_events_wait(void)
{
    if (!s_workers)
        return 0;
    for (uint32_t i = 0; i < s_threads_count; i++) {
        qel_worker_t *worker = s_workers[i];
        int expected = QEL_WORKER_STOPPING;
        /* The swap from STOPPING to STOPPED means each thread is joined once; workers that were
           never asked to stop are not joined. */
        if (worker && atomic_compare_exchange_strong(&worker->state, &expected, QEL_WORKER_STOPPED))
            pthread_join(worker->thread, NULL);
    }
    return 0;
}

void qel_events_deinit(void)
{
    if (!s_workers_init)
        return;
    if (s_workers) {
        /* Workers first: their timers may still post to the processing threads. */
        s_workers_teardown();
        qel_proc_thread_deinit();
        free(s_workers);
    }
    s_workers = NULL;
    s_threads_count = 1;
    s_workers_init = false;
    s_started = false;
    qel_events_socket_deinit();
    qel_worker_deinit();
    qel_context_deinit();
}

bool qel_events_workers_init_status(void) { return s_workers_init; }

uint32_t qel_events_thread_get_count(void) { return s_threads_count; }

static qel_worker_t *s_running(uint32_t index)
{
    /* Returns NULL for an index past the count, for an empty slot, or for a worker that is not
       running. */
    qel_worker_t *worker = index < s_threads_count ? s_workers[index] : NULL;
    return worker && atomic_load(&worker->state) == QEL_WORKER_RUNNING ? worker : NULL;
}

qel_worker_t *qel_events_worker_get(uint32_t index)
{
    if (s_not_fired(__func__, __LINE__))
        return NULL;
    return s_running(index);
}

int qel_events_worker_get_index_min(void)
{
    if (s_not_fired(__func__, __LINE__))
        return -1;
    /* Picks the running worker with the fewest event sockets, and a tie keeps the lowest index:
       counts {3, 1, 1} pick index 1. Returns -1 when no worker runs. */
    int best = -1;
    uint32_t best_count = 0;
    for (uint32_t i = 0; i < s_threads_count; i++) {
        qel_worker_t *worker = s_running(i);
        if (!worker)
            continue;
        uint32_t count = atomic_load(&worker->context->esockets_count);
        if (best < 0 || count < best_count) {
            best = (int)i;
            best_count = count;
        }
    }
    return best;
}

qel_worker_t *qel_events_worker_get_auto(void)
{
    int index = qel_events_worker_get_index_min();
    return index < 0 ? NULL : s_workers[index];
}

/* Returns NULL for a null socket, when no worker runs, or when adding the socket fails; otherwise
   it returns the worker that took the socket. */
qel_worker_t *qel_worker_add_events_socket_auto(qel_events_socket_t *es)
{
    if (!es) {
        log_it_sanity_error();
        return NULL;
    }
    qel_worker_t *worker = qel_events_worker_get_auto();
    if (worker && qel_worker_add_events_socket(worker, es) != 0)
        return NULL;
    return worker;
}

void qel_worker_print_all(void)
{
    if (s_not_fired(__func__, __LINE__))
        return;
    /* Logs the id and open-socket count of each worker slot that is filled, whatever its state. */
    for (uint32_t i = 0; i < s_threads_count; i++) {
        qel_worker_t *worker = s_workers[i];
        if (worker && worker->context)
            log_it(QEL_LOG_INFO, "Worker: %d, count open connections: %d", worker->id,
                   (int)atomic_load(&worker->context->esockets_count));
    }
}
