// Bug-report history and form data, saved encrypted through the settings store.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/resource.h>

#include "data_test_support.h"
#include "qelbugreportdata.h"
#include "qelbugreporthistory.h"
#include "qeldatalocal.h"

namespace {
// Fixture for the history tests. The whole suite shares one fresh settings store. Before each test
// the history setting is removed, because any history built in a test reads the stored list and
// would otherwise pick up entries left by an earlier test.
class DataBugReport : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { useFreshSettingsStore(); }
    void SetUp() override { QelDataLocal::removeSetting(TEXT_BUGREPORT_HISTORY); }

    static QelDataLocal *store() { return QelDataLocal::instance(); }
    // Flattens a history into (number, status) pairs in list order, so a whole list can be
    // compared in one EXPECT_EQ.
    static QList<QPair<int, QString>> entries(const QelBugReportHistory &history)
    {
        QList<QPair<int, QString>> result;
        for (const QelBugReportHistoryItem &item : history.list())
            result.append({item.number, item.status});
        return result;
    }
    // Reads back what was saved under the history key as a JSON array, so tests check the
    // persisted form and not only the list in memory.
    static QJsonArray stored()
    {
        QJsonArray array;
        store()->loadFromSettings(TEXT_BUGREPORT_HISTORY, array);
        return array;
    }
};

using Entries = QList<QPair<int, QString>>;

// Caps the data memory of this process for a scope, so that an allocation sized by
// stored bytes fails here as it would on a small device instead of passing unseen.
class DataMemoryCap
{
public:
    // Saves the current limit, then reads the VmData line of /proc/self/status (in kB) and sets
    // the soft limit to that usage plus 1 GiB. For example, VmData 20000 kB gives used =
    // 20,480,000 bytes and a soft limit of 20,480,000 + 1,073,741,824.
    DataMemoryCap()
    {
        getrlimit(RLIMIT_DATA, &m_saved);
        QFile status(QStringLiteral("/proc/self/status"));
        rlim_t used = 0;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmData:"))
                    used = rlim_t(line.mid(7).trimmed().split(' ').first().toULongLong()) * 1024;
            }
        }
        rlimit cap = m_saved;
        cap.rlim_cur = used + (rlim_t(1) << 30);
        // A zero usage means the status file could not be read or had no VmData line, so no cap is
        // set. The cap is also skipped when it would reach the hard limit, because raising the
        // soft limit past the hard limit would fail.
        if (used && (m_saved.rlim_max == RLIM_INFINITY || cap.rlim_cur < m_saved.rlim_max))
            setrlimit(RLIMIT_DATA, &cap);
    }
    // Puts back the saved limit so later code runs uncapped; the test keeps the cap inside an
    // inner scope so that it covers only the load.
    ~DataMemoryCap() { setrlimit(RLIMIT_DATA, &m_saved); }

private:
    rlimit m_saved{};
};

// Ignores the texts "0", "abc" and "" with no signal. Keeps the list ascending by number, and
// adding a number already present emits nothing. The signal argument is the last position after
// the insertion, not where the number landed: 7 sorts to index 0, yet its signal carries 1.
TEST_F(DataBugReport, AddsSentReportsOnceInNumberOrder)
{
    QelBugReportHistory history;
    QSignalSpy added(&history, &QelBugReportHistory::sigNewReport);

    for (const char *ignored : {"0", "abc", ""})
        history.slotNewReport(QString::fromLatin1(ignored));
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(history.size(), 0);

    history.slotNewReport(QStringLiteral("12"));
    history.slotNewReport(QStringLiteral("7"));
    history.slotNewReport(QStringLiteral("12"));
    ASSERT_EQ(added.count(), 2) << "a number already present emits nothing";
    EXPECT_EQ(added.at(0).at(0).toInt(), 0);
    EXPECT_EQ(added.at(1).at(0).toInt(), 1) << "the last position of the list";
    // New entries start with the status "unknown".
    EXPECT_EQ(entries(history), (Entries{{7, QStringLiteral("unknown")}, {12, QStringLiteral("unknown")}}));

    const QJsonArray expected{
        QJsonObject{{QStringLiteral("number"), 7}, {QStringLiteral("status"), QStringLiteral("unknown")}},
        QJsonObject{{QStringLiteral("number"), 12}, {QStringLiteral("status"), QStringLiteral("unknown")}}};
    // Each accepted report saves the whole list at once, as an array of {number, status} objects.
    EXPECT_EQ(stored(), expected);

    // Looking up a missing number returns a default item with number 0 and an empty status.
    EXPECT_EQ(history.value(99).number, 0);
    EXPECT_TRUE(history.value(99).status.isEmpty());
    EXPECT_EQ(history.size(), 2) << "looking up an unknown number changes nothing";
}

// All cases run on the same history in table order, so each case sees the entries left by the
// earlier ones; only the last case changes them.
TEST_F(DataBugReport, AppliesStatusReplies)
{
    QelBugReportHistory history;
    history.slotNewReport(QStringLiteral("7"));
    history.slotNewReport(QStringLiteral("12"));
    QSignalSpy success(&history, &QelBugReportHistory::sigUpdateReportsStatusSuccess);
    QSignalSpy failure(&history, &QelBugReportHistory::sigUpdateReportsStatusError);

    struct Case {
        const char *name;
        const char *reply;
        int successes;
        int failures;
        Entries expected;
    };
    const Entries unchanged{{7, QStringLiteral("unknown")}, {12, QStringLiteral("unknown")}};
    // An "error" element at the head rejects the whole reply, even though an update for 12 follows
    // it. Non-JSON text and a top-level object count as failures, while an empty reply emits
    // neither signal. In the last case, "in_progress_now" becomes "in progress now", the 7 given
    // as a JSON number is skipped, the unknown 30 is added with its status, and "0" is dropped.
    const Case cases[] = {
        {"empty reply does nothing", "", 0, 0, unchanged},
        {"error first", R"([{"error":"denied"},{"bugreport":"12","current_status":"done"}])", 0, 1, unchanged},
        {"not JSON is a failure, not an empty success", "<html>", 0, 1, unchanged},
        {"object instead of array", R"({"bugreport":"12"})", 0, 1, unchanged},
        {"empty array", "[]", 1, 0, unchanged},
        {"statuses with underscores, numbers as JSON numbers skipped, new numbers added",
         R"([{"bugreport":"12","current_status":"in_progress_now"},{"bugreport":7,"current_status":"x"},{"bugreport":"30","current_status":"new"},{"bugreport":"0"}])",
         1,
         0,
         {{7, QStringLiteral("unknown")}, {12, QStringLiteral("in progress now")}, {30, QStringLiteral("new")}}},
    };
    for (const Case &c : cases) {
        success.clear();
        failure.clear();
        history.slotUpdateReportsStatus(QString::fromLatin1(c.reply));
        EXPECT_EQ(success.count(), c.successes) << c.name;
        EXPECT_EQ(failure.count(), c.failures) << c.name;
        EXPECT_EQ(entries(history), c.expected) << c.name;
    }
    // A separate history reading from the store shows that the applied statuses were saved, not
    // only held in memory.
    QelBugReportHistory reread;
    reread.load();
    EXPECT_EQ(entries(reread), entries(history)) << "the applied statuses were saved";
}

// A history that never called load() still merges the stored entries before its first change, so
// second ends with 5 and 9 from first plus its own 11.
TEST_F(DataBugReport, LoadsStoredEntriesBeforeAChange)
{
    {
        QelBugReportHistory first;
        first.slotNewReport(QStringLiteral("5"));
        first.slotNewReport(QStringLiteral("9"));
    }
    QelBugReportHistory second;
    second.slotNewReport(QStringLiteral("11"));
    EXPECT_EQ(
        entries(second),
        (Entries{{5, QStringLiteral("unknown")}, {9, QStringLiteral("unknown")}, {11, QStringLiteral("unknown")}}));

    QelBugReportHistory third;
    QSignalSpy removed(&third, &QelBugReportHistory::sigRemoved);
    // The entry is removed by number. sigRemoved carries the position the caller passed (4), even
    // though 9 sits at index 1.
    third.remove(9, 4);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toInt(), 4) << "the position the caller passed";
    EXPECT_EQ(entries(third), (Entries{{5, QStringLiteral("unknown")}, {11, QStringLiteral("unknown")}}));
    EXPECT_EQ(stored().size(), 2);

    QelBugReportHistory fourth;
    QSignalSpy loaded(&fourth, &QelBugReportHistory::sigBugReportListLoaded);
    // Each load() announces the list, even when it is already filled. The size stays 2, so the
    // second load adds no duplicates.
    fourth.load();
    fourth.load();
    EXPECT_EQ(loaded.count(), 2) << "a filled history announces itself again";
    EXPECT_EQ(fourth.size(), 2);
}

TEST_F(DataBugReport, ConvertsTheOlderStoredForm)
{
    // The older stored form is a plain list of number strings. Loading drops "0" and "x" and turns
    // each valid number into an "unknown" entry; the next change rewrites the setting as a JSON
    // array.
    store()->saveToSettings(TEXT_BUGREPORT_HISTORY, QStringList{QStringLiteral("5"), QStringLiteral("0"),
                                                                QStringLiteral("x"), QStringLiteral("9")});
    QelBugReportHistory history;
    history.load();
    EXPECT_EQ(entries(history), (Entries{{5, QStringLiteral("unknown")}, {9, QStringLiteral("unknown")}}));

    history.slotNewReport(QStringLiteral("11"));
    EXPECT_EQ(stored().size(), 3) << "written back in the JSON form";

    // saveSetting stores these bytes as they are, so they fail to decrypt on load, and the history
    // comes out empty rather than raising an error.
    QelDataLocal::saveSetting(TEXT_BUGREPORT_HISTORY, QByteArray(32, '\x5a'));
    QelBugReportHistory unreadable;
    unreadable.load();
    EXPECT_EQ(unreadable.size(), 0) << "an undecryptable history reads as empty";
}

// A stored value read under another "key" decrypts into noise; its first word then
// claims any number of texts, which must not be trusted as a size to allocate.
TEST_F(DataBugReport, NoiseClaimingHugeListsReadsAsEmpty)
{
    // Each value is saved through the encrypted path, so load decrypts it back unchanged and
    // parses it. The memory cap makes any allocation sized from a claimed count fail inside the
    // test, and the loaded signal is still emitted once for data it could not read.
    for (const QByteArray &noise :
         {QByteArray::fromHex("40000000"), QByteArray::fromHex("7ffffff0000000ff"),
          QByteArray::fromHex("10000000") + QByteArray(40, '\x01'), QByteArray::fromHex("00000003000000023100")}) {
        store()->saveEncryptedSetting(TEXT_BUGREPORT_HISTORY, noise);
        QelBugReportHistory history;
        QSignalSpy loaded(&history, &QelBugReportHistory::sigBugReportListLoaded);
        {
            DataMemoryCap cap;
            history.load();
        }
        EXPECT_EQ(history.size(), 0) << noise.toHex().constData();
        EXPECT_EQ(loaded.count(), 1);
    }
}

TEST_F(DataBugReport, DamagedOlderFormReadsAsEmpty)
{
    // A stored list whose count claims far more texts than its bytes hold.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The written count is far larger than the single text that follows; reading must stop at the
    // end of the bytes and yield an empty list.
    stream << quint32(0xFFFFFFF0u) << QStringLiteral("5");
    store()->saveEncryptedSetting(TEXT_BUGREPORT_HISTORY, bytes);

    QelBugReportHistory history;
    history.load();
    EXPECT_EQ(history.size(), 0);
}

// setEmail announces only a real change. setLastSentNumber with no argument announces on every
// call, while a repeated non-empty number is silent: two empty calls make 2, and "3" twice adds
// only 1.
TEST_F(DataBugReport, FormDataAnnouncesChanges)
{
    QelBugReportData *data = QelDataLocal::bugReportData();
    QSignalSpy email(data, &QelBugReportData::emailChanged);
    QSignalSpy number(data, &QelBugReportData::lastSentNumberChanged);

    data->setEmail(QStringLiteral("a@example.com"));
    data->setEmail(QStringLiteral("a@example.com"));
    EXPECT_EQ(email.count(), 1);

    data->setLastSentNumber();
    data->setLastSentNumber();
    EXPECT_EQ(number.count(), 2) << "an empty number always announces itself";
    data->setLastSentNumber(QStringLiteral("3"));
    data->setLastSentNumber(QStringLiteral("3"));
    EXPECT_EQ(number.count(), 3);

    // defaultEmail follows the login once it is saved as authorization data.
    store()->setLogin(QStringLiteral("login@example.com"));
    store()->saveAuthorizationData();
    EXPECT_EQ(data->defaultEmail(), QStringLiteral("login@example.com"));
}

// The helper runs twice with the same temporary home: the first run stores email, message and
// number, the second prints them one per line. This shows the form data reaches disk, and the
// check on the config file shows the message text is not stored in plain form.
TEST(DataBugReportProcess, FormDataSurvivesTheEndOfTheProcess)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EXPECT_EQ(runDataHelper(home.path(), {QStringLiteral("bugreport-set"), QStringLiteral("me@example.com"),
                                          QStringLiteral("it broke"), QStringLiteral("42")})
                  .exitCode,
              0);
    const HelperRun get = runDataHelper(home.path(), {QStringLiteral("bugreport-get")});
    EXPECT_EQ(get.exitCode, 0);
    const QStringList lines = get.out.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("me@example.com"));
    EXPECT_EQ(lines.at(1), QStringLiteral("it broke"));
    EXPECT_EQ(lines.at(2), QStringLiteral("42"));

    QFile file(home.path() + QStringLiteral("/Ostrel/Ostrel.conf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("it broke")) << "the message is stored encrypted";
}
} // namespace
