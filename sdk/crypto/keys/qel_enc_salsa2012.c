/*
 * SALSA2012 key type on the library's Salsa20/12 stream. Only the stream header is
 * included: the library's umbrella header declares a randombytes() of its own.
 */
#include <sodium/crypto_stream_salsa2012.h>
#include <sys/types.h>

#include "qel_common.h"
#include "qel_enc_salsa2012.h"
#include "qel_enc_sym_internal.h"

#define LOG_TAG "qel_enc_salsa2012"

/* XORs size bytes of in with the Salsa20/12 keystream for key and the 8-byte nonce into out. The
   same call both encrypts and decrypts, because XOR with the same keystream undoes itself. It
   returns the library's status, 0 on success. */
static int s_stream(const void *key, const uint8_t *nonce, const uint8_t *in, uint8_t *out, size_t size)
{
    return crypto_stream_salsa2012_xor(out, in, (unsigned long long)size, nonce, key);
}

/* Read-only description handed to every shared symmetric routine below: the key and nonce sizes,
   the stream function and the message logged for each failure case. */
static const qel_enc_sym_desc s_desc = {
    .tag = LOG_TAG,
    .key_size = QEL_SALSA2012_KEY_SIZE,
    .iv_size = QEL_SALSA2012_NONCE_SIZE,
    .stream = s_stream,
    .enc_capacity = "salsa2012 fast_encryption too small buf_out_size",
    .enc_empty = "salsa2012 encryption pt cannot be 0 bytes",
    .random = "failed to get SALSA20_NONCE_SIZE bytes nonce",
    .dec_capacity = "salsa2012 fast_decryption too small buf_out_size",
    .dec_iv_only = "salsa2012 decryption ct with iv must be more than kBlockLen89 bytes",
    .size_short = "salsa2012 decryption size_in ct with iv must be more than kBlockLen89 bytes",
};

void qel_enc_salsa2012_key_new(qel_enc_key *key)
{
    /* Installs the four wrappers below as the key's callbacks through the shared setup, so all
       Salsa20/12 work goes through s_desc. */
    qel_enc_sym_key_new(key, QEL_ENC_KEY_TYPE_SALSA2012, qel_enc_salsa2012_encrypt, qel_enc_salsa2012_decrypt,
                        qel_enc_salsa2012_encrypt_fast, qel_enc_salsa2012_decrypt_fast);
}

void qel_enc_salsa2012_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                    size_t seed_size, size_t key_size)
{
    /* A short key_size is only logged. key_size plays no other part, and the key is still derived
       at the full 32 bytes. */
    if (key_size < QEL_SALSA2012_KEY_SIZE)
        log_it(QEL_LOG_ERROR, "SALSA20 key cannot be less than 32 bytes but got %zd", (ssize_t)key_size);
    qel_enc_sym_key_derive(key, LOG_TAG, kex_buf, kex_size, seed, seed_size, QEL_SALSA2012_KEY_SIZE);
}

void qel_enc_salsa2012_key_delete(qel_enc_key *key) { qel_enc_sym_key_release(key); }

/* The 8-byte nonce goes in front, so 100 plaintext bytes encode to 108. */
size_t qel_enc_salsa2012_calc_encode_size(size_t size) { return qel_enc_sym_encode_size(&s_desc, size); }

/* The inverse of the encode size: 108 gives 100, and any size of 8 bytes or fewer gives 0. */
size_t qel_enc_salsa2012_calc_decode_size(size_t size) { return qel_enc_sym_decode_size(&s_desc, size); }

size_t qel_enc_salsa2012_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    return qel_enc_sym_encrypt_fast(&s_desc, key, in, in_size, out, out_size_max);
}

size_t qel_enc_salsa2012_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    return qel_enc_sym_decrypt_fast(&s_desc, key, in, in_size, out, out_size_max);
}

size_t qel_enc_salsa2012_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    return qel_enc_sym_encrypt(&s_desc, key, in, in_size, out);
}

size_t qel_enc_salsa2012_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    return qel_enc_sym_decrypt(&s_desc, key, in, in_size, out);
}
