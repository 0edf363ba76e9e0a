#ifndef QELSERVERINFO_H
#define QELSERVERINFO_H

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

/*
 * One VPN server as a value. Copied freely between the lists, the service
 * commands and the models; two records are the same server when they share
 * the endpoint (address, IPv6 address and port), whatever they are called.
 */
class QelServerInfo
{
public:
    enum ConnectionQuality : qint16 {
        CQ_UNKNOWN = -1,
        CQ_NONE = 0,
        CQ_BEST = 1,
        CQ_GOOD = 2,
        CQ_MEDIUM = 3,
        CQ_POOR = 4,
        CQ_WORST = 5,
    };

    QelServerInfo();
    QelServerInfo(QString a_location, QString a_name, QString a_address, quint16 a_port);
    explicit QelServerInfo(const QJsonObject &a_object);
    QelServerInfo(const QelServerInfo &a_src);
    QelServerInfo(QelServerInfo &&a_src) noexcept;
    ~QelServerInfo() = default;

    QelServerInfo &operator=(const QelServerInfo &a_src);
    QelServerInfo &operator=(QelServerInfo &&a_src) noexcept;

    /* same endpoint: address, address6 and port */
    bool operator==(const QelServerInfo &a_other) const;
    bool operator!=(const QelServerInfo &a_other) const { return !(*this == a_other); }
    /* by ping as a signed number, so an unmeasured server (-1) comes first */
    bool operator<(const QelServerInfo &a_other) const;

    bool isAuto() const;
    bool isValid() const;
    bool isOnline() const;

    const QString &address() const { return m_address; }
    const QString &address6() const { return m_address6; }
    quint16 port() const { return m_port; }
    const QString &name() const { return m_name; }
    const QString &location() const { return m_location; }
    const QString &online() const { return m_online; }
    const QString &orderHash() const { return m_orderHash; }
    int ping() const { return m_ping; }
    ConnectionQuality connQuality() const { return m_connQuality; }

    void setAddress(const QString &a_value) { m_address = a_value; }
    void setAddress6(const QString &a_value) { m_address6 = a_value; }
    void setPort(const quint16 &a_value) { m_port = a_value; }
    void setName(const QString &a_value) { m_name = a_value; }
    void setLocation(const QString &a_value) { m_location = a_value; }
    void setOnline(const QString &a_value) { m_online = a_value; }
    void setOrderHash(const QString &a_value) { m_orderHash = a_value; }
    void setPing(int a_value) { m_ping = a_value; }
    void setConnQuality(const ConnectionQuality &a_value) { m_connQuality = a_value; }

    /* field of a role number (0, 256..262); only the low 16 bits of the role count */
    QVariant value(int a_role) const;

    static QJsonObject toJSON(const QelServerInfo &a_server);
    QJsonObject toJSON() const;
    static bool _isJsonValid(const QJsonObject &a_object);
    /* fills the record only when the object is valid; ping and quality are kept */
    static bool fromJSON(const QJsonObject &a_object, QelServerInfo &a_server);
    /* appends the valid records whose name holds a dot; stops at a non-object
   * element and returns false; else true when the vector is not empty */
    static bool fromJSON(const QJsonArray &a_array, QVector<QelServerInfo> &a_servers);

    /* automatic entries first, then measured ascending, then unmeasured */
    static void sortServerList(QList<QelServerInfo> &a_list);
    /* one entry per location, each a copy of its best server outside a_userLocation, plus "Auto" */
    static void addGeneralLocation(const QList<QelServerInfo> &a_servers, QList<QelServerInfo> &a_locations,
                                   QString a_userLocation);

    /* the part of a server name before its first dot (the whole name without a dot) */
    static QString locationOfName(const QString &a_name);

private:
    QString m_address;
    QString m_address6;
    quint16 m_port;
    QString m_name;
    QString m_location;
    QString m_online;
    QString m_orderHash;
    int m_ping;
    ConnectionQuality m_connQuality;
};

/* strings and numbers only: a vector may move records as raw memory when it grows */
Q_DECLARE_TYPEINFO(QelServerInfo, Q_MOVABLE_TYPE);

typedef QVector<QelServerInfo> QelServerInfoList;

Q_DECLARE_METATYPE(QelServerInfo)
Q_DECLARE_METATYPE(QelServerInfoList)

/* Object form of a record: names the roles and turns a record into a map. */
class QelServerType : public QObject, public QelServerInfo
{
    Q_OBJECT
public:
    enum FieldId : quint16 {
        name = 0,
        address = 256,
        address6 = 257,
        port = 258,
        location = 259,
        online = 260,
        ping = 261,
        connQuality = 262,
    };
    Q_ENUM(FieldId)

    QelServerType();
    explicit QelServerType(const QelServerInfo &a_server);
    QelServerType(QelServerType &&a_src);

    /* a QVariantMap of the eight role fields keyed by their names */
    QVariant asVariantMap() const;
};

#endif // QELSERVERINFO_H
