#ifndef QELQMLSERVERMANAGER_H
#define QELQMLSERVERMANAGER_H

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include "qelqmlmodelfullserverlist.h"
#include "qelserverinfo.h"

/* The user's marks on one server, kept by address. */
class CustomServerData
{
public:
    CustomServerData() = default;
    explicit CustomServerData(const QelServerInfo &a_server);
    explicit CustomServerData(const QJsonObject &a_object);
    explicit CustomServerData(const QString &a_text);
    CustomServerData(const CustomServerData &) = default;
    CustomServerData(CustomServerData &&) = default;
    CustomServerData &operator=(const CustomServerData &) = default;
    CustomServerData &operator=(CustomServerData &&) = default;
    CustomServerData &operator=(const QJsonObject &a_object);

    const QString &address() const { return m_address; }
    void setAddress(const QString &a_address) { m_address = a_address; }
    quint16 port() const { return m_port; }
    void setPort(quint16 a_port) { m_port = a_port; }
    bool favorite() const { return m_flags & Favorite; }
    void setFavorite(bool a_on) { setFlag(Favorite, a_on); }
    bool deleted() const { return m_flags & Deleted; }
    void setDeleted(bool a_on) { setFlag(Deleted, a_on); }
    bool custom() const { return m_flags & Custom; }
    void setCustom(bool a_on) { setFlag(Custom, a_on); }

    QJsonObject toJson() const;
    void fromJson(const QJsonObject &a_object);
    QString toString() const;
    void fromString(const QString &a_text);

private:
    enum Flag : quint8 {
        Favorite = 0x01, /* marked by the user */
        Deleted = 0x02, /* a service server the user removed */
        Custom = 0x04, /* added or edited by hand */
    };
    void setFlag(Flag a_flag, bool a_on) { m_flags = a_on ? quint8(m_flags | a_flag) : quint8(m_flags & ~a_flag); }

    QString m_address;
    quint16 m_port = 0;
    quint8 m_flags = 0;
};

class QelQmlServerManager;

/* Saves the manager's state once, a while after the last of a burst of edits. */
class ManageServersSaveDelay : public QTimer
{
    Q_OBJECT
public:
    explicit ManageServersSaveDelay(QelQmlServerManager &a_manager);
    ~ManageServersSaveDelay() override;
    /* saves now when a save is pending */
    void flush();

private:
    QelQmlServerManager &m_manager;
};

/* The managed lists, with the user's marks as extra roles. */
class ServerListModelBridge : public AbstractServerListModelBridge
{
public:
    QelSortedServerList *serverList() const override;
    QelQmlModelAutoServerList *autoServerList() const override;
    QVariant customData(const QModelIndex &a_index, int a_role, int a_autoCount, int a_sortedCount) const override;
    const QHash<int, QByteArray> &customRoleNames() const override;
};

/*
 * Takes the server list the VPN service reports into the client's lists. When
 * management is enabled it also keeps the user's own view of the servers
 * (favourites, removed service servers, servers added by hand) in the setting
 * "Servers", and exports it to or imports it from a JSON file.
 */
class QelQmlServerManager : public QObject
{
    Q_OBJECT
public:
    enum CustomFieldId {
        favorite = 384,
        deleted = 385,
        custom = 386,
    };
    Q_ENUM(CustomFieldId)

    static QelQmlServerManager *instance();
    ~QelQmlServerManager() override;

    bool enabled() const;
    void setEnabled(bool a_enabled);

    void importServers(const QelServerInfoList *a_servers);
    void save();
    void load();

    bool append(const QVariant &a_map);
    void remove(int a_row);
    bool replace(int a_row, const QVariant &a_map);
    void fave(int a_row);

    void saveTo(const QString &a_path) const;
    void loadFrom(const QString &a_path);

    const QelServerInfo &at(int a_row) const;
    int size() const;

    bool _isServerWithAlreadyExists(const QString &a_address) const;
    void _hardReset();
    void _toJson(QJsonArray &a_array) const;
    void _fromJson(const QJsonArray &a_array) const;

private:
    QelQmlServerManager();
    void startSaveDelay();
};

#endif // QELQMLSERVERMANAGER_H
