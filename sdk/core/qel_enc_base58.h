/* Base58 text of binary data, with its hex helpers. Failures give 0 or NULL, not logged. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char c_b58digits_ordered[];
extern const int8_t c_b58digits_map[256];

/* Room a_out must have for a_size input bytes: the characters and a terminator. */
#define QEL_ENC_BASE58_ENCODE_SIZE(n) ((size_t)(n)*137 / 100 + 3)
#define QEL_ENC_BASE58_HASH_SIZE 32

/* Writes the text and a terminator into a_out (room as above) and returns the text length.
 * Leading zero bytes become "1"s. Writes only the real text: when it would not fit the
 * room, nothing is written and the needed length plus one is returned. */
size_t qel_enc_base58_encode(const void *a_in, size_t a_size, char *a_out);
/* Decodes into a_out, which must hold 2*strlen(a_text)+1 bytes; a zero byte follows the
 * result. Returns the byte count, 0 on failure (a character outside the alphabet). */
size_t qel_enc_base58_decode(const char *a_text, void *a_out);
/* New terminated texts (free()). */
char *qel_enc_base58_encode_to_str(const void *a_in, size_t a_size);
char *qel_enc_base58_from_hex_str_to_str(const char *a_hex);
char *qel_enc_base58_to_hex_str_from_str(const char *a_text);
/* Text of a 32-byte hash in the thread's buffer; NULL when encoding gave nothing. */
const char *qel_enc_base58_encode_hash_to_str_static(const void *a_hash);

#ifdef __cplusplus
}
#endif
