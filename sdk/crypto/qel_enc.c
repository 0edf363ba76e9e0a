/*
 * Encrypt/decrypt entry points with an optional base64 wrapping of the ciphertext.
 */
#include <stdlib.h>
#include <time.h>

#include "qel_common.h"
#include "qel_enc.h"
#include "qel_cert.h"
#include "qel_config.h"
#include "qel_crc64.h"
#include "qel_enc_base64.h"
#include "qel_sign.h"

/* Crypto start-up and the encrypt/decrypt wrappers over a key's raw operations. qel_enc_code
   encrypts with enc_na into a scratch buffer and, for the base64 types, encodes the result into
   the caller's buffer. qel_enc_decode decodes base64 into a scratch buffer first, then decrypts
   with dec_na. The size functions take the key type's raw size from the key registry and widen it
   to the padded base64 length for types other than raw. */
#define LOG_TAG "qel_enc"

/* Set once by qel_enc_init and read by the other crypto files through qel_enc_debug_more. */
static bool s_debug_more = false;

bool qel_enc_debug_more(void) { return s_debug_more; }

int qel_enc_init(void)
{
    /* Seeds the C library's rand with the current second. */
    srand((unsigned)time(NULL));
    qel_enc_key_init();
    qel_cert_init();
    qel_crc64_init();
    s_debug_more = qel_config_get_item_bool_default(g_config, "crypto", "debug_more", false);
    qel_sign_init(QEL_SIGN_HASH_TYPE_SHA3_256);
    return 0;
}

void qel_enc_deinit(void) {}

/* Characters of the padded base64 form of n bytes: the next multiple of 4 at or above 4n/3. */
static size_t s_base64_size(size_t n) { return ((4 * n / 3) + 3) & ~(size_t)3; }

static bool s_is_base64(qel_enc_data_type data_type)
{
    return data_type == QEL_ENC_DATA_TYPE_B64 || data_type == QEL_ENC_DATA_TYPE_B64_URLSAFE;
}

size_t qel_enc_code(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max,
                    qel_enc_data_type data_type)
{
    if (!key) {
        log_it(QEL_LOG_ERROR, "key in qel_enc_code() is NULL");
        return 0;
    }
    if (!key->enc_na) {
        log_it(QEL_LOG_ERROR, "key->enc_na is NULL");
        return 0;
    }
    if (data_type == QEL_ENC_DATA_TYPE_RAW)
        return key->enc_na(key, in, in_size, out, out_size_max);
    /* The coder aborts on an alphabet it does not know: refuse before it is reached. */
    if (!s_is_base64(data_type)) {
        log_it(QEL_LOG_ERROR, "Unknown qel_enc_data_type");
        return 0;
    }
    if (!out || !out_size_max) {
        log_it_sanity_error();
        return 0;
    }
    /* For the base64 types the ciphertext first goes to a scratch buffer of out_size_max bytes.
       Its encoded length is then checked against the same limit: 10 bytes encode to 16 characters,
       so an out_size_max of 15 is refused. */
    size_t ret = 0;
    void *tmp = malloc(out_size_max);
    if (!tmp) {
        log_it_alloc_error();
        return 0;
    }
    /* enc_na gets out_size_max as its limit and returns 0 on failure, which ends the call with 0. */
    size_t n = key->enc_na(key, in, in_size, tmp, out_size_max);
    if (!n)
        goto out;
    if (s_base64_size(n) > out_size_max) {
        log_it(QEL_LOG_ERROR, "a_buf_out_size_max less than result size");
        goto out;
    }
    /* The data type's number is passed on as the coder's alphabet. */
    ret = qel_enc_base64_encode(tmp, n, out, (int)data_type);
out:
    free(tmp);
    return ret;
}

/* Raw input goes to dec_na as it is. Base64 input is decoded into a scratch buffer sized by
   s_base64_size(in_size), which is larger than the decoded length can be. A NULL or empty input,
   or an unknown data type, leaves n at 0 and the call fails. */
size_t qel_enc_decode(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max,
                      qel_enc_data_type data_type)
{
    if (!key) {
        log_it(QEL_LOG_ERROR, "key in qel_enc_decode() is NULL");
        return 0;
    }
    size_t ret = 0, n = 0;
    void *decoded = NULL;
    const void *data = NULL;
    if (data_type == QEL_ENC_DATA_TYPE_RAW) {
        data = in;
        n = in ? in_size : 0;
    } else if (s_is_base64(data_type) && in && in_size) {
        decoded = malloc(s_base64_size(in_size));
        if (!decoded) {
            log_it_alloc_error();
            return 0;
        }
        n = qel_enc_base64_decode(in, in_size, decoded, (int)data_type);
        data = decoded;
    }
    /* The operation is checked only after any decoding, so a key without dec_na still costs the
       base64 pass before returning 0. */
    if (!key->dec_na) {
        log_it(QEL_LOG_WARNING, "key->dec_na is NULL");
        goto out;
    }
    if (!n) {
        log_it(QEL_LOG_ERROR, "Buf is null. qel_enc_base64_decode is failed");
        goto out;
    }
    ret = key->dec_na(key, data, n, out, out_size_max);
out:
    free(decoded);
    return ret;
}

/* Returns 0 for a NULL key or for a key type without the size operation. Otherwise, types other
   than raw get the padded base64 length of the raw size, so 32 becomes 44. */
static size_t s_out_size(qel_enc_key *key, size_t size, qel_enc_data_type data_type, bool encode)
{
    if (!key) {
        log_it_sanity_error();
        return 0;
    }
    size_t n = encode ? qel_enc_key_get_enc_size(key->type, size) : qel_enc_key_get_dec_size(key->type, size);
    if (!n) {
        log_it(QEL_LOG_ERROR, "%s return 0", encode ? "qel_enc_key_get_enc_size" : "qel_enc_key_get_dec_size");
        return 0;
    }
    return data_type == QEL_ENC_DATA_TYPE_RAW ? n : s_base64_size(n);
}

size_t qel_enc_code_out_size(qel_enc_key *key, size_t size, qel_enc_data_type data_type)
{
    return s_out_size(key, size, data_type, true);
}

size_t qel_enc_decode_out_size(qel_enc_key *key, size_t size, qel_enc_data_type data_type)
{
    return s_out_size(key, size, data_type, false);
}
