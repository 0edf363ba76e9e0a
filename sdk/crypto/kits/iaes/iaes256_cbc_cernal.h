/*
 * AES-256 block and whole-block CBC for IAES, over OpenSSL's AES (constant time, and
 * hardware-accelerated where the CPU has it).
 *
 * Key words are the 32 key bytes read as eight big-endian 32-bit words; blocks are
 * plain bytes in FIPS-197 order.
 */
#ifndef IAES256_CBC_CERNAL_H
#define IAES256_CBC_CERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <openssl/evp.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What Key_Shedule_for_decrypT prepares for AES256_dec_cernelT. */
#define IAES_DEC_SCHEDULE_WORDS 60

/* Encrypts one 16-byte block. Returns 0, or -1 when the cipher is not available. */
int AES256_enc_cernelT(const uint8_t in[16], uint8_t out[16], const uint32_t key_words[8]);
/* Prepares the decryption schedule from the same eight key words. */
void Key_Shedule_for_decrypT(const uint32_t key_words[8], uint32_t schedule[IAES_DEC_SCHEDULE_WORDS]);
/* Decrypts one block. Returns 0, or -1 when the cipher is not available. */
int AES256_dec_cernelT(const uint8_t in[16], uint8_t out[16], const uint32_t schedule[IAES_DEC_SCHEDULE_WORDS]);
/* Reverses the byte order of each of count words in place. */
void swap_endian(uint32_t *words, size_t count);

/*
 * CBC over the whole 16-byte blocks of length from iv (no padding, iv and key unchanged;
 * a ragged tail is left alone). Return length, or 0 on failure.
 */
size_t IAES_256_CBC_encrypt(const uint8_t *in, uint8_t *out, const uint8_t iv[16], size_t length,
                            const uint8_t key[32]);
size_t IAES_256_CBC_decrypt(const uint8_t *in, uint8_t *out, const uint8_t iv[16], size_t length,
                            const uint8_t key[32]);

/* 16 * ((n + 1) / 16 + 1). */
size_t iaes_calc_block128_size(size_t n);

/*
 * AES-256-CBC and AES-256-ECB, fetched once per process and shared by all threads; NULL
 * when the crypto library cannot provide them. Never freed by callers.
 */
const EVP_CIPHER *iaes256_cbc_cipher(void);
const EVP_CIPHER *iaes256_ecb_cipher(void);

#ifdef __cplusplus
}
#endif

#endif /* IAES256_CBC_CERNAL_H */
