/*
 * Internals shared by the Falcon sources (prefix qel_falcon_). Not part of the SDK's API;
 * the tests include it to reach the deterministic steps below the entry points.
 *
 * Polynomials of degree n = 2^logn. In FFT form a real polynomial is n doubles: the
 * n/2 complex values, real parts first, then the imaginary parts.
 */
#ifndef QEL_FALCON_INTERNAL_H
#define QEL_FALCON_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "qel_falcon.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_FALCON_Q 12289u
#define QEL_FALCON_NONCE_LEN 40

extern const uint8_t qel_falcon_max_fg_bits[11];
extern const uint8_t qel_falcon_max_FG_bits[11];
extern const uint8_t qel_falcon_max_sig_bits[11];
extern const uint32_t qel_falcon_l2bound[11];

/* Next bytes of a SHAKE-256 stream. */
void qel_falcon_shake_extract(shake256_context *sc, void *out, size_t len);

/* FFT over exact binary64 arithmetic (the operation order is part of the result). */
void qel_falcon_fft(double *f, unsigned logn);
void qel_falcon_ifft(double *f, unsigned logn);
void qel_falcon_poly_add(double *a, const double *b, unsigned logn);
void qel_falcon_poly_sub(double *a, const double *b, unsigned logn);
void qel_falcon_poly_neg(double *a, unsigned logn);
void qel_falcon_poly_adj_fft(double *a, unsigned logn);
void qel_falcon_poly_mul_fft(double *a, const double *b, unsigned logn);
void qel_falcon_poly_muladj_fft(double *a, const double *b, unsigned logn);
void qel_falcon_poly_mulselfadj_fft(double *a, unsigned logn);
void qel_falcon_poly_mulconst(double *a, double x, unsigned logn);
void qel_falcon_poly_mul_autoadj_fft(double *a, const double *b, unsigned logn);
/* d = 1 / (|a|^2 + |b|^2), point by point (d has only real parts, n/2 values). */
void qel_falcon_poly_invnorm2_fft(double *d, const double *a, const double *b, unsigned logn);
void qel_falcon_poly_ldl_fft(const double *g00, double *g01, double *g11, unsigned logn);
void qel_falcon_poly_split_fft(double *f0, double *f1, const double *f, unsigned logn);
void qel_falcon_poly_merge_fft(double *f, const double *f0, const double *f1, unsigned logn);

/* Encodings: each returns the bytes written or read, 0 on failure. The decoders need
 * exactly the values the encoders make (range, no most negative code, zero padding). */
size_t qel_falcon_modq_encode(void *out, size_t max_out, const uint16_t *x, unsigned logn);
size_t qel_falcon_modq_decode(uint16_t *x, unsigned logn, const void *in, size_t max_in);
size_t qel_falcon_trim_i8_encode(void *out, size_t max_out, const int8_t *x, unsigned logn, unsigned bits);
size_t qel_falcon_trim_i8_decode(int8_t *x, unsigned logn, unsigned bits, const void *in, size_t max_in);
size_t qel_falcon_trim_i16_encode(void *out, size_t max_out, const int16_t *x, unsigned logn, unsigned bits);
size_t qel_falcon_trim_i16_decode(int16_t *x, unsigned logn, unsigned bits, const void *in, size_t max_in);
size_t qel_falcon_comp_encode(void *out, size_t max_out, const int16_t *x, unsigned logn);
size_t qel_falcon_comp_decode(int16_t *x, unsigned logn, const void *in, size_t max_in);

/* Arithmetic modulo q. tmp holds at least 2n uint16. */
int qel_falcon_compute_public(uint16_t *h, const int8_t *f, const int8_t *g, unsigned logn, uint16_t *tmp);
int qel_falcon_complete_private(int8_t *G, const int8_t *f, const int8_t *g, const int8_t *F, unsigned logn,
                                uint16_t *tmp);
/* Reads the point c from a SHAKE-256 stream that absorbed the nonce and the message. */
void qel_falcon_hash_to_point(shake256_context *sc, uint16_t *c, unsigned logn);
/* 1 when (c - s2 h, s2) is short enough. h is left in NTT form; tmp holds n uint16. */
int qel_falcon_verify_raw(const uint16_t *c, const int16_t *s2, uint16_t *h, unsigned logn, uint16_t *tmp);
/* 1 when ||s1||^2 + ||s2||^2 is within the bound of logn. */
int qel_falcon_is_short(const int16_t *s1, const int16_t *s2, unsigned logn);

/* Key generation from rng (f, g, F of n bytes, h of n values): 0 or FALCON_ERR_*. */
int qel_falcon_keygen(shake256_context *rng, int8_t *f, int8_t *g, int8_t *F, uint16_t *h, unsigned logn);
/* Its steps before the NTRU solver: draws (f, g) from rng until a pair passes every check
 * and h = g / f mod q exists. rt holds 3n doubles, tmp16 2n uint16. */
void qel_falcon_keygen_candidate(shake256_context *rng, int8_t *f, int8_t *g, uint16_t *h, unsigned logn, double *rt,
                                 uint16_t *tmp16);
/*
 * Test hook, NULL in production: called once a candidate has its F and G; a non-zero
 * return rejects the candidate as a solver that gave up on it would. Not thread-safe.
 */
typedef int (*qel_falcon_solved_hook_t)(void *user);
void qel_falcon_set_solved_hook(qel_falcon_solved_hook_t hook, void *user);

/* 1 when the key is one key generation could have made: (f, g) pass its checks and
 * f G - g F = q exactly. tmp holds 4n doubles. */
int qel_falcon_check_private(const int8_t *f, const int8_t *g, const int8_t *F, const int8_t *G, unsigned logn,
                             double *tmp);
/* F, G with f G - g F = q, Babai-reduced against (f, g): 1; 0 when the candidate has no
 * such solution within 8 bits per coefficient; -1 when memory runs out. */
int qel_falcon_solve_ntru(int8_t *F, int8_t *G, const int8_t *f, const int8_t *g, unsigned logn);

/*
 * A genuine key needs more than one attempt only rarely; a key whose basis is not short
 * (a damaged or crafted private key that still decodes) would need them for ever, so
 * signing gives up after this many.
 */
#define QEL_FALCON_SIGN_ATTEMPTS 256

/*
 * Conversions of secret doubles, with no branch on the value and no call to a conversion
 * helper or to libm (qel_falcon_sign.c):
 * - qel_falcon_rint: x rounded in the current rounding mode (to nearest, ties to even, as
 *   llrint), for |x| < 2^51 - 1; outside that range the result is unspecified.
 * - qel_falcon_floor: floor(x), for |x| < 2^51 - 1; outside that range unspecified.
 * - qel_falcon_trunc_u64: x truncated toward zero, for 0 <= x < 2^64.
 */
int64_t qel_falcon_rint(double x);
int64_t qel_falcon_floor(double x);
uint64_t qel_falcon_trunc_u64(double x);

/* One signature vector s2 for the point c; the sampler is seeded from rng (56 bytes per
 * attempt). tmp holds at least 9n doubles. 1, or 0 when every attempt was too long. */
int qel_falcon_sign_dyn_raw(int16_t *s2, shake256_context *rng, const int8_t *f, const int8_t *g, const int8_t *F,
                            const int8_t *G, const uint16_t *c, unsigned logn, double *tmp);

#ifdef __cplusplus
}
#endif

#endif /* QEL_FALCON_INTERNAL_H */
