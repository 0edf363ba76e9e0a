// LowMC for the Picnic signature: the generated constants against the published tables,
// and encryption against the public keys of the answer files (C = LowMC_key(p)).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kat_drbg.h"
#include "qel_picnic_lowmc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The hex column of a table file, row by row, concatenated.
Bytes tableBytes(const std::string &name)
{
    Bytes out;
    std::ifstream in;
    // When the file cannot be opened the result stays empty, so the caller's size assertions fail
    // rather than this helper.
    if (!kat::openData(kat::katDir() + "/params/picnic-r1/" + name, in))
        return out;
    std::string line;
    // The first line names the columns and holds no bytes.
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        // The hex sits after the last tab; a line without a tab gives npos, and npos + 1 wraps to
        // 0, so the whole line is read as hex.
        std::string hex = line.substr(line.rfind('\t') + 1);
        Bytes b = kat::unhex(hex);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST(PicnicLowmc, GeneratedConstantsEqualThePublishedTables)
{
    const char *levels[] = {"L1", "L3", "L5"};
    for (uint32_t l = 0; l < PICNIC_LOWMC_LEVELS; l++) {
        SCOPED_TRACE(levels[l]);
        const picnic_lowmc *in = picnic_lowmc_instance(l);
        ASSERT_NE(in, nullptr);
        std::string prefix = std::string("lowmc_") + levels[l] + "_";
        Bytes linear = tableBytes(prefix + "linear.tsv");
        Bytes rc = tableBytes(prefix + "roundconst.tsv");
        Bytes km = tableBytes(prefix + "keymatrix.tsv");
        // Each of the r rounds has an n×n bit matrix packed eight bits to a byte; there are r
        // round constants of n bits, and r + 1 key matrices of n×k bits.
        ASSERT_EQ(linear.size(), (size_t)in->r * in->n * in->n / 8);
        ASSERT_EQ(rc.size(), (size_t)in->r * in->n / 8);
        ASSERT_EQ(km.size(), (size_t)(in->r + 1) * in->n * in->k / 8);
        EXPECT_EQ(Bytes(in->linear, in->linear + linear.size()), linear);
        EXPECT_EQ(Bytes(in->roundconst, in->roundconst + rc.size()), rc);
        EXPECT_EQ(Bytes(in->keymatrix, in->keymatrix + km.size()), km);
    }
    // The index just past the last level gives no instance.
    EXPECT_EQ(picnic_lowmc_instance(3), nullptr);
}

TEST(PicnicLowmc, EncryptionGivesTheAnswerFilesPublicKeys)
{
    const char *files[] = {"picnicl1fs", "picnicl1ur", "picnicl3fs", "picnicl3ur", "picnicl5fs", "picnicl5ur"};
    for (uint32_t set = 0; set < 6; set++) {
        kat::RspFile rsp = kat::readRsp(kat::katDir() + "/picnic-r1/" + files[set] + "_PQCsignKAT.first2.rsp");
        ASSERT_EQ(rsp.entries.size(), 2u);
        // The files come in pairs per level, so set / 2 is the level, and the block is 16, 24 or
        // 32 bytes for L1, L3 and L5.
        uint32_t level = set / 2, bytes = 16 + 8 * level;
        for (const kat::Entry &e : rsp.entries) {
            SCOPED_TRACE(std::string(files[set]) + " count " + e.at("count"));
            Bytes pk = kat::unhex(e.at("pk")), sk = kat::unhex(e.at("sk"));
            // After one leading byte, the public key holds the plaintext block and then the
            // ciphertext block, which the encryption must reproduce.
            ASSERT_EQ(pk.size(), 1 + 2 * bytes);
            ASSERT_EQ(sk.size(), 1 + 3 * bytes);
            Bytes c(bytes);
            ASSERT_EQ(LowMCEnc(pk.data() + 1, c.data(), sk.data() + 1, level), 0);
            EXPECT_EQ(c, Bytes(pk.begin() + 1 + bytes, pk.end()));
        }
    }
    uint8_t block[32] = {0};
    // Level 3 is outside the three levels and is refused with -1.
    EXPECT_EQ(LowMCEnc(block, block, block, 3), -1);
}

} // namespace
