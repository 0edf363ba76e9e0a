/*
 * SIG_RINGCT20 (key type 22): linkable ring signatures over Z_q[x]/(x^512 + 1), q = 12289.
 *
 * A signer signs for a ring of wLen public keys (its own at a random position); the key
 * image I = H·S is the same for every signature made with one secret key. Products are
 * real ring products; the lifted values, the responses z and everything hashed live mod
 * 2q, so the challenge enters every step of the chain and a public key does not give its
 * secret away coefficient by coefficient. Responses are packed in 15 bits (960 bytes per
 * polynomial), which makes the bodies 21768, 33288 and 47688 bytes for the three sets.
 *
 * The polynomial helpers keep their historical short names (poly_*); nothing else in the
 * SDK exports those names.
 */
#ifndef QEL_ENC_RINGCT20_H
#define QEL_ENC_RINGCT20_H

#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NEWHOPE_RINGCT20_N 512
#define NEWHOPE_RINGCT20_Q 12289
#define NEWHOPE_RINGCT20_2Q 24578
#define NEWHOPE_RINGCT20_POLYBYTES 896 /* 14 bits per coefficient */
#define RINGCT20_ZPOLYBYTES 960 /* 15 bits per coefficient (values mod 2q) */
#define RINGCT20_PBK_LIST_ENTRY (4 + NEWHOPE_RINGCT20_POLYBYTES)

typedef struct poly_ringct20 {
    uint16_t coeffs[NEWHOPE_RINGCT20_N];
} poly_ringct20;

typedef enum ringct20_kind { MINSEC = 0, MIDSEC = 1, MAXSEC = 2 } ringct20_kind_t;

typedef struct ringct20_param {
    ringct20_kind_t kind;
    uint32_t M; /* m + 1 */
    uint32_t mpoly; /* m */
    uint32_t wLen;
    poly_ringct20 *A; /* m polynomials */
    poly_ringct20 *H; /* m polynomials */
    uint32_t POLY_RINGCT20_SIZE_PACKED;
    uint32_t POLY_RINGCT20_SIZE;
    uint32_t RINGCT20_PBK_SIZE;
    uint32_t RINGCT20_PRK_SIZE;
    uint32_t RINGCT20_SIG_SIZE;
} ringct20_param_t;

typedef struct ringct20_private_key {
    ringct20_kind_t kind;
    uint8_t *data;
} ringct20_private_key_t;

typedef struct ringct20_public_key {
    ringct20_kind_t kind;
    uint8_t *data;
} ringct20_public_key_t;

typedef struct ringct20_signature {
    ringct20_kind_t kind;
    uint8_t *sig_data;
    uint32_t sig_len;
    uint32_t unused; /* 0 after signing */
} ringct20_signature_t;

/* Parameter record of a set; 0, or -1 for a set other than 0, 1 and 2. */
int32_t ringct20_params_init(ringct20_param_t *p, ringct20_kind_t kind);
void ringct20_params_free(ringct20_param_t *p);
/* Signature body and packed private key sizes of a set; 0 for an unknown set. */
uint32_t ringct20_body_size(uint32_t kind);
uint32_t ringct20_private_size(uint32_t kind);

int ringct20_crypto_sign_keypair(ringct20_public_key_t *pbk, ringct20_private_key_t *prk, ringct20_kind_t kind);
int ringct20_crypto_sign_with_pbk_list(ringct20_signature_t *sig, const unsigned char *m, size_t mlen,
                                       const ringct20_private_key_t *prk, const void *list, size_t list_size);
int ringct20_crypto_sign(ringct20_signature_t *sig, const unsigned char *m, size_t mlen,
                         const ringct20_private_key_t *prk);
/* 0 valid, 1 invalid, -1 malformed. */
int ringct20_crypto_sign_open(const unsigned char *m, size_t mlen, const ringct20_signature_t *sig,
                              const ringct20_public_key_t *pbk);
int ringct20_crypto_sign_open_with_pbkList(const unsigned char *m, size_t mlen, const ringct20_signature_t *sig,
                                           const void *list, size_t count);
/* count key pairs of the set as a new list of 900-byte entries; NULL on failure. */
uint8_t *CRUTCH_gen_pbk_list(const ringct20_param_t *p, size_t count, size_t *out_size);

void ringct20_private_and_public_keys_delete(ringct20_private_key_t *prk, ringct20_public_key_t *pbk);
void ringct20_private_key_delete(ringct20_private_key_t *prk);
void ringct20_public_key_delete(ringct20_public_key_t *pbk);
void ringct20_signature_delete(ringct20_signature_t *sig);

/* The algebra. Vectors are arrays of polynomials; all products are ring products. */
void LRCT_SampleKey(poly_ringct20 *S, size_t count);
void LRCT_KeyGen(poly_ringct20 *pk, const poly_ringct20 *A, const poly_ringct20 *S, size_t m);
/* out = (2·X_0, …, 2·X_{m−1}, q·1 − 2·y) mod 2q: out·(S, 1) = q·1 when y = X·S mod q. */
void LRCT_Lift(poly_ringct20 *out, const poly_ringct20 *X, const poly_ringct20 *y, size_t m);
/* r = Σ X_k·Y_k mod 2q. */
void LRCT_MatrixMulPoly(poly_ringct20 *r, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count);
/* out_k = p·X_k mod 2q. */
void LRCT_PolyMultMatrix(poly_ringct20 *out, const poly_ringct20 *p, const poly_ringct20 *X, size_t count);
void LRCT_MatrixAddMatrix(poly_ringct20 *out, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count);
void LRCT_MatrixSubMatrix(poly_ringct20 *out, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count);
/*
 * Challenge: sponge (rate 136, suffix 0x06) over the prefix (ring keys, lifted H, message)
 * and the two 15-bit packed values, squeezed to 896 bytes and read as a polynomial mod q.
 */
void LRCT_Challenge(poly_ringct20 *c, const poly_ringct20 *L, size_t w, const poly_ringct20 *Hhat, size_t M,
                    const unsigned char *msg, size_t msg_len, const poly_ringct20 *v1, const poly_ringct20 *v2);
void LRCT_SigGen(poly_ringct20 *c0, poly_ringct20 *z, const poly_ringct20 *A, const poly_ringct20 *H,
                 const poly_ringct20 *S, const poly_ringct20 *u, size_t m, poly_ringct20 *I, const poly_ringct20 *L,
                 size_t w, size_t pi, const unsigned char *msg, size_t msg_len);
/* 1 valid, 0 invalid. */
int LRCT_SigVer(const poly_ringct20 *c0, const poly_ringct20 *z, const poly_ringct20 *A, const poly_ringct20 *H,
                size_t m, const poly_ringct20 *I, const poly_ringct20 *L, size_t w, const unsigned char *msg,
                size_t msg_len);

/* Polynomial layer. */
uint16_t coeff_freeze(uint16_t x);
uint16_t coeff_freeze2Q(uint16_t x);
void poly_serial(poly_ringct20 *p);
void poly_add_ringct20(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b);
void poly_sub_ringct20(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b);
void poly_constmul(poly_ringct20 *r, const poly_ringct20 *a, uint16_t c);
void poly_init(poly_ringct20 *p);
void poly_setValue(poly_ringct20 *p, uint16_t v);
void poly_cofcopy(poly_ringct20 *dst, const poly_ringct20 *src);
void poly_copy(poly_ringct20 *dst, const poly_ringct20 *src, size_t count);
int poly_equal(const poly_ringct20 *a, const poly_ringct20 *b);
void poly_print(const poly_ringct20 *p);
void poly_tobytes(unsigned char *r, const poly_ringct20 *p);
void poly_frombytes(poly_ringct20 *r, const unsigned char *a);
void poly_uniform_ringct20(poly_ringct20 *a, const unsigned char *seed);

/* Key-type operations (registry row 22). */
void qel_enc_sig_ringct20_set_type(ringct20_kind_t kind);
void qel_enc_sig_ringct20_key_new(qel_enc_key *key);
void qel_enc_sig_ringct20_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                           size_t seed_size, size_t key_size);
void qel_enc_sig_ringct20_key_delete(qel_enc_key *key);
int qel_enc_sig_ringct20_getallpbk(qel_enc_key *key, const void *list, size_t list_size);
size_t qel_enc_sig_ringct20_get_sign_with_pb_list(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                                  size_t signature_size);
size_t qel_enc_sig_ringct20_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                     size_t signature_size);
/* 0 valid, 1 invalid, (size_t)-1 malformed. */
size_t qel_enc_sig_ringct20_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                        size_t signature_size);
size_t qel_enc_sig_ringct20_verify_sign_with_pbk_list(qel_enc_key *key, const void *msg, size_t msg_size,
                                                      void *signature, size_t signature_size, const void *list,
                                                      size_t count);
size_t qel_enc_ringct20_calc_signature_size(void);

/* Serialised forms: u32 total, u32 set, then the data (signature: u32 body size, u32 0, body). */
uint8_t *qel_enc_ringct20_write_public_key(const ringct20_public_key_t *pbk, size_t *out_size);
uint8_t *qel_enc_ringct20_write_private_key(const ringct20_private_key_t *prk, size_t *out_size);
uint8_t *qel_enc_ringct20_write_signature(const ringct20_signature_t *sig, size_t *out_size);
ringct20_public_key_t *qel_enc_ringct20_read_public_key(const uint8_t *buf, size_t size);
ringct20_private_key_t *qel_enc_ringct20_read_private_key(const uint8_t *buf, size_t size);
ringct20_signature_t *qel_enc_ringct20_read_signature(const uint8_t *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_RINGCT20_H */
