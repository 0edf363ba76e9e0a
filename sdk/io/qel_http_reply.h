/*
 * qel_http_reply: the HTTP client's reply parser, without I/O. Bytes are fed as they come
 * (in any split) into one fixed buffer; the first outcome is final:
 *   done    the body lies at buf + body_offset, body_length bytes (a chunked body is
 *           decoded in place), with the status of the first line (0 when it is not
 *           "HTTP/..." followed by a number);
 *   failed  error holds the code: EMSGSIZE (the reply can't fit), EBADMSG (malformed
 *           length, chunk framing, or a chunk larger than the room left), or at close -6 (body cut short), -7 (headers only),
 *           -8 (nothing received).
 * A length header is recognised only inside the header block, in any letter case, with
 * digits only; 1xx, 204 and 304 replies have no body. The buffer always keeps a zero
 * byte after its content.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_HTTP_REPLY_CAPACITY 65536

#define QEL_HTTP_ERR_BODY_INCOMPLETE (-6)
#define QEL_HTTP_ERR_HEADERS_ONLY (-7)
#define QEL_HTTP_ERR_NO_REPLY (-8)

typedef enum qel_http_outcome { QEL_HTTP_PENDING = 0, QEL_HTTP_DONE = 1, QEL_HTTP_FAILED = 2 } qel_http_outcome_t;

typedef struct qel_http_reply {
    uint8_t *buf; /* capacity + 1 bytes */
    size_t size;
    size_t capacity;
    size_t scan_from; /* where the search for the header end resumes */
    size_t header_length;
    bool headers_found;
    bool length_known;
    uint64_t content_length;
    bool chunked;
    int chunk_state;
    uint64_t chunk_left;
    size_t decoded; /* chunked: body bytes decoded so far, right after the headers */
    int status;
    qel_http_outcome_t outcome;
    int error;
    size_t body_offset;
    size_t body_length;
} qel_http_reply_t;

/* 0, or -1 when the buffer can't be allocated. */
int qel_http_reply_init(qel_http_reply_t *reply, size_t capacity);
void qel_http_reply_free(qel_http_reply_t *reply);
qel_http_outcome_t qel_http_reply_feed(qel_http_reply_t *reply, const void *data, size_t size);
/* The peer closed the connection. */
qel_http_outcome_t qel_http_reply_close(qel_http_reply_t *reply);
/* The status of the reply's first line, from what is buffered. */
int qel_http_reply_status(const qel_http_reply_t *reply);

#ifdef __cplusplus
}
#endif
