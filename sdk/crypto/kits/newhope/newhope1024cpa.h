/*
 * NewHope1024-CPA-KEM (as submitted to NIST rounds 1 and 2, without the later
 * domain-separation bytes) under its reference entry points.
 * pk 1824, sk 1792, ct 2176 and shared secret 32 bytes; randomness from randombytes().
 */
#ifndef NEWHOPE1024CPA_H
#define NEWHOPE1024CPA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NEWHOPE1024CPA_PUBLICKEYBYTES 1824
#define NEWHOPE1024CPA_SECRETKEYBYTES 1792
#define NEWHOPE1024CPA_CIPHERTEXTBYTES 2176
#define NEWHOPE1024CPA_BYTES 32

/* The key pair (the KEM's key generation): 0, or -1 when the random source fails. */
int cpapke_keypair(unsigned char *pk, unsigned char *sk);
int crypto_kem_enc(unsigned char *ct, unsigned char *ss, const unsigned char *pk);
/* Always 0: the scheme has no failure to report. */
int crypto_kem_dec(unsigned char *ss, const unsigned char *ct, const unsigned char *sk);

#ifdef __cplusplus
}
#endif

#endif /* NEWHOPE1024CPA_H */
