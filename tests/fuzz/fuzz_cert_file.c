/*
 * Certificate files come from folders anyone may have written to: reading any bytes must
 * give a certificate or NULL, never a read past the buffer. A certificate read is dumped,
 * its metadata read through every getter, and written back; the written form must read
 * again.
 */
#include <stdint.h>
#include <stdlib.h>

#include "qel_cert.h"

static void s_getters(qel_cert_t *cert)
{
    qel_list *items = qel_binary_tree_inorder_list(cert->metadata);
    for (qel_list *l = items; l; l = l->next) {
        const qel_cert_metadata_t *item = l->data;
        size_t size = 0;
        free(qel_cert_get_meta_string(cert, item->key));
        qel_cert_get_meta_bool(cert, item->key);
        qel_cert_get_meta_int(cert, item->key);
        qel_cert_get_meta_time(cert, item->key);
        qel_cert_get_meta_period(cert, item->key);
        qel_cert_get_meta_custom(cert, item->key, &size);
        qel_sign_t *sign = qel_cert_get_meta_sign(cert, item->key);
        if (sign)
            qel_sign_verify(sign, "m", 1);
    }
    qel_list_free(items);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qel_cert_t *cert = qel_cert_mem_load(data, size);
    if (!cert)
        return 0;
    free(qel_cert_dump(cert));
    s_getters(cert);
    uint32_t saved_size = 0;
    uint8_t *saved = qel_cert_mem_save(cert, &saved_size);
    if (saved) {
        qel_cert_t *again = qel_cert_mem_load(saved, saved_size);
        if (!again)
            abort();
        qel_cert_delete(again);
    }
    free(saved);
    qel_cert_delete(cert);
    return 0;
}
