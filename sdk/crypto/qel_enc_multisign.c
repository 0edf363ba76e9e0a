/*
 * Chained multi-signature keys and signatures.
 *
 * Everything read from a serialised multi-signature or a key's public blob is checked
 * before use: step key indexes below the key count, the key-hash length equal to 32 per
 * key, the signature data length equal to the steps' signature sizes, and every step's
 * public key inside the verifying key's blob.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_multisign.h"
#include "qel_enc_sig_internal.h"
#include "qel_keccak.h"
#include "qel_sign.h"

#define LOG_TAG "qel_enc_multi_sign"

#define HDR_SIZE QEL_MULTI_SIGN_STEP_HEADER_SIZE
#define HASH_SIZE QEL_MULTI_SIGN_KEY_HASH_SIZE
/* Key and step counts travel as single bytes in the parameter record, the signature and the
   serialised head, so 255 is the most either can hold. */
#define MAX_COUNT 255

QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_multisign_deser_signature_size, qel_multi_sign_t)

/* Signature and public-key sizes of a step header. */
static uint32_t s_step_sign_size(const uint8_t *hdr) { return qel_sig_get_u32(hdr + 6); }
static uint32_t s_step_pkey_size(const uint8_t *hdr) { return qel_sig_get_u32(hdr + 10); }

/* Returns the length sign_data must have: the sum of every step header's signature size. Each size
   is a u32 and there are at most 255 steps, so the u64 sum cannot overflow. */
static uint64_t s_sign_data_size(const qel_multi_sign_t *sign)
{
    uint64_t total = 0;
    for (size_t i = 0; i < sign->step_count; i++)
        total += s_step_sign_size(sign->step_headers + i * HDR_SIZE);
    return total;
}

/* Builds the parameter record from a key array and a step list. A NULL step_keys means step i uses
   key i, so step_count must then not exceed key_count: 3 keys and 3 steps give 0,1,2, while 4
   steps fail at step 3. Zero keys or zero steps are refused and logged as an allocation error. On
   success the record holds the key pointers, and deleting it deletes those keys; on failure the
   keys stay the caller's. */
qel_multi_sign_params_t *qel_multi_sign_params_make(uint32_t sign_type, qel_enc_key **keys, size_t key_count,
                                                    const int *step_keys, size_t step_count)
{
    if (sign_type != SIG_TYPE_MULTI_CHAINED && sign_type != SIG_TYPE_MULTI_COMBINED) {
        log_it_sanity_error();
        return NULL;
    }
    /* These byte casts are used only after the check below has refused counts over 255, so the
       values they hold are the full counts. */
    uint8_t k = (uint8_t)key_count, t = (uint8_t)step_count;
    if (!keys || key_count > MAX_COUNT || step_count > MAX_COUNT) {
        log_it_sanity_error();
        return NULL;
    }
    qel_multi_sign_params_t *params = calloc(1, sizeof(*params));
    if (!params) {
        log_it_alloc_error();
        return NULL;
    }
    if (!k || !(params->keys = calloc(k, sizeof(*params->keys)))) {
        log_it_alloc_error();
        free(params);
        return NULL;
    }
    if (!t || !(params->step_keys = calloc(t, 1))) {
        log_it_alloc_error();
        free(params->keys);
        free(params);
        return NULL;
    }
    for (size_t i = 0; i < t; i++) {
        uint8_t index = step_keys ? (uint8_t)step_keys[i] : (uint8_t)i;
        if (index >= k) {
            log_it(QEL_LOG_ERROR, "Multi-signature step %zu names key %u of %u", i, index, k);
            free(params->step_keys);
            free(params->keys);
            free(params);
            return NULL;
        }
        params->step_keys[i] = index;
    }
    params->sign_type = sign_type;
    params->key_count = k;
    params->step_count = t;
    /* Copies the pointers only; the member keys themselves are not duplicated. */
    memcpy(params->keys, keys, k * sizeof(*keys));
    return params;
}

/* Deletes each non-NULL member key along with both arrays, so the keys must not be released
   elsewhere afterwards. */
void qel_multi_sign_params_delete(qel_multi_sign_params_t *params)
{
    if (!params) {
        log_it_sanity_error();
        return;
    }
    for (size_t i = 0; i < params->key_count; i++)
        if (params->keys[i])
            qel_enc_key_delete(params->keys[i]);
    free(params->keys);
    free(params->step_keys);
    free(params);
}

/* Replaces the key's private and public blobs with a u64 total length followed by each member's
   serialised part in member order. Blob sizes come from the size look-ups. A part is copied only
   if it fits what is left, so a part that does not fit is skipped and any shortfall stays as zero
   bytes at the end. Returns 0, -2 for NULL arguments, or -1 when a blob cannot be allocated, in
   which case the key is untouched. The record is not stored in the key; the caller does that. */
int qel_enc_sig_multisign_forming_keys(qel_enc_key *key, qel_multi_sign_params_t *params)
{
    if (!key || !params) {
        log_it_sanity_error();
        return -2;
    }
    uint64_t priv_size = QEL_SIG_TOTAL_SIZE, pub_size = QEL_SIG_TOTAL_SIZE;
    for (size_t i = 0; i < params->key_count; i++) {
        priv_size += qel_enc_ser_priv_key_size(params->keys[i]);
        pub_size += qel_enc_ser_pub_key_size(params->keys[i]);
    }
    /* Where size_t is narrower than 64 bits, a total above SIZE_MAX is treated as an allocation
       failure instead of being truncated. */
    uint8_t *priv = priv_size <= SIZE_MAX ? calloc(1, (size_t)priv_size) : NULL;
    uint8_t *pub = pub_size <= SIZE_MAX ? calloc(1, (size_t)pub_size) : NULL;
    if (!priv || !pub) {
        log_it_alloc_error();
        free(priv);
        free(pub);
        return -1;
    }
    uint64_t priv_at = QEL_SIG_TOTAL_SIZE, pub_at = QEL_SIG_TOTAL_SIZE;
    for (size_t i = 0; i < params->key_count; i++) {
        size_t a = 0, b = 0;
        uint8_t *sp = qel_enc_key_serialize_priv_key(params->keys[i], &a);
        uint8_t *sq = qel_enc_key_serialize_pub_key(params->keys[i], &b);
        /* The size look-ups and the serialisers must agree; never write past the blobs. */
        if (sp && a <= priv_size - priv_at) {
            memcpy(priv + priv_at, sp, a);
            priv_at += a;
        }
        if (sq && b <= pub_size - pub_at) {
            memcpy(pub + pub_at, sq, b);
            pub_at += b;
        }
        qel_sig_wipe_free(sp, a);
        free(sq);
    }
    /* The previous private blob is wiped before it is freed; the public one is only freed. */
    qel_sig_wipe_free(key->priv_key_data, key->priv_key_data_size);
    free(key->pub_key_data);
    qel_sig_put_u64(priv, priv_size);
    qel_sig_put_u64(pub, pub_size);
    key->priv_key_data = priv;
    key->priv_key_data_size = (size_t)priv_size;
    key->pub_key_data = pub;
    key->pub_key_data_size = (size_t)pub_size;
    return 0;
}

/* Sets only the type and the two signing operations. Until _pvt holds a parameter record, signing
   fails with -1. */
void qel_enc_sig_multisign_key_new(qel_enc_key *key)
{
    key->type = QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED;
    key->sign_get = qel_enc_sig_multisign_get_sign;
    key->sign_verify = qel_enc_sig_multisign_verify_sign;
}

/* member_types is read as an array of member_count int32 key types, clamped to 255. Each member is
   generated from the same seed, and the chain uses every member once, in order. On any failure the
   generated members are released and the key keeps no record. On success _pvt owns the record and,
   through it, the members. */
void qel_enc_sig_multisign_key_new_generate(qel_enc_key *key, const void *member_types, size_t member_count,
                                            const void *seed, size_t seed_size, size_t key_size)
{
    (void)key_size;
    if (!key || key->type != QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED || !member_types || !member_count) {
        log_it_sanity_error();
        return;
    }
    if (member_count > MAX_COUNT)
        member_count = MAX_COUNT;
    const int32_t *types = member_types;
    qel_enc_key *members[MAX_COUNT] = {0};
    for (size_t i = 0; i < member_count; i++) {
        members[i] = qel_enc_key_new_generate(types[i], NULL, 0, seed, seed_size, 0);
        if (!members[i]) {
            for (size_t j = 0; j < i; j++)
                qel_enc_key_delete(members[j]);
            return;
        }
    }
    /* params_make leaves the members to this function when it fails, hence the explicit loop. Once
       it has succeeded, deleting the record releases them instead. */
    qel_multi_sign_params_t *params =
        qel_multi_sign_params_make(SIG_TYPE_MULTI_CHAINED, members, member_count, NULL, member_count);
    if (!params) {
        for (size_t j = 0; j < member_count; j++)
            qel_enc_key_delete(members[j]);
        return;
    }
    if (qel_enc_sig_multisign_forming_keys(key, params)) {
        qel_multi_sign_params_delete(params);
        return;
    }
    key->_pvt = params;
}

/* Wipes the private blob, frees the public one and releases the record with its member keys. Every
   field is left NULL or zero, so a second call finds nothing to free. */
void qel_enc_sig_multisign_key_delete(qel_enc_key *key)
{
    if (!key) {
        log_it_sanity_error();
        return;
    }
    qel_sig_wipe_free(key->priv_key_data, key->priv_key_data_size);
    free(key->pub_key_data);
    key->priv_key_data = key->pub_key_data = NULL;
    key->priv_key_data_size = key->pub_key_data_size = 0;
    if (key->_pvt)
        qel_multi_sign_params_delete(key->_pvt);
    key->_pvt = NULL;
}

/* Computes the digest that step 0 signs: SHA3-256 over three concatenated SHA3-256 values, of the
   message, of a head (u32 type, key count, step count, step key indexes) and of the key hashes.
   For 2 keys and 3 steps the head is 9 bytes, the key hashes 64 bytes and the final input 96
   bytes. Returns 1, or 0 for an empty message or missing fields. */
int qel_multi_sign_hash_data(qel_multi_sign_t *sign, const void *message, size_t size, uint8_t *out)
{
    if (!sign) {
        log_it_sanity_error();
        return 0;
    }
    if (!message || !size || !sign->key_count || !sign->key_hashes || !out || !sign->step_keys)
        return 0;
    /* 6 + 255 bytes holds the head for the largest step count. */
    uint8_t head[6 + MAX_COUNT];
    qel_sig_put_u32(head, sign->sign_type);
    head[4] = sign->key_count;
    head[5] = sign->step_count;
    memcpy(head + 6, sign->step_keys, sign->step_count);
    uint8_t three[3 * HASH_SIZE];
    qel_sha3_256(three, message, size);
    qel_sha3_256(three + HASH_SIZE, head, 6 + (size_t)sign->step_count);
    qel_sha3_256(three + 2 * HASH_SIZE, sign->key_hashes, (size_t)sign->key_count * HASH_SIZE);
    qel_sha3_256(out, three, sizeof(three));
    return 1;
}

/* Frees the buffers of a structure the caller owns and leaves them NULL. */
static void s_clear(qel_multi_sign_t *sign)
{
    free(sign->sign_data);
    free(sign->key_hashes);
    free(sign->step_headers);
    free(sign->step_keys);
    sign->sign_data = sign->key_hashes = sign->step_headers = sign->step_keys = NULL;
}

/* Fills the caller's structure at out with the type, the counts, a SHA3-256 of each member's
   serialised public key, the step indexes, each step's 14-byte header and the concatenated step
   signatures. out_size is ignored. Returns 0 or a negative code. On failure the buffers are freed
   and left NULL, though the type and counts may already be set. A NULL key or a missing record
   gives -1. */
int qel_enc_sig_multisign_get_sign(qel_enc_key *key, const void *message, size_t size, void *out, size_t out_size)
{
    (void)out_size;
    qel_multi_sign_params_t *params = key ? key->_pvt : NULL;
    qel_multi_sign_t *sign = out;
    if (!params || !sign || !params->key_count || params->sign_type != SIG_TYPE_MULTI_CHAINED) {
        log_it_sanity_error();
        return -1;
    }
    size_t k = params->key_count, t = params->step_count;
    if (!(sign->key_hashes = calloc(k, HASH_SIZE))) {
        log_it_alloc_error();
        return -6;
    }
    int ret = 0;
    if (!t || !(sign->step_keys = calloc(t, 1))) {
        log_it_alloc_error();
        ret = -4;
        goto err;
    }
    if (!(sign->step_headers = calloc(t, HDR_SIZE))) {
        log_it_alloc_error();
        ret = -5;
        goto err;
    }
    sign->sign_type = params->sign_type;
    sign->key_count = params->key_count;
    sign->step_count = params->step_count;
    for (size_t j = 0; j < k; j++) {
        size_t pub_size = 0;
        uint8_t *pub = params->keys[j] && params->keys[j]->pub_key_data && params->keys[j]->pub_key_data_size
                           ? qel_enc_key_serialize_pub_key(params->keys[j], &pub_size)
                           : NULL;
        if (!pub || !pub_size) {
            free(pub);
            log_it(QEL_LOG_ERROR, "Can't create multi-signature hash");
            ret = -3;
            goto err;
        }
        qel_sha3_256(sign->key_hashes + j * HASH_SIZE, pub, pub_size);
        free(pub);
    }
    memcpy(sign->step_keys, params->step_keys, t);
    uint8_t input[HASH_SIZE];
    uint64_t data_size = 0;
    for (size_t l = 0; l < t; l++) {
        /* The message digest is taken only once. Each later step signs the SHA3-256 of the
           previous step's signature bytes, set at the end of the loop. With signatures of 100 and
           200 bytes, step 1 signs the hash of sign_data bytes 0..99, and sign_data ends at 300
           bytes. */
        if (l == 0 && !qel_multi_sign_hash_data(sign, message, size, input)) {
            log_it(QEL_LOG_ERROR, "Can't create multi-signature hash");
            ret = -4;
            goto err;
        }
        if (params->step_keys[l] >= k) {
            log_it(QEL_LOG_ERROR, "Can't create multi-signature step signature");
            ret = -5;
            goto err;
        }
        qel_sign_t *step = qel_sign_create(params->keys[params->step_keys[l]], input, sizeof(input));
        if (!step) {
            log_it(QEL_LOG_ERROR, "Can't create multi-signature step signature");
            ret = -5;
            goto err;
        }
        size_t step_size = 0;
        const uint8_t *bytes = qel_sign_get_sign(step, &step_size);
        /* A zero-size signature counts as failure. sign_data is replaced only after realloc has
           succeeded, so on failure the old buffer is still reachable and err frees it. */
        uint8_t *grown = step_size ? realloc(sign->sign_data, (size_t)data_size + step_size) : NULL;
        if (!grown) {
            free(step);
            log_it(QEL_LOG_ERROR, "Can't create multi-signature hash");
            ret = -4;
            goto err;
        }
        /* Only the block's fixed header is kept, not its public key; verification takes that from
           the verifying key's public blob. */
        memcpy(sign->step_headers + l * HDR_SIZE, step, HDR_SIZE);
        memcpy(grown + data_size, bytes, step_size);
        sign->sign_data = grown;
        data_size += step_size;
        qel_sha3_256(input, bytes, step_size);
        free(step);
    }
    return 0;
err:
    s_clear(sign);
    return ret;
}

/* Returns 0 when every step verifies. Each step's block is rebuilt as header, public key and
   signature. Public keys are read in step order from the key's blob after its length field, and
   signatures from sign_data in order, with each step advancing both offsets. The blob's parts must
   therefore be laid out in step order, as the in-order chain of a generated key gives.
   Out-of-range sizes give -2, and the first failing step's result is returned. */
int qel_enc_sig_multisign_verify_sign(qel_enc_key *key, const void *message, size_t size, void *in, size_t in_size)
{
    (void)in_size;
    qel_multi_sign_t *sign = in;
    if (!message || !sign || !key) {
        log_it_sanity_error();
        return -1;
    }
    if (sign->sign_type != SIG_TYPE_MULTI_CHAINED) {
        log_it(QEL_LOG_ERROR, "Unsupported multi-signature type");
        return -1;
    }
    if (!sign->sign_data || !sign->key_hashes || !sign->step_headers || !sign->step_keys || !key->pub_key_data ||
        key->pub_key_data_size < QEL_SIG_TOTAL_SIZE) {
        log_it(QEL_LOG_ERROR, "Invalid multi-signature format");
        return -2;
    }
    const uint8_t *pub = key->pub_key_data;
    /* The check above guarantees that pub_key_data_size is at least the length field, so this
       subtraction cannot wrap. */
    const size_t pub_left_total = key->pub_key_data_size - QEL_SIG_TOTAL_SIZE;
    uint64_t pub_at = 0, sign_at = 0;
    const uint64_t data_size = s_sign_data_size(sign);
    uint8_t input[HASH_SIZE];
    if (!qel_multi_sign_hash_data(sign, message, size, input)) {
        log_it(QEL_LOG_ERROR, "Can't create multi-signature hash");
        return -3;
    }
    for (size_t j = 0; j < sign->step_count; j++) {
        const uint8_t *hdr = sign->step_headers + j * HDR_SIZE;
        uint64_t p = s_step_pkey_size(hdr), s = s_step_sign_size(hdr);
        if (!s) {
            log_it(QEL_LOG_ERROR, "Can't create multi-signature hash");
            return -4;
        }
        /* Written as comparisons against what is left, with pub_at and sign_at never past their
           totals, so a huge p or s from a header is refused instead of overflowing an addition. A
           zero public-key size is also refused. */
        if (!p || p > pub_left_total - pub_at || s > data_size - sign_at) {
            log_it(QEL_LOG_ERROR, "Invalid multi-signature format");
            return -2;
        }
        uint8_t *block = malloc(HDR_SIZE + (size_t)p + (size_t)s);
        if (!block) {
            log_it_alloc_error();
            return -1;
        }
        memcpy(block, hdr, HDR_SIZE);
        memcpy(block + HDR_SIZE, pub + QEL_SIG_TOTAL_SIZE + pub_at, (size_t)p);
        memcpy(block + HDR_SIZE + p, sign->sign_data + sign_at, (size_t)s);
        /* The size check runs first; a block it refuses yields -2 without calling verify. */
        int r = qel_sign_verify_size((qel_sign_t *)block, HDR_SIZE + (size_t)p + (size_t)s)
                    ? qel_sign_verify((qel_sign_t *)block, input, sizeof(input))
                    : -2;
        free(block);
        if (r)
            return r;
        /* Mirrors the signer: the next step's input is the hash of this step's signature. */
        qel_sha3_256(input, sign->sign_data + sign_at, (size_t)s);
        pub_at += p;
        sign_at += s;
    }
    return 0;
}

/* Serialises a chained multi-signature. The head holds the key-hash length, the signature-data
   length, the type and both counts, and is followed by the step indexes, step headers, key hashes
   and signature data. The reader expects a u64 total length before these fields. Returns a buffer
   owned by the caller, or NULL. */
uint8_t *qel_enc_sig_multisign_write_signature(const void *in, size_t *out_size)
{
    const qel_multi_sign_t *sign = in;
    if (!sign || sign->sign_type != SIG_TYPE_MULTI_CHAINED || !sign->step_headers || !sign->step_keys ||
        !sign->key_hashes) {
        log_it_sanity_error();
        return NULL;
    }
    uint64_t data_size = s_sign_data_size(sign), hashes = (uint64_t)sign->key_count * HASH_SIZE;
    uint8_t head[QEL_SIG_TOTAL_SIZE * 2 + 6];
    qel_sig_put_u64(head, hashes);
    qel_sig_put_u64(head + 8, data_size);
    qel_sig_put_u32(head + 16, sign->sign_type);
    head[20] = sign->key_count;
    head[21] = sign->step_count;
    qel_sig_piece pieces[] = {
        {head, sizeof(head)},
        {sign->step_keys, sign->step_count},
        {sign->step_headers, (uint64_t)sign->step_count * HDR_SIZE},
        {sign->key_hashes, hashes},
        {sign->sign_data, data_size},
    };
    uint8_t *out = qel_sig_write(out_size, pieces, sizeof(pieces) / sizeof(pieces[0]));
    if (!out)
        log_it_alloc_error();
    return out;
}

/* Parses bytes from outside. The total must lie between the 30-byte head and size, and must cover
   the step indexes and headers (15 bytes per step together), the key hashes (exactly 32 per key)
   and the signature data. For 2 keys, 3 steps and 300 data bytes the total must be at least 30 +
   45 + 64 + 300 = 439. Zero steps, zero keys or zero data are refused. The result owns copies of
   all fields and is released with qel_multi_sign_delete. */
void *qel_enc_sig_multisign_read_signature(const uint8_t *buffer, size_t size)
{
    if (!buffer || size < QEL_MULTI_SIGN_HEAD_SIZE) {
        log_it_sanity_error();
        return NULL;
    }
    qel_multi_sign_t *sign = calloc(1, sizeof(*sign));
    if (!sign) {
        log_it_alloc_error();
        return NULL;
    }
    qel_sig_reader r;
    qel_sig_reader_init(&r, buffer, size);
    uint64_t total = qel_sig_take_u64(&r), hashes = qel_sig_take_u64(&r), data_size = qel_sig_take_u64(&r);
    sign->sign_type = qel_sig_take_u32(&r);
    const uint8_t *kt = qel_sig_take_bytes(&r, 2);
    if (r.failed || !kt) {
        log_it(QEL_LOG_ERROR, "Multisign size deserialisation error");
        goto err;
    }
    sign->key_count = kt[0];
    sign->step_count = kt[1];
    size_t t = sign->step_count;
    if (!t || !hashes || !data_size) {
        log_it_alloc_error();
        goto err;
    }
    /* The stored lengths must describe exactly these fields and fit in the buffer; the total
     * counts the head, so one below it is refused before anything is taken from it. */
    if (total < QEL_MULTI_SIGN_HEAD_SIZE || total > size || hashes != (uint64_t)sign->key_count * HASH_SIZE ||
        total - QEL_MULTI_SIGN_HEAD_SIZE < t * (1 + HDR_SIZE) + hashes ||
        total - QEL_MULTI_SIGN_HEAD_SIZE - t * (1 + HDR_SIZE) - hashes < data_size) {
        log_it(QEL_LOG_ERROR, "Multisign deserialisation error");
        goto err;
    }
    /* Bytes counted by total beyond the signature data are tolerated with a warning and never
       read. */
    if (total - QEL_MULTI_SIGN_HEAD_SIZE - t * (1 + HDR_SIZE) - hashes != data_size)
        log_it(QEL_LOG_WARNING, "Multisign has %llu bytes left over",
               (unsigned long long)(total - QEL_MULTI_SIGN_HEAD_SIZE - t * (1 + HDR_SIZE) - hashes - data_size));
    const uint8_t *keys = qel_sig_take_bytes(&r, t), *hdrs = qel_sig_take_bytes(&r, t * HDR_SIZE),
                  *hs = qel_sig_take_bytes(&r, hashes), *data = qel_sig_take_bytes(&r, data_size);
    if (r.failed) {
        log_it(QEL_LOG_ERROR, "Multisign deserialisation error");
        goto err;
    }
    /* Every step must name an existing key, the same rule params_make enforces. */
    for (size_t i = 0; i < t; i++)
        if (keys[i] >= sign->key_count) {
            log_it(QEL_LOG_ERROR, "Multisign deserialisation error");
            goto err;
        }
    /* The headers are borrowed from the input only to reuse the sum. The pointer is cleared before
       any error path, so s_clear never frees memory inside buffer. */
    sign->step_headers = (uint8_t *)hdrs; /* borrowed until the sum check below */
    uint64_t sum = s_sign_data_size(sign);
    sign->step_headers = NULL;
    /* verify_sign relies on this equality when it slices sign_data step by step. */
    if (sum != data_size) {
        log_it(QEL_LOG_ERROR, "Multisign deserialisation error");
        goto err;
    }
    /* The copies make the result independent of buffer. If any copy fails, those already made are
       freed through s_clear. */
    sign->step_keys = qel_sig_dup(keys, t);
    sign->step_headers = qel_sig_dup(hdrs, t * HDR_SIZE);
    sign->key_hashes = qel_sig_dup(hs, (size_t)hashes);
    sign->sign_data = qel_sig_dup(data, (size_t)data_size);
    if (!sign->step_keys || !sign->step_headers || !sign->key_hashes || !sign->sign_data) {
        log_it_alloc_error();
        goto err;
    }
    return sign;
err:
    s_clear(sign);
    free(sign);
    return NULL;
}

/* Frees the structure itself as well as its buffers, so it suits results of read_signature, not a
   structure the caller placed on the stack for get_sign. */
void qel_multi_sign_delete(qel_multi_sign_t *sign)
{
    if (!sign) {
        log_it_sanity_error();
        return;
    }
    s_clear(sign);
    free(sign);
}
