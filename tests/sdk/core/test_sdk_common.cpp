/*
 * Checks the general helpers of the SDK common layer: serializing and deserializing several pieces
 * against a declared total, hex dumps and hex conversion, number and node-address parsing,
 * per-thread text buffers, error texts, random strings, shell output capture, the select breaker,
 * vector I/O and interval timers. Log expectations use an SdkLogCapture opened in a narrow scope,
 * so it records only the calls made while it lives; it registers itself as the log observer on
 * construction and clears the observer on destruction. The timer tests call
 * qel_interval_timer_init before creating timers and qel_interval_timer_deinit when done.
 */
#include <gtest/gtest.h>

#include <sys/select.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qel_common.h"
#include "sdk_log_capture.h"

namespace {

TEST(SdkCommon, SerializeCopiesPiecesInOrderAndReportsTotals)
{
    const uint8_t a[3] = {1, 2, 3}, b[5] = {4, 5, 6, 7, 8};
    {
        SdkLogCapture capture;
        // The count argument counts pointer and size arguments together, so two pieces need 4. A
        // null destination makes the call allocate the buffer, which the caller frees.
        uint8_t *out = qel_serialize_multy(nullptr, 8, 4, a, uint64_t(3), b, uint64_t(5));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_TRUE(capture.lines().empty());
        free(out);
    }
    {
        SdkLogCapture capture;
        // A declared total of 9 exceeds the pieces' 8 bytes. The buffer is still returned, its
        // spare last byte is zero, and a warning names both sizes.
        uint8_t *out = qel_serialize_multy(nullptr, 9, 4, a, uint64_t(3), b, uint64_t(5));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out[8], 0);
        EXPECT_TRUE(capture.contains("[WRN] [qel_common] Error size in the object serialize. 8 != 9"));
        free(out);
    }
    {
        // a total smaller than the pieces: the piece that does not fit is never written
        SdkLogCapture capture;
        uint8_t buf[8] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
        // With a total of 6, the 3-byte piece fits, but adding the 5-byte piece would reach 8.
        // That piece is skipped, and the 0xEE canary shows it.
        EXPECT_EQ(qel_serialize_multy(buf, 6, 4, a, uint64_t(3), b, uint64_t(5)), buf);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), (std::vector<uint8_t>{1, 2, 3, 0xee, 0xee, 0xee, 0xee, 0xee}));
        EXPECT_TRUE(capture.contains("Error size in the object serialize. 8 != 6"));
    }
    SdkLogCapture capture;
    // A zero total and an odd count (3) are each refused with null, and each logs a line carrying
    // the function name and "Sanity check error".
    EXPECT_EQ(qel_serialize_multy(nullptr, 0, 2, a, uint64_t(3)), nullptr);
    EXPECT_EQ(qel_serialize_multy(nullptr, 3, 3, a, uint64_t(3)), nullptr);
    EXPECT_EQ(capture.count("[qel_common][qel_serialize_multy:"), 2u);
    EXPECT_EQ(capture.count("] Sanity check error"), 2u);
}

TEST(SdkCommon, DeserializeStopsAtPieceBeyondTotal)
{
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t a[3] = {}, b[5] = {};
    {
        SdkLogCapture capture;
        // Deserializing returns 0 when the pieces match the total.
        EXPECT_EQ(qel_deserialize_multy(data, 8, 4, a, uint64_t(3), b, uint64_t(5)), 0);
        EXPECT_EQ(b[4], 8);
        EXPECT_TRUE(capture.lines().empty());
    }
    {
        SdkLogCapture capture;
        uint8_t a2[3] = {}, b2[5] = {};
        // The second piece would end at byte 8, past the total of 6. The call returns -2 after
        // filling only a2, leaving b2 zero.
        EXPECT_EQ(qel_deserialize_multy(data, 6, 4, a2, uint64_t(3), b2, uint64_t(5)), -2);
        EXPECT_EQ(a2[2], 3);
        EXPECT_EQ(b2[0], 0);
        EXPECT_TRUE(capture.contains("[ERR] [qel_common] Error size in the object deserialize. 8 > 6"));
    }
    {
        SdkLogCapture capture;
        // Pieces shorter than the total only warn and still return 0.
        EXPECT_EQ(qel_deserialize_multy(data, 8, 2, a, uint64_t(3)), 0);
        EXPECT_TRUE(capture.contains("[WRN] [qel_common] Error size in the object deserialize. 3 != 8"));
    }
    // A zero total and a count that cannot hold a pointer-size pair both return -1.
    EXPECT_EQ(qel_deserialize_multy(data, 0, 2, a, uint64_t(3)), -1);
    EXPECT_EQ(qel_deserialize_multy(data, 8, 1, a), -1);
}

TEST(SdkCommon, DeleteMultyFreesAndRejectsBadCount)
{
    void *p = malloc(4), *q = malloc(8);
    // The macro frees each non-null pointer it is given; the null in the middle is passed over.
    QEL_DELETE_MULTY(p, nullptr, q); // leak checker proves both freed
    SdkLogCapture capture;
    // A count of 0 is refused with the logged message.
    qel_delete_multy(0);
    EXPECT_TRUE(capture.contains("[ERR] [qel_common] Wrong count in QEL_DELETE macros, maybe many args?"));
}

TEST(SdkCommon, HexDumpRowsAreEightyCharacters)
{
    // 17 bytes fill one full row of 16 and one row holding a single byte, so the dump is 2 rows of
    // 80 characters, 160 in all.
    std::vector<uint8_t> data(17);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>('A' + i);
    data[1] = 0x01;
    char *dump = qel_dump_hex(data.data(), data.size());
    ASSERT_NE(dump, nullptr);
    const std::string text(dump);
    free(dump);
    ASSERT_EQ(text.size(), 160u);
    const std::string row0 = text.substr(0, 80), row1 = text.substr(80, 80);
    // Each row has a 10-character head "  +OOOO:  ", then 16 "XX " hex cells up to column 58, then
    // the character column at 61, where the unprintable 0x01 shows as '.', and a line feed at
    // column 79. A short last row pads its hex cells with blanks.
    EXPECT_EQ(row0.substr(0, 10), "  +0000:  ");
    EXPECT_EQ(row0.substr(10, 9), "41 01 43 ");
    EXPECT_EQ(row0.substr(61, 16), "A.CDEFGHIJKLMNOP");
    EXPECT_EQ(row0[79], '\n');
    EXPECT_EQ(row1.substr(0, 16), "  +0010:  51    ");
    EXPECT_EQ(row1.substr(61, 2), "Q ");
    EXPECT_EQ(row1[79], '\n');
    // offsets past four hex digits widen the head but never move the text column
    std::vector<uint8_t> large(0x10010, 'z');
    // 0x10010 bytes make 0x1001 rows. The last row starts at offset 0x10000, whose five digits
    // make the head one character wider.
    char *big = qel_dump_hex(large.data(), large.size());
    ASSERT_NE(big, nullptr);
    const std::string bigText(big);
    free(big);
    ASSERT_EQ(bigText.size(), 0x1001u * 80u);
    const std::string last = bigText.substr(0x1000 * 80, 80);
    EXPECT_EQ(last.substr(0, 11), "  +10000:  ");
    EXPECT_EQ(last.substr(61, 16), std::string(16, 'z'));
    EXPECT_EQ(last[79], '\n');
    // A null buffer or a zero length gives null.
    EXPECT_EQ(qel_dump_hex(nullptr, 4), nullptr);
    EXPECT_EQ(qel_dump_hex(data.data(), 0), nullptr);
}

TEST(SdkCommon, HexConversions)
{
    char hex[8] = {};
    const uint8_t bytes[3] = {0x0a, 0xbc, 0xff};
    // Writes two uppercase digits per byte and returns the byte count, 3.
    EXPECT_EQ(qel_bin2hex(hex, bytes, 3), 3u);
    EXPECT_STREQ(hex, "0ABCFF");
    EXPECT_EQ(qel_bin2hex(nullptr, bytes, 3), 0u);

    struct Case {
        const char *text;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"0aFF", {0x0a, 0xff}}, {"abc", {0x0a, 0xbc}}, {"7", {0x07}}, {"DEADbeef", {0xde, 0xad, 0xbe, 0xef}}};
    for (const auto &c : cases) {
        uint8_t out[8] = {};
        EXPECT_EQ(qel_hex2bin(out, c.text, static_cast<ssize_t>(strlen(c.text))), static_cast<ssize_t>(strlen(c.text)));
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.expected.size()), c.expected) << c.text;
    }
    uint8_t out[2];
    EXPECT_EQ(qel_hex2bin(nullptr, "aa", 2), 0);
    EXPECT_EQ(qel_hex2bin(out, "aa", 0), 0);

    // Returns 0 for hex text, 1 when a checked character is not hex, and -1 for null text or zero
    // length.
    EXPECT_EQ(qel_is_hex_string("09afAF", 6), 0);
    EXPECT_EQ(qel_is_hex_string("09ag", 4), 1);
    EXPECT_EQ(qel_is_hex_string("09ag", 3), 0) << "only length characters are checked";
    // Empty text checked with length 5 still counts as hex.
    EXPECT_EQ(qel_is_hex_string("", 5), 0);
    EXPECT_EQ(qel_is_hex_string(nullptr, 5), -1);
    EXPECT_EQ(qel_is_hex_string("ab", 0), -1);
}

TEST(SdkCommon, NumbersFromTextAndNodeAddresses)
{
    struct Case {
        const char *text;
        bool addressForm;
        uint64_t expected;
    };
    const Case cases[] = {
        {"12345", false, 12345},
        {"0x1F", false, 0x1f},
        {"0XfF", false, 0xff},
        {"18446744073709551615", false, UINT64_MAX},
        {"0x10", true, 0x10},
        {"0001::0002::00AB::FFFF", true, 0x0001000200abffffULL},
        {"12::34", true, 0x0012003400000000ULL},
    };
    for (const auto &c : cases) {
        // The value starts at 1, so a parser that writes nothing shows up as a mismatch.
        uint64_t value = 1;
        if (c.addressForm)
            qel_digit_from_string2(c.text, &value, sizeof(value));
        else
            qel_digit_from_string(c.text, &value, sizeof(value));
        EXPECT_EQ(value, c.expected) << c.text;
    }
    uint8_t wide[12];
    memset(wide, 0xee, sizeof(wide));
    // With a 12-byte target, the value fills the low 8 bytes and the four extra bytes are cleared
    // from their 0xEE canary.
    qel_digit_from_string("258", wide, sizeof(wide));
    uint64_t low;
    memcpy(&low, wide, 8);
    EXPECT_EQ(low, 258u);
    EXPECT_EQ(wide[8] | wide[9] | wide[10] | wide[11], 0) << "all size bytes are cleared";

    // Formats an address as four uppercase 4-digit groups, and parsing that text restores the same
    // 64-bit value.
    EXPECT_STREQ(qel_stream_node_addr_to_str_static(0x0001000200abffffULL), "0001::0002::00AB::FFFF");
    uint64_t back = 0;
    qel_digit_from_string2(qel_stream_node_addr_to_str_static(0xfedcba9876543210ULL), &back, sizeof(back));
    EXPECT_EQ(back, 0xfedcba9876543210ULL);
}

TEST(SdkCommon, ItoaCoversWholeRangeInThreadBuffer)
{
    const std::pair<int64_t, const char *> cases[] = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"}};
    for (const auto &c : cases)
        EXPECT_STREQ(qel_itoa(c.first), c.second);

    const char *mine = qel_itoa(11);
    std::string other;
    std::thread([&other] { other = qel_itoa(22); }).join();
    EXPECT_STREQ(mine, "11") << "another thread has its own buffer";
    EXPECT_EQ(other, "22");
}

TEST(SdkCommon, ErrorTexts)
{
    EXPECT_STREQ(qel_strerror(ENOENT), strerror(ENOENT));
    // Codes with no system text get "Unknown error code N", and N keeps its full 64-bit value.
    EXPECT_STREQ(qel_strerror(99999), "Unknown error code 99999");
    EXPECT_STREQ(qel_strerror(-5000000000LL), "Unknown error code -5000000000");
}

TEST(SdkCommon, RandomTextsUseAlphanumericAlphabet)
{
    char *text = qel_random_string_create_alloc(200);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(strlen(text), 200u);
    for (const char *p = text; *p; p++)
        EXPECT_TRUE(isalnum(static_cast<unsigned char>(*p))) << *p;
    free(text);
    char buf[5] = {'#', '#', '#', '#', '#'};
    // Fills exactly 4 characters from the alphanumeric set. The fifth '#' proves nothing is
    // written beyond them.
    qel_random_string_fill(buf, 4);
    EXPECT_EQ(buf[4], '#') << "no terminator is written";
}

TEST(SdkCommon, ShellCommands)
{
    char *out = nullptr;
    // Only the first output line comes back, without its line feed. The return value is a wait
    // status, decoded below with WIFEXITED and WEXITSTATUS.
    EXPECT_EQ(exec_with_ret(&out, "printf 'first\\nsecond\\n'"), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "first");
    free(out);
    int status = exec_with_ret(nullptr, "exit 3");
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    // Returns all output lines, dropping only the final line feed.
    char *all = exec_with_ret_multistring("printf 'a\\nb\\n'");
    EXPECT_STREQ(all, "a\nb");
    free(all);
    char *lots = exec_with_ret_multistring("yes x | head -c 10000");
    // Output is cut to 4095 characters, even though the command prints 10000.
    EXPECT_EQ(strlen(lots), 4095u);
    free(lots);
}

TEST(SdkCommon, SelectBreakerWakesSelect)
{
    const int fd = get_select_breaker();
    ASSERT_GE(fd, 0);
    // Each call returns the same descriptor.
    EXPECT_EQ(get_select_breaker(), fd) << "created once";
    EXPECT_EQ(send_select_break(), 0);

    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval zero{0, 0};
    // After send_select_break succeeds, a zero-timeout select finds nothing readable on the
    // descriptor.
    EXPECT_EQ(select(fd + 1, &set, nullptr, nullptr, &zero), 0) << "the break byte is read back";
}

TEST(SdkCommon, VectorIoReportsErrno)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char hello[] = "hello";
    iovec out{hello, 5};
    int err = -1;
    // Writing and reading return byte counts and set *err to 0 on success.
    EXPECT_EQ(qel_writev(fds[1], nullptr, &out, 1, &err), 5);
    EXPECT_EQ(err, 0);
    char buf[8] = {};
    iovec in{buf, sizeof(buf)};
    EXPECT_EQ(qel_readv(fds[0], &in, 1, &err), 5);
    EXPECT_STREQ(buf, "hello");
    close(fds[0]);
    close(fds[1]);
    // On a closed descriptor, readv returns -1 and reports EBADF through *err.
    EXPECT_EQ(qel_readv(fds[0], &in, 1, &err), -1);
    EXPECT_EQ(err, EBADF);
}

// The tick count is atomic because timer callbacks run on a thread other than the test's.
struct Counter {
    std::atomic<int> ticks{0};
};

void countTick(void *arg) { static_cast<Counter *>(arg)->ticks++; }

// Polls once per millisecond, up to 5000 times, and returns whether the count reached n.
bool waitTicks(const Counter &c, int n)
{
    for (int i = 0; i < 5000 && c.ticks.load() < n; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return c.ticks.load() >= n;
}

TEST(SdkCommon, IntervalTimersFireUntilDeleted)
{
    qel_interval_timer_init();
    Counter counter;
    SdkLogCapture capture;
    // Creating a timer returns a non-zero handle and logs a debug line.
    qel_interval_timer_t timer = qel_interval_timer_create(5, countTick, &counter);
    ASSERT_NE(timer, 0u);
    EXPECT_TRUE(capture.contains("[DBG] [qel_common] Interval timer "));
    EXPECT_TRUE(waitTicks(counter, 3));

    // Disabling twice returns 0 both times.
    EXPECT_EQ(qel_interval_timer_disable(timer), 0);
    EXPECT_EQ(qel_interval_timer_disable(timer), 0) << "a disabled timer is not deleted twice";
    // Deleting twice, and deleting a handle that never existed, must be harmless. Afterwards,
    // disabling the deleted handle returns -1.
    qel_interval_timer_delete(timer);
    qel_interval_timer_delete(timer);
    qel_interval_timer_delete(123456);
    EXPECT_EQ(qel_interval_timer_disable(timer), -1);

    // handles of two live timers differ and deinit stops all of them
    Counter a, b;
    qel_interval_timer_t ta = qel_interval_timer_create(3, countTick, &a);
    qel_interval_timer_t tb = qel_interval_timer_create(3, countTick, &b);
    EXPECT_NE(ta, tb);
    EXPECT_TRUE(waitTicks(a, 2));
    EXPECT_TRUE(waitTicks(b, 2));
    // Stops the two timers still running.
    qel_interval_timer_deinit();
}

TEST(SdkCommon, DeletingTimerWhileItFiresIsSafe)
{
    qel_interval_timer_init();
    // callbacks already running may still touch their argument: keep them alive
    static Counter counters[20];
    for (int round = 0; round < 20; round++) {
        Counter *counter = &counters[round];
        // A period of 1 makes ticks frequent, so each delete can race a running callback. The
        // killer thread deletes only after seeing the first tick.
        qel_interval_timer_t timer = qel_interval_timer_create(1, countTick, counter);
        ASSERT_NE(timer, 0u);
        std::thread killer([timer, counter] {
            waitTicks(*counter, 1);
            qel_interval_timer_delete(timer);
        });
        killer.join();
        // a notification already dispatched may still look the handle up: it must find
        // nothing rather than a freed record
    }
    qel_interval_timer_deinit();
}

} // namespace
