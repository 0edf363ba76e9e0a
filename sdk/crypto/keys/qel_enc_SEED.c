/*
 * SEED_OFB key type on OpenSSL's SEED. Its low-level calls are deprecated in OpenSSL 3 but
 * SEED has no other form without the legacy provider, so this file alone asks for the
 * older API.
 */
#define OPENSSL_API_COMPAT 0x10100000L
#include <openssl/seed.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_SEED.h"
#include "qel_enc_sym_internal.h"

/* Binds OpenSSL's SEED cipher in 128-bit OFB mode to the shared symmetric key code through one
   descriptor. s_stream does the cipher work, and every public routine hands that descriptor to the
   matching qel_enc_sym_* routine, which owns framing, the random IV, size checks and the stored
   key. */
#define LOG_TAG "qel_enc_seed"

/* Rebuilds the key schedule from the 16 stored key bytes on every call. The IV is copied because
   SEED_ofb128_encrypt advances ivec and num in place, and num starting at 0 begins the stream at a
   block boundary. Schedule and register are wiped afterwards, and the result is always 0. */
static int s_stream(const void *key, const uint8_t *iv, const uint8_t *in, uint8_t *out, size_t size)
{
    SEED_KEY_SCHEDULE ks;
    unsigned char ivec[QEL_SEED_BLOCK_SIZE];
    int num = 0;
    SEED_set_key(key, &ks);
    memcpy(ivec, iv, sizeof(ivec));
    SEED_ofb128_encrypt(in, out, size, &ks, ivec, &num);
    memset(&ks, 0, sizeof(ks));
    memset(ivec, 0, sizeof(ivec));
    return 0;
}

/* The IV is one 16-byte block, so every message is 16 bytes longer than its input. */
static const qel_enc_sym_desc s_desc = {
    .tag = LOG_TAG,
    .key_size = QEL_SEED_KEY_SIZE,
    .iv_size = QEL_SEED_BLOCK_SIZE,
    .stream = s_stream,
    .enc_capacity = "seed_ofb fast_encryption too small buf_out_size",
    .enc_empty = "seed ofb encryption pt cannot be 0 bytes",
    .random = "failed to get SEED_BLOCK_SIZE bytes iv seed ofb",
    .dec_capacity = "seed_ofb fast_decryption too small buf_out_size",
    .dec_iv_only = "seed_ofb decryption ct with iv must be more than SEED_BLOCK_SIZE bytes",
    .size_short = "seed_ofb decryption size_in ct with iv must be more than SEED_BLOCK_SIZE bytes",
};

void qel_enc_seed_ofb_key_new(qel_enc_key *key)
{
    qel_enc_sym_key_new(key, QEL_ENC_KEY_TYPE_SEED_OFB, qel_enc_seed_ofb_encrypt, qel_enc_seed_ofb_decrypt,
                        qel_enc_seed_ofb_encrypt_fast, qel_enc_seed_ofb_decrypt_fast);
}

void qel_enc_seed_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                               size_t seed_size, size_t key_size)
{
    /* A short key_size does not stop derivation; the stored key is QEL_SEED_KEY_SIZE bytes for any
       key_size. */
    if (key_size < QEL_SEED_KEY_SIZE)
        log_it(QEL_LOG_ERROR, "seed key cannot be less than SEED_KEY_LENGTH bytes.");
    qel_enc_sym_key_derive(key, LOG_TAG, kex_buf, kex_size, seed, seed_size, QEL_SEED_KEY_SIZE);
}

void qel_enc_seed_key_delete(qel_enc_key *key) { qel_enc_sym_key_release(key); }

size_t qel_enc_seed_ofb_calc_encode_size(size_t size) { return qel_enc_sym_encode_size(&s_desc, size); }

size_t qel_enc_seed_ofb_calc_decode_size(size_t size) { return qel_enc_sym_decode_size(&s_desc, size); }

size_t qel_enc_seed_ofb_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    return qel_enc_sym_encrypt_fast(&s_desc, key, in, in_size, out, out_size_max);
}

size_t qel_enc_seed_ofb_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    return qel_enc_sym_decrypt_fast(&s_desc, key, in, in_size, out, out_size_max);
}

size_t qel_enc_seed_ofb_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    return qel_enc_sym_encrypt(&s_desc, key, in, in_size, out);
}

size_t qel_enc_seed_ofb_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    return qel_enc_sym_decrypt(&s_desc, key, in, in_size, out);
}
