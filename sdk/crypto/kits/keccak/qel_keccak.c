/*
 * Keccak-f[1600] and the sponge over it (FIPS 202).
 *
 * Lanes are kept as native 64-bit words and bytes are XORed in little-endian
 * order, so the result is the same on big- and little-endian hosts.
 */
#include <string.h>

#include "qel_keccak.h"

/* n in 1..63: every rotation of the unrolled rounds is a constant in that range */
#define ROL64(x, n) (((x) << (n)) | ((x) >> (64 - (n))))

static const uint64_t s_round_constants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL, 0x000000000000808bULL,
    0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008aULL, 0x0000000000000088ULL,
    0x0000000080008009ULL, 0x000000008000000aULL, 0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

/*
 * One round from the lanes A00..A24 into E00..E24 (lane x + 5y is Axy). Theta's column
 * parities first; then, one output row at a time, rho and pi gather the five lanes that
 * land in the row and chi mixes them, with iota folded into the first lane. Keeping the
 * state in 50 named words, two rounds per pass, spares the copies of an in-place round.
 *
 * Lanes 1, 2, 8, 12, 17 and 20 are held complemented for the whole permutation (see
 * qel_keccak_f1600; the lane complementing transform). Theta and rho-pi carry the
 * complements through, and with them chi's b0 ^ (~b1 & b2) becomes an AND or an OR of the
 * lanes as held: the five outputs of a row share one NOT instead of taking five.
 */
#define KECCAK_ROUND(A, E, rc)                                                                                         \
    do {                                                                                                               \
        c0 = A##00 ^ A##05 ^ A##10 ^ A##15 ^ A##20;                                                                    \
        c1 = A##01 ^ A##06 ^ A##11 ^ A##16 ^ A##21;                                                                    \
        c2 = A##02 ^ A##07 ^ A##12 ^ A##17 ^ A##22;                                                                    \
        c3 = A##03 ^ A##08 ^ A##13 ^ A##18 ^ A##23;                                                                    \
        c4 = A##04 ^ A##09 ^ A##14 ^ A##19 ^ A##24;                                                                    \
        d0 = c4 ^ ROL64(c1, 1);                                                                                        \
        d1 = c0 ^ ROL64(c2, 1);                                                                                        \
        d2 = c1 ^ ROL64(c3, 1);                                                                                        \
        d3 = c2 ^ ROL64(c4, 1);                                                                                        \
        d4 = c3 ^ ROL64(c0, 1);                                                                                        \
        b0 = A##00 ^ d0;                                                                                               \
        b1 = ROL64(A##06 ^ d1, 44);                                                                                    \
        b2 = ROL64(A##12 ^ d2, 43);                                                                                    \
        b3 = ROL64(A##18 ^ d3, 21);                                                                                    \
        b4 = ROL64(A##24 ^ d4, 14);                                                                                    \
        n = ~b2;                                                                                                       \
        E##00 = b0 ^ (b1 | b2) ^ (rc);                                                                                 \
        E##01 = b1 ^ (n | b3);                                                                                         \
        E##02 = b2 ^ (b3 & b4);                                                                                        \
        E##03 = b3 ^ (b4 | b0);                                                                                        \
        E##04 = b4 ^ (b0 & b1);                                                                                        \
        b0 = ROL64(A##03 ^ d3, 28);                                                                                    \
        b1 = ROL64(A##09 ^ d4, 20);                                                                                    \
        b2 = ROL64(A##10 ^ d0, 3);                                                                                     \
        b3 = ROL64(A##16 ^ d1, 45);                                                                                    \
        b4 = ROL64(A##22 ^ d2, 61);                                                                                    \
        n = ~b4;                                                                                                       \
        E##05 = b0 ^ (b1 | b2);                                                                                        \
        E##06 = b1 ^ (b2 & b3);                                                                                        \
        E##07 = b2 ^ (b3 | n);                                                                                         \
        E##08 = b3 ^ (b4 | b0);                                                                                        \
        E##09 = b4 ^ (b0 & b1);                                                                                        \
        b0 = ROL64(A##01 ^ d1, 1);                                                                                     \
        b1 = ROL64(A##07 ^ d2, 6);                                                                                     \
        b2 = ROL64(A##13 ^ d3, 25);                                                                                    \
        b3 = ROL64(A##19 ^ d4, 8);                                                                                     \
        b4 = ROL64(A##20 ^ d0, 18);                                                                                    \
        n = ~b3;                                                                                                       \
        E##10 = b0 ^ (b1 | b2);                                                                                        \
        E##11 = b1 ^ (b2 & b3);                                                                                        \
        E##12 = b2 ^ (n & b4);                                                                                         \
        E##13 = n ^ (b4 | b0);                                                                                         \
        E##14 = b4 ^ (b0 & b1);                                                                                        \
        b0 = ROL64(A##04 ^ d4, 27);                                                                                    \
        b1 = ROL64(A##05 ^ d0, 36);                                                                                    \
        b2 = ROL64(A##11 ^ d1, 10);                                                                                    \
        b3 = ROL64(A##17 ^ d2, 15);                                                                                    \
        b4 = ROL64(A##23 ^ d3, 56);                                                                                    \
        n = ~b3;                                                                                                       \
        E##15 = b0 ^ (b1 & b2);                                                                                        \
        E##16 = b1 ^ (b2 | b3);                                                                                        \
        E##17 = b2 ^ (n | b4);                                                                                         \
        E##18 = n ^ (b4 & b0);                                                                                         \
        E##19 = b4 ^ (b0 | b1);                                                                                        \
        b0 = ROL64(A##02 ^ d2, 62);                                                                                    \
        b1 = ROL64(A##08 ^ d3, 55);                                                                                    \
        b2 = ROL64(A##14 ^ d4, 39);                                                                                    \
        b3 = ROL64(A##15 ^ d0, 41);                                                                                    \
        b4 = ROL64(A##21 ^ d1, 2);                                                                                     \
        n = ~b1;                                                                                                       \
        E##20 = b0 ^ (n & b2);                                                                                         \
        E##21 = n ^ (b2 | b3);                                                                                         \
        E##22 = b2 ^ (b3 & b4);                                                                                        \
        E##23 = b3 ^ (b4 | b0);                                                                                        \
        E##24 = b4 ^ (b0 & b1);                                                                                        \
    } while (0)

#define KECCAK_LANES(P)                                                                                                \
    uint64_t P##00, P##01, P##02, P##03, P##04, P##05, P##06, P##07, P##08, P##09, P##10, P##11, P##12, P##13, P##14,  \
        P##15, P##16, P##17, P##18, P##19, P##20, P##21, P##22, P##23, P##24

void qel_keccak_f1600(uint64_t st[25])
{
    KECCAK_LANES(a);
    KECCAK_LANES(e);
    uint64_t b0, b1, b2, b3, b4, c0, c1, c2, c3, c4, d0, d1, d2, d3, d4, n;
    a00 = st[0], a01 = ~st[1], a02 = ~st[2], a03 = st[3], a04 = st[4];
    a05 = st[5], a06 = st[6], a07 = st[7], a08 = ~st[8], a09 = st[9];
    a10 = st[10], a11 = st[11], a12 = ~st[12], a13 = st[13], a14 = st[14];
    a15 = st[15], a16 = st[16], a17 = ~st[17], a18 = st[18], a19 = st[19];
    a20 = ~st[20], a21 = st[21], a22 = st[22], a23 = st[23], a24 = st[24];
    for (unsigned round = 0; round < 24; round += 2) {
        KECCAK_ROUND(a, e, s_round_constants[round]);
        KECCAK_ROUND(e, a, s_round_constants[round + 1]);
    }
    st[0] = a00, st[1] = ~a01, st[2] = ~a02, st[3] = a03, st[4] = a04;
    st[5] = a05, st[6] = a06, st[7] = a07, st[8] = ~a08, st[9] = a09;
    st[10] = a10, st[11] = a11, st[12] = ~a12, st[13] = a13, st[14] = a14;
    st[15] = a15, st[16] = a16, st[17] = ~a17, st[18] = a18, st[19] = a19;
    st[20] = ~a20, st[21] = a21, st[22] = a22, st[23] = a23, st[24] = a24;
}

/* Lanes are little-endian words whatever the host's byte order. */
static inline uint64_t s_load_lane(const uint8_t *p)
{
    uint64_t w;
    memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

static inline void s_store_lane(uint8_t *p, uint64_t w)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    memcpy(p, &w, 8);
}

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
    if (s->squeezing || !len)
        return;
    /* Whole blocks at a block boundary go in lane by lane, straight into the permutation. */
    if (s->pos == 0 && s->rate % 8 == 0) {
        const size_t lanes = s->rate / 8;
        while (len >= s->rate) {
            for (size_t i = 0; i < lanes; i++)
                s->state[i] ^= s_load_lane(in + 8 * i);
            qel_keccak_f1600(s->state);
            in += s->rate;
            len -= s->rate;
        }
    }
    /* The ragged rest: aligned lanes word by word, the edges byte by byte. */
    while (len) {
        if (s->pos % 8 == 0 && len >= 8 && s->pos + 8 <= s->rate) {
            s->state[s->pos / 8] ^= s_load_lane(in);
            s->pos += 8;
            in += 8;
            len -= 8;
        } else {
            s_xor_byte(s->state, s->pos++, *in++);
            len--;
        }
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
        s_xor_byte(s->state, s->pos, s->suffix);
        s_xor_byte(s->state, s->rate - 1, 0x80);
        qel_keccak_f1600(s->state);
        s->pos = 0;
        s->squeezing = 1;
    }
    while (len) {
        if (s->pos == s->rate) {
            qel_keccak_f1600(s->state);
            s->pos = 0;
        }
        size_t n = s->rate - s->pos;
        if (n > len)
            n = len;
        size_t i = 0;
        if (s->pos % 8 == 0)
            for (; i + 8 <= n; i += 8)
                s_store_lane(out + i, s->state[(s->pos + i) / 8]);
        for (; i < n; i++)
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
