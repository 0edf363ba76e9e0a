/*
 * Declares a list model of servers that keeps a copy of the current server beside its rows. Rows
 * come in through the two addServer overloads, the current server is picked by record pointer,
 * name or row, and the standard model overrides let views read, edit, insert and remove rows
 * directly.
 */
#ifndef QELSERVERSDATA_H
#define QELSERVERSDATA_H

#include <QAbstractListModel>
#include <QList>
#include <QMap>

#include "qellocationinfo.h"
#include "qelserverinfo.h"

// Makes a const pointer to a server record known to Qt's meta-type system, so such a pointer can
// be stored in a QVariant.
Q_DECLARE_METATYPE(const QelServerInfo *)

/*
 * The servers a graphical chooser shows, with one current server. A choice made by
 * the user and one reported by the service are told apart by their signals. Rows,
 * names or records that the model does not hold change nothing.
 */
class QelServersData : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit QelServersData(QObject *parent = nullptr);
    static QelServersData *instance();

    void addServer(const QelServerInfo &server);
    void addServer(const QString &location, const QString &name, const QString &address, quint16 port);

    // Returns a reference to the model's own copy, which is valid only while the model lives and
    // changes whenever the current server is replaced.
    const QelServerInfo &currentServer() const { return m_currentServer; }
    QString currentServerName() const { return m_currentServer.name(); }
    QString currentServerAdress() const { return m_currentServer.address(); }
    bool currentServerIsAuto() const { return m_currentServer.isAuto(); }

    // Counts the rows in m_servers only, not the entries of the two source lists.
    int serversCount() const { return m_servers.size(); }
    void clearServerList();
    void packServerList();
    QModelIndex indexOf(QVariant value, int role) const;
    static QString findInCountriesMap(const QString &text);
    const QelLocationInfo &locationInfo() const { return m_locationInfo; }
    void loadDatas() {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QMap<int, QVariant> itemData(const QModelIndex &index) const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    static const QMap<QString, QString> &m_countryMap;

public slots:
    void setCurrentServer(const QelServerInfo *a_server);
    void setCurrentServer(QString a_serverName);
    void setCurrentServer(int a_serverIndex);
    void setCurrentServerNotSignal(int a_serverIndex);
    void setCurrentServerFromService(const QelServerInfo *a_server);
    void saveDatas() const {}

signals:
    void currentServerNameChanged(QString serverName);
    void currentServerNameChangedNotRequestChangingServer(QString serverName);
    void serverAdded(QelServerInfo dsi);
    void serversCleared();

private:
    bool _setCurrentServerByIndex(int row);
    int lastRowEqualTo(const QelServerInfo &server) const;
    // Accepts 0 to size minus 1: with three servers, rows -1 and 3 are rejected.
    bool isRow(int row) const { return row >= 0 && row < m_servers.size(); }

    // Held by value rather than as a row, so the current server's fields stay readable whatever
    // later happens to m_servers.
    QelServerInfo m_currentServer;
    QList<QelServerInfo> m_servers;
    QList<QelServerInfo> m_firstSource;
    QList<QelServerInfo> m_secondSource;
    QelLocationInfo m_locationInfo;
};

#endif // QELSERVERSDATA_H
