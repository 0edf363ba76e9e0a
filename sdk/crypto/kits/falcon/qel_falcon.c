/*
 * Falcon entry points: key pairs, signatures and verification on encoded keys.
 *
 * Encodings: private key 0x50 + logn, f, g, F (trimmed two's complement); public key
 * logn, h at 14 bits; signature 0x30 + logn (compressed or padded) or 0x50 + logn
 * (fixed width), a 40-byte nonce, then s2.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_ct_internal.h"
#include "qel_falcon.h"
#include "qel_falcon_internal.h"
#include "qel_rand.h"

void qel_falcon_shake_extract(shake256_context *sc, void *out, size_t len)
{
    qel_keccak_squeeze(&sc->sponge, out, len);
}

void shake256_init_prng_from_seed(shake256_context *sc, const void *seed, size_t seed_len)
{
    qel_keccak_init(&sc->sponge, QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(&sc->sponge, seed, seed_len);
}

int shake256_init_prng_from_system(shake256_context *sc)
{
    uint8_t seed[48];
    if (randombytes(seed, (int)sizeof seed) != 0)
        return FALCON_ERR_RANDOM;
    shake256_init_prng_from_seed(sc, seed, sizeof seed);
    memset(seed, 0, sizeof seed);
    return 0;
}

/* Work areas are byte buffers; doubles inside them start at the next 8-byte boundary. */
static double *s_align_double(void *p)
{
    uintptr_t u = (uintptr_t)p;
    return (double *)(void *)(u + ((8 - (u & 7)) & 7));
}

int falcon_keygen_make(shake256_context *rng, unsigned logn, void *privkey, size_t privkey_len, void *pubkey,
                       size_t pubkey_len, void *tmp, size_t tmp_len)
{
    if (!rng || !privkey || !tmp || logn < 1 || logn > 10)
        return FALCON_ERR_BADARG;
    if (privkey_len < FALCON_PRIVKEY_SIZE(logn) || (pubkey && pubkey_len < FALCON_PUBKEY_SIZE(logn)) ||
        tmp_len < FALCON_TMPSIZE_KEYGEN(logn))
        return FALCON_ERR_SIZE;
    size_t n = (size_t)1 << logn;
    /* f, g, F (n bytes each) and h (2n) fit the work area's first 5n bytes */
    int8_t *f = tmp, *g = f + n, *F = g + n;
    uint16_t *h = (uint16_t *)(void *)s_align_double(F + n);
    int rc = qel_falcon_keygen(rng, f, g, F, h, logn);
    if (rc != 0)
        return rc;
    uint8_t *sk = privkey;
    size_t u = 1, v;
    sk[0] = (uint8_t)(0x50 + logn);
    v = qel_falcon_trim_i8_encode(sk + u, privkey_len - u, f, logn, qel_falcon_max_fg_bits[logn]);
    if (!v)
        return FALCON_ERR_INTERNAL;
    u += v;
    v = qel_falcon_trim_i8_encode(sk + u, privkey_len - u, g, logn, qel_falcon_max_fg_bits[logn]);
    if (!v)
        return FALCON_ERR_INTERNAL;
    u += v;
    v = qel_falcon_trim_i8_encode(sk + u, privkey_len - u, F, logn, qel_falcon_max_FG_bits[logn]);
    if (!v || u + v != FALCON_PRIVKEY_SIZE(logn))
        return FALCON_ERR_INTERNAL;
    if (pubkey) {
        uint8_t *pk = pubkey;
        pk[0] = (uint8_t)logn;
        v = qel_falcon_modq_encode(pk + 1, pubkey_len - 1, h, logn);
        if (!v || v + 1 != FALCON_PUBKEY_SIZE(logn))
            return FALCON_ERR_INTERNAL;
    }
    memset(tmp, 0, 3 * n);
    return 0;
}

/*
 * Decodes f, g, F from an encoded private key and rebuilds G. A key must also be one key
 * generation could have made: a damaged or crafted key whose basis is not short would
 * otherwise keep the signer drawing vectors that never pass the bound.
 */
static int s_decode_private(const uint8_t *sk, size_t sk_len, unsigned *logn_out, int8_t *f, int8_t *g, int8_t *F,
                            int8_t *G, double *tmp)
{
    unsigned logn = sk[0] & 0x0F;
    size_t u = 1, v;
    if ((sk[0] & 0xF0) != 0x50 || logn < 1 || logn > 10 || sk_len != FALCON_PRIVKEY_SIZE(logn))
        return FALCON_ERR_FORMAT;
    v = qel_falcon_trim_i8_decode(f, logn, qel_falcon_max_fg_bits[logn], sk + u, sk_len - u);
    if (!v)
        return FALCON_ERR_FORMAT;
    u += v;
    v = qel_falcon_trim_i8_decode(g, logn, qel_falcon_max_fg_bits[logn], sk + u, sk_len - u);
    if (!v)
        return FALCON_ERR_FORMAT;
    u += v;
    v = qel_falcon_trim_i8_decode(F, logn, qel_falcon_max_FG_bits[logn], sk + u, sk_len - u);
    if (!v || u + v != sk_len)
        return FALCON_ERR_FORMAT;
    if (!qel_falcon_complete_private(G, f, g, F, logn, (uint16_t *)(void *)tmp) ||
        !qel_falcon_check_private(f, g, F, G, logn, tmp))
        return FALCON_ERR_FORMAT;
    *logn_out = logn;
    return 0;
}

int falcon_sign_dyn(shake256_context *rng, void *sig, size_t *sig_len, int sig_type, const void *privkey,
                    size_t privkey_len, const void *data, size_t data_len, void *tmp, size_t tmp_len)
{
    if (!rng || !sig || !sig_len || !privkey || !tmp || (data_len && !data))
        return FALCON_ERR_BADARG;
    if (privkey_len == 0)
        return FALCON_ERR_FORMAT;
    const uint8_t *sk = privkey;
    unsigned logn = sk[0] & 0x0F;
    if ((sk[0] & 0xF0) != 0x50 || logn < 1 || logn > 10 || privkey_len != FALCON_PRIVKEY_SIZE(logn))
        return FALCON_ERR_FORMAT;
    if (tmp_len < FALCON_TMPSIZE_SIGNDYN(logn))
        return FALCON_ERR_SIZE;
    size_t need;
    switch (sig_type) {
    case FALCON_SIG_COMPRESSED:
        need = 41;
        break;
    case FALCON_SIG_PADDED:
        need = FALCON_SIG_PADDED_SIZE(logn);
        break;
    case FALCON_SIG_CT:
        need = FALCON_SIG_CT_SIZE(logn);
        break;
    default:
        return FALCON_ERR_BADARG;
    }
    if (*sig_len < need)
        return FALCON_ERR_SIZE;

    /* work area: f, g, F, G (n bytes each), c (2n), then 9n doubles (s2 reuses c's room) */
    size_t n = (size_t)1 << logn;
    int8_t *f = tmp, *g = f + n, *F = g + n, *G = F + n;
    uint16_t *c = (uint16_t *)(void *)(G + n);
    double *ftmp = s_align_double(c + n);
    int rc = s_decode_private(sk, privkey_len, &logn, f, g, F, G, ftmp);
    if (rc != 0)
        return rc;

    uint8_t *es = sig;
    shake256_context hd;
    qel_falcon_shake_extract(rng, es + 1, QEL_FALCON_NONCE_LEN);
    /* the nonce goes out in the signature, and the point c made from it with it */
    QEL_CT_PUBLIC(es + 1, QEL_FALCON_NONCE_LEN);
    qel_keccak_init(&hd.sponge, QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(&hd.sponge, es + 1, QEL_FALCON_NONCE_LEN);
    qel_keccak_absorb(&hd.sponge, data, data_len);
    qel_falcon_hash_to_point(&hd, c, logn);

    /* the sampler writes s2 only after its last use of this part of the work area */
    int16_t *s2 = (int16_t *)(void *)(ftmp + 8 * n);
    size_t u = 1 + QEL_FALCON_NONCE_LEN, v = 0;
    rc = FALCON_ERR_FORMAT; /* a key that never yields a short vector */
    for (unsigned attempt = 0; attempt < QEL_FALCON_SIGN_ATTEMPTS; attempt++) {
        if (!qel_falcon_sign_dyn_raw(s2, rng, f, g, F, G, c, logn, ftmp))
            break;
        rc = 0;
        if (sig_type == FALCON_SIG_COMPRESSED) {
            es[0] = (uint8_t)(0x30 + logn);
            v = qel_falcon_comp_encode(es + u, *sig_len - u, s2, logn);
            if (!v)
                rc = FALCON_ERR_SIZE;
            break;
        }
        if (sig_type == FALCON_SIG_PADDED) {
            es[0] = (uint8_t)(0x30 + logn);
            v = qel_falcon_comp_encode(es + u, need - u, s2, logn);
            if (!v) {
                rc = FALCON_ERR_FORMAT;
                continue; /* too long for the padded size: sign again */
            }
            memset(es + u + v, 0, need - u - v);
            v = need - u;
            break;
        }
        es[0] = (uint8_t)(0x50 + logn);
        v = qel_falcon_trim_i16_encode(es + u, *sig_len - u, s2, logn, qel_falcon_max_sig_bits[logn]);
        if (!v)
            rc = FALCON_ERR_SIZE;
        break;
    }
    memset(tmp, 0, 4 * n);
    if (rc == 0)
        *sig_len = u + v;
    return rc;
}

int falcon_verify(const void *sig, size_t sig_len, int sig_type, const void *pubkey, size_t pubkey_len,
                  const void *data, size_t data_len, void *tmp, size_t tmp_len)
{
    if (!sig || !pubkey || !tmp || (data_len && !data))
        return FALCON_ERR_BADARG;
    const uint8_t *es = sig, *pk = pubkey;
    if (sig_len < 41 || pubkey_len == 0 || (pk[0] & 0xF0) != 0)
        return FALCON_ERR_FORMAT;
    unsigned logn = pk[0] & 0x0F;
    if (logn < 1 || logn > 10)
        return FALCON_ERR_FORMAT;
    if ((es[0] & 0x0F) != logn)
        return FALCON_ERR_BADSIG;
    int ct = 0;
    switch (sig_type) {
    case 0:
        if ((es[0] & 0xF0) == 0x50) {
            if (sig_len != FALCON_SIG_CT_SIZE(logn))
                return FALCON_ERR_FORMAT;
            ct = 1;
        } else if ((es[0] & 0xF0) != 0x30) {
            return FALCON_ERR_BADSIG;
        }
        break;
    case FALCON_SIG_COMPRESSED:
        if ((es[0] & 0xF0) != 0x30)
            return FALCON_ERR_FORMAT;
        break;
    case FALCON_SIG_PADDED:
        if ((es[0] & 0xF0) != 0x30 || sig_len != FALCON_SIG_PADDED_SIZE(logn))
            return FALCON_ERR_FORMAT;
        break;
    case FALCON_SIG_CT:
        if ((es[0] & 0xF0) != 0x50 || sig_len != FALCON_SIG_CT_SIZE(logn))
            return FALCON_ERR_FORMAT;
        ct = 1;
        break;
    default:
        return FALCON_ERR_BADARG;
    }
    if (pubkey_len != FALCON_PUBKEY_SIZE(logn))
        return FALCON_ERR_FORMAT;
    if (tmp_len < FALCON_TMPSIZE_VERIFY(logn))
        return FALCON_ERR_SIZE;

    /* work area: h, c, s2 and n values for the product: 8n bytes after alignment */
    size_t n = (size_t)1 << logn;
    uint16_t *base = (uint16_t *)(void *)((uintptr_t)tmp + ((uintptr_t)tmp & 1));
    uint16_t *h = base, *c = base + n, *work = base + 3 * n;
    int16_t *s2 = (int16_t *)(void *)(base + 2 * n);
    if (qel_falcon_modq_decode(h, logn, pk + 1, pubkey_len - 1) != pubkey_len - 1)
        return FALCON_ERR_FORMAT;
    size_t u = 41, v;
    if (ct)
        v = qel_falcon_trim_i16_decode(s2, logn, qel_falcon_max_sig_bits[logn], es + u, sig_len - u);
    else
        v = qel_falcon_comp_decode(s2, logn, es + u, sig_len - u);
    if (!v)
        return FALCON_ERR_FORMAT;
    if (u + v != sig_len) {
        /* zero padding after a compressed s2 is tolerated for the padded form only */
        if (sig_type != 0 && sig_type != FALCON_SIG_PADDED)
            return FALCON_ERR_FORMAT;
        for (size_t i = u + v; i < sig_len; i++) {
            if (es[i] != 0)
                return FALCON_ERR_FORMAT;
        }
    }
    shake256_context hd;
    qel_keccak_init(&hd.sponge, QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(&hd.sponge, es + 1, QEL_FALCON_NONCE_LEN);
    qel_keccak_absorb(&hd.sponge, data, data_len);
    qel_falcon_hash_to_point(&hd, c, logn);
    if (!qel_falcon_verify_raw(c, s2, h, logn, work))
        return FALCON_ERR_BADSIG;
    return 0;
}
