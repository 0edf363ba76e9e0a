/*
 * qel_string: a growable text (string builder).
 *
 * Invariants: str[len] is always 0; allocated_len is a power of two (or the largest
 * size) and greater than len. The text may hold zero bytes before its end. A position
 * is signed, -1 (any negative) meaning the end. Operations on a NULL builder log the
 * sanity error and return NULL. Not synchronised.
 */
#ifndef QEL_STRING_H
#define QEL_STRING_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "qel_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_string {
    char *str;
    size_t len;
    size_t allocated_len;
} qel_string;
typedef qel_string qel_string_t;

qel_string *qel_string_sized_new(size_t n);
qel_string *qel_string_new(const char *text);
qel_string *qel_string_new_len(const char *text, ssize_t n);
/* With free_text frees the buffer too and returns NULL; otherwise returns the buffer. */
char *qel_string_free(qel_string *b, int free_text);
int qel_string_equal(const qel_string *a, const qel_string *b);
uint32_t qel_string_hash(const qel_string *b);
qel_string *qel_string_truncate(qel_string *b, size_t n);
/* Bytes between the old and the new length are not initialised. */
qel_string *qel_string_set_size(qel_string *b, size_t n);
/* text may lie inside b's own buffer. n < 0 takes strlen(text). */
qel_string *qel_string_insert_len(qel_string *b, ssize_t pos, const char *text, ssize_t n);
qel_string *qel_string_append(qel_string *b, const char *text);
qel_string *qel_string_append_len(qel_string *b, const char *text, ssize_t n);
qel_string *qel_string_prepend(qel_string *b, const char *text);
qel_string *qel_string_prepend_len(qel_string *b, const char *text, ssize_t n);
qel_string *qel_string_insert(qel_string *b, ssize_t pos, const char *text);
qel_string *qel_string_assign(qel_string *b, const char *text);
qel_string *qel_string_insert_c(qel_string *b, ssize_t pos, char c);
qel_string *qel_string_append_c(qel_string *b, char c);
qel_string *qel_string_prepend_c(qel_string *b, char c);
qel_string *qel_string_insert_unichar(qel_string *b, ssize_t pos, uint32_t code_point);
qel_string *qel_string_append_unichar(qel_string *b, uint32_t code_point);
qel_string *qel_string_prepend_unichar(qel_string *b, uint32_t code_point);
qel_string *qel_string_overwrite_len(qel_string *b, size_t pos, const char *text, ssize_t n);
qel_string *qel_string_overwrite(qel_string *b, size_t pos, const char *text);
/* n < 0 erases to the end. */
qel_string *qel_string_erase(qel_string *b, ssize_t pos, ssize_t n);
qel_string *qel_string_down(qel_string *b);
qel_string *qel_string_up(qel_string *b);
void qel_string_append_vprintf(qel_string *b, const char *fmt, va_list args) QEL_PRINTF_LIKE(2, 0);
void qel_string_append_printf(qel_string *b, const char *fmt, ...) QEL_PRINTF_LIKE(2, 3);
void qel_string_prepend_vprintf(qel_string *b, const char *fmt, va_list args) QEL_PRINTF_LIKE(2, 0);
void qel_string_prepend_printf(qel_string *b, const char *fmt, ...) QEL_PRINTF_LIKE(2, 3);
void qel_string_vprintf(qel_string *b, const char *fmt, va_list args) QEL_PRINTF_LIKE(2, 0);
void qel_string_printf(qel_string *b, const char *fmt, ...) QEL_PRINTF_LIKE(2, 3);

#ifdef __cplusplus
}
#endif

#endif /* QEL_STRING_H */
