/*
 * AES-256 for IAES on OpenSSL's EVP layer. The block functions keep the word-oriented
 * interface of the original core so their callers see the same contract.
 */
#include <pthread.h>
#include <string.h>

#include "iaes256_cbc_cernal.h"

/* s_fetch runs once per process through this guard, so both getters see the two pointers set
   together before either returns. */
static pthread_once_t s_fetch_once = PTHREAD_ONCE_INIT;
/* Kept for the life of the process and never freed; NULL when the fetch failed, which s_run turns
   into -1. */
static EVP_CIPHER *s_cbc;
static EVP_CIPHER *s_ecb;

/* Explicit fetches avoid a provider look-up on every message. */
static void s_fetch(void)
{
    s_cbc = EVP_CIPHER_fetch(NULL, "AES-256-CBC", NULL);
    s_ecb = EVP_CIPHER_fetch(NULL, "AES-256-ECB", NULL);
}

const EVP_CIPHER *iaes256_cbc_cipher(void)
{
    pthread_once(&s_fetch_once, s_fetch);
    return s_cbc;
}

const EVP_CIPHER *iaes256_ecb_cipher(void)
{
    pthread_once(&s_fetch_once, s_fetch);
    return s_ecb;
}

/* Each word goes out big-endian: 0x01020304 becomes the bytes 01 02 03 04. */
static void s_words_to_bytes(const uint32_t words[8], uint8_t key[32])
{
    for (size_t i = 0; i < 8; i++) {
        key[4 * i] = (uint8_t)(words[i] >> 24);
        key[4 * i + 1] = (uint8_t)(words[i] >> 16);
        key[4 * i + 2] = (uint8_t)(words[i] >> 8);
        key[4 * i + 3] = (uint8_t)words[i];
    }
}

/* One pass of the cipher over whole blocks, padding off. */
static int s_run(const EVP_CIPHER *cipher, int encrypt, const uint8_t key[32], const uint8_t *iv, const uint8_t *in,
                 uint8_t *out, size_t length)
{
    int ret = -1, n = 0;
    /* Refusing lengths past INT32_MAX keeps the (int) cast for EVP_CipherUpdate from losing bits. */
    if (!cipher || length > (size_t)INT32_MAX)
        return -1;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return -1;
    if (EVP_CipherInit_ex2(ctx, cipher, key, iv, encrypt, NULL) != 1)
        goto out;
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    /* No final call follows: with padding off and whole blocks, update emits every byte, so n
       equals length. A partial block would stay buffered, leave n short and give -1. Zero length
       skips the update, leaves n at 0 and succeeds. */
    if (length && EVP_CipherUpdate(ctx, out, &n, in, (int)length) != 1)
        goto out;
    ret = (size_t)n == length ? 0 : -1;
out:
    EVP_CIPHER_CTX_free(ctx);
    return ret;
}

int AES256_enc_cernelT(const uint8_t in[16], uint8_t out[16], const uint32_t key_words[8])
{
    uint8_t key[32];
    s_words_to_bytes(key_words, key);
    /* ECB with no IV on a single block is the raw AES block function. */
    int ret = s_run(iaes256_ecb_cipher(), 1, key, NULL, in, out, 16);
    memset(key, 0, sizeof(key));
    return ret;
}

/* OpenSSL expands the round keys itself; the schedule carries the key words it starts from. */
void Key_Shedule_for_decrypT(const uint32_t key_words[8], uint32_t schedule[IAES_DEC_SCHEDULE_WORDS])
{
    /* AES256_dec_cernelT reads only the first eight words; the other 52 are zeroed. */
    memset(schedule, 0, IAES_DEC_SCHEDULE_WORDS * sizeof(uint32_t));
    memcpy(schedule, key_words, 8 * sizeof(uint32_t));
}

int AES256_dec_cernelT(const uint8_t in[16], uint8_t out[16], const uint32_t schedule[IAES_DEC_SCHEDULE_WORDS])
{
    uint8_t key[32];
    s_words_to_bytes(schedule, key);
    int ret = s_run(iaes256_ecb_cipher(), 0, key, NULL, in, out, 16);
    memset(key, 0, sizeof(key));
    return ret;
}

void swap_endian(uint32_t *words, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        uint32_t w = words[i];
        /* For example, 0x11223344 becomes 0x44332211. */
        words[i] = (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
    }
}

size_t IAES_256_CBC_encrypt(const uint8_t *in, uint8_t *out, const uint8_t iv[16], size_t length, const uint8_t key[32])
{
    /* Only whole blocks go through: length 35 runs 32 bytes, leaves the last 3 of out as they
       were, and still returns 35. */
    if (s_run(iaes256_cbc_cipher(), 1, key, iv, in, out, length - length % 16))
        return 0;
    return length;
}

size_t IAES_256_CBC_decrypt(const uint8_t *in, uint8_t *out, const uint8_t iv[16], size_t length, const uint8_t key[32])
{
    if (s_run(iaes256_cbc_cipher(), 0, key, iv, in, out, length - length % 16))
        return 0;
    return length;
}

/* n = 14 gives 16 * (0 + 1) = 16; n = 15 gives 16 * (1 + 1) = 32; n = 31 gives 48. */
size_t iaes_calc_block128_size(size_t n) { return 16 * ((n + 1) / 16 + 1); }
