/*
 * SIG_FALCON key type: settings, key object operations, serialised forms.
 *
 * Readers take outside bytes: the header is checked before anything is read, and key
 * bytes or a signature whose length disagrees with the bytes present are refused.
 */
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_enc_falcon.h"
#include "qel_enc_sig_internal.h"
#include "qel_falcon.h"

#define LOG_TAG "qel_enc_sig_falcon"

/* u64 total, u32 degree, u32 kind, u32 type; the signature adds u64 sig_len */
#define KEY_HEADER_SIZE 20
/* 28 = 8 (total) + 4 (degree) + 4 (kind) + 4 (type) + 8 (sig_len). The key header is the first 20
   of these bytes. */
#define SIG_HEADER_SIZE 28

/* Process-wide settings copied into each key that key_new_generate makes. The three setters refuse
   exactly what s_read_header refuses, so the settings of generated keys pass the readers' checks. */
static uint32_t s_falcon_sign_degree = FALCON_DEGREE_512;
static uint32_t s_falcon_kind = FALCON_KIND_COMPRESSED;
static uint32_t s_falcon_type = FALCON_TYPE_DYNAMIC;

void qel_enc_sig_falcon_set_degree(uint32_t degree)
{
    if (degree != FALCON_DEGREE_512 && degree != FALCON_DEGREE_1024) {
        log_it(QEL_LOG_ERROR, "Wrong falcon degree");
        return;
    }
    s_falcon_sign_degree = degree;
}

void qel_enc_sig_falcon_set_kind(uint32_t kind)
{
    /* Same range test as s_read_header, so only kinds from compressed to constant-time are stored. */
    if (kind < FALCON_KIND_COMPRESSED || kind > FALCON_KIND_CONSTANT_TIME) {
        log_it(QEL_LOG_ERROR, "Wrong falcon kind");
        return;
    }
    s_falcon_kind = kind;
}

void qel_enc_sig_falcon_set_type(uint32_t type)
{
    if (type > FALCON_TYPE_TREE) {
        log_it(QEL_LOG_ERROR, "Wrong falcon type");
        return;
    }
    s_falcon_type = type;
}

/* Only the two defined degrees count. Every size helper and key check below goes through this
   test. */
static bool s_degree_ok(uint32_t degree) { return degree == FALCON_DEGREE_512 || degree == FALCON_DEGREE_1024; }

/* Encoded key sizes of a degree; 0 for a degree this type does not use. */
static size_t s_priv_bytes(uint32_t degree) { return s_degree_ok(degree) ? FALCON_PRIVKEY_SIZE(degree) : 0; }

/* The zero for an unknown degree makes the writers and size queries refuse the key instead of
   using a wrong length. */
static size_t s_pub_bytes(uint32_t degree) { return s_degree_ok(degree) ? FALCON_PUBKEY_SIZE(degree) : 0; }

void qel_enc_sig_falcon_key_new(qel_enc_key *key)
{
    if (!key) {
        log_it_sanity_error();
        return;
    }
    qel_sig_key_setup(key, QEL_ENC_KEY_TYPE_SIG_FALCON, qel_enc_sig_falcon_get_sign, qel_enc_sig_falcon_verify_sign);
}

void qel_enc_sig_falcon_key_new_generate(qel_enc_key *key, const void *kex_buf, size_t kex_size, const void *seed,
                                         size_t seed_size, size_t key_size)
{
    (void)kex_buf;
    (void)kex_size;
    (void)key_size;
    if (!key) {
        log_it_sanity_error();
        return;
    }
    /* The key's type and operations are set first, then any earlier halves are released, so a
       reused key object starts empty. */
    qel_enc_sig_falcon_key_new(key);
    qel_sig_key_clear(key, falcon_private_and_public_keys_delete);
    uint32_t logn = s_falcon_sign_degree;
    /* The degree setting serves as logn for every FALCON_* size macro and for falcon_keygen_make.
       Both data buffers are sized from it before generation. */
    size_t priv_bytes = s_priv_bytes(logn), pub_bytes = s_pub_bytes(logn);
    falcon_private_key_t *priv = calloc(1, sizeof(*priv));
    falcon_public_key_t *pub = calloc(1, sizeof(*pub));
    uint8_t *tmp = NULL;
    if (priv)
        priv->data = calloc(1, priv_bytes);
    if (pub)
        pub->data = calloc(1, pub_bytes);
    /* One check covers all four allocations; the fail path releases whichever did succeed. */
    if (!priv || !pub || !priv->data || !pub->data) {
        log_it_alloc_error();
        goto fail;
    }
    priv->degree = pub->degree = logn;
    priv->kind = pub->kind = s_falcon_kind;
    priv->type = pub->type = s_falcon_type;
    shake256_context rng;
    /* With a usable seed the PRNG is seeded from it. Otherwise it is seeded from the system, and a
       failure there ends generation. */
    if (qel_sig_seed_given(seed, seed_size)) {
        shake256_init_prng_from_seed(&rng, seed, seed_size);
    } else if (shake256_init_prng_from_system(&rng) != 0) {
        log_it(QEL_LOG_ERROR, "Failed to initialize PRNG");
        goto fail;
    }
    size_t tmp_size = FALCON_TMPSIZE_KEYGEN(logn);
    tmp = malloc(tmp_size);
    if (!tmp) {
        log_it_alloc_error();
        goto fail;
    }
    int rc = falcon_keygen_make(&rng, logn, priv->data, priv_bytes, pub->data, pub_bytes, tmp, tmp_size);
    /* The scratch area and the PRNG state are cleared before the result is examined, so both are
       cleared on success and on failure. */
    qel_sig_wipe_free(tmp, tmp_size);
    memset(&rng, 0, sizeof(rng));
    if (rc != 0) {
        log_it(QEL_LOG_ERROR, "Failed to generate falcon key");
        goto fail;
    }
    /* The key receives its halves only after generation has succeeded. */
    qel_sig_key_take(key, priv, sizeof(*priv), pub, sizeof(*pub));
    return;
fail:
    falcon_private_and_public_keys_delete(priv, pub);
    /* The key is left holding no halves, so it cannot point at the structures just freed. */
    qel_sig_key_take(key, NULL, 0, NULL, 0);
}

/* Room for a signature of the format: the most a compressed one takes, else the fixed size. */
static size_t s_sig_room(uint32_t kind, uint32_t logn)
{
    /* A compressed signature varies in length, so its maximum is reserved and the actual length
       comes back through sig_len. Padded and constant-time signatures have fixed sizes. An unknown
       kind gives 0, and no buffer is allocated. */
    switch (kind) {
    case FALCON_KIND_COMPRESSED:
        return FALCON_SIG_COMPRESSED_MAXSIZE(logn);
    case FALCON_KIND_PADDED:
        return FALCON_SIG_PADDED_SIZE(logn);
    case FALCON_KIND_CONSTANT_TIME:
        return FALCON_SIG_CT_SIZE(logn);
    default:
        return 0;
    }
}

int qel_enc_sig_falcon_get_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                size_t signature_size)
{
    /* The size must equal sizeof(falcon_signature_t) exactly, where the other types accept any
       size at or above it. The codes -10 and -11 tell a bad signature structure from a bad key. */
    if (signature_size != sizeof(falcon_signature_t) || !signature) {
        log_it(QEL_LOG_ERROR, "Invalid falcon signature size");
        return -10;
    }
    const falcon_private_key_t *priv = key ? key->priv_key_data : NULL;
    /* The key's recorded size is checked before its data pointer is read. A structure of another
       layout is therefore refused before its fields are used. */
    if (!priv || key->priv_key_data_size != sizeof(falcon_private_key_t) || !priv->data || !s_degree_ok(priv->degree)) {
        log_it(QEL_LOG_ERROR, "Invalid falcon key");
        return -11;
    }
    shake256_context rng;
    /* Each signature draws fresh system randomness, and a PRNG failure returns that code. */
    int rc = shake256_init_prng_from_system(&rng);
    if (rc != 0) {
        log_it(QEL_LOG_ERROR, "Failed to initialize PRNG");
        return rc;
    }
    falcon_signature_t *sig = signature;
    uint32_t logn = priv->degree;
    /* The signature takes degree, kind and type from the key; verification compares exactly these
       against the public key. */
    sig->degree = logn;
    sig->kind = priv->kind;
    sig->type = priv->type;
    size_t room = s_sig_room(sig->kind, logn);
    if (room) {
        sig->sig_data = calloc(1, room);
        if (!sig->sig_data) {
            log_it_alloc_error();
            return -1;
        }
    }
    /* sig_len goes in as the reserved room and comes back as the number of bytes written. */
    size_t sig_len = room;
    /* Scratch size follows the key's type: the dynamic size for FALCON_TYPE_DYNAMIC, the tree size
       for any other type. */
    size_t tmp_size = priv->type == FALCON_TYPE_DYNAMIC ? FALCON_TMPSIZE_SIGNDYN(logn) : FALCON_TMPSIZE_SIGNTREE(logn);
    uint8_t *tmp = malloc(tmp_size);
    if (!tmp) {
        log_it_alloc_error();
        return -1;
    }
    rc = falcon_sign_dyn(&rng, sig->sig_data, &sig_len, (int)sig->kind, priv->data, s_priv_bytes(logn), msg, msg_size,
                         tmp, tmp_size);
    qel_sig_wipe_free(tmp, tmp_size);
    memset(&rng, 0, sizeof(rng));
    if (rc != 0) {
        log_it(QEL_LOG_ERROR, "Failed to sign message");
        return rc;
    }
    /* sig_len is stored only on success; after a failure it keeps its earlier value. */
    sig->sig_len = sig_len;
    return 0;
}

int qel_enc_sig_falcon_verify_sign(qel_enc_key *key, const void *msg, size_t msg_size, void *signature,
                                   size_t signature_size)
{
    const falcon_public_key_t *pub = key ? key->pub_key_data : NULL;
    /* Key checks run first and report -11. A signature whose structure size or settings differ
       from the key's is then refused with -1 and no message. */
    if (!pub || key->pub_key_data_size != sizeof(falcon_public_key_t) || !pub->data || !s_degree_ok(pub->degree)) {
        log_it(QEL_LOG_ERROR, "Invalid falcon key");
        return -11;
    }
    const falcon_signature_t *sig = signature;
    if (signature_size != sizeof(falcon_signature_t) || !sig || sig->degree != pub->degree || sig->kind != pub->kind ||
        sig->type != pub->type)
        return -1;
    size_t tmp_size = FALCON_TMPSIZE_VERIFY(pub->degree);
    uint8_t *tmp = malloc(tmp_size);
    if (!tmp) {
        log_it_alloc_error();
        return -1;
    }
    /* A signature without data is reported as FALCON_ERR_FORMAT instead of being passed on. The
       verifier receives the public-key length of the key's degree. */
    int rc = sig->sig_data ? falcon_verify(sig->sig_data, (size_t)sig->sig_len, (int)sig->kind, pub->data,
                                           s_pub_bytes(pub->degree), msg, msg_size, tmp, tmp_size)
                           : FALCON_ERR_FORMAT;
    free(tmp);
    if (rc != 0)
        log_it(QEL_LOG_ERROR, "Failed to verify signature");
    return rc;
}

/* u64 total, then degree, kind and type */
static void s_put_header(uint8_t out[12], uint32_t degree, uint32_t kind, uint32_t type)
{
    /* Only the three u32 fields are written into the 12-byte area; the u64 total of the forms is
       not part of it. */
    qel_sig_put_u32(out, degree);
    qel_sig_put_u32(out + 4, kind);
    qel_sig_put_u32(out + 8, type);
}

uint8_t *qel_enc_sig_falcon_write_signature(const void *signature, size_t *out_size)
{
    if (out_size)
        *out_size = 0;
    const falcon_signature_t *sig = signature;
    /* As for the other types, missing data is allowed only with a zero length. The SIZE_MAX bound
       keeps the header plus the data from wrapping. */
    if (!sig || (sig->sig_len && !sig->sig_data) || sig->sig_len > SIZE_MAX - SIG_HEADER_SIZE) {
        log_it_sanity_error();
        return NULL;
    }
    uint8_t header[12], len[8];
    s_put_header(header, sig->degree, sig->kind, sig->type);
    qel_sig_put_u64(len, sig->sig_len);
    qel_sig_piece pieces[] = {{header, 12}, {len, 8}, {sig->sig_data, sig->sig_len}};
    uint8_t *out = qel_sig_write(out_size, pieces, 3);
    if (!out)
        log_it_alloc_error();
    return out;
}

/* A key form: the header fields, then the key bytes (their length follows from the degree). */
static uint8_t *s_write_key(uint32_t degree, uint32_t kind, uint32_t type, const uint8_t *data, size_t bytes,
                            size_t *out_size)
{
    if (out_size)
        *out_size = 0;
    /* NULL data or a zero length yields NULL with *out_size 0. This covers a NULL key and a degree
       that s_priv_bytes or s_pub_bytes rejects. */
    if (!data || !bytes) {
        log_it_sanity_error();
        return NULL;
    }
    uint8_t header[12];
    s_put_header(header, degree, kind, type);
    qel_sig_piece pieces[] = {{header, 12}, {data, bytes}};
    uint8_t *out = qel_sig_write(out_size, pieces, 2);
    if (!out)
        log_it_alloc_error();
    return out;
}

uint8_t *qel_enc_sig_falcon_write_private_key(const void *private_key, size_t *out_size)
{
    const falcon_private_key_t *k = private_key;
    /* A NULL key goes through s_write_key's refusal, so out_size is still reset. */
    if (!k)
        return s_write_key(0, 0, 0, NULL, 0, out_size);
    return s_write_key(k->degree, k->kind, k->type, k->data, s_priv_bytes(k->degree), out_size);
}

uint8_t *qel_enc_sig_falcon_write_public_key(const void *public_key, size_t *out_size)
{
    const falcon_public_key_t *k = public_key;
    if (!k)
        return s_write_key(0, 0, 0, NULL, 0, out_size);
    return s_write_key(k->degree, k->kind, k->type, k->data, s_pub_bytes(k->degree), out_size);
}

/*
 * The header shared by the three forms: 0, or -1 total length not the buffer size, -2
 * degree, -3 kind, -4 type (the first failing check gives the code).
 */
static int s_read_header(const uint8_t *buf, size_t size, uint32_t *degree, uint32_t *kind, uint32_t *type, bool is_sig)
{
    /* All four fields are read before any check. s_size_ok has already required at least
       KEY_HEADER_SIZE bytes, which covers offsets 0 to 19. */
    uint64_t total = qel_sig_get_u64(buf);
    *degree = qel_sig_get_u32(buf + 8);
    *kind = qel_sig_get_u32(buf + 12);
    *type = qel_sig_get_u32(buf + 16);
    /* Example: a 700-byte signature form must start with total 700. The checks then run in the
       order degree, kind, type, and the first failure sets the code, so a bad total with a bad
       degree reports -1. */
    if (total != (uint64_t)size) {
        if (is_sig)
            log_it(QEL_LOG_ERROR, "Buflen  %llu is not equal to sign size ( %llu)", (unsigned long long)total,
                   (unsigned long long)size);
        else
            log_it(QEL_LOG_ERROR, "Buflen  %llu is not equal to key size ( %llu)", (unsigned long long)total,
                   (unsigned long long)size);
        return -1;
    }
    if (!s_degree_ok(*degree)) {
        log_it(QEL_LOG_ERROR, "Degree %u is not supported", *degree);
        return -2;
    }
    if (*kind < FALCON_KIND_COMPRESSED || *kind > FALCON_KIND_CONSTANT_TIME) {
        log_it(QEL_LOG_ERROR, "Kind %ul is not supported", *kind);
        return -3;
    }
    if (*type > FALCON_TYPE_TREE) {
        log_it(QEL_LOG_ERROR, "Type %ul is not supported", *type);
        return -4;
    }
    return 0;
}

/* Outside bytes below the header size (or with nothing after it) are refused first. */
static bool s_size_ok(const uint8_t *buf, size_t size, size_t header)
{
    /* This runs before s_read_header, so the header's fixed offsets never read past the buffer. */
    if (!buf || size < header) {
        log_it_sanity_error();
        return false;
    }
    /* A buffer holding only the header is refused, since every form needs key or signature bytes
       after it. */
    if (size == header) {
        log_it_alloc_error();
        return false;
    }
    return true;
}

static void *s_read_key(const uint8_t *buf, size_t size, bool priv)
{
    if (!s_size_ok(buf, size, KEY_HEADER_SIZE))
        return NULL;
    const char *name = priv ? "read_private_key" : "read_public_key";
    uint32_t degree, kind, type;
    int rc = s_read_header(buf, size, &degree, &kind, &type, false);
    if (rc == 0) {
        /* The key length is fixed by the degree, and the bytes after the 20-byte header must be
           exactly that many. A truncated or padded key is therefore refused. */
        size_t expected = priv ? s_priv_bytes(degree) : s_pub_bytes(degree);
        uint64_t len = (uint64_t)size - KEY_HEADER_SIZE;
        if (len != expected) {
            log_it(QEL_LOG_ERROR,
                   priv ? "::%s() l_skey_len %llu is not equal to expected size %u"
                        : "::%s() l_pkey_len %llu is not equal to expected size %u",
                   name, (unsigned long long)len, (unsigned)expected);
            return NULL;
        }
        uint8_t *data = qel_sig_dup(buf + KEY_HEADER_SIZE, expected);
        void *k = NULL;
        /* A structure is built only when the data copy succeeded. Either allocation failing ends
           in the NULL return below. */
        if (data && priv) {
            falcon_private_key_t *pk = calloc(1, sizeof(*pk));
            if (pk)
                *pk = (falcon_private_key_t){.kind = kind, .degree = degree, .type = type, .data = data};
            k = pk;
        } else if (data) {
            falcon_public_key_t *pk = calloc(1, sizeof(*pk));
            if (pk)
                *pk = (falcon_public_key_t){.kind = kind, .degree = degree, .type = type, .data = data};
            k = pk;
        }
        if (!k) {
            /* When the structure could not be allocated, the copied key bytes are wiped before
               they are freed. */
            qel_sig_wipe_free(data, expected);
            log_it_alloc_error();
        }
        return k;
    }
    log_it(QEL_LOG_ERROR,
           priv ? "::%s() deserialise private, err code %d" : "::%s() deserialise public key, err code %d", name, rc);
    return NULL;
}

void *qel_enc_sig_falcon_read_private_key(const uint8_t *buf, size_t size) { return s_read_key(buf, size, true); }

void *qel_enc_sig_falcon_read_public_key(const uint8_t *buf, size_t size) { return s_read_key(buf, size, false); }

void *qel_enc_sig_falcon_read_signature(const uint8_t *buf, size_t size)
{
    if (!s_size_ok(buf, size, SIG_HEADER_SIZE))
        return NULL;
    uint32_t degree, kind, type;
    int rc = s_read_header(buf, size, &degree, &kind, &type, true);
    if (rc != 0) {
        log_it(QEL_LOG_ERROR, "Error deserialise signature, err code %d", rc);
        return NULL;
    }
    /* sig_len follows the 20 header bytes. s_size_ok required more than 28 bytes, so size -
       SIG_HEADER_SIZE is at least 1 and cannot wrap. */
    uint64_t sig_len = qel_sig_get_u64(buf + 20);
    /* Example: a 128-byte form must carry sig_len 100. */
    if (sig_len != (uint64_t)size - SIG_HEADER_SIZE) {
        log_it(QEL_LOG_ERROR, "Signature length %llu disagrees with the %llu bytes present",
               (unsigned long long)sig_len, (unsigned long long)(size - SIG_HEADER_SIZE));
        return NULL;
    }
    falcon_signature_t *sig = calloc(1, sizeof(*sig));
    if (sig)
        sig->sig_data = qel_sig_dup(buf + SIG_HEADER_SIZE, (size_t)sig_len);
    /* free(sig) is harmless when sig itself is NULL. The header fields are set only after both
       allocations succeed. */
    if (!sig || !sig->sig_data) {
        free(sig);
        log_it_alloc_error();
        return NULL;
    }
    sig->degree = degree;
    sig->kind = kind;
    sig->type = type;
    sig->sig_len = sig_len;
    return sig;
}

uint64_t qel_enc_sig_falcon_ser_public_key_size(const void *public_key)
{
    const falcon_public_key_t *k = public_key;
    size_t bytes = k ? s_pub_bytes(k->degree) : 0;
    /* NULL or an unsupported degree gives 0, not the bare header size. */
    return bytes ? KEY_HEADER_SIZE + (uint64_t)bytes : 0;
}

uint64_t qel_enc_sig_falcon_ser_private_key_size(const void *private_key)
{
    const falcon_private_key_t *k = private_key;
    size_t bytes = k ? s_priv_bytes(k->degree) : 0;
    return bytes ? KEY_HEADER_SIZE + (uint64_t)bytes : 0;
}

QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_falcon_deser_signature_size, falcon_signature_t)

QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_falcon_deser_public_key_size, falcon_public_key_t)

QEL_SIG_DEFINE_STRUCT_SIZE(qel_enc_sig_falcon_deser_private_key_size, falcon_private_key_t)

void falcon_signature_delete(void *signature)
{
    falcon_signature_t *sig = signature;
    qel_sig_release(sig, sig ? &sig->sig_data : NULL, 0, sig ? &sig->sig_len : NULL, false);
}

/* The key bytes are wiped over their length from the degree, and the settings cleared. */
void falcon_public_key_delete(void *public_key)
{
    falcon_public_key_t *k = public_key;
    /* The length is taken before the settings are cleared; clearing degree first would make
       s_pub_bytes return 0. */
    const size_t bytes = k ? s_pub_bytes(k->degree) : 0;
    if (k)
        k->kind = k->degree = k->type = 0;
    qel_sig_release(k, k ? &k->data : NULL, bytes, NULL, true);
}

void falcon_private_key_delete(void *private_key)
{
    falcon_private_key_t *k = private_key;
    /* Same order for the private key: its wipe length comes from s_priv_bytes before degree is
       zeroed. */
    const size_t bytes = k ? s_priv_bytes(k->degree) : 0;
    if (k)
        k->kind = k->degree = k->type = 0;
    qel_sig_release(k, k ? &k->data : NULL, bytes, NULL, true);
}

void falcon_private_and_public_keys_delete(void *private_key, void *public_key)
{
    qel_sig_release_pair(private_key, public_key, falcon_private_key_delete, falcon_public_key_delete);
}

void qel_enc_sig_falcon_key_delete(qel_enc_key *key)
{
    qel_sig_key_release(key, falcon_private_and_public_keys_delete);
}
