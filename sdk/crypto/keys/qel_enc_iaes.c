/*
 * IAES key type: SHAKE-derived key and IV, AES-256-CBC from the stored IV, own padding.
 *
 * Padding of the last block for r = n % 16 remaining bytes: the r bytes, 15 - r filler
 * bytes 0x10, then the byte 16 - r. Decryption strips the count in the last byte and does
 * not look at the filler: values already stored were written that way.
 */
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "iaes256_cbc_cernal.h"
#include "qel_common.h"
#include "qel_enc_iaes.h"
#include "qel_enc_sym_internal.h"
#include "qel_keccak.h"

#define LOG_TAG "qel_enc_aes"

/* EVP takes int lengths; longer messages go through in pieces, chaining the CBC state. */
#define IAES_CHUNK ((size_t)1 << 30)

/* Allocates a zero-filled key and IV and sets their sizes only once both allocations have
   succeeded. If either fails, both pointers are left NULL and the sizes keep their old values, so
   generation and s_key_usable refuse the key. */
void qel_enc_aes_key_new(qel_enc_key *key)
{
    if (!key) {
        log_it_sanity_error();
        return;
    }
    key->type = QEL_ENC_KEY_TYPE_IAES;
    key->enc = qel_enc_iaes256_cbc_encrypt;
    key->dec = qel_enc_iaes256_cbc_decrypt;
    key->enc_na = qel_enc_iaes256_cbc_encrypt_fast;
    key->dec_na = qel_enc_iaes256_cbc_decrypt_fast;
    key->_inheritor = calloc(1, QEL_IAES_IV_SIZE);
    key->priv_key_data = calloc(1, QEL_IAES_KEY_SIZE);
    if (!key->_inheritor || !key->priv_key_data) {
        log_it_alloc_error();
        /* free(NULL) does nothing, so both buffers can be freed here even when only one allocation
           failed. */
        free(key->_inheritor);
        free(key->priv_key_data);
        key->_inheritor = key->priv_key_data = NULL;
        return;
    }
    key->_inheritor_size = QEL_IAES_IV_SIZE;
    key->priv_key_data_size = QEL_IAES_KEY_SIZE;
}

void qel_enc_aes_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                              size_t seed_size, size_t key_size)
{
    (void)key_size;
    /* A NULL seed or kex is accepted only with a size of 0. Buffers larger than the fixed sizes
       pass this check, but s_key_usable later demands exact sizes. */
    if (!key || !key->priv_key_data || key->priv_key_data_size < QEL_IAES_KEY_SIZE || !key->_inheritor ||
        key->_inheritor_size < QEL_IAES_IV_SIZE || (kex_size && !kex_buf) || (seed_size && !seed)) {
        log_it_sanity_error();
        return;
    }
    /* The timestamp changes only when generation goes ahead; a refused call leaves it as it was. */
    key->last_used_timestamp = time(NULL);
    /* Absorbing seed then kex is the same as hashing their concatenation. */
    qel_keccak_sponge s;
    qel_keccak_init(&s, QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(&s, seed, seed_size);
    qel_keccak_absorb(&s, kex_buf, kex_size);
    qel_keccak_squeeze(&s, key->priv_key_data, QEL_IAES_KEY_SIZE);
    /* The sponge state still holds what was absorbed from seed and kex, so it is zeroed before the
       stack frame is left. */
    memset(&s, 0, sizeof(s));
    /* The IV depends on the seed alone. Two keys made from the same seed with different kex bytes
       therefore share an IV but have different keys. */
    qel_shake128(key->_inheritor, QEL_IAES_IV_SIZE, seed, seed_size);
}

void qel_enc_aes_key_delete(qel_enc_key *key)
{
    if (!key) {
        log_it_sanity_error();
        return;
    }
    /* Only the key bytes are zeroed before release. Zeroing both sizes makes s_key_usable refuse
       the record until it is set up again. */
    if (key->priv_key_data)
        memset(key->priv_key_data, 0, key->priv_key_data_size);
    free(key->_inheritor);
    free(key->priv_key_data);
    key->_inheritor = NULL;
    key->priv_key_data = NULL;
    key->_inheritor_size = 0;
    key->priv_key_data_size = 0;
}

/* Examples: 0 gives 16, 15 gives 16, 16 gives 32, 17 gives 32. Near SIZE_MAX the sum wraps to a
   smaller value, and callers detect that with total < size. */
size_t qel_enc_iaes256_calc_encode_size(size_t size) { return size + QEL_IAES_BLOCK_SIZE - size % QEL_IAES_BLOCK_SIZE; }

/* Padding always removes at least one byte, so the ciphertext length is enough room for the
   plaintext. */
size_t qel_enc_iaes256_calc_decode_max_size(size_t size) { return size; }

/* A key parsed from outside bytes may carry parts of any length: refuse them before reading. */
static int s_key_usable(const qel_enc_key *key)
{
    /* Sizes must be exactly 32 and 16. A larger buffer would also be read correctly, but it would
       not match a key made by qel_enc_aes_key_new. */
    if (!key || !key->priv_key_data || key->priv_key_data_size != QEL_IAES_KEY_SIZE || !key->_inheritor ||
        key->_inheritor_size != QEL_IAES_IV_SIZE) {
        log_it(QEL_LOG_ERROR, "IAES key is not set up (key %zu bytes, IV %zu bytes)", key ? key->priv_key_data_size : 0,
               key ? key->_inheritor_size : 0);
        return 0;
    }
    return 1;
}

static EVP_CIPHER_CTX *s_ctx_new(const qel_enc_key *key, int encrypt)
{
    /* A missing cipher is handled like a failed context allocation: the message is logged and NULL
       is returned. */
    const EVP_CIPHER *cipher = iaes256_cbc_cipher();
    EVP_CIPHER_CTX *ctx = cipher ? EVP_CIPHER_CTX_new() : NULL;
    if (!ctx) {
        log_it(QEL_LOG_ERROR, "AES-256-CBC is not available");
        return NULL;
    }
    /* The stored key and IV are loaded into each new context, so every message is chained from the
       same IV and the caller's key record is never modified. */
    if (EVP_CipherInit_ex2(ctx, cipher, key->priv_key_data, key->_inheritor, encrypt, NULL) != 1) {
        log_it(QEL_LOG_ERROR, "AES-256-CBC set-up failed");
        EVP_CIPHER_CTX_free(ctx);
        return NULL;
    }
    /* The code pads the last block itself. EVP's own padding would add an extra block when
       encrypting and would expect its own layout when decrypting. */
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    return ctx;
}

/* Whole blocks only; the CBC state carries over between calls on one context. */
static int s_update(EVP_CIPHER_CTX *ctx, uint8_t *out, const uint8_t *in, size_t len)
{
    while (len) {
        /* IAES_CHUNK is a multiple of 16, so each piece is made of whole blocks. For example, 2^30
           + 32 bytes go through as 2^30 and then 32, with the CBC chain carried in ctx. */
        size_t n = len > IAES_CHUNK ? IAES_CHUNK : len;
        int done = 0;
        /* With padding off and whole blocks in, EVP writes exactly n bytes. Any other count is
           treated as a failure. */
        if (EVP_CipherUpdate(ctx, out, &done, in, (int)n) != 1 || (size_t)done != n)
            return -1;
        in += n;
        out += n;
        len -= n;
    }
    return 0;
}

size_t qel_enc_iaes256_cbc_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out,
                                        size_t out_size_max)
{
    if (!out || (in_size && !in)) {
        log_it_sanity_error();
        return 0;
    }
    if (!s_key_usable(key))
        return 0;
    /* The total must not wrap and must fit into out_size_max before anything is written. */
    size_t total = qel_enc_iaes256_calc_encode_size(in_size);
    if (total < in_size || out_size_max < total) {
        log_it(QEL_LOG_ERROR, "buf_out_size less than expected encrypt out size data");
        return 0;
    }
    EVP_CIPHER_CTX *ctx = s_ctx_new(key, 1);
    if (!ctx)
        return 0;
    /* Example: for in_size 20, whole is 16 and r is 4. The last block holds 4 data bytes, 11
       filler bytes and the count 12, giving 32 bytes in all. For in_size 16, r is 0, so a full
       extra block of 15 filler bytes and the count 16 is added. */
    size_t whole = in_size - in_size % QEL_IAES_BLOCK_SIZE, r = in_size % QEL_IAES_BLOCK_SIZE;
    uint8_t last[QEL_IAES_BLOCK_SIZE];
    if (r)
        memcpy(last, (const uint8_t *)in + whole, r);
    /* When r is 15 this sets no bytes, and the count byte alone is 1. */
    memset(last + r, 0x10, QEL_IAES_BLOCK_SIZE - 1 - r);
    last[QEL_IAES_BLOCK_SIZE - 1] = (uint8_t)(QEL_IAES_BLOCK_SIZE - r);
    int rc = s_update(ctx, out, in, whole);
    /* The padded block goes through the same context after the whole blocks, so it is chained onto
       the last ciphertext block. */
    if (!rc)
        rc = s_update(ctx, (uint8_t *)out + whole, last, QEL_IAES_BLOCK_SIZE);
    EVP_CIPHER_CTX_free(ctx);
    /* last may hold plaintext bytes, so it is wiped on success and on failure alike. */
    memset(last, 0, sizeof(last));
    if (rc) {
        log_it(QEL_LOG_ERROR, "AES-256-CBC encryption failed");
        return 0;
    }
    return total;
}

size_t qel_enc_iaes256_cbc_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out,
                                        size_t out_size_max)
{
    /* The checks run in this order: a size that is not a multiple of 16, then an output buffer
       that is too small, then empty input. Empty input returns 0 without a log, so callers cannot
       tell it apart from a failure. */
    if (in_size % QEL_IAES_BLOCK_SIZE) {
        log_it(QEL_LOG_ERROR, "Bad in size");
        return 0;
    }
    if (in_size > out_size_max) {
        log_it(QEL_LOG_ERROR, "buf_out_size < a_in_size");
        return 0;
    }
    if (!in_size)
        return 0;
    if (!in || !out) {
        log_it_sanity_error();
        return 0;
    }
    if (!s_key_usable(key))
        return 0;
    EVP_CIPHER_CTX *ctx = s_ctx_new(key, 0);
    if (!ctx)
        return 0;
    int rc = s_update(ctx, out, in, in_size);
    EVP_CIPHER_CTX_free(ctx);
    if (rc) {
        log_it(QEL_LOG_ERROR, "AES-256-CBC decryption failed");
        return 0;
    }
    /* The count is taken from the last decrypted byte, and the filler is not checked. Example: 32
       bytes ending in 12 give 20. */
    size_t pad = ((const uint8_t *)out)[in_size - 1];
    /* If the count is larger than the whole message, the decrypted output is wiped so that no
       plaintext is left in the caller's buffer. */
    if (pad > in_size) {
        log_it(QEL_LOG_CRITICAL, "Padding size is %zu while whole message is just %zu", pad, in_size);
        memset(out, 0, in_size);
        return 0;
    }
    return in_size - pad;
}

size_t qel_enc_iaes256_cbc_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    if (!out) {
        log_it_sanity_error();
        return 0;
    }
    *out = NULL;
    /* The exact ciphertext size is computed here so that the buffer handed to the fast routine is
       sized to it. A wrapped size is refused before any allocation. */
    size_t total = qel_enc_iaes256_calc_encode_size(in_size);
    if (total < in_size) {
        log_it_sanity_error();
        return 0;
    }
    return qel_enc_sym_run_alloc(qel_enc_iaes256_cbc_encrypt_fast, key, in, in_size, out, total);
}

size_t qel_enc_iaes256_cbc_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    if (!out) {
        log_it_sanity_error();
        return 0;
    }
    *out = NULL;
    /* Input that is not whole blocks is refused here, before any buffer is requested. The output
       buffer is given the ciphertext size, which is the largest the plaintext can be. */
    if (in_size % QEL_IAES_BLOCK_SIZE) {
        log_it(QEL_LOG_ERROR, "Bad in data size");
        return 0;
    }
    return qel_enc_sym_run_alloc(qel_enc_iaes256_cbc_decrypt_fast, key, in, in_size, out, in_size);
}
