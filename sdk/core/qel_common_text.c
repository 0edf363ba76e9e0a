/*
 * qel_common: text and buffer helpers (hex, numbers, error texts, packing, random text).
 */
#include <ctype.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "qel_common.h"
#include "qel_common_internal.h"

/* Gathers standalone helpers: freeing several pointers, packing and unpacking byte ranges, hex
   dumps and hex conversion, reading numbers from text, number and error texts, and random strings.
   Functions that return const char * hand out thread-local buffers, valid until the same thread
   calls that function again. The packing pair takes pointer and uint64_t size arguments in pairs,
   and its count gives the number of arguments, not of pairs. */
#define LOG_TAG "qel_common"

/* 21 bytes: the longest value, the most negative int64, takes a sign and 19 digits, plus the
   terminator. */
static _Thread_local char s_itoa_buf[21];
/* Four groups of four hex digits and three "::" separators make 22 characters, plus the
   terminator. */
static _Thread_local char s_node_addr_buf[23];
static _Thread_local char s_strerror_buf[255];

void qel_delete_multy(int count, ...)
{
    if (count < 1) {
        log_it(QEL_LOG_ERROR, "Wrong count in QEL_DELETE macros, maybe many args?");
        return;
    }
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; i++) {
        void *p = va_arg(args, void *);
        free(p);
    }
    va_end(args);
}

uint8_t *qel_serialize_multy(uint8_t *buffer, uint64_t total_size, int count, ...)
{
    /* count counts arguments, two per piece, so it must be even. */
    if (total_size == 0 || count < 0 || count % 2 != 0) {
        log_it_sanity_error();
        return NULL;
    }
    if (total_size > SIZE_MAX) {
        log_it_sanity_error();
        return NULL;
    }
    /* Without a buffer, a zeroed one of total_size bytes is allocated, and the caller frees it. */
    if (!buffer) {
        buffer = calloc(1, (size_t)total_size);
        if (!buffer) {
            log_it_alloc_error();
            return NULL;
        }
    }
    va_list args;
    va_start(args, count);
    uint64_t offset = 0;
    int fits = 1;
    for (int i = 0; i < count / 2; i++) {
        const void *piece = va_arg(args, const void *);
        uint64_t size = va_arg(args, uint64_t);
        /* a piece that does not fit is counted for the report but never written */
        if (fits && size <= total_size - offset) {
            if (size && piece)
                memcpy(buffer + offset, piece, (size_t)size);
        } else {
            fits = 0;
        }
        offset += size;
    }
    va_end(args);
    if (offset != total_size)
        log_it(QEL_LOG_WARNING, "Error size in the object serialize. %llu != %llu", (unsigned long long)offset,
               (unsigned long long)total_size);
    return buffer;
}

int qel_deserialize_multy(const uint8_t *data, uint64_t total_size, int count, ...)
{
    if (total_size == 0 || count < 0 || count % 2 != 0) {
        log_it_sanity_error();
        return -1;
    }
    va_list args;
    va_start(args, count);
    uint64_t offset = 0;
    for (int i = 0; i < count / 2; i++) {
        void *dest = va_arg(args, void *);
        uint64_t size = va_arg(args, uint64_t);
        /* A piece past the end stops the loop with -2. Pieces before it have already been copied
           into their destinations. */
        if (size > total_size - offset) {
            log_it(QEL_LOG_ERROR, "Error size in the object deserialize. %llu > %llu",
                   (unsigned long long)(offset + size), (unsigned long long)total_size);
            va_end(args);
            return -2;
        }
        if (size && dest && data)
            memcpy(dest, data + offset, (size_t)size);
        offset += size;
    }
    va_end(args);
    if (offset != total_size)
        log_it(QEL_LOG_WARNING, "Error size in the object deserialize. %llu != %llu", (unsigned long long)offset,
               (unsigned long long)total_size);
    return 0;
}

#define DUMP_ROW 80
#define DUMP_ASCII_COLUMN 61

char *qel_dump_hex(const void *data, size_t size)
{
    if (!data || !size)
        return NULL;
    /* Each row covers 16 bytes and takes exactly DUMP_ROW characters, ending in a line feed; the
       calloc adds the terminator. */
    size_t rows = size / 16 + (size % 16 ? 1 : 0);
    if (rows > (SIZE_MAX - 1) / DUMP_ROW) {
        log_it_fl(QEL_LOG_CRITICAL, "Memory allocation error!");
        return NULL;
    }
    char *text = calloc(1, rows * DUMP_ROW + 1);
    if (!text) {
        log_it_fl(QEL_LOG_CRITICAL, "Memory allocation error!");
        return NULL;
    }
    memset(text, ' ', rows * DUMP_ROW);
    const uint8_t *bytes = data;
    static const char digits[] = "0123456789abcdef";
    for (size_t r = 0; r < rows; r++) {
        char *row = text + r * DUMP_ROW;
        size_t first = r * 16;
        size_t n = size - first < 16 ? size - first : 16;
        char head[32];
        /* The header is 10 characters up to offset 0xffff, so 16 bytes of hex end at column 58,
           before the ASCII column at 61. A longer header clips the hex part, never the ASCII part. */
        int head_len = snprintf(head, sizeof(head), "  +%04lx:  ", (unsigned long)first);
        size_t col = (size_t)head_len;
        if (col > DUMP_ASCII_COLUMN - 1)
            col = DUMP_ASCII_COLUMN - 1;
        memcpy(row, head, col);
        for (size_t i = 0; i < n && col + 3 <= DUMP_ASCII_COLUMN; i++) {
            row[col++] = digits[bytes[first + i] >> 4];
            row[col++] = digits[bytes[first + i] & 0x0f];
            row[col++] = ' ';
        }
        for (size_t i = 0; i < n; i++)
            row[DUMP_ASCII_COLUMN + i] = isprint(bytes[first + i]) ? (char)bytes[first + i] : '.';
        row[DUMP_ROW - 1] = '\n';
    }
    return text;
}

/* Writes 2 * size uppercase digits with no terminator and returns size, the number of bytes read. */
size_t qel_bin2hex(char *out, const void *data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    if (!out || !data)
        return 0;
    const uint8_t *bytes = data;
    for (size_t i = 0; i < size; i++) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return size;
}

/* Characters above 0x60 lose 0x57, and those above 0x40 lose 0x37, so 'f' and 'F' both give 15. */
static uint8_t s_hex_digit(unsigned char c)
{
    if (c > 0x60)
        return (uint8_t)(c - 0x57);
    if (c > 0x40)
        return (uint8_t)(c - 0x37);
    return (uint8_t)(c - 0x30);
}

ssize_t qel_hex2bin(uint8_t *out, const char *text, ssize_t length)
{
    if (!out || !text)
        return 0;
    if (length <= 0)
        return length;
    const unsigned char *t = (const unsigned char *)text;
    size_t i = 0, o = 0;
    /* An odd length makes the first character a byte on its own: "abc" gives 0x0a, 0xbc. The
       return is the character count, and (length + 1) / 2 bytes are written. */
    if (length % 2) {
        out[o++] = s_hex_digit(t[0]);
        i = 1;
    }
    for (; i < (size_t)length; i += 2)
        out[o++] = (uint8_t)((s_hex_digit(t[i]) << 4) | s_hex_digit(t[i + 1]));
    return length;
}

int qel_is_hex_string(const char *text, size_t length)
{
    if (!text || !length)
        return -1;
    /* Returns 0 when every checked character is hex, 1 at the first that is not, and -1 for NULL
       or zero length. A NUL ends the check early, so a string shorter than length can pass. */
    for (size_t i = 0; i < length && text[i]; i++)
        if (!isxdigit((unsigned char)text[i]))
            return 1;
    return 0;
}

static void s_store_number(uint64_t value, void *out, size_t size)
{
    /* The first size bytes of value's representation are copied; sizes above 8 leave the rest
       zero. */
    memset(out, 0, size);
    memcpy(out, &value, size < sizeof(value) ? size : sizeof(value));
}

static int s_has_hex_prefix(const char *text) { return text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

void qel_digit_from_string(const char *text, void *out, size_t size)
{
    if (!text || !out)
        return;
    /* A 0x or 0X prefix selects base 16, and anything else base 10. */
    uint64_t value = s_has_hex_prefix(text) ? strtoull(text + 2, NULL, 16) : strtoull(text, NULL, 10);
    s_store_number(value, out, size);
}

void qel_digit_from_string2(const char *text, void *out, size_t size)
{
    if (!text || !out)
        return;
    uint64_t value;
    if (s_has_hex_prefix(text)) {
        value = strtoull(text + 2, NULL, 16);
    } else {
        unsigned short g[4] = {0, 0, 0, 0};
        /* Reads the AAAA::BBBB::CCCC::DDDD form written by qel_stream_node_addr_to_str_static,
           first group highest. Groups that do not parse stay 0. */
        sscanf(text, "%hx::%hx::%hx::%hx", &g[0], &g[1], &g[2], &g[3]);
        value = ((uint64_t)g[0] << 48) | ((uint64_t)g[1] << 32) | ((uint64_t)g[2] << 16) | (uint64_t)g[3];
    }
    s_store_number(value, out, size);
}

const char *qel_itoa(int64_t value)
{
    char *end = s_itoa_buf + sizeof(s_itoa_buf) - 1;
    char *p = end;
    *p = '\0';
    int negative = value < 0;
    /* work on the negative side: the most negative value has no positive twin */
    int64_t v = negative ? value : -value;
    do {
        *--p = (char)('0' - (v % 10));
        v /= 10;
    } while (v);
    if (negative)
        *--p = '-';
    /* The digits were built at the end of the buffer, so they are moved to its start along with
       the terminator. */
    if (p != s_itoa_buf)
        memmove(s_itoa_buf, p, (size_t)(end - p) + 1);
    return s_itoa_buf;
}

/* the XSI variant says when the system has no text for a code */
extern int __xpg_strerror_r(int errnum, char *buf, size_t buflen);

const char *qel_strerror(int64_t code)
{
    /* Codes outside int, codes with no system text, and texts starting with "Unknown error" all
       become "Unknown error code N". */
    if (code < INT32_MIN || code > INT32_MAX ||
        __xpg_strerror_r((int)code, s_strerror_buf, sizeof(s_strerror_buf)) != 0 ||
        strncmp(s_strerror_buf, "Unknown error", 13) == 0)
        snprintf(s_strerror_buf, sizeof(s_strerror_buf), "Unknown error code %lld", (long long)code);
    return s_strerror_buf;
}

const char *qel_stream_node_addr_to_str_static(uint64_t address)
{
    snprintf(s_node_addr_buf, sizeof(s_node_addr_buf), "%04hX::%04hX::%04hX::%04hX", (unsigned short)(address >> 48),
             (unsigned short)(address >> 32), (unsigned short)(address >> 16), (unsigned short)address);
    return s_node_addr_buf;
}

static const char s_random_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void qel_random_string_fill(char *buffer, size_t length)
{
    if (!buffer)
        return;
    for (size_t i = 0; i < length; i++)
        buffer[i] = s_random_alphabet[rand() % 62];
}

char *qel_random_string_create_alloc(size_t length)
{
    /* SIZE_MAX is refused because length + 1 would wrap to 0. */
    if (length == SIZE_MAX) {
        log_it_sanity_error();
        return NULL;
    }
    char *text = malloc(length + 1);
    if (!text) {
        log_it_alloc_error();
        return NULL;
    }
    qel_random_string_fill(text, length);
    text[length] = '\0';
    return text;
}
