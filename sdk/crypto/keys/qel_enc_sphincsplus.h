/*
 * SIG_SPHINCSPLUS (key type 25): stateless hash-based signatures. The scheme layer is
 * built for one parameter set (configuration 7 of the table: SHA-256, n = 16, 128f,
 * "simple"); every key and signature carries the 73-byte parameter header it was made
 * with, and operations refuse a header that fails the parameter check.
 *
 * Structures own their arrays. Serialised forms: u64 total length, the 73-byte header,
 * then the key bytes (private 145, public 113 bytes) or u64 sig_len and the signature
 * bytes (17,177 for a detached signature).
 *
 * Threads: no locks and no state outside the keys; SPX_randombytes is randombytes().
 */
#ifndef QEL_ENC_SPHINCSPLUS_H
#define QEL_ENC_SPHINCSPLUS_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SPHINCSPLUS_CONFIG_COUNT 19 /* row 0 is empty */
#define SPHINCSPLUS_SDK_CONFIG 7 /* the set the scheme layer is built for */
#define SPHINCSPLUS_PARAMS_SIZE 73
#define SPHINCSPLUS_PARAMS_CHECKED_SIZE 69 /* bytes compared with the table row */

/* The parameter header, 73 bytes without padding (little-endian when serialised). */
typedef struct __attribute__((packed)) sphincsplus_params {
    uint32_t spx_config;
    uint32_t spx_n;
    uint32_t spx_full_height;
    uint32_t spx_d;
    uint32_t spx_fors_height;
    uint32_t spx_fors_trees;
    uint32_t spx_wots_w;
    uint32_t spx_addr_bytes;
    uint8_t spx_variant_flag;
    uint32_t spx_offset_layer;
    uint32_t spx_offset_tree;
    uint32_t spx_offset_type;
    uint32_t spx_offset_kp_addr2;
    uint32_t spx_offset_kp_addr1;
    uint32_t spx_offset_chain_addr;
    uint32_t spx_offset_hash_addr;
    uint32_t spx_offset_tree_hgt;
    uint32_t spx_offset_tree_index;
    uint32_t spx_reserved; /* 0 in every row; not compared */
} sphincsplus_params_t;

typedef struct sphincsplus_private_key {
    sphincsplus_params_t params;
    uint8_t *data; /* 64 secret-key bytes */
} sphincsplus_private_key_t;

typedef struct sphincsplus_public_key {
    sphincsplus_params_t params;
    uint8_t *data; /* 32 public-key bytes */
} sphincsplus_public_key_t;

typedef struct sphincsplus_signature {
    sphincsplus_params_t params;
    uint64_t sig_len;
    uint8_t *sig_data;
} sphincsplus_signature_t;

/* 0; -1 NULL; -2 the first 69 bytes differ from the row of spx_config; -3 spx_d does not
 * divide the height; -5 spx_wots_w not 16 or 256; -6 spx_n above 256. */
int sphincsplus_check_params(const sphincsplus_params_t *params);
/* 0 when the check passes, -1 otherwise; selects nothing. */
int sphincsplus_set_params(const sphincsplus_params_t *params);
/* The check on row config (1..18), -1 for any other config. */
int sphincsplus_set_config(uint32_t config);
/* 0 and the row copied; -1 out NULL; -2 config outside 1..18. */
int sphincsplus_get_params(uint32_t config, sphincsplus_params_t *out);

/* Registry operations. */
void qel_enc_sig_sphincsplus_key_new(qel_enc_key *key);
void qel_enc_sig_sphincsplus_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                              size_t seed_size, size_t key_size);
/* 0; -1 sanity; -2 structure size too small; -3 bad header or no memory; else the signer's code. */
int qel_enc_sig_sphincsplus_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                     size_t signature_size);
/* 0 valid; -1 structure size too small; -2 bad header; -3 headers of key and signature differ. */
int qel_enc_sig_sphincsplus_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                        size_t signature_size);
/*
 * Signs into a signed message held by the sphincsplus_signature passed as out (its
 * sig_data is allocated here). Returns the signed-message length, 0 on failure. It hands
 * back a structure with a pointer, not bytes: never use it where output is copied out.
 */
size_t qel_enc_sig_sphincsplus_get_sign_msg(qel_enc_key *key, const void *msg, size_t msg_size, void *out,
                                            size_t out_capacity);
/*
 * Opens the signed message in the sphincsplus_signature given as in, whose in_size must be
 * sizeof(sphincsplus_signature_t); writes the message to out (which must hold it) and
 * returns its length, 0 on failure. Like the signing side it takes a structure with a
 * pointer, not bytes: serialised or outside bytes passed through qel_enc_decode are
 * refused by their size and never read as one.
 */
size_t qel_enc_sig_sphincsplus_open_sign_msg(qel_enc_key *key, const void *in, size_t in_size, void *out,
                                             size_t out_capacity);
uint8_t *qel_enc_sig_sphincsplus_write_signature(const void *signature, size_t *out_size);
uint8_t *qel_enc_sig_sphincsplus_write_private_key(const void *private_key, size_t *out_size);
uint8_t *qel_enc_sig_sphincsplus_write_public_key(const void *public_key, size_t *out_size);
void *qel_enc_sig_sphincsplus_read_signature(const uint8_t *buf, size_t size);
void *qel_enc_sig_sphincsplus_read_private_key(const uint8_t *buf, size_t size);
void *qel_enc_sig_sphincsplus_read_public_key(const uint8_t *buf, size_t size);
uint64_t qel_enc_sig_sphincsplus_ser_public_key_size(const void *public_key);
uint64_t qel_enc_sig_sphincsplus_ser_private_key_size(const void *private_key);
uint64_t qel_enc_sig_sphincsplus_deser_signature_size(const void *unused);
uint64_t qel_enc_sig_sphincsplus_deser_public_key_size(const void *unused);
uint64_t qel_enc_sig_sphincsplus_deser_private_key_size(const void *unused);
void qel_enc_sig_sphincsplus_key_delete(qel_enc_key *key);

/* Sizes of the built set: 64, 32, 48 and 17,088. */
uint64_t qel_enc_sig_sphincsplus_crypto_sign_secretkeybytes(void);
uint64_t qel_enc_sig_sphincsplus_crypto_sign_publickeybytes(void);
uint64_t qel_enc_sig_sphincsplus_crypto_sign_seedbytes(void);
uint64_t qel_enc_sig_sphincsplus_crypto_sign_bytes(void);

void sphincsplus_signature_delete(void *signature);
void sphincsplus_public_key_delete(void *public_key);
void sphincsplus_private_key_delete(void *private_key);
void sphincsplus_private_and_public_keys_delete(void *private_key, void *public_key);

/*
 * Scheme layer (0 on success, -1 on failure). Key generation from a 48-byte seed
 * (SK.seed, SK.prf, PK.seed); signing draws 16 bytes through SPX_randombytes; verify
 * needs siglen 17,088; open writes smlen - 17,088 bytes to m.
 */
int sphincsplus_crypto_sign_seed_keypair(uint8_t *pk, uint8_t *sk, const uint8_t *seed);
int sphincsplus_crypto_sign_signature(uint8_t *sig, size_t *siglen, const uint8_t *m, size_t mlen, const uint8_t *sk);
int sphincsplus_crypto_sign_verify(const uint8_t *sig, size_t siglen, const uint8_t *m, size_t mlen, const uint8_t *pk);
int sphincsplus_crypto_sign(uint8_t *sm, size_t *smlen, const uint8_t *m, size_t mlen, const uint8_t *sk);
int sphincsplus_crypto_sign_open(uint8_t *m, size_t *mlen, const uint8_t *sm, size_t smlen, const uint8_t *pk);
/* Bytes from the system's generator (randombytes()); 0, or -1 for a size it cannot take. */
int SPX_randombytes(void *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_SPHINCSPLUS_H */
