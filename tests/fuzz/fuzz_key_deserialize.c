/*
 * Serialised keys come from files and peers: parsing any bytes must give a key or NULL,
 * never a read past the buffer. A parsed key must also survive copying, re-serialising,
 * use of its cipher and both steps of its key exchange, whatever lengths its parts have.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qel_enc_key.h"

/* The largest message either side of an exchange reads. */
#define EXCHANGE_BUF 2304

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qel_enc_key *key = qel_enc_key_deserialize(data, size);
    if (!key)
        return 0;
    size_t ser_size = 0;
    uint8_t *ser = qel_enc_key_serialize(key, &ser_size);
    qel_enc_key *copy = qel_enc_key_dup(key);
    if (key->enc_na && key->dec_na) {
        uint8_t plain[40], cipher[96], back[96];
        memset(plain, 0x5a, sizeof(plain));
        size_t n = key->enc_na(key, plain, sizeof(plain), cipher, sizeof(cipher));
        if (n) {
            size_t m = key->dec_na(key, cipher, n, back, sizeof(back));
            if (m != sizeof(plain) || memcmp(back, plain, m))
                abort();
        }
        /* Decrypting arbitrary bytes exercises the padding and frame checks. */
        size_t tail = size - size % 16;
        if (tail > sizeof(back))
            tail = sizeof(back);
        key->dec_na(key, data, tail, back, sizeof(back));
    }
    if (key->gen_alice_shared_key && key->gen_bob_shared_key) {
        /* Peer messages of the fuzz bytes, repeated: every size check and parser sees them. */
        uint8_t *msg = malloc(EXCHANGE_BUF);
        if (msg) {
            for (size_t i = 0; i < EXCHANGE_BUF; i++)
                msg[i] = data[i % size];
            key->gen_alice_shared_key(key, key->priv_key_data, EXCHANGE_BUF, msg);
            if (copy && copy->gen_bob_shared_key) {
                void *reply = NULL;
                size_t pub = copy->pub_key_data_size ? copy->pub_key_data_size : EXCHANGE_BUF;
                if (copy->pub_key_data)
                    copy->gen_bob_shared_key(copy, copy->pub_key_data, pub, &reply);
                copy->gen_bob_shared_key(copy, msg, data[0] % 2 ? 1824 : 800, &reply);
                free(reply);
            }
            free(msg);
        }
    }
    free(ser);
    qel_enc_key_delete(copy);
    qel_enc_key_delete(key);
    return 0;
}
