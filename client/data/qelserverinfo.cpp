/*
 * Holds one server's addresses, port, name, location, state string, ping and connection quality.
 * It converts a server to and from JSON with capitalised keys and orders server lists for display.
 * Parsing validates an object before touching the target, and ports are reduced to 16 bits.
 * addGeneralLocation turns a full server list into one entry per name prefix, each filled from the
 * first matching server outside the user's location, with the Auto entry in front. QelServerType
 * wraps a server as a QObject so its fields can be read by role or as a map named after the
 * FieldId enum.
 */
#include "qelserverinfo.h"

#include <QDebug>
#include <QMap>
#include <QMetaEnum>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <utility>

static const QString s_keyAddress = QStringLiteral("Address");
static const QString s_keyAddress6 = QStringLiteral("Address6");
static const QString s_keyPort = QStringLiteral("Port");
static const QString s_keyName = QStringLiteral("Name");
static const QString s_keyState = QStringLiteral("State");
static const QString s_keyLocation = QStringLiteral("Location");
static const QString s_keyOrderHash = QStringLiteral("OrderHash");
static const QString s_autoName = QStringLiteral("Auto");

// Runs at load time through Q_CONSTRUCTOR_FUNCTION, so both types can travel in QVariant and
// queued signals before any object is built.
static void s_registerMetaTypes()
{
    qRegisterMetaType<QelServerInfo>("QelServerInfo");
    qRegisterMetaType<QelServerInfoList>("QelServerInfoList");
}
Q_CONSTRUCTOR_FUNCTION(s_registerMetaTypes)

QelServerInfo::QelServerInfo()
    : m_port(0),
      m_ping(-1),
      m_connQuality(CQ_NONE)
{
}

// A server built from fields starts as CQ_UNKNOWN, unlike the default constructor's CQ_NONE. Both
// start with ping -1.
QelServerInfo::QelServerInfo(QString a_location, QString a_name, QString a_address, quint16 a_port)
    : m_address(std::move(a_address)),
      m_port(a_port),
      m_name(std::move(a_name)),
      m_location(std::move(a_location)),
      m_ping(-1),
      m_connQuality(CQ_UNKNOWN)
{
}

// Invalid JSON leaves the default values, including an empty address, so isValid() is false.
QelServerInfo::QelServerInfo(const QJsonObject &a_object)
    : QelServerInfo()
{
    fromJSON(a_object, *this);
}

QelServerInfo::QelServerInfo(const QelServerInfo &a_src) = default;

QelServerInfo::QelServerInfo(QelServerInfo &&a_src) noexcept
    : m_address(std::move(a_src.m_address)),
      m_address6(std::move(a_src.m_address6)),
      m_port(a_src.m_port),
      m_name(std::move(a_src.m_name)),
      m_location(std::move(a_src.m_location)),
      m_online(std::move(a_src.m_online)),
      m_orderHash(std::move(a_src.m_orderHash)),
      m_ping(a_src.m_ping),
      m_connQuality(a_src.m_connQuality)
{
}

QelServerInfo &QelServerInfo::operator=(const QelServerInfo &a_src) = default;

// Swaps the strings instead of moving them, so the source ends up holding this object's old
// strings rather than empty ones.
QelServerInfo &QelServerInfo::operator=(QelServerInfo &&a_src) noexcept
{
    m_address.swap(a_src.m_address);
    m_address6.swap(a_src.m_address6);
    m_name.swap(a_src.m_name);
    m_location.swap(a_src.m_location);
    m_online.swap(a_src.m_online);
    m_orderHash.swap(a_src.m_orderHash);
    m_port = a_src.m_port;
    m_ping = a_src.m_ping;
    m_connQuality = a_src.m_connQuality;
    return *this;
}

// Equality uses address, address6 and port only; name, state and ping are ignored.
bool QelServerInfo::operator==(const QelServerInfo &a_other) const
{
    return m_address == a_other.m_address && m_address6 == a_other.m_address6 && m_port == a_other.m_port;
}

// Orders by ping alone, so an unmeasured server (ping -1) sorts before every measured one.
bool QelServerInfo::operator<(const QelServerInfo &a_other) const { return m_ping < a_other.m_ping; }

bool QelServerInfo::isAuto() const { return m_name == s_autoName; }

bool QelServerInfo::isValid() const { return !m_address.isEmpty(); }

bool QelServerInfo::isOnline() const { return m_online == QLatin1String("available"); }

QVariant QelServerInfo::value(int a_role) const
{
    // Roles outside the listed FieldId values give an empty QVariant.
    switch (static_cast<quint16>(a_role)) {
    case QelServerType::name:
        return m_name;
    case QelServerType::address:
        return m_address;
    case QelServerType::address6:
        return m_address6;
    case QelServerType::port:
        return int(m_port);
    case QelServerType::location:
        return m_location;
    case QelServerType::online:
        return m_online;
    case QelServerType::ping:
        return m_ping;
    case QelServerType::connQuality:
        return int(m_connQuality);
    default:
        return QVariant();
    }
}

QJsonObject QelServerInfo::toJSON(const QelServerInfo &a_server)
{
    QJsonObject result;
    result.insert(s_keyAddress, a_server.m_address);
    result.insert(s_keyAddress6, a_server.m_address6);
    result.insert(s_keyPort, int(a_server.m_port));
    result.insert(s_keyName, a_server.m_name);
    result.insert(s_keyState, a_server.m_online);
    result.insert(s_keyLocation, a_server.m_location);
    result.insert(s_keyOrderHash, a_server.m_orderHash);
    return result;
}

QJsonObject QelServerInfo::toJSON() const { return toJSON(*this); }

// Requires Address or Address6, a Name and a numeric Port. Location, State and OrderHash may be
// missing and then read as empty strings.
bool QelServerInfo::_isJsonValid(const QJsonObject &a_object)
{
    if (!a_object.contains(s_keyAddress) && !a_object.contains(s_keyAddress6))
        return false;
    if (!a_object.contains(s_keyName))
        return false;
    if (!a_object.contains(s_keyPort))
        return false;
    return a_object.value(s_keyPort).isDouble();
}

/* An integral number keeps its low 16 bits; anything else reads as 0. */
static quint16 s_portFromJson(const QJsonValue &a_value)
{
    double number = a_value.toDouble();
    // The magnitude bound keeps the cast to qint64 defined. E.g. 443 stays 443, 65537 becomes 1,
    // -1 becomes 65535 and 80.5 becomes 0.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return 0;
    return static_cast<quint16>(static_cast<qint64>(number) & 0xFFFF);
}

bool QelServerInfo::fromJSON(const QJsonObject &a_object, QelServerInfo &a_server)
{
    // A failed check leaves a_server untouched.
    if (!_isJsonValid(a_object)) {
        qWarning() << "Invalid json object";
        return false;
    }
    a_server.m_orderHash = a_object.value(s_keyOrderHash).toString();
    a_server.m_address = a_object.value(s_keyAddress).toString();
    a_server.m_address6 = a_object.value(s_keyAddress6).toString();
    a_server.m_port = s_portFromJson(a_object.value(s_keyPort));
    a_server.m_name = a_object.value(s_keyName).toString();
    a_server.m_online = a_object.value(s_keyState).toString();
    // The Auto entry's Location is ignored and replaced with UNKNOWN.
    if (a_server.isAuto())
        a_server.m_location = QStringLiteral("UNKNOWN");
    else
        a_server.m_location = a_object.value(s_keyLocation).toString();
    return true;
}

// Appends to a_servers rather than replacing it, and keeps only valid objects whose name holds a
// dot. A non-object item stops parsing with false but keeps the servers already appended. The
// result is true whenever a_servers ends non-empty, counting entries it held before.
bool QelServerInfo::fromJSON(const QJsonArray &a_array, QVector<QelServerInfo> &a_servers)
{
    a_servers.reserve(a_servers.size() + a_array.size());
    for (const QJsonValue &item : a_array) {
        if (!item.isObject()) {
            qCritical() << "Error parse QJsonValue to QJsonObject";
            return false;
        }
        QelServerInfo server;
        if (fromJSON(item.toObject(), server) && server.m_name.contains(QLatin1Char('.')))
            a_servers.append(std::move(server));
    }
    return !a_servers.isEmpty();
}

QString QelServerInfo::locationOfName(const QString &a_name)
{
    // E.g. de.fra.1 gives de, and a name without a dot, such as Auto, is its own location.
    int dot = a_name.indexOf(QLatin1Char('.'));
    return dot < 0 ? a_name : a_name.left(dot);
}

// E.g. pings X -1, Y 20, Z 5 and an Auto at 30 sort to X, Z, Y, Auto. The split then gives Auto,
// Z, Y, X: Auto entries are prepended, so they land in front in reverse order, and unmeasured ones
// go to the back.
void QelServerInfo::sortServerList(QList<QelServerInfo> &a_list)
{
    std::sort(a_list.begin(), a_list.end());
    QList<QelServerInfo> head, tail;
    for (const QelServerInfo &server : qAsConst(a_list)) {
        if (server.isAuto())
            head.prepend(server);
        else if (server.m_ping == -1)
            tail.append(server);
        else
            head.append(server);
    }
    a_list = head + tail;
}

/* the first server, in the given order, that lies outside the user's location and passes a_match */
template <typename Match>
static const QelServerInfo *s_firstOutside(const QList<QelServerInfo> &a_servers, const QString &a_userLocation,
                                           Match a_match)
{
    // Returns a pointer into a_servers, valid only while that list is unchanged.
    for (const QelServerInfo &server : a_servers)
        if (server.location() != a_userLocation && a_match(server))
            return &server;
    return nullptr;
}

void QelServerInfo::addGeneralLocation(const QList<QelServerInfo> &a_servers, QList<QelServerInfo> &a_locations,
                                       QString a_userLocation)
{
    // With no entries given, placeholders are made: Auto first, then each name prefix once in
    // first-seen order. E.g. de.1, nl.1, de.2 give Auto, de, nl.
    if (a_locations.isEmpty()) {
        QStringList names{s_autoName};
        QSet<QString> seen{s_autoName};
        for (const QelServerInfo &server : a_servers) {
            QString loc = locationOfName(server.m_name);
            if (!seen.contains(loc)) {
                seen.insert(loc);
                names.append(loc);
            }
        }
        for (const QString &loc : qAsConst(names)) {
            QelServerInfo entry;
            entry.m_name = loc;
            a_locations.append(entry);
        }
    }

    // Each entry copies every field of the first server with its prefix whose location differs
    // from a_userLocation, then gets its prefix name back. A placeholder with no such server keeps
    // ping -1 and so sorts to the back.
    for (QelServerInfo &entry : a_locations) {
        const QString loc = entry.m_name;
        const QelServerInfo *best = s_firstOutside(
            a_servers, a_userLocation, [&loc](const QelServerInfo &s) { return locationOfName(s.name()) == loc; });
        if (best) {
            entry = *best;
            entry.m_name = loc;
        }
    }

    sortServerList(a_locations);

    // Only the first Auto entry is filled, from the first server outside the user's location
    // whatever its prefix. The loop stops there even when no such server is found.
    for (QelServerInfo &entry : a_locations) {
        if (!entry.isAuto())
            continue;
        const QelServerInfo *best =
            s_firstOutside(a_servers, a_userLocation, [](const QelServerInfo &) { return true; });
        if (best) {
            entry = *best;
            entry.m_name = s_autoName;
        }
        break;
    }
}

QelServerType::QelServerType()
    : QObject(nullptr),
      QelServerInfo()
{
}

QelServerType::QelServerType(const QelServerInfo &a_server)
    : QObject(nullptr),
      QelServerInfo(a_server)
{
}

// Only the server fields move; the QObject part starts fresh with no parent.
QelServerType::QelServerType(QelServerType &&a_src)
    : QObject(nullptr),
      QelServerInfo(std::move(static_cast<QelServerInfo &>(a_src)))
{
}

QVariant QelServerType::asVariantMap() const
{
    // Built once from the FieldId enum: each value maps to its key name, and those names become
    // the keys of the returned map.
    static const QMap<quint16, QString> s_fieldNames = [] {
        QMap<quint16, QString> names;
        QMetaEnum fields = QMetaEnum::fromType<FieldId>();
        for (int i = 0; i < fields.keyCount(); i++)
            names.insert(static_cast<quint16>(fields.value(i)), QString::fromLatin1(fields.key(i)));
        return names;
    }();

    QVariantMap result;
    for (auto it = s_fieldNames.cbegin(); it != s_fieldNames.cend(); ++it)
        result.insert(it.value(), value(it.key()));
    return QVariant(result);
}
