/*
 * qTESLA: key generation, signing and verification over Z_q[X]/(X^n + 1) for the five
 * parameter sets of tesla_params_init (I, III-size and III-speed with one public
 * polynomial, p-I and p-III with several).
 *
 * The public polynomials are expanded straight into the transform domain. The three
 * sets with one public polynomial keep the lazily reduced representatives their
 * transform leaves (the public key and the hashed values carry them), so those are
 * computed exactly as that arithmetic gives them; the other two sets reduce fully.
 * Work areas are on the heap.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_crypto_sign_tesla_tables.h"
#include "qel_enc_sig_internal.h"
#include "qel_enc_tesla.h"
#include "qel_keccak.h"
#include "qel_rand.h"

#define LOG_TAG "qel_crypto_sign_tesla"

#define SEED_BYTES 32
#define HASH_BYTES 32
/* MAX_N and MAX_K size the fixed work arrays; they equal the largest n (2048) and k (5) in s_sets,
   so every set fits. */
#define MAX_N 2048
#define MAX_K 5
#define CSHAKE_SUFFIX 0x04
#define GAUSS_SPARE_WORDS 64

/* Per-set constants: pub is what tesla_params_init hands out, and the rest drives the arithmetic,
   the samplers and the encodings below; the entry points reach a set only through s_set. */
typedef struct tesla_set {
    tesla_param_t pub;
    unsigned logn, qbits, k, h, le, ls, b, ybits, d, gen_a;
    size_t rate; /* of the set's SHAKE / cSHAKE */
    double xi;
    unsigned cdt_rows, cdt_words;
    /* Rows of three words, of which only the first cdt_words are compared; the last row's first
       word also bounds the accepted Gaussian sample. */
    const uint64_t (*cdt)[3];
    /* Three rows of 32 factors, indexed by successive 5-bit slices of the exponent e in
       s_gauss_coefficient. */
    const double (*bexp)[32];
    uint32_t psi, qinv;
    int64_t bar_mult, bar_shift;
    int64_t a_const;
    int full_reduce; /* 1: canonical arithmetic (p sets) */
    unsigned bar_every; /* inverse transform: Barrett every layer (1) or every second (2) */
} tesla_set;

/* Indexed by kind: the first value of each pub entry equals its position, and the remaining values
   follow tesla_set's field order. Twelve-row tables go with two-word comparisons and fourteen-row
   tables with three. */
static const tesla_set s_sets[TESLA_KIND_COUNT] = {
    {{0, 512, 4205569, 1376, 2112, 1504},
     9,
     23,
     1,
     30,
     1586,
     1586,
     1048575,
     21,
     21,
     19,
     QEL_SHAKE128_RATE,
     27.9988,
     12,
     2,
     s_tesla_cdt_two_words,
     s_tesla_bexp_i,
     3768668,
     3098553343u,
     1021,
     32,
     113307,
     0,
     1},
    {{1, 1024, 4206593, 2720, 4160, 2976},
     10,
     23,
     1,
     48,
     910,
     910,
     1048575,
     21,
     21,
     38,
     QEL_SHAKE256_RATE,
     9.9962,
     14,
     3,
     s_tesla_cdt_three_words,
     s_tesla_bexp_iii_size,
     207446,
     4148178943u,
     1021,
     32,
     1217638,
     0,
     2},
    {{2, 1024, 8404993, 2848, 4160, 3104},
     10,
     24,
     1,
     48,
     1147,
     1233,
     2097151,
     22,
     22,
     38,
     QEL_SHAKE256_RATE,
     12,
     14,
     3,
     s_tesla_cdt_three_words,
     s_tesla_bexp_iii_speed,
     5216957,
     4034936831u,
     511,
     32,
     237839,
     0,
     2},
    {{3, 1024, 485978113, 2848, 5184, 14880},
     10,
     29,
     4,
     25,
     554,
     554,
     2097151,
     22,
     22,
     108,
     QEL_SHAKE128_RATE,
     10,
     12,
     2,
     s_tesla_cdt_two_words,
     s_tesla_bexp_p,
     250428822,
     3421990911u,
     1,
     29,
     472064468,
     1,
     1},
    {{4, 2048, 1129725953, 6176, 12352, 39712},
     11,
     31,
     5,
     40,
     901,
     901,
     8388607,
     24,
     24,
     180,
     QEL_SHAKE256_RATE,
     10,
     14,
     3,
     s_tesla_cdt_three_words,
     s_tesla_bexp_p,
     376892449,
     861290495u,
     15,
     34,
     851423148,
     1,
     1},
};

/* Default kind, which the setter below stores as given. */
uint32_t _tesla_type = TESLA_KIND_III_SPEED;

void qel_enc_sig_tesla_set_type(uint32_t kind) { _tesla_type = kind; }

/* Copies the public part of the chosen set and returns 1. It returns 0 for a null pointer or an
   unknown kind, zeroing params in the second case. */
int tesla_params_init(tesla_param_t *params, uint32_t kind)
{
    if (!params)
        return 0;
    if (kind >= TESLA_KIND_COUNT) {
        memset(params, 0, sizeof(*params));
        return 0;
    }
    *params = s_sets[kind].pub;
    return 1;
}

/* The entry points use this lookup, so an out-of-range kind becomes NULL instead of an
   out-of-bounds read of s_sets. */
static const tesla_set *s_set(uint32_t kind) { return kind < TESLA_KIND_COUNT ? &s_sets[kind] : NULL; }

/* ---- hashing ---- */

static void s_shake(const tesla_set *p, uint8_t *out, size_t out_len, const uint8_t *a, size_t a_len, const uint8_t *b,
                    size_t b_len, const uint8_t *c, size_t c_len)
{
    /* Absorbs a, then b and c, as one concatenated input. b and c are skipped when their length is
       zero, so callers may pass NULL for them. */
    qel_keccak_sponge s;
    qel_keccak_init(&s, p->rate, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(&s, a, a_len);
    if (b_len)
        qel_keccak_absorb(&s, b, b_len);
    if (c_len)
        qel_keccak_absorb(&s, c, c_len);
    qel_keccak_squeeze(&s, out, out_len);
}

/* cSHAKE with an empty function name and a 16-bit customisation value. */
static void s_cshake(size_t rate, uint16_t custom, const uint8_t *in, size_t in_len, uint8_t *out, size_t out_len)
{
    /* The first block is the cSHAKE header: encoded rate, encoded empty name, encoded bit length
       16 and the two customisation bytes little-endian, zero-filled up to one rate. The buffer is
       sized for the larger SHAKE128 rate, so the SHAKE256 rate fits as well, and both rates are
       below 256, so the byte cast keeps them exact. */
    uint8_t block[QEL_SHAKE128_RATE] = {0};
    block[0] = 1;
    block[1] = (uint8_t)rate;
    block[2] = 1;
    block[3] = 0;
    block[4] = 1;
    block[5] = 16;
    block[6] = (uint8_t)custom;
    block[7] = (uint8_t)(custom >> 8);
    qel_keccak_sponge s;
    /* Absorbing exactly rate bytes makes the header one whole block, so the input starts on a
       fresh block. */
    qel_keccak_init(&s, rate, CSHAKE_SUFFIX);
    qel_keccak_absorb(&s, block, rate);
    qel_keccak_absorb(&s, in, in_len);
    qel_keccak_squeeze(&s, out, out_len);
}

/* ---- modular arithmetic and the transform ---- */

static uint32_t s_mulmod(uint32_t a, uint32_t b, uint32_t q) { return (uint32_t)((uint64_t)a * b % q); }

/* Square-and-multiply over the bits of e, from the lowest bit up. For e = 5 (binary 101), r picks
   up a and a^4. */
static uint32_t s_powmod(uint32_t a, uint64_t e, uint32_t q)
{
    uint32_t r = 1;
    while (e) {
        if (e & 1)
            r = s_mulmod(r, a, q);
        a = s_mulmod(a, a, q);
        e >>= 1;
    }
    return r;
}

/* Reverses the low bits of x: with bits = 3, x = 1 (001) gives 4 (100). */
static unsigned s_brv(unsigned x, unsigned bits)
{
    unsigned r = 0;
    for (unsigned i = 0; i < bits; i++)
        r |= ((x >> i) & 1) << (bits - 1 - i);
    return r;
}

/* Montgomery reduction of a signed value: (x + ((x * qinv) mod 2^32) * q) / 2^32. */
static int64_t s_mont(const tesla_set *p, int64_t x)
{
    /* The uint32_t cast takes the product mod 2^32. The signed arithmetic keeps the sign of x, so
       negative lazy values go through unchanged in kind. */
    uint32_t m = (uint32_t)((uint64_t)x * p->qinv);
    return (x + (int64_t)m * (int64_t)p->pub.q) >> 32;
}

/* The same for 0 <= x < q * 2^32, fully reduced. */
static int64_t s_mont_canon(const tesla_set *p, uint64_t x)
{
    uint32_t m = (uint32_t)(x * p->qinv);
    /* The sum fits in 64 bits because x < q * 2^32 and every q in s_sets is below 2^31. One
       conditional subtraction then leaves a value in [0, q). */
    uint64_t r = (x + (uint64_t)m * p->pub.q) >> 32;
    return (int64_t)(r >= p->pub.q ? r - p->pub.q : r);
}

static int64_t s_barrett(const tesla_set *p, int64_t x)
{
    /* The shifted product estimates x / q. Subtracting that multiple of q keeps the value
       congruent to x while shrinking it. */
    return x - ((x * p->bar_mult) >> p->bar_shift) * (int64_t)p->pub.q;
}

/* Negative values lifted by q; others kept as the transform left them. */
static int64_t s_lift(const tesla_set *p, int64_t x) { return x < 0 ? x + p->pub.q : x; }

static int64_t s_mod(const tesla_set *p, int64_t x)
{
    /* C's % truncates toward zero, so a negative remainder is lifted: x = -5 and q = 7 give -5,
       then 2. */
    int64_t r = x % (int64_t)p->pub.q;
    return r < 0 ? r + p->pub.q : r;
}

/* One heap block per call, sized by MAX_N and MAX_K so any set fits; it is zeroed by calloc and
   wiped on release. Members double as scratch: w in s_too_large, s_sign and s_verify, yhat in
   s_mul, and bytes in both samplers. */
typedef struct work {
    /* Filled once by s_twiddles in the order in which s_ntt and s_nttinv read them. */
    int64_t zeta[MAX_N], zetainv[MAX_N];
    int64_t a[MAX_K][MAX_N]; /* transform domain */
    int64_t s[MAX_N], e[MAX_K][MAX_N], t[MAX_K][MAX_N];
    int64_t y[MAX_N], yhat[MAX_N], v[MAX_K][MAX_N], w[MAX_N], z[MAX_N];
    uint64_t words[MAX_N + GAUSS_SPARE_WORDS];
    uint8_t bytes[(MAX_N + GAUSS_SPARE_WORDS) * 8];
    uint8_t hashed[MAX_K * MAX_N];
    /* Challenge positions and signs; every set's h (at most 48) fits in the 64 entries. */
    unsigned pos[64];
    int sign[64];
} work;

static void s_twiddles(work *w, const tesla_set *p)
{
    uint32_t q = p->pub.q, n = p->pub.n;
    /* r32 = 2^32 mod q pre-scales each twiddle. This offsets the division by 2^32 inside s_mont
       and s_mont_canon, so each butterfly multiplies by the plain power. */
    uint32_t r32 = (uint32_t)(((uint64_t)1 << 32) % q);
    /* There are n - 1 forward twiddles, one per butterfly block; zeta[k] uses psi raised to the
       bit-reversed k + 1. The first block therefore uses exponent brv(1, logn) = n/2. */
    for (unsigned k = 0; k + 1 < n; k++)
        w->zeta[k] = s_mulmod(r32, s_powmod(p->psi, s_brv(k + 1, p->logn), q), q);
    uint32_t psi_inv = s_powmod(p->psi, 2 * (uint64_t)n - 1, q);
    unsigned at = 0;
    /* The inverse twiddles are stored layer by layer. Layer l holds 2^(logn - 1 - l) entries,
       matching the n / (2 * dist) blocks that s_nttinv visits at dist = 2^l. For n = 512 the
       layers hold 256, 128, ..., 1 entries, n - 1 in all. */
    for (unsigned l = 0; l < p->logn; l++) {
        unsigned bits = p->logn - 1 - l;
        for (unsigned i = 0; i < (1u << bits); i++) {
            uint64_t ex = ((uint64_t)1 << l) * (2 * (uint64_t)s_brv(i, bits) + 1);
            w->zetainv[at++] = s_mulmod(r32, s_powmod(psi_inv, ex, q), q);
        }
    }
}

/* Forward butterflies in place: dist halves from n/2 down to 1, and tw advances once per block, so
   the zeta entries are consumed in storage order. */
static void s_ntt(const work *w, const tesla_set *p, int64_t *a)
{
    unsigned n = p->pub.n, tw = 0;
    int64_t q = p->pub.q;
    for (unsigned dist = n >> 1; dist > 0; dist >>= 1) {
        for (unsigned first = 0; first < n; first += 2 * dist) {
            int64_t zeta = w->zeta[tw++];
            for (unsigned j = first; j < first + dist; j++) {
                /* The p sets keep every value in [0, q) with canonical reductions. The other sets
                   never reduce here: they add q before subtracting t so the result stays congruent
                   to a[j] - t, and values grow between reductions. */
                if (p->full_reduce) {
                    int64_t t = s_mont_canon(p, (uint64_t)zeta * (uint64_t)a[j + dist]);
                    a[j + dist] = s_mod(p, a[j] - t);
                    a[j] = s_mod(p, a[j] + t);
                } else {
                    int64_t t = s_mont(p, zeta * a[j + dist]);
                    a[j + dist] = a[j] + (q - t);
                    a[j] = t + a[j];
                }
            }
        }
    }
}

static void s_nttinv(const work *w, const tesla_set *p, int64_t *a)
{
    unsigned n = p->pub.n, tw = 0, layer = 0;
    int64_t q = p->pub.q;
    for (unsigned dist = 1; dist < n; dist <<= 1, layer++) {
        /* dist doubles from 1. With bar_every 2, the sum is Barrett-reduced only on odd layers (1,
           3, 5, ...); with 1, it is reduced on every layer. */
        int reduce = p->bar_every == 1 || (layer & 1);
        for (unsigned first = 0; first < n; first += 2 * dist) {
            int64_t zeta = w->zetainv[tw++];
            for (unsigned j = first; j < first + dist; j++) {
                int64_t lo = a[j], hi = a[j + dist];
                if (p->full_reduce) {
                    a[j] = s_mod(p, lo + hi);
                    a[j + dist] = s_mont_canon(p, (uint64_t)zeta * (uint64_t)s_mod(p, lo - hi));
                } else {
                    a[j] = reduce ? s_barrett(p, lo + hi) : lo + hi;
                    /* 2q is added before subtracting hi, which shifts lo - hi up while keeping it
                       congruent to the difference going into the Montgomery step. */
                    a[j + dist] = s_mont(p, zeta * (lo + 2 * q - hi));
                }
            }
        }
    }
}

/* out = a * y for a in the transform domain and y in the plain one. */
static void s_mul(work *w, const tesla_set *p, int64_t *out, const int64_t *ahat, const int64_t *y)
{
    /* ahat must already be in the transform domain, as s_expand_a leaves it; y is transformed here
       into yhat, multiplied pointwise and transformed back. For the p sets, y is first reduced
       into [0, q), because s_mont_canon needs a non-negative input. */
    unsigned n = p->pub.n;
    for (unsigned i = 0; i < n; i++)
        w->yhat[i] = p->full_reduce ? s_mod(p, y[i]) : y[i];
    s_ntt(w, p, w->yhat);
    for (unsigned i = 0; i < n; i++)
        out[i] = p->full_reduce ? s_mont_canon(p, (uint64_t)ahat[i] * (uint64_t)w->yhat[i])
                                : s_mont(p, ahat[i] * w->yhat[i]);
    s_nttinv(w, p, out);
}

/* ---- expansion of the public polynomials ---- */

static int s_expand_a(work *w, const tesla_set *p, const uint8_t seed_a[SEED_BYTES])
{
    /* Each candidate takes nb bytes: qbits = 23 gives 3 bytes and a mask of 2^23 - 1. Candidates
       at or above q are rejected, so the number of bytes consumed depends on the stream. */
    unsigned n = p->pub.n, nb = (p->qbits + 7) / 8, total = p->k * n, got = 0;
    /* The first squeeze is gen_a blocks long; each later one is a single block under the next
       customisation value. */
    size_t len = (size_t)p->gen_a * QEL_SHAKE128_RATE, pos = 0;
    uint16_t custom = 0;
    uint8_t *stream = malloc(len);
    if (!stream)
        return -1;
    s_cshake(QEL_SHAKE128_RATE, custom++, seed_a, SEED_BYTES, stream, len);
    uint32_t mask = (uint32_t)(((uint64_t)1 << p->qbits) - 1);
    while (got < total) {
        /* Candidates are read in groups of four, so a refill happens before a group when fewer
           than 4 * nb bytes remain. The unused tail bytes are dropped. */
        if (pos > len - 4 * nb) {
            len = QEL_SHAKE128_RATE;
            s_cshake(QEL_SHAKE128_RATE, custom++, seed_a, SEED_BYTES, stream, len);
            pos = 0;
        }
        for (unsigned g = 0; g < 4 && got < total; g++, pos += nb) {
            uint32_t v = 0;
            for (unsigned b = 0; b < nb; b++)
                v |= (uint32_t)stream[pos + b] << (8 * b);
            v &= mask;
            if (v < p->pub.q) {
                /* Each accepted value is multiplied by a_const through the set's Montgomery step,
                   which gives the representation that s_mul's pointwise products use. Coefficients
                   fill a[0] first, then a[1], and so on. */
                w->a[got / n][got % n] = p->full_reduce ? s_mont_canon(p, (uint64_t)v * (uint64_t)p->a_const)
                                                        : s_mont(p, (int64_t)v * p->a_const);
                got++;
            }
        }
    }
    free(stream);
    return 0;
}

/* ---- Gaussian sampling (key generation) ---- */

typedef struct gauss_stream {
    work *w;
    const tesla_set *p;
    const uint8_t *seed;
    /* custom advances on each refill, and j indexes the next unread word in w->words. */
    uint16_t custom;
    unsigned j;
} gauss_stream;

/*
 * A buffer holds n words, and a coefficient starts only while 46 are left; the rare
 * coefficient that needs more reads on in the same stream (GAUSS_SPARE_WORDS further).
 */
static void s_gauss_refill(gauss_stream *g)
{
    unsigned n = g->p->pub.n;
    /* Squeezes n + 64 words in one call, decodes them little-endian and restarts j at 0. */
    s_cshake(g->p->rate, g->custom++, g->seed, SEED_BYTES, g->w->bytes, ((size_t)n + GAUSS_SPARE_WORDS) * 8);
    for (unsigned i = 0; i < n + GAUSS_SPARE_WORDS; i++) {
        uint64_t v = 0;
        for (unsigned b = 0; b < 8; b++)
            v |= (uint64_t)g->w->bytes[8 * i + b] << (8 * b);
        g->w->words[i] = v;
    }
    g->j = 0;
}

static uint64_t s_gauss_word(gauss_stream *g)
{
    /* Only a long coefficient reaches the end of the n + 64 words. When it does, a new buffer is
       squeezed and reading continues there. */
    if (g->j >= g->p->pub.n + GAUSS_SPARE_WORDS)
        s_gauss_refill(g);
    return g->w->words[g->j++];
}

/* Number of table rows not above the 128- or 192-bit value (r, s, t). */
static unsigned s_cdt_index(const tesla_set *p, const uint64_t v[3])
{
    /* Rows are compared word by word from the most significant, and a row equal to v in every word
       also counts. A v below row 0 gives index 0. */
    unsigned x = 0;
    for (unsigned row = 0; row < p->cdt_rows; row++) {
        int le = 1;
        for (unsigned k = 0; k < p->cdt_words; k++) {
            if (p->cdt[row][k] != v[k]) {
                le = p->cdt[row][k] < v[k];
                break;
            }
        }
        x += (unsigned)le;
    }
    return x;
}

static int64_t s_gauss_coefficient(gauss_stream *g)
{
    const tesla_set *p = g->p;
    /* Two-word tables keep 58 bits of the first word and three-word tables keep 42. The top 6 bits
       of that first word feed the r_bits pool when the pool has room. */
    const uint64_t low_mask = p->cdt_words == 2 ? ((uint64_t)1 << 58) - 1 : ((uint64_t)1 << 42) - 1;
    const uint64_t low62 = ((uint64_t)1 << 62) - 1;
    uint64_t r_bits;
    int valid;
    int64_t k;
    for (;;) {
        /* r_bits is a bit pool: valid counts its unused bits, and the pool is refilled from a
           fresh word whenever too few remain. */
        r_bits = s_gauss_word(g);
        valid = 64;
        for (;;) {
            uint64_t v[3] = {0, 0, 0};
            /* A sample whose first word exceeds the last row's first word is redrawn, which bounds
               the table index. */
            do {
                for (unsigned i = 0; i < p->cdt_words; i++)
                    v[i] = s_gauss_word(g);
                if (valid <= 58) {
                    r_bits = (r_bits << 6) ^ (v[0] >> 58);
                    valid += 6;
                }
                v[0] &= low_mask;
            } while (v[0] > p->cdt[p->cdt_rows - 1][0]);
            unsigned x = s_cdt_index(p, v);
            unsigned up;
            /* u is uniform over 0..62 once 63 is rejected, so up = (u mod 7) * 4 plus two pool
               bits is uniform over 0..27. up is redrawn until it is below xi: with xi = 12, values
               12 to 27 are rejected. */
            do {
                unsigned u;
                do {
                    if (valid < 6) {
                        r_bits = s_gauss_word(g);
                        valid = 64;
                    }
                    u = (unsigned)(r_bits & 63);
                    r_bits >>= 6;
                    valid -= 6;
                } while (u == 63);
                if (valid < 2) {
                    r_bits = s_gauss_word(g);
                    valid = 64;
                }
                up = (u % 7) * 4 + (unsigned)(r_bits & 3);
                r_bits >>= 2;
                valid -= 2;
            } while (!((double)up < p->xi));
            /* k is xi * x + up, truncated: with xi = 10, x = 3 and up = 4 this is 34, and e = 4 *
               (68 - 4) = 256. */
            k = (int64_t)(p->xi * (double)x + (double)up);
            int64_t e = (int64_t)up * (2 * k - (int64_t)up);
            /* The acceptance limit is 2^62 times three bexp factors chosen by bits 0-4, 5-9 and
               10-14 of e, rounded; e = 256 selects indices 0, 8 and 0. k is accepted when the low
               62 bits of a fresh word fall below the limit; otherwise x and up are drawn again. */
            double c = (double)((uint64_t)1 << 62);
            c *= p->bexp[0][e & 31];
            c *= p->bexp[1][(e >> 5) & 31];
            c *= p->bexp[2][(e >> 10) & 31];
            uint64_t limit = (uint64_t)(c + 0.5);
            if ((s_gauss_word(g) & low62) < limit)
                break;
        }
        /* The remaining pool bits are moved to the top, so the next bits are read from the most
           significant end; an empty pool takes a fresh word instead. */
        if (valid == 0) {
            r_bits = s_gauss_word(g);
            valid = 64;
        } else {
            r_bits <<= (64 - valid);
        }
        uint64_t b = r_bits >> 63;
        r_bits <<= 1;
        valid--;
        /* A zero result is kept only when bit b is 1; otherwise the whole sample restarts with a
           new pool word. */
        if (k != 0 || b != 0)
            break;
    }
    if (valid == 0)
        r_bits = s_gauss_word(g);
    /* The next pool bit picks the sign: 1 keeps k and 0 negates it. */
    return (r_bits >> 63) ? k : -k;
}

static void s_gauss(work *w, const tesla_set *p, int64_t *out, const uint8_t *seed, unsigned nonce)
{
    /* The customisation value starts at nonce << 8, and each refill adds one, so within one call
       the low byte counts buffers. */
    gauss_stream g = {w, p, seed, (uint16_t)(nonce << 8), 0};
    s_gauss_refill(&g);
    for (unsigned i = 0; i < p->pub.n; i++) {
        if (g.j + 46 > p->pub.n)
            s_gauss_refill(&g);
        out[i] = s_gauss_coefficient(&g);
    }
}

/* True when the sum of the h largest magnitudes exceeds bound. */
static int s_too_large(work *w, const tesla_set *p, const int64_t *x, unsigned bound)
{
    /* Picks the h largest magnitudes with h passes of a linear maximum search, O(h * n). A picked
       entry is set to -1, below any magnitude, so it is never picked again. The scratch is w->w,
       so its previous contents are lost. */
    unsigned n = p->pub.n;
    int64_t *mag = w->w;
    for (unsigned i = 0; i < n; i++)
        mag[i] = x[i] < 0 ? -x[i] : x[i];
    int64_t sum = 0;
    for (unsigned r = 0; r < p->h; r++) {
        unsigned best = 0;
        for (unsigned i = 1; i < n; i++)
            if (mag[i] > mag[best])
                best = i;
        sum += mag[best];
        mag[best] = -1;
    }
    return sum > (int64_t)bound;
}

/* ---- encodings ---- */

static void s_pack(uint8_t *out, const int64_t *v, unsigned count, unsigned bits)
{
    /* Writes a little-endian bit stream: each value's low bits follow the previous value's, and
       negatives keep their two's-complement low bits. With bits = 21, eight values fill exactly 21
       bytes, and a trailing partial byte is written zero-padded. */
    uint64_t acc = 0, mask = ((uint64_t)1 << bits) - 1;
    unsigned have = 0;
    for (unsigned i = 0; i < count; i++) {
        acc |= ((uint64_t)v[i] & mask) << have;
        have += bits;
        while (have >= 8) {
            *out++ = (uint8_t)acc;
            acc >>= 8;
            have -= 8;
        }
    }
    if (have)
        *out = (uint8_t)acc;
}

static void s_unpack(int64_t *v, const uint8_t *in, unsigned count, unsigned bits, int is_signed)
{
    uint64_t acc = 0, mask = ((uint64_t)1 << bits) - 1;
    unsigned have = 0;
    for (unsigned i = 0; i < count; i++) {
        while (have < bits) {
            acc |= (uint64_t)*in++ << have;
            have += 8;
        }
        uint64_t x = acc & mask;
        acc >>= bits;
        have -= bits;
        /* Sign extension on request: with bits = 21, the all-ones field becomes -1. */
        if (is_signed && (x >> (bits - 1)))
            v[i] = (int64_t)x - ((int64_t)1 << bits);
        else
            v[i] = (int64_t)x;
    }
}

/* Secret coefficients take two bytes for the lazily reduced sets and one byte for the p sets. The
   secret key holds s, then e_0..e_{k-1}, each width * n bytes, followed by seed_a and seed_y. */
static size_t s_secret_width(const tesla_set *p) { return p->full_reduce ? 1 : 2; }

static void s_put_small(uint8_t *out, const int64_t *v, unsigned n, size_t width)
{
    for (unsigned i = 0; i < n; i++) {
        /* Stored little-endian as the low one or two bytes of the two's-complement value;
           s_get_small restores the sign through its int8_t or int16_t cast. */
        out[width * i] = (uint8_t)v[i];
        if (width == 2)
            out[2 * i + 1] = (uint8_t)((uint64_t)v[i] >> 8);
    }
}

static void s_get_small(int64_t *v, const uint8_t *in, unsigned n, size_t width)
{
    for (unsigned i = 0; i < n; i++)
        v[i] = width == 2 ? (int16_t)(uint16_t)(in[2 * i] | in[2 * i + 1] << 8) : (int8_t)in[i];
}

/* ---- key generation ---- */

static int s_keypair(work *w, const tesla_set *p, uint8_t *pk, uint8_t *sk, const uint8_t rnd[SEED_BYTES])
{
    unsigned n = p->pub.n, k = p->k, nonce = 0;
    uint8_t seeds[(MAX_K + 3) * SEED_BYTES];
    /* One SHAKE call yields k + 3 seeds: one per e_i, then one each for s, seed_a and seed_y. */
    s_shake(p, seeds, (k + 3) * SEED_BYTES, rnd, SEED_BYTES, NULL, 0, NULL, 0);
    /* nonce goes up on every draw, rejected ones included, so a redraw uses a new customisation
       range instead of repeating the same polynomial. A draw is discarded when its h largest
       magnitudes sum above le (ls for s). */
    for (unsigned i = 0; i < k; i++) {
        do
            s_gauss(w, p, w->e[i], seeds + SEED_BYTES * i, ++nonce);
        while (s_too_large(w, p, w->e[i], p->le));
    }
    do
        s_gauss(w, p, w->s, seeds + SEED_BYTES * k, ++nonce);
    while (s_too_large(w, p, w->s, p->ls));
    const uint8_t *seed_a = seeds + SEED_BYTES * (k + 1), *seed_y = seed_a + SEED_BYTES;
    if (s_expand_a(w, p, seed_a)) {
        qel_sig_wipe(seeds, sizeof(seeds));
        return -1;
    }
    /* Computes t_i = a_i * s + e_i. The p sets reduce it into [0, q); the others only lift
       negative values by q. */
    for (unsigned i = 0; i < k; i++) {
        s_mul(w, p, w->t[i], w->a[i], w->s);
        for (unsigned j = 0; j < n; j++)
            w->t[i][j] = p->full_reduce ? s_mod(p, w->t[i][j] + w->e[i][j]) : s_lift(p, w->t[i][j] + w->e[i][j]);
        /* The public key is k polynomials packed at qbits bits each, followed by seed_a; with n =
           1024 and qbits = 29, each polynomial takes 3712 bytes. */
        s_pack(pk + (size_t)i * n * p->qbits / 8, w->t[i], n, p->qbits);
    }
    memcpy(pk + (size_t)k * n * p->qbits / 8, seed_a, SEED_BYTES);
    size_t width = s_secret_width(p);
    s_put_small(sk, w->s, n, width);
    for (unsigned i = 0; i < k; i++)
        s_put_small(sk + width * n * (i + 1), w->e[i], n, width);
    memcpy(sk + width * n * (k + 1), seed_a, SEED_BYTES);
    memcpy(sk + width * n * (k + 1) + SEED_BYTES, seed_y, SEED_BYTES);
    /* seeds holds the secret seeds, so it is wiped on both exits. */
    qel_sig_wipe(seeds, sizeof(seeds));
    return 0;
}

/* ---- signing and verification ---- */

static void s_sample_y(work *w, const tesla_set *p, const uint8_t seed[SEED_BYTES], unsigned attempt)
{
    /* Each candidate takes nb = ceil(ybits / 8) bytes and keeps its low ybits bits. The all-ones
       value is rejected and b is subtracted, so with ybits = 21 and b = 1048575 the values
       0..2097150 map to -1048575..1048575. */
    unsigned n = p->pub.n, nb = (p->ybits + 7) / 8, i = 0;
    /* The customisation value starts at attempt << 8, and each extra block adds one. */
    uint16_t custom = (uint16_t)(attempt << 8);
    size_t len = (size_t)n * nb, pos = 0;
    uint32_t mask = (uint32_t)(((uint64_t)1 << p->ybits) - 1);
    s_cshake(p->rate, custom++, seed, SEED_BYTES, w->bytes, len);
    while (i < n) {
        /* After the first n * nb bytes, blocks of one rate are squeezed, and only their largest
           multiple of nb bytes is read. */
        if (pos + nb > len) {
            len = p->rate / nb * nb;
            s_cshake(p->rate, custom++, seed, SEED_BYTES, w->bytes, p->rate);
            pos = 0;
        }
        uint32_t v = 0;
        for (unsigned b = 0; b < nb; b++)
            v |= (uint32_t)w->bytes[pos + b] << (8 * b);
        v &= mask;
        pos += nb;
        if (v != mask)
            w->y[i++] = (int64_t)v - (int64_t)p->b;
    }
}

/* The value centred once: q is subtracted from values above q / 2. */
static int64_t s_centre(const tesla_set *p, int64_t x) { return x > (int64_t)(p->pub.q / 2) ? x - p->pub.q : x; }

/* The low d bits of x, centred in (-2^(d-1), 2^(d-1)]. */
static int64_t s_low_bits(const tesla_set *p, int64_t x)
{
    /* For d = 21, low values above 2^20 have 2^21 subtracted: 2^20 stays positive and 2^20 + 1
       becomes -2^20 + 1. */
    int64_t low = x & (((int64_t)1 << p->d) - 1);
    return low > ((int64_t)1 << (p->d - 1)) ? low - ((int64_t)1 << p->d) : low;
}

static void s_hash_v(work *w, const tesla_set *p, uint8_t out[HASH_BYTES], int64_t (*v)[MAX_N], const uint8_t *msg,
                     size_t msg_size)
{
    unsigned n = p->pub.n;
    for (unsigned i = 0; i < p->k; i++)
        for (unsigned j = 0; j < n; j++) {
            int64_t x = s_centre(p, v[i][j]);
            /* Each coefficient is centred and its low d bits are removed. Only the low byte of the
               remaining high part is hashed, and the digest covers these k * n bytes followed by
               the message, so the signer and the verifier must reach the same coefficient values. */
            w->hashed[i * n + j] = (uint8_t)((x - s_low_bits(p, x)) >> p->d);
        }
    s_shake(p, out, HASH_BYTES, w->hashed, (size_t)p->k * n, msg, msg_size, NULL, 0);
}

static void s_challenge(work *w, const tesla_set *p, const uint8_t c[HASH_BYTES])
{
    uint8_t buf[QEL_SHAKE128_RATE];
    uint8_t used[MAX_N] = {0};
    uint16_t custom = 0;
    size_t at = 0;
    s_cshake(QEL_SHAKE128_RATE, custom++, c, HASH_BYTES, buf, sizeof(buf));
    /* Each draw takes three bytes: two big-endian bytes masked with n - 1 give the position, and
       bit 0 of the third gives the sign. Positions already taken are skipped, so the h positions
       are distinct, and a new block is squeezed when fewer than three bytes remain. */
    for (unsigned count = 0; count < p->h; at += 3) {
        if (at + 3 > sizeof(buf)) {
            s_cshake(QEL_SHAKE128_RATE, custom++, c, HASH_BYTES, buf, sizeof(buf));
            at = 0;
        }
        unsigned pos = ((unsigned)buf[at] << 8 | buf[at + 1]) & (p->pub.n - 1);
        if (used[pos])
            continue;
        used[pos] = 1;
        w->pos[count] = pos;
        w->sign[count] = (buf[at + 2] & 1) ? -1 : 1;
        count++;
    }
}

/* out = x * c for the sparse challenge (exact integers). */
static void s_sparse_mul(const work *w, const tesla_set *p, int64_t *out, const int64_t *x)
{
    /* For each challenge term, adds sg * X^pos * x, reducing with X^n = -1, so terms that wrap
       past n change sign. With n = 4 and pos = 2, out[0] and out[1] lose x[2] and x[3], while
       out[2] and out[3] gain x[0] and x[1]. */
    unsigned n = p->pub.n;
    memset(out, 0, sizeof(int64_t) * n);
    for (unsigned j = 0; j < p->h; j++) {
        unsigned pos = w->pos[j];
        int64_t sg = w->sign[j];
        for (unsigned i = 0; i < pos; i++)
            out[i] -= sg * x[i + n - pos];
        for (unsigned i = pos; i < n; i++)
            out[i] += sg * x[i - pos];
    }
}

/* True when w would leak or round differently (its centred value or its low bits too close to the edge). */
static int s_reject_w(const tesla_set *p, const int64_t *wv)
{
    /* Rejects when any centred coefficient lies within le of ±q/2, or when its low d bits lie
       within le of ±2^(d-1). */
    int64_t edge = (int64_t)(p->pub.q / 2) - p->le, low_edge = ((int64_t)1 << (p->d - 1)) - p->le;
    for (unsigned i = 0; i < p->pub.n; i++) {
        int64_t x = s_centre(p, wv[i]);
        /* The shift rounds x / 2^d so that the remainder lies in (-2^(d-1), 2^(d-1)], as in
           s_low_bits. For d = 21, x = 2^20 gives quotient 0 and low 2^20, while x = 2^20 + 1 gives
           quotient 1 and low -2^20 + 1. */
        int64_t low = x - ((x + ((int64_t)1 << (p->d - 1)) - 1) >> p->d) * ((int64_t)1 << p->d);
        if ((x < 0 ? -x : x) >= edge || (low < 0 ? -low : low) >= low_edge)
            return 1;
    }
    return 0;
}

static void s_sign(work *w, const tesla_set *p, uint8_t *sig, const uint8_t *msg, size_t msg_size, const uint8_t *sk,
                   const uint8_t rnd[SEED_BYTES])
{
    /* w->a must already hold the expanded polynomials, which tesla_crypto_sign prepares. Each
       attempt samples y, forms v_i = a_i * y, hashes v and the message into c and derives the
       challenge. It accepts only if z = s * c + y stays within b - ls and every w_i = v_i - e_i *
       c passes s_reject_w; the number of attempts is not bounded. */
    unsigned n = p->pub.n, k = p->k;
    size_t width = s_secret_width(p);
    s_get_small(w->s, sk, n, width);
    for (unsigned i = 0; i < k; i++)
        s_get_small(w->e[i], sk + width * n * (i + 1), n, width);
    const uint8_t *seed_a = sk + width * n * (k + 1), *seed_y = seed_a + SEED_BYTES;
    uint8_t yseed[SEED_BYTES], c[HASH_BYTES];
    /* The y seed binds seed_y, fresh randomness and the message; attempt then separates the y of
       each retry. */
    s_shake(p, yseed, SEED_BYTES, seed_y, SEED_BYTES, rnd, SEED_BYTES, msg, msg_size);
    int64_t zbound = (int64_t)p->b - p->ls;
    for (unsigned attempt = 1;; attempt++) {
        s_sample_y(w, p, yseed, attempt);
        for (unsigned i = 0; i < k; i++) {
            s_mul(w, p, w->v[i], w->a[i], w->y);
            if (p->full_reduce)
                for (unsigned j = 0; j < n; j++)
                    w->v[i][j] = s_mod(p, w->v[i][j]);
        }
        s_hash_v(w, p, c, w->v, msg, msg_size);
        s_challenge(w, p, c);
        s_sparse_mul(w, p, w->z, w->s);
        int ok = 1;
        /* The z check runs first, and a failure skips the e_i products for that attempt. */
        for (unsigned j = 0; j < n && ok; j++) {
            w->z[j] += w->y[j];
            ok = w->z[j] >= -zbound && w->z[j] <= zbound;
        }
        for (unsigned i = 0; i < k && ok; i++) {
            s_sparse_mul(w, p, w->w, w->e[i]);
            for (unsigned j = 0; j < n; j++)
                w->w[j] = p->full_reduce ? s_mod(p, w->v[i][j] - w->w[j]) : w->v[i][j] - w->w[j];
            ok = !s_reject_w(p, w->w);
        }
        if (ok)
            break;
    }
    /* The signature is z packed at d bits per coefficient, followed by the 32-byte c. */
    s_pack(sig, w->z, n, p->d);
    memcpy(sig + (size_t)n * p->d / 8, c, HASH_BYTES);
    qel_sig_wipe(yseed, sizeof(yseed));
}

static int s_verify(work *w, const tesla_set *p, const uint8_t *sig, const uint8_t *msg, size_t msg_size,
                    const uint8_t *pk)
{
    /* Returns -2 when z is out of range, -4 when expanding a cannot allocate, -3 when the hash
       does not match, and 0 for a valid signature. */
    unsigned n = p->pub.n, k = p->k;
    int64_t zbound = (int64_t)p->b - p->ls;
    s_unpack(w->z, sig, n, p->d, 1);
    for (unsigned j = 0; j < n; j++)
        if (w->z[j] < -zbound || w->z[j] > zbound)
            return -2;
    /* c is read in place, right after the packed z. */
    const uint8_t *c = sig + (size_t)n * p->d / 8;
    if (s_expand_a(w, p, pk + (size_t)k * n * p->qbits / 8))
        return -4;
    s_challenge(w, p, c);
    /* Recomputes v_i = a_i * z - t_i * c mod q from the public key; the rehash must then equal c
       byte for byte. */
    for (unsigned i = 0; i < k; i++) {
        s_unpack(w->t[i], pk + (size_t)i * n * p->qbits / 8, n, p->qbits, 0);
        s_mul(w, p, w->v[i], w->a[i], w->z);
        s_sparse_mul(w, p, w->w, w->t[i]);
        for (unsigned j = 0; j < n; j++)
            w->v[i][j] = s_mod(p, w->v[i][j] - w->w[j]);
    }
    uint8_t again[HASH_BYTES];
    s_hash_v(w, p, again, w->v, msg, msg_size);
    return memcmp(again, c, HASH_BYTES) ? -3 : 0;
}

/* ---- entry points ---- */

static work *s_work_new(const tesla_set *p)
{
    /* The twiddles depend only on the set, so they are computed for each new work area. */
    work *w = calloc(1, sizeof(work));
    if (w)
        s_twiddles(w, p);
    return w;
}

static void s_work_free(work *w) { qel_sig_wipe_free(w, sizeof(*w)); }

int tesla_crypto_sign_keypair(tesla_public_key_t *public_key, tesla_private_key_t *private_key, uint32_t kind,
                              const void *seed, size_t seed_size)
{
    const tesla_set *p = s_set(kind);
    if (!public_key || !private_key || !p) {
        log_it_sanity_error();
        return -1;
    }
    uint8_t rnd[SEED_BYTES];
    /* A given seed is hashed with SHA3-256 into rnd, so the keys follow from that seed; otherwise
       rnd comes from randombytes. */
    if (qel_sig_seed_given(seed, seed_size))
        qel_sha3_256(rnd, seed, seed_size);
    else
        randombytes(rnd, SEED_BYTES);
    uint8_t *pk = calloc(1, p->pub.public_key_bytes), *sk = calloc(1, p->pub.secret_key_bytes);
    work *w = s_work_new(p);
    int ret = -1;
    if (!pk || !sk || !w) {
        log_it_alloc_error();
    } else if (s_keypair(w, p, pk, sk, rnd)) {
        log_it_alloc_error();
    } else {
        /* On success, the buffers move into the key structures and the local pointers are cleared,
           so the cleanup below does not release them. */
        public_key->kind = private_key->kind = kind;
        public_key->data = pk;
        private_key->data = sk;
        pk = sk = NULL;
        ret = 0;
    }
    free(pk);
    qel_sig_wipe_free(sk, p->pub.secret_key_bytes);
    qel_sig_wipe(rnd, sizeof(rnd));
    s_work_free(w);
    return ret;
}

int tesla_crypto_sign(tesla_signature_t *signature, const uint8_t *msg, size_t msg_size,
                      const tesla_private_key_t *private_key)
{
    if (!signature || !private_key || !private_key->data || (!msg && msg_size)) {
        log_it_sanity_error();
        return -1;
    }
    const tesla_set *p = s_set(private_key->kind);
    /* An unknown kind returns 1, unlike the -1 of the other failures. */
    if (!p)
        return 1;
    uint8_t *sig = malloc(p->pub.signature_bytes);
    work *w = s_work_new(p);
    /* Expands a from seed_a, found at offset width * n * (k + 1) in the secret key, so w->a is
       ready for s_sign. */
    if (!sig || !w || s_expand_a(w, p, private_key->data + s_secret_width(p) * p->pub.n * (p->k + 1))) {
        log_it_alloc_error();
        free(sig);
        s_work_free(w);
        return -1;
    }
    uint8_t rnd[SEED_BYTES];
    /* The randomness is fresh on each call, so signing the same message twice gives different
       signatures. */
    randombytes(rnd, SEED_BYTES);
    s_sign(w, p, sig, msg, msg_size, private_key->data, rnd);
    s_work_free(w);
    /* The signature takes ownership of sig. */
    signature->kind = private_key->kind;
    signature->sig_data = sig;
    signature->sig_len = p->pub.signature_bytes;
    return 0;
}

int tesla_crypto_sign_open(tesla_signature_t *signature, const uint8_t *msg, size_t msg_size,
                           const tesla_public_key_t *public_key)
{
    if (!signature || !public_key || !public_key->data || (!msg && msg_size))
        return -1;
    const tesla_set *p = s_set(public_key->kind);
    /* The signature must match the key's kind and be at least signature_bytes long; any extra
       bytes are ignored. */
    if (!p || signature->kind != public_key->kind || !signature->sig_data ||
        signature->sig_len < p->pub.signature_bytes)
        return -1;
    work *w = s_work_new(p);
    if (!w)
        return -4;
    int ret = s_verify(w, p, signature->sig_data, msg, msg_size, public_key->data);
    s_work_free(w);
    return ret;
}
