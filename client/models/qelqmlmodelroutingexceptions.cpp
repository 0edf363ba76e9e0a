/*
 * Keeps the application and route exception lists of the routing settings in file-wide state
 * shared by every model. Each QelQmlModelRoutingExceptions instance shows one slice of that state,
 * chosen by its mode through a child list model. All applications live in one list. Each of the
 * two containers, excluded and included, files every application into a ticked or an unticked list
 * and keeps a sorted list with the ticked ones first. Insertions, removals and moves in the full
 * application or route list are announced to the live views showing that list, with begin and end
 * calls around the change; derived lists are rebuilt afterwards and refreshed by model resets.
 * save() writes the ticked applications of both containers and all routes to the local settings,
 * and load() merges them back into the applications already known.
 */
#include "qelqmlmodelroutingexceptions.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include "qelmodelroles.h"
#include "qeldatalocal.h"
#include "qelsettingkeys.h"

using Rex = QelQmlModelRoutingExceptions;

namespace {
// The lists, shared by every model of this file.
QList<Rex::App> s_apps;
QList<Rex::Route> s_routes;
// Icons keyed by iconKey() of the package name.
QMap<QString, AppIcon> s_iconMap;
// Type 1 marks the excluded container and 2 the included one; appData compares types to pick which
// tick to show.
Rex::AppsContainer s_excluded{1, {}, {}, {}};
Rex::AppsContainer s_included{2, {}, {}, {}};
// Filled by RefreshingListModel's constructor and refreshed by updateAllLists().
QList<RefreshingListModel *> s_models;
// The route and ticked-list models, refreshed by refreshBaseModels(); the sorted-list model does
// not register here.
QList<RefreshingListModelBase *> s_baseModels;
// The live models, so that each one showing a changed list is told of the change.
QList<Rex *> s_views;

const QHash<int, QByteArray> s_appsRoles{
    {Rex::packageName, "packageName"}, {Rex::appName, "appName"}, {Rex::icon, "icon"}, {Rex::checked, "checked"}};
const QHash<int, QByteArray> s_routesRoles{{Rex::address, "address"}, {Rex::description, "description"}};

// Returned by the by-index lookups when the index is out of range.
const Rex::App s_defaultApp;
const Rex::Route s_defaultRoute;

const QString KEY_EX_APPS = QStringLiteral("exApps");
const QString KEY_IN_APPS = QStringLiteral("inApps");
// Key of the older stored form, whose single application array is read as excluded.
const QString KEY_OLD_APPS = QStringLiteral("apps");
const QString KEY_ROUTES = QStringLiteral("routes");
const QString KEY_PACKAGE_NAME = QStringLiteral("packageName");
const QString KEY_APP_NAME = QStringLiteral("appName");
const QString KEY_ICON = QStringLiteral("icon");
const QString KEY_CHECKED_EXCLUDED = QStringLiteral("checked_excluded");
const QString KEY_CHECKED_INCLUDED = QStringLiteral("checked_included");
const QString KEY_ADDRESS = QStringLiteral("address");
const QString KEY_DESCRIPTION = QStringLiteral("description");

int listRows(const QModelIndex &parent, int size) { return parent.isValid() ? 0 : size; }

// One key for storing and for finding an icon, so that no package name loses its icon.
QString iconKey(const QString &packageName) { return packageName + QStringLiteral(".png"); }
// The text is kept as UTF-8 bytes, which appObject() turns back into text. An existing icon for
// the package is replaced.
void storeIcon(const QString &packageName, const QString &icon)
{
    s_iconMap.insert(iconKey(packageName), icon.toUtf8());
}

// First match only; -1 when no application has that package name.
int firstAppWith(const QString &packageName)
{
    for (int i = 0; i < s_apps.size(); ++i)
        if (s_apps.at(i).packageName == packageName)
            return i;
    return -1;
}

// Removes at most one entry.
void dropFirst(QList<Rex::App> &list, const QString &packageName)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).packageName == packageName) {
            list.removeAt(i);
            return;
        }
    }
}

// For example, an app in unchecked that is now ticked leaves unchecked and goes to the end of
// checked; an app filed twice still appears only once.
void fileInto(Rex::AppsContainer &container, const Rex::App &app, bool ticked)
{
    dropFirst(container.unchecked, app.packageName);
    dropFirst(container.checked, app.packageName);
    (ticked ? container.checked : container.unchecked).append(app);
}

// Ticked applications come first, each group in its own order.
void rebuildSorted(Rex::AppsContainer &container) { container.sorted = container.checked + container.unchecked; }

void emptyContainers()
{
    for (Rex::AppsContainer *container : {&s_excluded, &s_included}) {
        container->checked.clear();
        container->unchecked.clear();
        container->sorted.clear();
    }
}

void refreshBaseModels()
{
    // Copied, so a model that registers or leaves during a refresh does not disturb the loop.
    const QList<RefreshingListModelBase *> models = s_baseModels;
    for (RefreshingListModelBase *model : models)
        model->refresh();
}

QJsonObject appObject(const Rex::App &app)
{
    // The icon comes from the icon map, not from the record; a package with no stored icon writes
    // an empty string.
    return {{KEY_PACKAGE_NAME, app.packageName},
            {KEY_APP_NAME, app.appName},
            {KEY_ICON, QString::fromUtf8(s_iconMap.value(iconKey(app.packageName)))},
            {KEY_CHECKED_EXCLUDED, app.checkedExcluded},
            {KEY_CHECKED_INCLUDED, app.checkedIncluded}};
}

QJsonObject routeObject(const Rex::Route &route)
{
    return {{KEY_ADDRESS, route.address}, {KEY_DESCRIPTION, route.description}};
}

QVariant appData(const QList<Rex::App> &list, const QModelIndex &index, int role, const Rex::AppsContainer *container)
{
    if (!index.isValid() || !qelInside(index.row(), list.size()))
        return QVariant();
    const Rex::App &app = list.at(index.row());
    switch (role) {
    case Rex::appName:
        return app.appName;
    case Rex::packageName:
        return app.packageName;
    case Rex::checked:
        // With no container there is no tick to show, so the role reads nothing.
        if (container)
            return container->type == s_excluded.type ? app.checkedExcluded : app.checkedIncluded;
        break;
    default:
        break;
    }
    return QVariant();
}

// Hands a front-end map to `onApp` when it describes an application (it holds "name"), else to
// `onRoute` when it describes a route (it holds "address"); any other map goes nowhere.
void readMap(const QVariant &value, const std::function<void(const Rex::App &, const QString &)> &onApp,
             const std::function<void(const Rex::Route &)> &onRoute)
{
    const QVariantMap map = value.toMap();
    // An application is recognised by a "name" key, yet its fields are read from "packageName" and
    // "appName".
    if (map.contains(QStringLiteral("name"))) {
        Rex::App app;
        app.packageName = map.value(KEY_PACKAGE_NAME).toString();
        app.appName = map.value(KEY_APP_NAME).toString();
        // Both ticks are read only when the excluded tick is present; otherwise a plain "checked"
        // sets the excluded tick, and the included one keeps its default.
        if (map.contains(KEY_CHECKED_EXCLUDED)) {
            app.checkedExcluded = map.value(KEY_CHECKED_EXCLUDED).toBool();
            app.checkedIncluded = map.value(KEY_CHECKED_INCLUDED).toBool();
        } else {
            app.checkedExcluded = map.value(QStringLiteral("checked")).toBool();
        }
        onApp(app, map.value(KEY_ICON).toString());
    } else if (map.contains(KEY_ADDRESS)) {
        onRoute(Rex::Route{map.value(KEY_ADDRESS).toString(), map.value(KEY_DESCRIPTION).toString()});
    }
}

// An application as the setting keeps it; the array that holds it decides its tick.
struct StoredApp {
    QString packageName;
    QString appName;
    QByteArray icon;
};

// Keyed by package name, so of two entries with the same name the later one stays, and iteration
// runs in package-name order.
QMap<QString, StoredApp> readStoredApps(const QJsonArray &array)
{
    QMap<QString, StoredApp> apps;
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        StoredApp app{object.value(KEY_PACKAGE_NAME).toString(), object.value(KEY_APP_NAME).toString(),
                      object.value(KEY_ICON).toString().toUtf8()};
        apps.insert(app.packageName, app);
    }
    return apps;
}
} // namespace

// ---------------------------------------------------------------------------

void RefreshingListModelBase::refresh()
{
    // Used only for the log line; a class not listed is logged as unknown.
    static const char *const s_known[] = {"QqmreApps", "QqmreRoutes", "QqmreCheckedApps", "QqmreSortedApps"};
    const char *name = "unknown";
    for (const char *known : s_known)
        if (qstrcmp(metaObject()->className(), known) == 0)
            name = known;
    qDebug() << "RefreshingListModelBase::refresh Mode:" << name;
    // A reset with no data change, so views reread the shared lists.
    beginResetModel();
    endResetModel();
}

// Has no parent; the model registers itself here and leaves the registry in its destructor.
RefreshingListModel::RefreshingListModel()
    : RefreshingListModelBase(nullptr)
{
    s_models.append(this);
}

RefreshingListModel::~RefreshingListModel() { s_models.removeAll(this); }

int QqmreApps::rowCount(const QModelIndex &parent) const { return listRows(parent, s_apps.size()); }

QVariant QqmreApps::data(const QModelIndex &index, int role) const
{
    // The full list belongs to neither container, so it shows no tick.
    return role == Rex::checked ? QVariant() : appData(s_apps, index, role, nullptr);
}

QHash<int, QByteArray> QqmreApps::roleNames() const { return s_appsRoles; }

QqmreRoutes::QqmreRoutes() { s_baseModels.append(this); }

QqmreRoutes::~QqmreRoutes() { s_baseModels.removeAll(this); }

int QqmreRoutes::rowCount(const QModelIndex &parent) const { return listRows(parent, s_routes.size()); }

QVariant QqmreRoutes::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !qelInside(index.row(), s_routes.size()))
        return QVariant();
    const Rex::Route &route = s_routes.at(index.row());
    if (role == Rex::address)
        return route.address;
    if (role == Rex::description)
        return route.description;
    return QVariant();
}

QHash<int, QByteArray> QqmreRoutes::roleNames() const { return s_routesRoles; }

QqmreCheckedApps::QqmreCheckedApps(Rex::AppsContainer *container)
    : m_container(container)
{
    // qFatal ends the program, so the model never runs with a null container.
    if (!container)
        qFatal("%s : nullptr container provided", "QqmreCheckedApps");
    s_baseModels.append(this);
}

QqmreCheckedApps::~QqmreCheckedApps() { s_baseModels.removeAll(this); }

int QqmreCheckedApps::rowCount(const QModelIndex &parent) const
{
    return listRows(parent, m_container->checked.size());
}

QVariant QqmreCheckedApps::data(const QModelIndex &index, int role) const
{
    return appData(m_container->checked, index, role, m_container);
}

QHash<int, QByteArray> QqmreCheckedApps::roleNames() const { return s_appsRoles; }

QqmreSortedApps::QqmreSortedApps(Rex::AppsContainer *container)
    : m_container(container)
{
    if (!container)
        qFatal("%s : nullptr container provided", "QqmreSortedApps");
}

int QqmreSortedApps::rowCount(const QModelIndex &parent) const { return listRows(parent, m_container->sorted.size()); }

QVariant QqmreSortedApps::data(const QModelIndex &index, int role) const
{
    return appData(m_container->sorted, index, role, m_container);
}

QHash<int, QByteArray> QqmreSortedApps::roleNames() const { return s_appsRoles; }

// ---------------------------------------------------------------------------

Rex::QelQmlModelRoutingExceptions(QObject *parent)
    : QAbstractListModel(parent)
{
    // Registered so that announce() can reach every live view.
    s_views.append(this);
}

Rex::~QelQmlModelRoutingExceptions()
{
    s_views.removeAll(this);
    // The child has no parent, so it is deleted here.
    delete m_child;
}

int Rex::rowCount(const QModelIndex &parent) const { return parent.isValid() || !m_child ? 0 : m_child->rowCount(); }

QVariant Rex::data(const QModelIndex &index, int role) const
{
    // An index from another model is refused; the row and column are mapped onto the child.
    if (!m_child || !index.isValid() || index.model() != this)
        return QVariant();
    return m_child->data(m_child->index(index.row(), index.column()), role);
}

QHash<int, QByteArray> Rex::roleNames() const { return m_child ? m_child->roleNames() : QHash<int, QByteArray>(); }

void Rex::announce(int shown, const ViewCall &begin, const std::function<void()> &change, const ViewCall &end)
{
    // The views are picked before the change, so each one that got a begin call also gets the end
    // call.
    QList<Rex *> views;
    for (Rex *view : qAsConst(s_views))
        if (view->m_mode == shown)
            views.append(view);
    for (Rex *view : qAsConst(views))
        begin(view);
    // Runs once, however many views show the list, and also when none does.
    change();
    for (Rex *view : qAsConst(views))
        end(view);
}

void Rex::announceDataChanged(int shown, int row)
{
    for (Rex *view : qAsConst(s_views)) {
        if (view->m_mode == shown) {
            const QModelIndex changed = view->index(row);
            emit view->dataChanged(changed, changed);
        }
    }
}

void Rex::announceMove(int shown, int size, int from, int to, const std::function<void()> &move)
{
    if (!qelInside(from, size) || !qelInside(to, size) || from == to)
        return;
    // Qt counts the destination before the move.
    const int destination = to > from ? to + 1 : to;
    announce(
        shown, [=](Rex *view) { view->beginMoveRows(QModelIndex(), from, from, QModelIndex(), destination); }, move,
        [](Rex *view) { view->endMoveRows(); });
}

void Rex::insertApp(int index, const App &app, const QString &icon)
{
    // Only the full application list is announced; the caller files the app into the containers.
    announce(
        ALL_APPS, [index](Rex *view) { view->beginInsertRows(QModelIndex(), index, index); },
        [&] {
            storeIcon(app.packageName, icon);
            s_apps.insert(index, app);
        },
        [](Rex *view) { view->endInsertRows(); });
}

void Rex::insertRoute(int index, const Route &route)
{
    announce(
        ALL_ROUTES, [index](Rex *view) { view->beginInsertRows(QModelIndex(), index, index); },
        [&] { s_routes.insert(index, route); }, [](Rex *view) { view->endInsertRows(); });
}

int Rex::mode() { return m_mode; }

void Rex::setMode(int a_newMode)
{
    // A value above ALL_ROUTES, or equal to the current mode, is ignored; a value matching no case
    // leaves no child and so no rows.
    if (a_newMode > ALL_ROUTES || a_newMode == m_mode)
        return;
    // The child is swapped inside a reset, so views never read the old child's rows under the new
    // roles.
    beginResetModel();
    delete m_child;
    m_child = nullptr;
    m_mode = a_newMode;
    // Only the four container modes get a container; the full lists keep it null, which makes the
    // sorted and ticked helpers return defaults.
    m_container = (m_mode == EXC_CHECKED_APPS || m_mode == EXC_SORTED_APPS)   ? &s_excluded
                  : (m_mode == INC_CHECKED_APPS || m_mode == INC_SORTED_APPS) ? &s_included
                                                                              : nullptr;
    switch (m_mode) {
    case EXC_CHECKED_APPS:
    case INC_CHECKED_APPS:
        m_child = new QqmreCheckedApps(m_container);
        break;
    case EXC_SORTED_APPS:
    case INC_SORTED_APPS:
        m_child = new QqmreSortedApps(m_container);
        break;
    case ALL_APPS:
        m_child = new QqmreApps();
        break;
    case ALL_ROUTES:
        m_child = new QqmreRoutes();
        break;
    default:
        break;
    }
    if (m_child) {
        // A refresh of the child becomes a reset of this model.
        connect(m_child, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(m_child, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    }
    endResetModel();
    emit sigModeChanged();
}

void Rex::append(const App &a_app, const QString &a_icon)
{
    const int index = s_apps.size();
    insertApp(index, a_app, a_icon);
    // Files the new app into both containers, rebuilds the sorted lists and refreshes the models.
    _appendCheckedApp(index, true);
}

void Rex::append(App &&a_app, QString &&a_icon) { append(qAsConst(a_app), qAsConst(a_icon)); }

void Rex::append(const Route &a_route) { insertRoute(s_routes.size(), a_route); }

void Rex::append(Route &&a_route) { append(qAsConst(a_route)); }

void Rex::appendJson(const QVariant &a_value)
{
    readMap(
        a_value, [this](const App &app, const QString &icon) { append(app, icon); },
        [this](const Route &route) { append(route); });
}

void Rex::insert(int a_index, const App &a_app, const QString &a_icon)
{
    // Accepts an index from 0 to the size, the end included.
    if (a_index < 0 || a_index > s_apps.size())
        return;
    insertApp(a_index, a_app, a_icon);
    // Refiles every application so the container lists follow the new order.
    _sortCheckedApps();
}

void Rex::insert(int a_index, App &&a_app, QString &&a_icon) { insert(a_index, qAsConst(a_app), qAsConst(a_icon)); }

void Rex::insert(int a_index, const Route &a_route)
{
    if (a_index >= 0 && a_index <= s_routes.size())
        insertRoute(a_index, a_route);
}

void Rex::insert(int a_index, Route &&a_route) { insert(a_index, qAsConst(a_route)); }

void Rex::insertJson(int a_index, const QVariant &a_value)
{
    readMap(
        a_value, [=](const App &app, const QString &icon) { insert(a_index, app, icon); },
        [=](const Route &route) { insert(a_index, route); });
}

void Rex::replace(int a_index, const App &a_app, const QString &a_icon)
{
    if (!qelInside(a_index, s_apps.size()))
        return;
    // A null icon keeps the stored one, while an empty but non-null string replaces it.
    if (!a_icon.isNull())
        storeIcon(a_app.packageName, a_icon);
    s_apps[a_index] = a_app;
    announceDataChanged(ALL_APPS, a_index);
    _sortCheckedApps();
}

void Rex::replace(int a_index, App &&a_app, QString &&a_icon) { replace(a_index, qAsConst(a_app), qAsConst(a_icon)); }

void Rex::replaceSorted(int a_index, const App &a_app, const QString &a_icon)
{
    if (!m_container || !qelInside(a_index, m_container->sorted.size()))
        return;
    // Found by the new record's package name, so a record whose package name changed is not
    // applied.
    const int appIndex = firstAppWith(a_app.packageName);
    if (appIndex < 0)
        return;
    s_apps[appIndex] = a_app;
    if (!a_icon.isNull())
        storeIcon(a_app.packageName, a_icon);
    // Only the sorted entry and the full list change; the ticked and unticked lists stay as they
    // are until the next refiling.
    m_container->sorted[a_index] = a_app;
    announceDataChanged(m_container == &s_excluded ? EXC_SORTED_APPS : INC_SORTED_APPS, a_index);
    announceDataChanged(ALL_APPS, appIndex);
}

void Rex::replaceSorted(int a_index, App &&a_app, QString &&a_icon)
{
    replaceSorted(a_index, qAsConst(a_app), qAsConst(a_icon));
}

void Rex::replace(int a_index, const Route &a_route)
{
    if (!qelInside(a_index, s_routes.size()))
        return;
    s_routes[a_index] = a_route;
    announceDataChanged(ALL_ROUTES, a_index);
}

void Rex::replace(int a_index, Route &&a_route) { replace(a_index, qAsConst(a_route)); }

void Rex::replaceJson(int a_index, const QVariant &a_value)
{
    // the stored icon stays
    readMap(
        a_value, [=](const App &app, const QString &) { replace(a_index, app); },
        [=](const Route &route) { replace(a_index, route); });
}

Rex::App Rex::app(int a_index) { return qelInside(a_index, s_apps.size()) ? s_apps.at(a_index) : s_defaultApp; }

Rex::App Rex::appSorted(int a_index)
{
    return m_container && qelInside(a_index, m_container->sorted.size()) ? m_container->sorted.at(a_index)
                                                                         : s_defaultApp;
}

Rex::Route Rex::route(int a_index)
{
    return qelInside(a_index, s_routes.size()) ? s_routes.at(a_index) : s_defaultRoute;
}

QVariant Rex::appJson(int a_index)
{
    return qelInside(a_index, s_apps.size()) ? QVariant(appObject(s_apps.at(a_index))) : QVariant();
}

QVariant Rex::routeJson(int a_index)
{
    return qelInside(a_index, s_routes.size()) ? QVariant(routeObject(s_routes.at(a_index))) : QVariant();
}

int Rex::indexOfChecked(int a_index)
{
    if (!m_container || !qelInside(a_index, m_container->checked.size()))
        return -1;
    // Maps a row of the ticked list to its index in the full list, by the first matching package
    // name.
    return firstAppWith(m_container->checked.at(a_index).packageName);
}

int Rex::indexOfSorted(int a_index)
{
    if (!m_container || !qelInside(a_index, m_container->sorted.size()))
        return -1;
    return firstAppWith(m_container->sorted.at(a_index).packageName);
}

int Rex::appSize() { return s_apps.size(); }

int Rex::routeSize() { return s_routes.size(); }

void Rex::removeApp(int a_index)
{
    if (!qelInside(a_index, s_apps.size()))
        return;
    announce(
        ALL_APPS, [a_index](Rex *view) { view->beginRemoveRows(QModelIndex(), a_index, a_index); },
        [a_index] {
            // The icon is removed along with the app, before the record that names it goes.
            s_iconMap.remove(iconKey(s_apps.at(a_index).packageName));
            s_apps.removeAt(a_index);
        },
        [](Rex *view) { view->endRemoveRows(); });
    _sortCheckedApps();
}

void Rex::removeAppFromChecked(int a_index)
{
    const int appIndex = indexOfChecked(a_index);
    if (appIndex < 0)
        return;
    // Taken by value into the lambdas below.
    const bool excluded = isExcludedList();
    AppsContainer *container = m_container;
    // The row leaves the ticked list shown in the ticked modes; the sorted lists only reorder.
    announce(
        excluded ? EXC_CHECKED_APPS : INC_CHECKED_APPS,
        [a_index](Rex *view) { view->beginRemoveRows(QModelIndex(), a_index, a_index); },
        [=] {
            // The tick is cleared in the full list, so the refiling below moves the app into the
            // unticked list.
            App &app = s_apps[appIndex];
            (excluded ? app.checkedExcluded : app.checkedIncluded) = false;
            container->checked.removeAt(a_index);
        },
        [](Rex *view) { view->endRemoveRows(); });
    // Refiling puts the app into unticked and rebuilds each container's sorted list.
    _sortCheckedApps();
}

void Rex::removeRoute(int a_index)
{
    if (!qelInside(a_index, s_routes.size()))
        return;
    announce(
        ALL_ROUTES, [a_index](Rex *view) { view->beginRemoveRows(QModelIndex(), a_index, a_index); },
        [a_index] { s_routes.removeAt(a_index); }, [](Rex *view) { view->endRemoveRows(); });
}

void Rex::moveApp(int a_from, int a_to)
{
    // Only the views of the full list see a move; the container lists keep their order until
    // refiled.
    announceMove(ALL_APPS, s_apps.size(), a_from, a_to, [=] { s_apps.move(a_from, a_to); });
}

void Rex::moveRoute(int a_from, int a_to)
{
    announceMove(ALL_ROUTES, s_routes.size(), a_from, a_to, [=] { s_routes.move(a_from, a_to); });
}

void Rex::sortAndUpdateAllLists() { _sortCheckedApps(); }

void Rex::updateAllLists()
{
    // Copied for the same reason as in refreshBaseModels.
    const QList<RefreshingListModel *> models = s_models;
    for (RefreshingListModel *model : models)
        model->refresh();
}

void Rex::save() const
{
    // Only ticked applications are stored, in the order of each ticked list, and unticked ones are
    // not written. A package ticked in both containers is written into both arrays.
    QJsonArray excluded;
    for (const App &app : qAsConst(s_excluded.checked))
        excluded.append(appObject(app));
    QJsonArray included;
    for (const App &app : qAsConst(s_included.checked))
        included.append(appObject(app));
    QJsonArray routes;
    for (const Route &route : qAsConst(s_routes))
        routes.append(routeObject(route));
    const QJsonObject stored{{KEY_EX_APPS, excluded}, {KEY_IN_APPS, included}, {KEY_ROUTES, routes}};
    QelDataLocal::saveSetting(ROUTING_EXCEPTIONS_LIST, QVariant(stored));
}

void Rex::load()
{
    // Read before anything is cleared.
    const QJsonObject stored = QelDataLocal::getSetting(ROUTING_EXCEPTIONS_LIST).toJsonObject();
    // In the older form, the single array fills the excluded set and no included set is read.
    const bool olderForm = stored.contains(KEY_OLD_APPS);
    QMap<QString, StoredApp> excluded = readStoredApps(stored.value(olderForm ? KEY_OLD_APPS : KEY_EX_APPS).toArray());
    QMap<QString, StoredApp> included;
    if (!olderForm)
        included = readStoredApps(stored.value(KEY_IN_APPS).toArray());
    const QJsonArray routes = stored.value(KEY_ROUTES).toArray();

    // Empties the containers and routes but keeps the applications already known.
    _clearBeforeLoad();
    for (int i = 0; i < s_apps.size(); ++i) {
        App &app = s_apps[i];
        // A stored tick only sets and never clears, so a known app keeps any tick it already had.
        // Removing the entry from the map leaves only unknown apps for the steps below.
        if (excluded.remove(app.packageName) > 0)
            app.checkedExcluded = true;
        if (included.remove(app.packageName) > 0)
            app.checkedIncluded = true;
        _appendCheckedApp(i, false);
    }
    // An application saved in both sets comes back as one record with both ticks: two records
    // under one package name would file over each other, and the next save would drop one tick.
    const auto addStored = [this](const StoredApp &entry, bool ticksExcluded, bool ticksIncluded) {
        App app;
        app.packageName = entry.packageName;
        app.appName = entry.appName;
        app.checkedExcluded = ticksExcluded;
        app.checkedIncluded = ticksIncluded;
        appendQuietly(std::move(app), QString::fromUtf8(entry.icon.constData()));
        _appendCheckedApp(s_apps.size() - 1, false);
    };
    // For example, with excluded {a, b}, included {b, c} and only a known: a gains the excluded
    // tick, b is added with both ticks, and c is added with the included tick only.
    for (const StoredApp &app : qAsConst(excluded))
        addStored(app, true, included.remove(app.packageName) > 0);
    for (const StoredApp &app : qAsConst(included))
        addStored(app, false, true);
    // Each route goes through append(), which announces it to the route views.
    for (const QJsonValue &value : routes) {
        const QJsonObject object = value.toObject();
        append(Route{object.value(KEY_ADDRESS).toString(), object.value(KEY_DESCRIPTION).toString()});
    }
    // Rebuilt once here, because the filing above skipped the rebuild.
    rebuildSorted(s_excluded);
    rebuildSorted(s_included);
    // The filed lists were shown empty since the clearing; show them as loaded.
    updateAllLists();
}

void Rex::clear()
{
    clearApps();
    clearRoutes();
}

void Rex::clearApps()
{
    // Announced as a reset to the views of the full list, with the containers emptied at the same
    // time.
    announce(
        ALL_APPS, [](Rex *view) { view->beginResetModel(); },
        [] {
            s_apps.clear();
            s_iconMap.clear();
            emptyContainers();
        },
        [](Rex *view) { view->endResetModel(); });
    updateAllLists();
    refreshBaseModels();
}

void Rex::clearRoutes()
{
    s_routes.clear();
    updateAllLists();
}

bool Rex::isExcludedList() const { return m_mode == EXC_CHECKED_APPS || m_mode == EXC_SORTED_APPS; }

bool Rex::isIncludedList() const { return m_mode == INC_CHECKED_APPS || m_mode == INC_SORTED_APPS; }

// Adds to the full list without filing; the caller files the app.
void Rex::appendQuietly(App &&a_app, QString &&a_icon) { insertApp(s_apps.size(), a_app, a_icon); }

QStringList Rex::getIncludedCheckedPackageList()
{
    QStringList packages;
    // Prepending reverses the order: ticked [a, b] gives [b, a].
    for (const App &app : qAsConst(s_included.checked))
        packages.prepend(app.packageName);
    return packages;
}

QStringList Rex::getExcludedCheckedPackageList()
{
    QStringList packages;
    for (const App &app : qAsConst(s_excluded.checked))
        packages.prepend(app.packageName);
    // A fixed package name built from a literal goes at the front, ahead of the ticked ones.
    packages.prepend(QStringLiteral("com.%1").arg(QStringLiteral("Ostrel")));
    return packages;
}

bool Rex::isTestMode() { return false; }

void Rex::_clearBeforeLoad()
{
    // Views of the containers and routes are refreshed while empty; load() refreshes them again
    // once they are filled.
    emptyContainers();
    s_routes.clear();
    updateAllLists();
    refreshBaseModels();
}

void Rex::_appendCheckedApp(int index, bool rebuild)
{
    if (!qelInside(index, s_apps.size()))
        return;
    // A copy, filed into each container according to that container's tick.
    const App app = s_apps.at(index);
    fileInto(s_excluded, app, app.checkedExcluded);
    // Callers that file many apps pass false and rebuild once at the end.
    if (rebuild)
        rebuildSorted(s_excluded);
    fileInto(s_included, app, app.checkedIncluded);
    if (rebuild) {
        rebuildSorted(s_included);
        updateAllLists();
    }
}

void Rex::_sortCheckedApps()
{
    // Refiling in full-list order leaves each ticked and unticked list in that same order.
    for (int i = 0; i < s_apps.size(); ++i)
        _appendCheckedApp(i, false);
    rebuildSorted(s_excluded);
    rebuildSorted(s_included);
    updateAllLists();
}
