/*
 * LowMC block cipher instances of the Picnic signature (10 S-boxes per round):
 * level 0: 128-bit block and key, 20 rounds; level 1: 192/192, 30; level 2: 256/256, 38.
 *
 * The constants (linear layers, round constants, key matrices) are generated at first use
 * from the design's self-shrinking LFSR bit stream, as the cipher's designers define it.
 * Bit i of a block is bit (7 - i mod 8) of byte i / 8.
 */
#ifndef QEL_PICNIC_LOWMC_H
#define QEL_PICNIC_LOWMC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PICNIC_LOWMC_LEVELS 3
#define PICNIC_LOWMC_MAX_BYTES 32

typedef struct picnic_lowmc {
    uint32_t n, k, r; /* block bits, key bits, rounds */
    uint8_t *linear; /* r matrices of n rows of n/8 bytes */
    uint8_t *roundconst; /* r constants of n/8 bytes */
    uint8_t *keymatrix; /* r + 1 matrices of n rows of k/8 bytes */
} picnic_lowmc;

/* Bit i of a block (see above), and setting it to b (0 or 1). */
static inline int picnic_bit(const uint8_t *v, uint32_t i) { return (v[i / 8] >> (7 - i % 8)) & 1; }

static inline void picnic_set_bit(uint8_t *v, uint32_t i, int b)
{
    uint8_t mask = (uint8_t)(1u << (7 - i % 8));
    v[i / 8] = (uint8_t)(b ? v[i / 8] | mask : v[i / 8] & ~mask);
}

/* The instance of a level (0..2), built once per process; NULL for another level or no memory. */
const picnic_lowmc *picnic_lowmc_instance(uint32_t level);

/*
 * out = M·v over GF(2) for a rows x cols matrix of the instances (rows and cols multiples of
 * 64, at most 256; rows of cols / 8 bytes); out may be v.
 */
void picnic_lowmc_mul(uint8_t *out, const uint8_t *m, const uint8_t *v, uint32_t rows, uint32_t cols);

/* ciphertext = LowMC_key(plaintext) at the level; 0, or -1 for an unknown level. */
int LowMCEnc(const uint8_t *plaintext, uint8_t *ciphertext, const uint8_t *key, uint32_t level);

#ifdef __cplusplus
}
#endif

#endif /* QEL_PICNIC_LOWMC_H */
