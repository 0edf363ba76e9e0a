/*
 * BF_CBC (type 2) and BF_OFB (type 3): Blowfish keyed with 72 bytes of the SHA3-256
 * sponge over kex || seed; priv_key_data holds the expanded key schedule itself (4168
 * bytes), which is therefore what a serialised Blowfish key contains.
 *
 * BF_OFB: random 8-byte IV, then the input XOR the 64-bit OFB stream.
 * BF_CBC: random 8-byte IV, then the CBC encryption of D = 8 ceil((n + 5) / 8) bytes: the
 * data, n as a 32-bit little-endian number, f zero bytes and the byte f = D - n - 5.
 */
#ifndef QEL_ENC_BF_H
#define QEL_ENC_BF_H

#include <stddef.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_BF_BLOCK_SIZE 8
/* Key bytes handed to the schedule. */
#define QEL_BF_KEY_MATERIAL 72

void qel_enc_bf_cbc_key_new(qel_enc_key *key);
void qel_enc_bf_ofb_key_new(qel_enc_key *key);
/* Shared by both types; key_size is ignored. */
void qel_enc_bf_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed, size_t seed_size,
                             size_t key_size);
void qel_enc_bf_key_delete(qel_enc_key *key);

/* 8 + 8 ceil((n + 5) / 8); n - 8 when n > 16, else 0. */
size_t qel_enc_bf_cbc_calc_encode_size(size_t size);
size_t qel_enc_bf_cbc_calc_decode_max_size(size_t size);
size_t qel_enc_bf_cbc_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
/* The stored plaintext length, or 0 when the padding does not fit what was decrypted. */
size_t qel_enc_bf_cbc_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
size_t qel_enc_bf_cbc_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);
size_t qel_enc_bf_cbc_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);

size_t qel_enc_bf_ofb_calc_encode_size(size_t size);
size_t qel_enc_bf_ofb_calc_decode_size(size_t size);
size_t qel_enc_bf_ofb_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
size_t qel_enc_bf_ofb_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
size_t qel_enc_bf_ofb_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);
size_t qel_enc_bf_ofb_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_BF_H */
