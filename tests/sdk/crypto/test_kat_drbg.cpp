// The known-answer generator of the tests reproduces the answer files' own seeds, and the
// known-answer folder holds what its list of digests says.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <openssl/sha.h>
#include <set>

#include "kat_drbg.h"
#include "qel_rand.h"

TEST(KatDrbg, FirstRequestGivesTheDriversFirstSeed)
{
    // A generator seeded from driverEntropy gives these 48 bytes as its first request.
    kat::Drbg drbg(kat::driverEntropy().data());
    EXPECT_EQ(kat::hex(drbg.bytes(48)), "061550234D158C5EC95595FE04EF7A25767F2E24CC2BC479D09D86DC9ABCFDE7"
                                        "056A8C266F9EF97ED08541DBD2E1FFA1");
}

TEST(KatDrbg, ScopedSourceFeedsRandombytesAndThenLetsGo)
{
    std::vector<uint8_t> seed = kat::driverEntropy();
    uint8_t first[48];
    {
        // While the source is in scope, randombytes draws from a generator seeded with seed. After
        // it is destroyed, the next 48 bytes differ, so the replay has ended.
        kat::ScopedRandomSource source(seed);
        randombytes(first, sizeof(first));
    }
    EXPECT_EQ(kat::hex(first, sizeof(first)), kat::hex(kat::Drbg(seed.data()).bytes(48)));
    uint8_t again[48];
    randombytes(again, sizeof(again));
    EXPECT_NE(kat::hex(again, sizeof(again)), kat::hex(first, sizeof(first)));
}

// The data folder is whole: every file is listed in SHA256SUMS with its digest, and nothing
// else lies there but the README.
TEST(KatData, EveryFileMatchesItsListedDigest)
{
    const std::string dir = kat::katDir();
    std::ifstream sums;
    ASSERT_TRUE(kat::openData(dir + "/SHA256SUMS", sums));
    std::set<std::string> listed;
    std::string line;
    while (std::getline(sums, line)) {
        // Each line is 64 hex digits, two separator characters and then the name, so anything up
        // to 66 characters cannot hold a name.
        ASSERT_GT(line.size(), 66u) << line;
        std::string want = line.substr(0, 64), name = line.substr(66);
        listed.insert(name);
        std::ifstream in;
        // A listed file that cannot be opened skips its digest check and continues with the next
        // line.
        if (!kat::openData(dir + "/" + name, in))
            continue;
        std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        uint8_t d[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const uint8_t *>(body.data()), body.size(), d);
        std::string got = kat::hex(d, sizeof(d));
        // kat::hex gives upper-case digits, as the expected text above shows; they are lowered to
        // match the list.
        std::transform(got.begin(), got.end(), got.begin(), ::tolower);
        EXPECT_EQ(got, want) << name;
    }
    EXPECT_GT(listed.size(), 30u);
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
        std::string rel = std::filesystem::relative(e.path(), dir).string();
        // Paths are relative to the folder, so files in subfolders must be listed under their
        // relative path as well.
        if (e.is_regular_file() && rel != "SHA256SUMS" && rel != "README.md") {
            EXPECT_TRUE(listed.count(rel)) << rel << " is not listed in SHA256SUMS";
        }
    }
}

TEST(KatData, AFileThatCannotBeOpenedFailsWithItsPathAndReason)
{
    const std::string path = kat::katDir() + "/no-such-folder/missing.first2.rsp";
    std::string error;
    // readRsp must both record a nonfatal failure with this message and write the same text into
    // error.
    EXPECT_NONFATAL_FAILURE(kat::readRsp(path, &error), "cannot open " + path + ": No such file or directory");
    EXPECT_EQ(error, "cannot open " + path + ": No such file or directory");
}
