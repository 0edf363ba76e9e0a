/*
 * Key-object side of the encapsulation key types (see qel_enc_kem_internal.h).
 *
 * The secret key sits in _inheritor; a key parsed from outside bytes may carry one of any
 * length, so its length is checked before the kit reads it.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_kem_internal.h"

/* Key-object operations shared by the encapsulation types, each driven by a qel_enc_kem_desc.
   Generation puts the public key in pub_key_data and the secret key in _inheritor. The Bob side
   encapsulates against a peer's public key, keeps the shared secret in priv_key_data and hands
   back the ciphertext. The Alice side decapsulates that ciphertext with _inheritor into
   priv_key_data. New buffers replace old ones only after the kit call succeeds, and secret buffers
   are zeroed before they are freed. */
#define LOG_SANITY(d) _log_it(__func__, __LINE__, (d)->tag, QEL_LOG_WARNING, "%s", c_error_sanity_check)
#define LOG_ALLOC(d) _log_it(__func__, __LINE__, (d)->tag, QEL_LOG_CRITICAL, "%s", c_error_memory_alloc)

/* Zeroes size bytes, then frees. size must not exceed the allocation; a NULL data pointer is
   passed straight to free. */
static void s_wipe_free(void *data, size_t size)
{
    if (data)
        memset(data, 0, size);
    free(data);
}

/* The pointers are cleared, not freed, so this expects a key that holds no buffers yet. */
void qel_enc_kem_key_new(qel_enc_key *key, qel_enc_key_type type, qel_enc_gen_bob_shared_key_t bob,
                         qel_enc_gen_alice_shared_key_t alice)
{
    if (!key)
        return;
    key->type = type;
    key->gen_bob_shared_key = bob;
    key->gen_alice_shared_key = alice;
    key->priv_key_data = key->pub_key_data = key->_inheritor = NULL;
    key->priv_key_data_size = key->pub_key_data_size = key->_inheritor_size = 0;
}

void qel_enc_kem_generate(const qel_enc_kem_desc *d, qel_enc_key *key)
{
    if (!key) {
        LOG_SANITY(d);
        return;
    }
    uint8_t *pk = calloc(1, d->pk_size), *sk = calloc(1, d->sk_size);
    if (!pk || !sk) {
        LOG_ALLOC(d);
        goto err;
    }
    /* With keypair_result_counts at 0, the pair is kept even when the kit reports failure. */
    if (d->keypair(pk, sk) && d->keypair_result_counts) {
        _log_it(NULL, 0, d->tag, QEL_LOG_ERROR, "Key pair generation failed");
        goto err;
    }
    /* The old public and secret keys are released only here, after success, so a failed generation
       leaves the key as it was. */
    free(key->pub_key_data);
    s_wipe_free(key->_inheritor, key->_inheritor_size);
    key->pub_key_data = pk;
    key->pub_key_data_size = d->pk_size;
    key->_inheritor = sk;
    key->_inheritor_size = d->sk_size;
    return;
err:
    free(pk);
    s_wipe_free(sk, d->sk_size);
}

size_t qel_enc_kem_bob(const qel_enc_kem_desc *d, qel_enc_key *key, const void *alice_pub, size_t alice_pub_size,
                       void **bob_pub)
{
    /* A peer key shorter than pk_size is refused before the kit reads it. */
    if (!key || !alice_pub || !bob_pub || alice_pub_size < d->pk_size) {
        LOG_SANITY(d);
        return 0;
    }
    uint8_t *ct = calloc(1, d->ct_size), *ss = calloc(1, d->ss_size);
    if (!ct || !ss) {
        LOG_ALLOC(d);
        goto err;
    }
    if (d->enc(ct, ss, alice_pub)) {
        _log_it(NULL, 0, d->tag, QEL_LOG_ERROR, "Encapsulation failed");
        goto err;
    }
    s_wipe_free(key->priv_key_data, key->priv_key_data_size);
    key->priv_key_data = ss;
    key->priv_key_data_size = d->ss_size;
    /* *bob_pub must be NULL or a heap block. It is freed and replaced by the ciphertext, whose
       length is the return value. */
    free(*bob_pub);
    *bob_pub = ct;
    return d->ct_size;
err:
    free(ct);
    s_wipe_free(ss, d->ss_size);
    return 0;
}

size_t qel_enc_kem_alice(const qel_enc_kem_desc *d, qel_enc_key *key, size_t bob_pub_size, const uint8_t *bob_pub)
{
    /* The secret key must be exactly sk_size bytes, and the ciphertext at least ct_size bytes. */
    if (!key || !bob_pub || bob_pub_size < d->ct_size || !key->_inheritor || key->_inheritor_size != d->sk_size) {
        LOG_SANITY(d);
        return 0;
    }
    uint8_t *ss = calloc(1, d->ss_size);
    if (!ss) {
        LOG_ALLOC(d);
        return 0;
    }
    /* On failure only the new buffer is wiped; the previous shared secret stays in place. */
    if (d->dec(ss, bob_pub, key->_inheritor)) {
        s_wipe_free(ss, d->ss_size);
        return 0;
    }
    s_wipe_free(key->priv_key_data, key->priv_key_data_size);
    key->priv_key_data = ss;
    key->priv_key_data_size = d->ss_size;
    return d->ss_size;
}

/* The fields are reset afterwards, so a second call frees nothing twice. */
void qel_enc_kem_delete(qel_enc_key *key)
{
    if (!key)
        return;
    s_wipe_free(key->priv_key_data, key->priv_key_data_size);
    free(key->pub_key_data);
    s_wipe_free(key->_inheritor, key->_inheritor_size);
    key->priv_key_data = key->pub_key_data = key->_inheritor = NULL;
    key->priv_key_data_size = key->pub_key_data_size = key->_inheritor_size = 0;
}
