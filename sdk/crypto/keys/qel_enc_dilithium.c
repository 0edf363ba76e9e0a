/*
 * SIG_DILITHIUM key type: parameter table, key object operations, serialised forms.
 *
 * Readers take outside bytes: every length is checked against the bytes present before
 * anything is read or allocated, and a form whose inner lengths disagree with the buffer
 * (short, or with bytes left over) is refused.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc.h"
#include "qel_enc_dilithium.h"
#include "qel_enc_sig_internal.h"

#define LOG_TAG "qel_enc_sig_dilithium"

/* u64 total + u32 kind (keys); + u64 sig_len (signature). */
#define KEY_HEADER_SIZE 12
#define SIG_HEADER_SIZE 20
/* Older signature layout: u32 length, u32 kind, u64 sig_len. */
#define OLD_SIG_HEADER_SIZE 16

/* Rows are indexed by kind, and each row's first field repeats its index. Fields follow
   dilithium_param_t order, so kind 2 has 1472 public-key bytes and 3504 secret-key bytes. The
   writers, readers and size queries reach these rows through s_param. */
static const dilithium_param_t s_params[DILITHIUM_KIND_COUNT] = {
    {0, 3, 2, 7, 375, 64, 896, 2096, 1387},
    {1, 4, 3, 6, 325, 80, 1184, 2800, 2044},
    {2, 5, 4, 5, 275, 96, 1472, 3504, 2701},
    {3, 6, 5, 3, 175, 120, 1760, 3856, 3366},
};

/* Starts at the recommended set, but qel_enc_sig_dilithium_key_new_generate overwrites it with the
   medium set before each generation. A kind a caller stores here is therefore not the one that
   path gives new keys. */
uint32_t _dilithium_type = DILITHIUM_KIND_RECOMMENDED;

/* Stores the kind without checking it against DILITHIUM_KIND_COUNT. */
void qel_enc_sig_dilithium_set_type(uint32_t kind) { _dilithium_type = kind; }

int dilithium_params_init(dilithium_param_t *params, uint32_t kind)
{
    /* A NULL record returns 0 and nothing is written. */
    if (!params)
        return 0;
    if (kind >= DILITHIUM_KIND_COUNT) {
        memset(params, 0, sizeof(*params));
        return 0;
    }
    *params = s_params[kind];
    return 1;
}

/* This file's single lookup into s_params. It gives NULL for any kind of 4 or more, and every
   caller turns that into a refusal or a zero size. */
static const dilithium_param_t *s_param(uint32_t kind) { return kind < DILITHIUM_KIND_COUNT ? &s_params[kind] : NULL; }

void qel_enc_sig_dilithium_key_new(qel_enc_key *key)
{
    qel_sig_key_setup(key, QEL_ENC_KEY_TYPE_SIG_DILITHIUM, qel_enc_sig_dilithium_get_sign,
                      qel_enc_sig_dilithium_verify_sign);
}

void qel_enc_sig_dilithium_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                            size_t seed_size, size_t key_size)
{
    (void)kex_buf;
    (void)kex_size;
    (void)key_size;
    /* The keypair call below therefore always receives the medium set, whatever was stored before. */
    qel_enc_sig_dilithium_set_type(DILITHIUM_KIND_MEDIUM);
    /* Any halves the key already holds are released through the pair deleter before new ones are
       attached. */
    qel_sig_key_clear(key, dilithium_private_and_public_keys_delete);
    dilithium_private_key_t *priv = calloc(1, sizeof(*priv));
    dilithium_public_key_t *pub = calloc(1, sizeof(*pub));
    /* The halves are handed to the key before the NULL check. The key_delete on failure then
       releases whichever one did get allocated, through the key's own release path. */
    qel_sig_key_take(key, priv, sizeof(*priv), pub, sizeof(*pub));
    if (!priv || !pub) {
        log_it_alloc_error();
        qel_enc_sig_dilithium_key_delete(key);
        return;
    }
    /* A seed counts only when qel_sig_seed_given accepts both pointer and size. Otherwise NULL and
       size 0 are passed, and the scheme draws its own seed. */
    const void *used_seed = qel_sig_seed_given(seed, seed_size) ? seed : NULL;
    if (dilithium_crypto_sign_keypair(pub, priv, _dilithium_type, used_seed, used_seed ? seed_size : 0)) {
        log_it_fl(QEL_LOG_CRITICAL, "Error generating Dilithium key pair");
        /* A failed generation empties the key rather than leaving it with half-filled structures. */
        qel_enc_sig_dilithium_key_delete(key);
    }
}

int qel_enc_sig_dilithium_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                   size_t signature_size)
{
    /* The structure size is checked before the pointers, so a short size is reported as -1 even
       when key or signature is NULL. Any size at or above the structure's passes. */
    if (signature_size < sizeof(dilithium_signature_t)) {
        log_it(QEL_LOG_ERROR, "bad signature size");
        return -1;
    }
    if (!key || !key->priv_key_data || !signature) {
        log_it_sanity_error();
        return -1;
    }
    /* The scheme's code is returned unchanged; on success the signature structure holds newly
       allocated sig_data. */
    return dilithium_crypto_sign(signature, msg, msg_size, key->priv_key_data);
}

int qel_enc_sig_dilithium_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                      size_t signature_size)
{
    if (signature_size < sizeof(dilithium_signature_t)) {
        log_it(QEL_LOG_ERROR, "bad signature size");
        return -1;
    }
    if (!key || !key->pub_key_data || !signature) {
        log_it_sanity_error();
        return -1;
    }
    int ret = dilithium_crypto_sign_open(msg, msg_size, signature, key->pub_key_data);
    /* Any non-zero code is logged as a warning, with the tag shown only when qel_enc_debug_more()
       is on. The code is still returned unchanged. */
    if (ret)
        _log_it(NULL, 0, qel_enc_debug_more() ? LOG_TAG : "", QEL_LOG_WARNING,
                "Wrong signature, can't open with code %d", ret);
    return ret;
}

uint8_t *qel_enc_sig_dilithium_write_signature(const void *signature, size_t *out_size)
{
    if (out_size)
        *out_size = 0;
    const dilithium_signature_t *sig = signature;
    /* A zero sig_len with NULL sig_data is accepted as an empty signature. The SIZE_MAX bound
       keeps the header plus the data from wrapping size_t. */
    if (!sig || (sig->sig_len && !sig->sig_data) || sig->sig_len > SIZE_MAX - SIG_HEADER_SIZE) {
        log_it_sanity_error();
        return NULL;
    }
    uint8_t kind[4], len[8];
    qel_sig_put_u32(kind, sig->kind);
    qel_sig_put_u64(len, sig->sig_len);
    /* Pieces go out in this order: kind, sig_len, then the data. This matches the current layout
       that qel_enc_sig_dilithium_read_signature reads. */
    qel_sig_piece pieces[] = {{kind, 4}, {len, 8}, {sig->sig_data, sig->sig_len}};
    uint8_t *out = qel_sig_write(out_size, pieces, 3);
    if (!out)
        log_it_alloc_error();
    return out;
}

/* Private and public key: u64 total, u32 kind, the set's key bytes. */
static uint8_t *s_write_key(uint32_t kind, const uint8_t *data, bool priv, size_t *out_size)
{
    if (out_size)
        *out_size = 0;
    /* The key length comes from the set, not from the structure, so the kind must be known. An
       unknown kind or NULL data logs a sanity error and yields NULL with *out_size 0. */
    const dilithium_param_t *p = s_param(kind);
    if (!p || !data) {
        log_it_sanity_error();
        return NULL;
    }
    uint8_t kind_le[4];
    qel_sig_put_u32(kind_le, kind);
    qel_sig_piece pieces[] = {{kind_le, 4}, {data, priv ? p->secret_key_bytes : p->public_key_bytes}};
    uint8_t *out = qel_sig_write(out_size, pieces, 2);
    if (!out)
        log_it_alloc_error();
    return out;
}

uint8_t *qel_enc_sig_dilithium_write_private_key(const void *private_key, size_t *out_size)
{
    const dilithium_private_key_t *k = private_key;
    /* A NULL key becomes DILITHIUM_KIND_COUNT with NULL data, so s_write_key refuses it through
       its usual check. */
    return s_write_key(k ? k->kind : DILITHIUM_KIND_COUNT, k ? k->data : NULL, true, out_size);
}

uint8_t *qel_enc_sig_dilithium_write_public_key(const void *public_key, size_t *out_size)
{
    const dilithium_public_key_t *k = public_key;
    return s_write_key(k ? k->kind : DILITHIUM_KIND_COUNT, k ? k->data : NULL, false, out_size);
}

/*
 * The layout the leading length field gives: 1 the current one (u64 total equal to the
 * size), 0 the older one (u32 length equal to the size, then u32 kind), -1 neither (logged).
 */
static int s_layout(const uint8_t *buf, size_t size, const char *reader)
{
    /* The current layout is tried first. Otherwise the first 8 bytes are read as a u64 and only
       their low 32 bits are compared. In the older layout those bits are its u32 length, and the
       high half is its kind. */
    if (qel_sig_total_matches(buf, size))
        return 1;
    uint64_t total = qel_sig_get_u64(buf);
    /* Example: a 1484-byte older form whose first four bytes hold 1484 returns 0 whatever kind
       follows, because the cast drops the kind half. */
    if ((uint32_t)total == (uint64_t)size)
        return 0;
    log_it(QEL_LOG_ERROR, "::%s() Buflen field inside buffer is %llu when expected to be %llu", reader,
           (unsigned long long)total, (unsigned long long)size);
    return -1;
}

void *qel_enc_sig_dilithium_read_public_key(const uint8_t *buf, size_t size)
{
    if (!buf) {
        log_it(QEL_LOG_ERROR, "::read_public_key() NULL buffer on input");
        return NULL;
    }
    if (size < KEY_HEADER_SIZE) {
        log_it(QEL_LOG_ERROR, "::read_public_key() Buflen %zd is smaller than first two fields(%zd)", size,
               (size_t)KEY_HEADER_SIZE);
        return NULL;
    }
    int layout = s_layout(buf, size, "read_public_key");
    if (layout < 0)
        return NULL;
    /* the older layout has 4 spare bytes after its kind */
    uint32_t kind = qel_sig_get_u32(buf + (layout ? 8 : 4));
    const dilithium_param_t *p = s_param(kind);
    if (!p) {
        log_it(QEL_LOG_ERROR, "::read_public_key() Can't find params for signature kind %d", (int)kind);
        return NULL;
    }
    /* Example: kind 2 needs exactly 12 + 1472 = 1484 bytes. Both layouts put the key bytes at
       KEY_HEADER_SIZE, the older one through its four spare bytes. */
    size_t need = KEY_HEADER_SIZE + (size_t)p->public_key_bytes;
    if (size < need) {
        log_it(QEL_LOG_ERROR, "::read_public_key() Buflen %zd is smaller than all fields together(%zd)", size, need);
        return NULL;
    }
    /* A longer buffer is refused too, so trailing bytes never pass unnoticed. */
    if (size > need) {
        log_it(QEL_LOG_ERROR, "::read_public_key() Buflen %zd is larger than all fields together(%zd)", size, need);
        return NULL;
    }
    dilithium_public_key_t *k = calloc(1, sizeof(*k));
    if (!k) {
        log_it(QEL_LOG_CRITICAL, "::read_public_key() Can't allocate memory for public key");
        return NULL;
    }
    k->kind = kind;
    k->data = qel_sig_dup(buf + KEY_HEADER_SIZE, p->public_key_bytes);
    if (!k->data) {
        log_it(QEL_LOG_CRITICAL, "::read_public_key() Can't allocate memory for public key's data");
        /* When the data copy fails, the structure is freed so nothing stays allocated. */
        free(k);
        return NULL;
    }
    return k;
}

void *qel_enc_sig_dilithium_read_private_key(const uint8_t *buf, size_t size)
{
    if (!buf) {
        log_it_sanity_error();
        return NULL;
    }
    if (size < KEY_HEADER_SIZE) {
        log_it(QEL_LOG_ERROR, "::read_private_key() Buflen %zd is smaller than first two fields(%zd)", size,
               (size_t)KEY_HEADER_SIZE);
        return NULL;
    }
    /* Unlike the public-key and signature readers, this one accepts only the current layout. A
       mismatch or an unknown kind is refused without a message of its own. */
    if (!qel_sig_total_matches(buf, size))
        return NULL;
    uint32_t kind = qel_sig_get_u32(buf + 8);
    const dilithium_param_t *p = s_param(kind);
    if (!p)
        return NULL;
    /* Example: kind 3 needs exactly 12 + 3856 = 3868 bytes. */
    size_t need = KEY_HEADER_SIZE + (size_t)p->secret_key_bytes;
    if (size < need) {
        log_it(QEL_LOG_ERROR, "::read_private_key() Buflen %zd is smaller than all fields together(%zd)", size, need);
        return NULL;
    }
    if (size > need) {
        log_it(QEL_LOG_ERROR, "::read_private_key() Buflen %zd is larger than all fields together(%zd)", size, need);
        return NULL;
    }
    dilithium_private_key_t *k = calloc(1, sizeof(*k));
    if (k)
        k->data = qel_sig_dup(buf + KEY_HEADER_SIZE, p->secret_key_bytes);
    /* One test covers both allocations, and free(NULL) is harmless when the structure itself
       failed. kind is set only after both succeed. */
    if (!k || !k->data) {
        log_it_alloc_error();
        free(k);
        return NULL;
    }
    k->kind = kind;
    return k;
}

void *qel_enc_sig_dilithium_read_signature(const uint8_t *buf, size_t size)
{
    if (!buf) {
        log_it(QEL_LOG_ERROR, "::read_signature() NULL buffer on input");
        return NULL;
    }
    if (size < SIG_HEADER_SIZE) {
        log_it(QEL_LOG_ERROR, "::read_signature() Buflen %zd is smaller than first three fields(%zd)", size,
               (size_t)SIG_HEADER_SIZE);
        return NULL;
    }
    int layout = s_layout(buf, size, "read_signature");
    if (layout < 0)
        return NULL;
    /* The current header is 20 bytes (u64 total, kind, u64 sig_len) and the older one 16 (u32
       length, kind, u64 sig_len). In both, kind sits 12 bytes and sig_len 8 bytes before the data:
       offsets 8 and 12, or 4 and 8. */
    size_t header = layout ? SIG_HEADER_SIZE : OLD_SIG_HEADER_SIZE;
    uint32_t kind = qel_sig_get_u32(buf + header - 12);
    uint64_t sig_len = qel_sig_get_u64(buf + header - 8);
    if (!s_param(kind))
        return NULL;
    /* sig_len comes from outside the process. This bound keeps header + sig_len from wrapping
       before the two exact-size comparisons below. */
    if (sig_len > UINT64_MAX - header) {
        log_it(QEL_LOG_ERROR, "::read_signature() Buflen inside signature %llu is too big ",
               (unsigned long long)sig_len);
        return NULL;
    }
    /* Example: a 120-byte current form must carry sig_len 100; 99 or 101 is refused. */
    if (header + sig_len > size) {
        log_it(QEL_LOG_ERROR, "::read_signature() Buflen %zd is smaller than all fields together(%llu)", size,
               (unsigned long long)(header + sig_len));
        return NULL;
    }
    if (header + sig_len < size) {
        log_it(QEL_LOG_ERROR, "::read_signature() Buflen %zd is larger than all fields together(%llu)", size,
               (unsigned long long)(header + sig_len));
        return NULL;
    }
    dilithium_signature_t *sig = calloc(1, sizeof(*sig));
    if (!sig) {
        log_it_alloc_error();
        return NULL;
    }
    /* By this point sig_len equals the bytes present after the header, so the outside length never
       asks for more memory than the buffer holds. */
    sig->sig_data = qel_sig_dup(buf + header, (size_t)sig_len);
    if (!sig->sig_data) {
        log_it(QEL_LOG_ERROR, "::read_signature() Can't allocate sig_data %llu size", (unsigned long long)sig_len);
        free(sig);
        return NULL;
    }
    sig->kind = kind;
    sig->sig_len = sig_len;
    return sig;
}

uint64_t qel_enc_sig_dilithium_ser_public_key_size(const void *public_key)
{
    const dilithium_public_key_t *k = public_key;
    const dilithium_param_t *p = k ? s_param(k->kind) : NULL;
    /* Example: a kind-1 public key reports 12 + 1184 = 1196; NULL or an unknown kind reports 0. */
    return p ? KEY_HEADER_SIZE + (uint64_t)p->public_key_bytes : 0;
}

uint64_t qel_enc_sig_dilithium_ser_private_key_size(const void *private_key)
{
    const dilithium_private_key_t *k = private_key;
    const dilithium_param_t *p = k ? s_param(k->kind) : NULL;
    return p ? KEY_HEADER_SIZE + (uint64_t)p->secret_key_bytes : 0;
}

QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_dilithium_deser_signature_size, dilithium_signature_t)
QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_dilithium_deser_public_key_size, dilithium_public_key_t)
QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_dilithium_deser_private_key_size, dilithium_private_key_t)

void dilithium_signature_delete(void *signature)
{
    dilithium_signature_t *sig = signature;
    qel_sig_release(sig, sig ? &sig->sig_data : NULL, 0, sig ? &sig->sig_len : NULL, false);
}

void dilithium_public_key_delete(void *public_key)
{
    dilithium_public_key_t *k = public_key;
    qel_sig_release(k, k ? &k->data : NULL, 0, NULL, true);
}

void dilithium_private_key_delete(void *private_key)
{
    dilithium_private_key_t *k = private_key;
    const dilithium_param_t *p = k ? s_param(k->kind) : NULL;
    /* The private key gives release its set's secret-key length where the public key passes 0; the
       Falcon deleters use this slot for the length to wipe. An unknown kind gives 0. */
    qel_sig_release(k, k ? &k->data : NULL, p ? p->secret_key_bytes : 0, NULL, true);
}

void dilithium_private_and_public_keys_delete(void *private_key, void *public_key)
{
    qel_sig_release_pair(private_key, public_key, dilithium_private_key_delete, dilithium_public_key_delete);
}

void qel_enc_sig_dilithium_key_delete(qel_enc_key *key)
{
    qel_sig_key_release(key, dilithium_private_and_public_keys_delete);
}
