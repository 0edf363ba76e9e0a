/*
 * PICNIC key type: the SDK's byte-string keys around the Picnic scheme of qel_picnic.c.
 *
 * Keys parsed from outside may have any part and inheritor lengths: every operation checks
 * the lengths it reads (104-byte private key, 68-byte public key, 4-byte inheritor) first.
 */
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_picnic.h"
#include "qel_enc_sig_internal.h"
#include "qel_picnic.h"

#define LOG_TAG "qel_enc_picnic_sig"

/* The set in the key's inheritor; 0 when it has none of the right size. */
static uint32_t s_inheritor_set(const qel_enc_key *key)
{
    /* A missing or wrong-sized inheritor yields 0, which s_set_valid rejects. */
    if (!key->_inheritor || key->_inheritor_size != QEL_PICNIC_INHERITOR_SIZE)
        return 0;
    return qel_sig_get_u32(key->_inheritor);
}

/* Sets are numbered from 1 to PICNIC_SETS, so 0 stands for no recorded set. */
static bool s_set_valid(uint32_t set) { return set >= 1 && set <= PICNIC_SETS; }

/* The key parts when they have their lengths, else NULL. */
static const uint8_t *s_priv(const qel_enc_key *key)
{
    /* An exact length is required because signing and verification read fixed offsets into the
       part. */
    return key->priv_key_data && key->priv_key_data_size == PICNIC_PRIVATE_KEY_BYTES ? key->priv_key_data : NULL;
}

static const uint8_t *s_pub(const qel_enc_key *key)
{
    return key->pub_key_data && key->pub_key_data_size == PICNIC_PUBLIC_KEY_BYTES ? key->pub_key_data : NULL;
}

void qel_enc_sig_picnic_key_new(qel_enc_key *key)
{
    if (!key)
        return;
    qel_sig_key_setup(key, QEL_ENC_KEY_TYPE_SIG_PICNIC, qel_enc_sig_picnic_get_sign, qel_enc_sig_picnic_verify_sign);
    /* A signature key has no encryption or exchange operations, so these pointers are cleared. */
    key->enc_na = key->dec_na = NULL;
    key->gen_alice_shared_key = NULL;
    key->gen_bob_shared_key = NULL;
    free(key->_inheritor);
    key->_inheritor = calloc(1, QEL_PICNIC_INHERITOR_SIZE);
    /* On allocation failure the size becomes 0, so s_inheritor_set finds no set. */
    key->_inheritor_size = key->_inheritor ? QEL_PICNIC_INHERITOR_SIZE : 0;
    if (!key->_inheritor)
        log_it_alloc_error();
}

void qel_enc_sig_picnic_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                         size_t seed_size, size_t key_size)
{
    (void)kex_buf, (void)kex_size, (void)key_size;
    if (!key) {
        log_it_sanity_error();
        return;
    }
    /* Example: with PICNIC_SETS at 6, a seed whose first byte is 13 gives 13 % 6 + 1 = 2. */
    uint32_t set = qel_sig_seed_given(seed, seed_size) ? ((const uint8_t *)seed)[0] % PICNIC_SETS + 1 : 1;
    uint8_t *priv = calloc(1, PICNIC_PRIVATE_KEY_BYTES), *pub = calloc(1, PICNIC_PUBLIC_KEY_BYTES);
    /* An existing 4-byte inheritor is reused. Otherwise a new one is allocated and installed only
       after success, so a failure leaves the key as it was. */
    uint8_t *inheritor = key->_inheritor_size == QEL_PICNIC_INHERITOR_SIZE && key->_inheritor
                             ? key->_inheritor
                             : calloc(1, QEL_PICNIC_INHERITOR_SIZE);
    if (!priv || !pub || !inheritor) {
        log_it_alloc_error();
        goto fail;
    }
    /* The new pair is validated before it replaces any of the key's parts. */
    if (picnic_keys_gen(priv, pub, set, seed, seed_size) || picnic_validate_keypair(priv, pub)) {
        log_it_fl(QEL_LOG_ERROR, "Error generating picnic key pair");
        goto fail;
    }
    /* The old private key is wiped and freed before the new parts are installed. */
    qel_sig_wipe_free(key->priv_key_data, key->priv_key_data ? key->priv_key_data_size : 0);
    free(key->pub_key_data);
    qel_sig_key_take(key, priv, PICNIC_PRIVATE_KEY_BYTES, pub, PICNIC_PUBLIC_KEY_BYTES);
    if (inheritor != key->_inheritor) {
        free(key->_inheritor);
        key->_inheritor = inheritor;
        key->_inheritor_size = QEL_PICNIC_INHERITOR_SIZE;
    }
    qel_sig_put_u32(key->_inheritor, set);
    return;
fail:
    qel_sig_wipe_free(priv, priv ? PICNIC_PRIVATE_KEY_BYTES : 0);
    free(pub);
    /* Only a newly allocated inheritor is freed here, because the key's own one is still attached. */
    if (inheritor != key->_inheritor)
        free(inheritor);
}

/*
 * The checks signing and verification share (arguments, the inheritor's set, the key part's
 * length and set), logged for the calling operation; the signature object for the part's set,
 * or NULL.
 */
static picnic_signature *s_prepare(const qel_enc_key *key, const uint8_t *part, const void *msg, size_t msg_size,
                                   const void *signature, picnic_params *params, const char *func)
{
    /* The parameters come from the set stored in the part's first 4 bytes; the inheritor's set
       only has to be in range. */
    if (!signature || (!msg && msg_size) || !key || !s_set_valid(s_inheritor_set(key)) || !part ||
        picnic_get_param_set(qel_sig_get_u32(part), params)) {
        _log_it(func, __LINE__, LOG_TAG, QEL_LOG_WARNING, "%s", c_error_sanity_check);
        return NULL;
    }
    picnic_signature *sig = picnic_allocateSignature(params);
    if (!sig)
        _log_it(func, __LINE__, LOG_TAG, QEL_LOG_CRITICAL, "%s", c_error_memory_alloc);
    return sig;
}

int qel_enc_sig_picnic_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                size_t signature_size)
{
    picnic_params p;
    const uint8_t *priv = key ? s_priv(key) : NULL;
    picnic_signature *sig = s_prepare(key, priv, msg, msg_size, signature, &p, __func__);
    if (!sig)
        return -1;
    /* The private key embeds the public key at PICNIC_PRIV_PUBLIC, so signing needs no separate
       public part. */
    const uint8_t *pub = priv + PICNIC_PRIV_PUBLIC;
    int ret = -1;
    /* Fiat-Shamir signatures are shorter by an input share for each challenge of 0; Unruh
     * signatures always have the maximum size. A buffer below that cannot take one. */
    size_t least = p.max_signature - (p.unruh ? 0 : (size_t)p.mpc_rounds * p.state_bytes);
    /* A buffer below least is refused before any signing work, and a failed sign also leaves ret
       at -1. */
    if (signature_size >= least && !picnic_sign(priv + PICNIC_PRIV_KEY, pub + PICNIC_PUB_CIPHERTEXT,
                                                pub + PICNIC_PUB_PLAINTEXT, msg, msg_size, sig, &p)) {
        int len = picnic_serializeSignature(sig, signature, signature_size, &p);
        if (len > 0) {
            /* The bytes after the serialised signature are zeroed, so the whole caller buffer is
               defined. */
            memset((uint8_t *)signature + len, 0, signature_size - (size_t)len);
            ret = 0;
        }
    }
    picnic_freeSignature(sig);
    return ret;
}

int qel_enc_sig_picnic_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                   size_t signature_size)
{
    picnic_params p;
    const uint8_t *pub = key ? s_pub(key) : NULL;
    picnic_signature *sig = s_prepare(key, pub, msg, msg_size, signature, &p, __func__);
    if (!sig)
        return -1;
    /* A failed deserialisation and a failed verification both give -1, and the signature object is
       freed in either case. */
    int ret = picnic_deserializeSignature(sig, signature, signature_size, &p) ||
                      picnic_verify(sig, pub + PICNIC_PUB_CIPHERTEXT, pub + PICNIC_PUB_PLAINTEXT, msg, msg_size, &p)
                  ? -1
                  : 0;
    picnic_freeSignature(sig);
    return ret;
}

uint64_t qel_enc_sig_picnic_deser_sig_size(const void *key)
{
    /* A key with no valid set passes 0 to the size routine. */
    return key ? picnic_signature_size(s_inheritor_set(key)) : 0;
}

void qel_enc_sig_picnic_key_delete(qel_enc_key *key)
{
    if (!key)
        return;
    /* The private data is wiped before it is freed; taking NULL parts then resets both pointers
       and sizes. */
    qel_sig_wipe_free(key->priv_key_data, key->priv_key_data ? key->priv_key_data_size : 0);
    free(key->pub_key_data);
    qel_sig_key_take(key, NULL, 0, NULL, 0);
    free(key->_inheritor);
    key->_inheritor = NULL;
    key->_inheritor_size = 0;
}

int qel_enc_sig_picnic_update(qel_enc_key *key)
{
    if (!key)
        return 0;
    const uint8_t *part;
    /* With a private key present, it must have the right length and validate against the public
       key. Without one, a correctly sized public key supplies the set. */
    if (key->priv_key_data) {
        part = s_priv(key);
        if (!part || picnic_validate_keypair(part, s_pub(key))) {
            log_it(QEL_LOG_ERROR, "Picnic private key does not match its public key");
            return -1;
        }
    } else {
        part = s_pub(key);
        /* No usable key part means there is nothing to refresh, and this is not an error. */
        if (!part)
            return 0;
    }
    /* The set is the first 4 bytes of the chosen part; without a 4-byte inheritor it is not
       recorded. */
    if (key->_inheritor && key->_inheritor_size == QEL_PICNIC_INHERITOR_SIZE)
        qel_sig_put_u32(key->_inheritor, qel_sig_get_u32(part));
    return 0;
}
