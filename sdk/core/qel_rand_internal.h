/* Internals shared with the tests: the pseudo-random generator's round and the test random source. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Four lanes of four 64-bit words, the last output block and the lane counters. */
typedef struct qel_prng_state {
    uint64_t state[16];
    uint64_t output[16];
    uint64_t counter[4];
} qel_prng_state;

void qel_prng_init(qel_prng_state *a_state, const uint64_t a_seed[4]);
/* Writes a_size bytes (a multiple of 128) of output into a_buf (may be NULL). */
void qel_prng_gen(qel_prng_state *a_state, uint8_t *a_buf, size_t a_size);

/*
 * Tests only: while a_source is set, randombytes() takes every byte from it instead of the
 * kernel, so known-answer tests can replay a deterministic generator. NULL restores the
 * kernel source. Not thread-safe: set it before the code under test runs.
 */
typedef void (*qel_rand_source_fn)(void *a_buf, size_t a_size);
void qel_rand_set_test_source(qel_rand_source_fn a_source);

#ifdef __cplusplus
}
#endif
