// The server chooser: the full server list's rows, their notifications passed on, and
// the server chosen by name.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "qelqmlmodelchooseserver.h"
#include "qelqmlmodelfullserverlist.h"
#include "test_mode_settings.h"

namespace {
// Builds a server whose location comes from its name, with host "<name>.example" on port 443 and
// the given ping. For example, server("B.1", 30) gives host "B.1.example" with ping 30.
QelServerInfo server(const QString &a_name, int a_ping)
{
    QelServerInfo s(QelServerInfo::locationOfName(a_name), a_name, a_name + ".example", 443);
    s.setPing(a_ping);
    return s;
}

// Takes the row of the first index of each dataChanged in the spy, sorted so that the order the
// signals came in does not matter.
QList<int> changedRows(const QSignalSpy &a_spy)
{
    QList<int> rows;
    for (const QList<QVariant> &args : a_spy)
        rows << args.at(0).toModelIndex().row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(ModelsChooseServer, FollowsTheFullListAndChoosesByName)
{
    // Settings go to the test mode's folders, emptied first because this program is not a
    // restarted run.
    useTestModeSettings();
    QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
    QelSortedServerList *sorted = full->bridge()->serverList();
    // Four servers go into the sorted list behind the full model's bridge, and A.1 is chosen in
    // the full list before the chooser singleton is first fetched.
    for (const QelServerInfo &s : {server("A.1", 10), server("B.1", 30), server("C.1", 40), server("A.2", 50)})
        sorted->append(s);
    full->setCurrent(full->indexOfName("A.1"));

    QelQmlModelChooseServer *chooser = QelQmlModelChooseServer::instance();
    QAbstractItemModelTester tester(chooser, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(chooser->rowCount(), full->rowCount());
    EXPECT_EQ(chooser->rowCount(chooser->index(0)), 0);
    // Each chooser role reads a role of the full list at the same row: 1 reads 0, 0 reads 261, and
    // 2 reads 262 as an int. Role 4 and a row past the end read invalid.
    for (int row = 0; row < chooser->rowCount(); ++row) {
        const QModelIndex mine = chooser->index(row), theirs = full->index(row);
        EXPECT_EQ(chooser->data(mine, 1), full->data(theirs, 0)) << row;
        EXPECT_EQ(chooser->data(mine, 0), full->data(theirs, 261)) << row;
        EXPECT_EQ(chooser->data(mine, 2), QVariant(full->data(theirs, 262).toInt())) << row;
        EXPECT_FALSE(chooser->data(mine, 4).isValid());
    }
    EXPECT_FALSE(chooser->data(chooser->index(chooser->rowCount()), 1).isValid());
    EXPECT_EQ(chooser->property("hook").toString(), QString());
    EXPECT_EQ(chooser->property("hookInt").toInt(), 0);
    QSignalSpy refresh(chooser, &QelQmlModelChooseServer::sigRefresh);
    // Invoking refresh by name shows it is callable from the front end; it emits sigRefresh once.
    QMetaObject::invokeMethod(chooser, "refresh");
    EXPECT_EQ(refresh.count(), 1);

    // Half a second after it starts, the server current then counts as the last chosen.
    QTest::qWait(700);
    QSignalSpy changed(chooser, &QAbstractItemModel::dataChanged);
    // Choosing B.1 by name moves the full list's current row and records A.1 as the previous
    // server. Exactly two rows are reported: the one that lost the tick and the one that gained
    // it.
    QMetaObject::invokeMethod(chooser, "setCurrentServerByName", Q_ARG(QString, "B.1"));
    const int rowA = full->indexOfName("A.1"), rowB = full->indexOfName("B.1"), rowC = full->indexOfName("C.1");
    EXPECT_EQ(chooser->previousServer(), QStringLiteral("A.1"));
    EXPECT_EQ(chooser->property("current").toInt(), rowB);
    EXPECT_EQ(changedRows(changed), QList<int>({rowA, rowB}));
    for (int row = 0; row < chooser->rowCount(); ++row)
        EXPECT_EQ(chooser->data(chooser->index(row), 3).toBool(), row == rowB) << row;

    changed.clear();
    // A second choice shifts the previous server to B.1, and again only the old and the new row
    // are reported.
    chooser->setCurrentServerByName("C.1");
    EXPECT_EQ(chooser->previousServer(), QStringLiteral("B.1"));
    EXPECT_EQ(changedRows(changed), QList<int>({rowB, rowC}));
    EXPECT_TRUE(chooser->data(chooser->index(rowC), 3).toBool());

    // Rows from the front end: a row of the list or none; others change nothing.
    const struct {
        int row;
        int current;
    } picks[] = {{rowA, rowA}, {-1, -1}, {rowB, rowB}, {chooser->rowCount(), rowB}, {-2, rowB}, {-7, rowB}};
    for (const auto &c : picks) {
        chooser->setProperty("current", c.row);
        EXPECT_EQ(full->current(), c.current) << c.row;
    }

    // Every change of the full list's rows is announced here, as a reset.
    QSignalSpy reset(chooser, &QAbstractItemModel::modelReset);
    // Each change is made on the sorted list or on the full model. The chooser must then have
    // reset at least once, since a change may bring more than one reset, and must show the full
    // list's rows again.
    const struct {
        const char *change;
        std::function<void()> run;
    } changes[] = {{"insert", [&] { sorted->append(server("D.1", 20)); }},
                   {"move", [&] { sorted->move(0, 2); }},
                   {"remove", [&] { sorted->remove(1); }},
                   {"reset", [&] { full->refresh(); }}};
    for (const auto &c : changes) {
        reset.clear();
        c.run();
        EXPECT_GE(reset.count(), 1) << c.change;
        ASSERT_EQ(chooser->rowCount(), full->rowCount()) << c.change;
        for (int row = 0; row < chooser->rowCount(); ++row)
            EXPECT_EQ(chooser->data(chooser->index(row), 1), full->data(full->index(row), 0)) << c.change;
    }

    // An unknown name clears the choice in the full list.
    chooser->setCurrentServerByName("Nope");
    EXPECT_EQ(full->current(), -1);

    reset.clear();
    // Installing another bridge replaces the full list's rows; the chooser follows with one reset
    // and the new row count.
    full->setBridge(AbstractServerListModelBridge::getDefaultBridge());
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(chooser->rowCount(), full->rowCount());
}
} // namespace
