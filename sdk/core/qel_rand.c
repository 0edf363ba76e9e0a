/*
 * Supplies random bytes to the SDK. randombytes fills a buffer from getrandom, falls back to
 * /dev/urandom opened once per process, and aborts the process when neither source works; a hook
 * set by qel_rand_set_test_source replaces both. Small helpers draw integers and base64 text from
 * it. A separate deterministic generator, qel_prng_init followed by qel_prng_gen, produces
 * 128-byte blocks. qel_pseudo_random_seed and qel_pseudo_random_get share one process-wide state
 * and hand out each block as four 256-bit values.
 */
#include "qel_rand.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include "qel_common.h"
#include "qel_enc_base64.h"
#include "qel_rand_internal.h"

#define LOG_TAG "qel_rand"

static int s_urandom_fd = -1;
static pthread_once_t s_urandom_once = PTHREAD_ONCE_INIT;

static void s_urandom_open(void) { s_urandom_fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC); }

static void s_random_failed(const char *a_why)
{
    fprintf(stderr, "randombytes: no random source: %s\n", a_why);
    abort();
}

static qel_rand_source_fn s_test_source;

void qel_rand_set_test_source(qel_rand_source_fn a_source) { s_test_source = a_source; }

/* Any call that returns gives 0, because a failing source ends the process. A non-positive size
   fills nothing, and an installed test source is used for the whole request. */
int randombytes(void *a_buf, int a_size)
{
    if (a_size <= 0)
        return 0;
    if (s_test_source) {
        s_test_source(a_buf, (size_t)a_size);
        return 0;
    }
    uint8_t *p = a_buf;
    size_t left = (size_t)a_size;
    while (left) {
        /* getrandom may return fewer bytes than asked, so the loop advances the pointer and
           requests the rest. */
        ssize_t n = getrandom(p, left, 0);
        if (n > 0) {
            p += n;
            left -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; /* no getrandom (old kernel, seccomp): fall back to the device */
    }
    if (!left)
        return 0;
    pthread_once(&s_urandom_once, s_urandom_open);
    if (s_urandom_fd < 0)
        s_random_failed("can't open /dev/urandom");
    int failures = 0;
    while (left) {
        ssize_t n = read(s_urandom_fd, p, left);
        if (n > 0) {
            p += n;
            left -= (size_t)n;
        } else if (!(n < 0 && errno == EINTR) && ++failures > 16) {
            s_random_failed("reading /dev/urandom keeps failing");
        }
    }
    return 0;
}

uint32_t random_uint32_t(uint32_t a_n)
{
    /* A zero bound is logged and gives 0 instead of dividing by zero. */
    if (!a_n) {
        log_it_sanity_error();
        return 0;
    }
    uint32_t v;
    randombytes(&v, sizeof(v));
    return v % a_n;
}

uint8_t qel_random_byte(void)
{
    uint8_t v;
    randombytes(&v, 1);
    return v;
}

uint16_t qel_random_uint16(void)
{
    uint16_t v;
    randombytes(&v, sizeof(v));
    return v;
}

int randombase64(void *a_out, size_t a_len)
{
    char *out = a_out;
    /* Each 4 characters come from 3 random bytes. For example, a_len 10 gives q 2 and r 2: 6 bytes
       are encoded as 8 characters, then 3 more bytes are encoded into the scratch buffer and only
       its first 2 characters are copied. */
    size_t q = a_len / 4, r = a_len % 4;
    uint8_t bytes[3 * 64];
    char text[4 * 64];
    /* In chunks through scratch buffers: same characters as encoding in place. */
    while (q) {
        size_t groups = q < 64 ? q : 64;
        randombytes(bytes, (int)(3 * groups));
        qel_enc_base64_encode(bytes, 3 * groups, out, QEL_ENC_BASE64_STANDARD);
        out += 4 * groups;
        q -= groups;
    }
    if (r) {
        randombytes(bytes, 3);
        qel_enc_base64_encode(bytes, 3, text, QEL_ENC_BASE64_STANDARD);
        memcpy(out, text, r);
    }
    return 0;
}

/* ---- the pseudo-random generator: SHISHUA, scalar form ---- */

static const uint64_t c_phi[16] = {
    0x9E3779B97F4A7C15ULL, 0xF39CC0605CEDC834ULL, 0x1082276BF3A27251ULL, 0xF86C6A11D0C18E95ULL,
    0x2767F0B153D27B7FULL, 0x0347045B5BF1827FULL, 0x01886F0928403002ULL, 0xC1D64BA40F335E36ULL,
    0xF06AD7AE9717877EULL, 0x85839D6EFFBD7DC6ULL, 0x64D325D1C5371682ULL, 0xCADD0CCCFDFFBBE1ULL,
    0x626E33B8D04B4331ULL, 0xBBF73C790D94F79DULL, 0x471C4AB3ED3D82A5ULL, 0xFEC507705E4AE6E5ULL,
};

static void s_store64_le(uint8_t *a_out, uint64_t a_v)
{
    for (int i = 0; i < 8; i++)
        a_out[i] = (uint8_t)(a_v >> (8 * i));
}

void qel_prng_gen(qel_prng_state *s, uint8_t *a_buf, size_t a_size)
{
    static const uint64_t c_increment[4] = {7, 5, 3, 1};
    /* Each pass first writes the output left by the previous step, then advances the state. The
       first block after init is therefore init's last output. A non-null buffer must hold a_size
       rounded up to a multiple of 128, while a null buffer only advances the state. */
    for (size_t done = 0; done < a_size; done += 128) {
        if (a_buf)
            for (int j = 0; j < 16; j++)
                s_store64_le(a_buf + done + 8 * j, s->output[j]);
        uint64_t *s0 = s->state, *s1 = s->state + 4, *s2 = s->state + 8, *s3 = s->state + 12;
        for (int k = 0; k < 4; k++) {
            /* Per-lane counters feed state words 4..7 and 12..15 and then grow by 7, 5, 3 and 1. */
            s1[k] += s->counter[k];
            s3[k] += s->counter[k];
            s->counter[k] += c_increment[k];
        }
        uint64_t u0[4], u1[4], u2[4], u3[4], t0[4], t1[4], t2[4], t3[4];
        for (int k = 0; k < 4; k++) {
            u0[k] = s0[k] >> 1;
            u1[k] = s1[k] >> 3;
            u2[k] = s2[k] >> 1;
            u3[k] = s3[k] >> 3;
            /* 256-bit rotations by 32-bit words: lane word k takes word (k+5)%8 or (k+3)%8. */
            t0[k] = (s0[(k + 2) % 4] >> 32) | (s0[(k + 3) % 4] << 32);
            t1[k] = (s1[(k + 1) % 4] >> 32) | (s1[(k + 2) % 4] << 32);
            t2[k] = (s2[(k + 2) % 4] >> 32) | (s2[(k + 3) % 4] << 32);
            t3[k] = (s3[(k + 1) % 4] >> 32) | (s3[(k + 2) % 4] << 32);
        }
        for (int k = 0; k < 4; k++) {
            s0[k] = t0[k] + u0[k];
            s1[k] = t1[k] + u1[k];
            s2[k] = t2[k] + u2[k];
            s3[k] = t3[k] + u3[k];
        }
        for (int k = 0; k < 4; k++) {
            s->output[k] = u0[k] ^ t1[k];
            s->output[4 + k] = u2[k] ^ t3[k];
            s->output[8 + k] = s0[k] ^ s3[k];
            s->output[12 + k] = s2[k] ^ s1[k];
        }
    }
}

void qel_prng_init(qel_prng_state *s, const uint64_t a_seed[4])
{
    memset(s, 0, sizeof(*s));
    /* The seed words go only into the even slots; the odd slots keep the bare constants. */
    static const int c_seed_index[16] = {0, -1, 1, -1, 2, -1, 3, -1, 2, -1, 3, -1, 0, -1, 1, -1};
    for (int i = 0; i < 16; i++)
        s->state[i] = c_phi[i] ^ (c_seed_index[i] >= 0 ? a_seed[c_seed_index[i]] : 0);
    /* Thirteen mixing rounds copy the output back into the state with its lanes reversed, so lane
       0 takes output words 12..15. */
    for (int round = 0; round < 13; round++) {
        qel_prng_gen(s, NULL, 128);
        for (int lane = 0; lane < 4; lane++)
            memcpy(s->state + 4 * lane, s->output + 4 * (3 - lane), 4 * sizeof(uint64_t));
    }
}

static qel_prng_state s_shishua_state;
static uint8_t s_shishua_out[128];
static atomic_uint_fast8_t s_shishua_idx;

void qel_pseudo_random_seed(uint256_t a_seed)
{
    uint64_t seed[4]; /* the value's four words in memory order */
    /* Following the header layout, the words are hi.lo, hi.hi, lo.lo, lo.hi. */
    memcpy(seed, &a_seed, sizeof(seed));
    qel_prng_init(&s_shishua_state, seed);
    atomic_store(&s_shishua_idx, 0);
}

uint256_t qel_pseudo_random_get(uint256_t a_max, uint256_t *a_raw)
{
    /* The counter wraps at a multiple of 4, so idx cycles 0..3; slot 0 triggers a fresh 128-byte
       block. A call uses up a slot even when a_max is zero. */
    unsigned idx = (unsigned)atomic_fetch_add(&s_shishua_idx, 1) & 3u;
    if (idx == 0)
        qel_prng_gen(&s_shishua_state, s_shishua_out, sizeof(s_shishua_out));
    if (IS_ZERO_256(a_max))
        return uint256_0;
    uint256_t raw;
    memcpy(&raw, s_shishua_out + 32 * idx, sizeof(raw));
    if (a_raw)
        *a_raw = raw;
    /* A raw value within 0..a_max is returned as is; otherwise it is reduced modulo a_max+1. The
       maximum is excluded because adding one to it overflows. Example: a_max 9 and raw 25 give
       modulus 10 and a result of 5. */
    if (EQUAL_256(a_max, uint256_max) || compare256(raw, a_max) <= 0)
        return raw;
    uint256_t modulus, rem = uint256_0;
    SUM_256_256(a_max, uint256_1, &modulus);
    DIV_256(raw, modulus, NULL, &rem);
    return rem;
}
