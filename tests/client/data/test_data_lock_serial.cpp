// The single-instance lock between processes: held, refused, released, and recovered
// after its holder was killed.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSharedMemory>
#include <QSignalSpy>

#include <memory>
#include <vector>

#include <unistd.h>

#include "singlerunapplication.h"

namespace {
const QString c_key = QStringLiteral("OstrelLockTest");

// A helper process that tries to take the lock and, when it got it, holds it until
// its standard input closes.
class Holder
{
public:
    void start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(OSTREL_DATA_HELPER_PATH), {QStringLiteral("lock"), c_key});
    }
    // "locked" or "refused"; empty when the helper said nothing in time.
    QString answer()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000))
                return QString();
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    bool finish()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::NormalExit;
    }
    bool kill()
    {
        m_process.kill();
        return m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
};
} // namespace

TEST(DataLock, AnotherProcessHoldsItUntilItEnds)
{
    Holder holder;
    holder.start();
    ASSERT_EQ(holder.answer(), QStringLiteral("locked"));

    SingleRunApplication second(c_key);
    EXPECT_TRUE(second.isLocked());
    EXPECT_FALSE(second.lock());

    ASSERT_TRUE(holder.finish());
    EXPECT_FALSE(second.isLocked());
    EXPECT_TRUE(second.lock());
    EXPECT_TRUE(second.lock()) << "asking again keeps the lock";
    EXPECT_FALSE(second.isLocked()) << "our own lock is not another's";
    second.release();
}

TEST(DataLock, ThisProcessHoldingItRefusesOthers)
{
    {
        SingleRunApplication mine(c_key);
        ASSERT_TRUE(mine.lock());
        Holder other;
        other.start();
        EXPECT_EQ(other.answer(), QStringLiteral("refused"));
        EXPECT_TRUE(other.finish());
    }
    // The destructor gave it up.
    Holder next;
    next.start();
    EXPECT_EQ(next.answer(), QStringLiteral("locked"));
    EXPECT_TRUE(next.finish());
}

TEST(DataLock, RecoversAfterTheHolderIsKilled)
{
    Holder holder;
    holder.start();
    ASSERT_EQ(holder.answer(), QStringLiteral("locked"));
    ASSERT_TRUE(holder.kill());

    SingleRunApplication next(c_key);
    EXPECT_FALSE(next.isLocked()) << "the segment of a dead holder is cleared";
    EXPECT_TRUE(next.lock());
}

// A holder killed with SIGKILL leaves its segment behind. Its key file may then be removed
// (a cleaner of the temporary folder) and made anew on the same inode, after this process
// looked for it: the segment is found only when the lock is taken, and still never
// refuses, now or later.
TEST(DataLock, SegmentOfAKilledHolderNeverRefuses)
{
    Holder holder;
    holder.start();
    ASSERT_EQ(holder.answer(), QStringLiteral("locked"));
    ASSERT_TRUE(holder.kill());
    const QString keyFile =
        QSharedMemory(SingleRunApplication::generateKeyHash(c_key, QStringLiteral("sharedmemKey"))).nativeKey();
    const QString kept = keyFile + QStringLiteral(".kept");
    QFile::remove(kept);
    ASSERT_TRUE(QFile::rename(keyFile, kept)) << "the killed holder left its key file";

    for (int start = 0; start < 3; ++start) {
        SingleRunApplication next(c_key);
        if (start == 0) {
            ASSERT_EQ(link(QFile::encodeName(kept).constData(), QFile::encodeName(keyFile).constData()), 0);
        }
        EXPECT_FALSE(next.isLocked()) << "start " << start;
        EXPECT_TRUE(next.lock()) << "start " << start;
    }
    QFile::remove(kept);
    Holder after;
    after.start();
    EXPECT_EQ(after.answer(), QStringLiteral("locked"));
    EXPECT_TRUE(after.finish());
}

TEST(DataLock, OfProcessesStartingTogetherExactlyOneGetsIt)
{
    for (int round = 0; round < 10; ++round) {
        std::vector<std::unique_ptr<Holder>> holders;
        for (int i = 0; i < 3; ++i) {
            holders.push_back(std::make_unique<Holder>());
            holders.back()->start();
        }
        int locked = 0;
        for (auto &holder : holders) {
            const QString answer = holder->answer();
            ASSERT_FALSE(answer.isEmpty()) << "round " << round;
            locked += answer == QStringLiteral("locked") ? 1 : 0;
        }
        for (auto &holder : holders)
            EXPECT_TRUE(holder->finish());
        EXPECT_EQ(locked, 1) << "round " << round;
    }
}
