/* Identifiers and nonces: 64- and 128-bit ids hashed from randomness, time and a counter,
 * and the text form of a 128-bit id. Unique, not secret: use randombytes() for keys. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_guuid {
    uint64_t first;
    uint64_t second;
} qel_guuid_t;

uint64_t qel_uuid_generate_uint64(void);
qel_guuid_t qel_uuid_generate_uint128(void);
/* Fills a_size bytes; nothing for a null buffer or size 0. */
void qel_uuid_generate_nonce(void *a_out, size_t a_size);

/* "0x" and 32 upper-case hex digits, first half first, in the thread's buffer. */
const char *qel_guuid_to_hex_str(qel_guuid_t a_id);
/* Exactly "0x" and 32 hex digits; zero and *a_ok false otherwise. */
qel_guuid_t qel_guuid_from_hex_str(const char *a_text, bool *a_ok);

#ifdef __cplusplus
}
#endif
