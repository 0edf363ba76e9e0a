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
#include "qel_enc_GOST.h"
#include "qel_enc_SEED.h"
#include "qel_enc_bf.h"
#include "qel_enc_oaes.h"
#include "qel_enc_salsa2012.h"
#include "qel_gost_cipher.h"
#include "qel_keccak.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace {

// One row of the table behind the round-trip and wrong-length tests: ivAt is the offset of the IV
// in the encoded output, encodedSize maps n plaintext bytes to the exact output length, and
// refusesEmpty marks a type whose enc_na returns 0 for an empty input.
struct CipherCase {
    qel_enc_key_type type;
    const char *name;
    size_t ivAt, iv; // where the IV stands and its length
    // For example, BF_CBC with n = 3 gives 8 + up(3 + 5, 8) = 16, and with n = 4 gives 8 + up(9,
    // 8) = 24, the pairs the Blowfish padding test checks.
    std::function<size_t(size_t)> encodedSize;
    size_t keySize; // bytes of priv_key_data (0: the key lives elsewhere)
    bool refusesEmpty;
};

// Rounds n up to a multiple of `to`, which must not be 0: up(17, 16) = 32, up(16, 16) = 16, up(0,
// 16) = 0.
size_t up(size_t n, size_t to) { return (n + to - 1) / to * to; }

const std::vector<CipherCase> &cipherCases()
{
    // The IV sits at offset 16 for OAES, behind a header that starts with "OAES", and at offset 0
    // for the other types. OAES output is 32 bytes plus the input rounded up to 16. BF_CBC adds 5
    // bytes to the input before rounding, which hold a length word and a filler count. The OFB and
    // stream types add only the IV.
    static const std::vector<CipherCase> cases = {
        {QEL_ENC_KEY_TYPE_OAES, "OAES", 16, 16, [](size_t n) { return 32 + up(n, 16); }, 0, false},
        {QEL_ENC_KEY_TYPE_BF_CBC, "BF_CBC", 0, 8, [](size_t n) { return 8 + up(n + 5, 8); }, 4168, false},
        {QEL_ENC_KEY_TYPE_BF_OFB, "BF_OFB", 0, 8, [](size_t n) { return n + 8; }, 4168, false},
        {QEL_ENC_KEY_TYPE_GOST_OFB, "GOST_OFB", 0, 8, [](size_t n) { return n + 8; }, 32, false},
        {QEL_ENC_KEY_TYPE_KUZN_OFB, "KUZN_OFB", 0, 16, [](size_t n) { return n + 16; }, 32, true},
        {QEL_ENC_KEY_TYPE_SALSA2012, "SALSA2012", 0, 8, [](size_t n) { return n + 8; }, 32, false},
        {QEL_ENC_KEY_TYPE_SEED_OFB, "SEED_OFB", 0, 16, [](size_t n) { return n + 16; }, 16, false},
    };
    // The function-local static is built on the first call and shared by every later test.
    return cases;
}

KeyPtr keyFromText(qel_enc_key_type type, const std::string &kex, const std::string &seed = "")
{
    // Every derived key asks for 32 bytes. An empty seed goes in as size 0, which gives the same
    // key as a null seed.
    return KeyPtr(qel_enc_key_new_generate(type, kex.data(), kex.size(), seed.data(), seed.size(), 32));
}

// This is 36 bytes long, which is enough for OAES: that type refuses a kex shorter than the key
// size it is asked for.
const std::string kKex = "a shared secret of at least 32 bytes";

// A key of the type holding exactly the given key bytes.
KeyPtr keyWithBytes(qel_enc_key_type type, const Bytes &raw)
{
    // A null key stays null. A key whose deserialize fails is dropped, so a null result means
    // either step failed.
    KeyPtr k(qel_enc_key_new(type));
    // The wrong-length test expects a non-null key here, so a key of the wrong length is accepted
    // at this step and refused only when it encrypts or decrypts.
    if (k && qel_enc_key_deserialize_priv_key(k.get(), raw.data(), raw.size()) != 0)
        k.reset();
    return k;
}

// Rows of a tab-separated vector file below the known-answer folder, by column name.
std::vector<std::map<std::string, std::string>> readTsv(const std::string &rel)
{
    // A missing or unreadable file gives no rows, and the row-count assertions in the tests then
    // fail.
    std::vector<std::map<std::string, std::string>> rows;
    std::ifstream in;
    if (!kat::openData(kat::katDir() + "/" + rel, in))
        return rows;
    std::string line;
    std::vector<std::string> cols;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t'))
            f.push_back(cell);
        // The first line names the columns; every later line becomes one row.
        if (cols.empty()) {
            cols = f;
            continue;
        }
        std::map<std::string, std::string> row;
        // Cells past the header are dropped. A short row lacks the trailing columns, and reading
        // one of them with operator[] yields an empty string.
        for (size_t i = 0; i < cols.size() && i < f.size(); i++)
            row[cols[i]] = f[i];
        rows.push_back(row);
    }
    return rows;
}

// Decrypting iv || zeros gives the keystream (or the OFB gamma) for that IV.
Bytes keystream(qel_enc_key *k, const Bytes &iv, size_t n)
{
    // Stream and OFB types XOR the keystream into the data, so a body of zeros decrypts to the
    // keystream itself.
    Bytes in(iv);
    in.resize(iv.size() + n, 0);
    Bytes out(n);
    // This is EXPECT and not ASSERT, so a short result fails the test but still returns the
    // zero-filled buffer.
    EXPECT_EQ(n, k->dec_na(k, in.data(), in.size(), out.data(), out.size()));
    return out;
}

} // namespace

TEST(SdkCiphers, EveryTypeRoundTripsWithAFreshIvAndTheStatedSizes)
{
    // The sizes sit on both sides of the 8- and 16-byte block boundaries, plus the empty input and
    // one long input.
    const size_t sizes[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 1000};
    for (const auto &c : cipherCases()) {
        KeyPtr k = keyFromText(c.type, kKex, "key id");
        ASSERT_NE(nullptr, k) << c.name;
        // OAES has keySize 0 because its key lives outside priv_key_data. The Blowfish types hold
        // 4168 bytes.
        EXPECT_EQ(c.keySize, k->priv_key_data_size) << c.name;
        EXPECT_EQ(c.type, k->type);
        for (size_t n : sizes) {
            SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(n));
            Bytes plain = cryptoPattern(n, (uint8_t)n);
            size_t expect = c.encodedSize(n);
            // The size query and the actual output must agree. The buffers are sized from the
            // table, not from the query.
            EXPECT_EQ(expect, qel_enc_key_get_enc_size(c.type, n));
            Bytes ct1(expect), ct2(expect);
            // KUZN_OFB refuses an empty input outright. The other types return an encoding of the
            // empty input, which for the OFB and stream types is the IV alone.
            if (!n && c.refusesEmpty) {
                EXPECT_EQ(0u, k->enc_na(k.get(), plain.data(), n, ct1.data(), ct1.size()));
                continue;
            }
            ASSERT_EQ(expect, k->enc_na(k.get(), plain.data(), n, ct1.data(), ct1.size()));
            // Encrypting the same plaintext twice under one key must give different IVs.
            ASSERT_EQ(expect, k->enc_na(k.get(), plain.data(), n, ct2.data(), ct2.size()));
            auto ivOf = [&](const Bytes &ct) { return Bytes(ct.begin() + c.ivAt, ct.begin() + c.ivAt + c.iv); };
            EXPECT_NE(ivOf(ct1), ivOf(ct2));
            // Bodies under 8 bytes can match by chance (a single byte matches one time in 256), so
            // the bodies are compared only from 8 bytes up.
            if (n >= 8) {
                EXPECT_NE(Bytes(ct1.begin() + c.ivAt + c.iv, ct1.end()), Bytes(ct2.begin() + c.ivAt + c.iv, ct2.end()));
            }
            // One byte less room is refused.
            Bytes small(expect - 1);
            // Exactly one byte less than the stated size is refused with 0, so the stated size is
            // the true minimum.
            EXPECT_EQ(0u, k->enc_na(k.get(), plain.data(), n, small.data(), small.size()));
            // The empty input has nothing to decrypt. Its IV-only encoding decodes to size 0, and
            // the allocating form refuses it.
            if (!n)
                continue;
            // The buffer is larger than the plaintext; the returned count, not the buffer size,
            // says how many bytes are plaintext.
            Bytes back(n + 16);
            ASSERT_EQ(n, k->dec_na(k.get(), ct1.data(), expect, back.data(), back.size()));
            EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + n));
            void *out = nullptr;
            // The allocating forms return malloc'd buffers through the out pointer, and the caller
            // frees them.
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
        // The duplicate must carry the full key state: it decrypts a ciphertext made by the
        // original with a fresh IV.
        ASSERT_NE(nullptr, copy) << c.name;
        EXPECT_EQ(c.type, copy->type);
        Bytes plain = cryptoPattern(40), ct(c.encodedSize(40)), back(ct.size());
        ASSERT_EQ(ct.size(), k->enc_na(k.get(), plain.data(), 40, ct.data(), ct.size()));
        ASSERT_EQ(40u, copy->dec_na(copy.get(), ct.data(), ct.size(), back.data(), back.size())) << c.name;
        EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + 40)) << c.name;
    }
}

TEST(SdkCiphers, KeysOfTheWrongLengthAreRefused)
{
    for (const auto &c : cipherCases()) {
        if (!c.keySize)
            continue;
        // Only the types that keep their key in priv_key_data are tried, each with one byte too
        // few and one byte too many.
        for (size_t len : {c.keySize - 1, c.keySize + 1}) {
            KeyPtr k = keyWithBytes(c.type, Bytes(len, 0x42));
            ASSERT_NE(nullptr, k) << c.name;
            // 128 bytes of output is enough room for any of these types on a 64-byte input, so the
            // 0 can come only from the key length.
            Bytes in(64, 1), out(128);
            EXPECT_EQ(0u, k->enc_na(k.get(), in.data(), in.size(), out.data(), out.size())) << c.name << len;
            EXPECT_EQ(0u, k->dec_na(k.get(), in.data(), in.size(), out.data(), out.size())) << c.name << len;
        }
    }
}

TEST(SdkCiphers, Salsa2012MatchesTheKeystreamVectors)
{
    // Each row holds a key, a nonce and four 64-byte windows of the first 512 keystream bytes.
    auto rows = readTsv("symmetric/salsa2012.tsv");
    ASSERT_GE(rows.size(), 6u);
    for (auto &r : rows) {
        KeyPtr k = keyWithBytes(QEL_ENC_KEY_TYPE_SALSA2012, kat::unhex(r["key"]));
        ASSERT_NE(nullptr, k);
        // All 512 bytes are taken, so that the windows starting at 192, 256 and 448 can be
        // checked.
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
    // The expected key is SHA3-256 over the kex bytes followed directly by the seed bytes, with no
    // separator.
    qel_sha3_256(sha, m.data(), m.size());
    KeyPtr salsa = keyFromText(QEL_ENC_KEY_TYPE_SALSA2012, kex, seed);
    EXPECT_EQ(Bytes(sha, sha + 32), keyPriv(salsa.get()));
    // Generation also stamps the key's last-use time.
    EXPECT_NE(0, salsa->last_used_timestamp);
    // An empty seed adds nothing.
    qel_sha3_256(sha, kex.data(), kex.size());
    // A null seed with size 0 derives the same key as an empty string.
    KeyPtr noSeed(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SALSA2012, kex.data(), kex.size(), nullptr, 0, 32));
    EXPECT_EQ(Bytes(sha, sha + 32), keyPriv(noSeed.get()));
}

TEST(SdkCiphers, Salsa2012ShortInputsAndSmallKeys)
{
    // Salsa accepts a one-byte kex, unlike OAES.
    KeyPtr k = keyFromText(QEL_ENC_KEY_TYPE_SALSA2012, "k");
    Bytes five = {1, 2, 3, 4, 5}, ct(13), back(5);
    // Five bytes encrypt to 8 + 5 = 13 bytes.
    ASSERT_EQ(13u, k->enc_na(k.get(), five.data(), 5, ct.data(), ct.size()));
    ASSERT_EQ(5u, k->dec_na(k.get(), ct.data(), 13, back.data(), back.size()));
    EXPECT_EQ(five, back);
    // The fast form takes an empty input and gives the nonce alone; the allocating one refuses it.
    EXPECT_EQ(8u, k->enc_na(k.get(), nullptr, 0, ct.data(), ct.size()));
    SdkLogCapture cap;
    // The out pointer starts as a non-null sentinel, so the check below proves that the call
    // resets it to nullptr on refusal.
    void *out = &cap;
    EXPECT_EQ(0u, k->enc(k.get(), five.data(), 0, &out));
    EXPECT_EQ(nullptr, out);
    out = &cap;
    // A ciphertext that is only the nonce decrypts to nothing and is refused, and so is a 3-byte
    // one shorter than the nonce.
    EXPECT_EQ(0u, k->dec(k.get(), ct.data(), 8, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, k->dec(k.get(), ct.data(), 3, &out));
    // A 4-byte output buffer cannot hold the 5 plaintext bytes.
    EXPECT_EQ(0u, k->dec_na(k.get(), ct.data(), 13, back.data(), 4));
    EXPECT_EQ(0u, qel_enc_key_get_dec_size(QEL_ENC_KEY_TYPE_SALSA2012, 8));
    // One byte past the 8-byte nonce decodes to one byte.
    EXPECT_EQ(1u, qel_enc_key_get_dec_size(QEL_ENC_KEY_TYPE_SALSA2012, 9));
    auto lines = sdkTakeLog(cap, "qel_enc_salsa2012");
    for (const char *msg : {"salsa2012 encryption pt cannot be 0 bytes",
                            "salsa2012 decryption ct with iv must be more than kBlockLen89 bytes",
                            "salsa2012 fast_decryption too small buf_out_size",
                            "salsa2012 decryption size_in ct with iv must be more than kBlockLen89 bytes"})
        EXPECT_TRUE(cryptoLogged(lines, msg)) << msg;

    // The key asks for only 16 bytes. The refusal is logged, but the key still equals the full
    // 32-byte key derived from the same kex.
    KeyPtr small(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SALSA2012, "k", 1, nullptr, 0, 16));
    EXPECT_TRUE(
        cryptoLogged(sdkTakeLog(cap, "qel_enc_salsa2012"), "SALSA20 key cannot be less than 32 bytes but got 16"));
    EXPECT_EQ(keyPriv(k.get()), keyPriv(small.get()));
}

namespace {

// OpenSSL's own Blowfish and SEED through its legacy provider: an oracle independent of the
// low-level calls the key types use.
class LegacyOracle
{
public:
    // The context is private to the oracle, so loading the legacy provider leaves the default
    // library context as it was. If the context cannot be made, no provider is loaded and ok() is
    // false.
    LegacyOracle()
        : m_ctx(OSSL_LIB_CTX_new()),
          m_prov(m_ctx ? OSSL_PROVIDER_load(m_ctx, "legacy") : nullptr)
    {
    }
    ~LegacyOracle()
    {
        // The provider is unloaded before the context that holds it is freed.
        if (m_prov)
            OSSL_PROVIDER_unload(m_prov);
        OSSL_LIB_CTX_free(m_ctx);
    }
    bool ok() const { return m_prov != nullptr; }
    // Whole-input encryption (decrypt = false) or decryption without padding.
    Bytes run(const char *name, const Bytes &key, const Bytes &iv, const Bytes &in, bool decrypt = false)
    {
        // The setup runs in two init calls. The first fixes the cipher and the direction, so the
        // key length can be set before the second call installs the key. Blowfish keys of any
        // length depend on that order. Padding is off, so a CBC input must be whole blocks.
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(m_ctx, name, nullptr);
        EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
        // There are 16 spare bytes for the final call. With padding off it adds nothing, but the
        // buffer never has to be exact.
        Bytes out(in.size() + 16);
        int n = 0, m = 0;
        bool good =
            cipher && c && EVP_CipherInit_ex2(c, cipher, nullptr, nullptr, !decrypt, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_key_length(c, (int)key.size()) == 1 &&
            EVP_CipherInit_ex2(c, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), !decrypt, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(c, 0) == 1 &&
            EVP_CipherUpdate(c, out.data(), &n, in.data(), (int)in.size()) == 1 &&
            EVP_CipherFinal_ex(c, out.data() + n, &m) == 1;
        EVP_CIPHER_CTX_free(c);
        EVP_CIPHER_free(cipher);
        EXPECT_TRUE(good) << name;
        // On any failure the result is empty, and the EXPECT above already names the cipher.
        out.resize(good ? n + m : 0);
        return out;
    }

private:
    OSSL_LIB_CTX *m_ctx;
    OSSL_PROVIDER *m_prov;
};

// This is the SHA3-256 sponge squeezed to any length: for n = 32 it equals qel_sha3_256 of the
// same input, and the key types draw their Blowfish material as 72 such bytes.
Bytes sponge(const std::string &m, size_t n)
{
    Bytes out(n);
    qel_keccak_sponge s;
    qel_keccak_init(&s, QEL_SHA3_256_RATE, QEL_KECCAK_SUFFIX_SHA3);
    qel_keccak_absorb(&s, m.data(), m.size());
    qel_keccak_squeeze(&s, out.data(), n);
    return out;
}

} // namespace

TEST(SdkCiphers, GostBlockAndModeVectors)
{
    auto rows = readTsv("symmetric/gost.tsv");
    // Each row names the cipher (magma or not), a mode, and hex key, IV, plaintext and ciphertext.
    ASSERT_GE(rows.size(), 8u);
    for (auto &r : rows) {
        SCOPED_TRACE(r["id"]);
        bool magma = r["cipher"] == "magma";
        // Magma has 8-byte blocks and the other cipher has 16-byte blocks.
        size_t block = magma ? 8 : 16;
        Bytes key = kat::unhex(r["key"]), iv = kat::unhex(r["iv"]), pt = kat::unhex(r["plaintext"]);
        qel_magma_ctx mctx;
        qel_kuzn_ctx kctx;
        // Both schedules are keyed from the row's key, and only the one that matches the row's
        // cipher is used.
        qel_gost_magma_set_key(&mctx, key.data());
        qel_gost_kuzn_set_key(&kctx, key.data());
        const void *ctx = magma ? (const void *)&mctx : (const void *)&kctx;
        qel_gost_block_fn fn = magma ? qel_gost_magma_block : qel_gost_kuzn_block;
        Bytes out(pt.size());
        if (r["mode"] == "block" || r["mode"] == "ECB") {
            // The "block" and "ECB" rows encrypt each block on its own.
            for (size_t i = 0; i < pt.size(); i += block)
                fn(ctx, pt.data() + i, out.data() + i);
        } else {
            // qel_gost_ofb returns 0 on success and takes an IV of any length, so longer IV rows
            // are checked only here.
            ASSERT_EQ(0, qel_gost_ofb(fn, ctx, block, iv.data(), iv.size(), pt.data(), out.data(), out.size()));
            // The key types prefix exactly one block of IV, so only those rows can also go through
            // them.
            if (iv.size() == block) {
                // The key type runs the same one-block OFB: it decrypts iv || ciphertext.
                KeyPtr k = keyWithBytes(magma ? QEL_ENC_KEY_TYPE_GOST_OFB : QEL_ENC_KEY_TYPE_KUZN_OFB, key);
                Bytes in = iv, back(pt.size());
                Bytes ct = kat::unhex(r["ciphertext"]);
                in.insert(in.end(), ct.begin(), ct.end());
                ASSERT_EQ(pt.size(), k->dec_na(k.get(), in.data(), in.size(), back.data(), back.size()));
                EXPECT_EQ(pt, back);
            }
        }
        // Re-encoding the expected hex makes the comparison independent of the case the file uses.
        EXPECT_EQ(kat::hex(kat::unhex(r["ciphertext"])), kat::hex(out)) << r["mode"];
    }
}

TEST(SdkCiphers, BlowfishAndSeedMatchOpenSslOnTheSameIv)
{
    LegacyOracle oracle;
    ASSERT_TRUE(oracle.ok()) << "OpenSSL's legacy provider is needed for the oracle";
    // The oracle itself reproduces the reference vectors.
    for (auto &r : readTsv("symmetric/blowfish.tsv")) {
        // Only these two reference rows are checked against the oracle, so the oracle is shown
        // correct before it judges the key types.
        if (r["id"] != "cbc-72" && r["id"] != "ofb-72")
            continue;
        EXPECT_EQ(r["ciphertext"], kat::hex(oracle.run(r["mode"] == "CBC" ? "BF-CBC" : "BF-OFB", kat::unhex(r["key"]),
                                                       kat::unhex(r["iv"]), kat::unhex(r["plaintext"]))))
            << r["id"];
    }
    const std::string kex = kKex, seed = "seed";
    // The key types derive 72 bytes of Blowfish material from the same sponge, and the oracle uses
    // them as its key.
    Bytes material = sponge(kex + seed, 72);
    // 77 bytes is not a whole number of 8-byte blocks. CBC therefore needs filler, 8 + up(82, 8) =
    // 96 bytes in all, while OFB stays at 8 + 77.
    Bytes plain = cryptoPattern(77, 3);
    for (auto [type, name] :
         {std::pair{QEL_ENC_KEY_TYPE_BF_OFB, "BF-OFB"}, std::pair{QEL_ENC_KEY_TYPE_BF_CBC, "BF-CBC"}}) {
        KeyPtr k = keyFromText(type, kex, seed);
        Bytes ct(qel_enc_key_get_enc_size(type, plain.size()));
        ASSERT_EQ(ct.size(), k->enc_na(k.get(), plain.data(), plain.size(), ct.data(), ct.size()));
        // Both Blowfish types put the 8-byte IV first and the body after it.
        Bytes iv(ct.begin(), ct.begin() + 8), body(ct.begin() + 8, ct.end());
        Bytes dec = oracle.run(name, material, iv, body, true);
        ASSERT_GE(dec.size(), plain.size()) << name;
        EXPECT_EQ(plain, Bytes(dec.begin(), dec.begin() + plain.size())) << name;
        if (type == QEL_ENC_KEY_TYPE_BF_CBC) {
            // Then the length, little-endian, and the filler count last.
            EXPECT_EQ(Bytes({77, 0, 0, 0}), Bytes(dec.begin() + 77, dec.begin() + 81));
            EXPECT_EQ(dec.size() - 77 - 5, dec.back());
        }
    }
    // SEED: the key is the first half of SHA3-256, and the vectors go through the key type directly.
    KeyPtr seedKey = keyFromText(QEL_ENC_KEY_TYPE_SEED_OFB, kex, seed);
    // The first 32 sponge bytes are SHA3-256, so the SEED key is the first 16 bytes of that
    // digest.
    EXPECT_EQ(Bytes(material.begin(), material.begin() + 16), keyPriv(seedKey.get()));
    Bytes ct(plain.size() + 16);
    ASSERT_EQ(ct.size(), seedKey->enc_na(seedKey.get(), plain.data(), plain.size(), ct.data(), ct.size()));
    // Without padding, OFB decryption returns exactly the body, so the oracle's output is compared
    // whole.
    EXPECT_EQ(plain, oracle.run("SEED-OFB", keyPriv(seedKey.get()), Bytes(ct.begin(), ct.begin() + 16),
                                Bytes(ct.begin() + 16, ct.end()), true));
    for (auto &r : readTsv("symmetric/seed.tsv")) {
        // Only the OFB128 rows match this key type.
        if (r["mode"] != "OFB128")
            continue;
        KeyPtr k = keyWithBytes(QEL_ENC_KEY_TYPE_SEED_OFB, kat::unhex(r["key"]));
        Bytes pt = kat::unhex(r["plaintext"]);
        // The type's keystream for the row's IV, XORed with the plaintext, must give the published
        // ciphertext.
        Bytes ks = keystream(k.get(), kat::unhex(r["iv"]), pt.size());
        for (size_t i = 0; i < pt.size(); i++)
            ks[i] ^= pt[i];
        EXPECT_EQ(r["ciphertext"], kat::hex(ks)) << r["id"];
    }
}

TEST(SdkCiphers, DerivationsShareOneSponge)
{
    KeyPtr salsa = keyFromText(QEL_ENC_KEY_TYPE_SALSA2012, kKex, "id");
    KeyPtr gost = keyFromText(QEL_ENC_KEY_TYPE_GOST_OFB, kKex, "id");
    KeyPtr kuzn = keyFromText(QEL_ENC_KEY_TYPE_KUZN_OFB, kKex, "id");
    KeyPtr seed = keyFromText(QEL_ENC_KEY_TYPE_SEED_OFB, kKex, "id");
    // Salsa, GOST and KUZN all take the same 32 bytes of kex || seed, and SEED takes the first 16
    // of them.
    EXPECT_EQ(keyPriv(salsa.get()), keyPriv(gost.get()));
    EXPECT_EQ(keyPriv(salsa.get()), keyPriv(kuzn.get()));
    Bytes salsaKey = keyPriv(salsa.get());
    EXPECT_EQ(Bytes(salsaKey.begin(), salsaKey.begin() + 16), keyPriv(seed.get()));
    EXPECT_EQ(sponge(kKex + "id", 32), keyPriv(salsa.get()));
    SdkLogCapture cap;
    // Asking SEED for 8 bytes is logged but still yields the 16-byte key.
    KeyPtr small(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SEED_OFB, kKex.data(), kKex.size(), "id", 2, 8));
    EXPECT_TRUE(cryptoLogged(sdkTakeLog(cap, "qel_enc_seed"), "seed key cannot be less than SEED_KEY_LENGTH bytes."));
    EXPECT_EQ(keyPriv(seed.get()), keyPriv(small.get()));
}

TEST(SdkCiphers, BlowfishCbcPaddingAndItsChecks)
{
    KeyPtr k = keyFromText(QEL_ENC_KEY_TYPE_BF_CBC, kKex, "s");
    // The pairs are n and the total size: 3 + 5 = 8 fills one block (16), 4 + 5 = 9 needs two
    // (24), 11 + 5 = 16 still fits two (24), and 12 + 5 = 17 needs three (32).
    for (auto [n, total] : {std::pair<size_t, size_t>{3, 16}, {4, 24}, {11, 24}, {12, 32}}) {
        Bytes plain = cryptoPattern(n), ct(total), back(total);
        EXPECT_EQ(total, qel_enc_key_get_enc_size(QEL_ENC_KEY_TYPE_BF_CBC, n));
        ASSERT_EQ(total, k->enc_na(k.get(), plain.data(), n, ct.data(), ct.size())) << n;
        ASSERT_EQ(n, k->dec_na(k.get(), ct.data(), total, back.data(), back.size())) << n;
        EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + n));
    }
    EXPECT_EQ(0u, qel_enc_key_get_dec_size(QEL_ENC_KEY_TYPE_BF_CBC, 16));
    EXPECT_EQ(9u, qel_enc_key_get_dec_size(QEL_ENC_KEY_TYPE_BF_CBC, 17));

    // A block whose last byte claims 200 filler bytes, made with the oracle under the key's material.
    LegacyOracle oracle;
    // The tampered blocks below have to be encrypted under the key's own material, so this test
    // cannot run without the oracle.
    ASSERT_TRUE(oracle.ok());
    // The 200 in the last byte claims 200 filler bytes. With the 5 trailer bytes that is the 205
    // in the logged message.
    Bytes iv(8, 7), block = {1, 2, 3, 4, 5, 6, 7, 200};
    // sponge(kKex + "s", 72) is the material of k, which was derived with seed "s".
    Bytes ct = iv, enc = oracle.run("BF-CBC", sponge(kKex + "s", 72), iv, block);
    ct.insert(ct.end(), enc.begin(), enc.end());
    Bytes back(8);
    SdkLogCapture cap;
    EXPECT_EQ(0u, k->dec_na(k.get(), ct.data(), ct.size(), back.data(), back.size()));
    // The refused call leaves the output buffer untouched, still zeros.
    EXPECT_EQ(Bytes(8, 0), back);
    // No filler and a length word (bytes 3..6) of 40: more than the block holds.
    Bytes lying = {0, 0, 0, 40, 0, 0, 0, 0};
    // With a filler count of 0, the length word sits just before the count byte, at bytes 3 to 6,
    // and reads 40 in little-endian order.
    enc = oracle.run("BF-CBC", sponge(kKex + "s", 72), iv, lying);
    ct = iv;
    ct.insert(ct.end(), enc.begin(), enc.end());
    EXPECT_EQ(0u, k->dec_na(k.get(), ct.data(), ct.size(), back.data(), back.size()));
    auto lines = sdkTakeLog(cap, "qel_enc_blowfish");
    EXPECT_TRUE(cryptoLogged(lines, "blowfish_cbc decryption out size 205 too big"));
    EXPECT_TRUE(cryptoLogged(lines, "blowfish_cbc decryption out size 40 too big"));
    // Not a multiple of the block, or nothing after the IV.
    EXPECT_EQ(0u, k->dec_na(k.get(), ct.data(), 12, back.data(), back.size()));
    // A ciphertext that is only the 8-byte IV is refused, as is a 12-byte one that is not whole
    // blocks.
    EXPECT_EQ(0u, k->dec_na(k.get(), ct.data(), 8, back.data(), back.size()));
    void *out = &cap;
    // The sentinel in out must come back as nullptr.
    EXPECT_EQ(0u, k->dec(k.get(), ct.data(), 8, &out));
    EXPECT_EQ(nullptr, out);
    Bytes small(15);
    // Three bytes need 8 + 8 = 16 bytes of output, one more than the 15 given.
    EXPECT_EQ(0u, k->enc_na(k.get(), block.data(), 3, small.data(), small.size()));
    lines = sdkTakeLog(cap, "qel_enc_blowfish");
    EXPECT_TRUE(cryptoLogged(lines, "blowfish_cbc fast_decryption too small buf_out_size or not 8*k"));
    EXPECT_TRUE(cryptoLogged(lines,
                             "blowfish_cbc decryption ct with iv must be more than BLOWFISH_BLOCK_SIZE bytes and "
                             "equal to BLOWFISH_BLOCK_SIZE*k"));
    EXPECT_TRUE(cryptoLogged(lines, "blowfish_cbc fast_encryption too small buf_out_size, 15 < 16"));
}

// The short-input paths of the IV-prefixed types, each with its own message.
TEST(SdkCiphers, ShortInputsGiveTheTypesMessages)
{
    // Each row gives the IV length and the four messages a type logs for the same four short
    // inputs. KUZN's messages differ in wording and are logged under the GOST tag.
    const struct {
        qel_enc_key_type type;
        const char *tag;
        size_t iv;
        const char *fastIvOnly, *allocIvOnly, *allocEmpty, *sizeShort;
    } cases[] = {
        {QEL_ENC_KEY_TYPE_GOST_OFB, "qel_enc_gost", 8, "gost_ofb fast_decryption too small buf_out_size",
         "gost_ofb decryption ct with iv must be more than kBlockLen89 bytes",
         "gost ofb encryption pt cannot be 0 bytes",
         "gost_ofb decryption size_in ct with iv must be more than kBlockLen89 bytes"},
        {QEL_ENC_KEY_TYPE_KUZN_OFB, "qel_enc_gost", 16, "kuzn_ofb fast_decryption too small a_in_size",
         "kuzn_ofb decryption too small a_in_size", "kuzn fast_encryption too small a_in_size",
         "gost_ofb decryption size_in ct with iv must be more than kBlockLen14 bytes"},
        {QEL_ENC_KEY_TYPE_SEED_OFB, "qel_enc_seed", 16, "seed_ofb fast_decryption too small buf_out_size",
         "seed_ofb decryption ct with iv must be more than SEED_BLOCK_SIZE bytes",
         "seed ofb encryption pt cannot be 0 bytes",
         "seed_ofb decryption size_in ct with iv must be more than SEED_BLOCK_SIZE bytes"},
        {QEL_ENC_KEY_TYPE_BF_OFB, "qel_enc_blowfish", 8,
         "blowfish_ofb fast_decryption too small buf_out_size or a_in_size",
         "blowfish_ofb decryption ct with iv must be more than 8 bytes", "blowfish_ofb encryption pt cannot be 0 bytes",
         "blowfish_ofb decryption size_in ct with iv must be more than 8 bytes"},
    };
    for (auto &c : cases) {
        KeyPtr k = keyFromText(c.type, kKex);
        Bytes buf(64, 1), out(64);
        SdkLogCapture cap;
        // The input is the IV alone, which leaves no plaintext for the fast form to write.
        EXPECT_EQ(0u, k->dec_na(k.get(), buf.data(), c.iv, out.data(), out.size()));
        void *alloc = &cap;
        EXPECT_EQ(0u, k->dec(k.get(), buf.data(), c.iv, &alloc));
        EXPECT_EQ(nullptr, alloc);
        // alloc is already nullptr after the previous call. Here the input is one byte short of
        // the IV.
        EXPECT_EQ(0u, k->dec(k.get(), buf.data(), c.iv - 1, &alloc));
        // Every type here refuses an empty input on the allocating path.
        EXPECT_EQ(0u, k->enc(k.get(), buf.data(), 0, &alloc));
        EXPECT_EQ(0u, qel_enc_key_get_dec_size(c.type, c.iv));
        // One byte past the IV decodes to one byte.
        EXPECT_EQ(1u, qel_enc_key_get_dec_size(c.type, c.iv + 1));
        auto lines = sdkTakeLog(cap, c.tag);
        for (const char *msg : {c.fastIvOnly, c.allocIvOnly, c.allocEmpty, c.sizeShort})
            EXPECT_TRUE(cryptoLogged(lines, msg)) << msg;
    }
}

TEST(SdkCiphers, OaesSizesKeyImportAndFrame)
{
    // Inputs of 0 and 16 bytes add no whole block of padding: 0 gives 32 and 16 gives 48. 1 byte
    // rounds up to 48 and 17 bytes to 64.
    for (auto [n, total] : {std::pair<size_t, size_t>{0, 32}, {1, 48}, {16, 48}, {17, 64}})
        EXPECT_EQ(total, qel_enc_key_get_enc_size(QEL_ENC_KEY_TYPE_OAES, n)) << n;
    EXPECT_EQ(0u, qel_enc_key_get_dec_size(QEL_ENC_KEY_TYPE_OAES, 31));
    // 48 bytes decode to 48 − 32 = 16. Anything under the 32-byte frame decodes to 0.
    EXPECT_EQ(16u, qel_enc_key_get_dec_size(QEL_ENC_KEY_TYPE_OAES, 48));

    SdkLogCapture cap;
    Bytes kex = cryptoPattern(32);
    // The first key has a 16-byte kex for a 32-byte key, and the second asks for a 20-byte key.
    // Both failures are logged.
    KeyPtr shortKex(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_OAES, kex.data(), 16, nullptr, 0, 32));
    KeyPtr badSize(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_OAES, kex.data(), 32, nullptr, 0, 20));
    auto lines = sdkTakeLog(cap, "qel_enc_oaes");
    EXPECT_TRUE(cryptoLogged(lines, "kex_size can't be less than key_size"));
    EXPECT_TRUE(cryptoLogged(lines, "Error generate key"));
    Bytes plain = cryptoPattern(20), ct(64), back(64);
    // The key object from the short kex still exists, but it refuses to encrypt.
    EXPECT_EQ(0u, shortKex->enc_na(shortKex.get(), plain.data(), plain.size(), ct.data(), ct.size()));

    // Every AES key length, and a different key cannot read the frame back as the plaintext.
    for (size_t keySize : {16u, 24u, 32u}) {
        KeyPtr k(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_OAES, kex.data(), kex.size(), nullptr, 0, keySize));
        // Twenty bytes take 32 + up(20, 16) = 64 bytes of output.
        ASSERT_EQ(64u, k->enc_na(k.get(), plain.data(), plain.size(), ct.data(), ct.size())) << keySize;
        EXPECT_EQ(Bytes({'O', 'A', 'E', 'S'}), Bytes(ct.begin(), ct.begin() + 4));
        ASSERT_EQ(20u, k->dec_na(k.get(), ct.data(), 64, back.data(), back.size()));
        EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + 20));
        Bytes tampered = ct;
        // Byte 7 of the frame holds the pad count, 12 for this 20-byte input. A count of a whole
        // block is refused.
        tampered[7] = 16; // a pad count of a whole block
        EXPECT_EQ(0u, k->dec_na(k.get(), tampered.data(), 64, back.data(), back.size()));
        // One byte short of the frame is refused, and so is a 31-byte output buffer for the
        // 20-byte plaintext.
        EXPECT_EQ(0u, k->dec_na(k.get(), ct.data(), 63, back.data(), back.size()));
        EXPECT_EQ(0u, k->dec_na(k.get(), ct.data(), 64, back.data(), 31));
    }
    // Below the 32-byte frame the decoded size is 0, and the allocating form asks for nothing.
    KeyPtr whole(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_OAES, kex.data(), kex.size(), nullptr, 0, 32));
    // The sentinel is reset to nullptr by the refused call.
    void *out = &cap;
    EXPECT_EQ(0u, whole->dec(whole.get(), ct.data(), 20, &out));
    EXPECT_EQ(nullptr, out);
    // A parsed key whose context has the wrong size is refused.
    KeyPtr k(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_OAES, kex.data(), kex.size(), nullptr, 0, 32));
    // A context size one byte off is enough to refuse the encryption. The size is restored so that
    // KeyPtr releases the key as it was created.
    k->_inheritor_size -= 1;
    EXPECT_EQ(0u, k->enc_na(k.get(), plain.data(), plain.size(), ct.data(), ct.size()));
    k->_inheritor_size += 1;
}
