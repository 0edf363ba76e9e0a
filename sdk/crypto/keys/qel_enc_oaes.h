/*
 * OAES: key type 1, AES-CBC (128, 192 or 256-bit key) in a self-describing frame: a
 * 16-byte header (which records the padding), a 16-byte random IV, then the data padded
 * with zeros to a whole block (no padding block when it is already whole). The key lives
 * in a flat context in _inheritor, so a serialised or duplicated key carries it.
 *
 * The frame keeps the sizes of the format this type is named after but is this SDK's own:
 * it is not byte-compatible with that library's output.
 */
#ifndef QEL_ENC_OAES_H
#define QEL_ENC_OAES_H

#include <stddef.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_OAES_HEADER_SIZE 16
#define QEL_OAES_IV_SIZE 16
#define QEL_OAES_OVERHEAD (QEL_OAES_HEADER_SIZE + QEL_OAES_IV_SIZE)

/* Allocates the empty context into _inheritor. */
void qel_enc_oaes_key_new(qel_enc_key *key);
/* AES key = the first key_size (16, 24 or 32) bytes of kex; the context's IV is the first
 * 16 bytes of the seed, or zeros for a shorter seed. Failures leave the previous key. */
void qel_enc_oaes_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                               size_t seed_size, size_t key_size);
void qel_enc_oaes_key_delete(qel_enc_key *key);

/* 32 + n rounded up to 16; n - 32, or 0 below 32. */
size_t qel_enc_oaes_calc_encode_size(size_t size);
size_t qel_enc_oaes_calc_decode_size(size_t size);
size_t qel_enc_oaes_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
size_t qel_enc_oaes_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max);
size_t qel_enc_oaes_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);
size_t qel_enc_oaes_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_OAES_H */
