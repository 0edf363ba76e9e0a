#include "qelqmlmodelautoserverlist.h"

#include <QHash>
#include <QSet>

static const QString s_autoName = QStringLiteral("Auto");

void QelQmlModelAutoServerList::_CurrentUpdater::update()
{
    if (m_pending.isEmpty())
        return;
    QString name = m_pending;
    m_pending.clear();
    m_model->setCurrent(m_model->m_rows.indexOfName(name));
}

QelServerInfo QelQmlModelAutoServerList::autoPlaceholder()
{
    return QelServerInfo(QString(), s_autoName, QString(), 0);
}

QelQmlModelAutoServerList::QelQmlModelAutoServerList()
    : QelQmlModelAutoServerList(QelSortedServerList::instance())
{
}

QelQmlModelAutoServerList::QelQmlModelAutoServerList(QelSortedServerList *a_source)
    : QAbstractListModel(nullptr),
      m_source(a_source),
      m_current(-1),
      m_updater(this)
{
    _reset();
    _connectSignals();
}

QelQmlModelAutoServerList::~QelQmlModelAutoServerList() = default;

void QelQmlModelAutoServerList::_connectSignals()
{
    if (!m_source)
        return;
    connect(m_source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            &QelQmlModelAutoServerList::_slotRowsAboutToBeInserted);
    connect(m_source, &QAbstractItemModel::rowsInserted, this, &QelQmlModelAutoServerList::_slotRowsInserted);
    connect(m_source, &QAbstractItemModel::rowsAboutToBeMoved, this,
            &QelQmlModelAutoServerList::_slotRowsAboutToBeMoved);
    connect(m_source, &QAbstractItemModel::rowsMoved, this, &QelQmlModelAutoServerList::_slotRowsMoved);
    connect(m_source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &QelQmlModelAutoServerList::_slotRowsAboutToRemoved);
    connect(m_source, &QAbstractItemModel::rowsRemoved, this, &QelQmlModelAutoServerList::_slotRowsRemoved);
    connect(m_source, &QAbstractItemModel::modelReset, this, &QelQmlModelAutoServerList::_slotModelReset);
    connect(m_source, &QAbstractItemModel::dataChanged, this, &QelQmlModelAutoServerList::_slotDataChanged);
    connect(m_source, &QAbstractItemModel::layoutChanged, this, &QelQmlModelAutoServerList::_slotLayoutChanged);
}

int QelQmlModelAutoServerList::rowCount(const QModelIndex &a_parent) const
{
    return a_parent.isValid() ? 0 : m_rows.size();
}

QVariant QelQmlModelAutoServerList::data(const QModelIndex &a_index, int a_role) const
{
    if (!a_index.isValid())
        return QVariant();
    return m_rows.data(m_rows.index(a_index.row(), a_index.column()), a_role);
}

void QelQmlModelAutoServerList::setCurrent(int a_row)
{
    m_current = a_row;
    m_rows.setCurrent(a_row);
}

void QelQmlModelAutoServerList::setLocation(const QString &a_location)
{
    if (a_location == m_userLocation)
        return;
    m_userLocation = a_location;
    _reset();
}

QString QelQmlModelAutoServerList::_serverLocation(const QelServerInfo &a_server)
{
    return QelServerInfo::locationOfName(a_server.name());
}

bool QelQmlModelAutoServerList::_containsUserLocation(const QString &a_name) const
{
    return !m_userLocation.isEmpty() && a_name.contains(m_userLocation);
}

QelQmlModelAutoServerList::Location *QelQmlModelAutoServerList::_locationByName(const QString &a_name, int *a_position)
{
    int position = _locationIndex(a_name);
    if (a_position)
        *a_position = position;
    return position < 0 ? nullptr : &m_locations[position];
}

int QelQmlModelAutoServerList::_locationIndex(const QString &a_name) const
{
    for (int i = 0; i < m_locations.size(); i++)
        if (m_locations.at(i) == a_name)
            return i;
    return -1;
}

QelServerInfo *QelQmlModelAutoServerList::_autoServerByName(const QString &a_name, int *a_row)
{
    int row = _autoServerIndex(a_name);
    if (a_row)
        *a_row = row;
    return row < 0 ? nullptr : &m_rows.at(row);
}

void QelQmlModelAutoServerList::_increaseLocationIndexes(int a_position)
{
    for (Location &location : m_locations)
        if (location.index() >= a_position)
            location.setIndex(location.index() + 1);
}

void QelQmlModelAutoServerList::_decreaseLocationIndexes(int a_position)
{
    for (Location &location : m_locations)
        if (location.index() >= a_position)
            location.setIndex(location.index() - 1);
}

void QelQmlModelAutoServerList::_collectLocations(const QelSortedServerList &a_source)
{
    m_locations.clear();
    QSet<QString> seen;
    for (const QelServerInfo &server : a_source) {
        QString location = _serverLocation(server);
        if (seen.contains(location))
            continue;
        seen.insert(location);
        m_locations.append(Location(location, -1));
    }
    m_locations.prepend(Location(s_autoName, -1));
}

/* A location is represented by its first server in the source, matched by the
 * same location rule the incremental updates use, so a rebuild and a series of
 * insertions over the same source give the same rows. */
void QelQmlModelAutoServerList::_buildUpAutoList(QelSortedServerList &a_rows)
{
    a_rows.clear();
    QHash<QString, int> firstOf;
    if (m_source) {
        int position = 0;
        for (const QelServerInfo &server : qAsConst(*m_source)) {
            if (!_containsUserLocation(server.name())) {
                QString location = _serverLocation(server);
                if (!firstOf.contains(location))
                    firstOf.insert(location, position);
            }
            position++;
        }
    }
    for (Location &location : m_locations) {
        auto found = firstOf.constFind(location.name());
        if (found == firstOf.constEnd())
            continue;
        QelServerInfo row = qAsConst(*m_source).at(found.value());
        row.setName(location.name());
        a_rows.append(std::move(row));
        location.setIndex(found.value());
    }
    if (!a_rows.empty()) {
        QelServerInfo autoRow = a_rows.first();
        autoRow.setName(s_autoName);
        if (!autoRow.address().isEmpty()) {
            a_rows.insert(0, std::move(autoRow));
            int autoPosition = _locationIndex(s_autoName);
            if (autoPosition >= 0)
                m_locations[autoPosition].setIndex(-1);
        }
    }
}

void QelQmlModelAutoServerList::_reset()
{
    QString name;
    if (m_current >= 0 && m_current < m_rows.size())
        name = m_rows.at(m_current).name();
    beginResetModel();
    if (m_source)
        _collectLocations(*m_source);
    else
        m_locations = {Location(s_autoName, -1)};
    _buildUpAutoList(m_rows);
    m_updater.setPending(name);
    m_updater.update();
    endResetModel();
}

void QelQmlModelAutoServerList::_rememberCurrent()
{
    if (m_current >= 0 && m_current < m_rows.size())
        m_updater.setPending(m_rows.at(m_current).name());
}

int QelQmlModelAutoServerList::_appendNewAutoServer(QelServerInfo &&a_row)
{
    QMetaObject::Connection begin = connect(
        &m_rows, &QAbstractItemModel::rowsAboutToBeInserted, this,
        [this](const QModelIndex &a_parent, int a_first, int a_last) { beginInsertRows(a_parent, a_first, a_last); });
    QMetaObject::Connection end =
        connect(&m_rows, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    int row = m_rows.append(std::move(a_row));
    disconnect(begin);
    disconnect(end);
    return row;
}

void QelQmlModelAutoServerList::_putAutoFirst()
{
    int row = _autoServerIndex(s_autoName);
    if (row < 0) {
        beginInsertRows(QModelIndex(), 0, 0);
        m_rows.insert(0, autoPlaceholder());
        endInsertRows();
    } else if (row > 0) {
        QelServerInfo copy = m_rows.at(row);
        beginMoveRows(QModelIndex(), row, row, QModelIndex(), 0);
        m_rows.remove(row);
        m_rows.insert(0, std::move(copy));
        endMoveRows();
    }
}

int QelQmlModelAutoServerList::_firstBetterThan(int a_ping) const
{
    if (!m_source)
        return -1;
    if (a_ping == -1) {
        /* any server beats an unmeasured Auto row */
        for (int row = 0; row < m_source->size(); row++)
            if (!_containsUserLocation(qAsConst(*m_source).at(row).name()))
                return row;
        return -1;
    }
    for (int row = m_source->firstRowBelow(0, a_ping); row >= 0; row = m_source->firstRowBelow(row + 1, a_ping))
        if (!_containsUserLocation(qAsConst(*m_source).at(row).name()))
            return row;
    return -1;
}

void QelQmlModelAutoServerList::_updateAutoServer(const QelServerInfo &, int, const Location &)
{
    if (m_rows.empty() || m_rows.at(0).name() != s_autoName) {
        beginInsertRows(QModelIndex(), 0, 0);
        m_rows.insert(0, autoPlaceholder());
        endInsertRows();
    }
    if (m_locations.isEmpty() || !(m_locations.first() == s_autoName))
        m_locations.prepend(Location(s_autoName, -1));

    int row = _firstBetterThan(m_rows.at(0).ping());
    if (row < 0)
        return;
    QelServerInfo best = qAsConst(*m_source).at(row);
    best.setName(s_autoName);
    m_rows.at(0) = std::move(best);
    m_locations.first().setIndex(0);
    emit dataChanged(index(0), index(0));
}

void QelQmlModelAutoServerList::_updateAutoServer(const QelServerInfo &a_excluded)
{
    int autoRow = -1;
    QelServerInfo *autoServer = _autoServerByName(s_autoName, &autoRow);
    if (!autoServer)
        return;
    *autoServer = autoPlaceholder();
    autoServer->setPing(9999);

    const int limit = 9999;
    for (int row = m_source->firstRowBelow(0, limit); row >= 0; row = m_source->firstRowBelow(row + 1, limit)) {
        const QelServerInfo &server = qAsConst(*m_source).at(row);
        if (_containsUserLocation(server.name()) || server.address() == a_excluded.address())
            continue;
        *autoServer = server;
        autoServer->setName(s_autoName);
        int autoPosition = _locationIndex(s_autoName);
        if (autoPosition >= 0)
            m_locations[autoPosition].setIndex(row);
        break;
    }
    if (autoServer->ping() == 9999)
        autoServer->setPing(-1);
    /* views would otherwise keep showing the removed server */
    emit dataChanged(index(autoRow), index(autoRow));
}

void QelQmlModelAutoServerList::_slotRowsAboutToBeInserted(const QModelIndex &, int, int) { _rememberCurrent(); }

void QelQmlModelAutoServerList::_slotRowsInserted(const QModelIndex &, int a_first, int a_last)
{
    for (int i = a_first; i <= a_last; i++) {
        _increaseLocationIndexes(i);
        QelServerInfo server = qAsConst(*m_source).at(i);
        if (_containsUserLocation(server.name()))
            continue;
        QString name = _serverLocation(server);
        int place = -1;
        Location *location = _locationByName(name, &place);
        /* an entry without a representative (-1) is filled like a new location,
       * as a rebuild over the same source would do */
        if (location && location->index() != -1 && location->index() < i)
            continue;

        server.setName(name);
        if (location && location->index() != -1) {
            int row = _autoServerIndex(name);
            if (row >= 0) {
                beginRemoveRows(QModelIndex(), row, row);
                m_rows.remove(row);
                endRemoveRows();
            }
        }
        _appendNewAutoServer(std::move(server));
        _putAutoFirst();
        if (location)
            location->setIndex(i);
        else
            m_locations.append(Location(name, i));
        _updateAutoServer(qAsConst(*m_source).at(i), i, m_locations.last());
        m_updater.update();
    }
}

void QelQmlModelAutoServerList::_slotRowsAboutToBeMoved(const QModelIndex &, int, int, const QModelIndex &, int)
{
    _rememberCurrent();
}

/* the sorted lists never move rows; a move from another source rebuilds */
void QelQmlModelAutoServerList::_slotRowsMoved(const QModelIndex &, int, int, const QModelIndex &, int) { _reset(); }

void QelQmlModelAutoServerList::_slotRowsAboutToRemoved(const QModelIndex &, int a_first, int a_last)
{
    for (int i = a_first; i <= a_last; i++) {
        const QelServerInfo server = qAsConst(*m_source).at(i);
        if (_containsUserLocation(server.name())) {
            _decreaseLocationIndexes(i);
            continue;
        }
        const QString name = _serverLocation(server);
        int place = -1;
        Location *location = _locationByName(name, &place);
        int row = -1;
        QelServerInfo *representative = _autoServerByName(name, &row);
        bool isRepresentative = representative && representative->address() == server.address();
        int autoRow = _autoServerIndex(s_autoName);
        bool wasAuto = autoRow >= 0 && m_rows.at(autoRow).address() == server.address();

        /* the first other server that may represent the location */
        int replacement = -1;
        if (isRepresentative) {
            int position = 0;
            for (const QelServerInfo &other : qAsConst(*m_source)) {
                if (other.address() != representative->address() && _serverLocation(other) == name &&
                    !_containsUserLocation(other.name())) {
                    replacement = position;
                    break;
                }
                position++;
            }
        }

        if (!isRepresentative) {
            _decreaseLocationIndexes(i);
            _rememberCurrent();
            if (wasAuto)
                _updateAutoServer(server);
        } else if (replacement < 0) {
            _rememberCurrent();
            _decreaseLocationIndexes(i);
            beginRemoveRows(QModelIndex(), row, row);
            m_rows.remove(row);
            if (place >= 0)
                m_locations.removeAt(place);
            endRemoveRows();
            if (m_userLocation.isEmpty() || wasAuto)
                _updateAutoServer(server);
        } else {
            QelServerInfo copy = qAsConst(*m_source).at(replacement);
            copy.setName(name);
            *representative = std::move(copy);
            if (location)
                location->setIndex(replacement);
            _decreaseLocationIndexes(i);
            emit dataChanged(index(row), index(row));
            if (m_userLocation.isEmpty() || wasAuto)
                _updateAutoServer(server);
            else
                _updateAutoServer(server, i, location ? *location : Location());
            _rememberCurrent();
        }
    }
}

void QelQmlModelAutoServerList::_slotRowsRemoved(const QModelIndex &, int, int) { m_updater.update(); }

void QelQmlModelAutoServerList::_slotModelReset() { _reset(); }

void QelQmlModelAutoServerList::_slotDataChanged(const QModelIndex &, const QModelIndex &, const QVector<int> &) {}

void QelQmlModelAutoServerList::_slotLayoutChanged() {}
