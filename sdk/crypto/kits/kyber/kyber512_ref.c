/*
 * Kyber-512, round 3, from its published description: module rank 2 over Z_3329[x]/(x^256 + 1),
 * eta1 = 3, eta2 = 2, ciphertext compression 10 and 4 bits, SHA-3 hashes, SHAKE-128 for
 * the matrix, SHAKE-256 for noise and the final key.
 *
 * Arithmetic is plain modular arithmetic on residues; the NTT keeps the published description's
 * order (pairs of coefficients modulo x^2 - zeta^(2 br7(i) + 1)), which is what the
 * encoded keys hold. Only the three entry points are global.
 */
#include <string.h>

#include "kyber512_ref.h"
#include "qel_keccak.h"
#include "qel_rand.h"

#define KN 256
#define KQ 3329
#define KK 2
#define SYMBYTES 32
#define POLYBYTES 384
#define POLYVECBYTES (KK * POLYBYTES)
#define POLYVEC_COMPRESSED (KK * 320)
#define POLY_COMPRESSED 128
#define INDCPA_SECRETKEYBYTES POLYVECBYTES
#define INDCPA_PUBLICKEYBYTES (POLYVECBYTES + SYMBYTES)
#define ETA1 3
#define ETA2 2
#define INV_128 3303 /* 128^-1 mod q */

typedef struct {
    int16_t c[KN];
} kpoly;

typedef struct {
    kpoly v[KK];
} kpolyvec;

/* zeta^br7(k) and its inverse, zeta = 17. */
static const int16_t s_zetas[128] = {
    1,    1729, 2580, 3289, 2642, 630,  1897, 848,  1062, 1919, 193,  797,  2786, 3260, 569,  1746, 296,  2447, 1339,
    1476, 3046, 56,   2240, 1333, 1426, 2094, 535,  2882, 2393, 2879, 1974, 821,  289,  331,  3253, 1756, 1197, 2304,
    2277, 2055, 650,  1977, 2513, 632,  2865, 33,   1320, 1915, 2319, 1435, 807,  452,  1438, 2868, 1534, 2402, 2647,
    2617, 1481, 648,  2474, 3110, 1227, 910,  17,   2761, 583,  2649, 1637, 723,  2288, 1100, 1409, 2662, 3281, 233,
    756,  2156, 3015, 3050, 1703, 1651, 2789, 1789, 1847, 952,  1461, 2687, 939,  2308, 2437, 2388, 733,  2337, 268,
    641,  1584, 2298, 2037, 3220, 375,  2549, 2090, 1645, 1063, 319,  2773, 757,  2099, 561,  2466, 2594, 2804, 1092,
    403,  1026, 1143, 2150, 2775, 886,  1722, 1212, 1874, 1029, 2110, 2935, 885,  2154,
};
static const int16_t s_zetas_inv[128] = {
    1,    1600, 40,   749,  2481, 1432, 2699, 687,  1583, 2760, 69,   543,  2532, 3136, 1410, 2267, 2508, 1355, 450,
    936,  447,  2794, 1235, 1903, 1996, 1089, 3273, 283,  1853, 1990, 882,  3033, 2419, 2102, 219,  855,  2681, 1848,
    712,  682,  927,  1795, 461,  1891, 2877, 2522, 1894, 1010, 1414, 2009, 3296, 464,  2697, 816,  1352, 2679, 1274,
    1052, 1025, 2132, 1573, 76,   2998, 3040, 1175, 2444, 394,  1219, 2300, 1455, 2117, 1607, 2443, 554,  1179, 2186,
    2303, 2926, 2237, 525,  735,  863,  2768, 1230, 2572, 556,  3010, 2266, 1684, 1239, 780,  2954, 109,  1292, 1031,
    1745, 2688, 3061, 992,  2596, 941,  892,  1021, 2390, 642,  1868, 2377, 1482, 1540, 540,  1678, 1626, 279,  314,
    1173, 2573, 3096, 48,   667,  1920, 2229, 1041, 2606, 1692, 680,  2746, 568,  3312,
};

static int16_t s_mod(int32_t a)
{
    int32_t r = a % KQ;
    return (int16_t)(r < 0 ? r + KQ : r);
}

static int16_t s_mul(int16_t a, int16_t b) { return s_mod((int32_t)a * b); }

static void s_ntt(kpoly *p)
{
    int k = 1;
    for (int len = 128; len >= 2; len >>= 1)
        for (int start = 0; start < KN; start += 2 * len) {
            int16_t zeta = s_zetas[k++];
            for (int j = start; j < start + len; j++) {
                int16_t t = s_mul(zeta, p->c[j + len]);
                p->c[j + len] = s_mod(p->c[j] - t);
                p->c[j] = s_mod(p->c[j] + t);
            }
        }
}

/* Undoes s_ntt layer by layer: group g of the layer with half-size len used zeta_(128/len + g). */
static void s_invntt(kpoly *p)
{
    for (int len = 2; len <= 128; len <<= 1)
        for (int start = 0, g = 0; start < KN; start += 2 * len, g++) {
            int16_t zeta_inv = s_zetas_inv[128 / len + g];
            for (int j = start; j < start + len; j++) {
                int16_t t = p->c[j];
                p->c[j] = s_mod(t + p->c[j + len]);
                p->c[j + len] = s_mul(zeta_inv, s_mod(t - p->c[j + len]));
            }
        }
    for (int j = 0; j < KN; j++)
        p->c[j] = s_mul(p->c[j], INV_128);
}

/* r += a o b in the NTT domain: products of degree-one pairs modulo x^2 - zeta_i. */
static void s_basemul_acc(kpoly *r, const kpoly *a, const kpoly *b)
{
    for (int i = 0; i < KN / 4; i++) {
        int16_t zeta = s_zetas[64 + i];
        for (int s = 0; s < 2; s++) {
            int16_t z = s ? s_mod(-zeta) : zeta;
            const int16_t *x = a->c + 4 * i + 2 * s, *y = b->c + 4 * i + 2 * s;
            int16_t *o = r->c + 4 * i + 2 * s;
            int32_t c0 = (int32_t)x[0] * y[0] + (int32_t)s_mul(x[1], y[1]) * z;
            int32_t c1 = (int32_t)x[0] * y[1] + (int32_t)x[1] * y[0];
            o[0] = s_mod(o[0] + c0);
            o[1] = s_mod(o[1] + c1);
        }
    }
}

static void s_poly_tobytes(uint8_t *r, const kpoly *a)
{
    for (int i = 0; i < KN / 2; i++) {
        uint16_t t0 = (uint16_t)a->c[2 * i], t1 = (uint16_t)a->c[2 * i + 1];
        r[3 * i] = (uint8_t)t0;
        r[3 * i + 1] = (uint8_t)(t0 >> 8 | t1 << 4);
        r[3 * i + 2] = (uint8_t)(t1 >> 4);
    }
}

/* Any 12-bit value is accepted and taken modulo q. */
static void s_poly_frombytes(kpoly *r, const uint8_t *a)
{
    for (int i = 0; i < KN / 2; i++) {
        r->c[2 * i] = s_mod((a[3 * i] | a[3 * i + 1] << 8) & 0xFFF);
        r->c[2 * i + 1] = s_mod((a[3 * i + 1] >> 4 | a[3 * i + 2] << 4) & 0xFFF);
    }
}

static void s_polyvec_tobytes(uint8_t *r, const kpolyvec *a)
{
    for (int i = 0; i < KK; i++)
        s_poly_tobytes(r + i * POLYBYTES, &a->v[i]);
}

static void s_polyvec_frombytes(kpolyvec *r, const uint8_t *a)
{
    for (int i = 0; i < KK; i++)
        s_poly_frombytes(&r->v[i], a + i * POLYBYTES);
}

/* round(2^d x / q) mod 2^d for a residue x. */
static uint32_t s_compress(int16_t x, int d)
{
    return (uint32_t)((((uint32_t)x << d) + KQ / 2) / KQ) & ((1u << d) - 1);
}

static int16_t s_decompress(uint32_t t, int d) { return (int16_t)((t * KQ + (1u << (d - 1))) >> d); }

/* d-bit values packed least significant first. */
static void s_pack_bits(uint8_t *out, const kpoly *a, int d)
{
    uint32_t acc = 0;
    int bits = 0, o = 0;
    for (int i = 0; i < KN; i++) {
        acc |= s_compress(a->c[i], d) << bits;
        bits += d;
        while (bits >= 8) {
            out[o++] = (uint8_t)acc;
            acc >>= 8;
            bits -= 8;
        }
    }
}

static void s_unpack_bits(kpoly *r, const uint8_t *in, int d)
{
    uint32_t acc = 0;
    int bits = 0, o = 0;
    for (int i = 0; i < KN; i++) {
        while (bits < d) {
            acc |= (uint32_t)in[o++] << bits;
            bits += 8;
        }
        r->c[i] = s_decompress(acc & ((1u << d) - 1), d);
        acc >>= d;
        bits -= d;
    }
}

static void s_poly_frommsg(kpoly *r, const uint8_t msg[SYMBYTES])
{
    for (int i = 0; i < KN; i++)
        r->c[i] = (int16_t)(((msg[i / 8] >> (i % 8)) & 1) * ((KQ + 1) / 2));
}

static void s_poly_tomsg(uint8_t msg[SYMBYTES], const kpoly *a)
{
    memset(msg, 0, SYMBYTES);
    for (int i = 0; i < KN; i++)
        msg[i / 8] |= (uint8_t)(s_compress(a->c[i], 1) << (i % 8));
}

/* Centered binomial noise from SHAKE-256(seed || nonce). */
static void s_getnoise(kpoly *r, const uint8_t seed[SYMBYTES], uint8_t nonce, int eta)
{
    uint8_t ext[SYMBYTES + 1], buf[ETA1 * KN / 4];
    memcpy(ext, seed, SYMBYTES);
    ext[SYMBYTES] = nonce;
    qel_shake256(buf, (size_t)eta * KN / 4, ext, sizeof(ext));
    int bit = 0;
    for (int i = 0; i < KN; i++) {
        int a = 0, b = 0;
        for (int j = 0; j < eta; j++, bit++)
            a += (buf[bit / 8] >> (bit % 8)) & 1;
        for (int j = 0; j < eta; j++, bit++)
            b += (buf[bit / 8] >> (bit % 8)) & 1;
        r->c[i] = s_mod(a - b);
    }
    memset(buf, 0, sizeof(buf));
}

/* A (or its transpose) in the NTT domain: entry (i, j) from SHAKE-128(seed || j || i),
 * or seed || i || j transposed, read as 12-bit values below q. */
static void s_gen_matrix(kpolyvec a[KK], const uint8_t seed[SYMBYTES], int transposed)
{
    for (int i = 0; i < KK; i++)
        for (int j = 0; j < KK; j++) {
            uint8_t ext[SYMBYTES + 2];
            memcpy(ext, seed, SYMBYTES);
            ext[SYMBYTES] = (uint8_t)(transposed ? i : j);
            ext[SYMBYTES + 1] = (uint8_t)(transposed ? j : i);
            qel_keccak_sponge s;
            qel_keccak_init(&s, QEL_SHAKE128_RATE, QEL_KECCAK_SUFFIX_SHAKE);
            qel_keccak_absorb(&s, ext, sizeof(ext));
            uint8_t block[QEL_SHAKE128_RATE];
            int ctr = 0;
            /* The rate is a multiple of 3, so no value straddles two blocks. */
            while (ctr < KN) {
                qel_keccak_squeeze(&s, block, sizeof(block));
                for (int p = 0; p + 3 <= (int)sizeof(block) && ctr < KN; p += 3) {
                    uint16_t v0 = (block[p] | block[p + 1] << 8) & 0xFFF;
                    uint16_t v1 = (block[p + 1] >> 4 | block[p + 2] << 4) & 0xFFF;
                    if (v0 < KQ)
                        a[i].v[j].c[ctr++] = (int16_t)v0;
                    if (v1 < KQ && ctr < KN)
                        a[i].v[j].c[ctr++] = (int16_t)v1;
                }
            }
        }
}

static void s_inner(kpoly *r, const kpolyvec *a, const kpolyvec *b)
{
    memset(r, 0, sizeof(*r));
    for (int i = 0; i < KK; i++)
        s_basemul_acc(r, &a->v[i], &b->v[i]);
}

static void s_indcpa_keypair(uint8_t pk[INDCPA_PUBLICKEYBYTES], uint8_t sk[INDCPA_SECRETKEYBYTES],
                             const uint8_t coins[SYMBYTES])
{
    uint8_t buf[2 * SYMBYTES];
    qel_sha3_512(buf, coins, SYMBYTES);
    const uint8_t *publicseed = buf, *noiseseed = buf + SYMBYTES;
    kpolyvec a[KK], s, e, t;
    s_gen_matrix(a, publicseed, 0);
    uint8_t nonce = 0;
    for (int i = 0; i < KK; i++)
        s_getnoise(&s.v[i], noiseseed, nonce++, ETA1);
    for (int i = 0; i < KK; i++)
        s_getnoise(&e.v[i], noiseseed, nonce++, ETA1);
    for (int i = 0; i < KK; i++) {
        s_ntt(&s.v[i]);
        s_ntt(&e.v[i]);
    }
    for (int i = 0; i < KK; i++) {
        s_inner(&t.v[i], &a[i], &s);
        for (int j = 0; j < KN; j++)
            t.v[i].c[j] = s_mod(t.v[i].c[j] + e.v[i].c[j]);
    }
    s_polyvec_tobytes(sk, &s);
    s_polyvec_tobytes(pk, &t);
    memcpy(pk + POLYVECBYTES, publicseed, SYMBYTES);
    memset(buf, 0, sizeof(buf));
    memset(&s, 0, sizeof(s));
    memset(&e, 0, sizeof(e));
}

static void s_indcpa_enc(uint8_t ct[KYBER512_CIPHERTEXTBYTES], const uint8_t m[SYMBYTES],
                         const uint8_t pk[INDCPA_PUBLICKEYBYTES], const uint8_t coins[SYMBYTES])
{
    kpolyvec at[KK], t, sp, ep, b;
    kpoly v, k, epp;
    s_polyvec_frombytes(&t, pk);
    s_poly_frommsg(&k, m);
    s_gen_matrix(at, pk + POLYVECBYTES, 1);
    uint8_t nonce = 0;
    for (int i = 0; i < KK; i++)
        s_getnoise(&sp.v[i], coins, nonce++, ETA1);
    for (int i = 0; i < KK; i++)
        s_getnoise(&ep.v[i], coins, nonce++, ETA2);
    s_getnoise(&epp, coins, nonce++, ETA2);
    for (int i = 0; i < KK; i++)
        s_ntt(&sp.v[i]);
    for (int i = 0; i < KK; i++) {
        s_inner(&b.v[i], &at[i], &sp);
        s_invntt(&b.v[i]);
        for (int j = 0; j < KN; j++)
            b.v[i].c[j] = s_mod(b.v[i].c[j] + ep.v[i].c[j]);
    }
    s_inner(&v, &t, &sp);
    s_invntt(&v);
    for (int j = 0; j < KN; j++)
        v.c[j] = s_mod(v.c[j] + epp.c[j] + k.c[j]);
    for (int i = 0; i < KK; i++)
        s_pack_bits(ct + i * 320, &b.v[i], 10);
    s_pack_bits(ct + POLYVEC_COMPRESSED, &v, 4);
    memset(&sp, 0, sizeof(sp));
    memset(&k, 0, sizeof(k));
}

static void s_indcpa_dec(uint8_t m[SYMBYTES], const uint8_t ct[KYBER512_CIPHERTEXTBYTES],
                         const uint8_t sk[INDCPA_SECRETKEYBYTES])
{
    kpolyvec b, s;
    kpoly v, mp;
    for (int i = 0; i < KK; i++)
        s_unpack_bits(&b.v[i], ct + i * 320, 10);
    s_unpack_bits(&v, ct + POLYVEC_COMPRESSED, 4);
    s_polyvec_frombytes(&s, sk);
    for (int i = 0; i < KK; i++)
        s_ntt(&b.v[i]);
    s_inner(&mp, &s, &b);
    s_invntt(&mp);
    for (int j = 0; j < KN; j++)
        mp.c[j] = s_mod(v.c[j] - mp.c[j]);
    s_poly_tomsg(m, &mp);
    memset(&s, 0, sizeof(s));
    memset(&mp, 0, sizeof(mp));
}

int pqcrystals_kyber512_ref_keypair(uint8_t *pk, uint8_t *sk)
{
    uint8_t coins[SYMBYTES];
    if (randombytes(coins, SYMBYTES))
        return -1;
    s_indcpa_keypair(pk, sk, coins);
    memset(coins, 0, sizeof(coins));
    memcpy(sk + INDCPA_SECRETKEYBYTES, pk, INDCPA_PUBLICKEYBYTES);
    qel_sha3_256(sk + KYBER512_SECRETKEYBYTES - 2 * SYMBYTES, pk, KYBER512_PUBLICKEYBYTES);
    return randombytes(sk + KYBER512_SECRETKEYBYTES - SYMBYTES, SYMBYTES) ? -1 : 0;
}

int pqcrystals_kyber512_ref_enc(uint8_t *ct, uint8_t *ss, const uint8_t *pk)
{
    uint8_t buf[2 * SYMBYTES], kr[2 * SYMBYTES];
    if (randombytes(buf, SYMBYTES))
        return -1;
    /* The random source's output is never used directly. */
    qel_sha3_256(buf, buf, SYMBYTES);
    qel_sha3_256(buf + SYMBYTES, pk, KYBER512_PUBLICKEYBYTES);
    qel_sha3_512(kr, buf, sizeof(buf));
    s_indcpa_enc(ct, buf, pk, kr + SYMBYTES);
    qel_sha3_256(kr + SYMBYTES, ct, KYBER512_CIPHERTEXTBYTES);
    qel_shake256(ss, KYBER512_BYTES, kr, sizeof(kr));
    memset(buf, 0, sizeof(buf));
    memset(kr, 0, sizeof(kr));
    return 0;
}

int pqcrystals_kyber512_ref_dec(uint8_t *ss, const uint8_t *ct, const uint8_t *sk)
{
    const uint8_t *pk = sk + INDCPA_SECRETKEYBYTES;
    uint8_t buf[2 * SYMBYTES], kr[2 * SYMBYTES], cmp[KYBER512_CIPHERTEXTBYTES];
    s_indcpa_dec(buf, ct, sk);
    memcpy(buf + SYMBYTES, sk + KYBER512_SECRETKEYBYTES - 2 * SYMBYTES, SYMBYTES);
    qel_sha3_512(kr, buf, sizeof(buf));
    s_indcpa_enc(cmp, buf, pk, kr + SYMBYTES);
    /* Constant-time compare and select: a bad ciphertext takes z instead of the key. */
    uint8_t diff = 0;
    for (size_t i = 0; i < KYBER512_CIPHERTEXTBYTES; i++)
        diff |= ct[i] ^ cmp[i];
    uint8_t mask = (uint8_t)(((((uint32_t)diff - 1) >> 8) & 1) - 1); /* 0xFF when they differ */
    qel_sha3_256(kr + SYMBYTES, ct, KYBER512_CIPHERTEXTBYTES);
    const uint8_t *z = sk + KYBER512_SECRETKEYBYTES - SYMBYTES;
    for (size_t i = 0; i < SYMBYTES; i++)
        kr[i] ^= mask & (kr[i] ^ z[i]);
    qel_shake256(ss, KYBER512_BYTES, kr, sizeof(kr));
    memset(buf, 0, sizeof(buf));
    memset(kr, 0, sizeof(kr));
    return 0;
}
