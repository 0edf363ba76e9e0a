/* Decimal scanners: any text gives zero or the exact value, never a wrapped one; the
 * texts of a scanned value scan back to it; the 128- and 256-bit scanners agree. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_math_convert.h"

static void s_check(int a_ok)
{
    if (!a_ok)
        abort();
}

static int s_all_digits(const char *a_text)
{
    if (!*a_text)
        return 0;
    for (const char *p = a_text; *p; p++)
        if (*p < '0' || *p > '9')
            return 0;
    return 1;
}

static const char *s_skip_zeros(const char *a_text)
{
    /* Stops before the last character, so an all-zero text keeps one digit: "0042" becomes "42"
       and "000" becomes "0". */
    while (a_text[0] == '0' && a_text[1])
        a_text++;
    return a_text;
}

/* "^[0-9]*\.[0-9]{0,18}$" */
static int s_fixed_form(const char *a_text)
{
    const char *dot = strchr(a_text, '.');
    /* Exactly one dot and at most 18 digits after it are accepted: "1.5" and ".5" pass, while
       "1.2.3", "5" and a 19-digit fraction fail. */
    if (!dot || strchr(dot + 1, '.') || strlen(dot + 1) > 18)
        return 0;
    for (const char *p = a_text; *p; p++)
        if (p != dot && (*p < '0' || *p > '9'))
            return 0;
    return 1;
}

int LLVMFuzzerTestOneInput(const uint8_t *a_data, size_t a_size)
{
    static int s_quiet;
    /* Only the first call lowers the log level, so scanners rejecting input do not flood the
       output. */
    if (!s_quiet++)
        qel_log_level_set(QEL_LOG_CRITICAL);
    if (a_size > 200)
        return 0;
    char text[201];
    memcpy(text, a_data, a_size);
    text[a_size] = '\0';
    /* An embedded NUL makes strlen shorter than the size; such inputs are skipped so the text
       stands for all the bytes. */
    if (strlen(text) != a_size)
        return 0;

    uint256_t v = qel_uint256_scan_uninteger(text);
    char *frac = NULL;
    char integer[80];
    strcpy(integer, qel_uint256_to_char(v, &frac));
    /* Both printed forms of v, integer and fractional, must scan back to the same value. */
    s_check(EQUAL_256(qel_uint256_scan_uninteger(integer), v));
    s_check(EQUAL_256(qel_uint256_scan_decimal(frac), v));
    /* For a nonzero all-digit text the printed integer is the text without leading zeros, e.g.
       "0042" prints as "42". */
    if (!IS_ZERO_256(v) && s_all_digits(text))
        s_check(!strcmp(integer, s_skip_zeros(text)));

    uint256_t d = qel_uint256_scan_decimal(text);
    /* A nonzero decimal may only come from a text of the fixed form above. */
    if (!IS_ZERO_256(d))
        s_check(s_fixed_form(text));
    qel_uint256_to_char(d, &frac);
    s_check(EQUAL_256(qel_uint256_scan_decimal(frac), d));

    /* 2^128-1 has 39 digits, so the 128-bit scanner must match the low half when v fits and
       otherwise give zero, not a wrapped value. */
    if (s_all_digits(text) && a_size <= 39) {
        uint128_t small = qel_uint128_scan_uninteger(text);
        if (IS_ZERO_128(v.hi))
            s_check(EQUAL_128(small, v.lo));
        else
            s_check(IS_ZERO_128(small));
    }
    uint128_t d128 = qel_uint128_scan_decimal(text);
    if (!IS_ZERO_128(d128)) {
        char *t = qel_uint128_decimal_to_char(d128);
        s_check(t && EQUAL_128(qel_uint128_scan_decimal(t), d128));
        free(t);
    }

    /* Precision is the size modulo 20, so 0 to 19; a 45-byte input asks for 5. */
    char *rounded = qel_uint256_char_to_round_char(text, (uint8_t)(a_size % 20), false);
    if (a_size <= 80)
        s_check(rounded && strlen(rounded) <= a_size + 1);
    else
        s_check(rounded == NULL);
    uint64_t id;
    /* The parsed id is unused; only the parse itself is exercised. */
    qel_id_uint64_parse(text, &id);
    return 0;
}
