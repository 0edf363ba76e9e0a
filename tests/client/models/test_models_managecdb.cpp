// The CDB server list as the front end drives it: rows behind an installed manager,
// pings through the ping control, row items and a window kept in step, and the list
// exported to a file and imported back.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "cliconnectionctl.h"
#include "pingctl.h"
#include "qelcmdpingserver.h"
#include "qelqmlmodelmanagecdb.h"
#include "test_mode_settings.h"

namespace {
// Rows in memory; its files are JSON arrays of {address, port}.
class MemoryCdbManager : public AbstractCdbManager
{
public:
    // The rows live in a QVector, and every override maps straight onto a QVector operation. at,
    // move and remove take any index as given, with no bounds check of their own.
    explicit MemoryCdbManager(QVector<CdbServer> a_rows = {})
        : rows(std::move(a_rows))
    {
    }
    void append(const CdbServer &a_server) override { rows.append(a_server); }
    void move(int a_from, int a_to) override { rows.move(a_from, a_to); }
    void remove(int a_index) override { rows.remove(a_index); }
    Iterator find(const QString &a_address) override
    {
        // Returns end() when no row has the address; among rows sharing one, the first is found.
        return std::find_if(rows.begin(), rows.end(), [&](const CdbServer &s) { return s.address == a_address; });
    }
    ConstIterator at(int a_index) const override { return rows.cbegin() + a_index; }
    Iterator at(int a_index) override { return rows.begin() + a_index; }
    ConstIterator cbegin() const override { return rows.cbegin(); }
    ConstIterator cend() const override { return rows.cend(); }
    Iterator end() override { return rows.end(); }
    int size() const override { return rows.size(); }
    // Only counts calls, so the tests can see how many changes the model passed on to its manager.
    void update() override { ++updates; }
    // A file that cannot be opened leaves the rows as they were. A readable file replaces all
    // rows: each row gets port 0 when its port is missing and starts with ping -1. Text that is
    // not a JSON array yields an empty array and so clears the rows.
    void doImport(const QString &a_filename) override
    {
        QFile file(a_filename);
        if (!file.open(QIODevice::ReadOnly))
            return;
        rows.clear();
        for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array())
            rows.append({value["address"].toString(), value["port"].toInt(), -1});
    }
    // Writes the address and port of each row but no ping, so imported rows come back unmeasured.
    // When the file cannot be opened, nothing is written and no error is raised.
    void doExport(const QString &a_filename) override
    {
        QJsonArray array;
        for (const CdbServer &s : qAsConst(rows))
            array.append(QJsonObject{{"address", s.address}, {"port", s.port}});
        QFile file(a_filename);
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(array).toJson());
    }

    QVector<CdbServer> rows;
    int updates = 0;
};

// A row item of the front end, with the properties and methods the model uses by name.
class RowItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDragged MEMBER isDragged)
    Q_PROPERTY(int myIndex MEMBER myIndex)
    Q_PROPERTY(QString mainText MEMBER mainText)
    Q_PROPERTY(int globalX MEMBER globalX)
    Q_PROPERTY(int globalY MEMBER globalY)
    Q_PROPERTY(int width MEMBER width)
    Q_PROPERTY(int height MEMBER height)

public:
    // The index and global rectangle given here are what the model reads by property name when it
    // refreshes rows and matches drop points.
    RowItem(int a_index, int a_x, int a_y, int a_width, int a_height)
        : myIndex(a_index),
          globalX(a_x),
          globalY(a_y),
          width(a_width),
          height(a_height)
    {
    }
    // Each of these counts the calls the model makes by name, so the tests can check how often an
    // item was refreshed or the window filled.
    Q_INVOKABLE void updateValues() { ++valueUpdates; }
    Q_INVOKABLE void updatePositions() { ++positionUpdates; }
    Q_INVOKABLE void _fillGlobal() { ++fills; }

    bool isDragged = false;
    int myIndex;
    QString mainText;
    int globalX, globalY, width, height;
    int valueUpdates = 0, positionUpdates = 0, fills = 0;
};

// The hosts of the "ping server" requests a spy on the ping command caught, as "host:port".
QStringList pingedHosts(const QSignalSpy &a_sent)
{
    QStringList hosts;
    for (const QList<QVariant> &args : a_sent) {
        // The first argument of each send is a JSON request, whose params hold host and port. For
        // example, host "cdb-a.test" with port 8079 gives "cdb-a.test:8079".
        const QJsonObject params = QJsonDocument::fromJson(args.at(0).toByteArray())["params"].toObject();
        hosts << QStringLiteral("%1:%2").arg(params["host"].toString()).arg(params["port"].toInt());
    }
    return hosts;
}

using Server = AbstractCdbManager::CdbServer;

// Every test uses the model singleton. SetUp attaches a new tester to it each time, and TearDown
// installs an empty manager, so the next test starts with no rows.
class ModelsManageCdb : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { useTestModeSettings(); }
    void SetUp() override
    {
        model = QelQmlModelManageCdb::instance();
        tester =
            std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override { model->installManager({}); }
    // Installs a manager with rows of the test's own.
    MemoryCdbManager *install(const QVector<Server> &a_rows)
    {
        // The model keeps the shared pointer, so the raw pointer returned stays valid while this
        // manager is installed.
        auto manager = QSharedPointer<MemoryCdbManager>::create(a_rows);
        model->installManager(manager);
        return manager.data();
    }
    QStringList addresses() const
    {
        QStringList out;
        for (int row = 0; row < model->length(); ++row)
            out << model->value(row, "name").toString();
        return out;
    }
    // Invokes a model method by name and returns its bool result. If the invocation itself fails,
    // the expectation fails and false is returned.
    bool call(const char *a_method, QGenericArgument a0 = {}, QGenericArgument a1 = {})
    {
        bool ok = false;
        EXPECT_TRUE(QMetaObject::invokeMethod(model, a_method, Q_RETURN_ARG(bool, ok), a0, a1)) << a_method;
        return ok;
    }
    // Wraps a map in a QVariant, the form in which the front end passes an entry.
    static QVariant entry(const QVariantMap &a_map) { return a_map; }

    QelQmlModelManageCdb *model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ModelsManageCdb, WithoutAManagerNothingHappens)
{
    QSignalSpy filter(model, &QelQmlModelManageCdb::sigSetMoveFilter);
    QSignalSpy refreshed(model, &QelQmlModelManageCdb::sigMoveFilterChanged);
    QTemporaryDir dir;
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->length(), 0);
    EXPECT_FALSE(model->value(0, "name").isValid());
    // With no manager installed, add and edit answer false and the other calls return quietly. The
    // simulated ping answer and the wait show that nothing changes later from the event loop
    // either.
    EXPECT_FALSE(call("add", Q_ARG(QVariant, entry({{"server", "10.0.0.1"}}))));
    EXPECT_FALSE(call("edit", Q_ARG(int, 0), Q_ARG(QVariant, entry({{"server", "10.0.0.1"}}))));
    model->remove(0);
    model->move(0, 1);
    model->setMoveFilter(0, 1);
    model->doExport(dir.filePath("out.json"));
    model->doImport(dir.filePath("out.json"));
    model->slotSetup();
    PingCtl::instance()->slotSimulatePingRequest("10.0.0.1", 80, 12);
    QTest::qWait(700);
    // The export wrote no file, and no filter or refresh signal came.
    EXPECT_FALSE(QFile::exists(dir.filePath("out.json")));
    EXPECT_EQ(filter.count(), 0);
    EXPECT_EQ(refreshed.count(), 0);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(QelQmlModelManageCdb::singletonProvider(nullptr, nullptr), model);
}

TEST_F(ModelsManageCdb, AddedEditedAndRemovedByTheFrontEnd)
{
    // Starts from one measured row, ping 20, so the re-measuring after each addition covers an
    // existing server too.
    MemoryCdbManager *manager = install({{"cdb-a.test", 8079, 20}});
    QSignalSpy sent(Controler::CliConnectionCtl::instance()->pingCmd(), &QelCmdAbstract::send);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    const struct {
        QVariant data;
        bool ok;
        QString address;
        int port;
    } adds[] = {{entry({{"server", "cdb-b.test"}, {"port", 8080}}), true, "cdb-b.test", 8080},
                {entry({{"server", "cdb-c.test"}}), true, "cdb-c.test", 0},
                {entry({{"server", "cdb-d.test"}, {"port", "eighty"}}), true, "cdb-d.test", 0},
                {entry({{"port", 80}}), false, {}, 0},
                {QVariant("cdb-e.test"), false, {}, 0},
                {QVariant(), false, {}, 0}};
    for (const auto &c : adds) {
        const int rows = model->length();
        EXPECT_EQ(call("add", Q_ARG(QVariant, c.data)), c.ok) << c.data.toString().toStdString();
        ASSERT_EQ(model->length(), rows + (c.ok ? 1 : 0));
        if (c.ok) {
            EXPECT_EQ(model->value(rows, "name").toString(), c.address);
            EXPECT_EQ(model->value(rows, "port").toInt(), c.port);
            EXPECT_EQ(model->value(rows, "ping").toInt(), -1);
        }
    }
    // The three accepted additions gave three inserts and three manager updates.
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_EQ(manager->updates, 3);
    // Each addition has every server measured again, through the event loop.
    EXPECT_EQ(sent.count(), 0);
    QTRY_VERIFY(pingedHosts(sent).contains("cdb-d.test:0"));
    for (const char *host : {"cdb-a.test:8079", "cdb-b.test:8080", "cdb-c.test:0"})
        EXPECT_TRUE(pingedHosts(sent).contains(host)) << host;

    // Indices from the front end: only a row's.
    const struct {
        int index;
        QVariant data;
        bool ok;
    } edits[] = {{-1, entry({{"server", "x"}}), false},
                 {4, entry({{"server", "x"}}), false},
                 {1, entry({{"port", 1}}), false},
                 {1, entry({{"server", "cdb-b2.test"}, {"port", 9090}}), true}};
    // Index -1 and index 4, one past the four rows, fail, and an entry without "server" fails.
    // Only the valid edit emits a single dataChanged and brings the manager's fourth update.
    for (const auto &c : edits) {
        changed.clear();
        EXPECT_EQ(call("edit", Q_ARG(int, c.index), Q_ARG(QVariant, c.data)), c.ok) << c.index;
        EXPECT_EQ(changed.count(), c.ok ? 1 : 0) << c.index;
    }
    EXPECT_EQ(model->value(1, "name").toString(), "cdb-b2.test");
    EXPECT_EQ(model->value(1, "port").toInt(), 9090);
    EXPECT_EQ(manager->updates, 4);

    // An unknown role name reads the address.
    EXPECT_EQ(model->value(0, "nope").toString(), "cdb-a.test");
    // The ping role reads the stored measurement, here the 20 the row started with.
    EXPECT_EQ(model->value(0, "ping").toInt(), 20);
    // Row -1, row 4 past the end and a very large row all read invalid.
    for (int row : {-1, 4, 1 << 30})
        EXPECT_FALSE(model->value(row, "name").isValid()) << row;
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 0);
    EXPECT_EQ(model->columnCount(model->index(0, 0)), 0);
    EXPECT_EQ(model->columnCount(), 1);
    // Role 3 is past the roles the model answers.
    EXPECT_FALSE(model->data(model->index(0, 0), 3).isValid());

    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    // Removing rows outside the list emits nothing and leaves the manager untouched.
    for (int row : {-1, 4, 1 << 30})
        QMetaObject::invokeMethod(model, "remove", Q_ARG(int, row));
    EXPECT_EQ(removed.count(), 0);
    // Removing row 2, cdb-c.test, emits one rowsRemoved and brings the fifth update.
    QMetaObject::invokeMethod(model, "remove", Q_ARG(int, 2));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(addresses(), QStringList({"cdb-a.test", "cdb-b2.test", "cdb-d.test"}));
    EXPECT_EQ(manager->updates, 5);
}

TEST_F(ModelsManageCdb, MovedRowsRefreshTheRowItems)
{
    install({{"m0.test", 1, -1}, {"m1.test", 2, -1}, {"m2.test", 3, -1}});
    QSignalSpy refreshed(model, &QelQmlModelManageCdb::sigMoveFilterChanged);
    QSignalSpy filter(model, &QelQmlModelManageCdb::sigSetMoveFilter);
    // The item geometry covers x 10 to 109 and y 10 to 29 for the first item, x 110 to 159 and y
    // 10 to 29 for the second, and x 10 to 109 and y 30 to 49 for the dragged one. The first item
    // is registered twice.
    RowItem first(0, 10, 10, 100, 20), second(1, 110, 10, 50, 20), dragged(2, 10, 30, 100, 20);
    dragged.isDragged = true;
    for (RowItem *item : {&first, &second, &dragged, &first})
        QMetaObject::invokeMethod(model, "regRow", Q_ARG(QObject *, item));

    const struct {
        int from, to;
        int refreshes;
        QStringList order;
    } moves[] = {{2, 2, 0, {"m0.test", "m1.test", "m2.test"}},
                 {0, 2, 1, {"m1.test", "m2.test", "m0.test"}},
                 {0, 3, 0, {"m1.test", "m2.test", "m0.test"}},
                 {-1, 0, 0, {"m1.test", "m2.test", "m0.test"}}};
    for (const auto &c : moves) {
        refreshed.clear();
        QMetaObject::invokeMethod(model, "move", Q_ARG(int, c.from), Q_ARG(int, c.to));
        EXPECT_EQ(refreshed.count(), c.refreshes) << c.from << "->" << c.to;
        EXPECT_EQ(addresses(), c.order) << c.from << "->" << c.to;
    }
    // Registered once; a dragged item keeps its text.
    EXPECT_EQ(first.valueUpdates, 1);
    EXPECT_EQ(first.mainText, "m1.test");
    EXPECT_EQ(second.mainText, "m2.test");
    // The dragged item was never refreshed, so its text stays empty.
    EXPECT_EQ(dragged.valueUpdates, 0);
    EXPECT_EQ(dragged.mainText, QString());

    // setMoveFilter passes its two rows on unchanged through sigSetMoveFilter.
    model->setMoveFilter(0, 2);
    ASSERT_EQ(filter.count(), 1);
    EXPECT_EQ(filter.at(0), QList<QVariant>({0, 2}));

    // A drop point is matched against the items' rectangles, edges included.
    int drop = 0;
    // With no window registered, checkDrop answers -1 for any point.
    QMetaObject::invokeMethod(model, "checkDrop", Q_RETURN_ARG(int, drop), Q_ARG(QPoint, QPoint(20, 15)));
    EXPECT_EQ(drop, -1) << "no window yet";
    {
        // The window's own rectangle is empty; registering it is what lets checkDrop match points.
        RowItem window(-1, 0, 0, 0, 0);
        model->regWindow(&window);
        const struct {
            QPoint point;
            int index;
        } drops[] = {{{109, 15}, 0}, {{110, 15}, 1}, {{159, 29}, 1}, {{160, 15}, -1},
                     {{10, 10}, 0},  {{9, 10}, -1},  {{50, 30}, 2},  {{50, 50}, -1}};
        for (const auto &c : drops)
            EXPECT_EQ(model->checkDrop(c.point), c.index) << c.point.x() << "," << c.point.y();
        // updateRows fills the window once and updates the positions of each registered item once,
        // the dragged one included; the first item counts once although it was registered twice.
        model->updateRows();
        EXPECT_EQ(window.fills, 1);
        EXPECT_EQ(first.positionUpdates, 1);
        EXPECT_EQ(dragged.positionUpdates, 1);
    }
    // The window is destroyed at the end of the block, and checkDrop goes back to answering -1.
    EXPECT_EQ(model->checkDrop(QPoint(20, 15)), -1) << "the window is gone";

    // A destroyed item leaves the refreshes and the drops.
    auto *late = new RowItem(0, 500, 500, 10, 10);
    // The item is deleted right after registering, so its rectangle no longer matches a drop and
    // the later refreshes skip it.
    model->regRow(late);
    delete late;
    RowItem window(-1, 0, 0, 0, 0);
    model->regWindow(&window);
    EXPECT_EQ(model->checkDrop(QPoint(505, 505)), -1);
    // Moving row 1 to row 0 refreshes the first item a second time, and updateRows moves it a
    // second time.
    model->move(1, 0);
    model->updateRows();
    EXPECT_EQ(first.valueUpdates, 2);
    EXPECT_EQ(first.positionUpdates, 2);
}

TEST_F(ModelsManageCdb, PingAnswersGatheredIntoOneRefresh)
{
    // p0.test appears twice, on ports 80 and 81, to show which row an answer for that address
    // reaches.
    install({{"p0.test", 80, -1}, {"p1.test", 80, -1}, {"p0.test", 81, -1}});
    QSignalSpy refreshed(model, &QelQmlModelManageCdb::sigMoveFilterChanged);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // An answer for an address no row holds changes nothing and starts no refresh.
    PingCtl::instance()->slotSimulatePingRequest("elsewhere.test", 80, 15);
    QTest::qWait(700);
    EXPECT_EQ(refreshed.count(), 0);
    EXPECT_EQ(changed.count(), 0);

    // Three answers 100 ms apart: one refresh, half a second after the last.
    const struct {
        const char *address;
        quint16 ping;
        int row;
        int stored;
    } answers[] = {{"p1.test", 35, 1, 35}, {"p0.test", 40000, 0, 9999}, {"p0.test", 12, 0, 12}};
    QElapsedTimer sinceLast;
    // Each answer shows in its row as soon as it is handled, and 100 ms later there is still no
    // refresh; the timer is restarted once the value has shown.
    for (const auto &c : answers) {
        PingCtl::instance()->slotSimulatePingRequest(c.address, 80, c.ping);
        QTRY_COMPARE(model->value(c.row, "ping").toInt(), c.stored);
        sinceLast.start();
        QTest::qWait(100);
        EXPECT_EQ(refreshed.count(), 0) << c.address;
    }
    // The single refresh comes at least 400 ms after the timer was restarted for the last answer.
    QTRY_COMPARE(refreshed.count(), 1);
    EXPECT_GE(sinceLast.elapsed(), 400);
    // One dataChanged per answer, none for the unknown address.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(model->value(2, "ping").toInt(), -1) << "the first row with the address takes the ping";
    // A further wait brings no second refresh.
    QTest::qWait(700);
    EXPECT_EQ(refreshed.count(), 1);

    // Above 9999 is no answer as well, never a negative ping.
    const struct {
        quint16 ping;
        int stored;
    } reads[] = {{9998, 9998}, {9999, 9999}, {10000, 9999}, {32768, 9999}, {65535, 9999}};
    for (const auto &c : reads) {
        // The slot is invoked directly by name with ushort arguments, so the value can be checked
        // at once without a wait.
        QMetaObject::invokeMethod(model, "_slotReceivedPing", Q_ARG(QString, "p1.test"), Q_ARG(ushort, 80),
                                  Q_ARG(ushort, c.ping));
        EXPECT_EQ(model->value(1, "ping").toInt(), c.stored) << c.ping;
    }
}

TEST_F(ModelsManageCdb, ExportedListImportedBack)
{
    QTemporaryDir dir;
    // The file is the front end's choice, in whatever folder and under whatever name.
    ASSERT_TRUE(QDir(dir.path()).mkpath("nested folder/ünïcode"));
    const QString path = dir.filePath("nested folder/ünïcode/my cdb list.json");
    install({{"e0.test", 8079, 25}, {"e1.test", 443, 9999}});
    // The export goes through the installed manager's doExport, writing this manager's two rows.
    model->doExport(path);
    ASSERT_TRUE(QFile::exists(path));

    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    // Installing another manager, even an empty one, resets the model once.
    install({});
    EXPECT_EQ(reset.count(), 1) << "a new manager's rows are announced";
    EXPECT_EQ(model->rowCount(), 0);
    // The import replaces the rows from the file and resets the model a second time.
    model->doImport(path);
    EXPECT_EQ(reset.count(), 2) << "imported rows are announced";
    EXPECT_EQ(addresses(), QStringList({"e0.test", "e1.test"}));
    // The ports come back from the file; the pings are not in it.
    EXPECT_EQ(model->value(0, "port").toInt(), 8079);
    EXPECT_EQ(model->value(1, "port").toInt(), 443);

    QSignalSpy refreshedContent(model, &QAbstractItemModel::modelReset);
    // refreshContent, invoked by name, resets the model once and keeps both imported rows.
    QMetaObject::invokeMethod(model, "refreshContent");
    EXPECT_EQ(refreshedContent.count(), 1);
    EXPECT_EQ(model->length(), 2);
}
} // namespace

#include "test_models_managecdb.moc"
