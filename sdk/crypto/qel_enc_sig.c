/*
 * Shared pieces of the structured signature key types: set-up, key hand-over, the release
 * of their structures, the serialised forms' writer and a bounded reader.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_sig_internal.h"

/* Only the type, the two signature callbacks and a NULL encryption callback are set. The key data
   fields are left as they are, so call qel_sig_key_take() or qel_sig_key_clear() afterwards to
   give them defined values. */
void qel_sig_key_setup(qel_enc_key *key, qel_enc_key_type type, qel_enc_callback_sign_op_t sign,
                       qel_enc_callback_sign_op_t verify)
{
    key->type = type;
    key->sign_get = sign;
    key->sign_verify = verify;
    key->enc = NULL;
}

/* A NULL structure always gets size 0 whatever size is passed, so a size never describes a missing
   pointer. Structures the key already holds are overwritten, not released, so clear the key first
   when it may hold some. */
void qel_sig_key_take(qel_enc_key *key, void *priv, size_t priv_size, void *pub, size_t pub_size)
{
    key->priv_key_data = priv;
    key->priv_key_data_size = priv ? priv_size : 0;
    key->pub_key_data = pub;
    key->pub_key_data_size = pub ? pub_size : 0;
}

void qel_sig_key_clear(qel_enc_key *key, qel_sig_pair_release_t release)
{
    /* The combined release runs once, with both pointers, when at least one is present, and is
       never called when both are NULL. */
    if (key->priv_key_data || key->pub_key_data)
        release(key->priv_key_data, key->pub_key_data);
    /* Resetting through take leaves both pointers NULL and both sizes 0, so a second clear of the
       same key calls no release. */
    qel_sig_key_take(key, NULL, 0, NULL, 0);
}

/* False, after the sanity warning in the caller's name, when the thing to release is missing. */
static bool s_release_given(const void *thing, const char *func, int line, const char *tag)
{
    if (!thing)
        _log_it(func, line, tag, QEL_LOG_WARNING, "%s", c_error_sanity_check);
    return thing != NULL;
}

void qel_sig_key_release_at(const char *func, int line, const char *tag, qel_enc_key *key,
                            qel_sig_pair_release_t release)
{
    if (s_release_given(key, func, line, tag))
        qel_sig_key_clear(key, release);
}

void qel_sig_release_at(const char *func, int line, const char *tag, void *holder, uint8_t **data, size_t wipe_size,
                        uint64_t *len, bool free_holder)
{
    /* Nothing inside holder is touched until holder is known to be present, because data and len
       point into it. */
    if (!s_release_given(holder, func, line, tag))
        return;
    /* The array is wiped and freed before holder can be freed, since *data lives inside holder.
       Setting it to NULL means a repeated release finds NULL, and qel_sig_wipe_free() then returns
       at once. */
    qel_sig_wipe_free(*data, wipe_size);
    *data = NULL;
    if (len)
        *len = 0;
    if (free_holder)
        free(holder);
}

/* Each release function is called only for a non-NULL pointer, so neither needs its own NULL
   check. */
void qel_sig_release_pair(void *priv, void *pub, qel_sig_release_t release_priv, qel_sig_release_t release_pub)
{
    if (priv)
        release_priv(priv);
    if (pub)
        release_pub(pub);
}

/* Byte i takes bits 8i to 8i+7, least significant first. For example, 0x01020304 is stored as 04
   03 02 01. */
void qel_sig_put_u32(uint8_t out[4], uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out[i] = (uint8_t)(value >> (8 * i));
}

void qel_sig_put_u64(uint8_t out[8], uint64_t value)
{
    for (int i = 0; i < 8; i++)
        out[i] = (uint8_t)(value >> (8 * i));
}

uint32_t qel_sig_get_u32(const uint8_t *in)
{
    return (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16 | (uint32_t)in[3] << 24;
}

uint64_t qel_sig_get_u64(const uint8_t *in)
{
    /* The low word comes from the first four bytes and the high word from the next four, which
       matches qel_sig_put_u64(). */
    return (uint64_t)qel_sig_get_u32(in) | (uint64_t)qel_sig_get_u32(in + 4) << 32;
}

uint8_t *qel_sig_write(size_t *out_size, const qel_sig_piece *pieces, size_t count)
{
    if (out_size)
        *out_size = 0;
    /* The total starts at the 8-byte length field. For pieces of 32 and 16 bytes it reaches 56,
       and 56 is also the value stored in the first 8 bytes. */
    uint64_t total = QEL_SIG_TOTAL_SIZE;
    for (size_t i = 0; i < count; i++) {
        /* Comparing against SIZE_MAX - total, rather than adding first, keeps the sum from
           wrapping and keeps the total within size_t for the casts below. */
        if (pieces[i].size > SIZE_MAX - total)
            return NULL;
        total += pieces[i].size;
    }
    uint8_t *out = malloc((size_t)total);
    if (!out)
        return NULL;
    qel_sig_put_u64(out, total);
    uint8_t *at = out + QEL_SIG_TOTAL_SIZE;
    for (size_t i = 0; i < count; i++) {
        /* A zero-size piece copies nothing, so its data pointer may be NULL. */
        if (pieces[i].size)
            memcpy(at, pieces[i].data, (size_t)pieces[i].size);
        at += pieces[i].size;
    }
    if (out_size)
        *out_size = (size_t)total;
    return out;
}

void qel_sig_reader_init(qel_sig_reader *r, const void *buf, size_t size)
{
    r->at = buf;
    /* A NULL buffer starts with nothing left and already failed, so every take on it gives 0 or
       NULL. */
    r->left = buf ? size : 0;
    r->failed = !buf;
}

const uint8_t *qel_sig_take_bytes(qel_sig_reader *r, uint64_t n)
{
    /* n is compared as a 64-bit value before it is cast to size_t, so a huge length read from
       outside the process fails instead of being truncated. */
    if (r->failed || n > r->left) {
        r->failed = true;
        return NULL;
    }
    const uint8_t *p = r->at;
    r->at += n;
    r->left -= (size_t)n;
    return p;
}

uint32_t qel_sig_take_u32(qel_sig_reader *r)
{
    const uint8_t *p = qel_sig_take_bytes(r, 4);
    /* A failed take gives 0, which looks the same as a stored 0. Callers check r->failed after a
       run of takes. */
    return p ? qel_sig_get_u32(p) : 0;
}

uint64_t qel_sig_take_u64(qel_sig_reader *r)
{
    const uint8_t *p = qel_sig_take_bytes(r, 8);
    return p ? qel_sig_get_u64(p) : 0;
}

bool qel_sig_total_matches(const uint8_t *buf, size_t size)
{
    /* A buffer shorter than the length field is refused before any bytes are read. */
    return size >= QEL_SIG_TOTAL_SIZE && qel_sig_get_u64(buf) == (uint64_t)size;
}

uint8_t *qel_sig_dup(const void *data, size_t size)
{
    /* A size of 0 gives NULL without allocating, so NULL is not always an allocation failure. */
    uint8_t *copy = size ? malloc(size) : NULL;
    if (copy)
        memcpy(copy, data, size);
    return copy;
}

void qel_sig_wipe(void *data, size_t size)
{
    /* Writing through a volatile pointer keeps the compiler from dropping these stores as dead,
       even when the buffer is freed right after. */
    volatile uint8_t *p = data;
    for (size_t i = 0; i < size; i++)
        p[i] = 0;
}

void qel_sig_wipe_free(void *data, size_t size)
{
    if (!data)
        return;
    qel_sig_wipe(data, size);
    free(data);
}
