// The settings store: encrypted values, CDB list, authorization, built-in data, file
// modes, and what a fresh, shared or hand-edited settings file gives across processes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "data_test_access.h"
#include "data_test_support.h"
#include "qelcdbserver.h"
#include "qeldatalocal.h"
#include "qelserverlist.h"
#include "qt_log_capture.h"

namespace {
// A 40-character secret and a 43-character suffix, installed by rekey in SetUpTestSuite, make
// encryption deterministic so the cipher bytes below can be compared exactly.
const QString c_vectorSecret = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn");
const QString c_vectorSuffix = QStringLiteral("0123456789012345678901234567890123456789012");

// The store as the built-in data left it, before any test changed it.
struct BuiltInSnapshot {
    QelCdbServerList cdb;
    bool hasCurrent = true;
};
BuiltInSnapshot s_builtIn;

class DataSettings : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The order matters: a fresh store reads the built-in data, the snapshot records what that
        // gave, and only then is the fixed key swapped in.
        useFreshSettingsStore();
        QelDataLocal *store = QelDataLocal::instance();
        s_builtIn.cdb = store->cdbServerList();
        s_builtIn.hasCurrent = store->hasCurrentCdbServer();
        QelDataLocalTestAccess::rekey(c_vectorSecret, c_vectorSuffix);
    }

    static QelDataLocal *store() { return QelDataLocal::instance(); }
    bool logged(const QString &part) const { return m_log.any(part); }

    // A member, so it exists only while one test runs and holds only that test's log output.
    QtLogCapture m_log;
};

TEST_F(DataSettings, EncryptsWithTheInstallationKeyBitForBit)
{
    struct Case {
        QString plain;
        const char *cipherHex;
    };
    const Case cases[] = {
        {QString(), "47501d71f48bdcb3276976b6f2a42638"},
        {QStringLiteral("bob"), "30f5f919c6a52a639c3096fe01457bc7"},
        {QStringLiteral("user@example.com"), "25831307c56edb62a3ae8b3ac86d8ae94105d1dce5f8e591e4e6e8e87cbb71e9"},
    };
    // Each plain value is saved encrypted, the raw stored bytes must equal the expected hex, and
    // reading back returns the plain value. The empty string and "bob" both give 16 bytes, and the
    // 16-character address gives 32.
    for (const Case &c : cases) {
        store()->saveEncryptedSetting(TEXT_LOGIN, QVariant(c.plain));
        EXPECT_EQ(QelDataLocal::getSetting(TEXT_LOGIN).toByteArray().toHex(), QByteArray(c.cipherHex))
            << c.plain.toStdString();
        EXPECT_EQ(store()->getEncryptedSetting(TEXT_LOGIN).toString(), c.plain);
    }
}

TEST_F(DataSettings, ReadsEncryptedValuesAsStoredOrNotAtAll)
{
    const QString key = QStringLiteral("testEncrypted");
    const QByteArray sentinel("untouched");

    // With the key removed, the load fails and leaves the output buffer holding the sentinel.
    QelDataLocal::removeSetting(key);
    QByteArray out = sentinel;
    EXPECT_FALSE(store()->loadEncryptedSettingString(key, out)) << "absent key";
    EXPECT_EQ(out, sentinel);

    struct Case {
        const char *name;
        QVariant stored;
        QByteArray expected;
    };
    // Both stored values load successfully yet give empty bytes. Three characters of plain text
    // are no length a cipher produces.
    const Case cases[] = {
        {"stored empty bytes", QVariant(QByteArray()), QByteArray()},
        {"plain text of a length no cipher gives", QVariant(QStringLiteral("abc")), QByteArray()},
    };
    for (const Case &c : cases) {
        QelDataLocal::saveSetting(key, c.stored);
        out = sentinel;
        EXPECT_TRUE(store()->loadEncryptedSettingString(key, out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }

    // The byte-array path keeps the embedded zero; the text getter cuts at it, giving "ab".
    store()->saveEncryptedSetting(key, QByteArray("ab\0cd", 5));
    EXPECT_TRUE(store()->loadEncryptedSettingString(key, out));
    EXPECT_EQ(out, QByteArray("ab\0cd", 5));
    EXPECT_EQ(store()->getEncryptedSetting(key).toString(), QStringLiteral("ab")) << "text stops at the first zero";
    EXPECT_EQ(store()->getEncryptedSetting(QStringLiteral("neverStored")).toString(), QString());
}

TEST_F(DataSettings, StructuredValuesRoundTripThroughDataStreams)
{
    const QString key = QStringLiteral("testArray");
    const QJsonArray array{1, QStringLiteral("two"), QJsonObject{{QStringLiteral("three"), 3}}};
    store()->saveToSettings(key, array);
    QJsonArray read;
    EXPECT_TRUE(store()->loadFromSettings(key, read));
    EXPECT_EQ(read, array);

    // A failed load leaves the caller's array as it was.
    QJsonArray untouched{42};
    EXPECT_FALSE(store()->loadFromSettings(QStringLiteral("noSuchArray"), untouched));
    EXPECT_EQ(untouched, QJsonArray{42});
}

TEST_F(DataSettings, FailedEncryptionKeepsTheStoredValue)
{
    const QString key = QStringLiteral("testHistory");
    store()->saveEncryptedSetting(key, QByteArray("kept"));
    const QByteArray before = QelDataLocal::getSetting(key).toByteArray();

    // Encrypting 524288 bytes fails, and the test requires the earlier stored cipher to stay byte
    // for byte.
    store()->saveEncryptedSetting(key, QByteArray(524288, 'a'));

    EXPECT_EQ(QelDataLocal::getSetting(key).toByteArray(), before);
    EXPECT_EQ(store()->getEncryptedSetting(key).toString(), QStringLiteral("kept"));
    EXPECT_TRUE(logged(QStringLiteral("keeps its stored value")));
    // The log may say a value was kept, but it must never contain the plain text itself.
    EXPECT_FALSE(logged(QStringLiteral("kept"))) << "a plaintext reached the log";
}

TEST_F(DataSettings, ReadsTheStoredCdbList)
{
    struct Case {
        const char *text;
        QelCdbServerList expected;
    };
    // A missing, zero or non-numeric port becomes 80. In "a:b:7" the first part is the host and
    // the last the port. Empty text still gives one entry with an empty host and port 80.
    const Case cases[] = {
        {"h1:1,h2", {{QStringLiteral("h1"), 1}, {QStringLiteral("h2"), 80}}},
        {"", {{QString(), 80}}},
        {"h:0", {{QStringLiteral("h"), 80}}},
        {"h:x", {{QStringLiteral("h"), 80}}},
        {"a:b:7", {{QStringLiteral("a"), 7}}},
    };
    for (const Case &c : cases) {
        // The stored form is base64 of comma-separated host[:port] text; syncCdb makes the store
        // read it again.
        QelDataLocal::saveSetting(QStringLiteral("cdb"), QString::fromLatin1(QByteArray(c.text).toBase64()));
        QelDataLocalTestAccess::syncCdb();
        EXPECT_EQ(store()->cdbServerList(), c.expected) << c.text;
        ASSERT_TRUE(store()->hasCurrentCdbServer()) << c.text;
        // After each read the first entry of the list becomes the current one.
        EXPECT_EQ(store()->currentCdbServer(), c.expected.first()) << c.text;
    }
    // An empty list leaves no current entry, and currentCdbServer then returns a
    // default-constructed QelCdbServer.
    store()->updateCdbList(QelCdbServerList());
    EXPECT_FALSE(store()->hasCurrentCdbServer());
    EXPECT_EQ(store()->currentCdbServer(), QelCdbServer());
}

TEST_F(DataSettings, CdbServerTextForms)
{
    const QelCdbServer server = QelCdbServer::serverFromString(QStringLiteral("node.example:8079"));
    EXPECT_EQ(server, QelCdbServer(QStringLiteral("node.example"), 8079));
    EXPECT_EQ(server.toString(), QStringLiteral("node.example:8079"));
    EXPECT_EQ(QelCdbServer::serverFromString(QStringLiteral("bare")), QelCdbServer(QStringLiteral("bare"), 80));
    // The empty string still becomes an entry, which prints as ":80", so the list keeps all three.
    const QStringList texts{QStringLiteral("a:1"), QString(), QStringLiteral("b:2")};
    const QelCdbServerList list = QelCdbServerList::toServers(texts);
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(QelCdbServerList::toStrings(list),
              (QStringList{QStringLiteral("a:1"), QStringLiteral(":80"), QStringLiteral("b:2")}));
}

TEST_F(DataSettings, AuthorizationTypeIsStoredAsTextAndReadStrictly)
{
    struct Case {
        const char *stored;
        Authorization expected;
    };
    // Only the first letter of "account" may be capitalised. "certificate" must be all lower case,
    // and "Certificate", empty text or no setting at all fall back to account.
    const Case reads[] = {
        {"account", Authorization::account},
        {"Account", Authorization::account},
        {"certificate", Authorization::certificate},
        {"Certificate", Authorization::account},
        {"", Authorization::account},
    };
    for (const Case &c : reads) {
        QelDataLocal::saveSetting(SETTING_AUTHORIZATION, QString::fromLatin1(c.stored));
        EXPECT_EQ(QelDataLocal::authorizationType(), c.expected) << c.stored;
    }
    QelDataLocal::removeSetting(SETTING_AUTHORIZATION);
    EXPECT_EQ(QelDataLocal::authorizationType(), Authorization::account);

    struct Write {
        Authorization type;
        const char *text;
    };
    // The two real types are written as their lower-case names. none and the out-of-range value 7
    // both store empty text.
    const Write writes[] = {
        {Authorization::account, "account"},
        {Authorization::certificate, "certificate"},
        {Authorization::none, ""},
        {static_cast<Authorization>(7), ""},
    };
    for (const Write &w : writes) {
        store()->setAuthorizationType(w.type);
        EXPECT_EQ(QelDataLocal::getSetting(SETTING_AUTHORIZATION).toString(), QString::fromLatin1(w.text));
    }
}

TEST_F(DataSettings, LoginAndPasswordChangeOnlyWhenDifferentAndSaveEncrypted)
{
    QSignalSpy loginSpy(store(), &QelDataLocal::loginChanged);
    QSignalSpy passwordSpy(store(), &QelDataLocal::passwordChanged);
    store()->setLogin(QStringLiteral("alice"));
    // The repeated identical login emits nothing, so each spy counts 1.
    store()->setLogin(QStringLiteral("alice"));
    store()->setPassword(QStringLiteral("s3cret"));
    EXPECT_EQ(loginSpy.count(), 1);
    EXPECT_EQ(passwordSpy.count(), 1);
    EXPECT_EQ(store()->login(), QStringLiteral("alice"));

    // Both values are stored encrypted: the raw password bytes differ from the plain text, yet
    // decrypting returns it.
    store()->saveAuthorizationData();
    EXPECT_NE(QelDataLocal::getSetting(TEXT_PASSWORD).toByteArray(), QByteArray("s3cret"));
    EXPECT_EQ(store()->getEncryptedSetting(TEXT_LOGIN).toString(), QStringLiteral("alice"));
    EXPECT_EQ(store()->getEncryptedSetting(TEXT_PASSWORD).toString(), QStringLiteral("s3cret"));
}

TEST_F(DataSettings, KeepsTheSettingsFilePrivate)
{
    const QByteArray file = QFile::encodeName(QelDataLocal::settings()->fileName());
    const QByteArray folder = QFile::encodeName(QFileInfo(QelDataLocal::settings()->fileName()).absolutePath());
    // The first save makes sure the file exists before its mode is loosened.
    QelDataLocal::saveSetting(QStringLiteral("probe"), 1);
    ASSERT_EQ(::chmod(file.constData(), 0644), 0);
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);

    // After loosening to 0644 and 0755, a later save must restore 0600 on the file and 0700 on its
    // folder. The modes are enforced on write, not only when the file is created.
    QelDataLocal::saveSetting(QStringLiteral("probe"), 2);

    struct stat info;
    ASSERT_EQ(::stat(file.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(folder.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(DataSettings, ReadsTheBuiltInData)
{
    const QelCdbServerList expectedCdb{
        {QStringLiteral("192.0.2.10"), 8079}, {QStringLiteral("192.0.2.11"), 80}, {QStringLiteral("2001:db8::1"), 80}};
    // The IPv6 entry keeps its whole address and gets port 80.
    EXPECT_EQ(s_builtIn.cdb, expectedCdb);
    // This is read from the snapshot, since ReadsTheStoredCdbList sets a current entry in the
    // shared store.
    EXPECT_FALSE(s_builtIn.hasCurrent) << "reading the built-in data sets no current entry";
    EXPECT_EQ(store()->pubAddress(), QStringLiteral("192.0.2.12"));
    EXPECT_EQ(store()->networkDefault(), QStringLiteral("mainnet"));
    EXPECT_EQ(store()->minNodeVersion(), QStringLiteral("5.1-10"));
    EXPECT_EQ(store()->minDashboardVersion(), QStringLiteral("1.2-3"));
    EXPECT_EQ(store()->title(), QStringLiteral("Fixture title"));
    EXPECT_EQ(store()->siteUrl(), QStringLiteral("https://example.org"));

    const QelServerList *servers = QelServerList::instance();
    // A port of 70000 is kept as 70000 − 65536 = 4464.
    ASSERT_EQ(servers->size(), 2) << "the server with a port that is not a number is skipped";
    EXPECT_EQ(servers->at(0).name(), QStringLiteral("Germany.Berlin"));
    EXPECT_EQ(servers->at(0).address(), QStringLiteral("203.0.113.5"));
    EXPECT_EQ(servers->at(0).port(), 8002);
    EXPECT_EQ(servers->at(1).name(), QStringLiteral("Wide.Port"));
    EXPECT_EQ(servers->at(1).port(), 4464) << "the low 16 bits of 70000";
}

TEST_F(DataSettings, BadBuiltInDocumentsKeepWhatWasReadAndNeverCrash)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *name;
        const char *document;
        QString expectedTitle;
    };
    const Case cases[] = {
        {"root is not data", "<other><title>Wrong</title></other>", QStringLiteral("Fixture title")},
        {"truncated mid-way", "<data><title>Partial</title><cdb>192.0.2.20</c", QStringLiteral("Partial")},
        {"not XML at all", "\x01\x02 garbage", QStringLiteral("Partial")},
        {"missing file", nullptr, QStringLiteral("Partial")},
    };
    // The cases run in order on one store, each starting from the previous result. A wrong root
    // changes nothing, the truncated file keeps the title read before the break, and the later
    // failures leave "Partial" in place.
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        // The missing-file case writes nothing, so parseXml is handed a path that does not exist.
        if (c.document) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.document);
        }
        QelDataLocalTestAccess::parseXml(path);
        EXPECT_EQ(store()->title(), c.expectedTitle) << c.name;
    }
    // The missing file is the case expected to produce this message.
    EXPECT_TRUE(logged(QStringLiteral("Can't open data.xml from built in resource")));
}

// --- Separate processes: the store is process-wide. ---

QString settingsPath(const QString &configHome) { return configHome + QStringLiteral("/Ostrel/Ostrel.conf"); }

QStringList withSuffix(const QString &suffix, QStringList args)
{
    // Puts "--suffix <suffix>" before the helper's own arguments.
    return QStringList{QStringLiteral("--suffix"), suffix} + args;
}

// Requires 0600 on the settings file and 0700 on its folder under the given config home.
void expectPrivateModes(const QString &configHome)
{
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(settingsPath(configHome)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(configHome + QStringLiteral("/Ostrel")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(DataSettingsProcess, TheNewKeyIsWrittenOnlyToAPrivateFile)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The "secret" command prints the store's key, and that text must be in the file once the
    // helper process has ended.
    const HelperRun run = runDataHelper(home.path(), {QStringLiteral("secret")});
    ASSERT_EQ(run.exitCode, 0);
    QFile file(settingsPath(home.path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(run.out.toLatin1())) << "the key reached the disk when the process ended";
    expectPrivateModes(home.path());
}

TEST(DataSettingsProcess, FreshStoreMakesARandomKeyAndRunsShareValues)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Each run is a separate process on the same config home, so values pass between runs only
    // through the file.
    const HelperRun first = runDataHelper(
        home.path(),
        withSuffix(c_vectorSuffix, {QStringLiteral("save-enc"), QStringLiteral("login"), QStringLiteral("carol")}));
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();

    const HelperRun secret = runDataHelper(home.path(), withSuffix(c_vectorSuffix, {QStringLiteral("secret")}));
    // With no file present, the key is made as 40 letters and digits, and nothing is reported as
    // regenerated.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{40}$")).match(secret.out).hasMatch())
        << secret.out.toStdString();
    EXPECT_FALSE(secret.err.contains(QStringLiteral("made anew"))) << "a fresh store has nothing to lose";

    const HelperRun again =
        runDataHelper(home.path(), withSuffix(c_vectorSuffix, {QStringLiteral("get-enc"), QStringLiteral("login")}));
    // A later run with the same suffix decrypts the login, but the decrypted value must stay out
    // of the log.
    EXPECT_EQ(again.out, QStringLiteral("carol"));
    EXPECT_FALSE(again.err.contains(QStringLiteral("carol"))) << "a decrypted value reached the log";

    // Same file and stored key but a different 43-character suffix: "carol" is not recovered, so
    // the suffix takes part in the key.
    const HelperRun otherSuffix =
        runDataHelper(home.path(), withSuffix(QStringLiteral("X").repeated(43),
                                              {QStringLiteral("get-enc"), QStringLiteral("login")}));
    EXPECT_NE(otherSuffix.out, QStringLiteral("carol"));

    expectPrivateModes(home.path());
}

TEST(DataSettingsProcess, HandEditedFilesGiveDefinedResults)
{
    // login holds IAES("bob") under the test key; "key" is varied per case.
    const QString login = QStringLiteral(
        "login=@ByteArray(\\x30\\xf5\\xf9\\x19\\xc6\\xa5\\x2a\\x63\\x9c\\x30\\x96\\xfe\\x01\\x45\\x7b\\xc7)\n");
    struct Case {
        const char *name;
        QString content;
        // Null: anything but the original value (a new key decrypts to noise).
        const char *expectedLogin;
        bool keyRegenerated;
    };
    // Traced outcomes: stray lines are ignored; after a broken section header the login lands in
    // another section and reads empty. A missing key or one read as a list is made anew and the
    // login decrypts to something else. Plain text, or garbage, reads empty without a new key.
    const Case cases[] = {
        {"intact", QStringLiteral("[General]\nkey=") + c_vectorSecret + QStringLiteral("\n") + login, "bob", false},
        {"lines without a value around the values",
         QStringLiteral("[General]\nnot a setting line\nkey=") + c_vectorSecret + QStringLiteral("\n=\n") + login,
         "bob", false},
        // Values after a broken section header belong to that section, not to ours.
        {"broken section header",
         QStringLiteral("[General]\nkey=") + c_vectorSecret + QStringLiteral("\n[[[\n") + login, "", false},
        {"key missing", QStringLiteral("[General]\n") + login, nullptr, true},
        {"key made a list", QStringLiteral("[General]\nkey=a, b\n") + login, nullptr, true},
        {"encrypted value replaced by plain text",
         QStringLiteral("[General]\nkey=") + c_vectorSecret + QStringLiteral("\nlogin=abc\n"), "", false},
        {"binary garbage", QString::fromLatin1("\xff\xfe\x00\x01[General\nkey=\x7f", 16), "", false},
    };
    // Each case gets its own temporary home, so no case sees a file or key left by another.
    for (const Case &c : cases) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/Ostrel")));
        QFile file(settingsPath(home.path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content.toLatin1());
        file.close();

        const HelperRun run = runDataHelper(
            home.path(), withSuffix(c_vectorSuffix, {QStringLiteral("get-enc"), QStringLiteral("login")}));
        // Every damaged file must still let the helper finish normally.
        EXPECT_EQ(run.exitCode, 0) << c.name;
        if (c.expectedLogin)
            EXPECT_EQ(run.out, QString::fromLatin1(c.expectedLogin)) << c.name;
        else
            EXPECT_NE(run.out, QStringLiteral("bob")) << c.name;
        EXPECT_EQ(run.err.contains(QStringLiteral("made anew")), c.keyRegenerated) << c.name << "\n"
                                                                                   << run.err.toStdString();
    }
}
} // namespace

namespace {
// A folder at the settings file's path leaves the store unable to read or write its file.
TEST(DataSettingsProcess, AnUnwritableStoreIsReportedOnceAndTheRunGoesOn)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A folder where the file should be: neither readable nor writable as settings,
    // whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(settingsPath(home.path())));

    const HelperRun run = runDataHelper(
        home.path(),
        withSuffix(c_vectorSuffix, {QStringLiteral("save-enc"), QStringLiteral("login"), QStringLiteral("dave")}));
    // The run still ends normally, the failure is reported exactly once, and the value being saved
    // never reaches the log.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err.count(QStringLiteral("could not be written or read")), 1) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("dave")));
}
} // namespace
