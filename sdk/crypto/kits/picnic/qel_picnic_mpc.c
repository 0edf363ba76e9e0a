/*
 * Picnic's simulated parties, sliced by repetition: see qel_picnic_mpc.h.
 *
 * A value of the simulation is four words: bits of parties in slot 0 for repetitions 0..63
 * and 64..127, then the same for slot 1. Products with the public maps go through tables of
 * the XORs of 4 or 8 input values (indexed by the maps' bytes, which are public), so a map
 * row of 8 bits costs one or two XORs of four words.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_picnic_mpc.h"

/*
 * Two 64-bit lanes: compilers keep these in vector registers where the machine has them and
 * in ordinary ones elsewhere. A value of the simulation is a pair of them per party slot.
 */
typedef uint64_t s_pair __attribute__((vector_size(16)));

typedef struct s_lanes {
    s_pair s[2];
} s_lanes;

static const s_lanes s_zero;

static inline s_lanes s_xor(s_lanes a, s_lanes b)
{
    a.s[0] ^= b.s[0];
    a.s[1] ^= b.s[1];
    return a;
}

struct picnic_mpc_work {
    const picnic_lowmc *in;
    size_t size; /* bytes at `block` */
    void *block;
    uint32_t gate_rows; /* 30 r, rounded up to whole 64-bit blocks */
    s_lanes *key; /* n: the key shares */
    s_lanes *map; /* map_rows: the key and constant map's values, the output at the end */
    s_lanes *w; /* n: the origin state */
    s_lanes *x, *d; /* 32 each: a round's S-box inputs and their change */
    s_lanes *tab; /* 4 n: product tables */
    uint64_t (*tape)[2]; /* 3 x gate_rows: the parties' random bits, per 64 repetitions */
    uint64_t (*comm)[2]; /* 3 x gate_rows: their AND gate outputs */
};

static size_t s_round32(size_t n) { return (n + 31) / 32 * 32; }

picnic_mpc_work *picnic_mpc_work_new(const picnic_lowmc *in)
{
    if (!in)
        return NULL;
    picnic_mpc_work *work = calloc(1, sizeof(*work));
    if (!work)
        return NULL;
    uint32_t n = in->n;
    work->in = in;
    work->gate_rows = (PICNIC_LOWMC_SBOX_BITS * in->r + 63) / 64 * 64;
    size_t lanes = (size_t)n + in->map_rows + n + 32 + 32 + 4 * n;
    size_t gates = s_round32((size_t)3 * work->gate_rows * 2 * sizeof(uint64_t));
    work->size = lanes * sizeof(s_lanes) + 2 * gates;
    work->block = aligned_alloc(32, work->size);
    if (!work->block) {
        free(work);
        return NULL;
    }
    s_lanes *at = work->block;
    work->key = at;
    work->map = work->key + n;
    work->w = work->map + in->map_rows;
    work->x = work->w + n;
    work->d = work->x + 32;
    work->tab = work->d + 32;
    work->tape = (uint64_t(*)[2])(work->tab + 4 * n);
    work->comm = (uint64_t(*)[2])((uint8_t *)work->tape + gates);
    /* All else is written before it is read; these rows are never written. */
    uint32_t gates_used = PICNIC_LOWMC_SBOX_BITS * in->r;
    memset(work->d + PICNIC_LOWMC_SBOX_BITS, 0, (32 - PICNIC_LOWMC_SBOX_BITS) * sizeof(s_lanes));
    for (uint32_t p = 0; p < 3; p++)
        memset(work->comm + p * work->gate_rows + gates_used, 0, (work->gate_rows - gates_used) * sizeof(work->comm[0]));
    return work;
}

void picnic_mpc_work_free(picnic_mpc_work *work)
{
    if (!work)
        return;
    explicit_bzero(work->block, work->size);
    free(work->block);
    free(work);
}

/* Big-endian 64-bit words: the first byte of a string holds its first 8 bits. */
static uint64_t s_load_be64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof(v));
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

static void s_store_be64(uint8_t *p, uint64_t v)
{
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    memcpy(p, &v, sizeof(v));
}

typedef uint64_t s_quad __attribute__((vector_size(32)));

/*
 * Transposes a 64 x 64 bit matrix: bit q of word t goes to bit t of word q. Each step swaps
 * blocks between words j apart; for j of 4 and more, four neighbouring words go at once.
 */
static void s_transpose64(uint64_t a[64])
{
    static const uint64_t masks[6] = {0x00000000FFFFFFFFull, 0x0000FFFF0000FFFFull, 0x00FF00FF00FF00FFull,
                                      0x0F0F0F0F0F0F0F0Full, 0x3333333333333333ull, 0x5555555555555555ull};
    for (uint32_t s = 0, j = 32; j >= 4; j >>= 1, s++)
        for (uint32_t k = 0; k < 64; k += 4) {
            if (k & j)
                continue;
            s_quad x, y;
            memcpy(&x, a + k, sizeof(x));
            memcpy(&y, a + k + j, sizeof(y));
            s_quad t = (x >> j ^ y) & masks[s];
            x ^= t << j;
            y ^= t;
            memcpy(a + k, &x, sizeof(x));
            memcpy(a + k + j, &y, sizeof(y));
        }
    for (uint32_t k = 0; k < 64; k += 4) {
        s_pair x, y;
        memcpy(&x, a + k, sizeof(x));
        memcpy(&y, a + k + 2, sizeof(y));
        s_pair t = (x >> 2 ^ y) & masks[4];
        x ^= t << 2;
        y ^= t;
        memcpy(a + k, &x, sizeof(x));
        memcpy(a + k + 2, &y, sizeof(y));
    }
    for (uint32_t k = 0; k < 64; k += 2) {
        uint64_t t = (a[k] >> 1 ^ a[k + 1]) & masks[5];
        a[k] ^= t << 1;
        a[k + 1] ^= t;
    }
}

/*
 * For strings t < count (at most 64) at src + t * stride, bits [0, 64 blocks): word i * step
 * of dst gets bit i of string t as its bit t (0 for t >= count). The strings are read in
 * whole 8-byte blocks.
 */
static void s_gather(uint64_t *dst, size_t step, const uint8_t *src, size_t stride, uint32_t count, uint32_t blocks)
{
    uint64_t a[64];
    for (uint32_t b = 0; b < blocks; b++) {
        for (uint32_t t = 0; t < 64; t++)
            a[t] = t < count ? s_load_be64(src + t * stride + 8 * b) : 0;
        s_transpose64(a);
        for (uint32_t q = 0; q < 64; q++)
            dst[(64 * b + 63 - q) * step] = a[q];
    }
    explicit_bzero(a, sizeof(a));
}

/* The reverse of s_gather for `bytes` bytes of each of the count strings. */
static void s_scatter(uint8_t *dst, size_t stride, const uint64_t *src, size_t step, uint32_t count, uint32_t bytes)
{
    uint64_t a[64];
    for (uint32_t b = 0; 8 * b < bytes; b++) {
        for (uint32_t q = 0; q < 64; q++)
            a[q] = src[(64 * b + 63 - q) * step];
        s_transpose64(a);
        uint32_t len = bytes - 8 * b;
        for (uint32_t t = 0; t < count; t++) {
            uint8_t *at = dst + t * stride + 8 * b;
            if (len >= 8)
                s_store_be64(at, a[t]);
            else
                for (uint32_t i = 0; i < len; i++)
                    at[i] = (uint8_t)(a[t] >> (56 - 8 * i));
        }
    }
    explicit_bzero(a, sizeof(a));
}

/* The 16 XORs of the values a, b, c, d, indexed by 8 a + 4 b + 2 c + d. */
static void s_table16(s_lanes *t, s_lanes a, s_lanes b, s_lanes c, s_lanes d)
{
    t[0] = s_zero;
    t[1] = d;
    t[2] = c;
    t[3] = s_xor(c, d);
    t[4] = b;
    t[5] = s_xor(b, d);
    t[6] = s_xor(b, c);
    t[7] = s_xor(t[6], d);
    for (uint32_t i = 0; i < 8; i++)
        t[8 + i] = s_xor(t[i], a);
}

/*
 * out[row] = base[row] ^ (M in)[row] for `rows` rows of M given as row_bytes bytes each (an
 * even number); in has 8 row_bytes values. Per half byte of the rows a table of the 16 XORs
 * of its 4 inputs.
 */
static void s_mul_nibbles(s_lanes *out, const s_lanes *base, const uint8_t *m, uint32_t rows, uint32_t row_bytes,
                          const s_lanes *in, s_lanes *tab)
{
    for (uint32_t c = 0; c < 2 * row_bytes; c++, in += 4)
        s_table16(tab + 16 * c, in[0], in[1], in[2], in[3]);
    for (uint32_t row = 0; row < rows; row++, m += row_bytes) {
        s_lanes acc = base[row];
        const s_lanes *t = tab;
        for (uint32_t q = 0; q + 2 <= row_bytes; q += 2, t += 64)
            acc = s_xor(s_xor(acc, s_xor(t[m[q] >> 4], t[16 + (m[q] & 15)])),
                        s_xor(t[32 + (m[q + 1] >> 4)], t[48 + (m[q + 1] & 15)]));
        out[row] = acc;
    }
}

/*
 * out[row] ^= (M in)[row] for `rows` rows of M given byte column by byte column (byte q of
 * every row, then q + 1); in has 8 cols_bytes values. Per byte column a table of 256 XORs.
 */
static void s_mul_bytes(s_lanes *out, const uint8_t *m, uint32_t rows, uint32_t cols_bytes, const s_lanes *in,
                        s_lanes *tab)
{
    for (uint32_t q = 0; q < cols_bytes; q++, in += 8) {
        tab[0] = s_zero;
        for (uint32_t b = 0; b < 8; b++)
            for (uint32_t i = 1u << b; i < 2u << b; i++)
                tab[i] = s_xor(tab[i - (1u << b)], in[7 - b]);
        for (uint32_t row = 0; row < rows; row++)
            out[row] = s_xor(out[row], tab[*m++]);
    }
}

/* Party i's share of x AND y from the shares of i and of the next party k, and their random bits. */
static inline s_pair s_and(s_pair xi, s_pair yi, s_pair xk, s_pair yk, s_pair ri, s_pair rk)
{
    return (xi & yk) ^ (xk & yi) ^ (xi & yi) ^ ri ^ rk;
}

static inline s_pair s_get(const uint64_t (*rows)[2], uint32_t row)
{
    s_pair v;
    memcpy(&v, rows[row], sizeof(v));
    return v;
}

static inline void s_put(uint64_t (*rows)[2], uint32_t row, s_pair v) { memcpy(rows[row], &v, sizeof(v)); }

/*
 * The S-box layer of round i on the shares in work->x: the AND gates (ab, bc, ca of each
 * S-box, in that order) into work->comm, and the change of the two simulated parties'
 * shares into work->d.
 */
static void s_sboxes(picnic_mpc_work *work, const picnic_mpc_job *job, uint32_t i)
{
    const s_lanes *x = work->x;
    s_lanes *d = work->d;
    uint64_t(*tp0)[2] = work->tape, (*tp1)[2] = tp0 + work->gate_rows, (*tp2)[2] = tp1 + work->gate_rows;
    uint64_t(*cm0)[2] = work->comm, (*cm1)[2] = cm0 + work->gate_rows, (*cm2)[2] = cm1 + work->gate_rows;
    for (uint32_t s = 0; s < 10; s++) {
        uint32_t pos = PICNIC_LOWMC_SBOX_BITS * i + 3 * s;
        s_pair c0 = x[3 * s].s[0], b0 = x[3 * s + 1].s[0], a0 = x[3 * s + 2].s[0];
        s_pair c1 = x[3 * s].s[1], b1 = x[3 * s + 1].s[1], a1 = x[3 * s + 2].s[1];
        s_pair r0[3], r1[3], z0[3], z1[3];
        for (uint32_t g = 0; g < 3; g++) {
            r0[g] = s_get(tp0, pos + g);
            r1[g] = s_get(tp1, pos + g);
        }
        z0[0] = s_and(a0, b0, a1, b1, r0[0], r1[0]);
        z0[1] = s_and(b0, c0, b1, c1, r0[1], r1[1]);
        z0[2] = s_and(c0, a0, c1, a1, r0[2], r1[2]);
        if (job->third) {
            uint32_t real = job->real[i];
            uint64_t rc = 0 - (uint64_t)(real >> (31 - 3 * s) & 1), rb = 0 - (uint64_t)(real >> (30 - 3 * s) & 1),
                     ra = 0 - (uint64_t)(real >> (29 - 3 * s) & 1);
            s_pair a2 = ra ^ a0 ^ a1, b2 = rb ^ b0 ^ b1, c2 = rc ^ c0 ^ c1, r2[3];
            for (uint32_t g = 0; g < 3; g++)
                r2[g] = s_get(tp2, pos + g);
            z1[0] = s_and(a1, b1, a2, b2, r1[0], r2[0]);
            z1[1] = s_and(b1, c1, b2, c2, r1[1], r2[1]);
            z1[2] = s_and(c1, a1, c2, a2, r1[2], r2[2]);
            s_put(cm2, pos, s_and(a2, b2, a0, b0, r2[0], r0[0]));
            s_put(cm2, pos + 1, s_and(b2, c2, b0, c0, r2[1], r0[1]));
            s_put(cm2, pos + 2, s_and(c2, a2, c0, a0, r2[2], r0[2]));
            for (uint32_t g = 0; g < 3; g++)
                s_put(cm1, pos + g, z1[g]);
        } else {
            for (uint32_t g = 0; g < 3; g++)
                z1[g] = s_get(cm1, pos + g);
        }
        for (uint32_t g = 0; g < 3; g++)
            s_put(cm0, pos + g, z0[g]);
        /* a' = a + bc, b' = a + b + ca, c' = a + b + c + ab */
        d[3 * s] = (s_lanes){{a0 ^ b0 ^ z0[0], a1 ^ b1 ^ z1[0]}};
        d[3 * s + 1] = (s_lanes){{a0 ^ z0[2], a1 ^ z1[2]}};
        d[3 * s + 2] = (s_lanes){{z0[1], z1[1]}};
    }
}

/* The view of repetition t in a job's view array; past the job's last one (where nothing is
 * read or written), its first. */
static picnic_view *s_view_at(const picnic_mpc_job *job, picnic_view *views, uint32_t t)
{
    return t < job->count ? views + (size_t)t * job->view_stride : views;
}

void picnic_mpc_run(picnic_mpc_work *work, const picnic_mpc_job *job)
{
    const picnic_lowmc *in = work->in;
    uint32_t n = in->n, nb = n / 8, r = in->r, gr = work->gate_rows;
    uint32_t comm_bytes = (PICNIC_LOWMC_SBOX_BITS * r + 7) / 8, parties = job->third ? 3 : 2;
    size_t vs = job->view_stride * sizeof(picnic_view);
    uint64_t *key = (uint64_t *)work->key, *tape = &work->tape[0][0], *comm = &work->comm[0][0];

    for (uint32_t h = 0; h < 2; h++) {
        uint32_t count = job->count > 64 * h ? job->count - 64 * h : 0;
        if (count > 64)
            count = 64;
        for (uint32_t s = 0; s < 2; s++)
            s_gather(key + 2 * s + h, 4, s_view_at(job, job->view[s], 64 * h)->input, vs, count, n / 64);
        for (uint32_t p = 0; p < parties; p++)
            s_gather(tape + 2 * p * gr + h, 2, job->tape[p] + 64 * h * job->tape_stride, job->tape_stride, count,
                     gr / 64);
        if (!job->third)
            s_gather(comm + 2 * gr + h, 2, s_view_at(job, job->view[1], 64 * h)->comm, vs, count, gr / 64);
    }

    /* The key's and the constants' part of every S-box input and of the output. */
    s_lanes cst = {{{job->constant[0][0], job->constant[0][1]}, {job->constant[1][0], job->constant[1][1]}}};
    for (uint32_t row = 0; row < in->map_rows; row++)
        work->map[row] = in->const_map[row / 32] >> (31 - row % 32) & 1 ? cst : s_zero;
    s_mul_bytes(work->map, in->key_rows, in->map_rows, in->k / 8, work->key, work->tab);
    for (uint32_t row = 0; row < n; row++)
        work->w[row] = picnic_bit(job->plaintext, row) ? cst : s_zero;

    const uint8_t *reach = in->reach_rows, *spread = in->spread_rows;
    for (uint32_t i = 0; i < r; i++) {
        s_mul_nibbles(work->x, work->map + PICNIC_LOWMC_ROUND_ROWS * i, reach, PICNIC_LOWMC_SBOX_BITS, nb, work->w,
                      work->tab);
        s_sboxes(work, job, i);
        s_mul_nibbles(work->w, work->w, spread, n, PICNIC_LOWMC_ROUND_ROWS / 8, work->d, work->tab);
        reach += PICNIC_LOWMC_ROUND_ROWS * nb;
        spread += n * PICNIC_LOWMC_ROUND_ROWS / 8;
    }
    s_lanes *out = work->map + PICNIC_LOWMC_ROUND_ROWS * r;
    s_mul_nibbles(out, out, in->final_rows, n, nb, work->w, work->tab);

    for (uint32_t h = 0; h < 2; h++) {
        uint32_t count = job->count > 64 * h ? job->count - 64 * h : 0;
        if (count > 64)
            count = 64;
        for (uint32_t s = 0; s < 2; s++)
            s_scatter(s_view_at(job, job->view[s], 64 * h)->output, vs, (uint64_t *)out + 2 * s + h, 4, count, nb);
        for (uint32_t p = 0; p < (job->third ? 3u : 1u); p++) {
            picnic_view *v = s_view_at(job, p < 2 ? job->view[p] : job->third, 64 * h);
            s_scatter(v->comm, vs, comm + 2 * p * gr + h, 2, count, comm_bytes);
        }
    }
}
