/*
 * Picnic (first published round): ZKB++ over LowMC with three simulated parties.
 *
 * Per repetition the signer splits the LowMC key into three shares (two from the parties'
 * seeds, the third the XOR of the key and those two), runs LowMC on the shares, the AND gates
 * with random bits from each party's tape, and commits to each party's view. The challenge
 * (a trit per repetition) opens two of the three views; the verifier replays the two opened
 * parties and derives the third output share from the public ciphertext. The parties are
 * simulated 128 repetitions at a time (qel_picnic_mpc.c).
 *
 * Hash inputs, tapes and the byte layout follow the published description exactly (one
 * prefix byte per hash use, SHAKE-128 at L1 and SHAKE-256 above), so signatures are those of
 * the published answer files.
 *
 * No branch or address depends on the key or the views; the key check's outcome, the
 * challenge and the opened proofs are public, and each is marked so for the constant-time
 * test where it becomes so (QEL_CT_PUBLIC).
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel_ct_internal.h"
#include "qel_enc_sig_internal.h"
#include "qel_keccak.h"
#include "qel_picnic.h"
#include "qel_picnic_lowmc.h"
#include "qel_picnic_mpc.h"
#include "qel_rand.h"

#define MAX_AND_BYTES ((PICNIC_LOWMC_SBOX_BITS * PICNIC_LOWMC_MAX_ROUNDS + 7) / 8)
#define TAPE_STRIDE PICNIC_MPC_COMM_BYTES /* a party's random bits in a batch */
#define MAX_DIGEST 64
#define MAX_G (2 * PICNIC_BLOCK_BYTES + MAX_AND_BYTES)
#define MAX_CHALLENGE_BYTES 110 /* L5: ceil(2 * 438 / 8) */

/* Hash prefixes: commitment, challenge, tape, seed digest for commitments, for Unruh's G. */
enum { PREFIX_NONE = -1, PREFIX_COMMIT = 0, PREFIX_CHALLENGE = 1, PREFIX_TAPE = 2, PREFIX_SEED = 4, PREFIX_G = 5 };

/* What a signature carries per repetition. */
typedef struct s_proof {
    uint8_t seed1[PICNIC_BLOCK_BYTES], seed2[PICNIC_BLOCK_BYTES];
    uint8_t input_share[PICNIC_BLOCK_BYTES]; /* only with a challenge of 1 or 2 */
    uint8_t comm[MAX_AND_BYTES];
    uint8_t commitment[MAX_DIGEST];
    uint8_t g[MAX_G]; /* Unruh only */
} s_proof;

struct picnic_signature {
    uint32_t set;
    uint8_t challenge[MAX_CHALLENGE_BYTES];
    s_proof *proofs;
};

static const struct {
    uint32_t level, lowmc_rounds, mpc_rounds, digest;
} s_sets[PICNIC_SETS] = {{0, 20, 219, 32}, {0, 20, 219, 32}, {1, 30, 329, 48},
                         {1, 30, 329, 48}, {2, 38, 438, 64}, {2, 38, 438, 64}};

static uint32_t s_num_bytes(uint32_t bits) { return (bits + 7) / 8; }

int picnic_get_param_set(uint32_t set, picnic_params *params)
{
    if (set < 1 || set > PICNIC_SETS || !params) {
        fprintf(stderr, "%s: Unsupported Picnic parameter set (%d). \n", __func__, (int)set);
        return -1;
    }
    picnic_params *p = params;
    memset(p, 0, sizeof(*p));
    p->set = set;
    p->level = s_sets[set - 1].level;
    p->state_bytes = 16 + 8 * p->level;
    p->lowmc_rounds = s_sets[set - 1].lowmc_rounds;
    p->mpc_rounds = s_sets[set - 1].mpc_rounds;
    p->digest_bytes = s_sets[set - 1].digest;
    p->and_bytes = s_num_bytes(PICNIC_LOWMC_SBOX_BITS * p->lowmc_rounds);
    p->challenge_bytes = s_num_bytes(2 * p->mpc_rounds);
    p->unruh = set % 2 == 0;
    p->g_without = p->state_bytes + p->and_bytes;
    p->g_with = p->g_without + p->state_bytes;
    size_t per_round = p->digest_bytes + p->state_bytes + 2 * p->state_bytes + p->and_bytes;
    if (p->unruh)
        per_round += p->g_without;
    p->max_signature = p->challenge_bytes + (size_t)p->mpc_rounds * per_round;
    return 0;
}

size_t picnic_signature_size(uint32_t set)
{
    picnic_params p;
    if (set < 1 || set > PICNIC_SETS)
        set = PICNIC_SETS;
    picnic_get_param_set(set, &p);
    return p.max_signature;
}

/* Fresh SHAKE-128 and SHAKE-256 sponges: a signature takes thousands of hashes, and a copy
 * of one is quicker than setting one up. */
static qel_keccak_sponge s_fresh[2];
static pthread_once_t s_fresh_once = PTHREAD_ONCE_INIT;

static void s_fresh_init(void)
{
    qel_keccak_init(&s_fresh[0], QEL_SHAKE128_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_init(&s_fresh[1], QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
}

static void s_hash_init(qel_keccak_sponge *h, const picnic_params *p, int prefix)
{
    pthread_once(&s_fresh_once, s_fresh_init);
    *h = s_fresh[p->level != 0];
    if (prefix != PREFIX_NONE) {
        uint8_t b = (uint8_t)prefix;
        qel_keccak_absorb(h, &b, 1);
    }
}

/* H(prefix || data) to the digest length; data is a seed or a digest. */
static void s_digest(uint8_t *out, int prefix, const uint8_t *data, size_t len, const picnic_params *p)
{
    uint8_t buf[1 + MAX_DIGEST];
    qel_keccak_sponge h;
    buf[0] = (uint8_t)prefix;
    memcpy(buf + 1, data, len);
    s_hash_init(&h, p, PREFIX_NONE);
    qel_keccak_absorb(&h, buf, len + 1);
    qel_keccak_squeeze(&h, out, p->digest_bytes);
}

/*
 * A party's random stream, H(H(02 || seed)): its first len1 bytes to out1 (the input share
 * of parties 0 and 1; none for party 2), the next len2 to out2 (the AND gates' bits).
 */
static void s_tape(uint8_t *out1, size_t len1, uint8_t *out2, size_t len2, const uint8_t *seed, const picnic_params *p)
{
    uint8_t d[MAX_DIGEST];
    qel_keccak_sponge h;
    s_digest(d, PREFIX_TAPE, seed, p->state_bytes, p);
    s_hash_init(&h, p, PREFIX_NONE);
    qel_keccak_absorb(&h, d, p->digest_bytes);
    if (len1)
        qel_keccak_squeeze(&h, out1, len1);
    qel_keccak_squeeze(&h, out2, len2);
}

static void s_absorb_u16(qel_keccak_sponge *h, uint32_t v)
{
    uint8_t le[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    qel_keccak_absorb(h, le, 2);
}

/* Appends n bytes at *at. */
static void s_put(uint8_t **at, const void *data, size_t n)
{
    memcpy(*at, data, n);
    *at += n;
}

/* H(00 || H(04 || seed) || input || comm || output). */
static void s_commit(const uint8_t *seed, const picnic_view *v, uint8_t *out, const picnic_params *p)
{
    uint8_t buf[1 + MAX_DIGEST + 2 * PICNIC_BLOCK_BYTES + MAX_AND_BYTES], *at = buf + 1 + p->digest_bytes;
    qel_keccak_sponge h;
    buf[0] = PREFIX_COMMIT;
    s_digest(buf + 1, PREFIX_SEED, seed, p->state_bytes, p);
    s_put(&at, v->input, p->state_bytes);
    s_put(&at, v->comm, p->and_bytes);
    s_put(&at, v->output, p->state_bytes);
    s_hash_init(&h, p, PREFIX_NONE);
    qel_keccak_absorb(&h, buf, (size_t)(at - buf));
    qel_keccak_squeeze(&h, out, p->digest_bytes);
}

static uint32_t s_g_len(uint32_t party, const picnic_params *p) { return party == 2 ? p->g_with : p->g_without; }

/* Unruh's G of a party: its view (the input share only for party 2) under H(05 || seed). */
static void s_g(uint32_t party, const uint8_t *seed, const picnic_view *v, uint8_t *out, const picnic_params *p)
{
    uint8_t buf[MAX_DIGEST + PICNIC_BLOCK_BYTES + MAX_AND_BYTES + 2], *at = buf + p->digest_bytes;
    qel_keccak_sponge h;
    uint32_t len = s_g_len(party, p);
    s_digest(buf, PREFIX_G, seed, p->state_bytes, p);
    if (party == 2)
        s_put(&at, v->input, p->state_bytes);
    s_put(&at, v->comm, p->and_bytes);
    *at++ = (uint8_t)len;
    *at++ = (uint8_t)(len >> 8);
    s_hash_init(&h, p, PREFIX_NONE);
    qel_keccak_absorb(&h, buf, (size_t)(at - buf));
    qel_keccak_squeeze(&h, out, len);
}

static uint8_t s_get_challenge(const uint8_t *bits, uint32_t t)
{
    return (uint8_t)(picnic_bit(bits, 2 * t + 1) << 1 | picnic_bit(bits, 2 * t));
}

static void s_set_challenge(uint8_t *bits, uint32_t t, uint8_t e)
{
    picnic_set_bit(bits, 2 * t, e & 1);
    picnic_set_bit(bits, 2 * t + 1, e >> 1);
}

/*
 * The trits from H(01 || output shares || commitments || [G values] || C || p || message),
 * two bits at a time, 3 skipped, rehashing the digest when it runs out. The arrays hold
 * T x 3 entries, repetition-major; G values at a stride of MAX_G.
 */
static void s_challenge(uint8_t *bits, const uint8_t *outs, const uint8_t *coms, const uint8_t *gs,
                        const uint8_t *ciphertext, const uint8_t *plaintext, const uint8_t *msg, size_t msg_len,
                        const picnic_params *p)
{
    uint32_t T = p->mpc_rounds;
    uint8_t d[MAX_DIGEST];
    qel_keccak_sponge h;
    memset(bits, 0, p->challenge_bytes);
    s_hash_init(&h, p, PREFIX_CHALLENGE);
    qel_keccak_absorb(&h, outs, (size_t)T * 3 * p->state_bytes);
    qel_keccak_absorb(&h, coms, (size_t)T * 3 * p->digest_bytes);
    if (p->unruh)
        for (uint32_t i = 0; i < T * 3; i++)
            qel_keccak_absorb(&h, gs + (size_t)i * MAX_G, s_g_len(i % 3, p));
    qel_keccak_absorb(&h, ciphertext, p->state_bytes);
    qel_keccak_absorb(&h, plaintext, p->state_bytes);
    if (msg_len)
        qel_keccak_absorb(&h, msg, msg_len);
    qel_keccak_squeeze(&h, d, p->digest_bytes);
    uint32_t t = 0;
    for (;;) {
        QEL_CT_PUBLIC(d, p->digest_bytes); /* the signature carries the trits it gives */
        for (uint32_t i = 0; i < p->digest_bytes; i++)
            for (int j = 6; j >= 0; j -= 2) {
                uint8_t e = (d[i] >> j) & 3;
                if (e == 3)
                    continue;
                s_set_challenge(bits, t, e);
                if (++t == T)
                    return;
            }
        uint8_t prev[MAX_DIGEST];
        memcpy(prev, d, p->digest_bytes);
        s_digest(d, PREFIX_CHALLENGE, prev, p->digest_bytes, p);
    }
}

static void s_xor(uint8_t *out, const uint8_t *a, const uint8_t *b, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        out[i] = a[i] ^ b[i];
}

picnic_signature *picnic_allocateSignature(const picnic_params *params)
{
    if (!params || params->set < 1 || params->set > PICNIC_SETS)
        return NULL;
    picnic_signature *sig = calloc(1, sizeof(*sig));
    if (!sig)
        return NULL;
    sig->proofs = calloc(params->mpc_rounds, sizeof(*sig->proofs));
    if (!sig->proofs) {
        free(sig);
        return NULL;
    }
    sig->set = params->set;
    return sig;
}

void picnic_freeSignature(picnic_signature *sig)
{
    if (!sig)
        return;
    free(sig->proofs);
    free(sig);
}

static int s_check_call(const picnic_signature *sig, const uint8_t *ciphertext, const uint8_t *plaintext,
                        const uint8_t *msg, size_t msg_len, const picnic_params *params)
{
    if (!sig || !ciphertext || !plaintext || (!msg && msg_len) || !params || sig->set != params->set ||
        !picnic_lowmc_instance(params->level))
        return -1;
    return 0;
}

int picnic_sign(const uint8_t *key, const uint8_t *ciphertext, const uint8_t *plaintext, const uint8_t *msg,
                size_t msg_len, picnic_signature *sig, const picnic_params *params)
{
    if (!key || s_check_call(sig, ciphertext, plaintext, msg, msg_len, params))
        return -1;
    const picnic_params *p = params;
    const picnic_lowmc *in = picnic_lowmc_instance(p->level);
    uint32_t T = p->mpc_rounds, sb = p->state_bytes, real[PICNIC_LOWMC_MAX_ROUNDS];
    /* One block: the secrets first (views, seeds, random bits), then the hashed values. */
    size_t views_size = (size_t)3 * T * sizeof(picnic_view), seeds_size = (size_t)3 * T * sb;
    size_t tapes_size = (size_t)3 * PICNIC_MPC_BATCH * TAPE_STRIDE, secret_size = views_size + seeds_size + tapes_size;
    size_t outs_size = (size_t)3 * T * sb, coms_size = (size_t)3 * T * p->digest_bytes;
    uint8_t check[PICNIC_BLOCK_BYTES];
    int ret = -1;

    /* The real encryption, whose S-box inputs the third party's shares are derived from. */
    picnic_lowmc_encrypt(in, plaintext, key, check, real);
    uint8_t differ = 0;
    for (uint32_t i = 0; i < sb; i++)
        differ |= check[i] ^ ciphertext[i];
    QEL_CT_PUBLIC(&differ, sizeof(differ)); /* a refusal to sign says only that the key is not the pair's */
    if (differ) {
        qel_sig_wipe(real, sizeof(real));
        return -1; /* the key does not encrypt the plaintext to the ciphertext */
    }
    uint8_t *block = malloc(secret_size + outs_size + coms_size + (p->unruh ? (size_t)3 * T * MAX_G : 0));
    picnic_mpc_work *work = picnic_mpc_work_new(in);
    if (!block || !work)
        goto done;
    picnic_view *views = (picnic_view *)block;
    uint8_t *seeds = block + views_size, *tapes = seeds + seeds_size, *outs = block + secret_size;
    uint8_t *coms = outs + outs_size, *gs = p->unruh ? coms + coms_size : NULL;
    memset(tapes, 0, tapes_size); /* read in whole words, past each party's bits */

    /* Seeds: H(key || message || C || p || state bits as 16 bits LE), 3 T of them. */
    qel_keccak_sponge h;
    s_hash_init(&h, p, PREFIX_NONE);
    qel_keccak_absorb(&h, key, sb);
    if (msg_len)
        qel_keccak_absorb(&h, msg, msg_len);
    qel_keccak_absorb(&h, ciphertext, sb);
    qel_keccak_absorb(&h, plaintext, sb);
    s_absorb_u16(&h, 8 * sb);
    qel_keccak_squeeze(&h, seeds, seeds_size);

    for (uint32_t t0 = 0; t0 < T; t0 += PICNIC_MPC_BATCH) {
        uint32_t count = T - t0 < PICNIC_MPC_BATCH ? T - t0 : PICNIC_MPC_BATCH;
        for (uint32_t t = 0; t < count; t++) {
            picnic_view *v = views + (size_t)3 * (t0 + t);
            const uint8_t *seed = seeds + (size_t)3 * (t0 + t) * sb;
            uint8_t *tape = tapes + (size_t)3 * t * TAPE_STRIDE;
            s_tape(v[0].input, sb, tape, p->and_bytes, seed, p);
            s_tape(v[1].input, sb, tape + TAPE_STRIDE, p->and_bytes, seed + sb, p);
            s_tape(NULL, 0, tape + 2 * TAPE_STRIDE, p->and_bytes, seed + 2 * sb, p);
            s_xor(v[2].input, key, v[0].input, sb);
            s_xor(v[2].input, v[2].input, v[1].input, sb);
        }
        picnic_view *v = views + (size_t)3 * t0;
        picnic_mpc_job job = {.count = count,
                              .view = {v, v + 1},
                              .third = v + 2,
                              .view_stride = 3,
                              .tape = {tapes, tapes + TAPE_STRIDE, tapes + 2 * TAPE_STRIDE},
                              .tape_stride = 3 * TAPE_STRIDE,
                              .real = real,
                              .plaintext = plaintext,
                              .constant = {{~0ull, ~0ull}, {0, 0}}};
        picnic_mpc_run(work, &job);
        for (uint32_t t = t0; t < t0 + count; t++) {
            const uint8_t *seed = seeds + (size_t)3 * t * sb;
            v = views + (size_t)3 * t;
            s_xor(v[2].output, ciphertext, v[0].output, sb);
            s_xor(v[2].output, v[2].output, v[1].output, sb);
            for (uint32_t j = 0; j < 3; j++) {
                memcpy(outs + (size_t)(3 * t + j) * sb, v[j].output, sb);
                s_commit(seed + j * sb, &v[j], coms + (size_t)(3 * t + j) * p->digest_bytes, p);
                if (p->unruh)
                    s_g(j, seed + j * sb, &v[j], gs + (size_t)(3 * t + j) * MAX_G, p);
            }
        }
    }
    s_challenge(sig->challenge, outs, coms, gs, ciphertext, plaintext, msg, msg_len, p);

    for (uint32_t t = 0; t < T; t++) {
        s_proof *pr = &sig->proofs[t];
        uint8_t e = s_get_challenge(sig->challenge, t);
        uint32_t e1 = (e + 1) % 3, e2 = (e + 2) % 3;
        const uint8_t *seed = seeds + (size_t)3 * t * sb;
        memset(pr, 0, sizeof(*pr));
        memcpy(pr->seed1, seed + e * sb, sb);
        memcpy(pr->seed2, seed + e1 * sb, sb);
        if (e != 0)
            memcpy(pr->input_share, views[3 * t + 2].input, sb);
        memcpy(pr->comm, views[3 * t + e1].comm, p->and_bytes);
        memcpy(pr->commitment, coms + (size_t)(3 * t + e2) * p->digest_bytes, p->digest_bytes);
        if (p->unruh)
            memcpy(pr->g, gs + (size_t)(3 * t + e2) * MAX_G, s_g_len(e2, p));
        QEL_CT_PUBLIC(pr, sizeof(*pr)); /* the signature opens these two views */
    }
    ret = 0;
done:
    if (block)
        explicit_bzero(block, secret_size);
    qel_sig_wipe(real, sizeof(real));
    picnic_mpc_work_free(work);
    free(block);
    return ret;
}

int picnic_verify(const picnic_signature *sig, const uint8_t *ciphertext, const uint8_t *plaintext, const uint8_t *msg,
                  size_t msg_len, const picnic_params *params)
{
    if (s_check_call(sig, ciphertext, plaintext, msg, msg_len, params))
        return -1;
    const picnic_params *p = params;
    const picnic_lowmc *in = picnic_lowmc_instance(p->level);
    uint32_t T = p->mpc_rounds, sb = p->state_bytes;
    size_t views_size = (size_t)2 * PICNIC_MPC_BATCH * sizeof(picnic_view);
    size_t tapes_size = (size_t)2 * PICNIC_MPC_BATCH * TAPE_STRIDE;
    size_t outs_size = (size_t)3 * T * sb, coms_size = (size_t)3 * T * p->digest_bytes;
    int ret = -1;
    uint8_t *block = malloc(views_size + tapes_size + outs_size + coms_size + (p->unruh ? (size_t)3 * T * MAX_G : 0));
    picnic_mpc_work *work = picnic_mpc_work_new(in);
    if (!block || !work)
        goto done;
    /* The views and random bits are read in whole words, past what each repetition sets. */
    memset(block, 0, views_size + tapes_size);
    picnic_view *views = (picnic_view *)block;
    uint8_t *tapes = block + views_size, *outs = tapes + tapes_size, *coms = outs + outs_size;
    uint8_t *gs = p->unruh ? coms + coms_size : NULL;

    for (uint32_t t0 = 0; t0 < T; t0 += PICNIC_MPC_BATCH) {
        uint32_t count = T - t0 < PICNIC_MPC_BATCH ? T - t0 : PICNIC_MPC_BATCH;
        picnic_mpc_job job = {.count = count,
                              .view = {views, views + 1},
                              .view_stride = 2,
                              .tape = {tapes, tapes + TAPE_STRIDE},
                              .tape_stride = 2 * TAPE_STRIDE,
                              .plaintext = plaintext};
        for (uint32_t t = 0; t < count; t++) {
            const s_proof *pr = &sig->proofs[t0 + t];
            uint8_t e = s_get_challenge(sig->challenge, t0 + t);
            if (e > 2)
                goto done;
            /* Party 2's input share travels in the signature; the others come from their seeds. */
            picnic_view *v = views + 2 * t;
            const uint8_t *seeds[2] = {pr->seed1, pr->seed2};
            uint32_t party[2] = {e, (e + 1) % 3u};
            for (uint32_t j = 0; j < 2; j++) {
                uint8_t *tape = tapes + (size_t)(2 * t + j) * TAPE_STRIDE;
                if (party[j] == 2) {
                    s_tape(NULL, 0, tape, p->and_bytes, seeds[j], p);
                    memcpy(v[j].input, pr->input_share, sb);
                } else {
                    s_tape(v[j].input, sb, tape, p->and_bytes, seeds[j], p);
                }
                /* The public constants belong to party 0: opened first (e 0) or second (e 2). */
                if (party[j] == 0)
                    job.constant[j][t / 64] |= 1ull << (t % 64);
            }
            memcpy(v[1].comm, pr->comm, p->and_bytes);
        }
        picnic_mpc_run(work, &job);

        for (uint32_t t = 0; t < count; t++) {
            const s_proof *pr = &sig->proofs[t0 + t];
            uint8_t e = s_get_challenge(sig->challenge, t0 + t);
            uint32_t e1 = (e + 1) % 3, e2 = (e + 2) % 3;
            const picnic_view *v = views + 2 * t;
            uint8_t *o = outs + (size_t)3 * (t0 + t) * sb;
            memcpy(o + e * sb, v[0].output, sb);
            memcpy(o + e1 * sb, v[1].output, sb);
            s_xor(o + e2 * sb, v[0].output, v[1].output, sb);
            s_xor(o + e2 * sb, o + e2 * sb, ciphertext, sb);
            uint8_t *c = coms + (size_t)3 * (t0 + t) * p->digest_bytes;
            s_commit(pr->seed1, &v[0], c + e * p->digest_bytes, p);
            s_commit(pr->seed2, &v[1], c + e1 * p->digest_bytes, p);
            memcpy(c + e2 * p->digest_bytes, pr->commitment, p->digest_bytes);
            if (p->unruh) {
                uint8_t *g = gs + (size_t)3 * (t0 + t) * MAX_G;
                s_g(e, pr->seed1, &v[0], g + e * MAX_G, p);
                s_g(e1, pr->seed2, &v[1], g + e1 * MAX_G, p);
                memcpy(g + e2 * MAX_G, pr->g, s_g_len(e2, p));
            }
        }
    }
    uint8_t computed[MAX_CHALLENGE_BYTES];
    s_challenge(computed, outs, coms, gs, ciphertext, plaintext, msg, msg_len, p);
    ret = memcmp(computed, sig->challenge, p->challenge_bytes) ? -1 : 0;
done:
    picnic_mpc_work_free(work);
    free(block);
    return ret;
}

/* Bytes of repetition t in the serialised form, by its challenge. */
static size_t s_round_bytes(uint8_t e, const picnic_params *p)
{
    size_t n = p->digest_bytes + p->and_bytes + 2 * p->state_bytes;
    if (e != 0)
        n += p->state_bytes;
    if (p->unruh)
        n += s_g_len((e + 2) % 3, p);
    return n;
}

/* The signature's length for its challenges; 0 when one of them is 3 or a spare bit is set. */
static size_t s_serialized_size(const uint8_t *bits, const picnic_params *p)
{
    size_t n = p->challenge_bytes;
    for (uint32_t t = 0; t < p->mpc_rounds; t++) {
        uint8_t e = s_get_challenge(bits, t);
        if (e > 2)
            return 0;
        n += s_round_bytes(e, p);
    }
    for (uint32_t b = 2 * p->mpc_rounds; b < 8 * p->challenge_bytes; b++)
        if (picnic_bit(bits, b))
            return 0;
    return n;
}

int picnic_serializeSignature(const picnic_signature *sig, uint8_t *out, size_t out_len, const picnic_params *params)
{
    if (!sig || !out || !params || sig->set != params->set)
        return -1;
    const picnic_params *p = params;
    size_t need = s_serialized_size(sig->challenge, p);
    if (!need || out_len < need)
        return -1;
    uint8_t *at = out;
    memcpy(at, sig->challenge, p->challenge_bytes);
    at += p->challenge_bytes;
    for (uint32_t t = 0; t < p->mpc_rounds; t++) {
        const s_proof *pr = &sig->proofs[t];
        uint8_t e = s_get_challenge(sig->challenge, t);
        memcpy(at, pr->commitment, p->digest_bytes);
        at += p->digest_bytes;
        if (p->unruh) {
            uint32_t len = s_g_len((e + 2) % 3, p);
            memcpy(at, pr->g, len);
            at += len;
        }
        memcpy(at, pr->comm, p->and_bytes);
        at += p->and_bytes;
        memcpy(at, pr->seed1, p->state_bytes);
        at += p->state_bytes;
        memcpy(at, pr->seed2, p->state_bytes);
        at += p->state_bytes;
        if (e != 0) {
            memcpy(at, pr->input_share, p->state_bytes);
            at += p->state_bytes;
        }
    }
    return (int)(at - out);
}

int picnic_deserializeSignature(picnic_signature *sig, const uint8_t *in, size_t in_len, const picnic_params *params)
{
    if (!sig || !in || !params || sig->set != params->set)
        return -1;
    const picnic_params *p = params;
    if (in_len < p->challenge_bytes)
        return -1;
    size_t need = s_serialized_size(in, p);
    if (!need || in_len < need)
        return -1;
    memcpy(sig->challenge, in, p->challenge_bytes);
    const uint8_t *at = in + p->challenge_bytes;
    for (uint32_t t = 0; t < p->mpc_rounds; t++) {
        s_proof *pr = &sig->proofs[t];
        uint8_t e = s_get_challenge(sig->challenge, t);
        memset(pr, 0, sizeof(*pr));
        memcpy(pr->commitment, at, p->digest_bytes);
        at += p->digest_bytes;
        if (p->unruh) {
            uint32_t len = s_g_len((e + 2) % 3, p);
            memcpy(pr->g, at, len);
            at += len;
        }
        memcpy(pr->comm, at, p->and_bytes);
        at += p->and_bytes;
        memcpy(pr->seed1, at, p->state_bytes);
        at += p->state_bytes;
        memcpy(pr->seed2, at, p->state_bytes);
        at += p->state_bytes;
        if (e != 0) {
            memcpy(pr->input_share, at, p->state_bytes);
            at += p->state_bytes;
        }
    }
    return 0;
}

int picnic_keys_gen(uint8_t *priv, uint8_t *pub, uint32_t set, const void *seed, size_t seed_size)
{
    picnic_params p;
    if (!priv || !pub || picnic_get_param_set(set, &p))
        return -1;
    memset(priv, 0, PICNIC_PRIVATE_KEY_BYTES);
    memset(pub, 0, PICNIC_PUBLIC_KEY_BYTES);
    qel_sig_put_u32(pub, set);
    qel_sig_put_u32(priv, set);
    uint8_t *key = priv + PICNIC_PRIV_KEY, *pt = pub + PICNIC_PUB_PLAINTEXT;
    if (seed && seed_size) {
        if (p.state_bytes == 32)
            qel_sha3_256(key, seed, seed_size);
        else
            qel_shake128(key, p.state_bytes, seed, seed_size);
        /* The plaintext from another hash of the seed, so it never follows from the key. */
        qel_keccak_sponge h;
        const uint8_t domain = 1;
        qel_keccak_init(&h, QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
        qel_keccak_absorb(&h, &domain, 1);
        qel_keccak_absorb(&h, seed, seed_size);
        qel_keccak_squeeze(&h, pt, p.state_bytes);
    } else if (randombytes(key, (int)p.state_bytes) || randombytes(pt, (int)p.state_bytes)) {
        qel_sig_wipe(priv, PICNIC_PRIVATE_KEY_BYTES);
        return -1;
    }
    QEL_CT_PUBLIC(pt, p.state_bytes); /* the public key carries the plaintext */
    if (LowMCEnc(pt, pub + PICNIC_PUB_CIPHERTEXT, key, p.level)) {
        qel_sig_wipe(priv, PICNIC_PRIVATE_KEY_BYTES);
        return -1;
    }
    QEL_CT_PUBLIC(pub + PICNIC_PUB_CIPHERTEXT, p.state_bytes);
    memcpy(priv + PICNIC_PRIV_PUBLIC, pub, PICNIC_PUBLIC_KEY_BYTES);
    return 0;
}

int picnic_validate_keypair(const uint8_t *priv, const uint8_t *pub)
{
    if (!priv || !pub)
        return -1;
    uint32_t set = qel_sig_get_u32(priv);
    if (set < 1 || set > PICNIC_SETS || qel_sig_get_u32(pub) != set)
        return -1;
    uint32_t level = s_sets[set - 1].level, sb = 16 + 8 * level;
    uint8_t c[PICNIC_BLOCK_BYTES];
    if (LowMCEnc(pub + PICNIC_PUB_PLAINTEXT, c, priv + PICNIC_PRIV_KEY, level))
        return -1;
    int ret = memcmp(c, pub + PICNIC_PUB_CIPHERTEXT, sb) ? -1 : 0;
    qel_sig_wipe(c, sizeof(c));
    return ret;
}
