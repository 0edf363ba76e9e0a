/* Reactor contexts: thread start-up, the poll table and the worker poll loop. */
#include "qel_context.h"

#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel_common.h"
#include "qel_io_internal.h"
#include "qel_list.h"
#include "qel_proc_thread.h"
#include "qel_timerfd.h"
#include "qel_worker.h"

#define LOG_TAG "qel_context"

/* Any of these bits in revents counts as readable, and any bit of POLL_WRITE as writable, so
   normal and band data are treated alike. */
#define POLL_READ (POLLIN | POLLRDNORM | POLLRDBAND)
#define POLL_WRITE (POLLOUT | POLLWRNORM | POLLWRBAND)

/* A listener out of descriptors stops accepting for this long. */
#define ACCEPT_PAUSE_MS 100

/* Each context thread stores its own context under this key before its started callback runs. The
   key is created once, through s_key_once, by whichever of qel_context_init or qel_context_run
   comes first. */
pthread_key_t g_qel_context_pth_key;
bool g_debug_reactor = false;

/* Holds every context from qel_context_new until qel_context_delete, newest first, and is changed
   only under the write lock of s_contexts_rwlock. */
static qel_list *s_contexts = NULL;
static pthread_rwlock_t s_contexts_rwlock = PTHREAD_RWLOCK_INITIALIZER;
/* Source of context ids: each new context takes the next value, cut to 32 bits. */
static QEL_ATOMIC(uint64_t) s_context_id = 0;
/* Set by the first refused real-time scheduling request, so that refusal is logged once per
   process however many threads hit it. */
static QEL_ATOMIC(bool) s_rt_refusal_logged = false;

/* The entry the calling thread's loop is dispatching, and whether it was deleted meanwhile. */
static _Thread_local qel_events_socket_t *s_dispatching = NULL;
static _Thread_local bool s_dispatching_deleted = false;

/* Start-up parameters handed to the new thread. The thread owns the message once pthread_create
   succeeds and frees it on each of its exit paths; qel_context_run frees it itself when the thread
   could not be created. */
typedef struct context_start_msg {
    qel_context_t *context;
    qel_context_callback_started_t started;
    qel_context_callback_stopped_t stopped;
    void *arg;
    int policy;
    int priority;
    int cpu_id;
    uint32_t flags;
} context_start_msg_t;

static pthread_once_t s_key_once = PTHREAD_ONCE_INIT;

static void s_key_create(void) { pthread_key_create(&g_qel_context_pth_key, NULL); }

/* Raises the process's soft descriptor limit to its hard limit, since every socket, timer and
   event entry holds a descriptor. Returns -1 if the limit cannot be read and -2 if it cannot be
   raised, leaving the limit as it was in both cases. */
int qel_context_init(void)
{
    pthread_once(&s_key_once, s_key_create);
    struct rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        log_it(QEL_LOG_ERROR, "Can't get descriptors limit: %s", strerror(errno));
        return -1;
    }
    unsigned long long old_soft = lim.rlim_cur;
    lim.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
        log_it(QEL_LOG_ERROR, "Can't set descriptors limit: %s", strerror(errno));
        return -2;
    }
    log_it(QEL_LOG_INFO, "Set maximum opened descriptors from %llu to %llu", old_soft,
           (unsigned long long)lim.rlim_cur);
    return 0;
}

void qel_context_deinit(void) {} /* the key lives as long as the process: threads may still read it */

/* Allocates a zeroed context, numbers it and lists it in s_contexts; cpu_id -1 means not pinned
   until a thread sets it. The poll arrays stay empty until entries are added. */
qel_context_t *qel_context_new(uint32_t type)
{
    qel_context_t *context = calloc(1, sizeof(*context));
    if (!context) {
        log_it_alloc_error();
        return NULL;
    }
    context->id = (uint32_t)atomic_fetch_add(&s_context_id, 1);
    context->type = type;
    context->cpu_id = -1;
    pthread_rwlock_wrlock(&s_contexts_rwlock);
    s_contexts = qel_list_prepend(s_contexts, context);
    pthread_rwlock_unlock(&s_contexts_rwlock);
    return context;
}

static void s_context_unlist(qel_context_t *context)
{
    pthread_rwlock_wrlock(&s_contexts_rwlock);
    s_contexts = qel_list_remove(s_contexts, context);
    pthread_rwlock_unlock(&s_contexts_rwlock);
}

/* Unlists and frees the context with its poll arrays. The condition and mutex are destroyed only
   if qel_context_run created them, and HASH_CLEAR only empties the table head, leaving the entries
   themselves allocated. */
void qel_context_delete(qel_context_t *context)
{
    if (!context)
        return;
    s_context_unlist(context);
    if (context->started_sync_inited) {
        pthread_cond_destroy(&context->started_cond);
        pthread_mutex_destroy(&context->started_mutex);
    }
    HASH_CLEAR(hh, context->esockets);
    free(context->poll_fds);
    free(context->poll_esockets);
    free(context);
}

/* Maps the library's policy codes to POSIX ones. QEL_SCHED_NONE gives -1, which
   s_thread_set_scheduling never passes on, and any code other than the three named gives
   SCHED_BATCH. */
int qel_context_sched_policy(int policy_code)
{
    switch (policy_code) {
    case QEL_SCHED_NONE:
        return -1;
    case QEL_SCHED_FIFO:
        return SCHED_FIFO;
    case QEL_SCHED_RR:
        return SCHED_RR;
    default:
        return SCHED_BATCH;
    }
}

/* Negative codes pick a point inside the policy's range; other values are taken as a literal
   priority, and the result is clamped to [min, max]. With min 1 and max 99: -1 gives 98/2 = 49, -2
   gives 99 - 19 = 80, -3 gives 1 + 19 = 20, and 150 becomes 99. Where both bounds are 0, every
   code ends as 0. */
int qel_context_sched_priority(int posix_policy, int priority_code)
{
    int min = sched_get_priority_min(posix_policy), max = sched_get_priority_max(posix_policy);
    int prio;
    switch (priority_code) {
    case -1:
        prio = (max - min) / 2;
        break;
    case -2:
        prio = max - max / 5;
        break;
    case -3:
        prio = min + max / 5;
        break;
    default:
        prio = priority_code;
    }
    return prio < min ? min : prio > max ? max : prio;
}

static int s_process_cpus(cpu_set_t *set)
{
    CPU_ZERO(set);
    return sched_getaffinity(0, sizeof(*set), set);
}

/* Counts the CPUs the calling thread may run on. It falls back to the process's set when the
   thread's cannot be read, and to 1 when neither can be read or the set is empty. */
unsigned qel_get_cpu_count(void)
{
    cpu_set_t set;
    if (pthread_getaffinity_np(pthread_self(), sizeof(set), &set) != 0 && s_process_cpus(&set) != 0)
        return 1;
    int count = CPU_COUNT(&set);
    return count > 0 ? (unsigned)count : 1;
}

/* Maps an index onto the process's allowed CPUs, wrapping around. With CPUs 2, 5 and 7 allowed,
   index 4 gives want = 4 % 3 = 1, so the second set CPU, 5, is returned. Returns -1 when the set
   cannot be read. */
int qel_cpu_by_index(unsigned index)
{
    cpu_set_t set;
    if (s_process_cpus(&set) != 0)
        return -1;
    int count = CPU_COUNT(&set);
    if (count <= 0)
        return -1;
    unsigned want = index % (unsigned)count, seen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        if (seen++ == want)
            return cpu;
    }
    return -1;
}

/* Pins the calling thread to one CPU and returns pthread_setaffinity_np's code. Ids of 1024 or
   more leave the mask empty, so the call is made with no CPU in it. */
int qel_cpu_assign_thread_on(uint32_t cpu_id)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (cpu_id < 1024)
        CPU_SET(cpu_id, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

/* Turns an affinity call's return code into a log message; codes not listed give "Unknown error". */
static const char *s_affinity_error_text(int code)
{
    switch (code) {
    case 3:
        return "No thread with the ID thread could be found";
    case 14:
        return "A supplied memory address was invalid.";
    case 22:
        return "The affinity bit mask mask contains no processors that are currently physically on the system and "
               "permitted to the thread";
    case 96:
        return "System doesn't support thread affinity set";
    default:
        return "Unknown error";
    }
}

/* Applies the chosen policy and priority to the calling thread; QEL_SCHED_NONE leaves it as it is.
   Failure is not returned: only a refused FIFO or RR request is logged, and only the first time. */
static void s_thread_set_scheduling(int policy_code, int priority_code)
{
    if (policy_code == QEL_SCHED_NONE)
        return;
    int policy = qel_context_sched_policy(policy_code);
    struct sched_param param = {.sched_priority = qel_context_sched_priority(policy, priority_code)};
    int rc = pthread_setschedparam(pthread_self(), policy, &param);
    if (rc != 0 && (policy == SCHED_FIFO || policy == SCHED_RR) && !atomic_exchange(&s_rt_refusal_logged, true))
        log_it(QEL_LOG_INFO, "real-time scheduling refused, running with the default policy");
}

/* Body of every context thread. Affinity, scheduling and the thread key are set before the started
   callback, so the callback already runs as the context's thread; running turns true before it and
   false on every exit. */
static void *s_context_thread(void *arg)
{
    context_start_msg_t *msg = arg;
    qel_context_t *context = msg->context;
    context->cpu_id = msg->cpu_id;
    if (msg->cpu_id != -1) {
        int rc = qel_cpu_assign_thread_on((uint32_t)msg->cpu_id);
        if (rc != 0)
            log_it(QEL_LOG_ERROR, "Worker #%u: error in set affinity thread call: %s (%d)", (unsigned)msg->cpu_id,
                   s_affinity_error_text(rc), rc);
    }
    s_thread_set_scheduling(msg->policy, msg->priority);
    pthread_setspecific(g_qel_context_pth_key, context);
    context->run_flags = msg->flags;
    atomic_store(&context->running, true);

    int started_rc = msg->started ? msg->started(context, msg->arg) : 0;
    /* A failed start also raises signal_exit, so the context reads as asked to stop. */
    if (started_rc != 0)
        atomic_store(&context->signal_exit, true);
    /* Only a waiting qel_context_run created the mutex and condition, so they are touched only
       under this flag. The result is stored before started is set, both under the mutex, so the
       waiter reads them together. */
    if (msg->flags & QEL_CONTEXT_FLAG_WAIT_FOR_STARTED) {
        pthread_mutex_lock(&context->started_mutex);
        context->started_rc = started_rc;
        context->started = true;
        pthread_cond_broadcast(&context->started_cond);
        pthread_mutex_unlock(&context->started_mutex);
    }
    /* The loop and the stopped callback are skipped, so a context whose start failed never gets
       its stopped callback. */
    if (started_rc != 0) {
        atomic_store(&context->running, false);
        free(msg);
        return NULL;
    }
    /* Blocks until the loop ends; the loop kind follows the type given to qel_context_new. */
    if (context->type == QEL_CONTEXT_TYPE_WORKER)
        qel_worker_thread_loop(context);
    else
        qel_proc_thread_loop(context);
    if (msg->stopped)
        msg->stopped(context, msg->arg);
    log_it(QEL_LOG_NOTICE, "Exiting context #%u", context->id);
    atomic_store(&context->running, false);
    free(msg);
    return NULL;
}

/* Starts the context's thread and returns 0 or an error code. Without
   QEL_CONTEXT_FLAG_WAIT_FOR_STARTED it returns as soon as the thread exists. With the flag it
   waits up to QEL_CONTEXT_START_TIMEOUT_S seconds for the started callback's result. */
int qel_context_run(qel_context_t *context, int cpu_id, int policy, int priority, uint32_t flags,
                    qel_context_callback_started_t started_callback, qel_context_callback_stopped_t stopped_callback,
                    void *callback_arg)
{
    if (!context) {
        log_it_sanity_error();
        return EINVAL;
    }
    pthread_once(&s_key_once, s_key_create);
    context_start_msg_t *msg = calloc(1, sizeof(*msg));
    if (!msg) {
        log_it_fl(QEL_LOG_CRITICAL, "Can't allocate memory for context create message");
        return ENOMEM;
    }
    *msg = (context_start_msg_t){context, started_callback, stopped_callback, callback_arg,
                                 policy,  priority,         cpu_id,           flags};
    if (!(flags & QEL_CONTEXT_FLAG_WAIT_FOR_STARTED)) {
        int rc = pthread_create(&context->thread, NULL, s_context_thread, msg);
        if (rc != 0) {
            log_it(QEL_LOG_ERROR, "Can't create new thread for context %u", context->id);
            free(msg);
        }
        return rc;
    }
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    /* The deadline is measured on the monotonic clock, so a change of wall-clock time neither
       shortens nor stretches the wait. */
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&context->started_cond, &attr);
    pthread_condattr_destroy(&attr);
    pthread_mutex_init(&context->started_mutex, NULL);
    context->started_sync_inited = true;
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += QEL_CONTEXT_START_TIMEOUT_S;

    /* The mutex is taken before the thread exists. The thread must take it to publish its result,
       so its broadcast cannot be sent before this thread is waiting. */
    pthread_mutex_lock(&context->started_mutex);
    int rc = pthread_create(&context->thread, NULL, s_context_thread, msg);
    if (rc != 0) {
        log_it(QEL_LOG_ERROR, "Can't create new thread for context %u", context->id);
        free(msg);
        pthread_mutex_unlock(&context->started_mutex);
        return rc;
    }
    /* Loops to absorb spurious wake-ups; it ends when started is set or the wait returns an error
       such as ETIMEDOUT. */
    while (!context->started && rc == 0)
        rc = pthread_cond_timedwait(&context->started_cond, &context->started_mutex, &deadline);
    /* On time-out the thread is neither joined nor stopped, and the start message stays the
       thread's to free. */
    if (!context->started) {
        pthread_mutex_unlock(&context->started_mutex);
        if (rc == ETIMEDOUT) {
            log_it(QEL_LOG_CRITICAL, "Timeout %d seconds is out: context #%u thread don't respond",
                   QEL_CONTEXT_START_TIMEOUT_S, context->id);
            return ETIMEDOUT;
        }
        log_it(QEL_LOG_CRITICAL, "Can't wait on condition: %d error code", rc);
        return rc;
    }
    int started_rc = context->started_rc;
    pthread_mutex_unlock(&context->started_mutex);
    if (started_rc != 0) {
        /* The started callback failed: the thread ends without its loop. */
        pthread_join(context->thread, NULL);
        /* ECANCELED stands for any nonzero started result; the callback's own code is not passed
           on. */
        return ECANCELED;
    }
    log_it(QEL_LOG_NOTICE, "Context %u started", context->id);
    return 0;
}

/* Asks the context's loop to stop, waits for its thread and frees the context; returns
   pthread_join's result, or -1 for null. A worker is woken by signalling its exit event when it
   has one. A proc thread gets signal_exit set and its queue condition signalled under the queue
   lock, so a thread about to wait cannot miss the wake-up. */
int qel_context_stop_n_kill(qel_context_t *context)
{
    if (!context)
        return -1;
    pthread_t thread = context->thread;
    if (context->type == QEL_CONTEXT_TYPE_WORKER) {
        if (context->event_exit)
            qel_events_socket_event_signal(context->event_exit, 1);
    } else {
        qel_proc_thread_t *proc = context->owner;
        pthread_mutex_lock(&proc->queue_lock);
        atomic_store(&context->signal_exit, true);
        pthread_cond_signal(&proc->queue_event);
        pthread_mutex_unlock(&proc->queue_lock);
    }
    /* The context is freed only after its thread has ended, so the loop never sees a freed record. */
    int rc = pthread_join(thread, NULL);
    qel_context_delete(context);
    return rc;
}

/* Builds the poll mask from the entry's base events plus POLLERR. It adds POLLIN while the entry
   wants to read, and POLLOUT while it wants to write or is still connecting, since a finished
   non-blocking connect shows as writable. */
short qel_events_socket_poll_mask(const qel_events_socket_t *es)
{
    short events = (short)(es->poll_base_events | POLLERR);
    if (es->flags & QEL_SOCK_READY_TO_READ)
        events |= POLLIN;
    if (es->flags & (QEL_SOCK_READY_TO_WRITE | QEL_SOCK_CONNECTING))
        events |= POLLOUT;
    return events;
}

/* Appends the entry to the poll arrays and the uuid table of a worker context. Returns 0 when
   added or already present, -1 for null, -2 for a bad context or failed growth, and -3 when the
   entry belongs to another context. */
int qel_context_add(qel_context_t *context, qel_events_socket_t *es)
{
    if (!es) {
        log_it(QEL_LOG_ERROR, "Can't add NULL esocket to the context");
        return -1;
    }
    if (!context || context->type != QEL_CONTEXT_TYPE_WORKER) {
        log_it(QEL_LOG_ERROR, "Can't add esocket to the bad context");
        return -2;
    }
    if (es->context && es->context != context) {
        /* Its old entry would still point at it from another thread. */
        log_it(QEL_LOG_WARNING, "Context switch detected on es %p : %d", (void *)es, es->socket);
        return -3;
    }
    qel_events_socket_t *known = NULL;
    HASH_FIND(hh, context->esockets, &es->uuid, sizeof(es->uuid), known);
    /* Adding the same entry twice does nothing. A different entry under the same uuid falls
       through and is polled but not hashed. */
    if (known == es)
        return 0;
    uint32_t index = atomic_load(&context->poll_count);
    /* Both arrays grow by doubling, starting at QEL_CONTEXT_POLL_INITIAL: at a capacity of 64, the
       65th entry grows them to 128. Existing indices are kept, so every poll_index stays valid. */
    if (index == context->poll_capacity) {
        size_t capacity = context->poll_capacity ? (size_t)context->poll_capacity * 2 : QEL_CONTEXT_POLL_INITIAL;
        log_it(QEL_LOG_WARNING, "Too many descriptors (%u), resizing array twice to %zu", index, capacity);
        struct pollfd *fds = realloc(context->poll_fds, capacity * sizeof(*fds));
        if (!fds) {
            log_it_alloc_error();
            return -2;
        }
        context->poll_fds = fds;
        qel_events_socket_t **ess = realloc(context->poll_esockets, capacity * sizeof(*ess));
        if (!ess) {
            log_it_alloc_error();
            return -2;
        }
        context->poll_esockets = ess;
        context->poll_capacity = (uint32_t)capacity;
    }
    /* The new slot takes the next index, and the count rises only after the slot is filled. */
    context->poll_fds[index] = (struct pollfd){.fd = es->socket, .events = qel_events_socket_poll_mask(es)};
    context->poll_esockets[index] = es;
    es->poll_index = index;
    atomic_fetch_add(&context->poll_count, 1);
    es->context = context;
    es->worker = context->owner;
    if (known) {
        log_it(QEL_LOG_WARNING, "Esocket %p has the UUID 0x%016llx of %p: only the first one can be found", (void *)es,
               (unsigned long long)es->uuid, (void *)known);
        return 0;
    }
    HASH_ADD(hh, context->esockets, uuid, sizeof(es->uuid), es);
    /* esockets_count counts hashed entries only, so a duplicate-uuid entry is polled but not
       counted. */
    atomic_fetch_add(&context->esockets_count, 1);
    return 0;
}

/* Detaches the entry from its context without closing or freeing it. The poll slot is only
   blanked, so indices of the cycle in progress stay put, and s_compress drops the slot after the
   cycle. Returns 0, -1 when the entry has no context, or -2 when its slot does not hold it. */
int qel_context_remove(qel_events_socket_t *es)
{
    if (!es)
        return -1;
    qel_context_t *context = es->context;
    if (!context) {
        log_it(QEL_LOG_WARNING, "No context assigned to esocket %d", es->socket);
        return -1;
    }
    qel_events_socket_t *found = NULL;
    HASH_FIND(hh, context->esockets, &es->uuid, sizeof(es->uuid), found);
    if (found == es) {
        HASH_DEL(context->esockets, es);
        atomic_fetch_sub(&context->esockets_count, 1);
    } else {
        log_it(QEL_LOG_ERROR, "Try to remove unexistent socket %p", (void *)es);
    }
    uint32_t count = atomic_load(&context->poll_count);
    /* Clearing context first makes s_gone true for a dispatch in progress, even when the slot
       check below fails. */
    es->context = NULL;
    if (es->poll_index < count && context->poll_esockets[es->poll_index] == es) {
        context->poll_fds[es->poll_index].fd = -1;
        context->poll_fds[es->poll_index].revents = 0;
        context->poll_esockets[es->poll_index] = NULL;
        context->poll_compress = true;
        return 0;
    }
    log_it(QEL_LOG_ERROR, "Wrong poll index when remove from worker (unsafe): %u when total count %u", es->poll_index,
           count);
    return -2;
}

/* Looks an entry up by uuid on the given context; among entries sharing a uuid, only the first
   added is found. */
qel_events_socket_t *qel_context_find(qel_context_t *context, uint64_t uuid)
{
    if (!context)
        return NULL;
    qel_events_socket_t *es = NULL;
    HASH_FIND(hh, context->esockets, &uuid, sizeof(uuid), es);
    return es;
}

/* Rewrites the entry's poll mask in place after its flags changed, taking effect at the next poll
   call. Entries not added, or without a context, are left alone and 0 is returned. */
int qel_context_poll_update(qel_events_socket_t *es)
{
    if (!es || !es->context || !atomic_load(&es->is_added))
        return 0;
    qel_context_t *context = es->context;
    uint32_t count = atomic_load(&context->poll_count);
    if (es->poll_index >= count) {
        log_it(QEL_LOG_ERROR, "Wrong poll index when remove from context (unsafe): %u when total count %u",
               es->poll_index, count);
        return -666;
    }
    context->poll_fds[es->poll_index].events = qel_events_socket_poll_mask(es);
    return 0;
}

/* Returns true only when the entry is the one this thread's loop is dispatching. The loop then
   frees it after s_dispatch returns, so code still running in that dispatch can read its fields.
   Any other entry gets false. */
bool qel_context_defer_free(qel_events_socket_t *es)
{
    if (!es || es != s_dispatching)
        return false;
    s_dispatching_deleted = true;
    return true;
}

/* Removes and deletes every entry the keep callback does not claim, or all of them when keep is
   null. Iteration restarts after each delete because a delete callback may remove other entries,
   including the one held in tmp. The loop ends after a pass that deletes nothing. */
void qel_context_delete_all_unsafe(qel_context_t *context, qel_context_keep_fn keep, void *arg)
{
    bool again = true;
    while (again) {
        again = false;
        qel_events_socket_t *es, *tmp;
        HASH_ITER(hh, context->esockets, es, tmp)
        {
            if (keep && keep(es, arg))
                continue;
            qel_events_socket_remove_and_delete_unsafe(es, false);
            again = true; /* a delete callback may have deleted others too */
            break;
        }
    }
}

/* Types backed by a socket descriptor; an entry of these types, or a timer, whose socket is -1 is
   skipped by the loop. */
static bool s_is_socket_type(uint32_t type)
{
    switch (type) {
    case QEL_SOCK_TYPE_CLIENT:
    case QEL_SOCK_TYPE_LOCAL_CLIENT:
    case QEL_SOCK_TYPE_SERVER:
    case QEL_SOCK_TYPE_LOCAL_SERVER:
    case QEL_SOCK_TYPE_CLIENT_UDP:
    case QEL_SOCK_TYPE_CLIENT_SSL:
        return true;
    default:
        return false;
    }
}

/* Types whose hang-up is checked for a pending socket error and whose read hang-up closes them. */
static bool s_is_client_type(uint32_t type)
{
    return type == QEL_SOCK_TYPE_CLIENT || type == QEL_SOCK_TYPE_LOCAL_CLIENT || type == QEL_SOCK_TYPE_CLIENT_UDP;
}

/* Returns the socket's pending error, which reading SO_ERROR also clears, or getsockopt's own
   errno when the query fails; 0 means no error. */
static int s_socket_error(int fd)
{
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return errno;
    return err;
}

/* State of one entry's dispatch: at most one error callback per cycle. */
typedef struct dispatch {
    qel_context_t *context;
    qel_events_socket_t *es;
    /* The first nonzero code seen in this dispatch; later codes do not replace it. */
    int first_error;
    /* Set by the first s_report_error call, so the entry's error callback runs at most once per
       cycle. */
    bool error_reported;
} dispatch_t;

/* The entry counts as gone once its context no longer matches, which qel_context_remove causes by
   clearing it. Any callback may remove the entry, so each step checks this before touching it
   again. */
static bool s_gone(const dispatch_t *d) { return d->es->context != d->context; }

/* Records the first nonzero code and runs the error callback on the first call only, with that
   code. A first call with 0 reports 0, even if a later call brings a real error. */
static void s_report_error(dispatch_t *d, int error)
{
    if (error != 0 && d->first_error == 0)
        d->first_error = error;
    if (d->error_reported)
        return;
    d->error_reported = true;
    if (d->es->callbacks.error_callback)
        d->es->callbacks.error_callback(d->es, d->first_error);
}

/* Sets the close flag unless the entry has no_close. The hang-up, invalid-descriptor, end-of-file
   and read hang-up paths set the flag directly and close even such entries. */
static void s_mark_close(qel_events_socket_t *es)
{
    if (!es->no_close)
        es->flags |= QEL_SOCK_SIGNAL_CLOSE;
}

/* Holds the listener's uuid rather than its pointer, so a listener deleted during the pause is
   simply not found when the timer fires. */
typedef struct accept_pause {
    qel_worker_t *worker;
    uint64_t uuid;
} accept_pause_t;

/* Timer callback on the worker: re-enables reading on the listener if it still exists on the
   current worker, and always frees its argument. */
static bool s_accept_resume(void *arg)
{
    accept_pause_t *pause = arg;
    qel_worker_t *worker = qel_worker_current();
    qel_events_socket_t *es = worker ? qel_context_find(worker->context, pause->uuid) : NULL;
    if (es)
        qel_events_socket_set_readable_unsafe(es, true);
    free(pause);
    return false;
}

/* Out of descriptors: a level-triggered listener would spin, so it rests a moment. */
static void s_accept_pause(qel_events_socket_t *es)
{
    /* Reading is turned off for ACCEPT_PAUSE_MS and turned back on by the timer. If the block
       cannot be allocated, no worker is current, or the timer does not start, the listener stays
       readable or is made readable again. */
    accept_pause_t *pause = malloc(sizeof(*pause));
    qel_worker_t *worker = qel_worker_current();
    if (!pause || !worker) {
        free(pause);
        return;
    }
    *pause = (accept_pause_t){worker, es->uuid};
    qel_events_socket_set_readable_unsafe(es, false);
    if (!qel_timerfd_start_on_worker(worker, ACCEPT_PAUSE_MS, s_accept_resume, pause)) {
        free(pause);
        qel_events_socket_set_readable_unsafe(es, true);
    }
}

/* Takes one pending connection per readable event and hands its non-blocking descriptor and peer
   address to accept_callback. Further pending connections keep the listener readable for the next
   cycle. */
static void s_accept(qel_events_socket_t *es)
{
    if (!es->callbacks.accept_callback) {
        log_it(QEL_LOG_ERROR, "No accept_callback on listening socket");
        return;
    }
    uint8_t addr[QEL_EVENTS_SOCKET_ADDR_STORAGE] = {0};
    socklen_t len = sizeof(addr);
    int fd = accept4(es->socket, (struct sockaddr *)addr, &len, SOCK_NONBLOCK);
    if (fd < 0) {
        /* Running out of descriptors pauses the listener; the error is also logged, as every
           failure except EAGAIN is. */
        if (errno == EMFILE || errno == ENFILE)
            s_accept_pause(es);
        if (errno != EAGAIN)
            log_it(QEL_LOG_WARNING, "accept() on socket %d error:\"%s\"(%d)", es->socket, strerror(errno), errno);
        return;
    }
    es->callbacks.accept_callback(es, fd, (struct sockaddr *)addr);
}

/* Reads into the free part of the input buffer; on a half-close keeps reading until the
 * kernel has nothing more or the buffer is full, so no data is lost when it closes. */
static ssize_t s_read_stream(qel_events_socket_t *es, bool drain)
{
    ssize_t total = 0;
    for (;;) {
        size_t room = es->buf_in_capacity - es->buf_in_size;
        /* A full buffer stops reading; the rest stays in the kernel for the next cycle. */
        if (room == 0)
            return total;
        ssize_t n;
        if (es->type == QEL_SOCK_TYPE_FILE || es->type == QEL_SOCK_TYPE_PIPE)
            n = read(es->socket, es->buf_in + es->buf_in_size, room);
        else
            n = recv(es->socket, es->buf_in + es->buf_in_size, room, 0);
        /* End of file or an error after some bytes returns those bytes, so the next cycle meets
           the end or the error afresh. With drain, three reads of 100 bytes followed by EAGAIN
           return 300. */
        if (n <= 0)
            return total > 0 ? total : n;
        es->buf_in_size += (size_t)n;
        total += n;
        if (!drain)
            return total;
    }
}

/* Step 8 of the loop. Returns false when the entry is done. */
static bool s_dispatch_read(dispatch_t *d, short revents, time_t now)
{
    qel_events_socket_t *es = d->es;
    bool rdhup = revents & POLLRDHUP, error = revents & POLLERR;
    /* A buffer still full from earlier is emptied, dropping its unprocessed bytes, so the new data
       has room. */
    if (es->buf_in_capacity && es->buf_in_size >= es->buf_in_capacity) {
        log_it(QEL_LOG_WARNING, "Buffer is full when there is smth to read. Its dropped! esocket %p (%d)", (void *)es,
               es->socket);
        es->buf_in_size = 0;
    }
    ssize_t n = 0;
    switch (es->type) {
    case QEL_SOCK_TYPE_CLIENT:
    case QEL_SOCK_TYPE_LOCAL_CLIENT:
    case QEL_SOCK_TYPE_FILE:
    case QEL_SOCK_TYPE_PIPE:
        if (!es->buf_in)
            n = 0;
        else
            n = s_read_stream(es, rdhup || (revents & POLLHUP));
        break;
    case QEL_SOCK_TYPE_SERVER:
    case QEL_SOCK_TYPE_LOCAL_SERVER:
        /* A listener runs no read callback; the dispatch goes on to the later steps only if accept
           left it in place. */
        s_accept(es);
        return !s_gone(d);
    case QEL_SOCK_TYPE_CLIENT_UDP: {
        /* recvfrom writes the sender's address into addr_storage, which s_send then uses as the
           destination, so replies go to the last sender. */
        socklen_t len = QEL_EVENTS_SOCKET_ADDR_STORAGE;
        n = recvfrom(es->socket, es->buf_in + es->buf_in_size, es->buf_in_capacity - es->buf_in_size, 0,
                     (struct sockaddr *)es->addr_storage, &len);
        if (n > 0)
            es->buf_in_size += (size_t)n;
        break;
    }
    case QEL_SOCK_TYPE_QUEUE:
        /* A queue handles its input itself; returning false skips the read hang-up and write steps
           and goes straight to the close check. */
        qel_events_socket_queue_proc_input_unsafe(es);
        if (!s_gone(d))
            es->flags &= ~(uint32_t)QEL_SOCK_READY_TO_WRITE;
        return false;
    case QEL_SOCK_TYPE_TIMER: {
        uint64_t expirations;
        /* Reading the expiration count clears the timer's readiness. EAGAIN means the timer had
           not fired, and the callback is skipped. */
        if (read(es->socket, &expirations, sizeof(expirations)) < 0 && errno == EAGAIN)
            return false;
        if (es->callbacks.timer_callback)
            es->callbacks.timer_callback(es);
        else
            log_it(QEL_LOG_ERROR, "Socket %d with timer callback fired, but callback is NULL ", es->socket);
        return !s_gone(d);
    }
    case QEL_SOCK_TYPE_EVENT:
        qel_events_socket_event_proc_input_unsafe(es);
        return !s_gone(d);
    default: /* CLIENT_SSL: no TLS layer, nothing is read */
        return true;
    }

    if (n > 0) {
        /* Only TCP and UDP clients track activity time, using the one timestamp taken per cycle. */
        if (es->type == QEL_SOCK_TYPE_CLIENT || es->type == QEL_SOCK_TYPE_CLIENT_UDP)
            es->last_time_active = now;
        debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Received %zd bytes for fd %d ", n, es->socket);
        if (es->callbacks.read_callback) {
            es->callbacks.read_callback(es, es->callbacks.arg);
            if (s_gone(d))
                return false;
        } else {
            log_it(QEL_LOG_WARNING,
                   "We have incoming %zd data but no read callback on socket %d, removing from read set", n,
                   es->socket);
            /* Without a read callback the data would stay, and a level-triggered poll would report
               it each cycle, so reading is turned off. */
            qel_events_socket_set_readable_unsafe(es, false);
        }
    } else if (n < 0) {
        /* Errors other than EAGAIN stop reading, mark the entry to close and discard its pending
           output. */
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            log_it(QEL_LOG_ERROR, "Some error occured in recv() function: %s", strerror(errno));
            qel_events_socket_set_readable_unsafe(es, false);
            s_mark_close(es);
            es->buf_out_size = 0;
        }
    } else if (es->type == QEL_SOCK_TYPE_FILE || es->type == QEL_SOCK_TYPE_PIPE) {
        /* End of file: poll would report it on every cycle. */
        qel_events_socket_set_readable_unsafe(es, false);
        es->flags |= QEL_SOCK_SIGNAL_CLOSE;
    } else if (!rdhup && !error && !(es->flags & QEL_SOCK_CONNECTING)) {
        debug_if(g_debug_reactor, QEL_LOG_DEBUG, "EPOLLIN triggered but nothing to read");
    }
    return true;
}

/* Writes whole pointer records from the output in chunks. Returns the bytes written across chunks,
   or the first write's result when nothing was written; fewer than QEL_QUEUE_PTR_SIZE trailing
   bytes are left in place. */
static ssize_t s_queue_write(qel_events_socket_t *es)
{
    /* One packet at most PIPE_BUF bytes and whole pointers, so the reader never splits one. */
    const size_t chunk_max = (PIPE_BUF / QEL_QUEUE_PTR_SIZE) * QEL_QUEUE_PTR_SIZE;
    size_t sent = 0;
    while (es->buf_out_size - sent >= QEL_QUEUE_PTR_SIZE) {
        size_t chunk = es->buf_out_size - sent;
        if (chunk > chunk_max)
            chunk = chunk_max;
        /* Trims the chunk to whole records: 20 bytes left with 8-byte records sends 16 and leaves
           4, which ends the loop. */
        chunk -= chunk % QEL_QUEUE_PTR_SIZE;
        ssize_t n = write(es->socket, es->buf_out + sent, chunk);
        if (n <= 0)
            return sent ? (ssize_t)sent : n;
        if ((size_t)n != chunk)
            log_it(QEL_LOG_ERROR, "Writing to pipe %zu bytes failed, sent %zd only...", chunk, n);
        sent += (size_t)n;
    }
    return (ssize_t)sent;
}

/* Sends the output once, by the entry's kind; MSG_NOSIGNAL keeps a closed peer from raising
   SIGPIPE. Files and pipes write to fd2 when it is set, while reading stays on socket. A queue
   without QEL_SOCK_QUEUE_PTR, and a TLS client, send nothing. */
static ssize_t s_send(qel_events_socket_t *es)
{
    switch (es->type) {
    case QEL_SOCK_TYPE_CLIENT:
    case QEL_SOCK_TYPE_LOCAL_CLIENT:
        return send(es->socket, es->buf_out, es->buf_out_size, MSG_DONTWAIT | MSG_NOSIGNAL);
    case QEL_SOCK_TYPE_CLIENT_UDP:
        return sendto(es->socket, es->buf_out, es->buf_out_size, MSG_DONTWAIT | MSG_NOSIGNAL,
                      (struct sockaddr *)es->addr_storage, QEL_EVENTS_SOCKET_ADDR_STORAGE);
    case QEL_SOCK_TYPE_FILE:
    case QEL_SOCK_TYPE_PIPE:
        return write(es->fd2 >= 0 ? es->fd2 : es->socket, es->buf_out, es->buf_out_size);
    case QEL_SOCK_TYPE_QUEUE:
        return (es->flags & QEL_SOCK_QUEUE_PTR) ? s_queue_write(es) : 0;
    case QEL_SOCK_TYPE_CLIENT_SSL:
        return 0;
    default:
        log_it(QEL_LOG_ATT, "Socket %d is not SOCKET, PIPE or FILE but has WRITE state on. Switching it off",
               es->socket);
        qel_events_socket_set_writable_unsafe(es, false);
        return 0;
    }
}

/* Sends pending output once. Returns what the send gave: the bytes taken, 0, or -1 (the
 * output emptied when the error was not EAGAIN). */
static ssize_t s_flush(dispatch_t *d, time_t now)
{
    qel_events_socket_t *es = d->es;
    if (!es->buf_out_size)
        return 0;
    ssize_t n = s_send(es);
    if (n < 0) {
        if (es->type != QEL_SOCK_TYPE_CLIENT_SSL && errno != EAGAIN && errno != EWOULDBLOCK) {
            log_it(QEL_LOG_ERROR, "Some error occured in send(): %s (code %d)", strerror(errno), errno);
            s_mark_close(es);
            es->buf_out_size = 0;
        }
        return n;
    }
    /* Nothing was taken: the output stays and write_finished_callback is not run. */
    if (n == 0)
        return 0;
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Output: %zu from %zu bytes are sent", (size_t)n, es->buf_out_size);
    if (es->type == QEL_SOCK_TYPE_CLIENT || es->type == QEL_SOCK_TYPE_CLIENT_UDP)
        es->last_time_active = now;
    if ((size_t)n > es->buf_out_size) {
        log_it(QEL_LOG_ERROR, "Wrong bytes sent, %zd more then was in buffer %zd", n, (ssize_t)es->buf_out_size);
        es->buf_out_size = 0;
    } else {
        /* The unsent tail moves to the front: 1000 bytes with 600 sent leaves 400 at offset 0. */
        es->buf_out_size -= (size_t)n;
        if (es->buf_out_size)
            memmove(es->buf_out, es->buf_out + n, es->buf_out_size);
    }
    /* write_finished_callback runs only when this send has just emptied the output. */
    if (!es->buf_out_size && es->callbacks.write_finished_callback)
        es->callbacks.write_finished_callback(es, es->callbacks.arg, 0);
    return n;
}

/*
 * A socket closes in the cycle that finds it marked: before it goes, it sends what it
 * still holds for as long as the kernel takes more, without waiting for room. What is
 * left is dropped, and the line says how much. Queues keep their own overflow path.
 */
static void s_flush_before_close(dispatch_t *d, time_t now)
{
    qel_events_socket_t *es = d->es;
    if (!es->buf_out_size || es->type == QEL_SOCK_TYPE_QUEUE)
        return;
    size_t left = es->buf_out_size;
    /* A socket still connecting sends nothing, so its whole output is counted as dropped. */
    if (!(es->flags & QEL_SOCK_CONNECTING))
        for (;;) {
            /* Keeps sending while each call takes bytes and some remain; 0 or EAGAIN stops it
               without waiting for room. */
            ssize_t n = s_flush(d, now);
            if (s_gone(d))
                return;
            /* left still holds the amount from before the failed send, so those bytes are reported
               as dropped. */
            if (n < 0 && !es->buf_out_size) /* a send error emptied it */
                break;
            left = es->buf_out_size;
            if (n <= 0 || !left)
                break;
        }
    if (left)
        log_it(QEL_LOG_WARNING, "Socket %d type %d closed with %zu unsent bytes dropped", es->socket, es->type, left);
    es->buf_out_size = 0;
}

/* Step 10 of the loop. */
static void s_dispatch_write(dispatch_t *d, time_t now)
{
    qel_events_socket_t *es = d->es;
    if (es->flags & QEL_SOCK_SIGNAL_CLOSE)
        return; /* flushed as it closes, at the end of the entry */
    /* For an outgoing TCP connect, writability means the connect finished, and SO_ERROR tells
       success from failure. Entries with a server pointer skip this check. */
    if (es->type == QEL_SOCK_TYPE_CLIENT && (es->flags & QEL_SOCK_CONNECTING) && !es->server) {
        int err = s_socket_error(es->socket);
        if (err == EINPROGRESS) {
            debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Connecting with %s in progress...", es->remote_addr_str);
        } else if (err != 0) {
            log_it(QEL_LOG_ERROR, "Connecting error with %s: \"%s\" (code %d)", es->remote_addr_str, strerror(err),
                   err);
            /* A failed connect is reported, but CONNECTING stays set, so the checks below send
               nothing. */
            s_report_error(d, err);
        } else {
            debug_if(g_debug_reactor, QEL_LOG_NOTICE, "Connected with %s", es->remote_addr_str);
            es->flags &= ~(uint32_t)QEL_SOCK_CONNECTING;
            if (es->callbacks.connected_callback)
                es->callbacks.connected_callback(es);
            if (s_gone(d))
                return;
            /* Once connected, the mask is recomputed so POLLOUT stays only if writing is wanted. */
            qel_context_poll_update(es);
        }
        if ((es->flags & (QEL_SOCK_READY_TO_WRITE | QEL_SOCK_SIGNAL_CLOSE | QEL_SOCK_CONNECTING)) !=
            QEL_SOCK_READY_TO_WRITE)
            return;
    }
    /* Writes only when writing is wanted, no close is pending and no connect is in progress. */
    if ((es->flags & (QEL_SOCK_READY_TO_WRITE | QEL_SOCK_SIGNAL_CLOSE | QEL_SOCK_CONNECTING)) !=
        QEL_SOCK_READY_TO_WRITE)
        return;
    bool more = false;
    /* write_callback fills the output and returns whether it has more to write. */
    if (es->callbacks.write_callback) {
        more = es->callbacks.write_callback(es, es->callbacks.arg);
        if (s_gone(d))
            return;
    }
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Main loop output: %zu bytes to send, repeat next time: %s",
             es->buf_out_size, more ? "true" : "false");
    /* One send per cycle, whose result is not checked here: s_flush has already handled errors by
       marking the entry to close. */
    s_flush(d, now);
    if (s_gone(d))
        return;
    /* A partial send keeps writing on until the buffer is empty. */
    if (!more && !es->buf_out_size)
        qel_events_socket_set_writable_unsafe(es, false);
}

/* Handles one polled entry in a fixed order: hang-up, invalid descriptor, error, read, read
   hang-up, write, then close. Any callback may remove the entry, so each step stops once s_gone is
   true. Deleting is left to the close check, which first flushes what can still be sent. */
static void s_dispatch(qel_context_t *context, qel_events_socket_t *es, short revents, time_t now)
{
    dispatch_t d = {context, es, 0, false};
    bool can_read = revents & POLL_READ, can_write = revents & POLL_WRITE;
    bool hup = revents & POLLHUP, rdhup = revents & POLLRDHUP, nval = revents & POLLNVAL, err = revents & POLLERR;
    int so_error = 0;

    debug_if(g_debug_reactor, QEL_LOG_DEBUG,
             "--Context #%u esocket %p uuid 0x%016llx type %d fd=%d flags=0x%0X (%s:%s:%s:%s:%s:%s:%s:%s)--",
             context->id, (void *)es, (unsigned long long)es->uuid, es->type, es->socket, revents,
             can_read ? "read" : "", can_write ? "write" : "", err ? "error" : "", hup ? "hup" : "",
             rdhup ? "rdhup" : "", (revents & POLLMSG) ? "msg" : "", nval ? "nval" : "",
             (revents & POLLPRI) ? "pri" : "");

    if (hup) {
        /* A hang-up on a client socket closes it only when a socket error is pending; otherwise
           nothing is done at this step. */
        if (s_is_client_type(es->type)) {
            so_error = s_socket_error(es->socket);
            if (so_error != 0) {
                debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Socket %d error %d", es->socket, so_error);
                qel_events_socket_set_readable_unsafe(es, false);
                qel_events_socket_set_writable_unsafe(es, false);
                es->flags |= QEL_SOCK_SIGNAL_CLOSE;
                es->buf_out_size = 0;
                s_report_error(&d, so_error);
                if (s_gone(&d))
                    return;
                log_it(QEL_LOG_INFO, "Socket shutdown (EPOLLHUP): %s", strerror(so_error));
            }
        } else if ((es->type == QEL_SOCK_TYPE_PIPE || es->type == QEL_SOCK_TYPE_FILE) && !can_read) {
            /* The writer is gone and nothing is left to read. */
            es->flags |= QEL_SOCK_SIGNAL_CLOSE;
        } else {
            debug_if(g_debug_reactor, QEL_LOG_WARNING, "HUP event on esocket %p (%d) type %d", (void *)es, es->socket,
                     es->type);
        }
    }
    /* POLLNVAL means the descriptor is not open. The entry closes with both buffers discarded, and
       the code reported is so_error, which is 0 unless the hang-up step read one. */
    if (nval) {
        log_it(QEL_LOG_WARNING, "NVAL flag armed for socket %p (%d)", (void *)es, es->socket);
        es->flags |= QEL_SOCK_SIGNAL_CLOSE;
        es->buf_in_size = es->buf_out_size = 0;
        s_report_error(&d, so_error);
        if (s_gone(&d))
            return;
    }
    /* After POLLERR, reading and writing stop and output is dropped; can_write is cleared so
       nothing is written this cycle. A read still runs if no_close kept the close flag off. */
    if (err) {
        int e = 0;
        if (es->type == QEL_SOCK_TYPE_CLIENT || es->type == QEL_SOCK_TYPE_LOCAL_CLIENT ||
            es->type == QEL_SOCK_TYPE_SERVER) {
            e = s_socket_error(es->socket);
            log_it(QEL_LOG_ERROR, "Socket error: %s", strerror(e ? e : d.first_error));
        }
        qel_events_socket_set_readable_unsafe(es, false);
        qel_events_socket_set_writable_unsafe(es, false);
        es->buf_out_size = 0;
        s_mark_close(es);
        s_report_error(&d, e);
        if (s_gone(&d))
            return;
        can_write = false;
    }
    /* Reading is skipped once a close is marked. */
    if (can_read && !(es->flags & QEL_SOCK_SIGNAL_CLOSE)) {
        /* False from the read step means the entry is done or gone, so the remaining steps are
           skipped. */
        if (!s_dispatch_read(&d, revents, now))
            goto close_check;
    }
    if (rdhup) {
        /* A read hang-up closes client and TLS entries at once, with their output discarded. */
        if (s_is_client_type(es->type) || es->type == QEL_SOCK_TYPE_CLIENT_SSL) {
            debug_if(g_debug_reactor, QEL_LOG_DEBUG, "RDHUP event on esocket %p (%d) type %d", (void *)es, es->socket,
                     es->type);
            qel_events_socket_set_readable_unsafe(es, false);
            qel_events_socket_set_writable_unsafe(es, false);
            es->buf_out_size = 0;
            es->flags |= QEL_SOCK_SIGNAL_CLOSE;
            goto close_check;
        }
        debug_if(g_debug_reactor, QEL_LOG_DEBUG, "RDHUP event on esocket %p (%d) type %d", (void *)es, es->socket,
                 es->type);
    }
    if (can_write)
        s_dispatch_write(&d, now);
/* Marked entries close in the cycle that marks them: output is flushed once more, then the entry
   is removed and deleted, unless a callback already did so. */
close_check:
    if (s_gone(&d) || !(es->flags & QEL_SOCK_SIGNAL_CLOSE))
        return;
    s_flush_before_close(&d, now);
    if (s_gone(&d))
        return;
    debug_if(g_debug_reactor, QEL_LOG_INFO,
             "Process signal to close %s sock %d (ptr %p uuid 0x%016llx) type %d [context #%u]", es->remote_addr_str,
             es->socket, (void *)es, (unsigned long long)es->uuid, es->type, context->id);
    qel_events_socket_remove_and_delete_unsafe(es, false);
}

/* Squeezes blanked slots out of the poll arrays, keeping order and updating each moved entry's
   poll_index. With 5 slots where slots 1 and 3 are blank, kept ends at 3: slot 2 moves to 1, slot
   4 moves to 2, and the count drops by 2. */
static void s_compress(qel_context_t *context)
{
    context->poll_compress = false;
    uint32_t count = atomic_load(&context->poll_count), kept = 0;
    for (uint32_t i = 0; i < count; i++) {
        /* Only slots blanked by qel_context_remove are dropped: those with fd -1 and no entry. */
        if (context->poll_fds[i].fd == -1 && !context->poll_esockets[i])
            continue;
        if (kept != i) {
            context->poll_fds[kept] = context->poll_fds[i];
            context->poll_esockets[kept] = context->poll_esockets[i];
            if (context->poll_esockets[kept])
                context->poll_esockets[kept]->poll_index = kept;
        }
        kept++;
    }
    atomic_fetch_sub(&context->poll_count, count - kept);
}

/* Polls all slots with no time-out and dispatches each entry that has events, until signal_exit is
   set. Since poll waits without limit, a stop request must also wake it with an event, as
   qel_context_stop_n_kill does through event_exit. */
int qel_worker_thread_loop(qel_context_t *context)
{
    while (!atomic_load(&context->signal_exit)) {
        uint32_t count = atomic_load(&context->poll_count);
        int selected = poll(context->poll_fds, count, -1);
        if (selected < 0) {
            /* A signal interrupting poll just restarts the cycle; any other poll error ends the
               loop, which still returns 0. */
            if (errno == EINTR)
                continue;
            log_it(QEL_LOG_ERROR, "Context thread %d got errno:\"%s\" (%d)", context->id, strerror(errno), errno);
            break;
        }
        context->poll_selected = selected;
        /* One timestamp per cycle serves every entry's activity time. */
        time_t now = time(NULL);
        /* Entries added during the cycle were not polled: the cycle ends at count. */
        for (context->poll_index = 0; context->poll_index < count; context->poll_index++) {
            uint32_t i = context->poll_index;
            short revents = context->poll_fds[i].revents;
            /* Blanked slots are skipped even if they report events. */
            if (!revents || context->poll_fds[i].fd == -1)
                continue;
            context->poll_fds[i].revents = 0;
            qel_events_socket_t *es = context->poll_esockets[i];
            /* An entry removed or moved since this cycle's poll is skipped. */
            if (!es || es->context != context) {
                log_it(QEL_LOG_ATT, "qel_events_socket was destroyed earlier");
                continue;
            }
            if ((s_is_socket_type(es->type) || es->type == QEL_SOCK_TYPE_TIMER) && es->socket == -1) {
                log_it(QEL_LOG_ATT, "qel_events_socket have invalid socket number");
                continue;
            }
            /* Marks the entry as dispatching, so a delete during its callbacks, through
               qel_context_defer_free, is put off until s_dispatch returns. */
            s_dispatching = es;
            s_dispatching_deleted = false;
            s_dispatch(context, es, revents, now);
            s_dispatching = NULL;
            if (s_dispatching_deleted)
                free(es);
        }
        /* Compression waits until the pass is over, so the indices used during the pass never
           shift. */
        if (context->poll_compress)
            s_compress(context);
    }
    log_it(QEL_LOG_ATT, "Context :%u finished", context->id);
    return 0;
}

/* Only logs that nothing was found for the key; it reads no thread-local data. */
void qel_context_current_print(int key) { log_it(QEL_LOG_ATT, "[!] Not found data by key %d in LTS", key); }

/* Does nothing. */
void qel_context_create_queues(void) {}
