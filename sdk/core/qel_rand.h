/* Randomness: bytes from the operating system, small random numbers, random base64 text,
 * and a seeded deterministic 256-bit pseudo-random generator. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "qel_math_convert.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills a_size bytes from the kernel's generator; returns 0 (a size of 0 or less does
 * nothing). When no source can deliver, writes a line to stderr and aborts: key
 * generation must never go on with unfilled bytes. */
int randombytes(void *a_buf, int a_size);
/* Random value modulo a_n; a_n of 0 logs the sanity error and gives 0. */
uint32_t random_uint32_t(uint32_t a_n);
uint8_t qel_random_byte(void);
uint16_t qel_random_uint16(void);
/* Writes a_len random characters of the standard base64 alphabet, no terminator; 0. */
int randombase64(void *a_out, size_t a_len);

/* (Re)initialises the pseudo-random generator from a 256-bit seed. */
void qel_pseudo_random_seed(uint256_t a_seed);
/* Next value from 0 to a_max; *a_raw (optional) gets the unreduced value (not written
 * when a_max is zero). Same seed, same sequence. Not for secrets. */
uint256_t qel_pseudo_random_get(uint256_t a_max, uint256_t *a_raw);

#ifdef __cplusplus
}
#endif
