/* Reactor workers: queue handlers, start-up and tear-down, the idle check, hand-over. */
#include "qel_worker.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel_common.h"
#include "qel_context.h"
#include "qel_io_internal.h"
#include "qel_timerfd.h"

#define LOG_TAG "qel_worker"

#ifndef SO_INCOMING_CPU
/* Used for setsockopt when the system headers lack the option; the setsockopt result is ignored. */
#define SO_INCOMING_CPU 49
#endif

/* Thread-local key for each worker thread's own worker, set when its context starts and read by
   qel_worker_current. */
pthread_key_t g_pth_key_worker;
static pthread_once_t s_key_once = PTHREAD_ONCE_INIT;
/* Seconds a client socket may stay idle before s_check_activity closes it; passing 0 to
   qel_worker_init keeps 60. */
static int s_connection_timeout = 60;

static void s_key_create(void) { pthread_key_create(&g_pth_key_worker, NULL); }

int qel_worker_init(int connection_timeout)
{
    if (connection_timeout)
        s_connection_timeout = connection_timeout;
    pthread_once(&s_key_once, s_key_create);
    return 0;
}

void qel_worker_deinit(void) {}

int qel_worker_connection_timeout(void) { return s_connection_timeout; }

qel_worker_t *qel_worker_current(void)
{
    pthread_once(&s_key_once, s_key_create);
    return pthread_getspecific(g_pth_key_worker);
}

/* Types that carry last_time_active; among them, only clients are closed for idleness. */
static bool s_is_timed_type(uint32_t type)
{
    return type == QEL_SOCK_TYPE_CLIENT || type == QEL_SOCK_TYPE_SERVER || type == QEL_SOCK_TYPE_CLIENT_UDP;
}

int qel_worker_add_events_socket_unsafe(qel_worker_t *worker, qel_events_socket_t *es)
{
    if (!worker || !es) {
        log_it_sanity_error();
        return -1;
    }
    int rc = qel_context_add(worker->context, es);
    if (rc != 0)
        return rc;
    /* is_added is set only after the context accepted the socket, and timed types start their idle
       clock now. */
    atomic_store(&es->is_added, true);
    if (s_is_timed_type(es->type))
        es->last_time_active = time(NULL);
    return 0;
}

int qel_worker_add_handler(qel_worker_t *worker, qel_events_socket_t *es)
{
    char fd_text[16];
    if (!es) {
        log_it(QEL_LOG_ERROR, "NULL esocket accepted to add on worker #%u", worker->id);
        return -1;
    }
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Added es %p \"%s\" [%s] to worker #%d", (void *)es,
             qel_events_socket_type_name(es->type), qel_events_socket_fd_text(es->socket, fd_text), worker->id);
    /* A socket with a real descriptor that is already in this context is refused as a duplicate;
       descriptors 0 and -1 skip the lookup. */
    if (es->socket != 0 && es->socket != -1 && qel_context_find(worker->context, es->uuid))
        return -2;
    /* Timed types start their idle clock and ask the kernel to deliver their traffic on this
       worker's CPU. */
    if (s_is_timed_type(es->type)) {
        es->last_time_active = time(NULL);
        int cpu = worker->context->cpu_id;
        (void)setsockopt(es->socket, SOL_SOCKET, SO_INCOMING_CPU, &cpu, sizeof(cpu));
    }
    if (qel_context_add(worker->context, es) != 0) {
        log_it(QEL_LOG_ERROR, "Can't add event socket's handler to worker i/o poll mechanism with error %d", errno);
        return -3;
    }
    /* new_callback runs only the first time a socket is added, since is_added is set afterwards;
       worker_assign_callback runs only if the socket really landed in this worker's context. */
    if (!atomic_load(&es->is_added) && es->callbacks.new_callback)
        es->callbacks.new_callback(es, NULL);
    if (es->context == worker->context && es->callbacks.worker_assign_callback)
        es->callbacks.worker_assign_callback(es, worker);
    atomic_store(&es->is_added, true);
    return 0;
}

/* The worker is taken as the owner of the queue's context. */
static qel_worker_t *s_queue_worker(qel_events_socket_t *queue) { return queue->context->owner; }

/* An event socket no worker took: its owner learns it failed, then it is freed. */
static void s_refuse_esocket(qel_events_socket_t *es, int error)
{
    /* The error callback runs before the delete callback, so the owner learns the cause before its
       state goes. */
    if (es->callbacks.error_callback)
        es->callbacks.error_callback(es, error);
    if (es->callbacks.delete_callback)
        es->callbacks.delete_callback(es, es->callbacks.arg);
    qel_events_socket_delete_unsafe(es, false);
}

/* What each queue's pointers need when they are dropped unread: a new event socket learns
 * it was cancelled and is freed, an I/O message goes with its data, the other messages are
 * plain allocations (a callback's argument stays its sender's). */
static void s_drop_esocket(void *ptr) { s_refuse_esocket(ptr, ECANCELED); }

static void s_drop_io(void *ptr)
{
    qel_worker_msg_io_t *msg = ptr;
    free(msg->data);
    free(msg);
}

static void s_queue_add_callback(qel_events_socket_t *queue, void *ptr)
{
    qel_events_socket_t *es = ptr;
    /* Only -3, the context refusing the socket, fails it with EMFILE; a duplicate (-2) is left as
       it is. */
    int rc = qel_worker_add_handler(s_queue_worker(queue), es);
    if (rc == -3)
        s_refuse_esocket(es, EMFILE);
}

static void s_queue_delete_callback(qel_events_socket_t *queue, void *ptr)
{
    uint64_t *uuid = ptr;
    /* The request carries only a uuid, so a socket deleted in the meantime is simply not found. */
    qel_events_socket_t *es = qel_context_find(queue->context, *uuid);
    if (es)
        qel_events_socket_remove_and_delete_unsafe(es, false);
    else
        debug_if(g_debug_reactor, QEL_LOG_INFO,
                 "While we were sending the delete() message, esocket %llu has been disconnected ",
                 (unsigned long long)*uuid);
    free(uuid);
}

static void s_queue_reassign_callback(qel_events_socket_t *queue, void *ptr)
{
    qel_worker_msg_reassign_t *msg = ptr;
    qel_events_socket_t *es = qel_context_find(queue->context, msg->esocket_uuid);
    /* Found by uuid, so a socket that left meanwhile is only logged; one flagged
       QEL_SOCK_REASSIGN_ONCE that has already moved stays where it is. */
    if (!es) {
        log_it(QEL_LOG_INFO, "While we were sending the reassign message, esocket %p has been disconnected",
               (void *)msg->esocket);
    } else if ((es->flags & QEL_SOCK_REASSIGN_ONCE) && es->was_reassigned) {
        log_it(QEL_LOG_INFO,
               "Reassgment request with QEL_SOCK_REASSIGN_ONCE allowed only once, declined reassigment from %u to %u",
               s_queue_worker(queue)->id, msg->worker_new->id);
    } else {
        qel_events_socket_reassign_between_workers_unsafe(es, msg->worker_new);
    }
    free(msg);
}

static void s_apply_io(qel_events_socket_t *es, const qel_worker_msg_io_t *msg)
{
    /* The connecting flag is changed only when it differs, and each change refreshes the poll
       mask. */
    if ((msg->flags_set & QEL_SOCK_CONNECTING) && !(es->flags & QEL_SOCK_CONNECTING)) {
        es->flags |= QEL_SOCK_CONNECTING;
        qel_context_poll_update(es);
    }
    if ((msg->flags_unset & QEL_SOCK_CONNECTING) && (es->flags & QEL_SOCK_CONNECTING)) {
        es->flags &= ~(uint32_t)QEL_SOCK_CONNECTING;
        qel_context_poll_update(es);
    }
    if (msg->flags_set & QEL_SOCK_READY_TO_READ)
        qel_events_socket_set_readable_unsafe(es, true);
    if (msg->flags_unset & QEL_SOCK_READY_TO_READ)
        qel_events_socket_set_readable_unsafe(es, false);
    if (msg->flags_set & QEL_SOCK_READY_TO_WRITE)
        qel_events_socket_set_writable_unsafe(es, true);
    if (msg->flags_unset & QEL_SOCK_READY_TO_WRITE)
        qel_events_socket_set_writable_unsafe(es, false);
    /* Data is written only when both a buffer and a nonzero size are given. */
    if (msg->data && msg->data_size)
        qel_events_socket_write_unsafe(es, msg->data, msg->data_size);
}

static void s_queue_io_callback(qel_events_socket_t *queue, void *ptr)
{
    qel_worker_msg_io_t *msg = ptr;
    /* Messages address the socket by uuid, so one that left the context only costs the lost data. */
    qel_events_socket_t *es = qel_context_find(queue->context, msg->esocket_uuid);
    if (es)
        s_apply_io(es, msg);
    else
        log_it(QEL_LOG_INFO, "We got i/o message for esocket %llu thats now not in list. Lost %zu data",
               (unsigned long long)msg->esocket_uuid, (size_t)msg->data_size);
    /* Data and message are freed whether or not the socket was found. */
    free(msg->data);
    free(msg);
}

static void s_queue_callback_callback(qel_events_socket_t *queue, void *ptr)
{
    (void)queue;
    qel_worker_msg_callback_t *msg = ptr;
    msg->callback(msg->arg);
    free(msg);
}

/* Sets signal_exit, the flag the context checks in order to stop. */
static void s_exit_callback(qel_events_socket_t *event, uint64_t value)
{
    (void)value;
    qel_context_t *context = event->context;
    atomic_store(&context->signal_exit, true);
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Context #%u signaled to exit", context->id);
}

/* Periodic idle check on the worker; it always returns true so the timer rearms. Deleting a socket
   may run callbacks that remove other entries, so after each close the walk restarts from the head
   instead of trusting tmp. */
static bool s_check_activity(void *arg)
{
    qel_worker_t *worker = arg;
    qel_context_t *context = worker->context;
    time_t now = time(NULL);
    size_t steps = 0;
    qel_events_socket_t *es, *tmp;
restart:
    steps = 0; /* counted per walk */
    HASH_ITER(hh, context->esockets, es, tmp)
    {
        /* steps caps each walk at the smaller of the stored count and the table count, so a
           damaged table cannot loop forever. */
        if (++steps > atomic_load(&context->esockets_count) || steps > HASH_COUNT(context->esockets)) {
            log_it(QEL_LOG_ERROR,
                   "Something wrong with context's esocket table: %u esockets in context, %u in table but we're on "
                   "%zu iteration",
                   atomic_load(&context->esockets_count), HASH_COUNT(context->esockets), steps);
            break;
        }
        if (es->type != QEL_SOCK_TYPE_CLIENT || (es->flags & QEL_SOCK_SIGNAL_CLOSE) || es->no_close)
            continue;
        /* With the default 60 s, a client last active at 1000 stays open at 1059 and is closed
           once now reaches 1060. */
        if (now < es->last_time_active + s_connection_timeout)
            continue;
        log_it(QEL_LOG_INFO, "Socket %d timeout (diff %llu ), closing...", es->socket,
               (unsigned long long)(now - es->last_time_active - s_connection_timeout));
        /* The owner hears ETIMEDOUT before the socket is deleted. */
        if (es->callbacks.error_callback)
            es->callbacks.error_callback(es, ETIMEDOUT);
        qel_events_socket_remove_and_delete_unsafe(es, false);
        goto restart;
    }
    return true;
}

/* Runs on the worker's thread when its context starts. It binds the worker to the thread,
   allocates the poll arrays, then creates the five queues, the idle timer and the exit event. Any
   failure deletes everything made so far and clears the pointers, so the worker never holds a
   half-built set. */
int qel_worker_context_callback_started(qel_context_t *context, void *arg)
{
    qel_worker_t *worker = arg;
    pthread_setspecific(g_pth_key_worker, worker);
    context->poll_fds = calloc(QEL_CONTEXT_POLL_INITIAL, sizeof(*context->poll_fds));
    context->poll_esockets = calloc(QEL_CONTEXT_POLL_INITIAL, sizeof(*context->poll_esockets));
    if (!context->poll_fds || !context->poll_esockets) {
        log_it_alloc_error();
        goto err;
    }
    context->poll_capacity = QEL_CONTEXT_POLL_INITIAL;
    if (!(worker->queue_es_new = qel_context_create_queue(context, s_queue_add_callback)) ||
        !(worker->queue_es_delete = qel_context_create_queue(context, s_queue_delete_callback)) ||
        !(worker->queue_es_io = qel_context_create_queue(context, s_queue_io_callback)) ||
        !(worker->queue_es_reassign = qel_context_create_queue(context, s_queue_reassign_callback)) ||
        !(worker->queue_callback = qel_context_create_queue(context, s_queue_callback_callback)))
        goto err;
    qel_events_socket_t *queues[] = {worker->queue_es_new, worker->queue_es_delete, worker->queue_es_io,
                                     worker->queue_es_reassign, worker->queue_callback};
    for (size_t i = 0; i < sizeof(queues) / sizeof(queues[0]); i++) {
        atomic_store(&queues[i]->is_added, true);
        /* Each queue must belong to this context; plain free is the default drop callback, and the
           new-socket and I/O queues then get their own. */
        if (queues[i]->context != context)
            goto err;
        queues[i]->queue_ptr_drop_callback = free;
    }
    worker->queue_es_new->queue_ptr_drop_callback = s_drop_esocket;
    worker->queue_es_io->queue_ptr_drop_callback = s_drop_io;
    /* The idle check runs every half timeout: 60 s gives a period of 30000 ms. */
    worker->timer_check_activity = qel_timerfd_create((uint64_t)s_connection_timeout * 500, s_check_activity, worker);
    if (!worker->timer_check_activity)
        goto err;
    worker->timer_check_activity->worker = worker;
    if (qel_worker_add_events_socket_unsafe(worker, worker->timer_check_activity->esocket) != 0) {
        qel_events_socket_delete_unsafe(worker->timer_check_activity->esocket, false);
        worker->timer_check_activity = NULL;
        goto err;
    }
    context->event_exit = qel_context_create_event(context, s_exit_callback);
    if (!context->event_exit || context->event_exit->context != context)
        goto err;
    atomic_store(&context->event_exit->is_added, true);
    return 0;
err:
    qel_context_delete_all_unsafe(context, NULL, NULL);
    worker->queue_es_new = worker->queue_es_delete = worker->queue_es_io = worker->queue_es_reassign =
        worker->queue_callback = NULL;
    worker->timer_check_activity = NULL;
    context->event_exit = NULL;
    return -1;
}

/* Spares the five queues and the exit event when the worker stops, so messages still sent to it
   can be taken and released later by qel_worker_free. */
static bool s_keep_at_stop(qel_events_socket_t *es, void *arg)
{
    qel_worker_t *worker = arg;
    return es == worker->queue_es_new || es == worker->queue_es_delete || es == worker->queue_es_io ||
           es == worker->queue_es_reassign || es == worker->queue_callback || es == worker->context->event_exit;
}

void qel_worker_context_callback_stopped(qel_context_t *context, void *arg)
{
    qel_worker_t *worker = arg;
    if (!context || !worker) {
        log_it_sanity_error();
        return;
    }
    /* Requests still open learn that the reactor stopped before they go. */
    qel_events_socket_t *es, *tmp;
    HASH_ITER(hh, context->esockets, es, tmp)
    {
        if (s_is_timed_type(es->type) && es->callbacks.error_callback && !(es->flags & QEL_SOCK_SIGNAL_CLOSE))
            es->callbacks.error_callback(es, ECANCELED);
    }
    /* Everything else, including the idle timer, is deleted, so its pointer is cleared. */
    qel_context_delete_all_unsafe(context, s_keep_at_stop, worker);
    worker->timer_check_activity = NULL;
    log_it(QEL_LOG_NOTICE, "Exiting thread #%u", worker->id);
}

int qel_worker_add_events_socket(qel_worker_t *worker, qel_events_socket_t *es)
{
    if (!worker || !es) {
        log_it_sanity_error();
        return -1;
    }
    /* Described before it goes: once sent, the worker may already have freed it. */
    char fd_text[16];
    const char *type_name = qel_events_socket_type_name(es->type);
    qel_events_socket_fd_text(es->socket, fd_text);
    int rc;
    /* On the worker's own thread the socket is added directly. From any other thread it goes
       through the new-socket queue, which is refused unless the worker is running and the queue
       exists. */
    if (qel_worker_current() == worker) {
        rc = qel_worker_add_handler(worker, es);
        if (rc != 0) {
            log_it(QEL_LOG_ERROR, "Can't assign esocket to worker: \"%s\"(code %d)", strerror(rc < 0 ? -rc : rc), rc);
            return -1;
        }
    } else {
        if (atomic_load(&worker->state) != QEL_WORKER_RUNNING || !worker->queue_es_new)
            rc = -1;
        else
            rc = qel_events_socket_queue_ptr_send(worker->queue_es_new, es);
        if (rc != 0) {
            log_it(QEL_LOG_ERROR, "Can't send pointer in queue: \"%s\"(code %d)", strerror(EAGAIN), rc);
            return -1;
        }
    }
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Sent es %p \"%s\" [%s] to worker #%d", (void *)es, type_name, fd_text,
             worker->id);
    return 0;
}

int qel_worker_add_events_socket_inter(qel_events_socket_t *input, qel_events_socket_t *es)
{
    if (!input || !es) {
        log_it_sanity_error();
        return -1;
    }
    /* Sends through a given input end of a worker's queue, without looking the worker up. */
    int rc = qel_events_socket_queue_ptr_send_to_input(input, es);
    if (rc != 0)
        log_it(QEL_LOG_ERROR, "Cant send pointer to interthread queue input: \"%s\"(code %d)", strerror(errno), errno);
    return rc;
}

/* Packs callback and argument into a message that the receiving worker frees after the call, or
   the sender frees when sending fails. */
static qel_worker_msg_callback_t *s_callback_msg(qel_worker_callback_t callback, void *arg)
{
    qel_worker_msg_callback_t *msg = malloc(sizeof(*msg));
    if (!msg)
        log_it_alloc_error();
    else
        *msg = (qel_worker_msg_callback_t){callback, arg};
    return msg;
}

int qel_worker_exec_callback_on(qel_worker_t *worker, qel_worker_callback_t callback, void *arg)
{
    if (!worker || !callback) {
        log_it_sanity_error();
        return -1;
    }
    qel_worker_msg_callback_t *msg = s_callback_msg(callback, arg);
    if (!msg)
        return -1;
    /* Sending is refused unless the worker is running and its callback queue exists; the message
       is then freed here and arg stays with the caller. */
    int rc = atomic_load(&worker->state) == QEL_WORKER_RUNNING && worker->queue_callback
                 ? qel_events_socket_queue_ptr_send(worker->queue_callback, msg)
                 : -1;
    if (rc != 0) {
        log_it(QEL_LOG_ERROR, "Cant send pointer in queue: \"%s\"(code %d)", strerror(EAGAIN), rc);
        free(msg);
        return -1;
    }
    return 0;
}

int qel_worker_exec_callback_inter(qel_events_socket_t *input, qel_worker_callback_t callback, void *arg)
{
    if (!input || !callback) {
        log_it_sanity_error();
        return -1;
    }
    qel_worker_msg_callback_t *msg = s_callback_msg(callback, arg);
    if (!msg)
        return -1;
    if (qel_events_socket_queue_ptr_send_to_input(input, msg) != 0) {
        log_it(QEL_LOG_ERROR, "Cant send pointer in queue input: \"%s\"(code %d)", strerror(EAGAIN), -1);
        free(msg);
        return -1;
    }
    return 0;
}

/* Gives the worker one input end per queue kind for each of count target workers, so
   (*arrays[a])[k] reaches kind a of workers[k]. Each input is added to this worker's own context,
   and the first failure returns -6. */
int qel_worker_mesh_unsafe(qel_worker_t *worker, qel_worker_t **workers, uint32_t count)
{
    qel_events_socket_t ***arrays[] = {&worker->queue_es_new_input, &worker->queue_es_delete_input,
                                       &worker->queue_es_io_input, &worker->queue_es_reassign_input,
                                       &worker->queue_callback_input};
    const size_t kinds = sizeof(arrays) / sizeof(arrays[0]);
    for (size_t a = 0; a < kinds; a++)
        if (!(*arrays[a] = calloc(count, sizeof(qel_events_socket_t *)))) {
            log_it_alloc_error();
            return -6;
        }
    for (uint32_t k = 0; k < count; k++) {
        qel_events_socket_t *targets[] = {workers[k]->queue_es_new, workers[k]->queue_es_delete,
                                          workers[k]->queue_es_io, workers[k]->queue_es_reassign,
                                          workers[k]->queue_callback};
        for (size_t a = 0; a < kinds; a++) {
            qel_events_socket_t *input = qel_events_socket_queue_ptr_create_input(targets[a]);
            if (!input || qel_worker_add_events_socket_unsafe(worker, input) != 0) {
                if (input)
                    qel_events_socket_delete_unsafe(input, false);
                return -6;
            }
            (*arrays[a])[k] = input;
        }
    }
    return 0;
}

void qel_worker_drain_queues(qel_worker_t *worker)
{
    qel_events_socket_t *queues[] = {worker->queue_es_new, worker->queue_es_delete, worker->queue_es_io,
                                     worker->queue_es_reassign, worker->queue_callback};
    for (size_t q = 0; q < sizeof(queues) / sizeof(queues[0]); q++) {
        qel_events_socket_t *queue = queues[q];
        if (!queue)
            continue;
        for (;;) {
            void *ptrs[512];
            /* Reads up to 512 pointers at a time; n counts bytes, so it is divided by the pointer
               size, and each pointer goes unread to the queue's drop callback. */
            ssize_t n = read(queue->socket, ptrs, sizeof(ptrs));
            if (n > 0) {
                for (size_t i = 0; i < (size_t)n / sizeof(void *); i++)
                    queue->queue_ptr_drop_callback(ptrs[i]);
                continue;
            }
            /* Until every drain thread has run its drop callbacks: the caller may free their
             * state once teardown returns. */
            if (atomic_load_explicit(&queue->drain_running, memory_order_acquire)) {
                usleep(1000);
                continue;
            }
            break;
        }
        /* Once the pipe is empty and no drain thread runs, the pointers a drain thread still held
           are dropped too. */
        qel_events_socket_queue_drop_held(queue);
    }
}

void qel_worker_free(qel_worker_t *worker)
{
    if (!worker)
        return;
    qel_context_t *context = worker->context;
    if (context) {
        /* Queued pointers are released first, while their queues and drop callbacks still exist;
           then every socket and the context go. */
        qel_worker_drain_queues(worker);
        qel_context_delete_all_unsafe(context, NULL, NULL);
        qel_context_delete(context);
    }
    /* Only the arrays are freed here; the inputs were in the context and were deleted with it. */
    free(worker->queue_es_new_input);
    free(worker->queue_es_delete_input);
    free(worker->queue_es_io_input);
    free(worker->queue_es_reassign_input);
    free(worker->queue_callback_input);
    free(worker);
}
