/*
 * LowMC for the Picnic signature: instance generation and encryption.
 */
#include <pthread.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "qel_picnic_lowmc.h"

static const uint32_t s_sizes[PICNIC_LOWMC_LEVELS][3] = {{128, 128, 20}, {192, 192, 30}, {256, 256, 38}};

static picnic_lowmc s_instances[PICNIC_LOWMC_LEVELS];
static pthread_once_t s_once = PTHREAD_ONCE_INIT;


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
    uint32_t out, out_n; /* kept bits not yet used, the earliest in bit 0 */
} lfsr;

static uint8_t s_kept_bits[256], s_kept_count[256];

static void s_shrink_table(void)
{
    for (uint32_t x = 0; x < 256; x++) {
        uint8_t bits = 0, n = 0;
        for (uint32_t pair = 0; pair < 4; pair++)
            if (x >> (2 * pair) & 1)
                bits |= (uint8_t)((x >> (2 * pair + 1) & 1) << n++);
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

static int s_next_bit(lfsr *g)
{
    while (!g->out_n) {
        uint8_t b = s_raw_byte(g);
        g->out = s_kept_bits[b];
        g->out_n = s_kept_count[b];
    }
    int bit = (int)(g->out & 1);
    g->out >>= 1;
    g->out_n--;
    return bit;
}

static void s_fill(lfsr *g, uint8_t *out, uint32_t rows, uint32_t cols)
{
    /* Row by row, bit 0 first: rows are whole bytes, so the bytes in order, high bit first. */
    size_t bytes = (size_t)rows * cols / 8;
    for (size_t i = 0; i < bytes; i++) {
        uint8_t b = 0;
        for (int j = 0; j < 8; j++)
            b = (uint8_t)(b << 1 | s_next_bit(g));
        out[i] = b;
    }
}

/* Rank over GF(2) of a rows x cols bit matrix. */
static uint32_t s_rank(const uint8_t *m, uint32_t rows, uint32_t cols)
{
    uint32_t row_bytes = cols / 8;
    uint8_t *t = malloc((size_t)rows * row_bytes);
    if (!t)
        return 0;
    memcpy(t, m, (size_t)rows * row_bytes);
    uint32_t rank = 0;
    for (uint32_t c = 0; c < cols && rank < rows; c++) {
        uint32_t pivot = rank;
        while (pivot < rows && !picnic_bit(t + pivot * row_bytes, c))
            pivot++;
        if (pivot == rows)
            continue;
        uint8_t pivot_row[PICNIC_LOWMC_MAX_BYTES];
        memcpy(pivot_row, t + pivot * row_bytes, row_bytes);
        if (pivot != rank) {
            memcpy(t + pivot * row_bytes, t + rank * row_bytes, row_bytes);
            memcpy(t + rank * row_bytes, pivot_row, row_bytes);
        }
        for (uint32_t r = 0; r < rows; r++)
            if (r != rank && picnic_bit(t + r * row_bytes, c))
                for (uint32_t w = 0; w < row_bytes; w += 8) {
                    uint64_t x, y;
                    memcpy(&x, t + r * row_bytes + w, 8);
                    memcpy(&y, pivot_row + w, 8);
                    x ^= y;
                    memcpy(t + r * row_bytes + w, &x, 8);
                }
        rank++;
    }
    free(t);
    return rank;
}

/* Draws whole matrices until one has the rank required. */
static void s_full_rank(lfsr *g, uint8_t *out, uint32_t rows, uint32_t cols)
{
    uint32_t need = rows < cols ? rows : cols;
    do
        s_fill(g, out, rows, cols);
    while (s_rank(out, rows, cols) < need);
}

static void s_build(void)
{
    s_shrink_table();
    for (uint32_t l = 0; l < PICNIC_LOWMC_LEVELS; l++) {
        picnic_lowmc *in = &s_instances[l];
        uint32_t n = s_sizes[l][0], k = s_sizes[l][1], r = s_sizes[l][2];
        uint8_t *linear = malloc((size_t)r * n * n / 8);
        uint8_t *rc = malloc((size_t)r * n / 8);
        uint8_t *km = malloc((size_t)(r + 1) * n * k / 8);
        if (!linear || !rc || !km) {
            free(linear);
            free(rc);
            free(km);
            continue;
        }
        lfsr g;
        s_lfsr_init(&g);
        for (uint32_t i = 0; i < r; i++)
            s_full_rank(&g, linear + (size_t)i * n * n / 8, n, n);
        s_fill(&g, rc, r, n);
        for (uint32_t i = 0; i <= r; i++)
            s_full_rank(&g, km + (size_t)i * n * k / 8, n, k);
        in->n = n;
        in->k = k;
        in->r = r;
        in->linear = linear;
        in->roundconst = rc;
        in->keymatrix = km;
    }
}

const picnic_lowmc *picnic_lowmc_instance(uint32_t level)
{
    if (level >= PICNIC_LOWMC_LEVELS)
        return NULL;
    pthread_once(&s_once, s_build);
    return s_instances[level].linear ? &s_instances[level] : NULL;
}

void picnic_lowmc_mul(uint8_t *out, const uint8_t *m, const uint8_t *v, uint32_t rows, uint32_t cols)
{
    uint32_t row_bytes = cols / 8, words = cols / 64;
    uint64_t vw[PICNIC_LOWMC_MAX_BYTES / 8];
    uint8_t res[PICNIC_LOWMC_MAX_BYTES] = {0};
    memcpy(vw, v, row_bytes);
    for (uint32_t i = 0; i < rows; i++) {
        const uint8_t *row = m + (size_t)i * row_bytes;
        uint64_t acc = 0;
        for (uint32_t w = 0; w < words; w++) {
            uint64_t x;
            memcpy(&x, row + 8 * w, 8);
            acc ^= x & vw[w];
        }
        res[i / 8] |= (uint8_t)(__builtin_parityll(acc) << (7 - i % 8));
    }
    memcpy(out, res, rows / 8);
}

static void s_xor(uint8_t *a, const uint8_t *b, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; i++)
        a[i] ^= b[i];
}

static void s_sboxes(uint8_t *state)
{
    for (uint32_t s = 0; s < 10; s++) {
        int c = picnic_bit(state, 3 * s), b = picnic_bit(state, 3 * s + 1), a = picnic_bit(state, 3 * s + 2);
        picnic_set_bit(state, 3 * s + 2, a ^ (b & c));
        picnic_set_bit(state, 3 * s + 1, a ^ b ^ (a & c));
        picnic_set_bit(state, 3 * s, a ^ b ^ c ^ (a & b));
    }
}

int LowMCEnc(const uint8_t *plaintext, uint8_t *ciphertext, const uint8_t *key, uint32_t level)
{
    const picnic_lowmc *in = picnic_lowmc_instance(level);
    if (!in || !plaintext || !ciphertext || !key)
        return -1;
    uint32_t nb = in->n / 8;
    size_t key_matrix = (size_t)in->n * in->k / 8;
    uint8_t state[PICNIC_LOWMC_MAX_BYTES], t[PICNIC_LOWMC_MAX_BYTES];
    picnic_lowmc_mul(state, in->keymatrix, key, in->n, in->k);
    s_xor(state, plaintext, nb);
    for (uint32_t i = 1; i <= in->r; i++) {
        s_sboxes(state);
        picnic_lowmc_mul(t, in->linear + (size_t)(i - 1) * in->n * nb, state, in->n, in->n);
        s_xor(t, in->roundconst + (size_t)(i - 1) * nb, nb);
        picnic_lowmc_mul(state, in->keymatrix + i * key_matrix, key, in->n, in->k);
        s_xor(state, t, nb);
    }
    memcpy(ciphertext, state, nb);
    memset(t, 0, sizeof(t));
    memset(state, 0, sizeof(state));
    return 0;
}
