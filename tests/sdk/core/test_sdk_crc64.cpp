// CRC-64: the check value, chaining, and agreement with a bitwise Python model.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qel_crc64.h"
#include "sdk_core_test_util.h"

namespace {

TEST(Crc64, CheckValuesAndSelfTest)
{
    // The empty input must give 0 both through crc64 and through a zero-length update from 0; with
    // crc64 starting from all ones and inverting at the end, as the chaining test uses, an empty
    // run gives ~(~0) = 0.
    EXPECT_EQ(crc64("123456789", 9), 0xB90956C775A41001ULL);
    EXPECT_EQ(crc64("", 0), 0u);
    EXPECT_EQ(crc64_update(0, "", 0), 0u);
    EXPECT_EQ(qel_crc64_init(), 0);
}

TEST(Crc64, UpdatesChain)
{
    // A fixed seed keeps the 1000 random bytes the same on every run, so a failing cut can be
    // reproduced.
    std::mt19937 rng(3);
    std::string data(1000, '\0');
    for (auto &c : data)
        c = static_cast<char>(rng());
    // The cuts include both ends, so one part is empty and a zero-length update must pass the
    // running value through unchanged.
    for (size_t cut : {0, 1, 7, 500, 999, 1000}) {
        // The raw update starts from ~0 and the final inversion is done by hand, matching crc64's
        // own start and finish, so two updates over the parts must equal one call over the whole.
        uint64_t c = crc64_update(~0ULL, data.data(), cut);
        c = crc64_update(c, data.data() + cut, data.size() - cut);
        EXPECT_EQ(~c, crc64(data.data(), data.size())) << cut;
    }
}

TEST(Crc64, AgreesWithPythonModel)
{
    if (!sdkHavePython())
        GTEST_SKIP() << "python3 is not available";
    // Bit by bit from the polynomial, no table: an independent model.
    const char *model = R"(import sys
for line in open(sys.argv[1]):
    crc = (1 << 64) - 1
    for b in bytes.fromhex(line.strip()):
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xD800000000000000 if crc & 1 else crc >> 1
    print("%016X" % (crc ^ ((1 << 64) - 1)))
)";
    std::mt19937 rng(11);
    std::vector<std::string> inputs;
    for (int i = 0; i < 100; i++) {
        std::string b(rng() % 300, '\0');
        for (auto &c : b)
            c = static_cast<char>(rng());
        inputs.push_back(b);
    }
    // The model script reads the file named by its first argument, one hex-encoded input per line,
    // and prints one 16-digit uppercase hex CRC per line in the same order.
    std::vector<std::string> expect = sdkRunPythonModel(model, inputs);
    ASSERT_EQ(expect.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        // Room for 16 hex digits and the terminator; "%016llX" matches the model's "%016X", so
        // leading zeros line up and the strings compare directly.
        char got[17];
        snprintf(got, sizeof(got), "%016llX",
                 static_cast<unsigned long long>(crc64(inputs[i].data(), inputs[i].size())));
        EXPECT_EQ(got, expect[i]);
    }
}

TEST(SdkCoreCommaLocale, EveryTestAgain) { sdkRunAllUnderCommaLocale(); }

} // namespace
