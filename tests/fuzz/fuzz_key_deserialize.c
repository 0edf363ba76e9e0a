/*
 * Serialised keys come from files and peers: parsing any bytes must give a key or NULL,
 * never a read past the buffer. A parsed key must also survive copying, re-serialising
 * and use of its cipher. The same bytes are also read as a Falcon key part and a Falcon
 * signature (the latter checked against a fixed key), and as a raw Falcon signature.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qel_enc_falcon.h"
#include "qel_enc_key.h"
#include "qel_falcon.h"

/* One Falcon-512 key for every input (generation is too slow to repeat). */
static qel_enc_key *s_falcon_key(void)
{
    static qel_enc_key *s_key;
    if (!s_key)
        s_key = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_FALCON, NULL, 0, "fuzz", 4, 0);
    return s_key;
}

static void s_private_key_delete(void *k)
{
    if (k)
        falcon_private_key_delete(k);
}

static void s_public_key_delete(void *k)
{
    if (k)
        falcon_public_key_delete(k);
}

static void s_falcon_forms(const uint8_t *data, size_t size)
{
    s_private_key_delete(qel_enc_sig_falcon_read_private_key(data, size));
    s_public_key_delete(qel_enc_sig_falcon_read_public_key(data, size));
    qel_enc_key *key = s_falcon_key();
    if (!key || !key->pub_key_data)
        return;
    size_t sig_size = size;
    void *sig = qel_enc_key_deserialize_sign(QEL_ENC_KEY_TYPE_SIG_FALCON, data, &sig_size);
    if (sig) {
        key->sign_verify(key, data, size, sig, sig_size);
        qel_enc_key_signature_delete(QEL_ENC_KEY_TYPE_SIG_FALCON, sig);
    }
    const falcon_public_key_t *pub = key->pub_key_data;
    static uint8_t tmp[FALCON_TMPSIZE_VERIFY(9)];
    falcon_verify(data, size, 0, pub->data, FALCON_PUBKEY_SIZE(9), "m", 1, tmp, sizeof(tmp));
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    s_falcon_forms(data, size);
    qel_enc_key *key = qel_enc_key_deserialize(data, size);
    if (!key)
        return 0;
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
