/*
 * GOST_OFB (type 4, Magma) and KUZN_OFB (type 5, Kuznyechik): OFB with a one-block
 * register. The 32-byte key is SHA3-256(kex || seed); a message is a random IV of one
 * block (8 or 16 bytes) followed by the input XOR the OFB gamma.
 */
#ifndef QEL_ENC_GOST_H
#define QEL_ENC_GOST_H

#include <stddef.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

void qel_enc_gost_ofb_key_new(qel_enc_key *key);
void qel_enc_kuzn_ofb_key_new(qel_enc_key *key);
/* Shared by both types; key_size is ignored. */
void qel_enc_gost_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                               size_t seed_size, size_t key_size);
void qel_enc_gost_key_delete(qel_enc_key *key);

size_t qel_enc_gost_ofb_calc_encode_size(size_t size);
size_t qel_enc_gost_ofb_calc_decode_size(size_t size);
size_t qel_enc_gost_ofb_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
size_t qel_enc_gost_ofb_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
size_t qel_enc_gost_ofb_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);
size_t qel_enc_gost_ofb_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);

/* Kuznyechik refuses an empty input in every form. */
size_t qel_enc_kuzn_ofb_calc_encode_size(size_t size);
size_t qel_enc_kuzn_ofb_calc_decode_size(size_t size);
size_t qel_enc_kuzn_ofb_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
size_t qel_enc_kuzn_ofb_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
size_t qel_enc_kuzn_ofb_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);
size_t qel_enc_kuzn_ofb_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_GOST_H */
