/*
 * BF_CBC and BF_OFB key types on OpenSSL's Blowfish. The key schedule itself is the key
 * material (it is what stored keys contain), and only the low-level calls take it as it
 * is: they are deprecated in OpenSSL 3, so this file alone asks for the older API.
 */
#define OPENSSL_API_COMPAT 0x10100000L
#include <openssl/blowfish.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "qel_common.h"
#include "qel_enc_bf.h"
#include "qel_enc_sym_internal.h"
#include "qel_rand.h"

/* Implements both Blowfish key types. BF_OFB runs on the shared symmetric code through a
   descriptor whose stream function is s_ofb_stream. BF_CBC frames messages itself: encryption
   writes a random IV, CBC-encrypts the whole input blocks, then a one- or two-block tail holding
   the leftover bytes, a length word and a filler count; decryption undoes this and checks the
   tail. One generate routine serves both types and stores a malloc'd expanded schedule as the key,
   which every cipher call uses directly. */
#define LOG_TAG "qel_enc_blowfish"

/* Bytes after the data in the last CBC blocks: the length word and the filler count. */
#define CBC_TRAILER 5

/* BF_ofb64_encrypt advances ivec and num, so the message's IV is copied rather than passed, and
   num = 0 starts at a block boundary. The stored schedule is passed as the key unchanged. */
static int s_ofb_stream(const void *key, const uint8_t *iv, const uint8_t *in, uint8_t *out, size_t size)
{
    unsigned char ivec[QEL_BF_BLOCK_SIZE];
    int num = 0;
    memcpy(ivec, iv, sizeof(ivec));
    BF_ofb64_encrypt(in, out, (long)size, key, ivec, &num);
    memset(ivec, 0, sizeof(ivec));
    return 0;
}

/* key_size is sizeof(BF_KEY) because the stored key is the schedule, not raw key bytes. */
static const qel_enc_sym_desc s_ofb = {
    .tag = LOG_TAG,
    .key_size = sizeof(BF_KEY),
    .iv_size = QEL_BF_BLOCK_SIZE,
    .stream = s_ofb_stream,
    .enc_capacity = "blowfish_ofb fast_encryption too small buf_out_size",
    .enc_empty = "blowfish_ofb encryption pt cannot be 0 bytes",
    .dec_capacity = "blowfish_ofb fast_decryption too small buf_out_size or a_in_size",
    .dec_iv_only = "blowfish_ofb decryption ct with iv must be more than 8 bytes",
    .size_short = "blowfish_ofb decryption size_in ct with iv must be more than 8 bytes",
};

void qel_enc_bf_cbc_key_new(qel_enc_key *key)
{
    qel_enc_sym_key_new(key, QEL_ENC_KEY_TYPE_BF_CBC, qel_enc_bf_cbc_encrypt, qel_enc_bf_cbc_decrypt,
                        qel_enc_bf_cbc_encrypt_fast, qel_enc_bf_cbc_decrypt_fast);
}

void qel_enc_bf_ofb_key_new(qel_enc_key *key)
{
    qel_enc_sym_key_new(key, QEL_ENC_KEY_TYPE_BF_OFB, qel_enc_bf_ofb_encrypt, qel_enc_bf_ofb_decrypt,
                        qel_enc_bf_ofb_encrypt_fast, qel_enc_bf_ofb_decrypt_fast);
}

void qel_enc_bf_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed, size_t seed_size,
                             size_t key_size)
{
    (void)key_size;
    if (!key || (kex_size && !kex_buf) || (seed_size && !seed)) {
        log_it_sanity_error();
        return;
    }
    key->last_used_timestamp = time(NULL);
    BF_KEY *schedule = malloc(sizeof(*schedule));
    if (!schedule) {
        log_it_alloc_error();
        return;
    }
    uint8_t material[QEL_BF_KEY_MATERIAL];
    qel_enc_sym_sha3_sponge(kex_buf, kex_size, seed, seed_size, material, sizeof(material));
    BF_set_key(schedule, sizeof(material), material);
    memset(material, 0, sizeof(material));
    /* The old key is released only once the new schedule is built, so an allocation failure above
       leaves the previous key in place, though its timestamp was already updated. */
    qel_enc_sym_key_release(key);
    key->priv_key_data = schedule;
    key->priv_key_data_size = sizeof(*schedule);
}

void qel_enc_bf_key_delete(qel_enc_key *key) { qel_enc_sym_key_release(key); }

/* D: the padded length of n data bytes. */
static size_t s_cbc_padded(size_t n)
{
    /* Rounds the data plus the 5 trailer bytes up to whole blocks: 10 bytes give (10 + 5 + 7) / 8
       * 8 = 16, and 3 bytes give 8. */
    return (n + CBC_TRAILER + QEL_BF_BLOCK_SIZE - 1) / QEL_BF_BLOCK_SIZE * QEL_BF_BLOCK_SIZE;
}

size_t qel_enc_bf_cbc_calc_encode_size(size_t size)
{
    /* Sizes above UINT32_MAX give 0 because the length is stored in a 32-bit word. Otherwise the
       result is the IV block plus the padded length, so 10 bytes encrypt to 24. */
    return size > UINT32_MAX ? 0 : QEL_BF_BLOCK_SIZE + s_cbc_padded(size);
}

size_t qel_enc_bf_cbc_calc_decode_max_size(size_t size)
{
    if (size <= 2 * QEL_BF_BLOCK_SIZE) {
        log_it(QEL_LOG_ERROR, "blowfish_cbc decryption size_in ct with iv must be more than 2*8 bytes");
        return 0;
    }
    return size - QEL_BF_BLOCK_SIZE;
}

size_t qel_enc_bf_cbc_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    size_t total = qel_enc_bf_cbc_calc_encode_size(in_size);
    /* A zero total means the input was too long to frame, and it is reported as a too-small
       buffer. */
    if (!total || out_size_max < total) {
        log_it(QEL_LOG_ERROR, "blowfish_cbc fast_encryption too small buf_out_size, %zu < %zu", out_size_max, total);
        return 0;
    }
    if (!out || (in_size && !in)) {
        log_it_sanity_error();
        return 0;
    }
    if (!qel_enc_sym_key_ready(key, LOG_TAG, sizeof(BF_KEY)))
        return 0;
    uint8_t *o = out;
    unsigned char ivec[QEL_BF_BLOCK_SIZE];
    randombytes(ivec, sizeof(ivec));
    memcpy(o, ivec, sizeof(ivec));
    /* For 10 bytes: whole = 8, rest = 2, padded = 16, tail_size = 8, filler = 1. Since rest + 5 is
       at most 12, tail_size is 8 or 16 and the tail always fits the two-block buffer. */
    size_t whole = in_size / QEL_BF_BLOCK_SIZE * QEL_BF_BLOCK_SIZE, rest = in_size - whole;
    size_t padded = total - QEL_BF_BLOCK_SIZE, tail_size = padded - whole;
    /* BF_cbc_encrypt writes its last ciphertext block back into ivec, so the tail call below
       continues the same chain. */
    if (whole)
        BF_cbc_encrypt(in, o + QEL_BF_BLOCK_SIZE, (long)whole, key->priv_key_data, ivec, BF_ENCRYPT);
    uint8_t tail[2 * QEL_BF_BLOCK_SIZE] = {0};
    size_t filler = padded - in_size - CBC_TRAILER;
    if (rest)
        memcpy(tail, (const uint8_t *)in + whole, rest);
    /* The length word sits right after the leftover bytes, low byte first. The zeroed bytes
       between it and the last byte are the filler, and the last byte holds the filler count. */
    for (int i = 0; i < 4; i++)
        tail[rest + i] = (uint8_t)((uint64_t)in_size >> (8 * i));
    tail[tail_size - 1] = (uint8_t)filler;
    BF_cbc_encrypt(tail, o + QEL_BF_BLOCK_SIZE + whole, (long)tail_size, key->priv_key_data, ivec, BF_ENCRYPT);
    memset(tail, 0, sizeof(tail));
    memset(ivec, 0, sizeof(ivec));
    return total;
}

size_t qel_enc_bf_cbc_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    /* The ciphertext must be the IV plus at least one whole block, and out must hold every
       decrypted block, trailer included, not only the plaintext. */
    if (in_size <= QEL_BF_BLOCK_SIZE || in_size % QEL_BF_BLOCK_SIZE || out_size_max < in_size - QEL_BF_BLOCK_SIZE) {
        log_it(QEL_LOG_ERROR, "blowfish_cbc fast_decryption too small buf_out_size or not 8*k");
        return 0;
    }
    if (!in || !out) {
        log_it_sanity_error();
        return 0;
    }
    if (!qel_enc_sym_key_ready(key, LOG_TAG, sizeof(BF_KEY)))
        return 0;
    size_t padded = in_size - QEL_BF_BLOCK_SIZE;
    unsigned char ivec[QEL_BF_BLOCK_SIZE];
    memcpy(ivec, in, sizeof(ivec));
    uint8_t *o = out;
    BF_cbc_encrypt((const unsigned char *)in + QEL_BF_BLOCK_SIZE, o, (long)padded, key->priv_key_data, ivec,
                   BF_DECRYPT);
    memset(ivec, 0, sizeof(ivec));
    /* Reads the filler count from the last byte and the length word just before the filler. For
       padded = 16 and filler = 1 the word is at offset 10, and a stored 10 passes the bound 16 - 1
       - 5 = 10. */
    size_t filler = o[padded - 1], length = 0;
    if (filler + CBC_TRAILER <= padded) {
        const uint8_t *word = o + padded - 1 - filler - 4;
        length = (size_t)word[0] | (size_t)word[1] << 8 | (size_t)word[2] << 16 | (size_t)word[3] << 24;
    }
    /* A filler that overruns the blocks, or a length larger than the room before the trailer,
       wipes every decrypted byte and returns 0. */
    if (filler + CBC_TRAILER > padded || length > padded - filler - CBC_TRAILER) {
        log_it(QEL_LOG_WARNING, "blowfish_cbc decryption out size %zu too big",
               filler + CBC_TRAILER > padded ? filler + CBC_TRAILER : length);
        memset(o, 0, padded);
        return 0;
    }
    return length;
}

size_t qel_enc_bf_cbc_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    if (!out) {
        log_it_sanity_error();
        return 0;
    }
    *out = NULL;
    /* The fast path frames an empty input into 16 bytes, but this form refuses it. */
    if (!in_size) {
        log_it(QEL_LOG_ERROR, "blowfish_cbc encryption pt cannot be 0 bytes");
        return 0;
    }
    size_t total = qel_enc_bf_cbc_calc_encode_size(in_size);
    if (!total) {
        log_it(QEL_LOG_ERROR, "blowfish_cbc fast_encryption too small buf_out_size, %zu < %zu", (size_t)0, total);
        return 0;
    }
    return qel_enc_sym_run_alloc(qel_enc_bf_cbc_encrypt_fast, key, in, in_size, out, total);
}

size_t qel_enc_bf_cbc_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    if (!out) {
        log_it_sanity_error();
        return 0;
    }
    *out = NULL;
    if (in_size <= QEL_BF_BLOCK_SIZE || in_size % QEL_BF_BLOCK_SIZE) {
        log_it(QEL_LOG_ERROR,
               "blowfish_cbc decryption ct with iv must be more than BLOWFISH_BLOCK_SIZE bytes and equal "
               "to BLOWFISH_BLOCK_SIZE*k");
        return 0;
    }
    return qel_enc_sym_run_alloc(qel_enc_bf_cbc_decrypt_fast, key, in, in_size, out, in_size - QEL_BF_BLOCK_SIZE);
}

size_t qel_enc_bf_ofb_calc_encode_size(size_t size) { return qel_enc_sym_encode_size(&s_ofb, size); }

size_t qel_enc_bf_ofb_calc_decode_size(size_t size) { return qel_enc_sym_decode_size(&s_ofb, size); }

size_t qel_enc_bf_ofb_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    return qel_enc_sym_encrypt_fast(&s_ofb, key, in, in_size, out, out_size_max);
}

size_t qel_enc_bf_ofb_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    return qel_enc_sym_decrypt_fast(&s_ofb, key, in, in_size, out, out_size_max);
}

size_t qel_enc_bf_ofb_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    return qel_enc_sym_encrypt(&s_ofb, key, in, in_size, out);
}

size_t qel_enc_bf_ofb_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    return qel_enc_sym_decrypt(&s_ofb, key, in, in_size, out);
}
