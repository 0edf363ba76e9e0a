/*
 * Ring-LWE key exchange core over Z_q[x]/(x^1024 + 1), q = 12289.
 *
 * All polynomials are kept as residues 0..q-1 between steps. NTT(x)[i] = X(bitrev(i)) with
 * X(k) = sum_j x_j 1945^((2k+1) j); INTT is its exact inverse. The constant factors of the
 * exchange (27, 3, 3^-4, 3^-5) are part of what the servers compute, so they appear here
 * as they do on the wire.
 *
 * Products are Barrett reductions and sums a conditional subtraction, neither with a
 * branch; sampling, reconciliation and the key bits do not branch on secrets either. What
 * becomes public (the seed of a, the messages, the keys once returned) is marked so for
 * the constant-time test where it does (QEL_CT_PUBLIC).
 * Temporaries that depend on secrets are cleared before every return.
 */
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "msrln_core.h"
#include "qel_ct_internal.h"
#include "qel_keccak.h"
#include "qel_rand.h"

/* N and Q come from the header, but the code below hard-codes N = 1024 through its 256-group loops
   and its offsets 256, 512 and 768, and it needs q below 2^14 so that residues fit the 14-bit
   packing. */
#define N MSRLN_PARAMETER_N
#define Q MSRLN_PARAMETER_Q
/* Each of the 256 groups of four 14-bit values fills 7 bytes, and 256 × 7 = 1792. Messages place
   the seed or the hints straight after this many bytes. */
#define PACKED14_BYTES 1792 /* 1024 coefficients x 14 bits */
/* Three blocks of 1024 bytes: get_error reads bytes 0..1023, 1024..2047 and 2048..3071, each
   exactly once. */
#define ERROR_SEED_BYTES 3072 /* random bytes per sampled polynomial */
/* HelpRec needs one dither bit for each of its 256 coefficient groups, and 256 / 8 = 32 bytes. */
#define RECONCILIATION_RANDOM_BYTES 32

/* INV_N is applied once, at the end of the inverse transform. INV_81 and INV_243 are the scalars
   with which the responder and the initiator undo the factors 27 and 3. */
#define INV_N 12277 /* 1024^-1 mod q */
#define INV_81 11227 /* 3^-4 mod q */
#define INV_243 11935 /* 3^-5 mod q */

/* Indexed directly by the status value: entry k is the name returned for status k. The order here
   must therefore follow the numeric values of CRYPTO_STATUS. */
static const char *const s_status_names[] = {
    "CRYPTO_SUCCESS",
    "CRYPTO_ERROR",
    "CRYPTO_ERROR_DURING_TEST",
    "CRYPTO_ERROR_UNKNOWN",
    "CRYPTO_ERROR_NOT_IMPLEMENTED",
    "CRYPTO_ERROR_NO_MEMORY",
    "CRYPTO_ERROR_INVALID_PARAMETER",
    "CRYPTO_ERROR_SHARED_KEY",
    "CRYPTO_ERROR_TOO_MANY_ITERATIONS",
};

const char *LatticeCrypto_get_error_message(CRYPTO_STATUS status)
{
    /* The unsigned cast turns a negative status into a large value, so one comparison rejects
       out-of-range values at both ends. For example, -1 becomes 4294967295, far above the nine
       entries. */
    if ((unsigned int)status >= sizeof(s_status_names) / sizeof(s_status_names[0]))
        return "Unrecognized CRYPTO_STATUS";
    return s_status_names[status];
}

/* calloc returns zeroed memory, so all three function pointers are null until
   LatticeCrypto_initialize sets them. The result is NULL when allocation fails. */
PLatticeCryptoStruct LatticeCrypto_allocate(void) { return calloc(1, sizeof(LatticeCryptoStruct)); }

/* Stores the callbacks without checking them. The exchange functions in this file that take a
   context discard it and draw their randomness through MSRLN_get_error instead. */
CRYPTO_STATUS LatticeCrypto_initialize(PLatticeCryptoStruct context, RandomBytes random_bytes_function,
                                       ExtendableOutput extendable_output_function, StreamOutput stream_output_function)
{
    if (!context)
        return CRYPTO_ERROR_INVALID_PARAMETER;
    context->RandomBytesFunction = random_bytes_function;
    context->ExtendableOutputFunction = extendable_output_function;
    context->StreamOutputFunction = stream_output_function;
    return CRYPTO_SUCCESS;
}

/* Zeroes nwords 64-bit words in a way the compiler keeps. */
static void clear_words(void *mem, unsigned int nwords)
{
    volatile uint64_t *v = (volatile uint64_t *)mem;
    for (unsigned int i = 0; i < nwords; i++)
        v[i] = 0;
}

/* CLEAR takes the length from sizeof, so x must be an array in scope. Given a pointer, it would
   clear a single word. */
#define CLEAR(x) clear_words((x), sizeof(x) / (sizeof(uint64_t)))

/* Any integer to its residue 0..q-1. */
static inline int32_t correction(int32_t a)
{
    /* C's % truncates toward zero, so r lies in -(q-1)..q-1, and the sign mask adds q only when r
       is negative. For example, -5 gives r = -5 and mask 12289, so the result is 12284. */
    int32_t r = a % Q;
    return r + ((r >> 31) & Q);
}

/* 3 (a mod 2^12) - floor(a / 2^12), congruent to 3a; the tables carry 3^-1 to match. */
static inline int32_t reduce12289(int32_t a)
{
    /* Since 3 × 4096 = q - 1, we have 4096 ≡ -3^-1 mod q. So a = 4096 c1 + c0 ≡ c0 - c1/3, and
       three times that is 3 c0 - c1. For the table entry 8193, which is 3^-1, c0 = 1 and c1 = 2
       give 1. */
    int32_t c0 = a & 0xFFF;
    int32_t c1 = (a - c0) / 4096;
    return 3 * c0 - c1;
}

#define BARRETT_M 349496u /* floor(2^32 / q) */

/* 0..2q-1 to 0..q-1. */
static inline int32_t s_csub(int32_t a)
{
    /* An arithmetic right shift of a negative value gives all ones, so q is added back only when
       the subtraction went below zero. For example, 12289 becomes 0, while 12288 becomes -1 and is
       restored to 12288. */
    a -= Q;
    return a + ((a >> 31) & Q);
}

/* 0..2^32-1 to its residue: a - floor(a M / 2^32) q lies in 0..2q-1. */
static inline int32_t s_reduce(uint32_t a)
{
    /* Since M ≤ 2^32/q, quot never exceeds floor(a/q) and is at most one below it, so the unsigned
       subtraction cannot wrap. For example, a = 24578 (2q) gives quot = 1; a - q = 12289, and
       s_csub brings it to 0. */
    uint32_t quot = (uint32_t)(((uint64_t)a * BARRETT_M) >> 32);
    return s_csub((int32_t)(a - quot * Q));
}

/* Residue sum, difference and product of residues 0..q-1. */
static inline int32_t s_add(int32_t a, int32_t b) { return s_csub(a + b); }
/* s_sub adds q first so that a + q - b lies in 1..2q-1, inside s_csub's range. In s_mulq, a
   product of two residues is below q^2 ≈ 1.5 × 10^8, well inside 32 bits for s_reduce. */
static inline int32_t s_sub(int32_t a, int32_t b) { return s_csub(a + Q - b); }
static inline int32_t s_mulq(int32_t a, int32_t b) { return s_reduce((uint32_t)a * (uint32_t)b); }

/* 12287 × 12289 = 12288^2 - 1 = 9 · 2^24 - 1, which is -1 mod 2^18. Adding t q therefore zeroes
   the low 18 bits of x + t q. */
#define QINV18 12287u /* -q^-1 mod 2^18 */

/* x 2^-18 mod q, below q + x / 2^18, for x < 2^32 - 2^18 q (a little over 7q times q). */
static inline uint32_t s_mont18(uint32_t x)
{
    /* t = -x q^-1 mod 2^18 makes x + t q divisible by 2^18, so the shift divides exactly and the
       result is congruent to x · 2^-18. The size limit on x keeps x + t q from wrapping past 2^32. */
    uint32_t t = (x * QINV18) & 0x3FFFF;
    return (x + t * Q) >> 18;
}

static void s_reduce_all(int32_t *a, unsigned int n)
{
    /* Expects entries that are nonnegative as int32, which is how the transforms leave them. Each
       becomes its residue. */
    for (unsigned int j = 0; j < n; j++)
        a[j] = s_reduce((uint32_t)a[j]);
}

/* The tables' true values (they carry the factor 3^-1) times 2^18 mod q, made once. */
static uint32_t s_psi_rev_mont[N], s_omegainv_rev_mont[N];
/* pthread_once runs s_tables_compute a single time, even when several threads reach MSRLN_ntt or
   MSRLN_intt first. After that the arrays are only read. */
static pthread_once_t s_tables_once = PTHREAD_ONCE_INIT;

static void s_tables_compute(void)
{
    for (unsigned int i = 0; i < N; i++) {
        /* reduce12289 yields 3 × entry within -3..12285, and correction moves it to 0..q-1. A
           residue shifted up by 18 bits stays below 2^32 (12288 × 2^18 ≈ 3.2 × 10^9) before the %
           q. */
        s_psi_rev_mont[i] = ((uint32_t)correction(reduce12289(MSRLN_psi_rev_ntt1024_12289[i])) << 18) % Q;
        s_omegainv_rev_mont[i] = ((uint32_t)correction(reduce12289(MSRLN_omegainv_rev_ntt1024_12289[i])) << 18) % Q;
    }
}

/*
 * Residues in, residues out (psi_rev in Montgomery form). Entries grow by less than 2q a
 * layer, so they are reduced after every third layer and at the end; the largest product
 * (an entry below 5q and a twiddle) stays within what s_mont18 takes.
 */
static void NTT_CT_std2rev_12289(int32_t *a, const uint32_t *psi_rev, unsigned int n)
{
    /* Cooley-Tukey in place. Layer l has m = 2^l groups, each spanning half = n / 2m, and group i
       uses psi_rev[m + i]. The first layer pairs j with j + 512 under psi_rev[1], and the tenth
       pairs neighbours under psi_rev[512..1023], so indices 1..1023 are read and entry 0 never is. */
    unsigned int half = n, layer = 0;
    for (unsigned int m = 1; m < n; m <<= 1, layer++) {
        half >>= 1;
        for (unsigned int i = 0; i < m; i++) {
            unsigned int j1 = 2 * i * half;
            const uint32_t s = psi_rev[m + i];
            for (unsigned int j = j1; j < j1 + half; j++) {
                /* v is a[j + half] times the true twiddle, via the Montgomery step. Adding 2q
                   before subtracting v keeps the difference nonnegative, so every entry stays
                   valid as uint32. */
                uint32_t u = (uint32_t)a[j], v = s_mont18((uint32_t)a[j + half] * s); /* v below 2q */
                a[j] = (int32_t)(u + v);
                a[j + half] = (int32_t)(u + 2 * Q - v);
            }
        }
        /* With n = 1024 there are ten layers, and reducing after layers 2, 5 and 8 caps entries at
           7q. The tenth layer leaves entries below 3q, which the final pass reduces. */
        if (layer % 3 == 2)
            s_reduce_all(a, n);
    }
    s_reduce_all(a, n);
}

/*
 * Residues in, residues out (omegainv_rev and the closing n^-1 in Montgomery form). Sums
 * double each layer and differences come out of the product below 2q, so every entry is
 * reduced after every second layer, which keeps the largest product (a difference below
 * 4q and a twiddle) within what s_mont18 takes.
 */
static void INTT_GS_rev2std_12289(int32_t *a, const uint32_t *omegainv_rev, unsigned int n)
{
    /* Gentleman-Sande in place, mirroring the forward transform. half grows from 1 to 512 while
       the group count h falls from 512 to 1; group i uses omegainv_rev[h + i], and j1 steps by 2
       half to reach the next group. */
    unsigned int half = 1, layer = 0;
    for (unsigned int m = n; m > 1; m >>= 1, layer++) {
        unsigned int h = m >> 1, j1 = 0;
        /* At even layers every entry is a residue, either from the start or from the reduction
           after the previous odd layer. At odd layers sums and products are below 2q, so adding 2q
           keeps u + bound - v positive. */
        const uint32_t bound = layer % 2 ? 2 * Q : Q; /* every entry is below it */
        for (unsigned int i = 0; i < h; i++) {
            const uint32_t s = omegainv_rev[h + i];
            for (unsigned int j = j1; j < j1 + half; j++) {
                uint32_t u = (uint32_t)a[j], v = (uint32_t)a[j + half];
                a[j] = (int32_t)(u + v);
                /* At odd layers u + bound - v is below 4q, so its product with a twiddle (under
                   4q^2 ≈ 6 × 10^8) stays within s_mont18's limit. */
                a[j + half] = (int32_t)s_mont18((u + bound - v) * s);
            }
            j1 += 2 * half;
        }
        half <<= 1;
        /* The last layer (m = 2) is not reduced: its sums stay below 4q, which the scaling loop
           below can still take. */
        if (layer % 2 == 1 && m > 2)
            s_reduce_all(a, n);
    }
    /* This is 1024^-1 in Montgomery form, so s_mont18(entry × scale) gives entry × 1024^-1. For an
       entry below 4q the result is below q + 2304 < 2q, and one s_csub makes it a residue. */
    const uint32_t scale = ((uint32_t)INV_N << 18) % Q;
    for (unsigned int j = 0; j < n; j++)
        a[j] = s_csub((int32_t)s_mont18((uint32_t)a[j] * scale)); /* entries below 4q before */
}

/* The output is in bit-reversed order. pmul and pmuladd work entry by entry on operands that come
   out in the same order, so they use it as is. */
void MSRLN_ntt(int32_t *a)
{
    pthread_once(&s_tables_once, s_tables_compute);
    NTT_CT_std2rev_12289(a, s_psi_rev_mont, N);
}

/* Takes a bit-reversed image from MSRLN_ntt or from pmul back to coefficients, in place, with
   residues in and residues out. */
void MSRLN_intt(int32_t *a)
{
    pthread_once(&s_tables_once, s_tables_compute);
    INTT_GS_rev2std_12289(a, s_omegainv_rev_mont, N);
}

/* c = a o b, entry-wise mod q. */
static void pmul(const int32_t *a, const int32_t *b, int32_t *c, unsigned int n)
{
    /* In the NTT domain this entry-wise product is the product of polynomials in Z_q[x]/(x^1024 +
       1). c may be a or b, because each entry is read before it is written; both agreement
       functions pass the same buffer. */
    for (unsigned int i = 0; i < n; i++)
        c[i] = s_mulq(a[i], b[i]);
}

/* d = 27 (a o b + 3 c): the public polynomial of either side (27 times less than 4q stays small). */
static void pmuladd(const int32_t *a, const int32_t *b, const int32_t *c, int32_t *d, unsigned int n)
{
    /* s_mulq is below q and 3 c[i] below 3q, so the sum is below 4q and 27 times it below 108q ≈
       1.3 × 10^6. d may alias a, as in both key generation paths. */
    for (unsigned int i = 0; i < n; i++)
        d[i] = s_reduce(27 * (uint32_t)(s_mulq(a[i], b[i]) + 3 * c[i]));
}

/* The scalar must be a residue so that each product stays within s_mulq's bound. It is used with
   3, INV_81 and INV_243. */
static void smul(int32_t *a, int32_t scalar, unsigned int n)
{
    for (unsigned int i = 0; i < n; i++)
        a[i] = s_mulq(a[i], scalar);
}

/* Four 14-bit coefficients make 56 bits, written as 7 little-endian bytes. For example, a[0] = 1,
   a[1] = 2 and a[2] = a[3] = 0 give v = 32769, that is bytes 0x01, 0x80, then zeros. Only the low
   14 bits are kept, which holds any residue since q < 16384. */
void MSRLN_pack14(const int32_t *a, uint8_t *out)
{
    for (unsigned int g = 0; g < N / 4; g++) {
        uint64_t v = 0;
        for (unsigned int k = 0; k < 4; k++)
            v |= (uint64_t)(a[4 * g + k] & 0x3FFF) << (14 * k);
        for (unsigned int b = 0; b < 7; b++)
            out[7 * g + b] = (uint8_t)(v >> (8 * b));
    }
}

/* Returns values 0..16383, which can exceed q - 1. decode_A and decode_B finish the step to
   residues. */
void MSRLN_unpack14(const uint8_t *in, int32_t *a)
{
    for (unsigned int g = 0; g < N / 4; g++) {
        uint64_t v = 0;
        for (unsigned int b = 0; b < 7; b++)
            v |= (uint64_t)in[7 * g + b] << (8 * b);
        for (unsigned int k = 0; k < 4; k++)
            a[4 * g + k] = (int32_t)((v >> (14 * k)) & 0x3FFF);
    }
}

/* Each hint is 0..3 and takes two bits: hint 4j + k sits at bits 2k..2k+1 of byte j, so 1024 hints
   fill 256 bytes. */
void MSRLN_pack2(const int32_t *r, uint8_t *out)
{
    for (unsigned int j = 0; j < N / 4; j++)
        out[j] =
            (uint8_t)((r[4 * j] & 3) | (r[4 * j + 1] & 3) << 2 | (r[4 * j + 2] & 3) << 4 | (r[4 * j + 3] & 3) << 6);
}

/* Produces hints 0..3 directly, so no further range step is needed. */
void MSRLN_unpack2(const uint8_t *in, int32_t *r)
{
    for (unsigned int j = 0; j < N / 4; j++)
        for (unsigned int k = 0; k < 4; k++)
            r[4 * j + k] = (in[j] >> (2 * k)) & 3;
}

/* Initiator message: pack14(b) || seed. */
static void encode_A(const int32_t *b, const uint8_t *seed, uint8_t *out)
{
    MSRLN_pack14(b, out);
    /* The seed follows the 1792 packed bytes, so the message is 1792 + MSRLN_SEED_BYTES long. */
    memcpy(out + PACKED14_BYTES, seed, MSRLN_SEED_BYTES);
}

/* Peer values may use all 14 bits (below 2q): only their residues count. */
static void decode_A(const uint8_t *in, int32_t *b, uint8_t *seed)
{
    MSRLN_unpack14(in, b);
    for (unsigned int i = 0; i < N; i++)
        b[i] = s_csub(b[i]);
    /* The seed is copied unchanged. The responder regenerates a from it with MSRLN_generate_a, so
       both sides hold the same a. */
    memcpy(seed, in + PACKED14_BYTES, MSRLN_SEED_BYTES);
}

/* Responder message: pack14(u) || pack2(r). */
static void encode_B(const int32_t *u, const int32_t *r, uint8_t *out)
{
    MSRLN_pack14(u, out);
    /* The 256 bytes of hints from pack2 follow the 1792 packed bytes of u. */
    MSRLN_pack2(r, out + PACKED14_BYTES);
}

/* Mirrors encode_B. u is brought to residues with one s_csub per entry, as in decode_A, and the
   1024 hints are unpacked from the trailing 256 bytes. */
static void decode_B(const uint8_t *in, int32_t *u, int32_t *r)
{
    MSRLN_unpack14(in, u);
    for (unsigned int i = 0; i < N; i++)
        u[i] = s_csub(u[i]);
    MSRLN_unpack2(in + PACKED14_BYTES, r);
}

/* Rejection sampling: 16-bit little-endian words from SHAKE128 are masked to 14 bits and kept when
   below q (12289 of 16384 values, about three in four). Both sides read the stream in the same
   order, so one seed always yields the same values. The callers use those values directly as
   NTT-domain entries. */
CRYPTO_STATUS MSRLN_generate_a(const uint8_t *seed, unsigned int seed_bytes, unsigned int count, int32_t *out)
{
    /* A null pointer is accepted only with a zero length. With count 0 the loop never runs and
       nothing is squeezed. */
    if ((!seed && seed_bytes) || (!out && count))
        return CRYPTO_ERROR_INVALID_PARAMETER;
    qel_keccak_sponge s;
    qel_keccak_init(&s, QEL_SHAKE128_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(&s, seed, seed_bytes);
    uint8_t block[QEL_SHAKE128_RATE];
    unsigned int done = 0;
    /* The rate is even, so no 16-bit word straddles two blocks. */
    while (done < count) {
        qel_keccak_squeeze(&s, block, sizeof(block));
        /* Example: bytes 0x01, 0xC0 give 0xC001, which masks to 1 and is kept; bytes 0xFF, 0x3F
           give 16383, which is at least q and is skipped. Once count values are out, the rest of
           the block is dropped. */
        for (unsigned int i = 0; i + 1 < sizeof(block) && done < count; i += 2) {
            int32_t v = (block[i] | (block[i + 1] << 8)) & 0x3FFF;
            if (v < Q)
                out[done++] = v;
        }
    }
    return CRYPTO_SUCCESS;
}

/* Seed and nonce are ignored. Every call fills out with size bytes from randombytes, and any
   nonzero return from it becomes CRYPTO_ERROR. */
CRYPTO_STATUS MSRLN_get_error(const uint8_t *seed, unsigned int seed_bytes, const uint8_t *nonce,
                              unsigned int nonce_bytes, unsigned int size, uint8_t *out)
{
    (void)seed;
    (void)seed_bytes;
    (void)nonce;
    (void)nonce_bytes;
    /* size is passed on as an int, so values above INT_MAX are refused rather than wrapped. */
    if (!out || size > INT_MAX)
        return CRYPTO_ERROR_INVALID_PARAMETER;
    return randombytes(out, (int)size) ? CRYPTO_ERROR : CRYPTO_SUCCESS;
}

/* Set bits of a byte, without a table or a library call. */
static inline int32_t s_popcount8(int32_t x)
{
    /* Sums bits in pairs, then in nibbles, then adds the two nibbles. For 0xFF the steps give
       0xAA, 0x44 and then 8. The input must be 0..255. */
    x -= (x >> 1) & 0x55;
    x = (x & 0x33) + ((x >> 2) & 0x33);
    return (x + (x >> 4)) & 0x0F;
}

/*
 * One error polynomial from 3072 random bytes: each coefficient is the difference of two
 * 12-bit population counts, so it lies in -12..12 (kept as its residue).
 */
static CRYPTO_STATUS get_error(int32_t *e)
{
    uint8_t buf[ERROR_SEED_BYTES];
    CRYPTO_STATUS status = MSRLN_get_error(NULL, 0, NULL, 0, sizeof(buf), buf);
    if (status == CRYPTO_SUCCESS) {
        /* Byte k of little-endian word W_i is buf[4 i + k]. */
        const uint8_t *w0 = buf, *w256 = buf + 4 * 256, *w512 = buf + 4 * 512;
        /* Each j yields four coefficients. a[k] counts the 8 bits of a first-block byte plus the
           low nibble of the matching third-block byte, and b[k] counts a second-block byte plus
           the high nibble. Each count therefore covers 12 bits, and every byte is used once. */
        for (unsigned int j = 0; j < 256; j++) {
            int32_t a[4], b[4];
            for (unsigned int k = 0; k < 4; k++) {
                int32_t mix = w512[4 * j + k];
                a[k] = s_popcount8(w0[4 * j + k]) + s_popcount8(mix & 0x0F);
                b[k] = s_popcount8(w256[4 * j + k]) + s_popcount8(mix >> 4);
            }
            /* s_sub gives the residue of a difference of counts: a[0] = 3 and a[1] = 5 give 12287,
               that is -2. The a pairs fill e[0..511] and the b pairs fill e[512..1023]. */
            e[2 * j] = s_sub(a[0], a[1]);
            e[2 * j + 1] = s_sub(a[2], a[3]);
            e[512 + 2 * j] = s_sub(b[0], b[1]);
            e[513 + 2 * j] = s_sub(b[2], b[3]);
        }
    }
    /* Runs on the failure path too, so the random bytes are wiped either way. */
    CLEAR(buf);
    return status;
}

static int32_t s_abs(int32_t v)
{
    /* The sign mask is 0 or -1. For -7 the xor gives 6, and subtracting -1 gives 7. */
    int32_t sign = v >> 31;
    return (v ^ sign) - sign;
}

/* 1 when a >= b (both far from the int32 limits), 0 otherwise. */
static int32_t s_at_least(int32_t a, int32_t b) { return (int32_t)((uint32_t)(b - 1 - a) >> 31); }

/* Reconciliation hints r (1024 values 0..3) for x (residues), with one random bit per group. */
static CRYPTO_STATUS HelpRec(const int32_t *x, int32_t *r)
{
    /* The thresholds are q/4, 3q/4, 5q/4, 7q/4 and q/2, q, 3q/2, each rounded up. Since v is an
       integer, reaching the rounded value is the same as reaching the exact one. */
    static const int32_t th0[4] = {3073, 9217, 15362, 21506};
    static const int32_t th1[3] = {6145, 12289, 18434};
    uint8_t rnd[RECONCILIATION_RANDOM_BYTES];
    CRYPTO_STATUS status = MSRLN_get_error(NULL, 0, NULL, 0, sizeof(rnd), rnd);
    if (status != CRYPTO_SUCCESS)
        goto out;
    /* The 1024 coefficients form 256 groups of four: entries j, j + 256, j + 512 and j + 768. Bit
       j of rnd dithers group j. */
    for (unsigned int j = 0; j < 256; j++) {
        int32_t d = (rnd[j >> 3] >> (j & 7)) & 1;
        int32_t c0[4], c1[4], norm = 0;
        for (unsigned int i = 0; i < 4; i++) {
            /* v = 2x - d lies in -1..2q-2, so c0[i] = round(2v/q), in 0..4, and for v ≥ 0, c1[i] =
               floor(2v/q), in 0..3. For v = 10000, 2v/q ≈ 1.63, so c0 = 2 and c1 = 1. */
            int32_t v = 2 * x[j + 256 * i] - d;
            c0[i] = c1[i] = 0;
            for (unsigned int t = 0; t < 4; t++)
                c0[i] += s_at_least(v, th0[t]);
            for (unsigned int t = 0; t < 3; t++)
                c1[i] += s_at_least(v, th1[t]);
            /* c0 q is the multiple of q nearest 2v, so each term is at most q/2 and norm at most
               2q. */
            norm += s_abs(2 * v - c0[i] * Q);
        }
        /* k = 1 when the group lies at least q from the c0 point, in which case the c1 point is
           taken. use1 = -k is 0 or all ones, so the xor-and-mask below picks without a branch. */
        int32_t k = s_at_least(norm, Q), use1 = -k; /* all ones: take c1 */
        int32_t c[4];
        for (unsigned int i = 0; i < 4; i++)
            c[i] = c0[i] ^ ((c0[i] ^ c1[i]) & use1);
        /* The first three choices are stored relative to the fourth, mod 4. The fourth is stored
           as 2 c3 + k, so the low bit of r[768 + j] records which grid was used. */
        r[j] = (c[0] - c[3]) & 3;
        r[256 + j] = (c[1] - c[3]) & 3;
        r[512 + j] = (c[2] - c[3]) & 3;
        r[768 + j] = (2 * c[3] + k) & 3;
    }
/* This label is also reached when randombytes fails, leaving r unwritten. Both callers then return
   that status without reading r. */
out:
    CLEAR(rnd);
    return status;
}

/* Into -4q..4q by one step of 8q (down when above 4q, else up when below -4q). */
static int32_t s_fold(int32_t t)
{
    /* Example: t = 5q makes 4q - t negative, so 8q is taken off, giving -3q. t = -5q has 8q added,
       giving 3q. A value of exactly 4q is left alone. */
    t -= 8 * Q & ((4 * Q - t) >> 31);
    return t + (8 * Q & ((t + 4 * Q) >> 31));
}

/* The 32-byte key from x (residues) and the hints r. */
static void Rec(const int32_t *x, const int32_t *r, uint8_t *key)
{
    /* Bits are ORed in, so the key is cleared first. */
    memset(key, 0, MSRLN_SHAREDKEY_BYTES);
    for (unsigned int j = 0; j < 256; j++) {
        /* base is r3 q. Each of the first three coordinates, scaled by 8, is compared with base +
           2q r_i, and the fourth with base alone. The terms lie in -9q..8q, so a single s_fold
           brings each into -4q..4q. */
        int32_t base = r[768 + j] * Q;
        int32_t norm = 0;
        for (unsigned int i = 0; i < 3; i++)
            norm += s_abs(s_fold(8 * x[j + 256 * i] - base - 2 * Q * r[j + 256 * i]));
        norm += s_abs(s_fold(8 * x[768 + j] - base));
        /* Key bit j goes to bit j mod 8 of byte j / 8. It is 1 when the summed distance is at most
           8q. */
        key[j >> 3] |= (uint8_t)(s_at_least(8 * Q, norm) << (j & 7));
    }
}

/* Initiator, first step: draws a seed, expands it to a, samples the secret sA and the error eA,
   and sends b = 27(a∘ŝA + 3êA) together with the seed. context is unused. */
CRYPTO_STATUS MSRLN_KeyGeneration_A(int32_t *secret, unsigned char *message, PLatticeCryptoStruct context)
{
    (void)context;
    if (!secret || !message)
        return CRYPTO_ERROR_INVALID_PARAMETER;
    uint8_t seed[MSRLN_SEED_BYTES];
    int32_t a[N], e[N];
    /* Each step runs only if every earlier one succeeded, so the status returned is the first
       failure. */
    CRYPTO_STATUS status = MSRLN_get_error(NULL, 0, NULL, 0, sizeof(seed), seed);
    QEL_CT_PUBLIC(seed, sizeof(seed)); /* the message carries it */
    if (status == CRYPTO_SUCCESS)
        status = MSRLN_generate_a(seed, sizeof(seed), N, a);
    if (status == CRYPTO_SUCCESS)
        status = get_error(secret);
    if (status == CRYPTO_SUCCESS)
        status = get_error(e);
    if (status != CRYPTO_SUCCESS)
        goto out;
    MSRLN_ntt(secret);
    MSRLN_ntt(e);
    pmuladd(a, secret, e, a, N); /* a becomes b */
    /* Keeping 3ŝA makes the initiator's factor 27 · 3 · 3^-5 = 3^-1, matching the responder's 27 ·
       3^-4 = 3^-1. Both sides thus reach a sA sB / 3 plus terms built from the small sampled
       polynomials. */
    smul(secret, 3, N);
    encode_A(a, seed, message);
    QEL_CT_PUBLIC(message, MSRLN_PKA_BYTES);
out:
    /* Runs on every path. secret is not cleared here, because the caller keeps it for
       MSRLN_SecretAgreement_A. */
    CLEAR(seed);
    CLEAR(a);
    CLEAR(e);
    return status;
}

/* Responder: rebuilds a from the initiator's seed and samples sB = s and e1 (both transformed) and
   e2 (kept as coefficients). It sends u = 27(a∘ŝB + 3ê1) with the hints, and derives the key from
   v. */
CRYPTO_STATUS MSRLN_SecretAgreement_B(const unsigned char *initiator_message, unsigned char *shared_key,
                                      unsigned char *responder_message, PLatticeCryptoStruct context)
{
    (void)context;
    if (!initiator_message || !shared_key || !responder_message)
        return CRYPTO_ERROR_INVALID_PARAMETER;
    uint8_t seed[MSRLN_SEED_BYTES];
    int32_t a[N], b[N], s[N], e1[N], e2[N], r[N];
    decode_A(initiator_message, b, seed);
    CRYPTO_STATUS status = MSRLN_generate_a(seed, sizeof(seed), N, a);
    if (status == CRYPTO_SUCCESS)
        status = get_error(s);
    if (status == CRYPTO_SUCCESS)
        status = get_error(e1);
    if (status == CRYPTO_SUCCESS)
        status = get_error(e2);
    if (status != CRYPTO_SUCCESS)
        goto out;
    MSRLN_ntt(s);
    MSRLN_ntt(e1);
    pmuladd(a, s, e1, a, N); /* a becomes u */
    /* b's buffer holds b∘ŝB. After the inverse transform, the 3^-4 scaling and adding e2, v = a sA
       sB / 3 + eA sB + e2. */
    pmul(b, s, b, N);
    MSRLN_intt(b);
    smul(b, INV_81, N);
    for (unsigned int i = 0; i < N; i++)
        b[i] = s_add(b[i], e2[i]); /* b becomes v */
    /* The hints are taken from v itself. Rec then reads the key from v with them, the same call
       the initiator makes on its own w. */
    status = HelpRec(b, r);
    if (status != CRYPTO_SUCCESS)
        goto out;
    Rec(b, r, shared_key);
    encode_B(a, r, responder_message);
    /* Both outputs are marked public only once final, for the constant-time test. */
    QEL_CT_PUBLIC(shared_key, MSRLN_SHAREDKEY_BYTES);
    QEL_CT_PUBLIC(responder_message, MSRLN_PKB_BYTES);
/* Every stack buffer is cleared here, on success and on each failure path. */
out:
    CLEAR(seed);
    CLEAR(a);
    CLEAR(b);
    CLEAR(s);
    CLEAR(e1);
    CLEAR(e2);
    CLEAR(r);
    return status;
}

/* Initiator, second step: needs only the responder message and the kept 3ŝA. It samples nothing
   and, past the null checks, always returns CRYPTO_SUCCESS. */
CRYPTO_STATUS MSRLN_SecretAgreement_A(const unsigned char *responder_message, const int32_t *secret,
                                      unsigned char *shared_key)
{
    if (!responder_message || !secret || !shared_key)
        return CRYPTO_ERROR_INVALID_PARAMETER;
    int32_t u[N], r[N], s[N];
    decode_B(responder_message, u, r);
    /* The kept secret may be any representative (it may come from a parsed key). */
    for (unsigned int i = 0; i < N; i++)
        s[i] = correction(secret[i]);
    /* w = 3^-5 · INTT(u∘3ŝA) = a sA sB / 3 + e1 sA. It differs from the responder's v by eA sB +
       e2 - e1 sA, and Rec reads it with the responder's hints. */
    pmul(u, s, u, N);
    MSRLN_intt(u);
    smul(u, INV_243, N); /* u becomes w */
    Rec(u, r, shared_key);
    QEL_CT_PUBLIC(shared_key, MSRLN_SHAREDKEY_BYTES);
    /* Only the local copies are cleared; the caller's secret is left as it was. */
    CLEAR(u);
    CLEAR(r);
    CLEAR(s);
    return CRYPTO_SUCCESS;
}

/* 1945^bitrev(i) x 3^-1 and 4050^bitrev(i) x 3^-1 mod q, bitrev over 10 bits. */
const int32_t MSRLN_psi_rev_ntt1024_12289[1024] = {
    8193,  493,   6845,  9908,  1378,  10377, 7952,  435,   10146, 1065,  404,   7644,  1207,  3248,  11121, 5277,
    2437,  3646,  2987,  6022,  9867,  6250,  10102, 9723,  1002,  7278,  4284,  7201,  875,   3780,  1607,  4976,
    8146,  4714,  242,   1537,  3704,  9611,  5019,  545,   5084,  10657, 4885,  11272, 3066,  12262, 3763,  10849,
    2912,  5698,  11935, 4861,  7277,  9808,  11244, 2859,  7188,  1067,  2401,  11847, 390,   11516, 8511,  3833,
    2780,  7094,  4895,  1484,  2305,  5042,  8236,  2645,  7875,  9442,  2174,  7917,  1689,  3364,  4057,  3271,
    10863, 4654,  1777,  10626, 3636,  7351,  9585,  6998,  160,   3149,  4437,  12286, 10123, 3915,  7370,  12176,
    4048,  2249,  2884,  1153,  9103,  6882,  2126,  10659, 3510,  5332,  2865,  9919,  9320,  8311,  9603,  9042,
    3016,  12046, 9289,  11618, 7098,  3136,  9890,  3400,  2178,  1544,  5559,  420,   8304,  4905,  476,   3531,
    9326,  4896,  9923,  3051,  3091,  81,    1000,  4320,  1177,  8034,  9521,  10654, 11563, 7678,  10436, 12149,
    3014,  9088,  5086,  1326,  11119, 2319,  11334, 790,   2747,  7443,  3135,  3712,  1062,  9995,  7484,  8736,
    9283,  2744,  11726, 2975,  9664,  949,   7468,  9650,  7266,  5828,  6561,  7698,  3328,  6512,  1351,  7311,
    8155,  5736,  722,   10984, 4043,  7143,  10810, 1,     8668,  2545,  3504,  8747,  11077, 1646,  9094,  5860,
    1759,  8582,  3694,  7110,  8907,  11934, 8058,  9741,  9558,  3932,  5911,  4890,  3637,  8830,  5542,  12144,
    5755,  7657,  7901,  11029, 11955, 9863,  10861, 1696,  3284,  2881,  7197,  2089,  9000,  2013,  729,   9048,
    11809, 2842,  11267, 9,     6498,  544,   2468,  339,   1381,  2525,  8112,  3584,  6958,  4989,  10616, 8011,
    5374,  9452,  12159, 4354,  9893,  7837,  3296,  8340,  7222,  2197,  118,   2476,  5767,  827,   8541,  11336,
    3434,  3529,  2908,  12071, 2361,  1843,  3030,  8174,  6147,  9842,  8326,  576,   10335, 10238, 10484, 9407,
    11836, 5908,  418,   3772,  7515,  5429,  7552,  10996, 12133, 2767,  3969,  8298,  6413,  10008, 2031,  5333,
    10800, 9789,  10706, 5942,  1263,  49,    5915,  10806, 11939, 10777, 1815,  5383,  3202,  4493,  6920,  10232,
    1975,  8532,  2925,  347,   4754,  1858,  11863, 8974,  9551,  5868,  9634,  5735,  11566, 12115, 10596, 3009,
    6190,  11994, 6523,  652,   3762,  9370,  4016,  4077,  8561,  4049,  5990,  11130, 11143, 948,   325,   1404,
    6992,  6119,  8333,  10929, 1200,  5184,  2555,  6122,  1594,  10327, 7183,  5961,  2692,  12121, 4298,  3329,
    5919,  4433,  8455,  7032,  1747,  3123,  3054,  6803,  5782,  10723, 9341,  2503,  683,   2459,  3656,  64,
    4240,  3570,  835,   6065,  4046,  11580, 10970, 3150,  10331, 4322,  2078,  1112,  4079,  11231, 441,   922,
    1050,  4536,  6844,  8429,  2683,  11099, 3818,  6171,  8500,  12142, 6833,  4449,  4749,  6752,  7500,  7822,
    8214,  6974,  7965,  7373,  2169,  522,   5079,  3262,  10316, 6715,  1278,  9945,  3514,  11248, 11271, 5925,
    468,   3988,  382,   11973, 5339,  6843,  6196,  8579,  2033,  8291,  1922,  3879,  11035, 973,   6854,  10930,
    5206,  6760,  3199,  56,    3565,  654,   1702,  10302, 5862,  6153,  5415,  8646,  11889, 10561, 7341,  6152,
    7232,  4698,  8844,  4780,  10240, 4912,  1321,  12097, 7048,  2920,  3127,  4169,  11502, 3482,  11279, 5468,
    5874,  11612, 6055,  8953,  52,    3174,  10966, 9523,  151,   2127,  3957,  2839,  9784,  6383,  1579,  431,
    7507,  5886,  3029,  6695,  4213,  504,   11684, 2302,  8689,  9026,  4624,  6212,  11868, 4080,  6221,  8687,
    1003,  8757,  241,   58,    5009,  10333, 885,   6281,  3438,  9445,  11314, 8077,  6608,  3477,  142,   1105,
    8841,  343,   4538,  1908,  1208,  4727,  7078,  10423, 10125, 6873,  11573, 10179, 416,   814,   1705,  2450,
    8700,  717,   9307,  1373,  8186,  2429,  10568, 10753, 7228,  11071, 438,   8774,  5993,  3278,  4209,  6877,
    3449,  1136,  3708,  3238,  2926,  1826,  4489,  3171,  8024,  8611,  1928,  464,   3205,  8930,  7080,  1092,
    10900, 10221, 11943, 4404,  9126,  4032,  7449,  6127,  8067,  10763, 125,   540,   8921,  8062,  612,   8051,
    12229, 9572,  9089,  10754, 10029, 68,    6453,  7723,  4781,  4924,  1014,  448,   3942,  5232,  1327,  8682,
    3744,  7326,  3056,  9761,  5845,  5588,  412,   7187,  3975,  4883,  3087,  6454,  2257,  7784,  5676,  1417,
    8400,  11710, 5596,  5987,  9175,  2769,  5966,  212,   6555,  11113, 5508,  11014, 1125,  4860,  10844, 1131,
    4267,  6636,  2275,  9828,  5063,  4176,  3765,  1518,  8794,  4564,  10224, 5826,  3534,  3961,  4145,  10533,
    506,   11034, 6505,  10897, 2674,  10077, 3338,  9013,  3511,  6811,  11111, 2776,  1165,  2575,  8881,  10347,
    377,   4578,  11914, 10669, 10104, 392,   10453, 425,   9489,  193,   2231,  6197,  1038,  11366, 6204,  8122,
    2894,  3654,  10975, 10545, 6599,  2455,  11951, 3947,  20,    5002,  5163,  4608,  8946,  8170,  10138, 1522,
    8665,  10397, 3344,  5598,  10964, 6565,  11260, 1945,  11041, 9847,  7174,  4939,  2148,  6330,  3959,  5797,
    4913,  3528,  8054,  3825,  8914,  9998,  4335,  8896,  9342,  3982,  6680,  11653, 7790,  6617,  1737,  622,
    10485, 10886, 6195,  7100,  1687,  406,   12143, 5268,  9389,  12050, 994,   7735,  5464,  7383,  4670,  512,
    364,   9929,  3028,  5216,  5518,  1226,  7550,  8038,  7043,  7814,  11053, 3017,  3121,  7584,  2600,  11232,
    6780,  12085, 5219,  1409,  9600,  4605,  8151,  12109, 463,   8882,  8308,  10821, 9247,  10945, 9806,  2054,
    6203,  6643,  3120,  6105,  8348,  8536,  6919,  8753,  11007, 8717,  9457,  2021,  9060,  4730,  3929,  10583,
    3723,  845,   1936,  7,     5054,  3154,  3285,  4360,  3805,  11522, 2213,  4153,  12239, 12073, 5526,  769,
    4099,  3944,  5604,  5530,  11024, 9282,  2171,  3480,  7434,  8520,  3232,  11996, 9656,  1406,  2945,  5349,
    7207,  4590,  11607, 11309, 5202,  844,   7082,  4050,  8016,  9068,  9694,  8452,  7000,  5662,  567,   2941,
    8619,  3808,  4987,  2373,  5135,  63,    7605,  3360,  11839, 10345, 578,   6921,  7628,  510,   5386,  2622,
    7806,  5703,  10783, 9224,  11379, 5900,  4719,  11538, 3502,  5789,  10631, 5618,  826,   5043,  3090,  10891,
    9951,  7596,  2293,  11872, 6151,  3469,  4443,  8871,  1555,  1802,  5103,  1891,  1223,  2334,  7878,  1590,
    881,   365,   1927,  11274, 4510,  9652,  2946,  6828,  1280,  614,   10918, 12265, 7250,  6742,  9804,  11385,
    2276,  11307, 2593,  879,   7899,  8071,  3454,  8531,  3795,  9021,  5776,  1849,  7766,  7988,  457,   8,
    530,   9663,  7785,  11511, 3578,  7592,  10588, 3466,  8972,  9757,  3332,  139,   2046,  2940,  10808, 9332,
    874,   2301,  5650,  12119, 150,   648,   8000,  9982,  9416,  2827,  2434,  11498, 6481,  12268, 9754,  11169,
    11823, 11259, 3821,  10608, 2929,  6263,  4649,  6320,  9687,  10388, 502,   5118,  8496,  6226,  10716, 8443,
    7624,  6883,  9269,  6616,  8620,  5287,  944,   7519,  6125,  1882,  11249, 10254, 5410,  1251,  1790,  5275,
    8449,  10447, 4113,  72,    2828,  4352,  7455,  2712,  11048, 7911,  3451,  4094,  6508,  3045,  11194, 2643,
    1783,  7211,  4974,  7724,  9811,  9449,  3019,  4194,  2730,  6878,  10421, 2253,  4518,  9195,  7469,  11129,
    9173,  12100, 1763,  2209,  9617,  5170,  865,   1279,  1694,  10759, 8420,  4423,  10555, 3815,  5832,  10939,
};

/* 4050 is 1945^-1 mod q (1945 × 4050 = 641q + 1), so these are the inverse twiddles. Both tables
   reach the transforms only through s_tables_compute, which reads indices 1..1023, so entry 0
   (8193, that is 3^-1 × 1) is never used. */
const int32_t MSRLN_omegainv_rev_ntt1024_12289[1024] = {
    8193,  11796, 2381,  5444,  11854, 4337,  1912,  10911, 7012,  1168,  9041,  11082, 4645,  11885, 11224, 2143,
    7313,  10682, 8509,  11414, 5088,  8005,  5011,  11287, 2566,  2187,  6039,  2422,  6267,  9302,  8643,  9852,
    8456,  3778,  773,   11899, 442,   9888,  11222, 5101,  9430,  1045,  2481,  5012,  7428,  354,   6591,  9377,
    1440,  8526,  27,    9223,  1017,  7404,  1632,  7205,  11744, 7270,  2678,  8585,  10752, 12047, 7575,  4143,
    8758,  11813, 7384,  3985,  11869, 6730,  10745, 10111, 8889,  2399,  9153,  5191,  671,   3000,  243,   9273,
    3247,  2686,  3978,  2969,  2370,  9424,  6957,  8779,  1630,  10163, 5407,  3186,  11136, 9405,  10040, 8241,
    113,   4919,  8374,  2166,  3,     7852,  9140,  12129, 5291,  2704,  4938,  8653,  1663,  10512, 7635,  1426,
    9018,  8232,  8925,  10600, 4372,  10115, 2847,  4414,  9644,  4053,  7247,  9984,  10805, 7394,  5195,  9509,
    953,   3748,  11462, 6522,  9813,  12171, 10092, 5067,  3949,  8993,  4452,  2396,  7935,  130,   2837,  6915,
    4278,  1673,  7300,  5331,  8705,  4177,  9764,  10908, 11950, 9821,  11745, 5791,  12280, 1022,  9447,  480,
    3241,  11560, 10276, 3289,  10200, 5092,  9408,  9005,  10593, 1428,  2426,  334,   1260,  4388,  4632,  6534,
    145,   6747,  3459,  8652,  7399,  6378,  8357,  2731,  2548,  4231,  355,   3382,  5179,  8595,  3707,  10530,
    6429,  3195,  10643, 1212,  3542,  8785,  9744,  3621,  12288, 1479,  5146,  8246,  1305,  11567, 6553,  4134,
    4978,  10938, 5777,  8961,  4591,  5728,  6461,  5023,  2639,  4821,  11340, 2625,  9314,  563,   9545,  3006,
    3553,  4805,  2294,  11227, 8577,  9154,  4846,  9542,  11499, 955,   9970,  1170,  10963, 7203,  3201,  9275,
    140,   1853,  4611,  726,   1635,  2768,  4255,  11112, 7969,  11289, 12208, 9198,  9238,  2366,  7393,  2963,
    11184, 12147, 8812,  5681,  4212,  975,   2844,  8851,  6008,  11404, 1956,  7280,  12231, 12048, 3532,  11286,
    3602,  6068,  8209,  421,   6077,  7665,  3263,  3600,  9987,  605,   11785, 8076,  5594,  9260,  6403,  4782,
    11858, 10710, 5906,  2505,  9450,  8332,  10162, 12138, 2766,  1323,  9115,  12237, 3336,  6234,  677,   6415,
    6821,  1010,  8807,  787,   8120,  9162,  9369,  5241,  192,   10968, 7377,  2049,  7509,  3445,  7591,  5057,
    6137,  4948,  1728,  400,   3643,  6874,  6136,  6427,  1987,  10587, 11635, 8724,  12233, 9090,  5529,  7083,
    1359,  5435,  11316, 1254,  8410,  10367, 3998,  10256, 3710,  6093,  5446,  6950,  316,   11907, 8301,  11821,
    6364,  1018,  1041,  8775,  2344,  11011, 5574,  1973,  9027,  7210,  11767, 10120, 4916,  4324,  5315,  4075,
    4467,  4789,  5537,  7540,  7840,  5456,  147,   3789,  6118,  8471,  1190,  9606,  3860,  5445,  7753,  11239,
    11367, 11848, 1058,  8210,  11177, 10211, 7967,  1958,  9139,  1319,  709,   8243,  6224,  11454, 8719,  8049,
    12225, 8633,  9830,  11606, 9786,  2948,  1566,  6507,  5486,  9235,  9166,  10542, 5257,  3834,  7856,  6370,
    8960,  7991,  168,   9597,  6328,  5106,  1962,  10695, 6167,  9734,  7105,  11089, 1360,  3956,  6170,  5297,
    10885, 11964, 11341, 1146,  1159,  6299,  8240,  3728,  8212,  8273,  2919,  8527,  11637, 5766,  295,   6099,
    9280,  1693,  174,   723,   6554,  2655,  6421,  2738,  3315,  426,   10431, 7535,  11942, 9364,  3757,  10314,
    2057,  5369,  7796,  9087,  6906,  10474, 1512,  350,   1483,  6374,  12240, 11026, 6347,  1583,  2500,  1489,
    6956,  10258, 2281,  5876,  3991,  8320,  9522,  156,   1293,  4737,  6860,  4774,  8517,  11871, 6381,  453,
    2882,  1805,  2051,  1954,  11713, 3963,  2447,  6142,  4115,  9259,  10446, 9928,  218,   9381,  8760,  8855,
    1350,  6457,  8474,  1734,  7866,  3869,  1530,  10595, 11010, 11424, 7119,  2672,  10080, 10526, 189,   3116,
    1160,  4820,  3094,  7771,  10036, 1868,  5411,  9559,  8095,  9270,  2840,  2478,  4565,  7315,  5078,  10506,
    9646,  1095,  9244,  5781,  8195,  8838,  4378,  1241,  9577,  4834,  7937,  9461,  12217, 8176,  1842,  3840,
    7014,  10499, 11038, 6879,  2035,  1040,  10407, 6164,  4770,  11345, 7002,  3669,  5673,  3020,  5406,  4665,
    3846,  1573,  6063,  3793,  7171,  11787, 1901,  2602,  5969,  7640,  6026,  9360,  1681,  8468,  1030,  466,
    1120,  2535,  21,    5808,  791,   9855,  9462,  2873,  2307,  4289,  11641, 12139, 170,   6639,  9988,  11415,
    2957,  1481,  9349,  10243, 12150, 8957,  2532,  3317,  8823,  1701,  4697,  8711,  778,   4504,  2626,  11759,
    12281, 11832, 4301,  4523,  10440, 6513,  3268,  8494,  3758,  8835,  4218,  4390,  11410, 9696,  982,   10013,
    904,   2485,  5547,  5039,  24,    1371,  11675, 11009, 5461,  9343,  2637,  7779,  1015,  10362, 11924, 11408,
    10699, 4411,  9955,  11066, 10398, 7186,  10487, 10734, 3418,  7846,  8820,  6138,  417,   9996,  4693,  2338,
    1398,  9199,  7246,  11463, 6671,  1658,  6500,  8787,  751,   7570,  6389,  910,   3065,  1506,  6586,  4483,
    9667,  6903,  11779, 4661,  5368,  11711, 1944,  450,   8929,  4684,  12226, 7154,  9916,  7302,  8481,  3670,
    9348,  11722, 6627,  5289,  3837,  2595,  3221,  4273,  8239,  5207,  11445, 7087,  980,   682,   7699,  5082,
    6940,  9344,  10883, 2633,  293,   9057,  3769,  4855,  8809,  10118, 3007,  1265,  6759,  6685,  8345,  8190,
    11520, 6763,  216,   50,    8136,  10076, 767,   8484,  7929,  9004,  9135,  7235,  12282, 10353, 11444, 8566,
    1706,  8360,  7559,  3229,  10268, 2832,  3572,  1282,  3536,  5370,  3753,  3941,  6184,  9169,  5646,  6086,
    10235, 2483,  1344,  3042,  1468,  3981,  3407,  11826, 180,   4138,  7684,  2689,  10880, 7070,  204,   5509,
    1057,  9689,  4705,  9168,  9272,  1236,  4475,  5246,  4251,  4739,  11063, 6771,  7073,  9261,  2360,  11925,
    11777, 7619,  4906,  6825,  4554,  11295, 239,   2900,  7021,  146,   11883, 10602, 5189,  6094,  1403,  1804,
    11667, 10552, 5672,  4499,  636,   5609,  8307,  2947,  3393,  7954,  2291,  3375,  8464,  4235,  8761,  7376,
    6492,  8330,  5959,  10141, 7350,  5115,  2442,  1248,  10344, 1029,  5724,  1325,  6691,  8945,  1892,  3624,
    10767, 2151,  4119,  3343,  7681,  7126,  7287,  12269, 8342,  338,   9834,  5690,  1744,  1314,  8635,  9395,
    4167,  6085,  923,   11251, 6092,  10058, 12096, 2800,  11864, 1836,  11897, 2185,  1620,  375,   7711,  11912,
    1942,  3408,  9714,  11124, 9513,  1178,  5478,  8778,  3276,  8951,  2212,  9615,  1392,  5784,  1255,  11783,
    1756,  8144,  8328,  8755,  6463,  2065,  7725,  3495,  10771, 8524,  8113,  7226,  2461,  10014, 5653,  8022,
    11158, 1445,  7429,  11164, 1275,  6781,  1176,  5734,  12077, 6323,  9520,  3114,  6302,  6693,  579,   3889,
    10872, 6613,  4505,  10032, 5835,  9202,  7406,  8314,  5102,  11877, 6701,  6444,  2528,  9233,  4963,  8545,
    3607,  10962, 7057,  8347,  11841, 11275, 7365,  7508,  4566,  5836,  12221, 2260,  1535,  3200,  2717,  60,
    4238,  11677, 4227,  3368,  11749, 12164, 1526,  4222,  6162,  4840,  8257,  3163,  7885,  346,   2068,  1389,
    11197, 5209,  3359,  9084,  11825, 10361, 3678,  4265,  9118,  7800,  10463, 9363,  9051,  8581,  11153, 8840,
    5412,  8080,  9011,  6296,  3515,  11851, 1218,  5061,  1536,  1721,  9860,  4103,  10916, 2982,  11572, 3589,
    9839,  10584, 11475, 11873, 2110,  716,   5416,  2164,  1866,  5211,  7562,  11081, 10381, 7751,  11946, 3448,
};
