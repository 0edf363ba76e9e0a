/*
 * Public-key objects: u16 type, two zero bytes, u32 size, the serialised public key.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_cert.h"
#include "qel_common.h"
#include "qel_keccak.h"

#define LOG_TAG "chain_key"

static const struct {
    qel_enc_key_type key_type;
    uint16_t pkey_type;
} s_pkey_types[] = {
    {QEL_ENC_KEY_TYPE_SIG_BLISS, 0x0901},         {QEL_ENC_KEY_TYPE_SIG_TESLA, 0x0902},
    {QEL_ENC_KEY_TYPE_SIG_DILITHIUM, 0x0903},     {QEL_ENC_KEY_TYPE_SIG_PICNIC, 0x0904},
    {QEL_ENC_KEY_TYPE_SIG_FALCON, 0x0905},        {QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS, 0x0906},
    {QEL_ENC_KEY_TYPE_SIG_ECDSA, 0x0907},         {QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK, 0x0908},
    {QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED, 0xFFFE},
};

/* Returns 0 for a type the table lacks, and 0 is never a valid value in the table. */
static uint16_t s_pkey_type(qel_enc_key_type type)
{
    for (size_t i = 0; i < sizeof(s_pkey_types) / sizeof(s_pkey_types[0]); i++)
        if (s_pkey_types[i].key_type == type)
            return s_pkey_types[i].pkey_type;
    return 0;
}

static qel_pkey_t *s_pkey_new(uint16_t type, const void *data, size_t size)
{
    /* The size has to fit the 32-bit size field. */
    if (size > UINT32_MAX)
        return NULL;
    /* calloc zeroes the header, including the bytes between the type and the size. The serialised
       key follows in the same allocation, so a single free releases both. */
    qel_pkey_t *pkey = calloc(1, sizeof(*pkey) + size);
    if (!pkey) {
        log_it_alloc_error();
        return NULL;
    }
    pkey->type = type;
    pkey->size = (uint32_t)size;
    /* A zero size copies nothing, so data may then be NULL. */
    if (size)
        memcpy(pkey->data, data, size);
    return pkey;
}

qel_pkey_t *qel_pkey_from_enc_key(qel_enc_key *key)
{
    if (!key || !key->pub_key_data || !key->pub_key_data_size) {
        log_it(QEL_LOG_WARNING, "No public key in the input enc_key object");
        return NULL;
    }
    uint16_t type = s_pkey_type(key->type);
    if (!type) {
        log_it(QEL_LOG_WARNING, "No serialization preset");
        return NULL;
    }
    size_t size = 0;
    uint8_t *pub = qel_enc_key_serialize_pub_key(key, &size);
    if (!pub) {
        log_it(QEL_LOG_WARNING, "Serialization failed");
        return NULL;
    }
    /* The serialised key is copied into the new object, so the serialiser's buffer is freed here
       whether or not the copy succeeded. */
    qel_pkey_t *pkey = s_pkey_new(type, pub, size);
    free(pub);
    return pkey;
}

bool qel_pkey_get_hash(qel_pkey_t *pkey, uint8_t hash_out[QEL_SIGN_HASH_SIZE])
{
    if (!pkey || !hash_out || !pkey->size)
        return false;
    /* The hash covers the serialised public key only, not the type and size header. */
    qel_sha3_256(hash_out, pkey->data, pkey->size);
    return true;
}

qel_pkey_t *qel_pkey_get_from_sign(qel_sign_t *sign)
{
    if (!sign)
        return NULL;
    size_t size = 0;
    const uint8_t *pub = qel_sign_get_pkey(sign, &size);
    /* Unlike qel_pkey_from_enc_key(), a signature type without a table entry is not refused and
       gives an object of type 0. */
    return s_pkey_new(s_pkey_type(qel_sign_type_to_key_type(qel_sign_get_type(sign))), pub, size);
}
