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
 * One round from the lanes A00..A24 into E00..E24 (lane x + 5y is Axy), of type T. Theta's
 * column parities first; then, one output row at a time, rho and pi gather the five lanes
 * that land in the row and CHI##0 .. CHI##4 mix them; iota follows on the first lane.
 * Keeping the state in 50 named words, two rounds per pass, spares the copies of an
 * in-place round.
 */
#define KECCAK_ROUND(T, A, E, rc, CHI)                                                                                 \
    do {                                                                                                               \
        T b0, b1, b2, b3, b4, c0, c1, c2, c3, c4, d0, d1, d2, d3, d4;                                                  \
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
        CHI##0(E##00, E##01, E##02, E##03, E##04);                                                                     \
        E##00 ^= (rc);                                                                                                 \
        b0 = ROL64(A##03 ^ d3, 28);                                                                                    \
        b1 = ROL64(A##09 ^ d4, 20);                                                                                    \
        b2 = ROL64(A##10 ^ d0, 3);                                                                                     \
        b3 = ROL64(A##16 ^ d1, 45);                                                                                    \
        b4 = ROL64(A##22 ^ d2, 61);                                                                                    \
        CHI##1(E##05, E##06, E##07, E##08, E##09);                                                                     \
        b0 = ROL64(A##01 ^ d1, 1);                                                                                     \
        b1 = ROL64(A##07 ^ d2, 6);                                                                                     \
        b2 = ROL64(A##13 ^ d3, 25);                                                                                    \
        b3 = ROL64(A##19 ^ d4, 8);                                                                                     \
        b4 = ROL64(A##20 ^ d0, 18);                                                                                    \
        CHI##2(E##10, E##11, E##12, E##13, E##14);                                                                     \
        b0 = ROL64(A##04 ^ d4, 27);                                                                                    \
        b1 = ROL64(A##05 ^ d0, 36);                                                                                    \
        b2 = ROL64(A##11 ^ d1, 10);                                                                                    \
        b3 = ROL64(A##17 ^ d2, 15);                                                                                    \
        b4 = ROL64(A##23 ^ d3, 56);                                                                                    \
        CHI##3(E##15, E##16, E##17, E##18, E##19);                                                                     \
        b0 = ROL64(A##02 ^ d2, 62);                                                                                    \
        b1 = ROL64(A##08 ^ d3, 55);                                                                                    \
        b2 = ROL64(A##14 ^ d4, 39);                                                                                    \
        b3 = ROL64(A##15 ^ d0, 41);                                                                                    \
        b4 = ROL64(A##21 ^ d1, 2);                                                                                     \
        CHI##4(E##20, E##21, E##22, E##23, E##24);                                                                     \
    } while (0)

/*
 * Chi on lanes held complemented: lanes 1, 2, 8, 12, 17 and 20 stay complemented for the
 * whole permutation (the lane complementing transform). Theta and rho-pi carry the
 * complements through, and with them chi's b0 ^ (~b1 & b2) becomes an AND or an OR of the
 * lanes as held: the five outputs of a row share one NOT instead of taking five.
 */
#define CHI_COMPLEMENTED_0(e0, e1, e2, e3, e4)                                                                         \
    do {                                                                                                               \
        const uint64_t n = ~b2;                                                                                        \
        e0 = b0 ^ (b1 | b2);                                                                                           \
        e1 = b1 ^ (n | b3);                                                                                            \
        e2 = b2 ^ (b3 & b4);                                                                                           \
        e3 = b3 ^ (b4 | b0);                                                                                           \
        e4 = b4 ^ (b0 & b1);                                                                                           \
    } while (0)
#define CHI_COMPLEMENTED_1(e0, e1, e2, e3, e4)                                                                         \
    do {                                                                                                               \
        const uint64_t n = ~b4;                                                                                        \
        e0 = b0 ^ (b1 | b2);                                                                                           \
        e1 = b1 ^ (b2 & b3);                                                                                           \
        e2 = b2 ^ (b3 | n);                                                                                            \
        e3 = b3 ^ (b4 | b0);                                                                                           \
        e4 = b4 ^ (b0 & b1);                                                                                           \
    } while (0)
#define CHI_COMPLEMENTED_2(e0, e1, e2, e3, e4)                                                                         \
    do {                                                                                                               \
        const uint64_t n = ~b3;                                                                                        \
        e0 = b0 ^ (b1 | b2);                                                                                           \
        e1 = b1 ^ (b2 & b3);                                                                                           \
        e2 = b2 ^ (n & b4);                                                                                            \
        e3 = n ^ (b4 | b0);                                                                                            \
        e4 = b4 ^ (b0 & b1);                                                                                           \
    } while (0)
#define CHI_COMPLEMENTED_3(e0, e1, e2, e3, e4)                                                                         \
    do {                                                                                                               \
        const uint64_t n = ~b3;                                                                                        \
        e0 = b0 ^ (b1 & b2);                                                                                           \
        e1 = b1 ^ (b2 | b3);                                                                                           \
        e2 = b2 ^ (n | b4);                                                                                            \
        e3 = n ^ (b4 & b0);                                                                                            \
        e4 = b4 ^ (b0 | b1);                                                                                           \
    } while (0)
#define CHI_COMPLEMENTED_4(e0, e1, e2, e3, e4)                                                                         \
    do {                                                                                                               \
        const uint64_t n = ~b1;                                                                                        \
        e0 = b0 ^ (n & b2);                                                                                            \
        e1 = n ^ (b2 | b3);                                                                                            \
        e2 = b2 ^ (b3 & b4);                                                                                           \
        e3 = b3 ^ (b4 | b0);                                                                                           \
        e4 = b4 ^ (b0 & b1);                                                                                           \
    } while (0)

/* Every lane as (name, index, complement): the last is ~ for the lanes held complemented. */
/* clang-format off */
#define KECCAK_EACH_LANE(X)                                                                                            \
    X(00, 0, )  X(01, 1, ~)  X(02, 2, ~)  X(03, 3, )  X(04, 4, )                                                       \
    X(05, 5, )  X(06, 6, )   X(07, 7, )   X(08, 8, ~) X(09, 9, )                                                       \
    X(10, 10, ) X(11, 11, )  X(12, 12, ~) X(13, 13, ) X(14, 14, )                                                      \
    X(15, 15, ) X(16, 16, )  X(17, 17, ~) X(18, 18, ) X(19, 19, )                                                      \
    X(20, 20, ~) X(21, 21, ) X(22, 22, )  X(23, 23, ) X(24, 24, )
/* clang-format on */

#define KECCAK_LANES(T, P)                                                                                             \
    T P##00, P##01, P##02, P##03, P##04, P##05, P##06, P##07, P##08, P##09, P##10, P##11, P##12, P##13, P##14, P##15,  \
        P##16, P##17, P##18, P##19, P##20, P##21, P##22, P##23, P##24

/* The state st in and out of the scalar lanes a00..a24, complemented where they are held so. */
#define LOAD_COMPLEMENTED(name, i, c) a##name = c st[i];
#define STORE_COMPLEMENTED(name, i, c) st[i] = c a##name;

void qel_keccak_f1600(uint64_t st[25])
{
    KECCAK_LANES(uint64_t, a);
    KECCAK_LANES(uint64_t, e);
    KECCAK_EACH_LANE(LOAD_COMPLEMENTED)
    for (unsigned round = 0; round < 24; round += 2) {
        KECCAK_ROUND(uint64_t, a, e, s_round_constants[round], CHI_COMPLEMENTED_);
        KECCAK_ROUND(uint64_t, e, a, s_round_constants[round + 1], CHI_COMPLEMENTED_);
    }
    KECCAK_EACH_LANE(STORE_COMPLEMENTED)
}

/*
 * Where the compiler has a vector unit for pairs of 64-bit words (SSE2, NEON), two of the
 * three states go through the rounds as the two halves of one vector, with chi in its plain
 * form (the unit has an AND-NOT), and the third through the scalar rounds beside them: the
 * two kinds of work go to different execution units and overlap, so three permutations take
 * about two single ones. Without such a unit the vector type would be split back into words
 * and spill, so the three states are permuted one after another.
 */
#if defined(__SSE2__) || defined(__ARM_NEON)
typedef uint64_t keccak_lane2 __attribute__((vector_size(16)));

#define CHI_PLAIN(e0, e1, e2, e3, e4)                                                                                  \
    e0 = b0 ^ (~b1 & b2), e1 = b1 ^ (~b2 & b3), e2 = b2 ^ (~b3 & b4), e3 = b3 ^ (~b4 & b0), e4 = b4 ^ (~b0 & b1)
#define CHI_PLAIN_0 CHI_PLAIN
#define CHI_PLAIN_1 CHI_PLAIN
#define CHI_PLAIN_2 CHI_PLAIN
#define CHI_PLAIN_3 CHI_PLAIN
#define CHI_PLAIN_4 CHI_PLAIN

/* The states st0 and st1 in and out of the halves of the vector lanes v00..v24. */
#define LOAD_PAIR(name, i, c) v##name = (keccak_lane2){st0[i], st1[i]};
#define STORE_PAIR(name, i, c) st0[i] = v##name[0], st1[i] = v##name[1];

void qel_keccak_f1600_x3(uint64_t st0[25], uint64_t st1[25], uint64_t st[25])
{
    KECCAK_LANES(keccak_lane2, v);
    KECCAK_LANES(keccak_lane2, w);
    KECCAK_LANES(uint64_t, a);
    KECCAK_LANES(uint64_t, e);
    KECCAK_EACH_LANE(LOAD_PAIR)
    KECCAK_EACH_LANE(LOAD_COMPLEMENTED)
    for (unsigned round = 0; round < 24; round += 2) {
        const uint64_t rc0 = s_round_constants[round], rc1 = s_round_constants[round + 1];
        KECCAK_ROUND(keccak_lane2, v, w, ((keccak_lane2){rc0, rc0}), CHI_PLAIN_);
        KECCAK_ROUND(uint64_t, a, e, rc0, CHI_COMPLEMENTED_);
        KECCAK_ROUND(keccak_lane2, w, v, ((keccak_lane2){rc1, rc1}), CHI_PLAIN_);
        KECCAK_ROUND(uint64_t, e, a, rc1, CHI_COMPLEMENTED_);
    }
    KECCAK_EACH_LANE(STORE_PAIR)
    KECCAK_EACH_LANE(STORE_COMPLEMENTED)
}
#else
void qel_keccak_f1600_x3(uint64_t st0[25], uint64_t st1[25], uint64_t st2[25])
{
    qel_keccak_f1600(st0);
    qel_keccak_f1600(st1);
    qel_keccak_f1600(st2);
}
#endif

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

/* XORs the first bytes of in into the current block, up to its end (aligned lanes word by
 * word, the edges byte by byte), and leaves the permutation of a full block to the caller;
 * returns how many bytes it took. */
static size_t s_absorb_part(qel_keccak_sponge *s, const uint8_t *in, size_t len)
{
    size_t done = 0;
    while (done < len && s->pos < s->rate) {
        if (s->pos % 8 == 0 && len - done >= 8 && s->pos + 8 <= s->rate) {
            s->state[s->pos / 8] ^= s_load_lane(in + done);
            s->pos += 8;
            done += 8;
        } else {
            s_xor_byte(s->state, s->pos++, in[done++]);
        }
    }
    return done;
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
    while (len) {
        size_t n = s_absorb_part(s, in, len);
        in += n;
        len -= n;
        if (s->pos == s->rate) {
            qel_keccak_f1600(s->state);
            s->pos = 0;
        }
    }
}

/* Closes the absorbing phase: pads the last block, whose permutation is left to the first
 * byte squeezed (pos at the rate). */
static void s_pad(qel_keccak_sponge *s)
{
    if (s->squeezing)
        return;
    s_xor_byte(s->state, s->pos, s->suffix);
    s_xor_byte(s->state, s->rate - 1, 0x80);
    s->pos = s->rate;
    s->squeezing = 1;
}

/* Copies up to len bytes of the current block out; returns how many. */
static size_t s_read_block(qel_keccak_sponge *s, uint8_t *out, size_t len)
{
    size_t n = s->rate - s->pos;
    if (n > len)
        n = len;
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    /* The lanes in memory are the output bytes in order: one copy does. */
    memcpy(out, (const uint8_t *)s->state + s->pos, n);
    i = n;
#endif
    if (s->pos % 8 == 0)
        for (; i + 8 <= n; i += 8)
            s_store_lane(out + i, s->state[(s->pos + i) / 8]);
    for (; i < n; i++)
        out[i] = s_get_byte(s->state, s->pos + i);
    s->pos += n;
    return n;
}

void qel_keccak_squeeze(qel_keccak_sponge *s, void *data, size_t len)
{
    uint8_t *out = (uint8_t *)data;
    s_pad(s);
    while (len) {
        if (s->pos == s->rate) {
            qel_keccak_f1600(s->state);
            s->pos = 0;
        }
        size_t n = s_read_block(s, out, len);
        out += n;
        len -= n;
    }
}

/* Takes a job as far as its sponge's next permutation: 1 when the sponge waits for one (a
 * full block absorbed, or a block to squeeze), 0 when the job is done. */
static int s_job_advance(qel_keccak_job *j)
{
    qel_keccak_sponge *s = j->sponge;
    if (!s)
        return 0;
    if (!s->squeezing) {
        if (j->in_len) {
            const size_t n = s_absorb_part(s, (const uint8_t *)j->in, j->in_len);
            j->in = (const uint8_t *)j->in + n;
            j->in_len -= n;
        }
        if (s->pos == s->rate)
            return 1;
        if (!j->out_len)
            return 0;
        s_pad(s);
    }
    while (j->out_len) {
        if (s->pos == s->rate)
            return 1;
        const size_t n = s_read_block(s, (uint8_t *)j->out, j->out_len);
        j->out = (uint8_t *)j->out + n;
        j->out_len -= n;
    }
    return 0;
}

void qel_keccak_run_x3(const qel_keccak_job jobs[3])
{
    qel_keccak_job j[3] = {jobs[0], jobs[1], jobs[2]};
    uint64_t idle[25]; /* permuted in the place of the one job that waits for nothing */
    int idle_set = 0;
    for (;;) {
        uint64_t *st[3];
        int due[3], count = 0, one = 0;
        for (int i = 0; i < 3; i++) {
            due[i] = s_job_advance(&j[i]);
            st[i] = due[i] ? j[i].sponge->state : idle;
            if (due[i]) {
                count++;
                one = i;
            }
        }
        if (!count)
            break;
        if (count == 1) {
            qel_keccak_f1600(st[one]);
        } else {
            if (count == 2 && !idle_set) {
                memset(idle, 0, sizeof(idle));
                idle_set = 1;
            }
            qel_keccak_f1600_x3(st[0], st[1], st[2]);
        }
        for (int i = 0; i < 3; i++)
            if (due[i])
                j[i].sponge->pos = 0;
    }
}

void qel_keccak_squeeze_x3(qel_keccak_sponge *const s[3], uint8_t *const out[3], size_t len)
{
    qel_keccak_job jobs[3];
    for (int i = 0; i < 3; i++) {
        s_pad(s[i]);
        jobs[i] = (qel_keccak_job){s[i], NULL, 0, out[i], len};
    }
    qel_keccak_run_x3(jobs);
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
