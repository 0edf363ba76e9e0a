/*
 * LowMC block cipher instances of the Picnic signature (10 S-boxes per round):
 * level 0: 128-bit block and key, 20 rounds; level 1: 192/192, 30; level 2: 256/256, 38.
 *
 * The constants (linear layers, round constants, key matrices) are generated at first use
 * from the design's self-shrinking LFSR bit stream, as the cipher's designers define it.
 * Bit i of a block is bit (7 - i mod 8) of byte i / 8.
 *
 * Evaluation does not follow the rounds' matrices one by one. Only the first 30 bits of the
 * state pass through S-boxes; everything else is linear. So the cipher is rewritten, once per
 * process, in terms of:
 * - the key map: what the key adds to the S-box input of every round and to the output;
 * - the origin state w: the state without the key's part, carried back through the linear
 *   layers to the coordinates of the first round (the plaintext there). An S-box changes 30
 *   bits of the state; in w that change is 30 columns (the spread of the round), and the
 *   S-box input of round i is 30 rows of w (the reach of the round);
 * - the final map from w to the output.
 * Per round that is 2 x 30 x n bits of matrix instead of n x n plus the n x k of a round key.
 * Each map is kept in two layouts: by columns in four 32-bit lanes, for one block at a time,
 * and by rows of bytes, for many blocks sliced into lanes of words (qel_picnic_mpc.c).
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
#define PICNIC_LOWMC_MAX_ROUNDS 38
#define PICNIC_LOWMC_SBOX_BITS 30 /* 10 S-boxes of 3 bits, at the start of the state */
/* Rows per round in the maps: the 30 S-box input bits and two zero rows, one 32-bit word. */
#define PICNIC_LOWMC_ROUND_ROWS 32
#define PICNIC_LOWMC_KEY_WORDS 48 /* the most words of the key map, (32 x 38 + 256) / 32 rounded up to 4 */

typedef struct picnic_lowmc {
    uint32_t n, k, r; /* block bits, key bits, rounds */
    uint8_t *linear; /* r matrices of n rows of n/8 bytes */
    uint8_t *roundconst; /* r constants of n/8 bytes */
    uint8_t *keymatrix; /* r + 1 matrices of n rows of k/8 bytes */

    /*
     * The derived maps (see above). Rows: 32 per round (round i at 32 i, the S-box input bits
     * first), then the n output bits. By columns (`*_cols`, for one block): the columns in
     * groups of 128, per group 32 steps of four columns, one per lane, each step a word per
     * lane for every 32 rows; for n = 192 the last group is 64 columns in 16 steps, lanes 0
     * and 1 taking the first halves of its two words, lanes 2 and 3 the second halves. A
     * spread per round instead: 8 steps of four columns, one per lane, each step the nw words
     * of the spread and then one word of the passing, a word per lane each. By rows
     * (`*_rows`, for lanes of blocks): row-major bytes, except the key map, whose bytes go
     * byte column by byte column (byte q of every row, then byte q + 1). qel_picnic_lowmc.c
     * writes and reads the column forms.
     */
    uint32_t map_rows; /* 32 r + n */
    uint32_t key_words; /* map_rows / 32 rounded up to a multiple of 4 */
    uint32_t *const_map; /* key_words words (bit i at bit 31 - i % 32): what the round constants add */
    uint32_t *key_cols; /* key map, map_rows x k, in key_words words a step */
    uint8_t *key_rows;
    uint32_t *reach_cols; /* per round: 32 x n (the S-box input from w) */
    uint8_t *reach_rows;
    uint32_t *spread_cols; /* per round: n x 32 (an S-box change into w), and its passing */
    uint8_t *spread_rows;
    uint32_t *final_cols; /* n x n (the output from w) */
    uint8_t *final_rows;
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
 * LowMC on one block. trace, when not NULL, receives the S-box input of every round as a word
 * (bit i of the state at bit 31 - i).
 */
void picnic_lowmc_encrypt(const picnic_lowmc *in, const uint8_t *plaintext, const uint8_t *key, uint8_t *ciphertext,
                          uint32_t *trace);

/* ciphertext = LowMC_key(plaintext) at the level; 0, or -1 for an unknown level. */
int LowMCEnc(const uint8_t *plaintext, uint8_t *ciphertext, const uint8_t *key, uint32_t level);

#ifdef __cplusplus
}
#endif

#endif /* QEL_PICNIC_LOWMC_H */
