#ifndef QELQMLMODELAUTOSERVERLIST_H
#define QELQMLMODELAUTOSERVERLIST_H

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPair>
#include <QVector>

#include "qelsortedserverlist.h"

/*
 * One row per location with the best server of that location (named after the
 * location), and above them the "Auto" row with the best server of all. Servers
 * whose names contain the user's own location are never chosen. Follows its
 * source synchronously, inside the source's notifications.
 */
class QelQmlModelAutoServerList : public QAbstractListModel
{
    Q_OBJECT

public:
    class Location
    {
    public:
        Location(const QString &a_name = QString(), int a_index = -1)
            : m_name(a_name),
              m_index(a_index)
        {
        }
        Location(const Location &) = default;
        Location(Location &&a_src) noexcept
            : m_name(std::move(a_src.m_name)),
              m_index(a_src.m_index)
        {
            a_src.m_index = -1;
        }
        Location &operator=(const Location &) = default;
        Location &operator=(Location &&a_src) noexcept
        {
            m_name = std::move(a_src.m_name);
            m_index = a_src.m_index;
            a_src.m_index = -1;
            return *this;
        }
        Location &operator=(const QString &a_name)
        {
            m_name = a_name;
            m_index = -1;
            return *this;
        }

        const QString &name() const { return m_name; }
        void setName(const QString &a_name) { m_name = a_name; }
        int index() const { return m_index; }
        void setIndex(int a_index) { m_index = a_index; }
        operator const QString &() const { return m_name; }
        operator int() const { return m_index; }

        bool operator==(const QString &a_name) const { return m_name == a_name; }
        bool operator==(const Location &a_o) const { return m_index == a_o.m_index; }
        bool operator!=(const Location &a_o) const { return m_index != a_o.m_index; }
        bool operator<(const Location &a_o) const { return m_index < a_o.m_index; }
        bool operator<=(const Location &a_o) const { return m_index <= a_o.m_index; }
        bool operator>(const Location &a_o) const { return m_index > a_o.m_index; }
        bool operator>=(const Location &a_o) const { return m_index >= a_o.m_index; }

    private:
        QString m_name;
        int m_index;
    };

    /* keeps the selected row by name across a change */
    class _CurrentUpdater
    {
    public:
        explicit _CurrentUpdater(QelQmlModelAutoServerList *a_model)
            : m_model(a_model)
        {
        }
        ~_CurrentUpdater() { update(); }
        _CurrentUpdater(const _CurrentUpdater &) = delete;
        _CurrentUpdater &operator=(const _CurrentUpdater &) = delete;
        void setPending(const QString &a_name) { m_pending = a_name; }
        const QString &pending() const { return m_pending; }
        void update();

    private:
        QString m_pending;
        QelQmlModelAutoServerList *m_model;
    };

    QelQmlModelAutoServerList();
    explicit QelQmlModelAutoServerList(QelSortedServerList *a_source);
    ~QelQmlModelAutoServerList() override;

    int rowCount(const QModelIndex &a_parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &a_index, int a_role = Qt::DisplayRole) const override;

    int indexOf(const QelServerInfo &a_server) const { return m_rows.indexOf(a_server); }
    int indexOfName(const QString &a_name) const { return _autoServerIndex(a_name); }
    int indexOfAddress(const QString &a_address) const { return m_rows.indexOfAddress(a_address); }

    int current() const { return m_current; }
    void setCurrent(int a_row);
    QelSortedServerList::SortIndexData sortIndexData() const { return m_rows.sortIndexData(); }
    void setLocation(const QString &a_location);
    const QString &location() const { return m_userLocation; }

    /* read access for the joined list */
    const QelSortedServerList &rows() const { return m_rows; }
    QelSortedServerList *source() const { return m_source; }
    /* every location seen in the source, "Auto" first, with its representative's source row */
    QList<Location> locations() const;

    static QelServerInfo autoPlaceholder();

private slots:
    void _slotRowsAboutToBeInserted(const QModelIndex &a_parent, int a_first, int a_last);
    void _slotRowsInserted(const QModelIndex &a_parent, int a_first, int a_last);
    void _slotRowsAboutToBeMoved(const QModelIndex &a_parent, int a_first, int a_last, const QModelIndex &a_dest,
                                 int a_row);
    void _slotRowsMoved(const QModelIndex &a_parent, int a_first, int a_last, const QModelIndex &a_dest, int a_row);
    void _slotRowsAboutToRemoved(const QModelIndex &a_parent, int a_first, int a_last);
    void _slotRowsRemoved(const QModelIndex &a_parent, int a_first, int a_last);
    void _slotModelReset();
    void _slotDataChanged(const QModelIndex &a_topLeft, const QModelIndex &a_bottomRight, const QVector<int> &a_roles);
    void _slotLayoutChanged();

private:
    /*
     * A location as the model keeps it: its representative is named by the source's vector
     * index, which stays with the server while rows come and go around it, so an insertion
     * into the source renumbers nothing here. Its source row is looked up when needed.
     */
    struct LocationEntry {
        QString name;
        int server; /* vector index in the source, -1 when none */
    };

    static QString _serverLocation(const QelServerInfo &a_server);
    bool _containsUserLocation(const QString &a_name) const;
    LocationEntry *_locationByName(const QString &a_name, int *a_position);
    int _locationIndex(const QString &a_name) const { return m_locationPlaces.value(a_name, -1); }
    void _appendLocation(const QString &a_name, int a_server);
    void _indexLocations();
    int _sourceRow(int a_server) const;
    /* first row with that name, through the name hash of the rows */
    int _autoServerIndex(const QString &a_name) const;
    void _indexRows();
    /* the source row a_position is about to go: what pointed at it will point at the row before */
    void _decreaseLocationIndexes(int a_position);
    void _applyRemovals();
    void _collectLocations(const QelSortedServerList &a_source);
    void _buildUpAutoList(QelSortedServerList &a_rows);
    void _reset();
    int _appendNewAutoServer(QelServerInfo &&a_row);
    void _putAutoFirst();
    void _updateAutoServer(const QelServerInfo &a_server, int a_position, const Location &a_location);
    void _updateAutoServer(const QelServerInfo &a_excluded);
    void _connectSignals();
    void _rememberCurrent();
    void _replaceRow(int a_row, const QelServerInfo &a_record);
    /* first source row at or after a_from, outside the user location, that beats a_ping */
    int _firstBetterThan(int a_ping) const;

    QelSortedServerList *m_source;
    QelSortedServerList m_rows;
    QString m_userLocation;
    QVector<LocationEntry> m_locations;
    QHash<QString, int> m_locationPlaces; /* name -> first place in m_locations */
    QMultiHash<QString, int> m_rowIndexes; /* row name -> vector index in m_rows */
    /* source removals under way: (vector index, vector index of the row before it or -1) */
    QVector<QPair<int, int>> m_removals;
    int m_sourceSizeBeforeRemoval = 0;
    bool m_forwardRows = false; /* m_rows' inserts and removals are this model's own */
    int m_current;
    _CurrentUpdater m_updater;
};

#endif // QELQMLMODELAUTOSERVERLIST_H
