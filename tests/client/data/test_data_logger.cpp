// The logger: folder and file of the day, message routing with tags and levels,
// removal of old files, the change of file at midnight, the size mode, the log-view
// reader, and a log folder that cannot be made.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <memory>

#include "data_test_access.h"
#include "data_test_support.h"
#include "qeldatalocal.h"
#include "qellogger.h"

namespace {
// Matches the date part of the log file names, in dd-MM-yyyy form.
QString today() { return QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")); }

void makeFile(const QString &path, qint64 size = 1)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_TRUE(file.resize(size));
}

// Backdates both access and modification time by the given number of seconds from now, which makes
// files count as old for the cleanup.
void setAge(const QString &path, qint64 seconds)
{
    const time_t when = time(nullptr) - static_cast<time_t>(seconds);
    const struct utimbuf times = {when, when};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
}

// Returns the permission bits including setuid, setgid and sticky (mask 07777). lstat reports a
// symlink's own mode rather than its target's, and a missing path gives 0.
mode_t modeOf(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Each test points the log root at its own temporary folder. TearDown deletes the logger, removes
// the message handler and deinitialises the common layer, so the next test can start a new logger.
class DataLogger : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { useFreshSettingsStore(); }
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QelLoggerTestAccess::setLogRoot(m_root.path());
    }
    void TearDown() override
    {
        QelLogger::deleteLogger();
        qInstallMessageHandler(nullptr);
        qel_common_deinit();
    }
    void startLogger(TypeLogCleaning mode = TypeLogCleaningDate)
    {
        // The logger becomes the instance on construction and is deleted in TearDown. The debug
        // level lets debug messages through for the routing checks.
        new QelLogger(nullptr, QStringLiteral("CLI"), 10, mode);
        QelLogger::setLogLevel(QEL_LOG_DEBUG);
    }
    QString folder() const { return m_root.path() + QStringLiteral("/ostrel"); }
    QString todaysFile() const { return folder() + QStringLiteral("/OstrelCLI_") + today() + QStringLiteral(".log"); }
    QByteArray logText() const
    {
        QFile file(QelDataLocal::instance()->logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_root;
};

// Folders already under the log folder get mode 01777 (writable by all, with the sticky bit) when
// the logger starts. A symlink planted there must not pass that mode on to its 0700 target.
TEST_F(DataLogger, OpensTheFileOfTheDayInAnOpenFolder)
{
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/sub/deeper")));
    ASSERT_EQ(::chmod(QFile::encodeName(outside.path()).constData(), 0700), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(folder() + QStringLiteral("/planted")).constData()),
              0);

    startLogger();

    EXPECT_EQ(QelLogger::instance() != nullptr, true);
    EXPECT_EQ(modeOf(folder()), 01777u);
    EXPECT_EQ(modeOf(folder() + QStringLiteral("/sub")), 01777u);
    EXPECT_EQ(modeOf(folder() + QStringLiteral("/sub/deeper")), 01777u);
    EXPECT_EQ(modeOf(outside.path()), 0700u) << "a link in the shared folder was followed";
    EXPECT_TRUE(QFile::exists(todaysFile()));
    EXPECT_EQ(QelDataLocal::instance()->logsDir(), folder());
    EXPECT_EQ(QelDataLocal::instance()->logFilePath(), todaysFile());
    EXPECT_EQ(QelLogger::currentLogFilePath(QStringLiteral("Ostrel"), QStringLiteral("CLI")), todaysFile());

    qWarning("routed warning");
    // Builds with message contexts tag the line with this source file.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" \\[WRN\\] \\[(|test_data_logger:\\d+)\\] routed warning\n"))
                    .match(QString::fromUtf8(logText()))
                    .hasMatch())
        << logText().toStdString();
}

// The text of each message is the last word of its expected line. The tag is the source file's
// base name with its last extension cut off ("x.y.z" gives "x.y") and "%" replaced by "_". A null
// file gives an empty tag, and an unknown type is marked " ! ".
TEST_F(DataLogger, TagsAndLevelsFollowTheMessage)
{
    startLogger();
    struct Case {
        QtMsgType type;
        const char *file;
        int line;
        const char *expected;
    };
    const Case cases[] = {
        {QtDebugMsg, nullptr, 0, " [DBG] [] debug-case\n"},
        {QtInfoMsg, "src/FooBar.cpp", 87, " [INF] [FooBar:87] info-case\n"},
        {QtWarningMsg, "a/b/Makefile", 3, " [WRN] [Makefile:3] warning-case\n"},
        {QtCriticalMsg, "x.y.z", 5, " [ERR] [x.y:5] critical-case\n"},
        // A type outside the known ones, still inside the enumeration's range.
        {static_cast<QtMsgType>(6), "50%s.cpp", 1, " [ ! ] [50_s:1] other-case\n"},
    };
    for (const Case &c : cases) {
        const QByteArray text = QByteArray(c.expected).split(' ').last().trimmed();
        QelLogger::writeMessage(c.type, QMessageLogContext(c.file, c.line, nullptr, "default"),
                                QString::fromLatin1(text));
        EXPECT_TRUE(logText().contains(c.expected)) << c.expected;
    }
    // A 300-character source name must be cut down while the message is still written.
    const QString longName = QStringLiteral("d/") + QString(300, QLatin1Char('n')) + QStringLiteral(".cpp");
    QelLogger::writeMessage(QtWarningMsg, QMessageLogContext(longName.toLatin1().constData(), 9, nullptr, "default"),
                            QStringLiteral("long-name"));
    EXPECT_TRUE(logText().contains("long-name")) << "a long source name is cut, never overflows";
    // The format characters and the 6000-character length check that the message is copied as data
    // and not truncated.
    const QString whole = QStringLiteral("%s %n ") + QString(6000, QLatin1Char('w'));
    qWarning().noquote() << whole;
    EXPECT_TRUE(logText().contains(whole.toLatin1())) << "a message is written whole and never read as a format";
}

// Entries of any name older than two days are removed, including non-log and hidden ones, while 47
// hours is kept. Folders survive at any age.
TEST_F(DataLogger, RemovesFilesOlderThanTwoDays)
{
    ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/oldfolder")));
    struct Case {
        const char *name;
        qint64 age;
        bool kept;
    };
    const Case cases[] = {
        {"OstrelCLI_old.log", 3 * 86400, false},
        {"OstrelCLI_recent.log", 47 * 3600, true},
        {"foreign.txt", 3 * 86400, false},
        {".hidden", 4 * 86400, false},
    };
    for (const Case &c : cases) {
        makeFile(folder() + QLatin1Char('/') + QLatin1String(c.name));
        setAge(folder() + QLatin1Char('/') + QLatin1String(c.name), c.age);
    }
    setAge(folder() + QStringLiteral("/oldfolder"), 5 * 86400);

    startLogger();

    for (const Case &c : cases)
        EXPECT_EQ(QFile::exists(folder() + QLatin1Char('/') + QLatin1String(c.name)), c.kept) << c.name;
    EXPECT_TRUE(QFileInfo(folder() + QStringLiteral("/oldfolder")).isDir()) << "folders are kept";
    EXPECT_TRUE(QFile::exists(todaysFile()));
}

TEST_F(DataLogger, ChangesFileOnlyOnANewDate)
{
    startLogger();
    QelLogger &logger = *QelLogger::instance();
    const QDate date = QDate::currentDate();
    // 500 ms remain from 23:59:59.500, and a full 86,400,000 ms remain from 00:00.
    EXPECT_EQ(QelLoggerTestAccess::msecsToNextMidnight(QDateTime(date, QTime(23, 59, 59, 500))), 500);
    EXPECT_EQ(QelLoggerTestAccess::msecsToNextMidnight(QDateTime(date, QTime(0, 0))), 86400000);

    // Armed on an earlier day, a tick just before that day's end changes nothing and
    // waits for the rest.
    const QDateTime early(date.addDays(-1), QTime(23, 59, 59, 600));
    // The timer is armed an hour before the tick at 23:59:59.600 of the previous day. The day
    // stays the same and the timer is re-armed for the remaining 400 ms (1000 - 600).
    QelLoggerTestAccess::armMidnight(logger, early.addSecs(-3600));
    QelLoggerTestAccess::setCurrentDay(logger, date.addDays(-1).toString(QStringLiteral("dd-MM-yyyy")));
    QelLoggerTestAccess::midnightTick(logger, early);
    EXPECT_EQ(QelLoggerTestAccess::currentDay(logger), date.addDays(-1).toString(QStringLiteral("dd-MM-yyyy")));
    EXPECT_TRUE(QelLoggerTestAccess::midnightTimer(logger).isActive());
    EXPECT_EQ(QelLoggerTestAccess::midnightTimer(logger).interval(), 400);

    // The tick after midnight changes to the new day's file and arms the next midnight.
    const QDateTime after(date, QTime(0, 0, 0, 5));
    // A tick 5 ms past midnight switches to the new day's file and arms the next wait at
    // 86,400,000 - 5.
    QelLoggerTestAccess::midnightTick(logger, after);
    EXPECT_EQ(QelLoggerTestAccess::currentDay(logger), today());
    EXPECT_EQ(QelLoggerTestAccess::midnightTimer(logger).interval(), 86400000 - 5);

    // The same day of another month is a new date too.
    QelLoggerTestAccess::setCurrentDay(logger, date.addMonths(-1).toString(QStringLiteral("dd-MM-yyyy")));
    QFile::remove(todaysFile());
    logger.updateLogFiles();
    EXPECT_EQ(QelLoggerTestAccess::currentDay(logger), today());
    qWarning("after the change");
    EXPECT_TRUE(QFile(todaysFile()).exists());
    EXPECT_TRUE(logText().contains("after the change"));
}

// Where clocks jump from 00:00 to 01:00, the day begins at 01:00: the wait must end
// there, not be spent in ticks of one millisecond until the jump.
TEST(DataLoggerClock, NextDayStartsWhereItsMidnightIsSkipped)
{
    struct Zone {
        // Sets TZ and calls tzset so the new zone takes effect; the destructor restores the saved
        // value the same way.
        explicit Zone(const char *zone)
            : saved(qgetenv("TZ"))
        {
            qputenv("TZ", zone);
            tzset();
        }
        ~Zone()
        {
            qputenv("TZ", saved);
            tzset();
        }
        const QByteArray saved;
    } zone("America/Santiago");
    // If that local midnight exists, this zone data has no jump there and the cases would not
    // hold.
    if (QDateTime(QDate(2026, 9, 6), QTime(0, 0)).isValid())
        GTEST_SKIP() << "the time-zone data here has no change of clocks at that midnight";
    // From 22:00 the next day begins at 01:00, two real hours later. From that 01:00 start, 23
    // hours remain to the following midnight.
    const struct {
        QDateTime now;
        qint64 wait;
    } cases[] = {
        {QDateTime(QDate(2026, 9, 5), QTime(22, 0)), 2 * 3600000},
        {QDateTime(QDate(2026, 9, 5), QTime(23, 59, 59, 500)), 500},
        {QDateTime(QDate(2026, 9, 6), QTime(1, 0)), 23 * 3600000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QelLoggerTestAccess::msecsToNextMidnight(c.now), c.wait) << c.now.toString(Qt::ISODate).toStdString();
}

// In size mode, file names carry an index in parentheses. Files without an index are ignored, so
// the first name is (0), and a (0) file of 52,428,800 bytes moves the index to 1.
TEST_F(DataLogger, SizeModeNumbersFilesAndTrimsServiceLogs)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString base = folder() + QStringLiteral("/OstrelCLI_") + today();
    makeFile(base + QStringLiteral(".log"));
    makeFile(base + QStringLiteral("_copy.log"));

    startLogger(TypeLogCleaningSize);
    QelLogger &logger = *QelLogger::instance();
    EXPECT_EQ(QelLoggerTestAccess::currentLogName(logger),
              QStringLiteral("OstrelCLI_") + today() + QStringLiteral("(0).log"))
        << "names without a number do not count";

    makeFile(base + QStringLiteral("(0).log"), 52428800);
    logger.updateCurrentLogName();
    EXPECT_EQ(QelLoggerTestAccess::fileIndex(logger), 1);
    EXPECT_EQ(QelLoggerTestAccess::currentLogName(logger),
              QStringLiteral("OstrelCLI_") + today() + QStringLiteral("(1).log"));

    // Sparse files: apparent sizes of 300 MB each, oldest first.
    const QStringList services{QStringLiteral("a-Service.log"), QStringLiteral("b-service.log"),
                               QStringLiteral("c-SERVICE.log")};
    // The three service logs are made sparse through resize and aged 3, 2 and 1 hours. The name
    // matches "service" in any letter case. The info update removes the two oldest and keeps the
    // newest and the numbered log of the day.
    for (int i = 0; i < services.size(); ++i) {
        makeFile(folder() + QLatin1Char('/') + services.at(i), 300LL * 1024 * 1024);
        setAge(folder() + QLatin1Char('/') + services.at(i), 3600 * (3 - i));
    }
    QelLoggerTestAccess::updateLogFilesInfo(logger);
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/a-Service.log")));
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/b-service.log")));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/c-SERVICE.log")));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("(0).log"))) << "only service logs are trimmed";
}

TEST_F(DataLogger, LogViewReadsOnlyNewLines)
{
    const QString path = m_root.filePath(QStringLiteral("view.log"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old 1\nold 2\n");
    }
    // The handler starts at the current end of the file, so the old lines are never returned. The
    // appended lines follow logChanged, including a last line that has no newline, and a second
    // request returns nothing.
    QelLogHandler handler(path);
    QSignalSpy changed(&handler, &QelLogHandler::logChanged);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("new 1\nnew 2");
    }
    EXPECT_TRUE(changed.wait(5000));
    EXPECT_EQ(handler.request(), (QStringList{QStringLiteral("new 1"), QStringLiteral("new 2")}));
    EXPECT_EQ(handler.request(), QStringList());

    QelLogHandler missing(m_root.filePath(QStringLiteral("absent.log")));
    // A missing file gives -1 from moveCaretToEnd and an empty request.
    EXPECT_EQ(missing.moveCaretToEnd(), -1);
    EXPECT_EQ(missing.request(), QStringList());
}

HelperRun runLoggerHelper(const QString &root)
{
    // Each run gets its own temporary home, so only the log root is shared between runs.
    QTemporaryDir home;
    return runDataHelper(home.path(), {QStringLiteral("--log-root"), root, QStringLiteral("logger")});
}

TEST(DataLoggerProcess, RunsOnWithOneLineWhenTheFolderCannotBeMade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString blocker = dir.filePath(QStringLiteral("regular-file"));
    makeFile(blocker);

    // A regular file as log root means the log folder cannot be made. The helper still exits 0 and
    // writes exactly one error line naming the path it could not open.
    const HelperRun run = runLoggerHelper(blocker);
    EXPECT_EQ(run.exitCode, 0);
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Can't open log file ") + blocker +
                                         QStringLiteral("/ostrel/OstrelCLI_")));
}

TEST(DataLoggerProcess, ARestartOnTheSameDayAppends)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Two runs on the same day write to one file, so the helper's line appears twice.
    EXPECT_EQ(runLoggerHelper(root.path()).exitCode, 0);
    EXPECT_EQ(runLoggerHelper(root.path()).exitCode, 0);
    QFile file(root.path() + QStringLiteral("/ostrel/OstrelCLI_") + today() + QStringLiteral(".log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("logger helper line"), 2);
}
} // namespace
