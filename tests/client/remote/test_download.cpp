// Downloads against a loopback HTTP peer, the updater that starts the update agent only
// after a complete download, and the shell command helper.
#include "http_test_peer.h"
#include "qeldownload.h"
#include "qelupdateoperationlogic.h"
#include "qelutils.h"
#include "zip_test_support.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>

#include <functional>

namespace {

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &done, int msecs = 10000)
{
    // Each round handles events for up to 20 ms. done() is checked once more after the time is up,
    // so a condition that became true in the last round still counts.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// 300000 random bytes, so a short, stale or wrongly redirected body can't compare equal by chance.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->generate());
    return bytes;
}

// Routes: /pkg returns the random body with 200, /moved sends a 302 to /pkg, and /partial answers
// 203. Any other path is not routed.
class DownloadTest : public ScratchTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.listen());
        m_peer.route("/pkg", HttpTestPeer::response(200, m_body));
        m_peer.route("/moved", HttpTestPeer::response(302, "moved", "Location: /pkg\r\n"));
        m_peer.route("/partial", HttpTestPeer::response(203, "not the package"));
    }
    // Starts a download and waits until it has ended one way or the other.
    void download(const QString &path, const QString &target)
    {
        // QelDownload is a singleton, so its isComplete state carries from one download to the
        // next, and across tests too.
        QelDownload *d = QelDownload::instance();
        // The spy exists before startDownload, so an error that comes out right away is still
        // counted.
        QSignalSpy failed(d, &QelDownload::downloadError);
        d->startDownload(m_peer.url(path), target);
        ASSERT_TRUE(waitFor([&]() { return d->isComplete() || failed.count() > 0; }));
    }

    // Declared before m_peer, so the body already exists when SetUp routes /pkg to it.
    QByteArray m_body = randomBytes(300000);
    HttpTestPeer m_peer;
};

} // namespace

TEST_F(DownloadTest, CompleteDownloadReplacesTheTargetAndReportsProgress)
{
    // The target already holds longer content. Equality with the body afterwards proves the file
    // was replaced, not partly overwritten.
    const QString target = save(QStringLiteral("pkg.deb"), QByteArray("old content that is longer than nothing"));
    QSignalSpy progress(QelDownload::instance(), &QelDownload::downloadProgress);
    download(QStringLiteral("/pkg"), target);
    EXPECT_TRUE(QelDownload::instance()->isComplete());
    EXPECT_EQ(readAllOf(target), m_body);
    ASSERT_FALSE(progress.isEmpty());
    // The last progress signal reports the full 300000 bytes.
    EXPECT_EQ(progress.last().at(0).toLongLong(), m_body.size());
    EXPECT_EQ(QelDownload::instance()->downloadFileName(), target);
    EXPECT_TRUE(m_log.any(QStringLiteral("Download started")));
}

TEST_F(DownloadTest, TargetLeftAsALinkIsReplacedNotWrittenThrough)
{
    const QString victim = save(QStringLiteral("victim"), "untouched");
    const QString target = scratch(QStringLiteral("pkg.deb"));
    // The target is a link to a victim file. The download must replace the link with a regular
    // file and leave the victim as it was.
    ASSERT_TRUE(QFile::link(victim, target));
    download(QStringLiteral("/pkg"), target);
    EXPECT_EQ(readAllOf(victim), QByteArray("untouched"));
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(readAllOf(target), m_body);
}

TEST_F(DownloadTest, FailuresAndRedirectsEndAsTheyShould)
{
    const struct {
        const char *path;
        bool complete;
        int code;
    } cases[] = {
        {"/missing", false, QNetworkReply::ContentNotFoundError},
        {"/partial", false, QNetworkReply::UnknownContentError},
        {"/moved", true, 0},
    };
    for (const auto &c : cases) {
        QSignalSpy failed(QelDownload::instance(), &QelDownload::downloadError);
        // c.path + 1 drops the leading slash, so each case writes to its own target such as
        // "missing".
        const QString target = scratch(QLatin1String(c.path + 1));
        download(QLatin1String(c.path), target);
        EXPECT_EQ(QelDownload::instance()->isComplete(), c.complete) << c.path;
        if (c.complete) {
            EXPECT_EQ(readAllOf(target), m_body) << c.path;
            EXPECT_TRUE(failed.isEmpty());
        } else {
            ASSERT_EQ(failed.count(), 1) << c.path;
            EXPECT_EQ(failed.at(0).at(0).toInt(), c.code) << c.path;
            EXPECT_EQ(failed.at(0).at(1).toString(), QStringLiteral("Download ended with an error"));
        }
    }
}

TEST_F(DownloadTest, SecondDownloadWaitsUntilTheFirstHasEnded)
{
    // Content-Length is 10 while each part has 5 bytes. The first part arrives, and the second
    // only after release(), which keeps the first download running.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n";
    m_peer.hold("/slow", head, "01234", "56789");
    const QString first = scratch(QStringLiteral("first"));
    const QString second = scratch(QStringLiteral("second"));
    QelDownload *d = QelDownload::instance();
    d->startDownload(m_peer.url(QStringLiteral("/slow")), first);
    // Five bytes on disk show that the first download has started and not ended.
    ASSERT_TRUE(waitFor([&]() { return readAllOf(first).size() == 5; }));
    d->startDownload(m_peer.url(QStringLiteral("/pkg")), second);
    // A start while a download is running is ignored: the second target is not even created.
    EXPECT_FALSE(QFile::exists(second)) << "ignored while the first runs";
    m_peer.release();
    ASSERT_TRUE(waitFor([&]() { return d->isComplete(); }));
    EXPECT_EQ(readAllOf(first), QByteArray("0123456789"));
    // Once the first download has ended, the same request goes through.
    download(QStringLiteral("/pkg"), second);
    EXPECT_EQ(readAllOf(second), m_body);

    // With an empty target the download does not start, and isComplete turns false even though the
    // previous download completed.
    d->startDownload(m_peer.url(QStringLiteral("/pkg")), QString());
    EXPECT_TRUE(m_log.has(QtWarningMsg, QStringLiteral("Upload file name not set")));
    EXPECT_FALSE(d->isComplete());
}

TEST_F(DownloadTest, PackageGoesToAFolderPrivateToTheUser)
{
    QelUpdateOperationLogic *logic = QelUpdateOperationLogic::instance();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString folder = cache + QStringLiteral("/Ostrel/update");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder is opened to everyone first. Masking with owner, group and other bits and
    // expecting only owner read, write and execute then proves that downloadFileName tightened it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::Permissions(0x7777)));
    const QString package = logic->downloadFileName();
    EXPECT_EQ(package, folder + QStringLiteral("/Ostrel-update.deb"));
    EXPECT_FALSE(package.startsWith(QDir::tempPath()));
    EXPECT_EQ(QFile::permissions(folder) & 0x7077, QFile::Permissions(0x7000));

    // A folder someone replaced by a link is not used.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // With the update folder replaced by a link, downloadFileName gives an empty name instead of a
    // path through the link.
    ASSERT_TRUE(QFile::link(m_dir.path(), folder));
    EXPECT_TRUE(logic->downloadFileName().isEmpty());
    QFile::remove(folder);

    EXPECT_EQ(logic->updateApp(), QCoreApplication::applicationDirPath() + QStringLiteral("/OstrelUpdate"));
    EXPECT_EQ(logic->currentApplication(), QCoreApplication::applicationDirPath() + QStringLiteral("/Ostrel"));
    EXPECT_EQ(logic->pathInsideMacOSPack(QStringLiteral("Ostrel")), QStringLiteral("/Ostrel.app/Contents/MacOS"));
    const QString from = save(QStringLiteral("from"), "new");
    const QString to = save(QStringLiteral("to"), "old and longer");
    // The target is longer than the source, so reading back exactly "new" shows it was replaced
    // completely.
    EXPECT_TRUE(logic->fileCopy(from, to));
    EXPECT_EQ(readAllOf(to), QByteArray("new"));
}

TEST_F(DownloadTest, UpdateAgentStartsOnlyAfterACompleteDownload)
{
    // A stand-in agent beside this program writes the arguments it was given.
    const QString agent = QCoreApplication::applicationDirPath() + QStringLiteral("/OstrelUpdate");
    const QString argsFile = scratch(QStringLiteral("agent-args"));
    // The script writes to a .tmp file and then renames it, so argsFile only exists once its
    // content is complete.
    ASSERT_TRUE(writeFile(agent, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OSTREL_FAKE_AGENT_OUT.tmp\"\n"
                                 "mv \"$OSTREL_FAKE_AGENT_OUT.tmp\" \"$OSTREL_FAKE_AGENT_OUT\"\n"));
    // Owner and user read, write and execute, group and others read and execute, so the script can
    // be run.
    ASSERT_TRUE(QFile::setPermissions(agent, QFile::Permissions(0x7755)));
    qputenv("OSTREL_FAKE_AGENT_OUT", QFile::encodeName(argsFile));

    QelUpdateOperationLogic *logic = QelUpdateOperationLogic::instance();
    const QString package = logic->downloadFileName();
    ASSERT_FALSE(package.isEmpty());
    // First a 404 marked as a download error, then a restart followed by a 203. Both startUpdate
    // calls must log that the agent is not started.
    download(QStringLiteral("/missing"), package);
    logic->setDownloadError();
    logic->startUpdate();
    logic->startDownload();
    download(QStringLiteral("/partial"), package);
    logic->startUpdate();
    EXPECT_EQ(m_log.count(QStringLiteral("the update agent is not started")), 2);
    // A short wait that must time out, showing the agent did not run after either failure.
    EXPECT_FALSE(waitFor([&]() { return QFile::exists(argsFile); }, 300));

    download(QStringLiteral("/pkg"), package);
    logic->startUpdate();
    ASSERT_TRUE(waitFor([&]() { return QFile::exists(argsFile); }));
    // The agent gets "-p" with the package path and "-a" with this program's path, one argument
    // per line.
    EXPECT_EQ(readAllOf(argsFile),
              QStringLiteral("-p\n%1\n-a\n%2/Ostrel\n").arg(package, QCoreApplication::applicationDirPath()).toUtf8());
    EXPECT_TRUE(m_log.any(QStringLiteral("Start update agent application")));
    QFile::remove(agent);
}

TEST(ShellCmd, GivesTheOutputLessOneFinalNewline)
{
    const struct {
        const char *cmd;
        int msecs;
        const char *out;
    } cases[] = {
        {"printf abc", 5000, "abc"},
        {"printf 'abc\\n'", 5000, "abc"},
        {"printf 'a\\n\\n'", 5000, "a\n"},
        {"printf 'x\\0y'", 5000, "x"},
        {"cat; echo done", 3000, "done"},
        {"printf early; sleep 5; echo late", 300, "early"},
        {"true", 5000, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QelUtils::shellCmd(QLatin1String(c.cmd), c.msecs), QLatin1String(c.out)) << c.cmd;
    QtLogCapture log;
    EXPECT_TRUE(QelUtils::shellCmd(QStringLiteral("true"), 5000).isEmpty());
    // Empty output is also logged as a warning that starts with "Result shell cmd ".
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("Result shell cmd ")));
}
