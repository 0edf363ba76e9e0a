/*
 * Null-tolerant wrappers and helpers over C texts and NULL-terminated text arrays, built on libc
 * string routines and the heap allocator. Functions that produce texts or arrays return fresh
 * blocks; arrays from qel_strsplit, qel_strdupv and qel_str_appv are released by qel_strfreev,
 * which frees each text and then the array. Most functions report a NULL argument through
 * log_it_sanity_error and an allocation failure through log_it_alloc_error, while qel_strcat2
 * exits the process instead. qel_utf16_to_utf8 uses qel_unichar_to_utf8 both to size its output
 * and to encode it.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_strfuncs.h"

#define LOG_TAG "qel_strfunc"

size_t qel_strlen(const char *s) { return s ? strlen(s) : 0; }

int qel_strcmp(const char *a, const char *b)
{
    /* Returning -1 for a missing text means two NULLs still compare unequal, and a NULL sorts
       before any text. */
    if (!a || !b)
        return -1;
    return strcmp(a, b);
}

int qel_strncmp(const char *a, const char *b, size_t n)
{
    if (!a || !b)
        return -1;
    return strncmp(a, b, n);
}

char *qel_strdup(const char *s)
{
    if (!s)
        return NULL;
    size_t len = strlen(s);
    /* calloc zeroes the block, so the byte after the copied len bytes is already the terminator. */
    char *copy = calloc(1, len + 1);
    if (copy)
        memcpy(copy, s, len);
    return copy;
}

char *qel_strdup_vprintf(const char *fmt, va_list args)
{
    if (!fmt) {
        log_it_sanity_error();
        return NULL;
    }
    char *text = NULL;
    /* A negative result means no text was produced, so NULL is returned rather than text. */
    if (vasprintf(&text, fmt, args) < 0)
        return NULL;
    return text;
}

char *qel_strdup_printf(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char *text = qel_strdup_vprintf(fmt, args);
    va_end(args);
    return text;
}

char *qel_stpcpy(char *dst, const char *src)
{
    if (!dst || !src) {
        log_it_sanity_error();
        return NULL;
    }
    return stpcpy(dst, src);
}

char *qel_strncpy(char *dst, const char *src, size_t n)
{
    if (!dst || !src) {
        log_it_sanity_error();
        return NULL;
    }
    /* Copies byte by byte so the copy can stop right after src's terminator; src "ab" with n 5
       writes "ab" plus terminator and returns dst + 2, while src "abcdef" with n 3 writes "abc"
       and then the terminator at dst[3]. */
    for (size_t i = 0; i < n; i++) {
        dst[i] = src[i];
        if (!src[i])
            return dst + i;
    }
    dst[n] = '\0';
    return dst + n;
}

char *qel_strcat2(char *a, const char *b)
{
    /* qel_strlen turns a NULL part into length 0, so a NULL a or b simply contributes nothing. */
    size_t la = qel_strlen(a), lb = qel_strlen(b);
    char *joined = malloc(la + lb + 1);
    if (!joined) {
        log_it_alloc_error();
        exit(1);
    }
    if (la)
        memcpy(joined, a, la);
    if (lb)
        memcpy(joined + la, b, lb);
    joined[la + lb] = '\0';
    /* a is released only after its bytes are copied, so the caller must pass a heap text or NULL
       and stop using a afterwards. */
    free(a);
    return joined;
}

char *qel_strstr_len(const char *hay, ssize_t hay_len, const char *needle)
{
    if (!hay || !needle) {
        log_it_sanity_error();
        return NULL;
    }
    /* A negative length falls back to plain strstr over the whole text. */
    if (hay_len < 0)
        return strstr(hay, needle);
    size_t needle_len = strlen(needle);
    /* An empty needle matches at the very start, as with strstr. */
    if (!needle_len)
        return (char *)hay;
    if (needle_len > (size_t)hay_len)
        return NULL;
    /* The window stops both at hay_len and at an earlier terminator; hay "abcabc" with hay_len 4
       and needle "ca" checks positions 0 to 2 and finds it at 2. */
    for (size_t p = 0; p + needle_len <= (size_t)hay_len && hay[p]; p++)
        if (strncmp(hay + p, needle, needle_len) == 0)
            return (char *)hay + p;
    return NULL;
}

char *qel_strjoinv(const char *sep, char **array)
{
    if (!array) {
        log_it_sanity_error();
        return NULL;
    }
    if (!sep)
        sep = "";
    /* total starts at 1 for the terminator, and a separator is counted only before the second and
       later items, so {"a","bc"} with "," needs 1 + 1 + 1 + 2 = 5 bytes. */
    size_t sep_len = strlen(sep), total = 1;
    for (size_t i = 0; array[i]; i++)
        total += strlen(array[i]) + (i ? sep_len : 0);
    char *joined = malloc(total);
    if (!joined) {
        log_it_alloc_error();
        return NULL;
    }
    /* Writing the terminator before the loop makes an empty array yield "". */
    char *p = joined;
    *p = '\0';
    for (size_t i = 0; array[i]; i++) {
        /* stpcpy returns the end of what it wrote, so each copy continues where the last stopped
           without rescanning. */
        if (i)
            p = stpcpy(p, sep);
        p = stpcpy(p, array[i]);
    }
    return joined;
}

char *qel_strjoin(const char *sep, ...)
{
    va_list args;
    size_t n = 0;
    va_start(args, sep);
    /* The arguments are walked twice, first to count items up to the NULL sentinel and then to
       fill the array, so the list must end with a NULL. */
    while (va_arg(args, const char *))
        n++;
    va_end(args);

    /* calloc leaves the final slot NULL as qel_strjoinv's terminator; the array only borrows the
       argument texts, so freeing it frees none of them. */
    char **array = calloc(n + 1, sizeof(char *));
    if (!array) {
        log_it_alloc_error();
        return NULL;
    }
    va_start(args, sep);
    for (size_t i = 0; i < n; i++)
        array[i] = (char *)va_arg(args, const char *);
    va_end(args);
    char *joined = qel_strjoinv(sep, array);
    free(array);
    return joined;
}

char **qel_strsplit(const char *text, const char *delimiter, int max)
{
    if (!text || !delimiter) {
        log_it_sanity_error();
        return NULL;
    }
    size_t delim_len = strlen(delimiter);
    size_t pieces = 1;
    /* The counting stops once pieces exceeds max, so max 2 over "a,b,c,d" with "," counts 3
       pieces; the next loop then cuts at the first two delimiters only and leaves "c,d" as the
       last piece. */
    if (delim_len) {
        for (const char *p = strstr(text, delimiter); p && (max <= 0 || pieces <= (size_t)max);
             p = strstr(p + delim_len, delimiter))
            pieces++;
    }
    char **result = calloc(pieces + 1, sizeof(char *));
    if (!result) {
        log_it_alloc_error();
        return NULL;
    }
    const char *start = text;
    /* Searches again from each piece's start; every hit exists because the counting pass found at
       least pieces - 1 non-overlapping matches in the same order. */
    for (size_t i = 0; i + 1 < pieces; i++) {
        const char *hit = strstr(start, delimiter);
        result[i] = strndup(start, (size_t)(hit - start));
        if (!result[i])
            goto nomem;
        start = hit + delim_len;
    }
    /* The remainder after the last cut becomes the final piece, which is "" when text ends with
       the delimiter. */
    result[pieces - 1] = qel_strdup(start);
    if (!result[pieces - 1])
        goto nomem;
    return result;
/* Slots not yet filled are still NULL from calloc, so qel_strfreev frees only the pieces already
   copied. */
nomem:
    log_it_alloc_error();
    qel_strfreev(result);
    return NULL;
}

size_t qel_str_countv(char **array)
{
    size_t n = 0;
    if (array)
        while (array[n])
            n++;
    return n;
}

size_t qel_str_symbol_count(const char *text, char c)
{
    if (!text) {
        log_it_sanity_error();
        return 0;
    }
    size_t n = 0;
    for (; *text; text++)
        if (*text == c)
            n++;
    return n;
}

char **qel_str_appv(char **dst, char **src, size_t *count)
{
    size_t available = qel_str_countv(src);
    /* A *count of 0, or one at least as large as src's length, takes everything; src with 3 texts
       and *count 2 takes two. */
    size_t take = (count && *count && *count < available) ? *count : available;
    size_t dst_n = qel_str_countv(dst);
    /* With nothing to move, dst comes back unchanged and *count reports how many texts it already
       holds. */
    if (!take) {
        if (count)
            *count = dst_n;
        return dst;
    }
    /* Reserves room for every taken text plus a NULL; if this fails, dst and src are left
       untouched. */
    char **grown = realloc(dst, (dst_n + take + 1) * sizeof(char *));
    if (!grown) {
        log_it_alloc_error();
        return dst;
    }
    size_t n = dst_n;
    for (size_t i = 0; i < take; i++) {
        /* Empty texts are dropped rather than appended; clearing their slot in src keeps them from
           being freed twice and also ends src there for any later count. */
        if (src[i][0]) {
            grown[n++] = src[i];
        } else {
            free(src[i]);
            src[i] = NULL;
        }
    }
    grown[n] = NULL;
    /* When empties were dropped the array is shrunk to fit; if that realloc fails, the larger
       block is kept and stays valid. */
    if (n < dst_n + take) {
        char **fit = realloc(grown, (n + 1) * sizeof(char *));
        if (fit)
            grown = fit;
    }
    if (count)
        *count = n;
    return grown;
}

char **qel_strdupv(char **array)
{
    if (!array)
        return NULL;
    size_t n = qel_str_countv(array);
    char **copy = calloc(n + 1, sizeof(char *));
    if (!copy) {
        log_it_alloc_error();
        return NULL;
    }
    /* On any copy failure the partial copy is freed whole, since its unfilled slots are NULL from
       calloc. */
    for (size_t i = 0; i < n; i++) {
        copy[i] = qel_strdup(array[i]);
        if (!copy[i]) {
            log_it_alloc_error();
            qel_strfreev(copy);
            return NULL;
        }
    }
    return copy;
}

void qel_strfreev(char **array)
{
    if (!array)
        return;
    for (size_t i = 0; array[i]; i++)
        free(array[i]);
    free(array);
}

static int s_is_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

char *qel_strchug(char *s)
{
    if (!s) {
        log_it_sanity_error();
        return NULL;
    }
    char *p = s;
    while (*p && s_is_blank(*p))
        p++;
    /* Shifts the rest, terminator included, down over the blanks rather than returning an offset
       pointer, so s stays the block the caller owns. */
    memmove(s, p, strlen(p) + 1);
    return s;
}

char *qel_strchomp(char *s)
{
    if (!s) {
        log_it_sanity_error();
        return NULL;
    }
    size_t len = strlen(s);
    /* An all-blank text shrinks to "". */
    while (len && s_is_blank(s[len - 1]))
        s[--len] = '\0';
    return s;
}

static char *s_map_copy(const char *s, ssize_t n, int upper)
{
    if (!s) {
        log_it_sanity_error();
        return NULL;
    }
    /* strnlen stops at a terminator found before n bytes; "Ab" with n 5 copies 2 bytes. */
    size_t len = n < 0 ? strlen(s) : strnlen(s, (size_t)n);
    char *copy = malloc(len + 1);
    if (!copy) {
        log_it_alloc_error();
        return NULL;
    }
    for (size_t i = 0; i < len; i++) {
        /* Casting to unsigned char keeps bytes above 127 valid arguments for toupper and tolower. */
        unsigned char c = (unsigned char)s[i];
        copy[i] = (char)(upper ? toupper(c) : tolower(c));
    }
    copy[len] = '\0';
    return copy;
}

char *qel_strup(const char *s, ssize_t n) { return s_map_copy(s, n, 1); }

char *qel_strdown(const char *s, ssize_t n) { return s_map_copy(s, n, 0); }

char *qel_strreverse(char *s)
{
    if (!s) {
        log_it_sanity_error();
        return NULL;
    }
    size_t len = strlen(s);
    /* Swaps mirrored pairs; with an odd length the middle byte stays put. */
    for (size_t i = 0; i < len / 2; i++) {
        char c = s[i];
        s[i] = s[len - 1 - i];
        s[len - 1 - i] = c;
    }
    return s;
}

int qel_isstralnum(const char *s)
{
    if (!s) {
        log_it_sanity_error();
        return 0;
    }
    for (; *s; s++)
        if (!isalnum((unsigned char)*s) && *s != '_' && *s != '-')
            return 0;
    return 1;
}

char *qel_str_replace_char(const char *s, char c, char r)
{
    if (!s) {
        log_it_sanity_error();
        return NULL;
    }
    char *copy = qel_strdup(s);
    if (!copy) {
        log_it_alloc_error();
        return NULL;
    }
    for (char *p = copy; *p; p++)
        if (*p == c)
            *p = r;
    return copy;
}

int qel_unichar_to_utf8(uint32_t code_point, char *out)
{
    int len;
    unsigned first;
    /* Each range picks the sequence length and the lead-byte marker; values from 0x200000 up get
       the longer 5- and 6-byte forms. */
    if (code_point < 0x80) {
        len = 1;
        first = 0;
    } else if (code_point < 0x800) {
        len = 2;
        first = 0xC0;
    } else if (code_point < 0x10000) {
        len = 3;
        first = 0xE0;
    } else if (code_point < 0x200000) {
        len = 4;
        first = 0xF0;
    } else if (code_point < 0x4000000) {
        len = 5;
        first = 0xF8;
    } else {
        len = 6;
        first = 0xFC;
    }
    if (out) {
        /* Fills continuation bytes from the end, six bits each with the 10 prefix, and puts the
           remaining high bits in the lead byte; U+20AC gives E2 82 AC. */
        for (int i = len - 1; i > 0; i--) {
            out[i] = (char)((code_point & 0x3F) | 0x80);
            code_point >>= 6;
        }
        out[0] = (char)(code_point | first);
    }
    return len;
}

/* High surrogates D800 to DBFF start a pair and low ones DC00 to DFFF end it. */
static int s_is_high(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

static int s_is_low(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

char *qel_utf16_to_utf8(const uint16_t *units, ssize_t count, ssize_t *read, ssize_t *written)
{
    if (!units) {
        log_it_sanity_error();
        return NULL;
    }
/* A unit counts as input only when it lies within count (for non-negative count) and is not zero,
   so a zero unit always ends the input. */
#define IN_RANGE(i) ((count < 0 || (ssize_t)(i) < count) && units[i])
    size_t out_len = 0, i = 0;
    /* This first pass only validates and measures the UTF-8 size, so the output can be allocated
       once at its exact length. */
    while (IN_RANGE(i)) {
        uint16_t u = units[i];
        if (s_is_high(u)) {
            if (IN_RANGE(i + 1)) {
                if (!s_is_low(units[i + 1])) {
                    if (read)
                        *read = (ssize_t)i;
                    return NULL;
                }
                out_len += 4;
                i += 2;
                continue;
            }
            /* Without read the caller could not learn that a trailing high surrogate was left
               over, so the conversion fails instead. */
            if (!read)
                return NULL;
            break; /* a pair cut at the end of the input waits for more */
        }
        if (s_is_low(u)) {
            if (read)
                *read = (ssize_t)i;
            return NULL;
        }
        out_len += (size_t)qel_unichar_to_utf8(u, NULL);
        i++;
    }
    size_t consumed = i;
    /* Set when the walk broke on a trailing high surrogate, which is then reported as read
       although it is not converted. */
    int pending_high = IN_RANGE(i); /* only a trailing high surrogate stops the walk here */

    char *text = malloc(out_len + 1);
    if (!text) {
        log_it_alloc_error();
        return NULL;
    }
    char *p = text;
    /* Re-walks only the units the first pass accepted, so every high surrogate here has its low
       partner at k + 1. */
    for (size_t k = 0; k < consumed;) {
        uint32_t cp = units[k];
        if (s_is_high(units[k])) {
            /* D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600. */
            cp = (uint32_t)(units[k] - 0xD800) * 0x400 + (uint32_t)(units[k + 1] - 0xDC00) + 0x10000;
            k += 2;
        } else {
            k++;
        }
        p += qel_unichar_to_utf8(cp, p);
    }
    *p = '\0';
#undef IN_RANGE
    if (read)
        *read = (ssize_t)(consumed + (pending_high ? 1 : 0));
    if (written)
        *written = (ssize_t)out_len;
    return text;
}
