/*
 * qel_strfuncs: functions on terminated C texts and on NULL-terminated arrays of texts.
 *
 * Every returned text or array is newly allocated with the C allocator: free texts with
 * free(), arrays with qel_strfreev(). A NULL where a text is required logs the sanity
 * error and gives NULL unless a function says otherwise. None is synchronised.
 */
#ifndef QEL_STRFUNCS_H
#define QEL_STRFUNCS_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "qel_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Length of s; 0 for NULL. */
size_t qel_strlen(const char *s);
/* As strcmp/strncmp; -1 when either text is NULL. */
int qel_strcmp(const char *a, const char *b);
int qel_strncmp(const char *a, const char *b, size_t n);
/* New copy; NULL for NULL or when memory runs out. */
char *qel_strdup(const char *s);
char *qel_strdup_vprintf(const char *fmt, va_list args) QEL_PRINTF_LIKE(1, 0);
char *qel_strdup_printf(const char *fmt, ...) QEL_PRINTF_LIKE(1, 2);
/* Copies src with its terminator; returns the terminator's position in dst. */
char *qel_stpcpy(char *dst, const char *src);
/*
 * Copies at most n characters. When src ends first, stops after its terminator and
 * returns the terminator's position; otherwise writes a terminator at dst[n] (dst needs
 * n + 1 bytes) and returns dst + n.
 */
char *qel_strncpy(char *dst, const char *src, size_t n);
/* New text a followed by b (either may be NULL); frees a. Exits with status 1 on no memory. */
char *qel_strcat2(char *a, const char *b);
/* First needle within the first hay_len bytes of hay (negative: whole text). */
char *qel_strstr_len(const char *hay, ssize_t hay_len, const char *needle);
/* New text of the array's texts with sep (NULL: empty) between them. */
char *qel_strjoinv(const char *sep, char **array);
/* As qel_strjoinv over a NULL-terminated argument list. */
char *qel_strjoin(const char *sep, ...);
/*
 * Splits text at delimiter: everywhere for max <= 0, else at most max times (max + 1
 * pieces). The piece after the last split is always added, even when empty. An empty
 * delimiter gives one copy of text.
 */
char **qel_strsplit(const char *text, const char *delimiter, int max);
/* Number of texts; 0 for NULL. */
size_t qel_str_countv(char **array);
size_t qel_str_symbol_count(const char *text, char c);
/*
 * Moves the texts of src (all, or the first *count when count points to non-zero) to
 * the end of dst, which is reallocated; empty texts are freed and their slot in src set
 * to NULL. Taken texts now belong to dst: the caller frees only src's array. When count
 * is given it receives the number of texts in the result. Returns the new dst.
 */
char **qel_str_appv(char **dst, char **src, size_t *count);
/* Deep copy; NULL for NULL. */
char **qel_strdupv(char **array);
void qel_strfreev(char **array);
/* Remove leading (chug) or trailing (chomp) tab, LF, FF, CR and blank in place; return s. */
char *qel_strchug(char *s);
char *qel_strchomp(char *s);
/* New copy of the first n bytes (all for negative n), mapped by toupper/tolower. */
char *qel_strup(const char *s, ssize_t n);
char *qel_strdown(const char *s, ssize_t n);
/* Reverses bytes in place; returns s. */
char *qel_strreverse(char *s);
/* 1 when every character is a letter, digit, "_" or "-" (also for ""), else 0. */
int qel_isstralnum(const char *s);
/* New copy with every c replaced by r. */
char *qel_str_replace_char(const char *s, char c, char r);
/*
 * Writes the UTF-8 form of code_point (up to 6 bytes) into out when out is not NULL;
 * returns its length.
 */
int qel_unichar_to_utf8(uint32_t code_point, char *out);
/*
 * Converts host-order UTF-16 units (count < 0: up to the first zero unit) to a new
 * UTF-8 text. NULL on a broken surrogate, with *read set to its index. A high surrogate
 * at the very end is an error when read is NULL, otherwise left unconverted and counted
 * as read. *written receives the byte count, *read the units consumed.
 */
char *qel_utf16_to_utf8(const uint16_t *units, ssize_t count, ssize_t *read, ssize_t *written);

#ifdef __cplusplus
}
#endif

#endif /* QEL_STRFUNCS_H */
