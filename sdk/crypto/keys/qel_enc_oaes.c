/*
 * OAES key type: a small AES-CBC frame on OpenSSL (see qel_enc_oaes.h).
 *
 * Header: "OAES", version 1, 11 reserved zero bytes except byte 7, the count of zero bytes
 * that pad the last block. Every message takes a fresh random IV, so equal plaintexts
 * give different ciphertexts.
 */
#include <openssl/evp.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "qel_common.h"
#include "qel_enc_oaes.h"
#include "qel_enc_sym_internal.h"
#include "qel_rand.h"

#define LOG_TAG "qel_enc_oaes"

#define OAES_BLOCK 16
#define OAES_MAX_KEY 32
#define OAES_VERSION 1
/* Header byte that holds the number of zero bytes added to the last block, from 0 to 15. */
#define OAES_PAD_OFFSET 7
/* OpenSSL takes int lengths: longer inputs go through in pieces of whole blocks. */
#define OAES_CHUNK ((size_t)1 << 30)

/* Flat, so that copying the bytes copies the key. */
typedef struct oaes_ctx {
    /* Bytes past key_size stay zero, so a shorter key leaves no stale bytes in the flat copy. */
    uint8_t key[OAES_MAX_KEY];
    uint32_t key_size; /* 0 until a key is imported */
    uint8_t iv[QEL_OAES_IV_SIZE];
} oaes_ctx;

static oaes_ctx *oaes_alloc(void) { return calloc(1, sizeof(oaes_ctx)); }

/* Only the AES-128, -192 and -256 key lengths are accepted; any other length has no cipher in
   s_cipher. */
static bool s_key_size_ok(size_t size) { return size == 16 || size == 24 || size == 32; }

static int oaes_key_import_data(oaes_ctx *ctx, const uint8_t *data, size_t size)
{
    if (!data || !s_key_size_ok(size))
        return -1;
    /* Clearing first drops the tail of a longer previous key, for example when a 32-byte key is
       replaced by a 16-byte one. */
    memset(ctx->key, 0, sizeof(ctx->key));
    memcpy(ctx->key, data, size);
    ctx->key_size = (uint32_t)size;
    return 0;
}

static const EVP_CIPHER *s_cipher(const oaes_ctx *ctx)
{
    /* An unset key_size of 0 falls to NULL, which makes s_cbc fail before it creates a context. */
    switch (ctx->key_size) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return NULL;
    }
}

/* CBC over whole blocks from the given IV; 0 on success. */
static int s_cbc(const oaes_ctx *ctx, int encrypt, const uint8_t *iv, const uint8_t *in, uint8_t *out, size_t len)
{
    const EVP_CIPHER *cipher = s_cipher(ctx);
    EVP_CIPHER_CTX *c = cipher ? EVP_CIPHER_CTX_new() : NULL;
    int rc = -1;
    if (!c || EVP_CipherInit_ex2(c, cipher, ctx->key, iv, encrypt, NULL) != 1)
        goto out;
    /* Padding is off because callers pass only whole blocks and pad the tail themselves. This
       keeps each output length equal to its input length. */
    EVP_CIPHER_CTX_set_padding(c, 0);
    while (len) {
        /* 2^30 is a multiple of 16, so each piece is made of whole blocks, and the same context
           carries the CBC chain into the next piece. */
        size_t n = len > OAES_CHUNK ? OAES_CHUNK : len;
        int done = 0;
        /* With padding off and whole blocks, each update must return exactly n bytes; any other
           count counts as a failure. */
        if (EVP_CipherUpdate(c, out, &done, in, (int)n) != 1 || (size_t)done != n)
            goto out;
        in += n;
        out += n;
        len -= n;
    }
    rc = 0;
out:
    EVP_CIPHER_CTX_free(c);
    return rc;
}

static int oaes_encrypt(const oaes_ctx *ctx, const uint8_t *in, size_t in_size, uint8_t *out, size_t *out_size)
{
    size_t total = qel_enc_oaes_calc_encode_size(in_size);
    /* A result of 0 means the frame size would overflow size_t. */
    if (!total || *out_size < total)
        return -1;
    /* Example: 37 bytes give whole = 32 and rest = 5, so the pad byte is 11 and the frame is 32 +
       48 = 80 bytes. */
    size_t whole = in_size / OAES_BLOCK * OAES_BLOCK, rest = in_size - whole;
    uint8_t *iv = out + QEL_OAES_HEADER_SIZE, *data = iv + QEL_OAES_IV_SIZE;
    memset(out, 0, QEL_OAES_HEADER_SIZE);
    memcpy(out, "OAES", 4);
    out[4] = OAES_VERSION;
    out[OAES_PAD_OFFSET] = (uint8_t)(rest ? OAES_BLOCK - rest : 0);
    randombytes(iv, QEL_OAES_IV_SIZE);
    uint8_t last[OAES_BLOCK] = {0}, chain[OAES_BLOCK];
    int rc = s_cbc(ctx, 1, iv, in, data, whole);
    if (!rc && rest) {
        memcpy(last, in + whole, rest);
        /* The tail block continues the chain. Its IV is the last ciphertext block written, or the
           frame IV when there were no whole blocks, so the output matches one CBC pass over the
           zero-padded data. */
        memcpy(chain, whole ? data + whole - OAES_BLOCK : iv, OAES_BLOCK);
        rc = s_cbc(ctx, 1, chain, last, data + whole, OAES_BLOCK);
    }
    /* last held plaintext, so it is wiped on both the success path and the failure path. */
    memset(last, 0, sizeof(last));
    if (rc) {
        /* On failure the whole frame is cleared, including any partial ciphertext. */
        memset(out, 0, total);
        return -1;
    }
    *out_size = total;
    return 0;
}

static int oaes_decrypt(const oaes_ctx *ctx, const uint8_t *in, size_t in_size, uint8_t *out, size_t *out_size)
{
    /* The part after the 32-byte overhead must be whole blocks. For example, 80 bytes leave 48
       data bytes, but 81 bytes are refused. */
    if (in_size < QEL_OAES_OVERHEAD || (in_size - QEL_OAES_OVERHEAD) % OAES_BLOCK)
        return -1;
    size_t data_size = in_size - QEL_OAES_OVERHEAD, pad = in[OAES_PAD_OFFSET];
    /* The pad must be below one block and fit within the data. The output buffer must hold all
       data_size bytes, not only the unpadded length. */
    if (memcmp(in, "OAES", 4) || in[4] != OAES_VERSION || pad >= OAES_BLOCK || pad > data_size || *out_size < data_size)
        return -1;
    if (s_cbc(ctx, 0, in + QEL_OAES_HEADER_SIZE, in + QEL_OAES_OVERHEAD, out, data_size)) {
        memset(out, 0, data_size);
        return -1;
    }
    *out_size = data_size - pad;
    return 0;
}

/* The key's context when the key, the context and its recorded size are all present. */
static oaes_ctx *s_ctx(const qel_enc_key *key)
{
    /* The exact size check rejects an inheritor of another length, such as one parsed from
       outside. */
    if (!key || !key->_inheritor || key->_inheritor_size != sizeof(oaes_ctx))
        return NULL;
    return key->_inheritor;
}

static oaes_ctx *s_ready_ctx(const qel_enc_key *key)
{
    oaes_ctx *ctx = s_ctx(key);
    /* A key_size of 0 marks a context that was allocated but never given a key. */
    if (!ctx || !s_key_size_ok(ctx->key_size)) {
        log_it(QEL_LOG_ERROR, "OAES key is not set up");
        return NULL;
    }
    return ctx;
}

void qel_enc_oaes_key_new(qel_enc_key *key)
{
    qel_enc_sym_key_new(key, QEL_ENC_KEY_TYPE_OAES, qel_enc_oaes_encrypt, qel_enc_oaes_decrypt,
                        qel_enc_oaes_encrypt_fast, qel_enc_oaes_decrypt_fast);
    if (!key)
        return;
    /* On allocation failure _inheritor stays NULL, so s_ctx rejects this key in every later
       operation. */
    key->_inheritor = oaes_alloc();
    if (!key->_inheritor) {
        log_it_alloc_error();
        return;
    }
    key->_inheritor_size = sizeof(oaes_ctx);
}

void qel_enc_oaes_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                               size_t seed_size, size_t key_size)
{
    if (!key)
        return;
    /* The timestamp is updated before any check, so it changes even when the import then fails. */
    key->last_used_timestamp = time(NULL);
    oaes_ctx *ctx = s_ctx(key);
    if (!ctx) {
        log_it(QEL_LOG_ERROR, "OAES ctx can't be NULL");
        return;
    }
    /* Only the first key_size bytes of kex_buf become the key, so the buffer must be at least that
       long. */
    if (kex_size < key_size) {
        log_it(QEL_LOG_ERROR, "kex_size can't be less than key_size");
        return;
    }
    if (oaes_key_import_data(ctx, kex_buf, key_size)) {
        log_it(QEL_LOG_ERROR, "Error generate key");
        return;
    }
    memset(ctx->iv, 0, sizeof(ctx->iv));
    if (seed && seed_size >= QEL_OAES_IV_SIZE)
        memcpy(ctx->iv, seed, QEL_OAES_IV_SIZE);
}

void qel_enc_oaes_key_delete(qel_enc_key *key)
{
    if (!key)
        return;
    /* A parsed key may carry an inheritor of any size: wipe exactly what is there. */
    if (key->_inheritor && key->_inheritor_size)
        memset(key->_inheritor, 0, key->_inheritor_size);
    /* The wipe above covers a size taken from the key, not sizeof(oaes_ctx), so an odd-sized
       inheritor is cleared in full. */
    free(key->_inheritor);
    key->_inheritor = NULL;
    key->_inheritor_size = 0;
}

size_t qel_enc_oaes_calc_encode_size(size_t size)
{
    /* Example: 0 bytes give 32, 1 to 16 bytes give 48, and 17 give 64. The test uses size itself,
       so an overflowing input returns 0 whatever rounded came to. */
    size_t rounded = (size + OAES_BLOCK - 1) / OAES_BLOCK * OAES_BLOCK;
    return size > SIZE_MAX - QEL_OAES_OVERHEAD - OAES_BLOCK ? 0 : QEL_OAES_OVERHEAD + rounded;
}

size_t qel_enc_oaes_calc_decode_size(size_t size) { return size < QEL_OAES_OVERHEAD ? 0 : size - QEL_OAES_OVERHEAD; }

size_t qel_enc_oaes_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    oaes_ctx *ctx = s_ready_ctx(key);
    if (!ctx)
        return 0;
    /* An empty message may have a NULL input: it still yields a 32-byte frame holding only the
       header and the IV. */
    if (!out || (in_size && !in)) {
        log_it_sanity_error();
        return 0;
    }
    /* On entry size is the buffer's capacity; oaes_encrypt replaces it with the frame length. */
    size_t size = out_size_max;
    if (oaes_encrypt(ctx, in, in_size, out, &size)) {
        log_it(QEL_LOG_ERROR, "OAES encryption failed");
        return 0;
    }
    return size;
}

size_t qel_enc_oaes_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    oaes_ctx *ctx = s_ready_ctx(key);
    if (!ctx)
        return 0;
    if (!in || !out) {
        log_it_sanity_error();
        return 0;
    }
    size_t size = out_size_max;
    if (oaes_decrypt(ctx, in, in_size, out, &size)) {
        log_it(QEL_LOG_ERROR, "OAES decryption failed");
        return 0;
    }
    return size;
}

size_t qel_enc_oaes_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    if (!out || !s_ready_ctx(key)) {
        if (out)
            *out = NULL;
        return 0;
    }
    size_t total = qel_enc_oaes_calc_encode_size(in_size);
    if (!total) {
        *out = NULL;
        return 0;
    }
    return qel_enc_sym_run_alloc(qel_enc_oaes_encrypt_fast, key, in, in_size, out, total);
}

size_t qel_enc_oaes_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    if (!out || !s_ready_ctx(key) || in_size < QEL_OAES_OVERHEAD) {
        if (out)
            *out = NULL;
        return 0;
    }
    /* The capacity is the input less its overhead, the most decryption can produce. The size
       returned is smaller by the recorded padding. */
    return qel_enc_sym_run_alloc(qel_enc_oaes_decrypt_fast, key, in, in_size, out, in_size - QEL_OAES_OVERHEAD);
}
