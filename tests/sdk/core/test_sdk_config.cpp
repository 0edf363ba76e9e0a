// Configuration files: grammar, drop-in order, typed getters and their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qel_config.h"
#include "qel_config_internal.h"
#include "qel_file_utils.h"
#include "sdk_core_test_util.h"

namespace {

// Each test gets a fresh scratch folder, registered with qel_config_init as the configuration
// folder. open() writes t.cfg and reopens it by the bare name "t", closing the previous config
// first. TearDown closes the last config and removes the folder.
class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = sdkMakeScratchDir("qelcfg");
        ASSERT_FALSE(m_dir.empty());
        ASSERT_EQ(qel_config_init(m_dir.c_str()), 0);
    }
    void TearDown() override
    {
        qel_config_close(m_cfg);
        qel_rm_rf(m_dir.c_str());
    }
    // Creates parent folders first, so drop-in paths such as "t.cfg.d/10-a.cfg" can be written
    // directly.
    void write(const std::string &a_rel, const std::string &a_text)
    {
        std::string p = m_dir + "/" + a_rel;
        qel_mkdir_with_parents(p.substr(0, p.rfind('/')).c_str());
        std::ofstream(p) << a_text;
    }
    qel_config_t *open(const std::string &a_text)
    {
        write("t.cfg", a_text);
        qel_config_close(m_cfg);
        m_cfg = qel_config_open("t");
        return m_cfg;
    }
    std::vector<std::string> array(const char *a_section, const char *a_key)
    {
        uint16_t n = 0;
        // The returned strings are copied; when the item is missing, n stays 0 and nothing is
        // read.
        char **a = qel_config_get_array_str(m_cfg, a_section, a_key, &n);
        std::vector<std::string> r;
        for (uint16_t i = 0; i < n; i++)
            r.push_back(a[i]);
        return r;
    }
    // Walks the item table through hh.next in insertion order. Each item name is "section:key".
    std::vector<std::string> names()
    {
        std::vector<std::string> r;
        for (qel_config_item_t *i = m_cfg->items; i; i = static_cast<qel_config_item_t *>(i->hh.next))
            r.push_back(i->name);
        return r;
    }
    std::string m_dir;
    qel_config_t *m_cfg = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(ConfigTest, Grammar)
{
    ASSERT_NE(open("[my-section]\n"
                   "some-key = 42\n"
                   "name = hello world # comment\n"
                   "list = [a, b,\n"
                   "c]\n"
                   "holes = [a,,b]\n"
                   "big = 9223372036854775808\n"
                   "neg = -5\n"
                   "plus = +5\n"
                   "hex = 0x10\n"
                   "real = 1.5\n"
                   "flag = TRUE\n"
                   "off = fAlSe\n"
                   "eq = b=c\r\n"
                   "empty = []\n"
                   "commas = [,]\n"
                   "\n   # only a comment\n"),
              nullptr);
    // Whole numbers that fit a signed 64-bit value get type 'd'. 9223372036854775808 is one past
    // INT64_MAX, so "big" stays a string, as do hex "0x10" and real "1.5".
    EXPECT_EQ(qel_config_get_item_type(m_cfg, "my-section", "some-key"), 'd');
    // Underscores in a lookup match hyphens in the file, for both section and key.
    EXPECT_EQ(_qel_config_get_item_int(m_cfg, "my_section", "some_key", 0), 42);
    EXPECT_EQ(_qel_config_get_item_int(m_cfg, "my-section", "some-key", 0), 42);
    // Blanks are removed from a value, and '#' starts a comment, so "hello world # comment" reads
    // as "helloworld".
    EXPECT_STREQ(qel_config_get_item_str_default(m_cfg, "my-section", "name", nullptr), "helloworld");
    EXPECT_EQ(array("my-section", "list"), (Strings{"a", "b", "c"}));
    // An array may span lines, and empty elements are dropped: "[a,,b]" gives two elements.
    EXPECT_EQ(array("my-section", "holes"), (Strings{"a", "b"}));
    EXPECT_EQ(qel_config_get_item_type(m_cfg, "my-section", "big"), 's');
    EXPECT_EQ(_qel_config_get_item_int(m_cfg, "my-section", "neg", 0), -5);
    EXPECT_EQ(_qel_config_get_item_int(m_cfg, "my-section", "plus", 0), 5);
    EXPECT_EQ(qel_config_get_item_type(m_cfg, "my-section", "hex"), 's');
    EXPECT_EQ(qel_config_get_item_type(m_cfg, "my-section", "real"), 's');
    EXPECT_TRUE(qel_config_get_item_bool_default(m_cfg, "my-section", "flag", false));
    EXPECT_FALSE(qel_config_get_item_bool_default(m_cfg, "my-section", "off", true));
    // Booleans are matched without regard to case and stored as "true" or "false". Only the first
    // '=' splits a line, so "b=c" stays whole, and the "\r" of a CRLF ending is removed.
    EXPECT_STREQ(qel_config_get_item_str_default(m_cfg, "my-section", "flag", nullptr), "true");
    EXPECT_STREQ(qel_config_get_item_str_default(m_cfg, "my-section", "eq", nullptr), "b=c");
    // Arrays with no elements create no item at all.
    EXPECT_EQ(qel_config_get_item_type(m_cfg, "my-section", "empty"), 0);
    EXPECT_EQ(qel_config_get_item_type(m_cfg, "my-section", "commas"), 0);
}

TEST_F(ConfigTest, EdgeLinesAndMessages)
{
    SdkLogCapture log;
    std::string longValue(5000, 'v');
    ASSERT_NE(open("early = 1\n"
                   "[s]\n"
                   "justtext\n"
                   "x = [a]b\n"
                   "[sec]\n"
                   "y = 2]\n"
                   "[a=b]\n"
                   "k = 1\n"
                   "long = " +
                   longValue +
                   "\n"
                   "open = [p, q\n"
                   "r\n"),
              nullptr);
    // "[sec]" inside the open array is its last element, not a header.
    EXPECT_EQ(array("s", "x"), (Strings{"a]b", "[sec"}));
    // A ']' ending a non-array value stays part of the string.
    EXPECT_STREQ(qel_config_get_item_str_default(m_cfg, "s", "y", nullptr), "2]");
    // A section name may contain '='.
    EXPECT_EQ(_qel_config_get_item_int(m_cfg, "a=b", "k", 0), 1);
    // An overlong value is still stored whole; the "too long" line only warns about it.
    EXPECT_EQ(std::string(qel_config_get_item_str_default(m_cfg, "a=b", "long", "")), longValue);
    EXPECT_EQ(qel_config_get_item_type(m_cfg, "a=b", "open"), 0) << "an array open at the end is dropped";
    std::string path = m_dir + "/t.cfg";
    auto lines = sdkTakeLog(log, "qel_config");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "Config \"" + path + "\": line 0 belongs to unknown section. Dump it"));
    EXPECT_TRUE(sdkEndsWith(lines[1], "Config \"" + path + "\": unknown pattern on line 2, dump it"));
    EXPECT_TRUE(sdkEndsWith(lines[2], "Config \"" + path + "\": line 8 is too long, preserving the tail ..."));
    for (auto &l : lines)
        EXPECT_EQ(l.level, 5);
}

TEST_F(ConfigTest, DropInsApplyInNameOrder)
{
    // Only files ending in ".cfg" inside t.cfg.d are read, after the main file, in name order:
    // 05-c, then 10-a, then 20-b. ignored.txt is skipped.
    write("t.cfg.d/20-b.cfg", "[s]\nk =\n");
    write("t.cfg.d/10-a.cfg", "[s]\nk = [x]\nj = 2\n");
    write("t.cfg.d/05-c.cfg", "[s]\nfirst = again\n");
    write("t.cfg.d/ignored.txt", "[s]\nj = 99\n");
    ASSERT_NE(open("[s]\nfirst = 1\nk = 1\nj = 1\nlast = 1\n"), nullptr);
    // The last drop-in sets "k =" with no value, which removes k entirely, even though 10-a had
    // made it an array.
    EXPECT_EQ(qel_config_get_item_type(m_cfg, "s", "k"), 0);
    EXPECT_EQ(_qel_config_get_item_int(m_cfg, "s", "j", 0), 2);
    EXPECT_STREQ(qel_config_get_item_str_default(m_cfg, "s", "first", nullptr), "again");
    // "first" keeps its place from the main file even though 05-c redefined it.
    EXPECT_EQ(names(), (Strings{"s:first", "s:j", "s:last"})) << "a redefined item keeps its place";

    write("t.cfg.d/10-a.cfg", "[s]\nk = [x]\n");
    // With 20-b now empty, k ends as 10-a's one-element array.
    write("t.cfg.d/20-b.cfg", "");
    ASSERT_NE(open("[s]\nk = 1\n"), nullptr);
    EXPECT_EQ(qel_config_get_item_type(m_cfg, "s", "k"), 'a');
    EXPECT_EQ(array("s", "k"), (Strings{"x"}));
}

// Drop-ins apply in byte order, whatever the collation of the process locale says.
TEST_F(ConfigTest, DropInOrderIgnoresCollation)
{
    // 'B' (0x42) sorts before 'a' (0x61) in byte order, so a.cfg applies last and its value wins.
    write("t.cfg.d/B.cfg", "[s]\nk = upper\n");
    write("t.cfg.d/a.cfg", "[s]\nk = lower\n");
    ASSERT_NE(open("[s]\nk = main\n"), nullptr);
    EXPECT_STREQ(qel_config_get_item_str_default(m_cfg, "s", "k", nullptr), "lower");
}

// A configuration folder shorter than 4 characters is compared whole, so a name below it
// is still a path of its own.
TEST_F(ConfigTest, ShortFolderTakesNamesBelowItAsPaths)
{
    write("t.cfg", "[s]\nk = 1\n");
    // "/" is shorter than 4 characters, so the absolute name below it keeps its full path.
    ASSERT_EQ(qel_config_init("/"), 0);
    m_cfg = qel_config_open((m_dir + "/t").c_str());
    ASSERT_NE(m_cfg, nullptr);
    EXPECT_EQ(std::string(m_cfg->name), m_dir + "/t");
    EXPECT_EQ(_qel_config_get_item_int(m_cfg, "s", "k", 0), 1);
}

// Only regular files are read: a FIFO among the drop-ins would block the loader for ever,
// a link to a device would never end. Others are refused with the open error.
TEST_F(ConfigTest, DropInsThatAreNoRegularFilesAreRefused)
{
    write("t.cfg.d/40-ok.cfg", "[s]\nok = 1\n");
    // A FIFO, a link to /dev/null, and a folder all carry a ".cfg" name. Each must be refused,
    // while 40-ok.cfg is still read.
    const std::string fifo = m_dir + "/t.cfg.d/10-fifo.cfg";
    const std::string device = m_dir + "/t.cfg.d/20-device.cfg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
    ASSERT_EQ(qel_mkdir_with_parents((m_dir + "/t.cfg.d/30-folder.cfg").c_str()), 0);
    write("t.cfg", "[s]\nmain = 1\n");

    SdkLogCapture log;
    // Opening runs on another thread, so a loader stuck on the FIFO is caught after 5 seconds
    // instead of hanging the test.
    auto opened = std::async(std::launch::async, [] { return qel_config_open("t"); });
    if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Give the blocked reader its end of file so the test can end.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        ADD_FAILURE() << "the loader blocked on a FIFO";
    }
    m_cfg = opened.get();
    ASSERT_NE(m_cfg, nullptr);
    EXPECT_EQ(_qel_config_get_item_int(m_cfg, "s", "ok", 0), 1) << "the regular drop-in after them is read";
    int refused = 0;
    for (auto &l : sdkTakeLog(log, "qel_config"))
        refused += l.line.find("Can't open config file") != std::string::npos;
    // Exactly one "Can't open config file" line is expected per refused entry: three in all.
    EXPECT_EQ(refused, 3);
}

// A line longer than 1 MiB is dropped with one error line; the lines after it count.
TEST_F(ConfigTest, OverlongLineIsDropped)
{
    SdkLogCapture log;
    const std::string fits(1024 * 1024 - 8, 'v'); // with "fits = " and the line feed: exactly 1 MiB
    // The "huge" line carries 1 MiB of value plus "huge = " and its line feed, so it exceeds the
    // limit and is dropped. The "fits" line is kept.
    ASSERT_NE(open("[s]\nhuge = " + std::string(1024 * 1024, 'v') + "\nfits = " + fits + "\nafter = 2\n"), nullptr);
    EXPECT_EQ(qel_config_get_item_type(m_cfg, "s", "huge"), 0);
    EXPECT_EQ(std::string(qel_config_get_item_str_default(m_cfg, "s", "fits", "")), fits);
    EXPECT_EQ(_qel_config_get_item_int(m_cfg, "s", "after", 0), 2);
    auto lines = sdkTakeLog(log, "qel_config");
    ASSERT_EQ(lines.size(), 2u);
    // Lines are counted from 0: the header is 0, "huge" is 1, "fits" is 2. The drop is logged at
    // level 7, and "fits" still gets the "too long" warning.
    EXPECT_TRUE(sdkEndsWith(lines[0], "\": line 1 is longer than 1048576 bytes, dropped")) << lines[0].line;
    EXPECT_EQ(lines[0].level, 7);
    EXPECT_TRUE(sdkEndsWith(lines[1], "\": line 2 is too long, preserving the tail ...")) << lines[1].line;
}

// The count is 16 bits wide: a larger array is refused rather than cut short.
TEST_F(ConfigTest, ArrayCountMustFitSixteenBits)
{
    for (size_t items : {size_t(65535), size_t(65536)}) {
        std::string list;
        for (size_t i = 0; i < items; i++)
            list += i ? ",a" : "a";
        ASSERT_NE(open("[big]\nlist = [" + list + "]\n"), nullptr);
        SdkLogCapture log;
        // n starts at 7, so the refused case shows that the count is reset to 0.
        uint16_t n = 7;
        char **values = qel_config_get_array_str(m_cfg, "big", "list", &n);
        auto lines = sdkTakeLog(log, "qel_config");
        if (items == 65535) {
            EXPECT_NE(values, nullptr);
            EXPECT_EQ(n, 65535);
            EXPECT_TRUE(lines.empty());
            continue;
        }
        EXPECT_EQ(values, nullptr);
        EXPECT_EQ(n, 0);
        ASSERT_EQ(lines.size(), 1u);
        // A refused array also makes the path-array getter return null.
        EXPECT_TRUE(sdkEndsWith(lines[0], "Array \"list\" in section \"big\" has 65536 items, more than 65535"))
            << lines[0].line;
        EXPECT_EQ(qel_config_get_item_str_path_array(m_cfg, "big", "list", &n), nullptr);
    }
}

TEST_F(ConfigTest, GettersOfWrongTypes)
{
    ASSERT_NE(open("[g]\nb = true\nn = -5\ns = 2.5\nw = word\na = [one, two]\n"), nullptr);
    SdkLogCapture log;
    struct {
        std::function<void()> call;
        std::string message;
        int level;
    } cases[] = {
        {[&] { EXPECT_EQ(qel_config_get_item_bool_default(m_cfg, "g", "n", true), true); },
         "Parameter \"g:n\" 'd' is not bool", 7},
        {[&] { EXPECT_EQ(_qel_config_get_item_int(m_cfg, "g", "w", 3), 3); },
         "Parameter \"g:w\" 's' is not signed integer", 7},
        {[&] { EXPECT_EQ(_qel_config_get_item_uint(m_cfg, "g", "b", 4), 4u); },
         "Parameter \"g:b\" 'b' is not unsigned integer", 7},
        {[&] { EXPECT_EQ(_qel_config_get_item_uint(m_cfg, "g", "n", 4), 4u); },
         "Unsigned parameter \"g:n\" requested, but the value is negative: 18446744073709551611", 5},
        {[&] { EXPECT_EQ(qel_config_get_item_double_default(m_cfg, "g", "a", 1.25), 1.25); },
         "Parameter \"g:a\" 'a' can't be represented as double", 7},
        {[&] { EXPECT_EQ(qel_config_get_array_str(m_cfg, "g", "n", nullptr)[0], std::string("-5")); },
         "Parameter \"g:n\" 'd' is not array", 5},
    };
    for (auto &c : cases) {
        c.call();
        auto lines = sdkTakeLog(log, "qel_config");
        ASSERT_EQ(lines.size(), 1u) << c.message;
        EXPECT_TRUE(sdkEndsWith(lines[0], c.message)) << lines[0].line;
        EXPECT_EQ(lines[0].level, c.level) << c.message;
    }
    // The double getter parses string and integer items. The string getter gives an integer's text
    // and an array's first element.
    EXPECT_EQ(qel_config_get_item_double_default(m_cfg, "g", "s", 0), 2.5);
    EXPECT_EQ(qel_config_get_item_double_default(m_cfg, "g", "n", 0), -5.0);
    EXPECT_STREQ(qel_config_get_item_str_default(m_cfg, "g", "n", nullptr), "-5");
    EXPECT_STREQ(qel_config_get_item_str_default(m_cfg, "g", "a", nullptr), "one");
    // Missing items return the default, or null with n reset to 0, and log nothing.
    EXPECT_STREQ(qel_config_get_item_str_default(m_cfg, "g", "missing", "dflt"), "dflt");
    uint16_t n = 9;
    EXPECT_EQ(qel_config_get_array_str(m_cfg, "g", "missing", &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(sdkTakeLog(log, "qel_config").empty()) << "missing items are silent";
}

TEST_F(ConfigTest, PathsAreMadeAbsolute)
{
    // Relative paths are resolved against the configuration folder and normalized: "sub/../certs"
    // becomes <folder>/certs. Absolute paths lose duplicate and trailing slashes. Each result is
    // allocated and freed by the caller.
    ASSERT_NE(open("[p]\nrel = sub/../certs\nabs = /etc//x/\nlist = [a, /b, ../c]\nnum = 5\n"), nullptr);
    char *p = qel_config_get_item_str_path_default(m_cfg, "p", "rel", nullptr);
    EXPECT_EQ(std::string(p), m_dir + "/certs");
    free(p);
    p = qel_config_get_item_str_path_default(m_cfg, "p", "abs", nullptr);
    EXPECT_STREQ(p, "/etc/x");
    free(p);
    // A default is returned as given, even when it is relative.
    p = qel_config_get_item_str_path_default(m_cfg, "p", "missing", "keep/as/is");
    EXPECT_STREQ(p, "keep/as/is");
    free(p);
    uint16_t n = 0;
    // Each array element is resolved the same way, so "../c" lands in the parent of the folder.
    // The array is released with the matching free call.
    char **arr = qel_config_get_item_str_path_array(m_cfg, "p", "list", &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::string(arr[0]), m_dir + "/a");
    EXPECT_STREQ(arr[1], "/b");
    EXPECT_EQ(std::string(arr[2]), m_dir.substr(0, m_dir.rfind('/')) + "/c");
    qel_config_get_item_str_path_array_free(arr, n);
    // A null count pointer or a missing item gives null.
    EXPECT_EQ(qel_config_get_item_str_path_array(m_cfg, "p", "list", nullptr), nullptr);
    EXPECT_EQ(qel_config_get_item_str_path_array(m_cfg, "p", "missing", &n), nullptr);
}

TEST_F(ConfigTest, OpeningAndDefaults)
{
    SdkLogCapture log;
    // The three opens fail for an empty name, a missing file, and a name longer than the loader
    // accepts. The missing file is reported as the folder plus "absent.cfg", with errno 2.
    EXPECT_EQ(qel_config_open(""), nullptr);
    EXPECT_EQ(qel_config_open("absent"), nullptr);
    EXPECT_EQ(qel_config_open(std::string(1100, 'n').c_str()), nullptr);
    auto lines = sdkTakeLog(log, "qel_config");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "Empty config name!"));
    EXPECT_TRUE(sdkEndsWith(lines[1], "Can't open config file \"" + m_dir + "/absent.cfg\", error 2"));
    EXPECT_TRUE(sdkEndsWith(lines[2], "Too long config name!"));

    // A name inside the configuration folder is a path of its own.
    write("sub/own.cfg", "[o]\nv = 1\n");
    // An absolute name already inside the folder is opened as given, without prefixing the folder
    // again.
    qel_config_t *own = qel_config_open((m_dir + "/sub/own").c_str());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(_qel_config_get_item_int(own, "o", "v", 0), 1);
    qel_config_close(own);

    // Without a configuration every getter gives its default; only uint says so.
    EXPECT_EQ(qel_config_get_item_bool_default(nullptr, "a", "b", true), true);
    EXPECT_EQ(_qel_config_get_item_int(nullptr, "a", "b", 7), 7);
    EXPECT_STREQ(qel_config_get_item_str_default(nullptr, "a", "b", "d"), "d");
    EXPECT_EQ(sdkTakeLog(log, "qel_config").size(), 0u);
    EXPECT_EQ(_qel_config_get_item_uint(nullptr, "a", "b", 8), 8u);
    lines = sdkTakeLog(log, "qel_config");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "Sanity check error"));

    // An empty folder returns -1. A path under a regular file returns -2 and leaves the current
    // folder unchanged. A new nested folder is created and returns 0.
    EXPECT_EQ(qel_config_init(""), -1);
    write("plain", "");
    EXPECT_EQ(qel_config_init((m_dir + "/plain/x").c_str()), -2);
    EXPECT_EQ(std::string(qel_config_path()), m_dir);
    EXPECT_EQ(qel_config_init((m_dir + "/made/here").c_str()), 0);
    EXPECT_EQ(qel_dir_test((m_dir + "/made/here").c_str()), 1);
}

TEST_F(ConfigTest, DebugSwitchDumpsAndReportsMissing)
{
    // "general:debug-config = true", read from the config set as g_config, makes later opens dump
    // every item and makes lookups report missing parameters.
    ASSERT_NE(open("[general]\ndebug-config = true\n[z]\ns = text\nn = 3\nb = false\na = [u, v]\n"), nullptr);
    qel_config_t *saved = g_config;
    // m_cfg is installed as g_config only for these two calls, then the previous value is
    // restored.
    g_config = m_cfg;
    SdkLogCapture log;
    qel_config_t *again = qel_config_open("t");
    ASSERT_NE(again, nullptr);
    qel_config_get_item(again, "z", "nope");
    g_config = saved;
    std::vector<std::string> msgs;
    // Minimum level 0 keeps debug lines. 13 is the length of "[qel_config] ", so each message is
    // compared from just after the tag.
    for (auto &l : sdkTakeLog(log, "qel_config", 0))
        msgs.push_back(l.line.substr(l.line.find("[qel_config] ") + 13));
    auto has = [&](const std::string &m) { return std::find(msgs.begin(), msgs.end(), m) != msgs.end(); };
    EXPECT_TRUE(has(" Config " + m_dir + "/t"));
    EXPECT_TRUE(has(" String param: z:s = text"));
    EXPECT_TRUE(has(" Int param: z:n = 3"));
    // The dump shows booleans as 0 or 1. It prints an array's header on one line and each element
    // on a line of its own.
    EXPECT_TRUE(has(" Bool param: z:b = 0"));
    EXPECT_TRUE(has(" Array param: z:a = "));
    EXPECT_TRUE(has(" u"));
    EXPECT_TRUE(has("Not found param \"z:nope\""));
    qel_config_close(again);
    // Switched off again for the following tests.
    g_config = nullptr;
    qel_config_t *quiet = qel_config_open("t");
    qel_config_close(quiet);
}

TEST_F(ConfigTest, NumbersUnderCommaLocale)
{
    // Parsing "1.5" must give 1.5 even when the process numeric locale uses ','. The previous
    // locale is restored afterwards.
    const std::string found = sdkFindCommaLocale();
    if (found.empty())
        GTEST_SKIP() << "no locale with a ',' decimal separator is installed";
    const std::string saved = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, found.c_str());
    ASSERT_NE(open("[l]\nreal = 1.5\nflag = TRUE\n"), nullptr);
    EXPECT_EQ(qel_config_get_item_double_default(m_cfg, "l", "real", 0), 1.5);
    EXPECT_TRUE(qel_config_get_item_bool_default(m_cfg, "l", "flag", false));
    setlocale(LC_ALL, saved.c_str());
}

// Repeats every test of this program in a child process under a ',' decimal locale.
TEST(SdkCoreCommaLocale, EveryTestAgain) { sdkRunAllUnderCommaLocale(); }

} // namespace
