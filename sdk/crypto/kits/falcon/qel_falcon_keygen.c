/*
 * Falcon key generation: f and g from the key-generation stream, the candidate checks in
 * their fixed order, h = g / f mod q, and F from the NTRU solver.
 *
 * The stream is read in 8-byte little-endian pieces and nothing else, so a given seed
 * always yields the same candidates and the same key on every target.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "qel_ct_internal.h"
#include "qel_falcon_internal.h"

/* P(|x| = 0) and P(|x| >= k given |x| > 0), scaled by 2^63, for sigma = 1.17 sqrt(q / 2048). */
static const uint64_t s_gauss[27] = {0x11D137D82DF2AB58U, 0x590C40F63FF5F974U, 0x3898E41D85B975B7U, 0x20A964EF50858FF9U,
                                     0x1107D1AE973857EBU, 0x07FE1EC29220EA37U, 0x035DAFCACD37A439U, 0x0144D98306216D42U,
                                     0x006D6BEEEAF81655U, 0x0020E1A00D6FA84CU, 0x0008CDDDCD9DDA9CU, 0x0002192FC3DCDCB4U,
                                     0x000071DFCD3C57E9U, 0x00001574938D76EBU, 0x000003974B0C33E5U, 0x000000889D3DA6FEU,
                                     0x0000001204DDC6CBU, 0x000000021BD3B27AU, 0x0000000038091F5EU, 0x0000000005287DB0U,
                                     0x00000000006BC528U, 0x000000000007CBFBU, 0x0000000000007FFCU, 0x0000000000000746U,
                                     0x000000000000005EU, 0x0000000000000004U, 0x0000000000000000U};

/* Sum of squares of f and g below this: 1.17^2 q, rounded up. */
#define KEYGEN_NORM_MAX 16823
/* The same bound for the Gram-Schmidt norm, as binary64. */
#define KEYGEN_BNORM_MAX 16822.4121

static qel_falcon_solved_hook_t s_solved_hook;
static void *s_solved_hook_user;

void qel_falcon_set_solved_hook(qel_falcon_solved_hook_t hook, void *user)
{
    s_solved_hook = hook;
    s_solved_hook_user = user;
}

static uint64_t s_u64(shake256_context *rng)
{
    uint8_t b[8];
    qel_falcon_shake_extract(rng, b, 8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | b[i];
    return v;
}

/*
 * Every table entry is read whatever the draw: the sample is the first k >= 1 with
 * b >= s_gauss[k] (the last entry is 0), or 0 when a < s_gauss[0]. Both words are below
 * 2^63, so the top bit of a difference is the comparison.
 */
static int s_gauss_one(shake256_context *rng)
{
    uint64_t a = s_u64(rng);
    uint64_t b = s_u64(rng) & 0x7FFFFFFFFFFFFFFFu;
    uint32_t neg = (uint32_t)0 - (uint32_t)(a >> 63);
    a &= 0x7FFFFFFFFFFFFFFFu;
    uint32_t k = 0, open = 0xFFFFFFFFu;
    for (uint32_t j = 1; j < sizeof s_gauss / sizeof s_gauss[0]; j++) {
        uint32_t ge = (uint32_t)((b - s_gauss[j]) >> 63) - 1;
        k |= j & ge & open;
        open &= ~ge;
    }
    k &= (uint32_t)((a - s_gauss[0]) >> 63) - 1;
    return (int)((k ^ neg) - neg);
}

static void s_poly_small(shake256_context *rng, int8_t *f, unsigned logn)
{
    size_t n = (size_t)1 << logn;
    unsigned mod2 = 0;
    for (size_t u = 0; u < n; u++) {
        int s;
        for (;;) {
            s = 0;
            for (unsigned i = 0; i < (1u << (10 - logn)); i++)
                s += s_gauss_one(rng);
            /* a redrawn coefficient is thrown away: only the verdict is published */
            int reject = (int)((uint32_t)(s + 127) > 254u);
            if (u == n - 1)
                reject |= (int)((mod2 ^ (unsigned)(s & 1)) ^ 1u);
            QEL_CT_PUBLIC(&reject, sizeof reject);
            if (!reject)
                break;
        }
        if (u < n - 1)
            mod2 ^= (unsigned)(s & 1);
        f[u] = (int8_t)s;
    }
}

/* Gram-Schmidt norm check of (g, -f): the order of operations is part of the decision. */
static int s_gs_norm_ok(const int8_t *f, const int8_t *g, unsigned logn, double *rt)
{
    size_t n = (size_t)1 << logn;
    double *rt1 = rt, *rt2 = rt + n, *rt3 = rt + 2 * n;
    for (size_t u = 0; u < n; u++) {
        rt1[u] = (double)f[u];
        rt2[u] = (double)g[u];
    }
    qel_falcon_fft(rt1, logn);
    qel_falcon_fft(rt2, logn);
    qel_falcon_poly_invnorm2_fft(rt3, rt1, rt2, logn);
    qel_falcon_poly_adj_fft(rt1, logn);
    qel_falcon_poly_adj_fft(rt2, logn);
    qel_falcon_poly_mulconst(rt1, (double)QEL_FALCON_Q, logn);
    qel_falcon_poly_mulconst(rt2, (double)QEL_FALCON_Q, logn);
    qel_falcon_poly_mul_autoadj_fft(rt1, rt3, logn);
    qel_falcon_poly_mul_autoadj_fft(rt2, rt3, logn);
    qel_falcon_ifft(rt1, logn);
    qel_falcon_ifft(rt2, logn);
    double bnorm = 0.0;
    for (size_t u = 0; u < n; u++) {
        bnorm += rt1[u] * rt1[u];
        bnorm += rt2[u] * rt2[u];
    }
    int ok = bnorm < KEYGEN_BNORM_MAX;
    QEL_CT_PUBLIC(&ok, sizeof ok);
    return ok;
}

/* Every check of a candidate (f, g) that does not depend on the stream. Only the decisions
 * are made public: a candidate that fails is thrown away. */
static int s_fg_ok(const int8_t *f, const int8_t *g, unsigned logn, double *rt)
{
    size_t n = (size_t)1 << logn;
    int32_t lim = (1 << (qel_falcon_max_fg_bits[logn] - 1)) - 1, norm = 0, out = 0;
    for (size_t u = 0; u < n; u++) {
        /* negative exactly when a coefficient is outside [-lim, lim] */
        out |= (lim - f[u]) | (lim + f[u]) | (lim - g[u]) | (lim + g[u]);
        norm += f[u] * f[u] + g[u] * g[u];
    }
    int ok = (int)(((uint32_t)~out & (uint32_t)(norm - KEYGEN_NORM_MAX)) >> 31);
    QEL_CT_PUBLIC(&ok, sizeof ok);
    return ok && s_gs_norm_ok(f, g, logn, rt);
}

int qel_falcon_check_private(const int8_t *f, const int8_t *g, const int8_t *F, const int8_t *G, unsigned logn,
                             double *tmp)
{
    size_t n = (size_t)1 << logn;
    if (!s_fg_ok(f, g, logn, tmp))
        return 0;
    /* f G - g F, exact in binary64 after rounding: every coefficient is below 2^24 */
    double *a = tmp, *b = tmp + n, *c = tmp + 2 * n, *d = tmp + 3 * n;
    for (size_t u = 0; u < n; u++) {
        a[u] = (double)f[u];
        b[u] = (double)G[u];
        c[u] = (double)g[u];
        d[u] = (double)F[u];
    }
    qel_falcon_fft(a, logn);
    qel_falcon_fft(b, logn);
    qel_falcon_fft(c, logn);
    qel_falcon_fft(d, logn);
    qel_falcon_poly_mul_fft(a, b, logn);
    qel_falcon_poly_mul_fft(c, d, logn);
    qel_falcon_poly_sub(a, c, logn);
    qel_falcon_ifft(a, logn);
    for (size_t u = 0; u < n; u++) {
        double want = u == 0 ? (double)QEL_FALCON_Q : 0.0;
        if (!(fabs(a[u] - want) < 0.25))
            return 0;
    }
    return 1;
}

void qel_falcon_keygen_candidate(shake256_context *rng, int8_t *f, int8_t *g, uint16_t *h, unsigned logn, double *rt,
                                 uint16_t *tmp16)
{
    for (;;) {
        s_poly_small(rng, f, logn);
        s_poly_small(rng, g, logn);
        if (s_fg_ok(f, g, logn, rt) && qel_falcon_compute_public(h, f, g, logn, tmp16))
            return;
    }
}

int qel_falcon_keygen(shake256_context *rng, int8_t *f, int8_t *g, int8_t *F, uint16_t *h, unsigned logn)
{
    size_t n = (size_t)1 << logn;
    double *rt = malloc(3 * n * sizeof *rt);
    uint16_t *tmp16 = malloc(2 * n * sizeof *tmp16);
    int8_t *G = malloc(n);
    int rc = FALCON_ERR_INTERNAL;
    if (!rt || !tmp16 || !G)
        goto out;
    for (;;) {
        qel_falcon_keygen_candidate(rng, f, g, h, logn, rt, tmp16);
        int solved = qel_falcon_solve_ntru(F, G, f, g, logn);
        if (solved < 0)
            goto out;
        if (solved == 0 || (s_solved_hook && s_solved_hook(s_solved_hook_user)))
            continue;
        rc = 0;
        break;
    }
out:
    free(rt);
    free(tmp16);
    if (G)
        memset(G, 0, n);
    free(G);
    return rc;
}
