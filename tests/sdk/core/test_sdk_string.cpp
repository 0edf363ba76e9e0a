/*
 * Checks the growable byte-string builder against its sizing rules, its error logging and a random
 * model. holdsInvariants is the check after edits: len stays below allocated_len, allocated_len is
 * a power of two, and a zero byte sits at len. content reads exactly len bytes, so embedded zero
 * bytes count. Builder owns one string for a test's scope and frees it with its buffer. The last
 * test applies 5000 seeded random edits to both the builder and a std::string and compares them
 * after every step.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "qel_string.h"
#include "sdk_log_capture.h"

namespace {

// A power of two has a single bit set, so clearing its lowest set bit leaves zero: 8 & 7 = 0, but
// 12 & 11 = 8. The leading n test rules out zero.
bool isPowerOfTwo(size_t n) { return n && !(n & (n - 1)); }

::testing::AssertionResult holdsInvariants(const qel_string *b)
{
    // The terminator needs a byte of its own, so len equal to allocated_len already fails.
    if (b->len >= b->allocated_len)
        return ::testing::AssertionFailure() << "len " << b->len << " >= allocated " << b->allocated_len;
    if (!isPowerOfTwo(b->allocated_len))
        return ::testing::AssertionFailure() << "allocated " << b->allocated_len << " is not a power of two";
    if (b->str[b->len] != '\0')
        return ::testing::AssertionFailure() << "no terminator at len";
    return ::testing::AssertionSuccess();
}

// Builds from len rather than strlen, so the zero-byte cases compare every byte.
std::string content(const qel_string *b) { return std::string(b->str, b->len); }

struct Builder {
    explicit Builder(const char *text)
        : b(qel_string_new(text))
    {
    }
    // The second argument 1 frees the character buffer along with the struct; the zero-byte case
    // below passes 0 and gets the buffer back instead.
    ~Builder() { qel_string_free(b, 1); }
    qel_string *b;
};

TEST(SdkString, SizesGrowInPowersOfTwo)
{
    Builder empty("");
    EXPECT_EQ(empty.b->len, 0u);
    EXPECT_EQ(empty.b->allocated_len, 4u);
    // "abc" plus its terminator fills exactly 4 bytes; the fourth character then needs 5 bytes, so
    // the allocation doubles to 8.
    qel_string_append(empty.b, "abc");
    EXPECT_EQ(empty.b->allocated_len, 4u);
    qel_string_append_c(empty.b, 'd');
    EXPECT_EQ(empty.b->allocated_len, 8u);
    EXPECT_EQ(content(empty.b), "abcd");

    Builder abc("abc");
    EXPECT_EQ(abc.b->allocated_len, 8u);
    qel_string *sized = qel_string_sized_new(100);
    // 128 is the smallest power of two that is not below the requested 100.
    EXPECT_EQ(sized->allocated_len, 128u);
    qel_string_free(sized, 1);

    qel_string *part = qel_string_new_len("abcdef", 3);
    EXPECT_EQ(content(part), "abc");
    qel_string_free(part, 1);
    qel_string *zeros = qel_string_new_len("a\0b", 3);
    // new_len copies exactly n bytes, so the zero in the middle is kept rather than ending the
    // text.
    EXPECT_EQ(content(zeros), std::string("a\0b", 3)) << "zero bytes are kept";
    // With 0 the struct is freed but the buffer is returned, and the caller then owns it and
    // releases it with free().
    char *owned = qel_string_free(zeros, 0);
    EXPECT_EQ(owned[2], 'b');
    free(owned);
}

TEST(SdkString, SelfInsertionAndEditsFromTheTable)
{
    Builder b("abcd");
    // The source is the builder's own buffer, and -1 takes its length from the terminator. The
    // text must be read in full before it is moved: inserting "abcd" at position 2 gives "ab" +
    // "abcd" + "cd".
    qel_string_insert_len(b.b, 2, b.b->str, -1);
    EXPECT_EQ(content(b.b), "ababcdcd");

    struct Case {
        const char *start;
        ssize_t pos, n;
        const char *expected;
        bool logs;
    };
    // Each row gives the start text, the position, the count, the expected text and whether an
    // error is logged. A count of -1 erases to the end. A range past the end (2,5), a negative
    // position or a position past the length (4) leaves the text unchanged and logs. Position 3
    // with count 0 is a silent no-op.
    const Case erases[] = {
        {"abc", 1, -1, "a", false},  {"abc", 2, 5, "abc", true},  {"abc", 0, 3, "", false},
        {"abc", 3, 0, "abc", false}, {"abc", -1, 1, "abc", true}, {"abc", 4, 0, "abc", true},
    };
    for (const auto &c : erases) {
        Builder e(c.start);
        SdkLogCapture capture;
        qel_string_erase(e.b, c.pos, c.n);
        EXPECT_EQ(content(e.b), c.expected) << c.pos << "," << c.n;
        EXPECT_EQ(capture.contains("[qel_string][qel_string_erase:"), c.logs);
    }

    Builder o("hello");
    // Overwriting from position 3 of "hello" replaces "lo" and runs past the old end: "hel" + "p
    // me".
    qel_string_overwrite(o.b, 3, "p me");
    EXPECT_EQ(content(o.b), "help me");
    EXPECT_TRUE(holdsInvariants(o.b));
    SdkLogCapture capture;
    // A position beyond the length is refused by both overwrite and insert. Each refusal logs once
    // and leaves the text as it was.
    qel_string_overwrite(o.b, 99, "x");
    qel_string_insert(o.b, 99, "x");
    EXPECT_EQ(content(o.b), "help me");
    EXPECT_EQ(capture.count("Sanity check error"), 2u);
}

TEST(SdkString, FormattingCaseAndHash)
{
    Builder b("mid");
    qel_string_append_printf(b.b, "-%d", 42);
    qel_string_prepend_printf(b.b, "%s:", "pre");
    EXPECT_EQ(content(b.b), "pre:mid-42");
    qel_string_up(b.b);
    EXPECT_EQ(content(b.b), "PRE:MID-42");
    qel_string_down(b.b);
    EXPECT_EQ(content(b.b), "pre:mid-42");
    // printf replaces the whole content, where the two calls above append to or prepend onto it.
    qel_string_printf(b.b, "%05d", 7);
    EXPECT_EQ(content(b.b), "00007");

    // The source points three bytes into "00007", inside the buffer being assigned to. The
    // expected "07" shows that assign reads its source before it rewrites the buffer.
    qel_string_assign(b.b, b.b->str + 3);
    EXPECT_EQ(content(b.b), "07") << "assigning a text from the own buffer";
    // 0x20AC is written as the three UTF-8 bytes e2 82 ac; 0x41 is prepended as the single byte
    // 'A'.
    qel_string_append_unichar(b.b, 0x20AC);
    qel_string_prepend_unichar(b.b, 0x41);
    EXPECT_EQ(content(b.b), "A07\xe2\x82\xac");

    Builder h("ab");
    // The expected value matches h = h*31 + byte starting from zero: (0*31 + 97)*31 + 98 = 3105.
    EXPECT_EQ(qel_string_hash(h.b), 97u * 31u + 98u);
    Builder same("ab");
    EXPECT_TRUE(qel_string_equal(h.b, same.b));
    // The appended zero byte makes len 3, so equal compares lengths and bytes rather than C
    // strings.
    qel_string_append_c(same.b, '\0');
    EXPECT_FALSE(qel_string_equal(h.b, same.b));

    // Growing len to 40 must still satisfy the invariants, so allocated_len becomes a power of two
    // of at least 64.
    qel_string_set_size(h.b, 40);
    EXPECT_EQ(h.b->len, 40u);
    EXPECT_TRUE(holdsInvariants(h.b));
    qel_string_truncate(h.b, 1);
    EXPECT_EQ(content(h.b), "a");

    SdkLogCapture capture;
    // A null builder gives null, freeing null gives null, and a null text returns the builder
    // unchanged. Each of the three logs one warning.
    EXPECT_EQ(qel_string_append(nullptr, "x"), nullptr);
    EXPECT_EQ(qel_string_free(nullptr, 1), nullptr);
    EXPECT_EQ(qel_string_append(h.b, nullptr), h.b);
    EXPECT_EQ(capture.count("[WRN] [qel_string]["), 3u);
}

// Random edits checked against std::string, with the builder's own text as a source
// now and then.
TEST(SdkString, ModelAgainstStdString)
{
    // The fixed seed makes any failing step reproducible.
    std::mt19937 rng(12345);
    Builder b("");
    std::string model;
    auto randomText = [&rng] {
        std::string s;
        const size_t n = rng() % 9;
        for (size_t i = 0; i < n; i++)
            s += static_cast<char>('a' + rng() % 26);
        return s;
    };
    for (int step = 0; step < 5000; step++) {
        const size_t len = model.size();
        // pos lies in [0, len], so inserting at the end is included.
        const size_t pos = len ? rng() % (len + 1) : 0;
        // Values 0 to 6 pick the named cases; 7 falls to default, which inserts one character.
        switch (rng() % 8) {
        case 0: {
            const std::string t = randomText();
            qel_string_insert_len(b.b, static_cast<ssize_t>(pos), t.data(), static_cast<ssize_t>(t.size()));
            model.insert(pos, t);
            break;
        }
        case 1: {
            const std::string t = randomText();
            qel_string_prepend(b.b, t.c_str());
            model.insert(0, t);
            break;
        }
        case 2: {
            // insert a slice of the builder's own text
            if (!len)
                break;
            const size_t from = rng() % len;
            // n lies in [0, len - from], so the slice stays within the text while its source is
            // the buffer that the insert grows.
            const size_t n = rng() % (len - from + 1);
            const std::string slice = model.substr(from, n);
            qel_string_insert_len(b.b, static_cast<ssize_t>(pos), b.b->str + from, static_cast<ssize_t>(n));
            model.insert(pos, slice);
            break;
        }
        case 3: {
            const std::string t = randomText();
            qel_string_overwrite_len(b.b, pos, t.data(), static_cast<ssize_t>(t.size()));
            // Overwriting past the end extends the text. The model replaces only the min(t.size(),
            // len - pos) existing characters with all of t, which gives the same result.
            model.replace(pos, std::min(t.size(), len - pos), t);
            break;
        }
        case 4: {
            // n lies in [0, len - pos], so the erase never asks for more than the text holds.
            const size_t n = rng() % (len - pos + 1);
            qel_string_erase(b.b, static_cast<ssize_t>(pos), static_cast<ssize_t>(n));
            model.erase(pos, n);
            break;
        }
        case 5:
            // Truncation happens one time in four within its case, and assignment one time in ten,
            // so most steps keep the text growing or edit it in place.
            if (rng() % 4 == 0) {
                qel_string_truncate(b.b, pos);
                model.resize(pos);
            }
            break;
        case 6:
            if (rng() % 10 == 0) {
                const std::string t = randomText();
                qel_string_assign(b.b, t.c_str());
                model = t;
            }
            break;
        default: {
            const char c = static_cast<char>('A' + rng() % 26);
            qel_string_insert_c(b.b, static_cast<ssize_t>(pos), c);
            model.insert(pos, 1, c);
            break;
        }
        }
        // ASSERT stops the test at the first step whose text differs, so the message names that
        // step.
        ASSERT_EQ(content(b.b), model) << "step " << step;
        ASSERT_TRUE(holdsInvariants(b.b)) << "step " << step;
    }
}

} // namespace
