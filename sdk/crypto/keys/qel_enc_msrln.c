/*
 * MSRLN key type: the key-object side of the ring-LWE exchange in msrln_core.c.
 */
#include <stdlib.h>
#include <string.h>

#include "msrln_core.h"
#include "qel_common.h"
#include "qel_enc_msrln.h"
#include "qel_rand.h"

#define LOG_TAG "qel_enc_msrln"

/* Zeroes the buffer before freeing it. NULL is allowed, since the memset is skipped and free(NULL)
   does nothing. */
static void s_wipe_free(void *data, size_t size)
{
    if (data)
        memset(data, 0, size);
    free(data);
}

void qel_enc_msrln_key_new(qel_enc_key *key)
{
    if (!key) {
        log_it_sanity_error();
        return;
    }
    key->type = QEL_ENC_KEY_TYPE_MSRLN;
    key->gen_bob_shared_key = qel_enc_msrln_gen_bob_shared_key;
    key->gen_alice_shared_key = qel_enc_msrln_gen_alice_shared_key;
    /* The pointers are overwritten without being freed, so this call expects a key that holds no
       buffers yet. */
    key->priv_key_data = key->pub_key_data = key->_inheritor = NULL;
    key->priv_key_data_size = key->pub_key_data_size = key->_inheritor_size = 0;
}

void qel_enc_msrln_key_new_from_data_public(qel_enc_key *key, const void *data, size_t size)
{
    (void)key;
    (void)data;
    (void)size;
}

void qel_enc_msrln_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                size_t seed_size, size_t key_size)
{
    (void)kex_buf;
    (void)kex_size;
    (void)seed;
    (void)seed_size;
    (void)key_size;
    if (!key) {
        log_it_sanity_error();
        return;
    }
    int32_t *secret = calloc(1, QEL_MSRLN_SECRET_BUFFER_SIZE);
    uint8_t *message = calloc(1, QEL_MSRLN_PUBLIC_SIZE);
    PLatticeCryptoStruct context = LatticeCrypto_allocate();
    if (!secret || !message || !context) {
        log_it_alloc_error();
        goto err;
    }
    /* Each operation builds its own context, seeded from randombytes. The context is freed on both
       the success path and the error path. */
    LatticeCrypto_initialize(context, randombytes, MSRLN_generate_a, MSRLN_get_error);
    CRYPTO_STATUS status = MSRLN_KeyGeneration_A(secret, message, context);
    if (status != CRYPTO_SUCCESS) {
        log_it(QEL_LOG_ERROR, "Key generation failed: %s", LatticeCrypto_get_error_message(status));
        goto err;
    }
    /* The key's old buffers are released only after generation succeeds, so a failure leaves the
       key exactly as it was. */
    free(context);
    s_wipe_free(key->priv_key_data, key->priv_key_data_size);
    free(key->pub_key_data);
    key->priv_key_data = secret;
    key->priv_key_data_size = QEL_MSRLN_SECRET_SIZE;
    key->pub_key_data = message;
    key->pub_key_data_size = QEL_MSRLN_PUBLIC_SIZE;
    return;
err:
    s_wipe_free(secret, QEL_MSRLN_SECRET_BUFFER_SIZE);
    free(message);
    free(context);
}

size_t qel_enc_msrln_gen_bob_shared_key(qel_enc_key *key, const void *alice_pub, size_t alice_pub_size, void **bob_pub)
{
    /* The initiator's public message must be exactly QEL_MSRLN_PUBLIC_SIZE bytes. */
    if (!key || !alice_pub || !bob_pub || alice_pub_size != QEL_MSRLN_PUBLIC_SIZE) {
        log_it_sanity_error();
        return 0;
    }
    uint8_t *shared = calloc(1, QEL_MSRLN_SHARED_KEY_SIZE);
    uint8_t *reply = calloc(1, QEL_MSRLN_REPLY_SIZE);
    PLatticeCryptoStruct context = LatticeCrypto_allocate();
    if (!shared || !reply || !context) {
        log_it_alloc_error();
        goto err;
    }
    LatticeCrypto_initialize(context, randombytes, MSRLN_generate_a, MSRLN_get_error);
    CRYPTO_STATUS status = MSRLN_SecretAgreement_B(alice_pub, shared, reply, context);
    if (status != CRYPTO_SUCCESS) {
        log_it(QEL_LOG_ERROR, "Responder's agreement failed: %s", LatticeCrypto_get_error_message(status));
        goto err;
    }
    free(context);
    /* Any secret from an earlier generation is wiped and replaced by the shared key. From then on
       the key cannot act as an initiator. */
    s_wipe_free(key->priv_key_data, key->priv_key_data_size);
    key->priv_key_data = shared;
    key->priv_key_data_size = QEL_MSRLN_SHARED_KEY_SIZE;
    /* The old *bob_pub is freed, so the caller must pass NULL or a heap buffer it owns. Ownership
       of the reply passes to the caller. */
    free(*bob_pub);
    *bob_pub = reply;
    return QEL_MSRLN_REPLY_SIZE;
err:
    s_wipe_free(shared, QEL_MSRLN_SHARED_KEY_SIZE);
    free(reply);
    free(context);
    return 0;
}

size_t qel_enc_msrln_gen_alice_shared_key(qel_enc_key *key, void *alice_priv, size_t bob_pub_size, uint8_t *bob_pub)
{
    /* A key holding less than a whole secret (a finished key, or a parsed one) would be read past its end. */
    if (!key || !alice_priv || !bob_pub || bob_pub_size < QEL_MSRLN_REPLY_SIZE ||
        key->priv_key_data_size < QEL_MSRLN_SECRET_SIZE) {
        log_it_sanity_error();
        return 0;
    }
    uint8_t *shared = calloc(1, QEL_MSRLN_SHARED_KEY_SIZE);
    if (!shared) {
        log_it_alloc_error();
        return 0;
    }
    /* The agreement reads the secret from alice_priv. Afterwards the key's private data, whatever
       it held, is wiped and replaced by the shared key. */
    MSRLN_SecretAgreement_A(bob_pub, alice_priv, shared);
    s_wipe_free(key->priv_key_data, key->priv_key_data_size);
    key->priv_key_data = shared;
    key->priv_key_data_size = QEL_MSRLN_SHARED_KEY_SIZE;
    return QEL_MSRLN_SHARED_KEY_SIZE;
}

void qel_enc_msrln_key_delete(qel_enc_key *key)
{
    if (!key) {
        log_it_sanity_error();
        return;
    }
    /* The private buffer is wiped and the public one is only freed; _inheritor is not touched
       here. */
    s_wipe_free(key->priv_key_data, key->priv_key_data_size);
    free(key->pub_key_data);
    key->priv_key_data = key->pub_key_data = NULL;
    key->priv_key_data_size = key->pub_key_data_size = 0;
}

size_t qel_enc_msrln_key_public_base64(qel_enc_key *key, char *out)
{
    (void)key;
    (void)out;
    return 0;
}

size_t qel_enc_msrln_key_public_raw(qel_enc_key *key, void *out)
{
    (void)key;
    (void)out;
    return 0;
}
