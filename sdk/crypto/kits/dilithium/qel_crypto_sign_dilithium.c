/*
 * First-round Dilithium: key generation, deterministic signing and verification over
 * Z_q[X]/(X^256 + 1), q = 8380417, for the four parameter sets of dilithium_params_init.
 *
 * Coefficients are kept reduced in [0, q); ring products go through a plain number
 * theoretic transform whose output order is the one the matrix expansion produces
 * (slot k holds the value at 1753^(2 brv8(k) + 1)). Work areas are on the heap, so
 * signing needs no large thread stack.
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_dilithium.h"
#include "qel_enc_sig_internal.h"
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
#define N_INV 8347681u /* 256^-1 mod q */

typedef struct poly {
    uint32_t c[N];
} poly;

/* Everything one operation needs, allocated once per call. */
typedef struct work {
    poly a[MAX_K][MAX_L];
    poly s1[MAX_L], s2[MAX_K], t0[MAX_K], t1[MAX_K];
    poly y[MAX_L], z[MAX_L], w[MAX_K], w1[MAX_K], r[MAX_K], h[MAX_K], tmp[MAX_K];
    poly vhat[MAX_L]; /* a vector in the transformed domain */
    poly c, chat;
} work;

static uint32_t s_zetas[N];
static pthread_once_t s_zetas_once = PTHREAD_ONCE_INIT;

static uint32_t s_mulq(uint32_t a, uint32_t b) { return (uint32_t)((uint64_t)a * b % Q); }
static uint32_t s_addq(uint32_t a, uint32_t b) { return (a + b) % Q; }
static uint32_t s_subq(uint32_t a, uint32_t b) { return (a + Q - b) % Q; }

static unsigned s_brv8(unsigned k)
{
    unsigned r = 0;
    for (int i = 0; i < 8; i++)
        r |= ((k >> i) & 1u) << (7 - i);
    return r;
}

/* Powers of the root in bit-reversed order, computed once for the process. */
static void s_zetas_compute(void)
{
    uint32_t pow[N];
    pow[0] = 1;
    for (unsigned i = 1; i < N; i++)
        pow[i] = s_mulq(pow[i - 1], ROOT);
    for (unsigned k = 0; k < N; k++)
        s_zetas[k] = pow[s_brv8(k)];
}

static void s_ntt(poly *p)
{
    unsigned k = 0;
    for (unsigned len = 128; len > 0; len >>= 1) {
        for (unsigned start = 0; start < N; start += 2 * len) {
            uint32_t zeta = s_zetas[++k];
            for (unsigned j = start; j < start + len; j++) {
                uint32_t t = s_mulq(zeta, p->c[j + len]);
                p->c[j + len] = s_subq(p->c[j], t);
                p->c[j] = s_addq(p->c[j], t);
            }
        }
    }
}

static void s_invntt(poly *p)
{
    unsigned k = N;
    for (unsigned len = 1; len < N; len <<= 1) {
        for (unsigned start = 0; start < N; start += 2 * len) {
            uint32_t zeta = Q - s_zetas[--k];
            for (unsigned j = start; j < start + len; j++) {
                uint32_t t = p->c[j];
                p->c[j] = s_addq(t, p->c[j + len]);
                p->c[j + len] = s_mulq(zeta, s_subq(t, p->c[j + len]));
            }
        }
    }
    for (unsigned j = 0; j < N; j++)
        p->c[j] = s_mulq(p->c[j], N_INV);
}

/* out = sum over j of a[j] * v[j] in the transformed domain, then back to coefficients. */
static void s_row_product(poly *out, const poly *a, const poly *v, unsigned count)
{
    for (unsigned i = 0; i < N; i++) {
        uint64_t acc = 0;
        for (unsigned j = 0; j < count; j++)
            acc += (uint64_t)a[j].c[i] * v[j].c[i] % Q;
        out->c[i] = (uint32_t)(acc % Q);
    }
    s_invntt(out);
}

/* out = c * v (c already transformed), back to coefficients. */
static void s_challenge_product(poly *out, const poly *chat, const poly *v)
{
    poly vhat = *v;
    s_ntt(&vhat);
    for (unsigned i = 0; i < N; i++)
        out->c[i] = s_mulq(chat->c[i], vhat.c[i]);
    s_invntt(out);
}

/* |centred representative of a| >= bound */
static int s_exceeds(uint32_t a, uint32_t bound)
{
    int64_t v = a > (Q - 1) / 2 ? (int64_t)a - Q : (int64_t)a;
    return (v < 0 ? -v : v) >= bound;
}

static int s_vec_exceeds(const poly *v, unsigned count, uint32_t bound)
{
    for (unsigned i = 0; i < count; i++)
        for (unsigned j = 0; j < N; j++)
            if (s_exceeds(v[i].c[j], bound))
                return 1;
    return 0;
}

/* r = r1 * ALPHA + r0 with r0 centred; the border case folds q - 1 to r1 = 0. r0 is
 * returned as a value in [0, q). */
static uint32_t s_decompose(uint32_t a, uint32_t *r0_out)
{
    int64_t r0 = (int64_t)(a % ALPHA);
    if (r0 > (int64_t)ALPHA / 2)
        r0 -= ALPHA;
    uint32_t r1;
    if ((int64_t)a - r0 == (int64_t)Q - 1) {
        r1 = 0;
        r0 -= 1;
    } else {
        r1 = (uint32_t)(((int64_t)a - r0) / ALPHA);
    }
    if (r0_out)
        *r0_out = (uint32_t)((r0 + Q) % Q);
    return r1;
}

static uint32_t s_use_hint(uint32_t a, unsigned hint)
{
    uint32_t r0;
    uint32_t r1 = s_decompose(a, &r0);
    if (!hint)
        return r1;
    int positive = r0 != 0 && r0 <= (Q - 1) / 2;
    return positive ? (r1 + 1) & 15u : (r1 - 1) & 15u;
}

/* Little-endian bit packing of N values of the given width. */
static void s_pack_bits(uint8_t *out, const uint32_t *v, unsigned bits)
{
    uint64_t acc = 0;
    unsigned have = 0;
    size_t o = 0;
    for (unsigned i = 0; i < N; i++) {
        acc |= (uint64_t)v[i] << have;
        have += bits;
        while (have >= 8) {
            out[o++] = (uint8_t)acc;
            acc >>= 8;
            have -= 8;
        }
    }
}

static void s_unpack_bits(uint32_t *v, const uint8_t *in, unsigned bits)
{
    uint64_t acc = 0;
    unsigned have = 0;
    size_t o = 0;
    for (unsigned i = 0; i < N; i++) {
        while (have < bits) {
            acc |= (uint64_t)in[o++] << have;
            have += 8;
        }
        v[i] = (uint32_t)(acc & ((1u << bits) - 1));
        acc >>= bits;
        have -= bits;
    }
}

/* Stored value = offset - x (mod q) for the centred signed fields. */
static void s_pack_offset(uint8_t *out, const poly *p, uint32_t offset, unsigned bits)
{
    uint32_t v[N];
    for (unsigned i = 0; i < N; i++)
        v[i] = s_subq(offset, p->c[i]);
    s_pack_bits(out, v, bits);
}

static void s_unpack_offset(poly *p, const uint8_t *in, uint32_t offset, unsigned bits)
{
    uint32_t v[N];
    s_unpack_bits(v, in, bits);
    for (unsigned i = 0; i < N; i++)
        p->c[i] = (offset + Q - v[i]) % Q;
}

static unsigned s_eta_bits(const dilithium_param_t *p) { return p->eta <= 3 ? 3 : 4; }
static size_t s_eta_bytes(const dilithium_param_t *p) { return (size_t)s_eta_bits(p) * N / 8; }

/* Matrix entry (i, j) from SHAKE-128(rho || i + 16 j), already in the transformed domain. */
static void s_expand_a(work *w, const dilithium_param_t *p, const uint8_t rho[SEEDBYTES])
{
    uint8_t in[SEEDBYTES + 1];
    memcpy(in, rho, SEEDBYTES);
    for (unsigned i = 0; i < p->k; i++) {
        for (unsigned j = 0; j < p->l; j++) {
            in[SEEDBYTES] = (uint8_t)(i + (j << 4));
            qel_keccak_sponge s;
            qel_keccak_init(&s, QEL_SHAKE128_RATE, QEL_KECCAK_SUFFIX_SHAKE);
            qel_keccak_absorb(&s, in, sizeof(in));
            unsigned ctr = 0;
            while (ctr < N) {
                uint8_t b[3];
                qel_keccak_squeeze(&s, b, 3);
                uint32_t t = ((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16) & 0x7FFFFF;
                if (t < Q)
                    w->a[i][j].c[ctr++] = t;
            }
        }
    }
}

static void s_sample_eta(poly *out, const dilithium_param_t *p, const uint8_t seed[SEEDBYTES], uint8_t nonce)
{
    uint8_t in[SEEDBYTES + 1];
    memcpy(in, seed, SEEDBYTES);
    in[SEEDBYTES] = nonce;
    qel_keccak_sponge s;
    qel_keccak_init(&s, QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(&s, in, sizeof(in));
    unsigned ctr = 0;
    while (ctr < N) {
        uint8_t b;
        qel_keccak_squeeze(&s, &b, 1);
        uint32_t t0 = p->eta <= 3 ? (b & 7u) : (b & 15u);
        uint32_t t1 = p->eta <= 3 ? (uint32_t)(b >> 5) : (uint32_t)(b >> 4);
        if (t0 <= 2 * p->eta)
            out->c[ctr++] = (Q + p->eta - t0) % Q;
        if (t1 <= 2 * p->eta && ctr < N)
            out->c[ctr++] = (Q + p->eta - t1) % Q;
    }
}

/*
 * Mask polynomial from SHAKE-256(key || mu || nonce). The stream is consumed as five
 * blocks first and then block by block, five bytes at a time inside each, so a block's
 * tail that cannot hold five more bytes is skipped, as the published sampler does.
 */
static void s_sample_mask(poly *out, const uint8_t keymu[SEEDBYTES + CRHBYTES], uint16_t nonce)
{
    uint8_t in[SEEDBYTES + CRHBYTES + 2];
    memcpy(in, keymu, SEEDBYTES + CRHBYTES);
    in[SEEDBYTES + CRHBYTES] = (uint8_t)nonce;
    in[SEEDBYTES + CRHBYTES + 1] = (uint8_t)(nonce >> 8);
    qel_keccak_sponge s;
    qel_keccak_init(&s, QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(&s, in, sizeof(in));
    uint8_t buf[5 * QEL_SHAKE256_RATE];
    size_t len = sizeof(buf);
    unsigned ctr = 0;
    qel_keccak_squeeze(&s, buf, len);
    for (;;) {
        for (size_t pos = 0; ctr < N && pos + 5 <= len; pos += 5) {
            uint32_t t0 = ((uint32_t)buf[pos] | (uint32_t)buf[pos + 1] << 8 | (uint32_t)buf[pos + 2] << 16) & 0xFFFFF;
            uint32_t t1 = (uint32_t)buf[pos + 2] >> 4 | (uint32_t)buf[pos + 3] << 4 | (uint32_t)buf[pos + 4] << 12;
            if (t0 <= 2 * GAMMA1 - 2)
                out->c[ctr++] = (Q + GAMMA1 - 1 - t0) % Q;
            if (t1 <= 2 * GAMMA1 - 2 && ctr < N)
                out->c[ctr++] = (Q + GAMMA1 - 1 - t1) % Q;
        }
        if (ctr >= N)
            return;
        len = QEL_SHAKE256_RATE;
        qel_keccak_squeeze(&s, buf, len);
    }
}

/* Challenge with 60 coefficients of +1 or -1 from SHAKE-256(mu || packed w1). */
static void s_challenge(poly *c, const dilithium_param_t *p, const uint8_t mu[CRHBYTES], const poly *w1)
{
    qel_keccak_sponge s;
    qel_keccak_init(&s, QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(&s, mu, CRHBYTES);
    for (unsigned i = 0; i < p->k; i++) {
        uint8_t packed[POLW1_BYTES];
        s_pack_bits(packed, w1[i].c, 4);
        qel_keccak_absorb(&s, packed, sizeof(packed));
    }
    uint8_t sb[8];
    qel_keccak_squeeze(&s, sb, 8);
    uint64_t signs = 0;
    for (int i = 0; i < 8; i++)
        signs |= (uint64_t)sb[i] << (8 * i);
    memset(c, 0, sizeof(*c));
    for (unsigned i = N - CHALLENGE_WEIGHT; i < N; i++) {
        uint8_t b;
        do
            qel_keccak_squeeze(&s, &b, 1);
        while (b > i);
        c->c[i] = c->c[b];
        c->c[b] = (signs & 1) ? Q - 1 : 1;
        signs >>= 1;
    }
}

static size_t s_t0_offset(const dilithium_param_t *p)
{
    return 2 * SEEDBYTES + CRHBYTES + (p->l + p->k) * s_eta_bytes(p);
}

static void s_pack_sig(uint8_t *sig, const dilithium_param_t *p, const poly *z, const poly *h, const poly *c)
{
    for (unsigned i = 0; i < p->l; i++)
        s_pack_offset(sig + i * POLZ_BYTES, &z[i], GAMMA1 - 1, 20);
    uint8_t *hp = sig + p->l * POLZ_BYTES;
    unsigned k = 0;
    memset(hp, 0, p->omega + p->k);
    for (unsigned i = 0; i < p->k; i++) {
        for (unsigned j = 0; j < N; j++)
            if (h[i].c[j])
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
static int s_unpack_sig(const uint8_t *sig, const dilithium_param_t *p, poly *z, poly *h, poly *c)
{
    for (unsigned i = 0; i < p->l; i++)
        s_unpack_offset(&z[i], sig + i * POLZ_BYTES, GAMMA1 - 1, 20);
    const uint8_t *hp = sig + p->l * POLZ_BYTES;
    unsigned k = 0;
    for (unsigned i = 0; i < p->k; i++) {
        memset(&h[i], 0, sizeof(h[i]));
        unsigned end = hp[p->omega + i];
        if (end < k || end > p->omega)
            return 1;
        for (unsigned j = k; j < end; j++) {
            if (j > k && hp[j] <= hp[j - 1])
                return 1;
            h[i].c[hp[j]] = 1;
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
    qel_keccak_init(&s, QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(&s, a, a_len);
    if (b_len)
        qel_keccak_absorb(&s, b, b_len);
    qel_keccak_squeeze(&s, out, CRHBYTES);
}

static void s_keypair_from_seed(work *w, const dilithium_param_t *p, uint8_t *pk, uint8_t *sk,
                                const uint8_t seed[SEEDBYTES])
{
    uint8_t buf[3 * SEEDBYTES];
    qel_shake256(buf, sizeof(buf), seed, SEEDBYTES);
    const uint8_t *rho = buf, *rhoprime = buf + SEEDBYTES, *key = buf + 2 * SEEDBYTES;
    s_expand_a(w, p, rho);
    uint8_t nonce = 0;
    for (unsigned i = 0; i < p->l; i++)
        s_sample_eta(&w->s1[i], p, rhoprime, nonce++);
    for (unsigned i = 0; i < p->k; i++)
        s_sample_eta(&w->s2[i], p, rhoprime, nonce++);
    for (unsigned i = 0; i < p->l; i++) {
        w->vhat[i] = w->s1[i];
        s_ntt(&w->vhat[i]);
    }
    memcpy(pk, rho, SEEDBYTES);
    for (unsigned i = 0; i < p->k; i++) {
        poly t;
        s_row_product(&t, w->a[i], w->vhat, p->l);
        uint32_t t1[N];
        for (unsigned j = 0; j < N; j++) {
            uint32_t v = s_addq(t.c[j], w->s2[i].c[j]);
            t1[j] = (v + (1u << (D - 1)) - 1) >> D;
            w->t0[i].c[j] = (v + Q - (t1[j] << D)) % Q;
        }
        s_pack_bits(pk + SEEDBYTES + i * POLT1_BYTES, t1, 9);
    }
    uint8_t *at = sk;
    memcpy(at, rho, SEEDBYTES);
    memcpy(at + SEEDBYTES, key, SEEDBYTES);
    s_crh(at + 2 * SEEDBYTES, pk, p->public_key_bytes, NULL, 0);
    at += 2 * SEEDBYTES + CRHBYTES;
    for (unsigned i = 0; i < p->l; i++, at += s_eta_bytes(p))
        s_pack_offset(at, &w->s1[i], p->eta, s_eta_bits(p));
    for (unsigned i = 0; i < p->k; i++, at += s_eta_bytes(p))
        s_pack_offset(at, &w->s2[i], p->eta, s_eta_bits(p));
    for (unsigned i = 0; i < p->k; i++, at += POLT0_BYTES)
        s_pack_offset(at, &w->t0[i], 1u << (D - 1), D);
    memset(buf, 0, sizeof(buf));
}

/*
 * Deterministic signing. 0, or -1 when the mask counter would wrap: a signer with a sound
 * key needs a handful of attempts, so only a corrupt private key gets there.
 */
static int s_sign(work *w, const dilithium_param_t *p, uint8_t *sig, const uint8_t *msg, size_t msg_size,
                  const uint8_t *sk)
{
    const uint8_t *rho = sk, *tr = sk + 2 * SEEDBYTES;
    uint8_t keymu[SEEDBYTES + CRHBYTES];
    memcpy(keymu, sk + SEEDBYTES, SEEDBYTES);
    s_crh(keymu + SEEDBYTES, tr, CRHBYTES, msg, msg_size);
    const uint8_t *mu = keymu + SEEDBYTES;
    const uint8_t *at = sk + 2 * SEEDBYTES + CRHBYTES;
    for (unsigned i = 0; i < p->l; i++, at += s_eta_bytes(p))
        s_unpack_offset(&w->s1[i], at, p->eta, s_eta_bits(p));
    for (unsigned i = 0; i < p->k; i++, at += s_eta_bytes(p))
        s_unpack_offset(&w->s2[i], at, p->eta, s_eta_bits(p));
    at = sk + s_t0_offset(p);
    for (unsigned i = 0; i < p->k; i++)
        s_unpack_offset(&w->t0[i], at + i * POLT0_BYTES, 1u << (D - 1), D);
    s_expand_a(w, p, rho);
    int ret = -1;
    for (uint32_t nonce = 0; nonce + p->l <= UINT16_MAX + 1u;) {
        for (unsigned i = 0; i < p->l; i++) {
            s_sample_mask(&w->y[i], keymu, (uint16_t)nonce++);
            w->vhat[i] = w->y[i];
            s_ntt(&w->vhat[i]);
        }
        for (unsigned i = 0; i < p->k; i++) {
            s_row_product(&w->w[i], w->a[i], w->vhat, p->l);
            for (unsigned j = 0; j < N; j++)
                w->w1[i].c[j] = s_decompose(w->w[i].c[j], NULL);
        }
        s_challenge(&w->c, p, mu, w->w1);
        w->chat = w->c;
        s_ntt(&w->chat);
        for (unsigned i = 0; i < p->l; i++) {
            poly cs1;
            s_challenge_product(&cs1, &w->chat, &w->s1[i]);
            for (unsigned j = 0; j < N; j++)
                w->z[i].c[j] = s_addq(w->y[i].c[j], cs1.c[j]);
        }
        if (s_vec_exceeds(w->z, p->l, GAMMA1 - p->beta))
            continue;
        int reject = 0;
        for (unsigned i = 0; i < p->k && !reject; i++) {
            poly cs2;
            s_challenge_product(&cs2, &w->chat, &w->s2[i]);
            for (unsigned j = 0; j < N && !reject; j++) {
                w->r[i].c[j] = s_subq(w->w[i].c[j], cs2.c[j]);
                uint32_t r0;
                uint32_t r1 = s_decompose(w->r[i].c[j], &r0);
                reject = s_exceeds(r0, GAMMA2 - p->beta) || r1 != w->w1[i].c[j];
            }
        }
        if (reject)
            continue;
        unsigned ones = 0;
        for (unsigned i = 0; i < p->k && !reject; i++) {
            poly ct0;
            s_challenge_product(&ct0, &w->chat, &w->t0[i]);
            if (s_vec_exceeds(&ct0, 1, GAMMA2)) {
                reject = 1;
                break;
            }
            for (unsigned j = 0; j < N; j++) {
                uint32_t b = s_addq(w->r[i].c[j], ct0.c[j]);
                w->h[i].c[j] = s_decompose(w->r[i].c[j], NULL) != s_decompose(b, NULL);
                ones += w->h[i].c[j];
            }
        }
        if (reject || ones > p->omega)
            continue;
        s_pack_sig(sig, p, w->z, w->h, &w->c);
        ret = 0;
        break;
    }
    memset(keymu, 0, sizeof(keymu));
    return ret;
}

/* 0 valid, -5 bad encoding, -6 norm, -7 challenge differs. */
static int s_verify(work *w, const dilithium_param_t *p, const uint8_t *sig, const uint8_t *msg, size_t msg_size,
                    const uint8_t *pk)
{
    if (s_unpack_sig(sig, p, w->z, w->h, &w->c))
        return -5;
    if (s_vec_exceeds(w->z, p->l, GAMMA1 - p->beta))
        return -6;
    uint8_t tr[CRHBYTES], mu[CRHBYTES];
    s_crh(tr, pk, p->public_key_bytes, NULL, 0);
    s_crh(mu, tr, CRHBYTES, msg, msg_size);
    s_expand_a(w, p, pk);
    for (unsigned i = 0; i < p->l; i++)
        s_ntt(&w->z[i]);
    w->chat = w->c;
    s_ntt(&w->chat);
    for (unsigned i = 0; i < p->k; i++) {
        uint32_t t1[N];
        s_unpack_bits(t1, pk + SEEDBYTES + i * POLT1_BYTES, 9);
        for (unsigned j = 0; j < N; j++)
            w->t1[i].c[j] = t1[j] << D;
        poly az, ct1;
        s_row_product(&az, w->a[i], w->z, p->l);
        s_challenge_product(&ct1, &w->chat, &w->t1[i]);
        for (unsigned j = 0; j < N; j++)
            w->w1[i].c[j] = s_use_hint(s_subq(az.c[j], ct1.c[j]), w->h[i].c[j]);
    }
    poly cp;
    s_challenge(&cp, p, mu, w->w1);
    return memcmp(cp.c, w->c.c, sizeof(cp.c)) ? -7 : 0;
}

static work *s_work_new(void)
{
    pthread_once(&s_zetas_once, s_zetas_compute);
    return calloc(1, sizeof(work));
}

static void s_work_free(work *w) { qel_sig_wipe_free(w, sizeof(*w)); }

int dilithium_crypto_sign_keypair(dilithium_public_key_t *public_key, dilithium_private_key_t *private_key,
                                  uint32_t kind, const void *seed, size_t seed_size)
{
    dilithium_param_t p;
    if (!public_key || !private_key || !dilithium_params_init(&p, kind)) {
        log_it_sanity_error();
        return -1;
    }
    uint8_t seedbuf[SEEDBYTES];
    if (seed && seed_size)
        qel_sha3_256(seedbuf, seed, seed_size);
    else
        randombytes(seedbuf, SEEDBYTES);
    uint8_t *pk = calloc(1, p.public_key_bytes), *sk = calloc(1, p.secret_key_bytes);
    work *w = s_work_new();
    int ret = -1;
    if (!pk || !sk || !w) {
        log_it_alloc_error();
        free(pk);
        free(sk);
        goto done;
    }
    s_keypair_from_seed(w, &p, pk, sk, seedbuf);
    public_key->kind = private_key->kind = kind;
    public_key->data = pk;
    private_key->data = sk;
    ret = 0;
done:
    memset(seedbuf, 0, sizeof(seedbuf));
    s_work_free(w);
    return ret;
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
    uint8_t *sm = malloc(p.signature_bytes + msg_size);
    work *w = s_work_new();
    if (!sm || !w) {
        log_it_alloc_error();
        free(sm);
        s_work_free(w);
        return -1;
    }
    if (s_sign(w, &p, sm, msg, msg_size, private_key->data)) {
        log_it(QEL_LOG_ERROR, "No signature after every allowed attempt: the private key is corrupt");
        free(sm);
        s_work_free(w);
        return -1;
    }
    if (msg_size)
        memcpy(sm + p.signature_bytes, msg, msg_size);
    s_work_free(w);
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
    work *w = s_work_new();
    if (!w)
        return -8;
    int ret = s_verify(w, &p, signature->sig_data, msg, msg_size, public_key->data);
    s_work_free(w);
    return ret;
}
