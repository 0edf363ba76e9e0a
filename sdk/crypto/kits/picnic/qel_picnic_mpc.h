/*
 * The simulated parties of Picnic's proofs (qel_picnic.c), run for up to 128 repetitions at
 * once. Each bit of a party's state is a word per 64 repetitions (bit t for repetition t), so
 * a gate or a matrix row is one operation for all of them; the views go in and come out in
 * the byte layout of the proofs.
 *
 * Two parties are simulated in full, linearly, through LowMC's derived maps
 * (qel_picnic_lowmc.h). When signing, the third party's shares are the real encryption's
 * values minus the other two (the shares always add up to them), so only its gates are
 * worked out; when verifying, the second party's gate outputs come from the proof.
 */
#ifndef QEL_PICNIC_MPC_H
#define QEL_PICNIC_MPC_H

#include <stddef.h>
#include <stdint.h>

#include "qel_picnic_lowmc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PICNIC_MPC_BATCH 128
/* A party's communicated bits: ceil(30 x 38 / 8) = 143 bytes at most, kept in whole words. */
#define PICNIC_MPC_COMM_BYTES 144

/* One party's view of one repetition. */
typedef struct picnic_view {
    uint8_t input[PICNIC_LOWMC_MAX_BYTES]; /* its share of the key */
    uint8_t comm[PICNIC_MPC_COMM_BYTES]; /* its AND gate outputs, bit 3 s + g of round i at 30 i + 3 s + g */
    uint8_t output[PICNIC_LOWMC_MAX_BYTES]; /* its share of the ciphertext */
} picnic_view;

/*
 * A batch: repetition t (t < count) of simulated party s (s = 0, 1) has its view at
 * view[s] + t * view_stride and its random bits (PICNIC_MPC_COMM_BYTES readable) at
 * tape[s] + t * tape_stride.
 * - Signing (`third` set): the parties are 0, 1 and 2; party 2's view at third +
 *   t * view_stride (its input is not read) and tape at tape[2] + t * tape_stride; `real`
 *   holds the real encryption's S-box inputs, a word per round (picnic_lowmc_encrypt's trace).
 *   The comm of all three and the outputs of parties 0 and 1 are written.
 * - Verifying (`third` NULL): the comm of party 1 is read, that of party 0 written, and the
 *   outputs of both.
 * constant[s][h] has bit t set for repetition 64 h + t when party s of it is party 0 of the
 * protocol, which adds the plaintext and the round constants.
 */
typedef struct picnic_mpc_job {
    uint32_t count;
    picnic_view *view[2];
    picnic_view *third;
    size_t view_stride;
    const uint8_t *tape[3];
    size_t tape_stride;
    const uint32_t *real;
    const uint8_t *plaintext;
    uint64_t constant[2][2];
} picnic_mpc_job;

typedef struct picnic_mpc_work picnic_mpc_work;

/* A work area for batches of an instance; NULL without memory. Release with picnic_mpc_work_free. */
picnic_mpc_work *picnic_mpc_work_new(const picnic_lowmc *in);

/* Wipes (it holds key shares) and frees a work area; NULL is ignored. */
void picnic_mpc_work_free(picnic_mpc_work *work);

/* Simulates the parties of a batch (see picnic_mpc_job). */
void picnic_mpc_run(picnic_mpc_work *work, const picnic_mpc_job *job);

#ifdef __cplusplus
}
#endif

#endif /* QEL_PICNIC_MPC_H */
