/*
 * Serialised keys come from files and peers: parsing any bytes must give a key or NULL,
 * never a read past the buffer. A parsed key must also survive copying, re-serialising
 * and use of its cipher. The same bytes are also parsed as a serialised signature of each
 * structured signature type, and a parsed signature is checked with a parsed key. Falcon
 * also gets the bytes as key parts and as a raw signature checked against a fixed key, and
 * a parsed Falcon private key signs; BLISS-B also gets the bytes as key parts.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qel_enc_bliss.h"
#include "qel_enc_falcon.h"
#include "qel_enc_key.h"
#include "qel_falcon.h"

static const qel_enc_key_type s_sign_types[] = {QEL_ENC_KEY_TYPE_SIG_DILITHIUM, QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS,
                                                QEL_ENC_KEY_TYPE_SIG_FALCON, QEL_ENC_KEY_TYPE_SIG_TESLA,
                                                QEL_ENC_KEY_TYPE_SIG_BLISS};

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
        if (key && key->type == s_sign_types[i] && key->pub_key_data && key->sign_verify)
            key->sign_verify(key, msg, sizeof(msg), sign, sign_size);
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

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qel_enc_key *key = qel_enc_key_deserialize(data, size);
    s_signatures(data, size, NULL);
    s_falcon_forms(data, size);
    s_bliss_forms(data, size);
    if (!key)
        return 0;
    /* A key's own signature follows its serialised form in the seeds. */
    size_t key_size = 0;
    uint8_t *key_ser = qel_enc_key_serialize(key, &key_size);
    if (key_ser && key_size < size)
        s_signatures(data + key_size, size - key_size, key);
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
        uint8_t plain[40], cipher[48], back[48];
        memset(plain, 0x5a, sizeof(plain));
        size_t n = key->enc_na(key, plain, sizeof(plain), cipher, sizeof(cipher));
        if (n) {
            size_t m = key->dec_na(key, cipher, n, back, sizeof(back));
            if (m != sizeof(plain) || memcmp(back, plain, m))
                abort();
        }
        /* Decrypting arbitrary bytes exercises the padding check. */
        size_t tail = size - size % 16;
        if (tail > sizeof(back))
            tail = sizeof(back);
        key->dec_na(key, data, tail, back, sizeof(back));
    }
    free(ser);
    qel_enc_key_delete(copy);
    qel_enc_key_delete(key);
    return 0;
}
