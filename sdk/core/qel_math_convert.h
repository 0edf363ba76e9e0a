/* Unsigned 128- and 256-bit integers, their decimal texts and the fixed-point amount form
 * (a count of the smallest unit shown in whole units with 18 decimals).
 *
 * Values are passed by value. Text results either live in a per-thread buffer that the
 * next call of the same function on the same thread overwrites, or are heap copies the
 * caller frees; each function says which. Failures are logged under "qel_math_convert"
 * and give zero, -1 or NULL. Portable 64-bit limb code: no native 128-bit integer. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Low half first in memory. */
typedef struct uint128 {
    uint64_t lo;
    uint64_t hi;
} uint128_t;

/* High half first in memory. */
typedef struct uint256 {
    uint128_t hi;
    uint128_t lo;
} uint256_t;

/* High half first in memory, like uint256_t. */
typedef struct uint512 {
    uint256_t hi;
    uint256_t lo;
} uint512_t;

#define QEL_DECIMAL_SCALE 18

extern const uint128_t uint128_0, uint128_1, uint128_max;
extern const uint256_t uint256_0, uint256_1, uint256_max;
extern const uint512_t uint512_0;
extern const uint128_t c_pow10[39];
extern const uint256_t c_pow10_double[78];

/* ---- arithmetic ---- */
static inline uint128_t GET_128_FROM_64(uint64_t a_n)
{
    uint128_t r = {a_n, 0};
    return r;
}
static inline uint256_t GET_256_FROM_64(uint64_t a_n)
{
    uint256_t r = {{0, 0}, {a_n, 0}};
    return r;
}
static inline uint256_t GET_256_FROM_128(uint128_t a_n)
{
    uint256_t r = {{0, 0}, a_n};
    return r;
}
static inline bool EQUAL_128(uint128_t a, uint128_t b) { return a.lo == b.lo && a.hi == b.hi; }
static inline bool EQUAL_256(uint256_t a, uint256_t b) { return EQUAL_128(a.hi, b.hi) && EQUAL_128(a.lo, b.lo); }
static inline bool IS_ZERO_128(uint128_t a) { return !a.lo && !a.hi; }
static inline bool IS_ZERO_256(uint256_t a) { return IS_ZERO_128(a.hi) && IS_ZERO_128(a.lo); }

/* -1, 0 or 1 as a is below, equal to or above b. */
int compare128(uint128_t a, uint128_t b);
int compare256(uint256_t a, uint256_t b);

/* Stores the low bits of the sum or product in *a_out; non-zero when it did not fit. */
int SUM_128_128(uint128_t a, uint128_t b, uint128_t *a_out);
int SUM_256_256(uint256_t a, uint256_t b, uint256_t *a_out);
int MULT_128_128(uint128_t a, uint128_t b, uint128_t *a_out);
int MULT_256_256(uint256_t a, uint256_t b, uint256_t *a_out);

/* Shifts left by a_n bits (0..255), dropping the bits shifted out; a_n >= 256 gives zero. */
void LEFT_SHIFT_256(uint256_t a, uint256_t *a_out, int a_n);

/* Divides with remainder (either out-parameter may be null). Division by zero logs
 * under "qel_math_ops" and returns -1 leaving the outputs untouched; 0 otherwise. */
int DIV_256(uint256_t a, uint256_t b, uint256_t *a_quot, uint256_t *a_rem);

/* ---- texts ---- */
uint256_t qel_uint256_scan_uninteger(const char *a_text);
uint256_t qel_uint256_scan_decimal(const char *a_text);

/* Integer text in the thread's buffer; *a_frac (optional) gets the fixed-point text in
 * another per-thread buffer. */
char *qel_uint256_to_char(uint256_t a_value, char **a_frac);
char *qel_uint256_uninteger_to_char(uint256_t a_value); /* heap */
char *qel_uint256_decimal_to_char(uint256_t a_value); /* heap */

/* Rounds a fixed-point text of at most 80 characters at a_pos decimals; the result is in
 * the thread's buffer. NULL (logged) for a null or longer text. a_flag has no effect. */
char *qel_uint256_char_to_round_char(const char *a_text, uint8_t a_pos, bool a_flag);
char *qel_uint256_decimal_to_round_char(uint256_t a_value, uint8_t a_pos, bool a_flag);
/* Parsed in the C locale, whatever the process locale. */
double qel_uint256_decimal_to_double(uint256_t a_value);
uint256_t qel_uint256_decimal_from_uint64(uint64_t a_n);

/* Narrowing: the truncated value is returned also when the error is logged. */
uint64_t qel_uint256_to_uint64(uint256_t a_value);
uint128_t qel_uint256_to_uint128(uint256_t a_value);
uint64_t qel_uint128_to_uint64(uint128_t a_value);

char *qel_uint128_uninteger_to_char(uint128_t a_value); /* heap */
char *qel_uint128_decimal_to_char(uint128_t a_value); /* heap, all 18 decimals */
uint128_t qel_uint128_scan_uninteger(const char *a_text);
uint128_t qel_uint128_scan_decimal(const char *a_text);

/* "0x" and up to 16 hex digits, or a decimal number. 0 on success, -1 otherwise. */
int qel_id_uint64_parse(const char *a_text, uint64_t *a_out);

#ifdef __cplusplus
}
#endif
