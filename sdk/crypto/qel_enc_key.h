/*
 * qel_enc_key: the SDK's key object, the registry of key types and key serialisation.
 *
 * Every key (cipher key, key-exchange side, signature pair) is one qel_enc_key whose
 * operations are copied from a constant registry row by the type's set-up. Callers reach
 * a key type only through these pointers and the generic functions below.
 *
 * Ownership: a key owns priv_key_data, pub_key_data, _inheritor and pbk_list_data and
 * is released once with qel_enc_key_delete(). Every buffer returned by a serialiser or
 * by an allocating enc/dec belongs to the caller and is freed with free().
 *
 * Threads: no locks. The registry is constant; one key object must not be used from two
 * threads while one of them parses into, regenerates or releases it.
 */
#ifndef QEL_ENC_KEY_H
#define QEL_ENC_KEY_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registry row index 0..100; -1 means "no type". */
typedef int32_t qel_enc_key_type;

enum {
    QEL_ENC_KEY_TYPE_INVALID = -1,
    QEL_ENC_KEY_TYPE_IAES = 0,
    QEL_ENC_KEY_TYPE_OAES = 1,
    QEL_ENC_KEY_TYPE_BF_CBC = 2,
    QEL_ENC_KEY_TYPE_BF_OFB = 3,
    QEL_ENC_KEY_TYPE_GOST_OFB = 4,
    QEL_ENC_KEY_TYPE_KUZN_OFB = 5,
    QEL_ENC_KEY_TYPE_SALSA2012 = 6,
    QEL_ENC_KEY_TYPE_SEED_OFB = 7,
    QEL_ENC_KEY_TYPE_NEWHOPE_CPA_KEM = 8,
    QEL_ENC_KEY_TYPE_MSRLN = 11,
    QEL_ENC_KEY_TYPE_SIG_PICNIC = 18,
    QEL_ENC_KEY_TYPE_SIG_BLISS = 19,
    QEL_ENC_KEY_TYPE_SIG_TESLA = 20,
    QEL_ENC_KEY_TYPE_SIG_DILITHIUM = 21,
    QEL_ENC_KEY_TYPE_SIG_RINGCT20 = 22,
    QEL_ENC_KEY_TYPE_KEM_KYBER512 = 23,
    QEL_ENC_KEY_TYPE_SIG_FALCON = 24,
    QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS = 25,
    QEL_ENC_KEY_TYPE_SIG_ECDSA = 26,
    QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK = 27,
    QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED = 100,
    QEL_ENC_KEY_TYPE_LAST = 100
};

/* Size of the serialised key's fixed header. */
#define QEL_ENC_KEY_SERIALIZED_HEADER_SIZE 44

struct qel_enc_key;

/* enc/dec: output allocated by the operation and stored through out; returns its size, 0 on failure. */
typedef size_t (*qel_enc_callback_dataop_t)(struct qel_enc_key *key, const void *in, size_t in_size, void **out);
/* enc_na/dec_na (and dec_na_ext with its extra list): caller's buffer; returns bytes written, 0 on failure. */
typedef size_t (*qel_enc_callback_dataop_na_t)(struct qel_enc_key *key, const void *in, size_t in_size, void *out,
                                               size_t out_size_max);
typedef size_t (*qel_enc_callback_dataop_na_ext_t)(struct qel_enc_key *key, const void *in, size_t in_size, void *out,
                                                   size_t out_size_max, const void *extra, size_t extra_size);
/* sign_get: 0 on success; sign_verify: 0 when the signature is valid. */
typedef int (*qel_enc_callback_sign_op_t)(struct qel_enc_key *key, const void *msg, size_t msg_size, void *sign,
                                          size_t sign_size);
/* Responder's step: the reply is allocated and stored through bob_pub; returns its size, 0 on failure. */
typedef size_t (*qel_enc_gen_bob_shared_key_t)(struct qel_enc_key *key, const void *alice_pub, size_t alice_pub_size,
                                               void **bob_pub);
/* Initiator's final step: returns the shared key size, 0 on failure. */
typedef size_t (*qel_enc_gen_alice_shared_key_t)(struct qel_enc_key *key, void *alice_priv, size_t bob_pub_size,
                                                 uint8_t *bob_pub);
typedef int (*qel_enc_get_all_pbk_list_t)(struct qel_enc_key *key, const void *list, size_t list_size);
typedef int (*qel_enc_gen_key_public_t)(struct qel_enc_key *key, void *out);
typedef size_t (*qel_enc_out_size_t)(size_t in_size);
typedef uint8_t *(*qel_enc_serialize_t)(const void *data, size_t *out_size);
typedef void *(*qel_enc_deserialize_t)(const uint8_t *buf, size_t size);
typedef uint64_t (*qel_enc_size_t)(const void *data);
typedef void (*qel_enc_callback_new_t)(struct qel_enc_key *key);
typedef void (*qel_enc_callback_new_from_data_public_t)(struct qel_enc_key *key, const void *data, size_t size);
typedef void (*qel_enc_callback_new_generate_t)(struct qel_enc_key *key, const void *kex_buf, size_t kex_size,
                                                const void *seed, size_t seed_size, size_t key_size);
typedef void (*qel_enc_callback_delete_t)(struct qel_enc_key *key);
typedef void (*qel_enc_callback_release_t)(void *data);

typedef struct qel_enc_key {
    size_t priv_key_data_size;
    void *priv_key_data;
    size_t pub_key_data_size;
    void *pub_key_data;
    time_t last_used_timestamp;
    qel_enc_key_type type;
    qel_enc_callback_dataop_t enc;
    qel_enc_callback_dataop_t dec;
    qel_enc_callback_dataop_na_t enc_na;
    qel_enc_callback_dataop_na_t dec_na;
    qel_enc_callback_dataop_na_ext_t dec_na_ext;
    qel_enc_callback_sign_op_t sign_get;
    qel_enc_callback_sign_op_t sign_verify;
    qel_enc_gen_alice_shared_key_t gen_alice_shared_key;
    qel_enc_gen_bob_shared_key_t gen_bob_shared_key;
    void *pbk_list_data;
    size_t pbk_list_size;
    qel_enc_get_all_pbk_list_t get_all_pbk_list;
    void *_pvt;
    void *_inheritor;
    size_t _inheritor_size;
} qel_enc_key;

/* One registry row: 31 slots, an unset slot is NULL. */
typedef struct qel_enc_key_callbacks {
    const char *name; /* 0 */
    qel_enc_callback_dataop_t enc; /* 1 */
    qel_enc_callback_dataop_t dec; /* 2 */
    qel_enc_callback_dataop_na_t enc_na; /* 3 */
    qel_enc_callback_dataop_na_t dec_na; /* 4 */
    qel_enc_callback_dataop_na_ext_t dec_na_ext; /* 5 */
    qel_enc_callback_sign_op_t sign_get; /* 6 */
    qel_enc_callback_sign_op_t sign_verify; /* 7 */
    qel_enc_gen_key_public_t gen_key_public; /* 8 */
    qel_enc_out_size_t enc_out_size; /* 9 */
    qel_enc_out_size_t dec_out_size; /* 10 */
    qel_enc_gen_bob_shared_key_t gen_bob_shared_key; /* 11 */
    qel_enc_gen_alice_shared_key_t gen_alice_shared_key; /* 12 */
    qel_enc_serialize_t ser_sign; /* 13 */
    qel_enc_serialize_t ser_priv_key; /* 14 */
    qel_enc_serialize_t ser_pub_key; /* 15 */
    qel_enc_size_t ser_pub_key_size; /* 16 */
    qel_enc_size_t ser_priv_key_size; /* 17 */
    qel_enc_deserialize_t deser_sign; /* 18 */
    qel_enc_deserialize_t deser_priv_key; /* 19 */
    qel_enc_deserialize_t deser_pub_key; /* 20 */
    qel_enc_size_t deser_sign_size; /* 21 */
    qel_enc_size_t deser_pub_key_size; /* 22 */
    qel_enc_size_t deser_priv_key_size; /* 23 */
    qel_enc_callback_new_t new_callback; /* 24 */
    qel_enc_callback_new_from_data_public_t new_from_data_public; /* 25 */
    qel_enc_callback_new_generate_t new_generate; /* 26 */
    qel_enc_callback_delete_t delete_callback; /* 27 */
    qel_enc_callback_release_t del_sign; /* 28 */
    qel_enc_callback_release_t del_pub_key; /* 29 */
    qel_enc_callback_release_t del_priv_key; /* 30 */
} qel_enc_key_callbacks;

/* Both do no work; kept for the SDK's start-up sequence. */
int qel_enc_key_init(void);
void qel_enc_key_deinit(void);

/*
 * A new key of the type, or NULL. Types outside 0..100 and rows that carry no
 * operations in this build are refused with a logged error; SIG_ECDSA, which is a name
 * only, gives a bare record.
 */
qel_enc_key *qel_enc_key_new(qel_enc_key_type type);
/*
 * A new key generated from key-exchange material and a seed (either may be NULL with
 * size 0). key_size is passed on to the type. NULL when the type is refused.
 */
qel_enc_key *qel_enc_key_new_generate(qel_enc_key_type type, const void *kex_buf, size_t kex_size, const void *seed,
                                      size_t seed_size, size_t key_size);
/* An independent copy (through serialisation), or NULL. */
qel_enc_key *qel_enc_key_dup(const qel_enc_key *key);
/* Releases the key and everything it owns; NULL is logged and ignored. */
void qel_enc_key_delete(qel_enc_key *key);
/* Refreshes data derived from a parsed key part (only PICNIC keys have any: their set, kept in
 * the inheritor). 0, or -1 for NULL or a PICNIC private key that does not match its public key. */
int qel_enc_key_update(qel_enc_key *key);

/* The row's name, or "UNDEFINED" (logged) for an empty row or a type outside 0..100. */
const char *qel_enc_get_type_name(qel_enc_key_type type);
/* First type whose name equals name exactly, or -1. */
qel_enc_key_type qel_enc_key_type_find_by_name(const char *name);
/* Output size of the type's encryption / decryption for an input size; 0 when it has none. */
size_t qel_enc_key_get_enc_size(qel_enc_key_type type, size_t size);
size_t qel_enc_key_get_dec_size(qel_enc_key_type type, size_t size);
uint64_t qel_enc_ser_priv_key_size(const qel_enc_key *key);
uint64_t qel_enc_ser_pub_key_size(const qel_enc_key *key);
uint64_t qel_enc_calc_signature_unserialized_size(const qel_enc_key *key);
/* -1 for a NULL key, -2 when the type has no such operation. */
int qel_enc_gen_key_public(qel_enc_key *key, void *out);

/* Serialised key: 44-byte little-endian header, private part, public part, inheritor. */
uint8_t *qel_enc_key_serialize(const qel_enc_key *key, size_t *out_size);
/* Parses outside bytes; every length is checked against size first. NULL on any fault. */
qel_enc_key *qel_enc_key_deserialize(const void *buf, size_t size);
uint8_t *qel_enc_key_serialize_priv_key(const qel_enc_key *key, size_t *out_size);
uint8_t *qel_enc_key_serialize_pub_key(const qel_enc_key *key, size_t *out_size);
/* 0, or a negative code; the key's part is replaced only on success. */
int qel_enc_key_deserialize_priv_key(qel_enc_key *key, const void *buf, size_t size);
int qel_enc_key_deserialize_pub_key(qel_enc_key *key, const void *buf, size_t size);
uint8_t *qel_enc_key_serialize_sign(qel_enc_key_type type, const void *sign, size_t *size);
void *qel_enc_key_deserialize_sign(qel_enc_key_type type, const void *buf, size_t *size);
void qel_enc_key_signature_delete(qel_enc_key_type type, void *sign);

/* A new chained multi-signature key over the keys, or NULL. On success the new key owns the
 * keys (releasing it releases them); on failure they stay the caller's. */
qel_enc_key *qel_enc_merge_keys_to_multisign_key(qel_enc_key **keys, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_KEY_H */
