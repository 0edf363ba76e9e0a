// IAES encryption and decryption throughput next to raw OpenSSL AES-256-CBC on the same
// buffers. The raw figures are the ceiling: IAES adds its padding block and key checks.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "qel_enc_iaes.h"
#include "qel_enc_key.h"

namespace {

// Holds one IAES key and its buffers for a single message size; the destructor deletes the key.
struct Fixture {
    qel_enc_key *key;
    std::vector<uint8_t> plain, cipher, out;
    // The 13 is the length of "benchmark key"; cipher and out get 16 bytes more than the message
    // to hold the padding block.
    explicit Fixture(size_t n)
        : key(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_IAES, "benchmark key", 13, nullptr, 0, 32)),
          plain(n, 0x5a),
          cipher(n + 16),
          out(n + 16)
    {
        // Encrypting once here gives the decrypt rows real ciphertext to work on; plain stays
        // filled with 0x5a.
        key->enc_na(key, plain.data(), n, cipher.data(), cipher.size());
    }
    ~Fixture() { qel_enc_key_delete(key); }
};

void iaes(benchmark::State &state, bool encrypt)
{
    Fixture f((size_t)state.range(0));
    const std::vector<uint8_t> &in = encrypt ? f.plain : f.cipher;
    // Encryption reads the n-byte plaintext, decryption the whole n + 16 byte ciphertext.
    qel_enc_callback_dataop_na_t op = encrypt ? f.key->enc_na : f.key->dec_na;
    for (auto _ : state) {
        size_t n = op(f.key, in.data(), in.size(), f.out.data(), f.out.size());
        benchmark::DoNotOptimize(n);
    }
    // Throughput counts the message size only, not the padding block, so both directions and both
    // libraries divide by the same figure.
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void IAES_Encrypt(benchmark::State &state) { iaes(state, true); }
void IAES_Decrypt(benchmark::State &state) { iaes(state, false); }

// One message per iteration, as IAES does it: set the key and IV, run the blocks, finish.
void raw(benchmark::State &state, bool encrypt)
{
    Fixture f((size_t)state.range(0));
    const std::vector<uint8_t> &in = encrypt ? f.plain : f.cipher;
    // Both directions process n + 16 bytes, for example 64 gives 80 bytes, five AES blocks.
    int len = encrypt ? (int)f.plain.size() + 16 : (int)f.cipher.size();
    std::vector<uint8_t> padded(in.begin(), in.end());
    // On encrypt this appends the 16 bytes of value 0x10 that make up a full padding block; on
    // decrypt the buffer is already n + 16 and is left as it is.
    padded.resize((size_t)len, 0x10);
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0, m = 0;
        // Key and IV are taken from the IAES key object and set again every round, because CBC
        // state carries over from one message to the next.
        EVP_CipherInit_ex2(ctx, cipher, (const uint8_t *)f.key->priv_key_data, (const uint8_t *)f.key->_inheritor,
                           encrypt ? 1 : 0, nullptr);
        // Padding is off because the padded buffer already carries its final block; otherwise
        // OpenSSL would add or check one more.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, f.out.data(), &n, padded.data(), len);
        EVP_CipherFinal_ex(ctx, f.out.data() + n, &m);
        benchmark::DoNotOptimize(n + m);
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void OpenSSL_Encrypt(benchmark::State &state) { raw(state, true); }
void OpenSSL_Decrypt(benchmark::State &state) { raw(state, false); }

} // namespace

BENCHMARK(IAES_Encrypt)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(OpenSSL_Encrypt)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(IAES_Decrypt)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(OpenSSL_Decrypt)->Arg(64)->Arg(1024)->Arg(65536);

BENCHMARK_MAIN();
