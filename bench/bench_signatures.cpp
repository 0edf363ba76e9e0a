// Key generation, signing and verification of the structured signature types, per
// parameter set: operations per second and processor cycles per operation (time-stamp
// counter on x86; 0 elsewhere). Messages are 32-byte hashes, as the signature container
// signs them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qel_enc_bliss.h"
#include "qel_enc_dilithium.h"
#include "qel_enc_key.h"
#include "qel_enc_picnic.h"
#include "qel_enc_ringct20.h"
#include "qel_enc_shipovnik.h"
#include "qel_enc_sphincsplus.h"
#include "qel_enc_tesla.h"
#include "qel_rand.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
// The difference of two reads is the figure that measure adds up per call.
static uint64_t cycles() { return __rdtsc(); }
#else
// On other processors every difference is 0, so cycles/op is reported as 0.
static uint64_t cycles() { return 0; }
#endif

namespace {

// Runs op once per iteration and reports the rate and the mean cycles per call.
template <typename Op>
void measure(benchmark::State &state, Op op)
{
    // Only the op call sits between the two reads, so loop overhead is left out of the total.
    uint64_t total = 0;
    for (auto _ : state) {
        uint64_t start = cycles();
        op();
        total += cycles() - start;
    }
    // kIsRate divides the iteration count by the elapsed time, which gives calls per second.
    state.counters["ops/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    // Mean cycles per call: for example, 1000 iterations totalling 5,000,000 cycles give 5000.
    state.counters["cycles/op"] = benchmark::Counter((double)total / (double)state.iterations());
}

// Aggregate initialisation sets the first byte and leaves the other 31 at zero.
const uint8_t kHash[32] = {0x42};

// A fresh random pair, or the pair of a fixed seed.
struct DilithiumPair {
    dilithium_public_key_t pub{};
    dilithium_private_key_t priv{};
    explicit DilithiumPair(uint32_t kind, const char *seed = nullptr)
    {
        // With no seed the length is 0; with a seed it is the string's length, without its
        // terminator.
        dilithium_crypto_sign_keypair(&pub, &priv, kind, seed, seed ? strlen(seed) : 0);
    }
    // The pair owns both key buffers that key generation fills and releases them here.
    ~DilithiumPair()
    {
        free(pub.data);
        free(priv.data);
    }
};

void Dilithium_Keygen(benchmark::State &state)
{
    // The pair is built and destroyed inside the op, so freeing the keys is timed as well.
    measure(state, [&] { DilithiumPair pair((uint32_t)state.range(0)); });
}

// Signing takes a number of attempts that depends on the key and the message: one fixed
// key signs another hash in every call, so the figure is the mean over many messages and
// the same on every run.
void Dilithium_Sign(benchmark::State &state)
{
    DilithiumPair pair((uint32_t)state.range(0), "bench");
    uint8_t hash[32];
    memcpy(hash, kHash, sizeof(hash));
    uint64_t count = 0;
    measure(state, [&] {
        count++;
        // Overwrites the first 8 bytes with the counter, so each call signs a new hash. The other
        // 24 bytes stay as copied from kHash.
        memcpy(hash, &count, sizeof(count));
        dilithium_signature_t sig{};
        dilithium_crypto_sign(&sig, hash, sizeof(hash), &pair.priv);
        // Each signature buffer is released inside the op, so memory does not grow over the run.
        free(sig.sig_data);
    });
}

void Dilithium_Verify(benchmark::State &state)
{
    DilithiumPair pair((uint32_t)state.range(0), "bench");
    dilithium_signature_t sig{};
    // One signature is made before timing starts, so only verification is measured.
    dilithium_crypto_sign(&sig, kHash, sizeof(kHash), &pair.priv);
    measure(state,
            [&] { benchmark::DoNotOptimize(dilithium_crypto_sign_open(kHash, sizeof(kHash), &sig, &pair.pub)); });
    free(sig.sig_data);
}

// Sets 0..3: weak, medium, recommended, very high.
BENCHMARK(Dilithium_Keygen)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(Dilithium_Sign)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(Dilithium_Verify)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// Each construction draws a fresh 48-byte random seed, so every pair differs.
struct SphincsPair {
    uint8_t pk[32], sk[64];
    SphincsPair()
    {
        uint8_t seed[48];
        randombytes(seed, sizeof(seed));
        sphincsplus_crypto_sign_seed_keypair(pk, sk, seed);
    }
};

void Sphincsplus_Keygen(benchmark::State &state)
{
    measure(state, [] { SphincsPair pair; });
}

void Sphincsplus_Sign(benchmark::State &state)
{
    SphincsPair pair;
    // The buffer is sized for one signature of the built set and is reused across calls.
    std::vector<uint8_t> sig(17088);
    measure(state, [&] {
        size_t len = 0;
        sphincsplus_crypto_sign_signature(sig.data(), &len, kHash, sizeof(kHash), pair.sk);
    });
}

void Sphincsplus_Verify(benchmark::State &state)
{
    SphincsPair pair;
    std::vector<uint8_t> sig(17088);
    size_t len = 0;
    // The length returned here is the one passed to every verification.
    sphincsplus_crypto_sign_signature(sig.data(), &len, kHash, sizeof(kHash), pair.sk);
    measure(state, [&] {
        benchmark::DoNotOptimize(sphincsplus_crypto_sign_verify(sig.data(), len, kHash, sizeof(kHash), pair.pk));
    });
}

// The one built set: SHA-256, 128f, simple.
BENCHMARK(Sphincsplus_Keygen)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sphincsplus_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(Sphincsplus_Verify)->Unit(benchmark::kMicrosecond);

struct TeslaPair {
    tesla_public_key_t pub{};
    tesla_private_key_t priv{};
    // Passes no seed, so every pair is random.
    explicit TeslaPair(uint32_t kind) { tesla_crypto_sign_keypair(&pub, &priv, kind, nullptr, 0); }
    ~TeslaPair()
    {
        free(pub.data);
        free(priv.data);
    }
};

void Tesla_Keygen(benchmark::State &state)
{
    measure(state, [&] { TeslaPair pair((uint32_t)state.range(0)); });
}

void Tesla_Sign(benchmark::State &state)
{
    TeslaPair pair((uint32_t)state.range(0));
    measure(state, [&] {
        tesla_signature_t sig{};
        // Each call signs the same fixed hash, unlike the Dilithium case.
        tesla_crypto_sign(&sig, kHash, sizeof(kHash), &pair.priv);
        free(sig.sig_data);
    });
}

void Tesla_Verify(benchmark::State &state)
{
    TeslaPair pair((uint32_t)state.range(0));
    tesla_signature_t sig{};
    tesla_crypto_sign(&sig, kHash, sizeof(kHash), &pair.priv);
    measure(state, [&] { benchmark::DoNotOptimize(tesla_crypto_sign_open(&sig, kHash, sizeof(kHash), &pair.pub)); });
    free(sig.sig_data);
}

// Sets 0..4: I, III-size, III-speed, p-I, p-III.
BENCHMARK(Tesla_Keygen)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(Tesla_Sign)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(Tesla_Verify)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

struct RingPair {
    ringct20_public_key_t pub{};
    ringct20_private_key_t priv{};
    explicit RingPair(ringct20_kind_t kind) { ringct20_crypto_sign_keypair(&pub, &priv, kind); }
    // The library call releases both keys together.
    ~RingPair() { ringct20_private_and_public_keys_delete(&priv, &pub); }
};

// The signer's ring: two other keys of the set as a list.
std::vector<uint8_t> ringList(ringct20_kind_t kind)
{
    // Each entry is RINGCT20_PBK_LIST_ENTRY bytes. Byte 0 holds the kind, bytes 1 to 3 are zero,
    // and the public polynomial starts at offset 4. Any remaining bytes stay zero.
    std::vector<uint8_t> list;
    for (int i = 0; i < 2; i++) {
        // The other pair is destroyed at the end of each pass, after its key has been copied out.
        RingPair other(kind);
        uint8_t entry[RINGCT20_PBK_LIST_ENTRY] = {(uint8_t)kind};
        std::copy(other.pub.data, other.pub.data + NEWHOPE_RINGCT20_POLYBYTES, entry + 4);
        list.insert(list.end(), entry, entry + sizeof(entry));
    }
    return list;
}

void Ringct20_Keygen(benchmark::State &state)
{
    measure(state, [&] { RingPair pair((ringct20_kind_t)state.range(0)); });
}

void Ringct20_Sign(benchmark::State &state)
{
    auto kind = (ringct20_kind_t)state.range(0);
    RingPair pair(kind);
    std::vector<uint8_t> list = ringList(kind);
    measure(state, [&] {
        ringct20_signature_t sig{};
        // The list is passed as bytes, so its size is two entries' worth.
        ringct20_crypto_sign_with_pbk_list(&sig, kHash, sizeof(kHash), &pair.priv, list.data(), list.size());
        ringct20_signature_delete(&sig);
    });
}

void Ringct20_Verify(benchmark::State &state)
{
    auto kind = (ringct20_kind_t)state.range(0);
    RingPair pair(kind);
    std::vector<uint8_t> list = ringList(kind);
    ringct20_signature_t sig{};
    ringct20_crypto_sign_with_pbk_list(&sig, kHash, sizeof(kHash), &pair.priv, list.data(), list.size());
    measure(state, [&] { benchmark::DoNotOptimize(ringct20_crypto_sign_open(kHash, sizeof(kHash), &sig, &pair.pub)); });
    ringct20_signature_delete(&sig);
}

// Sets 0..2: MINSEC, MIDSEC, MAXSEC (ring of 3).
BENCHMARK(Ringct20_Keygen)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ringct20_Sign)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ringct20_Verify)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// PICNIC through the key object: the first seed byte picks the set (byte mod 6, plus 1).
struct PicnicKey {
    qel_enc_key *key;
    std::vector<uint8_t> sig;
    static qel_enc_key *generate(uint32_t set, uint8_t salt)
    {
        // Stores set - 1 so that the rule above gives the set back: set 3 stores 2, and 2 mod 6 +
        // 1 is 3. The salt changes the seed without changing the set.
        const uint8_t seed[2] = {(uint8_t)(set - 1), salt};
        return qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_PICNIC, nullptr, 0, seed, sizeof(seed), 0);
    }
    explicit PicnicKey(uint32_t set, uint8_t salt = 0) : key(generate(set, salt))
    {
        // resize zero-fills the buffer to the size this key's signatures need.
        sig.resize((size_t)qel_enc_calc_signature_unserialized_size(key));
    }
    ~PicnicKey() { qel_enc_key_delete(key); }
    int sign() { return key->sign_get(key, kHash, sizeof(kHash), sig.data(), sig.size()); }
};

void Picnic_Keygen(benchmark::State &state)
{
    // Built before timing, so the one-time setup is not charged to the first iteration.
    PicnicKey warm((uint32_t)state.range(0)); // LowMC's constants are built at first use
    uint8_t salt = 1;
    // The key pair alone: a signature buffer (up to some 200 KB, zero-filled) is not part of it.
    measure(state, [&] { qel_enc_key_delete(PicnicKey::generate((uint32_t)state.range(0), salt++)); });
}

void Picnic_Sign(benchmark::State &state)
{
    PicnicKey pair((uint32_t)state.range(0));
    measure(state, [&] { benchmark::DoNotOptimize(pair.sign()); });
}

void Picnic_Verify(benchmark::State &state)
{
    PicnicKey pair((uint32_t)state.range(0));
    // The signature left in pair.sig is checked in every iteration, with the full buffer size.
    pair.sign();
    measure(state, [&] {
        benchmark::DoNotOptimize(
            pair.key->sign_verify(pair.key, kHash, sizeof(kHash), pair.sig.data(), pair.sig.size()));
    });
}

// Sets 1..6: L1-FS, L1-UR, L3-FS, L3-UR, L5-FS, L5-UR.
BENCHMARK(Picnic_Keygen)->DenseRange(1, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(Picnic_Sign)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(Picnic_Verify)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);

struct ShipovnikPair {
    // Both buffers are sized by the library's constants before key generation writes into them.
    std::vector<uint8_t> sk = std::vector<uint8_t>(SHIPOVNIK_SECRETKEYBYTES);
    std::vector<uint8_t> pk = std::vector<uint8_t>(SHIPOVNIK_PUBLICKEYBYTES);
    ShipovnikPair() { shipovnik_generate_keys(sk.data(), pk.data()); }
};

void Shipovnik_Keygen(benchmark::State &state)
{
    measure(state, [] { ShipovnikPair pair; });
}

void Shipovnik_Sign(benchmark::State &state)
{
    ShipovnikPair pair;
    std::vector<uint8_t> sig(SHIPOVNIK_SIGBYTES);
    measure(state, [&] {
        size_t len = 0;
        // The signature length written to len is ignored; the buffer is reused.
        shipovnik_sign(pair.sk.data(), kHash, sizeof(kHash), sig.data(), &len);
    });
}

void Shipovnik_Verify(benchmark::State &state)
{
    ShipovnikPair pair;
    std::vector<uint8_t> sig(SHIPOVNIK_SIGBYTES);
    size_t len = 0;
    shipovnik_sign(pair.sk.data(), kHash, sizeof(kHash), sig.data(), &len);
    // Verification takes no signature length, only the buffers.
    measure(state,
            [&] { benchmark::DoNotOptimize(shipovnik_verify(pair.pk.data(), sig.data(), kHash, sizeof(kHash))); });
}

BENCHMARK(Shipovnik_Keygen)->Unit(benchmark::kMicrosecond);
BENCHMARK(Shipovnik_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(Shipovnik_Verify)->Unit(benchmark::kMicrosecond);

struct BlissPair {
    bliss_b_private_key_t priv{};
    bliss_b_public_key_t pub{};
    // The public key is derived from the freshly generated private key.
    explicit BlissPair(uint32_t kind)
    {
        bliss_entropy_t e = blissEntropy();
        bliss_b_private_key_gen(&priv, kind, &e);
        bliss_b_public_key_extract(&pub, &priv);
    }
    // Releases the three private arrays and the public one.
    ~BlissPair()
    {
        free(priv.s1);
        free(priv.s2);
        free(priv.a);
        free(pub.a);
    }
    // Each call seeds a new entropy state from 64 fresh random bytes.
    static bliss_entropy_t blissEntropy()
    {
        uint8_t seed[64];
        randombytes(seed, sizeof(seed));
        bliss_entropy_t e;
        entropy_init(&e, seed);
        return e;
    }
};

void Bliss_Keygen(benchmark::State &state)
{
    measure(state, [&] { BlissPair pair((uint32_t)state.range(0)); });
}

void Bliss_Sign(benchmark::State &state)
{
    BlissPair pair((uint32_t)state.range(0));
    measure(state, [&] {
        // The entropy is made inside the op, so seeding is counted in each signing figure.
        bliss_entropy_t e = BlissPair::blissEntropy();
        bliss_signature_t sig{};
        bliss_b_sign(&sig, &pair.priv, kHash, sizeof(kHash), &e);
        bliss_signature_delete(&sig);
    });
}

void Bliss_Verify(benchmark::State &state)
{
    BlissPair pair((uint32_t)state.range(0));
    bliss_entropy_t e = BlissPair::blissEntropy();
    bliss_signature_t sig{};
    // One signature is made before timing starts; only bliss_b_verify is measured.
    bliss_b_sign(&sig, &pair.priv, kHash, sizeof(kHash), &e);
    measure(state, [&] { benchmark::DoNotOptimize(bliss_b_verify(&sig, &pair.pub, kHash, sizeof(kHash))); });
    bliss_signature_delete(&sig);
}

// Sets 0..4: BLISS-B 0 (toy), I, II, III, IV.
BENCHMARK(Bliss_Keygen)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bliss_Sign)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bliss_Verify)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main, so no Qt application object exists in this program.
BENCHMARK_MAIN();
