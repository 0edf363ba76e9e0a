/*
 * What the files of the ring signature kit share (internal to the kit).
 *
 * Coefficient-form arithmetic: polynomials of Z[x]/(x^512 + 1) with every coefficient
 * taken mod a given modulus (q for keys, commitments and key images, 2q for the lifted
 * values, masks and responses); the bit packing of the serialised forms; the masks.
 */
#ifndef QEL_RINGCT20_INTERNAL_H
#define QEL_RINGCT20_INTERNAL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "qel_enc_ringct20.h"

#ifdef __cplusplus
extern "C" {
#endif

/* r = a·b mod (x^512 + 1, mod); any 16-bit coefficients; r may alias a or b. */
void qel_ringct20_ring_mul(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b, uint32_t mod);
/* r = x^k·a mod (x^512 + 1, mod); r may alias a. */
void qel_ringct20_ring_shift(poly_ringct20 *r, const poly_ringct20 *a, size_t k, uint32_t mod);
void qel_ringct20_add_mod(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b, uint32_t mod);
void qel_ringct20_sub_mod(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b, uint32_t mod);

/* Little-endian bit stream of the 512 coefficients, bits each, every one taken mod modulus. */
void qel_ringct20_pack(unsigned char *out, const poly_ringct20 *p, unsigned bits, uint16_t modulus);
/* True when every coefficient is below bound. */
bool qel_ringct20_below(const poly_ringct20 *p, uint16_t bound);
/* Canonical reads of outside bytes: false when a coefficient is not below q (14 bits) or 2q (15 bits). */
bool qel_ringct20_read14(poly_ringct20 *p, const unsigned char *in);
bool qel_ringct20_read15(poly_ringct20 *p, const unsigned char *in);

/* count polynomials with coefficients uniform mod 2q (the masks and the decoy responses). */
void qel_ringct20_uniform_2q(poly_ringct20 *p, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* QEL_RINGCT20_INTERNAL_H */
