/*
 * Ring-LWE key exchange core (n = 1024, q = 12289): the initiator's key generation, the
 * responder's agreement and the initiator's final step, with their status codes.
 *
 * Messages are little-endian and unpadded: the initiator sends pack14(b) || seed (1824
 * bytes), the responder pack14(u) || pack2(r) (2048 bytes); both sides end with the same
 * 32-byte key. The servers speak these bytes, so nothing here may change them.
 *
 * Randomness comes from randombytes() and the public polynomial from SHAKE-128; the
 * context only records the functions it was given. Every call is reentrant.
 */
#ifndef MSRLN_CORE_H
#define MSRLN_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MSRLN_PARAMETER_N 1024
#define MSRLN_PARAMETER_Q 12289
#define MSRLN_SEED_BYTES 32
#define MSRLN_SHAREDKEY_BYTES 32
#define MSRLN_PKA_BYTES 1824
#define MSRLN_PKB_BYTES 2048
/* The initiator's secret: 1024 signed 32-bit numbers. */
#define MSRLN_SECRET_BYTES (MSRLN_PARAMETER_N * 4)

typedef enum {
    CRYPTO_SUCCESS = 0,
    CRYPTO_ERROR = 1,
    CRYPTO_ERROR_DURING_TEST = 2,
    CRYPTO_ERROR_UNKNOWN = 3,
    CRYPTO_ERROR_NOT_IMPLEMENTED = 4,
    CRYPTO_ERROR_NO_MEMORY = 5,
    CRYPTO_ERROR_INVALID_PARAMETER = 6,
    CRYPTO_ERROR_SHARED_KEY = 7,
    CRYPTO_ERROR_TOO_MANY_ITERATIONS = 8
} CRYPTO_STATUS;

typedef int (*RandomBytes)(void *buf, int size);
typedef CRYPTO_STATUS (*ExtendableOutput)(const uint8_t *seed, unsigned int seed_bytes, unsigned int count,
                                          int32_t *out);
typedef CRYPTO_STATUS (*StreamOutput)(const uint8_t *seed, unsigned int seed_bytes, const uint8_t *nonce,
                                      unsigned int nonce_bytes, unsigned int size, uint8_t *out);

typedef struct LatticeCryptoStruct {
    RandomBytes RandomBytesFunction;
    ExtendableOutput ExtendableOutputFunction;
    StreamOutput StreamOutputFunction;
} LatticeCryptoStruct, *PLatticeCryptoStruct;

/* The status's name; anything above 8 gives "Unrecognized CRYPTO_STATUS". */
const char *LatticeCrypto_get_error_message(CRYPTO_STATUS status);
/* A zero-filled context the caller frees with free(), or NULL. */
PLatticeCryptoStruct LatticeCrypto_allocate(void);
/* Records the three functions; CRYPTO_ERROR_INVALID_PARAMETER for a NULL context. */
CRYPTO_STATUS LatticeCrypto_initialize(PLatticeCryptoStruct context, RandomBytes random_bytes_function,
                                       ExtendableOutput extendable_output_function,
                                       StreamOutput stream_output_function);

/* Parse: count values below q from SHAKE-128(seed), read as 14-bit little-endian words. */
CRYPTO_STATUS MSRLN_generate_a(const uint8_t *seed, unsigned int seed_bytes, unsigned int count, int32_t *out);
/* size random bytes into out. */
CRYPTO_STATUS MSRLN_get_error(const uint8_t *seed, unsigned int seed_bytes, const uint8_t *nonce,
                              unsigned int nonce_bytes, unsigned int size, uint8_t *out);

/* secret: 1024 numbers (3 NTT(s)); message: 1824 bytes. */
CRYPTO_STATUS MSRLN_KeyGeneration_A(int32_t *secret, unsigned char *message, PLatticeCryptoStruct context);
/* From the 1824-byte initiator message: the 32-byte key and the 2048-byte reply. */
CRYPTO_STATUS MSRLN_SecretAgreement_B(const unsigned char *initiator_message, unsigned char *shared_key,
                                      unsigned char *responder_message, PLatticeCryptoStruct context);
/* From the 2048-byte reply and the kept secret: the 32-byte key. */
CRYPTO_STATUS MSRLN_SecretAgreement_A(const unsigned char *responder_message, const int32_t *secret,
                                      unsigned char *shared_key);

extern const int32_t MSRLN_psi_rev_ntt1024_12289[MSRLN_PARAMETER_N];
extern const int32_t MSRLN_omegainv_rev_ntt1024_12289[MSRLN_PARAMETER_N];

/* For the tests: the transforms on residues 0..q-1 and the message packings. */
void MSRLN_ntt(int32_t *a);
void MSRLN_intt(int32_t *a);
void MSRLN_pack14(const int32_t *a, uint8_t *out);
void MSRLN_unpack14(const uint8_t *in, int32_t *a);
void MSRLN_pack2(const int32_t *r, uint8_t *out);
void MSRLN_unpack2(const uint8_t *in, int32_t *r);

#ifdef __cplusplus
}
#endif

#endif /* MSRLN_CORE_H */
