/*
 * Tests a server list model that keeps its records in arrival order and shows them as rows ordered
 * by ping. Each new server goes before the first row whose key is larger, so ties keep arrival
 * order. A ping of -1 is always placed at the end but counts as 10000 when later pings are placed.
 * A small vector model, NaiveSorted, restates that rule and is driven in lockstep with the list
 * over random appends, removals, in-place ping changes with re-sorts and multi-row updates. The
 * other tests pin the current-row number, the signals each change sends, iterator arithmetic,
 * lookups, moves and conversions.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <algorithm>
#include <vector>

#include "qelsortedserverlist.h"

namespace {

// Builds a record whose address is the name plus .example on port 443, so a lookup by name and one
// by address can reach the same server.
QelServerInfo server(const QString &a_name, int a_ping)
{
    QelServerInfo s("Loc", a_name, a_name + ".example", 443);
    s.setPing(a_ping);
    return s;
}

// Range-for walks the list's rows, not its storage, so the pings come out in row order.
QList<int> pings(const QelSortedServerList &a_list)
{
    QList<int> out;
    for (const QelServerInfo &s : a_list)
        out << s.ping();
    return out;
}

QStringList names(const QelSortedServerList &a_list)
{
    QStringList out;
    for (const QelServerInfo &s : a_list)
        out << s.name();
    return out;
}

/* The placement rule written out plainly over a vector. */
struct NaiveSorted {
    // Records in arrival order; removal compacts it, so a record's index drops by one when an
    // earlier record goes.
    std::vector<QelServerInfo> storage;
    // Row order: order[r] is the storage index of the record shown at row r.
    std::vector<int> order;

    // Existing -1 rows compare as 10000, so they stay ahead of new pings of 10000 and more but
    // behind new pings up to 9999.
    static int key(int a_ping) { return a_ping == -1 ? 10000 : a_ping; }
    // Returns the first row whose key is strictly greater than the new ping, so an equal ping
    // lands after the existing ones. For example, rows [20, 50, -1] with ping 9999: neither 20 nor
    // 50 is greater, -1 counts as 10000, so the answer is 2.
    int place(int a_ping) const
    {
        if (a_ping == -1)
            return int(order.size());
        for (size_t r = 0; r < order.size(); r++)
            if (key(storage[order[r]].ping()) > a_ping)
                return int(r);
        return int(order.size());
    }
    // Stores the record at the end of storage and inserts that storage index at the placed row,
    // returning the row as the list's append is expected to.
    int append(const QelServerInfo &a_s)
    {
        int p = place(a_s.ping());
        order.insert(order.begin() + p, int(storage.size()));
        storage.push_back(a_s);
        return p;
    }
    // Every index above the erased storage slot drops by one, so order keeps pointing at the same
    // records.
    void remove(int a_row)
    {
        int v = order[a_row];
        order.erase(order.begin() + a_row);
        storage.erase(storage.begin() + v);
        for (int &i : order)
            if (i > v)
                i--;
    }
    // Places records one by one in storage order, which makes the rebuild a stable sort by key.
    void sort()
    {
        order.clear();
        for (size_t i = 0; i < storage.size(); i++)
            order.insert(order.begin() + place(storage[i].ping()), int(i));
    }
    // Takes rows out from the highest down, so an erasure never shifts a row still to be taken. It
    // then re-places them in that same descending order; for rows {1, 4}, the record from row 4
    // goes back before the one from row 1.
    void update(QList<int> a_rows)
    {
        std::sort(a_rows.begin(), a_rows.end());
        std::vector<int> taken;
        for (int i = a_rows.size() - 1; i >= 0; i--) {
            taken.push_back(order[a_rows[i]]);
            order.erase(order.begin() + a_rows[i]);
        }
        for (int v : taken)
            order.insert(order.begin() + place(storage[v].ping()), v);
    }
    QStringList names() const
    {
        QStringList out;
        for (int v : order)
            out << storage[v].name();
        return out;
    }
};

} // namespace

TEST(SortedServerList, PlacementTable)
{
    // Each case builds rows with the given pings and appends one more. It checks the returned row
    // and the resulting pings, then checks that a name lookup finds the new record at that row,
    // which holds only if it landed after equal pings.
    const struct {
        std::vector<int> before;
        int ping;
        int position;
        std::vector<int> after;
    } cases[] = {
        {{}, 50, 0, {50}},
        {{50}, 20, 0, {20, 50}},
        {{20, 50}, 20, 1, {20, 20, 50}},
        {{20, 20, 50}, -1, 3, {20, 20, 50, -1}},
        {{20, 50, -1}, 9999, 2, {20, 50, 9999, -1}},
        {{20, 9999, -1}, 9999, 2, {20, 9999, 9999, -1}},
        {{20, -1}, 10000, 2, {20, -1, 10000}},
        {{20, -1, 15000}, 10001, 2, {20, -1, 10001, 15000}},
        {{-1, -1}, 5, 0, {5, -1, -1}},
        {{20, 50}, 0, 0, {0, 20, 50}},
        {{-1, 10000}, -1, 2, {-1, 10000, -1}},
    };
    for (const auto &c : cases) {
        QelSortedServerList list;
        for (size_t i = 0; i < c.before.size(); i++)
            list.append(server(QString("b%1").arg(i), c.before[i]));
        ASSERT_EQ(pings(list), QList<int>(c.before.begin(), c.before.end()));
        EXPECT_EQ(list.append(server("new", c.ping)), c.position) << "ping " << c.ping;
        EXPECT_EQ(pings(list), QList<int>(c.after.begin(), c.after.end())) << "ping " << c.ping;
        EXPECT_EQ(list.indexOfName("new"), c.position) << "ties keep arrival order, ping " << c.ping;
    }

    QelSortedServerList list;
    QList<int> positions;
    int n = 0;
    // Traced: 50 goes to 0, 20 to 0, and -1 to the end at 2. The second 20 goes after the first at
    // 1, 9999 goes before -1 at 3, and 0 goes to 0.
    for (int p : {50, 20, -1, 20, 9999, 0})
        positions << list.append(server(QString("s%1").arg(n++), p));
    EXPECT_EQ(positions, QList<int>({0, 0, 2, 1, 3, 0}));
    EXPECT_EQ(names(list), QStringList({"s5", "s1", "s3", "s0", "s4", "s2"}));
}

TEST(SortedServerList, MatchesAPlainModelOverRandomOperations)
{
    // A fixed seed makes any failing round and step replay the same way.
    QRandomGenerator rng(20261214);
    // One in six draws each gives -1, 9999 or 10000 to 10002, and half give 0 to 39, so ties and
    // the boundary around -1 come up often.
    auto randomPing = [&rng]() {
        switch (rng.bounded(6)) {
        case 0:
            return -1;
        case 1:
            return 9999;
        case 2:
            return 10000 + int(rng.bounded(3));
        default:
            return int(rng.bounded(40));
        }
    };
    for (int round = 0; round < 40; round++) {
        QelSortedServerList list;
        // Fatal reporting aborts as soon as the list sends model signals or data that do not agree
        // with its rows.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
        NaiveSorted model;
        int serial = 0;
        for (int step = 0; step < 150; step++) {
            int op = int(rng.bounded(10));
            // About six steps in ten append, and an empty list always appends so the other
            // operations have a row to pick.
            if (op < 6 || model.order.empty()) {
                QelServerInfo s = server(QString("n%1").arg(serial++), randomPing());
                ASSERT_EQ(list.append(s), model.append(s)) << "round " << round << " step " << step;
            } else if (op == 6) {
                int row = int(rng.bounded(quint32(model.order.size())));
                list.remove(row);
                model.remove(row);
            } else if (op == 7) {
                int row = int(rng.bounded(quint32(model.order.size())));
                int ping = randomPing();
                // The ping is written in place without moving the row; _sort then re-places every
                // record, which the model mirrors with a full rebuild.
                list[row].setPing(ping);
                model.storage[model.order[row]].setPing(ping);
                list._sort();
                model.sort();
            } else {
                QList<int> rows;
                // Up to three rows are drawn and duplicates are dropped, so update never receives
                // a row twice.
                for (int k = 0; k < 3; k++) {
                    int row = int(rng.bounded(quint32(model.order.size())));
                    if (!rows.contains(row))
                        rows << row;
                }
                for (int row : rows) {
                    int ping = randomPing();
                    list.at(row).setPing(ping);
                    model.storage[model.order[row]].setPing(ping);
                }
                list.update(rows);
                model.update(rows);
            }
            ASSERT_EQ(names(list), model.names()) << "round " << round << " step " << step;
        }
        // The storage index per row must match the model, which shows removals compact storage the
        // same way.
        QVector<int> expected(model.order.begin(), model.order.end());
        EXPECT_EQ(list.getSortedIndexes(), expected);
    }
}

TEST(SortedServerList, ImportEqualsAStableSort)
{
    QRandomGenerator rng(7);
    for (int round = 0; round < 30; round++) {
        QelSortedServerList list;
        std::vector<QelServerInfo> arrived;
        for (int i = 0; i < 200; i++) {
            // p from -1 to 10 maps to 9999, to 10000 or to p*7, so pings run from -7 to 56 in
            // steps of 7 plus two large values, with many ties among 200 records.
            int p = int(rng.bounded(12)) - 1;
            int ping = p == 10 ? 9999 : (p == 9 ? 10000 : p * 7);
            arrived.push_back(server(QString("n%1").arg(i), ping));
            list.append(arrived.back());
        }
        // A stable sort by the same key keeps arrival order among equal pings, which appending one
        // at a time must reproduce.
        std::stable_sort(arrived.begin(), arrived.end(), [](const QelServerInfo &a, const QelServerInfo &b) {
            return NaiveSorted::key(a.ping()) < NaiveSorted::key(b.ping());
        });
        QStringList expected;
        for (const auto &s : arrived)
            expected << s.name();
        ASSERT_EQ(names(list), expected) << "round " << round;
    }
}

TEST(SortedServerList, CurrentPositionTable)
{
    auto filled = [](QelSortedServerList &a_list) {
        for (int p : {10, 20, 30, 40})
            a_list.append(server(QString("p%1").arg(p), p));
    };
    {
        QelSortedServerList list;
        filled(list);
        list.setCurrent(2);
        QSignalSpy spy(&list, &QelSortedServerList::currentChanged);
        // current is a row number that append leaves alone: fast lands at row 0, so row 2 now
        // holds p20 instead of p30.
        EXPECT_EQ(list.append(server("fast", 1)), 0);
        EXPECT_EQ(list.current(), 2) << "append leaves the number";
        EXPECT_EQ(list.currentServer().name(), "p20");
        list.insert(0, server("pinned", 99));
        EXPECT_EQ(list.current(), 3) << "insert at or before moves it with its server";
        EXPECT_EQ(list.currentServer().name(), "p20");
        list.insert(list.size(), server("tail", 1));
        EXPECT_EQ(list.at(list.size() - 1).name(), "tail");
        EXPECT_EQ(list.current(), 3);
        list.remove(0);
        EXPECT_EQ(list.currentServer().name(), "p20") << "removing a row before it moves it up";
        EXPECT_EQ(spy.size(), 0) << "position fixes are silent";
        // Out-of-range positions are ignored: 4 rows plus fast, pinned and tail, minus pinned,
        // leave 6.
        list.insert(-1, server("bad", 1));
        list.insert(99, server("bad", 1));
        list.remove(-1);
        list.remove(99);
        EXPECT_EQ(list.size(), 6);
    }
    {
        QelSortedServerList list;
        filled(list);
        list.setCurrent(0);
        // Removing the current row 0 clears current to -1, while removing the current last row
        // moves it to the new last row.
        list.remove(0);
        EXPECT_EQ(list.current(), -1) << "removing current row 0";
        list.setCurrent(2);
        list.remove(2);
        EXPECT_EQ(list.current(), 1) << "removing the current last row selects the new last";
        list.setCurrent(1);
        // Erasing through an iterator adjusts current like remove does.
        list.erase(list.begin() + 1);
        EXPECT_EQ(list.current(), 0);
        EXPECT_EQ(names(list), QStringList({"p20"}));
    }
    {
        QelSortedServerList list;
        filled(list);
        QSignalSpy spy(&list, &QelSortedServerList::currentChanged);
        // -1 sends nothing here, while 7 is announced even though no row has it.
        list.setCurrent(-1);
        EXPECT_EQ(spy.size(), 0);
        list.setCurrent(7);
        EXPECT_EQ(spy.size(), 1) << "out of range is still announced";
        EXPECT_FALSE(list.currentServer().isValid());
        list.setCurrent(1);
        // sortIndexData keeps the previous and the current value; prevName is empty because 7
        // named no server.
        auto data = list.sortIndexData();
        EXPECT_EQ(data.prevIndex, 7);
        EXPECT_EQ(data.prevName, "");
        EXPECT_EQ(data.index, 1);
        EXPECT_EQ(data.name, "p20");
        QString seenPrevious;
        // The handler reads the record while currentChanged is being sent, which shows the record
        // still holds the old current at that moment.
        QObject::connect(&list, &QelSortedServerList::currentChanged,
                         [&] { seenPrevious = list.sortIndexData().name; });
        list.setCurrent(3);
        EXPECT_EQ(seenPrevious, "p20") << "the record changes after the signal";
        EXPECT_EQ(list.sortIndexData().prevName, "p20");
        EXPECT_EQ(list.sortIndexData().name, "p40");
    }
}

TEST(SortedServerList, SortFollowsTheCurrentServer)
{
    QelSortedServerList list;
    for (int p : {10, 20, 30, 40})
        list.append(server(QString("p%1").arg(p), p));
    // Current row 3 is p40; its ping becomes 1 in place, but it stays at row 3 until _sort runs.
    list.setCurrent(3);
    list[3].setPing(1);
    EXPECT_EQ(list.at(3).name(), "p40") << "an in-place change does not move the record";
    QSignalSpy current(&list, &QelSortedServerList::currentChanged);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    QSignalSpy size(&list, &QelSortedServerList::sizeChanged);
    // A sort reorders rows with one model reset, moves current to follow its server and sends
    // currentChanged once, with no size change.
    list._sort();
    EXPECT_EQ(names(list), QStringList({"p40", "p10", "p20", "p30"}));
    EXPECT_EQ(list.current(), 0);
    EXPECT_EQ(current.size(), 1);
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(size.size(), 0);
    auto data = list.sortIndexData();
    EXPECT_EQ(data.prevIndex, 3) << "the vector index of the server";
    EXPECT_EQ(data.prevName, "p40");
    EXPECT_EQ(data.index, 0);

    // With no current row, a sort leaves both the index and prevIndex at -1.
    list.setCurrent(-1);
    list._sort();
    EXPECT_EQ(list.sortIndexData().index, -1);
    EXPECT_EQ(list.sortIndexData().prevIndex, -1);

    // The size spy has counted since before the sort, so clear must empty the rows without sending
    // sizeChanged.
    list.clear();
    EXPECT_EQ(list.size(), 0);
    EXPECT_FALSE(list.currentServer().isValid());
    EXPECT_EQ(size.size(), 0);
}

TEST(SortedServerList, UpdateAnnouncesRemovalsThenInserts)
{
    QelSortedServerList list;
    for (int p : {10, 20, 30, 40, 50})
        list.append(server(QString("p%1").arg(p), p));
    // Row 4 drops to 1 and row 1 rises to 35 in place before update re-places both.
    list.at(4).setPing(1);
    list.at(1).setPing(35);
    QList<QString> events;
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex &, int a_first, int) { events << QString("-%1").arg(a_first); });
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int a_first, int) {
        events << QString("+%1:%2").arg(a_first).arg(list.at(a_first).name());
    });
    // Rows go out highest first, -4 then -1, and come back in that order. p50 goes to 0, giving
    // p50, p10, p30, p40. p20 then lands at 3, before p40, the first key above 35.
    list.update({4, 1});
    EXPECT_EQ(events, QList<QString>({"-4", "-1", "+0:p50", "+3:p20"}));
    EXPECT_EQ(names(list), QStringList({"p50", "p10", "p30", "p20", "p40"}));

    QelSortedServerList ties;
    ties.append(server("a", 30));
    ties.append(server("b", 30));
    // a is taken out and placed back after b's equal ping.
    ties.update({0});
    EXPECT_EQ(names(ties), QStringList({"b", "a"})) << "re-placed after the existing equal ping";
}

TEST(SortedServerList, ModelTesterOverScriptedChanges)
{
    QelSortedServerList list;
    // Each scripted change runs under the fatal tester. Afterwards, role 0 of row 0 gives the name
    // and a row past the end gives an invalid value.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int p : {30, -1, 10, 20, 9999, 10})
        list.append(server(QString("p%1").arg(p), p));
    list.insert(2, server("x", 5));
    list.remove(0);
    list.erase(list.begin() + 2);
    list.at(0).setPing(500);
    list.update({0, 3});
    list._sort();
    list.clear();
    list.append(server("again", 1));
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(list.data(list.index(0), 0), QVariant("again"));
    EXPECT_FALSE(list.data(list.index(1), 0).isValid());
}

// it[n] is the server n rows after it, whatever order the servers were added in.
TEST(SortedServerList, IteratorIndexCountsRows)
{
    QelSortedServerList list;
    // Appending 30, 10, 20, 40 makes storage order differ from row order, so indexing must count
    // rows.
    for (int p : {30, 10, 20, 40})
        list.append(server(QString("p%1").arg(p), p));
    const QStringList rows{"p10", "p20", "p30", "p40"};
    for (int from = 0; from < rows.size(); ++from) {
        auto it = list.begin() + from;
        // n runs from the first row back from it to the last row ahead of it.
        for (int n = -from; from + n < rows.size(); ++n)
            EXPECT_EQ(it[n].name(), rows.at(from + n)) << "from row " << from << ", n " << n;
    }
    EXPECT_EQ(list.end()[-1].name(), "p40");
    EXPECT_EQ(list.cend()[-4].name(), "p10");
    list.begin()[2].setPing(35);
    EXPECT_EQ(list.at(2).ping(), 35) << "a writable iterator changes the row in place";
}

// it[n] outside the rows names no server: debug builds stop there, other builds give the
// end, whose record is the placeholder that at() gives outside the list, and writing to it
// changes no server.
TEST(SortedServerList, IteratorIndexOutsideTheRowsIsTheEnd)
{
    // The threadsafe style runs each death statement in a freshly started copy of the test binary
    // instead of a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QelSortedServerList list;
    for (int p : {30, 10})
        list.append(server(QString("p%1").arg(p), p));
    // it is row 1 of the rows p10, p30. Offsets 1, 2, -2 and 1000 reach rows 2, 3, -1 and 1001,
    // none of them a row. cit starts at row 0 and uses n + 1, so it reaches the same rows.
    const auto it = list.begin() + 1;
    const QelSortedServerListConstIterator cit = list.cbegin();
    for (int n : {1, 2, -2, 1000}) {
        EXPECT_DEBUG_DEATH(it[n].setPing(1), "outside the rows") << "n " << n;
        EXPECT_DEBUG_DEATH(EXPECT_FALSE(cit[n + 1].isValid()), "outside the rows") << "n " << n;
    }
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(list.end()[0].isValid()), "outside the rows");
    // The pings are still 10 and 30, so no write outside the rows reached a record.
    EXPECT_EQ(list.at(0).ping(), 10);
    EXPECT_EQ(list.at(1).ping(), 30);
    EXPECT_EQ(it[-1].name(), "p10");
}

TEST(SortedServerList, LookupsIteratorsAndConversions)
{
    QelSortedServerList list;
    for (int p : {30, 10, 20})
        list.append(server(QString("p%1").arg(p), p));
    // Storage is p30, p10, p20, so p30 is storage index 0 but row 2.
    list.at(2).setOrderHash("h30");
    EXPECT_EQ(list.indexOfName("p30"), 2) << "sorted rows, not vector rows";
    EXPECT_EQ(list.indexOfAddress("p10.example"), 0);
    EXPECT_EQ(list.indexOfOrderHash("h30"), 2);
    EXPECT_EQ(list.indexOf(server("p20", 0)), 1);
    EXPECT_EQ(list.indexOfName("none"), -1);
    EXPECT_EQ(list.first().name(), "p10");
    EXPECT_EQ(list.last().name(), "p30");
    // Each entry is a row's storage index: p10, p20 and p30 sit at 1, 2 and 0.
    EXPECT_EQ(list.getSortedIndexes(), QVector<int>({1, 2, 0}));

    auto it = list.begin();
    EXPECT_EQ(it->name(), "p10");
    EXPECT_EQ(it.internalIndex(), 1);
    auto third = it + 2;
    EXPECT_EQ(third->name(), "p30");
    // third sits at storage index 0 and it at 1, so the difference is 0 - 1 = -1 and third
    // compares less, though it is two rows later.
    EXPECT_EQ(third - it, -1) << "differences are of vector indexes";
    EXPECT_TRUE(third < it);
    // _iteratorIndex gives the row, or -1 for end.
    EXPECT_EQ(list._iteratorIndex(third), 2);
    EXPECT_EQ(--list.end(), third);
    EXPECT_EQ(list._iteratorIndex(list.end()), -1);
    QelSortedServerListConstIterator cit = it;
    EXPECT_EQ(cit->name(), "p10");
    EXPECT_TRUE(QelSortedServerListIterator().isNull());
    EXPECT_EQ(std::distance(list.cbegin(), list.cend()), 3);

    (*it).setPing(100);
    list._sort();
    EXPECT_EQ(list.last().name(), "p10") << "writes through an iterator are seen by the next sort";

    // Conversions copy in row order: after the sort the rows are p20, p30, p10, so element 0 is
    // p20 and not storage's p30.
    QVector<QelServerInfo> vec = list;
    ASSERT_EQ(vec.size(), 3);
    EXPECT_EQ(vec.at(0).name(), "p20");
    // The test takes ownership of the list the pointer conversion returns, and QScopedPointer
    // deletes it.
    QScopedPointer<QelServerList> plain(static_cast<QelServerList *>(list));
    EXPECT_EQ(plain->size(), 3);
    EXPECT_EQ(plain->at(2).name(), "p10");
    EXPECT_EQ(list.qValue(0).toMap().value("ping"), QVariant(20));
    EXPECT_EQ(QelSortedServerList::instance(), QelSortedServerList::instance());
}

TEST(SortedServerList, InPlaceChangesAreSeenByLaterAppends)
{
    QelSortedServerList list;
    list.append(server("a", 10));
    list.append(server("b", 20));
    // Row 0 becomes 50 in place, so the rows are no longer in ping order, and placement compares
    // against the stored values as they stand.
    list[0].setPing(50);
    /* rows are [a:50, b:20]: the first key above 30 is row 0 */
    EXPECT_EQ(list.append(server("c", 30)), 0);
    // The rows are now c30, a50, b20. From row 0 the first ping below 25 is b at row 2, and none
    // is below 20. From row 1, a's 50 is below 60.
    EXPECT_EQ(list.firstRowBelow(0, 25), 2);
    EXPECT_EQ(list.firstRowBelow(0, 20), -1);
    EXPECT_EQ(list.firstRowBelow(1, 60), 1);

    ASSERT_EQ(list.getSortedIndexes(), QVector<int>({2, 0, 1}));
    // Every storage index of 1 or more rises by one, so {2, 0, 1} becomes {3, 0, 2}.
    list._increaseAllIndexes(1);
    EXPECT_EQ(list.getSortedIndexes(), QVector<int>({3, 0, 2})) << "indexes from 1 on move up";
}

TEST(SortedServerList, SetPingTakesTheFirstRowWithThatAddressAndPort)
{
    auto at = [](const QString &a_name, const QString &a_address, quint16 a_port, int a_ping) {
        QelServerInfo s("Loc", a_name, a_address, a_port);
        s.setPing(a_ping);
        return s;
    };
    QelSortedServerList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // late is stored first but early sorts first, so a lookup by address and port picks by row
    // order, not storage order.
    list.append(at("late", "10.0.0.1", 443, 30));
    list.append(at("early", "10.0.0.1", 443, 10));
    list.append(at("other port", "10.0.0.1", 80, 20));
    ASSERT_EQ(names(list), QStringList({"early", "other port", "late"}));

    struct Step {
        QString address;
        quint16 port;
        int ping;
        bool found;
        QList<int> pings; /* row order never changes */
    };
    // Port 443 first hits early at row 0 and port 80 hits row 1. An unknown port or address
    // returns false and changes nothing. No step re-sorts.
    const Step steps[] = {
        {"10.0.0.1", 443, 99, true, {99, 20, 30}}, {"10.0.0.1", 80, 5, true, {99, 5, 30}},
        {"10.0.0.1", 8443, 1, false, {99, 5, 30}}, {"10.0.0.2", 443, 1, false, {99, 5, 30}},
        {"10.0.0.1", 443, 7, true, {7, 5, 30}},
    };
    for (const Step &step : steps) {
        EXPECT_EQ(list.setPing(step.address, step.port, step.ping), step.found)
            << step.address.toStdString() << ":" << step.port;
        EXPECT_EQ(pings(list), step.pings) << step.address.toStdString() << ":" << step.port;
    }
    EXPECT_EQ(names(list), QStringList({"early", "other port", "late"}));

    /* the hash follows every change of rows and records */
    list.append(at("new first", "10.0.0.1", 443, 1));
    // new first, with ping 1, takes row 0 and so wins the lookup over early.
    EXPECT_TRUE(list.setPing("10.0.0.1", 443, 2));
    EXPECT_EQ(list.at(0).name(), "new first");
    EXPECT_EQ(list.at(0).ping(), 2);
    list.remove(0);
    EXPECT_TRUE(list.setPing("10.0.0.1", 443, 3));
    EXPECT_EQ(list.at(0).ping(), 3) << "after a removal the next row with them is found";
    // An address written through a row reference is seen by the next lookup.
    list[2].setAddress("10.0.0.3");
    EXPECT_TRUE(list.setPing("10.0.0.3", 443, 4));
    EXPECT_EQ(list.at(2).ping(), 4) << "an address changed in place is found";
    list.clear();
    EXPECT_FALSE(list.setPing("10.0.0.1", 443, 5));

    /* a ping set in place counts for later placements, as one written through a row does */
    list.append(at("a", "10.0.0.1", 443, 10));
    list.append(at("b", "10.0.0.2", 443, 20));
    list.setPing("10.0.0.1", 443, 50);
    // a's ping is now 50 in place, giving rows a50, b20, so c with 30 goes before a at row 0.
    EXPECT_EQ(list.append(at("c", "10.0.0.3", 443, 30)), 0);
}

TEST(SortedServerList, SetServerAndMoveKeepTheStorage)
{
    QelSortedServerList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (auto s : {server("a", 10), server("b", 20), server("c", 30), server("d", 40)})
        list.append(s);
    list.setCurrent(1);

    QSignalSpy moved(&list, &QAbstractItemModel::rowsAboutToBeMoved);
    // move changes only row order. d goes from row 3 to row 0, and argument 4 of
    // rowsAboutToBeMoved, the destination row, is 0.
    list.move(3, 0);
    EXPECT_EQ(names(list), QStringList({"d", "a", "b", "c"}));
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved.at(0).at(4).toInt(), 0) << "moved before row 0";
    // Moving row 0 down to 2 announces destination 3, the row it lands before, counted before it
    // leaves.
    list.move(0, 2);
    EXPECT_EQ(names(list), QStringList({"a", "b", "d", "c"}));
    EXPECT_EQ(moved.at(1).at(4).toInt(), 3) << "Qt's destination counts rows before the move";
    EXPECT_EQ(list.getSortedIndexes(), QVector<int>({0, 1, 3, 2})) << "no record moved in storage";
    EXPECT_EQ(list.current(), 1) << "the position number stays";

    // setServer replaces the record at storage index 1 and keeps it at its row.
    list.setServer(1, server("b2", 35));
    EXPECT_EQ(names(list), QStringList({"a", "b2", "d", "c"})) << "replaced in place";
    EXPECT_EQ(list.internalIndexAt(1), 1);
    EXPECT_EQ(list.rowOfInternalIndex(3), 2);
    // No record has storage index 4, so the lookup gives -1.
    EXPECT_EQ(list.rowOfInternalIndex(4), -1);
    // The rows stand as a10, b2 35, d40, c30, and the first key above 33 is b2's 35 at row 1.
    // Placement scans the rows as they are, even when moves left them unsorted.
    EXPECT_EQ(list.append(server("e", 33)), 1) << "the new ping of the replaced row counts";
}
