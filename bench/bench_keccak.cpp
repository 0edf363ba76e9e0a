// SHAKE-128 throughput of the SDK's Keccak sponge next to OpenSSL's, both driven through an
// incremental interface the same way: one absorb of the whole input and a short output, or a
// short input and one squeeze of the whole output.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "qel_keccak.h"

namespace {

// Deterministic, non-constant bytes: byte i is (i * 131 + 7) mod 256, so i = 1 gives 138.
std::vector<uint8_t> input(size_t a_size)
{
    std::vector<uint8_t> v(a_size);
    for (size_t i = 0; i < a_size; i++)
        v[i] = uint8_t(i * 131 + 7);
    return v;
}

void SdkShake128_Absorb(benchmark::State &a_state)
{
    const std::vector<uint8_t> in = input(size_t(a_state.range(0)));
    uint8_t out[32];
    for (auto _ : a_state) {
        // A fresh sponge every round, so each pass starts from an empty state; the 32-byte output
        // keeps absorbing as the dominant cost.
        qel_keccak_sponge s;
        qel_keccak_init(&s, QEL_SHAKE128_RATE, QEL_KECCAK_SUFFIX_SHAKE);
        qel_keccak_absorb(&s, in.data(), in.size());
        qel_keccak_squeeze(&s, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    // Bytes processed counts the input, the part that grows with the argument.
    a_state.SetBytesProcessed(int64_t(a_state.iterations()) * a_state.range(0));
}

void OpenSSLShake128_Absorb(benchmark::State &a_state)
{
    const std::vector<uint8_t> in = input(size_t(a_state.range(0)));
    uint8_t out[32];
    // One context is reused; EVP_DigestInit_ex resets it at the start of each round.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    for (auto _ : a_state) {
        EVP_DigestInit_ex(ctx, EVP_shake128(), nullptr);
        EVP_DigestUpdate(ctx, in.data(), in.size());
        EVP_DigestFinalXOF(ctx, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    a_state.SetBytesProcessed(int64_t(a_state.iterations()) * a_state.range(0));
}

void SdkShake128_Squeeze(benchmark::State &a_state)
{
    // A fixed 32-byte input with an output as large as the argument, so squeezing dominates.
    const std::vector<uint8_t> in = input(32);
    std::vector<uint8_t> out(size_t(a_state.range(0)));
    for (auto _ : a_state) {
        qel_keccak_sponge s;
        qel_keccak_init(&s, QEL_SHAKE128_RATE, QEL_KECCAK_SUFFIX_SHAKE);
        qel_keccak_absorb(&s, in.data(), in.size());
        qel_keccak_squeeze(&s, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    a_state.SetBytesProcessed(int64_t(a_state.iterations()) * a_state.range(0));
}

void OpenSSLShake128_Squeeze(benchmark::State &a_state)
{
    const std::vector<uint8_t> in = input(32);
    std::vector<uint8_t> out(size_t(a_state.range(0)));
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    for (auto _ : a_state) {
        EVP_DigestInit_ex(ctx, EVP_shake128(), nullptr);
        EVP_DigestUpdate(ctx, in.data(), in.size());
        EVP_DigestFinalXOF(ctx, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_MD_CTX_free(ctx);
    a_state.SetBytesProcessed(int64_t(a_state.iterations()) * a_state.range(0));
}

void KeccakF1600(benchmark::State &a_state)
{
    // Word 0 is 1 and the rest are zero; each round permutes the previous round's output in place.
    uint64_t st[25] = {1};
    for (auto _ : a_state) {
        qel_keccak_f1600(st);
        benchmark::DoNotOptimize(st);
    }
}

void KeccakF1600x3(benchmark::State &a_state)
{
    // Three independent states, each with a different first word, permuted in one call; compare
    // its time with three times KeccakF1600.
    uint64_t st[3][25] = {{1}, {2}, {3}};
    for (auto _ : a_state) {
        qel_keccak_f1600_x3(st[0], st[1], st[2]);
        benchmark::DoNotOptimize(st);
    }
}

} // namespace

// 1 << 20 is 1 MiB and 16 << 20 is 16 MiB.
BENCHMARK(SdkShake128_Absorb)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSLShake128_Absorb)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(SdkShake128_Squeeze)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSLShake128_Squeeze)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(KeccakF1600);
BENCHMARK(KeccakF1600x3);

BENCHMARK_MAIN();
