/*
 * Keccak-f[1600] and the sponge over it (FIPS 202).
 *
 * Lanes are kept as native 64-bit words and bytes are XORed in little-endian
 * order, so the result is the same on big- and little-endian hosts.
 */
#include <string.h>

#include "qel_keccak.h"

/* A rotation by 0 returns x unchanged, because the general form would shift by 64, which C leaves
   undefined for a 64-bit value. */
#define ROTL64(x, n) ((n) ? (((x) << (n)) | ((x) >> (64 - (n)))) : (x))

/* One iota constant is used per round, indexed by the round number. */
static const uint64_t s_round_constants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL, 0x000000000000808bULL,
    0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008aULL, 0x0000000000000088ULL,
    0x0000000080008009ULL, 0x000000008000000aULL, 0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

/* Rotation offsets and lane order of the combined rho and pi steps. */
static const unsigned s_rho[24] = {
    1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 2, 14, 27, 41, 56, 8, 25, 43, 62, 18, 39, 61, 20, 44,
};
/* Entry i names the lane that receives the previous lane's value, rotated by s_rho[i]. The walk
   starts from lane 1, so lane 0 is never moved. */
static const unsigned s_pi[24] = {
    10, 7, 11, 17, 18, 3, 5, 16, 8, 21, 24, 4, 15, 23, 19, 13, 12, 2, 20, 14, 22, 9, 6, 1,
};

void qel_keccak_f1600(uint64_t st[25])
{
    for (unsigned round = 0; round < 24; round++) {
        uint64_t bc[5];
        /* Theta first takes the parity of each of the five columns, then XORs each column with its
           left neighbour's parity and its right neighbour's parity rotated by 1. */
        for (unsigned i = 0; i < 5; i++)
            bc[i] = st[i] ^ st[i + 5] ^ st[i + 10] ^ st[i + 15] ^ st[i + 20];
        for (unsigned i = 0; i < 5; i++) {
            uint64_t t = bc[(i + 4) % 5] ^ ROTL64(bc[(i + 1) % 5], 1);
            for (unsigned j = 0; j < 25; j += 5)
                st[j + i] ^= t;
        }
        /* Rho and pi are done in one cycle of 24 moves. The displaced lane is carried in t to its
           next position, so no second state array is needed. */
        uint64_t t = st[1];
        for (unsigned i = 0; i < 24; i++) {
            unsigned j = s_pi[i];
            uint64_t keep = st[j];
            st[j] = ROTL64(t, s_rho[i]);
            t = keep;
        }
        /* Chi works on one row of five lanes at a time. The row is copied first because each
           lane's new value depends on the original values of the next two lanes. */
        for (unsigned j = 0; j < 25; j += 5) {
            for (unsigned i = 0; i < 5; i++)
                bc[i] = st[j + i];
            for (unsigned i = 0; i < 5; i++)
                st[j + i] ^= (~bc[(i + 1) % 5]) & bc[(i + 2) % 5];
        }
        st[0] ^= s_round_constants[round];
    }
}

/* Byte pos lies in lane pos/8 at bit 8*(pos%8). For example, pos 13 lands in lane 1 at bit 40,
   which keeps the byte order little-endian on any host. */
static inline void s_xor_byte(uint64_t *st, size_t pos, uint8_t b) { st[pos / 8] ^= (uint64_t)b << (8 * (pos % 8)); }

static inline uint8_t s_get_byte(const uint64_t *st, size_t pos) { return (uint8_t)(st[pos / 8] >> (8 * (pos % 8))); }

void qel_keccak_init(qel_keccak_sponge *s, size_t rate_bytes, uint8_t suffix)
{
    memset(s, 0, sizeof(*s));
    /* A rate outside the state would read past it; clamp to the widest legal one. */
    if (rate_bytes == 0 || rate_bytes >= 200)
        rate_bytes = 199;
    s->rate = rate_bytes;
    s->suffix = suffix;
}

void qel_keccak_absorb(qel_keccak_sponge *s, const void *data, size_t len)
{
    const uint8_t *in = (const uint8_t *)data;
    /* Absorbing after squeezing has begun is ignored, so data cannot be mixed into an output
       stream that has started. */
    if (s->squeezing || !len)
        return;
    /* Whole aligned lanes go in word by word; the ragged edges byte by byte. */
    while (len) {
        /* The word path needs the position on a lane boundary, at least one whole lane of input
           and room for a lane in the block. For example, at rate 136 and pos 0 with 20 bytes, two
           lanes go in as words and the last 4 bytes go in one by one. */
        if (s->pos % 8 == 0 && len >= 8 && s->pos + 8 <= s->rate) {
            size_t lanes = (s->rate - s->pos) / 8;
            if (lanes > len / 8)
                lanes = len / 8;
            for (size_t i = 0; i < lanes; i++, in += 8) {
                uint64_t w = (uint64_t)in[0] | (uint64_t)in[1] << 8 | (uint64_t)in[2] << 16 | (uint64_t)in[3] << 24 |
                             (uint64_t)in[4] << 32 | (uint64_t)in[5] << 40 | (uint64_t)in[6] << 48 |
                             (uint64_t)in[7] << 56;
                s->state[s->pos / 8] ^= w;
                s->pos += 8;
            }
            len -= lanes * 8;
        } else {
            s_xor_byte(s->state, s->pos++, *in++);
            len--;
        }
        /* The state is permuted as soon as a block fills, including after the final byte of the
           input. */
        if (s->pos == s->rate) {
            qel_keccak_f1600(s->state);
            s->pos = 0;
        }
    }
}

void qel_keccak_squeeze(qel_keccak_sponge *s, void *data, size_t len)
{
    uint8_t *out = (uint8_t *)data;
    if (!s->squeezing) {
        /* Padding goes in on the first squeeze only. The domain suffix is placed at the current
           position and 0x80 at the last byte of the block, and both XOR into one byte when the
           position is already rate - 1. */
        s_xor_byte(s->state, s->pos, s->suffix);
        s_xor_byte(s->state, s->rate - 1, 0x80);
        qel_keccak_f1600(s->state);
        s->pos = 0;
        s->squeezing = 1;
    }
    while (len) {
        /* The permutation for a used-up block runs only when more output is wanted. A squeeze that
           ends exactly at the rate defers it to the next call, so repeated calls continue a single
           output stream. */
        if (s->pos == s->rate) {
            qel_keccak_f1600(s->state);
            s->pos = 0;
        }
        size_t n = s->rate - s->pos;
        if (n > len)
            n = len;
        for (size_t i = 0; i < n; i++)
            out[i] = s_get_byte(s->state, s->pos + i);
        s->pos += n;
        out += n;
        len -= n;
    }
}

static void s_oneshot(size_t rate, uint8_t suffix, void *out, size_t out_len, const void *in, size_t in_len)
{
    qel_keccak_sponge s;
    qel_keccak_init(&s, rate, suffix);
    qel_keccak_absorb(&s, in, in_len);
    qel_keccak_squeeze(&s, out, out_len);
    /* The state is zeroed so the input's traces do not stay on the stack. */
    memset(&s, 0, sizeof(s));
}

void qel_shake128(void *out, size_t out_len, const void *in, size_t in_len)
{
    s_oneshot(QEL_SHAKE128_RATE, QEL_KECCAK_SUFFIX_SHAKE, out, out_len, in, in_len);
}

void qel_shake256(void *out, size_t out_len, const void *in, size_t in_len)
{
    s_oneshot(QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE, out, out_len, in, in_len);
}

void qel_sha3_256(uint8_t out[32], const void *in, size_t in_len)
{
    s_oneshot(QEL_SHA3_256_RATE, QEL_KECCAK_SUFFIX_SHA3, out, 32, in, in_len);
}

void qel_sha3_512(uint8_t out[64], const void *in, size_t in_len)
{
    s_oneshot(QEL_SHA3_512_RATE, QEL_KECCAK_SUFFIX_SHA3, out, 64, in, in_len);
}
