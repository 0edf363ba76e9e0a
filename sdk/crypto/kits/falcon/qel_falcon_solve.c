/*
 * NTRU equation solver for Falcon key generation, on exact big integers.
 *
 * Down the tower the field norm N(f)(x^2) = f(x) f(-x) halves the degree until f and g
 * are integers (their resultants); an extended GCD solves f G - g F = q there. Up the
 * tower F(x) = F'(x^2) g(-x) and G(x) = G'(x^2) f(-x) solve the equation one level up,
 * and Babai reduction against (f, g) keeps them small. The last reduction at full degree
 * is iterated until the rounded quotient (F adj f + G adj g) / (f adj f + g adj g) is
 * zero, which gives the unique solution whose quotient lies within (-1/2, 1/2).
 *
 * Big integers are little-endian arrays of 32-bit words in two's complement; every
 * coefficient of one polynomial has the same word count.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/bn.h>

#include "qel_falcon_internal.h"

typedef struct {
    uint32_t *w;
    size_t m, len;
} s_zpoly;

/* Bits of headroom kept above the largest coefficient. */
#define ZP_SPARE_BITS 2
/* Binary64 approximations keep this many top bits of each coefficient. */
#define ZP_APPROX_BITS 60
/* Rounded quotients stay below 2^ZP_K_BITS so that they fit a signed 32-bit word. */
#define ZP_K_BITS 30
#define ZP_MAX_ROUNDS 100000
#define ZP_MAX_FINAL_ROUNDS 64

static uint32_t *s_coef(const s_zpoly *p, size_t i) { return p->w + i * p->len; }

static int s_zp_alloc(s_zpoly *p, size_t m, size_t len)
{
    p->m = m;
    p->len = len;
    p->w = calloc(m * len, sizeof *p->w);
    return p->w != NULL;
}

static void s_zp_free(s_zpoly *p)
{
    free(p->w);
    p->w = NULL;
}

static int s_neg(const uint32_t *x, size_t len) { return (int)(x[len - 1] >> 31); }

/* Bit length of |x|, give or take one for negative values (the complement is measured). */
static unsigned s_bitlen(const uint32_t *x, size_t len)
{
    uint32_t ext = s_neg(x, len) ? 0xFFFFFFFFu : 0;
    for (size_t i = len; i-- > 0;) {
        uint32_t w = x[i] ^ ext;
        if (w) {
            unsigned b = 0;
            while (w) {
                b++;
                w >>= 1;
            }
            return (unsigned)(32 * i) + b;
        }
    }
    return 0;
}

static unsigned s_zp_maxbits(const s_zpoly *p)
{
    unsigned mx = 0;
    for (size_t i = 0; i < p->m; i++) {
        unsigned b = s_bitlen(s_coef(p, i), p->len);
        if (b > mx)
            mx = b;
    }
    return mx;
}

static size_t s_words_for(unsigned bits) { return (bits + ZP_SPARE_BITS) / 32 + 1; }

/* Re-packs p with len words per coefficient (sign-extending or dropping unused words). */
static int s_zp_resize(s_zpoly *p, size_t len)
{
    s_zpoly r;
    if (!s_zp_alloc(&r, p->m, len))
        return 0;
    for (size_t i = 0; i < p->m; i++) {
        const uint32_t *src = s_coef(p, i);
        uint32_t *dst = s_coef(&r, i), ext = s_neg(src, p->len) ? 0xFFFFFFFFu : 0;
        for (size_t j = 0; j < len; j++)
            dst[j] = j < p->len ? src[j] : ext;
    }
    s_zp_free(p);
    *p = r;
    return 1;
}

static int s_zp_trim(s_zpoly *p) { return s_zp_resize(p, s_words_for(s_zp_maxbits(p) + 1)); }

/* x * 2^-s as a binary64 (exact while the result fits 53 bits). */
static double s_to_double(const uint32_t *x, size_t len, unsigned s)
{
    uint32_t ext = s_neg(x, len) ? 0xFFFFFFFFu : 0;
    size_t hi = len;
    while (hi > 0 && x[hi - 1] == ext)
        hi--;
    if (hi == 0)
        return ext ? ldexp(-1.0, -(int)s) : 0.0;
    size_t lo = hi > 4 ? hi - 4 : 0;
    double r = ext ? -1.0 : 0.0;
    for (size_t i = hi; i-- > lo;)
        r = r * 4294967296.0 + (double)x[i];
    return ldexp(r, (int)(32 * lo) - (int)s);
}

/* |x| into dst; returns 1 when x is negative. */
static int s_abs_words(uint32_t *dst, const uint32_t *x, size_t len)
{
    int neg = s_neg(x, len);
    uint64_t c = 1;
    for (size_t i = 0; i < len; i++) {
        if (neg) {
            c += (uint32_t)~x[i];
            dst[i] = (uint32_t)c;
            c >>= 32;
        } else {
            dst[i] = x[i];
        }
    }
    return neg;
}

/* Magnitudes and signs of a polynomial's coefficients, for products. */
typedef struct {
    uint32_t *w;
    uint8_t *neg;
    size_t m, len;
} s_mpoly;

static int s_mp_from(s_mpoly *r, const s_zpoly *p)
{
    r->m = p->m;
    r->len = p->len;
    r->w = malloc(p->m * p->len * sizeof *r->w);
    r->neg = malloc(p->m);
    if (!r->w || !r->neg) {
        free(r->w);
        free(r->neg);
        return 0;
    }
    for (size_t i = 0; i < p->m; i++)
        r->neg[i] = (uint8_t)s_abs_words(r->w + i * p->len, s_coef(p, i), p->len);
    return 1;
}

static void s_mp_free(s_mpoly *r)
{
    free(r->w);
    free(r->neg);
}

/* d += |a| |b| (sub: d -= |a| |b|) modulo 2^(32 ld); the true result must fit d. */
static void s_mul_acc(uint32_t *d, size_t ld, const uint32_t *a, size_t la, const uint32_t *b, size_t lb, int sub)
{
    for (size_t i = 0; i < la && i < ld; i++) {
        uint64_t ai = a[i], carry = 0;
        if (!ai)
            continue;
        size_t j = 0;
        for (; j < lb && i + j < ld; j++) {
            uint64_t p = ai * b[j] + carry;
            uint32_t lo = (uint32_t)p;
            carry = p >> 32;
            if (sub) {
                carry += d[i + j] < lo;
                d[i + j] -= lo;
            } else {
                uint32_t t = d[i + j] + lo;
                carry += t < lo;
                d[i + j] = t;
            }
        }
        for (size_t k = i + j; carry && k < ld; k++) {
            uint32_t c = (uint32_t)carry;
            if (sub) {
                carry = d[k] < c;
                d[k] -= c;
            } else {
                uint32_t t = d[k] + c;
                carry = t < c;
                d[k] = t;
            }
        }
    }
}

/* x -= k y 2^t over the words x holds. */
static inline void s_sub_scaled(uint32_t *x, size_t lx, const uint32_t *y, size_t ly, int32_t k, unsigned t)
{
    int add = k < 0;
    uint32_t uk = add ? (uint32_t)(-(int64_t)k) : (uint32_t)k;
    size_t tw = t >> 5;
    unsigned tb = t & 31;
    uint32_t ysx = s_neg(y, ly) ? 0xFFFFFFFFu : 0, prev = 0, cc = add ? 0 : 1;
    uint64_t mc = 0;
    for (size_t i = 0; i + tw < lx; i++) {
        uint64_t p = (uint64_t)(i < ly ? y[i] : ysx) * uk + mc;
        uint32_t zw = (uint32_t)p;
        mc = p >> 32;
        uint32_t sw = tb ? (zw << tb) | (prev >> (32 - tb)) : zw;
        prev = zw;
        if (!add)
            sw = ~sw;
        uint64_t s = (uint64_t)x[i + tw] + sw + cc;
        x[i + tw] = (uint32_t)s;
        cc = (uint32_t)(s >> 32);
    }
}

/* N(f) = f0^2 - x f1^2 over x^(m/2) + 1, where f(x) = f0(x^2) + x f1(x^2). */
static int s_field_norm(s_zpoly *r, const s_zpoly *f)
{
    size_t h = f->m >> 1, lf = f->len;
    s_mpoly mf;
    if (!s_mp_from(&mf, f))
        return 0;
    if (!s_zp_alloc(r, h, 2 * lf + 1)) {
        s_mp_free(&mf);
        return 0;
    }
    for (size_t i = 0; i < h; i++) {
        for (size_t j = 0; j < h; j++) {
            size_t idx = i + j;
            int sub = 0;
            if (idx >= h) {
                idx -= h;
                sub = 1;
            }
            size_t e = 2 * i, o = 2 * j;
            s_mul_acc(s_coef(r, idx), r->len, mf.w + e * lf, lf, mf.w + o * lf, lf, sub ^ mf.neg[e] ^ mf.neg[o]);
            idx = i + j + 1;
            sub = 1;
            if (idx >= h) {
                idx -= h;
                sub = 0;
            }
            e = 2 * i + 1;
            o = 2 * j + 1;
            s_mul_acc(s_coef(r, idx), r->len, mf.w + e * lf, lf, mf.w + o * lf, lf, sub ^ mf.neg[e] ^ mf.neg[o]);
        }
    }
    s_mp_free(&mf);
    return s_zp_trim(r);
}

/* r(x) = a(x^2) b(-x) over x^m + 1, with m the degree of b. */
static int s_lift(s_zpoly *r, const s_zpoly *a, const s_zpoly *b)
{
    size_t m = b->m;
    unsigned logm = 0;
    while (((size_t)1 << logm) < m)
        logm++;
    size_t len = s_words_for(s_zp_maxbits(a) + s_zp_maxbits(b) + logm + 1);
    s_mpoly ma, mb;
    if (!s_mp_from(&ma, a))
        return 0;
    if (!s_mp_from(&mb, b)) {
        s_mp_free(&ma);
        return 0;
    }
    int ok = s_zp_alloc(r, m, len);
    for (size_t i = 0; ok && i < a->m; i++) {
        for (size_t j = 0; j < m; j++) {
            size_t idx = 2 * i + j;
            int sub = (int)(j & 1);
            if (idx >= m) {
                idx -= m;
                sub ^= 1;
            }
            s_mul_acc(s_coef(r, idx), len, ma.w + i * a->len, a->len, mb.w + j * b->len, b->len,
                      sub ^ ma.neg[i] ^ mb.neg[j]);
        }
    }
    s_mp_free(&ma);
    s_mp_free(&mb);
    return ok;
}

static void s_zp_to_fft(double *d, const s_zpoly *p, unsigned s, unsigned logm)
{
    for (size_t i = 0; i < p->m; i++)
        d[i] = s_to_double(s_coef(p, i), p->len, s);
    qel_falcon_fft(d, logm);
}

/*
 * Babai reduction of (F, G) against (f, g): 1 done, 0 no convergence, -1 out of memory. Each round rounds the top bits of the
 * quotient, so a large (F, G) shrinks by about ZP_K_BITS bits per round; once the
 * quotient is small it is rounded whole until it rounds to zero.
 */
static int s_reduce(s_zpoly *F, s_zpoly *G, const s_zpoly *f, const s_zpoly *g, unsigned logm)
{
    size_t m = f->m;
    int rc = -1;
    double *buf = malloc(5 * m * sizeof *buf);
    int32_t *k = malloc(m * sizeof *k);
    if (!buf || !k)
        goto out;
    rc = 0;
    double *fd = buf, *gd = buf + m, *inv = buf + 2 * m, *Fd = buf + 3 * m, *Gd = buf + 4 * m;
    unsigned bf = s_zp_maxbits(f), bg = s_zp_maxbits(g);
    if (bg > bf)
        bf = bg;
    unsigned sf = bf > ZP_APPROX_BITS ? bf - ZP_APPROX_BITS : 0;
    s_zp_to_fft(fd, f, sf, logm);
    s_zp_to_fft(gd, g, sf, logm);
    if (m > 1) {
        qel_falcon_poly_invnorm2_fft(inv, fd, gd, logm);
        qel_falcon_poly_adj_fft(fd, logm);
        qel_falcon_poly_adj_fft(gd, logm);
    } else {
        inv[0] = 1.0 / (fd[0] * fd[0] + gd[0] * gd[0]);
    }
    unsigned final_rounds = 0;
    for (unsigned round = 0; round < ZP_MAX_ROUNDS; round++) {
        unsigned bF = s_zp_maxbits(F), bG = s_zp_maxbits(G);
        if (bG > bF)
            bF = bG;
        unsigned sF = bF > ZP_APPROX_BITS ? bF - ZP_APPROX_BITS : 0;
        s_zp_to_fft(Fd, F, sF, logm);
        s_zp_to_fft(Gd, G, sF, logm);
        if (m > 1) {
            qel_falcon_poly_mul_fft(Fd, fd, logm);
            qel_falcon_poly_mul_fft(Gd, gd, logm);
            qel_falcon_poly_add(Fd, Gd, logm);
            qel_falcon_poly_mul_autoadj_fft(Fd, inv, logm);
            qel_falcon_ifft(Fd, logm);
        } else {
            Fd[0] = (Fd[0] * fd[0] + Gd[0] * gd[0]) * inv[0];
        }
        int e = (int)sF - (int)sf;
        double mx = 0.0;
        for (size_t i = 0; i < m; i++) {
            double a = fabs(Fd[i]);
            if (a > mx)
                mx = a;
        }
        if (!(mx < HUGE_VAL))
            goto out;
        if (mx == 0.0) {
            rc = 1;
            goto out;
        }
        int ex;
        frexp(mx, &ex);
        int t = e + ex - ZP_K_BITS;
        if (t < 0)
            t = 0;
        int any = 0;
        for (size_t i = 0; i < m; i++) {
            k[i] = (int32_t)llrint(ldexp(Fd[i], e - t));
            any |= k[i] != 0;
        }
        if (!any) {
            rc = 1;
            goto out;
        }
        if (t == 0 && ++final_rounds > ZP_MAX_FINAL_ROUNDS)
            goto out;
        for (size_t i = 0; i < m; i++) {
            if (!k[i])
                continue;
            for (size_t j = 0; j < m; j++) {
                size_t idx = i + j;
                int32_t kk = k[i];
                if (idx >= m) {
                    idx -= m;
                    kk = -kk;
                }
                s_sub_scaled(s_coef(F, idx), F->len, s_coef(f, j), f->len, kk, (unsigned)t);
                s_sub_scaled(s_coef(G, idx), G->len, s_coef(g, j), g->len, kk, (unsigned)t);
            }
        }
    }
out:
    free(buf);
    free(k);
    return rc;
}

static BIGNUM *s_to_bn(const uint32_t *x, size_t len)
{
    uint8_t *b = malloc(len * 4);
    if (!b)
        return NULL;
    for (size_t i = 0; i < len; i++) {
        b[4 * i] = (uint8_t)x[i];
        b[4 * i + 1] = (uint8_t)(x[i] >> 8);
        b[4 * i + 2] = (uint8_t)(x[i] >> 16);
        b[4 * i + 3] = (uint8_t)(x[i] >> 24);
    }
    BIGNUM *r = BN_lebin2bn(b, (int)(len * 4), NULL);
    free(b);
    return r;
}

/* Two's complement words of a (len words, |a| must fit). */
static int s_from_bn(uint32_t *x, size_t len, const BIGNUM *a)
{
    uint8_t *b = malloc(len * 4);
    if (!b || BN_num_bytes(a) > (int)(len * 4) - 1 || BN_bn2lebinpad(a, b, (int)(len * 4)) < 0) {
        free(b);
        return 0;
    }
    uint64_t c = 1;
    for (size_t i = 0; i < len; i++) {
        x[i] = (uint32_t)b[4 * i] | ((uint32_t)b[4 * i + 1] << 8) | ((uint32_t)b[4 * i + 2] << 16) |
               ((uint32_t)b[4 * i + 3] << 24);
        if (BN_is_negative(a)) {
            c += (uint32_t)~x[i];
            x[i] = (uint32_t)c;
            c >>= 32;
        }
    }
    free(b);
    return 1;
}

/* Degree 0: u f + v g = 1, then G = q u, F = -q v. 1, 0 when gcd(f, g) != 1, -1 on error. */
static int s_solve_deepest(s_zpoly *F, s_zpoly *G, const s_zpoly *f, const s_zpoly *g)
{
    int rc = -1;
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *bf = s_to_bn(f->w, f->len), *bg = s_to_bn(g->w, g->len);
    BIGNUM *d = BN_new(), *u = BN_new(), *v = BN_new(), *t = BN_new(), *q = BN_new();
    if (!ctx || !bf || !bg || !d || !u || !v || !t || !q)
        goto out;
    if (!BN_gcd(d, bf, bg, ctx))
        goto out;
    if (!BN_is_one(d)) {
        rc = 0;
        goto out;
    }
    /* u = f^-1 mod g; v = (1 - u f) / g, an exact division */
    if (!BN_mod_inverse(u, bf, bg, ctx) || !BN_mul(t, u, bf, ctx) || !BN_sub(t, BN_value_one(), t) ||
        !BN_div(v, d, t, bg, ctx) || !BN_is_zero(d) || !BN_set_word(q, QEL_FALCON_Q) || !BN_mul(u, u, q, ctx) ||
        !BN_mul(v, v, q, ctx))
        goto out;
    BN_set_negative(v, !BN_is_negative(v) && !BN_is_zero(v));
    size_t len = f->len > g->len ? f->len : g->len;
    len += 1;
    if (!s_zp_alloc(F, 1, len) || !s_zp_alloc(G, 1, len) || !s_from_bn(F->w, len, v) || !s_from_bn(G->w, len, u))
        goto out;
    rc = 1;
out:
    BN_free(bf);
    BN_free(bg);
    BN_free(d);
    BN_free(u);
    BN_free(v);
    BN_free(t);
    BN_free(q);
    BN_CTX_free(ctx);
    return rc;
}

int qel_falcon_solve_ntru(int8_t *Fout, int8_t *Gout, const int8_t *f, const int8_t *g, unsigned logn)
{
    size_t n = (size_t)1 << logn;
    s_zpoly fs[11], gs[11], F = {0}, G = {0};
    memset(fs, 0, sizeof fs);
    memset(gs, 0, sizeof gs);
    int rc = -1;
    if (!s_zp_alloc(&fs[0], n, 1) || !s_zp_alloc(&gs[0], n, 1))
        goto out;
    for (size_t i = 0; i < n; i++) {
        fs[0].w[i] = (uint32_t)(int32_t)f[i];
        gs[0].w[i] = (uint32_t)(int32_t)g[i];
    }
    for (unsigned d = 0; d < logn; d++) {
        if (!s_field_norm(&fs[d + 1], &fs[d]) || !s_field_norm(&gs[d + 1], &gs[d]))
            goto out;
    }
    rc = s_solve_deepest(&F, &G, &fs[logn], &gs[logn]);
    if (rc != 1)
        goto out;
    rc = s_reduce(&F, &G, &fs[logn], &gs[logn], 0);
    if (rc != 1)
        goto out;
    rc = -1;
    for (unsigned d = logn; d-- > 0;) {
        s_zpoly nF, nG;
        if (!s_zp_trim(&F) || !s_zp_trim(&G))
            goto out;
        if (!s_lift(&nF, &F, &gs[d]))
            goto out;
        if (!s_lift(&nG, &G, &fs[d])) {
            s_zp_free(&nF);
            goto out;
        }
        s_zp_free(&F);
        s_zp_free(&G);
        F = nF;
        G = nG;
        rc = s_reduce(&F, &G, &fs[d], &gs[d], logn - d);
        if (rc != 1)
            goto out;
        rc = -1;
    }
    rc = 0;
    int lim = (1 << (qel_falcon_max_FG_bits[logn] - 1)) - 1;
    for (size_t i = 0; i < n; i++) {
        const uint32_t *a = s_coef(&F, i), *b = s_coef(&G, i);
        if (s_bitlen(a, F.len) > 8 || s_bitlen(b, G.len) > 8)
            goto out;
        int32_t va = (int32_t)a[0], vb = (int32_t)b[0];
        if (va < -lim || va > lim || vb < -lim || vb > lim)
            goto out;
        Fout[i] = (int8_t)va;
        Gout[i] = (int8_t)vb;
    }
    rc = 1;
out:
    for (unsigned d = 0; d <= logn; d++) {
        s_zp_free(&fs[d]);
        s_zp_free(&gs[d]);
    }
    s_zp_free(&F);
    s_zp_free(&G);
    return rc;
}
