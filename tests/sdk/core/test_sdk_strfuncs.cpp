/*
 * Checks the null-tolerant string helpers, length-limited search, split and join, text arrays,
 * in-place edits and Unicode conversion, mostly through tables of inputs and expected results.
 * Helpers turn results into std::string: toVector copies a null-terminated array, and takeText
 * copies a returned text and then frees it, so each test compares values without leaking. Arrays
 * built by makeArray are released with qel_strfreev, apart from the one whose texts qel_str_appv
 * moves away. The join and UTF-16 tests add seeded random rounds, the last checked against iconv,
 * so every run sees the same inputs.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qel_strfuncs.h"
#include "sdk_log_capture.h"

namespace {

std::vector<std::string> toVector(char **array)
{
    std::vector<std::string> out;
    // Stops at the first null slot; a null array gives an empty vector.
    for (size_t i = 0; array && array[i]; i++)
        out.emplace_back(array[i]);
    return out;
}

// Owns a text array built from literals.
char **makeArray(const std::vector<std::string> &items)
{
    // The extra zeroed slot ends the array with a null pointer, the end mark the qel_str*v
    // functions read.
    char **array = static_cast<char **>(calloc(items.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < items.size(); i++)
        array[i] = qel_strdup(items[i].c_str());
    return array;
}

std::string takeText(char *text)
{
    // A null result becomes "<null>", so a failed call shows up in the assertion message instead
    // of crashing.
    std::string s = text ? text : "<null>";
    free(text);
    return s;
}

TEST(SdkStrfuncs, NullTolerantBasics)
{
    EXPECT_EQ(qel_strlen(nullptr), 0u);
    EXPECT_EQ(qel_strlen("abc"), 3u);
    // Null on either side compares as -1, so for null the order is not symmetric.
    EXPECT_EQ(qel_strcmp(nullptr, "a"), -1);
    EXPECT_EQ(qel_strcmp("a", nullptr), -1);
    EXPECT_GT(qel_strcmp("b", "a"), 0);
    EXPECT_EQ(qel_strncmp("abX", "abY", 2), 0);
    EXPECT_EQ(qel_strdup(nullptr), nullptr);
    EXPECT_EQ(takeText(qel_strdup("copy")), "copy");
    EXPECT_EQ(takeText(qel_strdup_printf("%s-%d", "n", 5)), "n-5");
    EXPECT_EQ(qel_str_countv(nullptr), 0u);
    qel_strfreev(nullptr);

    SdkLogCapture capture;
    // Each null input logs one warning, so the two calls give two matches for each pattern.
    EXPECT_EQ(qel_strsplit(nullptr, ",", 0), nullptr);
    EXPECT_EQ(qel_strjoinv(",", nullptr), nullptr);
    EXPECT_EQ(capture.count("[WRN] [qel_strfunc]["), 2u);
    EXPECT_EQ(capture.count("] Sanity check error"), 2u);
}

TEST(SdkStrfuncs, CopyFunctionsReturnTerminatorPosition)
{
    char buf[16];
    memset(buf, 'z', sizeof(buf));
    char *end = qel_stpcpy(buf, "abc");
    EXPECT_EQ(end, buf + 3);
    EXPECT_STREQ(buf, "abc");

    memset(buf, 'z', sizeof(buf));
    end = qel_strncpy(buf, "ab", 5);
    // Unlike strncpy, nothing is padded after the terminator, so buf[3] keeps its 'z'.
    EXPECT_EQ(end, buf + 2) << "stops after the terminator";
    EXPECT_EQ(buf[3], 'z');

    memset(buf, 'z', sizeof(buf));
    // With a longer source, n characters are copied and the terminator goes to dst[n], so dst
    // needs n + 1 bytes.
    end = qel_strncpy(buf, "abcdef", 4);
    EXPECT_EQ(end, buf + 4);
    EXPECT_STREQ(buf, "abcd") << "dst[n] is terminated";
}

TEST(SdkStrfuncs, Concatenation)
{
    EXPECT_EQ(takeText(qel_strcat2(qel_strdup("ab"), "cd")), "abcd");
    EXPECT_EQ(takeText(qel_strcat2(nullptr, "cd")), "cd");
    EXPECT_EQ(takeText(qel_strcat2(qel_strdup("ab"), nullptr)), "ab");
    EXPECT_EQ(takeText(qel_strjoin("/", "a", "b", "c", nullptr)), "a/b/c");
    // A null separator joins with nothing between; no items at all give an empty text, not null.
    EXPECT_EQ(takeText(qel_strjoin(nullptr, "a", "b", nullptr)), "ab");
    EXPECT_EQ(takeText(qel_strjoin(",", nullptr)), "");
}

TEST(SdkStrfuncs, FindWithinLength)
{
    const char *hay = "hello world";
    struct Case {
        ssize_t len;
        const char *needle;
        ssize_t expected; // offset, -1 for none
    };
    // A length of -1 reads up to the terminator; 10 cuts the last 'd' off "world", and 4 leaves
    // "hell", where "lo" at 3 no longer fits.
    const Case cases[] = {
        {-1, "world", 6}, {11, "world", 6}, {10, "world", -1}, {3, "", 0}, {2, "hel", -1}, {5, "lo", 3}, {4, "lo", -1},
    };
    for (const auto &c : cases) {
        char *found = qel_strstr_len(hay, c.len, c.needle);
        EXPECT_EQ(found ? found - hay : -1, c.expected) << c.needle << " in " << c.len;
    }
    const char stopped[] = "ab\0cd";
    EXPECT_EQ(qel_strstr_len(stopped, 5, "cd"), nullptr) << "the scan stops at a terminator";
}

TEST(SdkStrfuncs, SplitTable)
{
    struct Case {
        const char *text;
        const char *delim;
        int max;
        std::vector<std::string> expected;
    };
    // max 1 gives two pieces, so it limits the number of cuts; 0, negative or more than the cuts
    // means no limit. A delimiter at an edge or next to another adds an empty piece, and an empty
    // delimiter leaves the text whole.
    const Case cases[] = {
        {"a::b::c", "::", 1, {"a", "b::c"}},
        {"a::b::c", "::", 0, {"a", "b", "c"}},
        {"a::b::c", "::", -3, {"a", "b", "c"}},
        {"a::b::c", "::", 5, {"a", "b", "c"}},
        {"", ",", 0, {""}},
        {"a,b,", ",", 0, {"a", "b", ""}},
        {"a,,b", ",", 0, {"a", "", "b"}},
        {",", ",", 0, {"", ""}},
        {"abc", ",", 0, {"abc"}},
        {"abc", "", 0, {"abc"}},
    };
    for (const auto &c : cases) {
        char **parts = qel_strsplit(c.text, c.delim, c.max);
        EXPECT_EQ(toVector(parts), c.expected) << "'" << c.text << "' at '" << c.delim << "' max " << c.max;
        qel_strfreev(parts);
    }
}

TEST(SdkStrfuncs, JoinUndoesSplit)
{
    std::mt19937 rng(7);
    const std::string alphabet = "ab,;";
    for (int round = 0; round < 300; round++) {
        std::string text;
        const size_t len = rng() % 12;
        for (size_t i = 0; i < len; i++)
            text += alphabet[rng() % alphabet.size()];
        // Seed 7 keeps the texts fixed; the separators include a two-character one and "a", which
        // is also a letter of the texts, so split must cut exactly where join puts it back.
        for (const char *sep : {",", ";,", "a"}) {
            char **parts = qel_strsplit(text.c_str(), sep, 0);
            EXPECT_EQ(takeText(qel_strjoinv(sep, parts)), text) << sep;
            qel_strfreev(parts);
        }
    }
}

TEST(SdkStrfuncs, ArrayCopyAndAppend)
{
    char **src = makeArray({"x", "", "y", "z"});
    char **dup = qel_strdupv(src);
    EXPECT_EQ(toVector(dup), toVector(src));
    EXPECT_NE(dup[0], src[0]);
    qel_strfreev(dup);
    char **empty = makeArray({});
    char **emptyCopy = qel_strdupv(empty);
    // An empty array copies to a new array holding only the null end, not to null.
    ASSERT_NE(emptyCopy, nullptr);
    EXPECT_EQ(emptyCopy[0], nullptr);
    qel_strfreev(emptyCopy);

    // the first three of src: "x" moves, "" is dropped and freed, "y" moves
    char **dst = makeArray({"a"});
    size_t count = 3;
    // count going in is how many texts of src to take; on return it holds the length of dst, 3
    // here for "a", "x" and "y".
    dst = qel_str_appv(dst, src, &count);
    EXPECT_EQ(toVector(dst), (std::vector<std::string>{"a", "x", "y"}));
    EXPECT_EQ(count, 3u);
    // The dropped empty text is freed and its slot set to null, so src can no longer go through
    // qel_strfreev.
    EXPECT_EQ(src[1], nullptr);
    free(src[3]); // not taken
    free(src); // the taken texts belong to dst now
    qel_strfreev(dst);

    size_t none = 0;
    char **kept = makeArray({"k"});
    EXPECT_EQ(qel_str_appv(kept, empty, &none), kept);
    // With nothing taken, dst comes back unchanged and count still reports its length of 1.
    EXPECT_EQ(none, 1u);
    qel_strfreev(kept);
    qel_strfreev(empty);
}

TEST(SdkStrfuncs, InPlaceEditsAndCaseMapping)
{
    char chomp[] = "text \t\r\n";
    EXPECT_STREQ(qel_strchomp(chomp), "text");
    char vt[] = "text\v";
    EXPECT_STREQ(qel_strchomp(vt), "text\v") << "vertical tab is not white space";
    char chug[] = " \f\tlead ";
    EXPECT_STREQ(qel_strchug(chug), "lead ");
    char rev[] = "abcde";
    EXPECT_STREQ(qel_strreverse(rev), "edcba");

    // Only ASCII letters change; the byte 0xE9 passes through as it is.
    EXPECT_EQ(takeText(qel_strup("abc\xe9z", -1)), "ABC\xe9Z");
    EXPECT_EQ(takeText(qel_strdown("ABCDEF", 3)), "abc");
    EXPECT_EQ(takeText(qel_strup("ab", 10)), "AB") << "never reads past the terminator";
    EXPECT_EQ(takeText(qel_str_replace_char("a.b.c", '.', '/')), "a/b/c");
    EXPECT_EQ(qel_str_symbol_count("a.b.c", '.'), 2u);

    struct Case {
        const char *text;
        int expected;
    };
    // Empty text counts as alphanumeric; letters, digits, '_' and '-' pass, while space, '.' and
    // any non-ASCII byte fail.
    const Case cases[] = {{"", 1}, {"Ab_9-z", 1}, {"a b", 0}, {"a.b", 0}, {"\xc3\xa9", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(qel_isstralnum(c.text), c.expected) << c.text;
}

TEST(SdkStrfuncs, CodePointToUtf8)
{
    struct Case {
        uint32_t cp;
        std::string expected;
    };
    // Each row sits on a length boundary from 1 to 6 bytes; the 5- and 6-byte forms for values
    // past 0x1FFFFF are why out holds 6 bytes.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {0x7FF, "\xdf\xbf"},
        {0x20AC, "\xe2\x82\xac"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x1F600, "\xf0\x9f\x98\x80"},
        {0x200000, "\xf8\x88\x80\x80\x80"},
        {0x4000000, "\xfc\x84\x80\x80\x80\x80"},
    };
    for (const auto &c : cases) {
        char out[6];
        const int n = qel_unichar_to_utf8(c.cp, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.expected) << std::hex << c.cp;
        EXPECT_EQ(qel_unichar_to_utf8(c.cp, nullptr), n);
    }
}

TEST(SdkStrfuncs, Utf16ToUtf8)
{
    struct Case {
        std::vector<uint16_t> units;
        ssize_t count;
        bool withRead;
        const char *expected; // nullptr: failure
        ssize_t read;
    };
    // A pair reads 2 units into one 4-byte character; a count or an embedded 0 stops early; a lone
    // low surrogate fails with read 0, a high one before a non-low unit fails with read 1. A
    // trailing high surrogate, at the end or cut by count, succeeds with read 2 only when read can
    // be reported.
    const Case cases[] = {
        {{0xD83D, 0xDE00, 0}, -1, true, "\xf0\x9f\x98\x80", 2},
        {{0x41, 0x20AC, 0x42, 0},
         -1,
         true,
         "A\xe2\x82\xac"
         "B",
         3},
        {{0x41, 0x42, 0x43}, 2, true, "AB", 2},
        {{0x41, 0, 0x43}, 3, true, "A", 1},
        {{0xDE00, 0}, -1, true, nullptr, 0},
        {{0x41, 0xD83D, 0x42, 0}, -1, true, nullptr, 1},
        {{0x41, 0xD83D, 0}, -1, true, "A", 2},
        {{0x41, 0xD83D, 0xDE00}, 2, true, "A", 2},
        {{0x41, 0xD83D, 0}, -1, false, nullptr, -1},
    };
    for (const auto &c : cases) {
        ssize_t read = -1, written = -1;
        char *out = qel_utf16_to_utf8(c.units.data(), c.count, c.withRead ? &read : nullptr, &written);
        if (!c.expected) {
            EXPECT_EQ(out, nullptr);
        } else {
            ASSERT_NE(out, nullptr);
            EXPECT_STREQ(out, c.expected);
            EXPECT_EQ(written, static_cast<ssize_t>(strlen(c.expected)));
        }
        if (c.withRead) {
            EXPECT_EQ(read, c.read);
        }
        free(out);
    }
}

// Valid UTF-16 (with pairs) must convert exactly as the C library's converter does.
TEST(SdkStrfuncs, Utf16MatchesSystemConverter)
{
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::mt19937 rng(3);
    for (int round = 0; round < 500; round++) {
        std::vector<uint16_t> units;
        for (size_t n = 1 + rng() % 12; n > 0; n--) {
            // One code point in four comes from 0x10000 to 0x10FFFF, the rest from 1 to 0xD7FF, so
            // no zeros or stray surrogates appear.
            const uint32_t cp = rng() % 4 == 0 ? 0x10000 + rng() % 0x100000 : 1 + rng() % 0xD7FF;
            if (cp >= 0x10000) {
                // For 0x1F600: 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives
                // 0xDE00, the pair in the table above.
                units.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                units.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                units.push_back(static_cast<uint16_t>(cp));
            }
        }
        std::vector<char> in(units.size() * 2);
        for (size_t i = 0; i < units.size(); i++) {
            in[2 * i] = static_cast<char>(units[i] & 0xff);
            in[2 * i + 1] = static_cast<char>(units[i] >> 8);
        }
        // One unit gives at most 3 bytes and a pair 4 bytes for two units, so 4 per unit plus one
        // always suffices.
        std::vector<char> out(units.size() * 4 + 1);
        char *inp = in.data(), *outp = out.data();
        size_t inLeft = in.size(), outLeft = out.size();
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1));
        const std::string expected(out.data(), static_cast<size_t>(outp - out.data()));

        ssize_t read = 0, written = 0;
        char *got = qel_utf16_to_utf8(units.data(), static_cast<ssize_t>(units.size()), &read, &written);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), expected);
        EXPECT_EQ(read, static_cast<ssize_t>(units.size()));
        EXPECT_EQ(written, static_cast<ssize_t>(expected.size()));
        free(got);
    }
    iconv_close(cd);
}

} // namespace
