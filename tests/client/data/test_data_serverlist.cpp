/*
 * Tests QelServerList, a list model of QelServerInfo values. Each mutator is expected to emit the
 * matching model signal, and size changes except a reset also emit sizeChanged. The current row is
 * a plain number that does not follow the rows as they move. QAbstractItemModelTester checks the
 * model's consistency after every change. Lookups by name, address and iterator, role data, and
 * out-of-range access are covered too.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "qelserverlist.h"

namespace {

QelServerInfo server(const QString &a_name, int a_ping = -1)
{
    QelServerInfo s("Loc", a_name, a_name + ".example", 443);
    s.setPing(a_ping);
    return s;
}

QStringList names(const QelServerList &a_list)
{
    QStringList out;
    for (const QelServerInfo &s : a_list)
        out << s.name();
    return out;
}

} // namespace

TEST(ServerList, MutatorsAnnounceEveryChangeAndKeepCurrentNumber)
{
    QelServerList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy sizeSpy(&list, &QelServerList::sizeChanged);
    QSignalSpy insertSpy(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy moveSpy(&list, &QAbstractItemModel::rowsMoved);
    QSignalSpy resetSpy(&list, &QAbstractItemModel::modelReset);

    EXPECT_EQ(list.append(server("A")), 0);
    list << server("B") << server("C");
    // The current row is set before the insert at row 0 and stays 1, so after the insert it names
    // A instead of B.
    list.setCurrent(1);
    list.insert(0, server("Z"));
    EXPECT_EQ(names(list), QStringList({"Z", "A", "B", "C"}));
    EXPECT_EQ(list.current(), 1) << "the current row is a plain number";
    EXPECT_EQ(insertSpy.size(), 4);
    // Each of the four additions emits rowsInserted; the last one reports first row 0.
    EXPECT_EQ(insertSpy.at(3).at(1).toInt(), 0);

    list.move(0, 3);
    EXPECT_EQ(names(list), QStringList({"A", "B", "C", "Z"}));
    ASSERT_EQ(moveSpy.size(), 1);
    // Argument 4 of rowsMoved is the destination row; for a downward move from 0 to 3, Qt names
    // the row after the target, so 4.
    EXPECT_EQ(moveSpy.at(0).at(4).toInt(), 4) << "moving down names the row after the target";
    list.move(3, 1);
    EXPECT_EQ(names(list), QStringList({"A", "Z", "B", "C"}));
    EXPECT_EQ(moveSpy.at(1).at(4).toInt(), 1);
    // Moving a row onto itself emits nothing.
    list.move(2, 2);
    EXPECT_EQ(moveSpy.size(), 2);

    list.remove(1);
    list.erase(list.begin());
    EXPECT_EQ(names(list), QStringList({"B", "C"}));
    // Six size changes: three appends, one insert, one remove and one erase; moves do not change
    // the size.
    EXPECT_EQ(sizeSpy.size(), 6);
    list.remove(7);
    list.erase(nullptr);
    EXPECT_EQ(list.size(), 2) << "rows outside the list are ignored";

    // clear resets the model but keeps current at 1, which now points past the end, so
    // currentServer is invalid.
    list.clear();
    EXPECT_EQ(resetSpy.size(), 1);
    EXPECT_EQ(sizeSpy.size(), 6) << "a reset does not announce the size";
    EXPECT_EQ(list.current(), 1);
    EXPECT_FALSE(list.currentServer().isValid());
}

TEST(ServerList, LookupsDataAndCurrent)
{
    QelServerList list(QVector<QelServerInfo>{server("A", 5), server("B"), server("A")});
    // A list built from a vector starts with no current row, -1.
    EXPECT_EQ(list.current(), -1);
    // Lookups return the first match and compare names with letter case.
    EXPECT_EQ(list.indexOfName("A"), 0);
    EXPECT_EQ(list.indexOfAddress("B.example"), 1);
    EXPECT_EQ(list.indexOfName("a"), -1);
    EXPECT_EQ(list.indexOf(server("B")), 1);
    // _iteratorIndex maps a pointer into the list to its row; the end pointer and a pointer to an
    // outside object give -1.
    EXPECT_EQ(list._iteratorIndex(list.cbegin() + 2), 2);
    EXPECT_EQ(list._iteratorIndex(list.cend()), -1);
    QelServerInfo outside;
    EXPECT_EQ(list._iteratorIndex(&outside), -1);

    EXPECT_EQ(list.data(list.index(0), 261), QVariant(5));
    EXPECT_EQ(list.data(list.index(0), Qt::DisplayRole), QVariant("A"));
    EXPECT_FALSE(list.data(list.index(0), 263).isValid());
    EXPECT_FALSE(list.data(list.index(3), 0).isValid());
    EXPECT_FALSE(list.data(QModelIndex(), 0).isValid());
    EXPECT_EQ(list.roleNames().value(261), "ping");
    EXPECT_EQ(list.roleNames().size(), 8);
    EXPECT_EQ(list.qValue(1).toMap().value("name"), QVariant("B"));
    // For a stale row, const at returns an invalid server, and a write through operator[] changes
    // no row.
    for (int stale : {-1, 3, 1 << 20}) {
        EXPECT_FALSE(qAsConst(list).at(stale).isValid()) << stale;
        list[stale].setAddress("written.example");
        EXPECT_FALSE(list.value(stale).isValid()) << "a write to a missing row reaches no server";
        EXPECT_EQ(list.indexOfAddress("written.example"), -1);
    }

    QSignalSpy spy(&list, &QelServerList::currentChanged);
    list.setCurrent(1);
    list.setCurrent(1);
    list.setCurrent(9);
    // Two emissions, for 1 and for the out-of-range 9; repeating 1 emits nothing.
    EXPECT_EQ(spy.size(), 2) << "only a different value is announced, in range or not";
    EXPECT_FALSE(list.currentServer().isValid());
    list.setCurrent(2);
    EXPECT_EQ(list.currentServer().name(), "A");
    EXPECT_EQ(list.property("current").toInt(), 2);
    EXPECT_EQ(list.property("size").toInt(), 3);

    QelServerList moved(std::move(list));
    EXPECT_EQ(moved.current(), 2);
    // The moved-from list is left empty with current -1.
    EXPECT_EQ(list.current(), -1);
    EXPECT_EQ(list.size(), 0);
    QelServerList copy(moved);
    EXPECT_EQ(copy.size(), 3);
    copy = QVector<QelServerInfo>{server("X")};
    // Assigning a vector replaces the rows but keeps current 2, though only one row is left.
    EXPECT_EQ(copy.current(), 2) << "assigning a vector keeps the current row";
}

// instance returns the same object on every call.
TEST(ServerList, SharedInstance) { EXPECT_EQ(QelServerList::instance(), QelServerList::instance()); }
