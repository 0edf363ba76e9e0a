// The key exchanges (operations per second of each step) and the cipher key types
// (bytes per second at 64 KiB) next to the library each cipher comes from, on the same
// buffers. Magma, Kuznyechik and the exchanges are this SDK's own; Salsa20/12 is libsodium,
// Blowfish and SEED are OpenSSL (the library figures use its legacy provider), OAES is a
// frame over OpenSSL's AES.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sodium/crypto_stream_salsa2012.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kyber512_ref.h"
#include "msrln_core.h"
#include "newhope1024cpa.h"
#include "qel_enc_key.h"
#include "qel_enc_msrln.h"

namespace {

// 64 KiB, the message size for every cipher row.
constexpr size_t kMessage = 64 * 1024;

// An MSRLN initiator key, generated with no seed or id.
qel_enc_key *newInitiator() { return qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_MSRLN, nullptr, 0, nullptr, 0, 0); }

void MSRLN_Initiator(benchmark::State &state)
{
    for (auto _ : state)
        qel_enc_key_delete(newInitiator());
}

// Each round builds a responder key that answers the same initiator's public key; the reply buffer
// it fills is released with free.
void MSRLN_Responder(benchmark::State &state)
{
    qel_enc_key *alice = newInitiator();
    for (auto _ : state) {
        qel_enc_key *bob = qel_enc_key_new(QEL_ENC_KEY_TYPE_MSRLN);
        void *reply = nullptr;
        benchmark::DoNotOptimize(bob->gen_bob_shared_key(bob, alice->pub_key_data, alice->pub_key_data_size, &reply));
        free(reply);
        qel_enc_key_delete(bob);
    }
    qel_enc_key_delete(alice);
}

// The final step alone: it leaves the secret in place, so one pair serves every round.
void MSRLN_Final(benchmark::State &state)
{
    qel_enc_key *alice = newInitiator();
    qel_enc_key *bob = qel_enc_key_new(QEL_ENC_KEY_TYPE_MSRLN);
    void *reply = nullptr;
    bob->gen_bob_shared_key(bob, alice->pub_key_data, alice->pub_key_data_size, &reply);
    uint8_t key[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MSRLN_SecretAgreement_A(static_cast<uint8_t *>(reply), static_cast<int32_t *>(alice->priv_key_data), key));
    free(reply);
    qel_enc_key_delete(bob);
    qel_enc_key_delete(alice);
}

// Generic KEM driver; step 0 times key generation, 1 encapsulation, 2 decapsulation.
template <size_t PK, size_t SK, size_t CT, size_t SS>
void kem(benchmark::State &state, int (*keypair)(uint8_t *, uint8_t *),
         int (*enc)(uint8_t *, uint8_t *, const uint8_t *), int (*dec)(uint8_t *, const uint8_t *, const uint8_t *),
         int step)
{
    std::vector<uint8_t> pk(PK), sk(SK), ct(CT), ss(SS);
    // One keypair and ciphertext are made before timing, so the encapsulation and decapsulation
    // rows start from valid inputs.
    keypair(pk.data(), sk.data());
    enc(ct.data(), ss.data(), pk.data());
    for (auto _ : state) {
        int rc = step == 0   ? keypair(pk.data(), sk.data())
                 : step == 1 ? enc(ct.data(), ss.data(), pk.data())
                             : dec(ss.data(), ct.data(), sk.data());
        benchmark::DoNotOptimize(rc);
    }
}

int kyberKeypair(uint8_t *pk, uint8_t *sk) { return pqcrystals_kyber512_ref_keypair(pk, sk); }
int kyberEnc(uint8_t *ct, uint8_t *ss, const uint8_t *pk) { return pqcrystals_kyber512_ref_enc(ct, ss, pk); }
int kyberDec(uint8_t *ss, const uint8_t *ct, const uint8_t *sk) { return pqcrystals_kyber512_ref_dec(ss, ct, sk); }

void Kyber512(benchmark::State &state)
{
    kem<KYBER512_PUBLICKEYBYTES, KYBER512_SECRETKEYBYTES, KYBER512_CIPHERTEXTBYTES, KYBER512_BYTES>(
        state, kyberKeypair, kyberEnc, kyberDec, (int)state.range(0));
}

void NewHope1024Cpa(benchmark::State &state)
{
    // NewHope's key generation here is cpapke_keypair, paired with crypto_kem_enc and
    // crypto_kem_dec.
    kem<NEWHOPE1024CPA_PUBLICKEYBYTES, NEWHOPE1024CPA_SECRETKEYBYTES, NEWHOPE1024CPA_CIPHERTEXTBYTES,
        NEWHOPE1024CPA_BYTES>(state, cpapke_keypair, crypto_kem_enc, crypto_kem_dec, (int)state.range(0));
}

// One cipher key type encrypting 64 KiB into the caller's buffer.
void Cipher(benchmark::State &state, qel_enc_key_type type)
{
    std::string kex(40, 'k');
    // A 40-byte seed of 'k' bytes and the 2-byte id "id", the same for every cipher type.
    qel_enc_key *key = qel_enc_key_new_generate(type, kex.data(), kex.size(), "id", 2, 32);
    // The output buffer has 64 spare bytes beyond the message for any framing the key type adds.
    std::vector<uint8_t> plain(kMessage, 0x5a), out(kMessage + 64);
    for (auto _ : state)
        benchmark::DoNotOptimize(key->enc_na(key, plain.data(), plain.size(), out.data(), out.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMessage);
    qel_enc_key_delete(key);
}

void Library_Salsa2012(benchmark::State &state)
{
    std::vector<uint8_t> plain(kMessage, 0x5a), out(kMessage);
    // Key and nonce have only their first byte set; the rest are zero.
    uint8_t key[32] = {1}, nonce[8] = {2};
    for (auto _ : state)
        benchmark::DoNotOptimize(crypto_stream_salsa2012_xor(out.data(), plain.data(), plain.size(), nonce, key));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMessage);
}

// OpenSSL through EVP; the legacy provider brings Blowfish and SEED.
void Library_Evp(benchmark::State &state, const char *name, int keyLen)
{
    // A private library context, so loading the legacy provider does not affect the default
    // context used by other rows.
    OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(ctx, "legacy");
    // Once a provider is loaded into a context explicitly, the default provider is not loaded on
    // its own, so it is loaded here as well.
    OSSL_PROVIDER *base = OSSL_PROVIDER_load(ctx, "default");
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(ctx, name, nullptr);
    if (!cipher) {
        state.SkipWithError("cipher not available");
        return;
    }
    std::vector<uint8_t> key(keyLen, 7), iv(16, 3), plain(kMessage, 0x5a), out(kMessage + 32);
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0;
        // Choosing the cipher, setting the key length and only then passing key and IV lets
        // variable-length ciphers such as Blowfish take a 72-byte key.
        EVP_EncryptInit_ex2(c, cipher, nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_set_key_length(c, keyLen);
        EVP_EncryptInit_ex2(c, nullptr, key.data(), iv.data(), nullptr);
        // Padding is off and only EVP_EncryptUpdate is timed; 64 KiB is a whole number of blocks
        // for these ciphers.
        EVP_CIPHER_CTX_set_padding(c, 0);
        EVP_EncryptUpdate(c, out.data(), &n, plain.data(), (int)plain.size());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMessage);
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
    OSSL_PROVIDER_unload(legacy);
    OSSL_PROVIDER_unload(base);
    OSSL_LIB_CTX_free(ctx);
}

} // namespace

BENCHMARK(MSRLN_Initiator);
BENCHMARK(MSRLN_Responder);
BENCHMARK(MSRLN_Final);
// The argument picks the step: 0 key pair, 1 encapsulation, 2 decapsulation.
BENCHMARK(Kyber512)->Arg(0)->Arg(1)->Arg(2)->ArgName("keypair_enc_dec");
BENCHMARK(NewHope1024Cpa)->Arg(0)->Arg(1)->Arg(2)->ArgName("keypair_enc_dec");
BENCHMARK_CAPTURE(Cipher, OAES, QEL_ENC_KEY_TYPE_OAES);
BENCHMARK_CAPTURE(Library_Evp, AES_256_CBC, "AES-256-CBC", 32);
BENCHMARK_CAPTURE(Cipher, BF_CBC, QEL_ENC_KEY_TYPE_BF_CBC);
// Blowfish runs with a 72-byte key on the library side.
BENCHMARK_CAPTURE(Library_Evp, BF_CBC, "BF-CBC", 72);
BENCHMARK_CAPTURE(Cipher, BF_OFB, QEL_ENC_KEY_TYPE_BF_OFB);
BENCHMARK_CAPTURE(Library_Evp, BF_OFB, "BF-OFB", 72);
BENCHMARK_CAPTURE(Cipher, GOST_OFB, QEL_ENC_KEY_TYPE_GOST_OFB);
BENCHMARK_CAPTURE(Cipher, KUZN_OFB, QEL_ENC_KEY_TYPE_KUZN_OFB);
BENCHMARK_CAPTURE(Cipher, SALSA2012, QEL_ENC_KEY_TYPE_SALSA2012);
BENCHMARK(Library_Salsa2012);
BENCHMARK_CAPTURE(Cipher, SEED_OFB, QEL_ENC_KEY_TYPE_SEED_OFB);
BENCHMARK_CAPTURE(Library_Evp, SEED_OFB, "SEED-OFB", 16);

BENCHMARK_MAIN();
