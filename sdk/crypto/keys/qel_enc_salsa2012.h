/*
 * SALSA2012: key type 6, the session cipher of the remote server session. The 32-byte key
 * is SHA3-256(kex || seed); a message is an 8-byte random nonce followed by the input XOR
 * the Salsa20/12 keystream (block counter from 0). No integrity protection: the servers
 * expect exactly this layout.
 */
#ifndef QEL_ENC_SALSA2012_H
#define QEL_ENC_SALSA2012_H

#include <stddef.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_SALSA2012_KEY_SIZE 32
#define QEL_SALSA2012_NONCE_SIZE 8

void qel_enc_salsa2012_key_new(qel_enc_key *key);
/* key_size below 32 is logged and the key is derived all the same. */
void qel_enc_salsa2012_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                    size_t seed_size, size_t key_size);
void qel_enc_salsa2012_key_delete(qel_enc_key *key);

/* n + 8; n - 8 when n > 8, else 0. */
size_t qel_enc_salsa2012_calc_encode_size(size_t size);
size_t qel_enc_salsa2012_calc_decode_size(size_t size);
/* Into the caller's buffer: bytes written, 0 on failure. An empty input gives the nonce alone. */
size_t qel_enc_salsa2012_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
size_t qel_enc_salsa2012_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
/* Into a new buffer stored through out (NULL on failure) that the caller frees. */
size_t qel_enc_salsa2012_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);
size_t qel_enc_salsa2012_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_SALSA2012_H */
