/*
 * SIG_SPHINCSPLUS key type: the parameter table and its check, key object operations,
 * signed messages and serialised forms.
 *
 * Readers take outside bytes: lengths are checked against the buffer before anything is
 * read, and a form whose stored lengths disagree with the bytes present is refused.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_sig_internal.h"
#include "qel_enc_sphincsplus.h"
#include "qel_keccak.h"

#define LOG_TAG "qel_enc_sig_sphincsplus"
#define PARAMS_TAG "qel_enc_sig_sphincsplus_params"

#define SK_BYTES 64
#define PK_BYTES 32
#define SEED_BYTES 48
#define SIG_BYTES 17088
/* u64 total + header; + u64 sig_len for signatures */
#define KEY_HEADER_SIZE (8 + SPHINCSPLUS_PARAMS_SIZE)
/* SIG_HEADER_SIZE is 8 + 73 + 8 = 89 bytes and KEY_HEADER_SIZE is 81, so a private key is written
   as 81 + 64 = 145 bytes, a public key as 113 bytes and a detached signature as 89 + 17,088 =
   17,177 bytes. */
#define SIG_HEADER_SIZE (KEY_HEADER_SIZE + 8)

/* The designated index puts each row at s_params[cfg], so a row's spx_config always equals its
   index. Every row gets spx_wots_w 16, spx_addr_bytes 32 and spx_reserved 0, and s_params[0] stays
   all zero. */
#define ROW(cfg, n, h, d, a, k, flag, o1, o2, o3, o4, o5, o6, o7, o8, o9)                                              \
    [cfg] = {cfg, n, h, d, a, k, 16, 32, flag, o1, o2, o3, o4, o5, o6, o7, o8, o9, 0}
/* Each list gives the nine offset fields in struct order, from spx_offset_layer through
   spx_offset_tree_index. */
#define FULL_ADDR 3, 8, 19, 22, 23, 27, 31, 27, 28
#define SHA2_ADDR 0, 1, 9, 12, 13, 17, 21, 17, 18
/* Each family gives two rows for each of n = 16, 24 and 32. flag192 is applied only to the four
   rows with n 24 and 32; the two n = 16 rows always get flag 0. */
#define FAMILY(first, flag192, addr)                                                                                   \
    ROW(first, 16, 66, 22, 6, 33, 0, addr), ROW(first + 1, 16, 63, 7, 12, 14, 0, addr),                                \
        ROW(first + 2, 24, 66, 22, 8, 33, flag192, addr), ROW(first + 3, 24, 63, 7, 14, 17, flag192, addr),            \
        ROW(first + 4, 32, 68, 17, 9, 35, flag192, addr), ROW(first + 5, 32, 64, 8, 14, 22, flag192, addr)

/* The families fill rows 1 to 18. Only the middle one (rows 7 to 12) uses SHA2_ADDR and sets the
   flag. Row 7, the SDK set, has n 16, height 66, d 22, fors height 6 and 33 fors trees. */
static const sphincsplus_params_t s_params[SPHINCSPLUS_CONFIG_COUNT] = {
    FAMILY(1, 0, FULL_ADDR),
    FAMILY(7, 1, SHA2_ADDR),
    FAMILY(13, 0, FULL_ADDR),
};

/* The header's little-endian bytes, as serialised and as compared with the table. */
static void s_header_put(uint8_t out[SPHINCSPLUS_PARAMS_SIZE], const sphincsplus_params_t *p)
{
    /* The layout is eight u32 values at bytes 0 to 31, the flag byte at 32, then ten u32 values at
       33 to 72. spx_reserved is at 69 to 72, so the 69 bytes that sphincsplus_check_params
       compares stop just before it. */
    const uint32_t head[] = {p->spx_config,      p->spx_n,          p->spx_full_height, p->spx_d,
                             p->spx_fors_height, p->spx_fors_trees, p->spx_wots_w,      p->spx_addr_bytes};
    const uint32_t tail[] = {p->spx_offset_layer,     p->spx_offset_tree,     p->spx_offset_type,
                             p->spx_offset_kp_addr2,  p->spx_offset_kp_addr1, p->spx_offset_chain_addr,
                             p->spx_offset_hash_addr, p->spx_offset_tree_hgt, p->spx_offset_tree_index,
                             p->spx_reserved};
    for (size_t i = 0; i < 8; i++)
        qel_sig_put_u32(out + 4 * i, head[i]);
    out[32] = p->spx_variant_flag;
    for (size_t i = 0; i < 10; i++)
        qel_sig_put_u32(out + 33 + 4 * i, tail[i]);
}

/* This reads the same offsets that s_header_put writes, so a put followed by a get gives back the
   same header. */
static void s_header_get(sphincsplus_params_t *p, const uint8_t in[SPHINCSPLUS_PARAMS_SIZE])
{
    uint32_t v[18];
    for (size_t i = 0; i < 8; i++)
        v[i] = qel_sig_get_u32(in + 4 * i);
    for (size_t i = 8; i < 18; i++)
        v[i] = qel_sig_get_u32(in + 33 + 4 * (i - 8));
    /* The positional initialiser follows field order: v[0..7], then the flag byte taken straight
       from in[32], then v[8..17] for the offsets and spx_reserved. */
    sphincsplus_params_t h = {v[0], v[1],  v[2],  v[3],  v[4],  v[5],  v[6],  v[7],  in[32], v[8],
                              v[9], v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17]};
    *p = h;
}

/* This compares all 73 serialised bytes, spx_reserved included, which is stricter than the 69
   bytes sphincsplus_check_params compares. */
static bool s_headers_equal(const sphincsplus_params_t *a, const sphincsplus_params_t *b)
{
    uint8_t x[SPHINCSPLUS_PARAMS_SIZE], y[SPHINCSPLUS_PARAMS_SIZE];
    s_header_put(x, a);
    s_header_put(y, b);
    return !memcmp(x, y, sizeof(x));
}

int sphincsplus_check_params(const sphincsplus_params_t *params)
{
    if (!params)
        return -1;
    uint8_t have[SPHINCSPLUS_PARAMS_SIZE], want[SPHINCSPLUS_PARAMS_SIZE];
    s_header_put(have, params);
    /* want is filled only for an in-range config. The || below short-circuits, so memcmp runs only
       when want was written. A config of 0 is compared against the empty row 0: an all-zero header
       matches it and then fails at spx_d with -3. */
    if (params->spx_config < SPHINCSPLUS_CONFIG_COUNT)
        s_header_put(want, &s_params[params->spx_config]);
    /* For example, a copy of row 7 with only spx_reserved changed still passes here, while any
       change to the flag or an offset gives -2. */
    if (params->spx_config >= SPHINCSPLUS_CONFIG_COUNT || memcmp(have, want, SPHINCSPLUS_PARAMS_CHECKED_SIZE)) {
        _log_it(NULL, 0, PARAMS_TAG, QEL_LOG_ERROR, "Differents between current config and checked");
        return -2;
    }
    /* spx_d is tested for zero before the modulo so there is no division by zero. For row 7, 66 %
       22 = 0. */
    if (!params->spx_d || params->spx_full_height % params->spx_d) {
        _log_it(NULL, 0, PARAMS_TAG, QEL_LOG_ERROR, "SPX_D should always divide SPX_FULL_HEIGHT");
        return -3;
    }
    if (params->spx_wots_w != 16 && params->spx_wots_w != 256) {
        _log_it(NULL, 0, PARAMS_TAG, QEL_LOG_ERROR, "SPX_WOTS_W assumed 16 or 256");
        return -5;
    }
    if (params->spx_n > 256) {
        _log_it(NULL, 0, PARAMS_TAG, QEL_LOG_ERROR, "Did not precompute SPX_WOTS_LEN2 for n outside {2, .., 256}");
        return -6;
    }
    return 0;
}

/* Any non-zero check code collapses to -1, and nothing is stored. Callers use this as a gate on a
   header before each operation. */
int sphincsplus_set_params(const sphincsplus_params_t *params) { return sphincsplus_check_params(params) ? -1 : 0; }

/* Row 0 is the empty slot, so valid configs run from 1 to 18. */
static bool s_config_valid(uint32_t config) { return config >= 1 && config < SPHINCSPLUS_CONFIG_COUNT; }

int sphincsplus_set_config(uint32_t config)
{
    if (!s_config_valid(config)) {
        _log_it(NULL, 0, PARAMS_TAG, QEL_LOG_ERROR, "Wrong sphincplus sig config");
        return -1;
    }
    return sphincsplus_set_params(&s_params[config]);
}

int sphincsplus_get_params(uint32_t config, sphincsplus_params_t *out)
{
    if (!out)
        return -1;
    if (!s_config_valid(config)) {
        _log_it(NULL, 0, PARAMS_TAG, QEL_LOG_ERROR, "Wrong sphincplus sig config");
        return -2;
    }
    *out = s_params[config];
    return 0;
}

/* These return the constant sizes of the built set, whatever header a key carries. */
uint64_t qel_enc_sig_sphincsplus_crypto_sign_secretkeybytes(void) { return SK_BYTES; }
uint64_t qel_enc_sig_sphincsplus_crypto_sign_publickeybytes(void) { return PK_BYTES; }
uint64_t qel_enc_sig_sphincsplus_crypto_sign_seedbytes(void) { return SEED_BYTES; }
uint64_t qel_enc_sig_sphincsplus_crypto_sign_bytes(void) { return SIG_BYTES; }

/* Besides sign and verify, the signed-message pair is hooked in as enc_na and dec_na. Both pass a
   sphincsplus_signature_t structure, not bytes. */
void qel_enc_sig_sphincsplus_key_new(qel_enc_key *key)
{
    qel_sig_key_setup(key, QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS, qel_enc_sig_sphincsplus_get_sign,
                      qel_enc_sig_sphincsplus_verify_sign);
    key->enc_na = qel_enc_sig_sphincsplus_get_sign_msg;
    key->dec_na = qel_enc_sig_sphincsplus_open_sign_msg;
}

/* kex_buf, kex_size and key_size play no part. Every generated pair uses configuration 7. */
void qel_enc_sig_sphincsplus_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                              size_t seed_size, size_t key_size)
{
    (void)kex_buf;
    (void)kex_size;
    (void)key_size;
    sphincsplus_params_t header;
    /* set_config checks row 7, and get_params copies it into header, which is later stamped into
       both halves of the pair. */
    if (sphincsplus_set_config(SPHINCSPLUS_SDK_CONFIG) || sphincsplus_get_params(SPHINCSPLUS_SDK_CONFIG, &header)) {
        log_it(QEL_LOG_CRITICAL, "Error load sphincsplus config");
        return;
    }
    uint8_t key_seed[SEED_BYTES];
    /* When qel_sig_seed_given accepts the seed, the 48-byte key seed is its SHAKE256 output, so
       the same seed always gives the same key pair. Otherwise the seed is random. */
    if (qel_sig_seed_given(seed, seed_size))
        qel_shake256(key_seed, sizeof(key_seed), seed, seed_size);
    else
        SPX_randombytes(key_seed, sizeof(key_seed));
    /* The key is given this type's callbacks and then cleared with this type's pair deleter before
       the new pair is allocated. */
    qel_enc_sig_sphincsplus_key_new(key);
    qel_sig_key_clear(key, sphincsplus_private_and_public_keys_delete);
    sphincsplus_private_key_t *priv = calloc(1, sizeof(*priv));
    sphincsplus_public_key_t *pub = calloc(1, sizeof(*pub));
    if (priv)
        priv->data = calloc(1, SK_BYTES);
    if (pub)
        pub->data = calloc(1, PK_BYTES);
    /* One test covers all four allocations. On the fail path, whatever was allocated is handed to
       the pair deleter. */
    if (!priv || !pub || !priv->data || !pub->data) {
        log_it_alloc_error();
        goto fail;
    }
    if (sphincsplus_crypto_sign_seed_keypair(pub->data, priv->data, key_seed)) {
        log_it(QEL_LOG_CRITICAL, "Error generating Sphincs key pair");
        goto fail;
    }
    /* Both halves carry the same header, so s_headers_equal in verify accepts signatures made with
       this pair. */
    priv->params = pub->params = header;
    /* After qel_sig_key_take the key holds priv and pub. key_seed is wiped on both the success and
       the fail path. */
    qel_sig_key_take(key, priv, sizeof(*priv), pub, sizeof(*pub));
    qel_sig_wipe(key_seed, sizeof(key_seed));
    return;
fail:
    qel_sig_wipe(key_seed, sizeof(key_seed));
    sphincsplus_private_and_public_keys_delete(priv, pub);
}

/* signature must point to a caller's sphincsplus_signature_t. Its sig_data is allocated here with
   17,088 bytes. signature_size only has to reach the structure size, and an empty message is
   refused. */
int qel_enc_sig_sphincsplus_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                     size_t signature_size)
{
    if (!key || !key->priv_key_data || !msg || !msg_size || !signature) {
        log_it_sanity_error();
        return -1;
    }
    if (signature_size < sizeof(sphincsplus_signature_t)) {
        log_it(QEL_LOG_ERROR, "Bad signature size");
        return -2;
    }
    const sphincsplus_private_key_t *priv = key->priv_key_data;
    sphincsplus_signature_t *sig = signature;
    /* A failed header check and a failed allocation both return -3. */
    if (sphincsplus_set_params(&priv->params))
        return -3;
    sig->sig_data = calloc(1, SIG_BYTES);
    if (!sig->sig_data) {
        log_it_alloc_error();
        return -3;
    }
    sig->params = priv->params;
    size_t len = 0;
    /* sig_len is set from the scheme's len even when ret is non-zero. */
    int ret = sphincsplus_crypto_sign_signature(sig->sig_data, &len, msg, msg_size, priv->data);
    sig->sig_len = len;
    return ret;
}

/* The checks run in this order: structure size, null pointers, header equality, then the header
   check. msg is passed on to the scheme unchecked. */
int qel_enc_sig_sphincsplus_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                        size_t signature_size)
{
    if (signature_size < sizeof(sphincsplus_signature_t)) {
        log_it(QEL_LOG_ERROR, "Bad signature size");
        return -1;
    }
    if (!key || !key->pub_key_data || !signature) {
        log_it_sanity_error();
        return -1;
    }
    const sphincsplus_public_key_t *pub = key->pub_key_data;
    const sphincsplus_signature_t *sig = signature;
    /* Because all 73 bytes are compared, a signature whose header differs from the key's only in
       spx_reserved gets -3. */
    if (!s_headers_equal(&sig->params, &pub->params)) {
        log_it(QEL_LOG_ERROR, "Sphincs key params have not equal sign params");
        return -3;
    }
    if (sphincsplus_set_params(&sig->params))
        return -2;
    /* This can only be true where size_t is narrower than 64 bits. The scheme itself still
       requires a siglen of exactly 17,088. */
    if (sig->sig_len > SIZE_MAX)
        return -1;
    return sphincsplus_crypto_sign_verify(sig->sig_data, (size_t)sig->sig_len, msg, msg_size, pub->data);
}

/* out is the structure. out_capacity is compared with 17,088, not with the structure size. The
   signed message takes msg_size + 17,088 bytes, for example 17,188 for a 100-byte message. */
size_t qel_enc_sig_sphincsplus_get_sign_msg(qel_enc_key *key, const void *msg, size_t msg_size, void *out,
                                            size_t out_capacity)
{
    /* A NULL msg is accepted only together with msg_size 0, which signs an empty message. */
    if (!key || !key->priv_key_data || !out || (!msg && msg_size)) {
        log_it_sanity_error();
        return 0;
    }
    const sphincsplus_private_key_t *priv = key->priv_key_data;
    if (sphincsplus_set_params(&priv->params))
        return 0;
    /* The SIZE_MAX test keeps msg_size + SIG_BYTES from wrapping in the calloc below. */
    if (out_capacity < SIG_BYTES || msg_size > SIZE_MAX - SIG_BYTES) {
        log_it(QEL_LOG_ERROR, "Bad signature size");
        return 0;
    }
    sphincsplus_signature_t *sig = out;
    sig->sig_data = calloc(1, msg_size + SIG_BYTES);
    if (!sig->sig_data) {
        log_it_alloc_error();
        return 0;
    }
    sig->params = priv->params;
    size_t len = 0;
    /* A scheme failure is reported as length 0 and sets sig_len to 0. The buffer in sig_data stays
       in place. */
    if (sphincsplus_crypto_sign(sig->sig_data, &len, msg, msg_size, priv->data))
        len = 0;
    sig->sig_len = len;
    return len;
}

size_t qel_enc_sig_sphincsplus_open_sign_msg(qel_enc_key *key, const void *in, size_t in_size, void *out,
                                             size_t out_capacity)
{
    if (!key || !key->pub_key_data || !in || !out) {
        log_it_sanity_error();
        return 0;
    }
    /* Reached through qel_enc_decode, in may be any bytes: only a whole structure is read. */
    if (in_size != sizeof(sphincsplus_signature_t)) {
        log_it(QEL_LOG_ERROR, "Not a signature structure: %zu bytes where %zu are expected", in_size,
               sizeof(sphincsplus_signature_t));
        return 0;
    }
    const sphincsplus_public_key_t *pub = key->pub_key_data;
    const sphincsplus_signature_t *sig = in;
    /* The key's header is checked first. Testing sig_len < SIG_BYTES before the subtraction keeps
       it from wrapping. Example: a sig_len of 17,188 gives a 100-byte message, and out_capacity
       must be at least 17,088 even for short messages. */
    if (sphincsplus_set_params(&pub->params))
        return 0;
    /* The message written is sig_len - 17,088 bytes: out has to hold all of it. */
    if (out_capacity < SIG_BYTES || sig->sig_len < SIG_BYTES || sig->sig_len - SIG_BYTES > out_capacity ||
        !sig->sig_data) {
        log_it(QEL_LOG_ERROR, "Bad signature size");
        return 0;
    }
    /* A header mismatch returns 0 like every other failure, so only the log tells the causes
       apart. */
    if (!s_headers_equal(&sig->params, &pub->params)) {
        log_it(QEL_LOG_ERROR, "Sphincs key params have not equal sign params");
        return 0;
    }
    size_t len = 0;
    /* On success the result is the len the scheme sets, which is the number of message bytes
       written to out. */
    if (sphincsplus_crypto_sign_open(out, &len, sig->sig_data, (size_t)sig->sig_len, pub->data)) {
        log_it(QEL_LOG_ERROR, "Failed to verify signature");
        return 0;
    }
    return len;
}

/* The pieces are the header, the u64 sig_len and the signature bytes, and qel_sig_write puts the
   u64 total in front. A 17,088-byte signature gives 17,177 bytes. The header is not checked here,
   unlike in s_write_key. */
uint8_t *qel_enc_sig_sphincsplus_write_signature(const void *signature, size_t *out_size)
{
    /* out_size is zeroed first, so every NULL return leaves it at 0. */
    if (out_size)
        *out_size = 0;
    const sphincsplus_signature_t *sig = signature;
    /* An empty signature with no data is accepted and gives 89 bytes, which
       qel_enc_sig_sphincsplus_read_signature refuses. The SIZE_MAX bound stops the total from
       wrapping. */
    if (!sig || (sig->sig_len && !sig->sig_data) || sig->sig_len > SIZE_MAX - SIG_HEADER_SIZE) {
        log_it_sanity_error();
        return NULL;
    }
    uint8_t header[SPHINCSPLUS_PARAMS_SIZE], len[8];
    s_header_put(header, &sig->params);
    qel_sig_put_u64(len, sig->sig_len);
    qel_sig_piece pieces[] = {{header, sizeof(header)}, {len, 8}, {sig->sig_data, sig->sig_len}};
    uint8_t *out = qel_sig_write(out_size, pieces, 3);
    if (!out)
        log_it_alloc_error();
    return out;
}

/* Both key forms: u64 total, header, the scheme's fixed key bytes. */
static uint8_t *s_write_key(const sphincsplus_params_t *params, const uint8_t *data, size_t data_size, size_t *out_size)
{
    if (out_size)
        *out_size = 0;
    /* A header that fails the check is never written. data_size is always SK_BYTES or PK_BYTES
       here, giving 145 or 113 bytes. */
    if (!params || !data || sphincsplus_set_params(params)) {
        log_it_sanity_error();
        return NULL;
    }
    uint8_t header[SPHINCSPLUS_PARAMS_SIZE];
    s_header_put(header, params);
    qel_sig_piece pieces[] = {{header, sizeof(header)}, {data, data_size}};
    uint8_t *out = qel_sig_write(out_size, pieces, 2);
    if (!out)
        log_it_alloc_error();
    return out;
}

uint8_t *qel_enc_sig_sphincsplus_write_private_key(const void *private_key, size_t *out_size)
{
    const sphincsplus_private_key_t *k = private_key;
    /* A NULL key turns into NULL arguments, so s_write_key logs it and returns NULL. */
    return s_write_key(k ? &k->params : NULL, k ? k->data : NULL, SK_BYTES, out_size);
}

uint8_t *qel_enc_sig_sphincsplus_write_public_key(const void *public_key, size_t *out_size)
{
    const sphincsplus_public_key_t *k = public_key;
    return s_write_key(k ? &k->params : NULL, k ? k->data : NULL, PK_BYTES, out_size);
}

/*
 * Shared part of the key readers: size rules, the total field and the key length. Gives
 * the header and a copy of the key bytes, or NULL (logged).
 */
static uint8_t *s_read_key(const uint8_t *buf, size_t size, size_t key_bytes, const char *reader,
                           sphincsplus_params_t *params)
{
    /* Only an exact size passes: 145 for a private key and 113 for a public key. The stored total
       is compared before the key length. The header is taken as stored; its check comes when the
       key is used, by set_params in signing or in s_write_key. */
    if (!buf || size < KEY_HEADER_SIZE) {
        log_it_sanity_error();
        return NULL;
    }
    /* A buffer holding only the 81-byte header and no key bytes is refused and logged as an
       allocation error. */
    if (size == KEY_HEADER_SIZE) {
        log_it_alloc_error();
        return NULL;
    }
    if (!qel_sig_total_matches(buf, size)) {
        log_it(QEL_LOG_ERROR, "::%s() total length %llu is not equal to the buffer size %llu", reader,
               (unsigned long long)qel_sig_get_u64(buf), (unsigned long long)size);
        return NULL;
    }
    if (size - KEY_HEADER_SIZE != key_bytes) {
        log_it(QEL_LOG_ERROR, "::%s() l_pkey_len %llu is not equal to expected size %llu", reader,
               (unsigned long long)(size - KEY_HEADER_SIZE), (unsigned long long)key_bytes);
        return NULL;
    }
    s_header_get(params, buf + 8);
    uint8_t *data = qel_sig_dup(buf + KEY_HEADER_SIZE, key_bytes);
    if (!data)
        log_it_alloc_error();
    return data;
}

/* A heap copy of a filled key structure; on failure its key bytes are released. */
static void *s_key_box(const void *key, size_t size, uint8_t *data, size_t data_size)
{
    /* This moves the stack structure to the heap, and the box takes over data. If the copy fails,
       data is wiped and freed here so the caller has nothing left to release. */
    void *box = qel_sig_dup(key, size);
    if (!box) {
        log_it_alloc_error();
        qel_sig_wipe_free(data, data_size);
    }
    return box;
}

void *qel_enc_sig_sphincsplus_read_private_key(const uint8_t *buf, size_t size)
{
    /* {0} leaves params zeroed if reading fails. When s_read_key returns NULL, nothing is
       allocated. */
    sphincsplus_private_key_t k = {0};
    k.data = s_read_key(buf, size, SK_BYTES, "read_private_key", &k.params);
    return k.data ? s_key_box(&k, sizeof(k), k.data, SK_BYTES) : NULL;
}

void *qel_enc_sig_sphincsplus_read_public_key(const uint8_t *buf, size_t size)
{
    sphincsplus_public_key_t k = {0};
    k.data = s_read_key(buf, size, PK_BYTES, "read_public_key", &k.params);
    return k.data ? s_key_box(&k, sizeof(k), k.data, PK_BYTES) : NULL;
}

void *qel_enc_sig_sphincsplus_read_signature(const uint8_t *buf, size_t size)
{
    /* The header is fully checked before any length is read. Then both the total and sig_len must
       agree with size: for 17,177 bytes, the total must be 17,177 and sig_len 17,088. Any sig_len
       that matches the size is accepted here. */
    if (!buf || size < SIG_HEADER_SIZE) {
        log_it_sanity_error();
        return NULL;
    }
    /* A buffer that is exactly the 89-byte header, with no signature bytes, is refused. */
    if (size == SIG_HEADER_SIZE) {
        log_it_alloc_error();
        return NULL;
    }
    sphincsplus_params_t params;
    s_header_get(&params, buf + 8);
    int code = sphincsplus_check_params(&params);
    if (code) {
        log_it(QEL_LOG_ERROR, "Error deserialise signature, err code %d", code);
        return NULL;
    }
    uint64_t sig_len = qel_sig_get_u64(buf + KEY_HEADER_SIZE);
    if (!qel_sig_total_matches(buf, size) || sig_len != size - SIG_HEADER_SIZE) {
        log_it(QEL_LOG_ERROR, "::read_signature() total %llu and sig_len %llu disagree with the buffer size %llu",
               (unsigned long long)qel_sig_get_u64(buf), (unsigned long long)sig_len, (unsigned long long)size);
        return NULL;
    }
    /* If the data copy fails, sig_data is still NULL, so freeing only the structure is enough. */
    sphincsplus_signature_t *sig = calloc(1, sizeof(*sig));
    if (sig)
        sig->sig_data = qel_sig_dup(buf + SIG_HEADER_SIZE, (size_t)sig_len);
    if (!sig || !sig->sig_data) {
        log_it_alloc_error();
        free(sig);
        return NULL;
    }
    sig->params = params;
    sig->sig_len = sig_len;
    return sig;
}

uint64_t qel_enc_sig_sphincsplus_ser_public_key_size(const void *public_key)
{
    /* The serialised sizes are fixed (113 and 145 bytes) for any non-NULL key, and 0 for NULL. */
    return public_key ? KEY_HEADER_SIZE + PK_BYTES : 0;
}

uint64_t qel_enc_sig_sphincsplus_ser_private_key_size(const void *private_key)
{
    return private_key ? KEY_HEADER_SIZE + SK_BYTES : 0;
}

/* The readers hand back structures, so these deser sizes are structure sizes, not byte counts. */
QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_sphincsplus_deser_signature_size, sphincsplus_signature_t)
QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_sphincsplus_deser_public_key_size, sphincsplus_public_key_t)
QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_sphincsplus_deser_private_key_size, sphincsplus_private_key_t)

void sphincsplus_signature_delete(void *signature)
{
    sphincsplus_signature_t *sig = signature;
    qel_sig_release(sig, sig ? &sig->sig_data : NULL, 0, sig ? &sig->sig_len : NULL, false);
}

void sphincsplus_public_key_delete(void *public_key)
{
    sphincsplus_public_key_t *k = public_key;
    qel_sig_release(k, k ? &k->data : NULL, 0, NULL, true);
}

void sphincsplus_private_key_delete(void *private_key)
{
    sphincsplus_private_key_t *k = private_key;
    /* Only the private key deleter passes a non-zero byte count (SK_BYTES) to qel_sig_release; the
       public key and signature deleters pass 0. */
    qel_sig_release(k, k ? &k->data : NULL, SK_BYTES, NULL, true);
}

void sphincsplus_private_and_public_keys_delete(void *private_key, void *public_key)
{
    /* This pair deleter is used by the fail path of key generation, by qel_sig_key_clear and by
       key deletion. */
    qel_sig_release_pair(private_key, public_key, sphincsplus_private_key_delete, sphincsplus_public_key_delete);
}

void qel_enc_sig_sphincsplus_key_delete(qel_enc_key *key)
{
    qel_sig_key_release(key, sphincsplus_private_and_public_keys_delete);
}
