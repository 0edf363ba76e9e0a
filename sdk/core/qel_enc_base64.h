/* Base64 in the standard and the URL-safe alphabet, padded, and a separate unpadded coder. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Alphabet selectors; the same numbers as the key layer's data types. */
#define QEL_ENC_BASE64_STANDARD 1 /* "+" and "/" */
#define QEL_ENC_BASE64_URLSAFE 2 /* "-" and "_" */

#define QEL_ENC_BASE64_ENCODE_SIZE(n) (4 * (((size_t)(n) + 2) / 3))

/* Encodes a_size bytes, always padded with "=": writes 4*ceil(a_size/3) characters and no
 * terminator, returns that count (0 when a_out is null). Any other a_type than the two
 * above is a programming error and aborts. */
size_t qel_enc_base64_encode(const void *a_in, size_t a_size, char *a_out, int a_type);
/* Decodes at most a_len characters, stopping at the first "=" or at any character outside
 * the chosen alphabet; a final group of 2 or 3 characters gives 1 or 2 bytes. Writes at
 * most 3*(a_len/4)+2 bytes; returns the count (0 when a_out is null or a_len is 0). */
size_t qel_enc_base64_decode(const char *a_in, size_t a_len, void *a_out, int a_type);
/* New terminated standard-base64 text of a terminated text (free()). */
char *qel_enc_strdup_to_base64(const char *a_text);
/* New terminated decoding of URL-safe base64 text; NULL for NULL/empty or nothing decoded. */
char *qel_enc_strdup_from_base64(const char *a_text);

/* Unpadded coder: encodes with "-" and "_", decodes either alphabet without checks. */
char B64_EncodeByte(uint8_t a_value);
uint8_t B64_DecodeByte(char a_symbol);
/* Returns the number of symbols or bytes written, no terminator. */
size_t B64_Encode(const void *a_in, size_t a_size, char *a_out);
size_t B64_Decode(const char *a_in, size_t a_len, void *a_out);
/* Upper bound of the output for a_n input bytes (a_encode) or symbols. */
size_t B64_GetSize(size_t a_n, int a_encode);

#ifdef __cplusplus
}
#endif
