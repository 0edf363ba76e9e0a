// GeoIP: opening a country database from memory, lookups, and the handling of the
// external-address reply.
#include "geoip_test_support.h"
#include "mmdb_test_writer.h"
#include "qeldatalocal.h"
#include "qt_log_capture.h"
#include "zip_test_support.h"

#include <QSignalSpy>

#include <cerrno>

namespace {

QByteArray goodDatabase()
{
    MmdbTestWriter writer;
    writer.add(QStringLiteral("1.2.3.0/24"), "DE");
    writer.add(QStringLiteral("5.6.0.0/16"), "FR");
    return writer.build();
}

class GeoIPTest : public ScratchTest
{
protected:
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
        // An empty CDB list, so a GeoIP object built in these tests has no server to ask.
        QelDataLocal::instance()->updateCdbList(QelCdbServerList());
    }
    QString databaseFile(const QByteArray &bytes) { return save(QStringLiteral("country.mmdb"), bytes); }
};

} // namespace

// The reader counts the metadata into the data section, so a database whose metadata
// reads always has more than the 3 bytes it asks for there.
TEST_F(GeoIPTest, OpenFromMemoryGivesTheReadersStatusCodes)
{
    MmdbTestWriter oldFormat;
    oldFormat.majorVersion = 1;
    MmdbTestWriter shortTree;
    shortTree.add(QStringLiteral("1.2.3.0/24"), "DE");
    // 100000 extra nodes make the node count claim a search tree longer than the file, which the
    // reader rejects as invalid metadata.
    shortTree.extraNodes = 100000;
    const struct {
        const char *what;
        QByteArray bytes;
        int status;
    } cases[] = {
        {"garbage", QByteArray("this is no database at all").repeated(4), MMDB_INVALID_METADATA_ERROR},
        {"major version 1", oldFormat.build(), MMDB_UNKNOWN_DATABASE_FORMAT_ERROR},
        {"tree past the end", shortTree.build(), MMDB_INVALID_METADATA_ERROR},
        {"good", goodDatabase(), MMDB_SUCCESS},
    };
    for (const auto &c : cases) {
        MMDB_s db;
        // errno is set to a sentinel first, so each failing open must leave errno unchanged.
        errno = 4242;
        EXPECT_EQ(MMDB_open_memory(c.bytes.constData(), size_t(c.bytes.size()), &db), c.status) << c.what;
        if (c.status == MMDB_SUCCESS) {
            // A database opened from memory is closed with qel_mmdb_close_memory.
            qel_mmdb_close_memory(&db);
        } else {
            EXPECT_EQ(errno, 4242) << c.what;
        }
    }

    MMDB_s untouched;
    // The struct is filled with 0xab and compared afterwards. A size of zero, a null pointer or a
    // size of 0x80000000 must each fail before anything is written into it.
    memset(&untouched, 0xab, sizeof(untouched));
    const MMDB_s copy = untouched;
    const QByteArray good = goodDatabase();
    EXPECT_EQ(MMDB_open_memory(good.constData(), 0, &untouched), MMDB_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(MMDB_open_memory(nullptr, 100, &untouched), MMDB_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(MMDB_open_memory(good.constData(), size_t(0x80000000u), &untouched), MMDB_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(memcmp(&untouched, &copy, sizeof(copy)), 0);
}

TEST_F(GeoIPTest, OpenDatabaseOutlivesTheCallersBuffer)
{
    QByteArray bytes = goodDatabase();
    MMDB_s db;
    ASSERT_EQ(MMDB_open_memory(bytes.constData(), size_t(bytes.size()), &db), MMDB_SUCCESS);
    // filename is null for a database opened from memory. The caller's buffer is then wiped and
    // released, and the lookup must still find the entry.
    EXPECT_EQ(db.filename, nullptr);
    bytes.fill('\0');
    bytes = QByteArray();
    int gai = 0, error = 0;
    MMDB_lookup_result_s result = MMDB_lookup_string(&db, "1.2.3.4", &gai, &error);
    EXPECT_TRUE(result.found_entry);
    qel_mmdb_close_memory(&db);
}

TEST_F(GeoIPTest, LookupFindsTheCountryOfNumericAddressesOnly)
{
    TestGeoIP geo(databaseFile(goodDatabase()));
    const struct {
        const char *ip;
        const char *code;
        const char *log;
    } cases[] = {
        {"1.2.3.4", "DE", nullptr},
        {"1.2.3.255", "DE", nullptr},
        {"5.6.200.1", "FR", nullptr},
        {"8.8.8.8", "", "No entry found for this IP address."},
        {"1.2.4.4", "", "No entry found for this IP address."},
        {"junk", "", nullptr},
        {"localhost", "", nullptr},
        {"", "", nullptr},
    };
    for (const auto &c : cases) {
        m_log.clear();
        EXPECT_EQ(geo.getCountryIsoCode(QLatin1String(c.ip)), QLatin1String(c.code)) << c.ip;
        if (c.log) {
            // On failure the whole log is printed so the cause shows.
            EXPECT_TRUE(m_log.any(QLatin1String(c.log))) << c.ip << ": " << qPrintable(m_log.all());
        }
    }
}

TEST_F(GeoIPTest, WithoutAServerTheLookupEndsWithoutARequest)
{
    TestGeoIP geo(databaseFile(goodDatabase()));
    QSignalSpy ended(&geo, &QelGeoIP::sigCountryIsoCodeExists);
    // With no CDB server, construction still ends with exactly one signal, and the log says why.
    EXPECT_TRUE(ended.wait(2000));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(m_log.any(QStringLiteral("No CDB server")));
}

TEST_F(GeoIPTest, MissingOrBrokenDatabaseIsLoggedAndNothingIsFound)
{
    {
        TestGeoIP geo(m_dir.path() + QStringLiteral("/absent.mmdb"));
        QSignalSpy ended(&geo, &QelGeoIP::sigCountryIsoCodeExists);
        // Without a database file no request is made, and the signal does not come within 200 ms.
        EXPECT_FALSE(ended.wait(200)) << "no database: no request and no signal";
        EXPECT_TRUE(m_log.any(QStringLiteral("Database file does not exist: ")));
        EXPECT_TRUE(geo.getCountryIsoCode(QStringLiteral("1.2.3.4")).isEmpty());
    }
    m_log.clear();
    TestGeoIP broken(databaseFile("not a database"));
    EXPECT_TRUE(m_log.any(QStringLiteral("Can't open ")));
    EXPECT_TRUE(broken.getCountryIsoCode(QStringLiteral("1.2.3.4")).isEmpty());
    EXPECT_TRUE(m_log.any(QStringLiteral("Database is not open.")));
}

TEST_F(GeoIPTest, ReplyIsTrimmedAndOnlyAGood200IsLookedUp)
{
    TestGeoIP geo(databaseFile(goodDatabase()));
    QSignalSpy ended(&geo, &QelGeoIP::sigCountryIsoCodeExists);
    // The first signal comes from construction, which finds no server. It is awaited and cleared
    // so each case below counts only its own signal.
    ASSERT_TRUE(ended.wait(2000));
    ended.clear();
    const struct {
        QNetworkReply::NetworkError error;
        int status;
        QByteArray body;
        const char *stored;
    } cases[] = {
        {QNetworkReply::NoError, 200, "1.2.3.4\n", "DE"},
        {QNetworkReply::NoError, 200, QByteArray("5.6.7.8\0junk", 12), "FR"},
        {QNetworkReply::ConnectionRefusedError, 0, "", "XX"},
        {QNetworkReply::NoError, 302, "1.2.3.4", "XX"},
        {QNetworkReply::NoError, 200, "8.8.8.8", ""},
    };
    for (const auto &c : cases) {
        // The stored code is reset to "XX" each time, so a reply that leaves it alone shows as
        // "XX".
        QelDataLocal::instance()->setCountryCode(QStringLiteral("XX"));
        geo.onIPReceived(new FakeReply(c.error, c.status, c.body));
        EXPECT_EQ(QelDataLocal::instance()->countryCode(), QLatin1String(c.stored)) << c.body.constData();
        EXPECT_EQ(ended.count(), 1) << c.body.constData();
        ended.clear();
    }
}
