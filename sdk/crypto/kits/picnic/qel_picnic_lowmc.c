/*
 * LowMC for the Picnic signature: instance generation, the derived maps and encryption.
 *
 * The generation and derivation run once per process; they are written to stay quick also
 * in unoptimised (debug) builds: bits are read inline rather than through calls.
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "qel_picnic_lowmc.h"

static const uint32_t s_sizes[PICNIC_LOWMC_LEVELS][3] = {{128, 128, 20}, {192, 192, 30}, {256, 256, 38}};

static picnic_lowmc s_instances[PICNIC_LOWMC_LEVELS];
static pthread_once_t s_once = PTHREAD_ONCE_INIT;

/*
 * Dense bit matrices, for generating and deriving the constants (all public). Bit c of a
 * row is bit 63 - c % 64 of its word c / 64, so rows load from the constants' bytes as
 * big-endian words.
 */
typedef struct s_mat {
    uint32_t rows, cols, words; /* words per row */
    uint64_t *m;
} s_mat;

#define S_BIT(a, r, c) ((a)->m[(size_t)(r) * (a)->words + (c) / 64] >> (63 - (c) % 64) & 1)

static int s_mat_new(s_mat *a, uint32_t rows, uint32_t cols)
{
    a->rows = rows;
    a->cols = cols;
    a->words = (cols + 63) / 64;
    a->m = calloc((size_t)rows * a->words, sizeof(uint64_t));
    return a->m ? 0 : -1;
}

static uint64_t *s_row(const s_mat *a, uint32_t r) { return a->m + (size_t)r * a->words; }

static void s_words_swap(uint64_t *a, uint64_t *b, uint32_t words)
{
    for (uint32_t w = 0; w < words; w++) {
        uint64_t x = a[w];
        a[w] = b[w];
        b[w] = x;
    }
}

static void s_words_xor(uint64_t *dst, const uint64_t *src, uint32_t words)
{
    for (uint32_t w = 0; w < words; w++)
        dst[w] ^= src[w];
}

/* From rows of cols / 8 bytes, cols a multiple of 64. */
static void s_mat_load(s_mat *a, const uint8_t *bytes)
{
    for (size_t i = 0; i < (size_t)a->rows * a->words; i++, bytes += 8)
        a->m[i] = (uint64_t)bytes[0] << 56 | (uint64_t)bytes[1] << 48 | (uint64_t)bytes[2] << 40 |
                  (uint64_t)bytes[3] << 32 | (uint64_t)bytes[4] << 24 | (uint64_t)bytes[5] << 16 |
                  (uint64_t)bytes[6] << 8 | bytes[7];
}

static void s_mat_identity(s_mat *a)
{
    memset(a->m, 0, (size_t)a->rows * a->words * sizeof(uint64_t));
    for (uint32_t i = 0; i < a->rows && i < a->cols; i++)
        a->m[(size_t)i * a->words + i / 64] |= 1ull << (63 - i % 64);
}

/* c = a b; c is neither a nor b. */
static void s_mat_mul(s_mat *c, const s_mat *a, const s_mat *b)
{
    uint32_t bw = b->words;
    memset(c->m, 0, (size_t)c->rows * c->words * sizeof(uint64_t));
    for (uint32_t r = 0; r < a->rows; r++) {
        for (uint32_t j = 0; j < a->cols; j++)
            if (S_BIT(a, r, j))
                s_words_xor(s_row(c, r), s_row(b, j), bw);
    }
}

/*
 * Gaussian elimination of t (rows x cols); returns its rank. With a mirror, Gauss-Jordan:
 * each pivot column is cleared in every other row and the row operations are repeated on
 * the mirror (an identity turns into the inverse of an invertible t). Without, only the rows
 * below a pivot are cleared, which is enough for the rank. From the pivot row down, the
 * words left of the pivot column are zero, so rows are combined from its word on.
 */
static uint32_t s_mat_eliminate(s_mat *t, s_mat *mirror)
{
    uint32_t rank = 0;
    for (uint32_t c = 0; c < t->cols && rank < t->rows; c++) {
        uint32_t p = rank, from = c / 64, tw = t->words - from;
        while (p < t->rows && !S_BIT(t, p, c))
            p++;
        if (p == t->rows)
            continue;
        s_words_swap(s_row(t, p) + from, s_row(t, rank) + from, tw);
        if (mirror)
            s_words_swap(s_row(mirror, p), s_row(mirror, rank), mirror->words);
        for (uint32_t r = mirror ? 0 : rank + 1; r < t->rows; r++)
            if (r != rank && S_BIT(t, r, c)) {
                s_words_xor(s_row(t, r) + from, s_row(t, rank) + from, tw);
                if (mirror)
                    s_words_xor(s_row(mirror, r), s_row(mirror, rank), mirror->words);
            }
        rank++;
    }
    return rank;
}

/* v = a v for a square a, v as one row of words. */
static void s_mat_apply(const s_mat *a, uint64_t *v)
{
    uint64_t res[PICNIC_LOWMC_MAX_BYTES / 8] = {0};
    for (uint32_t r = 0; r < a->rows; r++) {
        uint64_t acc = 0;
        for (uint32_t w = 0; w < a->words; w++)
            acc ^= s_row(a, r)[w] & v[w];
        res[r / 64] |= (uint64_t)__builtin_parityll(acc) << (63 - r % 64);
    }
    memcpy(v, res, a->words * sizeof(uint64_t));
}

/*
 * The design's constant stream: an 80-bit LFSR whose new bit is the XOR of the oldest and
 * the bits 13, 23, 38, 51 and 62 places on, self-shrunk (of each pair of new bits the second
 * is kept when the first is 1). As the nearest tap is 18 places from the end, 18 new bits
 * are made at once; the pairs are shrunk a byte at a time through a table.
 */
typedef struct lfsr {
    uint64_t lo, hi; /* the 80 newest bits, oldest first: bit i of lo, then of hi */
    uint64_t raw; /* new bits not yet paired, the earliest in bit 0 */
    uint32_t raw_n;
    uint32_t out, out_n; /* kept bits not yet used, the earliest the highest */
} lfsr;

/* The bits a byte of new bits keeps, the earliest the highest, and their number. */
static uint8_t s_kept_bits[256], s_kept_count[256];

static void s_shrink_table(void)
{
    for (uint32_t x = 0; x < 256; x++) {
        uint8_t bits = 0, n = 0;
        for (uint32_t pair = 0; pair < 4; pair++)
            if (x >> (2 * pair) & 1) {
                bits = (uint8_t)(bits << 1 | (x >> (2 * pair + 1) & 1));
                n++;
            }
        s_kept_bits[x] = bits;
        s_kept_count[x] = n;
    }
}

static void s_step18(lfsr *g)
{
    uint64_t lo = g->lo, hi = g->hi;
    uint64_t n = (lo ^ lo >> 13 ^ lo >> 23 ^ lo >> 38 ^ (lo >> 51 | hi << 13) ^ (lo >> 62 | hi << 2)) & 0x3FFFF;
    g->lo = lo >> 18 | hi << 46 | n << 62;
    g->hi = n >> 2 & 0xFFFF;
    g->raw |= n << g->raw_n;
    g->raw_n += 18;
}

static uint8_t s_raw_byte(lfsr *g)
{
    while (g->raw_n < 8)
        s_step18(g);
    uint8_t b = (uint8_t)g->raw;
    g->raw >>= 8;
    g->raw_n -= 8;
    return b;
}

/* All ones, then 160 new bits dropped. */
static void s_lfsr_init(lfsr *g)
{
    memset(g, 0, sizeof(*g));
    g->lo = ~0ull;
    g->hi = 0xFFFF;
    for (int i = 0; i < 160 / 8; i++)
        s_raw_byte(g);
}

/* The next kept bits as bytes, the earliest bit the high bit of the first byte. */
static void s_fill(lfsr *g, uint8_t *out, size_t bytes)
{
    uint32_t kept = g->out, kept_n = g->out_n;
    for (size_t i = 0; i < bytes; i++) {
        while (kept_n < 8) {
            uint8_t b = s_raw_byte(g);
            kept = kept << s_kept_count[b] | s_kept_bits[b];
            kept_n += s_kept_count[b];
        }
        kept_n -= 8;
        out[i] = (uint8_t)(kept >> kept_n);
        kept &= (1u << kept_n) - 1;
    }
    g->out = kept;
    g->out_n = kept_n;
}

/*
 * Draws whole matrices (row by row, bit 0 of a row first) until one has full rank; t is a
 * scratch matrix of the size.
 */
static void s_full_rank(lfsr *g, uint8_t *out, s_mat *t)
{
    do {
        s_fill(g, out, (size_t)t->rows * t->cols / 8);
        s_mat_load(t, out);
    } while (s_mat_eliminate(t, NULL) < (t->rows < t->cols ? t->rows : t->cols));
}

/*
 * Steps and columns of the column layout, for n columns: a block of n bits is multiplied as
 * vectors of four words. Words 4 v .. 4 v + 3 make vector v, 32 steps, lane l taking the 32
 * columns of word l one per step; two words left over (n = 192) make a last vector of 16
 * steps, lanes 0 and 1 taking the first halves of the two words and lanes 2 and 3 the second.
 */
static uint32_t s_steps(uint32_t n, uint32_t v) { return n - 128 * v >= 128 ? 32 : 16; }

static uint32_t s_col(uint32_t n, uint32_t v, uint32_t l, uint32_t j)
{
    return s_steps(n, v) == 32 ? 128 * v + 32 * l + j : 128 * v + 32 * (l & 1) + 16 * (l >> 1) + j;
}

/*
 * The column layout of rows [row0, row0 + rows) of a, for s_cols_acc, with `words` output
 * words of 32 rows (rows past `rows` are zero): per step (see s_col), each output word o
 * gets one word per lane, row 32 o + b of the lane's column at bit 31 - b.
 * Returns the end of the words written (4 x a->cols / 4 x words of them).
 */
static uint32_t *s_put_cols(uint32_t *out, const s_mat *a, uint32_t row0, uint32_t rows, uint32_t words)
{
    for (uint32_t v = 0; 128 * v < a->cols; v++)
        for (uint32_t j = 0; j < s_steps(a->cols, v); j++)
            for (uint32_t o = 0; o < words; o++)
                for (uint32_t l = 0; l < 4; l++) {
                    uint32_t col = s_col(a->cols, v, l, j), word = 0;
                    for (uint32_t b = 0; b < 32 && 32 * o + b < rows; b++)
                        word |= (uint32_t)S_BIT(a, row0 + 32 * o + b, col) << (31 - b);
                    *out++ = word;
                }
    return out;
}

/*
 * The layout of a round's spread (rows [row0, row0 + rows) of a, 32 columns) and of its
 * passing (next, 32 x 32, or zero when NULL) for s_spread_mul: eight steps, lane l of step s
 * taking column 4 s + l; per step, each 32 rows of the spread and then the passing as a word
 * per lane.
 */
static uint32_t *s_put_spread(uint32_t *out, const s_mat *a, uint32_t row0, uint32_t rows, const s_mat *next)
{
    for (uint32_t s = 0; s < 8; s++)
        for (uint32_t o = 0; 32 * o <= rows; o++)
            for (uint32_t l = 0; l < 4; l++) {
                uint32_t word = 0;
                for (uint32_t b = 0; b < 32; b++) {
                    if (32 * o < rows)
                        word |= (uint32_t)S_BIT(a, row0 + 32 * o + b, 4 * s + l) << (31 - b);
                    else if (32 * o == rows && next)
                        word |= (uint32_t)S_BIT(next, b, 4 * s + l) << (31 - b);
                }
                *out++ = word;
            }
    return out;
}

/* The rows of a as bytes, row after row. */
static void s_put_rows(uint8_t *out, const s_mat *a)
{
    for (uint32_t r = 0; r < a->rows; r++) {
        const uint64_t *row = s_row(a, r);
        for (uint32_t q = 0; q < a->cols / 8; q++)
            *out++ = (uint8_t)(row[q / 8] >> (56 - 8 * (q % 8)));
    }
}

static void s_free_maps(picnic_lowmc *in)
{
    free(in->const_map);
    free(in->key_cols);
    free(in->key_rows);
    free(in->reach_cols);
    free(in->reach_rows);
    free(in->spread_cols);
    free(in->spread_rows);
    free(in->final_cols);
    free(in->final_rows);
    in->const_map = in->key_cols = in->reach_cols = in->spread_cols = in->final_cols = NULL;
    in->key_rows = in->reach_rows = in->spread_rows = in->final_rows = NULL;
}

/*
 * With Λ_i = L_i ... L_1 (the linear layers of rounds 1..i), the state before the S-boxes
 * of round i is Q_i key + c_i + Λ_{i-1} w_i, where w_1 is the plaintext and each round adds
 * Λ_{i-1}^-1 (its S-box change) to w. So the S-box input of round i is the first 30 rows of
 * Q_i key + c_i (key and constant maps) and of Λ_{i-1} w (the reach), the spread of round i
 * is the first 30 columns of Λ_{i-1}^-1, and the output is Q_{r+1} key + c_{r+1} + Λ_r w.
 * Q_1 = K_0 and Q_{i+1} = L_i Q_i + K_i; c_1 = 0 and c_{i+1} = L_i c_i + (round constant i).
 */
static int s_derive(picnic_lowmc *in)
{
    uint32_t n = in->n, k = in->k, r = in->r, rows = PICNIC_LOWMC_ROUND_ROWS * r + n;
    uint32_t nw = n / 32, kwords = (rows / 32 + 3) / 4 * 4;
    s_mat m[10];
    s_mat *lin = &m[0], *lam = &m[1], *lam2 = &m[2], *linv = &m[3], *inv = &m[4], *inv2 = &m[5], *t = &m[6],
          *q = &m[7], *q2 = &m[8], *key = &m[9];
    s_mat keymap = {0}, reach = {0}, spread = {0};
    uint64_t cvec[PICNIC_LOWMC_MAX_BYTES / 8] = {0};
    int ret = -1;
    memset(m, 0, sizeof(m));
    for (int i = 0; i < 7; i++)
        if (s_mat_new(&m[i], n, n))
            goto done;
    if (s_mat_new(q, n, k) || s_mat_new(q2, n, k) || s_mat_new(key, n, k) || s_mat_new(&keymap, rows, k) ||
        s_mat_new(&reach, PICNIC_LOWMC_ROUND_ROWS * r, n) || s_mat_new(&spread, n * r, PICNIC_LOWMC_ROUND_ROWS))
        goto done;
    in->map_rows = rows;
    in->key_words = kwords;
    in->const_map = calloc(kwords, sizeof(uint32_t));
    in->key_cols = aligned_alloc(16, (size_t)k * kwords * sizeof(uint32_t));
    in->key_rows = malloc((size_t)rows * k / 8);
    in->reach_cols = aligned_alloc(16, (size_t)r * n * sizeof(uint32_t));
    in->reach_rows = malloc((size_t)r * PICNIC_LOWMC_ROUND_ROWS * n / 8);
    in->spread_cols = aligned_alloc(16, (size_t)r * PICNIC_LOWMC_ROUND_ROWS * (nw + 1) * sizeof(uint32_t));
    in->spread_rows = malloc((size_t)r * n * PICNIC_LOWMC_ROUND_ROWS / 8);
    in->final_cols = aligned_alloc(16, (size_t)n * nw * sizeof(uint32_t));
    in->final_rows = malloc((size_t)n * n / 8);
    if (!in->const_map || !in->key_cols || !in->key_rows || !in->reach_cols || !in->reach_rows ||
        !in->spread_cols || !in->spread_rows || !in->final_cols || !in->final_rows)
        goto done;

    s_mat_identity(lam);
    s_mat_identity(inv);
    s_mat_load(q, in->keymatrix);
    for (uint32_t i = 0; i < r; i++) {
        uint32_t at = PICNIC_LOWMC_ROUND_ROWS * i;
        for (uint32_t o = 0; o < PICNIC_LOWMC_SBOX_BITS; o++) {
            memcpy(s_row(&reach, at + o), s_row(lam, o), n / 8);
            memcpy(s_row(&keymap, at + o), s_row(q, o), k / 8);
            in->const_map[i] |= (uint32_t)(cvec[0] >> (63 - o) & 1) << (31 - o);
        }
        for (uint32_t row = 0; row < n; row++)
            s_row(&spread, n * i + row)[0] = s_row(inv, row)[0] & ~0ull << (64 - PICNIC_LOWMC_SBOX_BITS);

        s_mat_load(lin, in->linear + (size_t)i * n * n / 8);
        s_mat_mul(lam2, lin, lam);
        memcpy(t->m, lin->m, (size_t)n * t->words * sizeof(uint64_t));
        s_mat_identity(linv);
        if (s_mat_eliminate(t, linv) < n)
            goto done;
        s_mat_mul(inv2, inv, linv);
        s_mat_mul(q2, lin, q);
        s_mat_load(key, in->keymatrix + (size_t)(i + 1) * n * k / 8);
        for (size_t w = 0; w < (size_t)n * q2->words; w++)
            q2->m[w] ^= key->m[w];
        s_mat_apply(lin, cvec);
        for (uint32_t w = 0; w < n / 64; w++) {
            uint64_t c = 0;
            for (int b = 0; b < 8; b++)
                c = c << 8 | in->roundconst[(size_t)i * n / 8 + 8 * w + b];
            cvec[w] ^= c;
        }
        s_mat swap = *lam;
        *lam = *lam2;
        *lam2 = swap;
        swap = *inv;
        *inv = *inv2;
        *inv2 = swap;
        swap = *q;
        *q = *q2;
        *q2 = swap;
    }
    for (uint32_t row = 0; row < n; row++) {
        memcpy(s_row(&keymap, PICNIC_LOWMC_ROUND_ROWS * r + row), s_row(q, row), k / 8);
        in->const_map[r + row / 32] |= (uint32_t)(cvec[row / 64] >> (63 - row % 64) & 1) << (31 - row % 32);
    }

    s_put_cols(in->key_cols, &keymap, 0, rows, kwords);
    for (uint32_t row = 0; row < rows; row++) {
        const uint64_t *kr = s_row(&keymap, row);
        for (uint32_t b = 0; b < k / 8; b++)
            in->key_rows[(size_t)b * rows + row] = (uint8_t)(kr[b / 8] >> (56 - 8 * (b % 8)));
    }
    /* The passing of round i: what its S-box change adds to the S-box input of round i + 1,
     * the reach of round i + 1 times the spread of round i (32 x 32). */
    uint32_t *rc = in->reach_cols, *sc = in->spread_cols;
    s_mat pass = {0};
    if (s_mat_new(&pass, PICNIC_LOWMC_ROUND_ROWS, PICNIC_LOWMC_ROUND_ROWS))
        goto done;
    for (uint32_t i = 0; i < r; i++) {
        rc = s_put_cols(rc, &reach, PICNIC_LOWMC_ROUND_ROWS * i, PICNIC_LOWMC_ROUND_ROWS, 1);
        if (i + 1 < r) {
            s_mat next_reach = reach, this_spread = spread;
            next_reach.rows = PICNIC_LOWMC_ROUND_ROWS;
            next_reach.m = s_row(&reach, PICNIC_LOWMC_ROUND_ROWS * (i + 1));
            this_spread.rows = n;
            this_spread.m = s_row(&spread, n * i);
            s_mat_mul(&pass, &next_reach, &this_spread);
        }
        sc = s_put_spread(sc, &spread, n * i, n, i + 1 < r ? &pass : NULL);
    }
    free(pass.m);
    s_put_rows(in->reach_rows, &reach);
    s_put_rows(in->spread_rows, &spread);
    s_put_cols(in->final_cols, lam, 0, n, nw);
    s_put_rows(in->final_rows, lam);
    ret = 0;
done:
    for (int i = 0; i < 10; i++)
        free(m[i].m);
    free(keymap.m);
    free(reach.m);
    free(spread.m);
    if (ret)
        s_free_maps(in);
    return ret;
}

/* Generates the constants of a level from the stream and derives its maps; 0, or -1 without memory. */
static int s_generate(picnic_lowmc *in, uint32_t n, uint32_t k, uint32_t r)
{
    uint8_t *linear = malloc((size_t)r * n * n / 8);
    uint8_t *rc = malloc((size_t)r * n / 8);
    uint8_t *km = malloc((size_t)(r + 1) * n * k / 8);
    s_mat lt = {0}, kt = {0};
    int ret = -1;
    if (!linear || !rc || !km || s_mat_new(&lt, n, n) || s_mat_new(&kt, n, k))
        goto done;
    lfsr g;
    s_lfsr_init(&g);
    for (uint32_t i = 0; i < r; i++)
        s_full_rank(&g, linear + (size_t)i * n * n / 8, &lt);
    s_fill(&g, rc, (size_t)r * n / 8);
    for (uint32_t i = 0; i <= r; i++)
        s_full_rank(&g, km + (size_t)i * n * k / 8, &kt);
    in->n = n;
    in->k = k;
    in->r = r;
    in->linear = linear;
    in->roundconst = rc;
    in->keymatrix = km;
    ret = s_derive(in);
done:
    free(lt.m);
    free(kt.m);
    if (ret) {
        free(linear);
        free(rc);
        free(km);
        in->linear = in->roundconst = in->keymatrix = NULL;
    }
    return ret;
}

static void s_build(void)
{
    s_shrink_table();
    for (uint32_t l = 0; l < PICNIC_LOWMC_LEVELS; l++)
        s_generate(&s_instances[l], s_sizes[l][0], s_sizes[l][1], s_sizes[l][2]);
}

const picnic_lowmc *picnic_lowmc_instance(uint32_t level)
{
    if (level >= PICNIC_LOWMC_LEVELS)
        return NULL;
    pthread_once(&s_once, s_build);
    return s_instances[level].linear ? &s_instances[level] : NULL;
}

/* Words of 32 bits, bit i of a block at bit 31 - i % 32 of word i / 32. */
static void s_load_words(uint32_t *w, const uint8_t *bytes, uint32_t words)
{
    for (uint32_t i = 0; i < words; i++)
        w[i] = (uint32_t)bytes[4 * i] << 24 | (uint32_t)bytes[4 * i + 1] << 16 | (uint32_t)bytes[4 * i + 2] << 8 |
               bytes[4 * i + 3];
}

static void s_store_words(uint8_t *bytes, const uint32_t *w, uint32_t words)
{
    for (uint32_t i = 0; i < words; i++)
        for (int b = 0; b < 4; b++)
            bytes[4 * i + b] = (uint8_t)(w[i] >> (24 - 8 * b));
}

/*
 * Four 32-bit lanes. Compilers keep these in vector registers where the machine has them
 * and in ordinary ones elsewhere; the arithmetic is the same.
 */
typedef uint32_t s_v4 __attribute__((vector_size(16)));

typedef uint32_t s_v4m __attribute__((vector_size(16), may_alias));

/* Four words of a map at p, 16-byte aligned. */
static inline s_v4 s_load(const uint32_t *p) { return *(const s_v4m *)p; }

/* {a0 ^ a1 ^ a2 ^ a3, the same of b, of c, of d}. */
static inline s_v4 s_hsum4(s_v4 a, s_v4 b, s_v4 c, s_v4 d)
{
    s_v4 ab = __builtin_shufflevector(a, b, 0, 4, 1, 5) ^ __builtin_shufflevector(a, b, 2, 6, 3, 7);
    s_v4 cd = __builtin_shufflevector(c, d, 0, 4, 1, 5) ^ __builtin_shufflevector(c, d, 2, 6, 3, 7);
    return __builtin_shufflevector(ab, cd, 0, 1, 4, 5) ^ __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
}

/* The XOR of a's lanes, in every lane. */
static inline s_v4 s_hsum(s_v4 a)
{
    a ^= __builtin_shufflevector(a, a, 2, 3, 0, 1);
    return a ^ __builtin_shufflevector(a, a, 1, 0, 3, 2);
}

/* All ones in the lanes where x has a bit of sel set (one per lane), zero elsewhere: the same
 * work whatever x holds. */
static inline s_v4 s_mask(s_v4 x, s_v4 sel) { return (s_v4)((x & sel) == sel); }

/* The bits the first step of a column vector of `steps` steps takes from its lanes (s_col);
 * each further step takes the next lower ones. */
static inline s_v4 s_first(uint32_t steps)
{
    return steps == 32 ? (s_v4){1u << 31, 1u << 31, 1u << 31, 1u << 31} : (s_v4){1u << 31, 1u << 31, 1u << 15, 1u << 15};
}

/* The column vectors of a block of nw words held as two vectors (s_col): words past nw are
 * ignored; with nw = 6 the last one takes words 4 and 5 twice, as lane 2 of w[1] carries the
 * passing. */
static inline __attribute__((always_inline)) void s_col_vectors(s_v4 *x, const s_v4 *w, uint32_t nw)
{
    x[0] = w[0];
    x[1] = nw == 6 ? __builtin_shufflevector(w[1], w[1], 0, 1, 0, 1) : w[1];
}

/*
 * acc[o] ^= per lane, the lane's share of word o of M x, for o < words (at most 8); M in the
 * layout of s_put_cols with `stride` words a step, x the column vectors of nw words. Inlined
 * with constant counts, the sums stay in registers.
 */
static inline __attribute__((always_inline)) void s_cols_acc(s_v4 *acc, const uint32_t *m, const s_v4 *x, uint32_t nw,
                                                             uint32_t stride, uint32_t words)
{
    for (uint32_t v = 0; 4 * v < nw; v++) {
        uint32_t steps = s_steps(32 * nw, v);
        s_v4 sel = s_first(steps);
        for (uint32_t j = 0; j < steps; j++, m += 4 * stride, sel >>= 1) {
            s_v4 mask = s_mask(x[v], sel);
#pragma GCC unroll 8
            for (uint32_t o = 0; o < words; o++)
                acc[o] ^= s_load(m + 4 * o) & mask;
        }
    }
}

/*
 * The S-box input a round's reach (s_put_cols, one word) takes from w, x its column vectors,
 * in every lane. Its steps run in four chains, so that each waits on a quarter of the others.
 */
static inline __attribute__((always_inline)) s_v4 s_reach_mul(const uint32_t *m, const s_v4 *x, uint32_t nw)
{
    s_v4 acc[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    for (uint32_t v = 0; 4 * v < nw; v++) {
        uint32_t steps = s_steps(32 * nw, v);
        s_v4 sel = s_first(steps);
#pragma GCC unroll 32
        for (uint32_t j = 0; j < steps; j++, m += 4, sel >>= 1)
            acc[j % 4] ^= s_load(m) & s_mask(x[v], sel);
    }
    return s_hsum(acc[0] ^ acc[1] ^ acc[2] ^ acc[3]);
}

/*
 * w ^= G d for the spread G of a round (s_put_spread), w nw words in two vectors, d the S-box
 * change in every lane: per step, lane l takes bit 31 - (4 s + l) of d. Returns what d adds
 * to the next round's S-box input (the round's passing), in every lane.
 */
static inline __attribute__((always_inline)) s_v4 s_spread_mul(s_v4 *w, const uint32_t *m, s_v4 d, uint32_t nw)
{
    s_v4 acc[9] = {{0}};
    s_v4 sel = {1u << 31, 1u << 30, 1u << 29, 1u << 28};
#pragma GCC unroll 8
    for (uint32_t s = 0; s < 8; s++, m += 4 * (nw + 1), sel >>= 4) {
        s_v4 mask = s_mask(d, sel);
#pragma GCC unroll 9
        for (uint32_t o = 0; o <= nw; o++)
            acc[o] ^= s_load(m + 4 * o) & mask;
    }
    w[0] ^= s_hsum4(acc[0], acc[1], acc[2], acc[3]);
    if (nw > 4)
        w[1] ^= s_hsum4(acc[4], acc[5], acc[6], acc[7]);
    return s_hsum(acc[nw]);
}

/* The change the S-box layer makes to a word of S-box inputs (S-box s: c, b, a at bits 31 - 3 s, 30 - 3 s, 29 - 3 s), in each lane. */
static inline s_v4 s_sbox_change(s_v4 x)
{
    const uint32_t first = 0x92492490; /* bits 31 - 3 s, s = 0..9 */
    s_v4 c = x & first, b = x << 1 & first, a = x << 2 & first;
    return (a ^ b ^ (a & b)) | (a ^ (c & a)) >> 1 | (b & c) >> 2;
}

/*
 * out[0..words) = base[0..words) ^ M x, M in the layout of s_put_cols with `stride` words a
 * step, x the column vectors of nw words; words 4, 6 or 8, and with 6, out[6] and out[7] are
 * written as base[6] and base[7].
 */
static inline __attribute__((always_inline)) void s_cols_mul(uint32_t *out, const uint32_t *base, const uint32_t *m,
                                                             const s_v4 *x, uint32_t nw, uint32_t stride,
                                                             uint32_t words)
{
    s_v4 acc[8] = {{0}};
    s_cols_acc(acc, m, x, nw, stride, words);
    for (uint32_t q = 0; q < words; q += 4) {
        s_v4 t;
        memcpy(&t, base + q, sizeof(t));
        t ^= s_hsum4(acc[q], acc[q + 1], acc[q + 2], acc[q + 3]);
        memcpy(out + q, &t, sizeof(t));
    }
}

/*
 * LowMC on one block of nw words (key of the same size), with every size known to the
 * compiler once inlined with constants.
 */
static inline __attribute__((always_inline)) void s_encrypt(const picnic_lowmc *in, const uint8_t *plaintext,
                                                            const uint8_t *key, uint8_t *ciphertext, uint32_t *trace,
                                                            uint32_t nw)
{
    const uint32_t r = in->r, kw = in->key_words;
    /* The key map's values (the output's at the end) and the block as words, wiped at the end. */
    struct {
        uint32_t u[PICNIC_LOWMC_KEY_WORDS + 8], words[8];
    } s;
    s_v4 w[2], x[2];
    memset(s.words, 0, sizeof(s.words));
    s_load_words(s.words, key, nw);
    memcpy(w, s.words, sizeof(w));
    s_col_vectors(x, w, nw);
    uint32_t o = 0;
    for (; o + 8 <= kw; o += 8)
        s_cols_mul(s.u + o, in->const_map + o, in->key_cols + 4 * o, x, nw, kw, 8);
    if (o < kw)
        s_cols_mul(s.u + o, in->const_map + o, in->key_cols + 4 * o, x, nw, kw, 4);

    /*
     * Round i's S-box input is u[i] and its reach times w. The reach of round i + 1 times w
     * is taken before round i's spread is added to w, and corrected by round i's passing:
     * so the next round waits on the short passing product, not on the spread and reach in
     * a row, and that reach runs beside this round's S-boxes.
     */
    s_load_words(s.words, plaintext, nw);
    memcpy(w, s.words, sizeof(w));
    const uint32_t *reach = in->reach_cols, *spread = in->spread_cols;
    s_col_vectors(x, w, nw);
    s_v4 p = s_reach_mul(reach, x, nw);
    for (uint32_t i = 0; i < r; i++, spread += 32 * (nw + 1)) {
        s_v4 sx = p ^ s.u[i], next = {0, 0, 0, 0};
        if (trace)
            trace[i] = sx[0];
        if (i + 1 < r) {
            reach += 32 * nw;
            s_col_vectors(x, w, nw);
            next = s_reach_mul(reach, x, nw);
        }
        p = next ^ s_spread_mul(w, spread, s_sbox_change(sx), nw);
    }

    s_col_vectors(x, w, nw);
    memset(s.u + kw, 0, 8 * sizeof(uint32_t));
    s_cols_mul(s.u + r, s.u + r, in->final_cols, x, nw, nw, nw);
    s_store_words(ciphertext, s.u + r, nw);
    explicit_bzero(&s, sizeof(s));
}

void picnic_lowmc_encrypt(const picnic_lowmc *in, const uint8_t *plaintext, const uint8_t *key, uint8_t *ciphertext,
                          uint32_t *trace)
{
    if (in->n == 128)
        s_encrypt(in, plaintext, key, ciphertext, trace, 4);
    else if (in->n == 192)
        s_encrypt(in, plaintext, key, ciphertext, trace, 6);
    else
        s_encrypt(in, plaintext, key, ciphertext, trace, 8);
}

int LowMCEnc(const uint8_t *plaintext, uint8_t *ciphertext, const uint8_t *key, uint32_t level)
{
    const picnic_lowmc *in = picnic_lowmc_instance(level);
    if (!in || !plaintext || !ciphertext || !key)
        return -1;
    picnic_lowmc_encrypt(in, plaintext, key, ciphertext, NULL);
    return 0;
}
