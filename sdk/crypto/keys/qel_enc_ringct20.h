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
 * The module also holds the algebra the signatures are made of (LRCT_*), its multiple-input
 * form (MIMO_LRCT_*) and confidential-transaction operations on the same algebra
 * (commitments, coins, spends). The polynomial helpers keep their historical short names
 * (poly_*); nothing else in the SDK exports those names.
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

/*
 * The key and signature structures' data. init allocates both key buffers (zeroed) for
 * the set and gives both structures its number: 0, or -1 with nothing allocated. The
 * deletes free and clear the data a structure holds (the private key's wiped first); the
 * structure itself stays the caller's.
 */
int ringct20_private_and_public_keys_init(ringct20_private_key_t *prk, ringct20_public_key_t *pbk,
                                          const ringct20_param_t *p);
void ringct20_private_and_public_keys_delete(void *private_key, void *public_key);
void ringct20_private_key_delete(void *private_key);
void ringct20_public_key_delete(void *public_key);
void ringct20_signature_delete(void *signature);

/*
 * Packed forms inside the structures. pack_prk and pack_pbk write into buffers of the
 * set's sizes (ringct20_private_and_public_keys_init); the unpacks give 0, or -1 for a
 * structure of another set, a secret coefficient other than 0 or 1, or a public
 * coefficient not below q. pack_sig replaces the signature's body with a new one holding
 * c_0, I, the w ring keys and the w × M responses (0, or -1 when out of memory);
 * unpack_sig reads them back: -1 for a body shorter than the set's, of another set or
 * ring size, or with a value that is not canonical.
 */
void ringct20_pack_prk(ringct20_private_key_t *prk, const poly_ringct20 *S, const ringct20_param_t *p);
int ringct20_unpack_prk(const ringct20_private_key_t *prk, poly_ringct20 *S, const ringct20_param_t *p);
void ringct20_pack_pbk(ringct20_public_key_t *pbk, const poly_ringct20 *pk);
int ringct20_unpack_pbk(const ringct20_public_key_t *pbk, poly_ringct20 *pk);
int ringct20_pack_sig(ringct20_signature_t *sig, const ringct20_param_t *p, const poly_ringct20 *c0,
                      const poly_ringct20 *I, const poly_ringct20 *L, const poly_ringct20 *z);
int ringct20_unpack_sig(const ringct20_signature_t *sig, const ringct20_param_t *p, poly_ringct20 *c0, poly_ringct20 *I,
                        poly_ringct20 *L, poly_ringct20 *z);

/*
 * The algebra. Vectors are arrays of polynomials in coefficient form; every product is a
 * ring product (mod q for keys, key images and commitments, mod 2q for the lifted values,
 * masks and responses). m is the number of secret polynomials, M = m + 1.
 */
void LRCT_SampleKey(poly_ringct20 *S, size_t count);
/* pk = A·S mod q. */
void LRCT_KeyGen(poly_ringct20 *pk, const poly_ringct20 *A, const poly_ringct20 *S, size_t m);
void MIMO_LRCT_KeyGen(poly_ringct20 *pk, const poly_ringct20 *A, const poly_ringct20 *S, size_t m);
/* count fresh uniform polynomials mod q for each of A and H, each from its own random seed. */
void LRCT_Setup(poly_ringct20 *A, poly_ringct20 *H, size_t count);
void MIMO_LRCT_Setup(poly_ringct20 *A, poly_ringct20 *H, size_t count);
/* LRCT_Setup, then both tables on standard output as C source (A_bpoly, then H_bpoly). */
void SetupPrintAH(poly_ringct20 *A, poly_ringct20 *H, size_t count);
/* out = (2·X_0, …, 2·X_{m−1}, q·1 − 2·y) mod 2q: out·(S, 1) = q·1 when y = X·S mod q. */
void LRCT_Lift(poly_ringct20 *out, const poly_ringct20 *X, const poly_ringct20 *y, size_t m);
/* r = Σ X_k·Y_k mod 2q. */
void LRCT_MatrixMulPoly(poly_ringct20 *r, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count);
/* out_k = p·X_k mod 2q. */
void LRCT_PolyMultMatrix(poly_ringct20 *out, const poly_ringct20 *p, const poly_ringct20 *X, size_t count);
/* out_k = X_k ± Y_k mod 2q. */
void LRCT_MatrixAddMatrix(poly_ringct20 *out, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count);
void LRCT_MatrixSubMatrix(poly_ringct20 *out, const poly_ringct20 *X, const poly_ringct20 *Y, size_t count);
/* out_k = c·X_k per coefficient in 16 bits, not reduced. */
void LRCT_ConstMulMatrix(poly_ringct20 *out, const poly_ringct20 *X, uint16_t c, size_t count);
/* out_k = x^k·X_k mod q: the ring product with the monomial (out may alias X). */
void LRCT_MatrixShift(poly_ringct20 *out, const poly_ringct20 *X, size_t k, size_t count);
/* out = x − Σ_{j=1..count} LRCT_MatrixShift(list block j, j), list holding count blocks of m. */
void LRCT_GetCK0(poly_ringct20 *out, const poly_ringct20 *x, size_t m, const poly_ringct20 *list, size_t count);

/*
 * Commitments to len bytes of data (at most 64: bit b of byte k is coefficient 8k + b):
 * LRCT_Com gives A·r + d mod q, LRCT_nttCom A·r + NTT(d) mod q. 0, or -1 when the data
 * does not fit.
 */
int LRCT_Com(poly_ringct20 *out, const poly_ringct20 *A, const poly_ringct20 *r, size_t m, const unsigned char *data,
             size_t len);
int LRCT_nttCom(poly_ringct20 *out, const poly_ringct20 *A, const poly_ringct20 *r, size_t m, const unsigned char *data,
                size_t len);
/* A coin for pk: r = LRCT_SampleKey(m), coin = (pk, LRCT_nttCom(A, r, data)); 0 or -1 as LRCT_nttCom. */
int LRCT_Mint(poly_ringct20 *coin, poly_ringct20 *r, const poly_ringct20 *pk, const poly_ringct20 *A, size_t m,
              const unsigned char *data, size_t len);
int MIMO_LRCT_Mint(poly_ringct20 *coin, poly_ringct20 *r, const poly_ringct20 *pk, const poly_ringct20 *A, size_t m,
                   const unsigned char *data, size_t len);
/*
 * Spends coin pi of the w coins (coins: w × 2 polynomials, public key and commitment) into
 * a new coin for pk_out carrying data: mints coin_out (2) with its r_out (m), forms the
 * ring L_i = coin_i[0] + coin_i[1] − coin_out[1] (w, out) and signs msg over it with the
 * secret sa + r_in − r_out, which is the ring key's secret when the amounts agree. Gives
 * c0, z (w × M) and I as LRCT_SigGen. 0, or -1 for bad sizes, data that does not fit or no
 * memory.
 */
int LRCT_Spend(poly_ringct20 *c0, poly_ringct20 *z, poly_ringct20 *I, poly_ringct20 *L, poly_ringct20 *coin_out,
               poly_ringct20 *r_out, const poly_ringct20 *pk_out, const unsigned char *data, size_t len,
               const poly_ringct20 *coins, size_t w, size_t pi, const poly_ringct20 *sa, const poly_ringct20 *r_in,
               const poly_ringct20 *A, const poly_ringct20 *H, size_t m, const unsigned char *msg, size_t msg_len);

/*
 * Challenge: sponge (rate 136, suffix 0x06) over the prefix (nkeys ring keys packed in 14
 * bits, nlifted lifted key-image polynomials in 15 bits, the message), then count values
 * in 15 bits, squeezed to 896 bytes and read as a polynomial mod q.
 */
void LRCT_Challenge(poly_ringct20 *c, const poly_ringct20 *L, size_t nkeys, const poly_ringct20 *lifted, size_t nlifted,
                    const unsigned char *msg, size_t msg_len, const poly_ringct20 *v, size_t count);
/*
 * Signs msg for ring L (w keys) as the owner of L[pi] = A·S mod q, with the mask u (M
 * polynomials uniform mod 2q): gives c0, the key image I = H·S mod q and the w × M
 * responses z. 0, or -1 for bad sizes or no memory.
 */
int LRCT_SigGen(poly_ringct20 *c0, poly_ringct20 *z, const poly_ringct20 *A, const poly_ringct20 *H,
                const poly_ringct20 *S, const poly_ringct20 *u, size_t m, poly_ringct20 *I, const poly_ringct20 *L,
                size_t w, size_t pi, const unsigned char *msg, size_t msg_len);
/* 1 valid, 0 invalid. LRCT_Verify is the same with the public values first. */
int LRCT_SigVer(const poly_ringct20 *c0, const poly_ringct20 *z, const poly_ringct20 *A, const poly_ringct20 *H,
                size_t m, const poly_ringct20 *I, const poly_ringct20 *L, size_t w, const unsigned char *msg,
                size_t msg_len);
int LRCT_Verify(const poly_ringct20 *A, const poly_ringct20 *H, size_t m, const poly_ringct20 *L, size_t w,
                const poly_ringct20 *I, const poly_ringct20 *c0, const poly_ringct20 *z, const unsigned char *msg,
                size_t msg_len);
/*
 * Multiple inputs: n_inputs secrets (blocks of m) sign together at ring position pi. X
 * lifts both the ring keys and the key images, so I_j = X·S_j mod q, which is the signer's
 * own ring key L_{j,pi}: the form links and binds, it does not hide the signer. L holds
 * n_inputs blocks of w keys, u n_inputs blocks of M masks, z (out) n_inputs blocks of
 * w × M responses, I (out) n_inputs key images. SigGen: 0 or -1 as LRCT_SigGen; SigVer:
 * 1 valid, 0 invalid. One input is the LRCT form with A = H = X.
 */
int MIMO_LRCT_SigGen(poly_ringct20 *c1, poly_ringct20 *z, const poly_ringct20 *X, const poly_ringct20 *S,
                     const poly_ringct20 *u, size_t m, poly_ringct20 *I, size_t n_inputs, const poly_ringct20 *L,
                     size_t w, size_t pi, const unsigned char *msg, size_t msg_len);
int MIMO_LRCT_SigVer(const poly_ringct20 *c1, const poly_ringct20 *z, const poly_ringct20 *I, size_t n_inputs,
                     const poly_ringct20 *X, size_t m, const poly_ringct20 *L, size_t w, const unsigned char *msg,
                     size_t msg_len);
/* Hashes pack(A_k), pack(B_k), pack(C_k) for k < count (1536-bit output, not kept): 0, or -1 for NULL tables. */
int MIMO_LRCT_Hash(const poly_ringct20 *A, const poly_ringct20 *B, const poly_ringct20 *C, size_t count);

/*
 * Polynomial layer. Coefficient-wise operations mod q (add, sub, serial, freeze) or mod 2q
 * (constmul, freeze2Q) take any 16-bit coefficients and give values below their modulus.
 * The transform pair works in place: poly_ntt_ringct20 maps a polynomial to its values at
 * the roots of x^512 + 1, poly_invntt back; in that domain
 * poly_mul_pointwise (a_i·b_i mod q) is the ring product and poly_shift(r, a, k) the
 * product with x^k. montgomery_reduce_32_16(a) = a·2^-18 mod q, below 2q, for a below
 * 2^18·q / 3; ntt_ringct20 transforms a bit-reversed array with the 256 powers of omega
 * in Montgomery form.
 */
uint16_t coeff_freeze(uint16_t x);
uint16_t coeff_freeze2Q(uint16_t x);
void poly_serial(poly_ringct20 *p);
void poly_add_ringct20(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b);
void poly_sub_ringct20(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b);
void poly_constmul(poly_ringct20 *r, const poly_ringct20 *a, uint16_t c);
void poly_mul_pointwise(poly_ringct20 *r, const poly_ringct20 *a, const poly_ringct20 *b);
void poly_shift(poly_ringct20 *r, const poly_ringct20 *a, size_t k);
void poly_init(poly_ringct20 *p);
void poly_setValue(poly_ringct20 *p, uint16_t v);
void poly_cofcopy(poly_ringct20 *dst, const poly_ringct20 *src);
void poly_copy(poly_ringct20 *dst, const poly_ringct20 *src, size_t count);
int poly_equal(const poly_ringct20 *a, const poly_ringct20 *b);
/* The 512 coefficients as "%04X" each, then a newline, on standard output. */
void poly_print(const poly_ringct20 *p);
uint16_t montgomery_reduce_32_16(uint32_t a);
void ntt_ringct20(uint16_t *a, const uint16_t *omega);
void poly_ntt_ringct20(poly_ringct20 *r);
void poly_invntt(poly_ringct20 *r);
/* 14 bits per coefficient, 896 bytes; tobytes reduces mod q first, frombytes does not reduce. */
void poly_tobytes(unsigned char *r, const poly_ringct20 *p);
void poly_frombytes(poly_ringct20 *r, const unsigned char *a);
/* SHAKE-128 over the 32-byte seed and the block number; values below 5q, not reduced. */
void poly_uniform_ringct20(poly_ringct20 *a, const unsigned char *seed);
/* Centred binomial noise from SHAKE-256 over the 32-byte seed, the nonce and the block number (q added). */
void poly_sample(poly_ringct20 *r, const unsigned char *seed, unsigned char nonce);
/* 3 bits per coefficient, 192 bytes. */
void poly_compress(unsigned char *r, const poly_ringct20 *p);
void poly_decompress(poly_ringct20 *r, const unsigned char *a);
/* 32-byte messages: each bit as 0 or q/2 in two coefficients 256 apart. */
void poly_frommsg(poly_ringct20 *r, const unsigned char *msg);
void poly_tomsg(unsigned char *msg, const poly_ringct20 *x);

/* Key-type operations (registry row 22). */
void qel_enc_sig_ringct20_set_type(ringct20_kind_t kind);
void qel_enc_sig_ringct20_key_new(qel_enc_key *key);
/*
 * A new MINSEC pair for the key; a pair it held is released first, its secret wiped. The
 * ring list stays. On failure (logged) the key holds no pair.
 */
void qel_enc_sig_ringct20_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                           size_t seed_size, size_t key_size);
void qel_enc_sig_ringct20_key_delete(qel_enc_key *key);
int qel_enc_sig_ringct20_getallpbk(qel_enc_key *key, const void *list, size_t list_size);
size_t qel_enc_sig_ringct20_get_sign_with_pb_list(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                                  size_t signature_size);
size_t qel_enc_sig_ringct20_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                     size_t signature_size);
/*
 * 0 valid, 1 invalid, (size_t)-1 malformed. A signature size other than the structure's
 * (qel_enc_ringct20_calc_signature_size) logs "bad signature size" and gives 1.
 */
size_t qel_enc_sig_ringct20_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                        size_t signature_size);
size_t qel_enc_sig_ringct20_verify_sign_with_pbk_list(qel_enc_key *key, const void *msg, size_t msg_size,
                                                      void *signature, size_t signature_size, const void *list,
                                                      size_t count);
size_t qel_enc_ringct20_calc_signature_size(void);

/*
 * Serialised forms: u32 total, u32 set, then the data (signature: u32 body size, u32 0,
 * body). Writers take the structure and give a new buffer (the caller frees it) and its
 * length through out_size, or NULL. Readers give a new structure holding a copy of the
 * data, or NULL; qel_enc_ringct20_free_private_key / _public_key release a key structure
 * and its data, ringct20_signature_delete a signature's body (the structure stays the
 * caller's). These are the key type's part and signature operations in the registry.
 */
uint8_t *qel_enc_ringct20_write_public_key(const void *public_key, size_t *out_size);
uint8_t *qel_enc_ringct20_write_private_key(const void *private_key, size_t *out_size);
uint8_t *qel_enc_ringct20_write_signature(const void *signature, size_t *out_size);
void *qel_enc_ringct20_read_public_key(const uint8_t *buf, size_t size);
void *qel_enc_ringct20_read_private_key(const uint8_t *buf, size_t size);
void *qel_enc_ringct20_read_signature(const uint8_t *buf, size_t size);
void qel_enc_ringct20_free_private_key(void *private_key);
void qel_enc_ringct20_free_public_key(void *public_key);
/* Serialised sizes of a key structure (0 for NULL or an unknown set) and in-memory sizes. */
uint64_t qel_enc_ringct20_ser_public_key_size(const void *public_key);
uint64_t qel_enc_ringct20_ser_private_key_size(const void *private_key);
uint64_t qel_enc_ringct20_deser_signature_size(const void *unused);
uint64_t qel_enc_ringct20_deser_public_key_size(const void *unused);
uint64_t qel_enc_ringct20_deser_private_key_size(const void *unused);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_RINGCT20_H */
