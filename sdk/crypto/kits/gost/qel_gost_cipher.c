/*
 * Magma and Kuznyechik (GOST R 34.12-2015) and OFB (GOST R 34.13-2015).
 *
 * Kuznyechik's round L(S(a ^ k)) runs through tables computed once: entry [i][x] is L of the
 * block holding pi(x) at position i and zeros elsewhere, so a round is sixteen XORs. The
 * tables come from the byte-wise definition of L (field polynomial x^8 + x^7 + x^6 + x + 1),
 * which the key schedule's constants also use.
 */
#include <pthread.h>
#include <string.h>

#include "qel_gost_cipher.h"

/* Magma's substitution (the tc26 "Z" set), pi_0 for the lowest nibble. */
static const uint8_t s_magma_pi[8][16] = {
    {12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1}, {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},
    {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0}, {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},
    {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12}, {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},
    {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7}, {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2},
};

static uint32_t s_load_be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static void s_store_be32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

void qel_gost_magma_set_key(qel_magma_ctx *ctx, const uint8_t key[QEL_GOST_KEY_SIZE])
{
    for (int i = 0; i < 8; i++)
        ctx->k[i] = s_load_be32(key + 4 * i);
}

/* s_magma_t[j][b]: byte j of the round input through its two substitutions, in place and
 * already rotated left by 11. */
static uint32_t s_magma_t[4][256];
static pthread_once_t s_magma_once = PTHREAD_ONCE_INIT;

static void s_magma_init(void)
{
    for (int j = 0; j < 4; j++)
        for (int b = 0; b < 256; b++) {
            uint32_t t = ((uint32_t)s_magma_pi[2 * j + 1][b >> 4] << 4 | s_magma_pi[2 * j][b & 15]) << (8 * j);
            s_magma_t[j][b] = t << 11 | t >> 21;
        }
}

static uint32_t s_magma_g(uint32_t k, uint32_t a)
{
    uint32_t x = a + k;
    return s_magma_t[0][x & 0xFF] ^ s_magma_t[1][(x >> 8) & 0xFF] ^ s_magma_t[2][(x >> 16) & 0xFF] ^
           s_magma_t[3][x >> 24];
}

void qel_gost_magma_encrypt(const qel_magma_ctx *ctx, const uint8_t in[QEL_MAGMA_BLOCK], uint8_t out[QEL_MAGMA_BLOCK])
{
    pthread_once(&s_magma_once, s_magma_init);
    uint32_t a1 = s_load_be32(in), a0 = s_load_be32(in + 4);
    for (int r = 0; r < 32; r++) {
        uint32_t k = r < 24 ? ctx->k[r % 8] : ctx->k[31 - r];
        uint32_t t = s_magma_g(k, a0) ^ a1;
        a1 = a0;
        a0 = t;
    }
    /* The last round does not swap. */
    s_store_be32(out, a0);
    s_store_be32(out + 4, a1);
}

static const uint8_t s_kuzn_pi[256] = {
    252, 238, 221, 17,  207, 110, 49,  22,  251, 196, 250, 218, 35,  197, 4,   77,  233, 119, 240, 219, 147, 46,
    153, 186, 23,  54,  241, 187, 20,  205, 95,  193, 249, 24,  101, 90,  226, 92,  239, 33,  129, 28,  60,  66,
    139, 1,   142, 79,  5,   132, 2,   174, 227, 106, 143, 160, 6,   11,  237, 152, 127, 212, 211, 31,  235, 52,
    44,  81,  234, 200, 72,  171, 242, 42,  104, 162, 253, 58,  206, 204, 181, 112, 14,  86,  8,   12,  118, 18,
    191, 114, 19,  71,  156, 183, 93,  135, 21,  161, 150, 41,  16,  123, 154, 199, 243, 145, 120, 111, 157, 158,
    178, 177, 50,  117, 25,  61,  255, 53,  138, 126, 109, 84,  198, 128, 195, 189, 13,  87,  223, 245, 36,  169,
    62,  168, 67,  201, 215, 121, 214, 246, 124, 34,  185, 3,   224, 15,  236, 222, 122, 148, 176, 188, 220, 232,
    40,  80,  78,  51,  10,  74,  167, 151, 96,  115, 30,  0,   98,  68,  26,  184, 56,  130, 100, 159, 38,  65,
    173, 69,  70,  146, 39,  94,  85,  47,  140, 163, 165, 125, 105, 213, 149, 59,  7,   88,  179, 64,  134, 172,
    29,  247, 48,  55,  107, 228, 136, 217, 231, 137, 225, 27,  131, 73,  76,  63,  248, 254, 141, 83,  170, 144,
    202, 216, 133, 97,  32,  113, 103, 164, 45,  43,  9,   91,  203, 155, 37,  208, 190, 229, 108, 82,  89,  166,
    116, 210, 230, 244, 180, 192, 209, 102, 175, 194, 57,  75,  99,  182,
};

/* Coefficients of the linear map, for the bytes a15 (first in memory) to a0. */
static const uint8_t s_kuzn_l[16] = {148, 32, 133, 16, 194, 192, 1, 251, 1, 192, 194, 16, 133, 32, 148, 1};

/* s_kuzn_mul[i][x] = s_kuzn_l[i] * x in GF(2^8); s_kuzn_ls[i][x] as above, two 64-bit halves. */
static uint8_t s_kuzn_mul[16][256];
static uint64_t s_kuzn_ls[16][256][2];
static pthread_once_t s_kuzn_once = PTHREAD_ONCE_INIT;

static uint8_t s_gf_mul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = (uint8_t)((a << 1) ^ ((a & 0x80) ? 0xC3 : 0));
        b >>= 1;
    }
    return r;
}

/* L = R^16; R puts l(a) in front and drops the last byte. */
static void s_kuzn_linear(uint8_t *a)
{
    for (int round = 0; round < 16; round++) {
        uint8_t x = 0;
        for (int i = 0; i < 16; i++)
            x ^= s_kuzn_mul[i][a[i]];
        memmove(a + 1, a, 15);
        a[0] = x;
    }
}

static void s_kuzn_init(void)
{
    for (int i = 0; i < 16; i++)
        for (int x = 0; x < 256; x++)
            s_kuzn_mul[i][x] = s_gf_mul(s_kuzn_l[i], (uint8_t)x);
    for (int i = 0; i < 16; i++)
        for (int x = 0; x < 256; x++) {
            uint8_t b[16] = {0};
            b[i] = s_kuzn_pi[x];
            s_kuzn_linear(b);
            memcpy(s_kuzn_ls[i][x], b, 16);
        }
}

/* a = L(S(a ^ k)) */
static void s_kuzn_lsx(uint8_t *a, const uint8_t *k)
{
    uint64_t r[2] = {0, 0};
    for (int i = 0; i < 16; i++) {
        const uint64_t *t = s_kuzn_ls[i][a[i] ^ k[i]];
        r[0] ^= t[0];
        r[1] ^= t[1];
    }
    memcpy(a, r, 16);
}

void qel_gost_kuzn_set_key(qel_kuzn_ctx *ctx, const uint8_t key[QEL_GOST_KEY_SIZE])
{
    pthread_once(&s_kuzn_once, s_kuzn_init);
    uint8_t a1[16], a0[16];
    memcpy(a1, key, 16);
    memcpy(a0, key + 16, 16);
    memcpy(ctx->k[0], a1, 16);
    memcpy(ctx->k[1], a0, 16);
    for (int i = 1; i <= 32; i++) {
        uint8_t c[16] = {0}, t[16];
        c[15] = (uint8_t)i;
        s_kuzn_linear(c);
        /* F[C](a1, a0) = (LSX[C](a1) ^ a0, a1) */
        memcpy(t, a1, 16);
        s_kuzn_lsx(t, c);
        for (int b = 0; b < 16; b++)
            t[b] ^= a0[b];
        memcpy(a0, a1, 16);
        memcpy(a1, t, 16);
        if (i % 8 == 0) {
            memcpy(ctx->k[i / 4], a1, 16);
            memcpy(ctx->k[i / 4 + 1], a0, 16);
        }
    }
    memset(a1, 0, sizeof(a1));
    memset(a0, 0, sizeof(a0));
}

void qel_gost_kuzn_encrypt(const qel_kuzn_ctx *ctx, const uint8_t in[QEL_KUZN_BLOCK], uint8_t out[QEL_KUZN_BLOCK])
{
    pthread_once(&s_kuzn_once, s_kuzn_init);
    uint8_t a[16];
    memcpy(a, in, 16);
    for (int r = 0; r < 9; r++)
        s_kuzn_lsx(a, ctx->k[r]);
    for (int i = 0; i < 16; i++)
        out[i] = a[i] ^ ctx->k[9][i];
}

void qel_gost_magma_block(const void *ctx, const uint8_t *in, uint8_t *out) { qel_gost_magma_encrypt(ctx, in, out); }

void qel_gost_kuzn_block(const void *ctx, const uint8_t *in, uint8_t *out) { qel_gost_kuzn_encrypt(ctx, in, out); }

int qel_gost_ofb(qel_gost_block_fn encrypt, const void *ctx, size_t block, const uint8_t *iv, size_t iv_size,
                 const uint8_t *in, uint8_t *out, size_t size)
{
    uint8_t reg[4 * QEL_KUZN_BLOCK], gamma[QEL_KUZN_BLOCK];
    if (!block || block > QEL_KUZN_BLOCK || !iv_size || iv_size % block || iv_size > sizeof(reg))
        return -1;
    memcpy(reg, iv, iv_size);
    for (size_t done = 0; done < size; done += block) {
        encrypt(ctx, reg, gamma);
        memmove(reg, reg + block, iv_size - block);
        memcpy(reg + iv_size - block, gamma, block);
        size_t n = size - done < block ? size - done : block;
        for (size_t i = 0; i < n; i++)
            out[done + i] = in[done + i] ^ gamma[i];
    }
    memset(reg, 0, sizeof(reg));
    memset(gamma, 0, sizeof(gamma));
    return 0;
}
