/*
 * Encodes and decodes base64 in two styles: a padded coder whose alphabet is chosen per call
 * through s_table, and an unpadded coder that encodes with the URL-safe alphabet and decodes
 * either one. The padded pair shares s_symbol_value, which maps letters and digits directly and
 * takes only positions 62 and 63 from the chosen table, since both tables agree on the first 62.
 * The strdup helpers wrap the padded coder for terminated text. Neither coder allocates, so
 * callers size the output, the unpadded one through B64_GetSize.
 */
#include "qel_enc_base64.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char b64_standart_table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static const char b64_table_url_safe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

static const char *s_table(int a_type)
{
    if (a_type == QEL_ENC_BASE64_STANDARD)
        return b64_standart_table;
    if (a_type == QEL_ENC_BASE64_URLSAFE)
        return b64_table_url_safe;
    perror("Unknown base64 standard");
    abort();
}

/* ASCII only, so the locale and the sign of char never matter. -1 outside the alphabet. */
static int s_symbol_value(unsigned char c, const char *a_table)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == (unsigned char)a_table[62])
        return 62;
    if (c == (unsigned char)a_table[63])
        return 63;
    return -1;
}

/* Each 3-byte group becomes a 24-bit value cut into four 6-bit indexes; missing bytes count as
   zero and their characters become "=". Example: "Man" is 0x4D616E, giving indexes 19, 22, 5, 46,
   that is "TWFu", and "M" alone gives "TQ==". The table is looked up before a_out is checked, so a
   bad a_type aborts even when a_out is null. */
size_t qel_enc_base64_encode(const void *a_in, size_t a_size, char *a_out, int a_type)
{
    const char *table = s_table(a_type);
    if (!a_out)
        return 0;
    const uint8_t *in = a_in;
    size_t o = 0;
    /* Reads each group before writing it, so a_out may overlap the tail of a_in. */
    for (size_t i = 0; i < a_size; i += 3) {
        uint32_t b0 = in[i], b1 = i + 1 < a_size ? in[i + 1] : 0, b2 = i + 2 < a_size ? in[i + 2] : 0;
        uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        a_out[o++] = table[(v >> 18) & 63];
        a_out[o++] = table[(v >> 12) & 63];
        a_out[o++] = i + 1 < a_size ? table[(v >> 6) & 63] : '=';
        a_out[o++] = i + 2 < a_size ? table[v & 63] : '=';
    }
    return o;
}

/* Collects 6 bits per symbol and writes three bytes at every fourth one. A leftover of 2 symbols
   holds 12 bits, whose top 8 form one byte; 3 symbols hold 18 bits, giving two bytes with the low
   2 bits dropped. Example: "QQ==" gives 16 and 16, acc 1040, and 1040>>4 is 65, the byte "A". A
   single leftover symbol carries only 6 bits and writes nothing. */
size_t qel_enc_base64_decode(const char *a_in, size_t a_len, void *a_out, int a_type)
{
    const char *table = s_table(a_type);
    if (!a_out || !a_len || !a_in)
        return 0;
    uint8_t *out = a_out;
    size_t o = 0;
    uint32_t acc = 0;
    int n = 0;
    for (size_t i = 0; i < a_len; i++) {
        int v = s_symbol_value((unsigned char)a_in[i], table);
        if (v < 0)
            break; /* "=" included */
        acc = (acc << 6) | (uint32_t)v;
        if (++n == 4) {
            out[o++] = (uint8_t)(acc >> 16);
            out[o++] = (uint8_t)(acc >> 8);
            out[o++] = (uint8_t)acc;
            acc = 0;
            n = 0;
        }
    }
    if (n == 2) {
        out[o++] = (uint8_t)(acc >> 4);
    } else if (n == 3) {
        out[o++] = (uint8_t)(acc >> 10);
        out[o++] = (uint8_t)(acc >> 2);
    }
    return o;
}

char *qel_enc_strdup_to_base64(const char *a_text)
{
    if (!a_text)
        return NULL;
    size_t len = strlen(a_text);
    /* 4*len/3 plus 3, rounded down to a multiple of 4, covers the padded length 4*ceil(len/3); for
       len 2 that is 2+3=5, rounded to 4, plus one for the terminator. */
    char *r = malloc((((4 * len / 3) + 3) & ~(size_t)3) + 1);
    if (!r)
        return NULL;
    r[qel_enc_base64_encode(a_text, len, r, QEL_ENC_BASE64_STANDARD)] = '\0';
    return r;
}

/* The 2*len zeroed bytes exceed the at most 3/4*len decoded bytes, so the zeros behind the result
   terminate it. Decoding uses the URL-safe alphabet, so a "+" or "/" in the input ends the result
   there. */
char *qel_enc_strdup_from_base64(const char *a_text)
{
    if (!a_text || !*a_text)
        return NULL;
    size_t len = strlen(a_text);
    char *r = calloc(2 * len, 1);
    if (!r)
        return NULL;
    if (!qel_enc_base64_decode(a_text, len, r, QEL_ENC_BASE64_URLSAFE)) {
        free(r);
        return NULL;
    }
    return r;
}

/* The value is masked to 6 bits, so B64_Encode can pass shifted bytes whose upper bits are left
   over. */
char B64_EncodeByte(uint8_t a_value) { return b64_table_url_safe[a_value & 63]; }

/* Any character that is not a digit, an upper-case letter or one of the four symbols is taken as
   lower-case, so unknown input, "=" included, yields some value rather than an error. */
uint8_t B64_DecodeByte(char a_symbol)
{
    if (a_symbol == '+' || a_symbol == '-')
        return 62;
    if (a_symbol == '_' || a_symbol == '/')
        return 63;
    if (a_symbol >= '0' && a_symbol <= '9')
        return (uint8_t)(a_symbol - '0' + 52);
    if (a_symbol >= 'A' && a_symbol <= 'Z')
        return (uint8_t)(a_symbol - 'A');
    return (uint8_t)(a_symbol - 'a' + 26);
}

/* A tail of 2 bytes gives three symbols and a tail of 1 byte gives two, with no padding and zero
   low bits. */
size_t B64_Encode(const void *a_in, size_t a_size, char *a_out)
{
    const uint8_t *in = a_in;
    size_t o = 0, i = 0;
    for (; i + 3 <= a_size; i += 3) {
        a_out[o++] = B64_EncodeByte(in[i] >> 2);
        a_out[o++] = B64_EncodeByte((uint8_t)((in[i] << 4) | (in[i + 1] >> 4)));
        a_out[o++] = B64_EncodeByte((uint8_t)((in[i + 1] << 2) | (in[i + 2] >> 6)));
        a_out[o++] = B64_EncodeByte(in[i + 2]);
    }
    if (a_size - i == 2) {
        a_out[o++] = B64_EncodeByte(in[i] >> 2);
        a_out[o++] = B64_EncodeByte((uint8_t)((in[i] << 4) | (in[i + 1] >> 4)));
        a_out[o++] = B64_EncodeByte((uint8_t)(in[i + 1] << 2));
    } else if (a_size - i == 1) {
        a_out[o++] = B64_EncodeByte(in[i] >> 2);
        a_out[o++] = B64_EncodeByte((uint8_t)(in[i] << 4));
    }
    return o;
}

size_t B64_Decode(const char *a_in, size_t a_len, void *a_out)
{
    uint8_t *out = a_out;
    size_t o = 0, i = 0;
    for (; i + 4 <= a_len; i += 4) {
        uint8_t v0 = B64_DecodeByte(a_in[i]), v1 = B64_DecodeByte(a_in[i + 1]);
        uint8_t v2 = B64_DecodeByte(a_in[i + 2]), v3 = B64_DecodeByte(a_in[i + 3]);
        out[o++] = (uint8_t)((v0 << 2) | (v1 >> 4));
        out[o++] = (uint8_t)((v1 << 4) | (v2 >> 2));
        out[o++] = (uint8_t)((v2 << 6) | v3);
    }
    size_t rest = a_len - i;
    /* A single leftover symbol still writes one byte holding its 6 bits shifted up. */
    if (rest == 1) {
        out[o++] = (uint8_t)(B64_DecodeByte(a_in[i]) << 2);
    } else if (rest >= 2) {
        uint8_t v0 = B64_DecodeByte(a_in[i]), v1 = B64_DecodeByte(a_in[i + 1]);
        out[o++] = (uint8_t)((v0 << 2) | (v1 >> 4));
        if (rest == 3)
            out[o++] = (uint8_t)((v1 << 4) | (B64_DecodeByte(a_in[i + 2]) >> 2));
    }
    return o;
}

/* These are bounds rather than exact counts: for encoding, a_n=4 gives 4*2+2=10 against the 6
   symbols B64_Encode writes; for decoding, 6 symbols give 3*2+1=7 against 4 bytes written. */
size_t B64_GetSize(size_t a_n, int a_encode)
{
    if (a_encode)
        return 4 * ((a_n + 2) / 3) + (a_n % 3 == 1 ? 2 : a_n % 3 == 2 ? 3 : 0);
    return 3 * ((a_n + 3) / 4) + (a_n % 4 == 2 ? 1 : a_n % 4 == 3 ? 2 : 0);
}
