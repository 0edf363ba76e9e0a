/*
 * SIG_BLISS key type: key object operations and serialised forms.
 *
 * Readers take outside bytes: the total length must equal the buffer, the kind must be
 * known and the buffer must hold exactly the arrays that n and kappa of the kind imply.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_bliss.h"
#include "qel_enc_sig_internal.h"
#include "qel_rand.h"

/* Implements the SIG_BLISS key type over the bliss_b_* routines: key generation, signing and
   verifying, and the byte forms of signatures and keys. Generation seeds an entropy stream from a
   SHA3-512 digest of the caller's seed, or from fresh randomness. It then makes a private key of
   the kind in _bliss_kind and extracts its public half, while signing always draws fresh
   randomness. Every byte form is a 12-byte header (8 bytes of total length, then the kind)
   followed by arrays of 32-bit values whose lengths n and kappa come from the kind's parameters.
   s_write and s_read do this work for all three forms. */
#define LOG_TAG "qel_enc_sig_bliss"

/* u64 total + u32 kind. */
#define HEADER_SIZE 12

/* Parameter set given to every key generation. */
uint32_t _bliss_kind = BLISS_B_IV;

void qel_enc_sig_bliss_set_type(uint32_t kind) { (void)kind; }

void qel_enc_sig_bliss_key_new(qel_enc_key *key)
{
    qel_sig_key_setup(key, QEL_ENC_KEY_TYPE_SIG_BLISS, qel_enc_sig_bliss_get_sign, qel_enc_sig_bliss_verify_sign);
}

/* Release callback for the shared key helpers, pairing each half with its delete routine below. */
static void s_pair_release(void *priv, void *pub)
{
    qel_sig_release_pair(priv, pub, bliss_b_private_key_delete, bliss_b_public_key_delete);
}

/* A fresh entropy stream from 64 bytes of randombytes(); 0 on failure. */
static int s_random_entropy(bliss_entropy_t *e)
{
    uint8_t seed[64];
    /* A nonzero randombytes result means failure. The seed buffer is wiped once entropy_init has
       taken it. */
    if (randombytes(seed, sizeof(seed)))
        return 0;
    entropy_init(e, seed);
    qel_sig_wipe(seed, sizeof(seed));
    return 1;
}

void qel_enc_sig_bliss_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                        size_t seed_size, size_t key_size)
{
    (void)kex_buf;
    (void)kex_size;
    (void)key_size;
    if (!key) {
        log_it_sanity_error();
        return;
    }
    /* Clears the key with the pair release callback and resets it to this type before generating,
       so the failures below return without restoring anything. */
    qel_sig_key_clear(key, s_pair_release);
    qel_enc_sig_bliss_key_new(key);
    bliss_entropy_t e;
    /* With a seed, the entropy starts from its SHA3-512 digest; otherwise it starts from 64 random
       bytes. */
    if (qel_sig_seed_given(seed, seed_size)) {
        uint8_t material[64];
        qel_sha3_512(material, seed, seed_size);
        entropy_init(&e, material);
        qel_sig_wipe(material, sizeof(material));
    } else if (!s_random_entropy(&e)) {
        log_it_fl(QEL_LOG_CRITICAL, "Error");
        return;
    }
    bliss_b_private_key_t *priv = calloc(1, sizeof(*priv));
    /* A failed generation frees the partial private key and wipes the entropy stream before
       returning. */
    if (!priv || bliss_b_private_key_gen(priv, _bliss_kind, &e)) {
        if (priv)
            bliss_b_private_key_delete(priv);
        qel_sig_wipe(&e, sizeof(e));
        log_it_fl(QEL_LOG_CRITICAL, "Error");
        return;
    }
    qel_sig_wipe(&e, sizeof(e));
    bliss_b_public_key_t *pub = calloc(1, sizeof(*pub));
    /* free(NULL) does nothing, so one branch covers both a failed allocation and a failed
       extraction. */
    if (!pub || bliss_b_public_key_extract(pub, priv)) {
        free(pub);
        bliss_b_private_key_delete(priv);
        log_it_fl(QEL_LOG_CRITICAL, "Error");
        return;
    }
    /* Ownership of both halves passes to the key here, together with their struct sizes. */
    qel_sig_key_take(key, priv, sizeof(*priv), pub, sizeof(*pub));
}

int qel_enc_sig_bliss_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                               size_t signature_size)
{
    /* The size is checked before the pointers; a buffer smaller than bliss_signature_t returns -1
       at once. */
    if (signature_size < sizeof(bliss_signature_t)) {
        log_it(QEL_LOG_ERROR, "bad signature size");
        return -1;
    }
    if (!key || !key->priv_key_data || !signature || (!msg && msg_size)) {
        log_it_sanity_error();
        return -1;
    }
    /* Each signature draws its own entropy, independent of any seed used at generation. */
    bliss_entropy_t e;
    if (!s_random_entropy(&e))
        return -1;
    int rc = bliss_b_sign(signature, key->priv_key_data, msg, msg_size, &e);
    qel_sig_wipe(&e, sizeof(e));
    return rc;
}

int qel_enc_sig_bliss_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                  size_t signature_size)
{
    if (signature_size < sizeof(bliss_signature_t)) {
        log_it(QEL_LOG_ERROR, "bad signature size");
        return -1;
    }
    if (!key || !key->pub_key_data || !signature || (!msg && msg_size)) {
        log_it_sanity_error();
        return -1;
    }
    /* Needs only the public half, and the result is bliss_b_verify's. */
    return bliss_b_verify(signature, key->pub_key_data, msg, msg_size);
}

int qel_enc_sig_bliss_key_pub_output(qel_enc_key *key, void *public_key)
{
    /* public_key must point to a bliss_b_public_key_t, which extraction fills from the private
       half. */
    if (!key || !key->priv_key_data || !public_key || bliss_b_public_key_extract(public_key, key->priv_key_data)) {
        log_it_fl(QEL_LOG_CRITICAL, "Can't extract public key from the private one");
        return -1;
    }
    return 0;
}

/* Writes kind and the arrays (each of its size in bytes) when the kind is known and all are present. */
static uint8_t *s_write(uint32_t kind, const void *const *arrays, const uint32_t *counts, size_t count,
                        size_t *out_size)
{
    /* Each array is written straight from memory: 4n bytes for a count of 1 and 4 kappa bytes for
       0. pieces holds the kind plus at most three arrays, so count may not exceed 3. The total
       length that HEADER_SIZE counts ahead of the kind is not among the pieces. */
    if (out_size)
        *out_size = 0;
    bliss_param_t p;
    if (!bliss_params_init(&p, kind)) {
        log_it_sanity_error();
        return NULL;
    }
    uint8_t kind_le[4];
    qel_sig_put_u32(kind_le, kind);
    qel_sig_piece pieces[4] = {{kind_le, 4}};
    for (size_t i = 0; i < count; i++) {
        if (!arrays[i]) {
            log_it_sanity_error();
            return NULL;
        }
        pieces[i + 1] = (qel_sig_piece){arrays[i], 4ull * (counts[i] == 0 ? p.kappa : p.n)};
    }
    uint8_t *out = qel_sig_write(out_size, pieces, count + 1);
    if (!out)
        log_it_alloc_error();
    return out;
}

/* Array lengths in the tables below: n values, or kappa values for a 0. */
static const uint32_t s_n3[] = {1, 1, 1}, s_sig[] = {1, 1, 0};

uint8_t *qel_enc_sig_bliss_write_signature(const void *signature, size_t *out_size)
{
    /* A signature is z1 and z2 of n values each and c of kappa values, 12 + 8n + 4 kappa bytes in
       all. */
    const bliss_signature_t *s = signature;
    if (!s) {
        if (out_size)
            *out_size = 0;
        log_it_sanity_error();
        return NULL;
    }
    const void *arrays[] = {s->z1, s->z2, s->c};
    return s_write(s->kind, arrays, s_sig, 3, out_size);
}

uint8_t *qel_enc_sig_bliss_write_private_key(const void *private_key, size_t *out_size)
{
    const bliss_b_private_key_t *k = private_key;
    if (!k) {
        if (out_size)
            *out_size = 0;
        log_it_sanity_error();
        return NULL;
    }
    /* The private form holds s1, s2 and a, which makes 12 + 12n bytes, matching
       qel_enc_sig_bliss_ser_private_key_size. */
    const void *arrays[] = {k->s1, k->s2, k->a};
    return s_write(k->kind, arrays, s_n3, 3, out_size);
}

uint8_t *qel_enc_sig_bliss_write_public_key(const void *public_key, size_t *out_size)
{
    const bliss_b_public_key_t *k = public_key;
    if (!k) {
        if (out_size)
            *out_size = 0;
        log_it_sanity_error();
        return NULL;
    }
    const void *arrays[] = {k->a};
    return s_write(k->kind, arrays, s_n3, 1, out_size);
}

/*
 * Checks the header and that exactly the arrays follow; copies each array into out[i].
 * The kind, or -1 (nothing allocated) on any fault.
 */
static int64_t s_read(const uint8_t *buf, size_t size, const uint32_t *counts, size_t count, void **out)
{
    /* The total-length check runs before the kind is read, and the exact size check runs before
       any allocation, so a malformed buffer allocates nothing. */
    if (!buf || size < HEADER_SIZE || !qel_sig_total_matches(buf, size))
        return -1;
    uint32_t kind = qel_sig_get_u32(buf + 8);
    bliss_param_t p;
    if (!bliss_params_init(&p, kind))
        return -1;
    size_t want = HEADER_SIZE;
    for (size_t i = 0; i < count; i++)
        want += 4ull * (counts[i] ? p.n : p.kappa);
    if (size != want) {
        log_it(QEL_LOG_ERROR, "BLISS form of %zu bytes where the set needs %zu", size, want);
        return -1;
    }
    qel_sig_reader r;
    qel_sig_reader_init(&r, buf + HEADER_SIZE, size - HEADER_SIZE);
    for (size_t i = 0; i < count; i++) {
        size_t len = 4ull * (counts[i] ? p.n : p.kappa);
        const uint8_t *at = qel_sig_take_bytes(&r, len);
        /* Values are rebuilt one at a time from 4-byte groups. If an allocation fails, the arrays
           already made are wiped and freed. */
        uint32_t *v = at ? malloc(len) : NULL;
        if (!v) {
            log_it_alloc_error();
            for (size_t j = 0; j < i; j++)
                qel_sig_wipe_free(out[j], 4ull * (counts[j] ? p.n : p.kappa));
            return -1;
        }
        for (size_t j = 0; j < len / 4; j++)
            v[j] = qel_sig_get_u32(at + 4 * j);
        out[i] = v;
    }
    return kind;
}

void *qel_enc_sig_bliss_read_signature(const uint8_t *buf, size_t size)
{
    void *arr[3];
    int64_t kind = s_read(buf, size, s_sig, 3, arr);
    if (kind < 0)
        return NULL;
    bliss_signature_t *s = calloc(1, sizeof(*s));
    if (!s) {
        log_it_alloc_error();
        for (int i = 0; i < 3; i++)
            free(arr[i]);
        return NULL;
    }
    *s = (bliss_signature_t){(uint32_t)kind, arr[0], arr[1], arr[2]};
    return s;
}

void *qel_enc_sig_bliss_read_private_key(const uint8_t *buf, size_t size)
{
    void *arr[3];
    int64_t kind = s_read(buf, size, s_n3, 3, arr);
    if (kind < 0)
        return NULL;
    bliss_b_private_key_t *k = calloc(1, sizeof(*k));
    if (!k) {
        log_it_alloc_error();
        for (int i = 0; i < 3; i++)
            qel_sig_wipe_free(arr[i], (size - HEADER_SIZE) / 3);
        return NULL;
    }
    *k = (bliss_b_private_key_t){(uint32_t)kind, arr[0], arr[1], arr[2]};
    return k;
}

void *qel_enc_sig_bliss_read_public_key(const uint8_t *buf, size_t size)
{
    void *arr[1];
    int64_t kind = s_read(buf, size, s_n3, 1, arr);
    if (kind < 0)
        return NULL;
    bliss_b_public_key_t *k = calloc(1, sizeof(*k));
    if (!k) {
        log_it_alloc_error();
        free(arr[0]);
        return NULL;
    }
    *k = (bliss_b_public_key_t){(uint32_t)kind, arr[0]};
    return k;
}

uint64_t qel_enc_sig_bliss_ser_public_key_size(const void *public_key)
{
    const bliss_b_public_key_t *k = public_key;
    bliss_param_t p;
    /* Returns 0 for a null key or an unknown kind; otherwise the header plus the n values of a. */
    return k && bliss_params_init(&p, k->kind) ? HEADER_SIZE + 4ull * p.n : 0;
}

uint64_t qel_enc_sig_bliss_ser_private_key_size(const void *private_key)
{
    const bliss_b_private_key_t *k = private_key;
    bliss_param_t p;
    return k && bliss_params_init(&p, k->kind) ? HEADER_SIZE + 12ull * p.n : 0;
}

QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_bliss_deser_signature_size, bliss_signature_t)
QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_bliss_deser_public_key_size, bliss_b_public_key_t)
QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_bliss_deser_private_key_size, bliss_b_private_key_t)

void bliss_signature_delete(void *signature)
{
    /* Frees the three arrays and nulls their pointers, but leaves the struct itself to the caller. */
    bliss_signature_t *s = signature;
    if (!s) {
        log_it_sanity_error();
        return;
    }
    free(s->z1);
    free(s->z2);
    free(s->c);
    s->z1 = s->z2 = NULL;
    s->c = NULL;
}

void bliss_b_public_key_delete(void *public_key)
{
    bliss_b_public_key_t *k = public_key;
    if (!k) {
        log_it_sanity_error();
        return;
    }
    free(k->a);
    free(k);
}

void bliss_b_private_key_delete(void *private_key)
{
    bliss_b_private_key_t *k = private_key;
    if (!k) {
        log_it_sanity_error();
        return;
    }
    bliss_param_t p;
    /* The wipe length is n 32-bit values, or 0 for an unknown kind. */
    size_t len = bliss_params_init(&p, k->kind) ? p.n * sizeof(int32_t) : 0;
    qel_sig_wipe_free(k->s1, len);
    qel_sig_wipe_free(k->s2, len);
    qel_sig_wipe_free(k->a, len);
    free(k);
}

void qel_enc_sig_bliss_key_delete(qel_enc_key *key)
{
    /* Releases both halves through the same callback that generation uses. */
    qel_sig_key_release(key, s_pair_release);
}
