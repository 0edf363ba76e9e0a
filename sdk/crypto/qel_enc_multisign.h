/*
 * MULTI_CHAINED (key type 100): several signature keys signing in a chain of steps.
 *
 * Step 0 signs a digest binding the message, the chain's layout and the member keys'
 * hashes; every later step signs the SHA3-256 of the previous step's signature. Each step
 * is a signature block made by the member key; the multi-signature keeps its header and
 * signature bytes, and the key's public blob supplies the public keys on verification.
 *
 * Key blobs (private and public alike): u64 total length, then the members' serialised
 * parts concatenated in member order. The key owns its parameter record (in _pvt) and,
 * through it, the member keys.
 */
#ifndef QEL_ENC_MULTISIGN_H
#define QEL_ENC_MULTISIGN_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_MULTI_SIGN_STEP_HEADER_SIZE 14
#define QEL_MULTI_SIGN_KEY_HASH_SIZE 32
/* Fixed head of the serialised form: three u64 lengths, u32 sign type, u8 k, u8 t. */
#define QEL_MULTI_SIGN_HEAD_SIZE 30

typedef struct qel_multi_sign_params {
    uint32_t sign_type;
    uint8_t key_count;
    uint8_t step_count;
    uint8_t *step_keys;
    qel_enc_key **keys;
} qel_multi_sign_params_t;

typedef struct qel_multi_sign {
    uint32_t sign_type;
    uint8_t key_count;
    uint8_t step_count;
    uint8_t *step_keys;
    uint8_t *step_headers;
    uint8_t *key_hashes;
    uint8_t *sign_data; /* its length is the sum of the step headers' signature sizes */
} qel_multi_sign_t;

qel_multi_sign_params_t *qel_multi_sign_params_make(uint32_t sign_type, qel_enc_key **keys, size_t key_count,
                                                    const int *step_keys, size_t step_count);
void qel_multi_sign_params_delete(qel_multi_sign_params_t *params);
int qel_enc_sig_multisign_forming_keys(qel_enc_key *key, qel_multi_sign_params_t *params);

void qel_enc_sig_multisign_key_new(qel_enc_key *key);
void qel_enc_sig_multisign_key_new_generate(qel_enc_key *key, const void *member_types, size_t member_count,
                                            const void *seed, size_t seed_size, size_t key_size);
void qel_enc_sig_multisign_key_delete(qel_enc_key *key);

int qel_multi_sign_hash_data(qel_multi_sign_t *sign, const void *message, size_t size, uint8_t *out);
int qel_enc_sig_multisign_get_sign(qel_enc_key *key, const void *message, size_t size, void *sign, size_t sign_size);
int qel_enc_sig_multisign_verify_sign(qel_enc_key *key, const void *message, size_t size, void *sign, size_t sign_size);
uint8_t *qel_enc_sig_multisign_write_signature(const void *sign, size_t *out_size);
void *qel_enc_sig_multisign_read_signature(const uint8_t *buffer, size_t size);
uint64_t qel_enc_sig_multisign_deser_signature_size(const void *unused);
void qel_multi_sign_delete(qel_multi_sign_t *sign);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_MULTISIGN_H */
