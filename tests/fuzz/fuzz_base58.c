/* Base58: the decoder stays inside its 2*len+1 buffer, fails exactly on characters
 * outside the alphabet, and decoding and encoding are inverse. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qel_enc_base58.h"

static void s_check(int a_ok)
{
    if (!a_ok)
        abort();
}

int LLVMFuzzerTestOneInput(const uint8_t *a_data, size_t a_size)
{
    /* Inputs over 512 bytes are skipped. */
    if (a_size > 512)
        return 0;
    char *text = malloc(a_size + 1);
    /* bin is sized from a_size, so it covers the 2*len+1 the decoder may use for any len up to
       a_size. */
    uint8_t *bin = malloc(2 * a_size + 1);
    s_check(text && bin);
    /* The copy is NUL-terminated, so an embedded zero byte ends the text early and only the bytes
       before it are checked and decoded. */
    memcpy(text, a_data, a_size);
    text[a_size] = '\0';
    size_t len = strlen(text);
    int valid = len > 0;
    for (size_t i = 0; i < len; i++)
        valid &= ((unsigned char)text[i] < 128) && c_b58digits_map[(unsigned char)text[i]] >= 0;
    size_t n = qel_enc_base58_decode(text, bin);
    s_check((n > 0) == valid);
    if (n) {
        char *again = qel_enc_base58_encode_to_str(bin, n);
        /* Re-encoding the decoded bytes must give the text back character for character. */
        s_check(again && !strcmp(again, text));
        free(again);
    }
    char *enc = malloc(QEL_ENC_BASE58_ENCODE_SIZE(a_size));
    s_check(enc != NULL);
    size_t elen = qel_enc_base58_encode(a_data, a_size, enc);
    s_check(elen == strlen(enc));
    if (a_size) {
        uint8_t *back = malloc(2 * elen + 1);
        /* The encoder's output must decode to exactly the original bytes and byte count. */
        s_check(back && qel_enc_base58_decode(enc, back) == a_size && !memcmp(back, a_data, a_size));
        free(back);
    }
    free(enc);
    free(text);
    free(bin);
    return 0;
}
