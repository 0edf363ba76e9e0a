/*
 * Ring signature scheme of SIG_RINGCT20: parameter sets, the key and signature structures
 * with their packed forms, and the sign/open functions over them. The algebra is in
 * qel_ringct20_lrct.c, the polynomial layer in qel_ringct20_poly.c.
 *
 * Body: u32 set, u32 ring size w, w packed ring keys (896 bytes each), w × M responses
 * (960 bytes each, 15 bits per coefficient), packed key image I, packed first challenge c_0.
 * Every coefficient read from outside bytes must be canonical (below q, or below 2q for
 * the responses); anything else is malformed.
 */
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_ringct20.h"
#include "qel_enc_sig_internal.h"
#include "qel_keccak.h"
#include "qel_rand.h"
#include "qel_ringct20_internal.h"

#define LOG_TAG "qel_enc_sig_ringct20"

#define PB NEWHOPE_RINGCT20_POLYBYTES
#define ZB RINGCT20_ZPOLYBYTES

/* Each set gives M (one more than the number of secret polynomials) and the ring size w. A set's
   index is the kind used throughout this file. */
static const struct {
    uint32_t M, w;
} s_sets[] = {{6, 3}, {10, 3}, {15, 3}};

#define SETS_COUNT (sizeof(s_sets) / sizeof(s_sets[0]))

static bool s_kind_valid(uint32_t kind) { return kind < SETS_COUNT; }

static uint32_t s_body_size(uint32_t M, uint32_t w) { return PB * (w + 2) + ZB * M * w + 8; }

uint32_t ringct20_body_size(uint32_t kind)
{
    return s_kind_valid(kind) ? s_body_size(s_sets[kind].M, s_sets[kind].w) : 0;
}

/* A private key holds the M − 1 secret polynomials, packed at PB each, in the order
   ringct20_pack_prk writes them. */
uint32_t ringct20_private_size(uint32_t kind) { return s_kind_valid(kind) ? PB * (s_sets[kind].M - 1) : 0; }

/* ---- parameters ---- */

/* The public matrices: uniform polynomials from fixed seeds, one per set, matrix and index. */
static void s_table_poly(poly_ringct20 *p, uint32_t kind, char matrix, uint32_t k)
{
    /* The label's bytes after the text are zero, and bytes 24 to 26 carry the matrix letter, the
       set and the index. Each (set, matrix, k) therefore hashes to its own seed, so signer and
       verifier rebuild the same A and H without storing them. */
    unsigned char label[32] = "ringct20 public matrix ";
    label[24] = (unsigned char)matrix;
    label[25] = (unsigned char)kind;
    label[26] = (unsigned char)k;
    unsigned char seed[32];
    qel_sha3_256(seed, label, sizeof(label));
    poly_uniform_ringct20(p, seed);
    poly_serial(p);
}

int32_t ringct20_params_init(ringct20_param_t *p, ringct20_kind_t kind)
{
    if (!p)
        return -1;
    /* Zeroing first leaves A and H NULL, so ringct20_params_free does nothing harmful after an
       invalid kind or a failed allocation. */
    memset(p, 0, sizeof(*p));
    if (!s_kind_valid((uint32_t)kind))
        return -1;
    p->kind = kind;
    p->M = s_sets[kind].M;
    p->mpoly = p->M - 1;
    p->wLen = s_sets[kind].w;
    p->POLY_RINGCT20_SIZE_PACKED = PB;
    p->POLY_RINGCT20_SIZE = sizeof(poly_ringct20);
    p->RINGCT20_PBK_SIZE = PB;
    p->RINGCT20_PRK_SIZE = PB * p->mpoly;
    p->RINGCT20_SIG_SIZE = s_body_size(p->M, p->wLen);
    p->A = malloc(p->mpoly * sizeof(poly_ringct20));
    p->H = malloc(p->mpoly * sizeof(poly_ringct20));
    if (!p->A || !p->H) {
        ringct20_params_free(p);
        return -1;
    }
    for (uint32_t k = 0; k < p->mpoly; k++) {
        s_table_poly(&p->A[k], (uint32_t)kind, 'A', k);
        s_table_poly(&p->H[k], (uint32_t)kind, 'H', k);
    }
    return 0;
}

void ringct20_params_free(ringct20_param_t *p)
{
    if (!p)
        return;
    free(p->A);
    free(p->H);
    p->A = p->H = NULL;
}

/* ---- keys ---- */

int ringct20_private_and_public_keys_init(ringct20_private_key_t *prk, ringct20_public_key_t *pbk,
                                          const ringct20_param_t *p)
{
    if (!prk || !pbk || !p)
        return -1;
    /* The kind is set before allocating because ringct20_private_key_delete sizes its wipe from
       it, including on the failure path below. */
    prk->kind = pbk->kind = p->kind;
    prk->data = calloc(p->mpoly, PB);
    pbk->data = calloc(1, PB);
    if (!prk->data || !pbk->data) {
        ringct20_private_and_public_keys_delete(prk, pbk);
        return -1;
    }
    return 0;
}

void ringct20_private_key_delete(void *private_key)
{
    ringct20_private_key_t *prk = private_key;
    if (!prk)
        return;
    /* The wipe length comes from kind, so kind must match the set that data was allocated for. */
    qel_sig_wipe_free(prk->data, ringct20_private_size((uint32_t)prk->kind));
    prk->data = NULL;
}

void ringct20_public_key_delete(void *public_key)
{
    ringct20_public_key_t *pbk = public_key;
    if (!pbk)
        return;
    free(pbk->data);
    pbk->data = NULL;
}

void ringct20_private_and_public_keys_delete(void *private_key, void *public_key)
{
    ringct20_private_key_delete(private_key);
    ringct20_public_key_delete(public_key);
}

void ringct20_signature_delete(void *signature)
{
    ringct20_signature_t *sig = signature;
    if (!sig)
        return;
    free(sig->sig_data);
    sig->sig_data = NULL;
    sig->sig_len = 0;
}

void ringct20_pack_prk(ringct20_private_key_t *prk, const poly_ringct20 *S, const ringct20_param_t *p)
{
    for (uint32_t k = 0; k < p->mpoly; k++)
        poly_tobytes(prk->data + k * PB, &S[k]);
}

int ringct20_unpack_prk(const ringct20_private_key_t *prk, poly_ringct20 *S, const ringct20_param_t *p)
{
    /* p must not be NULL. A key of another set is refused before any bytes are read. */
    if (!prk || !prk->data || prk->kind != p->kind)
        return -1;
    for (uint32_t k = 0; k < p->mpoly; k++) {
        poly_frombytes(&S[k], prk->data + k * PB);
        /* Secrets are binary polynomials, as LRCT_SampleKey makes them, so any coefficient other
           than 0 or 1 marks the key malformed. */
        if (!qel_ringct20_below(&S[k], 2))
            return -1;
    }
    return 0;
}

void ringct20_pack_pbk(ringct20_public_key_t *pbk, const poly_ringct20 *pk) { poly_tobytes(pbk->data, pk); }

int ringct20_unpack_pbk(const ringct20_public_key_t *pbk, poly_ringct20 *pk)
{
    /* Returns -1 for a NULL key or data, or when any coefficient is not below q. */
    return pbk && pbk->data && qel_ringct20_read14(pk, pbk->data) ? 0 : -1;
}

int ringct20_crypto_sign_keypair(ringct20_public_key_t *pbk, ringct20_private_key_t *prk, ringct20_kind_t kind)
{
    ringct20_param_t p;
    if (!pbk || !prk || ringct20_params_init(&p, kind))
        return -1;
    /* Once the parameters are set up, every path reaches out, which wipes and frees S. If
       ringct20_private_and_public_keys_init fails, it has already released the key buffers itself. */
    poly_ringct20 *S = malloc(p.mpoly * sizeof(*S));
    int ret = -1;
    if (!S || ringct20_private_and_public_keys_init(prk, pbk, &p))
        goto out;
    /* The binary secrets are packed into the private key as they are. The public key is their
       product with A, mod q. */
    LRCT_SampleKey(S, p.mpoly);
    poly_ringct20 pk;
    LRCT_KeyGen(&pk, p.A, S, p.mpoly);
    ringct20_pack_pbk(pbk, &pk);
    ringct20_pack_prk(prk, S, &p);
    ret = 0;
out:
    qel_sig_wipe_free(S, p.mpoly * sizeof(*S));
    ringct20_params_free(&p);
    return ret;
}

int ringct20_pack_sig(ringct20_signature_t *sig, const ringct20_param_t *p, const poly_ringct20 *c0,
                      const poly_ringct20 *I, const poly_ringct20 *L, const poly_ringct20 *z)
{
    /* The new body is finished before the old sig_data is freed, so a failed allocation leaves sig
       as it was. */
    uint8_t *body = malloc(p->RINGCT20_SIG_SIZE);
    if (!body)
        return -1;
    uint8_t *at = body;
    qel_sig_put_u32(at, (uint32_t)p->kind);
    qel_sig_put_u32(at + 4, p->wLen);
    at += 8;
    for (uint32_t i = 0; i < p->wLen; i++, at += PB)
        poly_tobytes(at, &L[i]);
    for (uint32_t i = 0; i < p->wLen * p->M; i++, at += ZB)
        qel_ringct20_pack(at, &z[i], 15, NEWHOPE_RINGCT20_2Q);
    poly_tobytes(at, I);
    poly_tobytes(at + PB, c0);
    free(sig->sig_data);
    sig->kind = p->kind;
    sig->sig_data = body;
    sig->sig_len = p->RINGCT20_SIG_SIZE;
    sig->unused = 0;
    return 0;
}

int ringct20_unpack_sig(const ringct20_signature_t *sig, const ringct20_param_t *p, poly_ringct20 *c0, poly_ringct20 *I,
                        poly_ringct20 *L, poly_ringct20 *z)
{
    /* A longer buffer is accepted and its tail ignored. The set and ring size written in the body
       must equal those of p. */
    if (!sig || !sig->sig_data || sig->sig_len < p->RINGCT20_SIG_SIZE ||
        qel_sig_get_u32(sig->sig_data) != (uint32_t)p->kind || qel_sig_get_u32(sig->sig_data + 4) != p->wLen)
        return -1;
    const uint8_t *at = sig->sig_data + 8;
    /* ok collects every read with &=, so all polynomials are decoded even after a bad one. The
       result is -1 when any of them was non-canonical. */
    bool ok = true;
    for (uint32_t i = 0; i < p->wLen; i++, at += PB)
        ok &= qel_ringct20_read14(&L[i], at);
    for (uint32_t i = 0; i < p->wLen * p->M; i++, at += ZB)
        ok &= qel_ringct20_read15(&z[i], at);
    ok &= qel_ringct20_read14(I, at);
    ok &= qel_ringct20_read14(c0, at + PB);
    return ok ? 0 : -1;
}

/* Scratch for one sign or verify: mpoly secrets S, w ring keys L, w·M responses z (ring position i
   starts at z + i·M) and M masks u. */
typedef struct ring_buffers {
    poly_ringct20 *S, *L, *z, *u;
} ring_buffers;

static bool s_ring_alloc(ring_buffers *b, const ringct20_param_t *p)
{
    b->S = calloc(p->mpoly, sizeof(poly_ringct20));
    b->L = calloc(p->wLen, sizeof(poly_ringct20));
    b->z = calloc((size_t)p->wLen * p->M, sizeof(poly_ringct20));
    b->u = calloc(p->M, sizeof(poly_ringct20));
    /* On partial failure the buffers already obtained stay set, and callers still pass b to
       s_ring_free. */
    return b->S && b->L && b->z && b->u;
}

static void s_ring_free(ring_buffers *b, const ringct20_param_t *p)
{
    /* Only the secrets and masks are wiped. L and z go into the signature body. */
    qel_sig_wipe_free(b->S, p->mpoly * sizeof(poly_ringct20));
    qel_sig_wipe_free(b->u, p->M * sizeof(poly_ringct20));
    free(b->L);
    free(b->z);
}

/* Signs with the ring in b->L, whose slot pi holds the signer's own key. */
static int s_sign_ring(ringct20_signature_t *sig, const ringct20_param_t *p, ring_buffers *b, size_t pi,
                       const unsigned char *m, size_t mlen)
{
    /* Masks are drawn fresh on each call. LRCT_SigGen fills I, c_0 and z, and the ring in b->L is
       packed into the body as it stands. */
    qel_ringct20_uniform_2q(b->u, p->M);
    poly_ringct20 I, c0;
    if (LRCT_SigGen(&c0, b->z, p->A, p->H, b->S, b->u, p->mpoly, &I, b->L, p->wLen, pi, m, mlen))
        return -1;
    return ringct20_pack_sig(sig, p, &c0, &I, b->L, b->z);
}

int ringct20_crypto_sign_with_pbk_list(ringct20_signature_t *sig, const unsigned char *m, size_t mlen,
                                       const ringct20_private_key_t *prk, const void *list, size_t list_size)
{
    ringct20_param_t p;
    if (!sig || !prk || !prk->data || ringct20_params_init(&p, prk->kind))
        return -1;
    ring_buffers b;
    int ret = -1;
    if (!s_ring_alloc(&b, &p))
        goto out;
    /* The signer's public key is recomputed from its secrets and placed at this random slot, not
       read from a stored key. */
    size_t pi = random_uint32_t(p.wLen);
    if (ringct20_unpack_prk(prk, b.S, &p))
        goto out;
    LRCT_KeyGen(&b.L[pi], p.A, b.S, p.mpoly);
    /* Each entry is a u32 kind followed by a packed key, the layout CRUTCH_gen_pbk_list writes,
       and a trailing partial entry is ignored. Decoys fill the slots other than pi in list order:
       with w = 3 and pi = 1, entry 0 goes to slot 0 and entry 1 to slot 2. Filling stops at the
       first entry of another set or with a non-canonical key, and extra entries go unused. */
    const uint8_t *entries = list;
    size_t count = list ? list_size / RINGCT20_PBK_LIST_ENTRY : 0, next = 0;
    size_t filled = 0;
    for (size_t j = 0; j < p.wLen; j++) {
        if (j == pi)
            continue;
        if (next >= count)
            break;
        const uint8_t *e = entries + next++ * RINGCT20_PBK_LIST_ENTRY;
        if (qel_sig_get_u32(e) != (uint32_t)prk->kind || !qel_ringct20_read14(&b.L[j], e + 4))
            break;
        filled++;
    }
    /* Every slot but pi must be filled, else nothing is signed and ret stays -1. */
    if (filled + 1 < p.wLen) {
        log_it(QEL_LOG_ERROR, "RINGCT20: not enough pbkeys use CRUTCH_gen_pbk_list and key->get_all_pbk_list");
        goto out;
    }
    ret = s_sign_ring(sig, &p, &b, pi, m, mlen);
out:
    s_ring_free(&b, &p);
    ringct20_params_free(&p);
    return ret;
}

uint8_t *CRUTCH_gen_pbk_list(const ringct20_param_t *p, size_t count, size_t *out_size)
{
    /* out_size stays 0 on every failure. */
    if (out_size)
        *out_size = 0;
    if (!p || !count)
        return NULL;
    uint8_t *list = malloc(count * RINGCT20_PBK_LIST_ENTRY);
    if (!list)
        return NULL;
    /* Each entry comes from a fresh keypair whose private key is deleted right after its public
       key is copied. */
    for (size_t i = 0; i < count; i++) {
        ringct20_public_key_t pbk = {0};
        ringct20_private_key_t prk = {0};
        if (ringct20_crypto_sign_keypair(&pbk, &prk, p->kind)) {
            free(list);
            return NULL;
        }
        qel_sig_put_u32(list + i * RINGCT20_PBK_LIST_ENTRY, (uint32_t)p->kind);
        memcpy(list + i * RINGCT20_PBK_LIST_ENTRY + 4, pbk.data, PB);
        ringct20_private_and_public_keys_delete(&prk, &pbk);
    }
    if (out_size)
        *out_size = count * RINGCT20_PBK_LIST_ENTRY;
    return list;
}

int ringct20_crypto_sign(ringct20_signature_t *sig, const unsigned char *m, size_t mlen,
                         const ringct20_private_key_t *prk)
{
    ringct20_param_t p;
    if (!sig || !prk || ringct20_params_init(&p, prk->kind))
        return -1;
    size_t list_size = 0;
    /* For example, set 0 has mpoly 5, so 20 fresh keys are made and w − 1 = 2 of them are used. */
    size_t count = 4 * p.mpoly;
    uint8_t *list = CRUTCH_gen_pbk_list(&p, count, &list_size);
    int ret = -1;
    if (!list)
        goto out;
    /* This check also guarantees that the rejection loop below can always find an unused index. */
    if (count < p.wLen - 1) {
        log_it(QEL_LOG_ERROR, "Too big wLen chosen");
        goto out;
    }
    /* Distinct decoys picked at random, in the order the ring slots take them. */
    uint8_t *chosen = malloc((size_t)(p.wLen - 1) * RINGCT20_PBK_LIST_ENTRY);
    bool *used = calloc(count, sizeof(bool));
    if (chosen && used) {
        for (uint32_t j = 0; j + 1 < p.wLen; j++) {
            uint32_t k;
            /* Redraws until an unused index comes up, so no decoy appears twice in the ring. */
            do
                k = random_uint32_t((uint32_t)count);
            while (used[k]);
            used[k] = true;
            memcpy(chosen + j * RINGCT20_PBK_LIST_ENTRY, list + k * RINGCT20_PBK_LIST_ENTRY, RINGCT20_PBK_LIST_ENTRY);
        }
        /* chosen holds exactly w − 1 entries, so every slot except the signer's is filled from it. */
        ret = ringct20_crypto_sign_with_pbk_list(sig, m, mlen, prk, chosen,
                                                 (size_t)(p.wLen - 1) * RINGCT20_PBK_LIST_ENTRY);
    }
    free(chosen);
    free(used);
out:
    free(list);
    ringct20_params_free(&p);
    return ret;
}

/* The parameters of a body's set after its first checks; 0 or -1 (the rest is ringct20_unpack_sig's). */
static int s_body_params(const ringct20_signature_t *sig, ringct20_param_t *p)
{
    /* Only the first four bytes are needed here; ringct20_unpack_sig checks the full length later. */
    if (!sig || !sig->sig_data || sig->sig_len < 4)
        return -1;
    uint32_t kind = qel_sig_get_u32(sig->sig_data);
    /* The body's set must match the struct's kind. ringct20_params_init then rejects an
       out-of-range kind. */
    if (kind != (uint32_t)sig->kind)
        return -1;
    return ringct20_params_init(p, (ringct20_kind_t)kind);
}

/* Verifies the body; the list (count entries) replaces the body's ring when count > 0. */
static int s_open(const unsigned char *m, size_t mlen, const ringct20_signature_t *sig,
                  const ringct20_public_key_t *pbk, const uint8_t *list, size_t count)
{
    ringct20_param_t p;
    if (s_body_params(sig, &p))
        return -1;
    /* From here on p owns A and H, so every exit must pass through ringct20_params_free. */
    if (pbk && (pbk->kind != sig->kind || !pbk->data)) {
        ringct20_params_free(&p);
        return -1;
    }
    ring_buffers b;
    poly_ringct20 I, c0;
    /* Results are -1 for bad input or no memory, 1 for a signature that fails and 0 for one that
       holds. LRCT_SigVer returns 1 on success, hence the inversion below. */
    int ret = -1;
    if (!s_ring_alloc(&b, &p))
        goto out;
    /* The body's ring keys are parsed and must be canonical even when a list then replaces them. */
    if (ringct20_unpack_sig(sig, &p, &c0, &I, b.L, b.z))
        goto out;
    if (count) {
        /* A replacing list must give exactly w keys, each of the body's set. */
        if (count != p.wLen)
            goto out;
        for (size_t i = 0; i < count; i++) {
            const uint8_t *e = list + i * RINGCT20_PBK_LIST_ENTRY;
            if (qel_sig_get_u32(e) != (uint32_t)p.kind || !qel_ringct20_read14(&b.L[i], e + 4))
                goto out;
        }
    }
    ret = 1;
    if (pbk) {
        poly_ringct20 own;
        if (ringct20_unpack_pbk(pbk, &own)) {
            ret = -1;
            goto out;
        }
        /* The given key must equal one of the ring's keys; otherwise the result is 1 and the chain
           is never run. Every slot is compared. */
        bool member = false;
        for (uint32_t i = 0; i < p.wLen; i++)
            member |= poly_equal(&own, &b.L[i]);
        if (!member)
            goto out;
    }
    ret = LRCT_SigVer(&c0, b.z, p.A, p.H, p.mpoly, &I, b.L, p.wLen, m, mlen) ? 0 : 1;
out:
    s_ring_free(&b, &p);
    ringct20_params_free(&p);
    return ret;
}

int ringct20_crypto_sign_open(const unsigned char *m, size_t mlen, const ringct20_signature_t *sig,
                              const ringct20_public_key_t *pbk)
{
    /* A public key is required here; the list form verifies without one. */
    if (!pbk)
        return -1;
    return s_open(m, mlen, sig, pbk, NULL, 0);
}

int ringct20_crypto_sign_open_with_pbkList(const unsigned char *m, size_t mlen, const ringct20_signature_t *sig,
                                           const void *list, size_t count)
{
    /* With count 0 the signature is checked against the ring stored in its own body. */
    if (count && !list)
        return -1;
    return s_open(m, mlen, sig, NULL, list, count);
}
