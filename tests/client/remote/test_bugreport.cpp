// The bug-report builder: what the archive holds, read back with our reader and with
// Python's zipfile, and the logs it refuses to pack from the shared log folder.
#include "qelbugreport.h"
#include "qeldatalocal.h"
#include "qelzip.h"
#include "qt_log_capture.h"
#include "zip_test_support.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace {

// One archive member as it was read back: its stored name and its unpacked bytes.
struct Entry {
    QString name;
    QByteArray data;
};

// Reads the archive back through QelZip's own unpacker from memory and keeps the members in the
// order that fileInfoList gives them.
QVector<Entry> entriesOf(const QByteArray &archive)
{
    // The copy is needed because QBuffer takes a non-const QByteArray pointer and the argument is
    // const.
    QByteArray bytes = archive;
    QBuffer buffer(&bytes);
    QelZip::UnpackZip zip(&buffer);
    QVector<Entry> entries;
    for (const QelZip::ZipFileInfo &info : zip.fileInfoList())
        entries.append({info.filePath, zip.fileData(info.filePath)});
    return entries;
}

QStringList namesOf(const QVector<Entry> &entries)
{
    QStringList names;
    for (const Entry &e : entries)
        names << e.name;
    return names;
}

class BugReportTest : public ScratchTest
{
protected:
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
        ASSERT_TRUE(m_dir.isValid());
        // The logs folder sits beside the scratch files, so the report's log search has a folder
        // to look in that holds only what the test put there.
        m_logs = m_dir.path() + QStringLiteral("/logs");
        QDir().mkpath(m_logs);
    }
    // QelDataLocal is a singleton, so the log path is cleared here; otherwise it would carry into
    // the next test.
    void TearDown() override { QelDataLocal::instance()->setLogFilePath(QString()); }

    QString path(const QString &name) const { return scratch(name); }
    QString makeFile(const QString &name, const QByteArray &data) const { return save(name, data); }

    QString m_logs;
};

} // namespace

TEST_F(BugReportTest, ArchiveHoldsTheLogsTheDescriptionAndTheAttachment)
{
    const QString serviceLog = makeFile(QStringLiteral("logs/Service_CLI.log"), "service log line\n");
    makeFile(QStringLiteral("logs/GUI_CLI.log"), "gui log line\n");
    const QString attachment = makeFile(QStringLiteral("shot.png"), QByteArray("\x89PNG\r\n", 6));
    // Only the service log is named, yet GUI_CLI.log from the same folder is also expected in the
    // archive, second.
    QelDataLocal::instance()->setLogFilePath(serviceLog);

    QelBugReport report;
    ASSERT_TRUE(report.createZipDataBugReport(QStringLiteral("it broke"), QStringLiteral("me@example.org"), attachment,
                                              QStringLiteral("hash")));
    const QVector<Entry> entries = entriesOf(report.zipData());
    // The expected order is the named log, the other log of the folder, the report's JSON, and
    // last the attachment.
    ASSERT_EQ(namesOf(entries), (QStringList{"Service_CLI.log", "GUI_CLI.log", "data.json", "shot.png"}));
    EXPECT_EQ(entries.at(0).data, QByteArray("service log line\n"));
    EXPECT_EQ(entries.at(1).data, QByteArray("gui log line\n"));
    EXPECT_EQ(entries.at(3).data, QByteArray("\x89PNG\r\n", 6));

    const QByteArray json = entries.at(2).data;
    const QJsonObject d = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(d.value(QStringLiteral("version_app")).toString(), QStringLiteral("Ostrel 7.7-66"));
    EXPECT_EQ(d.value(QStringLiteral("message")).toString(), QStringLiteral("it broke"));
    EXPECT_EQ(d.value(QStringLiteral("contact_address")).toString(), QStringLiteral("me@example.org"));
    EXPECT_EQ(d.value(QStringLiteral("pKeyHash")).toString(), QStringLiteral("hash"));
    EXPECT_EQ(d.value(QStringLiteral("file_attached")).toString(), QStringLiteral("YES"));
    EXPECT_EQ(d.value(QStringLiteral("os")).toString(), report.getSystemInfo());
    EXPECT_TRUE(report.getSystemInfo().startsWith(QStringLiteral(" Kernel: ")));
    EXPECT_TRUE(report.getSystemInfo().contains(QStringLiteral(")  Cpu architecture build: ")));
    // The keys must come in alphabetical order, which the loop checks by requiring each key's
    // position to be greater than the one before it.
    const QList<QByteArray> order = {"contact_address", "file_attached", "message", "os", "pKeyHash", "version_app"};
    int last = -1;
    for (const QByteArray &key : order) {
        const int at = json.indexOf("\"" + key + "\"");
        EXPECT_GT(at, last) << key.constData();
        last = at;
    }
    // The JSON must be in the indented form: a newline and four spaces before the first key.
    EXPECT_TRUE(json.startsWith("{\n    \"contact_address\""));

    const QString saved = makeFile(QStringLiteral("report.zip"), report.zipData());
    // The cross-check reads the archive with Python's zipfile. testzip() returns None only when
    // every member's CRC matches, and the upper 16 bits of external_attr, printed in octal, give
    // each member's Unix mode.
    const ToolResult py = runPython(
        QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                       "print(' '.join('%s:%o' % (i.filename, i.external_attr >> 16) for i in z.infolist()))"),
        {saved});
    // 100600 means a regular file with read and write for its owner only.
    EXPECT_EQ(py.out.trimmed(),
              QByteArray("Service_CLI.log:100600 GUI_CLI.log:100600 data.json:100600 shot.png:100600"))
        << py.err.constData();
}

TEST_F(BugReportTest, EntriesFollowTheLogNameAndTheAttachment)
{
    struct Case {
        const char *log;
        const char *attachment;
        QStringList names;
        const char *attached;
    } cases[] = {
        {"logs/Service_CLI.log", "", {"Service_CLI.log", "data.json"}, "NO"},
        {"logs/Ostrel_CLI.log", "", {"Ostrel_CLI.log", "Ostrel_CLI.log", "data.json"}, "NO"},
        {"logs/Service_CLI.log", "data.json", {"Service_CLI.log", "data.json", "data.json"}, "YES"},
        {"logs/missing.log", "missing.txt", {"data.json"}, "NO"},
    };
    for (const Case &c : cases) {
        // Logs whose name contains "missing" are never created, so the report is given a path that
        // does not exist.
        if (!QString::fromLatin1(c.log).contains(QLatin1String("missing")))
            makeFile(QLatin1String(c.log), "log\n");
        QString attachment;
        // missing.txt is not written, only turned into a full path, so the attachment path points
        // at nothing.
        if (*c.attachment && QLatin1String(c.attachment) != QLatin1String("missing.txt"))
            attachment = makeFile(QLatin1String(c.attachment), "attached\n");
        else if (*c.attachment)
            attachment = path(QLatin1String(c.attachment));
        QelDataLocal::instance()->setLogFilePath(path(QLatin1String(c.log)));
        QelBugReport report;
        ASSERT_TRUE(report.createZipDataBugReport(QStringLiteral("m"), QString(), attachment, QString()));
        const QVector<Entry> entries = entriesOf(report.zipData());
        EXPECT_EQ(namesOf(entries), c.names) << c.log << " + " << c.attachment;
        // indexOf finds the first data.json. That is the report's own entry, because an attachment
        // with the same name is packed after it.
        const int json = namesOf(entries).indexOf(QStringLiteral("data.json"));
        EXPECT_EQ(QJsonDocument::fromJson(entries.at(json).data).object().value(QStringLiteral("file_attached")),
                  QLatin1String(c.attached));
    }
}

TEST_F(BugReportTest, PlantedLinksAndOthersLogsAreNeverPacked)
{
    const QString secret = makeFile(QStringLiteral("secret.txt"), "private key of the victim");
    const QString log = m_logs + QStringLiteral("/Service_CLI.log");
    // The log path is a symbolic link to a file outside the log folder. The report must leave it
    // out, keep its content out of the archive bytes, and log a warning about the link.
    ASSERT_TRUE(QFile::link(secret, log));
    QelDataLocal::instance()->setLogFilePath(log);
    QelBugReport report;
    ASSERT_TRUE(report.createZipDataBugReport(QStringLiteral("m"), QString(), QString(), QString()));
    EXPECT_EQ(namesOf(entriesOf(report.zipData())), QStringList{"data.json"});
    EXPECT_FALSE(report.zipData().contains("private key"));
    EXPECT_TRUE(m_log.any(QStringLiteral("a symbolic link")));

    // chown to another user needs root, so without it the second half is skipped.
    if (geteuid() != 0)
        return; // only root can hand a file to another user
    QFile::remove(log);
    makeFile(QStringLiteral("logs/Service_CLI.log"), "someone else's log");
    // Now the log is a real file but belongs to "nobody", so the ownership check must refuse it.
    ASSERT_EQ(runTool(QStringLiteral("chown"), {QStringLiteral("nobody"), log}).exitCode, 0);
    ASSERT_TRUE(report.createZipDataBugReport(QStringLiteral("m"), QString(), QString(), QString()));
    EXPECT_EQ(namesOf(entriesOf(report.zipData())), QStringList{"data.json"});
    EXPECT_TRUE(m_log.any(QStringLiteral("not a regular file of this user")));
}

// The shared temporary folder is seeded with a link at the archive's temporary name and a planted
// data.json. The build must change neither of them, write nothing there, and use only its own
// JSON.
TEST_F(BugReportTest, BuildLeavesNoFileInTheTemporaryFolderAndPacksNoStaleOne)
{
    const QString tmp = QDir::tempPath();
    QDir(tmp).mkpath(QStringLiteral("."));
    const QString stale = tmp + QStringLiteral("/data.json");
    const QString victim = path(QStringLiteral("victim.txt"));
    ASSERT_TRUE(writeFile(victim, "untouched"));
    ASSERT_TRUE(QFile::link(victim, tmp + QStringLiteral("/temp_bugReportZip.zip")));
    ASSERT_TRUE(writeFile(stale, "{\"message\": \"planted\"}"));
    // A snapshot of the whole tree, so any file the build leaves behind shows up as a difference.
    const QStringList before = listTree(tmp);

    QelBugReport report;
    ASSERT_TRUE(report.createZipDataBugReport(QStringLiteral("mine"), QString(), QString(), QString()));
    EXPECT_EQ(listTree(tmp), before);
    EXPECT_EQ(readAllOf(victim), QByteArray("untouched"));
    EXPECT_EQ(readAllOf(stale), QByteArray("{\"message\": \"planted\"}"));
    const QVector<Entry> entries = entriesOf(report.zipData());
    // No log path is set (TearDown cleared it), so the archive holds only the report's JSON,
    // carrying "mine" and not "planted".
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.at(0).data.contains("\"mine\""));
    // These files live outside the scratch folder, so the test removes them itself.
    QFile::remove(stale);
    QFile::remove(tmp + QStringLiteral("/temp_bugReportZip.zip"));
}

TEST_F(BugReportTest, FailedBuildKeepsTheEarlierArchiveAndSaysSo)
{
    // A regular file that nobody, root included, may open for reading.
    const QString unreadable = QStringLiteral("/proc/sys/vm/drop_caches");
    // The test is skipped where that path is not a regular file or where it opens for reading
    // after all.
    if (!CheckFile(unreadable) || QFile(unreadable).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no unreadable regular file on this machine";
    QelBugReport report;
    ASSERT_TRUE(report.createZipDataBugReport(QStringLiteral("first"), QString(), QString(), QString()));
    const QByteArray first = report.zipData();
    // Packing the unreadable attachment fails, and the call returns false. zipData() still returns
    // the archive from the first call, and a warning is logged.
    EXPECT_FALSE(report.createZipDataBugReport(QStringLiteral("second"), QString(), unreadable, QString()));
    EXPECT_EQ(report.zipData(), first);
    EXPECT_TRUE(m_log.has(QtWarningMsg, QStringLiteral("Bug-report file not compress")));
}
