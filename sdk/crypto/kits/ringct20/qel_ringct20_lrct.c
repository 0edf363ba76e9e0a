/*
 * The algebra of the ring signatures (LRCT) and of their multiple-input form (MIMO_LRCT):
 * key generation, the lift, the challenge chain, commitments, coins and spends.
 *
 * Keys: S is m binary polynomials, the public key L = A·S mod q (ring products). The lift of
 * a matrix X and a value y is (2X, q·1 − 2y) mod 2q, so with Ŝ = (S, 1) the lifted product
 * is q·1 exactly when y = X·S mod q. Masks u and responses z are uniform mod 2q; every chain
 * step hashes X̂·z + q·c mod 2q, so the challenge c of the step before is bound into each
 * step (q·c is not 0 mod 2q), and the signer closes the chain with z = u ± c·Ŝ.
 *
 * One chain serves both forms. With N inputs the ring holds N blocks of w keys, each input
 * has its own secret, mask, key image and block of w responses, and every step hashes the
 * values of all N inputs at that ring position. A single input is the LRCT form exactly, so
 * a one-input MIMO signature made with X verifies with LRCT_SigVer(A = H = X).
 *
 * Commitments are coefficient-form values mod q like the public keys (LRCT_nttCom adds
 * NTT(d) to A·r in place of d); shifting one by j is the ring product with x^j
 * (qel_ringct20_ring_shift), not the transform-domain poly_shift.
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
#include "qel_ringct20_internal.h"

#define LOG_TAG "qel_enc_sig_ringct20"

#define N NEWHOPE_RINGCT20_N
#define Q NEWHOPE_RINGCT20_Q
#define Q2 NEWHOPE_RINGCT20_2Q
#define PB NEWHOPE_RINGCT20_POLYBYTES
#define ZB RINGCT20_ZPOLYBYTES

static void s_matrix_mul(poly_ringct20 *r, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count, uint32_t mod)
{
    poly_ringct20 t;
    poly_init(r);
    for (size_t k = 0; k < count; k++) {
        qel_ringct20_ring_mul(&t, &X[k], &Y[k], mod);
        qel_ringct20_add_mod(r, r, &t, mod);
    }
}

void LRCT_MatrixMulPoly(poly_ringct20 *r, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count)
{
    s_matrix_mul(r, X, Y, count, Q2);
}

void LRCT_PolyMultMatrix(poly_ringct20 *out, const poly_ringct20 *p, const poly_ringct20 *X, size_t count)
{
    for (size_t k = 0; k < count; k++)
        qel_ringct20_ring_mul(&out[k], p, &X[k], Q2);
}

void LRCT_MatrixAddMatrix(poly_ringct20 *out, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count)
{
    for (size_t k = 0; k < count; k++)
        qel_ringct20_add_mod(&out[k], &X[k], &Y[k], Q2);
}

void LRCT_MatrixSubMatrix(poly_ringct20 *out, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count)
{
    for (size_t k = 0; k < count; k++)
        qel_ringct20_sub_mod(&out[k], &X[k], &Y[k], Q2);
}

void LRCT_ConstMulMatrix(poly_ringct20 *out, const poly_ringct20 *X, uint16_t c, size_t count)
{
    for (size_t k = 0; k < count; k++)
        for (size_t i = 0; i < N; i++)
            out[k].coeffs[i] = (uint16_t)((uint32_t)c * X[k].coeffs[i]);
}

void LRCT_MatrixShift(poly_ringct20 *out, const poly_ringct20 *X, size_t k, size_t count)
{
    for (size_t i = 0; i < count; i++)
        qel_ringct20_ring_shift(&out[i], &X[i], k, Q);
}

void LRCT_GetCK0(poly_ringct20 *out, const poly_ringct20 *x, size_t m, const poly_ringct20 *list, size_t count)
{
    poly_copy(out, x, m);
    for (size_t j = 1; j <= count; j++)
        for (size_t k = 0; k < m; k++) {
            poly_ringct20 shifted;
            LRCT_MatrixShift(&shifted, &list[(j - 1) * m + k], j, 1);
            poly_sub_ringct20(&out[k], &out[k], &shifted);
        }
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

void MIMO_LRCT_KeyGen(poly_ringct20 *pk, const poly_ringct20 *A, const poly_ringct20 *S, size_t m)
{
    LRCT_KeyGen(pk, A, S, m);
}

void LRCT_Setup(poly_ringct20 *A, poly_ringct20 *H, size_t count)
{
    unsigned char seed[32];
    for (size_t k = 0; k < count; k++) {
        randombytes(seed, sizeof(seed));
        poly_uniform_ringct20(&A[k], seed);
        poly_serial(&A[k]);
        randombytes(seed, sizeof(seed));
        poly_uniform_ringct20(&H[k], seed);
        poly_serial(&H[k]);
    }
}

void MIMO_LRCT_Setup(poly_ringct20 *A, poly_ringct20 *H, size_t count) { LRCT_Setup(A, H, count); }

/* The rows of one table after its opening line: "{0x.., ...}" per polynomial, "," between them. */
static void s_print_rows(const poly_ringct20 *X, size_t count)
{
    unsigned char buf[PB];
    for (size_t k = 0; k < count; k++) {
        poly_tobytes(buf, &X[k]);
        printf("{");
        for (size_t i = 0; i < PB; i++)
            printf(i ? ", 0x%.2x" : "0x%.2x", buf[i]);
        printf("}\n");
        if (k + 1 < count)
            printf(",\n");
    }
    printf("};\n");
}

void SetupPrintAH(poly_ringct20 *A, poly_ringct20 *H, size_t count)
{
    LRCT_Setup(A, H, count);
    printf("A_bpoly[%d][NEWHOPE_RINGCT20_POLYBYTES] = {\n", (int)count);
    s_print_rows(A, count);
    printf("H_bpoly[%d][NEWHOPE_RINGCT20_POLYBYTES] = {\n", (int)count);
    s_print_rows(H, count);
    fflush(stdout);
}

/* True when len bytes of data fit the N coefficient bits of an amount. */
static bool s_amount_fits(const unsigned char *data, size_t len) { return len <= N / 8 && (!len || data); }

/* d with coefficient 8k + b = bit b of data byte k; -1 when the bits do not fit. */
static int s_amount_poly(poly_ringct20 *d, const unsigned char *data, size_t len)
{
    if (!s_amount_fits(data, len))
        return -1;
    poly_init(d);
    for (size_t i = 0; i < 8 * len; i++)
        d->coeffs[i] = (data[i / 8] >> (i % 8)) & 1;
    return 0;
}

/* A·r + d mod q, with d in the transform's domain when transformed; -1 when the data does not fit. */
static int s_commit(poly_ringct20 *out, const poly_ringct20 *A, const poly_ringct20 *r, size_t m,
                    const unsigned char *data, size_t len, bool transformed)
{
    poly_ringct20 d;
    if (s_amount_poly(&d, data, len))
        return -1;
    if (transformed)
        poly_ntt_ringct20(&d);
    LRCT_KeyGen(out, A, r, m);
    poly_add_ringct20(out, out, &d);
    return 0;
}

int LRCT_Com(poly_ringct20 *out, const poly_ringct20 *A, const poly_ringct20 *r, size_t m, const unsigned char *data,
             size_t len)
{
    return s_commit(out, A, r, m, data, len, false);
}

int LRCT_nttCom(poly_ringct20 *out, const poly_ringct20 *A, const poly_ringct20 *r, size_t m, const unsigned char *data,
                size_t len)
{
    return s_commit(out, A, r, m, data, len, true);
}

int LRCT_Mint(poly_ringct20 *coin, poly_ringct20 *r, const poly_ringct20 *pk, const poly_ringct20 *A, size_t m,
              const unsigned char *data, size_t len)
{
    if (!s_amount_fits(data, len))
        return -1;
    LRCT_SampleKey(r, m);
    poly_cofcopy(&coin[0], pk);
    return LRCT_nttCom(&coin[1], A, r, m, data, len);
}

int MIMO_LRCT_Mint(poly_ringct20 *coin, poly_ringct20 *r, const poly_ringct20 *pk, const poly_ringct20 *A, size_t m,
                   const unsigned char *data, size_t len)
{
    return LRCT_Mint(coin, r, pk, A, m, data, len);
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

/* Absorbs count polynomials, each packed with bits per coefficient taken mod mod. */
static void s_absorb(qel_keccak_sponge *s, const poly_ringct20 *polys, size_t count, unsigned bits, uint16_t mod)
{
    unsigned char buf[ZB];
    for (size_t k = 0; k < count; k++) {
        qel_ringct20_pack(buf, &polys[k], bits, mod);
        qel_keccak_absorb(s, buf, N * bits / 8);
    }
}

/* The sponge after the prefix: the ring keys (14 bits), the lifted key images (15 bits), the message. */
static void s_prefix(qel_keccak_sponge *s, const poly_ringct20 *L, size_t nkeys, const poly_ringct20 *lifted,
                     size_t nlifted, const unsigned char *msg, size_t msg_len)
{
    qel_keccak_init(s, QEL_SHA3_256_RATE, QEL_KECCAK_SUFFIX_SHA3);
    s_absorb(s, L, nkeys, 14, Q);
    s_absorb(s, lifted, nlifted, 15, Q2);
    if (msg_len)
        qel_keccak_absorb(s, msg, msg_len);
}

static void s_challenge(poly_ringct20 *c, const qel_keccak_sponge *prefix, const poly_ringct20 *v, size_t count)
{
    qel_keccak_sponge s = *prefix;
    unsigned char buf[PB];
    s_absorb(&s, v, count, 15, Q2);
    qel_keccak_squeeze(&s, buf, PB);
    poly_frombytes(c, buf);
    poly_serial(c);
}

void LRCT_Challenge(poly_ringct20 *c, const poly_ringct20 *L, size_t nkeys, const poly_ringct20 *lifted, size_t nlifted,
                    const unsigned char *msg, size_t msg_len, const poly_ringct20 *v, size_t count)
{
    qel_keccak_sponge s;
    s_prefix(&s, L, nkeys, lifted, nlifted, msg, msg_len);
    s_challenge(c, &s, v, count);
}

/* One chain over N inputs: keys lifted with A, key images with H (both X in the MIMO form). */
typedef struct chain {
    const poly_ringct20 *A, *L;
    size_t m, M, n_inputs, w;
    poly_ringct20 *Hhat; /* N blocks of M: Lift(H, I_j) */
    poly_ringct20 *Ahat; /* M, scratch */
    poly_ringct20 *v; /* 2N values of one step */
    qel_keccak_sponge prefix;
} chain;

static void s_chain_free(chain *ch)
{
    free(ch->Hhat);
    free(ch->Ahat);
    free(ch->v);
}

static int s_chain_init(chain *ch, const poly_ringct20 *A, const poly_ringct20 *H, size_t m, const poly_ringct20 *I,
                        size_t n_inputs, const poly_ringct20 *L, size_t w, const unsigned char *msg, size_t msg_len)
{
    *ch = (chain){.A = A, .L = L, .m = m, .M = m + 1, .n_inputs = n_inputs, .w = w};
    ch->Hhat = malloc(n_inputs * ch->M * sizeof(poly_ringct20));
    ch->Ahat = malloc(ch->M * sizeof(poly_ringct20));
    ch->v = malloc(2 * n_inputs * sizeof(poly_ringct20));
    if (!ch->Hhat || !ch->Ahat || !ch->v) {
        log_it_alloc_error();
        s_chain_free(ch);
        return -1;
    }
    for (size_t j = 0; j < n_inputs; j++)
        LRCT_Lift(&ch->Hhat[j * ch->M], H, &I[j], m);
    s_prefix(&ch->prefix, L, n_inputs * w, ch->Hhat, n_inputs * ch->M, msg, msg_len);
    return 0;
}

/*
 * c = hash(P ‖ for each input j: Â_{j,i}·z_j + q·c ‖ Ĥ_j·z_j + q·c), where z_j = z + j·stride
 * (M polynomials); the signer's opening step over its masks leaves q·c out (with_T false).
 */
static void s_chain_step(chain *ch, poly_ringct20 *c, size_t i, const poly_ringct20 *z, size_t stride, bool with_T)
{
    poly_ringct20 T;
    poly_constmul(&T, c, Q);
    for (size_t j = 0; j < ch->n_inputs; j++) {
        const poly_ringct20 *zj = z + j * stride;
        poly_ringct20 *v1 = &ch->v[2 * j], *v2 = &ch->v[2 * j + 1];
        LRCT_Lift(ch->Ahat, ch->A, &ch->L[j * ch->w + i], ch->m);
        LRCT_MatrixMulPoly(v1, ch->Ahat, zj, ch->M);
        LRCT_MatrixMulPoly(v2, &ch->Hhat[j * ch->M], zj, ch->M);
        if (with_T) {
            qel_ringct20_add_mod(v1, v1, &T, Q2);
            qel_ringct20_add_mod(v2, v2, &T, Q2);
        }
    }
    s_challenge(c, &ch->prefix, ch->v, 2 * ch->n_inputs);
}

/*
 * Signs over N inputs at ring position pi. S: N blocks of m secrets; u: N blocks of M masks;
 * I (out): N key images; L: N blocks of w keys; z (out): N blocks of w × M responses.
 */
static int s_chain_sign(poly_ringct20 *c_first, poly_ringct20 *z, const poly_ringct20 *A, const poly_ringct20 *H,
                        const poly_ringct20 *S, const poly_ringct20 *u, size_t m, poly_ringct20 *I, size_t n_inputs,
                        const poly_ringct20 *L, size_t w, size_t pi, const unsigned char *msg, size_t msg_len)
{
    if (!m || !n_inputs || !w || pi >= w)
        return -1;
    const size_t M = m + 1;
    for (size_t j = 0; j < n_inputs; j++)
        LRCT_KeyGen(&I[j], H, &S[j * m], m);
    chain ch;
    if (s_chain_init(&ch, A, H, m, I, n_inputs, L, w, msg, msg_len))
        return -1;
    poly_ringct20 *Shat = malloc(M * sizeof(*Shat)), *t = malloc(M * sizeof(*t));
    int ret = -1;
    if (!Shat || !t) {
        log_it_alloc_error();
        goto out;
    }
    poly_ringct20 c;
    poly_init(&c);
    s_chain_step(&ch, &c, pi, u, M, false);
    for (size_t step = 1; step <= w; step++) {
        size_t i = (pi + step) % w;
        if (i == 0)
            poly_cofcopy(c_first, &c);
        if (i == pi)
            break;
        for (size_t j = 0; j < n_inputs; j++)
            qel_ringct20_uniform_2q(&z[(j * w + i) * M], M);
        s_chain_step(&ch, &c, i, &z[i * M], w * M, true);
    }
    /* c is now c_π; close the chain of every input with its own random sign. */
    for (size_t j = 0; j < n_inputs; j++) {
        unsigned char bit;
        randombytes(&bit, 1);
        poly_copy(Shat, &S[j * m], m);
        poly_init(&Shat[m]);
        Shat[m].coeffs[0] = 1;
        LRCT_PolyMultMatrix(t, &c, Shat, M);
        poly_ringct20 *zj = &z[(j * w + pi) * M];
        if (bit & 1)
            LRCT_MatrixSubMatrix(zj, &u[j * M], t, M);
        else
            LRCT_MatrixAddMatrix(zj, &u[j * M], t, M);
    }
    ret = 0;
out:
    qel_sig_wipe_free(Shat, M * sizeof(*Shat));
    qel_sig_wipe_free(t, M * sizeof(*t));
    s_chain_free(&ch);
    return ret;
}

/* 1 when the chain over N inputs returns to c_first, else 0. */
static int s_chain_verify(const poly_ringct20 *c_first, const poly_ringct20 *z, const poly_ringct20 *A,
                          const poly_ringct20 *H, size_t m, const poly_ringct20 *I, size_t n_inputs,
                          const poly_ringct20 *L, size_t w, const unsigned char *msg, size_t msg_len)
{
    chain ch;
    if (!m || !n_inputs || !w || s_chain_init(&ch, A, H, m, I, n_inputs, L, w, msg, msg_len))
        return 0;
    poly_ringct20 c;
    poly_cofcopy(&c, c_first);
    for (size_t i = 0; i < w; i++)
        s_chain_step(&ch, &c, i, &z[i * ch.M], w * ch.M, true);
    s_chain_free(&ch);
    return poly_equal(&c, c_first);
}

int LRCT_SigGen(poly_ringct20 *c0, poly_ringct20 *z, const poly_ringct20 *A, const poly_ringct20 *H,
                const poly_ringct20 *S, const poly_ringct20 *u, size_t m, poly_ringct20 *I, const poly_ringct20 *L,
                size_t w, size_t pi, const unsigned char *msg, size_t msg_len)
{
    return s_chain_sign(c0, z, A, H, S, u, m, I, 1, L, w, pi, msg, msg_len);
}

int LRCT_SigVer(const poly_ringct20 *c0, const poly_ringct20 *z, const poly_ringct20 *A, const poly_ringct20 *H,
                size_t m, const poly_ringct20 *I, const poly_ringct20 *L, size_t w, const unsigned char *msg,
                size_t msg_len)
{
    return s_chain_verify(c0, z, A, H, m, I, 1, L, w, msg, msg_len);
}

int LRCT_Verify(const poly_ringct20 *A, const poly_ringct20 *H, size_t m, const poly_ringct20 *L, size_t w,
                const poly_ringct20 *I, const poly_ringct20 *c0, const poly_ringct20 *z, const unsigned char *msg,
                size_t msg_len)
{
    return LRCT_SigVer(c0, z, A, H, m, I, L, w, msg, msg_len);
}

int MIMO_LRCT_SigGen(poly_ringct20 *c1, poly_ringct20 *z, const poly_ringct20 *X, const poly_ringct20 *S,
                     const poly_ringct20 *u, size_t m, poly_ringct20 *I, size_t n_inputs, const poly_ringct20 *L,
                     size_t w, size_t pi, const unsigned char *msg, size_t msg_len)
{
    return s_chain_sign(c1, z, X, X, S, u, m, I, n_inputs, L, w, pi, msg, msg_len);
}

int MIMO_LRCT_SigVer(const poly_ringct20 *c1, const poly_ringct20 *z, const poly_ringct20 *I, size_t n_inputs,
                     const poly_ringct20 *X, size_t m, const poly_ringct20 *L, size_t w, const unsigned char *msg,
                     size_t msg_len)
{
    return s_chain_verify(c1, z, X, X, m, I, n_inputs, L, w, msg, msg_len);
}

int MIMO_LRCT_Hash(const poly_ringct20 *A, const poly_ringct20 *B, const poly_ringct20 *C, size_t count)
{
    if (count && (!A || !B || !C))
        return -1;
    qel_keccak_sponge s;
    qel_keccak_init(&s, QEL_SHA3_256_RATE, QEL_KECCAK_SUFFIX_SHA3);
    for (size_t k = 0; k < count; k++) {
        s_absorb(&s, &A[k], 1, 14, Q);
        s_absorb(&s, &B[k], 1, 14, Q);
        s_absorb(&s, &C[k], 1, 14, Q);
    }
    unsigned char digest[1536 / 8];
    qel_keccak_squeeze(&s, digest, sizeof(digest));
    return 0;
}

int LRCT_Spend(poly_ringct20 *c0, poly_ringct20 *z, poly_ringct20 *I, poly_ringct20 *L, poly_ringct20 *coin_out,
               poly_ringct20 *r_out, const poly_ringct20 *pk_out, const unsigned char *data, size_t len,
               const poly_ringct20 *coins, size_t w, size_t pi, const poly_ringct20 *sa, const poly_ringct20 *r_in,
               const poly_ringct20 *A, const poly_ringct20 *H, size_t m, const unsigned char *msg, size_t msg_len)
{
    if (!m || !w || pi >= w)
        return -1;
    poly_ringct20 *S = malloc(m * sizeof(*S)), *u = malloc((m + 1) * sizeof(*u));
    int ret = -1;
    if (!S || !u) {
        log_it_alloc_error();
        goto out;
    }
    if (LRCT_Mint(coin_out, r_out, pk_out, A, m, data, len))
        goto out;
    for (size_t i = 0; i < w; i++) {
        poly_add_ringct20(&L[i], &coins[2 * i], &coins[2 * i + 1]);
        poly_sub_ringct20(&L[i], &L[i], &coin_out[1]);
    }
    for (size_t k = 0; k < m; k++) {
        poly_add_ringct20(&S[k], &sa[k], &r_in[k]);
        poly_sub_ringct20(&S[k], &S[k], &r_out[k]);
    }
    /* The mask hides c·Ŝ in the response only when it is uniform mod 2q. */
    qel_ringct20_uniform_2q(u, m + 1);
    ret = LRCT_SigGen(c0, z, A, H, S, u, m, I, L, w, pi, msg, msg_len);
out:
    qel_sig_wipe_free(S, m * sizeof(*S));
    qel_sig_wipe_free(u, (m + 1) * sizeof(*u));
    return ret;
}
