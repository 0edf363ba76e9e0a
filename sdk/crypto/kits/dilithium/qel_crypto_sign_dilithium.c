/*
 * First-round Dilithium: key generation, deterministic signing and verification over
 * Z_q[X]/(X^256 + 1), q = 8380417, for the four parameter sets of dilithium_params_init.
 *
 * Arithmetic: ring products go through a number theoretic transform whose output order
 * is the one the matrix expansion produces (slot k holds the value at 1753^(2 brv8(k) + 1)).
 * The transforms multiply by their roots through precomputed quotients (s_mul_root), the
 * pointwise products are Montgomery reductions (R = 2^32), and sums are left unreduced
 * between the steps, within the bounds each function states; every value is brought to
 * [0, q) before it is rounded, compared, checked against a norm or packed, so the bytes are
 * those of plain modular arithmetic. The arithmetic, rounding, norm checks and hints do not branch
 * on secret values; what stays data-dependent is what the scheme itself does: rejection
 * sampling, the attempts of signing and the positions of the challenge. Those decisions,
 * the matrix seed, the challenge and the signature are public, and each is marked so for
 * the constant-time test where it becomes so (QEL_CT_PUBLIC).
 *
 * Work areas: key generation and verification expand the matrix one entry at a time and
 * keep a few polynomials on the stack (some 16 KiB at most). Signing reuses the matrix
 * in every attempt, so its area (about 70 KiB) is allocated once per call; the part that
 * held secrets is wiped before it is freed, the matrix is public and is not.
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_ct_internal.h"
#include "qel_enc_dilithium.h"
#include "qel_keccak.h"
#include "qel_rand.h"

#define LOG_TAG "qel_crypto_sign_dilithium"

#define N 256
#define Q 8380417u
#define D 14
#define GAMMA1 ((Q - 1) / 16)
#define GAMMA2 ((Q - 1) / 32)
#define ALPHA (2 * GAMMA2)
#define SEEDBYTES 32
#define CRHBYTES 48
#define CHALLENGE_WEIGHT 60
#define MAX_K 6
#define MAX_L 5
#define POLT1_BYTES 288
#define POLT0_BYTES 448
#define POLZ_BYTES 640
#define POLW1_BYTES 128
#define C_BYTES (N / 8 + 8)
#define ROOT 1753u
#define QINV 4236238847u /* -q^-1 mod 2^32 */
#define INVNTT_SCALE 41978u /* 2^64 / 256 mod q: undoes n and one Montgomery factor */

typedef struct poly {
    uint32_t c[N];
} poly;

/* Signing's work area: the public matrix, and everything that is wiped. */
typedef struct sign_secrets {
    poly s1hat[MAX_L], s2hat[MAX_K], t0hat[MAX_K]; /* the private key, transformed once */
    poly y[MAX_L]; /* the mask, then z = y + c s1 in place */
    poly yhat[MAX_L];
    poly w[MAX_K]; /* A y, then r = w - c s2 in place */
    poly c, chat, tmp;
    uint8_t w1[MAX_K][N]; /* the high bits of w */
    uint8_t w1_packed[MAX_K * POLW1_BYTES];
    uint8_t h[MAX_K][N];
} sign_secrets;

typedef struct sign_work {
    poly a[MAX_K][MAX_L];
    sign_secrets s;
} sign_work;

/* Roots, each with its quotient floor(root 2^32 / q) at the same index of the _quot table.
 * The forward transform's 1753^brv8(k) for k = 1..127 sit at index k; the last layer's,
 * k = 128..255, are split by parity, even k at 128 + (k - 128) / 2 and odd k at
 * 192 + (k - 129) / 2, so that neighbouring groups of that layer read neighbouring roots. The inverse's -1753^brv8(k) for k = 255..2 (index 0..253, in the order used) are
 * split alike over its first layer (index 0..127: the even places first). The inverse's
 * last layer multiplies by INVNTT_SCALE and by INVNTT_SCALE -1753^brv8(1). */
static uint32_t s_zetas[N], s_zetas_quot[N];
static uint32_t s_zetas_inv[N], s_zetas_inv_quot[N];
static uint32_t s_invntt_last;
static pthread_once_t s_zetas_once = PTHREAD_ONCE_INIT;

static unsigned s_brv8(unsigned k)
{
    unsigned r = 0;
    for (int i = 0; i < 8; i++)
        r |= ((k >> i) & 1u) << (7 - i);
    return r;
}

static void s_zetas_compute(void)
{
    uint64_t pow[N];
    uint32_t fwd[N], inv[N];
    pow[0] = 1;
    for (unsigned i = 1; i < N; i++)
        pow[i] = pow[i - 1] * ROOT % Q;
    for (unsigned k = 0; k < N; k++) {
        uint64_t z = pow[s_brv8(k)];
        fwd[k] = (uint32_t)z;
        inv[N - 1 - k] = (uint32_t)(Q - z);
    }
    for (unsigned k = 0; k < N; k++) {
        const unsigned half = k % (N / 2), split = 2 * (half % (N / 4)) + half / (N / 4);
        s_zetas[k] = k < N / 2 ? fwd[k] : fwd[N / 2 + split];
        s_zetas_inv[k] = k < N / 2 ? inv[split] : inv[k];
        s_zetas_quot[k] = (uint32_t)(((uint64_t)s_zetas[k] << 32) / Q);
        s_zetas_inv_quot[k] = (uint32_t)(((uint64_t)s_zetas_inv[k] << 32) / Q);
    }
    s_invntt_last = (uint32_t)(INVNTT_SCALE * (Q - pow[s_brv8(1)]) % Q);
}

/* a 2^-32 mod q, in [0, 2q), for a < q 2^32. */
static inline uint32_t s_mont(uint64_t a)
{
    uint32_t t = (uint32_t)a * QINV;
    return (uint32_t)((a + (uint64_t)t * Q) >> 32);
}

/* [0, 2q) to [0, q). */
static inline uint32_t s_freeze2q(uint32_t a)
{
    a -= Q;
    return a + ((uint32_t)((int32_t)a >> 31) & Q);
}

/*
 * zeta v mod q in [0, 2q), for v below 2^32 and zeta below q, given quot = floor(zeta 2^32 / q)
 * (Shoup's method). quot v / 2^32 falls short of zeta v / q by less than one and its floor
 * by less than two, so zeta v less q times that floor lies in [0, 2q) and the difference of
 * the low words is exact. Two products and one by the constant q, which is a few shifts,
 * where a Montgomery reduction after the product takes three.
 */
static inline uint32_t s_mul_root(uint32_t v, uint32_t zeta, uint32_t quot)
{
    const uint32_t approx = (uint32_t)(((uint64_t)v * quot) >> 32);
    return v * zeta - approx * Q;
}

/* u + t and u - t (plus 2q) for t = zeta v below 2q. */
#define NTT_BUTTERFLY(u, v, zeta, quot)                                                                                \
    do {                                                                                                               \
        uint32_t t_ = s_mul_root((v), (zeta), (quot));                                                                 \
        (v) = (u) + 2 * Q - t_;                                                                                        \
        (u) += t_;                                                                                                     \
    } while (0)

/*
 * Two layers in one pass: butterflies between entries len apart, the group starting at
 * 2 len g taking the root at first + g, then between entries len / 2 apart, with the roots
 * at 2 first + 2 g and 2 first + 2 g + 1 for the two halves of that group. len is a
 * constant where this is called, so that the loops unroll and vectorise without a check
 * that the quarters overlap.
 */
static inline void s_ntt_layers2(uint32_t *a, unsigned len, unsigned first)
{
    const unsigned h = len / 2;
    const uint32_t *z = s_zetas, *zq = s_zetas_quot;
    for (unsigned g = 0; g < N / (2 * len); g++) {
        const unsigned k = first + g, k0 = 2 * first + 2 * g, k1 = k0 + 1;
        uint32_t *x = a + 2 * len * g;
        for (unsigned j = 0; j < h; j++) {
            uint32_t x0 = x[j], x1 = x[j + h], x2 = x[j + len], x3 = x[j + len + h];
            NTT_BUTTERFLY(x0, x2, z[k], zq[k]);
            NTT_BUTTERFLY(x1, x3, z[k], zq[k]);
            NTT_BUTTERFLY(x0, x1, z[k0], zq[k0]);
            NTT_BUTTERFLY(x2, x3, z[k1], zq[k1]);
            x[j] = x0, x[j + h] = x1, x[j + len] = x2, x[j + len + h] = x3;
        }
    }
}

/* Entries below 2q in, below 18q out (each layer adds less than 2q), in the transform's
 * order. The layers go two at a time; the last two, whose groups are too short for a loop,
 * four entries at a time. */
static void s_ntt(poly *p)
{
    uint32_t *a = p->c;
    s_ntt_layers2(a, 128, 1);
    s_ntt_layers2(a, 32, 4);
    s_ntt_layers2(a, 8, 16);
    for (unsigned g = 0; g < N / 4; g++) {
        const uint32_t *z = s_zetas, *zq = s_zetas_quot;
        uint32_t *x = a + 4 * g;
        uint32_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
        NTT_BUTTERFLY(x0, x2, z[64 + g], zq[64 + g]);
        NTT_BUTTERFLY(x1, x3, z[64 + g], zq[64 + g]);
        NTT_BUTTERFLY(x0, x1, z[128 + g], zq[128 + g]);
        NTT_BUTTERFLY(x2, x3, z[192 + g], zq[192 + g]);
        x[0] = x0, x[1] = x1, x[2] = x2, x[3] = x3;
    }
}

_Static_assert(512ull * Q < (1ull << 32), "the inverse transform's sums fit 32 bits");

/* t + u, and zeta (t - u) (plus bound, which exceeds u) reduced below 2q. */
#define INVNTT_BUTTERFLY(t, u, zeta, quot, bound)                                                                      \
    do {                                                                                                               \
        uint32_t t_ = (t);                                                                                             \
        (t) = t_ + (u);                                                                                                \
        (u) = s_mul_root(t_ + (bound) - (u), (zeta), (quot));                                                          \
    } while (0)

/* Two layers of the inverse in one pass, len and 2 len, each group of 4 len entries taking
 * the roots at first + 2 g and first + 2 g + 1 in the first and the root at first +
 * N / (2 len) + g in the second; bound is that of every entry before the first. */
static inline void s_invntt_layers2(uint32_t *a, unsigned len, unsigned first, uint32_t bound)
{
    const uint32_t *z = s_zetas_inv, *zq = s_zetas_inv_quot;
    for (unsigned g = 0; g < N / (4 * len); g++) {
        const unsigned k0 = first + 2 * g, k1 = k0 + 1, k = first + N / (2 * len) + g;
        uint32_t *x = a + 4 * len * g;
        for (unsigned j = 0; j < len; j++) {
            uint32_t x0 = x[j], x1 = x[j + len], x2 = x[j + 2 * len], x3 = x[j + 3 * len];
            INVNTT_BUTTERFLY(x0, x1, z[k0], zq[k0], bound);
            INVNTT_BUTTERFLY(x2, x3, z[k1], zq[k1], bound);
            INVNTT_BUTTERFLY(x0, x2, z[k], zq[k], 2 * bound);
            INVNTT_BUTTERFLY(x1, x3, z[k], zq[k], 2 * bound);
            x[j] = x0, x[j + len] = x1, x[j + 2 * len] = x2, x[j + 3 * len] = x3;
        }
    }
}

/*
 * Back to coefficients, times 2^32 to undo the Montgomery factor of one pointwise product.
 * Entries below 2q in, below 2q out. Sums double their bound at each layer (`bound` is
 * that of every entry before a layer) and stay below 512q, which fits 32 bits, so none is
 * reduced; the last layer also applies n^-1 and the factor 2^32. The layers go two at a
 * time, the first two four entries at a time.
 */
static void s_invntt(poly *p)
{
    uint32_t *a = p->c;
    for (unsigned g = 0; g < N / 4; g++) {
        const uint32_t *z = s_zetas_inv, *zq = s_zetas_inv_quot;
        uint32_t *x = a + 4 * g;
        uint32_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
        INVNTT_BUTTERFLY(x0, x1, z[g], zq[g], 2 * Q);
        INVNTT_BUTTERFLY(x2, x3, z[64 + g], zq[64 + g], 2 * Q);
        INVNTT_BUTTERFLY(x0, x2, z[128 + g], zq[128 + g], 4 * Q);
        INVNTT_BUTTERFLY(x1, x3, z[128 + g], zq[128 + g], 4 * Q);
        x[0] = x0, x[1] = x1, x[2] = x2, x[3] = x3;
    }
    s_invntt_layers2(a, 4, 192, 8 * Q);
    s_invntt_layers2(a, 16, 240, 32 * Q);
    const uint64_t scale = INVNTT_SCALE, last = s_invntt_last;
    const uint32_t *z = s_zetas_inv, *zq = s_zetas_inv_quot;
    for (unsigned j = 0; j < N / 4; j++) {
        uint32_t x0 = a[j], x1 = a[j + N / 4], x2 = a[j + N / 2], x3 = a[j + 3 * N / 4];
        INVNTT_BUTTERFLY(x0, x1, z[252], zq[252], 128 * Q);
        INVNTT_BUTTERFLY(x2, x3, z[253], zq[253], 128 * Q);
        a[j] = s_mont(scale * (x0 + x2));
        a[j + N / 4] = s_mont(scale * (x1 + x3));
        a[j + N / 2] = s_mont(last * (x0 + 256 * Q - x2));
        a[j + 3 * N / 4] = s_mont(last * (x1 + 256 * Q - x3));
    }
}

/* acc += a o b, unreduced. s_mont takes sums below q 2^32 (about 512 q^2): a row adds at
 * most l = 5 products of a matrix entry (below q) and a transformed entry (below 18q), 90
 * q^2. */
static void s_product_add(uint64_t acc[N], const poly *a, const poly *b)
{
    for (unsigned i = 0; i < N; i++)
        acc[i] += (uint64_t)a->c[i] * b->c[i];
}

/* out = the coefficients of the product whose transformed sums are in acc, in [0, q). */
static void s_product_finish(poly *out, const uint64_t acc[N])
{
    for (unsigned i = 0; i < N; i++)
        out->c[i] = s_mont(acc[i]);
    s_invntt(out);
    for (unsigned i = 0; i < N; i++)
        out->c[i] = s_freeze2q(out->c[i]);
}

/* out = c v in [0, q), both given transformed (entries below 18q: the product is below
 * 324 q^2). */
static void s_challenge_product(poly *out, const poly *chat, const poly *vhat)
{
    for (unsigned i = 0; i < N; i++)
        out->c[i] = s_mont((uint64_t)chat->c[i] * vhat->c[i]);
    s_invntt(out);
    for (unsigned i = 0; i < N; i++)
        out->c[i] = s_freeze2q(out->c[i]);
}

/* 1 when the centred representative of a (in [0, q)) is at least bound in size. */
static inline uint32_t s_exceeds(uint32_t a, uint32_t bound)
{
    int32_t upper = (int32_t)((Q - 1) / 2) - (int32_t)a; /* negative for the upper half */
    int32_t v = (int32_t)a - (int32_t)(Q & (uint32_t)(upper >> 31));
    int32_t mag = (v ^ (v >> 31)) - (v >> 31);
    return (uint32_t)((int32_t)bound - 1 - mag) >> 31;
}

static uint32_t s_vec_exceeds(const poly *v, unsigned count, uint32_t bound)
{
    uint32_t any = 0;
    for (unsigned i = 0; i < count; i++)
        for (unsigned j = 0; j < N; j++)
            any |= s_exceeds(v[i].c[j], bound);
    return any;
}

/*
 * a (in [0, q)) = r1 ALPHA + r0 with r0 in (-ALPHA/2, ALPHA/2]; the border case a - r0 =
 * q - 1 folds to r1 = 0 and r0 - 1. Returns r1 (0..15) and r0 through r0_out.
 */
static inline uint32_t s_decompose(uint32_t a, int32_t *r0_out)
{
    uint32_t r1 = (a + ALPHA / 2 - 1) / ALPHA;
    uint32_t wrap = r1 >> 4; /* r1 = 16 only on the border */
    *r0_out = (int32_t)a - (int32_t)(r1 * ALPHA) - (int32_t)wrap;
    return r1 & 15;
}

static inline uint32_t s_high_bits(uint32_t a)
{
    int32_t r0;
    return s_decompose(a, &r0);
}

static inline uint32_t s_use_hint(uint32_t a, uint32_t hint)
{
    int32_t r0;
    uint32_t r1 = s_decompose(a, &r0);
    uint32_t up = (uint32_t)(-r0) >> 31; /* r0 > 0 */
    return (r1 + (hint & up) - (hint & (up ^ 1))) & 15;
}

/*
 * Little-endian bit packing of N values of the given width (3, 4, 9, 14 or 20). The values
 * go by groups that fill whole bytes: `per` values in `bytes` bytes, at most nine, the
 * first eight of them held in one 64-bit word. Every width is a constant where these are
 * called, so the loops over a group unroll.
 */
#define GROUP_VALUES(bits) ((bits) & 1 ? 8u : (bits) & 2 ? 4u : (bits) & 4 ? 2u : 1u)

/* offset 0: the values as they are; otherwise offset - value mod q, for values in [0, q). */
static inline void s_pack_values(uint8_t *out, const uint32_t *v, unsigned bits, uint32_t offset)
{
    const unsigned per = GROUP_VALUES(bits), bytes = bits * per / 8;
    for (unsigned g = 0; g < N / per; g++, v += per, out += bytes) {
        uint64_t lo = 0;
        uint32_t hi = 0;
        for (unsigned k = 0; k < per; k++) {
            unsigned shift = k * bits;
            uint32_t x = offset ? s_freeze2q(offset + Q - v[k]) : v[k];
            lo |= (uint64_t)x << shift;
            if (shift + bits > 64)
                hi |= x >> (64 - shift);
        }
        for (unsigned b = 0; b < bytes && b < 8; b++)
            out[b] = (uint8_t)(lo >> (8 * b));
        if (bytes > 8)
            out[8] = (uint8_t)hi;
    }
}

static inline void s_pack_bits(uint8_t *out, const uint32_t *v, unsigned bits) { s_pack_values(out, v, bits, 0); }

static inline void s_unpack_bits(uint32_t *v, const uint8_t *in, unsigned bits)
{
    const unsigned per = GROUP_VALUES(bits), bytes = bits * per / 8;
    const uint32_t mask = (1u << bits) - 1;
    for (unsigned g = 0; g < N / per; g++, v += per, in += bytes) {
        uint64_t lo = 0;
        for (unsigned b = 0; b < bytes && b < 8; b++)
            lo |= (uint64_t)in[b] << (8 * b);
        const uint32_t hi = bytes > 8 ? in[8] : 0;
        for (unsigned k = 0; k < per; k++) {
            unsigned shift = k * bits;
            uint32_t x = (uint32_t)(lo >> shift);
            if (shift + bits > 64)
                x |= hi << (64 - shift);
            v[k] = x & mask;
        }
    }
}

/* Stored value = offset - x (mod q) for the centred signed fields. */
static void s_pack_offset(uint8_t *out, const poly *p, uint32_t offset, unsigned bits)
{
    s_pack_values(out, p->c, bits, offset);
}

/* Any stored value below 2^bits gives a residue in [0, q) (offset + q - v lies in (0, 2q)). */
static void s_unpack_offset(poly *p, const uint8_t *in, uint32_t offset, unsigned bits)
{
    s_unpack_bits(p->c, in, bits);
    for (unsigned i = 0; i < N; i++)
        p->c[i] = s_freeze2q(offset + Q - p->c[i]);
}

static unsigned s_eta_bits(const dilithium_param_t *p) { return p->eta <= 3 ? 3 : 4; }
static size_t s_eta_bytes(const dilithium_param_t *p) { return (size_t)s_eta_bits(p) * N / 8; }

static void s_shake_start(qel_keccak_sponge *s, size_t rate, const uint8_t *seed, size_t seed_size,
                          const uint8_t *tail, size_t tail_size)
{
    qel_keccak_init(s, rate, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(s, seed, seed_size);
    qel_keccak_absorb(s, tail, tail_size);
}

static inline uint32_t s_load32(const uint8_t *b)
{
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

/*
 * Appends the 23-bit little-endian words of buf (len a multiple of 12) that are below q
 * to out, which holds count coefficients so far; returns the new count. Four words at a
 * time come out of three 32-bit loads and are written, while the free places hold four
 * per group. Almost every group is accepted whole and advances the count by four; the
 * rare group with a word at or above q (the words are public) advances it word by word,
 * each written word overwritten by the next where it is refused. The last places, fewer
 * than four, are filled one word at a time.
 */
#if defined(__SSE2__) || defined(__ARM_NEON)
typedef int32_t uniform_lanes __attribute__((vector_size(16)));
typedef uint64_t uniform_halves __attribute__((vector_size(16)));

/* Where the compiler has a vector unit: eight words at a time in two vectors while eight
 * places are free and the last word's 32-bit load stays inside the buffer; the group is
 * written, and counted whole where every word is below q, word by word otherwise. Returns
 * how far into buf it got. */
static const uint8_t *s_take_uniform8(poly *out, unsigned *count, const uint8_t *b, const uint8_t *end)
{
    const uniform_lanes mask = {0x7FFFFF, 0x7FFFFF, 0x7FFFFF, 0x7FFFFF}, q = {Q, Q, Q, Q};
    for (; end - b >= 25 && N - *count >= 8; b += 24) {
        const uniform_lanes lo = (uniform_lanes){(int32_t)s_load32(b), (int32_t)s_load32(b + 3),
                                                 (int32_t)s_load32(b + 6), (int32_t)s_load32(b + 9)} &
                                 mask;
        const uniform_lanes hi = (uniform_lanes){(int32_t)s_load32(b + 12), (int32_t)s_load32(b + 15),
                                                 (int32_t)s_load32(b + 18), (int32_t)s_load32(b + 21)} &
                                 mask;
        uint32_t *const at = out->c + *count;
        memcpy(at, &lo, sizeof(lo));
        memcpy(at + 4, &hi, sizeof(hi));
        const uniform_halves below = (uniform_halves)((lo < q) & (hi < q));
        if ((below[0] & below[1]) == ~(uint64_t)0) {
            *count += 8;
            continue;
        }
        uint32_t t[8];
        memcpy(t, at, sizeof(t));
        for (int k = 0; k < 8; k++) {
            out->c[*count] = t[k];
            *count += t[k] < Q;
        }
    }
    return b;
}
#endif

static unsigned s_take_uniform(poly *out, unsigned count, const uint8_t *buf, size_t len)
{
    const uint8_t *b = buf, *const end = buf + len;
#if defined(__SSE2__) || defined(__ARM_NEON)
    b = s_take_uniform8(out, &count, b, end);
#endif
    for (;;) {
        size_t groups = (size_t)(end - b) / 12;
        if (groups > (N - count) / 4)
            groups = (N - count) / 4;
        if (!groups)
            break;
        for (const uint8_t *stop = b + 12 * groups; b < stop; b += 12) {
            const uint32_t w0 = s_load32(b), w1 = s_load32(b + 4), w2 = s_load32(b + 8);
            const uint32_t t[4] = {w0 & 0x7FFFFF, (w0 >> 24 | w1 << 8) & 0x7FFFFF, (w1 >> 16 | w2 << 16) & 0x7FFFFF,
                                   (w2 >> 8) & 0x7FFFFF};
            uint32_t *const at = out->c + count;
            at[0] = t[0], at[1] = t[1], at[2] = t[2], at[3] = t[3];
            if (((t[0] - Q) & (t[1] - Q) & (t[2] - Q) & (t[3] - Q)) >> 31) {
                count += 4;
                continue;
            }
            for (int k = 0; k < 4; k++) {
                out->c[count] = t[k];
                count += t[k] < Q;
            }
        }
    }
    for (; b < end && count < N; b += 3) {
        const uint32_t t = ((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16) & 0x7FFFFF;
        if (t < Q)
            out->c[count++] = t;
    }
    return count;
}

/* Blocks of SHAKE-128 squeezed for a matrix entry at first: 280 words, of which 256 are
 * below q unless more than 24 are not (each is with odds of about 1/1000). */
#define ENTRY_BLOCKS 5

/*
 * Entries first .. first + count - 1 (count 1 to 3) of the matrix with l columns, in row
 * order: entry (i, j) is SHAKE-128(rho || i + 16 j), already in the transformed domain.
 * The entries' sponges are squeezed together, beside the job extra (NULL: none) in the
 * lane after them when count is below 3; an entry that needs more than the first blocks
 * takes one more block at a time. The rate is a multiple of three, so no word straddles
 * two blocks.
 */
static void s_expand_entries(poly *const out[3], const uint8_t rho[SEEDBYTES], unsigned l, unsigned first,
                             unsigned count, const qel_keccak_job *extra)
{
    qel_keccak_sponge s[3], seeded;
    uint8_t buf[3][ENTRY_BLOCKS * QEL_SHAKE128_RATE], nonce[3];
    qel_keccak_init(&seeded, QEL_SHAKE128_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(&seeded, rho, SEEDBYTES);
    qel_keccak_job jobs[3] = {{NULL, NULL, 0, NULL, 0}, {NULL, NULL, 0, NULL, 0}, {NULL, NULL, 0, NULL, 0}};
    for (unsigned m = 0; m < count; m++) {
        const unsigned e = first + m;
        nonce[m] = (uint8_t)(e / l + ((e % l) << 4));
        s[m] = seeded;
        jobs[m] = (qel_keccak_job){&s[m], &nonce[m], 1, buf[m], sizeof(buf[0])};
    }
    if (count < 3 && extra)
        jobs[count] = *extra;
    qel_keccak_run_x3(jobs);
    for (unsigned m = 0; m < count; m++) {
        unsigned ctr = s_take_uniform(out[m], 0, buf[m], sizeof(buf[0]));
        while (ctr < N) {
            qel_keccak_squeeze(&s[m], buf[m], QEL_SHAKE128_RATE);
            ctr = s_take_uniform(out[m], ctr, buf[m], QEL_SHAKE128_RATE);
        }
    }
}

/*
 * The matrix entries in row order, expanded three at a time as they are asked for, and
 * beside them, where one is given, a digest job (absorb, then squeeze) in a spare lane: in
 * the last group when the entries leave one short, or in the third lane of the first
 * groups, two entries each, when the digest's permutations fill those lanes without
 * leaving another short group. Each share of the digest is at most ENTRY_BLOCKS whole
 * blocks, so that it ends with the entries beside it; s_matrix_finish_digest does what is
 * left.
 */
typedef struct matrix_stream {
    const uint8_t *rho;
    unsigned l, total, next, have, used;
    qel_keccak_job digest; /* what is left of it; no sponge once it is done */
    int digest_first;
    poly entry[3];
} matrix_stream;

static void s_matrix_start(matrix_stream *m, const uint8_t rho[SEEDBYTES], const dilithium_param_t *p,
                           const qel_keccak_job *digest)
{
    m->rho = rho;
    m->l = p->l;
    m->total = p->k * p->l;
    m->next = m->have = m->used = 0;
    m->digest = digest ? *digest : (qel_keccak_job){NULL, NULL, 0, NULL, 0};
    m->digest_first = 0;
    if (digest) {
        const size_t permutations = digest->in_len / digest->sponge->rate + 1;
        const size_t lanes = (permutations + ENTRY_BLOCKS - 1) / ENTRY_BLOCKS;
        m->digest_first = m->total % 3 == 0 && (m->total + lanes) % 3 == 0;
    }
}

static const poly *s_matrix_next(matrix_stream *m)
{
    if (m->used == m->have) {
        poly *const out[3] = {&m->entry[0], &m->entry[1], &m->entry[2]};
        const unsigned left = m->total - m->next;
        m->have = left < 3 ? left : 3;
        qel_keccak_job share, *extra = NULL;
        if (m->digest.sponge && m->digest.sponge->pos == 0 && (m->digest_first || left < 3)) {
            const size_t most = ENTRY_BLOCKS * m->digest.sponge->rate;
            share = m->digest;
            if (m->digest.in_len >= most) {
                share.in_len = most;
                share.out_len = 0;
                m->digest.in = (const uint8_t *)m->digest.in + most;
                m->digest.in_len -= most;
            } else {
                m->digest.sponge = NULL;
            }
            extra = &share;
            if (m->have == 3)
                m->have = 2;
        }
        s_expand_entries(out, m->rho, m->l, m->next, m->have, extra);
        m->next += m->have;
        m->used = 0;
    }
    return &m->entry[m->used++];
}

/* Absorbs and squeezes what the lanes left of the digest job. */
static void s_matrix_finish_digest(matrix_stream *m)
{
    if (!m->digest.sponge)
        return;
    qel_keccak_absorb(m->digest.sponge, m->digest.in, m->digest.in_len);
    qel_keccak_squeeze(m->digest.sponge, m->digest.out, m->digest.out_len);
    m->digest.sponge = NULL;
}

/* 1 when v <= limit (both below 2^31). */
static inline uint32_t s_at_most(uint32_t v, uint32_t limit) { return (limit - v) >> 31 ^ 1; }

/*
 * Appends value - offset (mod q) for each of a and b that is at most limit, in this order,
 * to out (count values so far, at most N). While two more fit, both are written and the
 * count advances by their acceptance, without a branch on them; a written value that is
 * not accepted is overwritten by the next one.
 */
static inline unsigned s_take_two(poly *out, unsigned count, uint32_t a, uint32_t b, uint32_t limit, uint32_t offset)
{
    /* Which candidates are rejected tells nothing of the values kept. */
    uint32_t take = s_at_most(a, limit) | s_at_most(b, limit) << 1;
    QEL_CT_PUBLIC(&take, sizeof(take));
    if (count + 2 <= N) {
        out->c[count] = s_freeze2q(Q + offset - a);
        count += take & 1;
        out->c[count] = s_freeze2q(Q + offset - b);
        return count + (take >> 1);
    }
    if (count < N && (take & 1))
        out->c[count++] = s_freeze2q(Q + offset - a);
    if (count < N && (take >> 1))
        out->c[count++] = s_freeze2q(Q + offset - b);
    return count;
}

/* Coefficients in [-eta, eta] from SHAKE-256(seed || nonce), two candidates a byte. */
static void s_sample_eta(poly *out, const dilithium_param_t *p, const uint8_t seed[SEEDBYTES], uint8_t nonce)
{
    qel_keccak_sponge s;
    s_shake_start(&s, QEL_SHAKE256_RATE, seed, SEEDBYTES, &nonce, 1);
    const uint32_t low_mask = p->eta <= 3 ? 7u : 15u, high_shift = p->eta <= 3 ? 5 : 4, eta = p->eta;
    uint8_t buf[QEL_SHAKE256_RATE];
    unsigned ctr = 0;
    while (ctr < N) {
        qel_keccak_squeeze(&s, buf, sizeof(buf));
        for (size_t pos = 0; pos < sizeof(buf) && ctr < N; pos++)
            ctr = s_take_two(out, ctr, buf[pos] & low_mask, (uint32_t)buf[pos] >> high_shift, 2 * eta, eta);
    }
    explicit_bzero(buf, sizeof(buf));
    explicit_bzero(&s, sizeof(s));
}

/*
 * Mask polynomial from SHAKE-256(key || mu || nonce). The stream is consumed as five
 * blocks first and then block by block, five bytes at a time inside each, so a block's
 * tail that cannot hold five more bytes is skipped, as the published sampler does.
 */
static void s_sample_mask(poly *out, const uint8_t keymu[SEEDBYTES + CRHBYTES], uint16_t nonce)
{
    const uint8_t le[2] = {(uint8_t)nonce, (uint8_t)(nonce >> 8)};
    qel_keccak_sponge s;
    s_shake_start(&s, QEL_SHAKE256_RATE, keymu, SEEDBYTES + CRHBYTES, le, sizeof(le));
    uint8_t buf[5 * QEL_SHAKE256_RATE];
    size_t len = sizeof(buf);
    unsigned ctr = 0;
    qel_keccak_squeeze(&s, buf, len);
    for (;;) {
        for (size_t pos = 0; ctr < N && pos + 5 <= len; pos += 5) {
            uint32_t t0 = ((uint32_t)buf[pos] | (uint32_t)buf[pos + 1] << 8 | (uint32_t)buf[pos + 2] << 16) & 0xFFFFF;
            uint32_t t1 = (uint32_t)buf[pos + 2] >> 4 | (uint32_t)buf[pos + 3] << 4 | (uint32_t)buf[pos + 4] << 12;
            ctr = s_take_two(out, ctr, t0, t1, 2 * GAMMA1 - 2, GAMMA1 - 1);
        }
        if (ctr >= N)
            break;
        len = QEL_SHAKE256_RATE;
        qel_keccak_squeeze(&s, buf, len);
    }
    explicit_bzero(buf, sizeof(buf));
    explicit_bzero(&s, sizeof(s));
}

/* Challenge with 60 coefficients of +1 or -1 from SHAKE-256(mu || packed w1): eight bytes
 * of signs, then one byte per position, each taken from whole squeezed blocks. */
static void s_challenge(poly *c, const uint8_t mu[CRHBYTES], const uint8_t *w1, size_t w1_size)
{
    qel_keccak_sponge s;
    s_shake_start(&s, QEL_SHAKE256_RATE, mu, CRHBYTES, w1, w1_size);
    uint8_t buf[QEL_SHAKE256_RATE];
    qel_keccak_squeeze(&s, buf, sizeof(buf));
    QEL_CT_PUBLIC(buf, sizeof(buf)); /* the signature carries the challenge it makes */
    uint64_t signs = 0;
    for (int i = 0; i < 8; i++)
        signs |= (uint64_t)buf[i] << (8 * i);
    size_t pos = 8;
    memset(c, 0, sizeof(*c));
    for (unsigned i = N - CHALLENGE_WEIGHT; i < N; i++) {
        uint8_t b;
        do {
            if (pos == sizeof(buf)) {
                qel_keccak_squeeze(&s, buf, sizeof(buf));
                QEL_CT_PUBLIC(buf, sizeof(buf));
                pos = 0;
            }
            b = buf[pos++];
        } while (b > i);
        c->c[i] = c->c[b];
        c->c[b] = (signs & 1) ? Q - 1 : 1;
        signs >>= 1;
    }
}

static size_t s_t0_offset(const dilithium_param_t *p)
{
    return 2 * SEEDBYTES + CRHBYTES + (p->l + p->k) * s_eta_bytes(p);
}

static void s_pack_sig(uint8_t *sig, const dilithium_param_t *p, const poly *z, const uint8_t h[][N], const poly *c)
{
    for (unsigned i = 0; i < p->l; i++)
        s_pack_offset(sig + i * POLZ_BYTES, &z[i], GAMMA1 - 1, 20);
    uint8_t *hp = sig + p->l * POLZ_BYTES;
    unsigned k = 0;
    memset(hp, 0, p->omega + p->k);
    for (unsigned i = 0; i < p->k; i++) {
        for (unsigned j = 0; j < N; j++)
            if (h[i][j])
                hp[k++] = (uint8_t)j;
        hp[p->omega + i] = (uint8_t)k;
    }
    uint8_t *cp = hp + p->omega + p->k;
    uint64_t signs = 0;
    unsigned bit = 0;
    for (unsigned i = 0; i < N / 8; i++) {
        cp[i] = 0;
        for (unsigned j = 0; j < 8; j++) {
            uint32_t v = c->c[8 * i + j];
            if (v) {
                cp[i] |= (uint8_t)(1u << j);
                if (v == Q - 1)
                    signs |= (uint64_t)1 << bit;
                bit++;
            }
        }
    }
    for (int i = 0; i < 8; i++)
        cp[N / 8 + i] = (uint8_t)(signs >> (8 * i));
}

/* Strict decoding: 0, or 1 for any encoding a signer would never produce. */
static int s_unpack_sig(const uint8_t *sig, const dilithium_param_t *p, poly *z, uint8_t h[][N], poly *c)
{
    for (unsigned i = 0; i < p->l; i++)
        s_unpack_offset(&z[i], sig + i * POLZ_BYTES, GAMMA1 - 1, 20);
    const uint8_t *hp = sig + p->l * POLZ_BYTES;
    unsigned k = 0;
    for (unsigned i = 0; i < p->k; i++) {
        memset(h[i], 0, N);
        unsigned end = hp[p->omega + i];
        if (end < k || end > p->omega)
            return 1;
        for (unsigned j = k; j < end; j++) {
            if (j > k && hp[j] <= hp[j - 1])
                return 1;
            h[i][hp[j]] = 1;
        }
        k = end;
    }
    for (unsigned j = k; j < p->omega; j++)
        if (hp[j])
            return 1;
    const uint8_t *cp = hp + p->omega + p->k;
    uint64_t signs = 0;
    for (int i = 0; i < 8; i++)
        signs |= (uint64_t)cp[N / 8 + i] << (8 * i);
    if (signs >> CHALLENGE_WEIGHT)
        return 1;
    memset(c, 0, sizeof(*c));
    for (unsigned i = 0; i < N / 8; i++)
        for (unsigned j = 0; j < 8; j++)
            if ((cp[i] >> j) & 1) {
                c->c[8 * i + j] = (signs & 1) ? Q - 1 : 1;
                signs >>= 1;
            }
    return 0;
}

static void s_crh(uint8_t out[CRHBYTES], const uint8_t *a, size_t a_len, const uint8_t *b, size_t b_len)
{
    qel_keccak_sponge s;
    s_shake_start(&s, QEL_SHAKE256_RATE, a, a_len, b, b_len);
    qel_keccak_squeeze(&s, out, CRHBYTES);
}

static void s_keypair_from_seed(const dilithium_param_t *p, uint8_t *pk, uint8_t *sk, const uint8_t seed[SEEDBYTES])
{
    uint8_t buf[3 * SEEDBYTES];
    qel_shake256(buf, sizeof(buf), seed, SEEDBYTES);
    const uint8_t *rho = buf, *rhoprime = buf + SEEDBYTES, *key = buf + 2 * SEEDBYTES;
    QEL_CT_PUBLIC(buf, SEEDBYTES); /* the public key carries rho */
    const size_t eta_bytes = s_eta_bytes(p);
    uint8_t *s1_out = sk + 2 * SEEDBYTES + CRHBYTES, *s2_out = s1_out + p->l * eta_bytes;
    uint8_t *t0_out = sk + s_t0_offset(p);
    poly s1hat[MAX_L], s2, t;
    uint64_t acc[N];
    matrix_stream matrix;
    for (unsigned i = 0; i < p->l; i++) {
        s_sample_eta(&s1hat[i], p, rhoprime, (uint8_t)i);
        s_pack_offset(s1_out + i * eta_bytes, &s1hat[i], p->eta, s_eta_bits(p));
        s_ntt(&s1hat[i]);
    }
    memcpy(pk, rho, SEEDBYTES);
    s_matrix_start(&matrix, rho, p, NULL);
    for (unsigned i = 0; i < p->k; i++) {
        memset(acc, 0, sizeof(acc));
        for (unsigned j = 0; j < p->l; j++)
            s_product_add(acc, s_matrix_next(&matrix), &s1hat[j]);
        s_product_finish(&t, acc);
        s_sample_eta(&s2, p, rhoprime, (uint8_t)(p->l + i));
        s_pack_offset(s2_out + i * eta_bytes, &s2, p->eta, s_eta_bits(p));
        uint32_t t1[N];
        for (unsigned j = 0; j < N; j++) {
            uint32_t v = s_freeze2q(t.c[j] + s2.c[j]);
            t1[j] = (v + (1u << (D - 1)) - 1) >> D;
            t.c[j] = s_freeze2q(v + Q - (t1[j] << D)); /* t0 */
        }
        s_pack_bits(pk + SEEDBYTES + i * POLT1_BYTES, t1, 9);
        s_pack_offset(t0_out + i * POLT0_BYTES, &t, 1u << (D - 1), D);
    }
    QEL_CT_PUBLIC(pk, p->public_key_bytes);
    memcpy(sk, rho, SEEDBYTES);
    memcpy(sk + SEEDBYTES, key, SEEDBYTES);
    s_crh(sk + 2 * SEEDBYTES, pk, p->public_key_bytes, NULL, 0);
    explicit_bzero(buf, sizeof(buf));
    explicit_bzero(s1hat, sizeof(s1hat));
    explicit_bzero(&s2, sizeof(s2));
    explicit_bzero(&t, sizeof(t));
    explicit_bzero(acc, sizeof(acc));
}

/*
 * Deterministic signing. 0, or -1 when the mask counter would wrap: a signer with a sound
 * key needs a handful of attempts, so only a corrupt private key gets there.
 */
static int s_sign(sign_work *w, const dilithium_param_t *p, uint8_t *sig, const uint8_t *msg, size_t msg_size,
                  const uint8_t *sk)
{
    sign_secrets *sec = &w->s;
    const uint8_t *rho = sk, *tr = sk + 2 * SEEDBYTES;
    QEL_CT_PUBLIC(rho, SEEDBYTES); /* the key's copy of the public key's seed */
    uint8_t keymu[SEEDBYTES + CRHBYTES];
    memcpy(keymu, sk + SEEDBYTES, SEEDBYTES);
    s_crh(keymu + SEEDBYTES, tr, CRHBYTES, msg, msg_size);
    const uint8_t *mu = keymu + SEEDBYTES;
    const uint8_t *at = sk + 2 * SEEDBYTES + CRHBYTES;
    for (unsigned i = 0; i < p->l; i++, at += s_eta_bytes(p)) {
        s_unpack_offset(&sec->s1hat[i], at, p->eta, s_eta_bits(p));
        s_ntt(&sec->s1hat[i]);
    }
    for (unsigned i = 0; i < p->k; i++, at += s_eta_bytes(p)) {
        s_unpack_offset(&sec->s2hat[i], at, p->eta, s_eta_bits(p));
        s_ntt(&sec->s2hat[i]);
    }
    at = sk + s_t0_offset(p);
    for (unsigned i = 0; i < p->k; i++) {
        s_unpack_offset(&sec->t0hat[i], at + i * POLT0_BYTES, 1u << (D - 1), D);
        s_ntt(&sec->t0hat[i]);
    }
    for (unsigned e = 0; e < p->k * p->l; e += 3) {
        poly *out[3];
        const unsigned count = p->k * p->l - e < 3 ? p->k * p->l - e : 3;
        for (unsigned m = 0; m < count; m++)
            out[m] = &w->a[(e + m) / p->l][(e + m) % p->l];
        s_expand_entries(out, rho, p->l, e, count, NULL);
    }
    int ret = -1;
    uint64_t acc[N];
    for (uint32_t nonce = 0; nonce + p->l <= UINT16_MAX + 1u;) {
        for (unsigned i = 0; i < p->l; i++) {
            s_sample_mask(&sec->y[i], keymu, (uint16_t)nonce++);
            sec->yhat[i] = sec->y[i];
            s_ntt(&sec->yhat[i]);
        }
        for (unsigned i = 0; i < p->k; i++) {
            memset(acc, 0, sizeof(acc));
            for (unsigned j = 0; j < p->l; j++)
                s_product_add(acc, &w->a[i][j], &sec->yhat[j]);
            s_product_finish(&sec->w[i], acc);
            uint32_t w1[N];
            for (unsigned j = 0; j < N; j++)
                sec->w1[i][j] = (uint8_t)(w1[j] = s_high_bits(sec->w[i].c[j]));
            s_pack_bits(sec->w1_packed + i * POLW1_BYTES, w1, 4);
        }
        s_challenge(&sec->c, mu, sec->w1_packed, p->k * POLW1_BYTES);
        sec->chat = sec->c;
        s_ntt(&sec->chat);
        for (unsigned i = 0; i < p->l; i++) {
            s_challenge_product(&sec->tmp, &sec->chat, &sec->s1hat[i]);
            for (unsigned j = 0; j < N; j++)
                sec->y[i].c[j] = s_freeze2q(sec->y[i].c[j] + sec->tmp.c[j]); /* z */
        }
        /* Each rejection is public as it is decided: it only says that this attempt is not the signature. */
        uint32_t reject = s_vec_exceeds(sec->y, p->l, GAMMA1 - p->beta);
        QEL_CT_PUBLIC(&reject, sizeof(reject));
        if (reject)
            continue;
        /* r = w - c s2 must keep w's high bits, with low bits inside GAMMA2 - beta. */
        for (unsigned i = 0; i < p->k && !reject; i++) {
            s_challenge_product(&sec->tmp, &sec->chat, &sec->s2hat[i]);
            for (unsigned j = 0; j < N; j++) {
                int32_t r0;
                uint32_t r = s_freeze2q(sec->w[i].c[j] + Q - sec->tmp.c[j]);
                uint32_t r1 = s_decompose(r, &r0);
                uint32_t low_mag = (uint32_t)((r0 ^ (r0 >> 31)) - (r0 >> 31));
                reject |= (GAMMA2 - p->beta - 1 - low_mag) >> 31;
                reject |= ((r1 ^ sec->w1[i][j]) + 15) >> 4;
                sec->w[i].c[j] = r;
            }
            QEL_CT_PUBLIC(&reject, sizeof(reject));
        }
        if (reject)
            continue;
        /* c t0 small, and the hint where adding it changes the high bits of r (which are w1's). */
        uint32_t ones = 0;
        for (unsigned i = 0; i < p->k && !reject; i++) {
            s_challenge_product(&sec->tmp, &sec->chat, &sec->t0hat[i]);
            reject |= s_vec_exceeds(&sec->tmp, 1, GAMMA2);
            QEL_CT_PUBLIC(&reject, sizeof(reject));
            for (unsigned j = 0; j < N; j++) {
                uint32_t moved = sec->w1[i][j] ^ s_high_bits(s_freeze2q(sec->w[i].c[j] + sec->tmp.c[j]));
                sec->h[i][j] = (uint8_t)((moved + 15) >> 4);
                ones += sec->h[i][j];
            }
        }
        reject |= (p->omega - ones) >> 31; /* more hints than the signature holds */
        QEL_CT_PUBLIC(&reject, sizeof(reject));
        if (reject)
            continue;
        /* This attempt is the signature: z and the hints are what it publishes. */
        QEL_CT_PUBLIC(sec->y, p->l * sizeof(sec->y[0]));
        QEL_CT_PUBLIC(sec->h, sizeof(sec->h));
        s_pack_sig(sig, p, sec->y, (const uint8_t(*)[N])sec->h, &sec->c);
        ret = 0;
        break;
    }
    explicit_bzero(keymu, sizeof(keymu));
    explicit_bzero(acc, sizeof(acc));
    return ret;
}

#if defined(__SSE2__) || defined(__ARM_NEON)
typedef int16_t sparse_lanes __attribute__((vector_size(16)));
#define SPARSE_VECTORS 4 /* sums held at once: 32 */
#endif

/* A challenge c (coefficients 0, 1 and q - 1) as the positions of its ones and of its
 * minus ones, each as N - p: where s_sparse_product's slices start. */
typedef struct sparse_challenge {
    uint16_t from[2][N];
    unsigned count[2];
} sparse_challenge;

static void s_sparse_start(sparse_challenge *sc, const poly *c)
{
    sc->count[0] = sc->count[1] = 0;
    for (unsigned p = 0; p < N; p++)
        if (c->c[p]) {
            const unsigned taken = c->c[p] != 1;
            sc->from[taken][sc->count[taken]++] = (uint16_t)(N - p);
        }
}

/*
 * out = c t1 over the integers, for a challenge c of CHALLENGE_WEIGHT coefficients 1 or
 * -1 and t1 below 2^9: each nonzero coefficient at p adds or takes t1 turned by p
 * (negacyclically: the entries that wrap change sign), which is the slice of -t1 || t1 that
 * starts at N - p, and the sums stay below 60 * 2^9 < 2^15. Only for public values: the
 * work follows the positions of c.
 */
static void s_sparse_product(int16_t out[N], const sparse_challenge *sc, const uint32_t t1[N])
{
    int16_t turned[2 * N];
    for (unsigned j = 0; j < N; j++) {
        turned[j] = (int16_t)(0 - (int32_t)t1[j]);
        turned[N + j] = (int16_t)t1[j];
    }
#ifdef SPARSE_VECTORS
    /* A block of sums at a time, held in vector registers over all the slices. */
    const unsigned lanes = sizeof(sparse_lanes) / sizeof(int16_t), block = SPARSE_VECTORS * lanes;
    for (unsigned b = 0; b < N; b += block) {
        sparse_lanes sum[SPARSE_VECTORS];
        memset(sum, 0, sizeof(sum));
        for (unsigned taken = 0; taken < 2; taken++)
            for (unsigned k = 0; k < sc->count[taken]; k++) {
                const int16_t *at = turned + sc->from[taken][k] + b;
                for (unsigned v = 0; v < SPARSE_VECTORS; v++) {
                    sparse_lanes x;
                    memcpy(&x, at + v * lanes, sizeof(x));
                    sum[v] = taken ? sum[v] - x : sum[v] + x;
                }
            }
        memcpy(out + b, sum, sizeof(sum));
    }
#else
    memset(out, 0, N * sizeof(out[0]));
    for (unsigned taken = 0; taken < 2; taken++)
        for (unsigned k = 0; k < sc->count[taken]; k++) {
            const int16_t *at = turned + sc->from[taken][k];
            for (unsigned j = 0; j < N; j++)
                out[j] = (int16_t)(taken ? out[j] - at[j] : out[j] + at[j]);
        }
#endif
}

/* a - 2^D v mod q in [0, q), for a in [0, q) and |v| at most 60 (2^9 - 1), as from
 * s_sparse_product: the difference plus 32q lies in (0, 2^29), and 2^23 = 2^13 - 1 mod q
 * folds its bits from 2^23 up, which leaves it below 2q. */
static inline uint32_t s_sub_shifted(uint32_t a, int16_t v)
{
    const uint32_t x = a + 32 * Q - (uint32_t)((int32_t)v * (1 << D));
    return s_freeze2q((x & ((1u << 23) - 1)) + (x >> 23) * ((1u << 13) - 1));
}

/* 0 valid, -5 bad encoding, -6 norm, -7 challenge differs. */
static int s_verify(const dilithium_param_t *p, const uint8_t *sig, const uint8_t *msg, size_t msg_size,
                    const uint8_t *pk)
{
    poly zhat[MAX_L], c, entry;
    uint32_t t1[N];
    int16_t ct1[N];
    matrix_stream matrix;
    uint8_t h[MAX_K][N], w1[MAX_K * POLW1_BYTES];
    uint64_t acc[N];
    if (s_unpack_sig(sig, p, zhat, h, &c))
        return -5;
    if (s_vec_exceeds(zhat, p->l, GAMMA1 - p->beta))
        return -6;
    /* A challenge of another weight cannot be the one recomputed below (and the sums of
     * s_sparse_product hold for this weight). */
    sparse_challenge sc;
    s_sparse_start(&sc, &c);
    if (sc.count[0] + sc.count[1] != CHALLENGE_WEIGHT)
        return -7;
    /* tr, the digest of the public key, goes beside the matrix expansion. */
    uint8_t tr[CRHBYTES], mu[CRHBYTES];
    qel_keccak_sponge digest;
    qel_keccak_init(&digest, QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    const qel_keccak_job digest_job = {&digest, pk, p->public_key_bytes, tr, CRHBYTES};
    for (unsigned i = 0; i < p->l; i++)
        s_ntt(&zhat[i]);
    s_matrix_start(&matrix, pk, p, &digest_job);
    for (unsigned i = 0; i < p->k; i++) {
        /* A z through the transform, less c t1 2^D over the integers. */
        s_unpack_bits(t1, pk + SEEDBYTES + i * POLT1_BYTES, 9);
        s_sparse_product(ct1, &sc, t1);
        memset(acc, 0, sizeof(acc));
        for (unsigned j = 0; j < p->l; j++)
            s_product_add(acc, s_matrix_next(&matrix), &zhat[j]);
        s_product_finish(&entry, acc);
        for (unsigned j = 0; j < N; j++)
            entry.c[j] = s_use_hint(s_sub_shifted(entry.c[j], ct1[j]), h[i][j]);
        s_pack_bits(w1 + i * POLW1_BYTES, entry.c, 4);
    }
    s_matrix_finish_digest(&matrix);
    s_crh(mu, tr, CRHBYTES, msg, msg_size);
    s_challenge(&entry, mu, w1, p->k * POLW1_BYTES);
    return memcmp(entry.c, c.c, sizeof(c.c)) ? -7 : 0;
}

int dilithium_crypto_sign_keypair(dilithium_public_key_t *public_key, dilithium_private_key_t *private_key,
                                  uint32_t kind, const void *seed, size_t seed_size)
{
    dilithium_param_t p;
    if (!public_key || !private_key || !dilithium_params_init(&p, kind)) {
        log_it_sanity_error();
        return -1;
    }
    pthread_once(&s_zetas_once, s_zetas_compute);
    uint8_t seedbuf[SEEDBYTES];
    if (seed && seed_size)
        qel_sha3_256(seedbuf, seed, seed_size);
    else
        randombytes(seedbuf, SEEDBYTES);
    uint8_t *pk = calloc(1, p.public_key_bytes), *sk = calloc(1, p.secret_key_bytes);
    int ret = -1;
    if (!pk || !sk) {
        log_it_alloc_error();
        free(pk);
        free(sk);
        goto done;
    }
    s_keypair_from_seed(&p, pk, sk, seedbuf);
    public_key->kind = private_key->kind = kind;
    public_key->data = pk;
    private_key->data = sk;
    ret = 0;
done:
    explicit_bzero(seedbuf, sizeof(seedbuf));
    return ret;
}

static void s_sign_work_free(sign_work *w)
{
    if (!w)
        return;
    explicit_bzero(&w->s, sizeof(w->s));
    free(w);
}

int dilithium_crypto_sign(dilithium_signature_t *signature, const uint8_t *msg, size_t msg_size,
                          const dilithium_private_key_t *private_key)
{
    dilithium_param_t p;
    if (!signature || !private_key || !private_key->data || (!msg && msg_size) ||
        !dilithium_params_init(&p, private_key->kind)) {
        log_it_sanity_error();
        return -1;
    }
    if (msg_size > SIZE_MAX - p.signature_bytes) {
        log_it_sanity_error();
        return -1;
    }
    pthread_once(&s_zetas_once, s_zetas_compute);
    uint8_t *sm = malloc(p.signature_bytes + msg_size);
    sign_work *w = malloc(sizeof(sign_work));
    if (!sm || !w) {
        log_it_alloc_error();
        free(sm);
        free(w);
        return -1;
    }
    int failed = s_sign(w, &p, sm, msg, msg_size, private_key->data);
    s_sign_work_free(w);
    if (failed) {
        log_it(QEL_LOG_ERROR, "No signature after every allowed attempt: the private key is corrupt");
        free(sm);
        return -1;
    }
    if (msg_size)
        memcpy(sm + p.signature_bytes, msg, msg_size);
    signature->kind = private_key->kind;
    signature->sig_data = sm;
    signature->sig_len = p.signature_bytes + (uint64_t)msg_size;
    return 0;
}

int dilithium_crypto_sign_open(const uint8_t *msg, size_t msg_size, const dilithium_signature_t *signature,
                               const dilithium_public_key_t *public_key)
{
    if (!signature || !public_key || !public_key->data || (!msg && msg_size))
        return -1;
    if (signature->kind != public_key->kind)
        return -1;
    dilithium_param_t p;
    if (!dilithium_params_init(&p, public_key->kind))
        return -2;
    if (signature->sig_len < p.signature_bytes || !signature->sig_data)
        return -3;
    if (signature->sig_len - p.signature_bytes != msg_size)
        return -4;
    pthread_once(&s_zetas_once, s_zetas_compute);
    return s_verify(&p, signature->sig_data, msg, msg_size, public_key->data);
}
