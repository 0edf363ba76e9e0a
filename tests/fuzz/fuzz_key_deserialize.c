/*
 * Serialised keys come from files and peers: parsing any bytes must give a key or NULL,
 * never a read past the buffer. A parsed key must also survive copying, re-serialising,
 * use of its cipher and both steps of its key exchange, whatever lengths its parts have.
 * The same bytes are also parsed as a serialised signature of each structured signature
 * type, and a parsed signature is checked with a parsed key. Falcon also gets the bytes as
 * key parts and as a raw signature checked against a fixed key, and a parsed Falcon
 * private key signs.
 * The ring signature's readers get the bytes too, and a parsed ring signature is opened
 * against a fixed key and against its own ring; a parsed ring key checks the signature
 * after it through its decode entry. A parsed SIG_SHIPOVNIK key checks the bytes as a
 * signature. BLISS-B also gets the bytes as key parts. A parsed PICNIC key, whatever
 * its part and inheritor lengths, checks the bytes after its serialised form as a signature
 * and signs.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qel_enc_bliss.h"
#include "qel_enc_falcon.h"
#include "qel_enc_key.h"
#include "qel_enc_ringct20.h"
#include "qel_falcon.h"

static const qel_enc_key_type s_sign_types[] = {QEL_ENC_KEY_TYPE_SIG_DILITHIUM, QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS,
                                                QEL_ENC_KEY_TYPE_SIG_FALCON,    QEL_ENC_KEY_TYPE_SIG_TESLA,
                                                QEL_ENC_KEY_TYPE_SIG_BLISS,     QEL_ENC_KEY_TYPE_SIG_RINGCT20};

/* Parses the bytes as a signature of each type; checks it with key when the types agree. */
static void s_signatures(const uint8_t *data, size_t size, qel_enc_key *key)
{
    static const uint8_t msg[32] = {1};
    for (size_t i = 0; i < sizeof(s_sign_types) / sizeof(s_sign_types[0]); i++) {
        size_t sign_size = size;
        void *sign = qel_enc_key_deserialize_sign(s_sign_types[i], data, &sign_size);
        if (!sign)
            continue;
        size_t ser_size = 0;
        free(qel_enc_key_serialize_sign(s_sign_types[i], sign, &ser_size));
        if (key && key->type == s_sign_types[i] && key->pub_key_data) {
            /* The ring signature verifies through its decode entry. */
            if (key->sign_verify)
                key->sign_verify(key, msg, sizeof(msg), sign, sign_size);
            else if (key->dec_na)
                key->dec_na(key, msg, sizeof(msg), sign, sign_size);
        }
        qel_enc_key_signature_delete(s_sign_types[i], sign);
    }
}

/* One Falcon-512 key for every input (generation is too slow to repeat). */
static qel_enc_key *s_falcon_key(void)
{
    static qel_enc_key *s_key;
    if (!s_key)
        s_key = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_FALCON, NULL, 0, "fuzz", 4, 0);
    return s_key;
}

static void s_falcon_forms(const uint8_t *data, size_t size)
{
    void *priv = qel_enc_sig_falcon_read_private_key(data, size);
    if (priv)
        falcon_private_key_delete(priv);
    void *pub = qel_enc_sig_falcon_read_public_key(data, size);
    if (pub)
        falcon_public_key_delete(pub);
    qel_enc_key *key = s_falcon_key();
    if (!key || !key->pub_key_data)
        return;
    const falcon_public_key_t *fixed = key->pub_key_data;
    static uint8_t tmp[FALCON_TMPSIZE_VERIFY(9)];
    falcon_verify(data, size, 0, fixed->data, FALCON_PUBKEY_SIZE(9), "m", 1, tmp, sizeof(tmp));
}

static void s_ring_forms(const uint8_t *data, size_t size)
{
    static ringct20_public_key_t s_fixed;
    static ringct20_private_key_t s_fixed_priv;
    if (!s_fixed.data && ringct20_crypto_sign_keypair(&s_fixed, &s_fixed_priv, MINSEC))
        return;
    ringct20_public_key_t *pub = qel_enc_ringct20_read_public_key(data, size);
    ringct20_private_key_t *priv = qel_enc_ringct20_read_private_key(data, size);
    ringct20_signature_t *sig = qel_enc_ringct20_read_signature(data, size);
    if (sig) {
        ringct20_crypto_sign_open((const unsigned char *)"m", 1, sig, pub ? pub : &s_fixed);
        ringct20_crypto_sign_open_with_pbkList((const unsigned char *)"m", 1, sig, NULL, 0);
        ringct20_signature_delete(sig);
    }
    qel_enc_ringct20_free_private_key(priv);
    qel_enc_ringct20_free_public_key(pub);
    free(sig);
}

/* The largest message either side of an exchange reads. */
#define EXCHANGE_BUF 2304

/* BLISS-B key parts read alone. */
static void s_bliss_forms(const uint8_t *data, size_t size)
{
    void *priv = qel_enc_sig_bliss_read_private_key(data, size);
    if (priv)
        bliss_b_private_key_delete(priv);
    void *pub = qel_enc_sig_bliss_read_public_key(data, size);
    if (pub)
        bliss_b_public_key_delete(pub);
}

/* A PICNIC key verifies the bytes that follow it and signs with its own signature size. */
static void s_picnic(qel_enc_key *key, const uint8_t *rest, size_t rest_size)
{
    if (key->pub_key_data)
        key->sign_verify(key, "m", 1, (void *)rest, rest_size);
    size_t sig_size = (size_t)qel_enc_calc_signature_unserialized_size(key);
    uint8_t *sig = key->priv_key_data && sig_size ? calloc(1, sig_size) : NULL;
    if (sig)
        key->sign_get(key, "m", 1, sig, sig_size);
    free(sig);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qel_enc_key *key = qel_enc_key_deserialize(data, size);
    s_signatures(data, size, NULL);
    s_falcon_forms(data, size);
    s_ring_forms(data, size);
    s_bliss_forms(data, size);
    if (!key)
        return 0;
    if (key->type == QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK && key->pub_key_data)
        key->sign_verify(key, "m", 1, (void *)data, size);
    /* A key's own signature follows its serialised form in the seeds. */
    size_t key_size = 0;
    uint8_t *key_ser = qel_enc_key_serialize(key, &key_size);
    if (key_ser && key_size < size)
        s_signatures(data + key_size, size - key_size, key);
    if (key->type == QEL_ENC_KEY_TYPE_SIG_PICNIC) {
        size_t at = key_ser && key_size < size ? key_size : size;
        s_picnic(key, data + at, size - at);
    }
    free(key_ser);
    size_t ser_size = 0;
    uint8_t *ser = qel_enc_key_serialize(key, &ser_size);
    qel_enc_key *copy = qel_enc_key_dup(key);
    if (key->type == QEL_ENC_KEY_TYPE_SIG_FALCON && key->priv_key_data && key->sign_get) {
        falcon_signature_t sig = {0};
        if (key->sign_get(key, "m", 1, &sig, sizeof(sig)) == 0 && key->pub_key_data)
            key->sign_verify(key, "m", 1, &sig, sizeof(sig));
        falcon_signature_delete(&sig);
    }
    if (key->enc_na && key->dec_na) {
        uint8_t plain[40], cipher[96], back[96];
        memset(plain, 0x5a, sizeof(plain));
        size_t n = key->enc_na(key, plain, sizeof(plain), cipher, sizeof(cipher));
        if (n) {
            size_t m = key->dec_na(key, cipher, n, back, sizeof(back));
            if (m != sizeof(plain) || memcmp(back, plain, m))
                abort();
        }
        /* Decrypting arbitrary bytes exercises the padding and frame checks. */
        size_t tail = size - size % 16;
        if (tail > sizeof(back))
            tail = sizeof(back);
        key->dec_na(key, data, tail, back, sizeof(back));
    }
    if (key->gen_alice_shared_key && key->gen_bob_shared_key) {
        /* Peer messages of the fuzz bytes, repeated: every size check and parser sees them. */
        uint8_t *msg = malloc(EXCHANGE_BUF);
        if (msg) {
            for (size_t i = 0; i < EXCHANGE_BUF; i++)
                msg[i] = data[i % size];
            key->gen_alice_shared_key(key, key->priv_key_data, EXCHANGE_BUF, msg);
            if (copy && copy->gen_bob_shared_key) {
                void *reply = NULL;
                size_t pub = copy->pub_key_data_size ? copy->pub_key_data_size : EXCHANGE_BUF;
                if (copy->pub_key_data)
                    copy->gen_bob_shared_key(copy, copy->pub_key_data, pub, &reply);
                copy->gen_bob_shared_key(copy, msg, data[0] % 2 ? 1824 : 800, &reply);
                free(reply);
            }
            free(msg);
        }
    }
    free(ser);
    qel_enc_key_delete(copy);
    qel_enc_key_delete(key);
    return 0;
}
