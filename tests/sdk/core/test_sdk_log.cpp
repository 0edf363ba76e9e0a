/*
 * Tests a logging module that writes stamped lines to a file, can copy them to stderr, reads them
 * back from a given time and cleans an oversized file on a timer. The fixture gives each test its
 * own temporary folder and resets the minimum level and the console copy before and after the
 * test; TearDown also calls qel_common_deinit so that every test starts closed. logToFile opens a
 * fresh file, writes one line through _log_it and closes it. rememberVanishedFile leaves the
 * module holding a path whose folder is gone. The tests cover line shape, filtering, colour,
 * cutting of long text, the open, append and truncate rules, refused names, file mode, seeding,
 * the reader and concurrent writers.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qel_common.h"
#include "sdk_log_capture.h"

namespace {

std::string readFile(const std::string &path)
{
    // A missing file yields an empty string, because nothing can be read through the unopened
    // buffer.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline, and a trailing newline adds no empty last entry. Example:
    // "a\nb\n" gives {"a", "b"}.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A raw string keeps the backslashes for std::regex. It matches a bracketed stamp of two-digit
// fields only.
const char *kStamp = R"(\[\d\d/\d\d/\d\d-\d\d:\d\d:\d\d\])";

class SdkLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An assertion failing in SetUp skips the test body.
        ASSERT_TRUE(m_dir.isValid());
        qel_log_level_set(QEL_LOG_DEBUG);
        // Output mode 0 is accepted with result 0 (see the console test) and is used here as the
        // reset value.
        qel_log_set_external_output(0);
    }
    void TearDown() override
    {
        // Levels and output modes are reset because several tests change them, and later tests
        // must not inherit those settings.
        qel_common_deinit();
        qel_log_level_set(QEL_LOG_DEBUG);
        qel_log_set_external_output(0);
    }
    std::string path(const char *name) const { return m_dir.filePath(name).toStdString(); }

    // Writes one line into a fresh file and returns that file's content.
    std::string logToFile(const char *name, const char *func, const char *tag, unsigned level, const char *msg)
    {
        const std::string file = path(name);
        EXPECT_EQ(qel_common_init("test", file.c_str(), m_dir.path().toUtf8().constData()), 0);
        _log_it(func, 42, tag, static_cast<qel_log_level>(level), "%s", msg);
        qel_common_deinit();
        return readFile(file);
    }

    // Starts the writer on a file whose folder is then removed: the path stays
    // remembered, and every later line retries it in vain.
    std::string rememberVanishedFile(const char *folder, const char *name)
    {
        const QString sub = m_dir.filePath(folder);
        EXPECT_TRUE(QDir().mkpath(sub));
        const std::string file = (sub + "/" + name).toStdString();
        // A null folder is accepted. The following deinit closes the file, but the path stays
        // remembered.
        EXPECT_EQ(qel_common_init("t", file.c_str(), nullptr), 0);
        qel_common_deinit();
        EXPECT_TRUE(QDir(sub).removeRecursively());
        return file;
    }

    QTemporaryDir m_dir;
};

TEST_F(SdkLog, FileLineShapeFollowsLevelTagAndFunction)
{
    struct Case {
        unsigned level;
        const char *func;
        const char *tag;
        const char *expected; // regex after the stamp
    };
    // Expected marks by level: 0 DBG, 1 INF, 2 " * ", 5 WRN, 6 ATT, 7 ERR, 8 " ! ", and "---" for
    // 9 and 15. "[func:42]" follows the tag only when func is not null.
    const Case cases[] = {
        {0, nullptr, "qel_common", R"( \[DBG\] \[qel_common\] hello 1)"},
        {2, nullptr, "qel_common", R"( \[ \* \] \[qel_common\] hello 1)"},
        {5, "qel_serialize_multy", "qel_common", R"( \[WRN\] \[qel_common\]\[qel_serialize_multy:42\] hello 1)"},
        {8, nullptr, "x", R"( \[ ! \] \[x\] hello 1)"},
        {9, nullptr, "x", R"( \[---\] \[x\] hello 1)"},
        {15, "f", "x", R"( \[---\] \[x\]\[f:42\] hello 1)"},
        {1, nullptr, "", R"( \[INF\] \[\] hello 1)"},
        {7, nullptr, "QelCmdConnect:87", R"( \[ERR\] \[QelCmdConnect:87\] hello 1)"},
        // a "%" in the tag or function is written as it stands, never read as a conversion
        {6, "f%n", "a%sb", R"( \[ATT\] \[a%sb\]\[f%n:42\] hello 1)"},
    };
    int i = 0;
    for (const auto &c : cases) {
        // A separate file per case means each file holds exactly the one line.
        const std::string name = "shape" + std::to_string(i++) + ".log";
        const std::string content = logToFile(name.c_str(), c.func, c.tag, c.level, "hello 1");
        // The ^ and \n$ anchors demand that the file holds that single line and nothing else.
        const std::regex re(std::string("^") + kStamp + c.expected + "\n$");
        EXPECT_TRUE(std::regex_match(content, re)) << "level " << c.level << " wrote: " << content;
    }
}

TEST_F(SdkLog, DropsLevelsBelowMinimumAbove15AndNullTag)
{
    SdkLogCapture capture;
    qel_log_level_set(QEL_LOG_WARNING);
    // With the minimum at WARNING, levels 0 to 4 and level 16 must be dropped, leaving 5 through
    // 15.
    for (unsigned level = 0; level <= 16; level++)
        _log_it(nullptr, 0, "lvl", static_cast<qel_log_level>(level), "level %u", level);
    // A null tag is dropped even at CRITICAL, and so is a level cast from -1.
    _log_it(nullptr, 0, nullptr, QEL_LOG_CRITICAL, "no tag");
    _log_it(nullptr, 0, "neg", static_cast<qel_log_level>(-1), "negative");

    std::vector<unsigned> written;
    for (const auto &e : capture.entries())
        written.push_back(static_cast<unsigned>(e.level));
    EXPECT_EQ(written, (std::vector<unsigned>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(qel_log_level_get(), QEL_LOG_WARNING);
}

TEST_F(SdkLog, ConsoleCopyCarriesColourExceptForUnnamedLevels)
{
    struct Case {
        unsigned level;
        const char *prefix;
    };
    const Case cases[] = {
        {0, "\x1b[0;37;40m["}, {5, "\x1b[1;35;40m["}, {8, "\x1b[1;37;41m["}, {9, "["}, {15, "["},
    };
    // Mode 2 turns on the stderr copy and returns 0.
    ASSERT_EQ(qel_log_set_external_output(2), 0);
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        _log_it(nullptr, 0, "con", static_cast<qel_log_level>(c.level), "to console %d", 3);
        fflush(stderr);
        const std::string out = testing::internal::GetCapturedStderr();
        // rfind with position 0 tests for a prefix. Levels 9 and 15 must start directly with "["
        // and carry no escape sequence.
        EXPECT_EQ(out.rfind(c.prefix, 0), 0u) << "level " << c.level << ": " << out;
        EXPECT_NE(out.find("[con] to console 3\n"), std::string::npos) << out;
    }
    EXPECT_EQ(qel_log_set_external_output(0), 0);
    // An unsupported mode comes back as the result instead of 0.
    EXPECT_EQ(qel_log_set_external_output(7), 7);
}

TEST_F(SdkLog, LongFormatIsCutButLongArgumentIsWrittenWhole)
{
    const std::string file = path("long.log");
    ASSERT_EQ(qel_common_init("t", file.c_str(), nullptr), 0);
    const std::string big(5000, 'm');
    // The 5000-character text is used as the format itself. The trailing 0 argument is never read
    // because the text has no conversion.
    _log_it(nullptr, 0, "t", QEL_LOG_WARNING, big.c_str(), 0);
    _log_it(nullptr, 0, "t", QEL_LOG_WARNING, "%s", big.c_str());
    _log_it(nullptr, 0, "t", QEL_LOG_NOTICE, "%s", "after");
    qel_common_deinit();

    const auto lines = splitLines(readFile(file));
    ASSERT_EQ(lines.size(), 3u);
    // 4091 characters are kept of the coloured text; the file copy starts behind the
    // 10-byte colour sequence
    EXPECT_EQ(lines[0].size(), 4081u + 3u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 4), "m...");
    // Text that arrives through %s is not cut: the whole 5000 characters appear.
    EXPECT_NE(lines[1].find(big), std::string::npos);
    EXPECT_NE(lines[2].find("[t] after"), std::string::npos);
}

TEST_F(SdkLog, CutNeverLeavesHalfAConversion)
{
    // slide a "%d" across the cut: the writer must never hand vfprintf a broken conversion
    const std::string file = path("cut.log");
    ASSERT_EQ(qel_common_init("t", file.c_str(), nullptr), 0);
    // Each format is at least 4237 characters long, more than the 4084 kept, so every line is cut.
    // Sliding the %d across 31 positions puts it before, across and after the cut.
    for (int k = 4035; k <= 4065; k++) {
        std::string fmt(static_cast<size_t>(k), 'x');
        fmt += "%d";
        fmt += std::string(200, 'y');
        _log_it(nullptr, 0, "t", QEL_LOG_WARNING, fmt.c_str(), 7);
    }
    qel_common_deinit();
    const auto lines = splitLines(readFile(file));
    ASSERT_EQ(lines.size(), 31u);
    int whole = 0;
    for (const auto &line : lines) {
        // No '%' left means each conversion was either expanded or dropped whole.
        EXPECT_EQ(line.find('%'), std::string::npos) << line.substr(line.size() - 10);
        EXPECT_EQ(line.substr(line.size() - 3), "...");
        EXPECT_LE(line.size(), 4081u + 3u);
        if (line.find("x7y") != std::string::npos)
            whole++;
    }
    // "x7y" marks lines where %d fell before the cut and was expanded. Expecting some but not all
    // shows that both sides of the cut were reached.
    EXPECT_GT(whole, 0);
    EXPECT_LT(whole, 31);
}

TEST_F(SdkLog, DeinitThenInitAppendsWhileInitTwiceTruncates)
{
    const std::string a = path("a.log"), b = path("b.log");
    {
        // The old line shows whether a later start appends to the file or empties it.
        std::ofstream(b) << "old line\n";
    }
    ASSERT_EQ(qel_common_init("t", b.c_str(), nullptr), 0);
    _log_it(nullptr, 0, "t", QEL_LOG_INFO, "first");
    qel_common_deinit();
    EXPECT_EQ(splitLines(readFile(b)).size(), 2u) << "deinit then init appends";

    ASSERT_EQ(qel_common_init("t", a.c_str(), nullptr), 0);
    _log_it(nullptr, 0, "t", QEL_LOG_INFO, "in a");
    // Starting again while a.log is still open switches to b.log and empties it, so "old line" and
    // "first" are both gone.
    ASSERT_EQ(qel_common_init("t", b.c_str(), nullptr), 0);
    _log_it(nullptr, 0, "t", QEL_LOG_INFO, "in b");
    qel_common_deinit();
    const auto lines = splitLines(readFile(b));
    ASSERT_EQ(lines.size(), 1u) << "init while open truncates the file it moves to";
    EXPECT_NE(lines[0].find("in b"), std::string::npos);
    // The getter returns the path the module remembers.
    EXPECT_STREQ(qel_log_get_file_path(), b.c_str());
    EXPECT_EQ(qel_common_deinit(), 0) << "nothing open";
    // Null and empty paths both succeed and leave the remembered path as it was.
    EXPECT_EQ(qel_common_init("t", nullptr, nullptr), 0);
    EXPECT_EQ(qel_common_init("t", "", nullptr), 0);
    EXPECT_STREQ(qel_log_get_file_path(), b.c_str()) << "an empty path remembers nothing";
}

TEST_F(SdkLog, UnopenablePathFailsAndRetriesReopenRememberedFile)
{
    const std::string missing = path("no/such/dir/x.log");
    testing::internal::CaptureStderr();
    // Failure returns -1 and writes one message, with a trailing space before the newline.
    EXPECT_EQ(qel_common_init("t", missing.c_str(), nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open log file " + missing + " \n");
    // A path that fails to open is not remembered.
    EXPECT_STRNE(qel_log_get_file_path(), missing.c_str());

    // a remembered file whose folder vanished is reopened once the folder is back
    const QString sub = m_dir.filePath("sub");
    ASSERT_TRUE(QDir().mkpath(sub));
    const std::string file = (sub + "/day.log").toStdString();
    ASSERT_EQ(qel_common_init("t", file.c_str(), sub.toUtf8().constData()), 0);
    qel_common_deinit();
    ASSERT_TRUE(QDir(sub).removeRecursively());

    testing::internal::CaptureStderr();
    _log_it(nullptr, 0, "t", QEL_LOG_INFO, "lost 1");
    _log_it(nullptr, 0, "t", QEL_LOG_INFO, "lost 2");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open log file " + file + " \n")
        << "a failing path is reported once, not on every line";

    ASSERT_TRUE(QDir().mkpath(sub));
    // Once the folder exists again, the next line recreates the file. A single line shows the two
    // lost lines were not kept back.
    _log_it(nullptr, 0, "t", QEL_LOG_INFO, "back %d", 1);
    const auto lines = splitLines(readFile(file));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[t] back 1"), std::string::npos);
}

// The log folder is shared by all users: a link, a FIFO, a second name of another file or
// a file of another user planted under the log name is never written, emptied or read.
TEST_F(SdkLog, PlantedNamesInTheLogFolderAreRefused)
{
    const std::string target = path("victim");
    {
        std::ofstream(target) << "precious\n";
    }
    const std::string link = path("link.log"), hard = path("hard.log"), fifo = path("fifo.log"),
                      foreign = path("foreign.log");
    // Plants a symbolic link, a second hard link and a FIFO under log names, all in the shared
    // folder.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> planted{link, hard, fifo};
    // Only root can hand a file to other user and group ids, so the foreign-owner case runs only
    // when root.
    if (geteuid() == 0) {
        std::ofstream(foreign) << "theirs\n";
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        planted.push_back(foreign);
    }
    const std::string good = path("good.log");
    for (const std::string &name : planted) {
        // Each planted name is tried from the closed state and again while good.log is open,
        // because switching files takes a different path.
        for (bool moving : {false, true}) {
            // Moving from an open file to the planted name would empty it.
            if (moving) {
                ASSERT_EQ(qel_common_init("t", good.c_str(), nullptr), 0);
            }
            testing::internal::CaptureStderr();
            EXPECT_EQ(qel_common_init("t", name.c_str(), nullptr), -1) << name;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open log file " + name + " \n");
            // A line after the refusal must not reach the victim through any planted name.
            _log_it(nullptr, 0, "t", QEL_LOG_INFO, "must not land");
            qel_common_deinit();
        }
    }
    // The victim's unchanged content proves that no planted name was written to or emptied.
    EXPECT_EQ(readFile(target), "precious\n");

    // The reader refuses a name replaced after the file was opened.
    ASSERT_EQ(qel_common_init("t", good.c_str(), nullptr), 0);
    qel_common_deinit();
    {
        // A stamped line in the victim would be found by the reader if it followed the link that
        // replaces good.log.
        std::ofstream(target) << "[06/01/24-14:03:07] [INF] [x] secret\n";
    }
    ASSERT_EQ(std::remove(good.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), good.c_str()), 0);
    // A start of 0 with count 0 asks for every entry (see the reader test), so null here shows the
    // replaced name is refused.
    EXPECT_EQ(qel_log_get_item(0, 0), nullptr);
}

TEST_F(SdkLog, NewLogFileIsPrivateToItsUser)
{
    // Umask 022 alone would allow 0644, so a result of 0600 shows the module restricts the mode
    // itself. The saved umask is restored right after the start.
    const mode_t saved = umask(022);
    const std::string file = path("private.log");
    ASSERT_EQ(qel_common_init("t", file.c_str(), nullptr), 0);
    umask(saved);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SdkLog, SettersAndAppName)
{
    EXPECT_STREQ(qel_get_appname(), "qel");
    // The setter returns the stored text, which the getter then returns as the same pointer.
    const char *stored = qel_set_appname("ostrel");
    EXPECT_STREQ(stored, "ostrel");
    EXPECT_EQ(stored, qel_get_appname());

    qel_set_log_tag_width(12);
    EXPECT_EQ(qel_get_log_tag_width(), 12u);
    testing::internal::CaptureStderr();
    // A width of 100 is refused with a message that has no newline, and the width stays 12.
    qel_set_log_tag_width(100);
    fflush(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't set width 100");
    EXPECT_EQ(qel_get_log_tag_width(), 12u);
}

// The generator is seeded once: neither a later start nor a line that retries an
// unopenable remembered file may restart the sequences of random texts and shuffles.
TEST_F(SdkLog, StartResetsTagWidthAndSeedsGeneratorOnce)
{
    const std::string file = rememberVanishedFile("gone", "seed.log");
    // Records the first three numbers after seed 7, then reseeds with 7. Any srand call inside the
    // later start, retry or failed start would shift the sequence.
    std::srand(7);
    const int expected[3] = {std::rand(), std::rand(), std::rand()};
    qel_set_log_tag_width(12);
    std::srand(7);
    testing::internal::CaptureStderr();
    // A start with a null path still counts as a start and resets the tag width, which is checked
    // at the end.
    EXPECT_EQ(qel_common_init("t", nullptr, nullptr), 0);
    const int first = std::rand();
    _log_it(nullptr, 0, "t", QEL_LOG_INFO, "retries the remembered file");
    const int second = std::rand();
    EXPECT_EQ(qel_common_init("t", file.c_str(), nullptr), -1);
    const int third = std::rand();
    // Discards the stderr messages from the failed reopen attempts.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, expected[0]);
    EXPECT_EQ(second, expected[1]);
    EXPECT_EQ(third, expected[2]);
    EXPECT_EQ(qel_get_log_tag_width(), 0u) << "a start resets the recorded width";
}

time_t localTime(int year, int mon, int day, int h, int m, int s)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    // -1 lets mktime work out daylight saving, so the result matches the writer's local-time
    // stamps.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST_F(SdkLog, ReaderReturnsLinesFromStartTime)
{
    const std::string file = path("read.log");
    // The line is far longer than the writer's cut, so the reader must return lines longer than
    // anything it writes itself.
    const std::string longLine = "[06/01/24-14:03:09] [INF] [x] " + std::string(40000, 'L');
    {
        std::ofstream out(file, std::ios::binary);
        // The file starts with text that has no stamp, holds a continuation line without a stamp
        // and ends with a stamp that has a four-digit year.
        out << "garbage before\n"
            << "[06/01/24-14:03:07] [INF] [x] one\n"
            << "[06/01/24-14:03:08] [INF] [x] two\n"
            << "continuation of two\n"
            << longLine << "\n"
            << "[06/01/2024-14:03:10] [INF] [x] four-digit year\n";
    }
    ASSERT_EQ(qel_common_init("t", file.c_str(), nullptr), 0);

    struct Case {
        time_t start;
        int count;
        std::string expected;
    };
    // Entries are joined by "\n" with no final newline, and a continuation stays with its entry.
    // Count 0 means every entry from the start time; a count above what remains returns what
    // exists; a start before every stamp begins at the first entry.
    const Case cases[] = {
        {localTime(2024, 6, 1, 14, 3, 8), 2, "[06/01/24-14:03:08] [INF] [x] two\ncontinuation of two"},
        {localTime(2024, 6, 1, 14, 3, 7), 1, "[06/01/24-14:03:07] [INF] [x] one"},
        {localTime(2024, 6, 1, 14, 3, 9), 1, longLine},
        {localTime(2024, 6, 1, 14, 3, 9), 0, longLine + "\n[06/01/2024-14:03:10] [INF] [x] four-digit year"},
        {localTime(2024, 6, 1, 14, 3, 10), 5, "[06/01/2024-14:03:10] [INF] [x] four-digit year"},
        {localTime(2020, 1, 1, 0, 0, 0), 1, "[06/01/24-14:03:07] [INF] [x] one"},
    };
    for (const auto &c : cases) {
        char *got = qel_log_get_item(c.start, c.count);
        ASSERT_NE(got, nullptr) << c.expected.substr(0, 40);
        EXPECT_EQ(std::string(got), c.expected) << "count " << c.count;
        free(got);
    }
    // A start after the last stamp finds nothing and returns null.
    EXPECT_EQ(qel_log_get_item(localTime(2024, 6, 1, 14, 3, 11), 1), nullptr);
}

// Runs the cleaner every 10 ms until it logs text. The limit outlives the timer, whose
// last tick may still be running when it is deleted.
bool cleanerLogs(uint32_t limit, const std::string &text)
{
    // Static storage keeps the limit's address valid for a tick that runs after the timer is
    // deleted. Assigning on each call sets the current limit.
    static uint32_t s_limit;
    s_limit = limit;
    SdkLogCapture capture;
    const qel_interval_timer_t timer = qel_common_enable_cleaner_log(10, &s_limit);
    // Without a timer there is nothing to wait for.
    if (!timer)
        return false;
    const bool seen = capture.waitFor(text);
    qel_interval_timer_delete(timer);
    return seen;
}

TEST_F(SdkLog, CleanerStartsOversizedFileAfresh)
{
    const std::string file = path("clean.log");
    ASSERT_EQ(qel_common_init("t", file.c_str(), nullptr), 0);
    // A single line of 1100 KiB makes the file oversized for the cleaner.
    const std::string big(1100 * 1024, 'b');
    _log_it(nullptr, 0, "t", QEL_LOG_INFO, "%s", big.c_str());

    ASSERT_TRUE(cleanerLogs(0, "log file overwritten."));

    const std::string after = readFile(file);
    EXPECT_NE(after.find("[ * ] [qel_common] log file overwritten.\n"), std::string::npos);
    EXPECT_EQ(after.find("bbbb"), std::string::npos) << "the oversized content is gone";
    // Only a few module lines remain after the restart. No ".old" file exists, so the content was
    // dropped rather than renamed.
    EXPECT_LT(after.size(), 4096u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file + ".old")));
}

TEST_F(SdkLog, CleanerWithoutFileReportsUnknownSize)
{
    // remember a file whose folder is then removed, so no line can reopen it
    rememberVanishedFile("gone", "x.log");
    // Captures the reopen failure message so it does not clutter the test output.
    testing::internal::CaptureStderr(); // the writer's failed reopen
    EXPECT_TRUE(cleanerLogs(1, "The size of the log file could not be determined; cleaning is impossible."));
    testing::internal::GetCapturedStderr();
}

TEST_F(SdkLog, ConcurrentWritersKeepLinesWholeAcrossDayChange)
{
    const std::string file = path("mt.log");
    ASSERT_EQ(qel_common_init("t", file.c_str(), nullptr), 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    // Four threads write until told to stop while the main thread reopens the file underneath
    // them.
    for (int t = 0; t < 4; t++)
        writers.emplace_back([&stop, t] {
            for (int i = 0; !stop.load(); i++)
                _log_it(nullptr, 0, "mt", QEL_LOG_INFO, "thread %d line %d %s", t, i, "payload-payload-payload");
        });
    // the module's own lines (timer creation, the cleaner's reports, late ticks of an
    // earlier timer) may land between the writers' lines
    static uint32_t limit = 0;
    // Static storage for the same reason as in cleanerLogs: the timer reads the limit through this
    // pointer.
    qel_interval_timer_t cleaner = qel_common_enable_cleaner_log(10, &limit);
    // 200 close and reopen cycles race with the writers. Each reopen after a deinit appends, so
    // earlier lines stay in the file.
    for (int i = 0; i < 200; i++) {
        qel_common_deinit();
        qel_common_init("t", file.c_str(), nullptr);
    }
    stop = true;
    for (auto &w : writers)
        w.join();
    qel_interval_timer_delete(cleaner);
    qel_common_deinit();

    // Each line must be either a whole writer line or a module line. A torn or merged line fails
    // the full-line match.
    const std::regex re(
        std::string("^") + kStamp +
        R"(( \[INF\] \[mt\] thread \d line \d+ payload-payload-payload| \[.{3}\] \[qel_common\] [^\n]+)$)");
    const auto lines = splitLines(readFile(file));
    EXPECT_FALSE(lines.empty());
    for (const auto &line : lines)
        ASSERT_TRUE(std::regex_match(line, re)) << line;
}

} // namespace
