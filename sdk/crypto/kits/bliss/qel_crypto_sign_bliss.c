/*
 * BLISS-B: key generation, signing and verification over Z_q[x]/(x^n + 1).
 *
 * Keys: f and g have nz1 coefficients +-1 and nz2 coefficients +-2; S = (f, 2g + 1) and
 * a = (2g + 1) / f mod q, so that (2a, q - 2) S = q mod 2q. Signing draws y1, y2 from the
 * discrete Gaussian (binary Gaussian scaled by k_sigma with an exponential Bernoulli
 * correction), hashes the rounded u = zeta * 2a * y1 + y2 mod 2q with the message digest
 * into kappa indices, builds S c' with the greedy sign choice, adds it with a random sign
 * and keeps the result with the bimodal rejection probability. The second response is
 * sent with its d low bits dropped.
 *
 * Every random choice comes from the caller's entropy stream, so the same seed gives the
 * same key.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_bliss.h"
#include "qel_enc_sig_internal.h"

#define LOG_TAG "qel_crypto_sign_bliss"

/*
 * m is kappa times the largest |S|^2 a key can have, 5 (nz1 + 4 nz2) + 9, which bounds |S c'|^2
 * for the greedy choice, so the rejection probability never exceeds 1.
 */
/* Signing gives up after this many rejected attempts (each passes with probability > 1/8). */
#define SIGN_ATTEMPTS 4096
#define F_DRAWS 4

static const bliss_param_t s_params[BLISS_B_KIND_COUNT] = {
    {BLISS_B_0, 7681, 256, 5, 480, 12, 100, 141, 39, 530, 2492, 17928, 118},
    {BLISS_B_I, 12289, 512, 10, 24, 23, 215, 154, 0, 2100, 12872, 17917, 254},
    {BLISS_B_II, 12289, 512, 10, 24, 23, 107, 154, 0, 1563, 11074, 17917, 126},
    {BLISS_B_III, 12289, 512, 9, 48, 30, 250, 216, 16, 1760, 10206, 42270, 295},
    {BLISS_B_IV, 12289, 512, 8, 96, 39, 271, 231, 31, 1613, 9901, 69576, 320},
};

int bliss_params_init(bliss_param_t *params, uint32_t kind)
{
    if (!params)
        return 0;
    memset(params, 0, sizeof(*params));
    if (kind >= BLISS_B_KIND_COUNT)
        return 0;
    *params = s_params[kind];
    return 1;
}

/* ---- entropy stream ---- */

void entropy_init(bliss_entropy_t *entropy, const uint8_t seed[64])
{
    memset(entropy, 0, sizeof(*entropy));
    qel_keccak_init(&entropy->sponge, QEL_SHAKE256_RATE, 0x1F);
    qel_keccak_absorb(&entropy->sponge, seed, 64);
}

static uint64_t s_rand_u64(bliss_entropy_t *e)
{
    uint8_t b[8];
    qel_keccak_squeeze(&e->sponge, b, sizeof(b));
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | b[i];
    return v;
}

static unsigned s_rand_bit(bliss_entropy_t *e)
{
    if (!e->bit_count) {
        e->bits = s_rand_u64(e);
        e->bit_count = 64;
    }
    unsigned bit = (unsigned)(e->bits & 1);
    e->bits >>= 1;
    e->bit_count--;
    return bit;
}

/* Uniform in [0, bound) for 0 < bound <= 2^16, by rejection. */
static uint32_t s_rand_below(bliss_entropy_t *e, uint32_t bound)
{
    uint32_t mask = 1;
    while (mask < bound)
        mask <<= 1;
    mask--;
    for (;;) {
        uint32_t v = 0;
        for (uint32_t m = mask; m; m >>= 1)
            v = (v << 1) | s_rand_bit(e);
        if (v < bound)
            return v;
    }
}

/* ---- Bernoulli trials ---- */

/* Thresholds of exp(-2^i / f) against a uniform 64-bit value, f = 2 sigma^2. */
typedef struct bliss_bexp_table {
    uint64_t c[64];
} bliss_bexp_table_t;

static void s_bexp_table(bliss_bexp_table_t *t, const bliss_param_t *p)
{
    /* sigma = k_sigma * sqrt(1 / (2 ln 2)), so 2 sigma^2 = k_sigma^2 / ln 2 */
    double f = (double)p->k_sigma * (double)p->k_sigma / log(2.0);
    for (int i = 0; i < 64; i++) {
        double c = ldexp(exp(-ldexp(1.0, i) / f), 64);
        t->c[i] = c >= 18446744073709549568.0 ? UINT64_MAX : (uint64_t)c;
    }
}

/* True with probability exp(-x / (2 sigma^2)). */
static int s_bexp(bliss_entropy_t *e, const bliss_bexp_table_t *t, uint64_t x)
{
    for (int i = 0; x; i++, x >>= 1)
        if ((x & 1) && s_rand_u64(e) >= t->c[i])
            return 0;
    return 1;
}

/* True with probability 1 / cosh(x / (2 sigma^2)). */
static int s_bcosh(bliss_entropy_t *e, const bliss_bexp_table_t *t, uint64_t x)
{
    for (;;) {
        int a = s_bexp(e, t, x);
        int b = s_rand_bit(e) || s_bexp(e, t, x);
        if (a || !b)
            return a;
    }
}

/* ---- discrete Gaussian ---- */

/* Non-negative x with probability proportional to 2^(-x^2). */
static uint32_t s_binary_gauss(bliss_entropy_t *e)
{
    for (;;) {
    restart:
        if (!s_rand_bit(e))
            return 0;
        for (uint32_t i = 1; i < 16; i++) {
            for (uint32_t j = 0; j + 1 < 2 * i - 1; j++)
                if (s_rand_bit(e))
                    goto restart;
            if (!s_rand_bit(e))
                return i;
        }
    }
}

static int32_t s_gauss(bliss_entropy_t *e, const bliss_param_t *p, const bliss_bexp_table_t *t)
{
    uint32_t k = p->k_sigma;
    for (;;) {
        uint32_t x = s_binary_gauss(e);
        uint32_t y = s_rand_below(e, k);
        uint64_t z = (uint64_t)k * x + y;
        if (!s_bexp(e, t, (uint64_t)y * (y + 2ull * k * x)))
            continue;
        unsigned neg = s_rand_bit(e);
        if (z == 0 && neg)
            continue;
        return neg ? -(int32_t)z : (int32_t)z;
    }
}

int32_t bliss_b_sample_gauss(bliss_entropy_t *entropy, const bliss_param_t *params)
{
    bliss_bexp_table_t t;
    s_bexp_table(&t, params);
    return s_gauss(entropy, params, &t);
}

/* ---- ring arithmetic ---- */

static uint32_t s_pow(uint32_t b, uint32_t ex, uint32_t q)
{
    uint64_t r = 1, x = b % q;
    for (; ex; ex >>= 1, x = x * x % q)
        if (ex & 1)
            r = r * x % q;
    return (uint32_t)r;
}

static uint32_t s_mod(int64_t v, uint32_t q)
{
    int64_t r = v % (int64_t)q;
    return (uint32_t)(r < 0 ? r + q : r);
}

int init_ntt_state(bliss_ntt_state_t *state, uint32_t kind)
{
    bliss_param_t p;
    if (!state || !bliss_params_init(&p, kind))
        return -3;
    uint32_t q = p.q, n = p.n, root = 0;
    for (uint32_t g = 2; g < q && !root; g++) {
        uint32_t cand = s_pow(g, (q - 1) / (2 * n), q);
        if (s_pow(cand, n, q) == q - 1)
            root = cand;
    }
    uint32_t root_inv = s_pow(root, q - 2, q);
    state->q = q;
    state->n = n;
    state->n_inv = s_pow(n, q - 2, q);
    uint64_t a = 1, b = 1, w = (uint64_t)root * root % q, wi = (uint64_t)root_inv * root_inv % q, c = 1, ci = 1;
    for (uint32_t i = 0; i < n; i++) {
        state->psi[i] = (uint32_t)a;
        state->psi_inv[i] = (uint32_t)b;
        state->omega[i] = (uint32_t)c;
        state->omega_inv[i] = (uint32_t)ci;
        a = a * root % q;
        b = b * root_inv % q;
        c = c * w % q;
        ci = ci * wi % q;
    }
    return 0;
}

/* Cyclic transform of length n in place, with the powers w (omega or its inverse). */
static void s_fft(const bliss_ntt_state_t *st, uint32_t *v, const uint32_t *w)
{
    uint32_t n = st->n, q = st->q;
    for (uint32_t i = 1, j = 0; i < n; i++) {
        uint32_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            uint32_t t = v[i];
            v[i] = v[j];
            v[j] = t;
        }
    }
    for (uint32_t len = 2; len <= n; len <<= 1) {
        uint32_t step = n / len;
        for (uint32_t i = 0; i < n; i += len)
            for (uint32_t j = 0; j < len / 2; j++) {
                uint32_t u = v[i + j];
                uint32_t t = (uint32_t)((uint64_t)v[i + j + len / 2] * w[j * step] % q);
                v[i + j] = (u + t) % q;
                v[i + j + len / 2] = (u + q - t) % q;
            }
    }
}

/* Coefficients (any sign) to the negacyclic transform form. */
static void s_ntt(const bliss_ntt_state_t *st, uint32_t *out, const int32_t *in)
{
    for (uint32_t i = 0; i < st->n; i++)
        out[i] = (uint32_t)((uint64_t)s_mod(in[i], st->q) * st->psi[i] % st->q);
    s_fft(st, out, st->omega);
}

static void s_intt(const bliss_ntt_state_t *st, uint32_t *v)
{
    s_fft(st, v, st->omega_inv);
    for (uint32_t i = 0; i < st->n; i++)
        v[i] = (uint32_t)((uint64_t)v[i] * st->n_inv % st->q * st->psi_inv[i] % st->q);
}

/* out = a * b mod q with a in transform form and b as coefficients; out in [0, q). */
static void s_mul(const bliss_ntt_state_t *st, uint32_t *out, const int32_t *a_ntt, const int32_t *b)
{
    s_ntt(st, out, b);
    for (uint32_t i = 0; i < st->n; i++)
        out[i] = (uint32_t)((uint64_t)out[i] * (uint32_t)a_ntt[i] % st->q);
    s_intt(st, out);
}

/* ---- key generation ---- */

/* nz1 coefficients +-1 and nz2 coefficients +-2 at distinct places. */
static void s_sparse(bliss_entropy_t *e, const bliss_param_t *p, int32_t *v)
{
    memset(v, 0, p->n * sizeof(*v));
    for (uint32_t placed = 0; placed < p->nz1 + p->nz2;) {
        uint32_t i = s_rand_below(e, p->n);
        if (v[i])
            continue;
        int32_t mag = placed < p->nz1 ? 1 : 2;
        v[i] = s_rand_bit(e) ? -mag : mag;
        placed++;
    }
}

typedef struct bliss_work {
    bliss_param_t p;
    bliss_ntt_state_t st;
    bliss_bexp_table_t bexp;
    int32_t y1[BLISS_B_MAX_N], y2[BLISS_B_MAX_N], v1[BLISS_B_MAX_N], v2[BLISS_B_MAX_N];
    int32_t z1[BLISS_B_MAX_N], z2[BLISS_B_MAX_N];
    uint32_t t[BLISS_B_MAX_N], u[BLISS_B_MAX_N], ud[BLISS_B_MAX_N];
    uint32_t c[BLISS_B_MAX_N];
} bliss_work_t;

/* A zeroed work area for the kind, or NULL (rc set to -3 or -1). */
static bliss_work_t *s_work_new(uint32_t kind, int *rc)
{
    bliss_param_t p;
    if (!bliss_params_init(&p, kind)) {
        *rc = -3;
        return NULL;
    }
    bliss_work_t *w = calloc(1, sizeof(*w));
    if (!w) {
        log_it_alloc_error();
        *rc = -1;
        return NULL;
    }
    w->p = p;
    init_ntt_state(&w->st, kind);
    s_bexp_table(&w->bexp, &p);
    return w;
}

static void s_work_free(bliss_work_t *w)
{
    if (w)
        qel_sig_wipe(w, sizeof(*w));
    free(w);
}

int bliss_b_private_key_gen(bliss_b_private_key_t *private_key, uint32_t kind, bliss_entropy_t *entropy)
{
    int rc = 0;
    bliss_work_t *w = s_work_new(kind, &rc);
    if (!w)
        return rc;
    uint32_t n = w->p.n, q = w->p.q;
    int32_t *s1 = calloc(n, sizeof(int32_t)), *s2 = calloc(n, sizeof(int32_t)), *a = calloc(n, sizeof(int32_t));
    rc = -1;
    if (s1 && s2 && a) {
        s_sparse(entropy, &w->p, s2);
        for (uint32_t i = 0; i < n; i++)
            s2[i] *= 2;
        s2[0] += 1;
        s_ntt(&w->st, w->u, s2);
        for (int draw = 0; draw < F_DRAWS && rc; draw++) {
            s_sparse(entropy, &w->p, s1);
            s_ntt(&w->st, w->t, s1);
            uint32_t i = 0;
            while (i < n && w->t[i])
                i++;
            if (i < n)
                continue;
            for (i = 0; i < n; i++)
                a[i] = (int32_t)((uint64_t)w->u[i] * s_pow(w->t[i], q - 2, q) % q);
            rc = 0;
        }
    }
    if (rc) {
        qel_sig_wipe_free(s1, n * sizeof(int32_t));
        qel_sig_wipe_free(s2, n * sizeof(int32_t));
        free(a);
    } else {
        private_key->kind = kind;
        private_key->s1 = s1;
        private_key->s2 = s2;
        private_key->a = a;
    }
    s_work_free(w);
    return rc;
}

int bliss_b_public_key_extract(bliss_b_public_key_t *public_key, const bliss_b_private_key_t *private_key)
{
    bliss_param_t p;
    if (!bliss_params_init(&p, private_key->kind))
        return -3;
    if (!private_key->a)
        return -1;
    int32_t *a = malloc(p.n * sizeof(int32_t));
    if (!a)
        return -1;
    memcpy(a, private_key->a, p.n * sizeof(int32_t));
    public_key->kind = private_key->kind;
    public_key->a = a;
    return 0;
}

/* ---- signing and verification ---- */

/* Rounded value of x in [0, 2q) with d bits dropped, mod p. */
static uint32_t s_round(const bliss_param_t *p, uint32_t x) { return ((x + (1u << (p->d - 1))) >> p->d) % p->p; }

/* kappa distinct indices from the message digest and the rounded u. */
static void s_challenge(const bliss_param_t *p, const uint8_t mu[64], const uint32_t *ud, uint32_t *c)
{
    qel_keccak_sponge s;
    qel_keccak_init(&s, QEL_SHAKE256_RATE, 0x1F);
    qel_keccak_absorb(&s, mu, 64);
    for (uint32_t i = 0; i < p->n; i++) {
        uint8_t b[2] = {(uint8_t)ud[i], (uint8_t)(ud[i] >> 8)};
        qel_keccak_absorb(&s, b, 2);
    }
    uint8_t seen[BLISS_B_MAX_N] = {0};
    for (uint32_t got = 0; got < p->kappa;) {
        uint8_t b[2];
        qel_keccak_squeeze(&s, b, 2);
        uint32_t idx = ((uint32_t)b[0] | (uint32_t)b[1] << 8) & (p->n - 1);
        if (seen[idx])
            continue;
        seen[idx] = 1;
        c[got++] = idx;
    }
}

/* Coefficient j of x^i * s in the negacyclic ring. */
static int32_t s_rot(const int32_t *s, uint32_t n, uint32_t i, uint32_t j) { return j >= i ? s[j - i] : -s[n + j - i]; }

/* v = S c' with each sign chosen against the running sum; returns |v|^2. */
static uint64_t s_greedy_sc(bliss_work_t *w, const bliss_b_private_key_t *k, const uint32_t *c)
{
    uint32_t n = w->p.n;
    memset(w->v1, 0, sizeof(w->v1));
    memset(w->v2, 0, sizeof(w->v2));
    for (uint32_t t = 0; t < w->p.kappa; t++) {
        int64_t ip = 0;
        for (uint32_t j = 0; j < n; j++)
            ip += (int64_t)w->v1[j] * s_rot(k->s1, n, c[t], j) + (int64_t)w->v2[j] * s_rot(k->s2, n, c[t], j);
        int32_t sg = ip > 0 ? -1 : 1;
        for (uint32_t j = 0; j < n; j++) {
            w->v1[j] += sg * s_rot(k->s1, n, c[t], j);
            w->v2[j] += sg * s_rot(k->s2, n, c[t], j);
        }
    }
    uint64_t norm = 0;
    for (uint32_t j = 0; j < n; j++)
        norm += (uint64_t)((int64_t)w->v1[j] * w->v1[j]) + (uint64_t)((int64_t)w->v2[j] * w->v2[j]);
    return norm;
}

/* Norm bounds of (z1, z2 << d); 1 when within. */
static int s_norms_ok(const bliss_param_t *p, const int32_t *z1, const int32_t *z2)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < p->n; i++) {
        int64_t a = z1[i], b = (int64_t)z2[i] * (1 << p->d);
        if (llabs(a) > p->b_inf || llabs(b) > p->b_inf)
            return 0;
        sum += (uint64_t)(a * a + b * b);
    }
    return sum <= (uint64_t)p->b_l2 * p->b_l2;
}

/* 2 * zeta * (a * z mod q) mod 2q, with zeta = (q - 1) / 2 mod q. */
static void s_zeta_a(bliss_work_t *w, const int32_t *a, const int32_t *z, uint32_t *out)
{
    uint32_t q = w->p.q;
    s_mul(&w->st, out, a, z);
    for (uint32_t i = 0; i < w->p.n; i++)
        out[i] = 2 * (uint32_t)((uint64_t)out[i] * ((q - 1) / 2) % q);
}

int bliss_b_sign(bliss_signature_t *signature, const bliss_b_private_key_t *private_key, const uint8_t *msg,
                 size_t msg_size, bliss_entropy_t *entropy)
{
    int rc = 0;
    if (!private_key->s1 || !private_key->s2 || !private_key->a)
        return -1;
    bliss_work_t *w = s_work_new(private_key->kind, &rc);
    if (!w)
        return rc;
    const bliss_param_t *p = &w->p;
    uint32_t n = p->n, q2 = 2 * p->q;
    uint8_t mu[64];
    qel_sha3_512(mu, msg, msg_size);
    rc = -1;
    for (int attempt = 0; attempt < SIGN_ATTEMPTS && rc; attempt++) {
        for (uint32_t i = 0; i < n; i++) {
            w->y1[i] = s_gauss(entropy, p, &w->bexp);
            w->y2[i] = s_gauss(entropy, p, &w->bexp);
        }
        s_zeta_a(w, private_key->a, w->y1, w->u);
        for (uint32_t i = 0; i < n; i++) {
            w->u[i] = s_mod((int64_t)w->u[i] + w->y2[i], q2);
            w->ud[i] = s_round(p, w->u[i]);
        }
        s_challenge(p, mu, w->ud, w->c);
        uint64_t norm = s_greedy_sc(w, private_key, w->c);
        if (norm > p->m)
            continue;
        int32_t sg = s_rand_bit(entropy) ? -1 : 1;
        int64_t ip = 0;
        for (uint32_t i = 0; i < n; i++) {
            w->z1[i] = w->y1[i] + sg * w->v1[i];
            w->z2[i] = w->y2[i] + sg * w->v2[i];
            ip += (int64_t)w->z1[i] * w->v1[i] + (int64_t)w->z2[i] * w->v2[i];
        }
        if (!s_bexp(entropy, &w->bexp, p->m - norm))
            continue;
        if (!s_bcosh(entropy, &w->bexp, 2 * (uint64_t)llabs(ip)))
            continue;
        for (uint32_t i = 0; i < n; i++) {
            int32_t d = (int32_t)w->ud[i] - (int32_t)s_round(p, s_mod((int64_t)w->u[i] - w->z2[i], q2));
            d = (int32_t)s_mod(d, p->p);
            w->z2[i] = d > (int32_t)p->p / 2 ? d - (int32_t)p->p : d;
        }
        if (s_norms_ok(p, w->z1, w->z2))
            rc = 0;
    }
    if (!rc) {
        int32_t *z1 = malloc(n * sizeof(int32_t)), *z2 = malloc(n * sizeof(int32_t));
        uint32_t *c = malloc(p->kappa * sizeof(uint32_t));
        if (z1 && z2 && c) {
            memcpy(z1, w->z1, n * sizeof(int32_t));
            memcpy(z2, w->z2, n * sizeof(int32_t));
            memcpy(c, w->c, p->kappa * sizeof(uint32_t));
            signature->kind = p->kind;
            signature->z1 = z1;
            signature->z2 = z2;
            signature->c = c;
        } else {
            log_it_alloc_error();
            free(z1);
            free(z2);
            free(c);
            rc = -1;
        }
    }
    s_work_free(w);
    return rc;
}

int bliss_b_verify(const bliss_signature_t *signature, const bliss_b_public_key_t *public_key, const uint8_t *msg,
                   size_t msg_size)
{
    int rc = 0;
    if (signature->kind != public_key->kind)
        return -3;
    if (!signature->z1 || !signature->z2 || !signature->c || !public_key->a)
        return -1;
    bliss_work_t *w = s_work_new(public_key->kind, &rc);
    if (!w)
        return rc;
    const bliss_param_t *p = &w->p;
    uint32_t n = p->n, q = p->q;
    rc = 1;
    for (uint32_t i = 0; i < p->kappa; i++)
        if (signature->c[i] >= n || w->c[signature->c[i]]++)
            goto out;
    rc = -2;
    if (!s_norms_ok(p, signature->z1, signature->z2))
        goto out;
    rc = 1;
    for (uint32_t i = 0; i < n; i++)
        if (public_key->a[i] < 0 || (uint32_t)public_key->a[i] >= q)
            goto out;
    s_zeta_a(w, public_key->a, signature->z1, w->u);
    for (uint32_t i = 0; i < p->kappa; i++)
        w->u[signature->c[i]] = (w->u[signature->c[i]] + q) % (2 * q);
    for (uint32_t i = 0; i < n; i++)
        w->ud[i] = s_mod((int64_t)s_round(p, w->u[i]) + signature->z2[i], p->p);
    uint8_t mu[64];
    qel_sha3_512(mu, msg, msg_size);
    s_challenge(p, mu, w->ud, w->t);
    rc = memcmp(w->t, signature->c, p->kappa * sizeof(uint32_t)) ? 1 : 0;
out:
    s_work_free(w);
    return rc;
}
