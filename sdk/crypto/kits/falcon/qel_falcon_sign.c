/*
 * Falcon signing: the ChaCha20-based sampler stream, the discrete Gaussian sampler and
 * fast Fourier sampling over a Gram matrix rebuilt for each signature.
 *
 * The sampler draws bytes in a fixed order (leaves right subtree first, t0 before t1)
 * and its floating-point steps are exact binary64 operations, so a given seed gives
 * the same signature on every target.
 */
#include <math.h>
#include <string.h>

#include "qel_ct_internal.h"
#include "qel_falcon_internal.h"

/* ---- sampler stream: eight interleaved ChaCha20 blocks per refill ---- */

typedef struct {
    uint8_t buf[512];
    size_t ptr;
    uint32_t key[12];
    uint64_t ctr;
} s_prng;

#define ROTL(x, n) (((x) << (n)) | ((x) >> (32 - (n))))
#define QROUND(a, b, c, d)                                                                                             \
    do {                                                                                                               \
        st[a] += st[b];                                                                                                \
        st[d] ^= st[a];                                                                                                \
        st[d] = ROTL(st[d], 16);                                                                                       \
        st[c] += st[d];                                                                                                \
        st[b] ^= st[c];                                                                                                \
        st[b] = ROTL(st[b], 12);                                                                                       \
        st[a] += st[b];                                                                                                \
        st[d] ^= st[a];                                                                                                \
        st[d] = ROTL(st[d], 8);                                                                                        \
        st[c] += st[d];                                                                                                \
        st[b] ^= st[c];                                                                                                \
        st[b] = ROTL(st[b], 7);                                                                                        \
    } while (0)

static void s_prng_refill(s_prng *p)
{
    static const uint32_t cw[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (unsigned j = 0; j < 8; j++) {
        uint32_t init[16], st[16];
        memcpy(init, cw, sizeof cw);
        memcpy(init + 4, p->key, sizeof p->key);
        uint64_t c = p->ctr + j;
        init[14] ^= (uint32_t)c;
        init[15] ^= (uint32_t)(c >> 32);
        memcpy(st, init, sizeof st);
        for (int r = 0; r < 10; r++) {
            QROUND(0, 4, 8, 12);
            QROUND(1, 5, 9, 13);
            QROUND(2, 6, 10, 14);
            QROUND(3, 7, 11, 15);
            QROUND(0, 5, 10, 15);
            QROUND(1, 6, 11, 12);
            QROUND(2, 7, 8, 13);
            QROUND(3, 4, 9, 14);
        }
        for (unsigned v = 0; v < 16; v++) {
            uint32_t w = st[v] + init[v];
            uint8_t *o = p->buf + 32 * v + 4 * j;
            o[0] = (uint8_t)w;
            o[1] = (uint8_t)(w >> 8);
            o[2] = (uint8_t)(w >> 16);
            o[3] = (uint8_t)(w >> 24);
        }
    }
    p->ctr += 8;
    p->ptr = 0;
}

static void s_prng_init(s_prng *p, shake256_context *src)
{
    uint8_t seed[56];
    qel_falcon_shake_extract(src, seed, sizeof seed);
    for (unsigned i = 0; i < 12; i++)
        p->key[i] = (uint32_t)seed[4 * i] | ((uint32_t)seed[4 * i + 1] << 8) | ((uint32_t)seed[4 * i + 2] << 16) |
                    ((uint32_t)seed[4 * i + 3] << 24);
    p->ctr = 0;
    for (int i = 7; i >= 0; i--)
        p->ctr = (p->ctr << 8) | seed[48 + i];
    s_prng_refill(p);
    memset(seed, 0, sizeof seed);
}

static unsigned s_prng_u8(s_prng *p)
{
    unsigned v = p->buf[p->ptr++];
    if (p->ptr == sizeof p->buf)
        s_prng_refill(p);
    return v;
}

static uint64_t s_prng_u64(s_prng *p)
{
    if (p->ptr >= sizeof p->buf - 9)
        s_prng_refill(p);
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | p->buf[p->ptr + (size_t)i];
    p->ptr += 8;
    return v;
}

/* ---- Gaussian sampling ---- */

/* Reverse cumulative table of the half-Gaussian of sigma0 = 1.8205: top 8 and low 64 bits. */
static const struct {
    uint8_t hi;
    uint64_t lo;
} s_rcdt[18] = {{0xA3, 0xF7F42ED3AC391802U}, {0x54, 0xD32B181F3F7DDB82U}, {0x22, 0x7DCDD0934829C1FFU},
                {0x0A, 0xD1754377C7994AE4U}, {0x02, 0x95846CAEF33F1F6FU}, {0x00, 0x774AC754ED74BD5FU},
                {0x00, 0x1024DD542B776AE4U}, {0x00, 0x01A1FFDC65AD63DAU}, {0x00, 0x001F80D88A7B6428U},
                {0x00, 0x0001C3FDB2040C69U}, {0x00, 0x000012CF24D031FBU}, {0x00, 0x000000949F8B091FU},
                {0x00, 0x00000003665DA998U}, {0x00, 0x000000000EBF6EBBU}, {0x00, 0x00000000002F5D7EU},
                {0x00, 0x0000000000007098U}, {0x00, 0x00000000000000C6U}, {0x00, 0x0000000000000001U}};

static const uint64_t s_expm_c[13] = {
    0x00000004741183A3U, 0x00000036548CFC06U, 0x0000024FDCBF140AU, 0x0000171D939DE045U, 0x0000D00CF58F6F84U,
    0x000680681CF796E3U, 0x002D82D8305B0FEAU, 0x011111110E066FD0U, 0x0555555555070F00U, 0x155555555581FF00U,
    0x400000000002B400U, 0x7FFFFFFFFFFF4800U, 0x8000000000000000U};

/* binary64 constants, by bit pattern */
#define C_INV_2SQRSIGMA0 0x3FC34F8BC183BBC2U
#define C_LOG2 0x3FE62E42FEFA39EFU
#define C_INV_LOG2 0x3FF71547652B82FEU
#define C_INVERSE_OF_Q 0x3F1554E39097A782U

static const uint64_t s_inv_sigma[11] = {0,
                                         0x3F7C48EB7E24169AU,
                                         0x3F7BE50A548CAED9U,
                                         0x3F7B852EE09E762CU,
                                         0x3F7AFC5ED3CADA36U,
                                         0x3F7A7B3B0976B3EDU,
                                         0x3F7A011282CA9C98U,
                                         0x3F798D49CE5F2736U,
                                         0x3F791F57C56ED9EEU,
                                         0x3F78B6C2DE64C7CAU,
                                         0x3F78531EF6311AE3U};
static const uint64_t s_sigma_min[11] = {0,
                                         0x3FF1DD380644568BU,
                                         0x3FF21D2EDCAD8626U,
                                         0x3FF25C46E1AA7C7AU,
                                         0x3FF2B95C574AFB25U,
                                         0x3FF314ABC7FE22B6U,
                                         0x3FF36E4E3475D7C3U,
                                         0x3FF3C65A66A1C224U,
                                         0x3FF41CE5358CB3A0U,
                                         0x3FF47201BF1F7A75U,
                                         0x3FF4C5C19990C764U};

static double s_d(uint64_t bits)
{
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

/* High 64 bits of a 64 x 64 product, without a 128-bit type. */
static uint64_t s_mulhi(uint64_t a, uint64_t b)
{
    uint64_t a0 = (uint32_t)a, a1 = a >> 32, b0 = (uint32_t)b, b1 = b >> 32;
    uint64_t w0 = a0 * b0, t = a1 * b0 + (w0 >> 32);
    uint64_t w1 = (uint32_t)t, w2 = t >> 32;
    w1 += a0 * b1;
    return a1 * b1 + w2 + (w1 >> 32);
}

/* The number of rows above the 72-bit draw (hi, lo): each row is compared by subtracting
 * it and keeping the borrow, so every row costs the same whatever the draw. */
static int s_gaussian0(s_prng *p)
{
    uint64_t lo = s_prng_u64(p);
    uint32_t hi = s_prng_u8(p);
    uint32_t z = 0;
    for (unsigned i = 0; i < sizeof s_rcdt / sizeof s_rcdt[0]; i++) {
        uint64_t rlo = s_rcdt[i].lo;
        uint32_t borrow = (uint32_t)(((~lo & rlo) | (~(lo ^ rlo) & (lo - rlo))) >> 63);
        z += (hi - s_rcdt[i].hi - borrow) >> 31;
    }
    return (int)z;
}

/* About ccs exp(-x) 2^63 for 0 <= x < log 2. */
static uint64_t s_expm_p63(double x, double ccs)
{
    uint64_t z = qel_falcon_trunc_u64(x * 9223372036854775808.0) << 1;
    uint64_t y = s_expm_c[0];
    for (unsigned u = 1; u < 13; u++)
        y = s_expm_c[u] - s_mulhi(z, y);
    z = qel_falcon_trunc_u64(ccs * 9223372036854775808.0) << 1;
    return s_mulhi(z, y);
}

/* 1 with probability ccs exp(-x). */
static int s_ber_exp(s_prng *p, double x, double ccs)
{
    int s = (int)(x * s_d(C_INV_LOG2));
    double r = x - (double)s * s_d(C_LOG2);
    /* s = min(s, 63) by a mask: s follows the secret centre */
    uint32_t sh = (uint32_t)s;
    sh ^= (sh ^ 63u) & ((uint32_t)0 - ((63u - sh) >> 31));
    uint64_t z = ((s_expm_p63(r, ccs) << 1) - 1) >> sh;
    /*
     * Compare fresh random bytes with z, most significant first, and stop at the first that
     * differs. Where it stops is public: the scheme's sampler stops the same way, and the
     * stop is decided by a random byte that is used for nothing else.
     */
    int i = 64;
    uint32_t w;
    int more;
    do {
        i -= 8;
        w = (uint32_t)s_prng_u8(p) - ((uint32_t)(z >> i) & 0xFF);
        more = w == 0;
        QEL_CT_PUBLIC(&more, sizeof more);
    } while (more && i > 0);
    return (int)(w >> 31);
}

/*
 * Conversions between doubles and 64-bit integers are done here with plain arithmetic and
 * 32-bit conversions only. Where the FPU converts 32-bit integers only (32-bit ARM), the
 * compiler would otherwise call helpers that branch on the sign and size of the value, and
 * libm's rounding functions branch on the exponent: here every value converted is secret.
 */

/* 1.5 * 2^52: within the domain the header gives, x + C lies in [2^52, 2^53), where the
 * doubles are exactly the integers, so the addition rounds x in the current rounding mode
 * and the integer is the low bits of the sum. */
#define C_ROUND_SHIFT 6755399441055744.0

static double s_round_shifted(double x, int64_t *n)
{
    double y = x + C_ROUND_SHIFT;
    uint64_t bits;
    memcpy(&bits, &y, sizeof bits);
    *n = (int64_t)(bits & (((uint64_t)1 << 52) - 1)) - ((int64_t)1 << 51);
    return y - C_ROUND_SHIFT;
}

int64_t qel_falcon_rint(double x)
{
    int64_t n;
    s_round_shifted(x, &n);
    return n;
}

int64_t qel_falcon_floor(double x)
{
    int64_t n;
    double r = s_round_shifted(x, &n);
    /* rounded up only when x lies below its nearest integer; compared, not taken from the
     * sign of x - r, which is set for -0.0 */
    return n - (int64_t)(x < r);
}

uint64_t qel_falcon_trunc_u64(double x)
{
    /* both halves are truncations of non-negative values below 2^32, which the FPU converts
     * itself; x - hi 2^32 is exact, as x and hi 2^32 are multiples of x's last place */
    uint32_t hi = (uint32_t)(x * 2.3283064365386962890625e-10);
    uint32_t lo = (uint32_t)(x - (double)hi * 4294967296.0);
    return ((uint64_t)hi << 32) | lo;
}

static int s_sampler(s_prng *p, double mu, double isigma, unsigned logn)
{
    /* the centre lies well within int range, so its floor goes back to double as an int */
    int s = (int)qel_falcon_floor(mu);
    double r = mu - (double)s;
    double dss = (isigma * isigma) * 0.5;
    double ccs = isigma * s_d(s_sigma_min[logn]);
    for (;;) {
        int z0 = s_gaussian0(p);
        int b = (int)(s_prng_u8(p) & 1);
        int z = b + ((b << 1) - 1) * z0;
        double t = (double)z - r;
        double x = (t * t) * dss;
        x -= (double)(z0 * z0) * s_d(C_INV_2SQRSIGMA0);
        /* a rejected sample is thrown away, so the verdict is public */
        int accept = s_ber_exp(p, x, ccs);
        QEL_CT_PUBLIC(&accept, sizeof accept);
        if (accept)
            return s + z;
    }
}

/* ---- fast Fourier sampling ---- */

static void s_ffsampling(s_prng *p, double *t0, double *t1, double *g00, double *g01, double *g11, unsigned orig_logn,
                         unsigned logn, double *tmp)
{
    if (logn == 0) {
        double leaf = sqrt(g00[0]) * s_d(s_inv_sigma[orig_logn]);
        t0[0] = (double)s_sampler(p, t0[0], leaf, orig_logn);
        t1[0] = (double)s_sampler(p, t1[0], leaf, orig_logn);
        return;
    }
    size_t n = (size_t)1 << logn, hn = n >> 1;
    qel_falcon_poly_ldl_fft(g00, g01, g11, logn);
    qel_falcon_poly_split_fft(tmp, tmp + hn, g00, logn);
    memcpy(g00, tmp, n * sizeof *tmp);
    qel_falcon_poly_split_fft(tmp, tmp + hn, g11, logn);
    memcpy(g11, tmp, n * sizeof *tmp);
    memcpy(tmp, g01, n * sizeof *tmp);
    memcpy(g01, g00, hn * sizeof *tmp);
    memcpy(g01 + hn, g11, hn * sizeof *tmp);
    /* tmp = l10; right child on t1 */
    double *z1 = tmp + n;
    qel_falcon_poly_split_fft(z1, z1 + hn, t1, logn);
    s_ffsampling(p, z1, z1 + hn, g11, g11 + hn, g01 + hn, orig_logn, logn - 1, z1 + n);
    qel_falcon_poly_merge_fft(tmp + 2 * n, z1, z1 + hn, logn);
    memcpy(z1, t1, n * sizeof *tmp);
    qel_falcon_poly_sub(z1, tmp + 2 * n, logn);
    memcpy(t1, tmp + 2 * n, n * sizeof *tmp);
    qel_falcon_poly_mul_fft(tmp, z1, logn);
    qel_falcon_poly_add(t0, tmp, logn);
    /* left child on t0 + (t1 - z1) l10 */
    double *z0 = tmp;
    qel_falcon_poly_split_fft(z0, z0 + hn, t0, logn);
    s_ffsampling(p, z0, z0 + hn, g00, g00 + hn, g01, orig_logn, logn - 1, z0 + n);
    qel_falcon_poly_merge_fft(t0, z0, z0 + hn, logn);
}

/* d = FFT(x), negated when neg */
static void s_fft_small(double *d, const int8_t *x, int neg, unsigned logn)
{
    for (size_t u = 0, n = (size_t)1 << logn; u < n; u++)
        d[u] = (double)x[u];
    qel_falcon_fft(d, logn);
    if (neg)
        qel_falcon_poly_neg(d, logn);
}

/* b00 = FFT(g), b01 = -FFT(f), b10 = FFT(G), b11 = -FFT(F) */
static void s_basis(double *b, const int8_t *f, const int8_t *g, const int8_t *F, const int8_t *G, unsigned logn)
{
    size_t n = (size_t)1 << logn;
    s_fft_small(b, g, 0, logn);
    s_fft_small(b + n, f, 1, logn);
    s_fft_small(b + 2 * n, G, 0, logn);
    s_fft_small(b + 3 * n, F, 1, logn);
}

/* One attempt: 1 and s2 when the vector is short enough. tmp: 9n doubles. */
static int s_sign_attempt(int16_t *s2, s_prng *p, const int8_t *f, const int8_t *g, const int8_t *F, const int8_t *G,
                          const uint16_t *c, unsigned logn, double *tmp)
{
    size_t n = (size_t)1 << logn;
    double *b00 = tmp, *b01 = b00 + n, *b10 = b01 + n, *b11 = b10 + n, *t0 = b11 + n, *t1 = t0 + n;
    s_basis(tmp, f, g, F, G, logn);

    /* Gram matrix into b00 (g00), b01 (g01), b10 (g11) */
    memcpy(t0, b01, n * sizeof *tmp);
    qel_falcon_poly_mulselfadj_fft(t0, logn);
    memcpy(t1, b00, n * sizeof *tmp);
    qel_falcon_poly_muladj_fft(t1, b10, logn);
    qel_falcon_poly_mulselfadj_fft(b00, logn);
    qel_falcon_poly_add(b00, t0, logn);
    memcpy(t0, b01, n * sizeof *tmp);
    qel_falcon_poly_muladj_fft(b01, b11, logn);
    qel_falcon_poly_add(b01, t1, logn);
    qel_falcon_poly_mulselfadj_fft(b10, logn);
    memcpy(t1, b11, n * sizeof *tmp);
    qel_falcon_poly_mulselfadj_fft(t1, logn);
    qel_falcon_poly_add(b10, t1, logn);

    /* target: t0 = c b11 / q, t1 = -c b01 / q, with b01 and b11 of the basis again */
    double *g00 = b00, *g01 = b01, *g11 = b10;
    double *bb01 = tmp + 6 * n, *bb11 = tmp + 7 * n;
    s_fft_small(bb01, f, 1, logn);
    s_fft_small(bb11, F, 1, logn);
    for (size_t u = 0; u < n; u++)
        t0[u] = (double)c[u];
    qel_falcon_fft(t0, logn);
    memcpy(t1, t0, n * sizeof *tmp);
    qel_falcon_poly_mul_fft(t1, bb01, logn);
    qel_falcon_poly_mulconst(t1, -s_d(C_INVERSE_OF_Q), logn);
    qel_falcon_poly_mul_fft(t0, bb11, logn);
    qel_falcon_poly_mulconst(t0, s_d(C_INVERSE_OF_Q), logn);

    /* sampling: t0, t1 move to b11's place so that 3n doubles stay free after them */
    memmove(b11, t0, 2 * n * sizeof *tmp);
    t0 = b11;
    t1 = b11 + n;
    s_ffsampling(p, t0, t1, g00, g01, g11, logn, logn, t1 + n);

    /* lattice point: tx = z0 b00 + z1 b10, ty = z0 b01 + z1 b11 */
    double *z = tmp + 5 * n; /* t1 lives here: keep z0, z1 after the rebuilt basis */
    memmove(tmp + 4 * n, t0, 2 * n * sizeof *tmp);
    double *z0 = tmp + 4 * n, *z1 = z;
    s_basis(tmp, f, g, F, G, logn);
    double *tx = tmp + 6 * n, *ty = tmp + 7 * n, *tz = tmp + 8 * n;
    memcpy(tx, z0, n * sizeof *tmp);
    qel_falcon_poly_mul_fft(tx, tmp, logn);
    memcpy(tz, z1, n * sizeof *tmp);
    qel_falcon_poly_mul_fft(tz, tmp + 2 * n, logn);
    qel_falcon_poly_add(tx, tz, logn);
    memcpy(ty, z0, n * sizeof *tmp);
    qel_falcon_poly_mul_fft(ty, tmp + n, logn);
    memcpy(tz, z1, n * sizeof *tmp);
    qel_falcon_poly_mul_fft(tz, tmp + 3 * n, logn);
    qel_falcon_poly_add(ty, tz, logn);
    qel_falcon_ifft(tx, logn);
    qel_falcon_ifft(ty, logn);

    /* squared norm of (s1, s2), saturating at 2^32 - 1 */
    uint32_t sqn = 0, ng = 0;
    for (size_t u = 0; u < n; u++) {
        int32_t z1v = (int32_t)c[u] - (int32_t)qel_falcon_rint(tx[u]);
        int32_t z2v = -(int32_t)qel_falcon_rint(ty[u]);
        sqn += (uint32_t)z1v * (uint32_t)z1v;
        ng |= sqn;
        sqn += (uint32_t)z2v * (uint32_t)z2v;
        ng |= sqn;
        s2[u] = (int16_t)z2v;
    }
    sqn |= (uint32_t)0 - (ng >> 31);
    /* the verdict is public (a long vector is thrown away), and so is the s2 it accepts */
    int ok = sqn <= qel_falcon_l2bound[logn];
    QEL_CT_PUBLIC(&ok, sizeof ok);
    if (ok)
        QEL_CT_PUBLIC(s2, n * sizeof *s2);
    return ok;
}

int qel_falcon_sign_dyn_raw(int16_t *s2, shake256_context *rng, const int8_t *f, const int8_t *g, const int8_t *F,
                            const int8_t *G, const uint16_t *c, unsigned logn, double *tmp)
{
    s_prng p;
    int ok = 0;
    for (unsigned i = 0; i < QEL_FALCON_SIGN_ATTEMPTS && !ok; i++) {
        s_prng_init(&p, rng);
        ok = s_sign_attempt(s2, &p, f, g, F, G, c, logn, tmp);
    }
    memset(&p, 0, sizeof p);
    return ok;
}
