/*
 * Tests the JSON file that stores user-added servers and the pool of alternative servers. The
 * fixture turns on QStandardPaths test mode and wipes the app-local data folder before and after
 * each test, so every storage object starts with no file. Its helpers read the storage's file back
 * as a JSON array or write raw bytes under a chosen name. The storage tests check the numeric
 * result codes of add, remove and edit, count the changed signal, and reopen the same file in a
 * second object. The pool test fills QelAlternativeServersContainer and takes entries out by
 * country code.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>

#include "qelalternativeserverscontainer.h"
#include "qelserverslocalstorage.h"

namespace {

// Builds a record whose location comes from QelServerInfo::locationOfName applied to the name,
// with port 443 unless another is given.
QelServerInfo server(const QString &a_name, const QString &a_address, quint16 a_port = 443)
{
    return QelServerInfo(QelServerInfo::locationOfName(a_name), a_name, a_address, a_port);
}

class ServersLocalStorage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Test mode moves writableLocation to a folder kept for tests, so the recursive wipe never
        // reaches the user's real data.
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
    }
    void TearDown() override
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
        QStandardPaths::setTestModeEnabled(false);
    }
    QJsonArray fileArray(const QelServersLocalStorage &a_storage) const
    {
        QFile file(a_storage.filePath());
        // A file that cannot be opened reads as an empty array, i.e. zero stored servers.
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
    }
    void writeFile(const QString &a_name, const QByteArray &a_content) const
    {
        // The folder is created first because SetUp removed it.
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
        QFile file(QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(a_name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(a_content);
    }
};

} // namespace

TEST_F(ServersLocalStorage, RoundTripAndResultCodes)
{
    QelServersLocalStorage storage(nullptr, "mine.json");
    ASSERT_FALSE(storage.filePath().isEmpty()) << "the missing folders are created";
    QSignalSpy changed(&storage, &QelServersLocalStorage::changed);

    // 0 is success. A third server on the same address and port gives 21 even under another name,
    // and the file keeps 2 entries.
    EXPECT_EQ(storage.addServer(server("A.a", "1.1.1.1")), 0);
    EXPECT_EQ(storage.addServer(server("B.b", "2.2.2.2")), 0);
    EXPECT_EQ(storage.addServer(server("A.other", "1.1.1.1")), 21) << "same endpoint";
    EXPECT_EQ(fileArray(storage).size(), 2);
    // Removing a server that is not stored gives 11; editing one that is not stored gives 31.
    EXPECT_EQ(storage.removeServer(server("X.x", "9.9.9.9")), 11);
    EXPECT_EQ(storage.editServer(server("X.x", "9.9.9.9"), server("Y.y", "8.8.8.8")), 31);
    EXPECT_EQ(storage.editServer(server("A.a", "1.1.1.1"), server("A.new", "3.3.3.3")), 0);
    QJsonArray array = fileArray(storage);
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array.at(1).toObject().value("Name").toString(), "A.new") << "an edit moves to the end";
    EXPECT_TRUE(storage.isServerExists(server("whatever", "3.3.3.3")));
    EXPECT_EQ(storage.removeServer("2.2.2.2", 443), 0);
    EXPECT_EQ(fileArray(storage).size(), 1);
    // Seven mutating calls were made above, successful or not, and the changed total must be
    // exactly seven.
    EXPECT_EQ(changed.size(), 2 + 3 + 2);

    // A second object on the same file name reads back only the one entry left, 3.3.3.3.
    QelServersLocalStorage reloaded(nullptr, "mine.json");
    ASSERT_EQ(reloaded.servers().size(), 1);
    EXPECT_EQ(reloaded.servers().at(0).address(), "3.3.3.3");
}

TEST_F(ServersLocalStorage, BadFilesLeaveItEmpty)
{
    // An empty file, a JSON object instead of an array, and text that is not JSON all give no
    // servers. In a valid array, the entry whose name has no dot is dropped and the other is kept.
    const struct {
        const char *content;
        int kept;
    } cases[] = {
        {"", 0},
        {"{\"a\":1}", 0},
        {"not json", 0},
        {R"([{"Address":"a","Name":"L.x","Port":1},{"Address":"b","Name":"NoDot","Port":2}])", 1},
    };
    for (const auto &c : cases) {
        // Each case overwrites the same file before a new storage object reads it.
        writeFile("bad.json", c.content);
        QelServersLocalStorage storage(nullptr, "bad.json");
        EXPECT_EQ(storage.servers().size(), c.kept) << c.content;
    }
}

TEST(AlternativeServers, RefillAndTake)
{
    QelAlternativeServersContainer pool;
    QelServerInfo autoEntry = server("Auto", "0.0.0.0");
    // Of the five entries, "Auto" is skipped, and so is DE.c, which reuses address "1" on another
    // port. Three remain.
    pool.refill({server("DE.a", "1"), server("DE.b", "2"), server("FR.a", "3"), autoEntry, server("DE.c", "1", 80)});
    EXPECT_EQ(pool.size(), 3) << "Auto and known addresses are skipped";
    EXPECT_TRUE(pool.hasAddress("3"));
    EXPECT_FALSE(pool.takeNext("IT").isValid());

    // Taking an entry removes it, so a second FR request finds none.
    QelServerInfo fr = pool.takeNext("FR");
    EXPECT_EQ(fr.address(), "3");
    EXPECT_FALSE(pool.hasAddress("3"));
    EXPECT_FALSE(pool.takeNext("FR").isValid());

    QSet<QString> taken;
    // A code that matches nothing takes the remaining entries in an order the test does not fix,
    // hence the set comparison.
    taken << pool.takeNext("UNKNOWN").address() << pool.takeNext("UNKNOWN").address();
    EXPECT_EQ(taken, QSet<QString>({"1", "2"}));
    EXPECT_FALSE(pool.takeNext("UNKNOWN").isValid());
    // Address "1" left the pool when it was taken, so refilling adds it again.
    pool.refill({server("DE.a", "1")});
    EXPECT_EQ(pool.size(), 1) << "a taken server can be pooled again";
}
