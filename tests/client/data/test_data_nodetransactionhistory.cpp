// The payment history as a list model: current row, role data, the encrypted stored
// form with its delayed save, and a round trip through other processes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include "child_run.h"
#include "nodehelpers/node_test_print.h"
#include "nodehelpers/node_model_tester.h"
#include "qeldatalocal.h"
#include "qelnodetransactionhistory.h"

namespace {

using Transaction = QelNodeTransactionHistory::Transaction;

Transaction payment(const QString &a_hash, const QString &a_token = QString())
{
    // The location is derived from the hash, for example "a" gives "loc-a", so role checks can
    // tell location data apart from hash data.
    Transaction t;
    t.info.setHash(a_hash);
    t.info.setNodeLocation(QStringLiteral("loc-") + a_hash);
    t.token = a_token;
    return t;
}

QStringList hashes(const QelNodeTransactionHistory &a_history)
{
    QStringList out;
    for (const Transaction &t : a_history)
        out << t.info.hash();
    return out;
}

void storeRaw(const QByteArray &a_text)
{
    // Builds the stored form, a byte array streamed through QDataStream and saved as an encrypted
    // setting. This lets a test plant arbitrary text under the history key.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << a_text;
    QelDataLocal::instance()->saveEncryptedSetting(NODE_ORDER_HISTORY, bytes);
}

bool historyStored()
{
    QByteArray bytes;
    // Returns true once anything readable is stored under the key. It tells whether the delayed
    // save has already run.
    return QelDataLocal::instance()->loadEncryptedSettingString(NODE_ORDER_HISTORY, bytes);
}

class NodeHistory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The organization and application names select where QSettings keeps its data. Removing
        // and syncing the key starts every test without leftovers from earlier tests or runs.
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
        QelDataLocal::removeSetting(NODE_ORDER_HISTORY);
        QelDataLocal::settings()->sync();
    }
};

} // namespace

TEST_F(NodeHistory, NothingStoredGivesAnEmptyHistory)
{
    QelNodeTransactionHistory history;
    EXPECT_EQ(history.size(), 0);
    EXPECT_EQ(history.rowCount(), 0);
    // With nothing stored there is no current row, and current() returns a default entry with a
    // null hash and an invalid time.
    EXPECT_EQ(history.currentIndex(), -1);
    EXPECT_TRUE(history.current().info.hash().isNull());
    EXPECT_FALSE(history.current().created.isValid());
}

TEST_F(NodeHistory, AppendAndPrependMoveTheCurrentRowInsertKeepsIt)
{
    QelNodeTransactionHistory history;
    NodeModelTester tester(&history, {NodeModelTester::SizeHintCheck}); // role 13 is the "node_addr" alias
    QSignalSpy changed(&history, &QelNodeTransactionHistory::currentIndexChanged);

    // append, including its move overload, makes the new last row current and emits
    // currentIndexChanged once per call.
    history.append(payment("a"));
    EXPECT_EQ(history.currentIndex(), 0);
    EXPECT_EQ(changed.count(), 1);
    Transaction moved = payment("b");
    history.append(std::move(moved));
    EXPECT_EQ(history.currentIndex(), 1);
    EXPECT_EQ(changed.count(), 2);

    history.setCurrentIndex(0);
    changed.clear();
    // prepend keeps the number 0 as current, so no signal fires even though row 0 is now the new
    // entry.
    history.prepend(payment("p"));
    EXPECT_EQ(history.currentIndex(), 0);
    EXPECT_EQ(changed.count(), 0) << "row 0 stays current, now the new entry";
    EXPECT_EQ(history.current().info.hash(), "p");

    history.setCurrentIndex(2);
    changed.clear();
    // insert keeps the current row number, here 2. Entries shift down, so the current entry is now
    // "a" instead of "b".
    history.insert(0, payment("i"));
    EXPECT_EQ(history.currentIndex(), 2);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(history.current().info.hash(), "a") << "same row number, another entry";

    history.insert(history.end(), payment("e"));
    EXPECT_EQ(hashes(history), QStringList({"i", "p", "a", "b", "e"}));
    EXPECT_EQ(history.currentIndex(), 2);

    // An out-of-range number is stored as it is, and current() then falls back to a default entry.
    history.setCurrentIndex(99);
    EXPECT_EQ(history.currentIndex(), 99);
    EXPECT_TRUE(history.current().info.hash().isEmpty()) << "out of range gives the empty entry";
    EXPECT_EQ(tester.failures(), QStringList());
}

TEST_F(NodeHistory, IndexOfMatchesTheOrderHashExactly)
{
    QelNodeTransactionHistory history;
    for (const char *hash : {"x", "", "X", "x", ""})
        history.append(payment(hash));
    // indexOf returns the first row with an exactly equal hash: "x" is found at 0, not 3; the
    // empty hash at 1; "X" only at 2. It returns -1 when nothing matches.
    EXPECT_EQ(history.indexOf("x"), 0);
    EXPECT_EQ(history.indexOf("X"), 2);
    EXPECT_EQ(history.indexOf(""), 1);
    EXPECT_EQ(history.indexOf("y"), -1);
}

TEST_F(NodeHistory, RoleDataTable)
{
    QelNodeTransactionHistory history;
    Transaction t = payment("h", "KEL");
    t.created = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    t.isSigned = true;
    t.info.setPriceUnit("SECOND");
    history.append(t);
    history.append(Transaction());

    struct Case {
        int row;
        int role;
        QVariant expected;
    };
    // Roles 1 to 17 are the order fields including aliases (14 is the location alias, 15 the
    // priceUnit alias), and 18 to 31 are payment fields. Role 0 or 40 gives an empty text for a
    // valid row. The default entry in row 1 gives an empty created text and false.
    const Case cases[] = {
        {0, 21, QString("KEL")},
        {0, 256 + 21, QString("KEL")}, // only the low 8 bits name a payment field
        {0, 5, QString("loc-h")},
        {0, 14, QString("loc-h")}, // alias role of the location
        {0, 8, QString("SECOND")},
        {0, 15, QString("SECOND")},
        {0, 3, QString("h")},
        {0, 0, QString("")},
        {0, 40, QString("")},
        {0, 30, QString("14:07:09 05.03.2024")},
        {0, 31, true},
        {1, 30, QString("")},
        {1, 31, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(history.data(history.index(c.row), c.role), c.expected) << c.row << "/" << c.role;
    // An invalid index gives an invalid QVariant instead of an empty text.
    EXPECT_FALSE(history.data(QModelIndex(), 21).isValid());

    const auto roles = history.roleNames();
    // 31 role names: 17 order names including the snake_case aliases, plus 14 payment names.
    EXPECT_EQ(roles.size(), 31);
    EXPECT_EQ(roles.value(1), "direction");
    EXPECT_EQ(roles.value(13), "node_addr");
    EXPECT_EQ(roles.value(18), "ipAddress");
    EXPECT_EQ(roles.value(31), "isSigned");
}

TEST_F(NodeHistory, ItemUpdatedAnnouncesTheRow)
{
    QelNodeTransactionHistory history;
    NodeModelTester tester(&history, {NodeModelTester::SizeHintCheck}); // role 13 is the "node_addr" alias
    history.append(payment("a"));
    history.append(payment("b"));
    QSignalSpy changed(&history, &QAbstractItemModel::dataChanged);
    // operator[] hands out a mutable entry without notifying views. itemUpdated then emits one
    // dataChanged for that row alone, with an empty roles vector meaning every role.
    history[1].token = "T";
    history.itemUpdated(1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), history.index(1));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), history.index(1));
    EXPECT_TRUE(changed.at(0).at(2).value<QVector<int>>().isEmpty());
    EXPECT_EQ(tester.failures(), QStringList());
}

TEST_F(NodeHistory, SaveAndLoadKeepEveryEntryButNotTheCurrentRow)
{
    QelNodeTransactionHistory written;
    Transaction t = payment("h1", "KEL");
    t.created = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    t.isSigned = true;
    t.fee = "0.01";
    written.append(t);
    written.append(payment("h2"));
    // save writes at once. The new object reads the stored history in its constructor, but the
    // current row is not stored, so it starts at -1.
    written.save();

    QelNodeTransactionHistory loaded;
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded.at(0).toJsonObject(), t.toJsonObject());
    EXPECT_EQ(loaded.at(1).info.hash(), "h2");
    EXPECT_EQ(loaded.currentIndex(), -1);

    QSignalSpy reset(&loaded, &QAbstractItemModel::modelReset);
    storeRaw("[]");
    // load replaces the contents with what is stored and emits a single modelReset. Here the
    // stored "[]" empties the model.
    loaded.load();
    EXPECT_EQ(loaded.size(), 0);
    EXPECT_EQ(reset.count(), 1);
}

TEST_F(NodeHistory, BadStoredValuesLoadAsFarAsTheyGo)
{
    struct Case {
        const char *name;
        QByteArray stored;
        QStringList hashes;
    };
    // Text that is not JSON, or not an array, loads nothing. An element that is not an object
    // becomes a default entry, and unknown keys inside an object are ignored.
    const Case cases[] = {
        {"not JSON", "{[", {}},
        {"an object, not an array", R"({"info":{"hash":"x"}})", {}},
        {"non-object element is a default entry", R"([1,{"info":{"hash":"x"},"foo":2}])", {"", "x"}},
    };
    for (const Case &c : cases) {
        storeRaw(c.stored);
        QelNodeTransactionHistory history;
        EXPECT_EQ(hashes(history), c.hashes) << c.name;
    }

    // a value that was never encrypted by the store
    QelDataLocal::saveSetting(NODE_ORDER_HISTORY, QByteArray("plain text"));
    EXPECT_EQ(QelNodeTransactionHistory().size(), 0);
}

TEST_F(NodeHistory, FailedEncryptedSaveKeepsTheStoredHistory)
{
    QelNodeTransactionHistory history;
    history.append(payment("kept"));
    history.save();

    Transaction huge = payment("huge");
    huge.totalValue = QString(600 * 1024, QChar('9')); // beyond what the store can encrypt
    history.append(huge);
    // This second save fails, and it must neither overwrite nor remove the one-entry history saved
    // before it.
    history.save();

    EXPECT_EQ(hashes(QelNodeTransactionHistory()), QStringList({"kept"}));
    history.load(); // drop the oversized entry before the destructor flushes it
}

TEST_F(NodeHistory, BurstOfChangesEndsInOneDelayedSave)
{
    QelNodeTransactionHistory history;
    QElapsedTimer sinceLast;
    // Three appends 500 ms apart. Nothing may be stored 1500 ms after the last one, and the wait
    // measured from the last change must reach about SaveDelayMs, so each change restarts the
    // delay and the burst ends in a single write.
    for (const char *hash : {"a", "b", "c"}) {
        if (sinceLast.isValid())
            QTest::qWait(500);
        history.append(payment(hash));
        sinceLast.start();
    }
    QTest::qWait(1500);
    EXPECT_FALSE(historyStored()) << "no write before the delay after the last change";
    QTRY_VERIFY_WITH_TIMEOUT(historyStored(), 10000);
    // The save timer is a coarse Qt timer, which may fire up to 5 % early.
    EXPECT_GE(sinceLast.elapsed(), QelNodeTransactionHistory::SaveDelayMs * 95 / 100 - 10);
    EXPECT_EQ(hashes(QelNodeTransactionHistory()), QStringList({"a", "b", "c"}));
}

TEST_F(NodeHistory, PendingSaveIsWrittenWhenTheObjectGoes)
{
    {
        // Destroying the object while a delayed save is pending writes the history before the
        // object is gone.
        QelNodeTransactionHistory history;
        history.append(payment("last"));
        EXPECT_FALSE(historyStored());
    }
    EXPECT_EQ(hashes(QelNodeTransactionHistory()), QStringList({"last"}));
}

TEST_F(NodeHistory, InstanceIsRecreatedAfterItIsDestroyed)
{
    // instance() returns the same parentless object while it lives. After it is deleted, the next
    // call builds a new object, shown by its empty objectName, which reads the history flushed on
    // deletion.
    QelNodeTransactionHistory *first = QelNodeTransactionHistory::instance();
    EXPECT_EQ(first, QelNodeTransactionHistory::instance());
    EXPECT_EQ(first->parent(), nullptr);
    first->setObjectName("first");
    first->append(payment("s"));
    delete first; // flushes the pending save
    QelNodeTransactionHistory *second = QelNodeTransactionHistory::instance();
    EXPECT_TRUE(second->objectName().isEmpty());
    EXPECT_EQ(hashes(*second), QStringList({"s"}));
    delete second;
}

TEST_F(NodeHistory, StoredHistorySurvivesQuitAndIsReadByAnotherProcess)
{
    // Each helper run is a separate process with a 30000 ms limit. A non-zero exit shows the
    // child's stderr, and the trimmed stdout is returned.
    auto run = [](const std::vector<std::string> &a_args) {
        const ChildRun child = runChild(OSTREL_NODE_HISTORY_HELPER, a_args, {}, 30000);
        EXPECT_EQ(child.exitCode, 0) << child.err;
        return QByteArray::fromStdString(child.out).trimmed();
    };
    run({"write", "3"});
    const QJsonArray read = QJsonDocument::fromJson(run({"dump"})).array();

    ASSERT_EQ(read.size(), 3) << "the quit right after the changes must flush them";
    // Entry i carries hash i and wallet i, two-digit seconds equal to i, and isSigned for odd i,
    // so i = 1 gives seconds "01" and true. The non-ASCII location checks that text survives
    // storage.
    for (int i = 0; i < 3; ++i) {
        const QJsonObject entry = read.at(i).toObject();
        EXPECT_EQ(entry.value("info").toObject().value("hash").toString(), QStringLiteral("hash%1").arg(i));
        EXPECT_EQ(entry.value("info").toObject().value("nodeLocation").toString(), QStringLiteral("Zürich"));
        EXPECT_EQ(entry.value("wallet").toString(), QStringLiteral("wallet%1").arg(i));
        EXPECT_EQ(entry.value("created").toString(), QStringLiteral("14:07:%1 05.03.2024").arg(i, 2, 10, QChar('0')));
        EXPECT_EQ(entry.value("isSigned").toBool(), bool(i % 2));
    }
}
