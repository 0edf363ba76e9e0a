/*
 * Kyber-512, round 3, from its published description: module rank 2 over Z_3329[x]/(x^256 + 1),
 * eta1 = 3, eta2 = 2, ciphertext compression 10 and 4 bits, SHA-3 hashes, SHAKE-128 for
 * the matrix, SHAKE-256 for noise and the final key.
 *
 * The NTT keeps the published description's order (pairs of coefficients modulo
 * x^2 - zeta^(2 br7(i) + 1)), which is what the encoded keys hold. Coefficients are int16
 * values of any representative: products are Montgomery reductions (R = 2^16), sums are
 * left unreduced within the bounds each function states or brought back by a Barrett
 * reduction, and only what is encoded, compressed or decoded to a message is taken to
 * [0, q), so the bytes are those of plain modular arithmetic. No branch or memory index
 * depends on a secret; the values that become public (the matrix seed, the key's copy of
 * the public key, the outputs) are marked so where they do, for the constant-time test
 * (QEL_CT_PUBLIC). Only the three entry points are global.
 */
#include <string.h>

#include "kyber512_ref.h"
#include "qel_ct_internal.h"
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
#define QINV 62209u /* q^-1 mod 2^16 */
#define BARRETT_V 20159 /* round(2^26 / q) */
#define INVNTT_SCALE 1441 /* 2^32 / 128 mod q: n^-1, and 2^16 for the product before */
#define TO_MONT 1353 /* 2^32 mod q: s_fqmul by it multiplies by 2^16 */

typedef struct {
    int16_t c[KN];
} kpoly;

typedef struct {
    kpoly v[KK];
} kpolyvec;

/* zeta^br7(k) and its inverse (zeta = 17), each times 2^16 mod q (Montgomery form), centred. */
static const int16_t s_zetas[128] = {
    -1044, -758, -359, -1517, 1493, 1422, 287, 202, -171, 622, 1577, 182, 962, -1202, -1474, 1468, 573, -1325, 264,
    383, -829, 1458, -1602, -130, -681, 1017, 732, 608, -1542, 411, -205, -1571, 1223, 652, -552, 1015, -1293, 1491,
    -282, -1544, 516, -8, -320, -666, -1618, -1162, 126, 1469, -853, -90, -271, 830, 107, -1421, -247, -951, -398,
    961, -1508, -725, 448, -1065, 677, -1275, -1103, 430, 555, 843, -1251, 871, 1550, 105, 422, 587, 177, -235,
    -291, -460, 1574, 1653, -246, 778, 1159, -147, -777, 1483, -602, 1119, -1590, 644, -872, 349, 418, 329, -156,
    -75, 817, 1097, 603, 610, 1322, -1285, -1465, 384, -1215, -136, 1218, -1335, -874, 220, -1187, -1659, -1185,
    -1530, -1278, 794, -1510, -854, -870, 478, -108, -308, 996, 991, 958, -1460, 1522, 1628,
};
static const int16_t s_zetas_inv[128] = {
    -1044, 758, 1517, 359, -202, -287, -1422, -1493, -1468, 1474, 1202, -962, -182, -1577, -622, 171, 1571, 205,
    -411, 1542, -608, -732, -1017, 681, 130, 1602, -1458, 829, -383, -264, 1325, -573, 1275, -677, 1065, -448, 725,
    1508, -961, 398, 951, 247, 1421, -107, -830, 271, 90, 853, -1469, -126, 1162, 1618, 666, 320, 8, -516, 1544,
    282, -1491, 1293, -1015, 552, -652, -1223, -1628, -1522, 1460, -958, -991, -996, 308, 108, -478, 870, 854, 1510,
    -794, 1278, 1530, 1185, 1659, 1187, -220, 874, 1335, -1218, 136, 1215, -384, 1465, 1285, -1322, -610, -603,
    -1097, -817, 75, 156, -329, -418, -349, 872, -644, 1590, -1119, 602, -1483, 777, 147, -1159, -778, 246, -1653,
    -1574, 460, 291, 235, -177, -587, -422, -105, -1550, -871, 1251, -843, -555, -430, 1103,
};

/* a 2^-16 mod q, in (-q, q), for |a| < q 2^15. */
static int16_t s_mont(int32_t a)
{
    int16_t t = (int16_t)((uint32_t)a * QINV);
    return (int16_t)((a - (int32_t)t * KQ) >> 16);
}

/* a b 2^-16 mod q, in (-q, q), for |a b| < q 2^15. */
static int16_t s_fqmul(int16_t a, int16_t b) { return s_mont((int32_t)a * b); }

/* Any int16 value to its centred residue, in [-(q - 1) / 2, (q - 1) / 2]. */
static int16_t s_barrett(int16_t a)
{
    int16_t t = (int16_t)(((int32_t)BARRETT_V * a + (1 << 25)) >> 26);
    return (int16_t)(a - t * KQ);
}

/* Any int16 value to its residue in [0, q). */
static int16_t s_mod(int16_t a)
{
    a = s_barrett(a);
    return (int16_t)(a + ((a >> 15) & KQ));
}

static void s_poly_reduce(kpoly *p)
{
    for (int j = 0; j < KN; j++)
        p->c[j] = s_barrett(p->c[j]);
}

/* |entries| below q in, below 8q out (each layer adds less than q), not reduced. */
static void s_ntt(kpoly *p)
{
    int k = 1;
    for (int len = 128; len >= 2; len >>= 1)
        for (int start = 0; start < KN; start += 2 * len) {
            int16_t zeta = s_zetas[k++];
            for (int j = start; j < start + len; j++) {
                int16_t t = s_fqmul(zeta, p->c[j + len]), u = p->c[j];
                p->c[j + len] = (int16_t)(u - t);
                p->c[j] = (int16_t)(u + t);
            }
        }
}

/*
 * Undoes s_ntt layer by layer (group g of the layer with half-size len used zeta_(128/len + g))
 * and multiplies by 2^16, which cancels the factor 2^-16 of one product. |entries| below q
 * in and out. Sums double their bound each layer, so they are brought back below q after
 * the third and the sixth layer, before they could leave 16 bits.
 */
static void s_invntt(kpoly *p)
{
    for (int len = 2; len <= 128; len <<= 1) {
        for (int start = 0, g = 0; start < KN; start += 2 * len, g++) {
            int16_t zeta_inv = s_zetas_inv[128 / len + g];
            for (int j = start; j < start + len; j++) {
                int16_t t = p->c[j], u = p->c[j + len];
                p->c[j] = (int16_t)(t + u);
                p->c[j + len] = s_fqmul(zeta_inv, (int16_t)(t - u));
            }
        }
        if (len == 8 || len == 64)
            s_poly_reduce(p);
    }
    for (int j = 0; j < KN; j++)
        p->c[j] = s_fqmul(p->c[j], INVNTT_SCALE);
}

/* r += a o b 2^-16 in the NTT domain: products of degree-one pairs modulo x^2 - zeta_i. */
static void s_basemul_acc(kpoly *r, const kpoly *a, const kpoly *b)
{
    for (int i = 0; i < KN / 4; i++) {
        int16_t zeta = s_zetas[64 + i];
        for (int s = 0; s < 2; s++) {
            int16_t z = (int16_t)(s ? -zeta : zeta);
            const int16_t *x = a->c + 4 * i + 2 * s, *y = b->c + 4 * i + 2 * s;
            int16_t *o = r->c + 4 * i + 2 * s;
            o[0] = (int16_t)(o[0] + s_fqmul(s_fqmul(x[1], y[1]), z) + s_fqmul(x[0], y[0]));
            o[1] = (int16_t)(o[1] + s_fqmul(x[0], y[1]) + s_fqmul(x[1], y[0]));
        }
    }
}

static void s_poly_tobytes(uint8_t *r, const kpoly *a)
{
    for (int i = 0; i < KN / 2; i++) {
        uint16_t t0 = (uint16_t)s_mod(a->c[2 * i]), t1 = (uint16_t)s_mod(a->c[2 * i + 1]);
        r[3 * i] = (uint8_t)t0;
        r[3 * i + 1] = (uint8_t)(t0 >> 8 | t1 << 4);
        r[3 * i + 2] = (uint8_t)(t1 >> 4);
    }
}

/* Any 12-bit value is accepted and taken modulo q. */
static void s_poly_frombytes(kpoly *r, const uint8_t *a)
{
    for (int i = 0; i < KN / 2; i++) {
        r->c[2 * i] = s_mod((int16_t)((a[3 * i] | a[3 * i + 1] << 8) & 0xFFF));
        r->c[2 * i + 1] = s_mod((int16_t)((a[3 * i + 1] >> 4 | a[3 * i + 2] << 4) & 0xFFF));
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

/*
 * Centered binomial noise from SHAKE-256(seed || nonce): coefficient i is the sum of eta
 * bits minus the sum of the next eta, the stream read least significant bit first. The
 * sums are taken for a whole little-endian word at once: adding the word's bits shifted by
 * 0 .. eta - 1 under a mask of every eta-th bit leaves each group's sum in its own field.
 */
static void s_getnoise(kpoly *r, const uint8_t seed[SYMBYTES], uint8_t nonce, int eta)
{
    uint8_t ext[SYMBYTES + 1], buf[ETA1 * KN / 4];
    memcpy(ext, seed, SYMBYTES);
    ext[SYMBYTES] = nonce;
    qel_shake256(buf, (size_t)eta * KN / 4, ext, sizeof(ext));
    /* eta = 3: 3 bytes give 4 coefficients; eta = 2: 4 bytes give 8. */
    const int bytes = eta == 3 ? 3 : 4, per_word = 8 * bytes / (2 * eta);
    const uint32_t every = eta == 3 ? 0x249249u : 0x55555555u, field = (1u << eta) - 1;
    for (int w = 0; w < KN / per_word; w++) {
        const uint8_t *in = buf + w * bytes;
        uint32_t t = (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16;
        if (bytes == 4)
            t |= (uint32_t)in[3] << 24;
        uint32_t d = 0;
        for (int k = 0; k < eta; k++)
            d += (t >> k) & every;
        for (int j = 0; j < per_word; j++) {
            int16_t a = (int16_t)((d >> (2 * eta * j)) & field), b = (int16_t)((d >> (2 * eta * j + eta)) & field);
            r->c[per_word * w + j] = (int16_t)(a - b);
        }
    }
    explicit_bzero(buf, sizeof(buf));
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
    QEL_CT_PUBLIC(buf, SYMBYTES); /* the public key carries the matrix seed */
    kpolyvec a[KK], s, e, t;
    s_gen_matrix(a, publicseed, 0);
    uint8_t nonce = 0;
    for (int i = 0; i < KK; i++)
        s_getnoise(&s.v[i], noiseseed, nonce++, ETA1);
    for (int i = 0; i < KK; i++)
        s_getnoise(&e.v[i], noiseseed, nonce++, ETA1);
    for (int i = 0; i < KK; i++) {
        s_ntt(&s.v[i]);
        s_poly_reduce(&s.v[i]);
        s_ntt(&e.v[i]);
        s_poly_reduce(&e.v[i]);
    }
    for (int i = 0; i < KK; i++) {
        s_inner(&t.v[i], &a[i], &s);
        /* The products carry 2^-16: the Montgomery product with 2^32 takes it off. */
        for (int j = 0; j < KN; j++)
            t.v[i].c[j] = (int16_t)(s_fqmul(t.v[i].c[j], TO_MONT) + e.v[i].c[j]);
    }
    s_polyvec_tobytes(sk, &s);
    s_polyvec_tobytes(pk, &t);
    memcpy(pk + POLYVECBYTES, publicseed, SYMBYTES);
    explicit_bzero(buf, sizeof(buf));
    explicit_bzero(&s, sizeof(s));
    explicit_bzero(&e, sizeof(e));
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
    for (int i = 0; i < KK; i++) {
        s_ntt(&sp.v[i]);
        s_poly_reduce(&sp.v[i]);
    }
    for (int i = 0; i < KK; i++) {
        s_inner(&b.v[i], &at[i], &sp);
        s_invntt(&b.v[i]);
        for (int j = 0; j < KN; j++)
            b.v[i].c[j] = s_mod((int16_t)(b.v[i].c[j] + ep.v[i].c[j]));
    }
    s_inner(&v, &t, &sp);
    s_invntt(&v);
    for (int j = 0; j < KN; j++)
        v.c[j] = s_mod((int16_t)(v.c[j] + epp.c[j] + k.c[j]));
    for (int i = 0; i < KK; i++)
        s_pack_bits(ct + i * 320, &b.v[i], 10);
    s_pack_bits(ct + POLYVEC_COMPRESSED, &v, 4);
    explicit_bzero(&sp, sizeof(sp));
    explicit_bzero(&ep, sizeof(ep));
    explicit_bzero(&epp, sizeof(epp));
    explicit_bzero(&k, sizeof(k));
    explicit_bzero(&v, sizeof(v));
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
    for (int i = 0; i < KK; i++) {
        s_ntt(&b.v[i]);
        s_poly_reduce(&b.v[i]);
    }
    s_inner(&mp, &s, &b);
    s_invntt(&mp);
    for (int j = 0; j < KN; j++)
        mp.c[j] = s_mod((int16_t)(v.c[j] - mp.c[j]));
    s_poly_tomsg(m, &mp);
    explicit_bzero(&s, sizeof(s));
    explicit_bzero(&mp, sizeof(mp));
}

int pqcrystals_kyber512_ref_keypair(uint8_t *pk, uint8_t *sk)
{
    uint8_t coins[SYMBYTES];
    if (randombytes(coins, SYMBYTES))
        return -1;
    s_indcpa_keypair(pk, sk, coins);
    explicit_bzero(coins, sizeof(coins));
    QEL_CT_PUBLIC(pk, KYBER512_PUBLICKEYBYTES);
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
    QEL_CT_PUBLIC(ct, KYBER512_CIPHERTEXTBYTES);
    qel_sha3_256(kr + SYMBYTES, ct, KYBER512_CIPHERTEXTBYTES);
    qel_shake256(ss, KYBER512_BYTES, kr, sizeof(kr));
    QEL_CT_PUBLIC(ss, KYBER512_BYTES); /* the caller's from here on */
    explicit_bzero(buf, sizeof(buf));
    explicit_bzero(kr, sizeof(kr));
    return 0;
}

int pqcrystals_kyber512_ref_dec(uint8_t *ss, const uint8_t *ct, const uint8_t *sk)
{
    const uint8_t *pk = sk + INDCPA_SECRETKEYBYTES;
    uint8_t buf[2 * SYMBYTES], kr[2 * SYMBYTES], cmp[KYBER512_CIPHERTEXTBYTES];
    QEL_CT_PUBLIC(pk, INDCPA_PUBLICKEYBYTES); /* the key's copy of the public key */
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
    QEL_CT_PUBLIC(ss, KYBER512_BYTES);
    explicit_bzero(buf, sizeof(buf));
    explicit_bzero(kr, sizeof(kr));
    return 0;
}
