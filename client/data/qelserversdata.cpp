/*
 * Holds the server list shown to the user as a flat list model with its own role numbers, together
 * with a separately stored current server. New servers enter as an empty row from insertRows that
 * setData then fills. The current server is chosen by row, by name, by pointer or from the
 * service, and every path ends in _setCurrentServerByIndex. Two different signals distinguish a
 * selection made here from one received from the service, and data derives a flag path from the
 * name through the country map.
 */
#include "qelserversdata.h"

#include <QDebug>

#include "qelcountrytables.h"

namespace {
// NameRole is 0, Qt::DisplayRole, so plain views show the name; the other numbers lie outside
// QelServerType's 256 to 262.
enum Role { NameRole = 0, FlagRole = 266, QualityRole = 267, PingRole = 268, AddressRole = 269 };
}

const QMap<QString, QString> &QelServersData::m_countryMap = QelCountryTables::serversDataCountries();

QelServersData::QelServersData(QObject *parent)
    : QAbstractListModel(parent)
{
    // Registers the pointer type under this name so the meta-object system can carry it, as queued
    // connections need.
    qRegisterMetaType<const QelServerInfo *>("const QelServerInfo*");
    loadDatas();
}

QelServersData *QelServersData::instance()
{
    static QelServersData s_instance;
    return &s_instance;
}

void QelServersData::addServer(const QelServerInfo &server)
{
    const int row = m_servers.size();
    // An empty row is announced and inserted first and then filled through setData, so views see
    // an insert followed by a change of name and flag.
    insertRows(row, 1);
    setData(index(row, 0), QVariant::fromValue(server), Qt::EditRole);
    m_locationInfo.addLocation(server.location(), QString());
    emit serverAdded(server);
}

void QelServersData::addServer(const QString &location, const QString &name, const QString &address, quint16 port)
{
    addServer(QelServerInfo(location, name, address, port));
}

void QelServersData::clearServerList()
{
    // views are told, so they never show rows that are gone
    beginResetModel();
    m_servers.clear();
    endResetModel();
    emit serversCleared();
}

void QelServersData::packServerList()
{
    beginResetModel();
    // The first source's servers come before the second's; views get a reset, not row signals.
    m_servers = m_firstSource + m_secondSource;
    endResetModel();
}

QModelIndex QelServersData::indexOf(QVariant value, int role) const
{
    // Only names are searched, ignoring case: "abc" finds a row named "ABC".
    if (role != NameRole)
        return QModelIndex();
    const QString wanted = value.toString().toUpper();
    for (int row = 0; row < m_servers.size(); ++row)
        if (m_servers.at(row).name().toUpper() == wanted)
            return index(row, 0);
    return QModelIndex();
}

QString QelServersData::findInCountriesMap(const QString &text)
{
    QString code;
    // Every dot-separated part is looked up and a later match replaces an earlier one, so the last
    // matching part decides the code. No match gives an empty string; otherwise the result is a
    // resource path ending in that code and .png.
    for (const QString &part : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        const auto it = m_countryMap.constFind(part);
        if (it != m_countryMap.constEnd())
            code = it.value();
    }
    return code.isEmpty() ? QString() : QStringLiteral("://country/") + code + QStringLiteral(".png");
}

int QelServersData::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_servers.size(); }

QVariant QelServersData::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.column() < 0 || !index.model() || index.row() >= m_servers.size())
        return QVariant();
    const QelServerInfo &server = m_servers.at(index.row());
    switch (role) {
    case NameRole:
        return server.name();
    case FlagRole:
        // The name is uppercased before the lookup, so the map keys are matched against uppercase
        // parts.
        return server.name().isEmpty() ? QString() : findInCountriesMap(server.name().toUpper());
    case QualityRole:
        return int(server.connQuality());
    case PingRole:
        return server.ping();
    case AddressRole:
        return server.address();
    default:
        return QVariant();
    }
}

bool QelServersData::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (index.row() < 0 || index.column() < 0 || role != Qt::EditRole || index.model() != this || !isRow(index.row()))
        return false;
    // A value that is not a QelServerInfo leaves a default-constructed record in the row, and the
    // call still reports success.
    QelServerInfo server;
    if (value.canConvert<QelServerInfo>())
        server = value.value<QelServerInfo>();
    m_servers[index.row()] = server;
    // Only the name and flag roles are reported as changed, although quality, ping and address are
    // replaced too.
    emit dataChanged(index, index, {NameRole, FlagRole});
    return true;
}

QMap<int, QVariant> QelServersData::itemData(const QModelIndex &index) const
{
    return {{NameRole, data(index, NameRole)}, {FlagRole, data(index, FlagRole)}};
}

bool QelServersData::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || row > m_servers.size() || count <= 0)
        return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    for (int i = 0; i < count; ++i)
        m_servers.insert(row, QelServerInfo());
    endInsertRows();
    return true;
}

bool QelServersData::removeRows(int row, int count, const QModelIndex &parent)
{
    // only the rows that exist are announced and removed
    if (parent.isValid() || !isRow(row) || count <= 0)
        return false;
    // A count past the end is cut to the rows that exist, computed in 64 bits so row plus count
    // cannot overflow: with 5 rows, row 3 and count 10 give last 4. Each removeAt takes the same
    // row, because the next row moves up into it.
    const int last = int(qMin<qint64>(qint64(row) + count, m_servers.size())) - 1;
    beginRemoveRows(QModelIndex(), row, last);
    for (int i = row; i <= last; ++i)
        m_servers.removeAt(row);
    endRemoveRows();
    return true;
}

Qt::ItemFlags QelServersData::flags(const QModelIndex &index) const
{
    if (index.row() >= 0 && index.column() >= 0 && index.model())
        return QAbstractItemModel::flags(index);
    // no flags for the root, as item views expect
    return Qt::NoItemFlags;
}

bool QelServersData::_setCurrentServerByIndex(int row)
{
    if (!isRow(row))
        return false;
    const QelServerInfo &server = m_servers.at(row);
    // Nothing changes when both the name and the endpoint match; a server with the same endpoint
    // but another name still becomes current.
    if (m_currentServer.name() == server.name() && m_currentServer == server)
        return false;
    m_currentServer = server;
    return true;
}

int QelServersData::lastRowEqualTo(const QelServerInfo &server) const
{
    // Searches from the end and compares endpoints only, so of two rows with the same endpoint the
    // later one is chosen.
    for (int row = m_servers.size() - 1; row >= 0; --row)
        if (m_servers.at(row) == server)
            return row;
    return -1;
}

void QelServersData::setCurrentServer(int a_serverIndex)
{
    if (_setCurrentServerByIndex(a_serverIndex))
        emit currentServerNameChanged(currentServerName());
}

void QelServersData::setCurrentServerNotSignal(int a_serverIndex)
{
    if (_setCurrentServerByIndex(a_serverIndex))
        emit currentServerNameChangedNotRequestChangingServer(currentServerName());
}

void QelServersData::setCurrentServer(QString a_serverName)
{
    // Compares the exact name; when no row has it, nothing changes and no signal is sent.
    if (a_serverName == currentServerName())
        return;
    for (int row = 0; row < m_servers.size(); ++row) {
        if (m_servers.at(row).name() == a_serverName) {
            setCurrentServer(row);
            return;
        }
    }
}

void QelServersData::setCurrentServer(const QelServerInfo *a_server)
{
    qDebug().noquote() << QStringLiteral("Selecting the current server: ") +
                              (a_server ? a_server->name() : QStringLiteral("null"));
    // Row -1 is passed on when no row has the endpoint.
    if (a_server)
        setCurrentServer(lastRowEqualTo(*a_server));
}

void QelServersData::setCurrentServerFromService(const QelServerInfo *a_server)
{
    qDebug().noquote() << QStringLiteral("Selecting the current server received from the service: ") +
                              (a_server ? a_server->name() : QStringLiteral("null"));
    if (!a_server)
        return;
    int row = lastRowEqualTo(*a_server);
    if (row < 0) {
        // An unknown server is added at the end, so the second search finds that new row.
        addServer(*a_server);
        row = lastRowEqualTo(*a_server);
    }
    // Emits only the NotRequestChangingServer signal, never currentServerNameChanged.
    setCurrentServerNotSignal(row);
}
