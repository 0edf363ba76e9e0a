// The server chooser model: rows, the current server and the country pictures.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "qelserversdata.h"
#include "qt_log_capture.h"

namespace {
// Fixture: each test gets a new model holding de.one, fr.two and es.three in rows 0 to 2, and a
// QAbstractItemModelTester in fatal mode that stops the test on any breach of the item-model
// contract.
class DataServersData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tester is built before the three rows are added, so it also checks the insertions
        // that fill the fixture.
        tester = new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.addServer(QStringLiteral("Germany"), QStringLiteral("de.one"), QStringLiteral("10.0.0.1"), 80);
        model.addServer(QStringLiteral("France"), QStringLiteral("fr.two"), QStringLiteral("10.0.0.2"), 80);
        model.addServer(QStringLiteral("Spain"), QStringLiteral("es.three"), QStringLiteral("10.0.0.3"), 80);
    }
    // Only the tester is deleted here; the model is a member and is destroyed after TearDown, so
    // the tester never watches a dying model.
    void TearDown() override { delete tester; }

    QelServersData model;
    QAbstractItemModelTester *tester = nullptr;
};

TEST_F(DataServersData, AddingNotifiesInOrderAndRegistersTheLocation)
{
    // The three handlers below append to one list, so a single comparison checks both the payloads
    // and the order in which the signals arrive.
    QStringList events;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        events << QStringLiteral("inserted %1-%2").arg(first).arg(last);
    });
    QObject::connect(
        &model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex &a, const QModelIndex &, const QVector<int> &roles) {
            // Only the first two roles of the dataChanged list are recorded, and roles.value gives
            // 0 for a missing entry, so "0,266" means role 0 came first and role 266 second.
            events << QStringLiteral("changed %1 %2,%3").arg(a.row()).arg(roles.value(0)).arg(roles.value(1));
        });
    QObject::connect(&model, &QelServersData::serverAdded,
                     [&](const QelServerInfo &s) { events << QStringLiteral("added ") + s.name(); });
    model.addServer(QStringLiteral("Italy"), QStringLiteral("it.four"), QStringLiteral("10.0.0.4"), 81);
    // The expected order is a one-row insertion at row 3, after the three fixture rows, then
    // dataChanged on that row, and only then serverAdded with the second constructor argument,
    // "it.four".
    EXPECT_EQ(events, QStringList({"inserted 3-3", "changed 3 0,266", "added it.four"}));
    EXPECT_EQ(model.serversCount(), 4);
    // The location list is upper-cased and sorted, so ITALY falls between GERMANY and SPAIN.
    EXPECT_EQ(model.locationInfo().locations(), QStringList({"FRANCE", "GERMANY", "ITALY", "SPAIN"}));
    // QMetaType::type returns 0 for a type name the meta-type system does not know, so the pointer
    // type must be registered by now.
    EXPECT_NE(QMetaType::type("const QelServerInfo*"), 0);
}

TEST_F(DataServersData, DataRoles)
{
    QelServerInfo server(QStringLiteral("Italy"), QStringLiteral("it"), QStringLiteral("10.9.9.9"), 1);
    server.setPing(42);
    server.setConnQuality(QelServerInfo::CQ_GOOD);
    // A whole record wrapped in a QVariant replaces row 1 in one call.
    ASSERT_TRUE(model.setData(model.index(1), QVariant::fromValue(server)));
    // Traced for row 1 as set above: role 0 gives "it", 266 an empty string, 267 CQ_GOOD, 268 the
    // ping 42 and 269 the address. Role 270, row 3 (one past the end) and row -1 all give an
    // invalid QVariant.
    struct Case {
        int row;
        int role;
        QVariant expected;
    } cases[] = {
        {1, 0, QStringLiteral("it")},
        {1, 266, QString()},
        {1, 267, int(QelServerInfo::CQ_GOOD)},
        {1, 268, 42},
        {1, 269, QStringLiteral("10.9.9.9")},
        {1, 270, QVariant()},
        {3, 0, QVariant()},
        {-1, 0, QVariant()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(model.data(model.index(c.row), c.role), c.expected) << c.row << " " << c.role;
    EXPECT_FALSE(model.data(QModelIndex(), 0).isValid());
    // itemData keys its map by role, so key 0 of row 0 holds the fixture's "de.one".
    EXPECT_EQ(model.itemData(model.index(0)).value(0).toString(), QStringLiteral("de.one"));
    // The model is flat: a row used as a parent has no children.
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_TRUE(model.flags(model.index(0)) & Qt::ItemIsSelectable);
    // a value that is no record stores a default record
    EXPECT_TRUE(model.setData(model.index(2), QStringLiteral("text")));
    // Row 2 read "es.three" before, so the empty result shows that the text replaced the row with
    // a default record instead of being rejected.
    EXPECT_EQ(model.data(model.index(2), 0).toString(), QString());
}

TEST_F(DataServersData, CountryPictures)
{
    // Matching is case-sensitive: "GERMANY" and the empty name give an empty path. For the dotted
    // "x.Germany..France", France's picture wins over the earlier Germany segment.
    const QPair<QString, QString> cases[] = {
        {"Germany", "://country/DE.png"},
        {"x.Germany..France", "://country/FR.png"},
        {"GERMANY", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QelServersData::findInCountriesMap(c.first), c.second) << c.first.toStdString();
}

TEST_F(DataServersData, ChoosingTheCurrentServer)
{
    QSignalSpy user(&model, &QelServersData::currentServerNameChanged);
    QSignalSpy service(&model, &QelServersData::currentServerNameChangedNotRequestChangingServer);
    // The second call picks the row that is already current and emits nothing, so the count below
    // is 1.
    model.setCurrentServer(2);
    model.setCurrentServer(2);
    ASSERT_EQ(user.count(), 1);
    EXPECT_EQ(user.at(0).at(0).toString(), QStringLiteral("es.three"));
    // Choosing by name moves to row 1 and is the second user-visible change.
    model.setCurrentServer(QStringLiteral("fr.two"));
    EXPECT_EQ(model.currentServerAdress(), QStringLiteral("10.0.0.2"));
    const QelServerInfo first = model.currentServer();
    // The copy equals the current record, so it counts as already current and emits no signal.
    model.setCurrentServer(&first); // already current
    EXPECT_EQ(user.count(), 2);

    QtLogCapture log;
    QelServerInfo fresh(QStringLiteral("Italy"), QStringLiteral("it.new"), QStringLiteral("10.0.0.9"), 90);
    // The service's server is not in the list, so it is appended (3 rows become 4). It is
    // announced only on the NotRequestChangingServer signal, and the user-facing count stays at 2.
    model.setCurrentServerFromService(&fresh);
    EXPECT_EQ(model.serversCount(), 4);
    ASSERT_EQ(service.count(), 1);
    EXPECT_EQ(service.at(0).at(0).toString(), QStringLiteral("it.new"));
    EXPECT_TRUE(log.any(QStringLiteral("Selecting the current server received from the service: it.new")));
    // Null records from either path are logged as "null" and ignored, so neither spy count moves.
    model.setCurrentServerFromService(nullptr);
    model.setCurrentServer(static_cast<const QelServerInfo *>(nullptr));
    EXPECT_TRUE(log.any(QStringLiteral("Selecting the current server: null")));
    EXPECT_EQ(user.count(), 2);
    EXPECT_EQ(service.count(), 1);
}

// Names, records and rows that the model does not hold change nothing.
TEST_F(DataServersData, UnknownChoicesChangeNothing)
{
    // Row 1 becomes current before the spies exist, so only the rejected calls below are counted.
    model.setCurrentServer(1);
    QSignalSpy user(&model, &QelServersData::currentServerNameChanged);
    QSignalSpy service(&model, &QelServersData::currentServerNameChangedNotRequestChangingServer);
    const QelServerInfo stranger(QStringLiteral("X"), QStringLiteral("x"), QStringLiteral("1.1.1.1"), 1);
    model.setCurrentServer(QStringLiteral("nowhere"));
    model.setCurrentServer(&stranger);
    // -1, 3 (one past the last row) and 1000 are all out of range, for both the signalling setter
    // and the silent one.
    for (int row : {-1, 3, 1000}) {
        model.setCurrentServer(row);
        model.setCurrentServerNotSignal(row);
    }
    EXPECT_EQ(user.count(), 0);
    EXPECT_EQ(service.count(), 0);
    EXPECT_EQ(model.currentServerName(), QStringLiteral("fr.two"));
    // Row 5 is past the end, so setData, and insertRows at 5 or at -1, are all rejected;
    // removeRows(3, 1) starts one past the last row.
    EXPECT_FALSE(model.setData(model.index(5), QVariant::fromValue(stranger)));
    EXPECT_FALSE(model.insertRows(5, 1));
    EXPECT_FALSE(model.insertRows(-1, 1));
    EXPECT_FALSE(model.removeRows(3, 1));
    EXPECT_EQ(model.serversCount(), 3);
}

TEST_F(DataServersData, FindingRemovingAndClearing)
{
    // With role 0, "FR.Two" finds row 1's "fr.two", so the lookup ignores case.
    EXPECT_EQ(model.indexOf(QStringLiteral("FR.Two"), 0).row(), 1);
    // The same name under role 256 matches nothing.
    EXPECT_FALSE(model.indexOf(QStringLiteral("fr.two"), 256).isValid());
    EXPECT_FALSE(model.indexOf(QStringLiteral("none"), 0).isValid());

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Only rows 1 and 2 exist from row 1 onward, but asking for five still succeeds: the removal
    // is cut to those two rows and one row remains.
    EXPECT_TRUE(model.removeRows(1, 5));
    ASSERT_EQ(removed.count(), 1);
    // The rowsRemoved arguments are parent, first and last, so indices 1 and 2 hold the first and
    // last rows removed.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 2);
    EXPECT_EQ(model.serversCount(), 1);

    QSignalSpy cleared(&model, &QelServersData::serversCleared);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Clearing emits serversCleared and one model reset.
    model.clearServerList();
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    // Packing an empty list leaves it empty.
    model.packServerList();
    EXPECT_EQ(model.rowCount(), 0);
}
} // namespace
