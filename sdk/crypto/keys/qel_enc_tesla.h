/*
 * SIG_TESLA (key type 20): qTESLA lattice signatures, five parameter sets chosen at run
 * time by the `kind` every structure carries.
 *
 * Structures own their arrays. A signature structure is allocated zero-filled by the
 * caller (sizeof(tesla_signature_t)); signing allocates sig_data, which holds the detached
 * signature (the packed response vector, then the 32-byte challenge hash). Serialised
 * forms: u64 total length, u32 kind, then the key bytes, or u64 sig_len and the signature.
 *
 * Threads: no locks. _tesla_type is a plain process-wide setting read by key generation;
 * keys and signatures are not shared between threads by the SDK. Work areas come from the
 * heap.
 */
#ifndef QEL_ENC_TESLA_H
#define QEL_ENC_TESLA_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parameter sets (kind). */
enum { TESLA_KIND_I = 0, TESLA_KIND_III_SIZE = 1, TESLA_KIND_III_SPEED = 2, TESLA_KIND_P_I = 3, TESLA_KIND_P_III = 4 };
#define TESLA_KIND_COUNT 5

typedef struct tesla_param {
    uint32_t kind;
    uint32_t n;
    uint32_t q;
    uint32_t signature_bytes;
    uint32_t secret_key_bytes;
    uint32_t public_key_bytes;
} tesla_param_t;

typedef struct tesla_private_key {
    uint32_t kind;
    uint8_t *data; /* secret_key_bytes */
} tesla_private_key_t;

typedef struct tesla_public_key {
    uint32_t kind;
    uint8_t *data; /* public_key_bytes */
} tesla_public_key_t;

typedef struct tesla_signature {
    uint32_t kind;
    uint8_t *sig_data;
    uint64_t sig_len;
} tesla_signature_t;

/* The set used for new keys; key generation sets it to qTESLA-III-speed first. */
extern uint32_t _tesla_type;
void qel_enc_sig_tesla_set_type(uint32_t kind);

/* 1 and the row copied, or 0 and a zeroed record (kind > 4); 0 for a NULL record. */
int tesla_params_init(tesla_param_t *params, uint32_t kind);

/* Registry operations (slots of the key-type registry). */
void qel_enc_sig_tesla_key_new(qel_enc_key *key);
void qel_enc_sig_tesla_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                        size_t seed_size, size_t key_size);
/* 0; -1 for a structure size below sizeof(tesla_signature_t) or a failure; 1 unknown kind. */
int qel_enc_sig_tesla_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                               size_t signature_size);
/* 0 when valid; -6 for a short structure size, otherwise tesla_crypto_sign_open's code. */
int qel_enc_sig_tesla_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                  size_t signature_size);
/* Writers: a new buffer (the caller frees it) and its length through out_size, or NULL. */
uint8_t *qel_enc_sig_tesla_write_signature(const void *signature, size_t *out_size);
uint8_t *qel_enc_sig_tesla_write_private_key(const void *private_key, size_t *out_size);
uint8_t *qel_enc_sig_tesla_write_public_key(const void *public_key, size_t *out_size);
/* Readers of outside bytes: a new structure, or NULL on any fault. */
void *qel_enc_sig_tesla_read_signature(const uint8_t *buf, size_t size);
void *qel_enc_sig_tesla_read_private_key(const uint8_t *buf, size_t size);
void *qel_enc_sig_tesla_read_public_key(const uint8_t *buf, size_t size);
/* Serialised sizes of a structure (0 for NULL or an unknown kind) and in-memory sizes. */
uint64_t qel_enc_sig_tesla_ser_public_key_size(const void *public_key);
uint64_t qel_enc_sig_tesla_ser_private_key_size(const void *private_key);
uint64_t qel_enc_sig_tesla_deser_signature_size(const void *unused);
uint64_t qel_enc_sig_tesla_deser_public_key_size(const void *unused);
uint64_t qel_enc_sig_tesla_deser_private_key_size(const void *unused);
void qel_enc_sig_tesla_key_delete(qel_enc_key *key);

/* Releases: the signature keeps its structure; keys free theirs. NULL logs a warning. */
void tesla_signature_delete(void *signature);
void tesla_public_key_delete(void *public_key);
void tesla_private_key_delete(void *private_key);
void tesla_private_and_public_keys_delete(void *private_key, void *public_key);

/*
 * Scheme layer. Key generation: the 32-byte seed is SHA3-256 of the given seed, or 32
 * bytes from randombytes() without one (both pointer and size must be non-zero to count);
 * 0 or non-zero. Signing draws 32 bytes from randombytes(); 0, 1 for an unknown kind, -1
 * for another failure. Open: 0 valid, -1 unknown kind, kinds of key and signature differ
 * or sig_len below the set's signature bytes, -2 the response vector out of bounds, -3 the
 * recomputed hash differs, -4 out of memory.
 */
int tesla_crypto_sign_keypair(tesla_public_key_t *public_key, tesla_private_key_t *private_key, uint32_t kind,
                              const void *seed, size_t seed_size);
int tesla_crypto_sign(tesla_signature_t *signature, const uint8_t *msg, size_t msg_size,
                      const tesla_private_key_t *private_key);
int tesla_crypto_sign_open(tesla_signature_t *signature, const uint8_t *msg, size_t msg_size,
                           const tesla_public_key_t *public_key);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_TESLA_H */
