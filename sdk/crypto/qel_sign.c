/*
 * Signature blocks: creation, verification, access and description.
 *
 * Data is hashed with SHA3-256 before it is signed unless the key is SIG_ECDSA. Every
 * reader of a block trusts its header; qel_sign_verify_size() is the check for blocks
 * that come from outside.
 */
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_config.h"
#include "qel_enc_base58.h"
#include "qel_enc_multisign.h"
#include "qel_json_rpc_errors.h"
#include "qel_keccak.h"
#include "qel_sign.h"

#define LOG_TAG "qel_sign"

// Written into byte 4 of every block created here and consulted by qel_sign_verify before hashing;
// QEL_SIGN_HASH_TYPE_NONE makes qel_sign_create sign the raw data.
static uint8_t s_sign_hash_type_default = QEL_SIGN_HASH_TYPE_SHA3_256;
static bool s_debug_more = false;

// Each row ties a block's sign type to its text name and to the key type it is built from; every
// lookup below scans the rows in order and returns the first match.
static const struct {
    qel_sign_type_t sign_type;
    const char *text;
    qel_enc_key_type key_type;
} s_types[] = {
    {SIG_TYPE_BLISS, "sig_bliss", QEL_ENC_KEY_TYPE_SIG_BLISS},
    {SIG_TYPE_TESLA, "sig_tesla", QEL_ENC_KEY_TYPE_SIG_TESLA},
    {SIG_TYPE_PICNIC, "sig_picnic", QEL_ENC_KEY_TYPE_SIG_PICNIC},
    {SIG_TYPE_DILITHIUM, "sig_dil", QEL_ENC_KEY_TYPE_SIG_DILITHIUM},
    {SIG_TYPE_FALCON, "sig_falcon", QEL_ENC_KEY_TYPE_SIG_FALCON},
    {SIG_TYPE_SPHINCSPLUS, "sig_sphincs", QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS},
    {SIG_TYPE_ECDSA, "sig_ecdsa", QEL_ENC_KEY_TYPE_SIG_ECDSA},
    {SIG_TYPE_SHIPOVNIK, "sig_shipovnik", QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK},
    {SIG_TYPE_MULTI_CHAINED, "sig_multi_chained", QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED},
    /* Text only: it names no key type and is never parsed from text. */
    {SIG_TYPE_MULTI_COMBINED, "sig_multi_combined", QEL_ENC_KEY_TYPE_INVALID},
};
#define TYPES_COUNT (sizeof(s_types) / sizeof(s_types[0]))

void qel_sign_init(uint8_t hash_type)
{
    // Without this call the default stays SHA3-256 and the extra debug logging stays off, as set
    // in the static initialisers.
    s_sign_hash_type_default = hash_type;
    s_debug_more = qel_config_get_item_bool_default(g_config, "sign", "debug_more", false);
}

const char *qel_sign_type_to_str(qel_sign_type_t type)
{
    for (size_t i = 0; i < TYPES_COUNT; i++)
        if (s_types[i].sign_type == type)
            return s_types[i].text;
    return "UNDEFINED";
}

qel_sign_type_t qel_sign_type_from_str(const char *text)
{
    // A NULL text skips the loop and falls through to the warning, returning SIG_TYPE_NULL just
    // like an unknown name.
    for (size_t i = 0; text && i < TYPES_COUNT; i++)
        if (s_types[i].key_type != QEL_ENC_KEY_TYPE_INVALID && !strcmp(s_types[i].text, text))
            return s_types[i].sign_type;
    log_it(QEL_LOG_WARNING, "Wrong sign type string \"%s\"", text ? text : "(null)");
    return SIG_TYPE_NULL;
}

qel_sign_type_t qel_sign_type_from_key_type(qel_enc_key_type type)
{
    // The INVALID check keeps QEL_ENC_KEY_TYPE_INVALID from mapping to SIG_TYPE_MULTI_COMBINED,
    // whose row holds that value.
    for (size_t i = 0; i < TYPES_COUNT; i++)
        if (s_types[i].key_type != QEL_ENC_KEY_TYPE_INVALID && s_types[i].key_type == type)
            return s_types[i].sign_type;
    return SIG_TYPE_NULL;
}

qel_enc_key_type qel_sign_type_to_key_type(qel_sign_type_t type)
{
    // SIG_TYPE_MULTI_COMBINED maps to QEL_ENC_KEY_TYPE_INVALID, so qel_sign_to_enc_key refuses
    // such blocks just as it refuses unknown types.
    for (size_t i = 0; i < TYPES_COUNT; i++)
        if (s_types[i].sign_type == type)
            return s_types[i].key_type;
    return QEL_ENC_KEY_TYPE_INVALID;
}

bool qel_sign_type_is_depricated(qel_sign_type_t type)
{
    return type == SIG_TYPE_BLISS || type == SIG_TYPE_TESLA || type == SIG_TYPE_PICNIC;
}

/* Header fields. */
static uint32_t s_get_u32(const uint8_t *in)
{
    // Little-endian read assembled byte by byte, so it needs no alignment and gives the same
    // result on any host: bytes 05 01 00 00 give 261.
    return (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16 | (uint32_t)in[3] << 24;
}

static void s_put_u32(uint8_t *out, uint32_t v)
{
    // Inverse of s_get_u32: 261 is written as 05 01 00 00.
    for (int i = 0; i < 4; i++)
        out[i] = (uint8_t)(v >> (8 * i));
}

#define HDR(sign) ((const uint8_t *)(sign))
// Offsets inside the header: type at 0, hash type at 4, a zero byte at 5, signature size at 6 and
// public-key size at 10, which ends at 14 = QEL_SIGN_HEADER_SIZE.
#define OFF_HASH 4
#define OFF_SIGN_SIZE 6
#define OFF_PKEY_SIZE 10


// Both size readers take the header as it stands; nothing here checks them against the real length
// of the bytes behind sign.
static uint32_t s_sign_size(const qel_sign_t *sign) { return s_get_u32(HDR(sign) + OFF_SIGN_SIZE); }

static uint32_t s_pkey_size(const qel_sign_t *sign) { return s_get_u32(HDR(sign) + OFF_PKEY_SIZE); }

/* A multi-signature owns inner buffers: it has its own release. */
static void s_signature_delete(qel_enc_key_type type, void *sign)
{
    if (type == QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED)
        qel_multi_sign_delete(sign);
    else
        qel_enc_key_signature_delete(type, sign);
}

static bool s_can_sign(qel_enc_key_type type)
{
    // Only these key type values, plus multi-chained, may reach sign_get; any other type makes
    // qel_sign_create_output return -1.
    return (type >= 18 && type <= 21) || (type >= 24 && type <= 27) || type == QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED;
}

static bool s_can_verify(const qel_enc_key *key)
{
    qel_enc_key_type type = key->type;
    // An ECDSA key verifies only when it carries a verify routine; the other accepted types are
    // checked by value alone, and qel_sign_verify still requires sign_verify.
    if (type == QEL_ENC_KEY_TYPE_SIG_ECDSA)
        return key->sign_verify != NULL;
    return (type >= 18 && type <= 21) || type == 24 || type == 25 || type == 27 ||
           type == QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED;
}

int qel_sign_create_output(qel_enc_key *key, const void *data, size_t size, void *out, size_t out_size)
{
    if (!key) {
        log_it(QEL_LOG_ERROR, "Can't find the private key to create signature");
        return -1;
    }
    if (!s_can_sign(key->type) || !key->sign_get)
        return -1;
    // Returns the type's own sign_get result, where zero means success to qel_sign_create; out
    // must hold out_size bytes, as sized by qel_sign_create_output_unserialized_calc_size.
    return key->sign_get(key, data, size, out, out_size);
}

size_t qel_sign_create_output_unserialized_calc_size(qel_enc_key *key)
{
    return (size_t)qel_enc_calc_signature_unserialized_size(key);
}

qel_sign_t *qel_sign_create(qel_enc_key *key, const void *data, size_t size)
{
    // A key without private data can't sign, so it is refused before any hashing or allocation.
    if (!key || !key->priv_key_data || !key->priv_key_data_size) {
        log_it_sanity_error();
        return NULL;
    }
    uint8_t hash[QEL_SIGN_HASH_SIZE];
    // ECDSA keys always get the raw data; other types get the 32-byte SHA3-256 digest, which then
    // replaces data and size for the signer.
    if (s_sign_hash_type_default != QEL_SIGN_HASH_TYPE_NONE && key->type != QEL_ENC_KEY_TYPE_SIG_ECDSA) {
        if (s_sign_hash_type_default != QEL_SIGN_HASH_TYPE_SHA3_256) {
            log_it(QEL_LOG_CRITICAL, "We can't hash with hash type 0x%02x", s_sign_hash_type_default);
            return NULL;
        }
        qel_sha3_256(hash, data, size);
        data = hash;
        size = sizeof(hash);
    }
    // Size of the type's in-memory signature structure; zero means nothing can be signed and NULL
    // is returned.
    size_t struct_size = qel_sign_create_output_unserialized_calc_size(key);
    if (!struct_size)
        return NULL;
    size_t pkey_size = 0, sig_size = 0;
    uint8_t *pkey = qel_enc_key_serialize_pub_key(key, &pkey_size);
    if (!pkey)
        return NULL;
    qel_sign_t *out = NULL;
    uint8_t *sig_ser = NULL;
    void *sig = calloc(1, struct_size);
    if (!sig) {
        log_it_alloc_error();
        free(pkey);
        return NULL;
    }
    // A non-zero result from the signer leaves out NULL; the shared exit still releases sig, pkey
    // and sig_ser.
    if (qel_sign_create_output(key, data, size, sig, struct_size))
        goto done;
    // Types without a serialiser of their own are copied whole: their signature is the
    // structure itself.
    sig_size = struct_size;
    sig_ser = qel_enc_key_serialize_sign(key->type, sig, &sig_size);
    if (!sig_ser) {
        log_it(QEL_LOG_WARNING, "Can't serialize signature: NULL returned");
        goto done;
    }
    // Both sizes must fit the 32-bit header fields and the total must not wrap size_t once the
    // header is added.
    if (pkey_size > UINT32_MAX || sig_size > UINT32_MAX || pkey_size + sig_size > SIZE_MAX - QEL_SIGN_HEADER_SIZE) {
        log_it_sanity_error();
        goto done;
    }
    // Example: a 1312-byte key and a 2420-byte signature make a 14 + 1312 + 2420 = 3746-byte
    // block, key bytes first; the caller frees it with free().
    uint8_t *buf = malloc(QEL_SIGN_HEADER_SIZE + pkey_size + sig_size);
    if (!buf) {
        log_it_alloc_error();
        goto done;
    }
    // The sign type is stored rather than the key type, so readers map it back through s_types.
    s_put_u32(buf, qel_sign_type_from_key_type(key->type));
    // Records the hash used, so qel_sign_verify later decides from this byte whether to hash.
    buf[OFF_HASH] = s_sign_hash_type_default;
    buf[OFF_HASH + 1] = 0;
    s_put_u32(buf + OFF_SIGN_SIZE, (uint32_t)sig_size);
    s_put_u32(buf + OFF_PKEY_SIZE, (uint32_t)pkey_size);
    memcpy(buf + QEL_SIGN_HEADER_SIZE, pkey, pkey_size);
    memcpy(buf + QEL_SIGN_HEADER_SIZE + pkey_size, sig_ser, sig_size);
    out = (qel_sign_t *)buf;
done:
    // Runs on success and failure alike: the serialised copy now lives in buf, so the working
    // structure is released either way.
    s_signature_delete(key->type, sig);
    free(sig_ser);
    free(pkey);
    return out;
}

qel_enc_key *qel_sign_to_enc_key(qel_sign_t *sign)
{
    if (!sign)
        return NULL;
    qel_enc_key_type type = qel_sign_type_to_key_type(qel_sign_get_type(sign));
    if (type == QEL_ENC_KEY_TYPE_INVALID) {
        log_it_sanity_error();
        return NULL;
    }
    // The returned key holds only the public part and belongs to the caller, who frees it with
    // qel_enc_key_delete.
    qel_enc_key *key = qel_enc_key_new(type);
    if (!key)
        return NULL;
    size_t pkey_size = 0;
    // The key bytes are found through the header, so a block from outside must already have passed
    // qel_sign_verify_size.
    const uint8_t *pkey = qel_sign_get_pkey(sign, &pkey_size);
    if (!pkey || qel_enc_key_deserialize_pub_key(key, pkey, pkey_size)) {
        log_it(QEL_LOG_ERROR, "Error in enc pub key deserialize");
        qel_enc_key_delete(key);
        return NULL;
    }
    return key;
}

int qel_sign_verify(qel_sign_t *sign, const void *data, size_t size)
{
    if (!sign || !data) {
        log_it_sanity_error();
        return -2;
    }
    // The verifying key is rebuilt from the public key inside the block itself; this function does
    // not check who the signer is, which qel_sign_compare_pkeys or the key hash can do.
    qel_enc_key *key = qel_sign_to_enc_key(sign);
    if (!key) {
        log_it(QEL_LOG_WARNING, "Incorrect signature, can't extract key");
        return -3;
    }
    size_t sig_size = 0;
    const uint8_t *sig_bytes = qel_sign_get_sign(sign, &sig_size);
    if (!sig_bytes || !sig_size) {
        log_it(QEL_LOG_WARNING, "Incorrect signature, can't extract serialized signature's data ");
        qel_enc_key_delete(key);
        return -4;
    }
    size_t verify_size = sig_size;
    // verify_size starts as the serialised length and is passed by address to the deserialiser;
    // its value afterwards is what sign_verify receives.
    void *sig = qel_enc_key_deserialize_sign(key->type, sig_bytes, &verify_size);
    if (!sig) {
        log_it(QEL_LOG_WARNING, "Incorrect signature, can't deserialize signature's data");
        qel_enc_key_delete(key);
        return -5;
    }
    int ret;
    uint8_t hash[QEL_SIGN_HASH_SIZE];
    // The block's own hash byte decides whether data is hashed, so a block made with
    // QEL_SIGN_HASH_TYPE_NONE is checked against the raw data.
    uint8_t hash_type = qel_sign_get_hash_type(sign);
    if (hash_type != QEL_SIGN_HASH_TYPE_NONE && key->type != QEL_ENC_KEY_TYPE_SIG_ECDSA) {
        if (s_sign_hash_type_default != QEL_SIGN_HASH_TYPE_SHA3_256) {
            log_it(QEL_LOG_CRITICAL, "Incorrect signature: we can't check hash with hash type 0x%02x",
                   s_sign_hash_type_default);
            ret = -5;
            goto done;
        }
        qel_sha3_256(hash, data, size);
        data = hash;
        size = sizeof(hash);
    }
    // Zero from sign_verify means the signature matches; every path from here releases the
    // deserialised signature and the rebuilt key.
    if (s_can_verify(key) && key->sign_verify)
        ret = key->sign_verify(key, data, size, sig, verify_size);
    else
        ret = -6;
done:
    s_signature_delete(key->type, sig);
    qel_enc_key_delete(key);
    return ret;
}

bool qel_sign_verify_size(const qel_sign_t *sign, size_t max_size)
{
    // max_size is the number of readable bytes at sign; a bound of 14 or less can't hold anything
    // beyond the header.
    if (!sign || max_size <= QEL_SIGN_HEADER_SIZE)
        return false;
    uint64_t s = s_sign_size(sign), p = s_pkey_size(sign);
    // Zero sizes or a zero type mark the block as empty or unset and are rejected.
    if (!s || !p || !qel_sign_get_type(sign))
        return false;
    /* Both are below 2^32: the sum can't wrap in 64 bits. */
    return (uint64_t)max_size >= QEL_SIGN_HEADER_SIZE + s + p;
}

uint64_t qel_sign_get_size(const qel_sign_t *sign)
{
    if (!sign || !qel_sign_get_type(sign)) {
        if (s_debug_more)
            log_it(QEL_LOG_WARNING, "Sanity check error in qel_sign_get_size");
        return 0;
    }
    // Total length, header included; zero for NULL or an unset type, which
    // qel_sign_get_unique_signs uses to stop its walk.
    return QEL_SIGN_HEADER_SIZE + (uint64_t)s_sign_size(sign) + s_pkey_size(sign);
}

uint8_t *qel_sign_get_sign(qel_sign_t *sign, size_t *size_out)
{
    if (!sign)
        return NULL;
    if (size_out)
        *size_out = s_sign_size(sign);
    // The signature follows the public key, so its offset is 14 plus the key size.
    return (uint8_t *)sign + QEL_SIGN_HEADER_SIZE + s_pkey_size(sign);
}

uint8_t *qel_sign_get_pkey(qel_sign_t *sign, size_t *size_out)
{
    if (!sign)
        return NULL;
    if (size_out)
        *size_out = s_pkey_size(sign);
    return (uint8_t *)sign + QEL_SIGN_HEADER_SIZE;
}

bool qel_sign_get_pkey_hash(qel_sign_t *sign, uint8_t hash_out[QEL_SIGN_HASH_SIZE])
{
    size_t size = 0;
    const uint8_t *pkey = qel_sign_get_pkey(sign, &size);
    // Fails for a NULL block or output and for an empty key, leaving hash_out untouched.
    if (!pkey || !size || !hash_out)
        return false;
    qel_sha3_256(hash_out, pkey, size);
    return true;
}

bool qel_sign_compare_pkeys(qel_sign_t *a, qel_sign_t *b)
{
    size_t a_size = 0, b_size = 0;
    const uint8_t *a_key = qel_sign_get_pkey(a, &a_size), *b_key = qel_sign_get_pkey(b, &b_size);
    // Byte-for-byte key equality; false when either block is NULL, and sizes are compared first so
    // memcmp never reads past the shorter key.
    return a_key && b_key && a_size == b_size && !memcmp(a_key, b_key, a_size);
}

qel_sign_t **qel_sign_get_unique_signs(void *buffer, size_t size, size_t *count)
{
    if (!count) {
        log_it_sanity_error();
        return NULL;
    }
    if (!buffer || !size) {
        log_it_sanity_error();
        *count = 0;
        return NULL;
    }
    // A limit of 0 means unbounded; the array starts with room for limit entries, or 10, and grows
    // by 10.
    size_t limit = *count, room = limit ? limit : 10, taken = 0;
    qel_sign_t **out = malloc(room * sizeof(*out));
    if (!out) {
        log_it_alloc_error();
        *count = 0;
        return NULL;
    }
    uint8_t *bytes = buffer;
    // The walk needs more than a header's worth of bytes left and stops at the first block that is
    // unset or runs past size. Example: size 100 with two 40-byte blocks leaves 20 bytes at offset
    // 80, so a third is tried; one claiming 30 bytes ends the walk.
    for (size_t offset = 0; offset + QEL_SIGN_HEADER_SIZE < size;) {
        qel_sign_t *sign = (qel_sign_t *)(bytes + offset);
        uint64_t sign_size = qel_sign_get_size(sign);
        if (!sign_size || sign_size > size - offset)
            break;
        // The offset moves past every block, kept or not, so a repeated signer is skipped without
        // losing the position of the next block.
        offset += (size_t)sign_size;
        bool seen = false;
        // Each new block is compared with every kept one, so the cost grows with the square of the
        // number of signers.
        for (size_t i = 0; i < taken && !seen; i++)
            seen = qel_sign_compare_pkeys(out[i], sign);
        if (seen)
            continue;
        if (taken == room) {
            qel_sign_t **grown = realloc(out, (room + 10) * sizeof(*out));
            if (!grown) {
                log_it_alloc_error();
                free(out);
                *count = 0;
                return NULL;
            }
            out = grown;
            room += 10;
        }
        out[taken++] = sign;
        // With a limit set, the walk ends as soon as that many distinct signers are found, even if
        // bytes remain.
        if (limit && taken == limit)
            break;
    }
    *count = taken;
    // With no block taken, the array is freed and NULL returned with count already set to 0.
    if (!taken) {
        free(out);
        return NULL;
    }
    return out;
}

/* The public-key hash as "0x" and upper-case hex, or base58; false when it can't be taken. */
static bool s_hash_text(qel_sign_t *sign, const char *hash_format, char *out, size_t out_size)
{
    uint8_t hash[QEL_SIGN_HASH_SIZE];
    if (!qel_sign_get_pkey_hash(sign, hash))
        return false;
    if (hash_format && !strcmp(hash_format, "hex")) {
        // Needs 2 + 64 hex digits + a terminator = 67 bytes; the terminator is placed explicitly
        // after the 64 digits.
        if (out_size < 3 + 2 * sizeof(hash))
            return false;
        out[0] = '0';
        out[1] = 'x';
        qel_bin2hex(out + 2, hash, sizeof(hash));
        out[2 + 2 * sizeof(hash)] = '\0';
        return true;
    }
    // Base58 of 32 bytes takes at most 44 characters, well inside HASH_TEXT_SIZE; snprintf would
    // cut anything longer.
    char *b58 = qel_enc_base58_encode_to_str(hash, sizeof(hash));
    if (!b58)
        return false;
    snprintf(out, out_size, "%s", b58);
    free(b58);
    return true;
}

#define HASH_TEXT_SIZE 100

void qel_sign_get_information(qel_sign_t *sign, qel_string *text, const char *hash_format)
{
    if (!text)
        return;
    // The heading is appended even for a NULL block, followed by the corruption note.
    qel_string_append(text, "Signature: \n");
    if (!sign) {
        qel_string_append(text, "! Corrupted signature data\n");
        return;
    }
    qel_string_append_printf(text, "\tType: %s\n", qel_sign_type_to_str(qel_sign_get_type(sign)));
    char hash[HASH_TEXT_SIZE];
    // When the hash can't be taken, its line is left out and the sizes are still printed.
    if (s_hash_text(sign, hash_format, hash, sizeof(hash)))
        qel_string_append_printf(text, "\tPublic key hash: %s\n", hash);
    qel_string_append_printf(text, "\tPublic key size: %u\n\tSignature size: %u\n", s_pkey_size(sign),
                             s_sign_size(sign));
}

void qel_sign_get_information_json(qel_sign_t *sign, struct json_object *json, const char *hash_format)
{
    if (!json)
        return;
    if (!sign) {
        // A NULL block is reported through the JSON-RPC error list, and json is left unchanged.
        qel_json_rpc_error_add(-1, "Corrupted signature data");
        return;
    }
    json_object_object_add(json, "Signature", json_object_new_string(""));
    json_object_object_add(json, "Type", json_object_new_string(qel_sign_type_to_str(qel_sign_get_type(sign))));
    char hash[HASH_TEXT_SIZE];
    if (s_hash_text(sign, hash_format, hash, sizeof(hash)))
        json_object_object_add(json, "Public key hash", json_object_new_string(hash));
    json_object_object_add(json, "Public key size", json_object_new_uint64(s_pkey_size(sign)));
    json_object_object_add(json, "Signature size", json_object_new_uint64(s_sign_size(sign)));
}
