/*
 * qel_cert: named signature keys with typed metadata and a chain of signatures over their
 * public key, kept in a process-wide registry by name and stored in "<folder>/<name>.qcert"
 * files; qel_pkey: the public-key object.
 *
 * Threads: the registry and the folder list have no lock; set them up at start-up and
 * read them from one thread afterwards.
 */
#ifndef QEL_CERT_H
#define QEL_CERT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "qel_binary_tree.h"
#include "qel_enc_key.h"
#include "qel_list.h"
#include "qel_sign.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_CERT_NAME_SIZE 40
#define QEL_CERT_FILE_HDR_SIZE 85
#define QEL_CERT_FILE_MAGIC 0x0F300C4711E29380ULL
#define QEL_CERT_FILE_TYPE_PRIVATE 0x00
#define QEL_CERT_FILE_TYPE_PUBLIC 0xF0
#define QEL_CERT_PATH_MAX 1024

typedef enum qel_cert_metadata_type {
    QEL_CERT_META_STRING = 0,
    QEL_CERT_META_BOOL = 1,
    QEL_CERT_META_INT = 2,
    QEL_CERT_META_DATE = 3,
    QEL_CERT_META_PERIOD = 4,
    QEL_CERT_META_SIGN = 5,
    QEL_CERT_META_CUSTOM = 6
} qel_cert_metadata_type_t;

/* One allocation: the fields, the value bytes, then the name text key points at. */
typedef struct qel_cert_metadata {
    const char *key;
    uint32_t length;
    uint32_t type;
    uint8_t value[];
} qel_cert_metadata_t;

typedef struct qel_cert {
    qel_enc_key *enc_key;
    char name[QEL_CERT_NAME_SIZE];
    void *_pvt;
    qel_binary_tree *metadata;
} qel_cert_t;

int qel_cert_init(void);
void qel_cert_deinit(void);

qel_cert_t *qel_cert_new(const char *name);
qel_cert_t *qel_cert_generate_mem_with_seed(const char *name, qel_enc_key_type key_type, const void *seed,
                                            size_t seed_size);
qel_cert_t *qel_cert_generate_mem(const char *name, qel_enc_key_type key_type);
qel_cert_t *qel_cert_generate(const char *name, const char *path, qel_enc_key_type key_type);
/* 0; -1 when the name is taken; -2 for NULL or no memory. */
int qel_cert_add(qel_cert_t *cert);
void qel_cert_delete(qel_cert_t *cert);
void qel_cert_delete_by_name(char *name);
/* Backslashes in name become slashes in place; a name with a slash is a file path. */
qel_cert_t *qel_cert_find_by_name(char *name);
qel_list *qel_cert_get_all_mem(void);
size_t qel_cert_parse_str_list(const char *text, qel_cert_t ***certs_out, size_t *count_out);

void qel_cert_add_folder(const char *path);
const char *qel_cert_get_folder(size_t index);
/* Names holding "/" or ".." are refused by the three folder operations. */
qel_cert_t *qel_cert_add_file(const char *name, const char *folder);
int qel_cert_delete_file(const char *name, const char *folder);
int qel_cert_save_to_folder(qel_cert_t *cert, const char *folder);

qel_sign_t *qel_cert_sign(qel_cert_t *cert, const void *data, size_t size);
size_t qel_cert_sign_output_size(qel_cert_t *cert);
int qel_cert_sign_output(qel_cert_t *cert, const void *data, size_t size, void *out, size_t out_size);
int qel_cert_add_cert_sign(qel_cert_t *cert, qel_cert_t *signer);
size_t qel_cert_count_cert_sign(qel_cert_t *cert);
int qel_cert_get_pkey_hash(qel_cert_t *cert, uint8_t hash_out[QEL_SIGN_HASH_SIZE]);
int qel_cert_compare_with_sign(qel_cert_t *cert, qel_sign_t *sign);
struct qel_pkey *qel_cert_to_pkey(qel_cert_t *cert);
qel_enc_key *qel_cert_get_keys_from_certs(qel_cert_t **certs, size_t count, size_t start);
char *qel_cert_dump(qel_cert_t *cert);

qel_cert_metadata_t *qel_cert_new_meta(const char *name, qel_cert_metadata_type_t type, const void *value, size_t size);
void qel_cert_add_meta(qel_cert_t *cert, const char *name, qel_cert_metadata_type_t type, const void *value,
                       size_t size);
void qel_cert_add_meta_scalar(qel_cert_t *cert, const char *name, qel_cert_metadata_type_t type, uint64_t value,
                              size_t size);
qel_cert_metadata_t *qel_cert_get_meta(qel_cert_t *cert, const char *name);
char *qel_cert_get_meta_string(qel_cert_t *cert, const char *name);
bool qel_cert_get_meta_bool(qel_cert_t *cert, const char *name);
int qel_cert_get_meta_int(qel_cert_t *cert, const char *name);
uint32_t qel_cert_get_meta_time(qel_cert_t *cert, const char *name);
uint32_t qel_cert_get_meta_period(qel_cert_t *cert, const char *name);
qel_sign_t *qel_cert_get_meta_sign(qel_cert_t *cert, const char *name);
void *qel_cert_get_meta_custom(qel_cert_t *cert, const char *name, size_t *size_out);
uint8_t *qel_cert_serialize_meta(qel_cert_t *cert, size_t *size_out);
/* 0, or -1 when an item runs outside the section or is malformed (the caller drops the certificate). */
int qel_cert_deserialize_meta(qel_cert_t *cert, const uint8_t *buffer, size_t size);

/* File format (qel_cert_file). */
int qel_cert_file_save(qel_cert_t *cert, const char *path);
qel_cert_t *qel_cert_file_load(const char *path);
uint8_t *qel_cert_mem_save(qel_cert_t *cert, uint32_t *size_out);
qel_cert_t *qel_cert_mem_load(const void *buffer, size_t size);

/* Public-key object: u16 type, 2 zero bytes, u32 size, the serialised public key. */
typedef struct qel_pkey {
    uint16_t type;
    uint8_t reserved[2];
    uint32_t size;
    uint8_t data[];
} qel_pkey_t;

qel_pkey_t *qel_pkey_from_enc_key(qel_enc_key *key);
bool qel_pkey_get_hash(qel_pkey_t *pkey, uint8_t hash_out[QEL_SIGN_HASH_SIZE]);
qel_pkey_t *qel_pkey_get_from_sign(qel_sign_t *sign);

#ifdef __cplusplus
}
#endif

#endif /* QEL_CERT_H */
