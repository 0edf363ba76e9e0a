/*
 * qel_sign: the self-contained signature block (header, signer's public key, signature).
 *
 * Layout (little-endian, packed): u32 sign type, u8 hash type, u8 zero, u32 signature
 * size S, u32 public-key size P, then P public-key bytes and S signature bytes.
 *
 * A block is one allocation owned by whoever received it and freed with free(). The
 * readers below trust the header: a block that comes from outside must pass
 * qel_sign_verify_size() against the length of the bytes that hold it first.
 */
#ifndef QEL_SIGN_H
#define QEL_SIGN_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"
#include "qel_string.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_SIGN_HEADER_SIZE 14
#define QEL_SIGN_HASH_SIZE 32

typedef uint32_t qel_sign_type_t;
enum {
    SIG_TYPE_NULL = 0,
    SIG_TYPE_BLISS = 1,
    SIG_TYPE_TESLA = 3,
    SIG_TYPE_PICNIC = 257,
    SIG_TYPE_DILITHIUM = 258,
    SIG_TYPE_FALCON = 259,
    SIG_TYPE_SPHINCSPLUS = 260,
    SIG_TYPE_ECDSA = 261,
    SIG_TYPE_SHIPOVNIK = 262,
    SIG_TYPE_MULTI_CHAINED = 3840,
    SIG_TYPE_MULTI_COMBINED = 3841
};

enum { QEL_SIGN_HASH_TYPE_NONE = 0, QEL_SIGN_HASH_TYPE_SHA3_256 = 1 };

/* Opaque: a block is addressed as bytes laid out as above. */
typedef struct qel_sign qel_sign_t;

/* Sets the default hash type and reads the module's debug flag from the configuration. */
void qel_sign_init(uint8_t hash_type);

qel_sign_t *qel_sign_create(qel_enc_key *key, const void *data, size_t size);
int qel_sign_create_output(qel_enc_key *key, const void *data, size_t size, void *out, size_t out_size);
size_t qel_sign_create_output_unserialized_calc_size(qel_enc_key *key);
/* 0 when valid; -2 no block or data, -3 no key, -4 no signature bytes, -5 unreadable
 * signature or hash type, -6 type that can't verify; otherwise the type's own result. */
int qel_sign_verify(qel_sign_t *sign, const void *data, size_t size);
bool qel_sign_verify_size(const qel_sign_t *sign, size_t max_size);

uint64_t qel_sign_get_size(const qel_sign_t *sign);
uint8_t *qel_sign_get_sign(qel_sign_t *sign, size_t *size_out);
uint8_t *qel_sign_get_pkey(qel_sign_t *sign, size_t *size_out);
bool qel_sign_get_pkey_hash(qel_sign_t *sign, uint8_t hash_out[QEL_SIGN_HASH_SIZE]);
bool qel_sign_compare_pkeys(qel_sign_t *a, qel_sign_t *b);
qel_enc_key *qel_sign_to_enc_key(qel_sign_t *sign);
/* Blocks with distinct signers out of size bytes of back-to-back blocks; count in: limit
 * (0 none), out: number taken. The array is new; its entries point into buffer. */
qel_sign_t **qel_sign_get_unique_signs(void *buffer, size_t size, size_t *count);

void qel_sign_get_information(qel_sign_t *sign, qel_string *text, const char *hash_format);
struct json_object;
void qel_sign_get_information_json(qel_sign_t *sign, struct json_object *json, const char *hash_format);

/* Header fields of a block (0 for NULL). */
static inline qel_sign_type_t qel_sign_get_type(const qel_sign_t *sign)
{
    const uint8_t *h = (const uint8_t *)sign;
    return h ? (uint32_t)h[0] | (uint32_t)h[1] << 8 | (uint32_t)h[2] << 16 | (uint32_t)h[3] << 24 : 0;
}

static inline uint8_t qel_sign_get_hash_type(const qel_sign_t *sign) { return sign ? ((const uint8_t *)sign)[4] : 0; }

const char *qel_sign_type_to_str(qel_sign_type_t type);
qel_sign_type_t qel_sign_type_from_str(const char *text);
qel_sign_type_t qel_sign_type_from_key_type(qel_enc_key_type type);
qel_enc_key_type qel_sign_type_to_key_type(qel_sign_type_t type);
bool qel_sign_type_is_depricated(qel_sign_type_t type);

#ifdef __cplusplus
}
#endif

#endif /* QEL_SIGN_H */
