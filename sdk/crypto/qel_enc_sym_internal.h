/*
 * Shared body of the IV-prefixed cipher key types (the OFB ciphers and Salsa20/12):
 * ciphertext = a fresh random IV or nonce, then the input XOR the keystream. Each type
 * describes itself once (key length, IV length, keystream, messages) and its named
 * operations call the functions below with that description.
 *
 * Also the key derivation and release that every derived-key cipher type shares.
 */
#ifndef QEL_ENC_SYM_INTERNAL_H
#define QEL_ENC_SYM_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

/* XORs size bytes of the keystream for (key material, IV) into out; 0 on success. */
typedef int (*qel_enc_sym_stream_fn)(const void *key, const uint8_t *iv, const uint8_t *in, uint8_t *out, size_t size);

typedef struct qel_enc_sym_desc {
    const char *tag; /* log tag of the family */
    size_t key_size; /* exact length of priv_key_data */
    size_t iv_size;
    qel_enc_sym_stream_fn stream;
    /* Error texts, level 7; NULL where the type has none. */
    const char *enc_capacity; /* encrypt: output buffer too small */
    const char *enc_empty_fast; /* encrypt into the caller's buffer: empty input (only types that refuse it) */
    const char *enc_empty; /* allocating encrypt: empty input */
    const char *random; /* the random source failed */
    const char *dec_capacity; /* decrypt: input not longer than the IV, or output too small */
    const char *dec_iv_only_fast; /* decrypt into the caller's buffer: input of exactly the IV (if distinct) */
    const char *dec_iv_only; /* allocating decrypt: input of exactly the IV */
    const char *size_short; /* decoded-size operation: input not longer than the IV */
} qel_enc_sym_desc;

size_t qel_enc_sym_encode_size(const qel_enc_sym_desc *d, size_t size);
size_t qel_enc_sym_decode_size(const qel_enc_sym_desc *d, size_t size);
size_t qel_enc_sym_encrypt_fast(const qel_enc_sym_desc *d, const qel_enc_key *key, const void *in, size_t in_size,
                                void *out, size_t out_size_max);
size_t qel_enc_sym_decrypt_fast(const qel_enc_sym_desc *d, const qel_enc_key *key, const void *in, size_t in_size,
                                void *out, size_t out_size_max);
size_t qel_enc_sym_encrypt(const qel_enc_sym_desc *d, qel_enc_key *key, const void *in, size_t in_size, void **out);
size_t qel_enc_sym_decrypt(const qel_enc_sym_desc *d, qel_enc_key *key, const void *in, size_t in_size, void **out);

/* Runs a caller-buffer operation into a new buffer of out_size bytes; NULL is stored on failure. */
size_t qel_enc_sym_run_alloc(qel_enc_callback_dataop_na_t fast, qel_enc_key *key, const void *in, size_t in_size,
                             void **out, size_t out_size);

/*
 * Generation common to the derived-key types: stamps the key, replaces priv_key_data by a
 * new buffer of out_size bytes and fills it with the SHA3-256 sponge (rate 136, domain
 * 0x06) over kex then seed, squeezed to out_size bytes. 0, or -1 (logged under tag).
 */
int qel_enc_sym_key_derive(qel_enc_key *key, const char *tag, const void *kex, size_t kex_size, const void *seed,
                           size_t seed_size, size_t out_size);
/* The same sponge into a caller's buffer. */
void qel_enc_sym_sha3_sponge(const void *kex, size_t kex_size, const void *seed, size_t seed_size, void *out,
                             size_t out_size);
/* Set-up shared by the cipher types: the type, the four cipher operations, no inheritor. */
void qel_enc_sym_key_new(qel_enc_key *key, qel_enc_key_type type, qel_enc_callback_dataop_t enc,
                         qel_enc_callback_dataop_t dec, qel_enc_callback_dataop_na_t enc_na,
                         qel_enc_callback_dataop_na_t dec_na);
/* Overwrites the key bytes with random bytes, frees them and zeroes the fields. */
void qel_enc_sym_key_release(qel_enc_key *key);
/* True when priv_key_data is present with exactly size bytes; logs under tag otherwise. */
int qel_enc_sym_key_ready(const qel_enc_key *key, const char *tag, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_SYM_INTERNAL_H */
