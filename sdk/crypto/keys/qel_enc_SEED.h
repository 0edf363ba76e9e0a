/*
 * SEED_OFB: key type 7. The 16-byte key is the first half of SHA3-256(kex || seed); a
 * message is a random 16-byte IV followed by the input XOR the 128-bit OFB stream.
 */
#ifndef QEL_ENC_SEED_H
#define QEL_ENC_SEED_H

#include <stddef.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_SEED_KEY_SIZE 16
#define QEL_SEED_BLOCK_SIZE 16

void qel_enc_seed_ofb_key_new(qel_enc_key *key);
/* key_size below 16 is logged and the key is derived all the same. */
void qel_enc_seed_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                               size_t seed_size, size_t key_size);
void qel_enc_seed_key_delete(qel_enc_key *key);

size_t qel_enc_seed_ofb_calc_encode_size(size_t size);
size_t qel_enc_seed_ofb_calc_decode_size(size_t size);
size_t qel_enc_seed_ofb_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
size_t qel_enc_seed_ofb_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
size_t qel_enc_seed_ofb_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);
size_t qel_enc_seed_ofb_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_SEED_H */
