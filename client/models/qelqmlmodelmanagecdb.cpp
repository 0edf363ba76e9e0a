/*
 * Exposes the CDB server list of a file-wide manager object as a one-column table for QML, and
 * forwards the front end's edits to that manager. Adds, edits and removals are wrapped in the
 * matching Qt model notifications around the manager's change and its update() call; adds and
 * edits then queue a fresh round of pings. Ping answers come back from PingCtl on a queued
 * connection, set the matching server's ping and restart the row controller's timer. When that
 * timer expires, sigMoveFilterChanged is emitted so the registered QML row items refresh. Drop
 * geometry and row items are handled by the row controller.
 */
#include "qelqmlmodelmanagecdb.h"

#include <QVariantMap>
#include <QVector>

#include "pingctl.h"
#include "qelmodelroles.h"
#include "qelqmlmodelmanagecdbrowsctl.h"

namespace {
// Roles for QML; value() also maps role names onto these.
enum Role { NameRole = 0, PortRole = 1, PingRole = 2 };
// A ping above it is no answer as well.
constexpr int c_noAnswer = 9999;

// Held at file scope, so every instance of the model reads and changes the same manager; null
// until installManager() is called.
QSharedPointer<AbstractCdbManager> s_manager;
} // namespace

QelQmlModelManageCdb *QelQmlModelManageCdb::instance()
{
    static QelQmlModelManageCdb *s_instance = new QelQmlModelManageCdb();
    return s_instance;
}

// Ignores both engines and returns the same instance, so every QML engine shares one object.
QObject *QelQmlModelManageCdb::singletonProvider(QQmlEngine *a_engine, QJSEngine *a_scriptEngine)
{
    Q_UNUSED(a_engine)
    Q_UNUSED(a_scriptEngine)
    return instance();
}

QelQmlModelManageCdb::QelQmlModelManageCdb(QObject *parent)
    : QAbstractTableModel(parent),
      m_rows(std::make_unique<QelQmlModelManageCdbRowsCtl>(this))
{
    // Queued, so each answer is handled later from the event loop of this model's thread rather
    // than inside PingCtl's emit.
    connect(PingCtl::instance(), &PingCtl::sigReceivedPing, this, &QelQmlModelManageCdb::_slotReceivedPing,
            Qt::QueuedConnection);
}

QelQmlModelManageCdb::~QelQmlModelManageCdb() = default;

AbstractCdbManager *QelQmlModelManageCdb::manager() { return s_manager.data(); }

// False when there is no manager, so every operation that checks it does nothing then.
bool QelQmlModelManageCdb::isRow(int a_index) { return manager() && a_index >= 0 && a_index < manager()->size(); }

void QelQmlModelManageCdb::installManager(QSharedPointer<AbstractCdbManager> a_manager)
{
    beginResetModel();
    // Swapped inside the reset so views never read the old manager's rows against the new count.
    s_manager = std::move(a_manager);
    endResetModel();
}

int QelQmlModelManageCdb::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !manager() ? 0 : manager()->size();
}

int QelQmlModelManageCdb::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 1; }

QVariant QelQmlModelManageCdb::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0 || !isRow(index.row()))
        return QVariant();
    // qAsConst selects the const at(), and the returned element is dereferenced to reach the
    // server.
    const AbstractCdbManager::CdbServer &server = *qAsConst(*manager()).at(index.row());
    switch (role) {
    case NameRole:
        return server.address;
    case PortRole:
        return server.port;
    case PingRole:
        return server.ping;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> QelQmlModelManageCdb::roleNames() const
{
    return {{NameRole, "name"}, {PortRole, "port"}, {PingRole, "ping"}};
}

int QelQmlModelManageCdb::length() const { return rowCount(); }

QVariant QelQmlModelManageCdb::value(int a_index, QString a_name) const
{
    // For example, value(2, "port") reads the port of row 2.
    return data(index(a_index, 0), qelRoleOfName(roleNames(), a_name, NameRole));
}

bool QelQmlModelManageCdb::parseEntry(const QVariant &a_data, AbstractCdbManager::CdbServer &a_server)
{
    // A value that is not a map becomes an empty map and is rejected.
    const QVariantMap entry = a_data.toMap();
    if (!entry.contains(QStringLiteral("server")))
        return false;
    a_server.address = entry.value(QStringLiteral("server")).toString();
    // A missing or non-numeric port becomes 0.
    a_server.port = entry.value(QStringLiteral("port")).toInt();
    return true;
}

bool QelQmlModelManageCdb::add(QVariant a_data)
{
    AbstractCdbManager::CdbServer server;
    // Checked before beginInsertRows, so a rejected entry announces nothing.
    if (!manager() || !parseEntry(a_data, server))
        return false;
    // The new row goes at the end, and its index is the size before appending.
    const int row = manager()->size();
    beginInsertRows(QModelIndex(), row, row);
    manager()->append(server);
    manager()->update();
    endInsertRows();
    // Pings the new list on a later turn of the event loop.
    measureAgain();
    return true;
}

bool QelQmlModelManageCdb::edit(int a_index, QVariant a_data)
{
    if (!isRow(a_index))
        return false;
    // Starts from the stored server, so fields the entry does not set, such as the ping, are kept.
    AbstractCdbManager::CdbServer server = *qAsConst(*manager()).at(a_index);
    if (!parseEntry(a_data, server))
        return false;
    *manager()->at(a_index) = server;
    manager()->update();
    emitRowsChanged(a_index, a_index);
    measureAgain();
    return true;
}

void QelQmlModelManageCdb::remove(int a_index)
{
    if (!isRow(a_index))
        return;
    // No ping round follows, and the remaining servers keep their pings.
    beginRemoveRows(QModelIndex(), a_index, a_index);
    manager()->remove(a_index);
    manager()->update();
    endRemoveRows();
}

void QelQmlModelManageCdb::move(int a_firstIndex, int a_secondIndex)
{
    // The same index twice, or either index outside the list, does nothing.
    if (a_firstIndex == a_secondIndex || !isRow(a_firstIndex) || !isRow(a_secondIndex))
        return;
    manager()->move(a_firstIndex, a_secondIndex);
    // The row items follow through the refresh below; views bound to the roles learn
    // that the rows between the two changed.
    emitRowsChanged(qMin(a_firstIndex, a_secondIndex), qMax(a_firstIndex, a_secondIndex));
    // Makes the registered row items reread their text.
    emit sigMoveFilterChanged();
}

void QelQmlModelManageCdb::refreshContent()
{
    beginResetModel();
    endResetModel();
}

void QelQmlModelManageCdb::doImport(QString a_filename)
{
    if (!manager())
        return;
    beginResetModel();
    // The whole list may change, so it is announced as a reset.
    manager()->doImport(a_filename);
    endResetModel();
}

void QelQmlModelManageCdb::doExport(QString a_filename)
{
    if (manager())
        manager()->doExport(a_filename);
}

void QelQmlModelManageCdb::setMoveFilter(int a_from, int a_to)
{
    // Only forwards the range as a signal; with no manager nothing is sent.
    if (manager())
        emit sigSetMoveFilter(a_from, a_to);
}

void QelQmlModelManageCdb::regRow(QObject *a_row) { m_rows->append(a_row); }

void QelQmlModelManageCdb::regWindow(QObject *a_window) { m_rows->appendWindow(a_window); }

void QelQmlModelManageCdb::updateRows() { m_rows->updateRows(); }

int QelQmlModelManageCdb::checkDrop(QPoint a_point) { return m_rows->checkDrop(a_point); }

// Requests one ping per server; the answers arrive through _slotReceivedPing.
void QelQmlModelManageCdb::slotSetup()
{
    if (!manager())
        return;
    // Copied first: the requests go out through other objects.
    QVector<QPair<QString, int>> servers;
    for (auto it = qAsConst(*manager()).cbegin(); it != qAsConst(*manager()).cend(); ++it)
        servers.append({it->address, it->port});
    for (const auto &server : qAsConst(servers))
        PingCtl::instance()->slotRequestPing(server.first, server.second);
}

void QelQmlModelManageCdb::_slotReceivedPing(QString a_address, ushort a_port, ushort a_ping)
{
    Q_UNUSED(a_port) // a server is known by its address alone here
    if (!manager())
        return;
    // Finds the first server with that address; an answer for an address no longer listed is
    // dropped.
    const auto it = manager()->find(a_address);
    if (it == manager()->end())
        return;
    // For example, 65535 is capped at 9999, while 42 is kept.
    it->ping = qMin<int>(a_ping, c_noAnswer);
    // The row is found by a separate scan from the start, which stops at the first server with
    // this address.
    int row = 0;
    for (auto scan = qAsConst(*manager()).cbegin(); scan != qAsConst(*manager()).cend(); ++scan, ++row)
        if (scan->address == a_address)
            break;
    emitRowsChanged(row, row);
    // Each answer pushes the item refresh back, so a burst of answers ends in one
    // sigMoveFilterChanged.
    m_rows->restartPingTimer();
}

void QelQmlModelManageCdb::_slotUpdatePingsTimeout() { emit sigMoveFilterChanged(); }

void QelQmlModelManageCdb::emitRowsChanged(int a_first, int a_last)
{
    emit dataChanged(index(a_first, 0), index(a_last, 0));
}

// Queued by name, so slotSetup runs after the current call returns and its notifications are
// finished.
void QelQmlModelManageCdb::measureAgain() { QMetaObject::invokeMethod(this, "slotSetup", Qt::QueuedConnection); }
