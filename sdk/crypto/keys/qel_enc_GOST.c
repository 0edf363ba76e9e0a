/*
 * GOST_OFB and KUZN_OFB key types on the ciphers of qel_gost_cipher.c.
 */
#include <string.h>

#include "qel_common.h"
#include "qel_enc_GOST.h"
#include "qel_enc_sym_internal.h"
#include "qel_gost_cipher.h"

/* Binds the Magma and Kuznyechik block ciphers to the shared symmetric key code. Each cipher gets
   two things: a stream function that keys a local context, runs OFB over the data from the given
   IV and wipes the context, and a descriptor carrying that function, the sizes and the log
   messages. Every public routine passes the matching descriptor to a qel_enc_sym_* routine, so
   framing, IV creation, size checks and key handling live there. Both types derive the same
   32-byte key, so one generate and one delete routine serve both. */
#define LOG_TAG "qel_enc_gost"

/* Called with the stored key bytes and the message's IV. The context lives only for this call, so
   every message rekeys from scratch and no cipher state persists between calls. The register
   length passed equals the block length: one 8-byte block. */
static int s_magma_stream(const void *key, const uint8_t *iv, const uint8_t *in, uint8_t *out, size_t size)
{
    qel_magma_ctx ctx;
    qel_gost_magma_set_key(&ctx, key);
    int rc = qel_gost_ofb(qel_gost_magma_block, &ctx, QEL_MAGMA_BLOCK, iv, QEL_MAGMA_BLOCK, in, out, size);
    /* Wipes the expanded key schedule from the stack whatever rc is, since rc is only returned
       after the wipe. */
    memset(&ctx, 0, sizeof(ctx));
    return rc;
}

static int s_kuzn_stream(const void *key, const uint8_t *iv, const uint8_t *in, uint8_t *out, size_t size)
{
    qel_kuzn_ctx ctx;
    qel_gost_kuzn_set_key(&ctx, key);
    /* Same as the Magma path, with the 16-byte block as both register and block length. */
    int rc = qel_gost_ofb(qel_gost_kuzn_block, &ctx, QEL_KUZN_BLOCK, iv, QEL_KUZN_BLOCK, in, out, size);
    memset(&ctx, 0, sizeof(ctx));
    return rc;
}

/* Magma descriptor; the IV is one 8-byte block. It leaves enc_empty_fast and dec_iv_only_fast
   unset, where the Kuznyechik descriptor below fills them in. */
static const qel_enc_sym_desc s_gost = {
    .tag = LOG_TAG,
    .key_size = QEL_GOST_KEY_SIZE,
    .iv_size = QEL_MAGMA_BLOCK,
    .stream = s_magma_stream,
    .enc_capacity = "gost_ofb fast_encryption too small buf_out_size",
    .enc_empty = "gost ofb encryption pt cannot be 0 bytes",
    .random = "failed to get kBlockLen89 bytes iv gost ofb",
    .dec_capacity = "gost_ofb fast_decryption too small buf_out_size",
    .dec_iv_only = "gost_ofb decryption ct with iv must be more than kBlockLen89 bytes",
    .size_short = "gost_ofb decryption size_in ct with iv must be more than kBlockLen89 bytes",
};

/* Kuznyechik descriptor with a 16-byte IV. Its two extra fast-path messages, enc_empty_fast and
   dec_iv_only_fast, are the only fields beyond the Magma set. */
static const qel_enc_sym_desc s_kuzn = {
    .tag = LOG_TAG,
    .key_size = QEL_GOST_KEY_SIZE,
    .iv_size = QEL_KUZN_BLOCK,
    .stream = s_kuzn_stream,
    .enc_capacity = "kuzn_ofb fast_encryption too small buf_out_size",
    .enc_empty_fast = "kuzn_ofb fast_encryption too small a_in_size",
    .enc_empty = "kuzn fast_encryption too small a_in_size",
    .random = "failed to get kBlockLen14 bytes iv gost ofb",
    .dec_capacity = "kuzn_ofb fast_decryption too small buf_out_size",
    .dec_iv_only_fast = "kuzn_ofb fast_decryption too small a_in_size",
    .dec_iv_only = "kuzn_ofb decryption too small a_in_size",
    .size_short = "gost_ofb decryption size_in ct with iv must be more than kBlockLen14 bytes",
};

void qel_enc_gost_ofb_key_new(qel_enc_key *key)
{
    qel_enc_sym_key_new(key, QEL_ENC_KEY_TYPE_GOST_OFB, qel_enc_gost_ofb_encrypt, qel_enc_gost_ofb_decrypt,
                        qel_enc_gost_ofb_encrypt_fast, qel_enc_gost_ofb_decrypt_fast);
}

void qel_enc_kuzn_ofb_key_new(qel_enc_key *key)
{
    qel_enc_sym_key_new(key, QEL_ENC_KEY_TYPE_KUZN_OFB, qel_enc_kuzn_ofb_encrypt, qel_enc_kuzn_ofb_decrypt,
                        qel_enc_kuzn_ofb_encrypt_fast, qel_enc_kuzn_ofb_decrypt_fast);
}

/* key_size is ignored: both types get QEL_GOST_KEY_SIZE bytes from the shared derivation, logged
   under this file's tag. */
void qel_enc_gost_key_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                               size_t seed_size, size_t key_size)
{
    (void)key_size;
    qel_enc_sym_key_derive(key, LOG_TAG, kex_buf, kex_size, seed, seed_size, QEL_GOST_KEY_SIZE);
}

void qel_enc_gost_key_delete(qel_enc_key *key) { qel_enc_sym_key_release(key); }

size_t qel_enc_gost_ofb_calc_encode_size(size_t size) { return qel_enc_sym_encode_size(&s_gost, size); }

size_t qel_enc_gost_ofb_calc_decode_size(size_t size) { return qel_enc_sym_decode_size(&s_gost, size); }

size_t qel_enc_gost_ofb_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    return qel_enc_sym_encrypt_fast(&s_gost, key, in, in_size, out, out_size_max);
}

size_t qel_enc_gost_ofb_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    return qel_enc_sym_decrypt_fast(&s_gost, key, in, in_size, out, out_size_max);
}

size_t qel_enc_gost_ofb_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    return qel_enc_sym_encrypt(&s_gost, key, in, in_size, out);
}

size_t qel_enc_gost_ofb_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    return qel_enc_sym_decrypt(&s_gost, key, in, in_size, out);
}

size_t qel_enc_kuzn_ofb_calc_encode_size(size_t size) { return qel_enc_sym_encode_size(&s_kuzn, size); }

size_t qel_enc_kuzn_ofb_calc_decode_size(size_t size) { return qel_enc_sym_decode_size(&s_kuzn, size); }

size_t qel_enc_kuzn_ofb_encrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    return qel_enc_sym_encrypt_fast(&s_kuzn, key, in, in_size, out, out_size_max);
}

size_t qel_enc_kuzn_ofb_decrypt_fast(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max)
{
    return qel_enc_sym_decrypt_fast(&s_kuzn, key, in, in_size, out, out_size_max);
}

size_t qel_enc_kuzn_ofb_encrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    return qel_enc_sym_encrypt(&s_kuzn, key, in, in_size, out);
}

size_t qel_enc_kuzn_ofb_decrypt(qel_enc_key *key, const void *in, size_t in_size, void **out)
{
    return qel_enc_sym_decrypt(&s_kuzn, key, in, in_size, out);
}
