/*
 * Key object, key-type registry and serialisation.
 *
 * Every entry point checks the type against the registry before it indexes it, and a
 * row that carries no operations in this build is refused, so no path ever calls
 * through an empty slot. Parsers of outside bytes check every length before they read
 * or allocate.
 */
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_bf.h"
#include "qel_enc_bliss.h"
#include "qel_enc_dilithium.h"
#include "qel_enc_falcon.h"
#include "qel_enc_GOST.h"
#include "qel_enc_iaes.h"
#include "qel_enc_key.h"
#include "qel_enc_kyber.h"
#include "qel_enc_msrln.h"
#include "qel_enc_multisign.h"
#include "qel_enc_newhope.h"
#include "qel_enc_oaes.h"
#include "qel_enc_picnic.h"
#include "qel_enc_ringct20.h"
#include "qel_enc_salsa2012.h"
#include "qel_enc_SEED.h"
#include "qel_enc_shipovnik.h"
#include "qel_enc_sphincsplus.h"
#include "qel_enc_tesla.h"
#include "qel_sign.h"

/* Key-type registry, key objects, and serialisation of keys, their parts and signatures.
   s_callbacks maps each type to its operations; each entry point validates the type before
   indexing and checks that an operation exists before calling it. A part or signature goes through
   the row's serialiser when its type is in the matching s_reg_* set; otherwise it is copied as raw
   bytes. qel_enc_key_serialize packs the private part, the public part and _inheritor behind a
   header. qel_enc_key_deserialize checks that header and rebuilds the key through qel_enc_key_new
   and the part parsers, and qel_enc_key_dup round-trips through both. */
#define LOG_TAG "qel_enc_key"

/* Types run from 0 up to and including QEL_ENC_KEY_TYPE_LAST, hence the extra slot. */
#define TYPES_COUNT (QEL_ENC_KEY_TYPE_LAST + 1)

/* Returned for unknown or unnamed types, so name lookups never yield NULL. */
static const char s_undefined[] = "UNDEFINED";

/* Indexed by key type. A type not listed here gets an all-zero row, which s_row_usable refuses.
   Within a row, an unset operation is NULL, and every caller here checks it before calling. */
static const qel_enc_key_callbacks s_callbacks[TYPES_COUNT] = {
    [QEL_ENC_KEY_TYPE_IAES] =
        {
            .name = "IAES",
            .enc = qel_enc_iaes256_cbc_encrypt,
            .dec = qel_enc_iaes256_cbc_decrypt,
            .enc_na = qel_enc_iaes256_cbc_encrypt_fast,
            .dec_na = qel_enc_iaes256_cbc_decrypt_fast,
            .enc_out_size = qel_enc_iaes256_calc_encode_size,
            .dec_out_size = qel_enc_iaes256_calc_decode_max_size,
            .new_callback = qel_enc_aes_key_new,
            .new_generate = qel_enc_aes_key_generate,
            .delete_callback = qel_enc_aes_key_delete,
        },
    /* Rows below get their operations when their key types are built. */
    [QEL_ENC_KEY_TYPE_OAES] =
        {
            .name = "OAES",
            .enc = qel_enc_oaes_encrypt,
            .dec = qel_enc_oaes_decrypt,
            .enc_na = qel_enc_oaes_encrypt_fast,
            .dec_na = qel_enc_oaes_decrypt_fast,
            .enc_out_size = qel_enc_oaes_calc_encode_size,
            .dec_out_size = qel_enc_oaes_calc_decode_size,
            .new_callback = qel_enc_oaes_key_new,
            .new_generate = qel_enc_oaes_key_generate,
            .delete_callback = qel_enc_oaes_key_delete,
        },
    [QEL_ENC_KEY_TYPE_BF_CBC] =
        {
            .name = "BF_CBC",
            .enc = qel_enc_bf_cbc_encrypt,
            .dec = qel_enc_bf_cbc_decrypt,
            .enc_na = qel_enc_bf_cbc_encrypt_fast,
            .dec_na = qel_enc_bf_cbc_decrypt_fast,
            .enc_out_size = qel_enc_bf_cbc_calc_encode_size,
            .dec_out_size = qel_enc_bf_cbc_calc_decode_max_size,
            .new_callback = qel_enc_bf_cbc_key_new,
            .new_generate = qel_enc_bf_key_generate,
            .delete_callback = qel_enc_bf_key_delete,
        },
    [QEL_ENC_KEY_TYPE_BF_OFB] =
        {
            .name = "BF_OFB",
            .enc = qel_enc_bf_ofb_encrypt,
            .dec = qel_enc_bf_ofb_decrypt,
            .enc_na = qel_enc_bf_ofb_encrypt_fast,
            .dec_na = qel_enc_bf_ofb_decrypt_fast,
            .enc_out_size = qel_enc_bf_ofb_calc_encode_size,
            .dec_out_size = qel_enc_bf_ofb_calc_decode_size,
            .new_callback = qel_enc_bf_ofb_key_new,
            .new_generate = qel_enc_bf_key_generate,
            .delete_callback = qel_enc_bf_key_delete,
        },
    [QEL_ENC_KEY_TYPE_GOST_OFB] =
        {
            .name = "GOST_OFB",
            .enc = qel_enc_gost_ofb_encrypt,
            .dec = qel_enc_gost_ofb_decrypt,
            .enc_na = qel_enc_gost_ofb_encrypt_fast,
            .dec_na = qel_enc_gost_ofb_decrypt_fast,
            .enc_out_size = qel_enc_gost_ofb_calc_encode_size,
            .dec_out_size = qel_enc_gost_ofb_calc_decode_size,
            .new_callback = qel_enc_gost_ofb_key_new,
            .new_generate = qel_enc_gost_key_generate,
            .delete_callback = qel_enc_gost_key_delete,
        },
    [QEL_ENC_KEY_TYPE_KUZN_OFB] =
        {
            .name = "KUZN_OFB",
            .enc = qel_enc_kuzn_ofb_encrypt,
            .dec = qel_enc_kuzn_ofb_decrypt,
            .enc_na = qel_enc_kuzn_ofb_encrypt_fast,
            .dec_na = qel_enc_kuzn_ofb_decrypt_fast,
            .enc_out_size = qel_enc_kuzn_ofb_calc_encode_size,
            .dec_out_size = qel_enc_kuzn_ofb_calc_decode_size,
            .new_callback = qel_enc_kuzn_ofb_key_new,
            .new_generate = qel_enc_gost_key_generate,
            .delete_callback = qel_enc_gost_key_delete,
        },
    [QEL_ENC_KEY_TYPE_SALSA2012] =
        {
            .name = "SALSA2012",
            .enc = qel_enc_salsa2012_encrypt,
            .dec = qel_enc_salsa2012_decrypt,
            .enc_na = qel_enc_salsa2012_encrypt_fast,
            .dec_na = qel_enc_salsa2012_decrypt_fast,
            .enc_out_size = qel_enc_salsa2012_calc_encode_size,
            .dec_out_size = qel_enc_salsa2012_calc_decode_size,
            .new_callback = qel_enc_salsa2012_key_new,
            .new_generate = qel_enc_salsa2012_key_generate,
            .delete_callback = qel_enc_salsa2012_key_delete,
        },
    [QEL_ENC_KEY_TYPE_SEED_OFB] =
        {
            .name = "SEED_OFB",
            .enc = qel_enc_seed_ofb_encrypt,
            .dec = qel_enc_seed_ofb_decrypt,
            .enc_na = qel_enc_seed_ofb_encrypt_fast,
            .dec_na = qel_enc_seed_ofb_decrypt_fast,
            .enc_out_size = qel_enc_seed_ofb_calc_encode_size,
            .dec_out_size = qel_enc_seed_ofb_calc_decode_size,
            .new_callback = qel_enc_seed_ofb_key_new,
            .new_generate = qel_enc_seed_key_generate,
            .delete_callback = qel_enc_seed_key_delete,
        },
    [QEL_ENC_KEY_TYPE_NEWHOPE_CPA_KEM] =
        {
            .name = "NEWHOPE_CPA_KEM",
            .gen_bob_shared_key = qel_enc_newhope_gen_bob_shared_key,
            .gen_alice_shared_key = qel_enc_newhope_gen_alice_shared_key,
            .new_callback = qel_enc_newhope_kem_key_new,
            .new_generate = qel_enc_newhope_kem_key_new_generate,
            .delete_callback = qel_enc_newhope_kem_key_delete,
        },
    [QEL_ENC_KEY_TYPE_MSRLN] =
        {
            .name = "MSRLN",
            .gen_bob_shared_key = qel_enc_msrln_gen_bob_shared_key,
            .gen_alice_shared_key = qel_enc_msrln_gen_alice_shared_key,
            .new_callback = qel_enc_msrln_key_new,
            .new_from_data_public = qel_enc_msrln_key_new_from_data_public,
            .new_generate = qel_enc_msrln_key_generate,
            .delete_callback = qel_enc_msrln_key_delete,
        },
    [QEL_ENC_KEY_TYPE_SIG_PICNIC] =
        {
            .name = "PICNIC",
            .sign_get = qel_enc_sig_picnic_get_sign,
            .sign_verify = qel_enc_sig_picnic_verify_sign,
            .deser_sign_size = qel_enc_sig_picnic_deser_sig_size,
            .new_callback = qel_enc_sig_picnic_key_new,
            .new_generate = qel_enc_sig_picnic_key_new_generate,
            .delete_callback = qel_enc_sig_picnic_key_delete,
        },
    [QEL_ENC_KEY_TYPE_SIG_BLISS] =
        {
            .name = "SIG_BLISS",
            .sign_get = qel_enc_sig_bliss_get_sign,
            .sign_verify = qel_enc_sig_bliss_verify_sign,
            .gen_key_public = qel_enc_sig_bliss_key_pub_output,
            .ser_sign = qel_enc_sig_bliss_write_signature,
            .ser_priv_key = qel_enc_sig_bliss_write_private_key,
            .ser_pub_key = qel_enc_sig_bliss_write_public_key,
            .ser_pub_key_size = qel_enc_sig_bliss_ser_public_key_size,
            .ser_priv_key_size = qel_enc_sig_bliss_ser_private_key_size,
            .deser_sign = qel_enc_sig_bliss_read_signature,
            .deser_priv_key = qel_enc_sig_bliss_read_private_key,
            .deser_pub_key = qel_enc_sig_bliss_read_public_key,
            .deser_sign_size = qel_enc_sig_bliss_deser_signature_size,
            .deser_pub_key_size = qel_enc_sig_bliss_deser_public_key_size,
            .deser_priv_key_size = qel_enc_sig_bliss_deser_private_key_size,
            .new_callback = qel_enc_sig_bliss_key_new,
            .new_generate = qel_enc_sig_bliss_key_new_generate,
            .delete_callback = qel_enc_sig_bliss_key_delete,
            .del_sign = bliss_signature_delete,
            .del_pub_key = bliss_b_public_key_delete,
            .del_priv_key = bliss_b_private_key_delete,
        },
    [QEL_ENC_KEY_TYPE_SIG_TESLA] =
        {
            .name = "SIG_TESLA",
            .sign_get = qel_enc_sig_tesla_get_sign,
            .sign_verify = qel_enc_sig_tesla_verify_sign,
            .ser_sign = qel_enc_sig_tesla_write_signature,
            .ser_priv_key = qel_enc_sig_tesla_write_private_key,
            .ser_pub_key = qel_enc_sig_tesla_write_public_key,
            .ser_pub_key_size = qel_enc_sig_tesla_ser_public_key_size,
            .ser_priv_key_size = qel_enc_sig_tesla_ser_private_key_size,
            .deser_sign = qel_enc_sig_tesla_read_signature,
            .deser_priv_key = qel_enc_sig_tesla_read_private_key,
            .deser_pub_key = qel_enc_sig_tesla_read_public_key,
            .deser_sign_size = qel_enc_sig_tesla_deser_signature_size,
            .deser_pub_key_size = qel_enc_sig_tesla_deser_public_key_size,
            .deser_priv_key_size = qel_enc_sig_tesla_deser_private_key_size,
            .new_callback = qel_enc_sig_tesla_key_new,
            .new_generate = qel_enc_sig_tesla_key_new_generate,
            .delete_callback = qel_enc_sig_tesla_key_delete,
            .del_sign = tesla_signature_delete,
            .del_pub_key = tesla_public_key_delete,
            .del_priv_key = tesla_private_key_delete,
        },
    [QEL_ENC_KEY_TYPE_SIG_DILITHIUM] =
        {
            .name = "SIG_DILITHIUM",
            .sign_get = qel_enc_sig_dilithium_get_sign,
            .sign_verify = qel_enc_sig_dilithium_verify_sign,
            .ser_sign = qel_enc_sig_dilithium_write_signature,
            .ser_priv_key = qel_enc_sig_dilithium_write_private_key,
            .ser_pub_key = qel_enc_sig_dilithium_write_public_key,
            .ser_pub_key_size = qel_enc_sig_dilithium_ser_public_key_size,
            .ser_priv_key_size = qel_enc_sig_dilithium_ser_private_key_size,
            .deser_sign = qel_enc_sig_dilithium_read_signature,
            .deser_priv_key = qel_enc_sig_dilithium_read_private_key,
            .deser_pub_key = qel_enc_sig_dilithium_read_public_key,
            .deser_sign_size = qel_enc_sig_dilithium_deser_signature_size,
            .deser_pub_key_size = qel_enc_sig_dilithium_deser_public_key_size,
            .deser_priv_key_size = qel_enc_sig_dilithium_deser_private_key_size,
            .new_callback = qel_enc_sig_dilithium_key_new,
            .new_generate = qel_enc_sig_dilithium_key_new_generate,
            .delete_callback = qel_enc_sig_dilithium_key_delete,
            .del_sign = dilithium_signature_delete,
            .del_pub_key = dilithium_public_key_delete,
            .del_priv_key = dilithium_private_key_delete,
        },
    [QEL_ENC_KEY_TYPE_SIG_RINGCT20] =
        {
            .name = "SIG_RINGCT20",
            .enc_na = qel_enc_sig_ringct20_get_sign_with_pb_list,
            .dec_na = qel_enc_sig_ringct20_verify_sign,
            .dec_na_ext = qel_enc_sig_ringct20_verify_sign_with_pbk_list,
            .ser_sign = qel_enc_ringct20_write_signature,
            .ser_priv_key = qel_enc_ringct20_write_private_key,
            .ser_pub_key = qel_enc_ringct20_write_public_key,
            .ser_pub_key_size = qel_enc_ringct20_ser_public_key_size,
            .ser_priv_key_size = qel_enc_ringct20_ser_private_key_size,
            .deser_sign = qel_enc_ringct20_read_signature,
            .deser_priv_key = qel_enc_ringct20_read_private_key,
            .deser_pub_key = qel_enc_ringct20_read_public_key,
            .deser_sign_size = qel_enc_ringct20_deser_signature_size,
            .deser_pub_key_size = qel_enc_ringct20_deser_public_key_size,
            .deser_priv_key_size = qel_enc_ringct20_deser_private_key_size,
            .new_callback = qel_enc_sig_ringct20_key_new,
            .new_generate = qel_enc_sig_ringct20_key_new_generate,
            .delete_callback = qel_enc_sig_ringct20_key_delete,
            .del_sign = ringct20_signature_delete,
            .del_pub_key = qel_enc_ringct20_free_public_key,
            .del_priv_key = qel_enc_ringct20_free_private_key,
        },
    [QEL_ENC_KEY_TYPE_KEM_KYBER512] =
        {
            .name = "KYBER",
            .gen_bob_shared_key = qel_enc_kyber512_gen_bob_shared_key,
            .gen_alice_shared_key = qel_enc_kyber512_gen_alice_shared_key,
            .new_callback = qel_enc_kyber512_key_new,
            .new_from_data_public = qel_enc_kyber512_key_new_from_data_public,
            .new_generate = qel_enc_kyber512_key_generate,
            .delete_callback = qel_enc_kyber512_key_delete,
        },
    [QEL_ENC_KEY_TYPE_SIG_FALCON] =
        {
            .name = "SIG_FALCON",
            .sign_get = qel_enc_sig_falcon_get_sign,
            .sign_verify = qel_enc_sig_falcon_verify_sign,
            .ser_sign = qel_enc_sig_falcon_write_signature,
            .ser_priv_key = qel_enc_sig_falcon_write_private_key,
            .ser_pub_key = qel_enc_sig_falcon_write_public_key,
            .ser_pub_key_size = qel_enc_sig_falcon_ser_public_key_size,
            .ser_priv_key_size = qel_enc_sig_falcon_ser_private_key_size,
            .deser_sign = qel_enc_sig_falcon_read_signature,
            .deser_priv_key = qel_enc_sig_falcon_read_private_key,
            .deser_pub_key = qel_enc_sig_falcon_read_public_key,
            .deser_sign_size = qel_enc_sig_falcon_deser_signature_size,
            .deser_pub_key_size = qel_enc_sig_falcon_deser_public_key_size,
            .deser_priv_key_size = qel_enc_sig_falcon_deser_private_key_size,
            .new_callback = qel_enc_sig_falcon_key_new,
            .new_generate = qel_enc_sig_falcon_key_new_generate,
            .delete_callback = qel_enc_sig_falcon_key_delete,
            .del_sign = falcon_signature_delete,
            .del_pub_key = falcon_public_key_delete,
            .del_priv_key = falcon_private_key_delete,
        },
    [QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS] =
        {
            .name = "SIG_SPHINCSPLUS",
            .enc_na = qel_enc_sig_sphincsplus_get_sign_msg,
            .dec_na = qel_enc_sig_sphincsplus_open_sign_msg,
            .sign_get = qel_enc_sig_sphincsplus_get_sign,
            .sign_verify = qel_enc_sig_sphincsplus_verify_sign,
            .ser_sign = qel_enc_sig_sphincsplus_write_signature,
            .ser_priv_key = qel_enc_sig_sphincsplus_write_private_key,
            .ser_pub_key = qel_enc_sig_sphincsplus_write_public_key,
            .ser_pub_key_size = qel_enc_sig_sphincsplus_ser_public_key_size,
            .ser_priv_key_size = qel_enc_sig_sphincsplus_ser_private_key_size,
            .deser_sign = qel_enc_sig_sphincsplus_read_signature,
            .deser_priv_key = qel_enc_sig_sphincsplus_read_private_key,
            .deser_pub_key = qel_enc_sig_sphincsplus_read_public_key,
            .deser_sign_size = qel_enc_sig_sphincsplus_deser_signature_size,
            .deser_pub_key_size = qel_enc_sig_sphincsplus_deser_public_key_size,
            .deser_priv_key_size = qel_enc_sig_sphincsplus_deser_private_key_size,
            .new_callback = qel_enc_sig_sphincsplus_key_new,
            .new_generate = qel_enc_sig_sphincsplus_key_new_generate,
            .delete_callback = qel_enc_sig_sphincsplus_key_delete,
            .del_sign = sphincsplus_signature_delete,
            .del_pub_key = sphincsplus_public_key_delete,
            .del_priv_key = sphincsplus_private_key_delete,
        },
    [QEL_ENC_KEY_TYPE_SIG_ECDSA] = {.name = "SIG_ECDSA"},
    [QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK] =
        {
            .name = "SIG_SHIPOVNIK",
            .sign_get = qel_enc_sig_shipovnik_get_sign,
            .sign_verify = qel_enc_sig_shipovnik_verify_sign,
            .ser_pub_key_size = qel_enc_sig_shipovnik_public_key_size,
            .ser_priv_key_size = qel_enc_sig_shipovnik_private_key_size,
            .deser_sign_size = qel_enc_sig_shipovnik_signature_size,
            .deser_pub_key_size = qel_enc_sig_shipovnik_public_key_size,
            .deser_priv_key_size = qel_enc_sig_shipovnik_private_key_size,
            .new_callback = qel_enc_sig_shipovnik_key_new,
            .new_generate = qel_enc_sig_shipovnik_key_new_generate,
            .delete_callback = qel_enc_sig_shipovnik_private_and_public_keys_delete,
            .del_sign = qel_enc_sig_shipovnik_signature_delete,
            .del_pub_key = qel_enc_sig_shipovnik_public_key_delete,
            .del_priv_key = qel_enc_sig_shipovnik_private_key_delete,
        },
    [QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED] =
        {
            .name = "MULTI_CHAINED",
            .sign_get = qel_enc_sig_multisign_get_sign,
            .sign_verify = qel_enc_sig_multisign_verify_sign,
            .ser_sign = qel_enc_sig_multisign_write_signature,
            .deser_sign = qel_enc_sig_multisign_read_signature,
            .deser_sign_size = qel_enc_sig_multisign_deser_signature_size,
            .new_callback = qel_enc_sig_multisign_key_new,
            .new_generate = qel_enc_sig_multisign_key_new_generate,
            .delete_callback = qel_enc_sig_multisign_key_delete,
        },
};

/*
 * Part lengths of types whose operations read fixed lengths from the key: a parsed key
 * of another shape would make them read past its buffers.
 */
static const struct {
    /* Matched against key->type; only types listed in s_fixed_sizes are checked. */
    qel_enc_key_type type;
    /* Exact byte lengths that a parsed key of this type must have for its private part, public
       part and _inheritor. A 0 means the part must be empty. */
    size_t priv, pub, inheritor;
} s_fixed_sizes[] = {
    {QEL_ENC_KEY_TYPE_IAES, QEL_IAES_KEY_SIZE, 0, QEL_IAES_IV_SIZE},
};

/*
 * Types whose parts and signatures go through registry serialisers; all others are raw bytes.
 * SIG_RINGCT20 (22) keeps its parts and signatures as structures that hold pointers, so it
 * goes through its own forms too: a raw copy would write out heap addresses, and parsing
 * outside bytes as one would hand its operations pointers taken from the input.
 */
static const qel_enc_key_type s_reg_sign[] = {19, 20, 21, 22, 24, 25, 26, 100};
/* Types whose private part goes through ser_priv_key and deser_priv_key instead of a byte copy. */
static const qel_enc_key_type s_reg_priv[] = {19, 20, 21, 22, 24, 25};
/* Types whose public part goes through ser_pub_key and deser_pub_key instead of a byte copy. */
static const qel_enc_key_type s_reg_pub[] = {19, 20, 21, 22, 24, 25, 26};
/* Types whose signatures get the row's del_sign before the block is freed, and whose raw
   signatures must have the length deser_sign_size reports. */
static const qel_enc_key_type s_reg_sign_delete[] = {19, 20, 21, 22, 24, 25, 26, 27};
/* Types for which qel_enc_calc_signature_unserialized_size may call the row's deser_sign_size. */
static const qel_enc_key_type s_reg_sign_size[] = {18, 19, 20, 21, 22, 24, 25, 26, 27, 100};

/* Counts elements with sizeof, so set must be a true array, not a pointer. */
#define IN_SET(type, set) s_in_set((type), (set), sizeof(set) / sizeof((set)[0]))

/* Linear scan; returns true on the first match and false for an empty set. */
static bool s_in_set(qel_enc_key_type type, const qel_enc_key_type *set, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (set[i] == type)
            return true;
    return false;
}

/* Rejects QEL_ENC_KEY_TYPE_INVALID, any negative value and anything past the table, so an index
   into s_callbacks stays in range. */
static inline bool s_type_valid(qel_enc_key_type type) { return type >= 0 && type <= QEL_ENC_KEY_TYPE_LAST; }

/* The row of a valid type, or NULL (logged) for -1 and anything outside the registry. */
static const qel_enc_key_callbacks *s_row(qel_enc_key_type type, const char *func)
{
    /* func is the caller's name, so the log points at the entry point that received the bad type. */
    if (!s_type_valid(type)) {
        _log_it(func, __LINE__, LOG_TAG, QEL_LOG_WARNING, "%s", c_error_sanity_check);
        return NULL;
    }
    return &s_callbacks[type];
}

/* SIG_ECDSA is a name only by design; every other row needs its set-up to make a key. */
static bool s_row_usable(qel_enc_key_type type)
{
    return s_callbacks[type].new_callback || type == QEL_ENC_KEY_TYPE_SIG_ECDSA;
}

/* The registry is a constant table, so there is nothing to set up or tear down. */
int qel_enc_key_init(void) { return 0; }

void qel_enc_key_deinit(void) {}

/* Never returns NULL: an invalid type or a nameless row gives "UNDEFINED" after a warning. */
const char *qel_enc_get_type_name(qel_enc_key_type type)
{
    if (s_type_valid(type) && s_callbacks[type].name)
        return s_callbacks[type].name;
    log_it(QEL_LOG_WARNING, "Name was not set for key type %d", (int)type);
    return s_undefined;
}

/* Returns QEL_ENC_KEY_TYPE_INVALID for NULL or when nothing matches. */
qel_enc_key_type qel_enc_key_type_find_by_name(const char *name)
{
    if (!name) {
        log_it_sanity_error();
        return QEL_ENC_KEY_TYPE_INVALID;
    }
    /* The first row whose name matches exactly wins, and case matters. Each nameless row logs a
       warning during the scan, since its name comes back as "UNDEFINED". */
    for (qel_enc_key_type t = 0; t < TYPES_COUNT; t++)
        if (!strcmp(qel_enc_get_type_name(t), name))
            return t;
    log_it(QEL_LOG_WARNING, "No key type with name %s", name);
    return QEL_ENC_KEY_TYPE_INVALID;
}

/* Returns a key owned by the caller and released with qel_enc_key_delete. Returns NULL for an
   invalid type or a row with no set-up. */
qel_enc_key *qel_enc_key_new(qel_enc_key_type type)
{
    const qel_enc_key_callbacks *row = s_row(type, __func__);
    if (!row)
        return NULL;
    if (!s_row_usable(type)) {
        log_it(QEL_LOG_ERROR, "Key type %d (%s) is not available in this build", (int)type,
               row->name ? row->name : s_undefined);
        return NULL;
    }
    /* calloc leaves every field zero before the row's set-up fills in type-specific parts. A
       SIG_ECDSA key gets nothing beyond its type. */
    qel_enc_key *key = calloc(1, sizeof(*key));
    if (!key) {
        log_it_alloc_error();
        return NULL;
    }
    key->type = type;
    if (row->new_callback)
        row->new_callback(key);
    return key;
}

/* The generation callback's result is not checked. A row without one yields the empty key from
   qel_enc_key_new, and kex_buf, seed and key_size go to the callback untouched. */
qel_enc_key *qel_enc_key_new_generate(qel_enc_key_type type, const void *kex_buf, size_t kex_size, const void *seed,
                                      size_t seed_size, size_t key_size)
{
    qel_enc_key *key = qel_enc_key_new(type);
    /* Indexing is in range because qel_enc_key_new returns a key only for a valid type. */
    if (key && s_callbacks[type].new_generate)
        s_callbacks[type].new_generate(key, kex_buf, kex_size, seed, seed_size, key_size);
    return key;
}

/* Plain frees without zeroing; the pointers are cleared afterwards. */
static void s_free_parts(qel_enc_key *key)
{
    free(key->pub_key_data);
    free(key->priv_key_data);
    free(key->_inheritor);
    free(key->pbk_list_data);
    key->pub_key_data = key->priv_key_data = key->_inheritor = key->pbk_list_data = NULL;
}

void qel_enc_key_delete(qel_enc_key *key)
{
    if (!key) {
        log_it_sanity_error();
        return;
    }
    /* The type's release runs first. Any part it frees must also have its pointer cleared, because
       s_free_parts then frees every pointer still set. */
    if (s_type_valid(key->type) && s_callbacks[key->type].delete_callback) {
        s_callbacks[key->type].delete_callback(key);
    } else {
        log_it(QEL_LOG_WARNING, "No callback for key delete to %s enc key. LEAKS CAUTION!",
               qel_enc_get_type_name(key->type));
    }
    /* Whatever the type's release left behind (or all of it, without one). */
    s_free_parts(key);
    free(key);
}

/* Returns -1 for NULL. Only PICNIC keys have derived data to rebuild; every other type returns 0
   untouched. */
int qel_enc_key_update(qel_enc_key *key)
{
    if (!key) {
        log_it_sanity_error();
        return -1;
    }
    if (key->type == QEL_ENC_KEY_TYPE_SIG_PICNIC)
        return qel_enc_sig_picnic_update(key);
    return 0;
}

/* Returns 0 (logged) for an invalid type or a row without the size operation. Otherwise returns
   the row's answer for an input of size bytes. */
static size_t s_out_size(qel_enc_key_type type, size_t size, bool enc)
{
    const qel_enc_key_callbacks *row = s_row(type, enc ? "qel_enc_key_get_enc_size" : "qel_enc_key_get_dec_size");
    if (!row)
        return 0;
    qel_enc_out_size_t op = enc ? row->enc_out_size : row->dec_out_size;
    if (!op) {
        log_it(QEL_LOG_ERROR, "No callback for %s to %s enc key", enc ? "enc_out_size" : "dec_out_size",
               qel_enc_get_type_name(type));
        return 0;
    }
    return op(size);
}

size_t qel_enc_key_get_enc_size(qel_enc_key_type type, size_t size) { return s_out_size(type, size, true); }

size_t qel_enc_key_get_dec_size(qel_enc_key_type type, size_t size) { return s_out_size(type, size, false); }

static uint64_t s_ser_part_size(const qel_enc_key *key, bool priv)
{
    if (!key)
        return 0;
    if (!s_type_valid(key->type)) {
        log_it_sanity_error();
        return 0;
    }
    const qel_enc_key_callbacks *row = &s_callbacks[key->type];
    qel_enc_size_t op = priv ? row->ser_priv_key_size : row->ser_pub_key_size;
    /* With a size operation, the answer comes from the part itself, which may be NULL. */
    if (op)
        return op(priv ? key->priv_key_data : key->pub_key_data);
    log_it(QEL_LOG_WARNING, "No callback for %s key size calculate to %s enc key", priv ? "private" : "public",
           qel_enc_get_type_name(key->type));
    /* Without a size operation, the stored length stands in after a warning. */
    return priv ? key->priv_key_data_size : key->pub_key_data_size;
}

uint64_t qel_enc_ser_priv_key_size(const qel_enc_key *key) { return s_ser_part_size(key, true); }

uint64_t qel_enc_ser_pub_key_size(const qel_enc_key *key) { return s_ser_part_size(key, false); }

/* Returns 0 unless the type is in s_reg_sign_size and its row has deser_sign_size; that operation
   is handed the whole key. */
uint64_t qel_enc_calc_signature_unserialized_size(const qel_enc_key *key)
{
    if (!key || !s_type_valid(key->type)) {
        log_it_sanity_error();
        return 0;
    }
    const char *name = qel_enc_get_type_name(key->type);
    if (!IN_SET(key->type, s_reg_sign_size)) {
        log_it(QEL_LOG_ERROR, "Can't signature deserialize size calc to %s enc key", name);
        return 0;
    }
    if (!s_callbacks[key->type].deser_sign_size) {
        log_it(QEL_LOG_ERROR, "No callback for signature deserialize size calc to %s enc key", name);
        return 0;
    }
    return s_callbacks[key->type].deser_sign_size(key);
}

/* Returns -1 for NULL and -2 when the type has no public-key output. Otherwise returns the row's
   result, which writes into out. */
int qel_enc_gen_key_public(qel_enc_key *key, void *out)
{
    if (!key)
        return -1;
    if (!s_type_valid(key->type) || !s_callbacks[key->type].gen_key_public) {
        log_it(QEL_LOG_ERROR, "No callback for key public generate action to %s enc key",
               qel_enc_get_type_name(key->type));
        return -2;
    }
    return s_callbacks[key->type].gen_key_public(key, out);
}

/* A zero size yields NULL and an allocation-error log, so a zero-length part can never be copied. */
static uint8_t *s_memdup(const void *data, size_t size)
{
    uint8_t *copy = size ? malloc(size) : NULL;
    if (!copy) {
        log_it_alloc_error();
        return NULL;
    }
    memcpy(copy, data, size);
    return copy;
}

/* Field access for the private / public part, so both directions share one path. */
typedef struct part_ref {
    bool priv;
    /* data and size point into the key's own fields, so writes through them land directly in the
       key. */
    void **data;
    size_t *size;
    const char *what;
} part_ref;

/* Holds addresses inside key, so the result is valid only while key lives. */
static part_ref s_part(qel_enc_key *key, bool priv)
{
    part_ref p = {priv, priv ? &key->priv_key_data : &key->pub_key_data,
                  priv ? &key->priv_key_data_size : &key->pub_key_data_size, priv ? "private" : "public"};
    return p;
}

static bool s_part_via_registry(qel_enc_key_type type, bool priv)
{
    return priv ? IN_SET(type, s_reg_priv) : IN_SET(type, s_reg_pub);
}

/* Returns a malloc'd form that the caller frees, with its length in out_size, or NULL. */
static uint8_t *s_serialize_part(const qel_enc_key *ckey, bool priv, size_t *out_size)
{
    if (!ckey || !s_type_valid(ckey->type)) {
        log_it_sanity_error();
        return NULL;
    }
    qel_enc_key *key = (qel_enc_key *)ckey; /* only read through the reference below */
    part_ref p = s_part(key, priv);
    /* A private part needs both a pointer and a length. A public part passes with just the
       pointer, though a zero length then fails in s_memdup. */
    if (!*p.data || (priv && !*p.size)) {
        log_it_sanity_error();
        return NULL;
    }
    if (s_part_via_registry(key->type, priv)) {
        const qel_enc_key_callbacks *row = &s_callbacks[key->type];
        qel_enc_serialize_t op = priv ? row->ser_priv_key : row->ser_pub_key;
        if (!op) {
            log_it(QEL_LOG_ERROR, "No callback for %s key serialize to %s enc key", p.what,
                   qel_enc_get_type_name(key->type));
            return NULL;
        }
        /* The row's serialiser allocates and reports the length itself. */
        return op(*p.data, out_size);
    }
    /* Raw types get an exact copy of the stored bytes. */
    uint8_t *copy = s_memdup(*p.data, *p.size);
    if (copy && out_size)
        *out_size = *p.size;
    return copy;
}

uint8_t *qel_enc_key_serialize_priv_key(const qel_enc_key *key, size_t *out_size)
{
    return s_serialize_part(key, true, out_size);
}

uint8_t *qel_enc_key_serialize_pub_key(const qel_enc_key *key, size_t *out_size)
{
    return s_serialize_part(key, false, out_size);
}

/* Returns 0 on success and -1 for bad arguments or a failed public copy. Returns -2 without a
   parser, -3 when parsing fails and -4 for a failed private copy. On any failure the key keeps its
   old part. */
static int s_deserialize_part(qel_enc_key *key, bool priv, const void *buf, size_t size)
{
    if (!key || !buf || !s_type_valid(key->type)) {
        log_it_sanity_error();
        return -1;
    }
    part_ref p = s_part(key, priv);
    const char *name = qel_enc_get_type_name(key->type);
    if (s_part_via_registry(key->type, priv)) {
        const qel_enc_key_callbacks *row = &s_callbacks[key->type];
        qel_enc_deserialize_t parse = priv ? row->deser_priv_key : row->deser_pub_key;
        qel_enc_callback_release_t release = priv ? row->del_priv_key : row->del_pub_key;
        /* The parsed structure's own length is preferred over the input length when the row can
           compute it. */
        qel_enc_size_t parsed_size = priv ? row->deser_priv_key_size : row->deser_pub_key_size;
        if (!parse) {
            log_it(QEL_LOG_ERROR, "No callback for %s key deserialize to %s enc key", p.what, name);
            return -2;
        }
        /* Parse before releasing, so a bad buffer leaves the key as it was. */
        void *parsed = parse(buf, size);
        if (!parsed)
            return -3;
        /* The type's release frees the structure itself; only without one is it a plain buffer. */
        if (*p.data) {
            if (release) {
                release(*p.data);
            } else {
                log_it(QEL_LOG_WARNING, "No callback for %s key delete to %s enc key. LEAKS CAUTION!", p.what, name);
                free(*p.data);
            }
        }
        *p.data = parsed;
        /* Without the size operation, the stored length becomes the number of input bytes
           consumed. */
        if (parsed_size) {
            *p.size = (size_t)parsed_size(parsed);
        } else {
            log_it(QEL_LOG_DEBUG, "No callback for %s key deserialize size calc to %s enc key", p.what, name);
            *p.size = size;
        }
    } else {
        /* The copy is made first, so a failed copy keeps the old part. The old buffer is then
           freed without zeroing. */
        uint8_t *copy = s_memdup(buf, size);
        if (!copy)
            return priv ? -4 : -1;
        free(*p.data);
        *p.data = copy;
        *p.size = size;
    }
    /* Either part may carry what derived data is made from (a PICNIC key's set). */
    qel_enc_key_update(key);
    return 0;
}

int qel_enc_key_deserialize_priv_key(qel_enc_key *key, const void *buf, size_t size)
{
    return s_deserialize_part(key, true, buf, size);
}

int qel_enc_key_deserialize_pub_key(qel_enc_key *key, const void *buf, size_t size)
{
    return s_deserialize_part(key, false, buf, size);
}

/* Returns a malloc'd form that the caller frees, or NULL. For registry types, ser_sign writes the
   length into size. Other types need *size as input and get a copy of that many bytes. */
uint8_t *qel_enc_key_serialize_sign(qel_enc_key_type type, const void *sign, size_t *size)
{
    const qel_enc_key_callbacks *row = s_row(type, __func__);
    if (!row)
        return NULL;
    if (IN_SET(type, s_reg_sign)) {
        if (!row->ser_sign) {
            log_it(QEL_LOG_ERROR, "No callback for signature serialize to %s enc key", qel_enc_get_type_name(type));
            return NULL;
        }
        return row->ser_sign(sign, size);
    }
    /* A raw copy needs a pointer and a non-zero length, since s_memdup cannot copy zero bytes. */
    if (!sign || !size || !*size) {
        log_it_sanity_error();
        return NULL;
    }
    return s_memdup(sign, *size);
}

/* *size carries the input length in. For registry types it carries the parsed signature's length
   out; raw types leave it unchanged. */
void *qel_enc_key_deserialize_sign(qel_enc_key_type type, const void *buf, size_t *size)
{
    if (!size) {
        log_it_sanity_error();
        return NULL;
    }
    const qel_enc_key_callbacks *row = s_row(type, __func__);
    if (!row)
        return NULL;
    if (IN_SET(type, s_reg_sign)) {
        if (!row->deser_sign || !row->deser_sign_size) {
            log_it(QEL_LOG_ERROR, "No callback for signature deserialize to %s enc key", qel_enc_get_type_name(type));
            return NULL;
        }
        /* Registry types need both the parser and the size operation, so *size is always updated
           on success. */
        void *sign = row->deser_sign(buf, *size);
        if (sign)
            *size = (size_t)row->deser_sign_size(sign);
        return sign;
    }
    /* Raw signatures need a buffer and a non-zero length. */
    if (!buf || !*size) {
        log_it_sanity_error();
        return NULL;
    }
    /* A raw signature whose release wipes a fixed length must have that length. */
    if (IN_SET(type, s_reg_sign_delete) && row->deser_sign_size && *size != row->deser_sign_size(NULL)) {
        log_it(QEL_LOG_ERROR, "Wrong signature size %zu for %s", *size, qel_enc_get_type_name(type));
        return NULL;
    }
    return s_memdup(buf, *size);
}

/* For types in s_reg_sign_delete, the row's del_sign runs and then free releases the block itself,
   so del_sign must free only what hangs off the block. Other types get just free. */
void qel_enc_key_signature_delete(qel_enc_key_type type, void *sign)
{
    if (!sign || !s_type_valid(type)) {
        log_it_sanity_error();
        return;
    }
    if (IN_SET(type, s_reg_sign_delete)) {
        if (s_callbacks[type].del_sign)
            s_callbacks[type].del_sign(sign);
        else
            log_it(QEL_LOG_WARNING, "No callback for signature delete to %s enc key. LEAKS CAUTION!",
                   qel_enc_get_type_name(type));
    }
    free(sign);
}

/* Writes the low width bytes of v, least significant first: 0x0102 with width 4 gives 02 01 00 00. */
static void s_put_le(uint8_t *out, uint64_t v, size_t width)
{
    for (size_t i = 0; i < width; i++)
        out[i] = (uint8_t)(v >> (8 * i));
}

/* Inverse of s_put_le; width must be at most 8 bytes. */
static uint64_t s_get_le(const uint8_t *in, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; i++)
        v |= (uint64_t)in[i] << (8 * i);
    return v;
}

/* Returns a malloc'd blob that the caller frees, with its length in out_size. The header holds the
   total length at 0, then the private, public and _inheritor lengths at 8, 16 and 24, the signed
   64-bit timestamp at 32 and the 32-bit type at 40. The private part, the public part and
   _inheritor follow in that order. */
uint8_t *qel_enc_key_serialize(const qel_enc_key *key, size_t *out_size)
{
    if (!key) {
        log_it_sanity_error();
        return NULL;
    }
    /* _inheritor is counted only when its pointer is set, whatever _inheritor_size says. */
    size_t p_size = 0, q_size = 0, r_size = key->_inheritor ? key->_inheritor_size : 0;
    uint8_t *priv = qel_enc_key_serialize_priv_key(key, &p_size);
    uint8_t *pub = qel_enc_key_serialize_pub_key(key, &q_size);
    /* A part that fails to serialise is written with length 0 instead of failing the whole blob. */
    if (!priv)
        p_size = 0;
    if (!pub)
        q_size = 0;
    size_t total = QEL_ENC_KEY_SERIALIZED_HEADER_SIZE + p_size + q_size + r_size;
    uint8_t *out = NULL;
    /* Each test catches one wrapped addition: a total below p_size or r_size, or too little room
       for q_size once the header and p_size are taken off. */
    if (total < p_size || total < r_size || total - QEL_ENC_KEY_SERIALIZED_HEADER_SIZE - p_size < q_size) {
        log_it_sanity_error();
        goto done;
    }
    out = malloc(total);
    if (!out) {
        log_it_alloc_error();
        goto done;
    }
    s_put_le(out, total, 8);
    s_put_le(out + 8, p_size, 8);
    s_put_le(out + 16, q_size, 8);
    s_put_le(out + 24, r_size, 8);
    /* The timestamp is stored as a signed 64-bit value, so times before the epoch survive the
       round trip. */
    s_put_le(out + 32, (uint64_t)(int64_t)key->last_used_timestamp, 8);
    s_put_le(out + 40, (uint32_t)key->type, 4);
    uint8_t *at = out + QEL_ENC_KEY_SERIALIZED_HEADER_SIZE;
    if (p_size)
        memcpy(at, priv, p_size);
    if (q_size)
        memcpy(at + p_size, pub, q_size);
    if (r_size)
        memcpy(at + p_size + q_size, key->_inheritor, r_size);
    if (out_size)
        *out_size = total;
done:
    /* Only the private copy is zeroed; the public copy is freed as it is. */
    if (priv)
        memset(priv, 0, p_size);
    free(priv);
    free(pub);
    return out;
}

/*
 * True when the parsed key has the part lengths its type's operations rely on. The
 * inheritor is judged by the length the blob carried: a blob without one would
 * otherwise leave the set-up's blank buffer in place and give a different key.
 */
static bool s_fixed_sizes_ok(const qel_enc_key *key, uint64_t inheritor_size)
{
    /* Types missing from s_fixed_sizes pass. For IAES, any public part is refused, as is a private
       part other than QEL_IAES_KEY_SIZE bytes or a blob inheritor other than QEL_IAES_IV_SIZE
       bytes. */
    for (size_t i = 0; i < sizeof(s_fixed_sizes) / sizeof(s_fixed_sizes[0]); i++) {
        if (s_fixed_sizes[i].type != key->type)
            continue;
        if (key->priv_key_data_size != s_fixed_sizes[i].priv || key->pub_key_data_size != s_fixed_sizes[i].pub ||
            inheritor_size != s_fixed_sizes[i].inheritor) {
            log_it(QEL_LOG_ERROR, "Wrong part sizes for %s enc key: private %zu, public %zu, inheritor %llu",
                   qel_enc_get_type_name(key->type), key->priv_key_data_size, key->pub_key_data_size,
                   (unsigned long long)inheritor_size);
            return false;
        }
    }
    return true;
}

/* Returns a new key that the caller owns, or NULL. The total at offset 0 is not read; the size
   argument bounds every section instead. */
qel_enc_key *qel_enc_key_deserialize(const void *buf, size_t size)
{
    const uint8_t *in = (const uint8_t *)buf;
    if (!in || size < QEL_ENC_KEY_SERIALIZED_HEADER_SIZE) {
        log_it_sanity_error();
        return NULL;
    }
    uint64_t p_size = s_get_le(in + 8, 8), q_size = s_get_le(in + 16, 8), r_size = s_get_le(in + 24, 8);
    int64_t stamp = (int64_t)s_get_le(in + 32, 8);
    /* The type is read as signed 32 bits, so 0xFFFFFFFF comes out as -1 and is refused along with
       any other out-of-range type. */
    qel_enc_key_type type = (qel_enc_key_type)(int32_t)(uint32_t)s_get_le(in + 40, 4);
    if (!s_type_valid(type)) {
        log_it(QEL_LOG_ERROR, "Enc_key type deserialisation error");
        return NULL;
    }
    /* Where time_t is 32 bits wide, a later or earlier time would come back as another one. */
    if ((int64_t)(time_t)stamp != stamp) {
        log_it(QEL_LOG_ERROR, "Enc_key timestamp %lld does not fit this platform's time", (long long)stamp);
        return NULL;
    }
    /* The type's set-up runs here and may already fill parts, which the blob's parts then replace. */
    qel_enc_key *key = qel_enc_key_new(type);
    if (!key) {
        log_it(QEL_LOG_ERROR, "Enc_key type deserialisation error");
        return NULL;
    }
    const uint8_t *body = in + QEL_ENC_KEY_SERIALIZED_HEADER_SIZE;
    /* Cannot wrap, since size was checked against the header length above. */
    uint64_t rest = size - QEL_ENC_KEY_SERIALIZED_HEADER_SIZE;
    /* Each length is checked against what is left, so no sum can wrap around. */
    if (!rest) {
        log_it_sanity_error();
        goto err;
    }
    /* With 100 bytes left, lengths 40, 50 and 20 fail on the third, as only 10 remain. */
    if (p_size > rest || q_size > rest - p_size || r_size > rest - p_size - q_size) {
        log_it(QEL_LOG_ERROR, "Error size in the object deserialize. %llu > %llu",
               (unsigned long long)p_size + (unsigned long long)q_size + (unsigned long long)r_size,
               (unsigned long long)rest);
        goto err;
    }
    /* Trailing bytes past the three parts only draw a warning; the key is still built. */
    if (p_size + q_size + r_size != rest)
        log_it(QEL_LOG_WARNING, "Error size in the object deserialize. %llu != %llu",
               (unsigned long long)(p_size + q_size + r_size), (unsigned long long)rest);
    /* The blob's _inheritor replaces any buffer the set-up made, and that buffer is freed without
       zeroing. */
    if (r_size) {
        uint8_t *inheritor = s_memdup(body + p_size + q_size, (size_t)r_size);
        if (!inheritor)
            goto err_quiet;
        free(key->_inheritor);
        key->_inheritor = inheritor;
        key->_inheritor_size = (size_t)r_size;
    }
    /* The public part is parsed before the private one, and each parse reruns qel_enc_key_update. */
    if (q_size && qel_enc_key_deserialize_pub_key(key, body + p_size, (size_t)q_size))
        goto err;
    if (p_size && qel_enc_key_deserialize_priv_key(key, body, (size_t)p_size))
        goto err;
    /* Checked after parsing, against the lengths the parsers left and the inheritor length from
       the header. */
    if (!s_fixed_sizes_ok(key, r_size))
        goto err;
    /* The timestamp is set only once every check has passed. */
    key->last_used_timestamp = (time_t)stamp;
    return key;
err:
    log_it(QEL_LOG_ERROR, "Enc_key pub and priv keys deserialisation error");
/* The log line is skipped here because s_memdup has already logged. */
err_quiet:
    qel_enc_key_delete(key);
    return NULL;
}

/* Copies exactly what the blob holds: both parts, _inheritor, the timestamp and the type. Every
   other field comes from the new key's set-up. */
qel_enc_key *qel_enc_key_dup(const qel_enc_key *key)
{
    if (!key || key->type == QEL_ENC_KEY_TYPE_INVALID) {
        log_it_sanity_error();
        return NULL;
    }
    size_t size = 0;
    uint8_t *buf = qel_enc_key_serialize(key, &size);
    if (!buf)
        return NULL;
    qel_enc_key *copy = qel_enc_key_deserialize(buf, size);
    /* The blob carries the private part, so it is zeroed before it is freed. */
    memset(buf, 0, size);
    free(buf);
    return copy;
}

/* count must be 1 to 255 and no entry may be NULL. On success, the parameters holding the key
   pointers stay in the new key's _pvt. */
qel_enc_key *qel_enc_merge_keys_to_multisign_key(qel_enc_key **keys, size_t count)
{
    /* The chain counts its keys in one byte. */
    if (!keys || !count || count > UINT8_MAX) {
        log_it_sanity_error();
        return NULL;
    }
    for (size_t i = 0; i < count; i++)
        if (!keys[i]) {
            log_it_sanity_error();
            return NULL;
        }
    /* A multisign key is made first, so its set-up runs before the parameters are formed into it. */
    qel_enc_key *key = qel_enc_key_new(QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED);
    if (!key) {
        log_it(QEL_LOG_ERROR, "Can't create multisign key");
        return NULL;
    }
    qel_multi_sign_params_t *params = qel_multi_sign_params_make(SIG_TYPE_MULTI_CHAINED, keys, count, NULL, count);
    if (!params) {
        qel_enc_key_delete(key);
        return NULL;
    }
    /* A non-zero result means the key could not be formed from these parameters. */
    if (qel_enc_sig_multisign_forming_keys(key, params)) {
        /* The caller keeps its keys when the merge fails. */
        memset(params->keys, 0, count * sizeof(*params->keys));
        qel_multi_sign_params_delete(params);
        qel_enc_key_delete(key);
        return NULL;
    }
    /* Set only after forming succeeds, so a failed merge never leaves parameters attached to a
       deleted key. */
    key->_pvt = params;
    return key;
}
