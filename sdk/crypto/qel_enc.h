/*
 * qel_enc: encrypt and decrypt through a key's operations, optionally as base64 text.
 */
#ifndef QEL_ENC_H
#define QEL_ENC_H

#include <stdbool.h>
#include <stddef.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Form of the data on the coded side; the numbers are the base64 coder's alphabets. */
typedef enum qel_enc_data_type {
    QEL_ENC_DATA_TYPE_RAW = 0,
    QEL_ENC_DATA_TYPE_B64 = 1,
    QEL_ENC_DATA_TYPE_B64_URLSAFE = 2
} qel_enc_data_type;

/* The crypto layer's debug switch; off until the crypto start-up turns it on. */
bool qel_enc_debug_more(void);

/* Crypto start-up: key registry, certificate folders from the configuration, CRC-64
 * tables, the debug switch ("debug_more" of section "crypto") and the signing defaults. */
int qel_enc_init(void);
void qel_enc_deinit(void);

/* Encrypts with key->enc_na, then encodes as base64 for the base64 types. Bytes written to out, 0 on failure. */
size_t qel_enc_code(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max,
                    qel_enc_data_type data_type);
/* Decodes base64 for the base64 types, then decrypts with key->dec_na. Bytes written to out, 0 on failure. */
size_t qel_enc_decode(qel_enc_key *key, const void *in, size_t in_size, void *out, size_t out_size_max,
                      qel_enc_data_type data_type);
/* Output sizes of the two for an input size; 0 when the key's type has no size operation. */
size_t qel_enc_code_out_size(qel_enc_key *key, size_t size, qel_enc_data_type data_type);
size_t qel_enc_decode_out_size(qel_enc_key *key, size_t size, qel_enc_data_type data_type);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_H */
