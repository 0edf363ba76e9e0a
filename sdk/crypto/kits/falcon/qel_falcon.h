/*
 * Falcon lattice signatures (round-3 scheme, ring degrees 2^1 .. 2^10) behind the
 * five entry points the key type uses. Everything else of the scheme is internal.
 *
 * Every function returns 0 on success or one of the negative FALCON_ERR_* codes.
 * Work areas are supplied by the caller (at least the FALCON_TMPSIZE_* of the
 * degree); nothing large lives on the stack. Floating-point code is exact IEEE-754
 * binary64 arithmetic, so keys made from one seed are the same on every target.
 */
#ifndef QEL_FALCON_H
#define QEL_FALCON_H

#include <stddef.h>
#include <stdint.h>

#include "qel_keccak.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FALCON_ERR_RANDOM -1
#define FALCON_ERR_SIZE -2
#define FALCON_ERR_FORMAT -3
#define FALCON_ERR_BADSIG -4
#define FALCON_ERR_BADARG -5
#define FALCON_ERR_INTERNAL -6

#define FALCON_SIG_COMPRESSED 1
#define FALCON_SIG_PADDED 2
#define FALCON_SIG_CT 3

#define FALCON_PRIVKEY_SIZE(logn)                                                                                      \
    (((logn) <= 3 ? (3u << (logn)) : ((10u - ((logn) >> 1)) << ((logn)-2)) + (1u << (logn))) + 1u)
#define FALCON_PUBKEY_SIZE(logn) (((logn) <= 1 ? 4u : (7u << ((logn)-2))) + 1u)
#define FALCON_SIG_COMPRESSED_MAXSIZE(logn) (((((11u << (logn)) + (101u >> (10 - (logn)))) + 7) >> 3) + 41)
#define FALCON_SIG_PADDED_SIZE(logn)                                                                                   \
    (44u + 3 * (256u >> (10 - (logn))) + 2 * (128u >> (10 - (logn))) + 3 * (64u >> (10 - (logn))) +                    \
     2 * (16u >> (10 - (logn))) - 2 * (2u >> (10 - (logn))) - 8 * (1u >> (10 - (logn))))
#define FALCON_SIG_CT_SIZE(logn) ((3u << ((logn)-1)) - ((logn) == 3) + 41)
#define FALCON_TMPSIZE_KEYGEN(logn) (((logn) <= 3 ? 272u : (28u << (logn))) + (3u << (logn)) + 7)
#define FALCON_TMPSIZE_SIGNDYN(logn) ((78u << (logn)) + 7)
#define FALCON_TMPSIZE_SIGNTREE(logn) ((50u << (logn)) + 7)
#define FALCON_TMPSIZE_VERIFY(logn) ((8u << (logn)) + 1)

/* A SHAKE-256 output stream used as the scheme's random source. */
typedef struct shake256_context {
    qel_keccak_sponge sponge;
} shake256_context;

/* Absorbs the seed bytes as they are and switches to output. */
void shake256_init_prng_from_seed(shake256_context *sc, const void *seed, size_t seed_len);
/* Seeds from 48 bytes of the SDK's randombytes(); FALCON_ERR_RANDOM when they fail. */
int shake256_init_prng_from_system(shake256_context *sc);

/* Draws a key pair of degree 2^logn from rng. pubkey may be NULL. */
int falcon_keygen_make(shake256_context *rng, unsigned logn, void *privkey, size_t privkey_len, void *pubkey,
                       size_t pubkey_len, void *tmp, size_t tmp_len);

/* Signs data; *sig_len is the room in sig on entry and the signature length on return. */
int falcon_sign_dyn(shake256_context *rng, void *sig, size_t *sig_len, int sig_type, const void *privkey,
                    size_t privkey_len, const void *data, size_t data_len, void *tmp, size_t tmp_len);

/* 0 when sig is a valid signature of data; sig_type 0 accepts any format. */
int falcon_verify(const void *sig, size_t sig_len, int sig_type, const void *pubkey, size_t pubkey_len,
                  const void *data, size_t data_len, void *tmp, size_t tmp_len);

#ifdef __cplusplus
}
#endif

#endif /* QEL_FALCON_H */
