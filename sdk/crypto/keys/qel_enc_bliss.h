/*
 * SIG_BLISS (key type 19): BLISS-B lattice signatures over Z_q[x]/(x^n + 1), five parameter
 * sets chosen by the `kind` every structure carries. New keys always use set IV.
 *
 * Structures own their arrays of n (or kappa) 32-bit values. The private key keeps s1 = f,
 * s2 = 2g + 1 and a, the public polynomial (2g + 1) / f mod q in the transform form of
 * init_ntt_state; the public key keeps a copy of a. A signature is (z1, z2, c): z1 the
 * first response, z2 the second with its d low bits dropped (mod p, centred) and c the
 * kappa challenge indices. Signing is randomized; keys from the same seed are equal.
 *
 * Serialised forms: u64 total length, u32 kind, then the arrays back to back, little-endian.
 *
 * Threads: no locks; every operation works on its own heap areas.
 */
#ifndef QEL_ENC_BLISS_H
#define QEL_ENC_BLISS_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"
#include "qel_keccak.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { BLISS_B_0 = 0, BLISS_B_I = 1, BLISS_B_II = 2, BLISS_B_III = 3, BLISS_B_IV = 4 };
#define BLISS_B_KIND_COUNT 5
#define BLISS_B_MAX_N 512

/* One parameter set. */
typedef struct bliss_param {
    uint32_t kind;
    uint32_t q;
    uint32_t n;
    uint32_t d;
    uint32_t p; /* 2q >> d */
    uint32_t kappa;
    uint32_t sigma;
    uint32_t nz1; /* coefficients of f and g equal to +-1 */
    uint32_t nz2; /* coefficients of f and g equal to +-2 */
    uint32_t b_inf; /* bound on every coefficient of z1 and of z2 << d */
    uint32_t b_l2; /* bound on the Euclidean norm of (z1, z2 << d) */
    uint32_t m; /* rejection constant: a signature is kept with exp((|Sc|^2 - m) / 2 sigma^2) / cosh */
    uint32_t k_sigma; /* the sampler's scale: sigma over the binary Gaussian's */
} bliss_param_t;

typedef struct bliss_b_private_key {
    uint32_t kind;
    int32_t *s1;
    int32_t *s2;
    int32_t *a;
} bliss_b_private_key_t;

typedef struct bliss_b_public_key {
    uint32_t kind;
    int32_t *a;
} bliss_b_public_key_t;

typedef struct bliss_signature {
    uint32_t kind;
    int32_t *z1;
    int32_t *z2;
    uint32_t *c;
} bliss_signature_t;

/* Deterministic random stream of the scheme, seeded with 64 bytes. */
typedef struct bliss_entropy {
    qel_keccak_sponge sponge;
    uint64_t bits; /* unused random bits, lowest first */
    unsigned bit_count;
} bliss_entropy_t;

void entropy_init(bliss_entropy_t *entropy, const uint8_t seed[64]);

/* Transform tables of the ring of a set. */
typedef struct bliss_ntt_state {
    uint32_t q;
    uint32_t n;
    uint32_t n_inv;
    uint32_t psi[BLISS_B_MAX_N]; /* powers of a 2n-th root of unity */
    uint32_t psi_inv[BLISS_B_MAX_N];
    uint32_t omega[BLISS_B_MAX_N]; /* powers of psi^2 */
    uint32_t omega_inv[BLISS_B_MAX_N];
} bliss_ntt_state_t;

/* 0, or -3 for an unknown kind. */
int init_ntt_state(bliss_ntt_state_t *state, uint32_t kind);

/* Set used for new keys; setting it has no effect. */
extern uint32_t _bliss_kind;
void qel_enc_sig_bliss_set_type(uint32_t kind);

/* 1 and the row copied, or 0 and a zeroed record (kind > 4); 0 for a NULL record. */
int bliss_params_init(bliss_param_t *params, uint32_t kind);

/* Registry operations (slots of the key-type registry). */
void qel_enc_sig_bliss_key_new(qel_enc_key *key);
void qel_enc_sig_bliss_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                        size_t seed_size, size_t key_size);
/* 0, or -1 for a structure size below sizeof(bliss_signature_t), otherwise bliss_b_sign's code. */
int qel_enc_sig_bliss_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                               size_t signature_size);
/* 0 when valid, -1 for a short structure size, otherwise bliss_b_verify's code. */
int qel_enc_sig_bliss_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                  size_t signature_size);
uint8_t *qel_enc_sig_bliss_write_signature(const void *signature, size_t *out_size);
uint8_t *qel_enc_sig_bliss_write_private_key(const void *private_key, size_t *out_size);
uint8_t *qel_enc_sig_bliss_write_public_key(const void *public_key, size_t *out_size);
void *qel_enc_sig_bliss_read_signature(const uint8_t *buf, size_t size);
void *qel_enc_sig_bliss_read_private_key(const uint8_t *buf, size_t size);
void *qel_enc_sig_bliss_read_public_key(const uint8_t *buf, size_t size);
uint64_t qel_enc_sig_bliss_ser_public_key_size(const void *public_key);
uint64_t qel_enc_sig_bliss_ser_private_key_size(const void *private_key);
uint64_t qel_enc_sig_bliss_deser_signature_size(const void *unused);
uint64_t qel_enc_sig_bliss_deser_public_key_size(const void *unused);
uint64_t qel_enc_sig_bliss_deser_private_key_size(const void *unused);
void qel_enc_sig_bliss_key_delete(qel_enc_key *key);
/* Fills a public-key structure from the key's private key: 0, or -1 (critical message). */
int qel_enc_sig_bliss_key_pub_output(qel_enc_key *key, void *public_key);

/* Releases: the signature keeps its structure; keys free theirs. NULL logs a warning. */
void bliss_signature_delete(void *signature);
void bliss_b_public_key_delete(void *public_key);
void bliss_b_private_key_delete(void *private_key);

/*
 * Scheme layer. Codes: 0; -1 memory (or no invertible f in four draws); -3 unknown kind.
 * Verification: 0 valid, 1 the challenge differs, -2 a norm bound exceeded, -1, -3.
 * The message is hashed with SHA3-512.
 */
int bliss_b_private_key_gen(bliss_b_private_key_t *private_key, uint32_t kind, bliss_entropy_t *entropy);
int bliss_b_public_key_extract(bliss_b_public_key_t *public_key, const bliss_b_private_key_t *private_key);
int bliss_b_sign(bliss_signature_t *signature, const bliss_b_private_key_t *private_key, const uint8_t *msg,
                 size_t msg_size, bliss_entropy_t *entropy);
int bliss_b_verify(const bliss_signature_t *signature, const bliss_b_public_key_t *public_key, const uint8_t *msg,
                   size_t msg_size);

/* One draw of the signing sampler (discrete Gaussian of the set's sigma); used by tests. */
int32_t bliss_b_sample_gauss(bliss_entropy_t *entropy, const bliss_param_t *params);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_BLISS_H */
