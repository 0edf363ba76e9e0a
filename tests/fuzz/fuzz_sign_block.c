/*
 * Signature blocks and chained signatures arrive as outside bytes. A block is used only
 * after its header fits the bytes; then it is verified, described and searched for
 * distinct signers. The same bytes are read as a chained signature, written back (which
 * must give a form that reads again) and verified with a fixed chained key.
 */
#include <stdint.h>
#include <stdlib.h>

#include "qel_enc_multisign.h"
#include "qel_sign.h"
#include "qel_string.h"

/* One chained key of two Dilithium members for every input. */
static qel_enc_key *s_chain_key(void)
{
    static qel_enc_key *s_key;
    if (!s_key) {
        const int32_t types[2] = {QEL_ENC_KEY_TYPE_SIG_DILITHIUM, QEL_ENC_KEY_TYPE_SIG_DILITHIUM};
        s_key = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED, types, 2, "fuzz", 4, 0);
    }
    return s_key;
}

static void s_block(const uint8_t *data, size_t size)
{
    /* The readers work on a copy the size of the input: nothing may be read past it. */
    uint8_t *copy = malloc(size ? size : 1);
    if (!copy)
        return;
    for (size_t i = 0; i < size; i++)
        copy[i] = data[i];
    qel_sign_t *sign = (qel_sign_t *)copy;
    if (qel_sign_verify_size(sign, size)) {
        qel_sign_verify(sign, "m", 1);
        qel_string *text = qel_string_new("");
        qel_sign_get_information(sign, text, "hex");
        qel_string_free(text, 1);
    }
    size_t count = 0;
    free(qel_sign_get_unique_signs(copy, size, &count));
    free(copy);
}

static void s_chain(const uint8_t *data, size_t size)
{
    qel_multi_sign_t *ms = qel_enc_sig_multisign_read_signature(data, size);
    if (!ms)
        return;
    size_t out_size = 0;
    uint8_t *out = qel_enc_sig_multisign_write_signature(ms, &out_size);
    if (out) {
        qel_multi_sign_t *again = qel_enc_sig_multisign_read_signature(out, out_size);
        if (!again)
            abort();
        qel_multi_sign_delete(again);
    }
    free(out);
    qel_enc_key *key = s_chain_key();
    if (key)
        qel_enc_sig_multisign_verify_sign(key, "m", 1, ms, sizeof(*ms));
    qel_multi_sign_delete(ms);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    s_block(data, size);
    s_chain(data, size);
    return 0;
}
