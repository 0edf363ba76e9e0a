/*
 * qel_client_http: a non-blocking HTTP/1.1 client over plain TCP (IPv4) on the reactor's
 * workers. A request is one event socket on one worker, guarded by a connect and a read
 * timer; the reply is gathered in one 65536-byte buffer.
 *
 * Every request ends in exactly one callback: the response callback (body valid only
 * during the call) or the error callback with an errno value (110 for the connect and read
 * time-outs) or -6 (body cut short), -7 (headers only), -8 (closed without reply). Both run
 * on the worker thread, except set-up failures, which call the error callback on the
 * calling thread before qel_client_http_request returns null, and a request that never
 * reached its worker because the worker's queue stayed full until its drain thread gave up,
 * which gets ECANCELED on that drain thread. Callbacks must not block and must not call
 * qel_client_http_close_unsafe on their own request.
 *
 * Set-up refuses with the error callback: a TLS request (EPROTONOSUPPORT, never sent in
 * clear), CR or LF in method, host, path, content type or cookie, a GET body that is not
 * plain query text, and custom headers that are not complete "Name: value\r\n" lines
 * (EINVAL), header lines over the 1023-character block (EMSGSIZE), and a request made
 * while no worker runs (EAGAIN).
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "qel_http_reply.h"
#include "qel_io_atomic.h"
#include "qel_timerfd.h"
#include "qel_worker.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_CLIENT_HTTP_HEADERS_BLOCK 1024
#define QEL_CLIENT_HTTP_HOST_MAX 256

typedef int http_status_code;

typedef void (*qel_client_http_callback_data_t)(void *body, size_t size, void *arg, http_status_code status);
typedef void (*qel_client_http_callback_error_t)(int code, void *arg);

/* The request record, the worker's own: callers hold only a handle to it (see below). */
typedef struct qel_client_http qel_client_http_t;

int qel_client_http_init(void);
void qel_client_http_deinit(void);
uint64_t qel_client_http_get_connect_timeout_ms(void);
void qel_client_http_set_connect_timeout_ms(uint64_t timeout_ms);
uint64_t qel_client_http_get_read_timeout_ms(void);

/*
 * Returns a handle the caller never dereferences (the record type is opaque): non-null when
 * the request was handed to a worker, null when it failed during set-up (its error callback
 * has then run). The worker frees the record as soon as the request has ended, which may be
 * before this call returns, so the handle says nothing once the call is over; the request's
 * outcome comes only through its callbacks. The cookie is taken over (freed) in every case.
 */
qel_client_http_t *qel_client_http_request(qel_worker_t *worker, const char *host, uint16_t port, const char *method,
                                           const char *content_type, const char *path, const void *body,
                                           size_t body_size, char *cookie,
                                           qel_client_http_callback_data_t response_callback,
                                           qel_client_http_callback_error_t error_callback, void *callbacks_arg,
                                           const char *custom_headers);
qel_client_http_t *qel_client_http_request_custom(qel_worker_t *worker, const char *host, uint16_t port,
                                                  const char *method, const char *content_type, const char *path,
                                                  const void *body, size_t body_size, char *cookie,
                                                  qel_client_http_callback_data_t response_callback,
                                                  qel_client_http_callback_error_t error_callback, void *callbacks_arg,
                                                  const char *custom_headers, bool over_ssl);
/* On the request's worker, while the request is still open (before its outcome callback):
 * ends it without any callback. */
void qel_client_http_close_unsafe(qel_client_http_t *client);

/*
 * Builds the request bytes. Returns a new buffer (*size_out bytes), or null with
 * *error_out set to EINVAL, EMSGSIZE or ENOMEM.
 */
uint8_t *qel_client_http_request_build(const char *method, const char *host, const char *path, const char *content_type,
                                       const char *cookie, const char *custom_headers, const void *body,
                                       size_t body_size, size_t *size_out, int *error_out);

#ifdef __cplusplus
}
#endif
