/*
 * Certificate files: an 85-byte little-endian head, the public key, the private key and
 * the metadata items. A file that holds a private key is readable by its owner only.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel_cert.h"
#include "qel_common.h"
#include "qel_enc.h"
#include "qel_enc_sig_internal.h"
#include "qel_file_utils.h"

/* Turns a certificate into the byte form kept in certificate files and back, and moves that form
   between memory and disk. qel_cert_mem_save writes the 85-byte head, then the public key, the
   private key when there is one, and the metadata section, back to back. qel_cert_file_save writes
   that buffer to a file whose permissions follow the head's type byte. qel_cert_mem_load checks
   the magic, the version and that the three section lengths fit, then builds a certificate one
   section at a time; qel_cert_file_load reads a whole file, loads it and registers it by name.
   Buffers that may hold private key bytes are zeroed before they are freed. */
#define LOG_TAG "qel_cert_file"

/* Returns a malloc'd buffer that the caller frees, with its length in size_out. Returns NULL when
   the certificate has no key or no public key, when the public part fails to serialise, or when
   the whole would exceed 32 bits. */
uint8_t *qel_cert_mem_save(qel_cert_t *cert, uint32_t *size_out)
{
    qel_enc_key *key = cert ? cert->enc_key : NULL;
    if (!key || !key->pub_key_data || !key->pub_key_data_size) {
        log_it(QEL_LOG_ERROR, "No public or private key in certificate, nothing to save");
        return NULL;
    }
    size_t pub_size = 0, priv_size = 0, meta_size = 0;
    uint8_t *pub = qel_enc_key_serialize_pub_key(key, &pub_size);
    uint8_t *priv =
        key->priv_key_data && key->priv_key_data_size ? qel_enc_key_serialize_priv_key(key, &priv_size) : NULL;
    /* The private part is offered to the serialiser only when the key has private data. When that
       serialisation fails, the certificate is saved public-only instead of the save failing. */
    if (!priv)
        priv_size = 0;
    uint8_t *meta = qel_cert_serialize_meta(cert, &meta_size);
    uint8_t *buf = NULL;
    /* The sum is taken in 64 bits so that the limit test cannot itself wrap. For example, 85 +
       1000 + 2000 + 40 gives 3125 bytes. */
    uint64_t total = QEL_CERT_FILE_HDR_SIZE + (uint64_t)pub_size + priv_size + meta_size;
    if (!pub || total > UINT32_MAX || !(buf = malloc((size_t)total))) {
        log_it(QEL_LOG_ERROR, "Certificate \"%s\" was not serialized", cert->name);
        goto done;
    }
    /* Head layout: magic at 0, version 1 at 8, type byte at 12, sign type at 13, the public,
       private and metadata lengths at 17, 25 and 33, a 32-bit timestamp at 41, and the 40-byte
       name at 45, ending at 85. */
    qel_sig_put_u64(buf, QEL_CERT_FILE_MAGIC);
    qel_sig_put_u32(buf + 8, 1);
    /* qel_cert_file_save reads this byte back to choose the file mode. */
    buf[12] = priv ? QEL_CERT_FILE_TYPE_PRIVATE : QEL_CERT_FILE_TYPE_PUBLIC;
    qel_sig_put_u32(buf + 13, qel_sign_type_from_key_type(key->type));
    qel_sig_put_u64(buf + 17, pub_size);
    qel_sig_put_u64(buf + 25, priv_size);
    qel_sig_put_u64(buf + 33, meta_size);
    qel_sig_put_u32(buf + 41, (uint32_t)key->last_used_timestamp);
    memcpy(buf + 45, cert->name, QEL_CERT_NAME_SIZE);
    uint8_t *at = buf + QEL_CERT_FILE_HDR_SIZE;
    memcpy(at, pub, pub_size);
    if (priv_size)
        memcpy(at + pub_size, priv, priv_size);
    if (meta_size)
        memcpy(at + pub_size + priv_size, meta, meta_size);
    if (size_out)
        *size_out = (uint32_t)total;
/* Reached on both paths. On failure buf is still NULL, so NULL is what the function returns. */
done:
    free(pub);
    if (priv)
        memset(priv, 0, priv_size);
    free(priv);
    free(meta);
    return buf;
}

/* Returns 0 on success and -2 for a NULL argument or a file that cannot be opened. Returns -4 when
   serialisation fails, after removing any file already at path, and -3 on a short write or a
   failed close. */
int qel_cert_file_save(qel_cert_t *cert, const char *path)
{
    if (!cert || !path) {
        log_it_sanity_error();
        return -2;
    }
    /* Missing parent folders are made first. Their result is not checked, since open reports any
       failure that follows from it. */
    char *dir = qel_path_get_dirname(path);
    if (dir) {
        qel_mkdir_with_parents(dir);
        free(dir);
    }
    uint32_t size = 0;
    uint8_t *buf = qel_cert_mem_save(cert, &size);
    if (!buf) {
        log_it(QEL_LOG_ERROR, "Can't serialize certificate in memory");
        remove(path);
        return -4;
    }
    /* A private key is for its owner alone, also when the file was there before. */
    bool secret = buf[12] == QEL_CERT_FILE_TYPE_PRIVATE;
    /* The mode argument applies only when open creates the file, so an existing file holding a
       private key is narrowed by the fchmod below. */
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, secret ? 0600 : 0644);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : NULL;
    if (!f || (secret && fchmod(fd, 0600))) {
        log_it(QEL_LOG_ERROR, "Can't open file '%s' for write: %s", path, strerror(errno));
        if (f)
            fclose(f);
        else if (fd >= 0)
            close(fd);
        memset(buf, 0, size);
        free(buf);
        return -2;
    }
    size_t written = fwrite(buf, 1, size, f);
    /* Buffered bytes reach the file only at close, so a failed close counts as a failed write,
       just like a short fwrite. */
    int closed = fclose(f);
    memset(buf, 0, size);
    free(buf);
    if (written != size || closed) {
        log_it(QEL_LOG_ERROR, "Can't write %u bytes on disk (processed only %zu)!", size, written);
        return -3;
    }
    return 0;
}

/* Returns a new certificate that is not registered, or NULL on any failure. */
qel_cert_t *qel_cert_mem_load(const void *buffer, size_t size)
{
    const uint8_t *in = buffer;
    if (!in || size < QEL_CERT_FILE_HDR_SIZE) {
        log_it(QEL_LOG_ERROR,
               "Corrupted cert data, data sections size is smaller than exists on the disk! (%llu expected, %zu on "
               "disk)",
               (unsigned long long)QEL_CERT_FILE_HDR_SIZE, size);
        return NULL;
    }
    if (qel_sig_get_u64(in) != QEL_CERT_FILE_MAGIC) {
        log_it(QEL_LOG_ERROR, "Wrong cert signature, corrupted header!");
        return NULL;
    }
    /* The version is read as signed, so 0 and values of 2^31 and above are refused. Any higher
       positive version is read with this layout. */
    if ((int32_t)(uint32_t)qel_sig_get_u32(in + 8) < 1) {
        log_it(QEL_LOG_ERROR, "Unrecognizable certificate version, corrupted file or you have too old software");
        return NULL;
    }
    /* The type byte at 12 is not consulted here; the private section is parsed whenever its length
       is non-zero. */
    uint32_t sign_type = (uint32_t)qel_sig_get_u32(in + 13);
    uint64_t pub_size = qel_sig_get_u64(in + 17), priv_size = qel_sig_get_u64(in + 25),
             meta_size = qel_sig_get_u64(in + 33);
    if (qel_enc_debug_more())
        log_it(QEL_LOG_DEBUG,
               "sizeof(l_hdr)=%zu l_hdr.data_pvt_size=%llu l_hdr.data_size=%llu l_hdr.metadata_size=%llu "
               "a_data_size=%zu ",
               (size_t)45, (unsigned long long)priv_size, (unsigned long long)pub_size, (unsigned long long)meta_size,
               size);
    /* size is at least 85 here, so rest cannot wrap. Each length is checked against what is left
       after the ones before it. With 100 bytes left, lengths 60, 30 and 20 fail on the third,
       since only 10 remain. */
    uint64_t rest = size - QEL_CERT_FILE_HDR_SIZE;
    if (pub_size > rest || priv_size > rest - pub_size || meta_size > rest - pub_size - priv_size) {
        /* The sum is shown saturated when it does not fit in 64 bits. */
        uint64_t want = QEL_CERT_FILE_HDR_SIZE;
        uint64_t parts[3] = {pub_size, priv_size, meta_size};
        for (int i = 0; i < 3; i++)
            want = parts[i] > UINT64_MAX - want ? UINT64_MAX : want + parts[i];
        log_it(QEL_LOG_ERROR,
               "Corrupted cert data, data sections size is smaller than exists on the disk! (%llu expected, %zu on "
               "disk)",
               (unsigned long long)want, size);
        return NULL;
    }
    char name[QEL_CERT_NAME_SIZE];
    memcpy(name, in + 45, QEL_CERT_NAME_SIZE);
    /* A name that fills all 40 bytes loses its last byte to the terminator. */
    name[QEL_CERT_NAME_SIZE - 1] = '\0';
    qel_cert_t *cert = qel_cert_new(name);
    if (!cert)
        return NULL;
    qel_enc_key_type key_type = qel_sign_type_to_key_type(sign_type);
    /* A sign type that maps to no key type takes the same error path as a failed key allocation. */
    cert->enc_key = key_type == QEL_ENC_KEY_TYPE_INVALID ? NULL : qel_enc_key_new(key_type);
    if (!cert->enc_key) {
        log_it(QEL_LOG_ERROR, "Can't init new private key with sign type %s", qel_sign_type_to_str(sign_type));
        qel_cert_delete(cert);
        return NULL;
    }
    cert->enc_key->last_used_timestamp = (time_t)qel_sig_get_u32(in + 41);
    /* The sections are read in the order qel_cert_mem_save wrote them: public key, then private
       key, then metadata. */
    const uint8_t *body = in + QEL_CERT_FILE_HDR_SIZE;
    /* A part that does not parse leaves no half-read certificate behind. */
    if ((pub_size && qel_enc_key_deserialize_pub_key(cert->enc_key, body, (size_t)pub_size)) ||
        (priv_size && qel_enc_key_deserialize_priv_key(cert->enc_key, body + pub_size, (size_t)priv_size)) ||
        (meta_size && qel_cert_deserialize_meta(cert, body + pub_size + priv_size, (size_t)meta_size))) {
        log_it(QEL_LOG_ERROR, "Certificate \"%s\" is corrupted", name);
        qel_cert_delete(cert);
        return NULL;
    }
    /* Runs only once every part is in, so data derived from the key reflects all of them. */
    qel_enc_key_update(cert->enc_key);
    return cert;
}

/* Returns the certificate registered under the name read from the file. Returns NULL when the file
   cannot be read, parsed or registered. */
qel_cert_t *qel_cert_file_load(const char *path)
{
    FILE *f = path ? fopen(path, "rb") : NULL;
    if (!f)
        return NULL;
    qel_cert_t *cert = NULL;
    uint8_t *buf = NULL;
    /* Stays -1 when seeking or telling fails. An empty file gives size 0 and leaves buf NULL,
       which qel_cert_mem_load then refuses. */
    long size = -1;
    if (!fseek(f, 0, SEEK_END))
        size = ftell(f);
    rewind(f);
    if (size < 0 || (size > 0 && !(buf = malloc((size_t)size)))) {
        log_it_alloc_error();
        goto done;
    }
    if (size > 0 && fread(buf, 1, (size_t)size, f) != (size_t)size) {
        log_it(QEL_LOG_ERROR, "Can't read %llu bytes from the disk!", (unsigned long long)size);
        goto done;
    }
    cert = qel_cert_mem_load(buf, (size_t)size);
    /* A name already registered keeps its certificate; the one just read is dropped. */
    if (cert && qel_cert_add(cert)) {
        qel_cert_delete(cert);
        cert = NULL;
    }
done:
    /* The file may hold a private key, so the in-memory copy is zeroed before it is freed. */
    if (buf)
        memset(buf, 0, (size_t)size);
    free(buf);
    fclose(f);
    return cert;
}
