// The shared time-out queue of the ping control: each time-out is reported once, never
// before its duration, in start order, and never once cancelled, also when the report
// itself starts or cancels others.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <map>

#include "timeoutqueue.h"

namespace {

constexpr std::chrono::milliseconds c_duration(60);

// A queue that records what it reports and how long after its start each one came.
struct Recorder {
    Recorder()
        : queue(c_duration, [this](const QString &a_address) {
              reported << a_address;
              waited[a_address] = started[a_address].elapsed();
              if (onReport)
                  onReport(a_address);
          })
    {
    }
    TimeoutQueue::Id start(const QString &a_address)
    {
        started[a_address].start();
        return queue.start(a_address);
    }
    bool waitFor(int a_count)
    {
        return QTest::qWaitFor([&] { return reported.size() >= a_count; }, 5000);
    }

    TimeoutQueue queue;
    QStringList reported;
    std::map<QString, QElapsedTimer> started;
    std::map<QString, qint64> waited;
    std::function<void(const QString &)> onReport;
};

} // namespace

TEST(TimeoutQueue, ReportsInStartOrderNeverEarlyAndNeverOnceCancelled)
{
    Recorder r;
    r.start("a");
    const TimeoutQueue::Id b = r.start("b");
    QTest::qWait(15);
    const TimeoutQueue::Id c = r.start("c");
    r.start("d");
    r.queue.cancel(b);
    EXPECT_EQ(r.queue.activeCount(), 3);

    ASSERT_TRUE(r.waitFor(3));
    QTest::qWait(3 * static_cast<int>(c_duration.count()));
    EXPECT_EQ(r.reported, (QStringList{"a", "c", "d"})) << "a cancelled time-out was reported, or out of order";
    for (const auto &[address, waited] : r.waited)
        EXPECT_GE(waited, c_duration.count()) << address.toStdString() << " came before its duration";
    EXPECT_EQ(r.queue.activeCount(), 0);

    // Ending a time-out that was reported, or cancelling twice, changes nothing.
    r.queue.cancel(c);
    r.queue.cancel(b);
    EXPECT_EQ(r.queue.activeCount(), 0);
    r.start("e");
    ASSERT_TRUE(r.waitFor(4));
    EXPECT_EQ(r.reported.last(), "e");
}

TEST(TimeoutQueue, ManyTimeOutsWithEveryThirdCancelled)
{
    Recorder r;
    QStringList expected;
    std::vector<TimeoutQueue::Id> ids;
    for (int i = 0; i < 3000; ++i) {
        const QString address = QString::number(i);
        ids.push_back(r.start(address));
        if (i % 3 != 1)
            expected << address;
    }
    for (int i = 1; i < 3000; i += 3)
        r.queue.cancel(ids[static_cast<size_t>(i)]);
    EXPECT_EQ(r.queue.activeCount(), expected.size());
    ASSERT_TRUE(r.waitFor(expected.size()));
    QTest::qWait(2 * static_cast<int>(c_duration.count()));
    EXPECT_EQ(r.reported, expected);
    EXPECT_EQ(r.queue.activeCount(), 0);
}

TEST(TimeoutQueue, AReportMayCancelAnotherDueOneAndStartANewOne)
{
    Recorder r;
    r.start("a");
    const TimeoutQueue::Id b = r.start("b");
    r.start("c");
    r.onReport = [&](const QString &a_address) {
        if (a_address == "a") {
            r.queue.cancel(b);
            r.start("late");
        }
    };
    ASSERT_TRUE(r.waitFor(3));
    EXPECT_EQ(r.reported, (QStringList{"a", "c", "late"}));
    EXPECT_GE(r.waited["late"], c_duration.count());
    EXPECT_EQ(r.queue.activeCount(), 0);
}
