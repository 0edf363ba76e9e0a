/*
 * NEWHOPE_CPA_KEM: key type 8, NewHope1024-CPA-KEM as a key exchange. Generation leaves the
 * 1824-byte public key in pub_key_data and the 1792-byte secret key in _inheritor; the
 * responder's reply is the 2176-byte ciphertext; both sides end with the 32-byte shared key
 * in priv_key_data.
 */
#ifndef QEL_ENC_NEWHOPE_H
#define QEL_ENC_NEWHOPE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

void qel_enc_newhope_kem_key_new(qel_enc_key *key);
/* A fresh key pair; the arguments other than key are ignored. */
void qel_enc_newhope_kem_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                          size_t seed_size, size_t key_size);
/* Responder: at least 1824 bytes of public key; 2176, or 0. */
size_t qel_enc_newhope_gen_bob_shared_key(qel_enc_key *key, const void *alice_pub, size_t alice_pub_size,
                                          void **bob_pub);
/* Initiator: at least 2176 bytes of reply, the key's own secret key; 32, or 0. */
size_t qel_enc_newhope_gen_alice_shared_key(qel_enc_key *key, void *alice_priv, size_t bob_pub_size, uint8_t *bob_pub);
void qel_enc_newhope_kem_key_delete(qel_enc_key *key);
/* Records a variant number (generation records 1); nothing reads it. */
void qel_enc_newhope_pke_set_type(int type);
/* Reads size bytes of "/dev/zero" into buffer: true when all were read. */
bool is_writeable_memory(void *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_NEWHOPE_H */
