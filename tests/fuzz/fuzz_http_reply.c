/* HTTP reply parser: the same bytes give the same outcome whole or split at any points,
 * the first outcome is final, and a delivered body lies inside the buffer.
 *
 * Input: a flags byte (bit 0: the peer closes at the end; bits 1-3: number of split
 * points; bit 4: a 256-byte buffer instead of the full one), then two bytes per split
 * point, then the reply. */
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qel_http_reply.h"

static void s_check(bool ok)
{
    if (!ok)
        abort();
}

static int s_cmp(const void *a, const void *b)
{
    size_t x = *(const size_t *)a, y = *(const size_t *)b;
    return x < y ? -1 : x > y;
}

static void s_run(qel_http_reply_t *reply, size_t capacity, const uint8_t *data, size_t size, const size_t *cuts,
                  size_t cut_count, bool close_at_end)
{
    s_check(qel_http_reply_init(reply, capacity) == 0);
    size_t from = 0;
    qel_http_outcome_t first = QEL_HTTP_PENDING;
    for (size_t i = 0; i <= cut_count; i++) {
        size_t to = i < cut_count ? cuts[i] : size;
        qel_http_outcome_t outcome = qel_http_reply_feed(reply, data + from, to - from);
        if (first != QEL_HTTP_PENDING)
            s_check(outcome == first); /* final once reached */
        first = outcome;
        from = to;
    }
    if (close_at_end) {
        qel_http_outcome_t outcome = qel_http_reply_close(reply);
        s_check(first == QEL_HTTP_PENDING || outcome == first);
    }
    s_check(reply->size <= reply->capacity && reply->buf[reply->size] == 0);
    if (reply->outcome == QEL_HTTP_DONE) {
        s_check(reply->body_offset <= reply->size && reply->body_length <= reply->size - reply->body_offset);
        if (reply->length_known && !reply->chunked && reply->body_offset == reply->header_length && reply->body_length)
            s_check(reply->body_length == reply->content_length);
    }
    if (reply->outcome == QEL_HTTP_FAILED)
        s_check(reply->error != 0);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1 << 17))
        return 0;
    uint8_t flags = data[0];
    size_t cut_count = (flags >> 1) & 7;
    if (size < 1 + 2 * cut_count)
        return 0;
    const uint8_t *reply_bytes = data + 1 + 2 * cut_count;
    size_t reply_size = size - 1 - 2 * cut_count;
    size_t cuts[7];
    for (size_t i = 0; i < cut_count; i++) {
        size_t at = (size_t)data[1 + 2 * i] | ((size_t)data[2 + 2 * i] << 8);
        cuts[i] = reply_size ? at % (reply_size + 1) : 0;
    }
    qsort(cuts, cut_count, sizeof(cuts[0]), s_cmp);
    size_t capacity = (flags & 0x10) ? 256 : QEL_HTTP_REPLY_CAPACITY;
    bool close_at_end = flags & 1;

    qel_http_reply_t whole, split;
    s_run(&whole, capacity, reply_bytes, reply_size, NULL, 0, close_at_end);
    s_run(&split, capacity, reply_bytes, reply_size, cuts, cut_count, close_at_end);
    s_check(whole.outcome == split.outcome && whole.error == split.error);
    if (whole.outcome == QEL_HTTP_DONE) {
        s_check(whole.status == split.status && whole.body_length == split.body_length);
        s_check(!memcmp(whole.buf + whole.body_offset, split.buf + split.body_offset, whole.body_length));
    }
    qel_http_reply_free(&whole);
    qel_http_reply_free(&split);
    return 0;
}
