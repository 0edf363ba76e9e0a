/*
 * Converts between bytes and base-58 text with the alphabet below, using schoolbook big-number
 * arithmetic in both directions. Encoding multiplies an array of base-58 digits by 256 for each
 * byte; decoding multiplies an array of 32-bit words by 58 for each character. Leading zero bytes
 * and leading '1' characters map to each other one for one. The string helpers wrap these with
 * allocation, with "0x" hex text, and with a per-thread buffer for hashes.
 */
#include "qel_enc_base58.h"

#include <stdlib.h>
#include <string.h>

#include "qel_common.h"

/* Digit value i is written as c_b58digits_ordered[i]; c_b58digits_map below is the inverse, with
   -1 for bytes that are not digits. */
const char c_b58digits_ordered[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

#define X -1
const int8_t c_b58digits_map[256] = {
    X,  X,  X,  X,  X,  X,  X,  X, X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X, X,  X,  X,  X,  X,  X,  X,
    X,  X,  X,  X,  X,  X,  X,  X, X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  0,  1, 2,  3,  4,  5,  6,  7,  8,
    X,  X,  X,  X,  X,  X,  X,  9, 10, 11, 12, 13, 14, 15, 16, X,  17, 18, 19, 20, 21, X, 22, 23, 24, 25, 26, 27, 28,
    29, 30, 31, 32, X,  X,  X,  X, X,  X,  33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, X, 44, 45, 46, 47, 48, 49, 50,
    51, 52, 53, 54, 55, 56, 57, X, X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X, X,  X,  X,  X,  X,  X,  X,
    X,  X,  X,  X,  X,  X,  X,  X, X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X, X,  X,  X,  X,  X,  X,  X,
    X,  X,  X,  X,  X,  X,  X,  X, X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X, X,  X,  X,  X,  X,  X,  X,
    X,  X,  X,  X,  X,  X,  X,  X, X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X, X,  X,  X,  X,  X,  X,  X,
    X,  X,  X,  X,  X,  X,  X,  X, X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X, X,  X,
};
#undef X

size_t qel_enc_base58_encode(const void *a_in, size_t a_size, char *a_out)
{
    const uint8_t *in = a_in;
    size_t zeros = 0;
    while (zeros < a_size && !in[zeros])
        zeros++;
    /* Base-58 digits, least significant first: log(256)/log(58) < 1.37 per byte. */
    size_t cap = (a_size - zeros) * 138 / 100 + 1;
    uint8_t *digits = calloc(cap, 1);
    if (!digits)
        return 0;
    size_t ndigits = 0;
    for (size_t i = zeros; i < a_size; i++) {
        /* For each input byte, digits = digits*256 + byte, with the carry passed up through base
           58. */
        uint32_t carry = in[i];
        for (size_t j = 0; j < ndigits; j++) {
            carry += (uint32_t)digits[j] << 8;
            digits[j] = (uint8_t)(carry % 58);
            carry /= 58;
        }
        while (carry) {
            digits[ndigits++] = (uint8_t)(carry % 58);
            carry /= 58;
        }
    }
    size_t needed = zeros + ndigits;
    /* Beyond this size nothing is written to a_out; the return value is the length plus one for
       the terminator. */
    if (needed > a_size * 137 / 100 + 2) {
        free(digits);
        return needed + 1;
    }
    /* Example: the bytes {0x00, 0x01} give one '1' for the zero byte and then digit 1 as '2', so
       the output is "12" and 2 is returned. */
    memset(a_out, '1', zeros);
    for (size_t j = 0; j < ndigits; j++)
        a_out[zeros + j] = c_b58digits_ordered[digits[ndigits - 1 - j]];
    a_out[needed] = '\0';
    free(digits);
    return needed;
}

size_t qel_enc_base58_decode(const char *a_text, void *a_out)
{
    if (!a_text || !a_out)
        return 0;
    const unsigned char *t = (const unsigned char *)a_text;
    /* a_out is taken to hold binsz bytes: at most binsz-1 data bytes plus the 0 written after
       them. */
    size_t len = strlen(a_text), binsz = 2 * len + 1;
    size_t nlimbs = (binsz + 3) / 4;
    uint32_t *limbs = calloc(nlimbs, sizeof(uint32_t)); /* limbs[0] most significant */
    if (!limbs)
        return 0;
    size_t zeros = 0;
    while (zeros < len && t[zeros] == '1')
        zeros++;
    size_t result = 0;
    for (size_t i = zeros; i < len; i++) {
        /* Bytes of 128 and above are rejected before the table is indexed, as is any byte that
           maps to -1. */
        if (t[i] & 0x80 || c_b58digits_map[t[i]] < 0)
            goto out;
        uint64_t carry = (uint64_t)c_b58digits_map[t[i]];
        /* limbs = limbs*58 + digit, working from the least significant word up. */
        for (size_t j = nlimbs; j-- > 0;) {
            uint64_t v = (uint64_t)limbs[j] * 58 + carry;
            limbs[j] = (uint32_t)v;
            carry = v >> 32;
        }
        /* A carry out of the top word means the number does not fit the buffer, and decoding fails
           with 0. */
        if (carry)
            goto out;
    }
    /* Big-endian bytes of the number, without its own leading zeros. */
    size_t nbytes = nlimbs * 4, first = 0;
    uint8_t *out = a_out;
    while (first < nbytes && !((limbs[first / 4] >> (8 * (3 - first % 4))) & 0xFF))
        first++;
    size_t numlen = nbytes - first;
    if (zeros + numlen > binsz - 1)
        goto out;
    /* Example: "12" decodes to {0x00, 0x01} with a result of 2: one zero byte for the '1', then
       the value 1. */
    memset(out, 0, zeros);
    for (size_t k = 0; k < numlen; k++) {
        size_t b = first + k;
        out[zeros + k] = (uint8_t)(limbs[b / 4] >> (8 * (3 - b % 4)));
    }
    result = zeros + numlen;
    /* A 0 byte follows the data, so text input comes back terminated; result does not count it. */
    out[result] = 0;
/* Every failure returns 0, the same as an empty input. */
out:
    free(limbs);
    return result;
}

char *qel_enc_base58_encode_to_str(const void *a_in, size_t a_size)
{
    /* calloc zeroes the buffer, so it is terminated even if encoding writes nothing. */
    char *r = calloc(QEL_ENC_BASE58_ENCODE_SIZE(a_size), 1);
    if (!r) {
        return NULL;
    }
    qel_enc_base58_encode(a_in, a_size, r);
    return r;
}

char *qel_enc_base58_from_hex_str_to_str(const char *a_hex)
{
    /* Requires "0x" followed by at least one character. */
    if (!a_hex || strlen(a_hex) < 3 || a_hex[0] != '0' || a_hex[1] != 'x')
        return NULL;
    /* An odd trailing hex digit is ignored. Example: "0xabc" converts one byte. */
    size_t digits = strlen(a_hex) - 2, bytes = digits / 2;
    uint8_t *bin = calloc(bytes + 1, 1);
    if (!bin)
        return NULL;
    qel_hex2bin(bin, a_hex + 2, (ssize_t)(bytes * 2));
    char *r = qel_enc_base58_encode_to_str(bin, bytes);
    free(bin);
    return r;
}

char *qel_enc_base58_to_hex_str_from_str(const char *a_text)
{
    if (!a_text)
        return NULL;
    size_t len = strlen(a_text);
    /* Texts of 7 characters or fewer give NULL. */
    if (len <= 7)
        return NULL;
    uint8_t *bin = calloc(2 * len + 1, 1);
    if (!bin)
        return NULL;
    size_t n = qel_enc_base58_decode(a_text, bin);
    char *r = NULL;
    /* Only decoded lengths that are positive multiples of 8 are converted; "0x", 2n hex digits and
       the terminator fill 2n+3 bytes. */
    if (n > 7 && n % 8 == 0 && (r = malloc(2 * n + 3))) {
        r[0] = '0';
        r[1] = 'x';
        qel_bin2hex(r + 2, bin, n);
        r[2 * n + 2] = '\0';
    }
    free(bin);
    return r;
}

const char *qel_enc_base58_encode_hash_to_str_static(const void *a_hash)
{
    /* The returned pointer is overwritten by the next call in the same thread. */
    static _Thread_local char s_buf[45];
    if (!a_hash)
        return NULL;
    return qel_enc_base58_encode(a_hash, QEL_ENC_BASE58_HASH_SIZE, s_buf) ? s_buf : NULL;
}
