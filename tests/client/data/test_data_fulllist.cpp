/*
 * Tests the joined server model, which puts the automatic rows of a bridge's auto list ahead of
 * the rows of its sorted list. Each fixture test installs its own bridge on the singleton model
 * and puts the default bridge back afterwards, so state does not leak between tests. The tests
 * cover row order, data roles, lookups, the rules for the current row, refresh, and a long random
 * run. In that run the joined rows and the paired change signals must keep matching the two lists.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSignalSpy>
#include <algorithm>

#include "qelqmlmodelfullserverlist.h"

namespace {

QelServerInfo server(const QString &a_name, int a_ping)
{
    // Name and address are both a_name, the location comes from locationOfName, and the port is
    // 443. Here "A.1" lands in location A, which is how fill() yields the automatic rows A, B and
    // C.
    QelServerInfo s(QelServerInfo::locationOfName(a_name), a_name, a_name, 443);
    s.setPing(a_ping);
    return s;
}

/* Lists of the test's own behind the joined list; the joined list deletes it
 * when another bridge is installed. */
class TestBridge : public AbstractServerListModelBridge
{
public:
    // The auto list is built over this bridge's own sorted list, so it follows that list's
    // changes; the destructor deletes it.
    TestBridge()
        : autoList(new QelQmlModelAutoServerList(&sorted))
    {
    }
    ~TestBridge() override { delete autoList; }
    // The interface hands out a non-const pointer from a const method, hence the const_cast.
    QelSortedServerList *serverList() const override { return const_cast<QelSortedServerList *>(&sorted); }
    QelQmlModelAutoServerList *autoServerList() const override { return autoList; }
    QVariant customData(const QModelIndex &a_index, int a_role, int a_autoCount, int) const override
    {
        // Role 500 gives the row's index within the sorted list, which is the joined row minus the
        // automatic rows: joined row 4 with 4 automatic rows gives 0.
        return a_role == 500 ? QVariant(a_index.row() - a_autoCount) : QVariant();
    }
    const QHash<int, QByteArray> &customRoleNames() const override
    {
        // Role 261 is named here but given no data, which lets the test show that a bridge role
        // takes over a number the model would otherwise answer.
        static const QHash<int, QByteArray> s_roles{{500, "sortedRow"}, {261, "latency"}};
        return s_roles;
    }

    QelSortedServerList sorted;
    QelQmlModelAutoServerList *autoList;
};

class FullServerList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bridge = new TestBridge;
        full = QelQmlModelFullServerList::instance();
        full->setBridge(bridge);
        // The model is a singleton, so a selection left by an earlier test is cleared.
        full->setCurrent(-1);
    }
    // The test bridge is not deleted here; installing another bridge makes the joined list delete
    // it.
    void TearDown() override { full->setBridge(AbstractServerListModelBridge::getDefaultBridge()); }
    /* three locations, five servers: Auto, A, B, C above A.1 A.2 B.1 C.1 A.3 */
    void fill()
    {
        for (auto s : {server("A.1", 10), server("A.2", 20), server("B.1", 30), server("C.1", 40), server("A.3", 50)})
            bridge->sorted.append(s);
    }
    QStringList joinedNames() const
    {
        QStringList out;
        for (const QelServerInfo &s : *full)
            out << s.name();
        return out;
    }

    TestBridge *bridge = nullptr;
    QelQmlModelFullServerList *full = nullptr;
};

} // namespace

// Five servers in three locations give four automatic rows (Auto plus one per location) ahead of
// the five sorted rows, nine in all.
TEST_F(FullServerList, JoinsAutomaticRowsAndSortedRows)
{
    fill();
    EXPECT_EQ(full->size(), 9);
    EXPECT_EQ(full->rowCount(), 9);
    EXPECT_EQ(joinedNames(), QStringList({"Auto", "A", "B", "C", "A.1", "A.2", "B.1", "C.1", "A.3"}));
    EXPECT_EQ(full->data(full->index(4), 0), QVariant("A.1"));
    EXPECT_EQ(full->data(full->index(4), 500), QVariant(0)) << "the bridge's own role";
    EXPECT_FALSE(full->data(full->index(4), 261).isValid()) << "a bridge role takes the number over";
    EXPECT_EQ(full->roleNames().value(261), "latency");
    EXPECT_EQ(full->value(5, "sortedRow"), QVariant(1));
    EXPECT_EQ(full->value(5, "address"), QVariant("A.2"));
    EXPECT_FALSE(full->value(5, "nope").isValid());
    EXPECT_FALSE(full->data(full->index(9), 0).isValid());
    EXPECT_FALSE(full->data(full->index(-1), 0).isValid());

    // B.2 (ping 35) ranks behind B.1 (ping 30), so B's automatic row stays the same and only one
    // row is inserted: sorted index 3, which is joined row 4 + 3 = 7.
    QSignalSpy about(full, &QAbstractItemModel::rowsAboutToBeInserted);
    bridge->sorted.append(server("B.2", 35));
    ASSERT_EQ(about.size(), 1) << "a server behind its location's best changes no automatic row";
    EXPECT_EQ(about.at(0).at(1).toInt(), 7);
    EXPECT_EQ(full->at(7).name(), "B.2");

    // The model's iterator supports random access: comparisons, differences and indexing, and
    // it2[2] is joined row 4.
    auto it2 = full->begin() + 2, it5 = full->begin() + 5;
    EXPECT_TRUE(it5 > it2 && it2 < it5 && it2 <= it5 && it5 >= it2);
    EXPECT_FALSE(it2 > it5 || it5 < it2);
    EXPECT_EQ(it5 - it2, 3);
    EXPECT_EQ(it2[2].name(), "A.1");
    EXPECT_EQ(full->end() - full->begin(), full->size());
}

TEST_F(FullServerList, LookupsGiveJoinedRows)
{
    fill();
    auto autoRow = full->indexOfName("Auto");
    EXPECT_EQ(autoRow.value(), 0);
    EXPECT_TRUE(autoRow.isAuto());
    EXPECT_EQ(autoRow.internal(), 0);
    // The Auto row carries the overall best server's address, so searching the automatic rows
    // first finds A.1 at row 0.
    auto located = full->indexOfAddress("A.1");
    EXPECT_EQ(located.value(), 0) << "the automatic rows are searched first";
    // A.3 is no location's best, so it appears only among the sorted rows: joined row 8, sorted
    // index 4.
    auto sortedOnly = full->indexOfName("A.3");
    EXPECT_EQ(int(sortedOnly), 8);
    EXPECT_EQ(sortedOnly.internal(), 4);
    EXPECT_TRUE(sortedOnly.isSorted());
    // Sorted index 3 is C.1, which is joined row 4 + 3 = 7.
    bridge->sorted.at(3).setOrderHash("0xC1");
    EXPECT_EQ(full->indexOfOrderHash("0xC1").value(), 7);
    EXPECT_EQ(full->indexOfName("none").value(), -1);
    EXPECT_FALSE(full->indexOfName("none").isAuto());
}

TEST_F(FullServerList, CurrentRowRules)
{
    EXPECT_EQ(full->current(), -1);
    EXPECT_TRUE(full->currentServer().name().isEmpty());
    EXPECT_EQ(full->currentServer().ping(), -1);
    QSignalSpy changed(full, &QelQmlModelFullServerList::currentChanged);
    // The first server put into an empty list selects row 0.
    bridge->sorted.append(server("A.1", 10));
    EXPECT_EQ(full->current(), 0) << "the first completed change selects row 0";
    EXPECT_GE(changed.size(), 1);
    fill();
    full->setCurrent(1);
    changed.clear();

    // Starting from row 1, each case runs in order. Rows beyond the list and below -2 are ignored
    // silently. -2 re-announces a current automatic row but does nothing when the current row is
    // sorted, and -1 clears the selection.
    const struct {
        int row;
        int expected;
        int announced;
    } cases[] = {
        {1, 1, 0}, /* the current row */
        {10, 1, 0}, /* beyond the list */
        {-3, 1, 0}, /* below -2 */
        {-2, 1, 1}, /* re-apply an automatic row */
        {6, 6, 1},   {-2, 6, 0}, /* a sorted row is not re-applied */
        {-1, -1, 1},
    };
    for (const auto &c : cases) {
        changed.clear();
        full->setCurrent(c.row);
        EXPECT_EQ(full->current(), c.expected) << "row " << c.row;
        EXPECT_EQ(changed.size(), c.announced) << "row " << c.row;
    }
    // The sorted list now holds the early A.1 and then fill()'s five servers, so joined row 6 is
    // sorted index 2 (A.2). Choosing a sorted row clears the auto list's current row, and choosing
    // an automatic row clears the sorted one.
    full->setCurrent(6);
    EXPECT_EQ(bridge->sorted.current(), 2);
    EXPECT_EQ(bridge->autoList->current(), -1);
    EXPECT_FALSE(full->isCurrentAuto());
    EXPECT_EQ(full->currentServer().name(), "A.2");
    full->setCurrent(2);
    EXPECT_EQ(bridge->autoList->current(), 2);
    EXPECT_EQ(bridge->sorted.current(), -1);
    EXPECT_TRUE(full->isCurrentAuto());
    EXPECT_EQ(full->currentServer().name(), "B");
    EXPECT_EQ(full->property("current").toInt(), 2);
}

TEST_F(FullServerList, RefreshKeepsBridgeCurrentAndOneSubscription)
{
    fill();
    full->setCurrent(5);
    // Refreshing twice keeps the bridge and the current row. One rowsInserted per append shows
    // that refresh does not subscribe to the sorted list a second time.
    full->refresh();
    full->refresh();
    EXPECT_EQ(full->bridge(), bridge);
    EXPECT_EQ(full->current(), 5);
    QSignalSpy inserted(full, &QAbstractItemModel::rowsInserted);
    bridge->sorted.append(server("C.2", 45));
    EXPECT_EQ(inserted.size(), 1);
}

TEST_F(FullServerList, NestedChangesEndInAConsistentList)
{
    QSignalSpy aboutInsert(full, &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy inserted(full, &QAbstractItemModel::rowsInserted);
    QSignalSpy aboutRemove(full, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy removed(full, &QAbstractItemModel::rowsRemoved);
    QSignalSpy aboutMove(full, &QAbstractItemModel::rowsAboutToBeMoved);
    QSignalSpy moved(full, &QAbstractItemModel::rowsMoved);
    QSignalSpy aboutReset(full, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(full, &QAbstractItemModel::modelReset);

    // With a fixed seed the same 200 steps run every time. They mix removals, ping changes
    // followed by update(), location changes (sometimes empty), and appends, with a full sort
    // every 50th step.
    QRandomGenerator rng(99);
    const QStringList locations{"A", "B", "C", "D", "Eu"};
    for (int i = 0; i < 200; i++) {
        const int size = bridge->sorted.size();
        const int pick = int(rng.bounded(10));
        if (size > 5 && pick < 2)
            bridge->sorted.remove(int(rng.bounded(quint32(size))));
        else if (size > 5 && pick == 2) {
            /* new pings stored in place, then moved to their places as the ping round does */
            const int a = int(rng.bounded(quint32(size))), b = int(rng.bounded(quint32(size)));
            bridge->sorted[a].setPing(int(rng.bounded(300)) - 1);
            bridge->sorted[b].setPing(int(rng.bounded(300)) - 1);
            bridge->sorted.update({a, b});
        } else if (pick == 3)
            bridge->autoList->setLocation(rng.bounded(2) ? locations.at(int(rng.bounded(5))) : QString());
        else
            bridge->sorted.append(
                server(QString("%1.%2").arg(locations.at(int(rng.bounded(5)))).arg(i), int(rng.bounded(300)) - 1));
        if (i % 50 == 49)
            bridge->sorted._sort();

        // After each step, the joined rows must be the automatic rows followed by the sorted rows.
        // The current row must be in range, or -1 when the list is empty.
        ASSERT_EQ(full->size(), bridge->autoList->rowCount() + bridge->sorted.size());
        for (int row = 0; row < full->size(); row++) {
            const QelServerInfo &expected = row < bridge->autoList->rowCount()
                                                ? bridge->autoList->rows().at(row)
                                                : bridge->sorted.at(row - bridge->autoList->rowCount());
            ASSERT_EQ(full->data(full->index(row), 0).toString(), expected.name()) << "step " << i << " row " << row;
        }
        if (full->size() > 0)
            ASSERT_TRUE(full->current() >= 0 && full->current() < full->size()) << "step " << i;
        else
            ASSERT_EQ(full->current(), -1) << "step " << i;

        // An auto list rebuilt from scratch over the same sorted list must give the same rows.
        // Both sets are sorted as name=address pairs, so only their content is compared, not their
        // order.
        QelQmlModelAutoServerList fresh(&bridge->sorted);
        fresh.setLocation(bridge->autoList->location());
        QStringList followed, rebuilt;
        for (const QelServerInfo &s : bridge->autoList->rows())
            followed << s.name() + "=" + s.address();
        for (const QelServerInfo &s : fresh.rows())
            rebuilt << s.name() + "=" + s.address();
        std::sort(followed.begin(), followed.end());
        std::sort(rebuilt.begin(), rebuilt.end());
        ASSERT_EQ(followed, rebuilt) << "step " << i << ": the automatic rows follow every change as a rebuild would";
    }
    // Every about-to signal must be matched by its done signal. Appends make up most steps, so
    // more than 150 insertions are expected.
    EXPECT_EQ(aboutInsert.size(), inserted.size());
    EXPECT_EQ(aboutRemove.size(), removed.size());
    EXPECT_EQ(aboutMove.size(), moved.size());
    EXPECT_EQ(aboutReset.size(), reset.size());
    EXPECT_GT(inserted.size(), 150);
}

// The singleton starts on the default bridge, which is built over the global sorted list and has
// no custom roles or data.
TEST(FullServerListDefault, UsesTheGlobalLists)
{
    QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
    AbstractServerListModelBridge *bridge = AbstractServerListModelBridge::getDefaultBridge();
    EXPECT_EQ(full->bridge(), bridge);
    EXPECT_EQ(bridge->serverList(), QelSortedServerList::instance());
    EXPECT_EQ(bridge->autoServerList()->source(), QelSortedServerList::instance());
    EXPECT_TRUE(bridge->customRoleNames().isEmpty());
    EXPECT_FALSE(bridge->customData(QModelIndex(), 0, 0, 0).isValid());
}
