/*
 * Keccak-f[1600] sponge with the SHA-3 and SHAKE instances (FIPS 202).
 *
 * The sponge is incremental: absorb any number of times, then squeeze any number
 * of times; the first squeeze pads and closes the absorbing phase. All functions
 * are reentrant; a sponge must not be shared between threads without a lock.
 */
#ifndef QEL_KECCAK_H
#define QEL_KECCAK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_KECCAK_SUFFIX_SHA3 0x06
#define QEL_KECCAK_SUFFIX_SHAKE 0x1F

#define QEL_SHAKE128_RATE 168
#define QEL_SHAKE256_RATE 136
#define QEL_SHA3_256_RATE 136
#define QEL_SHA3_512_RATE 72

typedef struct qel_keccak_sponge {
    uint64_t state[25];
    size_t rate; /* bytes per block, 1..199 */
    size_t pos; /* byte offset in the current block */
    uint8_t suffix; /* domain bits with the first pad bit */
    uint8_t squeezing; /* 0 while absorbing */
} qel_keccak_sponge;

/* rate_bytes must be in 1..199 (the state is 200 bytes); suffix 0x1F for SHAKE,
 * 0x06 for SHA-3, 0x01 for plain Keccak. */
void qel_keccak_init(qel_keccak_sponge *s, size_t rate_bytes, uint8_t suffix);
/* Absorbing after the first squeeze is a caller error and is ignored. */
void qel_keccak_absorb(qel_keccak_sponge *s, const void *data, size_t len);
/* Squeezes the next len bytes of the output stream. */
void qel_keccak_squeeze(qel_keccak_sponge *s, void *out, size_t len);
/* Squeezes the next len bytes of each of three sponges into out[0], out[1] and out[2]: the
 * bytes of three qel_keccak_squeeze calls, through qel_keccak_run_x3. */
void qel_keccak_squeeze_x3(qel_keccak_sponge *const s[3], uint8_t *const out[3], size_t len);

/* One sponge's share of qel_keccak_run_x3: absorb in_len bytes of in, then, where out_len is
 * not 0, squeeze the next out_len bytes to out. A NULL sponge has nothing to do. */
typedef struct qel_keccak_job {
    qel_keccak_sponge *sponge;
    const void *in;
    size_t in_len;
    void *out;
    size_t out_len;
} qel_keccak_job;

/* Does three jobs on three different sponges, leaving the bytes and the sponges as
 * qel_keccak_absorb and then qel_keccak_squeeze on each would: whenever two or three of them
 * wait for a permutation at once, whatever their rates and positions, those go through
 * qel_keccak_f1600_x3 together, which is the point. */
void qel_keccak_run_x3(const qel_keccak_job jobs[3]);

void qel_shake128(void *out, size_t out_len, const void *in, size_t in_len);
void qel_shake256(void *out, size_t out_len, const void *in, size_t in_len);
void qel_sha3_256(uint8_t out[32], const void *in, size_t in_len);
void qel_sha3_512(uint8_t out[64], const void *in, size_t in_len);

/* One permutation of a 25-lane state (lanes as little-endian words). */
void qel_keccak_f1600(uint64_t state[25]);
/* One permutation of each of three states, faster than three calls where the compiler has a
 * vector unit for pairs of 64-bit words. */
void qel_keccak_f1600_x3(uint64_t state0[25], uint64_t state1[25], uint64_t state2[25]);

#ifdef __cplusplus
}
#endif

#endif /* QEL_KECCAK_H */
