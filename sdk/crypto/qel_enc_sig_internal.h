/*
 * The shape every structured signature key type shares (internal to the SDK).
 *
 * A signature type keeps its private key, public key and signature as small structures
 * that own their byte arrays; the key object points at the two key structures and holds
 * their in-memory sizes. The helpers here are the parts each type would otherwise repeat:
 * the set-up, handing generated structures to a key and taking them back, the serialised
 * forms (an unsigned 64-bit total length of the whole buffer, then the fields back to back,
 * little-endian, no padding) and a bounded reader for them.
 *
 * Messages are left to the callers, so every sanity warning and memory message carries
 * the calling operation's own function, line and tag.
 */
#ifndef QEL_ENC_SIG_INTERNAL_H
#define QEL_ENC_SIG_INTERNAL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "qel_enc_key.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Width of the leading total-length field of every serialised form. */
#define QEL_SIG_TOTAL_SIZE 8

/* A seed is used only when both the pointer and the size are non-zero. */
static inline bool qel_sig_seed_given(const void *seed, size_t seed_size) { return seed && seed_size; }

/* Defines a size look-up of the registry that gives the in-memory size of a structure. */
#define QEL_SIG_DEFINE_STRUCT_SIZE(func, type)                                                                         \
    uint64_t func(const void *unused)                                                                                  \
    {                                                                                                                  \
        (void)unused;                                                                                                  \
        return sizeof(type);                                                                                           \
    }

/* Set-up of a signature key: the type, its sign and verify operations, no encryption. */
void qel_sig_key_setup(qel_enc_key *key, qel_enc_key_type type, qel_enc_callback_sign_op_t sign,
                       qel_enc_callback_sign_op_t verify);

/* The key takes both structures (either may be NULL) with their in-memory sizes. */
void qel_sig_key_take(qel_enc_key *key, void *priv, size_t priv_size, void *pub, size_t pub_size);

/*
 * Releases the key's structures through the type's combined release, which gets either
 * pointer or NULL; afterwards both pointers are NULL and both sizes 0.
 */
typedef void (*qel_sig_pair_release_t)(void *priv, void *pub);
void qel_sig_key_clear(qel_enc_key *key, qel_sig_pair_release_t release);

/*
 * A type's key release: qel_sig_key_clear(), but a NULL key gets only the sanity warning,
 * in the caller's name (qel_sig_key_release() passes the calling function, line and tag).
 */
void qel_sig_key_release_at(const char *func, int line, const char *tag, qel_enc_key *key,
                            qel_sig_pair_release_t release);
#define qel_sig_key_release(key, release) qel_sig_key_release_at(__func__, __LINE__, LOG_TAG, (key), (release))

/*
 * The release shared by the structures of a signature type that own one byte array (a
 * private key, a public key, a signature). A NULL holder gets only the sanity warning, in
 * the caller's name: qel_sig_release() passes the calling function, line and log tag.
 * Otherwise the array *data is overwritten with zeros over wipe_size bytes (0: not wiped),
 * freed and set to NULL; *len, when given, becomes 0; and the holder itself is freed when
 * free_holder is set (a signature structure belongs to its caller and is only emptied).
 * data and len must point into holder, or be NULL when holder is.
 */
void qel_sig_release_at(const char *func, int line, const char *tag, void *holder, uint8_t **data, size_t wipe_size,
                        uint64_t *len, bool free_holder);
#define qel_sig_release(holder, data, wipe_size, len, free_holder)                                                     \
    qel_sig_release_at(__func__, __LINE__, LOG_TAG, (holder), (data), (wipe_size), (len), (free_holder))

/* The combined release of a type's two key structures: each one that is not NULL goes to its own release. */
typedef void (*qel_sig_release_t)(void *structure);
void qel_sig_release_pair(void *priv, void *pub, qel_sig_release_t release_priv, qel_sig_release_t release_pub);

/* One field of a serialised form. */
typedef struct qel_sig_piece {
    const void *data;
    uint64_t size;
} qel_sig_piece;

/*
 * A new buffer holding the total length (8 + the pieces' sizes) and the pieces in order.
 * 0 is stored through out_size first (when given), the total on success. NULL when the
 * total does not fit in memory or allocation fails; the caller logs.
 */
uint8_t *qel_sig_write(size_t *out_size, const qel_sig_piece *pieces, size_t count);

/* Little-endian fields for the pieces of a serialised form. */
void qel_sig_put_u32(uint8_t out[4], uint32_t value);
void qel_sig_put_u64(uint8_t out[8], uint64_t value);

/*
 * Bounded reading of outside bytes: every take checks what is left first. After the first
 * short read the reader stays failed and every take gives 0 or NULL.
 */
typedef struct qel_sig_reader {
    const uint8_t *at;
    size_t left;
    bool failed;
} qel_sig_reader;

void qel_sig_reader_init(qel_sig_reader *r, const void *buf, size_t size);
uint32_t qel_sig_take_u32(qel_sig_reader *r);
uint64_t qel_sig_take_u64(qel_sig_reader *r);
/* The next n bytes in place, or NULL when fewer are left. */
const uint8_t *qel_sig_take_bytes(qel_sig_reader *r, uint64_t n);

/* Reads a little-endian field at an offset the caller has checked. */
uint32_t qel_sig_get_u32(const uint8_t *in);
uint64_t qel_sig_get_u64(const uint8_t *in);

/* True when the leading total length equals size (its upper half zero). */
bool qel_sig_total_matches(const uint8_t *buf, size_t size);

/* A new copy of size bytes (size > 0), or NULL when allocation fails; the caller logs. */
uint8_t *qel_sig_dup(const void *data, size_t size);

/* Overwrites size bytes with zeros in a way the optimiser keeps. */
void qel_sig_wipe(void *data, size_t size);

/* Overwrites size bytes with zeros (kept by the optimiser) and frees them; NULL is fine. */
void qel_sig_wipe_free(void *data, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENC_SIG_INTERNAL_H */
