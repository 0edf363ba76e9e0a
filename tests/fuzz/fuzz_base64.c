/* Base64 decoders: never write past their bound, and every encoding decodes back. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qel_enc_base64.h"

static void s_check(int a_ok)
{
    if (!a_ok)
        abort();
}

int LLVMFuzzerTestOneInput(const uint8_t *a_data, size_t a_size)
{
    if (a_size > 1 << 14)
        return 0;
    /* For example, 10 input bytes allow at most 3*2+2 = 8 decoded bytes. */
    size_t bound = 3 * (a_size / 4) + 2;
    uint8_t *out = malloc(bound);
    char *text = malloc(QEL_ENC_BASE64_ENCODE_SIZE(a_size) + 1);
    /* The round-trip buffer has three spare bytes beyond the original size. */
    uint8_t *back = malloc(a_size + 3);
    s_check(out && text && back);
    /* Checks every type value from STANDARD through URLSAFE inclusive, each with both directions. */
    for (int type = QEL_ENC_BASE64_STANDARD; type <= QEL_ENC_BASE64_URLSAFE; type++) {
        /* the buffer is exactly the bound, so ASan sees any overrun */
        size_t n = qel_enc_base64_decode((const char *)a_data, a_size, out, type);
        s_check(n <= bound);
        size_t len = qel_enc_base64_encode(a_data, a_size, text, type);
        /* The encoded length must equal the size macro exactly for every input length. */
        s_check(len == QEL_ENC_BASE64_ENCODE_SIZE(a_size));
        s_check(qel_enc_base64_decode(text, len, back, type) == a_size);
        s_check(!a_size || !memcmp(back, a_data, a_size));
    }
    /* B64_GetSize with 0 sizes a decode output and with 1 an encode output, as the calls below use
       it. */
    size_t ubound = B64_GetSize(a_size, 0);
    uint8_t *uout = malloc(ubound + 1);
    char *utext = malloc(B64_GetSize(a_size, 1) + 1);
    s_check(uout && utext);
    s_check(B64_Decode((const char *)a_data, a_size, uout) <= ubound);
    size_t ulen = B64_Encode(a_data, a_size, utext);
    s_check(ulen <= B64_GetSize(a_size, 1));
    free(uout);
    /* The round-trip buffer is sized again from the length actually encoded, which may be below
       the encode bound. */
    uout = malloc(B64_GetSize(ulen, 0) + 1);
    s_check(uout && B64_Decode(utext, ulen, uout) == a_size && (!a_size || !memcmp(uout, a_data, a_size)));
    free(uout);
    free(utext);
    free(out);
    free(text);
    free(back);
    return 0;
}
