#ifndef QELQMLMODELROUTINGEXCEPTIONS_H
#define QELQMLMODELROUTINGEXCEPTIONS_H

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>

class RefreshingListModelBase;

// One application's icon: the UTF-8 bytes of the icon text the front end gave. Never interpreted.
using AppIcon = QByteArray;

// The applications a front end lets the user tick for exclusion from the tunnel and, independently,
// for inclusion in it, and the routes. The lists are kept once per process and shared by every
// instance; the mode picks which one the model shows. The ticked applications and the routes are
// stored as one JSON object under the setting "routingexceptionslist".
//
// Indices from the front end are checked: one outside its list changes nothing, and a getter answers
// with a default record, an invalid variant or -1. Row changes are announced to every live model that
// shows the changed list, and only to those; the others follow through the reset of their child.
class QelQmlModelRoutingExceptions : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY sigModeChanged)

public:
    // Two records stand for the same application when their package names are equal.
    struct App {
        QString packageName;
        QString appName;
        bool checkedIncluded = false;
        bool checkedExcluded = false;
    };
    struct Route {
        QString address;
        QString description;
    };
    // One set the applications are filed into: type 1 exclusion, 2 inclusion. `sorted` is `checked`
    // followed by `unchecked`, rebuilt only where a whole filing ends.
    struct AppsContainer {
        int type = 0;
        QList<App> checked;
        QList<App> unchecked;
        QList<App> sorted;
    };

    enum Mode {
        NONE,
        EXC_CHECKED_APPS,
        INC_CHECKED_APPS,
        EXC_SORTED_APPS,
        INC_SORTED_APPS,
        ALL_APPS,
        ALL_ROUTES,
        _SIZE
    };
    Q_ENUM(Mode)

    enum Field {
        invalid = 266,
        appName = 0,
        packageName = 276,
        checked = 277,
        icon = 1,
        address = 286,
        description = 287,
    };
    Q_ENUM(Field)

    explicit QelQmlModelRoutingExceptions(QObject *parent = nullptr);
    ~QelQmlModelRoutingExceptions() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE int mode();
    Q_INVOKABLE void setMode(int a_newMode);

    Q_INVOKABLE void append(const QelQmlModelRoutingExceptions::App &a_app, const QString &a_icon);
    void append(App &&a_app, QString &&a_icon);
    Q_INVOKABLE void append(const QelQmlModelRoutingExceptions::Route &a_route);
    void append(Route &&a_route);
    Q_INVOKABLE void appendJson(const QVariant &a_value);
    Q_INVOKABLE void insert(int a_index, const QelQmlModelRoutingExceptions::App &a_app, const QString &a_icon);
    void insert(int a_index, App &&a_app, QString &&a_icon);
    Q_INVOKABLE void insert(int a_index, const QelQmlModelRoutingExceptions::Route &a_route);
    void insert(int a_index, Route &&a_route);
    Q_INVOKABLE void insertJson(int a_index, const QVariant &a_value);
    Q_INVOKABLE void replace(int a_index, const QelQmlModelRoutingExceptions::App &a_app,
                             const QString &a_icon = QString());
    void replace(int a_index, App &&a_app, QString &&a_icon = QString());
    Q_INVOKABLE void replaceSorted(int a_index, const QelQmlModelRoutingExceptions::App &a_app,
                                   const QString &a_icon = QString());
    void replaceSorted(int a_index, App &&a_app, QString &&a_icon = QString());
    Q_INVOKABLE void replace(int a_index, const QelQmlModelRoutingExceptions::Route &a_route);
    void replace(int a_index, Route &&a_route);
    Q_INVOKABLE void replaceJson(int a_index, const QVariant &a_value);
    // Copies: the meta-object system gives a front end nothing from an operation returning a reference.
    Q_INVOKABLE QelQmlModelRoutingExceptions::App app(int a_index);
    Q_INVOKABLE QelQmlModelRoutingExceptions::App appSorted(int a_index);
    Q_INVOKABLE QelQmlModelRoutingExceptions::Route route(int a_index);
    Q_INVOKABLE QVariant appJson(int a_index);
    Q_INVOKABLE QVariant routeJson(int a_index);
    Q_INVOKABLE int indexOfChecked(int a_index);
    Q_INVOKABLE int indexOfSorted(int a_index);
    Q_INVOKABLE int appSize();
    Q_INVOKABLE int routeSize();
    Q_INVOKABLE void removeApp(int a_index);
    Q_INVOKABLE void removeAppFromChecked(int a_index);
    Q_INVOKABLE void removeRoute(int a_index);
    Q_INVOKABLE void moveApp(int a_from, int a_to);
    Q_INVOKABLE void moveRoute(int a_from, int a_to);
    Q_INVOKABLE void sortAndUpdateAllLists();
    Q_INVOKABLE void updateAllLists();
    Q_INVOKABLE void save() const;
    Q_INVOKABLE void load();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void clearApps();
    Q_INVOKABLE void clearRoutes();
    Q_INVOKABLE bool isExcludedList() const;
    Q_INVOKABLE bool isIncludedList() const;

    // Appends and stores the icon without filing the application and without refreshing the
    // filed lists; only a model that shows every application is told of the new row.
    void appendQuietly(App &&a_app, QString &&a_icon);
    // The package names ticked in each set, last ticked first; the exclusion list always
    // starts with the product's own package.
    QStringList getIncludedCheckedPackageList();
    QStringList getExcludedCheckedPackageList();
    static bool isTestMode();

signals:
    void sigModeChanged();
    void sigAppSaved();

private:
    void _clearBeforeLoad();
    void _appendCheckedApp(int index, bool rebuild);
    void _sortCheckedApps();

    // Runs `change` between begin and end called on every live model showing `shown`.
    using ViewCall = std::function<void(QelQmlModelRoutingExceptions *)>;
    static void announce(int shown, const ViewCall &begin, const std::function<void()> &change, const ViewCall &end);
    static void announceDataChanged(int shown, int row);
    // Moves row `from` of a list of `size` rows to `to` with `move`, when both lie inside.
    static void announceMove(int shown, int size, int from, int to, const std::function<void()> &move);
    static void insertApp(int index, const App &app, const QString &icon);
    static void insertRoute(int index, const Route &route);

    int m_mode = NONE;
    RefreshingListModelBase *m_child = nullptr;
    AppsContainer *m_container = nullptr;
};

Q_DECLARE_METATYPE(QelQmlModelRoutingExceptions::App)
Q_DECLARE_METATYPE(QelQmlModelRoutingExceptions::Route)

// A list model that can be told to show its list again from the start.
class RefreshingListModelBase : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;
    void refresh();
};

// A refreshing model that every refresh of the shared lists reaches.
class RefreshingListModel : public RefreshingListModelBase
{
    Q_OBJECT

public:
    RefreshingListModel();
    ~RefreshingListModel() override;
};

// Every application, in list order.
class QqmreApps : public RefreshingListModelBase
{
    Q_OBJECT

public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The routes, in list order.
class QqmreRoutes : public RefreshingListModel
{
    Q_OBJECT

public:
    QqmreRoutes();
    ~QqmreRoutes() override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The applications ticked in one set.
class QqmreCheckedApps : public RefreshingListModel
{
    Q_OBJECT

public:
    explicit QqmreCheckedApps(QelQmlModelRoutingExceptions::AppsContainer *container);
    ~QqmreCheckedApps() override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QelQmlModelRoutingExceptions::AppsContainer *m_container;
};

// Every application filed in one set, the ticked ones first.
class QqmreSortedApps : public RefreshingListModel
{
    Q_OBJECT

public:
    explicit QqmreSortedApps(QelQmlModelRoutingExceptions::AppsContainer *container);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QelQmlModelRoutingExceptions::AppsContainer *m_container;
};

#endif // QELQMLMODELROUTINGEXCEPTIONS_H
