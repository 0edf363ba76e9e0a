/*
 * Tests QelServerInfo: constructor defaults, equality and ordering, reading values by role number,
 * reading from JSON objects and arrays, writing JSON, sorting lists and building location summary
 * entries. The helper obj parses a JSON literal, and withPing builds a server with a chosen name
 * and ping. Each test creates its own objects, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "qelserverinfo.h"

namespace {

QJsonObject obj(const char *a_json) { return QJsonDocument::fromJson(QByteArray(a_json)).object(); }

QelServerInfo withPing(const QString &a_name, int a_ping)
{
    // Location "Loc", an address made from the name, and port 1; only name and ping vary between
    // callers.
    QelServerInfo s("Loc", a_name, a_name + ".addr", 1);
    s.setPing(a_ping);
    return s;
}

} // namespace

TEST(ServerInfo, DefaultsOfEachConstructor)
{
    QelServerInfo d;
    EXPECT_EQ(d.port(), 0);
    EXPECT_EQ(d.ping(), -1);
    // The default constructor gives quality 0 and the four-argument constructor gives -1, while
    // both start with ping -1.
    EXPECT_EQ(d.connQuality(), 0);
    EXPECT_FALSE(d.isValid());

    QelServerInfo four("Germany", "Germany.Berlin", "10.0.0.1", 443);
    EXPECT_EQ(four.location(), "Germany");
    EXPECT_EQ(four.name(), "Germany.Berlin");
    EXPECT_EQ(four.address(), "10.0.0.1");
    EXPECT_EQ(four.port(), 443);
    EXPECT_EQ(four.ping(), -1);
    EXPECT_EQ(four.connQuality(), -1);
    EXPECT_TRUE(four.address6().isEmpty() && four.online().isEmpty() && four.orderHash().isEmpty());
}

TEST(ServerInfo, MoveAssignmentKeepsAllFields)
{
    QelServerInfo src("L", "L.P", "a", 7);
    src.setAddress6("::1");
    src.setOnline("available");
    src.setOrderHash("h");
    src.setPing(12);
    src.setConnQuality(QelServerInfo::ConnectionQuality(3));
    // A copy taken before the move is the reference for comparing all fields afterwards.
    QelServerInfo copy(src);
    QelServerInfo dst;
    dst = std::move(src);
    EXPECT_EQ(dst, copy);
    EXPECT_EQ(dst.name(), "L.P");
    EXPECT_EQ(dst.location(), "L");
    EXPECT_EQ(dst.online(), "available");
    EXPECT_EQ(dst.orderHash(), "h");
    EXPECT_EQ(dst.ping(), 12);
    EXPECT_EQ(dst.connQuality(), 3);
    // isOnline is expected true when online is the text "available".
    EXPECT_TRUE(dst.isOnline());
}

TEST(ServerInfo, EqualityIsTheEndpoint)
{
    QelServerInfo a("L", "L.One", "1.2.3.4", 80), b("M", "M.Two", "1.2.3.4", 80);
    b.setPing(5);
    // Equality ignores location, name and ping; port, address6 and the exact address text all
    // count, so even a trailing space makes the servers differ.
    EXPECT_EQ(a, b);
    b.setPort(81);
    EXPECT_NE(a, b);
    b.setPort(80);
    b.setAddress6("::1");
    EXPECT_NE(a, b);
    b.setAddress6("");
    b.setAddress("1.2.3.4 ");
    EXPECT_NE(a, b);
    // Ordering is by ping, with -1 below 0.
    EXPECT_TRUE(withPing("x", -1) < withPing("y", 0));
}

TEST(ServerInfo, RoleTable)
{
    QelServerInfo s("Loc", "Loc.P", "addr", 443);
    s.setAddress6("::2");
    s.setOnline("available");
    s.setPing(33);
    s.setConnQuality(QelServerInfo::ConnectionQuality(2));
    // Role 0 and roles 256 to 262 read single fields; a role plus 65536 is expected to read the
    // same as the role itself.
    const struct {
        int role;
        QVariant expected;
    } cases[] = {
        {0, QString("Loc.P")},
        {256, QString("addr")},
        {257, QString("::2")},
        {258, 443},
        {259, QString("Loc")},
        {260, QString("available")},
        {261, 33},
        {262, 2},
        {65536, QString("Loc.P")},
        {65536 + 261, 33},
    };
    for (const auto &c : cases)
        EXPECT_EQ(s.value(c.role), c.expected) << "role " << c.role;
    // Any other role, including 263 and 384, gives an invalid variant.
    for (int bad : {1, 255, 263, 384, -1})
        EXPECT_FALSE(s.value(bad).isValid()) << "role " << bad;
    EXPECT_EQ(QelServerInfo().value(261), QVariant(-1));
    // The ping of a default server is an Int variant holding -1, not an invalid one.
    EXPECT_EQ(QelServerInfo().value(261).type(), QVariant::Int);
}

TEST(ServerInfo, JsonObjectReadingTable)
{
    const struct {
        const char *json;
        bool valid;
        bool recordValid;
        int port;
        const char *location;
    } cases[] = {
        {R"({"Address":"a","Name":"L.P","Port":443,"Location":"L"})", true, true, 443, "L"},
        {R"({"Address6":"::1","Name":"L.P","Port":443})", true, false, 443, ""},
        {R"({"Address":"a","Name":"L.P","Port":"443"})", false, false, 0, ""},
        {R"({"Address":"a","Name":"L.P","Port":443.5})", true, true, 0, ""},
        {R"({"Address":"a","Name":"L.P","Port":70000})", true, true, 4464, ""},
        {R"({"Address":"a","Name":"L.P","Port":-1})", true, true, 65535, ""},
        {R"({"Address":"a","Name":"L.P","Port":1e300})", true, true, 0, ""},
        {R"({"Address":"a","Name":"Auto","Port":1,"Location":"X"})", true, true, 1, "UNKNOWN"},
        {R"({"Name":"L.P","Port":1})", false, false, 0, ""},
        {R"({"Address":"a","Port":1})", false, false, 0, ""},
        {R"({"Address":"a","Name":"L.P"})", false, false, 0, ""},
        {R"({"Address":5,"Name":"L.P","Port":1})", true, false, 1, ""},
    };
    for (const auto &c : cases) {
        QelServerInfo s;
        // The ping is set before reading to show that fromJSON leaves it alone.
        s.setPing(77);
        // The return value and record validity can differ: an Address6-only object or a numeric
        // Address returns true but leaves an invalid record. The port values fit keeping the low
        // 16 bits (70000 - 65536 = 4464, and -1 becomes 65535). The name "Auto" is given location
        // UNKNOWN whatever its own location says.
        EXPECT_EQ(QelServerInfo::fromJSON(obj(c.json), s), c.valid) << c.json;
        EXPECT_EQ(s.isValid(), c.recordValid) << c.json;
        EXPECT_EQ(s.port(), c.port) << c.json;
        EXPECT_EQ(s.location(), c.location) << c.json;
        EXPECT_EQ(s.ping(), 77) << c.json;
    }
}

TEST(ServerInfo, JsonRoundTripDropsPingAndQuality)
{
    QelServerInfo s("Loc", "Loc.P", "addr", 65535);
    s.setAddress6("::1");
    s.setOnline("available");
    s.setOrderHash("0xABC");
    s.setPing(10);
    QJsonObject o = s.toJSON();
    // Seven members are written, with neither ping nor quality among them.
    EXPECT_EQ(o.size(), 7);
    EXPECT_FALSE(o.contains("Ping"));
    EXPECT_EQ(o.value("Port").toInt(), 65535);
    QelServerInfo back(o);
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.name(), "Loc.P");
    EXPECT_EQ(back.location(), "Loc");
    EXPECT_EQ(back.online(), "available");
    EXPECT_EQ(back.orderHash(), "0xABC");
    // Reading the object back leaves ping at its default of -1.
    EXPECT_EQ(back.ping(), -1);
    // A string Port makes the constructor yield an invalid server.
    EXPECT_FALSE(QelServerInfo(obj(R"({"Port":"1"})")).isValid());
}

TEST(ServerInfo, JsonArrayReading)
{
    QelServerInfoList out{QelServerInfo("Old", "Old.One", "o", 1)};
    QJsonArray arr = QJsonDocument::fromJson(R"([
      {"Address":"a","Name":"L.P","Port":1},
      {"Address":"b","Name":"NoDot","Port":2},
      {"Address":"c","Name":"L.Q","Port":"3"},
      {"Address":"d","Name":"M.R","Port":4},
      7,
      {"Address":"e","Name":"N.S","Port":5}])")
                         .array();
    // The existing element stays and valid elements are appended after it; the name without a dot
    // and the string port are skipped. The bare number 7 ends reading, so the element "e" after it
    // is not added, and the call returns false.
    EXPECT_FALSE(QelServerInfo::fromJSON(arr, out));
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[1].address(), "a");
    EXPECT_EQ(out[2].address(), "d");

    QelServerInfoList empty;
    // A single rejected element makes the call return false, while an empty array returns true.
    EXPECT_FALSE(QelServerInfo::fromJSON(QJsonArray{obj(R"({"Address":"b","Name":"NoDot","Port":2})")}, empty));
    EXPECT_TRUE(QelServerInfo::fromJSON(QJsonArray{}, out));
}

TEST(ServerInfo, SortServerListPutsAutoFirstAndUnmeasuredLast)
{
    QList<QelServerInfo> list{withPing("a", 30), withPing("b", -1), withPing("c", 10), withPing("Auto", 50),
                              withPing("d", 10000)};
    QelServerInfo::sortServerList(list);
    QStringList names;
    for (const auto &s : list)
        names << s.name();
    // Auto comes first despite its ping of 50, then rising ping, and the unmeasured -1 comes after
    // even a ping of 10000.
    EXPECT_EQ(names, QStringList({"Auto", "c", "a", "d", "b"}));
}

TEST(ServerInfo, AddGeneralLocationPicksBestOutsideUserLocation)
{
    auto srv = [](const char *name, const char *loc, const char *addr, int ping) {
        QelServerInfo s(loc, name, addr, 1);
        s.setPing(ping);
        return s;
    };
    const QList<QelServerInfo> servers{srv("Germany.Munich", "Germany", "m", 10),
                                       srv("France.Paris", "France", "p", 20),
                                       srv("Germany.Berlin", "Germany", "b", 30), srv("Spain", "Spain", "s", -1)};
    QList<QelServerInfo> entries;
    // One Auto entry plus one entry per location in order of first appearance; both Auto and
    // Germany take Munich's address, the lowest ping, and Spain gets an entry though its only
    // server is unmeasured.
    QelServerInfo::addGeneralLocation(servers, entries, "Nowhere");
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].name(), "Auto");
    EXPECT_EQ(entries[0].address(), "m");
    EXPECT_EQ(entries[1].name(), "Germany");
    EXPECT_EQ(entries[1].address(), "m");
    EXPECT_EQ(entries[2].name(), "France");
    EXPECT_EQ(entries[3].name(), "Spain");

    // A second call replaces the entries instead of appending, and Auto now takes Paris as the
    // best server outside Germany.
    QelServerInfo::addGeneralLocation(servers, entries, "Germany");
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].address(), "p") << "Auto skips the user's location";
    for (const auto &e : entries)
        EXPECT_TRUE(e.name() != "Germany" || e.address() == "m") << "an entry with no candidate keeps its values";
}

TEST(ServerInfo, ServerTypeMapAndMetaType)
{
    QelServerInfo s("Loc", "Loc.P", "addr", 9);
    s.setOrderHash("hash");
    QVariantMap map = QelServerType(s).asVariantMap().toMap();
    // The map keys come out sorted, and the order hash is not among them.
    EXPECT_EQ(map.keys(),
              QStringList({"address", "address6", "connQuality", "location", "name", "online", "ping", "port"}));
    EXPECT_EQ(map.value("port"), QVariant(9));
    EXPECT_EQ(map.value("name"), QVariant("Loc.P"));

    QVariant v = QVariant::fromValue(s);
    EXPECT_EQ(v.value<QelServerInfo>().name(), "Loc.P");
    // The list type is known to the meta-type system by name.
    EXPECT_TRUE(QMetaType::type("QelServerInfoList") != QMetaType::UnknownType);
    EXPECT_EQ(QByteArray(QelServerType::staticMetaObject.className()), "QelServerType");
}
