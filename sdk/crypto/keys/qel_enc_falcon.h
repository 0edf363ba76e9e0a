/*
 * SIG_FALCON (key type 24): Falcon-512 and Falcon-1024 signatures on the key object.
 *
 * Every structure carries `degree` (log2 of the ring degree, 9 or 10), `kind` (the
 * signature format: 1 compressed, 2 padded, 3 fixed width) and `type` (0 or 1) into its
 * signatures and serialised forms; verification needs all three to match the key's.
 * Structures own their arrays. A signature structure is allocated zero-filled by the
 * caller (sizeof(falcon_signature_t)); signing allocates sig_data.
 *
 * Serialised forms (little-endian, no padding): u64 total length of the buffer, u32
 * degree, u32 kind, u32 type, then the key bytes, or u64 sig_len and the signature.
 *
 * Threads: no locks. The three settings are plain process-wide variables read by key
 * generation; keys and signatures are not shared between threads by the SDK. Work areas
 * come from the heap, so signing is safe on threads with small stacks.
 */
#ifndef QEL_ENC_FALCON_H
#define QEL_ENC_FALCON_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FALCON_DEGREE_512 9
#define FALCON_DEGREE_1024 10
#define FALCON_KIND_COMPRESSED 1
#define FALCON_KIND_PADDED 2
#define FALCON_KIND_CONSTANT_TIME 3
#define FALCON_TYPE_DYNAMIC 0
#define FALCON_TYPE_TREE 1

typedef struct falcon_private_key {
    uint32_t kind;
    uint32_t degree;
    uint32_t type;
    uint8_t *data; /* the encoded private key of degree */
} falcon_private_key_t;

typedef struct falcon_public_key {
    uint32_t kind;
    uint32_t degree;
    uint32_t type;
    uint8_t *data; /* the encoded public key of degree */
} falcon_public_key_t;

typedef struct falcon_signature {
    uint32_t kind;
    uint32_t degree;
    uint32_t type;
    uint64_t sig_len;
    uint8_t *sig_data;
} falcon_signature_t;

/* Settings for new keys (degree 9, kind 1, type 0 at start). A value outside 9-10, 1-3
 * or 0-1 is logged and the setting keeps its value. */
void qel_enc_sig_falcon_set_degree(uint32_t degree);
void qel_enc_sig_falcon_set_kind(uint32_t kind);
void qel_enc_sig_falcon_set_type(uint32_t type);

/* Registry operations (slots of the key-type registry). */
void qel_enc_sig_falcon_key_new(qel_enc_key *key);
/* The same seed and settings give the same key pair; failures leave the key empty. */
void qel_enc_sig_falcon_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                         size_t seed_size, size_t key_size);
/* 0; -10 wrong structure size; -11 no usable private key; -1 no memory; else Falcon's code. */
int qel_enc_sig_falcon_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                size_t signature_size);
/* 0 when valid; -11 no usable public key; -1 wrong structure size or settings differing
 * from the key's; otherwise Falcon's negative code. */
int qel_enc_sig_falcon_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                   size_t signature_size);
/* Writers: a new buffer (the caller frees it) and its length through out_size, or NULL. */
uint8_t *qel_enc_sig_falcon_write_signature(const void *signature, size_t *out_size);
uint8_t *qel_enc_sig_falcon_write_private_key(const void *private_key, size_t *out_size);
uint8_t *qel_enc_sig_falcon_write_public_key(const void *public_key, size_t *out_size);
/* Readers of outside bytes: a new structure, or NULL on any fault. */
void *qel_enc_sig_falcon_read_signature(const uint8_t *buf, size_t size);
void *qel_enc_sig_falcon_read_private_key(const uint8_t *buf, size_t size);
void *qel_enc_sig_falcon_read_public_key(const uint8_t *buf, size_t size);
/* Serialised sizes of a key structure (0 for NULL or an unknown degree) and in-memory sizes. */
uint64_t qel_enc_sig_falcon_ser_public_key_size(const void *public_key);
uint64_t qel_enc_sig_falcon_ser_private_key_size(const void *private_key);
uint64_t qel_enc_sig_falcon_deser_signature_size(const void *unused);
uint64_t qel_enc_sig_falcon_deser_public_key_size(const void *unused);
uint64_t qel_enc_sig_falcon_deser_private_key_size(const void *unused);
void qel_enc_sig_falcon_key_delete(qel_enc_key *key);

/* Releases: the signature keeps its structure; keys wipe their bytes and free both. NULL
 * logs a warning. */
void falcon_signature_delete(void *signature);
void falcon_public_key_delete(void *public_key);
void falcon_private_key_delete(void *private_key);
void falcon_private_and_public_keys_delete(void *private_key, void *public_key);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_FALCON_H */
