// Falcon-512 and Falcon-1024 through the key object: key generation, signing and
// verification of a 32-byte hash. Each reports operations per second and, on x86, time
// stamp counter ticks per operation ("cycles/op").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "qel_enc_falcon.h"
#include "qel_enc_key.h"

namespace {

// Reads the x86 time stamp counter; on other targets it returns 0, so measure's total stays 0 and
// the cycles/op counter is left out.
uint64_t ticks()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

// Runs op once per iteration and adds the rate and tick counters.
template <typename Op>
void measure(benchmark::State &state, Op op)
{
    uint64_t total = 0;
    for (auto _ : state) {
        uint64_t t0 = ticks();
        op();
        total += ticks() - t0;
    }
    // kIsRate divides the iteration count by elapsed time, so "ops/s" is completed operations per
    // second.
    state.counters["ops/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    // The total is 0 when ticks() always returns 0, so non-x86 builds report no cycles/op rather
    // than a misleading 0.
    if (total)
        state.counters["cycles/op"] = (double)total / (double)state.iterations();
}

qel_enc_key *newKey(uint32_t degree)
{
    // The degree is set before generation and put back to 512 straight after, so the choice made
    // here does not carry over to keys created elsewhere.
    qel_enc_sig_falcon_set_degree(degree);
    qel_enc_key *k = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_FALCON, nullptr, 0, nullptr, 0, 0);
    qel_enc_sig_falcon_set_degree(FALCON_DEGREE_512);
    return k;
}

void Falcon_Keygen(benchmark::State &state)
{
    uint32_t degree = (uint32_t)state.range(0);
    measure(state, [&] {
        qel_enc_key *k = newKey(degree);
        // Touching the private key data keeps the generation from being optimised away.
        benchmark::DoNotOptimize(k->priv_key_data);
        qel_enc_key_delete(k);
    });
}

void Falcon_Sign(benchmark::State &state)
{
    qel_enc_key *k = newKey((uint32_t)state.range(0));
    // The same fixed 32-byte hash of 0xA5 bytes is signed in every round and also used by
    // Falcon_Verify.
    const std::vector<uint8_t> hash(32, 0xA5);
    measure(state, [&] {
        // A zeroed signature each round, released again after signing, so signatures do not pile
        // up across iterations.
        falcon_signature_t sig{};
        int rc = k->sign_get(k, hash.data(), hash.size(), &sig, sizeof(sig));
        benchmark::DoNotOptimize(rc);
        falcon_signature_delete(&sig);
    });
    qel_enc_key_delete(k);
}

void Falcon_Verify(benchmark::State &state)
{
    qel_enc_key *k = newKey((uint32_t)state.range(0));
    const std::vector<uint8_t> hash(32, 0xA5);
    falcon_signature_t sig{};
    // Signing happens once, outside the timed loop, so every timed round verifies the same
    // signature.
    if (k->sign_get(k, hash.data(), hash.size(), &sig, sizeof(sig)) != 0)
        state.SkipWithError("signing failed");
    measure(state, [&] {
        int rc = k->sign_verify(k, hash.data(), hash.size(), &sig, sizeof(sig));
        benchmark::DoNotOptimize(rc);
    });
    falcon_signature_delete(&sig);
    qel_enc_key_delete(k);
}

} // namespace

BENCHMARK(Falcon_Keygen)->Arg(FALCON_DEGREE_512)->Arg(FALCON_DEGREE_1024)->Unit(benchmark::kMillisecond);
BENCHMARK(Falcon_Sign)->Arg(FALCON_DEGREE_512)->Arg(FALCON_DEGREE_1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(Falcon_Verify)->Arg(FALCON_DEGREE_512)->Arg(FALCON_DEGREE_1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
