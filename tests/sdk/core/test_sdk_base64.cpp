// Base64: padded coder in both alphabets with its stop rules, and the unpadded coder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qel_enc_base64.h"
#include "sdk_core_test_util.h"

namespace {

// Pre-fills the buffer with '?' and requires the encoder to return exactly
// QEL_ENC_BASE64_ENCODE_SIZE, so padded output fills the buffer to its last byte.
std::string enc(const std::string &a_in, int a_type)
{
    std::string out(QEL_ENC_BASE64_ENCODE_SIZE(a_in.size()), '?');
    size_t n = qel_enc_base64_encode(a_in.data(), a_in.size(), &out[0], a_type);
    EXPECT_EQ(n, out.size());
    return out.substr(0, n);
}

std::string dec(const std::string &a_in, int a_type)
{
    // Fills an output of len+8 bytes with 0x5A as a canary. After decoding, every byte from
    // 3*(len/4)+2 onward must be untouched. For "YWI=", len is 4, so bytes 5 onward must still
    // hold 0x5A.
    std::vector<char> out(a_in.size() + 8, '\x5A');
    size_t n = qel_enc_base64_decode(a_in.data(), a_in.size(), out.data(), a_type);
    // Canary: never beyond 3*(len/4)+2 bytes.
    for (size_t i = 3 * (a_in.size() / 4) + 2; i < out.size(); i++)
        EXPECT_EQ(out[i], '\x5A') << "wrote past the bound for " << a_in;
    return std::string(out.data(), n);
}

TEST(Base64, Vectors)
{
    struct {
        std::string in;
        int type;
        std::string out;
    } cases[] = {
        {"ab", QEL_ENC_BASE64_STANDARD, "YWI="},       {"\xFB\xFF", QEL_ENC_BASE64_URLSAFE, "-_8="},
        {"\xFB\xFF", QEL_ENC_BASE64_STANDARD, "+/8="}, {"", QEL_ENC_BASE64_STANDARD, ""},
        {"a", QEL_ENC_BASE64_URLSAFE, "YQ=="},         {"foobar", QEL_ENC_BASE64_STANDARD, "Zm9vYmFy"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(enc(c.in, c.type), c.out) << c.out;
        EXPECT_EQ(dec(c.out, c.type), c.in) << c.out;
    }
}

// Decoding keeps the whole bytes formed before the first character outside the chosen alphabet, or
// before '='. In "YW I=", the pair "YW" gives 12 bits, which is one byte, 'a'. A single leftover
// character gives only 6 bits, so no byte.
TEST(Base64, DecodeStopsAtFirstForeignCharacter)
{
    struct {
        std::string in;
        int type;
        std::string out;
    } cases[] = {
        {"YWI=", QEL_ENC_BASE64_STANDARD, "ab"},
        {"YW I=", QEL_ENC_BASE64_STANDARD, "a"}, // blank ends the input
        {"YQ", QEL_ENC_BASE64_STANDARD, "a"}, // short final group
        {"YWJj\nZGVm", QEL_ENC_BASE64_STANDARD, "abc"},
        {"YWJj+_8=", QEL_ENC_BASE64_URLSAFE, "abc"}, // the other alphabet's symbol
        {"YWJj-_8=", QEL_ENC_BASE64_STANDARD, "abc"},
        {"YWJjZ", QEL_ENC_BASE64_STANDARD, "abc"}, // single leftover gives nothing
        {"YWJj\xC3\xA9", QEL_ENC_BASE64_STANDARD, "abc"}, // non-ASCII bytes never index a table
        {"=YWJj", QEL_ENC_BASE64_STANDARD, ""},
    };
    for (auto &c : cases)
        EXPECT_EQ(dec(c.in, c.type), c.out) << c.in;
    char out[4];
    // A null output, a zero input length, and a null encode output each return 0.
    EXPECT_EQ(qel_enc_base64_decode("YWI=", 4, nullptr, QEL_ENC_BASE64_STANDARD), 0u);
    EXPECT_EQ(qel_enc_base64_decode("YWI=", 0, out, QEL_ENC_BASE64_STANDARD), 0u);
    EXPECT_EQ(qel_enc_base64_encode("ab", 2, nullptr, QEL_ENC_BASE64_STANDARD), 0u);
}

TEST(Base64, RandomRoundTripsBothAlphabets)
{
    std::mt19937 rng(1);
    for (int type : {QEL_ENC_BASE64_STANDARD, QEL_ENC_BASE64_URLSAFE}) {
        for (size_t len = 0; len < 200; len++) {
            std::string in(len, '\0');
            for (auto &ch : in)
                ch = static_cast<char>(rng());
            std::string e = enc(in, type);
            // The padded length is 4*ceil(len/3); for example, len 4 gives 8 and len 0 gives 0.
            ASSERT_EQ(e.size(), 4 * ((len + 2) / 3));
            ASSERT_EQ(dec(e, type), in);
        }
    }
}

// Covers the duplicating helpers: encoding uses the standard alphabet and decoding uses the
// URL-safe one. Empty text, null, or text whose first character stops decoding yield null instead
// of an empty string.
TEST(Base64, DuplicatingHelpersUseTheirAlphabets)
{
    char *t = qel_enc_strdup_to_base64("\xFB\xFF");
    EXPECT_STREQ(t, "+/8=");
    free(t);
    t = qel_enc_strdup_from_base64("YWJj-_8=");
    EXPECT_STREQ(t, "abc\xFB\xFF");
    free(t);
    t = qel_enc_strdup_from_base64("YWJj+/8="); // "+" is foreign to the URL-safe alphabet
    EXPECT_STREQ(t, "abc");
    free(t);
    EXPECT_EQ(qel_enc_strdup_from_base64(""), nullptr);
    EXPECT_EQ(qel_enc_strdup_from_base64(nullptr), nullptr);
    EXPECT_EQ(qel_enc_strdup_from_base64("=abc"), nullptr);
    for (size_t len = 0; len < 20; len++) {
        std::string in(len, 'q');
        t = qel_enc_strdup_to_base64(in.c_str());
        // For example, 5 'q' characters give 8 characters of text.
        EXPECT_EQ(strlen(t), 4 * ((len + 2) / 3));
        free(t);
    }
}

// The unpadded coder masks its input to 6 bits, so 63+64 encodes as '_'. When decoding it accepts
// both alphabets' symbols for 62 and 63.
TEST(Base64, UnpaddedCoder)
{
    EXPECT_EQ(B64_EncodeByte(62), '-');
    EXPECT_EQ(B64_EncodeByte(63 + 64), '_');
    for (char c : {'+', '-'})
        EXPECT_EQ(B64_DecodeByte(c), 62);
    for (char c : {'/', '_'})
        EXPECT_EQ(B64_DecodeByte(c), 63);
    EXPECT_EQ(B64_DecodeByte('z'), 51);
    std::mt19937 rng(2);
    for (size_t len = 0; len < 64; len++) {
        std::string in(len, '\0');
        for (auto &ch : in)
            ch = static_cast<char>(rng());
        // B64_GetSize(len, 1) gives the encode room and B64_GetSize(n, 0) gives the decode room.
        // The text is (4*len+2)/3 characters long: len 1 gives 2, len 2 gives 3, len 3 gives 4,
        // and never any '='.
        std::string e(B64_GetSize(len, 1), '\0');
        size_t n = B64_Encode(in.data(), len, &e[0]);
        ASSERT_LE(n, e.size());
        ASSERT_EQ(n, (4 * len + 2) / 3) << "no padding";
        ASSERT_EQ(e.find('='), std::string::npos);
        std::string d(B64_GetSize(n, 0), '\0');
        size_t m = B64_Decode(e.data(), n, &d[0]);
        ASSERT_LE(m, d.size());
        ASSERT_EQ(d.substr(0, m), in);
    }
    unsigned char one;
    // "B" is value 1, and its 6 bits land in the top of the one output byte: 1<<2 = 4.
    EXPECT_EQ(B64_Decode("B", 1, &one), 1u);
    EXPECT_EQ(one, 1 << 2);
}

TEST(Base64DeathTest, UnknownAlphabetAborts)
{
    char out[8];
    // Type 3 is neither alphabet, so the process must die with this message.
    EXPECT_DEATH(qel_enc_base64_encode("a", 1, out, 3), "Unknown base64 standard");
}

// Repeats every test of this program in a child process under a ',' decimal locale.
TEST(SdkCoreCommaLocale, EveryTestAgain) { sdkRunAllUnderCommaLocale(); }

} // namespace
