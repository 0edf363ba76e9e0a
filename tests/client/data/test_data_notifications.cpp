// Notification history (stored encrypted, saved after a delay), location pictures and
// the plugin folder.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "data_test_support.h"
#include "qeldatalocal.h"
#include "qellocationinfo.h"
#include "qelnotification.h"
#include "qelsettingkeys.h"
#include "qt_log_capture.h"

namespace {
// Matches the text form of createdString, for example "10:11:12 07.03.2025", so stored rows and
// notifications compare as strings.
const QString TIME_FORMAT = QStringLiteral("hh:mm:ss dd.MM.yyyy");

class DataNotifications : public ::testing::Test
{
protected:
    // The settings store is replaced once per suite; SetUp then removes only the history key
    // before each test.
    static void SetUpTestSuite() { useFreshSettingsStore(); }
    void SetUp() override
    {
        QelDataLocal::removeSetting(NOTIFICATION_HISTORY);
        // two appends must fall in the same minute
        if (QTime::currentTime().second() >= 57)
            QThread::sleep(4);
    }

    // Writes rows as JSON text under the history key; stored() reads the bytes back through
    // loadFromSettings and parses them as an array.
    static void store(const QJsonArray &rows)
    {
        QelDataLocal::instance()->saveToSettings(NOTIFICATION_HISTORY, QJsonDocument(rows).toJson());
    }
    static QJsonArray stored()
    {
        QByteArray bytes;
        QelDataLocal::instance()->loadFromSettings(NOTIFICATION_HISTORY, bytes);
        return QJsonDocument::fromJson(bytes).array();
    }
    // Looks the role up by its name; an unknown name gives key 0, and the row is read through the
    // model's own data method.
    static QVariant at(const QelNotificationHistory &h, int row, const char *role)
    {
        return h.data(h.index(row), h.roleNames().key(role));
    }
    // A title row has an empty created field and message, and its day is in "dd.MM.yyyy" form;
    // note rows have an empty date instead.
    static QJsonObject title(const QDate &day)
    {
        return {{"isTitle", true}, {"date", day.toString("dd.MM.yyyy")}, {"created", ""}, {"message", ""}, {"type", 0}};
    }
    static QJsonObject note(const QDateTime &when, const QString &message, int type)
    {
        return {{"isTitle", false},
                {"date", ""},
                {"created", when.toString(TIME_FORMAT)},
                {"message", message},
                {"type", type}};
    }
};

TEST_F(DataNotifications, NotificationValueCopyAndJson)
{
    QObject parent;
    // Given a parent so the copy and move below can show that the parent is not carried over.
    QelNotification original(&parent);
    original.setValue("message", QStringLiteral("m"));
    // Type 3 is expected to read back as Warning.
    original.setValue("type", 3);
    original.setValue("created", QStringLiteral("10:11:12 07.03.2025"));
    EXPECT_EQ(original.createdString(), QStringLiteral("10:11:12 07.03.2025"));
    EXPECT_FALSE(original.value("nothing").isValid());
    EXPECT_EQ(QelNotification::fieldId("bogus"), QelNotification::NoField);
    // fieldId gives NoField for an unknown name, and setValue with that name changes nothing.
    original.setValue("bogus", 1); // ignored

    QelNotification copy(original);
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_EQ(copy.message(), QStringLiteral("m"));
    EXPECT_EQ(copy.type(), QelNotification::Warning);
    QelNotification moved(std::move(copy));
    EXPECT_EQ(moved.parent(), nullptr);
    EXPECT_EQ(moved.created(), original.created());

    const QelNotification back = QelNotification::fromJson(original.toJson());
    EXPECT_EQ(back.toJson(), original.toJson());
    // Unknown members are ignored, and a missing "created" leaves an invalid date-time.
    const QelNotification read = QelNotification::fromJson({{"type", 3}, {"message", "x"}, {"other", 5}});
    EXPECT_EQ(read.type(), QelNotification::Warning);
    EXPECT_EQ(read.message(), QStringLiteral("x"));
    EXPECT_FALSE(read.created().isValid());
    QelNotification fromTime;
    // A QDateTime value is accepted and formatted with TIME_FORMAT by createdString.
    fromTime.setValue(QelNotification::Created, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(fromTime.createdString(), QStringLiteral("03:04:05 02.01.2024"));
}

TEST_F(DataNotifications, AppendGroupsByDayAndDropsRepeats)
{
    QelNotificationHistory history;
    QAbstractItemModelTester tester(&history, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&history, &QAbstractItemModel::rowsInserted);
    history.append(QStringLiteral("first"), QelNotification::Error);
    // The first append of the day inserts a title row and then the note, hence two rowsInserted.
    ASSERT_EQ(history.rowCount(), 2);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_TRUE(at(history, 0, "isTitle").toBool());
    EXPECT_FALSE(at(history, 1, "isTitle").toBool());
    EXPECT_TRUE(at(history, 0, "created").isNull());
    EXPECT_EQ(at(history, 1, "typeString").toString(), QStringLiteral("Error"));
    EXPECT_EQ(at(history, 1, "message").toString(), QStringLiteral("first"));
    EXPECT_EQ(at(history, 1, "titleDate").toString(), QString());
    EXPECT_FALSE(at(history, 1, "createdTime").toString().isEmpty());
    // The model is flat: a row has no children.
    EXPECT_EQ(history.rowCount(history.index(0)), 0);
    // A row past the end gives an invalid variant instead of failing.
    EXPECT_FALSE(history.data(history.index(5), 2).isValid());

    history.append(QStringLiteral("first"), QelNotification::Error); // same minute: dropped
    EXPECT_EQ(history.rowCount(), 2);
    // A new note goes directly below today's title, at row 1, pushing "first" down.
    history.append(QStringLiteral("second"), QelNotification::Notification);
    ASSERT_EQ(history.rowCount(), 3);
    EXPECT_EQ(at(history, 1, "message").toString(), QStringLiteral("second"));
    EXPECT_EQ(at(history, 1, "typeString").toString(), QStringLiteral("Notification"));
}

TEST_F(DataNotifications, LoadKeepsThreeDaysAndShowsTitles)
{
    const QDate today = QDate::currentDate();
    const QDateTime now = QDateTime::currentDateTime();
    // On load, the row from three days ago is kept and the one from four days ago is dropped,
    // along with its title.
    store({title(today.addDays(-3)), note(now.addDays(-3), "kept", 5), title(today.addDays(-4)),
           note(now.addDays(-4), "old", 2)});
    QelNotificationHistory history;
    QAbstractItemModelTester tester(&history, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(history.rowCount(), 2);
    static const char *months[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
    const QDate day = today.addDays(-3);
    // The title is expected as the English month name plus a two-digit day, built here from the
    // table instead of a locale.
    EXPECT_EQ(at(history, 0, "titleDate").toString(),
              QString::fromLatin1(months[day.month() - 1]) + ' ' + day.toString("dd"));
    EXPECT_EQ(at(history, 1, "message").toString(), QStringLiteral("kept"));
    // Type 5 has no type string.
    EXPECT_EQ(at(history, 1, "typeString").toString(), QString()); // type 5

    // A new day's title goes above the older rows.
    history.append(QStringLiteral("new"), QelNotification::Warning);
    // The new title and note are placed above the older title and note, so 2 + 2 = 4 rows.
    ASSERT_EQ(history.rowCount(), 4);
    EXPECT_EQ(history.data(history.index(0), 4).toBool(), true);
    EXPECT_EQ(at(history, 1, "message").toString(), QStringLiteral("new"));
    EXPECT_EQ(at(history, 3, "message").toString(), QStringLiteral("kept"));
}

TEST_F(DataNotifications, SavedAfterDelayAndReadBack)
{
    {
        QelNotificationHistory history;
        history.append(QStringLiteral("timed"), QelNotification::Error);
        // Nothing is written right after the append.
        EXPECT_TRUE(stored().isEmpty());
        // Waiting 2.4 s lets the delayed save run within the test.
        QTest::qWait(2400);
        ASSERT_EQ(stored().size(), 2);
        const QJsonObject row = stored().at(1).toObject();
        EXPECT_EQ(row.value("message").toString(), QStringLiteral("timed"));
        EXPECT_EQ(row.value("date").toString(), QString());
        // The title row stores today's date, and the note row stores an empty date.
        EXPECT_EQ(stored().at(0).toObject().value("date").toString(), QDate::currentDate().toString("dd.MM.yyyy"));
    }
    // A new history loads what the first one saved before it was destroyed.
    QelNotificationHistory again;
    ASSERT_EQ(again.rowCount(), 2);
    EXPECT_EQ(again.data(again.index(1), 2).toString(), QStringLiteral("timed"));
}

// A change still waiting for its delayed save is written when the history ends, also
// for a history made after an earlier one has gone.
TEST_F(DataNotifications, PendingSaveFlushedByEveryHistory)
{
    // After each delete, instance() hands out a new history, and each deletion writes the pending
    // change at once.
    for (const QString &message : {QStringLiteral("one"), QStringLiteral("two")}) {
        QelNotificationHistory *history = QelNotificationHistory::instance();
        history->append(message, QelNotification::Error);
        delete history;
        EXPECT_EQ(stored().at(1).toObject().value("message").toString(), message);
    }
    delete QelNotificationHistory::instance();
    QelNotificationHistory *history = QelNotificationHistory::instance();
    history->clear();
    // Invoking the application's aboutToQuit signal with a direct connection emits it
    // synchronously, so the cleared history is written before the check.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_TRUE(stored().isEmpty());
    delete history;
}

TEST(DataLocationInfo, TableAndPictures)
{
    QelLocationInfo info;
    // An empty name is stored as UNKNOWN; names are upper-cased, and locations() is expected in
    // sorted order, not insertion order.
    info.addLocation(QString(), QStringLiteral("/u.png"));
    info.addLocation(QStringLiteral("germany"), QStringLiteral("/p.png"));
    info.addLocation(QStringLiteral("Netherlands"), QString());
    EXPECT_EQ(info.locations(), QStringList({"GERMANY", "NETHERLANDS", "UNKNOWN"}));
    // contain matches any letter case, but an empty name is not found.
    EXPECT_TRUE(info.contain(QStringLiteral("unknown")));
    EXPECT_FALSE(info.contain(QString()));
    EXPECT_EQ(info.count(), 3);
    // The capture starts here so only warnings from picturePath are counted.
    QtLogCapture log;
    EXPECT_EQ(info.picturePath(QStringLiteral("Germany")), QStringLiteral("/p.png"));
    EXPECT_TRUE(log.lines.isEmpty());
    // A known location without a picture and an unknown location each give an empty path, but with
    // different warnings.
    EXPECT_EQ(info.picturePath(QStringLiteral("netherlands")), QString());
    EXPECT_TRUE(log.has(QtWarningMsg, "Not found picture for current location. Return default!"));
    EXPECT_EQ(info.picturePath(QStringLiteral("Mars")), QString());
    EXPECT_TRUE(log.has(QtWarningMsg, "Not found location. Return default!"));

    QelLocationFields fields;
    fields.setPicturePath(QStringLiteral("/a"));
    // The moved-from fields are left with an empty path.
    QelLocationFields moved(std::move(fields));
    EXPECT_EQ(moved.picturePath(), QStringLiteral("/a"));
    EXPECT_TRUE(fields.picturePath().isEmpty()); // NOLINT(bugprone-use-after-move)

    // The expected default path contains the given name in lower case.
    EXPECT_EQ(QelPluginsPathControll::defaultPluginPath(QStringLiteral("MyProduct")),
              QStringLiteral("/opt/myproduct/qelps"));
}
} // namespace
