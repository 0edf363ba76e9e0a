// Random bytes, small numbers, random base64 text and the seeded generator.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qel_rand.h"
#include "qel_rand_internal.h"
#include "sdk_core_test_util.h"

namespace {

TEST(Rand, BytesFillTheWholeBuffer)
{
    // 4096 bytes that stay zero everywhere would mean the buffer was not filled.
    unsigned char buf[4096 + 1] = {0};
    // The extra byte at index 4096 is a guard that must stay zero, so a write past the requested
    // length would show.
    EXPECT_EQ(randombytes(buf, 4096), 0);
    int zeros = 0;
    for (int i = 0; i < 4096; i++)
        zeros += buf[i] == 0;
    // Uniform bytes give on average 4096 / 256 = 16 zeros, so 64 leaves a wide margin.
    EXPECT_LT(zeros, 64);
    EXPECT_EQ(buf[4096], 0);
    // Zero and negative lengths are not errors: both return 0.
    EXPECT_EQ(randombytes(buf, 0), 0);
    EXPECT_EQ(randombytes(buf, -5), 0);
    unsigned char a[32], b[32];
    randombytes(a, 32);
    randombytes(b, 32);
    EXPECT_NE(memcmp(a, b, 32), 0);
}

// From here on this process gets no random bytes from the kernel and can open no file.
bool denyRandomSources()
{
#if defined(__x86_64__)
    // Calls from other architectures are allowed at once; then getrandom jumps 3, openat 2 and
    // open 1 instructions ahead, all landing on the last return, which fails the call with ENOSYS,
    // while every other call reaches the allow.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getrandom, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    // No-new-privileges must be set before an unprivileged process may install a filter, and the
    // && skips the filter if that step fails.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
#else
    return false;
#endif
}

// Without any random source the process stops rather than hand out unfilled bytes that
// keys would be made of.
TEST(RandDeathTest, NoRandomSourceAborts)
{
    // The probe child tries the filter so the test runner itself is never restricted; only exit
    // code 0 proves it can be installed here.
    pid_t probe = fork();
    ASSERT_GE(probe, 0);
    if (probe == 0)
        _exit(denyRandomSources() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(probe, &status, 0), probe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "this machine cannot take the random sources away from a process";
    // EXPECT_DEATH runs the block in a child process, so the filter stays there, and that child
    // must die with this message.
    EXPECT_DEATH(
        {
            denyRandomSources();
            unsigned char buf[16];
            randombytes(buf, sizeof(buf));
        },
        "randombytes: no random source");
}

TEST(Rand, SmallNumbers)
{
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; i++) {
        uint32_t v = random_uint32_t(10);
        ASSERT_LT(v, 10u);
        seen.insert(v);
    }
    // With 2000 draws over 10 values each is expected about 200 times, so every value must appear.
    EXPECT_EQ(seen.size(), 10u);
    SdkLogCapture log;
    // A bound of zero has no valid result: it returns 0 and writes exactly one log line ending in
    // the sanity-check text.
    EXPECT_EQ(random_uint32_t(0), 0u);
    auto lines = sdkTakeLog(log, "qel_rand");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "Sanity check error"));
    std::set<int> bytes;
    for (int i = 0; i < 4000; i++)
        bytes.insert(qel_random_byte());
    EXPECT_GT(bytes.size(), 200u);
    std::set<uint16_t> words;
    for (int i = 0; i < 100; i++)
        words.insert(qel_random_uint16());
    EXPECT_GT(words.size(), 90u);
}

TEST(Rand, Base64TextStaysInsideItsLength)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t len : {0, 1, 2, 3, 4, 6, 7, 255, 1000}) {
        std::string buf(len + 8, '#');
        EXPECT_EQ(randombase64(&buf[0], len), 0);
        for (size_t i = 0; i < len; i++)
            ASSERT_NE(alphabet.find(buf[i]), std::string::npos) << len << " at " << i;
        // The 8 guard bytes must stay '#', so nothing, not even a terminator, is written at or
        // past index len.
        EXPECT_EQ(buf.substr(len), std::string(8, '#')) << len;
    }
}

uint256_t u256(uint64_t a_v) { return GET_256_FROM_64(a_v); }

TEST(Rand, SeededGeneratorRepeatsAndStaysInRange)
{
    uint256_t seed = {{1, 2}, {3, 4}};
    std::vector<uint64_t> first;
    qel_pseudo_random_seed(seed);
    for (int i = 0; i < 64; i++) {
        uint256_t v = qel_pseudo_random_get(u256(9), nullptr);
        // Bound 9 is inclusive: results run from 0 to 9 and fit in the lowest 64-bit word.
        ASSERT_TRUE(IS_ZERO_128(v.hi) && v.lo.hi == 0 && v.lo.lo <= 9);
        first.push_back(v.lo.lo);
    }
    std::set<uint64_t> distinct(first.begin(), first.end());
    EXPECT_GE(distinct.size(), 8u);
    qel_pseudo_random_seed(seed);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(qel_pseudo_random_get(u256(9), nullptr).lo.lo, first[i]) << i;

    // Raw values: all-ones returns them as they are; other bounds reduce them.
    qel_pseudo_random_seed(seed);
    uint256_t raw = uint256_0, v = qel_pseudo_random_get(uint256_max, &raw);
    EXPECT_TRUE(EQUAL_256(v, raw));
    EXPECT_FALSE(IS_ZERO_256(raw));
    uint256_t raw2 = uint256_0;
    uint256_t bound = {{0, 0}, {0, 1}}; // 2^64
    v = qel_pseudo_random_get(bound, &raw2);
    uint256_t modulus, rem;
    // The reduction is raw modulo bound + 1, so with bound 2^64 the modulus is 2^64 + 1.
    SUM_256_256(bound, uint256_1, &modulus);
    DIV_256(raw2, modulus, nullptr, &rem);
    EXPECT_TRUE(EQUAL_256(v, rem));

    uint256_t untouched = u256(77);
    // A zero bound returns zero and leaves the raw output alone.
    EXPECT_TRUE(IS_ZERO_256(qel_pseudo_random_get(uint256_0, &untouched)));
    EXPECT_TRUE(EQUAL_256(untouched, u256(77)));

    qel_pseudo_random_seed({{1, 2}, {3, 5}});
    int same = 0;
    for (int i = 0; i < 64; i++)
        same += qel_pseudo_random_get(u256(9), nullptr).lo.lo == first[i];
    // With 10 possible values, chance matches average about 6 of 64, so only a repeated sequence
    // reaches 32.
    EXPECT_LT(same, 32) << "another seed must give another sequence";
}

TEST(Rand, GeneratorRoundIsDeterministicAndMixes)
{
    const uint64_t seed[4] = {0, 0, 0, 0};
    qel_prng_state a, b;
    qel_prng_init(&a, seed);
    qel_prng_init(&b, seed);
    uint8_t out_a[256], out_b[256];
    qel_prng_gen(&a, out_a, sizeof(out_a));
    qel_prng_gen(&b, out_b, sizeof(out_b));
    EXPECT_EQ(memcmp(out_a, out_b, sizeof(out_a)), 0);
    // The same seed in two states gives the same 256 bytes, while the two 128-byte halves must
    // differ.
    EXPECT_NE(memcmp(out_a, out_a + 128, 128), 0);
    int zeros = 0;
    for (uint8_t x : out_a)
        zeros += x == 0;
    EXPECT_LT(zeros, 8);
}

TEST(SdkCoreCommaLocale, EveryTestAgain) { sdkRunAllUnderCommaLocale(); }

} // namespace
