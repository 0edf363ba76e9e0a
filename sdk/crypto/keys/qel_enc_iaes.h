/*
 * IAES: key type 0 of the key registry. AES-256-CBC with a key and IV derived by SHAKE
 * and a padding of its own; every message starts again from the stored IV and nothing is
 * prepended. Stored settings depend on these bytes, so the format must never change.
 *
 * The operations keep no state and work on local copies of the key and IV: one key may
 * encrypt and decrypt from several threads while nobody regenerates or releases it.
 */
#ifndef QEL_ENC_IAES_H
#define QEL_ENC_IAES_H

#include <stddef.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_IAES_KEY_SIZE 32
#define QEL_IAES_IV_SIZE 16
#define QEL_IAES_BLOCK_SIZE 16

/* Set-up of a fresh key: zero 32-byte key and 16-byte IV, type 0, the four operations. */
void qel_enc_aes_key_new(qel_enc_key *key);
/* Key = SHAKE-256(seed || kex)[0..32), IV = SHAKE-128(seed)[0..16); key_size is ignored. */
void qel_enc_aes_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                              size_t seed_size, size_t key_size);
/* Frees the key bytes and IV and zeroes their sizes; the record itself stays. */
void qel_enc_aes_key_delete(qel_enc_key *key);

/* size + 16 - size % 16: always 1..16 bytes longer than the plaintext. */
size_t qel_enc_iaes256_calc_encode_size(size_t size);
size_t qel_enc_iaes256_calc_decode_max_size(size_t size);

/* Into the caller's buffer; bytes written, 0 on failure (nothing usable is written). */
size_t qel_enc_iaes256_cbc_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out,
                                        size_t out_size_max);
size_t qel_enc_iaes256_cbc_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out,
                                        size_t out_size_max);
/* Into a new buffer stored through out (NULL on failure) and owned by the caller. */
size_t qel_enc_iaes256_cbc_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);
size_t qel_enc_iaes256_cbc_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_IAES_H */
