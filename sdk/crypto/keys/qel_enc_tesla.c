/*
 * SIG_TESLA key type: key object operations and serialised forms.
 *
 * Readers take outside bytes: every length is checked against the bytes present before
 * anything is read or allocated, and a form whose inner lengths disagree with the set's
 * key or signature bytes, or with the buffer, is refused.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_sig_internal.h"
#include "qel_enc_tesla.h"

#define LOG_TAG "qel_enc_sig_tesla"

/* u64 total + u32 kind (keys); + u64 sig_len (signature). */
#define KEY_HEADER_SIZE 12
/* Offsets follow from these sizes. The u64 total fills bytes 0-7 and the kind fills bytes 8-11, so
   key bytes start at 12. A signature adds sig_len at bytes 12-19, and its bytes start at 20. */
#define SIG_HEADER_SIZE 20

/* Nonzero only for a known kind. An unknown kind leaves p zeroed, so callers test the result
   before using any size from it. */
static int s_param(uint32_t kind, tesla_param_t *p) { return tesla_params_init(p, kind); }

void qel_enc_sig_tesla_key_new(qel_enc_key *key)
{
    /* Binds the TESLA sign and verify functions to the key, so callers of the generic key reach
       the size checks below. */
    qel_sig_key_setup(key, QEL_ENC_KEY_TYPE_SIG_TESLA, qel_enc_sig_tesla_get_sign, qel_enc_sig_tesla_verify_sign);
}

void qel_enc_sig_tesla_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                        size_t seed_size, size_t key_size)
{
    (void)kex_buf;
    (void)kex_size;
    (void)key_size;
    /* Key generation reads the process-wide _tesla_type, so it is set here first. As a result,
       every key made through this path is qTESLA-III-speed, whatever was set before. */
    qel_enc_sig_tesla_set_type(TESLA_KIND_III_SPEED);
    /* Releases any pair the key already holds, using the TESLA pair deleter, before new structures
       are attached. */
    qel_sig_key_clear(key, tesla_private_and_public_keys_delete);
    tesla_private_key_t *priv = calloc(1, sizeof(*priv));
    tesla_public_key_t *pub = calloc(1, sizeof(*pub));
    /* Both structures are attached before the NULL check, so the single key_delete call below
       handles the case where only one allocation succeeded. */
    qel_sig_key_take(key, priv, sizeof(*priv), pub, sizeof(*pub));
    if (!priv || !pub) {
        log_it_alloc_error();
        qel_enc_sig_tesla_key_delete(key);
        return;
    }
    /* A non-zero return from the scheme layer means there is no usable pair, so the half-filled
       key is released rather than left attached. */
    if (tesla_crypto_sign_keypair(pub, priv, _tesla_type, seed, seed_size)) {
        qel_enc_sig_tesla_key_delete(key);
        log_it_fl(QEL_LOG_CRITICAL, "Error");
    }
}

int qel_enc_sig_tesla_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                               size_t signature_size)
{
    /* signature is a caller-allocated tesla_signature_t, not a byte buffer. This check only
       ensures the structure fits; the scheme layer allocates sig_data inside it. */
    if (signature_size < sizeof(tesla_signature_t)) {
        log_it(QEL_LOG_ERROR, "bad signature size");
        return -1;
    }
    if (!key || !key->priv_key_data || !signature) {
        log_it_sanity_error();
        return -1;
    }
    /* Returns the scheme layer's code unchanged: 0, 1 for an unknown kind, or -1. */
    return tesla_crypto_sign(signature, msg, msg_size, key->priv_key_data);
}

int qel_enc_sig_tesla_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                  size_t signature_size)
{
    if (signature_size < sizeof(tesla_signature_t)) {
        log_it(QEL_LOG_ERROR, "bad signature size");
        /* -6 keeps a too-small structure apart from the open call's own codes, which run from 0
           down to -4. */
        return -6;
    }
    if (!key || !key->pub_key_data || !signature) {
        log_it_sanity_error();
        return -1;
    }
    /* A kind mismatch between key and signature is detected inside the open call, not here. */
    return tesla_crypto_sign_open(signature, msg, msg_size, key->pub_key_data);
}

uint8_t *qel_enc_sig_tesla_write_signature(const void *signature, size_t *out_size)
{
    if (out_size)
        *out_size = 0;
    const tesla_signature_t *sig = signature;
    /* sig_len is bounded so that the 20 header bytes plus the signature cannot wrap size_t. A
       zero-length signature may have NULL data. */
    if (!sig || (sig->sig_len && !sig->sig_data) || sig->sig_len > SIZE_MAX - SIG_HEADER_SIZE) {
        log_it_sanity_error();
        return NULL;
    }
    uint8_t kind[4], len[8];
    qel_sig_put_u32(kind, sig->kind);
    qel_sig_put_u64(len, sig->sig_len);
    /* These pieces follow the u64 total that qel_sig_write puts first. That places kind at offset
       8, sig_len at 12 and the bytes at 20, which is where qel_enc_sig_tesla_read_signature reads
       them. */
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
    tesla_param_t p;
    /* The byte count comes from the kind's parameter row, not from the structure. A structure with
       an unknown kind, including the TESLA_KIND_COUNT used for NULL, is refused. */
    if (!s_param(kind, &p) || !data) {
        log_it_sanity_error();
        return NULL;
    }
    uint8_t kind_le[4];
    qel_sig_put_u32(kind_le, kind);
    /* A private key of a set with S secret key bytes serialises to 12 + S bytes, the same figure
       qel_enc_sig_tesla_ser_private_key_size reports. */
    qel_sig_piece pieces[] = {{kind_le, 4}, {data, priv ? p.secret_key_bytes : p.public_key_bytes}};
    uint8_t *out = qel_sig_write(out_size, pieces, 2);
    if (!out)
        log_it_alloc_error();
    return out;
}

uint8_t *qel_enc_sig_tesla_write_private_key(const void *private_key, size_t *out_size)
{
    const tesla_private_key_t *k = private_key;
    /* A NULL key becomes the out-of-range kind TESLA_KIND_COUNT with NULL data, so s_write_key
       refuses it through its ordinary checks. */
    return s_write_key(k ? k->kind : TESLA_KIND_COUNT, k ? k->data : NULL, true, out_size);
}

uint8_t *qel_enc_sig_tesla_write_public_key(const void *public_key, size_t *out_size)
{
    const tesla_public_key_t *k = public_key;
    return s_write_key(k ? k->kind : TESLA_KIND_COUNT, k ? k->data : NULL, false, out_size);
}

/*
 * Common checks of the key readers: NULL or below the header gives the sanity warning,
 * exactly the header the memory message (no key bytes to hold). Then the kind must be
 * known and the bytes present must be the set's key bytes. The key bytes, or NULL.
 */
static uint8_t *s_read_key(const uint8_t *buf, size_t size, bool priv, uint32_t *kind)
{
    if (!buf || size < KEY_HEADER_SIZE) {
        log_it_sanity_error();
        return NULL;
    }
    if (size == KEY_HEADER_SIZE) {
        log_it_alloc_error();
        return NULL;
    }
    *kind = qel_sig_get_u32(buf + 8);
    tesla_param_t p;
    if (!s_param(*kind, &p)) {
        log_it(QEL_LOG_ERROR, "Error deserialise key, err code %d", 0);
        return NULL;
    }
    size_t want = priv ? p.secret_key_bytes : p.public_key_bytes;
    /* Only an exact match passes. A 12-byte header followed by one byte more or less than the
       set's key bytes is refused, so the copy below reads only bytes that are present. */
    if (size - KEY_HEADER_SIZE != want) {
        log_it(QEL_LOG_ERROR, "Key of %zu bytes where the set has %zu", size - KEY_HEADER_SIZE, want);
        return NULL;
    }
    /* The key bytes are copied into a new allocation; the caller's buffer is not kept. */
    uint8_t *data = qel_sig_dup(buf + KEY_HEADER_SIZE, want);
    if (!data)
        log_it_alloc_error();
    return data;
}

void *qel_enc_sig_tesla_read_private_key(const uint8_t *buf, size_t size)
{
    uint32_t kind = 0;
    uint8_t *data = s_read_key(buf, size, true, &kind);
    /* The structure is allocated only after the key bytes were read, so a failed read allocates no
       structure. */
    tesla_private_key_t *k = data ? calloc(1, sizeof(*k)) : NULL;
    if (!k) {
        if (data)
            log_it_alloc_error();
        /* Secret bytes go through the wiping release rather than a plain free when no structure
           can hold them. */
        qel_sig_wipe_free(data, size - KEY_HEADER_SIZE);
        return NULL;
    }
    k->kind = kind;
    k->data = data;
    return k;
}

void *qel_enc_sig_tesla_read_public_key(const uint8_t *buf, size_t size)
{
    uint32_t kind = 0;
    uint8_t *data = s_read_key(buf, size, false, &kind);
    tesla_public_key_t *k = data ? calloc(1, sizeof(*k)) : NULL;
    if (!k) {
        if (data)
            log_it_alloc_error();
        /* Public key bytes are released with a plain free. */
        free(data);
        return NULL;
    }
    k->kind = kind;
    k->data = data;
    return k;
}

void *qel_enc_sig_tesla_read_signature(const uint8_t *buf, size_t size)
{
    if (!buf || size < SIG_HEADER_SIZE) {
        log_it_sanity_error();
        return NULL;
    }
    if (size == SIG_HEADER_SIZE) {
        log_it_alloc_error();
        return NULL;
    }
    uint32_t kind = qel_sig_get_u32(buf + 8);
    /* sig_len is read as a full u64 and compared before it is narrowed to size_t for the copy. */
    uint64_t sig_len = qel_sig_get_u64(buf + 12);
    tesla_param_t p;
    if (!s_param(kind, &p)) {
        log_it(QEL_LOG_ERROR, "Error deserialise signature, err code %d", 0);
        return NULL;
    }
    /* The declared length must cover exactly the bytes after the 20-byte header and must equal the
       set's signature bytes. With signature_bytes B, a valid buffer is 20 + B bytes. */
    if (sig_len != size - SIG_HEADER_SIZE || sig_len != p.signature_bytes) {
        log_it(QEL_LOG_ERROR, "Signature of %llu bytes in %zu where the set has %u", (unsigned long long)sig_len,
               size - SIG_HEADER_SIZE, (unsigned)p.signature_bytes);
        return NULL;
    }
    tesla_signature_t *sig = calloc(1, sizeof(*sig));
    /* sig_data is copied into a fresh zeroed structure. If that copy fails, the structure is freed
       while its data is still NULL. */
    if (sig)
        sig->sig_data = qel_sig_dup(buf + SIG_HEADER_SIZE, (size_t)sig_len);
    if (!sig || !sig->sig_data) {
        log_it_alloc_error();
        free(sig);
        return NULL;
    }
    sig->kind = kind;
    sig->sig_len = sig_len;
    return sig;
}

uint64_t qel_enc_sig_tesla_ser_public_key_size(const void *public_key)
{
    const tesla_public_key_t *k = public_key;
    tesla_param_t p;
    /* 12 header bytes plus the set's public key bytes, matching the length s_write_key produces. */
    return k && s_param(k->kind, &p) ? KEY_HEADER_SIZE + (uint64_t)p.public_key_bytes : 0;
}

uint64_t qel_enc_sig_tesla_ser_private_key_size(const void *private_key)
{
    const tesla_private_key_t *k = private_key;
    tesla_param_t p;
    return k && s_param(k->kind, &p) ? KEY_HEADER_SIZE + (uint64_t)p.secret_key_bytes : 0;
}

QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_tesla_deser_signature_size, tesla_signature_t)
QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_tesla_deser_public_key_size, tesla_public_key_t)
QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_tesla_deser_private_key_size, tesla_private_key_t)

void tesla_signature_delete(void *signature)
{
    tesla_signature_t *sig = signature;
    /* false leaves the structure itself allocated, since the caller allocated it. The key deleters
       pass true to free theirs. */
    qel_sig_release(sig, sig ? &sig->sig_data : NULL, 0, sig ? &sig->sig_len : NULL, false);
}

void tesla_public_key_delete(void *public_key)
{
    tesla_public_key_t *k = public_key;
    qel_sig_release(k, k ? &k->data : NULL, 0, NULL, true);
}

void tesla_private_key_delete(void *private_key)
{
    tesla_private_key_t *k = private_key;
    tesla_param_t p;
    /* The wipe length comes from the kind's row; an unknown kind gives 0. */
    qel_sig_release(k, k ? &k->data : NULL, k && s_param(k->kind, &p) ? p.secret_key_bytes : 0, NULL, true);
}

void tesla_private_and_public_keys_delete(void *private_key, void *public_key)
{
    qel_sig_release_pair(private_key, public_key, tesla_private_key_delete, tesla_public_key_delete);
}

void qel_enc_sig_tesla_key_delete(qel_enc_key *key)
{
    /* Passes the pair deleter to the generic release, so both structures of the key go through the
       TESLA deleters above. */
    qel_sig_key_release(key, tesla_private_and_public_keys_delete);
}
