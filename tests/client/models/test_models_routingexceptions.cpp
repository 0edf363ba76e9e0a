// The routing-exceptions model as a front end drives it: filing, modes, row notifications to
// every model that shows a list, indices from outside, the stored form across a restart, and
// the filter proxy.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

#include "fresh_settings.h"
#include "qeldatalocal.h"
#include "qelqmlmodelroutingexceptions.h"
#include "qelqmlmodelroutingexceptionsfilterproxy.h"
#include "qelsettingkeys.h"
#include "qt_log_capture.h"
#include "test_mode_settings.h"

namespace {
using Rex = QelQmlModelRoutingExceptions;
using Tester = QAbstractItemModelTester;

// Builds an application record as C++ code passes it, not as a map, for the operations that take a
// Rex::App directly; fields not set here keep their defaults.
Rex::App record(const QString &package, const QString &name, bool excluded, bool included)
{
    Rex::App app;
    app.packageName = package;
    app.appName = name;
    app.checkedExcluded = excluded;
    app.checkedIncluded = included;
    return app;
}

// An argument of an operation called by name, under its registered type name.
template <typename T>
QArgument<T> arg(const T &value)
{
    // invokeMethod matches an argument to the target's parameter by type name, so the name must be
    // the one registered with the meta-type system; with any other name the call is not made,
    // invokeMethod returns false, and call() or ask() records that as a failure.
    return QArgument<T>(QMetaType::typeName(qMetaTypeId<T>()), value);
}

// What a front end has: the model's operations and properties, reached by name.
class Front
{
public:
    // Holds the model without owning it, so the model must outlive the Front; in the fixture this
    // holds because m_front is declared after m_model.
    explicit Front(QObject *model)
        : m_model(model)
    {
    }

    // DirectConnection runs the operation at once on this thread, so its effects are visible on
    // the next statement. An unknown name or mismatched argument types fail only this expectation,
    // tagged with the name, and the test goes on.
    void call(const char *name, QGenericArgument a0 = QGenericArgument(), QGenericArgument a1 = QGenericArgument(),
              QGenericArgument a2 = QGenericArgument())
    {
        EXPECT_TRUE(QMetaObject::invokeMethod(m_model, name, Qt::DirectConnection, a0, a1, a2)) << name;
    }
    template <typename R>
    R ask(const char *name, QGenericArgument a0 = QGenericArgument())
    {
        // Value-initialized so that a failed call hands back 0, an empty string or an invalid
        // QVariant, which the caller's own checks then catch.
        R result{};
        EXPECT_TRUE(QMetaObject::invokeMethod(m_model, name, Qt::DirectConnection,
                                              QReturnArgument<R>(QMetaType::typeName(qMetaTypeId<R>()), result), a0))
            << name;
        return result;
    }
    // Goes through the property system as a front end would. The tests show that an unchanged or
    // out-of-range mode is ignored by the model, not rejected by setProperty.
    void setMode(int mode) { EXPECT_TRUE(m_model->setProperty("mode", mode)); }
    int mode() const { return m_model->property("mode").toInt(); }

    // An application as a front end describes it.
    void addApp(const QString &package, bool excluded, bool included = false, const QString &icon = QString())
    {
        // The "name" key is what makes the model file the map as an application (see
        // ReadsFrontEndMaps). appName is the upper-cased package, so "a" gets "A".
        const QVariantMap map{{"name", package},
                              {"packageName", package},
                              {"appName", package.toUpper()},
                              {"checked_excluded", excluded},
                              {"checked_included", included},
                              {"icon", icon}};
        call("appendJson", arg(QVariant(map)));
    }
    void addRoute(const QString &address, const QString &description = QString())
    {
        // Without a "name" key, a map that has "address" is filed in the route list.
        call("appendJson", arg(QVariant(QVariantMap({{"address", address}, {"description", description}}))));
    }
    int appSize() { return ask<int>("appSize"); }
    int routeSize() { return ask<int>("routeSize"); }
    // Reads the whole application list, whatever the mode; an index outside it yields a record
    // with an empty package name.
    Rex::App app(int index) { return ask<Rex::App>("app", arg(index)); }
    // An invalid QVariant, which the model returns for a bad index, converts to an empty object.
    QJsonObject appJson(int index) { return ask<QVariant>("appJson", arg(index)).toJsonObject(); }

private:
    QObject *m_model;
};

// Column 0 of every row under a role, as text.
QStringList column(const QAbstractItemModel &model, int role)
{
    // Reads only column 0 under the root. A role with no value converts to "", which is why
    // unticked-role and route rows show up as empty strings in the expectations.
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.data(model.index(row, 0), role).toString();
    return values;
}

// Reads only the rows the current mode shows.
QStringList packages(const QAbstractItemModel &model) { return column(model, Rex::packageName); }

// Unlike packages(), walks the full application list through app(i), so it is independent of the
// mode and of which rows are shown.
QStringList allPackages(Front &front)
{
    QStringList names;
    for (int i = 0; i < front.appSize(); ++i)
        names << front.app(i).packageName;
    return names;
}

// Counts the rows of a model as a view does: from its notifications alone.
class RowMirror
{
public:
    // Starts from the count at construction and then adjusts it by each notification's range, e.g.
    // rowsInserted with first 1 and last 3 adds 3. A reset re-reads the count. Moves are not
    // followed because they leave the count unchanged. If the model changes its rows without
    // telling, this count drifts from rowCount().
    explicit RowMirror(QAbstractItemModel *model)
        : m_rows(model->rowCount())
    {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex &, int first, int last) { m_rows += last - first + 1; });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int first, int last) { m_rows -= last - first + 1; });
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_context,
                         [this, model] { m_rows = model->rowCount(); });
    }
    int rows() const { return m_rows; }

private:
    int m_rows;
    // Used as the receiver of all three connections, so they are cut when the mirror is destroyed
    // and a lambda never runs on a dead this.
    QObject m_context;
};

// A stored value that is not a JSON object comes back as an empty object.
QJsonObject storedLists() { return QelDataLocal::getSetting(ROUTING_EXCEPTIONS_LIST).toJsonObject(); }

// The stored form of one application, with the same five keys the model writes, so whole saved
// arrays can be compared for equality.
QJsonObject appObject(const QString &package, const QString &icon, bool excluded, bool included)
{
    return {{"packageName", package},
            {"appName", package.toUpper()},
            {"icon", icon},
            {"checked_excluded", excluded},
            {"checked_included", included}};
}

class ModelsRoutingExceptions : public ::testing::Test
{
protected:
    // Runs once, before the first fixture. Only a restarted run sets the organization and
    // application names. Every other run calls useFreshSettingsStore instead.
    static void SetUpTestSuite()
    {
        if (restartedRun()) {
            QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
            QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
        } else {
            useFreshSettingsStore();
        }
    }
    // The lists are shared by every Rex instance (AnnouncesRowChangesToTheModelsThatShowTheList
    // fills four models through one), so a new fixture still sees what the previous test left.
    // clear() empties those lists and mode NONE shows no rows.
    void SetUp() override
    {
        m_model.clear();
        m_model.setMode(Rex::NONE);
    }

    Rex m_model;
    Front m_front{&m_model};
};

TEST_F(ModelsRoutingExceptions, FilesTheTicksAndShowsOneListPerMode)
{
    // Fatal mode ends the run at the first inconsistency the tester finds in the model's
    // notifications or data during this test.
    Tester tester(&m_model, Tester::FailureReportingMode::Fatal);
    m_front.addApp("a", true);
    m_front.addApp("b", false, true);
    m_front.addApp("c", false);
    m_front.addApp("d", true, true);
    m_front.addRoute("10.0.0.0/8", "lan");

    // For each mode: the package names shown in row order, the checked role of each row as text,
    // and how many roles the mode names. With a ticked both ways, b included only, c unticked and
    // d both, exclusion modes show a and d, and the sorted modes put ticked rows first in list
    // order, then the rest.
    const struct {
        int mode;
        QStringList rows;
        QStringList checked;
        int roles;
    } cases[] = {
        {Rex::EXC_CHECKED_APPS, {"a", "d"}, {"true", "true"}, 4},
        {Rex::INC_CHECKED_APPS, {"b", "d"}, {"true", "true"}, 4},
        {Rex::EXC_SORTED_APPS, {"a", "d", "b", "c"}, {"true", "true", "false", "false"}, 4},
        {Rex::INC_SORTED_APPS, {"b", "d", "a", "c"}, {"true", "true", "false", "false"}, 4},
        {Rex::ALL_APPS, {"a", "b", "c", "d"}, {"", "", "", ""}, 4},
        {Rex::ALL_ROUTES, {""}, {""}, 2},
        {Rex::NONE, {}, {}, 0},
    };
    for (const auto &c : cases) {
        // New spies each pass, so every mode change must bring exactly one reset and one
        // sigModeChanged.
        QSignalSpy reset(&m_model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&m_model, &Rex::sigModeChanged);
        m_front.setMode(c.mode);
        EXPECT_EQ(reset.count(), 1) << c.mode;
        EXPECT_EQ(changed.count(), 1) << c.mode;
        EXPECT_EQ(packages(m_model), c.rows) << c.mode;
        EXPECT_EQ(column(m_model, Rex::checked), c.checked) << c.mode;
        EXPECT_EQ(m_model.roleNames().size(), c.roles) << c.mode;
        EXPECT_EQ(m_front.ask<bool>("isExcludedList"),
                  c.mode == Rex::EXC_CHECKED_APPS || c.mode == Rex::EXC_SORTED_APPS);
        EXPECT_EQ(m_front.ask<bool>("isIncludedList"),
                  c.mode == Rex::INC_CHECKED_APPS || c.mode == Rex::INC_SORTED_APPS);
        // Rows are flat, with no children. None of these applications has an icon, and the icon
        // role yields no value for them; an unknown role yields none either.
        if (m_model.rowCount() > 0) {
            EXPECT_EQ(m_model.rowCount(m_model.index(0)), 0);
            EXPECT_FALSE(m_model.data(m_model.index(0), Rex::icon).isValid());
            EXPECT_FALSE(m_model.data(m_model.index(0), Rex::invalid).isValid());
        }
    }
    m_front.setMode(Rex::ALL_ROUTES);
    // In route mode, rows answer the address and description roles rather than the application
    // roles.
    EXPECT_EQ(column(m_model, Rex::address), QStringList{"10.0.0.0/8"});
    EXPECT_EQ(column(m_model, Rex::description), QStringList{"lan"});
    EXPECT_EQ(m_model.roleNames().value(Rex::address), QByteArray("address"));

    // the same mode, or one past the last, changes nothing
    QSignalSpy reset(&m_model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy changed(&m_model, &Rex::sigModeChanged);
    m_front.setMode(Rex::ALL_ROUTES);
    m_front.setMode(Rex::_SIZE);
    EXPECT_EQ(reset.count() + changed.count(), 0);
    EXPECT_EQ(m_front.mode(), int(Rex::ALL_ROUTES));

    // a refresh of the shown list reaches the model's views, and says which list it was
    m_front.setMode(Rex::EXC_SORTED_APPS);
    QtLogCapture log;
    m_front.call("updateAllLists");
    // One reset comes from the mode change just above, the other from updateAllLists. The log line
    // names the sorted list that was refreshed.
    EXPECT_EQ(reset.count(), 2);
    EXPECT_TRUE(log.any("RefreshingListModelBase::refresh Mode: QqmreSortedApps")) << log.all().toStdString();
}

TEST_F(ModelsRoutingExceptions, AnnouncesRowChangesToTheModelsThatShowTheList)
{
    // Four models on the same lists, each judged by its own tester and mirrored as a view.
    Rex apps, routes, ticked;
    Front(&apps).setMode(Rex::ALL_APPS);
    Front(&routes).setMode(Rex::ALL_ROUTES);
    Front(&ticked).setMode(Rex::EXC_CHECKED_APPS);
    // Kept on the heap so it can be destroyed while the others live on; its tester and mirror are
    // heap objects for the same reason.
    std::unique_ptr<Rex> sorted(new Rex);
    Front(sorted.get()).setMode(Rex::INC_SORTED_APPS);
    Tester t1(&apps, Tester::FailureReportingMode::Fatal), t2(&routes, Tester::FailureReportingMode::Fatal),
        t3(&ticked, Tester::FailureReportingMode::Fatal);
    std::unique_ptr<Tester> t4(new Tester(sorted.get(), Tester::FailureReportingMode::Fatal));
    RowMirror appsView(&apps), routesView(&routes), tickedView(&ticked);
    std::unique_ptr<RowMirror> sortedView(new RowMirror(sorted.get()));
    const auto expectMirrored = [&](int line) {
        EXPECT_EQ(appsView.rows(), apps.rowCount()) << line;
        EXPECT_EQ(routesView.rows(), routes.rowCount()) << line;
        EXPECT_EQ(tickedView.rows(), ticked.rowCount()) << line;
        if (sortedView) {
            EXPECT_EQ(sortedView->rows(), sorted->rowCount()) << line;
        }
    };
    QSignalSpy appsMoved(&apps, &QAbstractItemModel::rowsMoved);
    QSignalSpy routesInserted(&routes, &QAbstractItemModel::rowsInserted);
    QSignalSpy tickedInserted(&ticked, &QAbstractItemModel::rowsInserted);
    QSignalSpy tickedRemoved(&ticked, &QAbstractItemModel::rowsRemoved);
    QSignalSpy routesChanged(&routes, &QAbstractItemModel::dataChanged);

    // All three are ticked both ways, so each appears in the exclusion-ticked model and, in list
    // order, in the inclusion-sorted one.
    for (const char *name : {"a", "b", "c"})
        m_front.addApp(name, true, true, "icon");
    // z gets only the inclusion tick, so it is absent from the ticked model but first in the
    // sorted one.
    m_front.call("insert", arg(0), arg(record("z", "Z", false, true)), arg(QStringLiteral("zi")));
    m_front.addRoute("1.1.1.1");
    m_front.call("insertJson", arg(0), arg(QVariant(QVariantMap({{"address", "2.2.2.2"}}))));
    m_front.call("replace", arg(1), arg(Rex::Route{"3.3.3.3", "x"}));
    EXPECT_EQ(packages(apps), QStringList({"z", "a", "b", "c"}));
    EXPECT_EQ(packages(ticked), QStringList({"a", "b", "c"}));
    EXPECT_EQ(packages(*sorted), QStringList({"z", "a", "b", "c"}));
    EXPECT_EQ(column(routes, Rex::address), QStringList({"2.2.2.2", "3.3.3.3"}));
    EXPECT_EQ(routesInserted.count(), 2);
    EXPECT_EQ(routesChanged.count(), 1);
    // The ticked model gets no rowsInserted for the new applications; the mirror stays correct
    // only because the model resets instead.
    EXPECT_EQ(tickedInserted.count(), 0) << "the ticked list follows by resets";
    expectMirrored(__LINE__);

    // moves, announced as Qt counts the destination
    const struct {
        int from, to, destination;
        QStringList after;
    } moves[] = {{0, 2, 3, {"a", "b", "z", "c"}}, {2, 0, 0, {"z", "a", "b", "c"}}};
    for (const auto &move : moves) {
        appsMoved.clear();
        m_front.call("moveApp", arg(move.from), arg(move.to));
        EXPECT_EQ(allPackages(m_front), move.after);
        ASSERT_EQ(appsMoved.count(), 1);
        // rowsMoved carries parent, start, end, destination parent and destination row; arguments
        // 1 and 4 are the start and destination row.
        EXPECT_EQ(appsMoved.at(0).at(1).toInt(), move.from);
        EXPECT_EQ(appsMoved.at(0).at(4).toInt(), move.destination);
    }
    // A move onto its own place sends no rowsMoved.
    m_front.call("moveApp", arg(1), arg(1));
    EXPECT_EQ(appsMoved.count(), 1);
    m_front.call("moveRoute", arg(0), arg(1));
    EXPECT_EQ(column(routes, Rex::address), QStringList({"3.3.3.3", "2.2.2.2"}));

    // a tick cleared from the ticked list leaves that list's row, and only there
    Front tickedFront(&ticked);
    // Row 1 of the ticked list is b; in the full list z,a,b,c, b sits at index 2.
    EXPECT_EQ(tickedFront.ask<int>("indexOfChecked", arg(1)), 2);
    // Clearing b's exclusion tick removes just that row, announced with rowsRemoved. b stays in
    // the application list with its inclusion tick.
    tickedFront.call("removeAppFromChecked", arg(1));
    EXPECT_EQ(tickedRemoved.count(), 1);
    EXPECT_EQ(packages(ticked), QStringList({"a", "c"}));
    EXPECT_FALSE(m_front.app(2).checkedExcluded);
    EXPECT_TRUE(m_front.app(2).checkedIncluded);
    expectMirrored(__LINE__);

    m_front.call("removeApp", arg(0));
    m_front.call("removeRoute", arg(0));
    EXPECT_EQ(packages(apps), QStringList({"a", "b", "c"}));
    EXPECT_EQ(packages(*sorted), QStringList({"z", "a", "b", "c"})) << "a removed application stays filed";
    expectMirrored(__LINE__);

    // saved and loaded again, with the lists shown
    m_front.call("save");
    m_front.call("removeApp", arg(0));
    m_front.call("load");
    EXPECT_EQ(packages(apps), QStringList({"b", "c", "a", "z"}));
    EXPECT_EQ(packages(ticked), QStringList({"c", "a"}));
    expectMirrored(__LINE__);

    // a model that goes away is no longer told
    sortedView.reset();
    t4.reset();
    sorted.reset();
    m_front.addApp("d", false);
    m_front.call("clearApps");
    m_front.call("clearRoutes");
    EXPECT_EQ(apps.rowCount() + routes.rowCount() + ticked.rowCount(), 0);
    expectMirrored(__LINE__);
}

TEST_F(ModelsRoutingExceptions, IgnoresIndicesOutsideTheLists)
{
    Tester tester(&m_model, Tester::FailureReportingMode::Fatal);
    m_front.addApp("a", true, false, "ia");
    m_front.addApp("b", false, true);
    m_front.addRoute("1.1.1.1");
    // A snapshot of both applications and the one route, compared after every bad call to prove
    // that none of them changed anything.
    const QJsonObject before = QJsonObject{{"apps", QJsonArray{m_front.appJson(0), m_front.appJson(1)}},
                                           {"route", m_front.ask<QVariant>("routeJson", arg(0)).toJsonObject()}};
    const Rex::App other = record("x", "X", true, true);
    const Rex::Route route{"9.9.9.9", ""};
    for (int mode : {int(Rex::NONE), int(Rex::EXC_CHECKED_APPS), int(Rex::INC_SORTED_APPS), int(Rex::ALL_APPS)}) {
        m_front.setMode(mode);
        // There are two applications and one route. So 2 is just past the application list, -1 is
        // below it, and 3 and 1000 are well beyond. For the route calls, bad - 1 turns 2 into 1,
        // one past the single route, and keeps -1 as it is.
        for (int bad : {-1, 2, 3, 1000}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " index " << bad);
            m_front.call("removeApp", arg(bad));
            m_front.call("removeAppFromChecked", arg(bad));
            m_front.call("removeRoute", arg(bad - 1 > 0 ? bad - 1 : bad));
            m_front.call("replace", arg(bad), arg(other), arg(QStringLiteral("new")));
            // Run in every mode, including NONE and ALL_APPS where there is no sorted list, and
            // with a package name that exists; the bad index alone must stop it.
            m_front.call("replaceSorted", arg(bad), arg(record("a", "A2", false, false)));
            m_front.call("replace", arg(bad - 1 > 0 ? bad - 1 : bad), arg(route));
            m_front.call("replaceJson", arg(bad), arg(QVariant(QVariantMap({{"name", 1}}))));
            m_front.call("moveApp", arg(0), arg(bad));
            m_front.call("moveApp", arg(bad), arg(0));
            m_front.call("moveRoute", arg(bad), arg(0));
            // For bad 2, an insertJson with an address would target the route list, but both calls
            // are skipped together.
            if (bad != 2) { // 2 is the end of the application list, where inserting is fine
                m_front.call("insert", arg(bad), arg(other), arg(QStringLiteral("new")));
                m_front.call("insertJson", arg(bad), arg(QVariant(QVariantMap({{"address", "x"}}))));
            }
            // Every reader returns an empty value for a bad index: an empty package name or
            // address, an invalid QVariant, or -1.
            EXPECT_EQ(m_front.app(bad).packageName, QString());
            EXPECT_EQ(m_front.ask<Rex::App>("appSorted", arg(bad)).packageName, QString());
            EXPECT_EQ(m_front.ask<Rex::Route>("route", arg(bad)).address, QString());
            EXPECT_FALSE(m_front.ask<QVariant>("appJson", arg(bad)).isValid());
            EXPECT_FALSE(m_front.ask<QVariant>("routeJson", arg(bad)).isValid());
            EXPECT_EQ(m_front.ask<int>("indexOfChecked", arg(bad)), -1);
            EXPECT_EQ(m_front.ask<int>("indexOfSorted", arg(bad)), -1);
        }
    }
    const QJsonObject after = QJsonObject{{"apps", QJsonArray{m_front.appJson(0), m_front.appJson(1)}},
                                          {"route", m_front.ask<QVariant>("routeJson", arg(0)).toJsonObject()}};
    EXPECT_EQ(after, before);
    EXPECT_EQ(m_front.appSize(), 2);
    EXPECT_EQ(m_front.routeSize(), 1);

    // without a list to pick from, a sorted or ticked index names nothing
    m_front.setMode(Rex::ALL_APPS);
    // In ALL_APPS there is no sorted list, so even index 0, which is valid in the application
    // list, names nothing.
    EXPECT_EQ(m_front.ask<Rex::App>("appSorted", arg(0)).packageName, QString());
    EXPECT_EQ(m_front.ask<int>("indexOfSorted", arg(0)), -1);
}

TEST_F(ModelsRoutingExceptions, ReadsFrontEndMaps)
{
    // What one map files. A "name" key makes an application even when its value is null or empty,
    // and it wins over "address". "checked" sets the exclusion tick unless "checked_excluded" is
    // present, which then decides. Without "name" or "address" nothing is filed.
    const struct {
        QVariantMap map;
        int apps, routes;
        bool excluded, included;
    } cases[] = {
        {{{"name", "x"}, {"packageName", "p"}, {"checked", true}}, 1, 0, true, false},
        {{{"name", QVariant()}, {"packageName", "p"}, {"checked", true}, {"checked_excluded", false}},
         1,
         0,
         false,
         false},
        {{{"name", ""}, {"checked_excluded", true}, {"checked_included", true}}, 1, 0, true, true},
        {{{"name", "x"}, {"address", "1.2.3.4"}}, 1, 0, false, false},
        {{{"address", "1.2.3.4"}, {"checked", true}}, 0, 1, false, false},
        {{{"packageName", "p"}, {"appName", "P"}}, 0, 0, false, false},
    };
    for (const auto &c : cases) {
        // Clears both lists so each case starts empty and lands at index 0.
        m_front.call("clear");
        m_front.call("appendJson", arg(QVariant(c.map)));
        ASSERT_EQ(m_front.appSize(), c.apps) << QJsonDocument::fromVariant(c.map).toJson().toStdString();
        EXPECT_EQ(m_front.routeSize(), c.routes);
        if (c.apps) {
            EXPECT_EQ(m_front.app(0).checkedExcluded, c.excluded);
            EXPECT_EQ(m_front.app(0).checkedIncluded, c.included);
        }
    }

    // a map keeps the stored icon; a record with an icon replaces it
    m_front.call("clear");
    m_front.addApp("a", false, false, "first");
    // A map with a package name that is already listed updates its tick but not its icon. appName
    // becomes empty because the map has none.
    m_front.call("replaceJson", arg(0),
                 arg(QVariant(QVariantMap({{"name", 1}, {"packageName", "a"}, {"checked", true}, {"icon", "x"}}))));
    EXPECT_EQ(m_front.appJson(0).value("icon").toString(), "first");
    EXPECT_TRUE(m_front.app(0).checkedExcluded);
    EXPECT_EQ(m_front.app(0).appName, QString());
    // The record overload with an icon replaces the icon and every other stored field.
    m_front.call("replace", arg(0), arg(record("a", "A", false, false)), arg(QStringLiteral("second")));
    EXPECT_EQ(m_front.appJson(0), QJsonObject({{"packageName", "a"},
                                               {"appName", "A"},
                                               {"icon", "second"},
                                               {"checked_excluded", false},
                                               {"checked_included", false}}));

    // a package name that ends in ".png" keeps its icon too
    m_front.addApp("logo.png", true, false, "pic");
    EXPECT_EQ(m_front.appJson(1).value("icon").toString(), "pic");
}

TEST_F(ModelsRoutingExceptions, ReplacesAnEntryOfTheSortedList)
{
    // a is unticked and b is ticked for exclusion, so the exclusion-sorted list shows b then a.
    m_front.addApp("a", false);
    m_front.addApp("b", true);
    m_front.setMode(Rex::EXC_SORTED_APPS);
    Tester tester(&m_model, Tester::FailureReportingMode::Fatal);
    QSignalSpy changed(&m_model, &QAbstractItemModel::dataChanged);
    // the package name finds the application; the shown row is overwritten
    m_front.call("replaceSorted", arg(1), arg(record("a", "New", false, true)), arg(QStringLiteral("ai")));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(m_model.data(m_model.index(1), Rex::appName).toString(), "New");
    EXPECT_EQ(m_front.app(0).appName, "New");
    EXPECT_TRUE(m_front.app(0).checkedIncluded);
    EXPECT_EQ(m_front.appJson(0).value("icon").toString(), "ai");
    EXPECT_EQ(m_front.ask<int>("indexOfSorted", arg(1)), 0);
    // an unknown package name changes nothing
    m_front.call("replaceSorted", arg(0), arg(record("zz", "Z", true, true)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(packages(m_model), QStringList({"b", "a"}));
}

TEST_F(ModelsRoutingExceptions, GivesTheTickedPackages)
{
    // Even with no applications, the exclusion list holds one fixed package entry.
    EXPECT_EQ(m_model.getExcludedCheckedPackageList(), QStringList{"com.Ostrel"});
    EXPECT_EQ(m_model.getIncludedCheckedPackageList(), QStringList());
    m_front.addApp("a", true, true);
    m_front.addApp("c", false);
    m_front.addApp("b", true, true);
    // The fixed entry comes first, then b before a, the opposite of both their list order and
    // their name order. c has no tick and is left out.
    EXPECT_EQ(m_model.getExcludedCheckedPackageList(), QStringList({"com.Ostrel", "b", "a"}));
    EXPECT_EQ(m_model.getIncludedCheckedPackageList(), QStringList({"b", "a"}));
    EXPECT_FALSE(Rex::isTestMode());
}

TEST_F(ModelsRoutingExceptions, SavesTheTickedApplicationsAndRoutes)
{
    m_front.addApp("b", true, false, "ib");
    m_front.addApp("a", true, true, "ia");
    m_front.addApp("c", false);
    m_front.addRoute("10.0.0.0/8", "lan");
    // Saving must not reset the model, since shown rows do not change.
    QSignalSpy any(&m_model, &QAbstractItemModel::modelReset);
    m_front.call("save");
    EXPECT_EQ(any.count(), 0);
    // Each group holds only the applications ticked for it, in list order and with both tick
    // fields; c, ticked for neither, is not stored.
    const QJsonObject expected{
        {"exApps", QJsonArray{appObject("b", "ib", true, false), appObject("a", "ia", true, true)}},
        {"inApps", QJsonArray{appObject("a", "ia", true, true)}},
        {"routes", QJsonArray{QJsonObject{{"address", "10.0.0.0/8"}, {"description", "lan"}}}}};
    EXPECT_EQ(storedLists(), expected);

    // with the applications still listed, the ticks come back in list order
    m_front.call("clearRoutes");
    // The list becomes a, b, c. The load below adds no duplicates and shows the ticked rows in
    // this list order, not in the saved order b, a. It brings back the cleared route.
    m_front.call("moveApp", arg(0), arg(1));
    m_model.setMode(Rex::EXC_CHECKED_APPS);
    m_front.call("load");
    EXPECT_EQ(packages(m_model), QStringList({"a", "b"}));
    EXPECT_EQ(m_front.appSize(), 3);
    EXPECT_EQ(m_front.routeSize(), 1);
}

// The lists saved by this test are read by a second run of this program.
TEST_F(ModelsRoutingExceptions, ReadsTheSavedListsAfterARestart)
{
    // Only the restarted run takes this branch; the first run saves below and then waits for it.
    if (restartedRun()) {
        m_front.setMode(Rex::ALL_APPS);
        Tester tester(&m_model, Tester::FailureReportingMode::Fatal);
        m_front.call("load");
        // the exclusion group first, then the inclusion group, each by package name
        EXPECT_EQ(allPackages(m_front), QStringList({"a", "b", "c"}));
        EXPECT_TRUE(m_front.app(0).checkedExcluded && m_front.app(0).checkedIncluded);
        EXPECT_TRUE(m_front.app(1).checkedExcluded && !m_front.app(1).checkedIncluded);
        EXPECT_TRUE(!m_front.app(2).checkedExcluded && m_front.app(2).checkedIncluded);
        // The non-ASCII icon text must survive the store and the restart unchanged.
        EXPECT_EQ(m_front.appJson(0).value("icon").toString(), QStringLiteral("ä-icon"));
        EXPECT_EQ(m_front.ask<Rex::Route>("route", arg(0)).description, "lan");
        m_front.call("save");
        // a is in both groups, so each group again holds two entries.
        EXPECT_EQ(storedLists().value("exApps").toArray().size(), 2);
        EXPECT_EQ(storedLists().value("inApps").toArray().size(), 2);
        return;
    }
    m_front.addApp("c", false, true);
    m_front.addApp("b", true);
    m_front.addApp("a", true, true, QStringLiteral("ä-icon"));
    m_front.addRoute("10.0.0.0/8", "lan");
    m_front.call("save");

    // Expects the second run, limited to this test, to exit with 0, which it does only if every
    // check in the branch above passes.
    EXPECT_EQ(restartProgram("ModelsRoutingExceptions.ReadsTheSavedListsAfterARestart"), 0);
}

TEST_F(ModelsRoutingExceptions, LoadsEveryStoredForm)
{
    // Two application objects and a number; the number still yields an application, with an empty
    // package name.
    const QJsonArray exApps{appObject("q", "iq", false, false), appObject("p", "ip", false, true), 7};
    const struct {
        const char *what;
        QVariant stored;
        QStringList listed; // applications listed before the load, none ticked
        QStringList apps; // package names after the load, with their ticks
        QStringList ticks;
        int routes;
    } cases[] = {
        {"the array decides the tick; the stored tick fields are not read",
         QJsonObject{{"exApps", exApps}, {"inApps", QJsonArray{appObject("p", "", false, false)}}},
         {},
         {"", "p", "q"},
         {"ex", "ex+in", "ex"},
         0},
        {"listed applications keep their place",
         QJsonObject{{"exApps", exApps}, {"routes", QJsonArray{QJsonObject{{"address", "1.1.1.1"}}, 3}}},
         {"q", "z"},
         {"q", "z", "", "p"},
         {"ex", "", "ex", "ex"},
         2},
        {"the older form ticks for exclusion only",
         QJsonObject{{"apps", exApps}, {"inApps", QJsonArray{appObject("r", "", true, true)}}},
         {},
         {"", "p", "q"},
         {"ex", "ex", "ex"},
         0},
        {"a text instead of an object", QVariant(QStringLiteral("garbage")), {"q"}, {"q"}, {""}, 0},
        {"arrays of the wrong type",
         QJsonObject{{"exApps", 1}, {"inApps", "x"}, {"routes", QJsonObject()}},
         {"q"},
         {"q"},
         {""},
         0},
        {"nothing stored", QVariant(), {}, {}, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_front.call("clear");
        for (const QString &name : c.listed)
            m_front.addApp(name, false);
        // Added in every case to show that a load always replaces the routes, even when nothing
        // usable is stored.
        m_front.addRoute("stale");
        if (c.stored.isValid())
            QelDataLocal::saveSetting(ROUTING_EXCEPTIONS_LIST, c.stored);
        else
            QelDataLocal::removeSetting(ROUTING_EXCEPTIONS_LIST);
        m_front.call("load");
        QStringList ticks;
        for (int i = 0; i < m_front.appSize(); ++i) {
            const Rex::App app = m_front.app(i);
            // Keeps only the non-empty marks and joins them, e.g. both ticks give "ex+in" and none
            // gives "".
            ticks << QStringList({app.checkedExcluded ? "ex" : "", app.checkedIncluded ? "in" : ""})
                         .filter(QRegularExpression(".+"))
                         .join('+');
        }
        EXPECT_EQ(allPackages(m_front), c.apps);
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(m_front.routeSize(), c.routes);
    }
    // an application saved in both sets keeps both ticks through the next save
    m_front.call("clear");
    // One package saved in both groups loads as a single application with both ticks, and the next
    // save writes it to both groups again.
    QelDataLocal::saveSetting(ROUTING_EXCEPTIONS_LIST,
                              QJsonObject{{"exApps", QJsonArray{appObject("p", "ip", true, true)}},
                                          {"inApps", QJsonArray{appObject("p", "ip", true, true)}}});
    m_front.call("load");
    EXPECT_EQ(m_front.appSize(), 1);
    m_front.call("save");
    EXPECT_EQ(storedLists().value("exApps").toArray(), QJsonArray{appObject("p", "ip", true, true)});
    EXPECT_EQ(storedLists().value("inApps").toArray(), QJsonArray{appObject("p", "ip", true, true)});
}

TEST_F(ModelsRoutingExceptions, FilterKeepsNamesThatBeginWithTheText)
{
    for (const char *name : {"Abc", "abd", "xab"})
        m_front.call("append", arg(record(name, name, false, false)), arg(QString()));
    m_front.addRoute("ab.example");
    m_front.setMode(Rex::ALL_APPS);
    // No parent, so the proxy is destroyed on the stack, before m_model.
    QelQmlModelRoutingExceptionsFilterProxy proxy(nullptr);
    proxy.setModel(&m_model);
    Tester tester(&proxy, Tester::FailureReportingMode::Fatal);
    Front front(&proxy);
    EXPECT_EQ(front.ask<QString>("filter"), QString());
    EXPECT_EQ(proxy.rowCount(), 3);
    // Keeps names that begin with the text, ignoring case: Abc and abd pass, xab does not.
    front.call("setFilter", arg(QStringLiteral("ab")));
    EXPECT_EQ(front.ask<QString>("filter"), "ab");
    EXPECT_EQ(column(proxy, Rex::appName), QStringList({"Abc", "abd"}));
    // the proxy follows the model through a change of mode; routes show no text
    m_front.setMode(Rex::ALL_ROUTES);
    // Route rows have no application name, so they fail even the empty filter set next. Back in
    // ALL_APPS, with the filter now empty, all three applications show again.
    EXPECT_EQ(proxy.rowCount(), 0);
    front.call("setFilter", arg(QStringLiteral("")));
    EXPECT_EQ(proxy.rowCount(), 0);
    m_front.setMode(Rex::ALL_APPS);
    EXPECT_EQ(proxy.rowCount(), 3);
}
} // namespace
