/*
 * Tests the model that turns a ping-sorted server source into an "Auto" row holding the best
 * measured server, followed by one row per location showing that location's representative server.
 * The location set with setLocation is left out. Each test fills a QelSortedServerList, wraps it
 * in the model, changes the source by appending, removing or updating, and then checks the model's
 * rows through the helpers below. The randomized tests compare the incrementally updated model
 * after every step with a fresh model built from the same source. Where a QAbstractItemModelTester
 * in Fatal mode is attached, it checks every change signal as it happens.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <algorithm>
#include <map>

#include "qelqmlmodelautoserverlist.h"

namespace {

// Builds a server whose location is derived from its name, with port 443 and the given ping; the
// tests use a ping of -1 for an unmeasured server.
QelServerInfo server(const QString &a_name, int a_ping, const QString &a_address = QString())
{
    // An empty address falls back to the name, so a test that needs an empty address must clear it
    // after construction.
    QelServerInfo s(QelServerInfo::locationOfName(a_name), a_name, a_address.isEmpty() ? a_name : a_address, 443);
    s.setPing(a_ping);
    return s;
}

/* "name=address" of every row, in row order */
QStringList rows(const QelQmlModelAutoServerList &a_model)
{
    QStringList out;
    for (const QelServerInfo &s : a_model.rows())
        out << s.name() + "=" + s.address();
    return out;
}

// Keyed by name, this comparison ignores row order: an incremental model and a rebuilt one need
// only agree on which address each name shows.
std::map<std::string, std::string> rowMap(const QelQmlModelAutoServerList &a_model)
{
    std::map<std::string, std::string> out;
    for (const QelServerInfo &s : a_model.rows())
        out[s.name().toStdString()] = s.address().toStdString();
    return out;
}

/* locations with a representative and its source position */
std::map<std::string, int> locationMap(const QelQmlModelAutoServerList &a_model)
{
    std::map<std::string, int> out;
    for (const auto &l : a_model.locations())
        if (l.name() != "Auto" && l.index() != -1)
            out[l.name().toStdString()] = l.index();
    return out;
}

// Unlike locationMap, this keeps the -1 entries and their order.
QList<int> locationIndexes(const QelQmlModelAutoServerList &a_model)
{
    QList<int> out;
    for (const auto &l : a_model.locations())
        out << l.index();
    return out;
}

} // namespace

TEST(AutoServerList, BuildsOneRowPerLocationAndAuto)
{
    QelSortedServerList source;
    source.append(server("Germany.Berlin", 40));
    source.append(server("France.Paris", 20));
    source.append(server("Germany.Munich", 10));
    QelQmlModelAutoServerList model(&source);
    // The source sorts by ping: Munich (10), Paris (20), Berlin (40). Munich is therefore both the
    // overall best and Germany's representative, which is why the location indexes at 536 are {-1,
    // 0, 1} in sorted positions.
    EXPECT_EQ(rows(model), QStringList({"Auto=Germany.Munich", "Germany=Germany.Munich", "France=France.Paris"}));
    ASSERT_EQ(model.locations().size(), 3);
    EXPECT_EQ(model.locations().at(1).name(), "Germany");
    EXPECT_EQ(locationIndexes(model), QList<int>({-1, 0, 1}));
    EXPECT_EQ(model.rowCount(), 3);
    // Role 261 of row 1 reads 10, Germany.Munich's ping. Role 0 of row 0 gives the name "Auto".
    EXPECT_EQ(model.data(model.index(1), 261), QVariant(10));
    EXPECT_EQ(model.data(model.index(0), 0), QVariant("Auto"));

    // Counts resets so the repeated setLocation at 548 can be shown to add none; only the first
    // change rebuilds.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setCurrent(0);
    model.setLocation("Germany");
    EXPECT_EQ(rows(model), QStringList({"Auto=France.Paris", "France=France.Paris"}));
    EXPECT_EQ(model.locations().size(), 3) << "Germany stays known, without a server";
    EXPECT_EQ(locationIndexes(model), QList<int>({-1, -1, 1}));
    EXPECT_EQ(model.current(), 0) << "Auto stays current by name";
    model.setLocation("Germany");
    EXPECT_EQ(reset.size(), 1) << "the same location does not rebuild";
    // After the location change, row 1 is France; restoring Germany pushes France to row 2.
    model.setCurrent(1);
    model.setLocation("");
    EXPECT_EQ(model.current(), 2) << "France is kept by name";
}

TEST(AutoServerList, EdgeSources)
{
    QelSortedServerList source;
    {
        // An empty source gives no rows at all, not even an Auto row.
        QelQmlModelAutoServerList empty(&source);
        EXPECT_EQ(empty.rowCount(), 0);
    }
    source.append(server("Spain", 5));
    // "Spain" and "Spain.Madrid" share the location Spain. The lower ping of 5 picks "Spain" as
    // both Auto and representative.
    source.append(server("Spain.Madrid", 7));
    {
        QelQmlModelAutoServerList model(&source);
        EXPECT_EQ(rows(model), QStringList({"Auto=Spain", "Spain=Spain"}));
        model.setLocation("Spain");
        // Excluding the only location leaves no row, and so no Auto row either.
        EXPECT_EQ(model.rowCount(), 0) << "every server is in the user location";
    }
    {
        QelSortedServerList blank;
        blank.append(server("X.y", 1, " "));
        // Cleared here because the helper would have substituted the name for an empty address.
        blank[0].setAddress("");
        QelQmlModelAutoServerList model(&blank);
        EXPECT_EQ(rows(model), QStringList({"X="})) << "an empty best address gives no Auto row";
    }
}

TEST(AutoServerList, InsertionsFollowTheSource)
{
    QelSortedServerList source;
    source.append(server("Germany.Berlin", 40));
    source.append(server("France.Paris", 20));
    QelQmlModelAutoServerList model(&source);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);

    source.append(server("Germany.Munich", 10));
    EXPECT_EQ(rows(model), QStringList({"Auto=Germany.Munich", "Germany=Germany.Munich", "France=France.Paris"}));
    source.append(server("Italy.Rome", -1));
    EXPECT_EQ(rows(model).last(), "Italy=Italy.Rome");
    // Italy.Rome's ping of -1 never wins Auto while a measured server exists.
    EXPECT_EQ(rows(model).first(), "Auto=Germany.Munich") << "an unmeasured server never beats a measured Auto";
    // A ping of 1 beats Munich, so Spain.Madrid becomes the new Auto and a row move is expected.
    source.append(server("Spain.Madrid", 1));
    EXPECT_EQ(rows(model).first(), "Auto=Spain.Madrid");
    EXPECT_GE(moved.size(), 1) << "a new best row lands above Auto and Auto is moved back";
    EXPECT_EQ(model.rowCount(), 5);

    QelSortedServerList unmeasured;
    QelQmlModelAutoServerList first(&unmeasured);
    unmeasured.append(server("A.a", -1));
    // With no measured server at all, Auto shows the first server. B.b, once measured, takes its
    // place.
    EXPECT_EQ(rows(first), QStringList({"Auto=A.a", "A=A.a"})) << "an unmeasured Auto takes the first server";
    unmeasured.append(server("B.b", 3));
    EXPECT_EQ(rows(first).first(), "Auto=B.b");
}

TEST(AutoServerList, RemovalTable)
{
    QelSortedServerList source;
    QelQmlModelAutoServerList model(&source);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (auto s : {server("Germany.Munich", 10), server("France.Paris", 20), server("Germany.Berlin", 40),
                   server("Italy.Rome", 50), server("Spain.Madrid", -1)})
        source.append(s);
    ASSERT_EQ(rows(model), QStringList({"Auto=Germany.Munich", "Germany=Germany.Munich", "France=France.Paris",
                                        "Italy=Italy.Rome", "Spain=Spain.Madrid"}));
    // Row 3 is Italy, whose only server is removed next, so current becomes -1.
    model.setCurrent(3);

    source.remove(source.indexOfName("Italy.Rome"));
    EXPECT_EQ(rows(model), QStringList({"Auto=Germany.Munich", "Germany=Germany.Munich", "France=France.Paris",
                                        "Spain=Spain.Madrid"}))
        << "the only server of a location";
    EXPECT_EQ(model.current(), -1) << "the current row was removed";

    model.setCurrent(2);
    // Removing Germany's representative, which is also Auto, makes Paris (20) Auto and puts Berlin
    // (40) in Germany's row. France remains at row 2.
    source.remove(source.indexOfName("Germany.Munich"));
    EXPECT_EQ(rows(model),
              QStringList({"Auto=France.Paris", "Germany=Germany.Berlin", "France=France.Paris", "Spain=Spain.Madrid"}))
        << "a representative with a sibling is replaced in place";
    EXPECT_EQ(model.current(), 2) << "France stays current";

    source.remove(source.indexOfName("France.Paris"));
    EXPECT_EQ(rows(model).first(), "Auto=Germany.Berlin") << "Auto is the best remaining measured server";
    source.remove(source.indexOfName("Germany.Berlin"));
    // Only the unmeasured Spain.Madrid remains, and the test expects an empty Auto placeholder
    // with ping -1.
    EXPECT_EQ(rows(model), QStringList({"Auto=", "Spain=Spain.Madrid"}));
    EXPECT_EQ(model.rows().at(0).ping(), -1) << "no measured server left: the placeholder";
    // Every location index must stay within the shrunken source.
    for (const auto &l : model.locations())
        EXPECT_LT(l.index(), source.size()) << l.name().toStdString();
}

TEST(AutoServerList, RemovingTheAutoServerWithAUserLocation)
{
    QelSortedServerList source;
    for (auto s : {server("France.Paris", 10), server("Germany.Berlin", 20), server("France.Lyon", 30)})
        source.append(s);
    QelQmlModelAutoServerList model(&source);
    // Setting the location to "Berlin" drops the Germany row here, leaving only France rows beside
    // Auto.
    model.setLocation("Berlin");
    ASSERT_EQ(rows(model).first(), "Auto=France.Paris");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Index 0 is France.Paris (ping 10). Auto must move on to France.Lyon (30) and report a
    // dataChanged signal for row 0.
    source.remove(0);
    EXPECT_EQ(rows(model), QStringList({"Auto=France.Lyon", "France=France.Lyon"}))
        << "Auto never keeps a removed server";
    EXPECT_TRUE(std::any_of(changed.cbegin(), changed.cend(), [](const QList<QVariant> &a_args) {
        return a_args.at(0).value<QModelIndex>().row() == 0;
    })) << "views are told that the Auto row changed";
}

TEST(AutoServerList, IncrementalUpdatesMatchARebuild)
{
    // The fixed seed makes a failing round and step reproducible.
    QRandomGenerator rng(5150);
    const QStringList places{"Germany.A", "Germany.B", "Ger.X",   "Ger.Y",     "France.P",
                             "France.Q",  "Spain",     "Italy.R", "Berlinia.Z"};
    for (int round = 0; round < 60; round++) {
        // Rounds cycle through no user location, "Germany" and "B".
        const QString user = round % 3 == 0 ? QString() : (round % 3 == 1 ? "Germany" : "B");
        QelSortedServerList source;
        QelQmlModelAutoServerList model(&source);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setLocation(user);
        QList<int> pingPool;
        // Distinct pings 1, 4, …, 1198, shuffled, so no two measured servers tie. At most 40 are
        // taken per round, out of a pool of 400.
        for (int p = 0; p < 400; p++)
            pingPool << p * 3 + 1;
        std::shuffle(pingPool.begin(), pingPool.end(), rng);
        for (int step = 0; step < 40; step++) {
            // Removes a random server only when more than three are present, with a one-in-four
            // chance; otherwise it appends.
            if (source.size() > 3 && rng.bounded(4) == 0)
                source.remove(int(rng.bounded(quint32(source.size()))));
            else {
                QString name = places.at(int(rng.bounded(quint32(places.size()))));
                int ping = rng.bounded(10) == 0 ? -1 : pingPool.takeFirst();
                // Putting the step number in the address distinguishes servers that share a name.
                source.append(server(name, ping, QString("%1#%2").arg(name).arg(step)));
            }
            // The fresh model, built from the current source, is the reference for the incremental
            // one.
            QelQmlModelAutoServerList fresh(&source);
            fresh.setLocation(user);
            ASSERT_EQ(rowMap(model), rowMap(fresh))
                << "round " << round << " step " << step << " user " << user.toStdString();
            ASSERT_EQ(locationMap(model), locationMap(fresh)) << "round " << round;
        }
    }
}

// Servers taken out and put back at a new ping position by the source's update keep their
// place in its storage; the model must follow them as it follows removals and insertions.
TEST(AutoServerList, SourceUpdatesMatchARebuild)
{
    QRandomGenerator rng(1414);
    const QStringList places{"Germany.A", "Germany.B", "France.P", "France.Q", "Spain", "Italy.R"};
    for (int round = 0; round < 30; round++) {
        const QString user = round % 2 ? QString() : "France";
        QelSortedServerList source;
        QelQmlModelAutoServerList model(&source);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setLocation(user);
        for (int step = 0; step < 12; step++) {
            QString name = places.at(int(rng.bounded(quint32(places.size()))));
            source.append(server(name, int(rng.bounded(300)), QString("%1#%2").arg(name).arg(step)));
        }
        for (int step = 0; step < 20; step++) {
            QList<int> changed;
            // Two rows get new pings in place, and the same row may be picked twice. Unlike the
            // previous test, pings drawn from 0 to 299 may tie.
            for (int k = 0; k < 2; k++) {
                int row = int(rng.bounded(quint32(source.size())));
                source[row].setPing(rng.bounded(8) == 0 ? -1 : int(rng.bounded(300)));
                changed << row;
            }
            // Tells the source which rows changed, so it can move them to their new ping
            // positions.
            source.update(changed);
            // Every fifth step also removes a random server, mixing removals with updates.
            if (step % 5 == 4)
                source.remove(int(rng.bounded(quint32(source.size()))));
            QelQmlModelAutoServerList fresh(&source);
            fresh.setLocation(user);
            ASSERT_EQ(rowMap(model), rowMap(fresh)) << "round " << round << " step " << step;
            ASSERT_EQ(locationMap(model), locationMap(fresh)) << "round " << round << " step " << step;
        }
    }
}
