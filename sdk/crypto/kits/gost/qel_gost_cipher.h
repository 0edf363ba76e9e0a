/*
 * The GOST R 34.12-2015 block ciphers, Magma (64-bit block) and Kuznyechik (128-bit
 * block), both with 32-byte keys, and the OFB mode of GOST R 34.13-2015.
 *
 * Keys, blocks and IVs are byte strings in the order the standards print them (the first
 * printed byte first in memory). Only encryption is needed: OFB never runs a block backwards.
 */
#ifndef QEL_GOST_CIPHER_H
#define QEL_GOST_CIPHER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_GOST_KEY_SIZE 32
#define QEL_MAGMA_BLOCK 8
#define QEL_KUZN_BLOCK 16

typedef struct qel_magma_ctx {
    uint32_t k[8];
} qel_magma_ctx;

typedef struct qel_kuzn_ctx {
    uint8_t k[10][16];
} qel_kuzn_ctx;

void qel_gost_magma_set_key(qel_magma_ctx *ctx, const uint8_t key[QEL_GOST_KEY_SIZE]);
void qel_gost_magma_encrypt(const qel_magma_ctx *ctx, const uint8_t in[QEL_MAGMA_BLOCK], uint8_t out[QEL_MAGMA_BLOCK]);
void qel_gost_kuzn_set_key(qel_kuzn_ctx *ctx, const uint8_t key[QEL_GOST_KEY_SIZE]);
void qel_gost_kuzn_encrypt(const qel_kuzn_ctx *ctx, const uint8_t in[QEL_KUZN_BLOCK], uint8_t out[QEL_KUZN_BLOCK]);

typedef void (*qel_gost_block_fn)(const void *ctx, const uint8_t *in, uint8_t *out);

/*
 * OFB with a register of iv_size bytes (a multiple of block, at most 4 blocks) and
 * output width of one block: each step encrypts the register's first block, XORs the
 * result into the data and shifts it in at the register's end. -1 for a bad register size.
 */
int qel_gost_ofb(qel_gost_block_fn encrypt, const void *ctx, size_t block, const uint8_t *iv, size_t iv_size,
                 const uint8_t *in, uint8_t *out, size_t size);

/* Block functions in the shape qel_gost_ofb takes. */
void qel_gost_magma_block(const void *ctx, const uint8_t *in, uint8_t *out);
void qel_gost_kuzn_block(const void *ctx, const uint8_t *in, uint8_t *out);

#ifdef __cplusplus
}
#endif

#endif /* QEL_GOST_CIPHER_H */
