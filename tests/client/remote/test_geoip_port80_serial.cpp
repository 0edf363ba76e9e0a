// The external-address request on its real port: 80 on the current CDB server's host.
// Binding port 80 needs root, so the test runs alone and only as root.
#include "geoip_test_support.h"
#include "http_test_peer.h"
#include "mmdb_test_writer.h"
#include "qeldatalocal.h"
#include "zip_test_support.h"

#include <QSignalSpy>

#include <unistd.h>

TEST(GeoIPPort80, AsksTheServersMyIpAndStoresTheCountry)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "binding port 80 needs root";
    HttpTestPeer peer;
    if (!peer.listen(80))
        GTEST_SKIP() << "port 80 on 127.0.0.1 is taken";
    peer.route("/my_ip", HttpTestPeer::response(200, "1.2.3.4\n"));

    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QelDataLocal::instance()->updateCdbList(QelCdbServerList{QelCdbServer(QStringLiteral("127.0.0.1"), 8079)});
    QTemporaryDir dir;
    MmdbTestWriter writer;
    writer.add(QStringLiteral("1.2.3.0/24"), "DE");
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/c.mmdb"), writer.build()));

    TestGeoIP geo(dir.path() + QStringLiteral("/c.mmdb"));
    QSignalSpy ended(&geo, &QelGeoIP::sigCountryIsoCodeExists);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(peer.requests, QStringList{"GET /my_ip HTTP/1.1"});
    EXPECT_EQ(QelDataLocal::instance()->countryCode(), QStringLiteral("DE"));
}
