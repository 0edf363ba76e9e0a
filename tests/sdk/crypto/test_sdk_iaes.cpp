// IAES: block core, key derivation, padding, framing and errors, with OpenSSL as an oracle.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../core/sdk_core_test_util.h"
#include "iaes256_cbc_cernal.h"
#include "qel_enc_iaes.h"
#include "qel_enc_key.h"
#include "qel_keccak.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lowercase hex, matching the expected strings in these tests.
std::string hex(const uint8_t *p, size_t n)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
std::string hex(const Bytes &v) { return hex(v.data(), v.size()); }

// No validation: an odd final character is dropped, and a non-hex pair throws from std::stoi.
Bytes unhex(const std::string &s)
{
    Bytes v(s.size() / 2);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (uint8_t)std::stoi(s.substr(2 * i, 2), nullptr, 16);
    return v;
}

// i*37 repeats every 256 bytes; the i>>7 term shifts the values after each 128, so longer buffers
// do not repeat block for block.
Bytes pattern(size_t n, uint8_t salt = 0)
{
    Bytes v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (uint8_t)(i * 37 + salt + (i >> 7));
    return v;
}

struct KeyDeleter {
    void operator()(qel_enc_key *k) const { qel_enc_key_delete(k); }
};
using KeyPtr = std::unique_ptr<qel_enc_key, KeyDeleter>;

KeyPtr textKey(const std::string &text)
{
    // The text is the whole key material with no seed; 32 is the key size passed.
    return KeyPtr(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_IAES, text.data(), text.size(), nullptr, 0, 32));
}

// Whole-block AES-256-CBC with padding off: the independent oracle.
Bytes opensslCbc(bool encrypt, const uint8_t *key, const uint8_t *iv, const Bytes &in)
{
    // Room for one extra block, as EVP_CipherFinal_ex may write one. With padding off the output
    // length equals the input, and the input must be whole blocks or the final call fails.
    Bytes out(in.size() + 16);
    int n = 0, m = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n, in.data(), (int)in.size()));
    EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + n, &m));
    EVP_CIPHER_CTX_free(ctx);
    out.resize((size_t)(n + m));
    return out;
}

// The IAES padding, written from its definition.
Bytes padded(const Bytes &plain)
{
    // Pads with 0x10 up to the last byte of the block, then stores 16−r there. Three bytes get
    // twelve 0x10 bytes and a final 0x0d; a whole block gets a full block of 0x10.
    size_t r = plain.size() % 16;
    Bytes p = plain;
    p.insert(p.end(), 15 - r, 0x10);
    p.push_back((uint8_t)(16 - r));
    return p;
}

Bytes encrypt(qel_enc_key *key, const Bytes &plain)
{
    // The output is sized by the library's own formula; enc_na returns the bytes written, which
    // the resize keeps.
    Bytes out(qel_enc_iaes256_calc_encode_size(plain.size()));
    size_t n = key->enc_na(key, plain.data(), plain.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

Bytes decrypt(qel_enc_key *key, const Bytes &cipher)
{
    // The ciphertext length is an upper bound for the plaintext, because decryption only strips
    // bytes.
    Bytes out(cipher.size());
    size_t n = key->dec_na(key, cipher.data(), cipher.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

// Whether a recorded line ends with msg; the capture starts afresh.
bool logged(SdkLogCapture &cap, const std::string &msg)
{
    // Scans every line so an earlier match is not missed. Clearing afterwards means the next check
    // sees only its own output.
    bool found = false;
    for (auto &l : cap.entries())
        if (sdkEndsWith(l, msg))
            found = true;
    cap.clear();
    return found;
}

TEST(SdkIaesCore, Fips197AppendixC3BlockBothWays)
{
    Bytes keyBytes = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    uint32_t words[8];
    std::memcpy(words, keyBytes.data(), 32);
    // AES works on big-endian words; the two asserts pin the first and last word after the swap.
    swap_endian(words, 8); // little-endian host: bytes become big-endian words
    ASSERT_EQ(0x00010203u, words[0]);
    ASSERT_EQ(0x1c1d1e1fu, words[7]);

    Bytes plain = unhex("00112233445566778899aabbccddeeff"), out(16), back(16);
    ASSERT_EQ(0, AES256_enc_cernelT(plain.data(), out.data(), words));
    EXPECT_EQ("8ea2b7ca516745bfeafc49904b496089", hex(out));

    uint32_t schedule[IAES_DEC_SCHEDULE_WORDS];
    // Decryption needs its own key schedule, derived from the same words.
    Key_Shedule_for_decrypT(words, schedule);
    ASSERT_EQ(0, AES256_dec_cernelT(out.data(), back.data(), schedule));
    EXPECT_EQ(hex(plain), hex(back));
}

TEST(SdkIaesCore, WholeBlockCbcMatchesOracleAndLeavesKeyAlone)
{
    Bytes key = pattern(32, 5), iv = pattern(16, 9), in = pattern(16 * 9, 1);
    Bytes keyBefore = key, out(in.size()), back(in.size());
    // Nine whole blocks with no padding. The return value is the byte count.
    EXPECT_EQ(in.size(), IAES_256_CBC_encrypt(in.data(), out.data(), iv.data(), in.size(), key.data()));
    EXPECT_EQ(hex(opensslCbc(true, key.data(), iv.data(), in)), hex(out));
    EXPECT_EQ(in.size(), IAES_256_CBC_decrypt(out.data(), back.data(), iv.data(), in.size(), key.data()));
    EXPECT_EQ(hex(in), hex(back));
    // The key buffer must be left exactly as it was passed.
    EXPECT_EQ(hex(keyBefore), hex(key));
}

TEST(SdkIaesCore, Block128SizeFormula)
{
    const struct {
        size_t n, want;
    } cases[] = {{0, 16}, {14, 16}, {15, 32}, {16, 32}, {30, 32}, {31, 48}};
    for (auto &c : cases)
        EXPECT_EQ(c.want, iaes_calc_block128_size(c.n)) << "n=" << c.n;
}

// Computed independently (hashlib SHAKE and the openssl command line).
TEST(SdkIaes, KnownAnswerOfTheSettingsKey)
{
    auto key = textKey("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"
                       "0123456789012345678901234567890123456789012");
    ASSERT_TRUE(key);
    // The key holds 32 key bytes, plus a 16-byte IV kept in _inheritor.
    ASSERT_EQ(32u, key->priv_key_data_size);
    ASSERT_EQ(16u, key->_inheritor_size);
    EXPECT_EQ("fd32cd20451e2ec583e7a874a244f35004d33b30136423e2c1da9dd491432cfe",
              hex((const uint8_t *)key->priv_key_data, 32));
    EXPECT_EQ("7f9c2ba4e88f827d616045507605853e", hex((const uint8_t *)key->_inheritor, 16));
    EXPECT_EQ(nullptr, key->pub_key_data);
    EXPECT_NE(0, key->last_used_timestamp);

    const struct {
        const char *plain, *cipher;
    } cases[] = {
        {"", "47501d71f48bdcb3276976b6f2a42638"},
        {"bob", "30f5f919c6a52a639c3096fe01457bc7"},
        {"user@example.com", "25831307c56edb62a3ae8b3ac86d8ae94105d1dce5f8e591e4e6e8e87cbb71e9"},
    };
    for (auto &c : cases) {
        Bytes plain(c.plain, c.plain + std::strlen(c.plain));
        Bytes cipher = encrypt(key.get(), plain);
        EXPECT_EQ(c.cipher, hex(cipher)) << "plaintext \"" << c.plain << "\"";
        EXPECT_EQ(hex(plain), hex(decrypt(key.get(), cipher))) << "plaintext \"" << c.plain << "\"";
    }
}

// Every size around the block boundaries: the ciphertext is plain CBC of the padded text
// from the stored IV, and both the caller-buffer and the allocating forms round-trip.
TEST(SdkIaes, RoundTripsAndMatchesOracleForSizesUpTo1024)
{
    auto key = textKey("round trip");
    ASSERT_TRUE(key);
    const uint8_t *k = (const uint8_t *)key->priv_key_data, *iv = (const uint8_t *)key->_inheritor;
    for (size_t n = 0; n <= 1024; n++) {
        Bytes plain = pattern(n, (uint8_t)n);
        Bytes cipher = encrypt(key.get(), plain);
        // Padding always adds 1 to 16 bytes: 15 → 16, 16 → 32.
        ASSERT_EQ(n + 16 - n % 16, cipher.size()) << "n=" << n;
        // The ciphertext equals plain CBC of the padded text from the stored IV, with no extra
        // header.
        ASSERT_EQ(hex(opensslCbc(true, k, iv, padded(plain))), hex(cipher)) << "n=" << n;
        ASSERT_EQ(hex(plain), hex(decrypt(key.get(), cipher))) << "n=" << n;

        void *alloc = nullptr, *back = nullptr;
        // The allocating forms return buffers the caller frees with free. Their results are
        // compared before freeing.
        size_t m = key->enc(key.get(), plain.data(), plain.size(), &alloc);
        ASSERT_EQ(cipher.size(), m);
        ASSERT_EQ(0, std::memcmp(alloc, cipher.data(), m));
        size_t b = key->dec(key.get(), alloc, m, &back);
        ASSERT_EQ(n, b);
        // For n = 0 nothing is compared, since the returned buffer need not hold any bytes.
        bool same = n == 0 || std::memcmp(back, plain.data(), n) == 0;
        free(alloc);
        free(back);
        ASSERT_TRUE(same) << "n=" << n;
    }
}

TEST(SdkIaes, PaddingOfTheLastBlock)
{
    auto key = textKey("padding");
    const uint8_t *k = (const uint8_t *)key->priv_key_data, *iv = (const uint8_t *)key->_inheritor;
    const struct {
        size_t n;
        const char *lastBlock; // of the decrypted, unstripped plaintext
    } cases[] = {
        {0, "10101010101010101010101010101010"},
        {3, "0001021010101010101010101010100d"},
        {15, "000102030405060708090a0b0c0d0e01"},
        {16, "10101010101010101010101010101010"},
    };
    for (auto &c : cases) {
        Bytes plain(c.n);
        for (size_t i = 0; i < c.n; i++)
            plain[i] = (uint8_t)i;
        // The oracle decrypts without stripping, exposing the raw last block.
        Bytes raw = opensslCbc(false, k, iv, encrypt(key.get(), plain));
        ASSERT_EQ(c.n + 16 - c.n % 16, raw.size());
        EXPECT_EQ(c.lastBlock, hex(raw.data() + raw.size() - 16, 16)) << "n=" << c.n;
    }
}

// Ciphertexts whose last plaintext byte is chosen, to pin the stripping rule.
TEST(SdkIaes, DecryptStripsTheCountInTheLastByteOnly)
{
    auto key = textKey("strip");
    const uint8_t *k = (const uint8_t *)key->priv_key_data, *iv = (const uint8_t *)key->_inheritor;
    const struct {
        size_t size;
        uint8_t last;
        size_t want;
    } cases[] = {{32, 0, 32}, {32, 20, 12}, {32, 32, 0}, {16, 1, 15}, {16, 200, 0}, {32, 33, 0}};
    for (auto &c : cases) {
        Bytes plain = pattern(c.size, 3);
        plain.back() = c.last;
        Bytes cipher = opensslCbc(true, k, iv, plain);
        SdkLogCapture cap;
        // The output is prefilled with 0xEE, so an all-zero result proves a refused decryption
        // wiped it.
        Bytes out(c.size, 0xEE);
        size_t n = key->dec_na(key.get(), cipher.data(), cipher.size(), out.data(), out.size());
        EXPECT_EQ(c.want, n) << "size " << c.size << " last byte " << (int)c.last;
        bool tooLong = c.last > c.size;
        std::string msg =
            "Padding size is " + std::to_string(c.last) + " while whole message is just " + std::to_string(c.size);
        EXPECT_EQ(tooLong, logged(cap, msg)) << "size " << c.size << " last byte " << (int)c.last;
        if (tooLong) {
            EXPECT_EQ(Bytes(c.size, 0), out) << "a refused decryption must not leave plaintext behind";
        } else {
            EXPECT_EQ(hex(Bytes(plain.begin(), plain.begin() + (long)n)), hex(out.data(), n));
        }
    }
}

TEST(SdkIaes, RefusesBadSizesWithTheirMessages)
{
    auto key = textKey("errors");
    Bytes buf(64);
    const struct {
        bool encrypt;
        size_t in, outMax, want;
        const char *msg;
    } cases[] = {
        {true, 16, 31, 0, "buf_out_size less than expected encrypt out size data"},
        {true, 16, 32, 32, nullptr},
        {true, 0, 15, 0, "buf_out_size less than expected encrypt out size data"},
        {false, 17, 64, 0, "Bad in size"},
        {false, 32, 31, 0, "buf_out_size < a_in_size"},
    };
    for (auto &c : cases) {
        // For decryption cases, a real ciphertext is built and then cut or padded to c.in. For 17,
        // one byte encrypts to 16 bytes and is padded to 17; for 32, sixteen bytes encrypt to
        // exactly 32.
        Bytes in = c.encrypt ? pattern(c.in) : encrypt(key.get(), pattern(c.in > 16 ? c.in - 16 : 0));
        in.resize(c.in);
        SdkLogCapture cap;
        size_t n = c.encrypt ? key->enc_na(key.get(), in.data(), in.size(), buf.data(), c.outMax)
                             : key->dec_na(key.get(), in.data(), in.size(), buf.data(), c.outMax);
        EXPECT_EQ(c.want, n) << (c.encrypt ? "encrypt " : "decrypt ") << c.in << " into " << c.outMax;
        if (c.msg) {
            EXPECT_TRUE(logged(cap, c.msg)) << c.msg;
        }
    }
    SdkLogCapture cap;
    // out starts non-null so the test can see dec reset it to nullptr on failure; 20 bytes is not
    // a whole number of blocks.
    void *out = &buf;
    EXPECT_EQ(0u, key->dec(key.get(), buf.data(), 20, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_TRUE(logged(cap, "Bad in data size"));
    // An empty ciphertext yields 0 bytes.
    EXPECT_EQ(0u, key->dec_na(key.get(), buf.data(), 0, buf.data(), 64)) << "empty ciphertext";
}

TEST(SdkIaes, DerivationUsesSeedFirstAndSeedAloneForTheIv)
{
    const std::string s = "seed", k = "exchange";
    KeyPtr a(qel_enc_key_new_generate(0, k.data(), k.size(), s.data(), s.size(), 32));
    KeyPtr b(qel_enc_key_new_generate(0, s.data(), s.size(), k.data(), k.size(), 32));
    ASSERT_TRUE(a && b);
    uint8_t want[32], iv[16];
    std::string m = s + k;
    // The expected key is SHAKE256 over seed then key text; the IV is SHAKE128 over the seed
    // alone. Swapping the two inputs therefore changes both.
    qel_shake256(want, 32, m.data(), m.size());
    qel_shake128(iv, 16, s.data(), s.size());
    EXPECT_EQ(hex(want, 32), hex((const uint8_t *)a->priv_key_data, 32));
    EXPECT_EQ(hex(iv, 16), hex((const uint8_t *)a->_inheritor, 16));
    EXPECT_NE(hex((const uint8_t *)a->priv_key_data, 32), hex((const uint8_t *)b->priv_key_data, 32));
    EXPECT_NE(hex((const uint8_t *)a->_inheritor, 16), hex((const uint8_t *)b->_inheritor, 16));

    // Same text, same ciphertext: across keys and across calls on one key.
    auto c = textKey("same"), d = textKey("same");
    Bytes p = pattern(40);
    EXPECT_EQ(hex(encrypt(c.get(), p)), hex(encrypt(d.get(), p)));
    EXPECT_EQ(hex(encrypt(c.get(), p)), hex(encrypt(c.get(), p)));
}

// The operations work on local copies, so one key serves several threads at once.
TEST(SdkIaes, OneKeyEncryptsFromSeveralThreads)
{
    auto key = textKey("shared");
    std::vector<Bytes> want(4);
    // The expected outputs are computed on one thread before any worker starts.
    for (size_t t = 0; t < want.size(); t++)
        want[t] = encrypt(key.get(), pattern(100 + t, (uint8_t)t));
    std::vector<int> mismatches(want.size(), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < want.size(); t++)
        threads.emplace_back([&, t] {
            Bytes plain = pattern(100 + t, (uint8_t)t);
            for (int i = 0; i < 200; i++)
                if (encrypt(key.get(), plain) != want[t] || decrypt(key.get(), want[t]) != plain)
                    mismatches[t]++;
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(std::vector<int>(want.size(), 0), mismatches);
}

TEST(SdkIaes, SizeFunctions)
{
    const struct {
        size_t n, enc;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {524287, 524288}};
    for (auto &c : cases) {
        EXPECT_EQ(c.enc, qel_enc_iaes256_calc_encode_size(c.n)) << c.n;
        EXPECT_EQ(c.enc, qel_enc_key_get_enc_size(QEL_ENC_KEY_TYPE_IAES, c.n)) << c.n;
        EXPECT_EQ(c.n, qel_enc_key_get_dec_size(QEL_ENC_KEY_TYPE_IAES, c.n)) << c.n;
    }
}

} // namespace
