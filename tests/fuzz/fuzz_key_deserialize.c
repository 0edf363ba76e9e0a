/*
 * Serialised keys come from files and peers: parsing any bytes must give a key or NULL,
 * never a read past the buffer. A parsed key must also survive copying, re-serialising
 * and use of its cipher.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qel_enc_key.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qel_enc_key *key = qel_enc_key_deserialize(data, size);
    if (!key)
        return 0;
    size_t ser_size = 0;
    uint8_t *ser = qel_enc_key_serialize(key, &ser_size);
    qel_enc_key *copy = qel_enc_key_dup(key);
    if (key->enc_na && key->dec_na) {
        uint8_t plain[40], cipher[48], back[48];
        memset(plain, 0x5a, sizeof(plain));
        size_t n = key->enc_na(key, plain, sizeof(plain), cipher, sizeof(cipher));
        if (n) {
            size_t m = key->dec_na(key, cipher, n, back, sizeof(back));
            if (m != sizeof(plain) || memcmp(back, plain, m))
                abort();
        }
        /* Decrypting arbitrary bytes exercises the padding check. */
        size_t tail = size - size % 16;
        if (tail > sizeof(back))
            tail = sizeof(back);
        key->dec_na(key, data, tail, back, sizeof(back));
    }
    free(ser);
    qel_enc_key_delete(copy);
    qel_enc_key_delete(key);
    return 0;
}
