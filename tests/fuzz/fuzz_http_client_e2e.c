/* The HTTP client end to end: the reply bytes come from a loopback peer through a running
 * worker, in the fuzzer's pieces, and the peer then closes. The request must end in exactly
 * one outcome, the same one the reply parser gives for the whole reply.
 *
 * Input: as fuzz_http_reply (a flags byte, two bytes per split point, the reply); the peer
 * always closes at the end. Slower than the parser target: each input is one connection. */
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "qel_client_http.h"
#include "qel_events.h"

typedef struct outcome {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int count;
    bool ok;
    int code;
    int status;
    size_t size;
    uint8_t *body;
} outcome_t;

static int s_listener = -1;
static uint16_t s_port;

static void s_check(bool ok)
{
    if (!ok)
        abort();
}

static void s_on_response(void *body, size_t size, void *arg, http_status_code status)
{
    outcome_t *out = arg;
    pthread_mutex_lock(&out->mutex);
    if (!out->count++) {
        out->ok = true;
        out->status = status;
        out->size = size;
        out->body = malloc(size + 1);
        memcpy(out->body, body, size);
    }
    pthread_cond_broadcast(&out->cond);
    pthread_mutex_unlock(&out->mutex);
}

static void s_on_error(int code, void *arg)
{
    outcome_t *out = arg;
    pthread_mutex_lock(&out->mutex);
    if (!out->count++)
        out->code = code;
    pthread_cond_broadcast(&out->cond);
    pthread_mutex_unlock(&out->mutex);
}

static void s_round_trip_cb(void *arg)
{
    outcome_t *flag = arg;
    pthread_mutex_lock(&flag->mutex);
    flag->count = 1;
    pthread_cond_broadcast(&flag->cond);
    pthread_mutex_unlock(&flag->mutex);
}

/* Waits until out->count is at least one; false after 10 s. */
static bool s_wait(outcome_t *out)
{
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 10;
    pthread_mutex_lock(&out->mutex);
    int rc = 0;
    while (!out->count && rc == 0)
        rc = pthread_cond_timedwait(&out->cond, &out->mutex, &deadline);
    bool done = out->count > 0;
    pthread_mutex_unlock(&out->mutex);
    return done;
}

static void s_outcome_init(outcome_t *out)
{
    memset(out, 0, sizeof(*out));
    pthread_mutex_init(&out->mutex, NULL);
    pthread_cond_init(&out->cond, NULL);
}

static void s_outcome_free(outcome_t *out)
{
    free(out->body);
    pthread_cond_destroy(&out->cond);
    pthread_mutex_destroy(&out->mutex);
}

int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    /* Workers may run with SCHED_FIFO here: a runaway one is stopped by the kernel. */
    struct rlimit limit = {5000000, 6000000};
    setrlimit(RLIMIT_RTTIME, &limit);
    s_check(qel_events_init(1, 0) == 0 && qel_events_start() == 0);
    s_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t len = sizeof(addr);
    s_check(bind(s_listener, (struct sockaddr *)&addr, sizeof(addr)) == 0 && listen(s_listener, 16) == 0 &&
            getsockname(s_listener, (struct sockaddr *)&addr, &len) == 0);
    s_port = ntohs(addr.sin_port);
    return 0;
}

static int s_accept(void)
{
    struct pollfd pfd = {.fd = s_listener, .events = POLLIN};
    s_check(poll(&pfd, 1, 5000) == 1);
    int fd = accept(s_listener, NULL, NULL);
    s_check(fd >= 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    /* The whole request is read first, so that closing sends a FIN, not a reset. */
    char request[4096];
    size_t got = 0;
    while (got < sizeof(request) - 1) {
        pfd = (struct pollfd){.fd = fd, .events = POLLIN};
        if (poll(&pfd, 1, 5000) != 1)
            break;
        ssize_t n = recv(fd, request + got, sizeof(request) - 1 - got, 0);
        if (n <= 0)
            break;
        got += (size_t)n;
        request[got] = 0;
        if (strstr(request, "\r\n\r\n"))
            break;
    }
    return fd;
}

static void s_send(int fd, const uint8_t *data, size_t size)
{
    while (size) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return; /* the client may have finished and closed already */
        data += n;
        size -= (size_t)n;
    }
}

static int s_cmp(const void *a, const void *b)
{
    size_t x = *(const size_t *)a, y = *(const size_t *)b;
    return x < y ? -1 : x > y;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 80000)
        return 0;
    if (s_listener < 0)
        LLVMFuzzerInitialize(NULL, NULL);
    size_t cut_count = (data[0] >> 1) & 7;
    if (size < 1 + 2 * cut_count)
        return 0;
    const uint8_t *reply = data + 1 + 2 * cut_count;
    size_t reply_size = size - 1 - 2 * cut_count;
    size_t cuts[8];
    for (size_t i = 0; i < cut_count; i++)
        cuts[i] = reply_size ? ((size_t)data[1 + 2 * i] | ((size_t)data[2 + 2 * i] << 8)) % (reply_size + 1) : 0;
    qsort(cuts, cut_count, sizeof(cuts[0]), s_cmp);
    cuts[cut_count] = reply_size;

    outcome_t out;
    s_outcome_init(&out);
    qel_client_http_request(NULL, "127.0.0.1", s_port, "GET", NULL, "f", NULL, 0, NULL, s_on_response, s_on_error, &out,
                            NULL);
    int fd = s_accept();
    size_t from = 0;
    for (size_t i = 0; i <= cut_count; i++) {
        s_send(fd, reply + from, cuts[i] - from);
        from = cuts[i];
    }
    close(fd);
    s_check(s_wait(&out));
    /* One more pass of the worker: no second outcome may follow. */
    outcome_t pass;
    s_outcome_init(&pass);
    s_check(qel_worker_exec_callback_on(qel_events_worker_get(0), s_round_trip_cb, &pass) == 0 && s_wait(&pass));
    s_outcome_free(&pass);
    s_check(out.count == 1);

    qel_http_reply_t expected;
    s_check(qel_http_reply_init(&expected, QEL_HTTP_REPLY_CAPACITY) == 0);
    qel_http_reply_feed(&expected, reply, reply_size);
    qel_http_reply_close(&expected);
    if (expected.outcome == QEL_HTTP_DONE) {
        s_check(out.ok && out.status == expected.status && out.size == expected.body_length);
        s_check(!memcmp(out.body, expected.buf + expected.body_offset, out.size));
    } else {
        s_check(!out.ok && out.code == expected.error);
    }
    qel_http_reply_free(&expected);
    s_outcome_free(&out);
    return 0;
}
