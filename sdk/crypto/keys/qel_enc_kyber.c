/*
 * KYBER key type on the Kyber-512 kit (kyber512_ref.c).
 */
#include "kyber512_ref.h"
#include "qel_common.h"
#include "qel_enc_kem_internal.h"
#include "qel_enc_kyber.h"

#define LOG_TAG "qel_enc_kyber"

/* The Kyber-512 sizes and the three reference routines are passed in one descriptor to the shared
   KEM code, which every operation below goes through. */
static const qel_enc_kem_desc s_desc = {
    .tag = LOG_TAG,
    .pk_size = KYBER512_PUBLICKEYBYTES,
    .sk_size = KYBER512_SECRETKEYBYTES,
    .ct_size = KYBER512_CIPHERTEXTBYTES,
    .ss_size = KYBER512_BYTES,
    .keypair = pqcrystals_kyber512_ref_keypair,
    .enc = pqcrystals_kyber512_ref_enc,
    .dec = pqcrystals_kyber512_ref_dec,
    .keypair_result_counts = 1,
};

void qel_enc_kyber512_key_new(qel_enc_key *key)
{
    if (!key) {
        log_it_sanity_error();
        return;
    }
    /* Sets the type and registers the responder and initiator callbacks of this file through the
       shared KEM set-up. */
    qel_enc_kem_key_new(key, QEL_ENC_KEY_TYPE_KEM_KYBER512, qel_enc_kyber512_gen_bob_shared_key,
                        qel_enc_kyber512_gen_alice_shared_key);
}

void qel_enc_kyber512_key_new_from_data_public(qel_enc_key *key, const void *data, size_t size)
{
    (void)key;
    (void)data;
    (void)size;
}

void qel_enc_kyber512_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                   size_t seed_size, size_t key_size)
{
    (void)kex_buf;
    (void)kex_size;
    (void)seed;
    (void)seed_size;
    (void)key_size;
    /* Seed, kex and key_size have no effect on the result; the key pair comes entirely from the
       descriptor's keypair routine. */
    qel_enc_kem_generate(&s_desc, key);
}

size_t qel_enc_kyber512_gen_bob_shared_key(qel_enc_key *key, const void *alice_pub, size_t alice_pub_size,
                                           void **bob_pub)
{
    return qel_enc_kem_bob(&s_desc, key, alice_pub, alice_pub_size, bob_pub);
}

size_t qel_enc_kyber512_gen_alice_shared_key(qel_enc_key *key, void *alice_priv, size_t bob_pub_size, uint8_t *bob_pub)
{
    (void)alice_priv;
    /* alice_priv is not used. The shared KEM code works from the key record and the descriptor
       instead. */
    return qel_enc_kem_alice(&s_desc, key, bob_pub_size, bob_pub);
}

void qel_enc_kyber512_key_delete(qel_enc_key *key) { qel_enc_kem_delete(key); }
