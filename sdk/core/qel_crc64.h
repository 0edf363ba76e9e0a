/* CRC-64/GO-ISO: reflected, polynomial x^64 + x^4 + x^3 + x + 1, init and final XOR all ones. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Running value after a_len more bytes; no inversions, so updates chain. */
uint64_t crc64_update(uint64_t a_crc, const void *a_data, size_t a_len);
/* The checksum: update from all ones, result inverted. */
uint64_t crc64(const void *a_data, size_t a_len);
/* Self-test against the check value of "123456789"; 0, or -1 (logged). */
int qel_crc64_init(void);

#ifdef __cplusplus
}
#endif
