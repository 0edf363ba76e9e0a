/*
 * Kyber-512 (round 3): the key encapsulation under its reference entry points.
 * pk 800, sk 1632, ct 768 and shared secret 32 bytes; randomness from randombytes().
 */
#ifndef KYBER512_REF_H
#define KYBER512_REF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KYBER512_PUBLICKEYBYTES 800
#define KYBER512_SECRETKEYBYTES 1632
#define KYBER512_CIPHERTEXTBYTES 768
#define KYBER512_BYTES 32

/* 0, or -1 when the random source fails. */
int pqcrystals_kyber512_ref_keypair(uint8_t *pk, uint8_t *sk);
int pqcrystals_kyber512_ref_enc(uint8_t *ct, uint8_t *ss, const uint8_t *pk);
/* Always 0: a forged ciphertext yields a pseudo-random secret (implicit rejection). */
int pqcrystals_kyber512_ref_dec(uint8_t *ss, const uint8_t *ct, const uint8_t *sk);

#ifdef __cplusplus
}
#endif

#endif /* KYBER512_REF_H */
