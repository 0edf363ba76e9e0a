/*
 * SIG_DILITHIUM (key type 21): lattice signatures of the first-round Dilithium family,
 * four parameter sets chosen at run time by the `kind` every structure carries.
 *
 * Structures own their arrays. A signature structure is allocated zero-filled by the
 * caller (sizeof(dilithium_signature)); signing allocates sig_data, which holds the
 * signature proper followed by a copy of the message. Serialised forms begin with an
 * unsigned 64-bit total length; see the writers.
 *
 * Threads: no locks. _dilithium_type is a plain process-wide setting read by key
 * generation; keys and signatures are not shared between threads by the SDK.
 */
#ifndef QEL_ENC_DILITHIUM_H
#define QEL_ENC_DILITHIUM_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parameter sets (kind): 0 weak, 1 medium, 2 recommended, 3 very high. */
enum {
    DILITHIUM_KIND_WEAK = 0,
    DILITHIUM_KIND_MEDIUM = 1,
    DILITHIUM_KIND_RECOMMENDED = 2,
    DILITHIUM_KIND_VERY_HIGH = 3
};
#define DILITHIUM_KIND_COUNT 4

typedef struct dilithium_param {
    uint32_t kind;
    uint32_t k; /* rows of A */
    uint32_t l; /* columns of A */
    uint32_t eta;
    uint32_t beta;
    uint32_t omega;
    uint32_t public_key_bytes;
    uint32_t secret_key_bytes;
    uint32_t signature_bytes;
} dilithium_param_t;

typedef struct dilithium_private_key {
    uint32_t kind;
    uint8_t *data; /* secret_key_bytes */
} dilithium_private_key_t;

typedef struct dilithium_public_key {
    uint32_t kind;
    uint8_t *data; /* public_key_bytes */
} dilithium_public_key_t;

typedef struct dilithium_signature {
    uint32_t kind;
    uint8_t *sig_data; /* signature proper, then the signed message */
    uint64_t sig_len;
} dilithium_signature_t;

/* The set used for new keys; key generation sets it to the medium set first. */
extern uint32_t _dilithium_type;
void qel_enc_sig_dilithium_set_type(uint32_t kind);

/* 1 and the row copied, or 0 and a zeroed record (NULL record or kind > 3). */
int dilithium_params_init(dilithium_param_t *params, uint32_t kind);

/* Registry operations (slots of the key-type registry). */
void qel_enc_sig_dilithium_key_new(qel_enc_key *key);
void qel_enc_sig_dilithium_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                            size_t seed_size, size_t key_size);
/* 0, or -1 for a structure size below sizeof(dilithium_signature) or a failed signing. */
int qel_enc_sig_dilithium_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                   size_t signature_size);
/* 0 when valid; -1 for a short structure size, otherwise dilithium_crypto_sign_open's code. */
int qel_enc_sig_dilithium_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                      size_t signature_size);
/* Writers: a new buffer (the caller frees it) and its length through out_size, or NULL. */
uint8_t *qel_enc_sig_dilithium_write_signature(const void *signature, size_t *out_size);
uint8_t *qel_enc_sig_dilithium_write_private_key(const void *private_key, size_t *out_size);
uint8_t *qel_enc_sig_dilithium_write_public_key(const void *public_key, size_t *out_size);
/* Readers of outside bytes: a new structure, or NULL on any fault. */
void *qel_enc_sig_dilithium_read_signature(const uint8_t *buf, size_t size);
void *qel_enc_sig_dilithium_read_private_key(const uint8_t *buf, size_t size);
void *qel_enc_sig_dilithium_read_public_key(const uint8_t *buf, size_t size);
/* Serialised sizes of a structure (0 for NULL or an unknown kind) and in-memory sizes. */
uint64_t qel_enc_sig_dilithium_ser_public_key_size(const void *public_key);
uint64_t qel_enc_sig_dilithium_ser_private_key_size(const void *private_key);
uint64_t qel_enc_sig_dilithium_deser_signature_size(const void *unused);
uint64_t qel_enc_sig_dilithium_deser_public_key_size(const void *unused);
uint64_t qel_enc_sig_dilithium_deser_private_key_size(const void *unused);
void qel_enc_sig_dilithium_key_delete(qel_enc_key *key);

/* Releases: the signature keeps its structure; keys free theirs. NULL logs a warning. */
void dilithium_signature_delete(void *signature);
void dilithium_public_key_delete(void *public_key);
void dilithium_private_key_delete(void *private_key);
void dilithium_private_and_public_keys_delete(void *private_key, void *public_key);

/*
 * Scheme layer. Key generation: the 32-byte seed is SHA3-256 of the given seed, or 32
 * bytes from randombytes() without one (both pointer and size must be non-zero to count);
 * 0 or -1. Signing is deterministic; 0 or -1. Open: 0 valid, -1 kinds of key and
 * signature differ, -2 unknown kind, -3 sig_len below the set's signature bytes, -4 the
 * carried message length differs from size, -5 the signature does not unpack, -6 a norm
 * check fails, -7 the challenge differs, -8 out of memory.
 */
int dilithium_crypto_sign_keypair(dilithium_public_key_t *public_key, dilithium_private_key_t *private_key,
                                  uint32_t kind, const void *seed, size_t seed_size);
int dilithium_crypto_sign(dilithium_signature_t *signature, const uint8_t *msg, size_t msg_size,
                          const dilithium_private_key_t *private_key);
int dilithium_crypto_sign_open(const uint8_t *msg, size_t msg_size, const dilithium_signature_t *signature,
                               const dilithium_public_key_t *public_key);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_DILITHIUM_H */
