/*
 * KYBER: key type 23, Kyber-512 as a key exchange. The initiator's generation leaves the
 * 800-byte public key in pub_key_data and the 1632-byte secret key in _inheritor; the
 * responder encapsulates against that public key (the 768-byte reply) and both sides end
 * with the 32-byte shared key in priv_key_data.
 */
#ifndef QEL_ENC_KYBER_H
#define QEL_ENC_KYBER_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

void qel_enc_kyber512_key_new(qel_enc_key *key);
/* Does nothing. */
void qel_enc_kyber512_key_new_from_data_public(qel_enc_key *key, const void *data, size_t size);
/* A fresh key pair; the arguments other than key are ignored. The key is unchanged on failure. */
void qel_enc_kyber512_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                   size_t seed_size, size_t key_size);
/* Responder: at least 800 bytes of public key (the first 800 are used); 768, or 0. */
size_t qel_enc_kyber512_gen_bob_shared_key(qel_enc_key *key, const void *alice_pub, size_t alice_pub_size,
                                           void **bob_pub);
/* Initiator: decapsulates the reply (at least 768 bytes) with the key's own secret key; 32, or 0. */
size_t qel_enc_kyber512_gen_alice_shared_key(qel_enc_key *key, void *alice_priv, size_t bob_pub_size, uint8_t *bob_pub);
void qel_enc_kyber512_key_delete(qel_enc_key *key);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_KYBER_H */
