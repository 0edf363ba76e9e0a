/* The HTTP client's reply parser: header block, length, chunked bodies and outcomes. */
#include "qel_http_reply.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* A chunk-size line (with extensions) or a trailer line longer than this is refused. */
#define CHUNK_LINE_MAX 1024
/* Caps the length of the first word of the reply; a longer word, or one not starting with "HTTP/",
   gives status 0. */
#define STATUS_WORD_MAX 15

/* CHUNK_SIZE reads a size line, CHUNK_DATA counts body bytes left in place, CHUNK_DATA_END expects
   the CRLF after the data, and CHUNK_TRAILER drops trailer lines until an empty one. */
enum { CHUNK_SIZE, CHUNK_DATA, CHUNK_DATA_END, CHUNK_TRAILER };

int qel_http_reply_init(qel_http_reply_t *reply, size_t capacity)
{
    memset(reply, 0, sizeof(*reply));
    /* One byte beyond capacity so a zero byte can always follow the content, even when the buffer
       is full. */
    reply->buf = calloc(1, capacity + 1);
    if (!reply->buf)
        return -1;
    reply->capacity = capacity;
    return 0;
}

void qel_http_reply_free(qel_http_reply_t *reply)
{
    free(reply->buf);
    /* Clearing the pointer makes a second call free a null pointer, which does nothing. */
    reply->buf = NULL;
}

static qel_http_outcome_t s_fail(qel_http_reply_t *reply, int error)
{
    reply->outcome = QEL_HTTP_FAILED;
    reply->error = error;
    return reply->outcome;
}

/* The status is taken from the header block here, so bytes after it cannot alter it. */
static qel_http_outcome_t s_done(qel_http_reply_t *reply, size_t offset, size_t length)
{
    reply->outcome = QEL_HTTP_DONE;
    reply->status = qel_http_reply_status(reply);
    reply->body_offset = offset;
    reply->body_length = length;
    return reply->outcome;
}

static const uint8_t *s_find(const uint8_t *data, size_t size, const char *needle)
{
    return memmem(data, size, needle, strlen(needle));
}

int qel_http_reply_status(const qel_http_reply_t *reply)
{
    /* Only the header block counts once it is known: what follows must not change it. */
    const uint8_t *p = reply->buf, *end = reply->buf + (reply->headers_found ? reply->header_length : reply->size);
    /* Skips leading whitespace, checks that the first word is "HTTP/..." of 5 to 15 bytes, then
       reads the digits after it: "HTTP/1.1 404 Not Found" yields 404. */
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        p++;
    const uint8_t *word = p;
    while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
        p++;
    size_t word_length = (size_t)(p - word);
    if (word_length > STATUS_WORD_MAX || word_length < 5 || memcmp(word, "HTTP/", 5) != 0)
        return 0;
    while (p < end && (*p == ' ' || *p == '\t'))
        p++;
    int status = 0, digits = 0;
    /* At most 9 digits, so the value stays below 1,000,000,000 and fits an int. */
    while (p < end && *p >= '0' && *p <= '9' && digits < 9) {
        status = status * 10 + (*p - '0');
        p++, digits++;
    }
    return digits ? status : 0;
}

static bool s_name_is(const uint8_t *name, size_t length, const char *expected)
{
    /* The exact length is required, so a longer name sharing the prefix, such as
       "Content-Lengths", does not match. */
    return length == strlen(expected) && strncasecmp((const char *)name, expected, length) == 0;
}

static void s_trim(const uint8_t **start, const uint8_t **end)
{
    while (*start < *end && (**start == ' ' || **start == '\t'))
        (*start)++;
    while (*end > *start && ((*end)[-1] == ' ' || (*end)[-1] == '\t'))
        (*end)--;
}

/* Reads the length and transfer coding from the header block; 0 or EBADMSG. */
static int s_parse_headers(qel_http_reply_t *reply)
{
    /* header_length ends with CRLFCRLF; stopping two bytes early leaves every header line ending
       in CRLF. The first search skips the status line. */
    const uint8_t *block_end = reply->buf + reply->header_length - 2; /* keeps the last line's CRLF */
    const uint8_t *line = s_find(reply->buf, (size_t)(block_end - reply->buf), "\r\n");
    bool seen_length = false;
    /* Stops when the CRLF found is the one ending the last line. */
    while (line && line + 2 < block_end) {
        line += 2;
        const uint8_t *line_end = s_find(line, (size_t)(block_end - line), "\r\n");
        if (!line_end)
            line_end = block_end;
        /* A line without a colon is skipped. */
        const uint8_t *colon = memchr(line, ':', (size_t)(line_end - line));
        if (colon) {
            const uint8_t *name = line, *name_end = colon, *value = colon + 1, *value_end = line_end;
            s_trim(&name, &name_end);
            s_trim(&value, &value_end);
            if (s_name_is(name, (size_t)(name_end - name), "Content-Length")) {
                if (value == value_end)
                    return EBADMSG;
                uint64_t length = 0;
                for (const uint8_t *p = value; p < value_end; p++) {
                    /* The bound guarantees length * 10 + 9 cannot overflow. */
                    if (*p < '0' || *p > '9' || length > (UINT64_MAX - 9) / 10)
                        return EBADMSG;
                    length = length * 10 + (uint64_t)(*p - '0');
                }
                /* Repeated Content-Length headers must all carry the same value. */
                if (seen_length && length != reply->content_length)
                    return EBADMSG;
                seen_length = true;
                reply->content_length = length;
            } else if (s_name_is(name, (size_t)(name_end - name), "Transfer-Encoding")) {
                /* Only a value of exactly "chunked" (any case) is taken; a list of codings is
                   refused. */
                if (!s_name_is(value, (size_t)(value_end - value), "chunked"))
                    return EBADMSG; /* a coding we can't undo */
                reply->chunked = true;
            }
        }
        line = line_end;
    }
    /* Both framings at once leave the body's end open to two readings. */
    if (seen_length && reply->chunked)
        return EBADMSG;
    reply->length_known = seen_length;
    return 0;
}

/* Removes count bytes at offset, keeping the zero byte after the content. */
static void s_cut(qel_http_reply_t *reply, size_t offset, size_t count)
{
    /* Requires offset + count <= size; the moved range includes everything up to the end of the
       content. */
    memmove(reply->buf + offset, reply->buf + offset + count, reply->size - offset - count);
    reply->size -= count;
    reply->buf[reply->size] = 0;
}

static qel_http_outcome_t s_chunk_step(qel_http_reply_t *reply)
{
    /* Decodes in place: decoded body bytes sit right after the header block and raw is where
       undecoded input starts. Size lines, CRLFs and trailers are cut out, so on success the body
       is contiguous at header_length, decoded bytes long. */
    for (;;) {
        size_t raw = reply->header_length + reply->decoded;
        const uint8_t *p = reply->buf + raw;
        size_t avail = reply->size - raw;
        switch (reply->chunk_state) {
        case CHUNK_SIZE:
        case CHUNK_TRAILER: {
            const uint8_t *eol = s_find(p, avail, "\r\n");
            if (!eol)
                return avail > CHUNK_LINE_MAX ? s_fail(reply, EBADMSG) : QEL_HTTP_PENDING;
            size_t line = (size_t)(eol - p) + 2;
            if (line - 2 > CHUNK_LINE_MAX)
                return s_fail(reply, EBADMSG);
            if (reply->chunk_state == CHUNK_TRAILER) {
                s_cut(reply, raw, line);
                /* A bare CRLF (line of 2) ends the trailer and the message. */
                if (line == 2)
                    return s_done(reply, reply->header_length, reply->decoded);
                continue;
            }
            uint64_t value = 0;
            const uint8_t *q = p;
            for (; q < eol; q++) {
                int digit;
                if (*q >= '0' && *q <= '9')
                    digit = *q - '0';
                else if (*q >= 'a' && *q <= 'f')
                    digit = *q - 'a' + 10;
                else if (*q >= 'A' && *q <= 'F')
                    digit = *q - 'A' + 10;
                else
                    break;
                /* Checked before the shift so four more bits cannot overflow. */
                if (value > (UINT64_MAX >> 4))
                    return s_fail(reply, EBADMSG);
                value = (value << 4) | (uint64_t)digit;
            }
            if (q == p)
                return s_fail(reply, EBADMSG);
            while (q < eol && (*q == ' ' || *q == '\t'))
                q++;
            /* After the digits and optional blanks only a ';' extension may follow; it is cut
               along with the line. */
            if (q < eol && *q != ';')
                return s_fail(reply, EBADMSG);
            /* The bound is the room left for decoded data: with capacity 1000, header block 200
               and 700 decoded, chunks up to 100 bytes are accepted. */
            if (value > reply->capacity - reply->header_length - reply->decoded)
                return s_fail(reply, EBADMSG); /* a chunk that can't fit is treated as bad framing */
            s_cut(reply, raw, line);
            reply->chunk_left = value;
            /* A zero-size chunk is the last one and leads to the trailer. */
            reply->chunk_state = value ? CHUNK_DATA : CHUNK_TRAILER;
            break;
        }
        case CHUNK_DATA: {
            /* Data bytes are not moved, only counted as decoded. */
            size_t take = avail < reply->chunk_left ? avail : (size_t)reply->chunk_left;
            reply->decoded += take;
            reply->chunk_left -= take;
            if (reply->chunk_left)
                return QEL_HTTP_PENDING;
            reply->chunk_state = CHUNK_DATA_END;
            break;
        }
        case CHUNK_DATA_END:
            if (avail < 2)
                return QEL_HTTP_PENDING;
            if (p[0] != '\r' || p[1] != '\n')
                return s_fail(reply, EBADMSG);
            s_cut(reply, raw, 2);
            reply->chunk_state = CHUNK_SIZE;
            break;
        }
    }
}

/* Replies with these statuses end at the header block whatever their length headers say. */
static bool s_has_no_body(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

static qel_http_outcome_t s_process(qel_http_reply_t *reply)
{
    if (!reply->headers_found) {
        size_t from = reply->scan_from;
        const uint8_t *end = s_find(reply->buf + from, reply->size - from, "\r\n\r\n");
        if (!end) {
            /* Resumes 3 bytes before the old end so a terminator split across feeds is still
               found: size 10 without a match resumes at 7. */
            reply->scan_from = reply->size > 3 ? reply->size - 3 : 0;
            return QEL_HTTP_PENDING;
        }
        reply->header_length = (size_t)(end - reply->buf) + 4;
        reply->headers_found = true;
        int rc = s_parse_headers(reply);
        if (rc != 0)
            return s_fail(reply, rc);
        if (s_has_no_body(qel_http_reply_status(reply)))
            return s_done(reply, reply->header_length, 0);
        /* A declared body too large for the buffer is refused as soon as the headers are read. */
        if (reply->length_known && reply->content_length > reply->capacity - reply->header_length)
            return s_fail(reply, EMSGSIZE);
    }
    if (reply->chunked)
        return s_chunk_step(reply);
    /* Bytes past content_length stay in the buffer but are not part of the body. */
    if (reply->length_known && reply->size - reply->header_length >= reply->content_length)
        return s_done(reply, reply->header_length, (size_t)reply->content_length);
    /* With neither framing, the body ends only at qel_http_reply_close. */
    return QEL_HTTP_PENDING;
}

qel_http_outcome_t qel_http_reply_feed(qel_http_reply_t *reply, const void *data, size_t size)
{
    const uint8_t *bytes = data;
    /* Copies as much as fits and processes after each copy; chunked decoding frees room by cutting
       framing, so the loop can go on. Input after a final outcome is ignored. */
    while (reply->outcome == QEL_HTTP_PENDING && size) {
        size_t room = reply->capacity - reply->size;
        /* A full buffer with the reply still pending fails with EMSGSIZE. */
        if (!room)
            return s_fail(reply, EMSGSIZE);
        size_t take = size < room ? size : room;
        memcpy(reply->buf + reply->size, bytes, take);
        reply->size += take;
        reply->buf[reply->size] = 0;
        bytes += take;
        size -= take;
        s_process(reply);
    }
    return reply->outcome;
}

/* Called at the end of the stream: settles a pending reply from what has arrived, and leaves a
   final outcome unchanged. */
qel_http_outcome_t qel_http_reply_close(qel_http_reply_t *reply)
{
    if (reply->outcome != QEL_HTTP_PENDING)
        return reply->outcome;
    if (!reply->size)
        return s_fail(reply, QEL_HTTP_ERR_NO_REPLY);
    if (!reply->headers_found) /* no header block: everything is the body */
        return reply->size == reply->capacity ? s_fail(reply, EMSGSIZE) : s_done(reply, 0, reply->size);
    if (reply->chunked || reply->length_known)
        return s_fail(reply, QEL_HTTP_ERR_BODY_INCOMPLETE);
    if (reply->size == reply->header_length)
        return s_fail(reply, QEL_HTTP_ERR_HEADERS_ONLY);
    return s_done(reply, reply->header_length, reply->size - reply->header_length);
}
