// Base58: vectors, round trips, the hex helpers, and agreement with a Python model.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qel_enc_base58.h"
#include "sdk_core_test_util.h"

namespace {

// Encodes through the C coder into a buffer sized by QEL_ENC_BASE58_ENCODE_SIZE and returns only
// the first n characters. The coder's return value n is the text length, and the check below
// expects a NUL right after it.
std::string b58(const std::string &a_in)
{
    std::string out(QEL_ENC_BASE58_ENCODE_SIZE(a_in.size()), '\0');
    size_t n = qel_enc_base58_encode(a_in.data(), a_in.size(), &out[0]);
    EXPECT_EQ(out[n], '\0');
    return out.substr(0, n);
}

// Decodes into a buffer pre-filled with 0x7E, so a terminator at buf[n] must have been written by
// the decoder. Decoded bytes never outnumber the text characters, so 2*len+1 bytes leave room for
// the terminator.
bool unb58(const std::string &a_text, std::string *a_out)
{
    std::vector<char> buf(2 * a_text.size() + 1, '\x7E');
    size_t n = qel_enc_base58_decode(a_text.c_str(), buf.data());
    // A zero length means rejection. Because of this, empty text can only be tested as rejected,
    // never as a successful empty decode.
    if (!n)
        return false;
    EXPECT_EQ(buf[n], '\0');
    *a_out = std::string(buf.data(), n);
    return true;
}

TEST(Base58, Vectors)
{
    struct {
        std::string in, out;
    } cases[] = {
        {std::string("\0\0\1", 3), "112"},
        {std::string("\0", 1), "1"},
        {std::string("\0\0\0", 3), "111"},
        {"hello world", "StV1DL6CwTryKyV"},
        {"", ""},
        {std::string(32, '\xFF'), "JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG"},
    };
    // Every vector must encode exactly. Only non-empty inputs are decoded back, because "" decodes
    // to length 0, which unb58 reports as failure.
    for (auto &c : cases) {
        EXPECT_EQ(b58(c.in), c.out);
        std::string back;
        if (!c.in.empty()) {
            ASSERT_TRUE(unb58(c.out, &back)) << c.out;
            EXPECT_EQ(back, c.in);
        }
    }
    std::string dummy;
    // Each text is rejected: "0", "O", "I", "l" and "+" fall outside the alphabet, the two-byte
    // text is non-ASCII, and empty text gives length 0.
    for (const char *bad : {"0OIl", "abc0", "12+", "\xC3\xA9", ""})
        EXPECT_FALSE(unb58(bad, &dummy)) << bad;
}

TEST(Base58, RoundTripWithLeadingZeros)
{
    // Builds 0 to 5 zero bytes followed by 0 to 39 random bytes. Each leading zero byte must
    // survive the round trip as a '1' and back.
    std::mt19937 rng(5);
    for (int i = 0; i < 300; i++) {
        std::string in(rng() % 6, '\0');
        size_t body = rng() % 40;
        for (size_t k = 0; k < body; k++)
            in.push_back(static_cast<char>(rng()));
        std::string back;
        // An all-empty draw is skipped, since decoding "" is indistinguishable from failure.
        if (in.empty())
            continue;
        ASSERT_TRUE(unb58(b58(in), &back));
        ASSERT_EQ(back, in);
    }
}

// 32 bytes of 0xFF give the longest hash text, 44 characters. A call from another thread must not
// overwrite the pointer this thread got earlier, so each thread has its own buffer. A null hash
// gives null.
TEST(Base58, HashTextFitsItsThreadBuffer)
{
    std::string ff(32, '\xFF'), lead = std::string(1, '\0') + std::string(31, '\xFF');
    EXPECT_STREQ(qel_enc_base58_encode_hash_to_str_static(ff.data()), b58(ff).c_str());
    EXPECT_EQ(strlen(qel_enc_base58_encode_hash_to_str_static(ff.data())), 44u);
    const char *mine = qel_enc_base58_encode_hash_to_str_static(lead.data());
    std::string other;
    std::thread t([&] { other = qel_enc_base58_encode_hash_to_str_static(ff.data()); });
    t.join();
    EXPECT_EQ(std::string(mine), b58(lead));
    EXPECT_EQ(other, b58(ff));
    EXPECT_EQ(qel_enc_base58_encode_hash_to_str_static(nullptr), nullptr);
}

TEST(Base58, HexHelpers)
{
    // The hex helpers need a "0x" prefix followed by at least one digit. Here 00 00 01 encodes as
    // "112", one '1' per leading zero byte.
    char *t = qel_enc_base58_from_hex_str_to_str("0x000001");
    EXPECT_STREQ(t, "112");
    free(t);
    EXPECT_EQ(qel_enc_base58_from_hex_str_to_str("0x"), nullptr);
    EXPECT_EQ(qel_enc_base58_from_hex_str_to_str("000001"), nullptr);

    std::string bytes = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\x10\x32\x54\x76\x98\xBA\xDC\xFE";
    std::string text = b58(bytes);
    // The reverse helper prints uppercase hex with a "0x" prefix. It refuses decoded lengths that
    // are not a multiple of 8: 12 bytes and 7 zero bytes ("1111111") fail, while 16 bytes pass.
    t = qel_enc_base58_to_hex_str_from_str(text.c_str());
    EXPECT_STREQ(t, "0x0123456789ABCDEF1032547698BADCFE");
    free(t);
    char *round = qel_enc_base58_from_hex_str_to_str("0x0123456789ABCDEF1032547698BADCFE");
    EXPECT_EQ(round, text);
    free(round);
    EXPECT_EQ(qel_enc_base58_to_hex_str_from_str(b58(bytes.substr(0, 12)).c_str()), nullptr); // not 8k bytes
    EXPECT_EQ(qel_enc_base58_to_hex_str_from_str("1111111"), nullptr); // 7 characters
    EXPECT_EQ(qel_enc_base58_to_hex_str_from_str(nullptr), nullptr);
}

// A plain big-integer model of the encoding, run by Python over random inputs.
TEST(Base58, AgreesWithPythonModel)
{
    if (!sdkHavePython())
        GTEST_SKIP() << "python3 is not available";
    // The model treats the bytes as one big-endian integer and divides it by 58 repeatedly,
    // prepending a digit each time. It then adds one '1' per leading zero byte, the same rule the
    // vectors check.
    const char *model = R"(import sys
A = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
for line in open(sys.argv[1]):
    b = bytes.fromhex(line.strip())
    n = int.from_bytes(b, "big"); s = ""
    while n:
        n, r = divmod(n, 58); s = A[r] + s
    print("1" * (len(b) - len(b.lstrip(b"\0"))) + s)
)";
    std::mt19937 rng(9);
    std::vector<std::string> inputs;
    for (int i = 0; i < 200; i++) {
        // Each input has 0 to 3 leading zeros and 1 to 48 random bytes, so none is empty.
        std::string b(rng() % 4, '\0');
        for (size_t k = 0, n = 1 + rng() % 48; k < n; k++)
            b.push_back(static_cast<char>(rng()));
        inputs.push_back(b);
    }
    std::vector<std::string> expect = sdkRunPythonModel(model, inputs);
    // A failed Python run yields no lines, and this size check catches that before any comparison.
    ASSERT_EQ(expect.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); i++)
        EXPECT_EQ(b58(inputs[i]), expect[i]);
}

// Runs the whole program again in a child process under a ',' decimal locale.
TEST(SdkCoreCommaLocale, EveryTestAgain) { sdkRunAllUnderCommaLocale(); }

} // namespace
