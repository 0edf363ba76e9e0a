/*
 * Picnic signatures (first published round): ZKB++ proofs of knowledge of a LowMC key,
 * made non-interactive with the Fiat-Shamir (odd sets) or the Unruh (even sets) transform.
 *
 * Sets: 1/2 L1 (LowMC 128, 219 repetitions, SHAKE-128), 3/4 L3 (LowMC 192, 329, SHAKE-256),
 * 5/6 L5 (LowMC 256, 438, SHAKE-256). Signing is deterministic: its seeds come from the key,
 * the message and the public key.
 *
 * The key type's byte strings (little-endian):
 * - public key, 68 bytes: u32 set; 32 bytes plaintext; 32 bytes ciphertext;
 * - private key, 104 bytes: u32 set; 32 bytes LowMC key; a copy of the public key.
 * Only the first state-size bytes of each block are used, the rest is zero.
 *
 * All functions are reentrant (LowMC's constants are built once per process, under a once).
 */
#ifndef QEL_PICNIC_H
#define QEL_PICNIC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PICNIC_SETS 6
#define PICNIC_BLOCK_BYTES 32
#define PICNIC_PUBLIC_KEY_BYTES 68
#define PICNIC_PRIVATE_KEY_BYTES 104
/* Offsets in the byte strings above. */
#define PICNIC_PUB_PLAINTEXT 4
#define PICNIC_PUB_CIPHERTEXT (4 + PICNIC_BLOCK_BYTES)
#define PICNIC_PRIV_KEY 4
#define PICNIC_PRIV_PUBLIC (4 + PICNIC_BLOCK_BYTES)

typedef struct picnic_params {
    uint32_t set; /* 1..6 */
    uint32_t level; /* LowMC level 0..2 */
    uint32_t state_bytes; /* block = key = seed bytes */
    uint32_t lowmc_rounds;
    uint32_t mpc_rounds; /* parallel repetitions T */
    uint32_t digest_bytes;
    uint32_t and_bytes; /* one party's communicated bits: ceil(30 r / 8) */
    uint32_t challenge_bytes; /* ceil(2 T / 8) */
    uint32_t unruh; /* 1 for the Unruh transform */
    uint32_t g_without, g_with; /* Unruh G lengths without / with the input share */
    size_t max_signature;
} picnic_params;

typedef struct picnic_signature picnic_signature;

/* Fills params for a set 1..6 and gives 0; otherwise -1 with a line on standard error. */
int picnic_get_param_set(uint32_t set, picnic_params *params);

/* The largest serialised signature of a set; 209474 (the largest of all) for another one. */
size_t picnic_signature_size(uint32_t set);

/*
 * Fills the 104-byte private and 68-byte public key of a set. With a seed (pointer and size
 * non-zero) the key is SHAKE-128 of the seed (16 and 24 state bytes) or SHA3-256 of it (32),
 * and the plaintext SHAKE-256 of the byte 01 and the seed; without, the key and then the
 * plaintext come from randombytes(). 0, or -1 for an unknown set or a missing buffer.
 */
int picnic_keys_gen(uint8_t *priv, uint8_t *pub, uint32_t set, const void *seed, size_t seed_size);

/* 0 when both keys are given, carry the same set 1..6 and the LowMC encryption of the
 * plaintext under the private key is the ciphertext; -1 otherwise. */
int picnic_validate_keypair(const uint8_t *priv, const uint8_t *pub);

/* A signature object for the set's sizes (release with picnic_freeSignature), or NULL. */
picnic_signature *picnic_allocateSignature(const picnic_params *params);
void picnic_freeSignature(picnic_signature *sig);

/*
 * Proves knowledge of key (state bytes) with LowMC_key(plaintext) = ciphertext, bound to the
 * message. 0, or -1 when the key does not encrypt the plaintext to the ciphertext.
 */
int picnic_sign(const uint8_t *key, const uint8_t *ciphertext, const uint8_t *plaintext, const uint8_t *msg,
                size_t msg_len, picnic_signature *sig, const picnic_params *params);

/* 0 when sig proves the key behind (ciphertext, plaintext) signed the message; -1 otherwise. */
int picnic_verify(const picnic_signature *sig, const uint8_t *ciphertext, const uint8_t *plaintext, const uint8_t *msg,
                  size_t msg_len, const picnic_params *params);

/* Writes the signature's bytes; their number, or -1 when out_len is too small. */
int picnic_serializeSignature(const picnic_signature *sig, uint8_t *out, size_t out_len, const picnic_params *params);

/* Reads a signature (bytes after it are ignored); 0, or -1 when the bytes are too few or a
 * challenge is invalid. */
int picnic_deserializeSignature(picnic_signature *sig, const uint8_t *in, size_t in_len, const picnic_params *params);

#ifdef __cplusplus
}
#endif

#endif /* QEL_PICNIC_H */
