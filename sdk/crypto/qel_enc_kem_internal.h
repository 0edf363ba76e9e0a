/*
 * The key-object side shared by the two encapsulation key types (Kyber-512 and NewHope):
 * the kit's sizes and entry points in one description, and the four operations on it.
 */
#ifndef QEL_ENC_KEM_INTERNAL_H
#define QEL_ENC_KEM_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_enc_kem_desc {
    const char *tag;
    size_t pk_size, sk_size, ct_size, ss_size;
    int (*keypair)(uint8_t *pk, uint8_t *sk);
    int (*enc)(uint8_t *ct, uint8_t *ss, const uint8_t *pk);
    int (*dec)(uint8_t *ss, const uint8_t *ct, const uint8_t *sk);
    int keypair_result_counts; /* 0: the kit's key generation result is ignored */
} qel_enc_kem_desc;

void qel_enc_kem_key_new(qel_enc_key *key, qel_enc_key_type type, qel_enc_gen_bob_shared_key_t bob,
                         qel_enc_gen_alice_shared_key_t alice);
void qel_enc_kem_generate(const qel_enc_kem_desc *d, qel_enc_key *key);
size_t qel_enc_kem_bob(const qel_enc_kem_desc *d, qel_enc_key *key, const void *alice_pub, size_t alice_pub_size,
                       void **bob_pub);
size_t qel_enc_kem_alice(const qel_enc_kem_desc *d, qel_enc_key *key, size_t bob_pub_size, const uint8_t *bob_pub);
void qel_enc_kem_delete(qel_enc_key *key);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_KEM_INTERNAL_H */
