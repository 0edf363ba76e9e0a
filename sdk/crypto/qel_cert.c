/*
 * Certificate registry, generation, look-up, folders, signing, metadata and dump.
 *
 * Every metadata item read from a file is bounded by its section before it is stored, and
 * every getter reads only the bytes an item holds.
 */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <uthash.h>

#include "qel_common.h"
#include "qel_cert.h"
#include "qel_config.h"
#include "qel_file_utils.h"
#include "qel_keccak.h"
#include "qel_strfuncs.h"

/* Keeps a process-wide registry of certificates keyed by name, loads them by path, by registry
   name or from the folders listed under "ca_folders", and saves, signs and cross-signs them. A
   certificate is created by qel_cert_new or generated with a fresh key, then registered with
   qel_cert_add. qel_cert_delete frees it and removes its registry entry. Metadata lives in a
   per-certificate binary tree of single-allocation items. These items are flattened to name,
   length, type and value records and read back under strict bounds. The key's inheritor bytes
   travel among these records under the name "inheritor". */
#define LOG_TAG "qel_cert"

/* Registry entry: holds its own copy of the name, so the hash key stays valid, and a pointer to
   the certificate, which qel_cert_delete frees and unregisters. */
typedef struct cert_item {
    char name[QEL_CERT_NAME_SIZE];
    qel_cert_t *cert;
    UT_hash_handle hh;
} cert_item_t;

static cert_item_t *s_certs = NULL;
static char **s_cert_folders = NULL;
static size_t s_cert_folders_count = 0;

static const char c_inheritor[] = "inheritor";

/* Inheritor bytes each key type reads; types absent here take none. */
static const struct {
    qel_enc_key_type type;
    size_t size;
} s_inheritor_sizes[] = {{QEL_ENC_KEY_TYPE_SIG_PICNIC, 4}};

/* Looks the type up in the table and accepts only its exact width. Any type not listed rejects
   every size, so a Picnic key needs exactly 4 bytes and any other key type refuses an inheritor
   record. */
static bool s_inheritor_ok(qel_enc_key_type type, size_t size)
{
    for (size_t i = 0; i < sizeof(s_inheritor_sizes) / sizeof(s_inheritor_sizes[0]); i++)
        if (s_inheritor_sizes[i].type == type)
            return size == s_inheritor_sizes[i].size;
    return false;
}

/* Scans each configured CA folder once at start-up, in configuration order. The result is 0 even
   when the list is missing or a folder cannot be opened. */
int qel_cert_init(void)
{
    uint16_t count = 0;
    char **folders = qel_config_get_array_str(g_config, "resources", "ca_folders", &count);
    for (uint16_t i = 0; folders && i < count; i++)
        qel_cert_add_folder(folders[i]);
    return 0;
}

void qel_cert_deinit(void) {}

/* Zero-filled, so the key, metadata and signature list start empty. A NULL name leaves an empty
   name, and a longer name is cut to the field's size. */
qel_cert_t *qel_cert_new(const char *name)
{
    qel_cert_t *cert = calloc(1, sizeof(*cert));
    if (!cert) {
        log_it_alloc_error();
        return NULL;
    }
    if (name)
        snprintf(cert->name, sizeof(cert->name), "%s", name);
    return cert;
}

qel_cert_t *qel_cert_generate_mem_with_seed(const char *name, qel_enc_key_type key_type, const void *seed,
                                            size_t seed_size)
{
    qel_enc_key *key = qel_enc_key_new_generate(key_type, NULL, 0, seed, seed_size, 0);
    if (!key) {
        log_it(QEL_LOG_ERROR, "Can't generate key in memory!");
        return NULL;
    }
    qel_cert_t *cert = qel_cert_new(name);
    if (!cert) {
        qel_enc_key_delete(key);
        return NULL;
    }
    cert->enc_key = key;
    /* Only a SHA3-256 digest of the seed is logged, never the seed. The buffer holds "0x", 64 hex
       digits and a NUL: 3 + 2*32 = 67 bytes. */
    if (seed && seed_size) {
        uint8_t hash[32];
        char text[3 + 2 * sizeof(hash)] = "0x";
        qel_sha3_256(hash, seed, seed_size);
        qel_bin2hex(text + 2, hash, sizeof(hash));
        text[sizeof(text) - 1] = '\0';
        log_it(QEL_LOG_DEBUG, "Certificate generated with seed hash %s", text);
    }
    return cert;
}

qel_cert_t *qel_cert_generate_mem(const char *name, qel_enc_key_type key_type)
{
    return qel_cert_generate_mem_with_seed(name, key_type, NULL, 0);
}

/* The certificate is registered before it is saved, so a failed save must delete it.
   qel_cert_delete also drops the registry entry, because that entry points at this very
   certificate. */
qel_cert_t *qel_cert_generate(const char *name, const char *path, qel_enc_key_type key_type)
{
    qel_cert_t *cert = qel_cert_generate_mem(name, key_type);
    if (!cert) {
        log_it(QEL_LOG_ERROR, "Can't generate certificat in memory!");
        return NULL;
    }
    qel_cert_add(cert);
    if (qel_cert_file_save(cert, path)) {
        log_it(QEL_LOG_ERROR, "Can't save certificate to the file!");
        qel_cert_delete(cert);
        return NULL;
    }
    return cert;
}

/* Returns 0 when added, -1 when the name is already registered (the new certificate is then not
   registered), or -2 for NULL or an allocation failure. The registry stores the pointer and does
   not copy the certificate. */
int qel_cert_add(qel_cert_t *cert)
{
    if (!cert)
        return -2;
    cert_item_t *item = NULL;
    HASH_FIND_STR(s_certs, cert->name, item);
    if (item) {
        log_it(QEL_LOG_WARNING, "Certificate with name %s already present in memory", cert->name);
        return -1;
    }
    item = calloc(1, sizeof(*item));
    if (!item)
        return -2;
    snprintf(item->name, sizeof(item->name), "%s", cert->name);
    item->cert = cert;
    HASH_ADD_STR(s_certs, name, item);
    return 0;
}

/* Frees the key, the metadata tree and the cross-signatures kept in _pvt, which are freed with
   free. The caller must not use cert afterwards. */
void qel_cert_delete(qel_cert_t *cert)
{
    if (!cert)
        return;
    cert_item_t *item = NULL;
    HASH_FIND_STR(s_certs, cert->name, item);
    /* Only this certificate's own entry: another one of the same name stays registered. */
    if (item && item->cert == cert) {
        HASH_DEL(s_certs, item);
        free(item);
    }
    if (cert->enc_key)
        qel_enc_key_delete(cert->enc_key);
    cert->metadata = qel_binary_tree_clear(cert->metadata);
    qel_list_free_full(cert->_pvt, free);
    free(cert);
}

void qel_cert_delete_by_name(char *name)
{
    qel_cert_t *cert = qel_cert_find_by_name(name);
    if (!cert) {
        log_it(QEL_LOG_WARNING, "Can't find \"%s\" certificate to delete it", name ? name : "(null)");
        return;
    }
    qel_cert_delete(cert);
}

/* Rewrites backslashes to slashes in the caller's buffer, so name must be writable. Names with a
   slash are loaded straight from disk and bypass the registry: "certs\\node" becomes "certs/node"
   and loads "certs/node.qcert". Bare names are looked up in the registry first, then tried in each
   folder in the order added. The first load that succeeds wins. */
qel_cert_t *qel_cert_find_by_name(char *name)
{
    if (!name)
        return NULL;
    for (char *c = name; *c; c++)
        if (*c == '\\')
            *c = '/';
    if (strchr(name, '/')) {
        if (strstr(name, ".qcert"))
            return qel_cert_file_load(name);
        /* sizeof(".qcert") is 7, which covers the six suffix characters plus the terminating NUL. */
        size_t n = strlen(name) + sizeof(".qcert");
        char *path = malloc(n);
        if (!path) {
            log_it_alloc_error();
            return NULL;
        }
        snprintf(path, n, "%s.qcert", name);
        qel_cert_t *cert = qel_cert_file_load(path);
        free(path);
        return cert;
    }
    cert_item_t *item = NULL;
    HASH_FIND_STR(s_certs, name, item);
    /* A registered name with a NULL certificate ends the search here, and the folders are not
       tried. */
    if (item) {
        if (item->cert)
            return item->cert;
        log_it(QEL_LOG_DEBUG, "Can't load cert '%s'", name);
        return NULL;
    }
    for (size_t i = 0; i < s_cert_folders_count; i++) {
        qel_cert_t *cert = qel_cert_add_file(name, s_cert_folders[i]);
        if (cert)
            return cert;
    }
    log_it(QEL_LOG_DEBUG, "Can't load cert '%s'", name);
    return NULL;
}

/* Iterates uthash in insertion order. The list holds borrowed pointers, so the caller frees only
   the list. */
qel_list *qel_cert_get_all_mem(void)
{
    qel_list *list = NULL;
    for (cert_item_t *item = s_certs; item; item = item->hh.next)
        list = qel_list_append(list, item->cert);
    return list;
}

/* Splits text on commas, trims blanks around each name and resolves it with qel_cert_find_by_name.
   The result is the sum of the signature output sizes, for example "a, b" gives size(a)+size(b).
   The field count, commas + 1, is added to *count_out and sizes the array. strtok_r skips empty
   fields, so unused slots stay NULL. On any unresolved name, the array is freed, the outputs are
   reset and 0 is returned. */
size_t qel_cert_parse_str_list(const char *text, qel_cert_t ***certs_out, size_t *count_out)
{
    if (!text || !*text || !certs_out || !count_out) {
        log_it(QEL_LOG_ERROR, "Memory allocation error in %s, line %d", __func__, __LINE__);
        return 0;
    }
    char *copy = strdup(text);
    if (!copy) {
        log_it(QEL_LOG_ERROR, "Memory allocation error in %s, line %d", __func__, __LINE__);
        return 0;
    }
    size_t items = 1;
    for (const char *c = copy; *c; c++)
        items += *c == ',';
    *count_out += items;
    qel_cert_t **certs = calloc(*count_out, sizeof(*certs));
    if (!certs) {
        free(copy);
        log_it(QEL_LOG_ERROR, "Memory allocation error in %s, line %d", __func__, __LINE__);
        return 0;
    }
    *certs_out = certs;
    size_t total = 0, i = 0;
    char *save = NULL;
    for (char *tok = strtok_r(copy, ",", &save); tok; tok = strtok_r(NULL, ",", &save), i++) {
        while (*tok == ' ' || *tok == '\t' || *tok == '\n' || *tok == '\r')
            tok++;
        char *end = tok + strlen(tok);
        while (end > tok && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r'))
            *--end = '\0';
        certs[i] = qel_cert_find_by_name(tok);
        if (!certs[i]) {
            log_it(QEL_LOG_WARNING, "Can't load cert %s", tok);
            free(certs);
            *certs_out = NULL;
            *count_out = 0;
            free(copy);
            return 0;
        }
        total += qel_cert_sign_output_size(certs[i]);
    }
    free(copy);
    return total;
}

/* Folder-relative names may not leave the folder. */
static bool s_name_safe(const char *name)
{
    if (!name || !*name || strchr(name, '/') || strstr(name, "..")) {
        log_it(QEL_LOG_ERROR, "Wrong certificate name %s", name ? name : "(null)");
        return false;
    }
    return true;
}

/* "<folder>/<name>.qcert" into out, or false (logged) when it would be too long. */
static bool s_cert_path(char *out, const char *folder, const char *name)
{
    /* 8 covers the '/', the six characters of ".qcert" and the NUL. Folder "ca" with name "node"
       needs 2+4+8 = 14 bytes for "ca/node.qcert". */
    size_t size = strlen(folder) + strlen(name) + 8;
    if (size > QEL_CERT_PATH_MAX) {
        log_it(QEL_LOG_ERROR, "Path size %zu exeeds maximum", size);
        return false;
    }
    snprintf(out, QEL_CERT_PATH_MAX, "%s/%s.qcert", folder, name);
    return true;
}

/* The folder is created if needed and kept in the list even when it cannot be opened. Its *.qcert
   files are then loaded, each under its name without the suffix. Running out of memory while
   growing the list ends the process. */
void qel_cert_add_folder(const char *path)
{
    if (!path)
        return;
    char **grown = realloc(s_cert_folders, (s_cert_folders_count + 1) * sizeof(*grown));
    char *copy = strdup(path);
    if (!grown || !copy) {
        log_it_alloc_error();
        exit(-1);
    }
    s_cert_folders = grown;
    s_cert_folders[s_cert_folders_count++] = copy;
    qel_mkdir_with_parents(path);
    DIR *dir = opendir(path);
    if (!dir) {
        log_it(QEL_LOG_WARNING, "Can't add folder %s to cert manager", path);
        return;
    }
    for (struct dirent *e; (e = readdir(dir));) {
        size_t n = strlen(e->d_name);
        /* Requires at least one character before ".qcert": "x.qcert" (7) loads as "x", while
           ".qcert" alone (6) is skipped. */
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") || n <= 6 || strcmp(e->d_name + n - 6, ".qcert"))
            continue;
        char name[QEL_CERT_PATH_MAX];
        snprintf(name, sizeof(name), "%.*s", (int)(n - 6), e->d_name);
        qel_cert_add_file(name, path);
    }
    closedir(dir);
    log_it(QEL_LOG_NOTICE, "Added folder %s", path);
}

const char *qel_cert_get_folder(size_t index)
{
    if (index >= s_cert_folders_count) {
        log_it(QEL_LOG_WARNING, "No default cert path, check \"ca_folders\" in vantris-node.cfg");
        return NULL;
    }
    return s_cert_folders[index];
}

/* Checks that the file exists before loading it, so a missing file gives a clear log line. The
   result comes straight from qel_cert_file_load. */
qel_cert_t *qel_cert_add_file(const char *name, const char *folder)
{
    char path[QEL_CERT_PATH_MAX];
    if (!folder || !s_name_safe(name) || !s_cert_path(path, folder, name))
        return NULL;
    if (access(path, F_OK)) {
        log_it(QEL_LOG_ERROR, "File %s does not exist", path);
        return NULL;
    }
    return qel_cert_file_load(path);
}

/* Returns -1 for a bad name or path, -2 when the file is absent, otherwise remove()'s result (0 on
   success). */
int qel_cert_delete_file(const char *name, const char *folder)
{
    char path[QEL_CERT_PATH_MAX];
    if (!folder || !s_name_safe(name) || !s_cert_path(path, folder, name))
        return -1;
    if (access(path, F_OK)) {
        log_it(QEL_LOG_ERROR, "File %s does not exist", path);
        return -2;
    }
    return remove(path);
}

int qel_cert_save_to_folder(qel_cert_t *cert, const char *folder)
{
    char path[QEL_CERT_PATH_MAX];
    if (!cert || !folder || !s_name_safe(cert->name) || !s_cert_path(path, folder, cert->name))
        return -1;
    return qel_cert_file_save(cert, path);
}

/* Needs a private key and non-empty data. The sizes of the produced signature and its public key
   are only logged. The caller owns the returned signature. */
qel_sign_t *qel_cert_sign(qel_cert_t *cert, const void *data, size_t size)
{
    if (!cert || !cert->enc_key || !cert->enc_key->priv_key_data || !cert->enc_key->priv_key_data_size || !data ||
        !size) {
        log_it_sanity_error();
        return NULL;
    }
    qel_sign_t *sign = qel_sign_create(cert->enc_key, data, size);
    if (!sign) {
        log_it(QEL_LOG_ERROR, "qel_sign_create return NULL");
        return NULL;
    }
    size_t s = 0, p = 0;
    qel_sign_get_sign(sign, &s);
    qel_sign_get_pkey(sign, &p);
    log_it(QEL_LOG_INFO, "Sign sizes: %d %d", (int)s, (int)p);
    return sign;
}

size_t qel_cert_sign_output_size(qel_cert_t *cert)
{
    return cert ? qel_sign_create_output_unserialized_calc_size(cert->enc_key) : 0;
}

int qel_cert_sign_output(qel_cert_t *cert, const void *data, size_t size, void *out, size_t out_size)
{
    return cert ? qel_sign_create_output(cert->enc_key, data, size, out, out_size) : -1;
}

/* Signs the serialised public key of cert with signer's key and appends the signature to cert's
   chain. qel_cert_count_cert_sign reports the chain's length, and qel_cert_delete frees it. */
int qel_cert_add_cert_sign(qel_cert_t *cert, qel_cert_t *signer)
{
    if (!cert || !signer || !cert->enc_key || !signer->enc_key) {
        log_it_sanity_error();
        return -1;
    }
    if (!cert->enc_key->pub_key_data || !cert->enc_key->pub_key_data_size) {
        log_it(QEL_LOG_ERROR, "No public key in cert \"%s\" that we are trying to sign with \"%s\"", cert->name,
               signer->name);
        return -1;
    }
    size_t size = 0;
    uint8_t *pub = qel_enc_key_serialize_pub_key(cert->enc_key, &size);
    qel_sign_t *sign = pub ? qel_sign_create(signer->enc_key, pub, size) : NULL;
    free(pub);
    if (!sign)
        return -1;
    cert->_pvt = qel_list_append(cert->_pvt, sign);
    return 0;
}

size_t qel_cert_count_cert_sign(qel_cert_t *cert) { return cert ? (size_t)qel_list_length(cert->_pvt) : 0; }

/* The hash is SHA3-256 over the serialised public key, not the raw key bytes. Returns -1 for bad
   arguments and -2 when serialisation yields nothing. */
int qel_cert_get_pkey_hash(qel_cert_t *cert, uint8_t hash_out[QEL_SIGN_HASH_SIZE])
{
    if (!cert || !cert->enc_key || !cert->enc_key->pub_key_data || !cert->enc_key->pub_key_data_size || !hash_out) {
        log_it_sanity_error();
        return -1;
    }
    size_t size = 0;
    uint8_t *pub = qel_enc_key_serialize_pub_key(cert->enc_key, &size);
    if (!pub || !size) {
        free(pub);
        return -2;
    }
    qel_sha3_256(hash_out, pub, size);
    free(pub);
    return 0;
}

/* Returns -4 for bad arguments, -3 when the signature type differs from the key's and -2 when the
   public keys differ in length or cannot be serialised. Otherwise it returns memcmp's result, so 0
   means the same public key. */
int qel_cert_compare_with_sign(qel_cert_t *cert, qel_sign_t *sign)
{
    if (!cert || !cert->enc_key || !sign) {
        log_it_sanity_error();
        return -4;
    }
    if (qel_sign_type_from_key_type(cert->enc_key->type) != qel_sign_get_type(sign))
        return -3;
    size_t size = 0, sign_size = 0;
    uint8_t *pub = qel_enc_key_serialize_pub_key(cert->enc_key, &size);
    const uint8_t *sign_pub = qel_sign_get_pkey(sign, &sign_size);
    int ret = (!pub || size != sign_size) ? -2 : memcmp(pub, sign_pub, size);
    free(pub);
    return ret;
}

qel_pkey_t *qel_cert_to_pkey(qel_cert_t *cert) { return cert ? qel_pkey_from_enc_key(cert->enc_key) : NULL; }

/* With a single certificate that key is duplicated as it is. Otherwise keys are duplicated from
   index start onwards, NULL entries and failed duplicates are skipped, and the rest are merged
   into one multi-signature key. Three certificates with start 1 merge the keys of certs[1] and
   certs[2]. The duplicates are deleted here only when the merge fails. */
qel_enc_key *qel_cert_get_keys_from_certs(qel_cert_t **certs, size_t count, size_t start)
{
    if (!certs || !count || !certs[0] || start >= count) {
        log_it_sanity_error();
        return NULL;
    }
    if (count == 1)
        return qel_enc_key_dup(certs[0]->enc_key);
    qel_enc_key **keys = calloc(count, sizeof(*keys));
    if (!keys) {
        log_it_alloc_error();
        return NULL;
    }
    size_t n = 0;
    for (size_t i = start; i < count; i++) {
        if (!certs[i]) {
            log_it(QEL_LOG_WARNING, "Certs with NULL value");
            continue;
        }
        if ((keys[n] = qel_enc_key_dup(certs[i]->enc_key)))
            n++;
    }
    qel_enc_key *merged = n ? qel_enc_merge_keys_to_multisign_key(keys, n) : NULL;
    if (!merged)
        for (size_t i = 0; i < n; i++)
            qel_enc_key_delete(keys[i]);
    free(keys);
    return merged;
}

/* Metadata. */

qel_cert_metadata_t *qel_cert_new_meta(const char *name, qel_cert_metadata_type_t type, const void *value, size_t size)
{
    /* length is stored as u32, hence the size cap. The type check treats QEL_CERT_META_CUSTOM as
       the highest valid type. */
    if ((unsigned)type > QEL_CERT_META_CUSTOM || !name || (!value && size) || size > UINT32_MAX) {
        log_it(QEL_LOG_WARNING, "Incorrect arguments for qel_cert_new_meta()");
        return NULL;
    }
    size_t name_len = strlen(name) + 1;
    /* Header, value bytes and the NUL-terminated name share one block, and key points into it. A
       single free releases all three. For "ttl" with 4 value bytes the block is sizeof header + 4
       + 4. */
    qel_cert_metadata_t *item = malloc(sizeof(*item) + size + name_len);
    if (!item) {
        log_it_alloc_error();
        return NULL;
    }
    item->length = (uint32_t)size;
    item->type = (uint32_t)type;
    if (size)
        memcpy(item->value, value, size);
    char *key = (char *)item->value + size;
    memcpy(key, name, name_len);
    item->key = key;
    return item;
}

/* Puts the item in the tree, replacing (and freeing) an item of the same name. */
static void s_meta_put(qel_cert_t *cert, qel_cert_metadata_t *item)
{
    if (qel_binary_tree_search(cert->metadata, item->key))
        cert->metadata = qel_binary_tree_delete(cert->metadata, item->key);
    /* The tree is keyed by item->key, which lives inside the item, so the item must outlive its
       place in the tree. */
    cert->metadata = qel_binary_tree_insert(cert->metadata, item->key, item);
}

void qel_cert_add_meta(qel_cert_t *cert, const char *name, qel_cert_metadata_type_t type, const void *value,
                       size_t size)
{
    if (!cert) {
        log_it(QEL_LOG_WARNING, "Certificate pointer to add metadata is NULL");
        return;
    }
    qel_cert_metadata_t *item = qel_cert_new_meta(name, type, value, size);
    if (item)
        s_meta_put(cert, item);
}

static bool s_scalar_width(size_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

/* Writes width bytes lowest first: 0x0102 with width 2 becomes {0x02, 0x01}. */
static void s_put_le(uint8_t *out, uint64_t v, size_t width)
{
    for (size_t i = 0; i < width; i++)
        out[i] = (uint8_t)(v >> (8 * i));
}

/* Little-endian value of the first width bytes, zero-extended. */
static uint64_t s_get_le(const uint8_t *in, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width && i < 8; i++)
        v |= (uint64_t)in[i] << (8 * i);
    return v;
}

/* Stores the low size bytes of value in little-endian order. With size 1, 300 (0x12C) is kept as
   0x2C = 44. Non-scalar types and widths other than 1, 2, 4 or 8 are refused. */
void qel_cert_add_meta_scalar(qel_cert_t *cert, const char *name, qel_cert_metadata_type_t type, uint64_t value,
                              size_t size)
{
    if (type == QEL_CERT_META_STRING || type == QEL_CERT_META_SIGN || type == QEL_CERT_META_CUSTOM ||
        !s_scalar_width(size)) {
        log_it(QEL_LOG_WARNING, "incoorect metadata type for qel_cert_add_meta_scalar()");
        return;
    }
    uint8_t bytes[8];
    s_put_le(bytes, value, size);
    qel_cert_add_meta(cert, name, type, bytes, size);
}

qel_cert_metadata_t *qel_cert_get_meta(qel_cert_t *cert, const char *name)
{
    return cert && name ? qel_binary_tree_search(cert->metadata, name) : NULL;
}

/* The item when it has the type, else NULL with the mismatch logged. */
static qel_cert_metadata_t *s_meta_typed(qel_cert_t *cert, const char *name, qel_cert_metadata_type_t type)
{
    qel_cert_metadata_t *item = qel_cert_get_meta(cert, name);
    if (!item)
        return NULL;
    if (item->type != (uint32_t)type) {
        log_it(QEL_LOG_DEBUG, "Requested and actual metadata types are not equal");
        return NULL;
    }
    return item;
}

/* Returns a copy the caller frees. It stops at length bytes or an earlier NUL, so stored strings
   need no terminator. */
char *qel_cert_get_meta_string(qel_cert_t *cert, const char *name)
{
    qel_cert_metadata_t *item = s_meta_typed(cert, name, QEL_CERT_META_STRING);
    return item ? strndup((const char *)item->value, item->length) : NULL;
}

/* A scalar read from the bytes it holds; a width other than expected is logged. */
static uint64_t s_meta_scalar(const qel_cert_metadata_t *item, uint32_t expected)
{
    if (item->length != expected)
        log_it(QEL_LOG_WARNING, "Metadata field corrupted");
    /* Reads no more bytes than the item holds: a 2-byte item read as 4 bytes is zero-extended, and
       an 8-byte one yields its low 4 bytes. */
    return s_get_le(item->value, item->length < expected ? item->length : expected);
}

bool qel_cert_get_meta_bool(qel_cert_t *cert, const char *name)
{
    qel_cert_metadata_t *item = s_meta_typed(cert, name, QEL_CERT_META_BOOL);
    /* An absent flag, or one stored with another type, reads as true. */
    return item ? s_meta_scalar(item, 1) != 0 : true;
}

static int64_t s_meta_u32(qel_cert_t *cert, const char *name, qel_cert_metadata_type_t type)
{
    qel_cert_metadata_t *item = s_meta_typed(cert, name, type);
    /* An absent or mistyped item gives -1. The int getter returns -1, and the time and period
       getters return 0xFFFFFFFF. */
    return item ? (int64_t)s_meta_scalar(item, 4) : -1;
}

int qel_cert_get_meta_int(qel_cert_t *cert, const char *name) { return (int)s_meta_u32(cert, name, QEL_CERT_META_INT); }

uint32_t qel_cert_get_meta_time(qel_cert_t *cert, const char *name)
{
    return (uint32_t)s_meta_u32(cert, name, QEL_CERT_META_DATE);
}

uint32_t qel_cert_get_meta_period(qel_cert_t *cert, const char *name)
{
    return (uint32_t)s_meta_u32(cert, name, QEL_CERT_META_PERIOD);
}

qel_sign_t *qel_cert_get_meta_sign(qel_cert_t *cert, const char *name)
{
    qel_cert_metadata_t *item = s_meta_typed(cert, name, QEL_CERT_META_SIGN);
    if (!item)
        return NULL;
    /* The signature points into the metadata item, not a copy. It stays valid until that item is
       replaced or the certificate is deleted. */
    qel_sign_t *sign = (qel_sign_t *)item->value;
    /* The block's header must fit the item's bytes before anything reads past it. */
    if (!qel_sign_verify_size(sign, item->length)) {
        log_it(QEL_LOG_WARNING, "Metadata field corrupted");
        return NULL;
    }
    /* A total size that differs from the item's length is only logged, and the signature is still
       returned. */
    if (qel_sign_get_size(sign) != item->length)
        log_it(QEL_LOG_WARNING, "Metadata field corrupted");
    return sign;
}

/* Returns the item's own bytes, not a copy. *size_out is left untouched when the item is absent. */
void *qel_cert_get_meta_custom(qel_cert_t *cert, const char *name, size_t *size_out)
{
    qel_cert_metadata_t *item = s_meta_typed(cert, name, QEL_CERT_META_CUSTOM);
    if (item && size_out)
        *size_out = item->length;
    return item ? item->value : NULL;
}

/* Serialised item: name, NUL, u32 length, u8 type, value. */
static size_t s_item_size(const char *name, size_t length) { return strlen(name) + 1 + 4 + 1 + length; }

static uint8_t *s_item_write(uint8_t *out, const char *name, uint32_t type, const uint8_t *value, uint32_t length)
{
    size_t n = strlen(name) + 1;
    memcpy(out, name, n);
    out += n;
    /* The length is written as 4 little-endian bytes, followed by one type byte, which is why the
       cursor moves by 5. */
    s_put_le(out, length, 4);
    out[4] = (uint8_t)type;
    out += 5;
    /* Scalars are stored in their width as little-endian numbers, which is how they are held. */
    if (length)
        memcpy(out, value, length);
    return out + length;
}

/* The size is summed first so one buffer can hold every record, and the writes below must fill
   exactly that total. Nothing to write, or a NULL cert, gives NULL with *size_out 0. */
uint8_t *qel_cert_serialize_meta(qel_cert_t *cert, size_t *size_out)
{
    if (size_out)
        *size_out = 0;
    if (!cert)
        return NULL;
    qel_enc_key *key = cert->enc_key;
    bool inheritor = key && key->_inheritor && key->_inheritor_size;
    qel_list *items = qel_binary_tree_inorder_list(cert->metadata);
    size_t total = inheritor ? s_item_size(c_inheritor, key->_inheritor_size) : 0;
    for (qel_list *l = items; l; l = l->next) {
        qel_cert_metadata_t *item = l->data;
        total += s_item_size(item->key, item->length);
    }
    if (!total) {
        qel_list_free(items);
        return NULL;
    }
    uint8_t *buf = malloc(total);
    if (!buf) {
        log_it_alloc_error();
        qel_list_free(items);
        return NULL;
    }
    /* Items go in ascending name order, the key's inheritor in its place among them (before
     * any item of the same name, since the reader takes the first one as the key's). */
    uint8_t *at = buf;
    for (qel_list *l = items;; l = l->next) {
        qel_cert_metadata_t *item = l ? l->data : NULL;
        /* Items "alpha" and "zeta" come out as alpha, inheritor, zeta. When no item sorts after
           "inheritor", the pass with item NULL writes it last before the loop ends. */
        if (inheritor && (!item || strcmp(c_inheritor, item->key) <= 0)) {
            at = s_item_write(at, c_inheritor, QEL_CERT_META_CUSTOM, key->_inheritor, (uint32_t)key->_inheritor_size);
            inheritor = false;
        }
        if (!item)
            break;
        at = s_item_write(at, item->key, item->type, item->value, item->length);
    }
    qel_list_free(items);
    if (size_out)
        *size_out = total;
    return buf;
}

/* Inserts items[lo..hi) middle-first so that items arriving in order make a balanced tree. */
static void s_insert_balanced(qel_cert_t *cert, qel_cert_metadata_t **items, size_t lo, size_t hi)
{
    if (lo >= hi)
        return;
    size_t mid = lo + (hi - lo) / 2;
    s_meta_put(cert, items[mid]);
    s_insert_balanced(cert, items, lo, mid);
    s_insert_balanced(cert, items, mid + 1, hi);
}

/* Records are parsed into an array first and reach the tree only when the whole buffer parses. On
   error they are freed and the tree is left as it was. The key's inheritor, however, is replaced
   as soon as its record is read. A record must be a NUL-terminated name followed by at least 5
   header bytes. Its length may not run past the buffer, and boolean to period types must be 1, 2,
   4 or 8 bytes wide. */
int qel_cert_deserialize_meta(qel_cert_t *cert, const uint8_t *buffer, size_t size)
{
    if (!cert || !buffer) {
        log_it_sanity_error();
        return -1;
    }
    qel_cert_metadata_t **items = NULL;
    size_t count = 0, room = 0;
    bool inheritor_seen = false;
    int ret = 0;
    for (size_t at = 0; at < size;) {
        const char *name = (const char *)buffer + at;
        const char *nul = memchr(name, '\0', size - at);
        if (!nul || size - (size_t)(nul + 1 - (const char *)buffer) < 5) {
            log_it(QEL_LOG_ERROR, "Metadata item %zu runs past its section", count);
            ret = -1;
            break;
        }
        at = (size_t)(nul + 1 - (const char *)buffer);
        uint32_t length = (uint32_t)s_get_le(buffer + at, 4);
        uint8_t type = buffer[at + 4];
        at += 5;
        if (length > size - at || type > QEL_CERT_META_CUSTOM ||
            (type >= QEL_CERT_META_BOOL && type <= QEL_CERT_META_PERIOD && !s_scalar_width(length))) {
            log_it(QEL_LOG_ERROR, "Metadata item \"%s\" is malformed", name);
            ret = -1;
            break;
        }
        const uint8_t *value = buffer + at;
        at += length;
        /* Only the first custom "inheritor" record goes to the key, and only when the certificate
           has one. Later records, or any when there is no key, are kept as ordinary metadata. */
        if (type == QEL_CERT_META_CUSTOM && !strcmp(name, c_inheritor) && !inheritor_seen && cert->enc_key) {
            inheritor_seen = true;
            /* An inheritor whose length doesn't suit the key type fails the whole buffer, not just
               this record. */
            if (!s_inheritor_ok(cert->enc_key->type, length)) {
                log_it(QEL_LOG_ERROR, "Inheritor of %u bytes doesn't fit a %s key", length,
                       qel_enc_get_type_name(cert->enc_key->type));
                ret = -1;
                break;
            }
            void *copy = malloc(length);
            if (!copy) {
                log_it_alloc_error();
                ret = -1;
                break;
            }
            memcpy(copy, value, length);
            free(cert->enc_key->_inheritor);
            cert->enc_key->_inheritor = copy;
            cert->enc_key->_inheritor_size = length;
            continue;
        }
        if (type == QEL_CERT_META_CUSTOM && !strcmp(name, c_inheritor))
            log_it(QEL_LOG_DEBUG, "Few inheritor records in cert metadata");
        if (count == room) {
            /* The array grows from 8 slots by doubling, so the first 8 items need one allocation. */
            size_t grown_room = room ? room * 2 : 8;
            qel_cert_metadata_t **grown = realloc(items, grown_room * sizeof(*grown));
            if (!grown) {
                log_it_alloc_error();
                ret = -1;
                break;
            }
            items = grown;
            room = grown_room;
        }
        qel_cert_metadata_t *item = qel_cert_new_meta(name, type, value, length);
        if (!item) {
            ret = -1;
            break;
        }
        items[count++] = item;
    }
    if (ret) {
        for (size_t i = 0; i < count; i++)
            free(items[i]);
    } else {
        /* Same-named items replace one another in this insertion order, which is middle-first
           rather than buffer order. */
        s_insert_balanced(cert, items, 0, count);
    }
    free(items);
    return ret;
}

/* Strings print as text, booleans and ints as unsigned decimals from at most 4 bytes (an int of -1
   shows 4294967295), and every other type as hex. A failed hex allocation silently omits the item. */
static void s_meta_dump(qel_string *text, const qel_cert_metadata_t *item)
{
    switch (item->type) {
    case QEL_CERT_META_STRING:
        qel_string_append_printf(text, "%s\t%u\t%u\t%.*s\n", item->key, item->type, item->length, (int)item->length,
                                 (const char *)item->value);
        break;
    case QEL_CERT_META_BOOL:
    case QEL_CERT_META_INT:
        qel_string_append_printf(text, "%s\t%u\t%u\t%u\n", item->key, item->type, item->length,
                                 (unsigned)s_get_le(item->value, item->length < 4 ? item->length : 4));
        break;
    default: {
        char *hex = malloc(2 * (size_t)item->length + 1);
        if (!hex)
            return;
        qel_bin2hex(hex, item->value, item->length);
        hex[2 * (size_t)item->length] = '\0';
        qel_string_append_printf(text, "%s\t%u\t%u\t%s\n", item->key, item->type, item->length, hex);
        free(hex);
    }
    }
}

/* Reports the name, signature type, key sizes, metadata count and chain length, then the metadata
   lines in ascending name order. A certificate without a key reports type 0 and zero sizes. */
char *qel_cert_dump(qel_cert_t *cert)
{
    if (!cert)
        return NULL;
    qel_string *text = qel_string_new("");
    qel_enc_key *key = cert->enc_key;
    qel_string_append_printf(text, "Certificate name: %s\n", cert->name);
    qel_string_append_printf(text, "Signature type: %s\n",
                             qel_sign_type_to_str(key ? qel_sign_type_from_key_type(key->type) : 0));
    qel_string_append_printf(text, "Private key size: %zu\n", key ? key->priv_key_data_size : 0);
    qel_string_append_printf(text, "Public key size: %zu\n", key ? key->pub_key_data_size : 0);
    size_t count = qel_binary_tree_count(cert->metadata);
    qel_string_append_printf(text, "Metadata section count: %zu\n", count);
    qel_string_append_printf(text, "Certificates signatures chain size: %zu\n", qel_cert_count_cert_sign(cert));
    if (count) {
        qel_string_append(text, "Metadata sections\n");
        qel_list *items = qel_binary_tree_inorder_list(cert->metadata);
        for (qel_list *l = items; l; l = l->next)
            s_meta_dump(text, l->data);
        qel_list_free(items);
    }
    return qel_string_free(text, 0);
}
