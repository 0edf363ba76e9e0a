/*
 * Growable text builder over a heap buffer whose size s_expand keeps at a power of two via
 * s_nearest_power, with every editing function ending by rewriting the terminator at str[len]. All
 * insertion (append, prepend, single characters, UTF-8 code points, printf output) goes through
 * qel_string_insert_len, which also accepts source text lying inside the builder's own buffer.
 * Overwrite, erase, truncate and set_size change len directly. Rejected arguments and failed
 * growth log an error and leave the builder unchanged, and functions return the builder so calls
 * can be chained.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_strfuncs.h"
#include "qel_string.h"

#define LOG_TAG "qel_string"

/* Smallest power of two >= n; beyond half the address space, the largest size. */
static size_t s_nearest_power(size_t n)
{
    /* Above SIZE_MAX / 2 + 1 no power of two fits in size_t, so SIZE_MAX is returned; otherwise n
       5 yields 8 and n 8 stays 8. */
    if (n > SIZE_MAX / 2 + 1)
        return SIZE_MAX;
    size_t size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

/*
 * Makes room for extra more bytes. Returns 0, or -1 (builder unchanged) when the size
 * would overflow or memory runs out.
 */
static int s_expand(qel_string *b, size_t extra)
{
    /* The strict comparison keeps a byte for the terminator: with len 5 and allocated_len 8, 2
       more bytes fit in place, but 3 more need 9 bytes and round up to 16. */
    if (b->len + extra < b->allocated_len && extra < SIZE_MAX - b->len)
        return 0;
    /* Rejects growth where len + extra + 1 would wrap. */
    if (extra >= SIZE_MAX - b->len) {
        log_it_sanity_error();
        return -1;
    }
    size_t size = s_nearest_power(b->len + extra + 1);
    /* realloc keeps the existing text; on failure the old buffer and sizes remain valid. */
    char *grown = realloc(b->str, size);
    if (!grown) {
        log_it_alloc_error();
        return -1;
    }
    b->str = grown;
    b->allocated_len = size;
    return 0;
}

qel_string *qel_string_sized_new(size_t n)
{
    /* Refuses sizes where n + 1 would not fit. */
    if (n >= SIZE_MAX - 1) {
        log_it_sanity_error();
        return NULL;
    }
    qel_string *b = calloc(1, sizeof(*b));
    if (!b) {
        log_it_alloc_error();
        return NULL;
    }
    /* At least 2 bytes of text plus the terminator, rounded up to a power of two: n 0 gives 4 and
       n 10 gives 16. */
    b->allocated_len = s_nearest_power((n < 2 ? 2 : n) + 1);
    b->str = malloc(b->allocated_len);
    if (!b->str) {
        log_it_alloc_error();
        free(b);
        return NULL;
    }
    b->str[0] = '\0';
    return b;
}

qel_string *qel_string_new(const char *text)
{
    /* NULL and "" both give an empty builder with a 4-byte buffer. */
    if (!text || !*text)
        return qel_string_sized_new(2);
    size_t len = strlen(text);
    qel_string *b = qel_string_sized_new(len + 2);
    if (b)
        qel_string_append_len(b, text, (ssize_t)len);
    return b;
}

qel_string *qel_string_new_len(const char *text, ssize_t n)
{
    if (n < 0)
        return qel_string_new(text);
    /* A NULL text with a non-negative n yields an empty builder sized for n bytes. */
    qel_string *b = qel_string_sized_new((size_t)n);
    if (b && text)
        qel_string_append_len(b, text, n);
    return b;
}

char *qel_string_free(qel_string *b, int free_text)
{
    if (!b) {
        log_it_sanity_error();
        return NULL;
    }
    /* The buffer pointer is saved before the struct is freed; without free_text the caller owns it
       and releases it with free(). */
    char *text = b->str;
    free(b);
    if (free_text) {
        free(text);
        return NULL;
    }
    return text;
}

int qel_string_equal(const qel_string *a, const qel_string *b)
{
    if (!a || !b) {
        log_it_sanity_error();
        return 0;
    }
    /* Lengths are compared first and then bytes with memcmp, so embedded zero bytes take part in
       equality. */
    return a->len == b->len && memcmp(a->str, b->str, a->len) == 0;
}

uint32_t qel_string_hash(const qel_string *b)
{
    if (!b) {
        log_it_sanity_error();
        return 0;
    }
    uint32_t h = 0;
    /* Multiply-by-31 rolling hash wrapping modulo 2^32; "ab" gives 97 * 31 + 98 = 3105. */
    for (size_t i = 0; i < b->len; i++)
        h = h * 31u + (unsigned char)b->str[i];
    return h;
}

qel_string *qel_string_truncate(qel_string *b, size_t n)
{
    if (!b) {
        log_it_sanity_error();
        return NULL;
    }
    /* A length beyond the current one is ignored; the terminator is rewritten either way. */
    if (n < b->len)
        b->len = n;
    b->str[b->len] = '\0';
    return b;
}

qel_string *qel_string_set_size(qel_string *b, size_t n)
{
    if (!b) {
        log_it_sanity_error();
        return NULL;
    }
    /* If growing fails, the builder is returned unchanged; shrinking needs no allocation. */
    if (n > b->len && s_expand(b, n - b->len) != 0)
        return b;
    b->len = n;
    b->str[n] = '\0';
    return b;
}

/* The end bound is inclusive, so a pointer to the terminator also counts as inside. */
static int s_inside(const qel_string *b, const char *text) { return text >= b->str && text <= b->str + b->len; }

qel_string *qel_string_insert_len(qel_string *b, ssize_t pos, const char *text, ssize_t n)
{
    if (!b) {
        log_it_sanity_error();
        return NULL;
    }
    /* A zero length returns at once, even with a NULL text. */
    if (!n)
        return b;
    if (!text) {
        log_it_sanity_error();
        return b;
    }
    size_t count = n < 0 ? strlen(text) : (size_t)n;
    size_t at = pos < 0 ? b->len : (size_t)pos;
    if (at > b->len) {
        log_it_sanity_error();
        return b;
    }
    int inside = s_inside(b, text);
    /* Kept as an offset rather than a pointer because s_expand may move the buffer, and the source
       with it. */
    size_t offset = inside ? (size_t)(text - b->str) : 0;
    /* A source inside the buffer may not run past the current text. */
    if (inside && count > b->len - offset) {
        log_it_sanity_error();
        return b;
    }
    if (!count)
        return b;
    if (s_expand(b, count) != 0)
        return b;

    char *s = b->str;
    /* Opens a gap of count bytes at at by shifting the tail right; memmove handles the overlap. */
    if (at < b->len)
        memmove(s + at + count, s + at, b->len - at);
    if (!inside) {
        if (count == 1)
            s[at] = *text;
        else
            memcpy(s + at, text, count);
    } else {
        /* the source may straddle the gap: its tail moved count bytes right */
        size_t before = offset < at ? at - offset : 0;
        /* Capped at count when the whole source lies before at. */
        if (before > count)
            before = count;
        /* "abcd" inserting its own "bc" (offset 1, count 2) at 2: the shift gives "abcdcd", one
           byte before the gap copies "b" to 2, and the other comes from 1 + 1 + 2 = 4, giving
           "abbccd". */
        if (before)
            memcpy(s + at, s + offset, before);
        if (count > before)
            memcpy(s + at + before, s + offset + before + count, count - before);
    }
    b->len += count;
    s[b->len] = '\0';
    return b;
}

qel_string *qel_string_append(qel_string *b, const char *text) { return qel_string_insert_len(b, -1, text, -1); }

qel_string *qel_string_append_len(qel_string *b, const char *text, ssize_t n)
{
    return qel_string_insert_len(b, -1, text, n);
}

qel_string *qel_string_prepend(qel_string *b, const char *text) { return qel_string_insert_len(b, 0, text, -1); }

qel_string *qel_string_prepend_len(qel_string *b, const char *text, ssize_t n)
{
    return qel_string_insert_len(b, 0, text, n);
}

qel_string *qel_string_insert(qel_string *b, ssize_t pos, const char *text)
{
    return qel_string_insert_len(b, pos, text, -1);
}

qel_string *qel_string_assign(qel_string *b, const char *text)
{
    if (!b || !text) {
        log_it_sanity_error();
        return b;
    }
    /* Assigning the builder's own text leaves it as it is. */
    if (text == b->str)
        return b;
    /* A source inside the buffer overlaps the destination, so it is slid to the front with memmove
       and len set to its length. */
    if (s_inside(b, text)) {
        size_t len = strlen(text);
        memmove(b->str, text, len + 1);
        b->len = len;
        return b;
    }
    qel_string_truncate(b, 0);
    return qel_string_append(b, text);
}

qel_string *qel_string_insert_c(qel_string *b, ssize_t pos, char c) { return qel_string_insert_len(b, pos, &c, 1); }

qel_string *qel_string_append_c(qel_string *b, char c) { return qel_string_insert_len(b, -1, &c, 1); }

qel_string *qel_string_prepend_c(qel_string *b, char c) { return qel_string_insert_len(b, 0, &c, 1); }

qel_string *qel_string_insert_unichar(qel_string *b, ssize_t pos, uint32_t code_point)
{
    /* Six bytes hold the longest sequence qel_unichar_to_utf8 writes. */
    char utf8[6];
    int n = qel_unichar_to_utf8(code_point, utf8);
    return qel_string_insert_len(b, pos, utf8, n);
}

qel_string *qel_string_append_unichar(qel_string *b, uint32_t code_point)
{
    return qel_string_insert_unichar(b, -1, code_point);
}

qel_string *qel_string_prepend_unichar(qel_string *b, uint32_t code_point)
{
    return qel_string_insert_unichar(b, 0, code_point);
}

qel_string *qel_string_overwrite_len(qel_string *b, size_t pos, const char *text, ssize_t n)
{
    if (!b) {
        log_it_sanity_error();
        return NULL;
    }
    if (!n)
        return b;
    /* pos may equal len, which turns the overwrite into an append. */
    if (!text || pos > b->len) {
        log_it_sanity_error();
        return b;
    }
    size_t count = n < 0 ? strlen(text) : (size_t)n;
    int inside = s_inside(b, text);
    size_t offset = inside ? (size_t)(text - b->str) : 0;
    if (inside && count > b->len - offset) {
        log_it_sanity_error();
        return b;
    }
    /* Writing past the end extends the text: len 4, pos 3, count 3 grows by 2 to length 6. */
    if (count > b->len - pos) {
        if (s_expand(b, count - (b->len - pos)) != 0)
            return b;
        b->len = pos + count;
    }
    /* memmove allows overlap, and an inside source is found by its offset in the possibly moved
       buffer. */
    memmove(b->str + pos, inside ? b->str + offset : text, count);
    b->str[b->len] = '\0';
    return b;
}

qel_string *qel_string_overwrite(qel_string *b, size_t pos, const char *text)
{
    return qel_string_overwrite_len(b, pos, text, -1);
}

qel_string *qel_string_erase(qel_string *b, ssize_t pos, ssize_t n)
{
    if (!b) {
        log_it_sanity_error();
        return NULL;
    }
    if (pos < 0 || (size_t)pos > b->len) {
        log_it_sanity_error();
        return b;
    }
    size_t at = (size_t)pos;
    /* A negative n erases from pos to the end. */
    size_t count = n < 0 ? b->len - at : (size_t)n;
    if (count > b->len - at) {
        log_it_sanity_error();
        return b;
    }
    memmove(b->str + at, b->str + at + count, b->len - at - count);
    b->len -= count;
    b->str[b->len] = '\0';
    return b;
}

qel_string *qel_string_down(qel_string *b)
{
    if (!b) {
        log_it_sanity_error();
        return NULL;
    }
    for (size_t i = 0; i < b->len; i++) {
        unsigned char c = (unsigned char)b->str[i];
        /* Mapping goes one byte at a time through the current locale's ctype. */
        if (isupper(c))
            b->str[i] = (char)tolower(c);
    }
    return b;
}

qel_string *qel_string_up(qel_string *b)
{
    if (!b) {
        log_it_sanity_error();
        return NULL;
    }
    for (size_t i = 0; i < b->len; i++) {
        unsigned char c = (unsigned char)b->str[i];
        if (islower(c))
            b->str[i] = (char)toupper(c);
    }
    return b;
}

static void s_insert_vprintf(qel_string *b, ssize_t pos, const char *fmt, va_list args)
{
    if (!b || !fmt) {
        log_it_sanity_error();
        return;
    }
    char *text = NULL;
    /* vasprintf consumes args, so a va_list serves one call only; if it fails, the builder stays
       unchanged. */
    int n = vasprintf(&text, fmt, args);
    if (n < 0)
        return;
    /* Passing the returned length avoids rescanning and keeps any bytes after an embedded zero. */
    qel_string_insert_len(b, pos, text, n);
    free(text);
}

void qel_string_append_vprintf(qel_string *b, const char *fmt, va_list args) { s_insert_vprintf(b, -1, fmt, args); }

void qel_string_append_printf(qel_string *b, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    s_insert_vprintf(b, -1, fmt, args);
    va_end(args);
}

void qel_string_prepend_vprintf(qel_string *b, const char *fmt, va_list args) { s_insert_vprintf(b, 0, fmt, args); }

void qel_string_prepend_printf(qel_string *b, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    s_insert_vprintf(b, 0, fmt, args);
    va_end(args);
}

void qel_string_vprintf(qel_string *b, const char *fmt, va_list args)
{
    if (!b) {
        log_it_sanity_error();
        return;
    }
    /* The text is cleared before formatting, so an argument pointing at b->str already reads as
       empty. */
    qel_string_truncate(b, 0);
    s_insert_vprintf(b, -1, fmt, args);
}

void qel_string_printf(qel_string *b, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    qel_string_vprintf(b, fmt, args);
    va_end(args);
}
