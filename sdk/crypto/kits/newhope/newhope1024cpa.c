/*
 * NewHope1024-CPA-KEM from its published description: n = 1024, q = 12289, binomial noise with
 * k = 8, SHAKE-128 for the public polynomial, SHAKE-256 for seeds, noise and the key.
 *
 * The transform keeps the published convention, which the encoded keys hold:
 * NTT(s)_i = sum_j gamma^j s_bitrev(j) omega^(i j) (gamma = 7, omega = 49), and the
 * inverse returns the natural order, x_j = n^-1 gamma^-j sum_i X_i omega^(-i j). Only the
 * three entry points are global.
 *
 * Coefficients are residues in [0, q). Products are Barrett reductions, sums a conditional
 * subtraction without a branch; the powers of gamma and omega the transforms need are
 * computed once per process.
 */
#include <pthread.h>
#include <string.h>

#include "newhope1024cpa.h"
#include "qel_keccak.h"
#include "qel_rand.h"

#define NN 1024
#define NQ 12289
#define SYMBYTES 32
#define POLYBYTES 1792
#define POLY_COMPRESSED 384
#define GAMMA 7
#define INV_GAMMA 8778 /* 7^-1 mod q */
#define OMEGA 49
#define INV_OMEGA 1254 /* 49^-1 mod q */
#define INV_N 12277 /* 1024^-1 mod q */

typedef struct {
    uint16_t c[NN];
} nhpoly;

#define BARRETT_M 349496u /* floor(2^32 / q) */

/* [0, 2q) to [0, q). */
static inline uint32_t s_csub(uint32_t a)
{
    a -= NQ;
    return a + ((uint32_t)((int32_t)a >> 31) & NQ);
}

/* Any value below 2^32 to its residue. */
static inline uint32_t s_reduce(uint32_t a)
{
    uint32_t quot = (uint32_t)(((uint64_t)a * BARRETT_M) >> 32);
    return s_csub(a - quot * NQ); /* a - quot q is below 2q */
}

static inline uint16_t s_mul(uint32_t a, uint32_t b) { return (uint16_t)s_reduce(a * b); }
static inline uint16_t s_add2(uint32_t a, uint32_t b) { return (uint16_t)s_csub(a + b); }
static inline uint16_t s_sub2(uint32_t a, uint32_t b) { return (uint16_t)s_csub(a + NQ - b); }

/* Set bits of a byte, without a table or a library call. */
static inline uint32_t s_popcount8(uint32_t x)
{
    x -= (x >> 1) & 0x55;
    x = (x & 0x33) + ((x >> 2) & 0x33);
    return (x + (x >> 4)) & 0x0F;
}

static unsigned int s_bitrev10(unsigned int i)
{
    unsigned int r = 0;
    for (int b = 0; b < 10; b++)
        r |= ((i >> b) & 1) << (9 - b);
    return r;
}

/* gamma^bitrev(k); omega^i and omega^-i for i < n/2; n^-1 gamma^-i; bitrev(k). */
static uint16_t s_gamma_brv[NN], s_omega[NN / 2], s_omega_inv[NN / 2], s_gamma_inv_scaled[NN], s_brv[NN];
static pthread_once_t s_tables_once = PTHREAD_ONCE_INIT;

static void s_tables_compute(void)
{
    uint16_t gp[NN], gi[NN];
    gp[0] = gi[0] = 1;
    s_omega[0] = s_omega_inv[0] = 1;
    for (unsigned int i = 1; i < NN; i++) {
        gp[i] = s_mul(gp[i - 1], GAMMA);
        gi[i] = s_mul(gi[i - 1], INV_GAMMA);
        if (i < NN / 2) {
            s_omega[i] = s_mul(s_omega[i - 1], OMEGA);
            s_omega_inv[i] = s_mul(s_omega_inv[i - 1], INV_OMEGA);
        }
    }
    for (unsigned int k = 0; k < NN; k++) {
        s_brv[k] = (uint16_t)s_bitrev10(k);
        s_gamma_brv[k] = gp[s_brv[k]];
        s_gamma_inv_scaled[k] = s_mul(gi[k], INV_N);
    }
}

/* Cooley-Tukey on an array already in bit-reversed order: natural-order output of
 * X_i = sum_k a_bitrev(k) w^(i k), with w^j from the table of powers. Each layer goes
 * twiddle by twiddle, the first (w^0 = 1) without a product. */
static void s_fft(uint16_t *a, const uint16_t *powers)
{
    for (unsigned int len = 2, step = NN / 2; len <= NN; len <<= 1, step >>= 1) {
        const unsigned int half = len / 2;
        for (unsigned int start = 0; start < NN; start += len) {
            uint32_t u = a[start], v = a[start + half];
            a[start] = s_add2(u, v);
            a[start + half] = s_sub2(u, v);
        }
        for (unsigned int j = 1; j < half; j++) {
            const uint32_t w = powers[j * step];
            for (unsigned int start = j; start < NN; start += len) {
                uint32_t u = a[start], v = s_mul(a[start + half], w);
                a[start] = s_add2(u, v);
                a[start + half] = s_sub2(u, v);
            }
        }
    }
}

static void s_poly_ntt(nhpoly *p)
{
    /* Position k holds s_k, which is x_bitrev(k) of the transform's input: twist by gamma^bitrev(k). */
    for (unsigned int k = 0; k < NN; k++)
        p->c[k] = s_mul(p->c[k], s_gamma_brv[k]);
    s_fft(p->c, s_omega);
}

static void s_poly_invntt(nhpoly *p)
{
    uint16_t tmp[NN];
    for (unsigned int k = 0; k < NN; k++)
        tmp[k] = p->c[s_brv[k]];
    s_fft(tmp, s_omega_inv);
    for (unsigned int i = 0; i < NN; i++)
        p->c[i] = s_mul(tmp[i], s_gamma_inv_scaled[i]);
    explicit_bzero(tmp, sizeof(tmp));
}

static void s_pointwise(nhpoly *r, const nhpoly *a, const nhpoly *b)
{
    for (unsigned int i = 0; i < NN; i++)
        r->c[i] = s_mul(a->c[i], b->c[i]);
}

static void s_add(nhpoly *r, const nhpoly *a, const nhpoly *b)
{
    for (unsigned int i = 0; i < NN; i++)
        r->c[i] = s_add2(a->c[i], b->c[i]);
}

/* 14-bit packing, four coefficients in seven bytes, least significant first. */
static void s_tobytes(uint8_t *r, const nhpoly *p)
{
    for (unsigned int g = 0; g < NN / 4; g++) {
        uint64_t v = 0;
        for (unsigned int k = 0; k < 4; k++)
            v |= (uint64_t)p->c[4 * g + k] << (14 * k);
        for (unsigned int b = 0; b < 7; b++)
            r[7 * g + b] = (uint8_t)(v >> (8 * b));
    }
}

/* Outside bytes may hold any 14-bit value: only its residue counts. */
static void s_frombytes(nhpoly *p, const uint8_t *a)
{
    for (unsigned int g = 0; g < NN / 4; g++) {
        uint64_t v = 0;
        for (unsigned int b = 0; b < 7; b++)
            v |= (uint64_t)a[7 * g + b] << (8 * b);
        for (unsigned int k = 0; k < 4; k++)
            p->c[4 * g + k] = (uint16_t)s_csub((uint32_t)(v >> (14 * k)) & 0x3FFF);
    }
}

/* 3 bits per coefficient, round(8 x / q) mod 8, least significant first. */
static void s_compress(uint8_t *r, const nhpoly *p)
{
    for (unsigned int i = 0; i < NN; i += 8) {
        uint32_t v = 0;
        for (unsigned int j = 0; j < 8; j++)
            v |= (((((uint32_t)p->c[i + j] << 3) + NQ / 2) / NQ) & 7) << (3 * j);
        r[3 * i / 8] = (uint8_t)v;
        r[3 * i / 8 + 1] = (uint8_t)(v >> 8);
        r[3 * i / 8 + 2] = (uint8_t)(v >> 16);
    }
}

static void s_decompress(nhpoly *p, const uint8_t *a)
{
    for (unsigned int i = 0; i < NN; i += 8) {
        uint32_t v = a[3 * i / 8] | (uint32_t)a[3 * i / 8 + 1] << 8 | (uint32_t)a[3 * i / 8 + 2] << 16;
        for (unsigned int j = 0; j < 8; j++)
            p->c[i + j] = (uint16_t)((((v >> (3 * j)) & 7) * NQ + 4) >> 3);
    }
}

/* Each message bit sits in four coefficients, 256 apart, as 0 or q/2. */
static void s_frommsg(nhpoly *p, const uint8_t *msg)
{
    for (unsigned int i = 0; i < 256; i++) {
        uint16_t v = (uint16_t)(-(uint32_t)((msg[i / 8] >> (i % 8)) & 1) & (NQ / 2));
        for (unsigned int k = 0; k < 4; k++)
            p->c[i + 256 * k] = v;
    }
}

static unsigned int s_dist_half(uint16_t x)
{
    int32_t d = (int32_t)x - NQ / 2, sign = d >> 31;
    return (unsigned int)((d ^ sign) - sign);
}

static void s_tomsg(uint8_t *msg, const nhpoly *p)
{
    memset(msg, 0, SYMBYTES);
    for (unsigned int i = 0; i < 256; i++) {
        unsigned int t = 0;
        for (unsigned int k = 0; k < 4; k++)
            t += s_dist_half(p->c[i + 256 * k]);
        msg[i / 8] |= (uint8_t)(((t - NQ) >> 31) << (i % 8)); /* t < q */
    }
}

/* The public polynomial, in the transform's domain: 16 blocks of 64 values below 5q from
 * SHAKE-128(seed || block), 16-bit little-endian. */
static void s_gen_a(nhpoly *a, const uint8_t *seed)
{
    uint8_t ext[SYMBYTES + 1];
    memcpy(ext, seed, SYMBYTES);
    for (unsigned int i = 0; i < NN / 64; i++) {
        ext[SYMBYTES] = (uint8_t)i;
        qel_keccak_sponge s;
        qel_keccak_init(&s, QEL_SHAKE128_RATE, QEL_KECCAK_SUFFIX_SHAKE);
        qel_keccak_absorb(&s, ext, sizeof(ext));
        unsigned int ctr = 0;
        uint8_t block[QEL_SHAKE128_RATE];
        while (ctr < 64) {
            qel_keccak_squeeze(&s, block, sizeof(block));
            for (unsigned int j = 0; j + 1 < sizeof(block) && ctr < 64; j += 2) {
                uint16_t v = (uint16_t)(block[j] | block[j + 1] << 8);
                if (v < 5 * NQ)
                    a->c[64 * i + ctr++] = (uint16_t)s_reduce(v);
            }
        }
    }
}

/* Binomial noise: each coefficient is popcount(a) - popcount(b) of two bytes of
 * SHAKE-256(seed || nonce || block). */
static void s_sample(nhpoly *r, const uint8_t *seed, uint8_t nonce)
{
    uint8_t ext[SYMBYTES + 2], buf[128];
    memcpy(ext, seed, SYMBYTES);
    ext[SYMBYTES] = nonce;
    for (unsigned int i = 0; i < NN / 64; i++) {
        ext[SYMBYTES + 1] = (uint8_t)i;
        qel_shake256(buf, sizeof(buf), ext, sizeof(ext));
        for (unsigned int j = 0; j < 64; j++)
            r->c[64 * i + j] = s_sub2(s_popcount8(buf[2 * j]), s_popcount8(buf[2 * j + 1]));
    }
    explicit_bzero(buf, sizeof(buf));
    explicit_bzero(ext, sizeof(ext));
}

int cpapke_keypair(unsigned char *pk, unsigned char *sk)
{
    pthread_once(&s_tables_once, s_tables_compute);
    uint8_t z[2 * SYMBYTES];
    if (randombytes(z, SYMBYTES))
        return -1;
    qel_shake256(z, sizeof(z), z, SYMBYTES);
    const uint8_t *publicseed = z, *noiseseed = z + SYMBYTES;
    nhpoly a, s, e, b;
    s_gen_a(&a, publicseed);
    s_sample(&s, noiseseed, 0);
    s_poly_ntt(&s);
    s_sample(&e, noiseseed, 1);
    s_poly_ntt(&e);
    s_pointwise(&b, &a, &s);
    s_add(&b, &b, &e);
    s_tobytes(sk, &s);
    s_tobytes(pk, &b);
    memcpy(pk + POLYBYTES, publicseed, SYMBYTES);
    explicit_bzero(z, sizeof(z));
    explicit_bzero(&s, sizeof(s));
    explicit_bzero(&e, sizeof(e));
    return 0;
}

static void s_cpapke_enc(uint8_t *c, const uint8_t *m, const uint8_t *pk, const uint8_t *coins)
{
    nhpoly v, b, a, sp, ep, epp, u;
    s_frommsg(&v, m);
    s_frombytes(&b, pk);
    s_gen_a(&a, pk + POLYBYTES);
    s_sample(&sp, coins, 0);
    s_sample(&ep, coins, 1);
    s_sample(&epp, coins, 2);
    s_poly_ntt(&sp);
    s_poly_ntt(&ep);
    s_pointwise(&u, &a, &sp);
    s_add(&u, &u, &ep);
    s_pointwise(&b, &b, &sp);
    s_poly_invntt(&b);
    s_add(&b, &b, &epp);
    s_add(&b, &b, &v);
    s_tobytes(c, &u);
    s_compress(c + POLYBYTES, &b);
    explicit_bzero(&v, sizeof(v));
    explicit_bzero(&sp, sizeof(sp));
    explicit_bzero(&b, sizeof(b));
}

int crypto_kem_enc(unsigned char *ct, unsigned char *ss, const unsigned char *pk)
{
    pthread_once(&s_tables_once, s_tables_compute);
    uint8_t buf[2 * SYMBYTES];
    if (randombytes(buf, SYMBYTES))
        return -1;
    /* The random source's output is never used directly. */
    qel_shake256(buf, sizeof(buf), buf, SYMBYTES);
    s_cpapke_enc(ct, buf, pk, buf + SYMBYTES);
    qel_shake256(ss, NEWHOPE1024CPA_BYTES, buf, SYMBYTES);
    explicit_bzero(buf, sizeof(buf));
    return 0;
}

int crypto_kem_dec(unsigned char *ss, const unsigned char *ct, const unsigned char *sk)
{
    pthread_once(&s_tables_once, s_tables_compute);
    nhpoly u, v, s;
    uint8_t m[SYMBYTES];
    s_frombytes(&u, ct);
    s_decompress(&v, ct + POLYBYTES);
    s_frombytes(&s, sk);
    s_pointwise(&u, &s, &u);
    s_poly_invntt(&u);
    for (unsigned int i = 0; i < NN; i++)
        u.c[i] = s_sub2(u.c[i], v.c[i]);
    s_tomsg(m, &u);
    qel_shake256(ss, NEWHOPE1024CPA_BYTES, m, SYMBYTES);
    explicit_bzero(m, sizeof(m));
    explicit_bzero(&s, sizeof(s));
    explicit_bzero(&u, sizeof(u));
    return 0;
}
