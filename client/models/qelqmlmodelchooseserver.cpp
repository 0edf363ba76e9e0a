/*
 * Presents the rows of the full server list singleton to QML through four roles of its own, and
 * shows that list's current server as the ticked row. It does not mirror each insert, remove or
 * move. Instead it counts the full list's nested change notifications and turns each outermost one
 * into a single reset, rereading the row count only when that reset ends. Data reads pass straight
 * through to the full list, so the only local state is the announced row count, the change depth,
 * and the last and previous names set by name.
 */
#include "qelqmlmodelchooseserver.h"

#include <QTimer>

#include "qelqmlmodelfullserverlist.h"

namespace {
// Role numbers as QML sees them; data() translates each into a role of the full list.
enum Role { PingRole = 0, NameRole = 1, QualityRole = 2, CheckedRole = 3 };
// Roles of the full server list.
constexpr int c_fullName = 0;
constexpr int c_fullAddress = 256;
constexpr int c_fullPing = 261;
constexpr int c_fullQuality = 262;
// Delay before the constructor records the full list's current server name, unless a name was set
// by name before then.
constexpr int c_firstChoiceDelayMs = 500;
} // namespace

QelQmlModelChooseServer *QelQmlModelChooseServer::instance()
{
    static QelQmlModelChooseServer *s_instance = new QelQmlModelChooseServer();
    return s_instance;
}

QelQmlModelFullServerList *QelQmlModelChooseServer::full() { return QelQmlModelFullServerList::instance(); }

QelQmlModelChooseServer::QelQmlModelChooseServer(QObject *parent)
    : QAbstractListModel(parent),
      m_count(full()->rowCount())
{
    connect(full(), &QelQmlModelFullServerList::currentChanged, this, &QelQmlModelChooseServer::currentChanged);
    followRows();
    // Runs once from the event loop; with this as context, the call is dropped if the model is
    // gone.
    QTimer::singleShot(c_firstChoiceDelayMs, this, [this] {
        if (m_lastName.isEmpty())
            m_lastName = full()->currentServer().name();
    });
}

void QelQmlModelChooseServer::followRows()
{
    QelQmlModelFullServerList *list = full();
    connect(list, &QAbstractItemModel::modelAboutToBeReset, this, &QelQmlModelChooseServer::beginChange);
    connect(list, &QAbstractItemModel::rowsAboutToBeInserted, this, &QelQmlModelChooseServer::beginChange);
    connect(list, &QAbstractItemModel::rowsAboutToBeRemoved, this, &QelQmlModelChooseServer::beginChange);
    connect(list, &QAbstractItemModel::rowsAboutToBeMoved, this, &QelQmlModelChooseServer::beginChange);
    connect(list, &QAbstractItemModel::modelReset, this, &QelQmlModelChooseServer::endChange);
    connect(list, &QAbstractItemModel::rowsInserted, this, &QelQmlModelChooseServer::endChange);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &QelQmlModelChooseServer::endChange);
    connect(list, &QAbstractItemModel::rowsMoved, this, &QelQmlModelChooseServer::endChange);
    // Data changes are passed on only outside a reset and only for rows already announced, since
    // the reset that follows covers the rest. With m_count 5, a change of rows 3 to 7 is dropped.
    connect(list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &a_topLeft, const QModelIndex &a_bottomRight) {
                const int first = a_topLeft.row();
                const int last = a_bottomRight.row();
                if (m_changes == 0 && first >= 0 && first <= last && last < m_count)
                    emit dataChanged(index(first), index(last));
            });
}

void QelQmlModelChooseServer::beginChange()
{
    // Post-increment, so only the step from 0 to 1 opens the reset. A reset starting inside an
    // insertion gives depths 1 then 2, but only one beginResetModel.
    if (m_changes++ == 0)
        beginResetModel();
}

void QelQmlModelChooseServer::endChange()
{
    // An end without a begin is ignored; otherwise only the end that brings the depth back to 0
    // closes the reset.
    if (m_changes == 0 || --m_changes != 0)
        return;
    // Reread before endResetModel so that views fetch the new count, not the one from before the
    // change.
    m_count = full()->rowCount();
    endResetModel();
}

int QelQmlModelChooseServer::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

QVariant QelQmlModelChooseServer::data(const QModelIndex &index, int role) const
{
    QelQmlModelFullServerList *list = full();
    // Both counts are checked because m_count lags behind the full list while a change is under
    // way.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_count || index.row() >= list->rowCount())
        return QVariant();
    const QModelIndex row = list->index(index.row(), index.column());
    switch (role) {
    case NameRole:
        return list->data(row, c_fullName);
    case PingRole:
        return list->data(row, c_fullPing);
    case QualityRole:
        return list->data(row, c_fullQuality).toInt();
    case CheckedRole: {
        const QelServerInfo &current = list->currentServer();
        // A row is ticked only when both its name and its address match the current server, so two
        // servers sharing a name are not both ticked.
        return current.name() == list->data(row, c_fullName).toString() &&
               current.address() == list->data(row, c_fullAddress).toString();
    }
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> QelQmlModelChooseServer::roleNames() const
{
    return {{NameRole, "name"}, {PingRole, "ping"}, {QualityRole, "connectionQuality"}, {CheckedRole, "checked"}};
}

int QelQmlModelChooseServer::current() const { return full()->current(); }

void QelQmlModelChooseServer::setCurrent(int a_newCurrentServer)
{
    // No current row (-1) or one of the rows; the full list's other values are its own.
    if (a_newCurrentServer < -1 || a_newCurrentServer >= rowCount())
        return;
    // Taken before the change, so both the row losing its tick and the row gaining it are
    // refreshed; emitRowChanged skips a -1.
    const int oldRow = current();
    full()->setCurrent(a_newCurrentServer);
    // the rows ticked before and now
    for (int row : {oldRow, current()})
        emitRowChanged(row);
}

// hook and hookInt notify on sigRefresh, so QML bindings that read them are evaluated again.
void QelQmlModelChooseServer::refresh() { emit sigRefresh(); }

void QelQmlModelChooseServer::setCurrentServerByName(QString a_name)
{
    // The name set before becomes previousServer(); an empty last name is filled in by the delayed
    // step in the constructor.
    m_previousName = m_lastName;
    m_lastName = a_name;
    const int row = rowOfName(a_name);
    // An unknown name gives row -1, which is passed to the full list as it is.
    full()->setCurrent(row);
    const int previousRow = rowOfName(m_previousName);
    // When the previous name maps to the same row, that row is refreshed once.
    if (previousRow != row)
        emitRowChanged(previousRow);
    emitRowChanged(row);
}

void QelQmlModelChooseServer::emitRowChanged(int a_row)
{
    if (a_row >= 0 && a_row < m_count)
        emit dataChanged(index(a_row), index(a_row));
}

int QelQmlModelChooseServer::rowOfName(const QString &a_name)
{
    QelQmlModelFullServerList *list = full();
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->data(list->index(row), c_fullName).toString() == a_name)
            return row;
    return -1;
}

void QelQmlModelChooseServer::allowModelReset(int a_allow) { Q_UNUSED(a_allow) }
