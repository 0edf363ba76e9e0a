// 128- and 256-bit integers: arithmetic, decimal and fixed-point texts, exact messages.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qel_math_convert.h"
#include "sdk_core_test_util.h"

namespace {

// The decimal text of uint256_max (78 digits, see FixedPointTexts) and the 39-digit text of the
// largest 128-bit value (see the 128-bit cases).
const char *kMax256 = "115792089237316195423570985008687907853269984665640564039457584007913129639935";
const char *kMax128 = "340282366920938463463374607431768211455";

// Needs at least 64 hex digits, most significant first; stoull throws on anything that is not hex.
// The first 16 digits fill hi.hi and the last 16 fill lo.lo.
uint256_t fromHex(const std::string &a_hex)
{
    uint64_t w[4];
    for (int i = 0; i < 4; i++)
        w[i] = std::stoull(a_hex.substr(16 * i, 16), nullptr, 16);
    uint256_t r;
    r.hi.hi = w[0];
    r.hi.lo = w[1];
    r.lo.hi = w[2];
    r.lo.lo = w[3];
    return r;
}

// The returned buffer is not freed here (it belongs to the thread, see PerThreadBuffers) and is
// copied at once. text128's result, by contrast, is freed after copying.
std::string text256(uint256_t a_v) { return qel_uint256_to_char(a_v, nullptr); }
std::string text128(uint128_t a_v)
{
    char *t = qel_uint128_uninteger_to_char(a_v);
    std::string r = t;
    free(t);
    return r;
}

enum class Scan { U256Int, U256Dec, U128Int, U128Dec };

struct ScanCase {
    Scan fn;
    std::string input;
    std::string value; // decimal text of the expected integer
    // Levels as in the log tests: 5 is a warning and 7 an error. Level is unused when no message
    // is expected.
    std::string message; // expected log message, "" for none
    int level;
};

// Lets gtest name a failing parameter by its input text.
std::ostream &operator<<(std::ostream &os, const ScanCase &c) { return os << c.input; }

// k79 holds one digit more than the 78 allowed. k61dot scales by 18 places to 61 ones, the "0",
// and 17 padding zeros: 79 digits, again one too many.
const std::string k79(79, '1');
const std::string k61dot = std::string(61, '1') + ".0";

class MathScan : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P(MathScan, ValueAndMessage)
{
    const ScanCase &c = GetParam();
    SdkLogCapture log;
    std::string got;
    switch (c.fn) {
    case Scan::U256Int:
        got = text256(qel_uint256_scan_uninteger(c.input.c_str()));
        break;
    case Scan::U256Dec:
        got = text256(qel_uint256_scan_decimal(c.input.c_str()));
        break;
    case Scan::U128Int:
        got = text128(qel_uint128_scan_uninteger(c.input.c_str()));
        break;
    case Scan::U128Dec:
        got = text128(qel_uint128_scan_decimal(c.input.c_str()));
        break;
    }
    EXPECT_EQ(got, c.value);
    auto lines = sdkTakeLog(log, "qel_math_convert");
    if (c.message.empty()) {
        // The conditional avoids indexing an empty vector while building the failure text.
        EXPECT_TRUE(lines.empty()) << "unexpected: " << (lines.empty() ? "" : lines[0].line);
    } else {
        ASSERT_EQ(lines.size(), 1u) << "expected one message: " << c.message;
        EXPECT_TRUE(sdkEndsWith(lines[0], c.message)) << lines[0].line;
        EXPECT_EQ(lines[0].level, c.level);
    }
}

// A message pattern with a %s placeholder for the rejected text. fmt replaces only the first %s;
// if there is none, find returns npos and replace throws.
const std::string kTooBig = std::string("Too big number '%s', max number is '") + kMax256 + "'";
std::string fmt(std::string a_pattern, const std::string &a_arg)
{
    a_pattern.replace(a_pattern.find("%s"), 2, a_arg);
    return a_pattern;
}

// Exponent texts are expanded by shifting the fraction: "1.5e18" becomes 15 followed by 17 zeros.
// The exponent must cover the fraction digits ("1.55e1" fails) and be nonzero. "1.5e77" is 15
// times ten to the 76th, above the maximum. Scan::U256Dec requires a point and at most 18
// decimals. Scan::U128Dec also accepts no point, but rejects an integer part over 21 digits (22
// ones). Forty ones through Scan::U128Int give zero with no message at all.
INSTANTIATE_TEST_SUITE_P(
    Conversions, MathScan,
    ::testing::Values(
        ScanCase{Scan::U256Int, kMax256, kMax256, "", 0},
        ScanCase{Scan::U256Int, "115792089237316195423570985008687907853269984665640564039457584007913129639936", "0",
                 fmt(kTooBig, "115792089237316195423570985008687907853269984665640564039457584007913129639936"), 7},
        ScanCase{Scan::U256Int, k79, "0", "Too many digits in `" + k79 + "` (79 > 78)", 7},
        ScanCase{Scan::U256Int, "1.5e18", "1500000000000000000", "", 0},
        ScanCase{Scan::U256Int, "1.e5", "100000", "", 0}, ScanCase{Scan::U256Int, "12.34E+2", "1234", "", 0},
        ScanCase{Scan::U256Int, "1.5e++3", "1500", "", 0},
        ScanCase{Scan::U256Int, "1e18", "0", "Invalid number format with exponent 18", 7},
        ScanCase{Scan::U256Int, "1.55e1", "0", "Invalid number format with exponent 1 and number count after dot 2", 7},
        ScanCase{Scan::U256Int, "1.5e0", "0", "Invalid exponent e0", 7},
        ScanCase{Scan::U256Int, "1.5e-3", "0", "Invalid number format with exponent -3 and number count after dot 1",
                 7},
        ScanCase{Scan::U256Int, "0.1e78", "0", "Too long number for 256 bit: `0.1e78` (6 > 78)", 7},
        ScanCase{Scan::U256Int, "1.0e78", "0", "Too long number for 256 bit: `1.0e78` (6 > 78)", 7},
        // A huge exponent must not wrap into a small one.
        ScanCase{Scan::U256Int, "1.5e4294967297", "0", "Too long number for 256 bit: `1.5e4294967297` (14 > 78)", 7},
        ScanCase{Scan::U256Int, "1.5e77", "0", fmt(kTooBig, "1.5e77"), 7},
        ScanCase{Scan::U256Int, "12.5", "0", "Incorrect input number", 5},
        ScanCase{Scan::U256Int, "-1", "0", "Incorrect input number", 5}, ScanCase{Scan::U256Int, "", "0", "", 0},
        ScanCase{Scan::U256Int, "007", "7", "", 0}, ScanCase{Scan::U256Dec, "1.5", "1500000000000000000", "", 0},
        ScanCase{Scan::U256Dec, ".", "0", "", 0}, ScanCase{Scan::U256Dec, "0.0", "0", "", 0},
        ScanCase{Scan::U256Dec, "12.", "12000000000000000000", "", 0},
        ScanCase{Scan::U256Dec, "0.000000000000000001", "1", "", 0},
        ScanCase{Scan::U256Dec, "115792089237316195423570985008687907853269984665640564039457.584007913129639935",
                 kMax256, "", 0},
        ScanCase{Scan::U256Dec, "12", "0", "Incorrect balance format of '12' - no precision mark", 5},
        ScanCase{Scan::U256Dec, "1.0000000000000000001", "0",
                 "Incorrect balance format of '1.0000000000000000001' - too much precision", 5},
        ScanCase{Scan::U256Dec, std::string(80, '1'), "0",
                 "Incorrect balance format of '" + std::string(80, '1') + "' - too long (80 > 79)", 5},
        ScanCase{Scan::U256Dec, k61dot, "0",
                 "Too many digits in `" + std::string(61, '1') + "0" + std::string(17, '0') + "` (79 > 78)", 7},
        ScanCase{Scan::U256Dec, "-1.0", "0", "Incorrect input number", 5},
        ScanCase{Scan::U256Dec, " 1.0", "0", "Incorrect input number", 5},
        ScanCase{Scan::U256Dec, "1.2.3", "0", "Incorrect input number", 5},
        // A second point used to slip into the exponent reader.
        ScanCase{Scan::U256Dec, "1.000000000000005.e2", "0", "Incorrect input number", 5},
        ScanCase{Scan::U256Dec, "1.5e3", "0", "Incorrect input number", 5},
        ScanCase{Scan::U128Int, kMax128, kMax128, "", 0},
        ScanCase{Scan::U128Int, "340282366920938463463374607431768211456", "0", "Input number is too big", 5},
        ScanCase{Scan::U128Int, "4" + std::string(38, '0'), "0", "Input number is too big", 5},
        ScanCase{Scan::U128Int, std::string(40, '1'), "0", "", 0}, ScanCase{Scan::U128Int, "", "0", "", 0},
        ScanCase{Scan::U128Int, "1x", "0", "Incorrect input number", 5},
        ScanCase{Scan::U128Dec, "5", "5000000000000000000", "", 0},
        ScanCase{Scan::U128Dec, "5.0", "5000000000000000000", "", 0},
        ScanCase{Scan::U128Dec, ".5", "500000000000000000", "", 0},
        ScanCase{Scan::U128Dec, "340282366920938463463", "340282366920938463463000000000000000000", "", 0},
        ScanCase{Scan::U128Dec, std::string(22, '1'), "0", "Incorrect balance format - too long with point", 5},
        ScanCase{Scan::U128Dec, "340282366920938463463.374607431768211455", kMax128, "", 0},
        ScanCase{Scan::U128Dec, "340282366920938463463.374607431768211456", "0", "Input number is too big", 5},
        ScanCase{Scan::U128Dec, std::string(41, '1'), "0", "Incorrect balance format - too long", 5},
        ScanCase{Scan::U128Dec, "1.0000000000000000001", "0", "Incorrect balance format - too much precision", 5},
        ScanCase{Scan::U128Dec, "1.2.3", "0", "Incorrect input number", 5}));

// Fixed-point texts are the value divided by ten to the 18th. The 256-bit form trims trailing
// zeros down to one decimal ("1.0"), while the 128-bit form keeps all 18 ("1.000000000000000000").
TEST(MathText, FixedPointTexts)
{
    struct {
        uint256_t v;
        const char *integer;
        const char *fixed;
    } cases[] = {
        {uint256_0, "0", "0.0"},
        {uint256_1, "1", "0.000000000000000001"},
        {GET_256_FROM_64(1000000000000000000ULL), "1000000000000000000", "1.0"},
        {GET_256_FROM_64(1500000000000000000ULL), "1500000000000000000", "1.5"},
        {GET_256_FROM_64(100000000000000000ULL), "100000000000000000", "0.1"},
        {GET_256_FROM_64(999999999999999999ULL), "999999999999999999", "0.999999999999999999"},
        {uint256_max, kMax256, "115792089237316195423570985008687907853269984665640564039457.584007913129639935"},
    };
    for (auto &c : cases) {
        char *frac = nullptr;
        // One call gives both texts: the integer text is returned, and frac points at the
        // fixed-point text. Neither is freed here.
        EXPECT_STREQ(qel_uint256_to_char(c.v, &frac), c.integer);
        EXPECT_STREQ(frac, c.fixed);
        // These two return heap strings, released with free.
        char *heap = qel_uint256_decimal_to_char(c.v);
        EXPECT_STREQ(heap, c.fixed);
        free(heap);
        heap = qel_uint256_uninteger_to_char(c.v);
        EXPECT_STREQ(heap, c.integer);
        free(heap);
    }
    struct {
        uint128_t v;
        const char *integer;
        const char *fixed;
    } cases128[] = {
        {uint128_0, "0", "0.000000000000000000"},
        {GET_128_FROM_64(1000000000000000000ULL), "1000000000000000000", "1.000000000000000000"},
        {GET_128_FROM_64(42949672960ULL), "42949672960", "0.000000042949672960"},
        {uint128_max, kMax128, "340282366920938463463.374607431768211455"},
    };
    for (auto &c : cases128) {
        EXPECT_EQ(text128(c.v), c.integer);
        char *t = qel_uint128_decimal_to_char(c.v);
        EXPECT_STREQ(t, c.fixed);
        free(t);
    }
}

TEST(MathText, Rounding)
{
    struct {
        const char *in;
        uint8_t pos;
        const char *out;
    } cases[] = {
        {"1.25", 1, "1.3"},
        {"1.24", 1, "1.2"},
        {"9.99", 1, "10.0"},
        {"9.5", 0, "10"},
        {"0.5", 0, "1"},
        {"12.0", 5, "12.0"},
        {"7", 1, "7"},
        {"1.2499", 1, "1.2"},
        {"99.95", 1, "100.0"},
        {"0.999", 2, "1.00"},
        {"1.25", 2, "1.25"},
        {"123.456", 0, "123"},
        {"1.123456789012345678", 18, "1.123456789012345678"},
    };
    for (auto &c : cases)
        EXPECT_STREQ(qel_uint256_char_to_round_char(c.in, c.pos, false), c.out) << c.in << " at " << int(c.pos);

    // With true, both calls return one buffer, so after the second call first also reads "1.2".
    char *first = qel_uint256_char_to_round_char("9.99", 1, true);
    char *second = qel_uint256_char_to_round_char("1.24", 1, true);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "1.2");

    // The amount 1.25 times ten to the 18th reads as "1.25" and rounds to "1.3" at one place.
    EXPECT_STREQ(qel_uint256_decimal_to_round_char(GET_256_FROM_64(1250000000000000000ULL), 1, false), "1.3");

    // An over-long text used to overrun the result buffer.
    SdkLogCapture log;
    // "1." plus 79 nines is 81 characters and is refused with null, as is a null text. Each
    // refusal logs a message.
    std::string longText = "1." + std::string(79, '9');
    EXPECT_EQ(qel_uint256_char_to_round_char(longText.c_str(), 1, false), nullptr);
    EXPECT_EQ(qel_uint256_char_to_round_char(nullptr, 1, false), nullptr);
    auto lines = sdkTakeLog(log, "qel_math_convert");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "Sanity check error"));
    // 80 characters are still accepted. Rounding to 0 places carries through all 78 nines into a
    // 79-digit "1000…".
    std::string max80 = std::string(78, '9') + ".9";
    EXPECT_STREQ(qel_uint256_char_to_round_char(max80.c_str(), 0, false), ("1" + std::string(78, '0')).c_str());
}

TEST(MathText, NarrowingAndHelpers)
{
    SdkLogCapture log;
    // A nonzero second word makes the value too big for 64 bits. The test expects the low word 5
    // back together with an error message. Setting hi.lo then makes it too big for 128 bits, while
    // lo keeps 5.
    uint256_t big = GET_256_FROM_64(5);
    big.lo.hi = 1;
    EXPECT_EQ(qel_uint256_to_uint64(big), 5u);
    EXPECT_EQ(qel_uint256_to_uint64(GET_256_FROM_64(7)), 7u);
    big.hi.lo = 1;
    EXPECT_EQ(qel_uint256_to_uint128(big).lo, 5u);
    // Both words are nonzero, so the 64-bit narrowing logs and returns 9.
    uint128_t b128 = {9, 1};
    EXPECT_EQ(qel_uint128_to_uint64(b128), 9u);
    auto lines = sdkTakeLog(log, "qel_math_convert");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "Can't convert balance to uint64_t. It's too big."));
    EXPECT_TRUE(sdkEndsWith(lines[1], "Can't convert to uint128_t. It's too big."));
    EXPECT_TRUE(sdkEndsWith(lines[2], "Can't convert balance to uint64_t. It's too big."));
    // The narrowing messages are logged as errors.
    EXPECT_EQ(lines[0].level, 7);

    // UINT64_MAX scaled by ten to the 18th.
    EXPECT_EQ(text256(qel_uint256_decimal_from_uint64(UINT64_MAX)), "18446744073709551615000000000000000000");
    EXPECT_DOUBLE_EQ(qel_uint256_decimal_to_double(GET_256_FROM_64(1500000000000000000ULL)), 1.5);

    struct {
        const char *text;
        int rc;
        uint64_t value;
    } ids[] = {{"0x1f", 0, 31}, {"0x1F", 0, 31},       {"31", 0, 31},
               {"0X1F", 0, 0},  {"-1", 0, UINT64_MAX}, {"0xFFFFFFFFFFFFFFFF", 0, UINT64_MAX},
               {"abc", -1, 0}};
    for (auto &c : ids) {
        uint64_t v = 0;
        EXPECT_EQ(qel_id_uint64_parse(c.text, &v), c.rc) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    lines = sdkTakeLog(log, "qel_math_convert");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "Can't recognize 'abc' string as 64-bit id, hex or dec"));
}

// Values computed once with Python's integers: a, b, low 256 bits of a*b, overflow,
// a / b, a % b, decimal a.
struct ArithCase {
    // Each entry holds 64-digit hex operands and results, plus the decimal text of a.
    const char *a, *b, *product;
    bool overflow;
    const char *quot, *rem, *decimal;
};
const ArithCase kArith[] = {
    {"D23F0824128B2F330C5C7FD0A6A3A4506513270E269E0D37F2A74DE452E6B438",
     "0000000000000000000000000000000000000000000000000000000000000001",
     "D23F0824128B2F330C5C7FD0A6A3A4506513270E269E0D37F2A74DE452E6B438", false,
     "D23F0824128B2F330C5C7FD0A6A3A4506513270E269E0D37F2A74DE452E6B438",
     "0000000000000000000000000000000000000000000000000000000000000000",
     "95097065754048712493019462230827768523616324208853691743435754128633565197368"},
    {"000000000000000000000000000000008ED904759531985D5D9DC9F81818E811",
     "0000000000000000000000000000000044CCA86C36F675CC81E74EF5E8E25D94",
     "2663D819967A68B817199C062A1CDBBE6D47FFD77F16850E335602C041B656D4", false,
     "0000000000000000000000000000000000000000000000000000000000000002",
     "00000000000000000000000000000000053FB39D2744ACC459CF2C0C46542CE9", "189877194265266763673880811491775014929"},
    {"000000000000008D1738F7D93D9C172411E20B8F6B0D549B6F03675A1600A35A",
     "000000000000000000000000000000000000000000000000008F21DD6CAD4A26",
     "4EE2A2D9BBC7F96349C7B00327859336B5373A547FE41206A26C23C5CF22435C", false,
     "0000000000000000000000000000FC5939A52C4352E8F6C7056373977A32273A",
     "000000000000000000000000000000000000000000000000002B620879060CBE",
     "885640759514122781789313428895781650785439333493550675436378"},
    {"00000000000000000000000000000002F28C105D1FB17C2390C192CFD3AC94AF",
     "00000000000000000000000000000002F29D0DA9953F48F1A09F76B5A170B338",
     "B02F705D43A6C48D9FE2EA92D2351F1130B279D39D7C3662E14A5D361546E348", true,
     "0000000000000000000000000000000000000000000000000000000000000000",
     "00000000000000000000000000000002F28C105D1FB17C2390C192CFD3AC94AF", "1002965162278602817694819156836584559791"},
    {"4740CB9F0BECD7B03898D190F9EBDACC0CB1E29C658CDA1495E60AF593BD04CF",
     "0000000000000000000000000000000000000000000000000000000000000003",
     "D5C262DD23C68710A9CA74B2EDC390642615A7D530A68E3DC1B220E0BB370E6D", false,
     "17C043DFAEA447E56832F085A8A3F3995990A0DECC8448B1874CAE51DBE9AC45",
     "0000000000000000000000000000000000000000000000000000000000000000",
     "32228695803953515308073177462496272570714321338904273998449129766065945773263"},
    {"000000000000000000000000000000000000000000000000CA23D5962217BEAD",
     "000000000000000000000000000000000000000000000000A4EDE6A46B4CB242",
     "00000000000000000000000000000000823ACE1EEF68069BB74014FC370F729A", false,
     "0000000000000000000000000000000000000000000000000000000000000001",
     "0000000000000000000000000000000000000000000000002535EEF1B6CB0C6B", "14565720460640108205"},
    {"AE44158BAE97BA94D0EDA82F8F6D05584EF8AA38922766581E27A1C08A6A63EC",
     "8C38FB2918F135D25F557203301850C5A38FD547923A736994E3BF911A61DBE2",
     "0B9801131FE84EB2CE40B4158794325C2C9E5B0DA5A8B2432F736F8509D31A58", true,
     "0000000000000000000000000000000000000000000000000000000000000001",
     "220B1A6295A684C27198362C5F54B492AB68D4F0FFECF2EE8943E22F7008880A",
     "78822729956385907419126558890652942806026934957157879605420108485855013397484"},
    {"0000000000000000000000000000000000000008907A70C31012F037B64CE422",
     "00000000000000000000000000000000000000000000000000000000279DDA6C",
     "00000000000000000000000000000001534A90EA16C16C30B77D4CA7798F3258", false,
     "00000000000000000000000000000000000000000000003757A72910C064CEB7",
     "000000000000000000000000000000000000000000000000000000000C82D8EE", "678539162981700803353920726050"},
};

TEST(MathArith, AgreesWithBigIntegerOracle)
{
    for (const auto &c : kArith) {
        uint256_t a = fromHex(c.a), b = fromHex(c.b), p, q, r;
        // MULT_256_256 returns nonzero on overflow, and p holds the low 256 bits either way.
        EXPECT_EQ(MULT_256_256(a, b, &p) != 0, c.overflow) << c.a;
        EXPECT_TRUE(EQUAL_256(p, fromHex(c.product))) << c.a;
        ASSERT_EQ(DIV_256(a, b, &q, &r), 0);
        EXPECT_TRUE(EQUAL_256(q, fromHex(c.quot))) << c.a;
        EXPECT_TRUE(EQUAL_256(r, fromHex(c.rem))) << c.a;
        EXPECT_EQ(text256(a), c.decimal);
        // Scanning the decimal text back must give a again.
        EXPECT_TRUE(EQUAL_256(qel_uint256_scan_uninteger(c.decimal), a)) << c.decimal;
    }
    SdkLogCapture log;
    uint256_t q = uint256_1;
    // Division by zero returns -1 and leaves q untouched; it was preset to 1 to detect any write.
    // The remainder pointer may be null.
    EXPECT_EQ(DIV_256(uint256_max, uint256_0, &q, nullptr), -1);
    EXPECT_TRUE(EQUAL_256(q, uint256_1));
    auto lines = sdkTakeLog(log, "qel_math_ops");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "An error occurred when trying to divide by 0."));

    uint256_t s;
    // A shift by 255 leaves only the top bit of hi.hi.
    LEFT_SHIFT_256(uint256_1, &s, 255);
    EXPECT_EQ(s.hi.hi, 0x8000000000000000ULL);
    // The multiplier has a 1 followed by 17 hex zeros, which is two to the 68th, so shifting by 68
    // must equal the low 256 bits of that product.
    LEFT_SHIFT_256(fromHex(kArith[0].a), &s, 68);
    uint256_t expect;
    MULT_256_256(fromHex(kArith[0].a), fromHex("0000000000000000000000000000000000000000000000100000000000000000"),
                 &expect);
    EXPECT_TRUE(EQUAL_256(s, expect));
    // SUM_256_256 returns true on overflow and wraps the maximum plus one to zero.
    EXPECT_TRUE(SUM_256_256(uint256_max, uint256_1, &s));
    EXPECT_TRUE(IS_ZERO_256(s));
}

TEST(MathText, RoundTripsOfRandomValues)
{
    std::mt19937_64 rng(42);
    for (int i = 0; i < 2000; i++) {
        // Braces fill hi.hi, hi.lo, lo.hi, lo.lo in that order. Each step below moves the words
        // down one place and zeroes the top. Example: shift 130 gives two steps, so the value fits
        // in 128 bits.
        uint256_t v = {{rng(), rng()}, {rng(), rng()}};
        int shift = static_cast<int>(rng() % 256);
        // Spread the magnitudes so short and long texts both occur.
        for (int k = 0; k < shift / 64; k++)
            v = {{0, v.hi.hi}, {v.hi.lo, v.lo.hi}};
        char *frac = nullptr;
        std::string integer = qel_uint256_to_char(v, &frac);
        std::string fixed = frac;
        ASSERT_TRUE(EQUAL_256(qel_uint256_scan_uninteger(integer.c_str()), v)) << integer;
        ASSERT_TRUE(EQUAL_256(qel_uint256_scan_decimal(fixed.c_str()), v)) << fixed;
        // Only values that fit in 128 bits are also checked through the 128-bit functions.
        if (IS_ZERO_128(v.hi)) {
            EXPECT_EQ(text128(v.lo), integer);
            char *t = qel_uint128_decimal_to_char(v.lo);
            EXPECT_TRUE(EQUAL_128(qel_uint128_scan_decimal(t), v.lo)) << t;
            free(t);
        }
    }
}

TEST(MathText, PerThreadBuffers)
{
    char *mine = qel_uint256_to_char(GET_256_FROM_64(11), nullptr);
    std::string other;
    // If the buffers were shared, the other thread's "22" would overwrite the text mine points at.
    std::thread t([&] { other = qel_uint256_to_char(GET_256_FROM_64(22), nullptr); });
    t.join();
    EXPECT_STREQ(mine, "11");
    EXPECT_EQ(other, "22");
}

// A plain model of the integer scanner's rules with Python's integers: any text scans to
// zero or to exactly the model's value.
TEST(MathText, ScannerAgreesWithPythonModel)
{
    if (!sdkHavePython())
        GTEST_SKIP() << "python3 is not available";
    // The script copies the scanner's rules: no exponent means fewer than 79 characters; with an
    // exponent, fewer than 84 characters, a point before the mark, a nonzero exponent of at most
    // 78 that covers the fraction, and at most 78 digits in total. Its strtol skips leading
    // spaces, reads a sign and clamps to 64 bits. Each input arrives hex-encoded on its own line,
    // so spaces and odd characters survive the trip.
    const char *model = R"(import sys
def strtol(s):
    s = s.lstrip(" \t\n\v\f\r"); sign = 1
    if s[:1] in ("+", "-"):
        sign = -1 if s[0] == "-" else 1; s = s[1:]
    n = 0
    for c in s:
        if not c.isdigit(): break
        n = n * 10 + int(c)
    return max(min(sign * n, 2**63 - 1), -2**63)
def scan(t):
    mark = t.find("e")
    if mark < 0: mark = t.find("E")
    if mark < 0:
        if len(t) >= 79: return 0
        digits = t
    else:
        if len(t) >= 84: return 0
        e = t[mark + 1:]
        if e.startswith("+"): e = e[1:]
        exp = strtol(e)
        if exp == 0: return 0
        dot = t.find(".", 0, mark)
        if dot < 0: return 0
        n, f = dot, mark - dot - 1
        if n > 77 or n + f > 81 or f > exp or exp > 78 or n + exp > 78: return 0
        digits = t[:n] + t[dot + 1:mark] + "0" * (exp - f)
    if digits == "" or any(c not in "0123456789" for c in digits): return 0
    v = int(digits)
    return v if v < 2**256 else 0
for line in open(sys.argv[1]):
    print(scan(bytes.fromhex(line.strip()).decode()))
)";
    std::mt19937 rng(29);
    // Digits dominate the alphabet, with points, e, E, signs, a space and x mixed in.
    const std::string alphabet = "0123456789012345678901234567890123456789..eE+- x";
    std::vector<std::string> inputs;
    for (int i = 0; i < 3000; i++) {
        std::string t;
        // One text in four is 70 to 85 characters long, so both the 79 and 84 length limits are
        // reached.
        size_t len = rng() % 4 == 0 ? 70 + rng() % 16 : rng() % 30;
        for (size_t k = 0; k < len; k++)
            t.push_back(alphabet[rng() % alphabet.size()]);
        if (rng() % 3 == 0) { // well-formed exponent texts, to reach the long paths
            // Exponents up to 89 cross the limit of 78 and reach the long valid paths.
            t = std::to_string(rng() % 1000) + "." + std::to_string(rng() % 1000) + "e" + std::to_string(rng() % 90);
        }
        inputs.push_back(t);
    }
    std::vector<std::string> expect = sdkRunPythonModel(model, inputs);
    ASSERT_EQ(expect.size(), inputs.size());
    int nonzero = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        std::string got = text256(qel_uint256_scan_uninteger(inputs[i].c_str()));
        EXPECT_EQ(got, expect[i]) << "'" << inputs[i] << "'";
        nonzero += got != "0";
    }
    // Requiring over 300 nonzero results keeps the agreement from resting on zeros alone.
    EXPECT_GT(nonzero, 300) << "the inputs must reach valid values too";
}

// Amount texts always use '.', whatever the process locale says.
TEST(MathText, DoubleUnderCommaLocale)
{
    const std::string found = sdkFindCommaLocale();
    if (found.empty())
        GTEST_SKIP() << "no locale with a ',' decimal separator is installed";
    // Copied into a string because the text setlocale returns can be overwritten by the next
    // setlocale call.
    const std::string saved = setlocale(LC_NUMERIC, nullptr);
    setlocale(LC_NUMERIC, found.c_str());
    EXPECT_DOUBLE_EQ(qel_uint256_decimal_to_double(GET_256_FROM_64(1500000000000000000ULL)), 1.5);
    EXPECT_TRUE(EQUAL_256(qel_uint256_scan_decimal("1.5"), GET_256_FROM_64(1500000000000000000ULL)));
    setlocale(LC_NUMERIC, saved.c_str());
}

// Runs every test again with a comma decimal separator in effect.
TEST(SdkCoreCommaLocale, EveryTestAgain) { sdkRunAllUnderCommaLocale(); }

} // namespace
