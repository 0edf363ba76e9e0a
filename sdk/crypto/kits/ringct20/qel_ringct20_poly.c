/*
 * Polynomial layer of the ring signatures: Z_q[x]/(x^512 + 1), q = 12289, coefficients as
 * unsigned 16-bit values.
 *
 * Two domains meet here. The transform (poly_ntt_ringct20, poly_invntt) maps a polynomial to
 * its values at the 512 roots of x^512 + 1, where poly_mul_pointwise is the ring product and
 * poly_shift the product with x^k. The signing chain never uses the transform: it multiplies
 * coefficient-form polynomials as ring elements (qel_ringct20_ring_mul), mod q or mod 2q, and
 * shifts coefficient-form polynomials by multiplying with x^k (qel_ringct20_ring_shift). Only
 * LRCT_nttCom (and through it LRCT_Mint and LRCT_Spend) adds a transformed amount.
 *
 * Transform: NTT(a)_i = a(psi^(2i+1)) = sum_j psi^j a_j omega^(ij), psi = 49 (of order 1024),
 * omega = psi^2; the input is put in bit-reversed order, weighted by the powers of psi and run
 * through ntt_ringct20 with the powers of omega. The tables are built on each call, in
 * Montgomery form (times R = 2^18 mod q).
 */
#include <stdio.h>
#include <string.h>

#include "qel_enc_ringct20.h"
#include "qel_keccak.h"
#include "qel_rand.h"
#include "qel_ringct20_internal.h"

#define N NEWHOPE_RINGCT20_N
#define Q NEWHOPE_RINGCT20_Q
#define Q2 NEWHOPE_RINGCT20_2Q

#define RLOG 18
#define QINV 12287u /* -q^-1 mod 2^18 */
#define R2_MOD_Q 3186u /* R^2 mod q */
#define PSI 49u
#define PSI_INV 1254u
#define OMEGA 2401u
#define OMEGA_INV 11813u
#define N_INV 12265u /* 512^-1 mod q */

uint16_t coeff_freeze(uint16_t x) { return (uint16_t)(x % Q); }
uint16_t coeff_freeze2Q(uint16_t x) { return (uint16_t)(x % Q2); }

void poly_serial(poly_ringct20 *p)
{
    for (size_t i = 0; i < N; i++)
        p->coeffs[i] = coeff_freeze(p->coeffs[i]);
}

void poly_add_ringct20(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b)
{
    qel_ringct20_add_mod(r, a, b, Q);
}

/* b comes unreduced from the sampler (below 5q) and from LRCT_ConstMulMatrix: b mod q first. */
void poly_sub_ringct20(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b)
{
    qel_ringct20_sub_mod(r, a, b, Q);
}

void poly_constmul(poly_ringct20 *r, const poly_ringct20 *a, uint16_t c)
{
    for (size_t i = 0; i < N; i++)
        r->coeffs[i] = (uint16_t)((uint32_t)c * a->coeffs[i] % Q2);
}

void poly_init(poly_ringct20 *p) { memset(p, 0, sizeof(*p)); }

void poly_setValue(poly_ringct20 *p, uint16_t v)
{
    for (size_t i = 0; i < N; i++)
        p->coeffs[i] = v;
}

void poly_cofcopy(poly_ringct20 *dst, const poly_ringct20 *src) { memmove(dst, src, sizeof(*dst)); }

void poly_copy(poly_ringct20 *dst, const poly_ringct20 *src, size_t count) { memmove(dst, src, count * sizeof(*dst)); }

int poly_equal(const poly_ringct20 *a, const poly_ringct20 *b)
{
    return memcmp(a->coeffs, b->coeffs, sizeof(a->coeffs)) == 0;
}

void poly_print(const poly_ringct20 *p)
{
    for (size_t i = 0; i < N; i++)
        printf("%04X", p->coeffs[i]);
    printf("\n");
}

/* ---- packing ---- */

void qel_ringct20_pack(unsigned char *out, const poly_ringct20 *p, unsigned bits, uint16_t modulus)
{
    uint32_t acc = 0;
    unsigned have = 0;
    size_t o = 0;
    for (size_t i = 0; i < N; i++) {
        acc |= (uint32_t)(p->coeffs[i] % modulus) << have;
        have += bits;
        while (have >= 8) {
            out[o++] = (unsigned char)acc;
            acc >>= 8;
            have -= 8;
        }
    }
}

static void s_unpack(poly_ringct20 *p, const unsigned char *in, unsigned bits)
{
    uint32_t acc = 0;
    unsigned have = 0;
    size_t o = 0;
    for (size_t i = 0; i < N; i++) {
        while (have < bits) {
            acc |= (uint32_t)in[o++] << have;
            have += 8;
        }
        p->coeffs[i] = (uint16_t)(acc & ((1u << bits) - 1));
        acc >>= bits;
        have -= bits;
    }
}

void poly_tobytes(unsigned char *r, const poly_ringct20 *p) { qel_ringct20_pack(r, p, 14, Q); }
void poly_frombytes(poly_ringct20 *r, const unsigned char *a) { s_unpack(r, a, 14); }

bool qel_ringct20_below(const poly_ringct20 *p, uint16_t bound)
{
    for (size_t i = 0; i < N; i++)
        if (p->coeffs[i] >= bound)
            return false;
    return true;
}

bool qel_ringct20_read14(poly_ringct20 *p, const unsigned char *in)
{
    poly_frombytes(p, in);
    return qel_ringct20_below(p, Q);
}

bool qel_ringct20_read15(poly_ringct20 *p, const unsigned char *in)
{
    s_unpack(p, in, 15);
    return qel_ringct20_below(p, Q2);
}

/* 3 bits per coefficient: round(8x / q) mod 8, eight coefficients in three bytes. */
void poly_compress(unsigned char *r, const poly_ringct20 *p)
{
    for (size_t i = 0; i < N; i += 8) {
        uint32_t v = 0;
        for (size_t j = 0; j < 8; j++)
            v |= (((((uint32_t)coeff_freeze(p->coeffs[i + j]) << 3) + Q / 2) / Q) & 7) << (3 * j);
        r[3 * i / 8] = (unsigned char)v;
        r[3 * i / 8 + 1] = (unsigned char)(v >> 8);
        r[3 * i / 8 + 2] = (unsigned char)(v >> 16);
    }
}

void poly_decompress(poly_ringct20 *r, const unsigned char *a)
{
    for (size_t i = 0; i < N; i += 8) {
        uint32_t v = a[3 * i / 8] | (uint32_t)a[3 * i / 8 + 1] << 8 | (uint32_t)a[3 * i / 8 + 2] << 16;
        for (size_t j = 0; j < 8; j++)
            r->coeffs[i + j] = (uint16_t)((((v >> (3 * j)) & 7) * Q + 4) >> 3);
    }
}

/* Each of the 256 message bits sits in two coefficients, 256 apart, as 0 or q/2. */
void poly_frommsg(poly_ringct20 *r, const unsigned char *msg)
{
    for (size_t i = 0; i < N / 2; i++) {
        uint16_t v = ((msg[i / 8] >> (i % 8)) & 1) ? Q / 2 : 0;
        r->coeffs[i] = r->coeffs[i + N / 2] = v;
    }
}

static unsigned s_dist_half(uint16_t x)
{
    unsigned v = coeff_freeze(x);
    return v >= Q / 2 ? v - Q / 2 : Q / 2 - v;
}

void poly_tomsg(unsigned char *msg, const poly_ringct20 *x)
{
    memset(msg, 0, N / 16);
    for (size_t i = 0; i < N / 2; i++)
        if (s_dist_half(x->coeffs[i]) + s_dist_half(x->coeffs[i + N / 2]) < Q / 2)
            msg[i / 8] |= (unsigned char)(1u << (i % 8));
}

/* ---- sampling ---- */

void poly_uniform_ringct20(poly_ringct20 *a, const unsigned char *seed)
{
    for (unsigned block = 0; block < N / 64; block++) {
        unsigned char ext[33];
        memcpy(ext, seed, 32);
        ext[32] = (unsigned char)block;
        qel_keccak_sponge s;
        qel_keccak_init(&s, QEL_SHAKE128_RATE, QEL_KECCAK_SUFFIX_SHAKE);
        qel_keccak_absorb(&s, ext, sizeof(ext));
        unsigned ctr = 0;
        while (ctr < 64) {
            unsigned char b[2];
            qel_keccak_squeeze(&s, b, 2);
            uint16_t val = (uint16_t)(b[0] | b[1] << 8);
            if (val < 5 * Q)
                a->coeffs[block * 64 + ctr++] = val;
        }
    }
}

/* Centred binomial noise: q + popcount(a) − popcount(b) of two bytes of SHAKE-256(seed ‖ nonce ‖ block). */
void poly_sample(poly_ringct20 *r, const unsigned char *seed, unsigned char nonce)
{
    unsigned char ext[34], buf[128];
    memcpy(ext, seed, 32);
    ext[32] = nonce;
    for (unsigned block = 0; block < N / 64; block++) {
        ext[33] = (unsigned char)block;
        qel_shake256(buf, sizeof(buf), ext, sizeof(ext));
        for (size_t j = 0; j < 64; j++)
            r->coeffs[64 * block + j] =
                (uint16_t)(Q + __builtin_popcount(buf[2 * j]) - __builtin_popcount(buf[2 * j + 1]));
    }
    memset(buf, 0, sizeof(buf));
}

void qel_ringct20_uniform_2q(poly_ringct20 *p, size_t count)
{
    for (size_t k = 0; k < count; k++) {
        uint16_t buf[N];
        randombytes(buf, sizeof(buf));
        for (size_t i = 0; i < N; i++) {
            buf[i] &= 0x7FFF;
            while (buf[i] >= Q2) {
                randombytes(&buf[i], sizeof(buf[i]));
                buf[i] &= 0x7FFF;
            }
        }
        memcpy(p[k].coeffs, buf, sizeof(buf));
        memset(buf, 0, sizeof(buf));
    }
}

/* ---- coefficient-form ring arithmetic ---- */

void qel_ringct20_ring_mul(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b, uint32_t mod)
{
    int64_t acc[2 * N] = {0};
    for (size_t i = 0; i < N; i++) {
        int64_t ai = a->coeffs[i];
        if (!ai)
            continue;
        for (size_t j = 0; j < N; j++)
            acc[i + j] += ai * b->coeffs[j];
    }
    for (size_t k = 0; k < N; k++) {
        int64_t v = (acc[k] - acc[k + N]) % (int64_t)mod;
        r->coeffs[k] = (uint16_t)(v < 0 ? v + mod : v);
    }
}

void qel_ringct20_ring_shift(poly_ringct20 *r, const poly_ringct20 *a, size_t k, uint32_t mod)
{
    poly_ringct20 t;
    k %= 2 * N;
    for (size_t i = 0; i < N; i++) {
        uint32_t v = a->coeffs[i] % mod;
        size_t at = (i + k) % (2 * N);
        /* x^512 = −1: a coefficient carried past the top comes back negated. */
        if (at < N)
            t.coeffs[at] = (uint16_t)v;
        else
            t.coeffs[at - N] = (uint16_t)((mod - v) % mod);
    }
    *r = t;
}

void qel_ringct20_add_mod(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b, uint32_t mod)
{
    for (size_t i = 0; i < N; i++)
        r->coeffs[i] = (uint16_t)(((uint32_t)a->coeffs[i] + b->coeffs[i]) % mod);
}

void qel_ringct20_sub_mod(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b, uint32_t mod)
{
    for (size_t i = 0; i < N; i++)
        r->coeffs[i] = (uint16_t)(((uint32_t)a->coeffs[i] + mod - b->coeffs[i] % mod) % mod);
}

/* ---- the transform ---- */

/* a·R^-1 mod q, below 2q, for a below 2^18·q / 3 (every product of two values below 2q). */
uint16_t montgomery_reduce_32_16(uint32_t a)
{
    uint32_t u = (a * QINV) & ((1u << RLOG) - 1);
    return (uint16_t)((a + u * Q) >> RLOG);
}

/* a·b mod q for a below 2^16 and b in Montgomery form below q. */
static uint16_t s_mont_mul(uint16_t a, uint16_t b_mont)
{
    return coeff_freeze(montgomery_reduce_32_16((uint32_t)coeff_freeze(a) * b_mont));
}

/* x in Montgomery form (x·R mod q), below q, for x below q. */
static uint16_t s_to_mont(uint16_t x) { return coeff_freeze(montgomery_reduce_32_16(R2_MOD_Q * x)); }

/* out_j = start·g^j in Montgomery form, for j < count; g and start below q. */
static void s_powers_mont(uint16_t *out, size_t count, uint16_t start, uint16_t g)
{
    uint16_t g_mont = s_to_mont(g);
    out[0] = s_to_mont(start);
    for (size_t j = 1; j < count; j++)
        out[j] = s_mont_mul(out[j - 1], g_mont);
}

static size_t s_bitrev9(size_t i)
{
    size_t r = 0;
    for (unsigned b = 0; b < 9; b++)
        r |= ((i >> b) & 1) << (8 - b);
    return r;
}

static void s_bitrev_vector(uint16_t *a)
{
    for (size_t i = 0; i < N; i++) {
        size_t r = s_bitrev9(i);
        if (i < r) {
            uint16_t t = a[i];
            a[i] = a[r];
            a[r] = t;
        }
    }
}

void ntt_ringct20(uint16_t *a, const uint16_t *omega)
{
    for (size_t len = 2; len <= N; len <<= 1) {
        size_t step = N / len;
        for (size_t start = 0; start < N; start += len)
            for (size_t j = 0; j < len / 2; j++) {
                uint16_t u = coeff_freeze(a[start + j]);
                uint16_t v = s_mont_mul(a[start + j + len / 2], omega[j * step]);
                a[start + j] = (uint16_t)((u + v) % Q);
                a[start + j + len / 2] = (uint16_t)((u + Q - v) % Q);
            }
    }
}

void poly_ntt_ringct20(poly_ringct20 *r)
{
    uint16_t psi[N], omega[N / 2];
    s_bitrev_vector(r->coeffs);
    s_powers_mont(psi, N, 1, PSI);
    for (size_t k = 0; k < N; k++)
        r->coeffs[k] = s_mont_mul(r->coeffs[k], psi[s_bitrev9(k)]);
    s_powers_mont(omega, N / 2, 1, OMEGA);
    ntt_ringct20(r->coeffs, omega);
}

void poly_invntt(poly_ringct20 *r)
{
    uint16_t psi[N], omega[N / 2];
    s_bitrev_vector(r->coeffs);
    s_powers_mont(omega, N / 2, 1, OMEGA_INV);
    ntt_ringct20(r->coeffs, omega);
    s_powers_mont(psi, N, N_INV, PSI_INV);
    for (size_t j = 0; j < N; j++)
        r->coeffs[j] = s_mont_mul(r->coeffs[j], psi[j]);
}

void poly_mul_pointwise(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b)
{
    for (size_t i = 0; i < N; i++)
        r->coeffs[i] = s_mont_mul(a->coeffs[i], s_to_mont(coeff_freeze(b->coeffs[i])));
}

void poly_shift(poly_ringct20 *r, const poly_ringct20 *a, size_t k)
{
    poly_ringct20 monomial;
    poly_init(&monomial);
    monomial.coeffs[0] = 1;
    qel_ringct20_ring_shift(&monomial, &monomial, k, Q);
    poly_ntt_ringct20(&monomial);
    poly_mul_pointwise(r, a, &monomial);
}
