/*
 * NEWHOPE_CPA_KEM key type on the NewHope1024-CPA-KEM kit (newhope1024cpa.c).
 */
#include <fcntl.h>
#include <stdatomic.h>
#include <unistd.h>

#include "newhope1024cpa.h"
#include "qel_common.h"
#include "qel_enc_kem_internal.h"
#include "qel_enc_newhope.h"

#define LOG_TAG "qel_enc_newhope_pke"

/* Variant number, written atomically by qel_enc_newhope_pke_set_type. In the code shown here it is
   only ever stored, never read. */
static atomic_int s_variant;

/* The sizes and routines that the shared KEM helpers use for generation, for the responder step
   and for the initiator step. */
static const qel_enc_kem_desc s_desc = {
    .tag = LOG_TAG,
    .pk_size = NEWHOPE1024CPA_PUBLICKEYBYTES,
    .sk_size = NEWHOPE1024CPA_SECRETKEYBYTES,
    .ct_size = NEWHOPE1024CPA_CIPHERTEXTBYTES,
    .ss_size = NEWHOPE1024CPA_BYTES,
    .keypair = cpapke_keypair,
    .enc = crypto_kem_enc,
    .dec = crypto_kem_dec,
    .keypair_result_counts = 0,
};

void qel_enc_newhope_pke_set_type(int type) { atomic_store(&s_variant, type); }

void qel_enc_newhope_kem_key_new(qel_enc_key *key)
{
    if (!key) {
        log_it_sanity_error();
        return;
    }
    qel_enc_kem_key_new(key, QEL_ENC_KEY_TYPE_NEWHOPE_CPA_KEM, qel_enc_newhope_gen_bob_shared_key,
                        qel_enc_newhope_gen_alice_shared_key);
}

void qel_enc_newhope_kem_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                          size_t seed_size, size_t key_size)
{
    (void)kex_buf;
    (void)kex_size;
    (void)seed;
    (void)seed_size;
    (void)key_size;
    qel_enc_newhope_pke_set_type(1);
    /* The stored variant has no effect on this generation, because nothing shown here reads
       s_variant. */
    qel_enc_kem_generate(&s_desc, key);
}

size_t qel_enc_newhope_gen_bob_shared_key(qel_enc_key *key, const void *alice_pub, size_t alice_pub_size,
                                          void **bob_pub)
{
    return qel_enc_kem_bob(&s_desc, key, alice_pub, alice_pub_size, bob_pub);
}

size_t qel_enc_newhope_gen_alice_shared_key(qel_enc_key *key, void *alice_priv, size_t bob_pub_size, uint8_t *bob_pub)
{
    (void)alice_priv;
    /* alice_priv is not used here: the secret comes from key itself, through the descriptor's
       sizes. */
    return qel_enc_kem_alice(&s_desc, key, bob_pub_size, bob_pub);
}

void qel_enc_newhope_kem_key_delete(qel_enc_key *key) { qel_enc_kem_delete(key); }

bool is_writeable_memory(void *buffer, size_t size)
{
    /* Reading /dev/zero fills the buffer with zeros, so a true result leaves the whole buffer
       zeroed. A read into memory that cannot be written fails instead, and the loop ends early. */
    int fd = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        /* A read may return fewer bytes than asked, so the loop resumes at done. Zero or an error
           stops the loop, and the final comparison then gives false. */
        ssize_t n = read(fd, (char *)buffer + done, size - done);
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    close(fd);
    return done == size;
}
