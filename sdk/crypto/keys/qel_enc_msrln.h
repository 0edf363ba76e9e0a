/*
 * MSRLN: key type 11, the ring-LWE key exchange of the remote server session.
 *
 * Initiator: qel_enc_key_new_generate(11, ...) leaves the 1824-byte message in
 * pub_key_data and the secret (4096 bytes) in priv_key_data; gen_alice_shared_key with the
 * responder's 2048-byte reply replaces it by the 32-byte shared key. Responder: a fresh
 * key's gen_bob_shared_key takes the 1824-byte message, returns the 2048-byte reply and
 * keeps the 32-byte shared key in priv_key_data.
 *
 * The secret's real size is recorded, so a duplicated or serialised initiator key can
 * still finish the exchange; the final step refuses a key that holds less than a secret.
 */
#ifndef QEL_ENC_MSRLN_H
#define QEL_ENC_MSRLN_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_MSRLN_PUBLIC_SIZE 1824
#define QEL_MSRLN_REPLY_SIZE 2048
#define QEL_MSRLN_SHARED_KEY_SIZE 32
#define QEL_MSRLN_SECRET_SIZE 4096
/* The secret's buffer; only its first QEL_MSRLN_SECRET_SIZE bytes are used. */
#define QEL_MSRLN_SECRET_BUFFER_SIZE 7296

void qel_enc_msrln_key_new(qel_enc_key *key);
/* Does nothing. */
void qel_enc_msrln_key_new_from_data_public(qel_enc_key *key, const void *data, size_t size);
/* A fresh key pair; the arguments other than key are ignored. The key is unchanged on failure. */
void qel_enc_msrln_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                size_t seed_size, size_t key_size);
/* Responder: 2048 (the reply, stored through bob_pub after freeing what was there), or 0. */
size_t qel_enc_msrln_gen_bob_shared_key(qel_enc_key *key, const void *alice_pub, size_t alice_pub_size, void **bob_pub);
/* Initiator's final step with its secret (the key's own priv_key_data): 32, or 0. */
size_t qel_enc_msrln_gen_alice_shared_key(qel_enc_key *key, void *alice_priv, size_t bob_pub_size, uint8_t *bob_pub);
void qel_enc_msrln_key_delete(qel_enc_key *key);
/* Do nothing and return 0. */
size_t qel_enc_msrln_key_public_base64(qel_enc_key *key, char *out);
size_t qel_enc_msrln_key_public_raw(qel_enc_key *key, void *out);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_MSRLN_H */
