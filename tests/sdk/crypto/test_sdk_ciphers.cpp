// The IV-prefixed cipher key types: one table over types and sizes (round trip, sizes, fresh
// IVs), each cipher against its published or library vectors, key derivation and the
// messages of the short-input paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "crypto_test_util.h"
#include "kat_drbg.h"
#include "qel_enc_salsa2012.h"
#include "qel_keccak.h"

namespace {

struct CipherCase {
    qel_enc_key_type type;
    const char *name;
    size_t iv; // bytes before the data
    std::function<size_t(size_t)> encodedSize;
    size_t keySize; // bytes of priv_key_data
};

size_t plusIv8(size_t n) { return n + 8; }

const std::vector<CipherCase> &cipherCases()
{
    static const std::vector<CipherCase> cases = {
        {QEL_ENC_KEY_TYPE_SALSA2012, "SALSA2012", 8, plusIv8, 32},
    };
    return cases;
}

KeyPtr keyFromText(qel_enc_key_type type, const std::string &kex, const std::string &seed = "")
{
    return KeyPtr(qel_enc_key_new_generate(type, kex.data(), kex.size(), seed.data(), seed.size(), 32));
}

// A key of the type holding exactly the given key bytes.
KeyPtr keyWithBytes(qel_enc_key_type type, const Bytes &raw)
{
    KeyPtr k(qel_enc_key_new(type));
    if (k && qel_enc_key_deserialize_priv_key(k.get(), raw.data(), raw.size()) != 0)
        k.reset();
    return k;
}

// Rows of a tab-separated vector file below the known-answer folder, by column name.
std::vector<std::map<std::string, std::string>> readTsv(const std::string &rel)
{
    std::ifstream in(kat::katDir() + "/" + rel);
    std::vector<std::map<std::string, std::string>> rows;
    std::string line;
    std::vector<std::string> cols;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t'))
            f.push_back(cell);
        if (cols.empty()) {
            cols = f;
            continue;
        }
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < cols.size() && i < f.size(); i++)
            row[cols[i]] = f[i];
        rows.push_back(row);
    }
    return rows;
}

// Decrypting iv || zeros gives the keystream (or the OFB gamma) for that IV.
Bytes keystream(qel_enc_key *k, const Bytes &iv, size_t n)
{
    Bytes in(iv);
    in.resize(iv.size() + n, 0);
    Bytes out(n);
    EXPECT_EQ(n, k->dec_na(k, in.data(), in.size(), out.data(), out.size()));
    return out;
}

} // namespace

TEST(SdkCiphers, EveryTypeRoundTripsWithAFreshIvAndTheStatedSizes)
{
    const size_t sizes[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 1000};
    for (const auto &c : cipherCases()) {
        KeyPtr k = keyFromText(c.type, "shared secret", "key id");
        ASSERT_NE(nullptr, k) << c.name;
        EXPECT_EQ(c.keySize, k->priv_key_data_size) << c.name;
        for (size_t n : sizes) {
            SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(n));
            Bytes plain = cryptoPattern(n, (uint8_t)n);
            size_t expect = c.encodedSize(n);
            EXPECT_EQ(expect, qel_enc_key_get_enc_size(c.type, n));
            Bytes ct1(expect), ct2(expect);
            ASSERT_EQ(expect, k->enc_na(k.get(), plain.data(), n, ct1.data(), ct1.size()));
            ASSERT_EQ(expect, k->enc_na(k.get(), plain.data(), n, ct2.data(), ct2.size()));
            EXPECT_NE(Bytes(ct1.begin(), ct1.begin() + c.iv), Bytes(ct2.begin(), ct2.begin() + c.iv));
            if (n >= 8) {
                EXPECT_NE(Bytes(ct1.begin() + c.iv, ct1.end()), Bytes(ct2.begin() + c.iv, ct2.end()));
            }
            // One byte less room is refused.
            Bytes small(expect - 1);
            EXPECT_EQ(0u, k->enc_na(k.get(), plain.data(), n, small.data(), small.size()));
            if (!n)
                continue;
            Bytes back(n + 16);
            ASSERT_EQ(n, k->dec_na(k.get(), ct1.data(), expect, back.data(), back.size()));
            EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + n));
            void *out = nullptr;
            size_t m = k->enc(k.get(), plain.data(), n, &out);
            ASSERT_EQ(expect, m);
            void *dec = nullptr;
            ASSERT_EQ(n, k->dec(k.get(), out, m, &dec));
            EXPECT_EQ(0, std::memcmp(dec, plain.data(), n));
            free(out);
            free(dec);
        }
        // A copy of the key decrypts what the original encrypted.
        KeyPtr copy(qel_enc_key_dup(k.get()));
        ASSERT_NE(nullptr, copy) << c.name;
        EXPECT_EQ(c.type, copy->type);
        Bytes plain = cryptoPattern(40), ct(c.encodedSize(40)), back(40);
        ASSERT_EQ(ct.size(), k->enc_na(k.get(), plain.data(), 40, ct.data(), ct.size()));
        ASSERT_EQ(40u, copy->dec_na(copy.get(), ct.data(), ct.size(), back.data(), back.size())) << c.name;
        EXPECT_EQ(plain, back) << c.name;
    }
}

TEST(SdkCiphers, KeysOfTheWrongLengthAreRefused)
{
    for (const auto &c : cipherCases()) {
        for (size_t len : {c.keySize - 1, c.keySize + 1}) {
            KeyPtr k = keyWithBytes(c.type, Bytes(len, 0x42));
            ASSERT_NE(nullptr, k) << c.name;
            Bytes in(64, 1), out(128);
            EXPECT_EQ(0u, k->enc_na(k.get(), in.data(), in.size(), out.data(), out.size())) << c.name << len;
            EXPECT_EQ(0u, k->dec_na(k.get(), in.data(), in.size(), out.data(), out.size())) << c.name << len;
        }
    }
}

TEST(SdkCiphers, Salsa2012MatchesTheKeystreamVectors)
{
    auto rows = readTsv("symmetric/salsa2012.tsv");
    ASSERT_GE(rows.size(), 6u);
    for (auto &r : rows) {
        KeyPtr k = keyWithBytes(QEL_ENC_KEY_TYPE_SALSA2012, kat::unhex(r["key"]));
        ASSERT_NE(nullptr, k);
        Bytes ks = keystream(k.get(), kat::unhex(r["nonce"]), 512);
        EXPECT_EQ(r["stream_0_63"], kat::hex(ks.data(), 64)) << r["id"];
        EXPECT_EQ(r["stream_192_255"], kat::hex(ks.data() + 192, 64)) << r["id"];
        EXPECT_EQ(r["stream_256_319"], kat::hex(ks.data() + 256, 64)) << r["id"];
        EXPECT_EQ(r["stream_448_511"], kat::hex(ks.data() + 448, 64)) << r["id"];
    }
}

TEST(SdkCiphers, DerivedKeysAreTheSha3SpongeOfKexThenSeed)
{
    const std::string kex = "exchange bytes", seed = "seed!";
    uint8_t sha[32];
    std::string m = kex + seed;
    qel_sha3_256(sha, m.data(), m.size());
    KeyPtr salsa = keyFromText(QEL_ENC_KEY_TYPE_SALSA2012, kex, seed);
    EXPECT_EQ(Bytes(sha, sha + 32), keyPriv(salsa.get()));
    EXPECT_NE(0, salsa->last_used_timestamp);
    // An empty seed adds nothing.
    qel_sha3_256(sha, kex.data(), kex.size());
    KeyPtr noSeed(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SALSA2012, kex.data(), kex.size(), nullptr, 0, 32));
    EXPECT_EQ(Bytes(sha, sha + 32), keyPriv(noSeed.get()));
}

TEST(SdkCiphers, Salsa2012ShortInputsAndSmallKeys)
{
    KeyPtr k = keyFromText(QEL_ENC_KEY_TYPE_SALSA2012, "k");
    Bytes five = {1, 2, 3, 4, 5}, ct(13), back(5);
    ASSERT_EQ(13u, k->enc_na(k.get(), five.data(), 5, ct.data(), ct.size()));
    ASSERT_EQ(5u, k->dec_na(k.get(), ct.data(), 13, back.data(), back.size()));
    EXPECT_EQ(five, back);
    // The fast form takes an empty input and gives the nonce alone; the allocating one refuses it.
    EXPECT_EQ(8u, k->enc_na(k.get(), nullptr, 0, ct.data(), ct.size()));
    SdkLogCapture cap;
    void *out = &cap;
    EXPECT_EQ(0u, k->enc(k.get(), five.data(), 0, &out));
    EXPECT_EQ(nullptr, out);
    out = &cap;
    EXPECT_EQ(0u, k->dec(k.get(), ct.data(), 8, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, k->dec(k.get(), ct.data(), 3, &out));
    EXPECT_EQ(0u, k->dec_na(k.get(), ct.data(), 13, back.data(), 4));
    EXPECT_EQ(0u, qel_enc_key_get_dec_size(QEL_ENC_KEY_TYPE_SALSA2012, 8));
    EXPECT_EQ(1u, qel_enc_key_get_dec_size(QEL_ENC_KEY_TYPE_SALSA2012, 9));
    auto lines = sdkTakeLog(cap, "qel_enc_salsa2012");
    for (const char *msg : {"salsa2012 encryption pt cannot be 0 bytes",
                            "salsa2012 decryption ct with iv must be more than kBlockLen89 bytes",
                            "salsa2012 fast_decryption too small buf_out_size",
                            "salsa2012 decryption size_in ct with iv must be more than kBlockLen89 bytes"})
        EXPECT_TRUE(cryptoLogged(lines, msg)) << msg;

    KeyPtr small(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SALSA2012, "k", 1, nullptr, 0, 16));
    EXPECT_TRUE(
        cryptoLogged(sdkTakeLog(cap, "qel_enc_salsa2012"), "SALSA20 key cannot be less than 32 bytes but got 16"));
    EXPECT_EQ(keyPriv(k.get()), keyPriv(small.get()));
}
