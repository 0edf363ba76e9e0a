/*
 * SIG_RINGCT20 key type: the key object's operations and the serialised forms.
 *
 * Signing is the key's enc_na, verification its dec_na, verification against a given list
 * of ring keys its dec_na_ext; the signature handed in is a ringct20_signature_t.
 */
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_ringct20.h"
#include "qel_enc_sig_internal.h"

#define LOG_TAG "qel_enc_sig_ringct20"

/* The writers, readers and size functions below accept only sets 0, 1 and 2. */
#define RINGCT20_SETS 3
/* Generation set; generation resets it to MINSEC before use. */
static ringct20_kind_t _ringct20_type = MINSEC;

/* This setting is shared by all keys, not stored per key, and every generation overwrites it with
   MINSEC. */
void qel_enc_sig_ringct20_set_type(ringct20_kind_t kind) { _ringct20_type = kind; }

void qel_enc_sig_ringct20_key_new(qel_enc_key *key)
{
    if (!key)
        return;
    key->type = QEL_ENC_KEY_TYPE_SIG_RINGCT20;
    /* Signing goes through enc_na rather than enc, and it signs against the key's ring list. */
    key->enc = NULL;
    key->enc_na = qel_enc_sig_ringct20_get_sign_with_pb_list;
    key->dec_na = qel_enc_sig_ringct20_verify_sign;
    key->dec_na_ext = qel_enc_sig_ringct20_verify_sign_with_pbk_list;
    key->get_all_pbk_list = qel_enc_sig_ringct20_getallpbk;
    /* The ring list starts empty; qel_enc_sig_ringct20_getallpbk fills it. */
    key->pbk_list_data = NULL;
    key->pbk_list_size = 0;
}

/* Both key structures and their data, the private key's wiped first. */
static void s_release_pair(void *priv, void *pub)
{
    qel_sig_release_pair(priv, pub, qel_enc_ringct20_free_private_key, qel_enc_ringct20_free_public_key);
}

void qel_enc_sig_ringct20_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                           size_t seed_size, size_t key_size)
{
    (void)kex_buf, (void)kex_size, (void)seed, (void)seed_size, (void)key_size;
    if (!key)
        return;
    /* Resetting here means generation always uses MINSEC, whatever was set before. */
    qel_enc_sig_ringct20_set_type(MINSEC);
    /* A key generated again must not leave its old secret in freed memory. */
    qel_sig_key_clear(key, s_release_pair);
    ringct20_private_key_t *prk = calloc(1, sizeof(*prk));
    ringct20_public_key_t *pbk = calloc(1, sizeof(*pbk));
    /* A failed allocation or a failed key pair frees both structures. The key stays empty because
       its old parts were already released above. */
    if (!prk || !pbk || ringct20_crypto_sign_keypair(pbk, prk, _ringct20_type)) {
        free(pbk);
        free(prk);
        log_it_fl(QEL_LOG_CRITICAL, "Error");
        return;
    }
    /* The key takes both structures; the recorded sizes are the structure sizes, not the sizes of
       their data. */
    qel_sig_key_take(key, prk, sizeof(*prk), pbk, sizeof(*pbk));
}

void qel_enc_ringct20_free_private_key(void *private_key)
{
    /* The structure's data is released first, then the structure itself. */
    ringct20_private_key_delete(private_key);
    free(private_key);
}

void qel_enc_ringct20_free_public_key(void *public_key)
{
    ringct20_public_key_delete(public_key);
    free(public_key);
}

void qel_enc_sig_ringct20_key_delete(qel_enc_key *key)
{
    if (!key)
        return;
    qel_sig_key_clear(key, s_release_pair);
    /* The ring list belongs to the key too, so deleting the key frees it. */
    free(key->pbk_list_data);
    key->pbk_list_data = NULL;
    key->pbk_list_size = 0;
}

int qel_enc_sig_ringct20_getallpbk(qel_enc_key *key, const void *list, size_t list_size)
{
    if (!key)
        return -1;
    uint8_t *copy = NULL;
    /* A NULL list or a zero size clears the list. Otherwise the buffer returned by qel_sig_dup
       replaces it. */
    if (list && list_size) {
        copy = qel_sig_dup(list, list_size);
        if (!copy) {
            log_it_alloc_error();
            return -1;
        }
    }
    /* The old list is freed only after the new one exists, so an allocation failure keeps the old
       list and returns -1. */
    free(key->pbk_list_data);
    key->pbk_list_data = copy;
    key->pbk_list_size = copy ? list_size : 0;
    return 0;
}

size_t qel_enc_ringct20_calc_signature_size(void) { return sizeof(ringct20_signature_t); }

size_t qel_enc_sig_ringct20_get_sign_with_pb_list(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                                  size_t signature_size)
{
    /* The buffer must hold a whole signature structure. This size check comes before the key and
       pointer checks. */
    if (signature_size < sizeof(ringct20_signature_t)) {
        log_it(QEL_LOG_ERROR, "bad signature size");
        return 0;
    }
    if (!key || !key->priv_key_data || !signature)
        return 0;
    /* An empty ring list is passed as NULL with size 0. */
    if (ringct20_crypto_sign_with_pbk_list(signature, msg, msg_size, key->priv_key_data, key->pbk_list_data,
                                           key->pbk_list_size))
        return 0;
    /* Success reports the caller's buffer size, not a measured signature length. */
    return signature_size;
}

size_t qel_enc_sig_ringct20_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                     size_t signature_size)
{
    if (signature_size < sizeof(ringct20_signature_t)) {
        log_it(QEL_LOG_ERROR, "bad signature size");
        return 0;
    }
    if (!key || !key->priv_key_data || !signature)
        return 0;
    return ringct20_crypto_sign(signature, msg, msg_size, key->priv_key_data) ? 0 : signature_size;
}

/*
 * The verifying entries read the caller's buffer as a signature structure, whose body is
 * a pointer: a buffer of any other size is not one, and nothing in it is followed.
 */
static bool s_signature_size_ok(size_t signature_size)
{
    if (signature_size == sizeof(ringct20_signature_t))
        return true;
    log_it(QEL_LOG_ERROR, "bad signature size");
    return false;
}

size_t qel_enc_sig_ringct20_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                        size_t signature_size)
{
    /* A wrong size returns 1 and a missing key or signature returns (size_t)-1. Otherwise the
       routine's int result is sign-extended, so -1 becomes SIZE_MAX. */
    if (!s_signature_size_ok(signature_size))
        return 1;
    if (!key || !key->pub_key_data || !signature)
        return (size_t)-1;
    return (size_t)(ptrdiff_t)ringct20_crypto_sign_open(msg, msg_size, signature, key->pub_key_data);
}

size_t qel_enc_sig_ringct20_verify_sign_with_pbk_list(qel_enc_key *key, const void *msg, size_t msg_size,
                                                      void *signature, size_t signature_size, const void *list,
                                                      size_t count)
{
    (void)key;
    if (!s_signature_size_ok(signature_size))
        return 1;
    if (!signature)
        return (size_t)-1;
    /* key is unused: the ring is taken entirely from list and count. */
    return (size_t)(ptrdiff_t)ringct20_crypto_sign_open_with_pbkList(msg, msg_size, signature, list, count);
}

/* ---- serialised forms ---- */

static uint8_t *s_write(size_t *out_size, const uint32_t *head, size_t head_count, const void *data, size_t size)
{
    if (out_size)
        *out_size = 0;
    /* The layout is a 4-byte total length, then head_count 4-byte fields, then the data. For
       example, a public key takes 4 + 4 + NEWHOPE_RINGCT20_POLYBYTES bytes. */
    size_t total = 4 + 4 * head_count + size;
    uint8_t *out = malloc(total);
    if (!out)
        return NULL;
    /* The first field records the full length, which the readers compare with the buffer size. */
    qel_sig_put_u32(out, (uint32_t)total);
    for (size_t i = 0; i < head_count; i++)
        qel_sig_put_u32(out + 4 + 4 * i, head[i]);
    memcpy(out + 4 + 4 * head_count, data, size);
    if (out_size)
        *out_size = total;
    return out;
}

uint8_t *qel_enc_ringct20_write_public_key(const void *public_key, size_t *out_size)
{
    const ringct20_public_key_t *pbk = public_key;
    /* Only a key with data and a set from 0 to 2 is written; otherwise out_size is 0 and NULL is
       returned. */
    if (!pbk || !pbk->data || (uint32_t)pbk->kind >= RINGCT20_SETS) {
        if (out_size)
            *out_size = 0;
        return NULL;
    }
    uint32_t head[] = {(uint32_t)pbk->kind};
    return s_write(out_size, head, 1, pbk->data, NEWHOPE_RINGCT20_POLYBYTES);
}

uint8_t *qel_enc_ringct20_write_private_key(const void *private_key, size_t *out_size)
{
    const ringct20_private_key_t *prk = private_key;
    /* ringct20_private_size gives 0 for an unknown set, and that case is rejected with the missing
       ones. */
    uint32_t size = prk ? ringct20_private_size((uint32_t)prk->kind) : 0;
    if (!prk || !prk->data || !size) {
        if (out_size)
            *out_size = 0;
        return NULL;
    }
    uint32_t head[] = {(uint32_t)prk->kind};
    return s_write(out_size, head, 1, prk->data, size);
}

uint8_t *qel_enc_ringct20_write_signature(const void *signature, size_t *out_size)
{
    const ringct20_signature_t *sig = signature;
    /* The body length must equal the set's body size, the same rule
       qel_enc_ringct20_read_signature applies. */
    if (!sig || !sig->sig_data || sig->sig_len != ringct20_body_size((uint32_t)sig->kind)) {
        if (out_size)
            *out_size = 0;
        return NULL;
    }
    uint32_t head[] = {(uint32_t)sig->kind, sig->sig_len, sig->unused};
    return s_write(out_size, head, 3, sig->sig_data, sig->sig_len);
}

/* The set of a serialised form whose total matches size and whose set is 0..2; -1 otherwise. */
static int64_t s_read_head(const uint8_t *buf, size_t size, size_t min)
{
    /* A size above 7 ensures both 4-byte fields can be read, and the stored total must equal size
       exactly. */
    if (!buf || size <= 7 || size < min || qel_sig_get_u32(buf) != size)
        return -1;
    uint32_t kind = qel_sig_get_u32(buf + 4);
    return kind < RINGCT20_SETS ? (int64_t)kind : -1;
}

void *qel_enc_ringct20_read_public_key(const uint8_t *buf, size_t size)
{
    int64_t kind = s_read_head(buf, size, 8);
    /* A public key form must be exactly 8 + NEWHOPE_RINGCT20_POLYBYTES bytes long. */
    if (kind < 0 || size != 8 + NEWHOPE_RINGCT20_POLYBYTES)
        return NULL;
    ringct20_public_key_t *pbk = calloc(1, sizeof(*pbk));
    if (!pbk || !(pbk->data = qel_sig_dup(buf + 8, NEWHOPE_RINGCT20_POLYBYTES))) {
        free(pbk);
        return NULL;
    }
    pbk->kind = (ringct20_kind_t)kind;
    return pbk;
}

void *qel_enc_ringct20_read_private_key(const uint8_t *buf, size_t size)
{
    int64_t kind = s_read_head(buf, size, 8);
    /* The private key size follows from the set, so the form's length must match it exactly. */
    if (kind < 0 || size != 8 + (size_t)ringct20_private_size((uint32_t)kind))
        return NULL;
    ringct20_private_key_t *prk = calloc(1, sizeof(*prk));
    if (!prk || !(prk->data = qel_sig_dup(buf + 8, size - 8))) {
        free(prk);
        return NULL;
    }
    prk->kind = (ringct20_kind_t)kind;
    return prk;
}

void *qel_enc_ringct20_read_signature(const uint8_t *buf, size_t size)
{
    /* A signature form needs at least 16 bytes: the total, the set, the body length and the unused
       field. */
    int64_t kind = s_read_head(buf, size, 16);
    if (kind < 0)
        return NULL;
    uint32_t body = qel_sig_get_u32(buf + 8);
    /* Both the stored body length and the buffer's length must agree with the set's body size. */
    if (body != ringct20_body_size((uint32_t)kind) || size != 16 + (size_t)body)
        return NULL;
    ringct20_signature_t *sig = calloc(1, sizeof(*sig));
    if (!sig || !(sig->sig_data = qel_sig_dup(buf + 16, body))) {
        free(sig);
        return NULL;
    }
    sig->kind = (ringct20_kind_t)kind;
    sig->sig_len = body;
    /* The unused field is read back, so writing the signature again gives the same bytes. */
    sig->unused = qel_sig_get_u32(buf + 12);
    return sig;
}

uint64_t qel_enc_ringct20_ser_public_key_size(const void *public_key)
{
    const ringct20_public_key_t *pbk = public_key;
    /* This is the same length the writer produces, or 0 for a missing key or an unknown set; the
       data pointer is not checked. */
    return pbk && (uint32_t)pbk->kind < RINGCT20_SETS ? 8 + NEWHOPE_RINGCT20_POLYBYTES : 0;
}

uint64_t qel_enc_ringct20_ser_private_key_size(const void *private_key)
{
    const ringct20_private_key_t *prk = private_key;
    uint32_t size = prk ? ringct20_private_size((uint32_t)prk->kind) : 0;
    /* An unknown set gives 0 here, matching the writer's refusal to write it. */
    return size ? 8 + (uint64_t)size : 0;
}

QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_ringct20_deser_signature_size, ringct20_signature_t)
QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_ringct20_deser_public_key_size, ringct20_public_key_t)
QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_ringct20_deser_private_key_size, ringct20_private_key_t)
