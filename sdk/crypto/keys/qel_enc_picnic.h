/*
 * PICNIC (key type 18): Picnic signatures over LowMC (see qel_picnic.h), keys and signatures
 * kept as byte strings (public key 68 bytes, private key 104, signature in a buffer of the
 * set's maximum size with zeros after it).
 *
 * The key's parameter set is also held in its 4-byte _inheritor (u32, 0 until the key is
 * generated or parsed); signing, verification and the signature size consult it, and
 * qel_enc_sig_picnic_update() refreshes it from the key parts after a parse.
 */
#ifndef QEL_ENC_PICNIC_H
#define QEL_ENC_PICNIC_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_PICNIC_INHERITOR_SIZE 4

/* Set-up: type 18, a zeroed 4-byte inheritor, sign and verify; no key parts. */
void qel_enc_sig_picnic_key_new(qel_enc_key *key);

/*
 * Generates a key pair: set (first seed byte) mod 6 + 1 with a seed (pointer and size
 * non-zero), set 1 without; the same seed gives the same pair. kex and key size are
 * ignored. A failure is logged, and the key keeps its previous parts and set.
 */
void qel_enc_sig_picnic_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                         size_t seed_size, size_t key_size);

/*
 * Signs into the caller's buffer (the set's maximum signature size, see below); the bytes
 * after the signature are zero. 0, or -1 (no key, no or a wrong-sized inheritor or private
 * key, an unknown set, a buffer too small).
 */
int qel_enc_sig_picnic_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                size_t signature_size);

/* 0 when the signature (trailing bytes allowed) is valid for the key's public key; -1 otherwise. */
int qel_enc_sig_picnic_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                   size_t signature_size);

/* The maximum signature size of the set in the key's inheritor (209474 for no set); 0 for NULL. */
uint64_t qel_enc_sig_picnic_deser_sig_size(const void *key);

/* Frees (the private key wiped) both keys and the inheritor; pointers NULL, sizes 0. */
void qel_enc_sig_picnic_key_delete(qel_enc_key *key);

/*
 * After a key part was parsed: with a private key, the pair must be valid (else -1); then a
 * 4-byte inheritor gets the private key's set, or the public key's without one. NULL gives 0.
 */
int qel_enc_sig_picnic_update(qel_enc_key *key);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_PICNIC_H */
