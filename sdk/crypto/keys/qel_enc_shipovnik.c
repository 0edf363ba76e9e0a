/*
 * SIG_SHIPOVNIK key type on the SDK's SPHINCS+ (see the header: not byte-compatible with
 * the published scheme). Signing returns the signer's failure instead of success.
 */
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_shipovnik.h"
#include "qel_enc_sig_internal.h"
#include "qel_enc_sphincsplus.h"
#include "qel_rand.h"

#define LOG_TAG "qel_enc_sig_shipovnik"

/* These are the sizes the SPHINCS+ code reads and writes. The SHIPOVNIK_*BYTES buffers hold these
   values at the front, and any bytes past them must stay zero, which sign and verify check with
   s_zero_tail. */
#define SPX_SK 64
#define SPX_PK 32
#define SPX_SIG 17088
#define SPX_SEED 48

/* ORs every byte in [from, size) instead of stopping at the first nonzero one. An empty range
   (from >= size) counts as all zero. */
static bool s_zero_tail(const uint8_t *data, size_t from, size_t size)
{
    uint8_t acc = 0;
    for (size_t i = from; i < size; i++)
        acc |= data[i];
    return acc == 0;
}

/* Both buffers are zeroed to their full sizes before the seeded keypair fills the front, so the
   padding that sign and verify demand is zero. Returns -1 for NULL buffers, a random-source
   failure or a keypair failure. */
int shipovnik_generate_keys(uint8_t *sk, uint8_t *pk)
{
    if (!sk || !pk)
        return -1;
    uint8_t seed[SPX_SEED];
    if (SPX_randombytes(seed, sizeof(seed)))
        return -1;
    memset(sk, 0, SHIPOVNIK_SECRETKEYBYTES);
    memset(pk, 0, SHIPOVNIK_PUBLICKEYBYTES);
    int ret = sphincsplus_crypto_sign_seed_keypair(pk, sk, seed);
    /* The seed is wiped whether or not the keypair succeeded. */
    qel_sig_wipe(seed, sizeof(seed));
    return ret ? -1 : 0;
}

/* *sig_len reads 0 on every failure, and msg may be NULL only with msg_len 0. sig is zeroed in
   full first, so its tail past the SPX_SIG bytes the signer writes is zero, as verify requires.
   Any signer length other than SPX_SIG fails. On success the reported length is
   SHIPOVNIK_SIGBYTES. */
int shipovnik_sign(const uint8_t *sk, const uint8_t *msg, size_t msg_len, uint8_t *sig, size_t *sig_len)
{
    if (sig_len)
        *sig_len = 0;
    if (!sk || !sig || (!msg && msg_len) || !s_zero_tail(sk, SPX_SK, SHIPOVNIK_SECRETKEYBYTES))
        return -1;
    memset(sig, 0, SHIPOVNIK_SIGBYTES);
    size_t len = 0;
    if (sphincsplus_crypto_sign_signature(sig, &len, msg, msg_len, sk) || len != SPX_SIG)
        return -1;
    if (sig_len)
        *sig_len = SHIPOVNIK_SIGBYTES;
    return 0;
}

/* Returns -1 for missing inputs, -2 for nonzero padding in the key or signature, -3 when SPHINCS+
   rejects and 0 for a valid signature. Only the first SPX_SIG bytes reach the verifier. */
int shipovnik_verify(const uint8_t *pk, const uint8_t *sig, const uint8_t *msg, size_t msg_len)
{
    if (!pk || !sig || (!msg && msg_len))
        return -1;
    if (!s_zero_tail(pk, SPX_PK, SHIPOVNIK_PUBLICKEYBYTES) || !s_zero_tail(sig, SPX_SIG, SHIPOVNIK_SIGBYTES))
        return -2;
    return sphincsplus_crypto_sign_verify(sig, SPX_SIG, msg, msg_len, pk) ? -3 : 0;
}

void qel_enc_sig_shipovnik_key_new(qel_enc_key *key)
{
    if (!key)
        return;
    /* Clearing the whole structure drops any data pointers it held without freeing them. */
    memset(key, 0, sizeof(*key));
    key->type = QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK;
    key->sign_get = qel_enc_sig_shipovnik_get_sign;
    key->sign_verify = qel_enc_sig_shipovnik_verify_sign;
}

/* Ignores every derivation input: the pair always comes from fresh randomness. On failure the key
   is left unchanged, and the secret buffer is wiped before it is freed. */
void qel_enc_sig_shipovnik_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                            size_t seed_size, size_t key_size)
{
    (void)kex_buf, (void)kex_size, (void)seed, (void)seed_size, (void)key_size;
    if (!key)
        return;
    uint8_t *sk = calloc(1, SHIPOVNIK_SECRETKEYBYTES);
    uint8_t *pk = calloc(1, SHIPOVNIK_PUBLICKEYBYTES);
    if (!sk || !pk) {
        log_it_alloc_error();
        free(sk);
        free(pk);
        return;
    }
    if (shipovnik_generate_keys(sk, pk)) {
        log_it_fl(QEL_LOG_ERROR, "Error generating shipovnik key pair");
        qel_sig_wipe_free(sk, SHIPOVNIK_SECRETKEYBYTES);
        free(pk);
        return;
    }
    /* The key takes both buffers, so they are not freed here. */
    qel_sig_key_take(key, sk, SHIPOVNIK_SECRETKEYBYTES, pk, SHIPOVNIK_PUBLICKEYBYTES);
}

/* Checks the size before the key. Returns -10 for a signature buffer of the wrong size and -11 for
   a missing or wrongly sized secret; otherwise it returns shipovnik_sign's 0 or -1. */
int qel_enc_sig_shipovnik_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                   size_t signature_size)
{
    if (signature_size != SHIPOVNIK_SIGBYTES) {
        log_it(QEL_LOG_ERROR, "Invalid shipovnik signature size");
        return -10;
    }
    if (!key || key->priv_key_data_size != SHIPOVNIK_SECRETKEYBYTES || !key->priv_key_data) {
        log_it(QEL_LOG_ERROR, "Invalid shipovnik secret key size");
        return -11;
    }
    size_t len = 0;
    return shipovnik_sign(key->priv_key_data, msg, msg_size, signature, &len);
}

/* Checks the key before the size (-12, then -10), then returns shipovnik_verify's code unchanged
   and logs any nonzero one. */
int qel_enc_sig_shipovnik_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                      size_t signature_size)
{
    if (!key || key->pub_key_data_size != SHIPOVNIK_PUBLICKEYBYTES || !key->pub_key_data) {
        log_it(QEL_LOG_ERROR, "Invalid shipovnik public key size");
        return -12;
    }
    if (signature_size != SHIPOVNIK_SIGBYTES) {
        log_it(QEL_LOG_ERROR, "Invalid shipovnik signature size");
        return -10;
    }
    int r = shipovnik_verify(key->pub_key_data, signature, msg, msg_size);
    if (r)
        log_it(QEL_LOG_ERROR, "Failed to verify message, error %d", r);
    return r;
}

void qel_enc_sig_shipovnik_signature_delete(void *signature)
{
    if (!signature) {
        log_it_sanity_error();
        return;
    }
    /* Wipes the signature bytes but does not free them; the buffer stays the caller's. */
    qel_sig_wipe(signature, SHIPOVNIK_SIGBYTES);
}

void qel_enc_sig_shipovnik_public_key_delete(void *public_key)
{
    if (!public_key) {
        log_it_sanity_error();
        return;
    }
    qel_sig_wipe_free(public_key, SHIPOVNIK_PUBLICKEYBYTES);
}

void qel_enc_sig_shipovnik_private_key_delete(void *private_key)
{
    if (!private_key) {
        log_it_sanity_error();
        return;
    }
    qel_sig_wipe_free(private_key, SHIPOVNIK_SECRETKEYBYTES);
}

/* Parsed parts may have other lengths than the fixed ones: wipe what the key holds. */
void qel_enc_sig_shipovnik_private_and_public_keys_delete(qel_enc_key *key)
{
    if (!key)
        return;
    /* A NULL pointer is passed with size 0, so nothing is wiped for it. */
    qel_sig_wipe_free(key->priv_key_data, key->priv_key_data ? key->priv_key_data_size : 0);
    qel_sig_wipe_free(key->pub_key_data, key->pub_key_data ? key->pub_key_data_size : 0);
    qel_sig_key_take(key, NULL, 0, NULL, 0);
}

/* Each size query returns its constant whatever the argument. */
uint64_t qel_enc_sig_shipovnik_public_key_size(const void *unused)
{
    (void)unused;
    return SHIPOVNIK_PUBLICKEYBYTES;
}

uint64_t qel_enc_sig_shipovnik_private_key_size(const void *unused)
{
    (void)unused;
    return SHIPOVNIK_SECRETKEYBYTES;
}

uint64_t qel_enc_sig_shipovnik_signature_size(const void *unused)
{
    (void)unused;
    return SHIPOVNIK_SIGBYTES;
}
