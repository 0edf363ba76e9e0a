/* The HTTP client: request set-up, the request text, and the handlers run by the worker. */
#include "qel_client_http.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel_common.h"
#include "qel_config.h"
#include "qel_context.h"
#include "qel_events.h"
#include "qel_io_internal.h"

#define LOG_TAG "qel_client_http"

/* Per-request state made by qel_client_http_request_custom, reached from its event socket through
   es->owner and freed in s_http_delete or qel_client_http_close_unsafe. */
struct qel_client_http {
    qel_client_http_callback_data_t response_callback;
    qel_client_http_callback_error_t error_callback;
    void *callbacks_arg;

    uint8_t *request; /* the whole request as sent */
    size_t request_size;
    bool is_over_ssl;
    bool closed_by_timeout;
    /* Set before the first of response_callback or error_callback runs, so each request reports at
       most one outcome. */
    bool were_callbacks_called;

    /* Seconds from time(); zero until the first read, and the read check compares the current time
       against it. */
    time_t last_read_time;
    qel_http_reply_t reply;

    char uplink_addr[QEL_CLIENT_HTTP_HOST_MAX + 1];
    uint16_t uplink_port;
    char *method;
    char *path;

    qel_worker_t *worker;
    qel_timerfd_t *timer;
    uint64_t timer_uuid; /* the timer is found by this before it is touched */
    qel_events_socket_t *esocket;
};

/* Read and written atomically, so timeouts can be changed from any thread; qel_client_http_init
   replaces this default with the configured seconds times 1000. */
static QEL_ATOMIC(uint64_t) s_client_timeout_ms = 20000;
static QEL_ATOMIC(uint64_t) s_client_timeout_read_after_connect_ms = 5000;
static bool s_debug_more = false;

int qel_client_http_init(void)
{
    s_debug_more = qel_config_get_item_bool_default(g_config, "qel_client", "debug_more", false);
    (void)_qel_config_get_item_uint(g_config, "qel_client", "max_tries", 5);
    /* Config values are in seconds: the default timeout of 10 becomes 10000 ms. */
    atomic_store(&s_client_timeout_ms, _qel_config_get_item_uint(g_config, "qel_client", "timeout", 10) * 1000);
    atomic_store(&s_client_timeout_read_after_connect_ms,
                 _qel_config_get_item_uint(g_config, "qel_client", "timeout_read_after_connect", 5) * 1000);
    return 0;
}

void qel_client_http_deinit(void) {}

uint64_t qel_client_http_get_connect_timeout_ms(void) { return atomic_load(&s_client_timeout_ms); }

/* Affects only requests whose connect timer starts after the change, since s_http_new reads the
   value at that moment. */
void qel_client_http_set_connect_timeout_ms(uint64_t timeout_ms) { atomic_store(&s_client_timeout_ms, timeout_ms); }

uint64_t qel_client_http_get_read_timeout_ms(void) { return atomic_load(&s_client_timeout_read_after_connect_ms); }

/* --- the request text --- */

static bool s_has_line_break(const char *text) { return text && strpbrk(text, "\r\n"); }

/* Complete "Name: value\r\n" lines only: no bare CR or LF, no empty line. */
static bool s_headers_valid(const char *headers)
{
    /* An empty block passes because the loop never runs. Example: "A: b\r\nC" fails because "C"
       has no CRLF, and ": b\r\n" fails because the colon is first. */
    const char *p = headers;
    while (*p) {
        const char *eol = strstr(p, "\r\n");
        if (!eol)
            return false;
        size_t length = (size_t)(eol - p);
        const char *colon = memchr(p, ':', length);
        if (!length || !colon || colon == p || memchr(p, '\r', length) || memchr(p, '\n', length))
            return false;
        p = eol + 2;
    }
    return true;
}

/* Appends a formatted line to the header block; false when it does not fit whole. */
static bool s_block_add(char *block, size_t *used, const char *format, const char *value)
{
    /* snprintf reports the length it wanted; a result of room or more means the text was cut, so
       used is not advanced and the caller gives up. */
    size_t room = QEL_CLIENT_HTTP_HEADERS_BLOCK - *used;
    int n = snprintf(block + *used, room, format, value);
    if (n < 0 || (size_t)n >= room)
        return false;
    *used += (size_t)n;
    return true;
}

uint8_t *qel_client_http_request_build(const char *method, const char *host, const char *path, const char *content_type,
                                       const char *cookie, const char *custom_headers, const void *body,
                                       size_t body_size, size_t *size_out, int *error_out)
{
    *error_out = EINVAL;
    /* EINVAL is already stored, so each early refusal reports it. A CR or LF in any value could
       start a new header line, so such values are refused; path, content_type and cookie may be
       NULL. */
    if (!method || !*method || !host || s_has_line_break(method) || s_has_line_break(host) || s_has_line_break(path) ||
        s_has_line_break(content_type) || s_has_line_break(cookie))
        return NULL;
    if (custom_headers && *custom_headers && !s_headers_valid(custom_headers))
        return NULL;
    if (!body)
        body_size = 0;
    /* Only POST, POST_ENC and GET get header lines; any other method gets just the Host line, with
       its body appended after the blank line. */
    bool is_post = !strcmp(method, "POST") || !strcmp(method, "POST_ENC");
    bool is_get = !strcmp(method, "GET");
    /* A GET body becomes the query text: plain printable text only. */
    if (is_get && body_size)
        for (size_t i = 0; i < body_size; i++) {
            /* Bytes 0x00 to 0x20 and 0x7f are refused, which rules out NUL, so the %.*s below
               copies the whole body; bytes 0x80 and up pass. */
            uint8_t c = ((const uint8_t *)body)[i];
            if (c < 0x21 || c == 0x7f)
                return NULL;
        }
    char block[QEL_CLIENT_HTTP_HEADERS_BLOCK];
    size_t used = 0;
    block[0] = '\0';
    bool fits = true;
    /* A POST without a body gets no headers beyond Host, not even Content-Type or Content-Length. */
    if (is_post && body_size) {
        char length[24];
        snprintf(length, sizeof(length), "%zu", body_size);
        if (content_type)
            fits = fits && s_block_add(block, &used, "Content-Type: %s\r\n", content_type);
        if (custom_headers)
            fits = fits && s_block_add(block, &used, "%s", custom_headers);
        if (cookie)
            fits = fits && s_block_add(block, &used, "Cookie: %s\r\n", cookie);
        fits = fits && s_block_add(block, &used, "Content-Length: %s\r\n", length);
    } else if (is_get) {
        /* Every GET carries this fixed User-Agent line first. */
        fits = s_block_add(block, &used, "%s", "User-Agent: Mozilla\r\n");
        if (custom_headers)
            fits = fits && s_block_add(block, &used, "%s", custom_headers);
        if (cookie)
            fits = fits && s_block_add(block, &used, "Cookie: %s\r\n", cookie);
    }
    /* A header block that does not fit QEL_CLIENT_HTTP_HEADERS_BLOCK refuses the whole request
       with EMSGSIZE rather than sending it cut. */
    if (!fits) {
        *error_out = EMSGSIZE;
        return NULL;
    }
    bool query = is_get && body_size;
    /* Example: GET, path "a", body "x=1", host "h" gives "GET /a?x=1 HTTP/1.1\r\nHost:
       h\r\nUser-Agent: Mozilla\r\n\r\n"; the final \r\n after the block is the blank line that
       ends the headers. */
    const char *format = "%s /%s%s%.*s HTTP/1.1\r\nHost: %s\r\n%s\r\n";
    /* This pass with a NULL buffer only measures; the second pass writes the same text into a
       buffer of that length plus one. */
    int head = snprintf(NULL, 0, format, method, path ? path : "", query ? "?" : "", query ? (int)body_size : 0,
                        query ? (const char *)body : "", host, block);
    if (head < 0 || (query && body_size > INT32_MAX)) {
        *error_out = EINVAL;
        return NULL;
    }
    size_t tail = is_get ? 0 : body_size; /* a GET body was sent as the query only */
    /* The extra byte takes snprintf's terminator, which the body copy then overwrites; size_out
       leaves it out. */
    uint8_t *out = malloc((size_t)head + 1 + tail);
    if (!out) {
        *error_out = ENOMEM;
        return NULL;
    }
    snprintf((char *)out, (size_t)head + 1, format, method, path ? path : "", query ? "?" : "",
             query ? (int)body_size : 0, query ? (const char *)body : "", host, block);
    if (tail)
        memcpy(out + head, body, tail);
    *size_out = (size_t)head + tail;
    *error_out = 0;
    return out;
}

/* --- outcomes --- */

static void s_report_error(qel_client_http_t *client, int code)
{
    /* Callers may report repeatedly; only the first outcome reaches a callback. */
    if (client->were_callbacks_called)
        return;
    client->were_callbacks_called = true; /* before the call: the callback may end the request */
    if (client->error_callback)
        client->error_callback(code, client->callbacks_arg);
}

static void s_deliver(qel_client_http_t *client)
{
    if (client->were_callbacks_called)
        return;
    client->were_callbacks_called = true;
    /* The body is passed as a pointer into the reply buffer with its length and the status; that
       buffer is released in s_client_free. */
    qel_http_reply_t *reply = &client->reply;
    if (client->response_callback)
        client->response_callback(reply->buf + reply->body_offset, reply->body_length, client->callbacks_arg,
                                  reply->status);
}

static void s_timer_stop(qel_client_http_t *client)
{
    if (!client->timer)
        return;
    /* The timer is found again through its UUID on this thread's worker; if it is no longer there,
       only the pointer is cleared. */
    qel_worker_t *worker = qel_worker_current();
    qel_events_socket_t *es = worker ? qel_context_find(worker->context, client->timer_uuid) : NULL;
    client->timer = NULL;
    if (es && es->owner)
        qel_timerfd_delete_unsafe(es->owner);
}

static void s_client_free(qel_client_http_t *client)
{
    debug_if(s_debug_more, QEL_LOG_DEBUG, "HTTP client delete");
    s_timer_stop(client);
    qel_http_reply_free(&client->reply);
    free(client->request);
    free(client->method);
    free(client->path);
    free(client);
}

static uint64_t *s_uuid_copy(uint64_t uuid)
{
    uint64_t *copy = malloc(sizeof(*copy));
    if (copy)
        *copy = uuid;
    return copy;
}

/* Starts a guard timer owning a copy of the request's UUID; false when it could not start. */
static bool s_timer_start(qel_client_http_t *client, uint64_t timeout_ms, qel_timerfd_callback_t callback)
{
    /* The timer gets its own copy of the request's UUID rather than the client pointer, so its
       callbacks look the request up and can tell when it has been deleted. */
    uint64_t *uuid = s_uuid_copy(client->esocket->uuid);
    if (!uuid) {
        log_it_alloc_error();
        return false;
    }
    qel_timerfd_t *timer = qel_timerfd_start_on_worker(client->worker, timeout_ms, callback, uuid);
    if (!timer) {
        free(uuid);
        return false;
    }
    /* From here the timer frees the UUID copy itself. */
    timer->callback_arg_free = free;
    client->timer = timer;
    client->timer_uuid = timer->esocket_uuid;
    return true;
}

/* The request of a timer's UUID, looked up on this worker; null when it has ended. */
static qel_events_socket_t *s_timer_target(void *arg)
{
    qel_worker_t *worker = qel_worker_current();
    if (!worker) {
        log_it(QEL_LOG_ERROR, "l_woker is NULL");
        return NULL;
    }
    /* A socket no longer found, or one whose owner was cleared by s_http_delete or
       qel_client_http_close_unsafe, counts as ended. */
    qel_events_socket_t *es = qel_context_find(worker->context, *(uint64_t *)arg);
    if (!es || !es->owner) {
        debug_if(s_debug_more, QEL_LOG_DEBUG, "Esocket %llu is finished, close check timer",
                 (unsigned long long)*(uint64_t *)arg);
        return NULL;
    }
    return es;
}

static void s_close_by_timeout(qel_events_socket_t *es, qel_client_http_t *client)
{
    client->timer = NULL; /* this timer ends by itself when its callback returns */
    /* Reported before the socket is removed, so s_http_delete finds were_callbacks_called set and
       reports nothing more. */
    s_report_error(client, ETIMEDOUT);
    client->closed_by_timeout = true;
    log_it(QEL_LOG_INFO, "Close %s sock %d type %d by timeout", es->remote_addr_str, es->socket, es->type);
    qel_events_socket_remove_and_delete_unsafe(es, true);
}

static bool s_timer_connect_check(void *arg)
{
    qel_events_socket_t *es = s_timer_target(arg);
    if (!es)
        return false;
    qel_client_http_t *client = es->owner;
    /* A socket no longer marked connecting ends the check without closing anything. */
    if (!(es->flags & QEL_SOCK_CONNECTING)) {
        debug_if(s_debug_more, QEL_LOG_DEBUG, "Socket %d is connected, close check timer", es->socket);
        return false;
    }
    log_it(QEL_LOG_WARNING, "Connecting timeout for request http://%s:%u/%s, possible network problems or host is down",
           client->uplink_addr, client->uplink_port, client->path ? client->path : "");
    s_close_by_timeout(es, client);
    return false;
}

static bool s_timer_read_check(void *arg)
{
    qel_events_socket_t *es = s_timer_target(arg);
    if (!es)
        return false;
    qel_client_http_t *client = es->owner;
    /* The limit is whole seconds: 5000 ms gives 5, and anything under 1000 ms gives 0, which
       closes at the first check. As last_read_time stays 0 until data arrives, the first check
       also closes a request that has read nothing yet. */
    time_t limit_s = (time_t)(atomic_load(&s_client_timeout_read_after_connect_ms) / 1000);
    /* Returning true keeps the timer running while data has arrived within the limit. */
    if (time(NULL) - client->last_read_time < limit_s)
        return true;
    log_it(QEL_LOG_WARNING,
           "Timeout for reading after connect for request http://%s:%u/%s, possible uplink is on heavy load or DPI "
           "between you",
           client->uplink_addr, client->uplink_port, client->path ? client->path : "");
    s_close_by_timeout(es, client);
    return false;
}

/* --- handlers run by the poll loop --- */

static void s_http_new(qel_events_socket_t *es, void *arg)
{
    (void)arg;
    qel_client_http_t *client = es->owner;
    /* Started here, on the worker, once the request is in its tables: it can't fire first. */
    if (client && !s_timer_start(client, atomic_load(&s_client_timeout_ms), s_timer_connect_check))
        log_it(QEL_LOG_ERROR,
               "Can't run timer on worker %u for esocket uuid %llu for timeout check during connection attempt ",
               client->worker->id, (unsigned long long)es->uuid);
}

static void s_http_connected(qel_events_socket_t *es)
{
    qel_client_http_t *client = es ? es->owner : NULL;
    if (!client || !client->worker) {
        log_it(QEL_LOG_ERROR, "Invalid arguments in s_http_connected");
        return;
    }
    log_it(QEL_LOG_INFO, "Remote address connected (%s:%u) with sock_id %d", client->uplink_addr, client->uplink_port,
           es->socket);
    /* The connect timer is replaced by the read timer before the request is written, so the two
       never run together. */
    s_timer_stop(client);
    if (!s_timer_start(client, atomic_load(&s_client_timeout_read_after_connect_ms), s_timer_read_check)) {
        log_it(QEL_LOG_ERROR, "Can't run timerfo after connection check on worker id %u", client->worker->id);
        s_report_error(client, EAGAIN);
        /* Closing is requested through the flag rather than done here; s_http_delete frees the
           client when the socket is deleted. */
        es->flags |= QEL_SOCK_SIGNAL_CLOSE;
        return;
    }
    /* The socket's output must accept the whole request in this one call; anything less counts as
       a failure. */
    if (qel_events_socket_write_unsafe(es, client->request, client->request_size) != client->request_size) {
        log_it(QEL_LOG_ERROR, "Can't create headers string or memory allocation error.");
        s_report_error(client, ENOMEM);
        es->flags |= QEL_SOCK_SIGNAL_CLOSE;
    }
}

static void s_http_read(qel_events_socket_t *es, void *arg)
{
    (void)arg;
    qel_client_http_t *client = es->owner;
    if (!client) {
        log_it(QEL_LOG_ERROR, "s_http_read: l_client_http is NULL!");
        /* Input is marked consumed even without a client. */
        es->buf_in_size = 0;
        return;
    }
    client->last_read_time = time(NULL);
    /* Each chunk goes to the reply parser and is then consumed; PENDING waits for more, and any
       other outcome closes the socket. */
    qel_http_outcome_t outcome = qel_http_reply_feed(&client->reply, es->buf_in, es->buf_in_size);
    es->buf_in_size = 0;
    if (outcome == QEL_HTTP_PENDING)
        return;
    es->flags |= QEL_SOCK_SIGNAL_CLOSE;
    if (outcome == QEL_HTTP_DONE) {
        s_deliver(client);
        return;
    }
    /* EMSGSIZE means the reply outgrew its buffer; other codes come from parsing. */
    if (client->reply.error == EMSGSIZE)
        log_it(QEL_LOG_ERROR, "s_http_read response_size(%zu) overfull!!!", client->reply.size);
    else
        log_it(QEL_LOG_ERROR, "Malformed reply from %s:%u: %s", client->uplink_addr, client->uplink_port,
               strerror(client->reply.error));
    s_report_error(client, client->reply.error);
}

static void s_http_error(qel_events_socket_t *es, int error)
{
    qel_client_http_t *client = es ? es->owner : NULL;
    if (!es) {
        log_it(QEL_LOG_ERROR, "Esocket is NULL for s_http_error");
        return;
    }
    if (!client) {
        log_it(QEL_LOG_ERROR, "s_http_write: l_client_http is NULL!");
        return;
    }
    const char *text = error == 110   ? "Connection timeout"
                       : error == 111 ? "Host is down"
                       : error == 113 ? "No route to host"
                       : error == 0   ? "Unknown Error"
                                      : strerror(error);
    if (es->flags & QEL_SOCK_CONNECTING)
        log_it(QEL_LOG_WARNING, "Socket %d connecting error: %s (code %d)", es->socket, text, error);
    else
        log_it(QEL_LOG_WARNING, "Socket %d error: %s (code %d)", es->socket, text, error);
    /* The raw socket error reaches error_callback, unless an outcome was already reported. */
    s_report_error(client, error);
    es->flags |= QEL_SOCK_SIGNAL_CLOSE;
}

static void s_http_delete(qel_events_socket_t *es, void *arg)
{
    (void)arg;
    if (!es) {
        log_it(QEL_LOG_ERROR, "Esocket is NULL for s_es_delete");
        return;
    }
    qel_client_http_t *client = es->owner;
    if (!client) {
        log_it(QEL_LOG_WARNING, "For some reasons internal object is NULL");
        return;
    }
    /* Reached on every deletion, including after a timeout or error; the reply is closed only when
       no outcome has been sent yet. */
    if (!client->were_callbacks_called) {
        qel_http_reply_t *reply = &client->reply;
        /* Closing the reply lets a body with no stated length and no chunks end at the disconnect
           and still be delivered. */
        if (qel_http_reply_close(reply) == QEL_HTTP_DONE) {
            if (reply->body_offset == reply->header_length && !reply->length_known && !reply->chunked)
                log_it(QEL_LOG_INFO,
                       "Remote server replied without no content length but we have the response %zd bytes size",
                       (ssize_t)reply->body_length);
            s_deliver(client);
        } else {
            switch (reply->error) {
            case QEL_HTTP_ERR_NO_REPLY:
                log_it(QEL_LOG_WARNING, "Remote server disconnected without reply");
                break;
            case QEL_HTTP_ERR_HEADERS_ONLY:
                log_it(QEL_LOG_INFO, "Remote server disconnected with reply. Body is empty, only headers are in");
                break;
            case QEL_HTTP_ERR_BODY_INCOMPLETE:
                log_it(QEL_LOG_WARNING,
                       "Remote server disconnected before he sends all data: %zd data in buffer when expected %zd",
                       (ssize_t)(reply->size - reply->header_length), (ssize_t)reply->content_length);
                break;
            default:
                break;
            }
            /* Every other close outcome reports the reply's own error code. */
            s_report_error(client, reply->error);
        }
    }
    /* Cleared before freeing, so a timer check that finds this socket sees it as ended. */
    es->owner = NULL;
    s_client_free(client);
}

/* --- set-up --- */

/* IPv4 only: a host whose first answer is IPv6 still reaches its IPv4 address. */
static int s_resolve_ipv4(const char *host, uint16_t port, void *addr_out)
{
    /* AF_INET hints make getaddrinfo return IPv4 addresses only, and the first one is used. */
    struct addrinfo hints = {.ai_family = AF_INET, .ai_socktype = SOCK_STREAM}, *found = NULL;
    char service[8];
    /* Eight bytes hold any port, up to "65535" plus a terminator. */
    snprintf(service, sizeof(service), "%u", port);
    errno = 0;
    /* getaddrinfo blocks this thread until the resolver answers. */
    int rc = getaddrinfo(host, service, &hints, &found);
    if (rc != 0 || !found) {
        /* System failures pass errno through; every other resolver failure becomes EHOSTUNREACH. */
        int err = rc == EAI_SYSTEM && errno ? errno : EHOSTUNREACH;
        if (found)
            freeaddrinfo(found);
        return err;
    }
    /* addr_out must hold ai_addrlen bytes, a struct sockaddr_in for IPv4. */
    memcpy(addr_out, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    return 0;
}

static qel_worker_t *s_pick_worker(qel_worker_t *worker)
{
    /* The given worker comes first, then this thread's worker, then one picked automatically once
       workers are set up; a worker that is not running gives NULL. */
    if (!worker)
        worker = qel_worker_current();
    if (!worker && qel_events_workers_init_status())
        worker = qel_events_worker_get_auto();
    return worker && atomic_load(&worker->state) == QEL_WORKER_RUNNING ? worker : NULL;
}

qel_client_http_t *qel_client_http_request_custom(qel_worker_t *worker, const char *host, uint16_t port,
                                                  const char *method, const char *content_type, const char *path,
                                                  const void *body, size_t body_size, char *cookie,
                                                  qel_client_http_callback_data_t response_callback,
                                                  qel_client_http_callback_error_t error_callback, void *callbacks_arg,
                                                  const char *custom_headers, bool over_ssl)
{
    int err = 0, fd = -1;
    qel_client_http_t *client = NULL;
    qel_events_socket_t *es = NULL;
    uint8_t *request = NULL;
    size_t request_size = 0;

    /* Every failure goes to fail, which frees what was made, calls error_callback with err and
       returns NULL. */
    if (over_ssl) {
        log_it(QEL_LOG_ERROR, "We have no SSL implementation but trying to create SSL connection!");
        err = EPROTONOSUPPORT;
        goto fail;
    }
    if (!(worker = s_pick_worker(worker))) {
        log_it(QEL_LOG_ERROR, "No running worker for request http://%s:%u/%s", host ? host : "", port,
               path ? path : "");
        err = EAGAIN;
        goto fail;
    }
    /* The request text is built and checked before any socket exists, so a refused request costs
       no descriptor; err comes back from the builder. */
    request = qel_client_http_request_build(method, host, path, content_type, cookie, custom_headers, body, body_size,
                                            &request_size, &err);
    if (!request) {
        log_it(QEL_LOG_ERROR, "Refused request for http://%s:%u: %s", host && !s_has_line_break(host) ? host : "?",
               port, strerror(err));
        goto fail;
    }
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err = errno;
        log_it(QEL_LOG_ERROR, "Error %d with socket create", err);
        goto fail;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        err = errno;
        log_it(QEL_LOG_ERROR, "Error %d can't get socket flags", err);
        goto fail;
    }
    /* Non-blocking, so connect returns at once with EINPROGRESS and the worker learns the outcome
       through the connected or error handler. */
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        err = errno;
        log_it(QEL_LOG_ERROR, "Error %d can't set socket flags", err);
        goto fail;
    }
    qel_events_socket_callbacks_t callbacks = {.connected_callback = s_http_connected,
                                               .new_callback = s_http_new,
                                               .delete_callback = s_http_delete,
                                               .read_callback = s_http_read,
                                               .error_callback = s_http_error};
    es = qel_events_socket_wrap_no_add(fd, &callbacks);
    client = calloc(1, sizeof(*client));
    /* Any of these failing ends in ENOMEM. */
    if (!es || !client || qel_http_reply_init(&client->reply, QEL_HTTP_REPLY_CAPACITY) != 0 ||
        !(client->method = strdup(method)) || !(client->path = strdup(path ? path : ""))) {
        log_it_alloc_error();
        err = ENOMEM;
        goto fail;
    }
    fd = -1; /* the event socket owns it now */
    debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Created client request socket %d", es->socket);
    client->response_callback = response_callback;
    client->error_callback = error_callback;
    client->callbacks_arg = callbacks_arg;
    client->request = request;
    client->request_size = request_size;
    request = NULL;
    /* The host is copied for log lines, cut to QEL_CLIENT_HTTP_HOST_MAX characters if longer. */
    snprintf(client->uplink_addr, sizeof(client->uplink_addr), "%s", host);
    client->uplink_port = port;
    client->worker = worker;
    client->esocket = es;

    err = s_resolve_ipv4(host, port, es->addr_storage);
    if (err) {
        log_it(QEL_LOG_ERROR, "Wrong remote address '%s : %u'", host, port);
        goto fail;
    }
    snprintf(es->remote_addr_str, sizeof(es->remote_addr_str), "%s", host);
    es->remote_port = port;
    es->type = QEL_SOCK_TYPE_CLIENT;
    /* Both flags are set before connect, whichever way it finishes. */
    es->flags |= QEL_SOCK_CONNECTING | QEL_SOCK_READY_TO_WRITE;
    /* On a non-blocking socket EINPROGRESS is the normal answer; only other errors fail. */
    if (connect(es->socket, (struct sockaddr *)es->addr_storage, sizeof(struct sockaddr_in)) != 0) {
        if (errno != EINPROGRESS) {
            err = errno;
            log_it(QEL_LOG_ERROR, "Connecting error: \"%s\" (code %d)", strerror(err), err);
            goto fail;
        }
        debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Connecting to %s:%u", host, port);
    } else {
        debug_if(g_debug_reactor, QEL_LOG_DEBUG, "Connected momentaly with %s:%u!", host, port);
    }
    /* The owner is set only after the set-up steps that can fail, leaving just the hand-over to
       the worker. */
    es->owner = client;
    /* The cookie is taken over: it is freed here on success and at fail otherwise, so the caller
       passes a heap copy or NULL. */
    free(cookie);
    cookie = NULL;
    if (qel_worker_add_events_socket(worker, es) != 0) {
        /* Not handed over: nothing on the worker knows it. */
        es->owner = NULL;
        err = EAGAIN;
        goto fail;
    }
    return client;

fail:
    /* With es->owner NULL, s_http_delete returns at once, and the client is freed just below
       instead. */
    if (es)
        qel_events_socket_delete_unsafe(es, true);
    else if (fd >= 0)
        close(fd);
    if (client) {
        qel_http_reply_free(&client->reply);
        free(client->request);
        free(client->method);
        free(client->path);
        free(client);
    }
    free(request);
    free(cookie);
    /* error_callback runs even for failures before any client existed, on the calling thread. */
    if (error_callback)
        error_callback(err, callbacks_arg);
    return NULL;
}

qel_client_http_t *qel_client_http_request(qel_worker_t *worker, const char *host, uint16_t port, const char *method,
                                           const char *content_type, const char *path, const void *body,
                                           size_t body_size, char *cookie,
                                           qel_client_http_callback_data_t response_callback,
                                           qel_client_http_callback_error_t error_callback, void *callbacks_arg,
                                           const char *custom_headers)
{
    return qel_client_http_request_custom(worker, host, port, method, content_type, path, body, body_size, cookie,
                                          response_callback, error_callback, callbacks_arg, custom_headers, false);
}

/* Ends a request with no callback at all: the delete callback and owner are cleared first, so
   s_http_delete never runs and the client is freed here. */
void qel_client_http_close_unsafe(qel_client_http_t *client)
{
    if (!client) {
        log_it_sanity_error();
        return;
    }
    qel_events_socket_t *es = client->esocket;
    es->callbacks.delete_callback = NULL;
    es->owner = NULL;
    qel_events_socket_remove_and_delete_unsafe(es, true);
    s_client_free(client);
}
