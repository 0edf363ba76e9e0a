/* Event sockets: records, buffers, pointer queues and the operations that cross threads. */
#include "qel_events_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel_common.h"
#include "qel_context.h"
#include "qel_io_internal.h"
#include "qel_timerfd.h"
#include "qel_uuid.h"
#include "qel_worker.h"

#define LOG_TAG "qel_events_socket"

/* Minimum growth step for an output buffer, and the capacity it shrinks back to. A write that
   needs more room grows the buffer by the larger of this and the write's own size. */
#define OUT_GROW_MIN 1048576
/* An output buffer larger than OUT_GROW_MIN shrinks back to OUT_GROW_MIN only when a write leaves
   at most this many bytes queued, so the data always fits after the shrink. */
#define OUT_SHRINK_AT 262144
/* Growth step of a queue's overflow buffer. It is also the capacity the buffer returns to once at
   most half of it is in use. */
#define QUEUE_OVERFLOW_STEP 4096
/* Upper bound on one write by a drain thread. The thread also caps it at PIPE_BUF and rounds it
   down to whole pointers. */
#define DRAIN_CHUNK 4096
/* Default time a drain thread waits for room in the pipe before it drops everything still held.
   qel_events_socket_drain_wait_set_ms can change it at run time. */
#define DRAIN_WAIT_MS 120000
/* How long qel_events_socket_remove_and_delete_unsafe_delayed keeps a record alive after taking it
   out of polling. */
#define DELAYED_REMOVE_MS 5000

/* Source of qel_new_es_id. It starts at 0 and wraps after 2^32 ids. */
static QEL_ATOMIC(uint32_t) s_es_id = 0;
/* Counts every overflow that starts a drain thread. It is never decremented and only numbers the
   log lines of those threads. */
static QEL_ATOMIC(uint64_t) s_drain_threads = 0;
static QEL_ATOMIC(uint32_t) s_drain_wait_ms = DRAIN_WAIT_MS;
/* Attributes for every drain thread started by qel_events_socket_queue_ptr_send.
   qel_events_socket_init must have run before the first overflow, or pthread_create gets an unset
   attribute. */
static pthread_attr_t s_attr_detached;

/* Looks up the name by the numeric type value, so the names must stay in the same order as those
   values. Any value from 11 up gives "UNKNOWN". */
const char *qel_events_socket_type_name(uint32_t type)
{
    static const char *const names[] = {"CLIENT", "LOCAL_CLIENT", "SERVER", "LOCAL_SERVER", "CLIENT_UDP", "CLIENT_SSL",
                                        "FILE",   "PIPE",         "QUEUE",  "TIMER",        "EVENT"};
    return type < sizeof(names) / sizeof(names[0]) ? names[type] : "UNKNOWN";
}

/* Sets up the drain-thread attributes on the first call only and returns whatever qel_timerfd_init
   returns. Repeated calls only log and re-run the timer init. */
int qel_events_socket_init(void)
{
    static bool attr_ready = false;
    if (!attr_ready) {
        /* Drain threads must not inherit a worker's real-time policy or pinning. */
        pthread_attr_init(&s_attr_detached);
        /* Drain threads are detached and never joined. Their queue's drain_running counter is the
           only sign that one has finished. */
        pthread_attr_setdetachstate(&s_attr_detached, PTHREAD_CREATE_DETACHED);
        pthread_attr_setinheritsched(&s_attr_detached, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&s_attr_detached, SCHED_OTHER);
        struct sched_param param = {.sched_priority = 0};
        pthread_attr_setschedparam(&s_attr_detached, &param);
        attr_ready = true;
    }
    log_it(QEL_LOG_NOTICE, "Initialized events socket module");
    return qel_timerfd_init();
}

void qel_events_socket_deinit(void) {}

/* Returns the value before the increment, so the first id handed out is 0. */
uint32_t qel_new_es_id(void) { return atomic_fetch_add(&s_es_id, 1); }

void qel_events_socket_drain_wait_set_ms(uint32_t wait_ms) { atomic_store(&s_drain_wait_ms, wait_ms); }

/* Gives an empty string for -1 and the decimal fd otherwise. Sixteen bytes hold any int with its
   sign. It returns buf so the call can sit inside a log argument list. */
char *qel_events_socket_fd_text(int fd, char buf[16])
{
    if (fd == -1)
        buf[0] = '\0';
    else
        snprintf(buf, 16, "%d", fd);
    return buf;
}

/* calloc zeroes every field. The descriptors are then set to -1 so that a later close never hits
   fd 0. */
static qel_events_socket_t *s_new_record(void)
{
    qel_events_socket_t *es = calloc(1, sizeof(*es));
    if (!es)
        return NULL;
    es->socket = es->fd2 = -1;
    return es;
}

/* A size of 0 skips that buffer, leaving its pointer NULL and its capacity 0. If the output
   allocation fails, the input buffer stays attached to the record. Callers release both through
   s_free_record. */
static int s_alloc_buffers(qel_events_socket_t *es, size_t in, size_t out)
{
    if (in && !(es->buf_in = malloc(in)))
        return -1;
    es->buf_in_capacity = in;
    if (out && !(es->buf_out = malloc(out)))
        return -1;
    es->buf_out_capacity = out;
    return 0;
}

/* Releases a record that was never handed out. It does not close descriptors, so each failure path
   closes the ones it opened itself. */
static void s_free_record(qel_events_socket_t *es)
{
    free(es->buf_in);
    free(es->buf_out);
    if (es->buf_out_lock_inited)
        pthread_rwlock_destroy(&es->buf_out_lock);
    free(es);
}

/* Builds a record around an existing fd without adding it to any context. On failure the fd is not
   closed and stays the caller's. Records whose callbacks include a timer_callback get no buffers
   at all. */
qel_events_socket_t *qel_events_socket_wrap_no_add(int fd, const qel_events_socket_callbacks_t *callbacks)
{
    if (!callbacks) {
        log_it_fl(QEL_LOG_CRITICAL, "Invalid arguments in qel_events_socket_wrap_no_add");
        return NULL;
    }
    qel_events_socket_t *es = s_new_record();
    if (!es) {
        log_it_fl(QEL_LOG_CRITICAL, "Cannot allocate memory for <qel_events_socket> context, errno=%d", errno);
        return NULL;
    }
    es->uuid = qel_new_es_id();
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Created blank es %p, uuid 0x%08llX", (void *)es,
             (unsigned long long)es->uuid);
    es->socket = fd;
    es->callbacks = *callbacks;
    es->flags = QEL_SOCK_READY_TO_READ;
    /* Only error and hang-up events form the base mask here. Queue, event and pipe records add
       POLLIN to theirs. */
    es->poll_base_events = POLLERR | POLLHUP | POLLRDHUP;
    if (!callbacks->timer_callback &&
        s_alloc_buffers(es, QEL_EVENTS_SOCKET_BUF_SIZE, QEL_EVENTS_SOCKET_BUF_SIZE) != 0) {
        log_it_fl(QEL_LOG_CRITICAL, "Cannot allocate memory for <qel_events_socket> context, errno=%d", errno);
        s_free_record(es);
        return NULL;
    }
    return es;
}

/* A listener gets an input buffer of QEL_EVENTS_SOCKET_LISTENER_BUF_SIZE and no output buffer. Its
   activity and assign times both start at the current time. */
qel_events_socket_t *qel_events_socket_wrap_listener(void *server, int fd,
                                                     const qel_events_socket_callbacks_t *callbacks)
{
    if (!server || !callbacks) {
        log_it_fl(QEL_LOG_CRITICAL, "Invalid arguments in qel_events_socket_wrap_listener");
        return NULL;
    }
    qel_events_socket_t *es = s_new_record();
    if (!es || s_alloc_buffers(es, QEL_EVENTS_SOCKET_LISTENER_BUF_SIZE, 0) != 0) {
        log_it_fl(QEL_LOG_CRITICAL, "Cannot allocate memory for <qel_events_socket> context, errno=%d", errno);
        if (es)
            s_free_record(es);
        return NULL;
    }
    es->uuid = qel_new_es_id();
    es->socket = fd;
    es->server = server;
    es->callbacks = *callbacks;
    es->flags = QEL_SOCK_READY_TO_READ;
    es->last_time_active = es->last_assign_time = time(NULL);
    return es;
}

/* Only the client TCP, local stream and UDP types are accepted, and any other type returns null.
   The socket is non-blocking and close-on-exec. The record is not added to any context. */
qel_events_socket_t *qel_events_socket_create(uint32_t type, const qel_events_socket_callbacks_t *callbacks)
{
    int domain, sock_type;
    switch (type) {
    case QEL_SOCK_TYPE_CLIENT:
        domain = AF_INET, sock_type = SOCK_STREAM;
        break;
    case QEL_SOCK_TYPE_LOCAL_CLIENT:
        domain = AF_UNIX, sock_type = SOCK_STREAM;
        break;
    case QEL_SOCK_TYPE_CLIENT_UDP:
        domain = AF_INET, sock_type = SOCK_DGRAM;
        break;
    default:
        log_it(QEL_LOG_CRITICAL, "Can't create socket type %d", type);
        return NULL;
    }
    int fd = socket(domain, sock_type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_it(QEL_LOG_ERROR, "Socket create error");
        return NULL;
    }
    qel_events_socket_t *es = qel_events_socket_wrap_no_add(fd, callbacks);
    if (!es) {
        log_it(QEL_LOG_CRITICAL, "Can't allocate memory for the new esocket");
        /* The fd belongs to no record yet, so it is closed here. */
        close(fd);
        return NULL;
    }
    es->type = type;
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Created socket %d type %d", fd, type);
    return es;
}

/* Raises the pipe's capacity to the system maximum so that senders hit a full pipe, and so start
   drain threads, less often. The 65-byte text leaves room for the terminator after a 64-byte read. */
static void s_pipe_set_max_size(int fd)
{
    FILE *f = fopen("/proc/sys/fs/pipe-max-size", "r");
    if (!f)
        return;
    char text[65] = {0};
    size_t n = fread(text, 1, 64, f);
    fclose(f);
    text[n] = '\0';
    long size = strtol(text, NULL, 10);
    if (size > 0)
        (void)fcntl(fd, F_SETPIPE_SZ, (int)size); /* refused above the user's budget: the overflow path carries it */
}

/* The read end becomes socket and is polled by the owner. The write end becomes fd2, where senders
   write pointer values. With O_DIRECT each write is its own packet, so a read never splits a write
   and a drain chunk of several pointers arrives together. */
qel_events_socket_t *qel_context_create_queue(qel_context_t *context, qel_events_socket_queue_ptr_callback_t callback)
{
    qel_events_socket_t *es = s_new_record();
    if (!es || s_alloc_buffers(es, QEL_EVENTS_SOCKET_QUEUE_BUF_SIZE, QEL_EVENTS_SOCKET_QUEUE_BUF_SIZE) != 0) {
        log_it_alloc_error();
        if (es)
            s_free_record(es);
        return NULL;
    }
    es->type = QEL_SOCK_TYPE_QUEUE;
    /* QUEUE_PTR marks the pipe as carrying raw pointer values. Reading interest comes from POLLIN
       in the base mask, not from READY_TO_READ. */
    es->flags = QEL_SOCK_QUEUE_PTR;
    es->uuid = qel_new_es_id();
    es->callbacks.queue_ptr_callback = callback;
    /* Guards the overflow buffer, which senders on any thread and the queue's drain thread share. */
    pthread_rwlock_init(&es->buf_out_lock, NULL);
    es->buf_out_lock_inited = true;
    es->poll_base_events = POLLERR | POLLHUP | POLLRDHUP | POLLIN;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_DIRECT | O_CLOEXEC) != 0) {
        if (errno == EINVAL)
            log_it(QEL_LOG_CRITICAL, "Too old linux version thats doesn't support O_DIRECT flag for pipes (%s)",
                   strerror(errno));
        else
            log_it(QEL_LOG_ERROR, "Error detected, can't create pipe(): '%s' (%d)", strerror(errno), errno);
        s_free_record(es);
        return NULL;
    }
    es->socket = fds[0];
    es->fd2 = fds[1];
    s_pipe_set_max_size(es->fd2);
    /* A failure to add is only logged, and the caller still gets the unpolled record. */
    if (context && qel_context_add(context, es) != 0)
        log_it(QEL_LOG_ERROR, "Can't add esocket %d to polling, err %d", es->socket, errno);
    return es;
}

/* An eventfd record: socket and fd2 are the same descriptor, so descriptor_close closes it once.
   It has no input buffer and a one-byte output buffer. The result of adding it to the context is
   not checked. */
qel_events_socket_t *qel_context_create_event(qel_context_t *context, qel_events_socket_event_callback_t callback)
{
    qel_events_socket_t *es = s_new_record();
    if (!es || s_alloc_buffers(es, 0, 1) != 0) {
        log_it_alloc_error();
        if (es)
            s_free_record(es);
        return NULL;
    }
    es->type = QEL_SOCK_TYPE_EVENT;
    es->uuid = qel_new_es_id();
    es->callbacks.event_callback = callback;
    es->poll_base_events = POLLERR | POLLHUP | POLLRDHUP | POLLIN;
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        switch (err) {
        case EINVAL:
            log_it_fl(QEL_LOG_CRITICAL, "An unsupported value was specified in flags: \"%s\" (%d)", strerror(err), err);
            break;
        case EMFILE:
            log_it_fl(QEL_LOG_CRITICAL,
                      "The per-process limit on the number of open file descriptors has been reached: \"%s\" (%d)",
                      strerror(err), err);
            break;
        case ENFILE:
            log_it_fl(QEL_LOG_CRITICAL,
                      "The system-wide limit on the total number of open files has been reached: \"%s\" (%d)",
                      strerror(err), err);
            break;
        case ENODEV:
            log_it_fl(QEL_LOG_CRITICAL, "Could not mount (internal) anonymous inode device: \"%s\" (%d)", strerror(err),
                      err);
            break;
        case ENOMEM:
            log_it_fl(QEL_LOG_CRITICAL,
                      "There was insufficient memory to create a new eventfd file descriptor: \"%s\" (%d)",
                      strerror(err), err);
            break;
        default:
            log_it(QEL_LOG_ERROR, "Error detected, can't create eventfd: '%s' (%d)", strerror(err), err);
        }
        s_free_record(es);
        return NULL;
    }
    es->socket = es->fd2 = fd;
    if (context)
        qel_context_add(context, es);
    return es;
}

/* Builds an unattached pipe record. Its id comes from qel_uuid_generate_uint64 rather than the
   shared counter. The caller reads through socket and writes through fd2. */
static qel_events_socket_t *s_create_pipe(qel_events_socket_callback_t read_callback)
{
    /* An input buffer as sockets have: the poll loop reads into it for the read callback. */
    qel_events_socket_t *es = s_new_record();
    if (!es || s_alloc_buffers(es, QEL_EVENTS_SOCKET_BUF_SIZE, 0) != 0) {
        log_it_alloc_error();
        if (es)
            s_free_record(es);
        return NULL;
    }
    es->type = QEL_SOCK_TYPE_PIPE;
    es->uuid = qel_uuid_generate_uint64();
    es->callbacks.read_callback = read_callback;
    es->flags = QEL_SOCK_READY_TO_READ;
    es->poll_base_events = POLLERR | POLLHUP | POLLRDHUP | POLLIN;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        log_it(QEL_LOG_ERROR, "Error detected, can't create pipe(): '%s' (%d)", strerror(errno), errno);
        s_free_record(es);
        return NULL;
    }
    es->socket = fds[0];
    es->fd2 = fds[1];
    return es;
}

qel_events_socket_t *qel_context_create_pipe(qel_context_t *context, qel_events_socket_callback_t read_callback)
{
    qel_events_socket_t *es = s_create_pipe(read_callback);
    if (es)
        qel_context_add(context, es);
    return es;
}

/* Hands a new event socket to the worker, from any thread or from the worker itself. */
static qel_events_socket_t *s_hand_over(qel_events_socket_t *es, qel_worker_t *worker, bool own_thread)
{
    if (es && worker) {
        if (own_thread)
            qel_worker_add_events_socket_unsafe(worker, es);
        else
            qel_events_socket_assign_on_worker_mt(es, worker);
    }
    return es;
}

/* The queue is created outside any context and then handed to the worker through the thread-safe
   path, which also stamps last_assign_time. */
qel_events_socket_t *qel_events_socket_create_type_queue_ptr_mt(qel_worker_t *worker,
                                                                qel_events_socket_queue_ptr_callback_t callback)
{
    return s_hand_over(qel_context_create_queue(NULL, callback), worker, false);
}

qel_events_socket_t *qel_events_socket_create_type_event_mt(qel_worker_t *worker,
                                                            qel_events_socket_event_callback_t callback)
{
    return s_hand_over(qel_context_create_event(NULL, callback), worker, false);
}

/* Adds the event record directly, so this must run on the worker's own thread. */
qel_events_socket_t *qel_events_socket_create_type_event_unsafe(qel_worker_t *worker,
                                                                qel_events_socket_event_callback_t callback)
{
    return s_hand_over(qel_context_create_event(NULL, callback), worker, true);
}

qel_events_socket_t *qel_events_socket_create_type_pipe_mt(qel_worker_t *worker,
                                                           qel_events_socket_callback_t read_callback)
{
    return s_hand_over(s_create_pipe(read_callback), worker, true);
}

/* Delegates, so both pipe variants add the record the same way. */
qel_events_socket_t *qel_events_socket_create_type_pipe_unsafe(qel_worker_t *worker,
                                                               qel_events_socket_callback_t read_callback)
{
    return qel_events_socket_create_type_pipe_mt(worker, read_callback);
}

/* Builds a sender-side record for another queue. Pointers sent through it are appended to this
   record's own output buffer, which then goes out through the queue's write end. The queue must
   outlive the input, since the input keeps using its descriptor. */
qel_events_socket_t *qel_events_socket_queue_ptr_create_input(qel_events_socket_t *queue)
{
    if (!queue) {
        log_it_sanity_error();
        return NULL;
    }
    qel_events_socket_t *es = s_new_record();
    if (!es || s_alloc_buffers(es, QEL_EVENTS_SOCKET_QUEUE_BUF_SIZE, QEL_EVENTS_SOCKET_QUEUE_BUF_SIZE) != 0) {
        log_it_alloc_error();
        if (es)
            s_free_record(es);
        return NULL;
    }
    es->uuid = qel_new_es_id();
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Created blank es %p, uuid 0x%08llX", (void *)es,
             (unsigned long long)es->uuid);
    es->type = QEL_SOCK_TYPE_QUEUE;
    es->flags = QEL_SOCK_QUEUE_PTR;
    pthread_rwlock_init(&es->buf_out_lock, NULL);
    es->buf_out_lock_inited = true;
    es->pipe_out = queue;
    /* Because pipe_out is set, descriptor_close only forgets this descriptor. The queue's own
       record closes it. */
    es->socket = queue->fd2; /* borrowed: never closed through the input */
    es->no_close = true;
    /* No POLLIN: the input only writes, and the queue record polls the read end. */
    es->poll_base_events = POLLERR | POLLHUP | POLLRDHUP;
    return es;
}

/* Sets or clears one poll flag and updates the poll entry, only when it changes. */
static void s_set_flag(qel_events_socket_t *es, uint32_t flag, bool on)
{
    if (!es || (bool)(es->flags & flag) == on)
        return;
    if (on)
        es->flags |= flag;
    else
        es->flags &= ~flag;
    qel_context_poll_update(es);
}

void qel_events_socket_set_readable_unsafe(qel_events_socket_t *es, bool readable)
{
    s_set_flag(es, QEL_SOCK_READY_TO_READ, readable);
}

void qel_events_socket_set_writable_unsafe(qel_events_socket_t *es, bool writable)
{
    s_set_flag(es, QEL_SOCK_READY_TO_WRITE, writable);
}

/* Appends the whole block or nothing, and returns either size or 0. Closing records, empty writes
   and sizes that would overflow size_t all return 0. A record with no output buffer (capacity 0)
   gets one through realloc of NULL. */
size_t qel_events_socket_write_unsafe(qel_events_socket_t *es, const void *data, size_t size)
{
    if (!es) {
        log_it(QEL_LOG_ERROR, "Attempt to write into NULL esocket!");
        return 0;
    }
    if (es->flags & QEL_SOCK_SIGNAL_CLOSE) {
        debug_if(g_debug_reactor, QEL_LOG_NOTICE, "Trying to write into closing socket %d", es->socket);
        return 0;
    }
    if (!size)
        return 0;
    if (size > SIZE_MAX - es->buf_out_size) {
        log_it_sanity_error();
        return 0;
    }
    size_t total = es->buf_out_size + size;
    /* Example: capacity 8192 holding 8150 bytes, writing 100. The total 8250 exceeds the capacity,
       so the step is max(100, 1048576) and the new capacity is 1056768. */
    if (total > es->buf_out_capacity) {
        size_t step = size > OUT_GROW_MIN ? size : OUT_GROW_MIN;
        if (step > SIZE_MAX - es->buf_out_capacity) {
            log_it_sanity_error();
            return 0;
        }
        size_t capacity = es->buf_out_capacity + step;
        uint8_t *buf = realloc(es->buf_out, capacity);
        if (!buf) {
            log_it_alloc_error();
            return 0;
        }
        debug_if(g_debug_reactor, QEL_LOG_MSG, "[!] Socket %d: increase capacity to %zu, actual size: %zu", es->socket,
                 capacity, es->buf_out_size);
        es->buf_out = buf;
        es->buf_out_capacity = capacity;
    } else if (es->buf_out_capacity > OUT_GROW_MIN && total <= OUT_SHRINK_AT) {
        uint8_t *buf = realloc(es->buf_out, OUT_GROW_MIN);
        if (buf) {
            debug_if(g_debug_reactor, QEL_LOG_MSG, "[!] Socket %d: decrease capacity to %zu, actual size: %zu",
                     es->socket, (size_t)OUT_GROW_MIN, es->buf_out_size);
            es->buf_out = buf;
            es->buf_out_capacity = OUT_GROW_MIN;
        }
    }
    memcpy(es->buf_out + es->buf_out_size, data, size);
    es->buf_out_size = total;
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Write %zu bytes to \"%s\" 0x%08llX, total size: %zu", size,
             qel_events_socket_type_name(es->type), (unsigned long long)es->uuid, total);
    /* Sets the write interest so the poll loop waits for the descriptor to accept the queued
       bytes. */
    qel_events_socket_set_writable_unsafe(es, true);
    return size;
}

/* Formats into a new buffer; *length_out gets the text length. Null with the length < 0
 * when the format can't be measured. */
static char *s_format(int *length_out, const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(NULL, 0, format, copy);
    va_end(copy);
    *length_out = length;
    if (length < 0)
        return NULL;
    char *text = malloc((size_t)length + 1);
    if (text)
        vsnprintf(text, (size_t)length + 1, format, args);
    return text;
}

/* Refuses records without an output buffer, such as listeners. Only the formatted characters are
   queued, without the terminating zero. */
size_t qel_events_socket_write_f_unsafe(qel_events_socket_t *es, const char *format, ...)
{
    if (!es || !es->buf_out) {
        log_it(QEL_LOG_ERROR, "Can't write formatted data to NULL buffer output");
        return 0;
    }
    va_list args;
    va_start(args, format);
    int length;
    char *text = s_format(&length, format, args);
    va_end(args);
    if (length < 0) {
        log_it(QEL_LOG_ERROR, "Can't write out formatted data '%s'", format);
        return 0;
    }
    if (!text) {
        log_it_alloc_error();
        return 0;
    }
    size_t written = qel_events_socket_write_unsafe(es, text, (size_t)length);
    free(text);
    return written;
}

/* Copies up to size bytes from the front of the input buffer and removes them. A request larger
   than what is held is clamped to the held amount. */
size_t qel_events_socket_pop_from_buf_in(qel_events_socket_t *es, void *dest, size_t size)
{
    if (!es || !dest)
        return 0;
    if (size > es->buf_in_size)
        size = es->buf_in_size;
    if (!size)
        return 0;
    memcpy(dest, es->buf_in, size);
    qel_events_socket_shrink_buf_in(es, size);
    return size;
}

/* Drops count bytes from the front. Example: 10 bytes held and count 4, so the last 6 bytes move
   to the start. A count at or above the held size just empties the buffer without moving anything. */
void qel_events_socket_shrink_buf_in(qel_events_socket_t *es, size_t count)
{
    if (!es || !count || !es->buf_in_size)
        return;
    if (count >= es->buf_in_size) {
        es->buf_in_size = 0;
        return;
    }
    memmove(es->buf_in, es->buf_in + count, es->buf_in_size - count);
    es->buf_in_size -= count;
}

/* Prepends data ahead of anything already queued. It never grows the buffer: when the free room is
   smaller than size it returns -12 and leaves the buffer unchanged. It does not set write
   interest. */
int qel_events_socket_insert_buf_out(qel_events_socket_t *es, const void *data, size_t size)
{
    if (!es || !data || !size)
        return 0;
    if (size > es->buf_out_capacity - es->buf_out_size)
        return -12;
    memmove(es->buf_out + size, es->buf_out, es->buf_out_size);
    memcpy(es->buf_out, data, size);
    es->buf_out_size += size;
    return (int)size;
}

/* Queues the pointer's own bytes, not the data it points to. Success needs every one of the
   QEL_QUEUE_PTR_SIZE bytes accepted, which write_unsafe gives as all or nothing. */
int qel_events_socket_queue_ptr_send_to_input(qel_events_socket_t *input, void *ptr)
{
    if (!input || !ptr) {
        log_it_sanity_error();
        return -1;
    }
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Send to queue input %p -> %p", (void *)input, (void *)input->pipe_out);
    return qel_events_socket_write_unsafe(input, &ptr, QEL_QUEUE_PTR_SIZE) == QEL_QUEUE_PTR_SIZE ? 0 : -1;
}

/* The order matters. The record leaves its current poll context first and is marked not added,
   then the unassign callback sees the old worker, and only then is the record offered to the new
   one. If that add fails the record is deleted together with its owner. */
void qel_events_socket_reassign_between_workers_unsafe(qel_events_socket_t *es, qel_worker_t *new_worker)
{
    if (!es || !new_worker) {
        log_it_sanity_error();
        return;
    }
    qel_worker_t *old = es->worker;
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Reassign between %u->%u workers: %p (%d)  ", old ? old->id : 0,
             new_worker->id, (void *)es, es->socket);
    qel_context_remove(es);
    es->was_reassigned = true;
    atomic_store(&es->is_added, false);
    if (es->callbacks.worker_unassign_callback)
        es->callbacks.worker_unassign_callback(es, old);
    if (qel_worker_add_events_socket(new_worker, es) != 0)
        qel_events_socket_delete_unsafe(es, false);
}

/* The delete callback runs first, while the record, its buffers and its descriptors are all still
   intact. */
void qel_events_socket_remove_and_delete_unsafe(qel_events_socket_t *es, bool keep_owner)
{
    if (!es) {
        log_it_sanity_error();
        return;
    }
    char fd_text[16];
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Remove es %p [%s] \"%s\" uuid 0x%08llX", (void *)es,
             qel_events_socket_fd_text(es->socket, fd_text), qel_events_socket_type_name(es->type),
             (unsigned long long)es->uuid);
    if (es->callbacks.delete_callback)
        es->callbacks.delete_callback(es, es->callbacks.arg);
    if (es->context)
        qel_context_remove(es);
    qel_events_socket_delete_unsafe(es, keep_owner);
}

/* Tears down in this order: poll entry, descriptors, private data, buffers, owner (kept when
   keep_owner is set), lock, callbacks. The record itself is freed at once unless
   qel_context_defer_free takes it. SIGNAL_CLOSE makes later writes on it return 0. */
void qel_events_socket_delete_unsafe(qel_events_socket_t *es, bool keep_owner)
{
    if (!es) {
        log_it_sanity_error();
        return;
    }
    if (es->context) /* never leave a poll entry pointing at freed memory */
        qel_context_remove(es);
    qel_events_socket_descriptor_close(es);
    free(es->private_data);
    es->private_data = NULL;
    free(es->buf_in);
    free(es->buf_out);
    es->buf_in = es->buf_out = NULL;
    es->buf_in_size = es->buf_in_capacity = es->buf_out_size = es->buf_out_capacity = 0;
    if (!keep_owner)
        free(es->owner);
    es->owner = NULL;
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Release es %p \"%s\" uuid 0x%08llX", (void *)es,
             qel_events_socket_type_name(es->type), (unsigned long long)es->uuid);
    if (es->buf_out_lock_inited) {
        pthread_rwlock_destroy(&es->buf_out_lock);
        es->buf_out_lock_inited = false;
    }
    /* No callback may run on it any more; the loop still reads its context. */
    memset(&es->callbacks, 0, sizeof(es->callbacks));
    es->flags |= QEL_SOCK_SIGNAL_CLOSE;
    if (!qel_context_defer_free(es))
        free(es);
}

/* Sets both descriptors to -1 in every case. It skips closing fd2 when fd2 equals socket, as in
   eventfd records, so that one descriptor is not closed twice. */
void qel_events_socket_descriptor_close(qel_events_socket_t *es)
{
    if (!es)
        return;
    if (es->pipe_out) { /* a queue input borrows its queue's write end */
        es->socket = es->fd2 = -1;
        return;
    }
    if (es->socket >= 0)
        close(es->socket);
    if (es->fd2 >= 0 && es->fd2 != es->socket)
        close(es->fd2);
    es->socket = es->fd2 = -1;
}

/* Work item for a delayed delete. esocket is cleared once the timer has deleted the record, so the
   later free of the job does not delete it a second time. */
typedef struct delayed_remove {
    qel_events_socket_t *esocket;
    bool keep_owner;
} delayed_remove_t;

/* Runs as the timer's argument free, or directly when no timer could be started. If the record is
   still attached because the timer never fired, it is deleted here with its delete callback. */
static void s_delayed_job_free(void *arg)
{
    delayed_remove_t *job = arg;
    if (job->esocket) {
        if (job->esocket->callbacks.delete_callback)
            job->esocket->callbacks.delete_callback(job->esocket, job->esocket->callbacks.arg);
        qel_events_socket_delete_unsafe(job->esocket, job->keep_owner);
    }
    free(job);
}

/* The timer callback. It detaches the record from the job before deleting it. The job itself is
   freed by s_delayed_job_free, not here. */
static bool s_delayed_remove(void *arg)
{
    delayed_remove_t *job = arg;
    qel_events_socket_t *es = job->esocket;
    job->esocket = NULL;
    if (es->callbacks.delete_callback)
        es->callbacks.delete_callback(es, es->callbacks.arg);
    qel_events_socket_delete_unsafe(es, job->keep_owner);
    return false;
}

/* Stops polling and refuses further writes at once. Callbacks, buffers and descriptors stay until
   DELAYED_REMOVE_MS (5000 ms) pass on the record's worker. If the job cannot be allocated, nothing
   changes and the record stays as it was. */
void qel_events_socket_remove_and_delete_unsafe_delayed(qel_events_socket_t *es, bool keep_owner)
{
    if (!es) {
        log_it_sanity_error();
        return;
    }
    qel_worker_t *worker = es->worker;
    delayed_remove_t *job = malloc(sizeof(*job));
    if (!job) {
        log_it_alloc_error();
        return;
    }
    *job = (delayed_remove_t){es, keep_owner};
    if (es->context)
        qel_context_remove(es);
    es->flags |= QEL_SOCK_SIGNAL_CLOSE;
    qel_timerfd_t *timer = qel_timerfd_start_on_worker(worker, DELAYED_REMOVE_MS, s_delayed_remove, job);
    if (timer)
        timer->callback_arg_free = s_delayed_job_free;
    else
        s_delayed_job_free(job); /* no timer: deleted now rather than leaked */
}

/* A queue without QUEUE_PTR has its pending bytes read and thrown away. Without a callback it
   returns -2 and reads nothing. One read takes as many whole pointers as the local array holds.
   Each pointer goes to the callback in the order it was written. */
int qel_events_socket_queue_proc_input_unsafe(qel_events_socket_t *queue)
{
    if (!queue->callbacks.queue_ptr_callback) {
        log_it(QEL_LOG_ERROR, "Queue socket %d accepted data but callback is NULL ", queue->socket);
        return -2;
    }
    if (!(queue->flags & QEL_SOCK_QUEUE_PTR)) {
        ssize_t n = read(queue->socket, queue->buf_in, queue->buf_in_capacity);
        (void)n;
        return 0;
    }
    void *ptrs[QEL_EVENTS_SOCKET_QUEUE_BUF_SIZE / sizeof(void *)];
    ssize_t n = read(queue->socket, ptrs, sizeof(ptrs));
    if (n > 0) {
        /* With 8-byte pointers, a read of 24 bytes gives 3 callbacks. A read of 20 bytes returns
           -3, and those bytes are already consumed and lost. */
        if ((size_t)n % QEL_QUEUE_PTR_SIZE) {
            log_it_fl(QEL_LOG_CRITICAL, "[!] Read unaligned chunk [%zd bytes] from pipe, skip it", n);
            return -3;
        }
        qel_context_t *context = queue->context;
        size_t count = (size_t)n / QEL_QUEUE_PTR_SIZE;
        for (size_t i = 0; i < count; i++) {
            queue->callbacks.queue_ptr_callback(queue, ptrs[i]);
            /* A callback may delete or move the queue. A changed context ends the loop before the
               record is touched again. */
            if (queue->context != context)
                break; /* the queue itself went away */
        }
    } else if (errno != EAGAIN) {
        log_it(QEL_LOG_ERROR, "Can't read message from pipe");
    }
    return 0;
}

/* A read returns the eventfd counter's sum since the last read and resets it to zero. Example:
   signals of 2 and 3 before one read give a single callback with 5. The fd is read even without a
   callback, which clears its readiness. */
void qel_events_socket_event_proc_input_unsafe(qel_events_socket_t *event)
{
    if (!event->callbacks.event_callback)
        log_it(QEL_LOG_ERROR, "Event socket %d accepted data but callback is NULL ", event->socket);
    uint64_t value = 0;
    if (read(event->socket, &value, sizeof(value)) < 0) {
        if (errno != EAGAIN)
            log_it(QEL_LOG_WARNING, "Can't read packet from event fd: \"%s\"(%d)", strerror(errno), errno);
        return;
    }
    if (event->callbacks.event_callback)
        event->callbacks.event_callback(event, value);
}

int qel_events_socket_write(void)
{
    if (!pthread_getspecific(g_qel_context_pth_key))
        qel_context_current_print((int)g_qel_context_pth_key);
    return 0;
}

/* A null record is ignored. The result of the worker add is not checked, so a failed add is not
   reported to the caller. */
void qel_events_socket_assign_on_worker_mt(qel_events_socket_t *es, qel_worker_t *worker)
{
    if (!es)
        return;
    es->last_assign_time = time(NULL);
    qel_worker_add_events_socket(worker, es);
}

/* Packs one io message for the worker's io queue. It returns -2 when the message cannot be
   allocated, otherwise the result of queue_ptr_send. On success the message and data belong to the
   worker. On failure the message is freed here, but data stays with the caller. */
static int s_send_io(qel_worker_t *worker, uint64_t uuid, void *data, size_t size, uint32_t set, uint32_t unset)
{
    qel_worker_msg_io_t *msg = calloc(1, sizeof(*msg));
    if (!msg)
        return -2;
    *msg = (qel_worker_msg_io_t){uuid, (uint32_t)size, data, set, unset};
    int rc = qel_events_socket_queue_ptr_send(worker->queue_es_io, msg);
    if (rc != 0)
        free(msg);
    return rc;
}

void qel_events_socket_set_readable_mt(qel_worker_t *worker, uint64_t uuid, bool readable)
{
    if (!worker) {
        log_it_sanity_error();
        return;
    }
    /* A single message carries the flag either in set or in unset, never in both. */
    int rc =
        s_send_io(worker, uuid, NULL, 0, readable ? QEL_SOCK_READY_TO_READ : 0, readable ? 0 : QEL_SOCK_READY_TO_READ);
    if (rc == -1)
        log_it(QEL_LOG_ERROR, "set readable mt: wasn't send pointer to queue with set readble flag: code %d", rc);
}

void qel_events_socket_set_writable_mt(qel_worker_t *worker, uint64_t uuid, bool writable)
{
    if (!worker) {
        log_it_sanity_error();
        return;
    }
    int rc = s_send_io(worker, uuid, NULL, 0, writable ? QEL_SOCK_READY_TO_WRITE : 0,
                       writable ? 0 : QEL_SOCK_READY_TO_WRITE);
    if (rc == -1)
        log_it(QEL_LOG_ERROR, "set writable mt: wasn't send pointer to queue: code %d", rc);
}

/* Takes ownership of data on every path. Data is freed on bad arguments, on a failed send, or when
   it is empty, and handed to the worker otherwise. The size is limited to UINT32_MAX because the
   message stores it in 32 bits. */
size_t qel_events_socket_write_mt(qel_worker_t *worker, uint64_t uuid, void *data, size_t size)
{
    if (!worker || size > UINT32_MAX) {
        log_it_sanity_error();
        free(data);
        return 0;
    }
    int rc =
        s_send_io(worker, uuid, (data && size) ? data : NULL, (data && size) ? size : 0, QEL_SOCK_READY_TO_WRITE, 0);
    if (rc != 0) {
        log_it(QEL_LOG_ERROR, "wite mt: wasn't send pointer to queue: code %d", rc);
        free(data);
        return 0;
    }
    if (!(data && size))
        free(data);
    return size;
}

/* Sends the text with its terminating zero (length + 1 bytes) but returns only length. Example:
   "%d" with 42 sends 3 bytes and returns 2. */
size_t qel_events_socket_write_f_mt(qel_worker_t *worker, uint64_t uuid, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length;
    char *text = s_format(&length, format, args);
    va_end(args);
    if (length < 0) {
        log_it(QEL_LOG_ERROR, "Write f mt: can't write out formatted data '%s' with values", format);
        return 0;
    }
    if (!text) {
        log_it_alloc_error();
        return 0;
    }
    if (!worker) {
        log_it_sanity_error();
        free(text);
        return 0;
    }
    int rc = s_send_io(worker, uuid, text, (size_t)length + 1, QEL_SOCK_READY_TO_WRITE, 0);
    if (rc != 0) {
        log_it(QEL_LOG_ERROR, "Wrrite f mt: wasn't send pointer to queue: code %d", rc);
        free(text);
        return 0;
    }
    return (size_t)length;
}

/* The worker's delete queue receives a heap copy of the id. That copy belongs to the receiver once
   sent and is freed here only if the send fails. */
void qel_events_socket_remove_and_delete_mt(qel_worker_t *worker, uint64_t uuid)
{
    if (!worker) {
        log_it_sanity_error();
        return;
    }
    uint64_t *copy = malloc(sizeof(*copy));
    if (!copy) {
        log_it_alloc_error();
        return;
    }
    *copy = uuid;
    if (qel_events_socket_queue_ptr_send(worker->queue_es_delete, copy) != 0) {
        log_it(QEL_LOG_ERROR, "Can't send %llu uuid in queue", (unsigned long long)uuid);
        free(copy);
    }
}

/* The request goes to the old worker's reassign queue and carries the record pointer, its uuid and
   the target worker. The message is freed here only if the send fails. */
void qel_events_socket_reassign_between_workers_mt(qel_worker_t *old_worker, qel_events_socket_t *es,
                                                   qel_worker_t *new_worker)
{
    if (!old_worker || !es || !new_worker) {
        log_it(QEL_LOG_ERROR, "Argument is not initialized, can't call qel_events_socket_reassign_between_workers_mt");
        return;
    }
    qel_worker_msg_reassign_t *msg = malloc(sizeof(*msg));
    if (!msg) {
        log_it_alloc_error();
        return;
    }
    *msg = (qel_worker_msg_reassign_t){es, es->uuid, new_worker};
    if (qel_events_socket_queue_ptr_send(old_worker->queue_es_reassign, msg) != 0) {
        log_it(QEL_LOG_ERROR, "Haven't sent reassign message with esocket %d", es->socket);
        free(msg);
    }
}

/* Appends to the overflow buffer under buf_out_lock. */
static int s_overflow_append(qel_events_socket_t *queue, const void *ptr_bytes)
{
    size_t size = queue->buf_out_size + QEL_QUEUE_PTR_SIZE;
    if (size > queue->buf_out_capacity) {
        size_t capacity = queue->buf_out_capacity + QUEUE_OVERFLOW_STEP;
        uint8_t *buf = realloc(queue->buf_out, capacity);
        if (!buf)
            return -1;
        debug_if(g_debug_reactor, QEL_LOG_MSG, "Es %p (%d): increase capacity to %zu, actual size: %zu", (void *)queue,
                 queue->socket, capacity, queue->buf_out_size);
        queue->buf_out = buf;
        queue->buf_out_capacity = capacity;
    } else if (queue->buf_out_capacity > QUEUE_OVERFLOW_STEP && size <= QUEUE_OVERFLOW_STEP / 2) {
        uint8_t *buf = realloc(queue->buf_out, QUEUE_OVERFLOW_STEP);
        if (buf) {
            debug_if(g_debug_reactor, QEL_LOG_MSG, "Es %p (%d): decrease capacity to %zu, actual size: %zu",
                     (void *)queue, queue->socket, (size_t)QUEUE_OVERFLOW_STEP, queue->buf_out_size);
            queue->buf_out = buf;
            queue->buf_out_capacity = QUEUE_OVERFLOW_STEP;
        }
    }
    memcpy(queue->buf_out + queue->buf_out_size, ptr_bytes, QEL_QUEUE_PTR_SIZE);
    queue->buf_out_size = size;
    return 0;
}

/*
 * What a drain thread gives up on: the overflow buffer, taken out of its queue under
 * buf_out_lock. Each pointer in it goes to the queue's drop callback once the lock is
 * released, so nothing handed over is lost without a word.
 */
typedef struct drain_drop {
    /* The detached buffer bytes, holding count pointers of QEL_QUEUE_PTR_SIZE each. */
    uint8_t *pointers;
    size_t count;
    qel_events_socket_queue_ptr_drop_callback_t drop;
} drain_drop_t;

/* Must run under buf_out_lock. It leaves the queue with no overflow buffer and sizes of 0, so the
   next append starts again from a realloc of NULL. */
static drain_drop_t s_drain_take(qel_events_socket_t *queue)
{
    drain_drop_t taken = {queue->buf_out, queue->buf_out_size / QEL_QUEUE_PTR_SIZE, queue->queue_ptr_drop_callback};
    queue->buf_out = NULL;
    queue->buf_out_size = queue->buf_out_capacity = 0;
    return taken;
}

/* Each pointer is copied out with memcpy because the byte buffer gives no alignment. Without a
   drop callback the pointers are just forgotten, but the buffer is still freed. A zeroed
   drain_drop_t frees NULL and calls nothing. */
static void s_drain_drop(drain_drop_t *taken)
{
    for (size_t i = 0; i < taken->count && taken->drop; i++) {
        void *ptr;
        memcpy(&ptr, taken->pointers + i * QEL_QUEUE_PTR_SIZE, sizeof(ptr));
        taken->drop(ptr);
    }
    free(taken->pointers);
}

/* Discards every pointer waiting in the overflow buffer. Each one is given to the drop callback
   after the lock is released. */
void qel_events_socket_queue_drop_held(qel_events_socket_t *queue)
{
    pthread_rwlock_wrlock(&queue->buf_out_lock);
    drain_drop_t taken = s_drain_take(queue);
    pthread_rwlock_unlock(&queue->buf_out_lock);
    s_drain_drop(&taken);
}

/* Moves the overflow buffer into the pipe in order. Only a send that finds the overflow empty and
   the pipe full starts a thread, and later sends append behind it. Every break leaves the loop
   holding the lock, and the single unlock below releases it. */
static void *s_qel_events_socket_buf_thread(void *arg)
{
    qel_events_socket_t *queue = arg;
    if (!queue) {
        log_it(QEL_LOG_ERROR, "NULL esocket in queue service thread");
        return NULL;
    }
    /* min(PIPE_BUF, 4096), rounded down to whole pointers. Pipe writes up to PIPE_BUF are
       all-or-nothing, so each chunk lands whole. */
    const size_t chunk_max =
        ((PIPE_BUF < DRAIN_CHUNK ? PIPE_BUF : DRAIN_CHUNK) / QEL_QUEUE_PTR_SIZE) * QEL_QUEUE_PTR_SIZE;
    drain_drop_t dropped = {0};
    for (;;) {
        pthread_rwlock_wrlock(&queue->buf_out_lock);
        size_t pending = queue->buf_out_size;
        if (!pending)
            break;
        size_t chunk = pending < chunk_max ? pending : chunk_max;
        ssize_t n = write(queue->fd2, queue->buf_out, chunk);
        if (n > 0) {
            if ((size_t)n % QEL_QUEUE_PTR_SIZE)
                log_it_fl(QEL_LOG_CRITICAL, "[!] Sent unaligned chunk [%zd bytes] to pipe, possible data corruption!",
                          n);
            if ((size_t)n == pending) {
                debug_if(g_debug_reactor, QEL_LOG_DEBUG, "[!] Sent all %zd bytes to pipe [es %d]", n, queue->socket);
                queue->buf_out_size = 0;
                break;
            }
            debug_if(g_debug_reactor, QEL_LOG_DEBUG, "[!] Sent %zu / %zu bytes to pipe [es %d]", (size_t)n, pending,
                     queue->socket);
            /* Example: 10000 bytes pending and a 4096-byte chunk accepted, so 5904 bytes move to
               the front and the loop tries again. */
            memmove(queue->buf_out, queue->buf_out + n, pending - (size_t)n);
            queue->buf_out_size -= (size_t)n;
            pthread_rwlock_unlock(&queue->buf_out_lock);
            continue;
        }
        /* A real write error drops everything held, including what senders add up to this point. */
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            int err = errno;
            dropped = s_drain_take(queue);
            log_it_fl(QEL_LOG_CRITICAL, "[!] Can't write data to pipe! Errno %d, %zu pointers dropped", err,
                      dropped.count);
            break;
        }
        pthread_rwlock_unlock(&queue->buf_out_lock);
        /* Full pipe or an interrupted write: it waits without the lock, so senders can keep
           appending. It retries on any ready event. Interrupted waits restart with the full
           timeout. */
        struct pollfd pfd = {.fd = queue->fd2, .events = POLLOUT};
        int rc;
        do
            rc = poll(&pfd, 1, (int)atomic_load(&s_drain_wait_ms));
        while (rc < 0 && errno == EINTR);
        if (rc > 0)
            continue;
        /* Reached only on timeout (rc 0) or a poll error. The lock is taken again so everything
           queued so far can be detached and dropped. */
        int err = errno;
        pthread_rwlock_wrlock(&queue->buf_out_lock);
        dropped = s_drain_take(queue);
        if (rc == 0)
            log_it(QEL_LOG_ERROR, "Es %p (fd %d) waiting timeout, data lost! %zu pointers dropped", (void *)queue,
                   queue->fd2, dropped.count);
        else
            log_it(QEL_LOG_ERROR, "Es %p (fd %d) can't wait for room: \"%s\", %zu pointers dropped", (void *)queue,
                   queue->fd2, strerror(err), dropped.count);
        break;
    }
    pthread_rwlock_unlock(&queue->buf_out_lock);
    /* Outside the lock: a drop callback may send to this queue again. */
    s_drain_drop(&dropped);
    /* The last touch of the queue: teardown may free it, and the callbacks' state with it,
     * as soon as this is seen. */
    atomic_fetch_sub_explicit(&queue->drain_running, 1, memory_order_release);
    return NULL;
}

/* Returns 0 once the pointer is either in the pipe or held in the overflow buffer. After that the
   queue's reader gets it, or the drop callback does if draining fails. It returns -1 for bad
   arguments, a write error, or a failed append or thread start, and then the pointer stays the
   caller's. */
int qel_events_socket_queue_ptr_send(qel_events_socket_t *queue, void *ptr)
{
    if (!queue || !ptr) {
        log_it_sanity_error();
        return -1;
    }
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Sent ptr %p to queue 0x%08llX", ptr, (unsigned long long)queue->uuid);
    pthread_rwlock_wrlock(&queue->buf_out_lock);
    if (queue->buf_out_size) { /* behind pointers already waiting, to keep the order */
        int rc = s_overflow_append(queue, &ptr);
        pthread_rwlock_unlock(&queue->buf_out_lock);
        return rc;
    }
    ssize_t n;
    do
        n = write(queue->fd2, &ptr, QEL_QUEUE_PTR_SIZE);
    while (n < 0 && errno == EINTR);
    /* With O_NONBLOCK, a pointer-sized write to the pipe is either taken whole or refused, so a
       short write does not occur here. */
    if (n == (ssize_t)QEL_QUEUE_PTR_SIZE) {
        pthread_rwlock_unlock(&queue->buf_out_lock);
        return 0;
    }
    if (n < 0 && errno != EAGAIN) {
        pthread_rwlock_unlock(&queue->buf_out_lock);
        return -1;
    }
    /* The pipe is full. The pointer goes into the overflow buffer and a drain thread is started.
       That thread waits on the lock until this function releases it. */
    uint64_t number = atomic_fetch_add(&s_drain_threads, 1) + 1;
    if (s_overflow_append(queue, &ptr) != 0) {
        pthread_rwlock_unlock(&queue->buf_out_lock);
        return -1;
    }
    pthread_t thread;
    atomic_fetch_add(&queue->drain_running, 1);
    int rc = pthread_create(&thread, &s_attr_detached, s_qel_events_socket_buf_thread, queue);
    if (rc != 0) {
        log_it(QEL_LOG_ERROR, "[#%llu] Cannot start thread, drop a_es: %p, a_arg: %p, rc: %d",
               (unsigned long long)number, (void *)queue, ptr, rc);
        /* The overflow was empty before this send, so dropping the one pointer just appended
           restores the queue exactly. */
        queue->buf_out_size -= QEL_QUEUE_PTR_SIZE;
        atomic_fetch_sub(&queue->drain_running, 1);
        pthread_rwlock_unlock(&queue->buf_out_lock);
        return -1;
    }
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "[#%llu] Created thread %llx, a_es: %p, a_arg: %p",
             (unsigned long long)number, (unsigned long long)thread, (void *)queue, ptr);
    pthread_rwlock_unlock(&queue->buf_out_lock);
    return 0;
}

/* Adds value to the eventfd counter through fd2. Returns 0 on success, the errno of a failed
   write, or 1 for a short write. A value of 0 adds nothing and so wakes no reader. A full counter
   makes the non-blocking write fail with EAGAIN. */
int qel_events_socket_event_signal(qel_events_socket_t *event, uint64_t value)
{
    if (!event) {
        log_it_sanity_error();
        return -1;
    }
    ssize_t n = write(event->fd2, &value, sizeof(value));
    if (n == (ssize_t)sizeof(value))
        return 0;
    return n < 0 ? errno : 1;
}

/* Each missing argument is logged on its own before returning. The assign time is stamped only
   when both arguments are present. */
void qel_events_socket_assign_on_worker_inter(qel_events_socket_t *input, qel_events_socket_t *es)
{
    if (!es)
        log_it(QEL_LOG_ERROR, "Can't send NULL esocket in interthreads pipe input");
    if (!input)
        log_it(QEL_LOG_ERROR, "Interthreads pipe input is NULL");
    if (!es || !input)
        return;
    es->last_assign_time = time(NULL);
    qel_worker_add_events_socket_inter(input, es);
}

/* Owns copy on every path: freed here on failure and handed over with the message on success. The
   message goes through the input's output buffer, so this must run on the thread that owns the
   input. */
static size_t s_write_inter(qel_events_socket_t *input, uint64_t uuid, void *copy, size_t size, const char *error_text)
{
    qel_worker_msg_io_t *msg = calloc(1, sizeof(*msg));
    if (!msg) {
        log_it_alloc_error();
        free(copy);
        return 0;
    }
    *msg = (qel_worker_msg_io_t){uuid, (uint32_t)size, copy, QEL_SOCK_READY_TO_WRITE, 0};
    int rc = qel_events_socket_queue_ptr_send_to_input(input, msg);
    if (rc != 0) {
        log_it(QEL_LOG_ERROR, "%s: code %d", error_text, rc);
        free(copy);
        free(msg);
        return 0;
    }
    return size;
}

/* The caller's data is copied, so the caller keeps its buffer. Null data or a zero size sends a
   message without data that only asks for write interest. */
size_t qel_events_socket_write_inter(qel_events_socket_t *input, uint64_t uuid, const void *data, size_t size)
{
    if (!input || size > UINT32_MAX) {
        log_it_sanity_error();
        return 0;
    }
    void *copy = NULL;
    if (data && size) {
        if (!(copy = malloc(size))) {
            log_it_alloc_error();
            return 0;
        }
        memcpy(copy, data, size);
    } else {
        size = 0;
    }
    return s_write_inter(input, uuid, copy, size, "write inter: wasn't send pointer to queue");
}

/* Like write_f_mt, it queues the terminating zero and returns the length without it. A format that
   yields an empty string also returns 0, the same as a failure. */
size_t qel_events_socket_write_f_inter(qel_events_socket_t *input, uint64_t uuid, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length;
    char *text = s_format(&length, format, args);
    va_end(args);
    if (length < 0) {
        log_it(QEL_LOG_ERROR, "Can't write out formatted data '%s' with values", format);
        return 0;
    }
    if (!text || !input) {
        free(text);
        log_it_sanity_error();
        return 0;
    }
    return s_write_inter(input, uuid, text, (size_t)length + 1, "write f inter: wasn't send pointer to queue input")
               ? (size_t)length
               : 0;
}
