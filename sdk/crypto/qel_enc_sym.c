/*
 * Shared body of the IV-prefixed cipher key types; see qel_enc_sym_internal.h.
 *
 * Every call builds its own keystream state from the key bytes and a copy of the IV, so a
 * key is never changed by encryption or decryption and may be shared between threads.
 */
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "qel_common.h"
#include "qel_enc_sym_internal.h"
#include "qel_keccak.h"
#include "qel_rand.h"

/* Logs of this file use this tag only for log_it-style macros. Per-type messages go out under
   d->tag. */
#define LOG_TAG "qel_enc_sym"

/* Every description's iv_size must not exceed this, because encryption draws the IV into a local
   array of this size. */
#define SYM_MAX_IV 16

static void s_error(const qel_enc_sym_desc *d, const char *func, int line, const char *msg)
{
    /* A NULL text means the type has no message for that case, so the failure is returned without
       any log. */
    if (msg)
        _log_it(func, line, d->tag, QEL_LOG_ERROR, "%s", msg);
}

#define SYM_ERROR(d, msg) s_error((d), __func__, __LINE__, (msg))

int qel_enc_sym_key_ready(const qel_enc_key *key, const char *tag, size_t size)
{
    /* The length must match exactly, so a key derived to another length is refused. The log
       carries no function or line, only the tag. */
    if (key && key->priv_key_data && key->priv_key_data_size == size)
        return 1;
    _log_it(NULL, 0, tag, QEL_LOG_ERROR, "Key is not set up (%zu bytes, %zu expected)",
            key ? key->priv_key_data_size : 0, size);
    return 0;
}

size_t qel_enc_sym_encode_size(const qel_enc_sym_desc *d, size_t size)
{
    /* Returns 0 when adding the IV would overflow, and callers treat 0 as refusal. For example, a
       100-byte input with a 16-byte IV needs 116 bytes. */
    return size > SIZE_MAX - d->iv_size ? 0 : size + d->iv_size;
}

size_t qel_enc_sym_decode_size(const qel_enc_sym_desc *d, size_t size)
{
    /* An input of exactly the IV is also refused here, because it would decode to nothing. */
    if (size <= d->iv_size) {
        SYM_ERROR(d, d->size_short);
        return 0;
    }
    return size - d->iv_size;
}

size_t qel_enc_sym_encrypt_fast(const qel_enc_sym_desc *d, const qel_enc_key *key, const void *in, size_t in_size,
                                void *out, size_t out_size_max)
{
    size_t total = qel_enc_sym_encode_size(d, in_size);
    /* Capacity is checked first, so a buffer that is too small is reported before anything else.
       For example, with a 16-byte IV and a 100-byte input, an out_size_max of 115 is refused. */
    if (!total || out_size_max < total) {
        SYM_ERROR(d, d->enc_capacity);
        return 0;
    }
    /* This check applies only to types that supply the text. Other types accept an empty input and
       give the IV alone. */
    if (!in_size && d->enc_empty_fast) {
        SYM_ERROR(d, d->enc_empty_fast);
        return 0;
    }
    if (!out || (in_size && !in)) {
        _log_it(__func__, __LINE__, d->tag, QEL_LOG_WARNING, "%s", c_error_sanity_check);
        return 0;
    }
    if (!qel_enc_sym_key_ready(key, d->tag, d->key_size))
        return 0;
    uint8_t iv[SYM_MAX_IV];
    /* randombytes() is treated as failed when it returns non-zero. The IV is drawn into a local
       copy so the keystream gets its own IV rather than reading it back from out. */
    if (randombytes(iv, (int)d->iv_size)) {
        SYM_ERROR(d, d->random);
        return 0;
    }
    /* The IV is written first, so the ciphertext layout is the IV followed by the XORed input. */
    memcpy(out, iv, d->iv_size);
    /* An empty input gives the IV alone; the keystreams take no NULL buffers. */
    if (in_size && d->stream(key->priv_key_data, iv, in, (uint8_t *)out + d->iv_size, in_size)) {
        /* On keystream failure the whole output, IV included, is zeroed, so no partial ciphertext
           is left in the caller's buffer. */
        memset(out, 0, total);
        return 0;
    }
    return total;
}

size_t qel_enc_sym_decrypt_fast(const qel_enc_sym_desc *d, const qel_enc_key *key, const void *in, size_t in_size,
                                void *out, size_t out_size_max)
{
    /* The exact-IV case is tested before the general capacity check, so types with a distinct
       message report it instead of the capacity text. */
    if (in_size == d->iv_size && d->dec_iv_only_fast) {
        SYM_ERROR(d, d->dec_iv_only_fast);
        return 0;
    }
    if (in_size <= d->iv_size || out_size_max < in_size - d->iv_size) {
        SYM_ERROR(d, d->dec_capacity);
        return 0;
    }
    if (!in || !out) {
        _log_it(__func__, __LINE__, d->tag, QEL_LOG_WARNING, "%s", c_error_sanity_check);
        return 0;
    }
    if (!qel_enc_sym_key_ready(key, d->tag, d->key_size))
        return 0;
    size_t m = in_size - d->iv_size;
    /* The IV is read in place from the front of the input. For example, a 24-byte input with an
       8-byte IV gives 16 bytes of plaintext. */
    if (d->stream(key->priv_key_data, in, (const uint8_t *)in + d->iv_size, out, m)) {
        /* Only the written plaintext length is zeroed on failure, so no partly decrypted bytes
           reach the caller. */
        memset(out, 0, m);
        return 0;
    }
    return m;
}

/* At least one byte is allocated so that a zero out_size still yields a real buffer for the
   callback. The callback's own checks decide whether that size is acceptable, and its 0 result
   releases the buffer. */
size_t qel_enc_sym_run_alloc(qel_enc_callback_dataop_na_t fast, qel_enc_key *key, const void *in, size_t in_size,
                             void **out, size_t out_size)
{
    *out = malloc(out_size ? out_size : 1);
    if (!*out) {
        log_it_alloc_error();
        return 0;
    }
    size_t n = fast(key, in, in_size, *out, out_size);
    if (!n) {
        free(*out);
        *out = NULL;
    }
    return n;
}

/* Allocating form shared by both directions: NULL is stored on failure. */
static size_t s_alloc_run(const qel_enc_sym_desc *d, bool encrypt, qel_enc_key *key, const void *in, size_t in_size,
                          void **out, size_t out_size)
{
    *out = malloc(out_size ? out_size : 1);
    if (!*out) {
        _log_it(__func__, __LINE__, d->tag, QEL_LOG_CRITICAL, "%s", c_error_memory_alloc);
        return 0;
    }
    /* The fast form repeats every argument and key check. This wrapper adds only the allocation
       and the release on failure. */
    size_t n = encrypt ? qel_enc_sym_encrypt_fast(d, key, in, in_size, *out, out_size)
                       : qel_enc_sym_decrypt_fast(d, key, in, in_size, *out, out_size);
    if (!n) {
        free(*out);
        *out = NULL;
    }
    return n;
}

size_t qel_enc_sym_encrypt(const qel_enc_sym_desc *d, qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    if (!out) {
        _log_it(__func__, __LINE__, d->tag, QEL_LOG_WARNING, "%s", c_error_sanity_check);
        return 0;
    }
    *out = NULL;
    /* The allocating form refuses empty input even for types whose caller-buffer form accepts it. */
    if (!in_size) {
        SYM_ERROR(d, d->enc_empty);
        return 0;
    }
    /* A zero total here can only mean the input length overflowed when the IV was added. */
    size_t total = qel_enc_sym_encode_size(d, in_size);
    if (!total) {
        SYM_ERROR(d, d->enc_capacity);
        return 0;
    }
    return s_alloc_run(d, true, key, in, in_size, out, total);
}

size_t qel_enc_sym_decrypt(const qel_enc_sym_desc *d, qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    if (!out) {
        _log_it(__func__, __LINE__, d->tag, QEL_LOG_WARNING, "%s", c_error_sanity_check);
        return 0;
    }
    *out = NULL;
    /* An input of exactly the IV is refused before any allocation, since it would need a buffer of
       zero bytes. */
    if (in_size == d->iv_size) {
        SYM_ERROR(d, d->dec_iv_only);
        return 0;
    }
    if (in_size < d->iv_size) /* refused by the capacity check, without a buffer */
        return qel_enc_sym_decrypt_fast(d, key, in, in_size, NULL, 0);
    /* The buffer is exactly as large as the plaintext, which is the input length minus the IV
       length. */
    return s_alloc_run(d, false, key, in, in_size, out, in_size - d->iv_size);
}

void qel_enc_sym_sha3_sponge(const void *kex, size_t kex_size, const void *seed, size_t seed_size, void *out,
                             size_t out_size)
{
    qel_keccak_sponge s;
    qel_keccak_init(&s, QEL_SHA3_256_RATE, QEL_KECCAK_SUFFIX_SHA3);
    qel_keccak_absorb(&s, kex, kex_size);
    /* An absent seed adds nothing, so a derivation with no seed hashes kex alone. */
    if (seed_size)
        qel_keccak_absorb(&s, seed, seed_size);
    qel_keccak_squeeze(&s, out, out_size);
    /* The sponge state held data derived from the key material, so it is zeroed before the stack
       frame is left. */
    memset(&s, 0, sizeof(s));
}

int qel_enc_sym_key_derive(qel_enc_key *key, const char *tag, const void *kex, size_t kex_size, const void *seed,
                           size_t seed_size, size_t out_size)
{
    if (!key || (kex_size && !kex) || (seed_size && !seed)) {
        _log_it(__func__, __LINE__, tag, QEL_LOG_WARNING, "%s", c_error_sanity_check);
        return -1;
    }
    /* The timestamp is set before the allocation, so a key is stamped even when derivation then
       fails for lack of memory. */
    key->last_used_timestamp = time(NULL);
    uint8_t *buf = malloc(out_size);
    if (!buf) {
        _log_it(__func__, __LINE__, tag, QEL_LOG_CRITICAL, "%s", c_error_memory_alloc);
        return -1;
    }
    /* The sponge runs before the old key is released, so kex or seed may point into the key's
       current bytes. */
    qel_enc_sym_sha3_sponge(kex, kex_size, seed, seed_size, buf, out_size);
    qel_enc_sym_key_release(key);
    key->priv_key_data = buf;
    key->priv_key_data_size = out_size;
    return 0;
}

void qel_enc_sym_key_release(qel_enc_key *key)
{
    if (!key)
        return;
    /* Sizes above INT32_MAX are not overwritten because randombytes() takes an int length. The
       bytes are still freed and the fields still zeroed. */
    if (key->priv_key_data && key->priv_key_data_size && key->priv_key_data_size <= INT32_MAX)
        randombytes(key->priv_key_data, (int)key->priv_key_data_size);
    free(key->priv_key_data);
    key->priv_key_data = NULL;
    key->priv_key_data_size = 0;
}

/* Key bytes are not touched, so a key being set up again keeps or leaks its previous priv_key_data
   unless it is released first. */
void qel_enc_sym_key_new(qel_enc_key *key, qel_enc_key_type type, qel_enc_callback_dataop_t enc,
                         qel_enc_callback_dataop_t dec, qel_enc_callback_dataop_na_t enc_na,
                         qel_enc_callback_dataop_na_t dec_na)
{
    if (!key) {
        log_it_sanity_error();
        return;
    }
    key->type = type;
    key->enc = enc;
    key->dec = dec;
    key->enc_na = enc_na;
    key->dec_na = dec_na;
    key->_inheritor = NULL;
    key->_inheritor_size = 0;
}
