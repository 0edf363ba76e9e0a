/*
 * Makes identifiers and nonces by hashing a small seed with qel_shake128. Each seed mixes values
 * from qel_rand, the current time and a process-wide atomic counter; the hex helpers turn a
 * 128-bit id into a "0x"-prefixed text of 32 hex digits and back.
 */
#include "qel_uuid.h"

#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "qel_common.h"
#include "qel_keccak.h"
#include "qel_math_convert.h"
#include "qel_rand.h"

static _Atomic uint32_t s_global_counter;

static void s_seed128(uint32_t a_seed[4])
{
    a_seed[0] = random_uint32_t(0xFFFFFFFF);
    a_seed[1] = (uint32_t)time(NULL);
    /* The atomic counter changes on every call in the process, so two calls within one second
       still hash different seeds. */
    a_seed[2] = (uint32_t)atomic_fetch_add(&s_global_counter, 1);
    a_seed[3] = random_uint32_t(0xFFFFFFFF);
}

uint64_t qel_uuid_generate_uint64(void)
{
    uint16_t seed[4] = {
        qel_random_uint16(),
        (uint16_t)time(NULL),
        (uint16_t)atomic_fetch_add(&s_global_counter, 1),
        qel_random_uint16(),
    };
    uint64_t id;
    qel_shake128(&id, sizeof(id), seed, sizeof(seed));
    return id;
}

qel_guuid_t qel_uuid_generate_uint128(void)
{
    uint32_t seed[4];
    s_seed128(seed);
    uint8_t out[16];
    qel_shake128(out, sizeof(out), seed, sizeof(seed));
    qel_guuid_t id;
    memcpy(&id, out, sizeof(id));
    return id;
}

void qel_uuid_generate_nonce(void *a_out, size_t a_size)
{
    if (!a_out || !a_size)
        return;
    uint32_t seed[4];
    s_seed128(seed);
    qel_shake128(a_out, a_size, seed, sizeof(seed));
}

const char *qel_guuid_to_hex_str(qel_guuid_t a_id)
{
    /* Thread-local, so each later call in the same thread overwrites the returned text; 35 bytes
       hold "0x", 32 digits and the terminator. */
    static _Thread_local char s_buf[35];
    snprintf(s_buf, sizeof(s_buf), "0x%016llX%016llX", (unsigned long long)a_id.first, (unsigned long long)a_id.second);
    return s_buf;
}

qel_guuid_t qel_guuid_from_hex_str(const char *a_text, bool *a_ok)
{
    qel_guuid_t id = {0, 0};
    bool ok = false;
    /* strnlen capped at 35 confirms exactly 34 characters without scanning further. */
    if (a_text && strnlen(a_text, 35) == 34 && a_text[0] == '0' && a_text[1] == 'x' &&
        qel_is_hex_string(a_text + 2, 32) == 0) {
        /* The last 16 digits are copied behind their own "0x" so they parse as a separate 64-bit
           word. */
        char second[19] = "0x";
        memcpy(second + 2, a_text + 18, 16);
        second[18] = '\0';
        uint64_t a = 0, b = 0;
        if (qel_id_uint64_parse(a_text, &a) == 0 && qel_id_uint64_parse(second, &b) == 0) {
            id.first = a;
            id.second = b;
            ok = true;
        }
    }
    /* On any failure the id keeps its initial zero words and *a_ok is false. */
    if (a_ok)
        *a_ok = ok;
    return id;
}
