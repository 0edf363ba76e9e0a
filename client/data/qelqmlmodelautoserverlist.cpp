/*
 * Presents one row per server location plus an "Auto" row, all derived from a QelSortedServerList
 * source. m_locations holds each location name with the internal vector index of the source server
 * that represents it, and m_locationPlaces maps names to positions in it. m_rows is a private
 * sorted list of copies of those representatives renamed to their location, and m_rowIndexes maps
 * row names to their internal indexes. A reset rebuilds all of this from the source, while the
 * source's insert and remove signals update it row by row, with m_rows' own row signals forwarded
 * as this model's whenever m_forwardRows is set. The current row is remembered by name before a
 * change and restored through m_updater afterwards, and servers whose name contains the user's
 * location are left out throughout.
 */
#include "qelqmlmodelautoserverlist.h"

#include <QHash>

// The name of the first location entry and of the row that stands for the best server.
static const QString s_autoName = QStringLiteral("Auto");

void QelQmlModelAutoServerList::_CurrentUpdater::update()
{
    // With nothing pending the current row is left alone. The name is taken out before setCurrent,
    // and a name no row has gives -1.
    if (m_pending.isEmpty())
        return;
    QString name = m_pending;
    m_pending.clear();
    m_model->setCurrent(m_model->_autoServerIndex(name));
}

QelServerInfo QelQmlModelAutoServerList::autoPlaceholder()
{
    // The Auto row used before any server has been chosen for it.
    return QelServerInfo(QString(), s_autoName, QString(), 0);
}

// Defaults to the shared sorted server list.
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
    /* while m_forwardRows is set, a row that the rows list places is this model's own row */
    connect(&m_rows, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &a_parent, int a_first, int a_last) {
                // m_rows announces its own changes. Forwarding them only while the flag is set
                // lets paths such as _putAutoFirst announce their changes themselves without the
                // views hearing them twice.
                if (m_forwardRows)
                    beginInsertRows(a_parent, a_first, a_last);
            });
    connect(&m_rows, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_forwardRows)
            endInsertRows();
    });
    connect(&m_rows, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &a_parent, int a_first, int a_last) {
                if (m_forwardRows)
                    beginRemoveRows(a_parent, a_first, a_last);
            });
    connect(&m_rows, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (m_forwardRows)
            endRemoveRows();
    });
    // The first build runs before the source is connected, so it is not driven by source signals.
    _reset();
    _connectSignals();
}

QelQmlModelAutoServerList::~QelQmlModelAutoServerList() = default;

void QelQmlModelAutoServerList::_connectSignals()
{
    // Without a source the model keeps only what _reset built: the Auto entry and no rows.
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
    // This model's rows match m_rows row for row.
    return m_rows.data(m_rows.index(a_index.row(), a_index.column()), a_role);
}

void QelQmlModelAutoServerList::setCurrent(int a_row)
{
    // Stored as given, without a range check, and passed on to m_rows, which keeps its own current
    // position.
    m_current = a_row;
    m_rows.setCurrent(a_row);
}

void QelQmlModelAutoServerList::setLocation(const QString &a_location)
{
    // A different user location changes which servers are left out, so everything is rebuilt.
    if (a_location == m_userLocation)
        return;
    m_userLocation = a_location;
    _reset();
}

QList<QelQmlModelAutoServerList::Location> QelQmlModelAutoServerList::locations() const
{
    QList<Location> result;
    result.reserve(m_locations.size());
    for (const LocationEntry &location : m_locations)
        result.append(Location(location.name, _sourceRow(location.server)));
    return result;
}

QString QelQmlModelAutoServerList::_serverLocation(const QelServerInfo &a_server)
{
    return QelServerInfo::locationOfName(a_server.name());
}

bool QelQmlModelAutoServerList::_containsUserLocation(const QString &a_name) const
{
    // An empty user location leaves nothing out; otherwise the match is a case-sensitive substring
    // test, e.g. "DE" leaves out a server named "DE-1".
    return !m_userLocation.isEmpty() && a_name.contains(m_userLocation);
}

QelQmlModelAutoServerList::LocationEntry *QelQmlModelAutoServerList::_locationByName(const QString &a_name,
                                                                                     int *a_position)
{
    int position = _locationIndex(a_name);
    if (a_position)
        *a_position = position;
    // The returned pointer is valid only until m_locations is next inserted into or removed from.
    return position < 0 ? nullptr : &m_locations[position];
}

void QelQmlModelAutoServerList::_appendLocation(const QString &a_name, int a_server)
{
    // A duplicate name keeps its first position, so a name lookup always finds the earliest entry.
    if (!m_locationPlaces.contains(a_name))
        m_locationPlaces.insert(a_name, m_locations.size());
    m_locations.append(LocationEntry{a_name, a_server});
}

void QelQmlModelAutoServerList::_indexLocations()
{
    m_locationPlaces.clear();
    // Walking backwards means the lowest place wins for a duplicate name, matching
    // _appendLocation.
    for (int place = m_locations.size() - 1; place >= 0; place--)
        m_locationPlaces.insert(m_locations.at(place).name, place);
}

int QelQmlModelAutoServerList::_sourceRow(int a_server) const
{
    return a_server < 0 || !m_source ? -1 : m_source->rowOfInternalIndex(a_server);
}

int QelQmlModelAutoServerList::_autoServerIndex(const QString &a_name) const
{
    int row = -1;
    // Visits every internal index stored under the name and returns the smallest row they occupy;
    // an index no longer in m_rows gives a negative row and is skipped. Indexes at rows 4 and 2
    // give 2.
    for (auto it = m_rowIndexes.constFind(a_name); it != m_rowIndexes.cend() && it.key() == a_name; ++it) {
        int found = m_rows.rowOfInternalIndex(it.value());
        if (found >= 0 && (row < 0 || found < row))
            row = found;
    }
    return row;
}

void QelQmlModelAutoServerList::_indexRows()
{
    m_rowIndexes.clear();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        m_rowIndexes.insert(it->name(), it.internalIndex());
}

void QelQmlModelAutoServerList::_decreaseLocationIndexes(int a_position)
{
    // The first removal of a batch records the source's storage size, so _applyRemovals can tell
    // whether storage shrank. Each removal is stored as the removed server's index paired with the
    // index of the row before it, or -1 for row 0.
    if (m_removals.isEmpty())
        m_sourceSizeBeforeRemoval = m_source->internalSize();
    int before = a_position > 0 ? m_source->internalIndexAt(a_position - 1) : -1;
    m_removals.append(qMakePair(m_source->internalIndexAt(a_position), before));
}

/* after the source removed its rows: what pointed at a removed server points at the row
 * before it, and vector indexes above a removed one move down with the source's storage */
void QelQmlModelAutoServerList::_applyRemovals()
{
    if (m_removals.isEmpty())
        return;
    // If storage kept its size, the remaining servers keep their indexes and only redirection
    // applies. Otherwise, with indexes 3 and 7 removed, an entry at 9 moves to 7.
    const bool storageShrank = m_source->internalSize() < m_sourceSizeBeforeRemoval;
    for (LocationEntry &location : m_locations) {
        for (const QPair<int, int> &removal : qAsConst(m_removals))
            if (location.server == removal.first)
                location.server = removal.second;
        if (!storageShrank || location.server < 0)
            continue;
        int below = 0;
        for (const QPair<int, int> &removal : qAsConst(m_removals))
            if (removal.first < location.server)
                below++;
        location.server -= below;
    }
    m_removals.clear();
}

void QelQmlModelAutoServerList::_collectLocations(const QelSortedServerList &a_source)
{
    // The Auto entry is always at place 0 and has no representative.
    m_locations.clear();
    m_locationPlaces.clear();
    m_locationPlaces.reserve(a_source.size() + 1);
    m_locations.append(LocationEntry{s_autoName, -1});
    m_locationPlaces.insert(s_autoName, 0);
    /* a location named "Auto" gets an entry of its own behind the first one */
    bool autoLocationSeen = false;
    for (const QelServerInfo &server : a_source) {
        QString location = _serverLocation(server);
        // The first server whose location is named Auto adds a second entry. m_locationPlaces
        // still maps "Auto" to 0, so name lookups keep finding the first one.
        if (location == s_autoName) {
            if (!autoLocationSeen)
                m_locations.append(LocationEntry{location, -1});
            autoLocationSeen = true;
            continue;
        }
        // operator[] inserts the name if it is absent, and only that growth marks a new location.
        // With 3 names known and "X" new, the size becomes 4 and place becomes the next position
        // in m_locations.
        const int known = m_locationPlaces.size();
        int &place = m_locationPlaces[location];
        if (m_locationPlaces.size() == known)
            continue;
        place = m_locations.size();
        m_locations.append(LocationEntry{location, -1});
    }
}

/* A location is represented by its first server in the source, matched by the
 * same location rule the incremental updates use, so a rebuild and a series of
 * insertions over the same source give the same rows. */
void QelQmlModelAutoServerList::_buildUpAutoList(QelSortedServerList &a_rows)
{
    a_rows.clear();
    m_rowIndexes.clear();
    m_rowIndexes.reserve(m_locations.size() + 1);
    /* by the first place of each location name: its first server and that server's vector index */
    QVector<QelServerInfo> first(m_locations.size());
    QVector<int> firstIndex(m_locations.size(), -1);
    if (m_source) {
        for (auto it = m_source->cbegin(); it != m_source->cend(); ++it) {
            // A server left out by the user location never represents a location.
            if (_containsUserLocation(it->name()))
                continue;
            int place = _locationIndex(_serverLocation(*it));
            // The first matching server in source order represents each place.
            if (place >= 0 && firstIndex.at(place) < 0) {
                firstIndex[place] = it.internalIndex();
                first[place] = *it;
            }
        }
    }
    for (LocationEntry &location : m_locations) {
        int place = _locationIndex(location.name);
        if (place < 0 || firstIndex.at(place) < 0)
            continue;
        // The copy takes the location's name, so it can later be found by that name in
        // m_rowIndexes.
        QelServerInfo row = first.at(place);
        row.setName(location.name);
        m_rowIndexes.insert(location.name, a_rows.internalSize());
        a_rows.append(std::move(row));
        location.server = firstIndex.at(place);
    }
    // The Auto row copies the first row built and is inserted at row 0 only when that copy has an
    // address; the Auto entry then holds -1.
    if (!a_rows.empty()) {
        QelServerInfo autoRow = a_rows.first();
        autoRow.setName(s_autoName);
        if (!autoRow.address().isEmpty()) {
            m_rowIndexes.insert(s_autoName, a_rows.internalSize());
            a_rows.insert(0, std::move(autoRow));
            if (LocationEntry *autoLocation = _locationByName(s_autoName, nullptr))
                autoLocation->server = -1;
        }
    }
}

void QelQmlModelAutoServerList::_reset()
{
    // The current row is carried across the rebuild by name and looked up again afterwards.
    QString name;
    if (m_current >= 0 && m_current < m_rows.size())
        name = rows().at(m_current).name();
    beginResetModel();
    // Pending removal bookkeeping refers to the old indexes and is dropped.
    m_removals.clear();
    if (m_source)
        _collectLocations(*m_source);
    else {
        m_locations = {LocationEntry{s_autoName, -1}};
        _indexLocations();
    }
    _buildUpAutoList(m_rows);
    // If no rebuilt row has the remembered name, the current row becomes -1.
    m_updater.setPending(name);
    m_updater.update();
    endResetModel();
}

void QelQmlModelAutoServerList::_rememberCurrent()
{
    // Remembers the current row's name so m_updater can find it again after rows shift.
    if (m_current >= 0 && m_current < m_rows.size())
        m_updater.setPending(rows().at(m_current).name());
}

void QelQmlModelAutoServerList::_replaceRow(int a_row, const QelServerInfo &a_record)
{
    /* the rows keep their names, so the name hash stays as it is */
    m_rows.setServer(a_row, a_record);
}

int QelQmlModelAutoServerList::_appendNewAutoServer(QelServerInfo &&a_row)
{
    // The new record's internal index is taken as the storage size before the append, matching how
    // _buildUpAutoList records its rows.
    m_rowIndexes.insert(a_row.name(), m_rows.internalSize());
    m_forwardRows = true;
    int row = m_rows.append(std::move(a_row));
    m_forwardRows = false;
    return row;
}

void QelQmlModelAutoServerList::_putAutoFirst()
{
    int row = _autoServerIndex(s_autoName);
    if (row < 0) {
        beginInsertRows(QModelIndex(), 0, 0);
        m_rowIndexes.insert(s_autoName, m_rows.internalSize());
        m_rows.insert(0, autoPlaceholder());
        endInsertRows();
    } else if (row > 0) {
        /* as taking the row out and putting it back at 0 would leave the rows' current position */
        const bool currentFollows = m_rows.current() < row;
        beginMoveRows(QModelIndex(), row, row, QModelIndex(), 0);
        m_rows.move(row, 0);
        // The move would otherwise leave m_rows' current position off by one.
        if (currentFollows)
            m_rows._fixCurrent(0, QelSortedServerList::Insertion);
        endMoveRows();
    }
}

int QelQmlModelAutoServerList::_firstBetterThan(int a_ping) const
{
    if (!m_source)
        return -1;
    // A ping of -1 means unmeasured.
    if (a_ping == -1) {
        /* any server beats an unmeasured Auto row */
        for (int row = 0; row < m_source->size(); row++)
            if (!_containsUserLocation(qAsConst(*m_source).at(row).name()))
                return row;
        return -1;
    }
    // Walks the source rows that firstRowBelow reports for this ping, skipping servers left out by
    // the user location.
    for (int row = m_source->firstRowBelow(0, a_ping); row >= 0; row = m_source->firstRowBelow(row + 1, a_ping))
        if (!_containsUserLocation(qAsConst(*m_source).at(row).name()))
            return row;
    return -1;
}

void QelQmlModelAutoServerList::_updateAutoServer(const QelServerInfo &, int, const Location &)
{
    // Makes sure the Auto row is at row 0 and the Auto entry at place 0 before looking for a
    // better server.
    if (m_rows.empty() || rows().at(0).name() != s_autoName) {
        beginInsertRows(QModelIndex(), 0, 0);
        m_rowIndexes.insert(s_autoName, m_rows.internalSize());
        m_rows.insert(0, autoPlaceholder());
        endInsertRows();
    }
    if (m_locations.isEmpty() || m_locations.first().name != s_autoName) {
        m_locations.prepend(LocationEntry{s_autoName, -1});
        _indexLocations();
    }

    // The Auto row is replaced only when a better source server exists; otherwise it keeps its
    // server.
    int row = _firstBetterThan(rows().at(0).ping());
    if (row < 0)
        return;
    QelServerInfo best = qAsConst(*m_source).at(row);
    best.setName(s_autoName);
    _replaceRow(0, best);
    m_locations.first().server = m_source->internalIndexAt(0);
    emit dataChanged(index(0), index(0));
}

void QelQmlModelAutoServerList::_updateAutoServer(const QelServerInfo &a_excluded)
{
    int autoRow = _autoServerIndex(s_autoName);
    if (autoRow < 0)
        return;
    QelServerInfo autoServer = autoPlaceholder();
    // A ping of 9999 marks that no server was found. After the loop it becomes -1, which
    // _firstBetterThan treats as beaten by any server.
    autoServer.setPing(9999);

    const int limit = 9999;
    for (int row = m_source->firstRowBelow(0, limit); row >= 0; row = m_source->firstRowBelow(row + 1, limit)) {
        const QelServerInfo &server = qAsConst(*m_source).at(row);
        // Servers left out by the user location are skipped, as is the server being removed,
        // matched by address.
        if (_containsUserLocation(server.name()) || server.address() == a_excluded.address())
            continue;
        autoServer = server;
        autoServer.setName(s_autoName);
        if (LocationEntry *autoLocation = _locationByName(s_autoName, nullptr))
            autoLocation->server = m_source->internalIndexAt(row);
        break;
    }
    if (autoServer.ping() == 9999)
        autoServer.setPing(-1);
    _replaceRow(autoRow, autoServer);
    /* views would otherwise keep showing the removed server */
    emit dataChanged(index(autoRow), index(autoRow));
}

void QelQmlModelAutoServerList::_slotRowsAboutToBeInserted(const QModelIndex &, int, int) { _rememberCurrent(); }

void QelQmlModelAutoServerList::_slotRowsInserted(const QModelIndex &, int a_first, int a_last)
{
    for (int i = a_first; i <= a_last; i++) {
        // A copy, because it is renamed to its location below.
        QelServerInfo server = qAsConst(*m_source).at(i);
        if (_containsUserLocation(server.name()))
            continue;
        QString name = _serverLocation(server);
        LocationEntry *location = _locationByName(name, nullptr);
        /* an entry without a representative (-1) is filled like a new location,
         * as a rebuild over the same source would do */
        int position = location ? _sourceRow(location->server) : -1;
        // A representative at an earlier source row stays. With the representative at source row
        // 2, an insertion at row 5 is skipped, while an insertion at row 1 takes over.
        if (position != -1 && position < i)
            continue;

        const int sourceIndex = m_source->internalIndexAt(i);
        server.setName(name);
        int row = position != -1 ? _autoServerIndex(name) : -1;
        if (row >= 0) {
            /* announced as the removal of the row and its insertion at its new ping position;
             * the record keeps its place in the rows' storage */
            _replaceRow(row, server);
            m_forwardRows = true;
            // The update is announced through the forwarded m_rows signals.
            m_rows.update({row});
            m_forwardRows = false;
            m_rows._fixCurrent(row, QelSortedServerList::Removal);
        } else {
            _appendNewAutoServer(std::move(server));
        }
        // Every insertion puts the Auto row back at row 0.
        _putAutoFirst();
        if (location)
            location->server = sourceIndex;
        else
            _appendLocation(name, sourceIndex);
        // Refreshes the Auto row from the best source server; the extra arguments are not read.
        _updateAutoServer(qAsConst(*m_source).at(i), i, Location());
        // Restores the current row by the name remembered in _slotRowsAboutToBeInserted.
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
    // Runs before the source removes the rows, so source rows and internal indexes are still
    // valid.
    for (int i = a_first; i <= a_last; i++) {
        const QelServerInfo server = qAsConst(*m_source).at(i);
        if (_containsUserLocation(server.name())) {
            _decreaseLocationIndexes(i);
            continue;
        }
        const QString name = _serverLocation(server);
        int place = -1;
        LocationEntry *location = _locationByName(name, &place);
        int row = _autoServerIndex(name);
        // The row represents this server only if the addresses match.
        bool isRepresentative = row >= 0 && rows().at(row).address() == server.address();
        int autoRow = _autoServerIndex(s_autoName);
        bool wasAuto = autoRow >= 0 && rows().at(autoRow).address() == server.address();

        /* the first other server that may represent the location */
        int replacement = -1, replacementIndex = -1;
        if (isRepresentative) {
            int position = 0;
            // position counts source rows, so replacement is a row number while replacementIndex
            // is the internal index.
            for (auto it = m_source->cbegin(); it != m_source->cend(); ++it, position++) {
                if (it->address() != server.address() && _serverLocation(*it) == name &&
                    !_containsUserLocation(it->name())) {
                    replacement = position;
                    replacementIndex = it.internalIndex();
                    break;
                }
            }
        }

        // Not a representative: only the bookkeeping changes, and if it was the Auto row's server,
        // Auto is chosen again without it.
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
            if (place >= 0) {
                m_locations.removeAt(place);
                _indexLocations();
            }
            _indexRows();
            endRemoveRows();
            if (m_userLocation.isEmpty() || wasAuto)
                _updateAutoServer(server);
        } else {
            // The next server of the same location takes over the row under the location's name,
            // and the row stays where it is.
            QelServerInfo copy = qAsConst(*m_source).at(replacement);
            copy.setName(name);
            _replaceRow(row, copy);
            if (location)
                location->server = replacementIndex;
            _decreaseLocationIndexes(i);
            emit dataChanged(index(row), index(row));
            if (m_userLocation.isEmpty() || wasAuto)
                _updateAutoServer(server);
            else
                _updateAutoServer(server, i, Location());
            _rememberCurrent();
        }
    }
}

void QelQmlModelAutoServerList::_slotRowsRemoved(const QModelIndex &, int, int)
{
    // The source has now removed its rows, so stored indexes are corrected and the current row
    // restored.
    _applyRemovals();
    m_updater.update();
}

void QelQmlModelAutoServerList::_slotModelReset() { _reset(); }

// Data changes in the source are ignored; rows keep the values copied when they were built or
// inserted.
void QelQmlModelAutoServerList::_slotDataChanged(const QModelIndex &, const QModelIndex &, const QVector<int> &) {}

void QelQmlModelAutoServerList::_slotLayoutChanged() {}
