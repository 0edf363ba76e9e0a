/*
 * SIG_SHIPOVNIK (key type 27): fixed-size keys and signatures kept as byte strings.
 *
 * NOT byte-compatible with the published code-based scheme of that name: its encodings
 * belong to its reference kit, which is not at hand. The sizes, layouts, checks and result
 * codes are the key type's own; underneath is a real signature, the SDK's SPHINCS+
 * (SHA-256-128f-simple), placed at the start of the fixed-size strings:
 * - public key (181 bytes): the 32-byte SPHINCS+ public key, then zeros;
 * - private key (362 bytes): the 64-byte SPHINCS+ secret key, then zeros;
 * - signature (1,072,662 bytes): the 17,088-byte SPHINCS+ signature, then zeros.
 * Readers require the zero tails, so one signature has exactly one encoding.
 */
#ifndef QEL_ENC_SHIPOVNIK_H
#define QEL_ENC_SHIPOVNIK_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SHIPOVNIK_SECRETKEYBYTES 362
#define SHIPOVNIK_PUBLICKEYBYTES 181
#define SHIPOVNIK_SIGBYTES 1072662

/* 0, or -1 when the random source fails. */
int shipovnik_generate_keys(uint8_t *sk, uint8_t *pk);
/* Writes SHIPOVNIK_SIGBYTES bytes; 0 or non-zero. */
int shipovnik_sign(const uint8_t *sk, const uint8_t *msg, size_t msg_len, uint8_t *sig, size_t *sig_len);
/* 0 valid, non-zero otherwise. */
int shipovnik_verify(const uint8_t *pk, const uint8_t *sig, const uint8_t *msg, size_t msg_len);

void qel_enc_sig_shipovnik_key_new(qel_enc_key *key);
void qel_enc_sig_shipovnik_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                            size_t seed_size, size_t key_size);
/* 0; -10 wrong signature buffer size; -11 wrong private key size; else the signer's failure. */
int qel_enc_sig_shipovnik_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                   size_t signature_size);
/* 0 valid; -12 wrong public key size; -10 wrong signature size; else the verifier's code. */
int qel_enc_sig_shipovnik_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                      size_t signature_size);
void qel_enc_sig_shipovnik_private_and_public_keys_delete(qel_enc_key *key);
void qel_enc_sig_shipovnik_signature_delete(void *signature);
void qel_enc_sig_shipovnik_public_key_delete(void *public_key);
void qel_enc_sig_shipovnik_private_key_delete(void *private_key);
uint64_t qel_enc_sig_shipovnik_public_key_size(const void *unused);
uint64_t qel_enc_sig_shipovnik_private_key_size(const void *unused);
uint64_t qel_enc_sig_shipovnik_signature_size(const void *unused);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_SHIPOVNIK_H */
