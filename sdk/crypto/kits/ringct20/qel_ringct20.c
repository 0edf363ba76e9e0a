/*
 * Ring signature scheme of SIG_RINGCT20: polynomial layer, the algebra and the
 * sign/open functions over packed keys and signature bodies.
 *
 * Arithmetic. Keys: S is m binary polynomials, the public key L = A·S mod q (ring
 * products). The lift of a matrix X and a value y is (2X, q·1 − 2y) mod 2q, so with
 * Ŝ = (S, 1) the lifted product is q·1 exactly when y = X·S mod q. Masks u and responses z
 * are uniform mod 2q; every chain step hashes X̂·z + q·c mod 2q, so the challenge c of the
 * step before is bound into each step (q·c is not 0 mod 2q), and the signer closes the chain
 * with z = u ± c·Ŝ, which hides the secret because u is uniform.
 *
 * Body: u32 set, u32 ring size w, w packed ring keys (896 bytes each), w × M responses
 * (960 bytes each, 15 bits per coefficient), packed key image I, packed first challenge c_0.
 * Every coefficient read from outside bytes must be canonical (below q, or below 2q for
 * the responses); anything else is malformed.
 */
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_ringct20.h"
#include "qel_enc_sig_internal.h"
#include "qel_keccak.h"
#include "qel_rand.h"

#define LOG_TAG "qel_enc_sig_ringct20"

#define N NEWHOPE_RINGCT20_N
#define Q NEWHOPE_RINGCT20_Q
#define Q2 NEWHOPE_RINGCT20_2Q
#define PB NEWHOPE_RINGCT20_POLYBYTES
#define ZB RINGCT20_ZPOLYBYTES

static const struct {
    uint32_t M, w;
} s_sets[] = {{6, 3}, {10, 3}, {15, 3}};

#define SETS_COUNT (sizeof(s_sets) / sizeof(s_sets[0]))

static bool s_kind_valid(uint32_t kind) { return kind < SETS_COUNT; }

static uint32_t s_body_size(uint32_t M, uint32_t w) { return PB * (w + 2) + ZB * M * w + 8; }

uint32_t ringct20_body_size(uint32_t kind)
{
    return s_kind_valid(kind) ? s_body_size(s_sets[kind].M, s_sets[kind].w) : 0;
}

uint32_t ringct20_private_size(uint32_t kind) { return s_kind_valid(kind) ? PB * (s_sets[kind].M - 1) : 0; }

/* ---- polynomial layer ---- */

uint16_t coeff_freeze(uint16_t x) { return (uint16_t)(x % Q); }
uint16_t coeff_freeze2Q(uint16_t x) { return (uint16_t)(x % Q2); }

void poly_serial(poly_ringct20 *p)
{
    for (size_t i = 0; i < N; i++)
        p->coeffs[i] = coeff_freeze(p->coeffs[i]);
}

void poly_add_ringct20(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b)
{
    for (size_t i = 0; i < N; i++)
        r->coeffs[i] = (uint16_t)(((uint32_t)a->coeffs[i] + b->coeffs[i]) % Q);
}

void poly_sub_ringct20(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b)
{
    for (size_t i = 0; i < N; i++)
        r->coeffs[i] = (uint16_t)(((uint32_t)a->coeffs[i] + 3 * Q - b->coeffs[i]) % Q);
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

/* Little-endian bit stream of N coefficients of bits each. */
static void s_pack(unsigned char *out, const poly_ringct20 *p, unsigned bits, uint16_t modulus)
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

void poly_tobytes(unsigned char *r, const poly_ringct20 *p) { s_pack(r, p, 14, Q); }
void poly_frombytes(poly_ringct20 *r, const unsigned char *a) { s_unpack(r, a, 14); }

static bool s_below(const poly_ringct20 *p, uint16_t bound)
{
    for (size_t i = 0; i < N; i++)
        if (p->coeffs[i] >= bound)
            return false;
    return true;
}

/* Canonical reads: false when a coefficient is not below the modulus. */
static bool s_read14(poly_ringct20 *p, const unsigned char *in)
{
    poly_frombytes(p, in);
    return s_below(p, Q);
}

static bool s_read15(poly_ringct20 *p, const unsigned char *in)
{
    s_unpack(p, in, 15);
    return s_below(p, Q2);
}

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

/* r = a·b in Z_mod[x]/(x^N + 1); coefficients of a and b below 2q. */
static void s_ring_mul(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b, uint32_t mod)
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

static void s_add_mod(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b, uint32_t mod)
{
    for (size_t i = 0; i < N; i++)
        r->coeffs[i] = (uint16_t)(((uint32_t)a->coeffs[i] + b->coeffs[i]) % mod);
}

static void s_sub_mod(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b, uint32_t mod)
{
    for (size_t i = 0; i < N; i++)
        r->coeffs[i] = (uint16_t)(((uint32_t)a->coeffs[i] + mod - b->coeffs[i] % mod) % mod);
}

/* ---- the algebra ---- */

static void s_matrix_mul(poly_ringct20 *r, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count, uint32_t mod)
{
    poly_ringct20 t;
    poly_init(r);
    for (size_t k = 0; k < count; k++) {
        s_ring_mul(&t, &X[k], &Y[k], mod);
        s_add_mod(r, r, &t, mod);
    }
}

void LRCT_MatrixMulPoly(poly_ringct20 *r, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count)
{
    s_matrix_mul(r, X, Y, count, Q2);
}

void LRCT_PolyMultMatrix(poly_ringct20 *out, const poly_ringct20 *p, const poly_ringct20 *X, size_t count)
{
    for (size_t k = 0; k < count; k++)
        s_ring_mul(&out[k], p, &X[k], Q2);
}

void LRCT_MatrixAddMatrix(poly_ringct20 *out, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count)
{
    for (size_t k = 0; k < count; k++)
        s_add_mod(&out[k], &X[k], &Y[k], Q2);
}

void LRCT_MatrixSubMatrix(poly_ringct20 *out, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count)
{
    for (size_t k = 0; k < count; k++)
        s_sub_mod(&out[k], &X[k], &Y[k], Q2);
}

void LRCT_SampleKey(poly_ringct20 *S, size_t count)
{
    for (size_t k = 0; k < count; k++) {
        unsigned char bits[N / 8];
        randombytes(bits, sizeof(bits));
        for (size_t i = 0; i < N; i++)
            S[k].coeffs[i] = (bits[i / 8] >> (i % 8)) & 1;
        qel_sig_wipe(bits, sizeof(bits));
    }
}

void LRCT_KeyGen(poly_ringct20 *pk, const poly_ringct20 *A, const poly_ringct20 *S, size_t m)
{
    s_matrix_mul(pk, A, S, m, Q);
}

void LRCT_Lift(poly_ringct20 *out, const poly_ringct20 *X, const poly_ringct20 *y, size_t m)
{
    for (size_t k = 0; k < m; k++)
        for (size_t i = 0; i < N; i++)
            out[k].coeffs[i] = (uint16_t)(2 * (X[k].coeffs[i] % Q));
    for (size_t i = 0; i < N; i++)
        out[m].coeffs[i] = (uint16_t)((Q2 - 2 * (y->coeffs[i] % Q)) % Q2);
    out[m].coeffs[0] = (uint16_t)((out[m].coeffs[0] + Q) % Q2);
}

/* The sponge after the prefix: ring keys, lifted H, message. */
static void s_prefix(qel_keccak_sponge *s, const poly_ringct20 *L, size_t w, const poly_ringct20 *Hhat, size_t M,
                     const unsigned char *msg, size_t msg_len)
{
    unsigned char buf[ZB];
    qel_keccak_init(s, 1088 / 8, QEL_KECCAK_SUFFIX_SHA3);
    for (size_t i = 0; i < w; i++) {
        poly_tobytes(buf, &L[i]);
        qel_keccak_absorb(s, buf, PB);
    }
    for (size_t k = 0; k < M; k++) {
        s_pack(buf, &Hhat[k], 15, Q2);
        qel_keccak_absorb(s, buf, ZB);
    }
    if (msg_len)
        qel_keccak_absorb(s, msg, msg_len);
}

static void s_challenge(poly_ringct20 *c, const qel_keccak_sponge *prefix, const poly_ringct20 *v1,
                        const poly_ringct20 *v2)
{
    qel_keccak_sponge s = *prefix;
    unsigned char buf[ZB];
    s_pack(buf, v1, 15, Q2);
    qel_keccak_absorb(&s, buf, ZB);
    s_pack(buf, v2, 15, Q2);
    qel_keccak_absorb(&s, buf, ZB);
    qel_keccak_squeeze(&s, buf, PB);
    poly_frombytes(c, buf);
    poly_serial(c);
}

void LRCT_Challenge(poly_ringct20 *c, const poly_ringct20 *L, size_t w, const poly_ringct20 *Hhat, size_t M,
                    const unsigned char *msg, size_t msg_len, const poly_ringct20 *v1, const poly_ringct20 *v2)
{
    qel_keccak_sponge s;
    s_prefix(&s, L, w, Hhat, M, msg, msg_len);
    s_challenge(c, &s, v1, v2);
}

/* One chain step: c = hash(P ‖ Â·z + q·c ‖ Ĥ·z + q·c). */
static void s_step(poly_ringct20 *c, const qel_keccak_sponge *prefix, const poly_ringct20 *Ahat,
                   const poly_ringct20 *Hhat, const poly_ringct20 *z, size_t M)
{
    poly_ringct20 T, v1, v2;
    poly_constmul(&T, c, Q);
    LRCT_MatrixMulPoly(&v1, Ahat, z, M);
    s_add_mod(&v1, &v1, &T, Q2);
    LRCT_MatrixMulPoly(&v2, Hhat, z, M);
    s_add_mod(&v2, &v2, &T, Q2);
    s_challenge(c, prefix, &v1, &v2);
}

static void s_uniform_2q(poly_ringct20 *p, size_t count)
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
        qel_sig_wipe(buf, sizeof(buf));
    }
}

void LRCT_SigGen(poly_ringct20 *c0, poly_ringct20 *z, const poly_ringct20 *A, const poly_ringct20 *H,
                 const poly_ringct20 *S, const poly_ringct20 *u, size_t m, poly_ringct20 *I, const poly_ringct20 *L,
                 size_t w, size_t pi, const unsigned char *msg, size_t msg_len)
{
    size_t M = m + 1;
    poly_ringct20 *Hhat = malloc(M * sizeof(*Hhat));
    poly_ringct20 *Ahat = malloc(M * sizeof(*Ahat));
    poly_ringct20 *Shat = malloc(M * sizeof(*Shat));
    poly_ringct20 *t = malloc(M * sizeof(*t));
    if (!Hhat || !Ahat || !Shat || !t) {
        log_it_alloc_error();
        goto out;
    }
    s_matrix_mul(I, H, S, m, Q);
    LRCT_Lift(Hhat, H, I, m);
    poly_copy(Shat, S, m);
    poly_init(&Shat[m]);
    Shat[m].coeffs[0] = 1;
    LRCT_Lift(Ahat, A, &L[pi], m);

    qel_keccak_sponge prefix;
    s_prefix(&prefix, L, w, Hhat, M, msg, msg_len);
    poly_ringct20 c, v1, v2;
    LRCT_MatrixMulPoly(&v1, Ahat, u, M);
    LRCT_MatrixMulPoly(&v2, Hhat, u, M);
    s_challenge(&c, &prefix, &v1, &v2);
    for (size_t t_ = 1; t_ <= w; t_++) {
        size_t i = (pi + t_) % w;
        if (i == 0)
            poly_cofcopy(c0, &c);
        if (i == pi)
            break;
        s_uniform_2q(&z[i * M], M);
        LRCT_Lift(Ahat, A, &L[i], m);
        s_step(&c, &prefix, Ahat, Hhat, &z[i * M], M);
    }
    /* c is now c_π; close the chain. */
    unsigned char bit;
    randombytes(&bit, 1);
    LRCT_PolyMultMatrix(t, &c, Shat, M);
    if (bit & 1)
        LRCT_MatrixSubMatrix(&z[pi * M], u, t, M);
    else
        LRCT_MatrixAddMatrix(&z[pi * M], u, t, M);
out:
    if (Shat)
        qel_sig_wipe(Shat, M * sizeof(*Shat));
    if (t)
        qel_sig_wipe(t, M * sizeof(*t));
    free(Hhat);
    free(Ahat);
    free(Shat);
    free(t);
}

int LRCT_SigVer(const poly_ringct20 *c0, const poly_ringct20 *z, const poly_ringct20 *A, const poly_ringct20 *H,
                size_t m, const poly_ringct20 *I, const poly_ringct20 *L, size_t w, const unsigned char *msg,
                size_t msg_len)
{
    size_t M = m + 1;
    poly_ringct20 *Hhat = malloc(M * sizeof(*Hhat));
    poly_ringct20 *Ahat = malloc(M * sizeof(*Ahat));
    int ok = 0;
    if (!Hhat || !Ahat) {
        log_it_alloc_error();
        goto out;
    }
    LRCT_Lift(Hhat, H, I, m);
    qel_keccak_sponge prefix;
    s_prefix(&prefix, L, w, Hhat, M, msg, msg_len);
    poly_ringct20 c;
    poly_cofcopy(&c, c0);
    for (size_t i = 0; i < w; i++) {
        LRCT_Lift(Ahat, A, &L[i], m);
        s_step(&c, &prefix, Ahat, Hhat, &z[i * M], M);
    }
    ok = poly_equal(&c, c0);
out:
    free(Hhat);
    free(Ahat);
    return ok;
}

/* ---- parameters ---- */

/* The public matrices: uniform polynomials from fixed seeds, one per set, matrix and index. */
static void s_table_poly(poly_ringct20 *p, uint32_t kind, char matrix, uint32_t k)
{
    unsigned char label[32] = "ringct20 public matrix ";
    label[24] = (unsigned char)matrix;
    label[25] = (unsigned char)kind;
    label[26] = (unsigned char)k;
    unsigned char seed[32];
    qel_sha3_256(seed, label, sizeof(label));
    poly_uniform_ringct20(p, seed);
    poly_serial(p);
}

int32_t ringct20_params_init(ringct20_param_t *p, ringct20_kind_t kind)
{
    if (!p)
        return -1;
    memset(p, 0, sizeof(*p));
    if (!s_kind_valid((uint32_t)kind))
        return -1;
    p->kind = kind;
    p->M = s_sets[kind].M;
    p->mpoly = p->M - 1;
    p->wLen = s_sets[kind].w;
    p->POLY_RINGCT20_SIZE_PACKED = PB;
    p->POLY_RINGCT20_SIZE = sizeof(poly_ringct20);
    p->RINGCT20_PBK_SIZE = PB;
    p->RINGCT20_PRK_SIZE = PB * p->mpoly;
    p->RINGCT20_SIG_SIZE = s_body_size(p->M, p->wLen);
    p->A = malloc(p->mpoly * sizeof(poly_ringct20));
    p->H = malloc(p->mpoly * sizeof(poly_ringct20));
    if (!p->A || !p->H) {
        ringct20_params_free(p);
        return -1;
    }
    for (uint32_t k = 0; k < p->mpoly; k++) {
        s_table_poly(&p->A[k], (uint32_t)kind, 'A', k);
        s_table_poly(&p->H[k], (uint32_t)kind, 'H', k);
    }
    return 0;
}

void ringct20_params_free(ringct20_param_t *p)
{
    if (!p)
        return;
    free(p->A);
    free(p->H);
    p->A = p->H = NULL;
}

/* ---- keys ---- */

void ringct20_private_key_delete(ringct20_private_key_t *prk)
{
    if (!prk)
        return;
    if (prk->data && s_kind_valid((uint32_t)prk->kind))
        qel_sig_wipe(prk->data, PB * (s_sets[prk->kind].M - 1));
    free(prk->data);
    prk->data = NULL;
}

void ringct20_public_key_delete(ringct20_public_key_t *pbk)
{
    if (!pbk)
        return;
    free(pbk->data);
    pbk->data = NULL;
}

void ringct20_private_and_public_keys_delete(ringct20_private_key_t *prk, ringct20_public_key_t *pbk)
{
    ringct20_private_key_delete(prk);
    ringct20_public_key_delete(pbk);
}

void ringct20_signature_delete(ringct20_signature_t *sig)
{
    if (!sig)
        return;
    free(sig->sig_data);
    sig->sig_data = NULL;
    sig->sig_len = 0;
}

int ringct20_crypto_sign_keypair(ringct20_public_key_t *pbk, ringct20_private_key_t *prk, ringct20_kind_t kind)
{
    ringct20_param_t p;
    if (!pbk || !prk || ringct20_params_init(&p, kind))
        return -1;
    pbk->kind = prk->kind = kind;
    pbk->data = calloc(1, PB);
    prk->data = calloc(p.mpoly, PB);
    poly_ringct20 *S = malloc(p.mpoly * sizeof(*S));
    if (!pbk->data || !prk->data || !S) {
        ringct20_private_and_public_keys_delete(prk, pbk);
        free(S);
        ringct20_params_free(&p);
        return -1;
    }
    LRCT_SampleKey(S, p.mpoly);
    poly_ringct20 pk;
    LRCT_KeyGen(&pk, p.A, S, p.mpoly);
    poly_tobytes(pbk->data, &pk);
    for (uint32_t k = 0; k < p.mpoly; k++)
        poly_tobytes(prk->data + k * PB, &S[k]);
    qel_sig_wipe(S, p.mpoly * sizeof(*S));
    free(S);
    ringct20_params_free(&p);
    return 0;
}

/* Unpacks a private key into its secret and public polynomials; false when malformed. */
static bool s_unpack_prk(const ringct20_param_t *p, const ringct20_private_key_t *prk, poly_ringct20 *S,
                         poly_ringct20 *pk)
{
    for (uint32_t k = 0; k < p->mpoly; k++) {
        poly_frombytes(&S[k], prk->data + k * PB);
        if (!s_below(&S[k], 2))
            return false;
    }
    LRCT_KeyGen(pk, p->A, S, p->mpoly);
    return true;
}

/* The signature body of a finished signature. */
static int s_pack_sig(ringct20_signature_t *sig, const ringct20_param_t *p, const poly_ringct20 *L,
                      const poly_ringct20 *z, const poly_ringct20 *I, const poly_ringct20 *c0)
{
    uint8_t *body = malloc(p->RINGCT20_SIG_SIZE);
    if (!body)
        return -1;
    uint8_t *at = body;
    qel_sig_put_u32(at, (uint32_t)p->kind);
    qel_sig_put_u32(at + 4, p->wLen);
    at += 8;
    for (uint32_t i = 0; i < p->wLen; i++, at += PB)
        poly_tobytes(at, &L[i]);
    for (uint32_t i = 0; i < p->wLen * p->M; i++, at += ZB)
        s_pack(at, &z[i], 15, Q2);
    poly_tobytes(at, I);
    poly_tobytes(at + PB, c0);
    free(sig->sig_data);
    sig->kind = p->kind;
    sig->sig_data = body;
    sig->sig_len = p->RINGCT20_SIG_SIZE;
    sig->unused = 0;
    return 0;
}

/* Reads a body after its sizes were checked; false when a value is not canonical. */
static bool s_unpack_sig(const uint8_t *body, const ringct20_param_t *p, poly_ringct20 *L, poly_ringct20 *z,
                         poly_ringct20 *I, poly_ringct20 *c0)
{
    const uint8_t *at = body + 8;
    bool ok = true;
    for (uint32_t i = 0; i < p->wLen; i++, at += PB)
        ok &= s_read14(&L[i], at);
    for (uint32_t i = 0; i < p->wLen * p->M; i++, at += ZB)
        ok &= s_read15(&z[i], at);
    ok &= s_read14(I, at);
    ok &= s_read14(c0, at + PB);
    return ok;
}

typedef struct ring_buffers {
    poly_ringct20 *S, *L, *z, *u;
} ring_buffers;

static bool s_ring_alloc(ring_buffers *b, const ringct20_param_t *p)
{
    b->S = calloc(p->mpoly, sizeof(poly_ringct20));
    b->L = calloc(p->wLen, sizeof(poly_ringct20));
    b->z = calloc((size_t)p->wLen * p->M, sizeof(poly_ringct20));
    b->u = calloc(p->M, sizeof(poly_ringct20));
    return b->S && b->L && b->z && b->u;
}

static void s_ring_free(ring_buffers *b, const ringct20_param_t *p)
{
    if (b->S)
        qel_sig_wipe(b->S, p->mpoly * sizeof(poly_ringct20));
    if (b->u)
        qel_sig_wipe(b->u, p->M * sizeof(poly_ringct20));
    free(b->S);
    free(b->L);
    free(b->z);
    free(b->u);
}

/* Signs with the ring in b->L, whose slot pi the caller leaves for the signer's own key. */
static int s_sign_ring(ringct20_signature_t *sig, const ringct20_param_t *p, ring_buffers *b, size_t pi,
                       const unsigned char *m, size_t mlen)
{
    s_uniform_2q(b->u, p->M);
    poly_ringct20 I, c0;
    LRCT_SigGen(&c0, b->z, p->A, p->H, b->S, b->u, p->mpoly, &I, b->L, p->wLen, pi, m, mlen);
    return s_pack_sig(sig, p, b->L, b->z, &I, &c0);
}

int ringct20_crypto_sign_with_pbk_list(ringct20_signature_t *sig, const unsigned char *m, size_t mlen,
                                       const ringct20_private_key_t *prk, const void *list, size_t list_size)
{
    ringct20_param_t p;
    if (!sig || !prk || !prk->data || ringct20_params_init(&p, prk->kind))
        return -1;
    ring_buffers b;
    int ret = -1;
    if (!s_ring_alloc(&b, &p))
        goto out;
    size_t pi = random_uint32_t(p.wLen);
    if (!s_unpack_prk(&p, prk, b.S, &b.L[pi]))
        goto out;
    const uint8_t *entries = list;
    size_t count = list ? list_size / RINGCT20_PBK_LIST_ENTRY : 0, next = 0;
    size_t filled = 0;
    for (size_t j = 0; j < p.wLen; j++) {
        if (j == pi)
            continue;
        if (next >= count)
            break;
        const uint8_t *e = entries + next++ * RINGCT20_PBK_LIST_ENTRY;
        if (qel_sig_get_u32(e) != (uint32_t)prk->kind || !s_read14(&b.L[j], e + 4))
            break;
        filled++;
    }
    if (filled + 1 < p.wLen) {
        log_it(QEL_LOG_ERROR, "RINGCT20: not enough pbkeys use CRUTCH_gen_pbk_list and key->get_all_pbk_list");
        goto out;
    }
    ret = s_sign_ring(sig, &p, &b, pi, m, mlen);
out:
    s_ring_free(&b, &p);
    ringct20_params_free(&p);
    return ret;
}

uint8_t *CRUTCH_gen_pbk_list(const ringct20_param_t *p, size_t count, size_t *out_size)
{
    if (out_size)
        *out_size = 0;
    if (!p || !count)
        return NULL;
    uint8_t *list = malloc(count * RINGCT20_PBK_LIST_ENTRY);
    if (!list)
        return NULL;
    for (size_t i = 0; i < count; i++) {
        ringct20_public_key_t pbk = {0};
        ringct20_private_key_t prk = {0};
        if (ringct20_crypto_sign_keypair(&pbk, &prk, p->kind)) {
            free(list);
            return NULL;
        }
        qel_sig_put_u32(list + i * RINGCT20_PBK_LIST_ENTRY, (uint32_t)p->kind);
        memcpy(list + i * RINGCT20_PBK_LIST_ENTRY + 4, pbk.data, PB);
        ringct20_private_and_public_keys_delete(&prk, &pbk);
    }
    if (out_size)
        *out_size = count * RINGCT20_PBK_LIST_ENTRY;
    return list;
}

int ringct20_crypto_sign(ringct20_signature_t *sig, const unsigned char *m, size_t mlen,
                         const ringct20_private_key_t *prk)
{
    ringct20_param_t p;
    if (!sig || !prk || ringct20_params_init(&p, prk->kind))
        return -1;
    size_t list_size = 0;
    size_t count = 4 * p.mpoly;
    uint8_t *list = CRUTCH_gen_pbk_list(&p, count, &list_size);
    int ret = -1;
    if (!list)
        goto out;
    if (count < p.wLen - 1) {
        log_it(QEL_LOG_ERROR, "Too big wLen chosen");
        goto out;
    }
    /* Distinct decoys picked at random, in the order the ring slots take them. */
    uint8_t *chosen = malloc((size_t)(p.wLen - 1) * RINGCT20_PBK_LIST_ENTRY);
    bool *used = calloc(count, sizeof(bool));
    if (chosen && used) {
        for (uint32_t j = 0; j + 1 < p.wLen; j++) {
            uint32_t k;
            do
                k = random_uint32_t((uint32_t)count);
            while (used[k]);
            used[k] = true;
            memcpy(chosen + j * RINGCT20_PBK_LIST_ENTRY, list + k * RINGCT20_PBK_LIST_ENTRY, RINGCT20_PBK_LIST_ENTRY);
        }
        ret = ringct20_crypto_sign_with_pbk_list(sig, m, mlen, prk, chosen,
                                                 (size_t)(p.wLen - 1) * RINGCT20_PBK_LIST_ENTRY);
    }
    free(chosen);
    free(used);
out:
    free(list);
    ringct20_params_free(&p);
    return ret;
}

/* Checks a body's framing against the set; 0 or -1. */
static int s_check_body(const ringct20_signature_t *sig, size_t min_len, ringct20_param_t *p)
{
    if (!sig || !sig->sig_data || sig->sig_len < min_len)
        return -1;
    uint32_t kind = qel_sig_get_u32(sig->sig_data);
    if (kind != (uint32_t)sig->kind || ringct20_params_init(p, (ringct20_kind_t)kind))
        return -1;
    if (sig->sig_len < p->RINGCT20_SIG_SIZE || qel_sig_get_u32(sig->sig_data + 4) != p->wLen) {
        ringct20_params_free(p);
        return -1;
    }
    return 0;
}

/* Verifies the body; the list (count entries) replaces the body's ring when count > 0. */
static int s_open(const unsigned char *m, size_t mlen, const ringct20_signature_t *sig,
                  const ringct20_public_key_t *pbk, const uint8_t *list, size_t count)
{
    ringct20_param_t p;
    if (s_check_body(sig, pbk ? 4 : 8, &p))
        return -1;
    if (pbk && (pbk->kind != sig->kind || !pbk->data)) {
        ringct20_params_free(&p);
        return -1;
    }
    ring_buffers b;
    poly_ringct20 I, c0;
    int ret = -1;
    if (!s_ring_alloc(&b, &p))
        goto out;
    if (!s_unpack_sig(sig->sig_data, &p, b.L, b.z, &I, &c0))
        goto out;
    if (count) {
        if (count != p.wLen)
            goto out;
        for (size_t i = 0; i < count; i++) {
            const uint8_t *e = list + i * RINGCT20_PBK_LIST_ENTRY;
            if (qel_sig_get_u32(e) != (uint32_t)p.kind || !s_read14(&b.L[i], e + 4))
                goto out;
        }
    }
    ret = 1;
    if (pbk) {
        poly_ringct20 own;
        if (!s_read14(&own, pbk->data)) {
            ret = -1;
            goto out;
        }
        bool member = false;
        for (uint32_t i = 0; i < p.wLen; i++)
            member |= poly_equal(&own, &b.L[i]);
        if (!member)
            goto out;
    }
    ret = LRCT_SigVer(&c0, b.z, p.A, p.H, p.mpoly, &I, b.L, p.wLen, m, mlen) ? 0 : 1;
out:
    s_ring_free(&b, &p);
    ringct20_params_free(&p);
    return ret;
}

int ringct20_crypto_sign_open(const unsigned char *m, size_t mlen, const ringct20_signature_t *sig,
                              const ringct20_public_key_t *pbk)
{
    if (!pbk)
        return -1;
    return s_open(m, mlen, sig, pbk, NULL, 0);
}

int ringct20_crypto_sign_open_with_pbkList(const unsigned char *m, size_t mlen, const ringct20_signature_t *sig,
                                           const void *list, size_t count)
{
    if (count && !list)
        return -1;
    return s_open(m, mlen, sig, NULL, list, count);
}
