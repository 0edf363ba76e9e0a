/*
 * Keeps the managed server lists and the user's per-address marks (favourite, removed, added by
 * hand) in file-level statics that exist only between setEnabled(true) and setEnabled(false).
 * append, remove, replace and fave change the sorted list and the marks map together. They then
 * restart a ten-second single-shot timer whose timeout calls save, which writes both to the
 * setting "Servers" as one JSON array. ServerListModelBridge hands these lists to the joined QML
 * model and answers the extra mark roles for its sorted rows. importServers feeds service lists
 * into the managed lists when enabled, and otherwise straight into the joined model's own sorted
 * list.
 */
#include "qelqmlservermanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QMetaEnum>
#include <QSaveFile>

#include "qeldatalocal.h"

static const QString SETTING_SERVERS = QStringLiteral("Servers");

// The statics below are created together when this turns true and freed together when it turns
// false.
static bool s_enabled = false;
static QelSortedServerList *s_servers = nullptr;
static QelQmlModelAutoServerList *s_autoServers = nullptr;
static ServerListModelBridge *s_serverListBridge = nullptr;
// Marks keyed by server address. A key can outlive its row: a removed service server keeps its
// entry with the deleted flag, so later imports skip it.
static QMap<QString, CustomServerData> *s_customServers = nullptr;
static ManageServersSaveDelay *s_saveDelay = nullptr;

// Lowercase keys of one mark record. The server's own JSON uses capitalised keys, so the record
// nests under custom without clashing.
static const QString s_keyAddress = QStringLiteral("address");
static const QString s_keyPort = QStringLiteral("port");
static const QString s_keyFavorite = QStringLiteral("favorite");
static const QString s_keyDeleted = QStringLiteral("deleted");
static const QString s_keyCustom = QStringLiteral("custom");

/* ---------- CustomServerData ---------- */

CustomServerData::CustomServerData(const QelServerInfo &a_server)
    : m_address(a_server.address()),
      m_port(a_server.port())
{
}

CustomServerData::CustomServerData(const QJsonObject &a_object) { fromJson(a_object); }

CustomServerData::CustomServerData(const QString &a_text) { fromString(a_text); }

CustomServerData &CustomServerData::operator=(const QJsonObject &a_object)
{
    fromJson(a_object);
    return *this;
}

QJsonObject CustomServerData::toJson() const
{
    return QJsonObject{
        {s_keyAddress, m_address}, {s_keyPort, int(m_port)}, {s_keyFavorite, favorite()},
        {s_keyDeleted, deleted()}, {s_keyCustom, custom()},
    };
}

// Flags are cleared first, so a reused object keeps no mark the JSON lacks. A missing or
// non-numeric port reads as 0, and a value above 65535 keeps only its low 16 bits through the
// quint16 cast.
void CustomServerData::fromJson(const QJsonObject &a_object)
{
    m_address = a_object.value(s_keyAddress).toString();
    m_port = quint16(a_object.value(s_keyPort).toInt(0));
    m_flags = 0;
    setFavorite(a_object.value(s_keyFavorite).toBool(false));
    setDeleted(a_object.value(s_keyDeleted).toBool(false));
    setCustom(a_object.value(s_keyCustom).toBool(false));
}

QString CustomServerData::toString() const
{
    /* UTF-8 both ways, so an address outside ASCII survives a round trip */
    return QString::fromUtf8(QJsonDocument(toJson()).toJson());
}

// Text that is not a JSON object parses to an empty object, so every field falls back to its
// default.
void CustomServerData::fromString(const QString &a_text)
{
    fromJson(QJsonDocument::fromJson(a_text.toUtf8()).object());
}

/* ---------- ManageServersSaveDelay ---------- */

ManageServersSaveDelay::ManageServersSaveDelay(QelQmlServerManager &a_manager)
    : QTimer(nullptr),
      m_manager(a_manager)
{
    // Single shot: each start() while it is running restarts the ten seconds, so a burst of edits
    // ends in one save ten seconds after the last edit.
    setSingleShot(true);
    setInterval(10000);
    connect(
        this, &QTimer::timeout, this, [this] { m_manager.save(); }, Qt::DirectConnection);
    /* an edit made in the last seconds before the program ends is not lost */
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ManageServersSaveDelay::flush);
}

ManageServersSaveDelay::~ManageServersSaveDelay() = default;

// Only a running timer means an unsaved edit. Stopping first keeps the timeout from saving a
// second time.
void ManageServersSaveDelay::flush()
{
    if (!isActive())
        return;
    stop();
    m_manager.save();
}

/* ---------- ServerListModelBridge ---------- */

QelSortedServerList *ServerListModelBridge::serverList() const { return s_servers; }

QelQmlModelAutoServerList *ServerListModelBridge::autoServerList() const { return s_autoServers; }

const QHash<int, QByteArray> &ServerListModelBridge::customRoleNames() const
{
    // Built once from the CustomFieldId enum, giving roles 384, 385 and 386 named after the enum
    // keys favorite, deleted and custom.
    static const QHash<int, QByteArray> s_roles = [] {
        QHash<int, QByteArray> roles;
        QMetaEnum fields = QMetaEnum::fromType<QelQmlServerManager::CustomFieldId>();
        for (int i = 0; i < fields.keyCount(); i++)
            roles.insert(fields.value(i), QByteArray(fields.key(i)));
        return roles;
    }();
    return s_roles;
}

// The joined model puts a_autoCount auto rows before the sorted rows, so only rows in
// [a_autoCount, a_autoCount + a_sortedCount) carry marks. E.g. with 3 auto and 5 sorted rows, row
// 4 reads sorted row 1, while rows 0 to 2 and row 8 give an empty QVariant.
QVariant ServerListModelBridge::customData(const QModelIndex &a_index, int a_role, int a_autoCount,
                                           int a_sortedCount) const
{
    const int row = a_index.row();
    if (!s_servers || !s_customServers || row < a_autoCount || row >= a_autoCount + a_sortedCount)
        return QVariant();
    const QelServerInfo &server = s_servers->at(row - a_autoCount);
    // A server with no entry in the marks map also answers an empty QVariant rather than false.
    auto found = s_customServers->constFind(server.address());
    if (found == s_customServers->constEnd() || found->address() != server.address())
        return QVariant();
    switch (a_role) {
    case QelQmlServerManager::favorite:
        return found->favorite();
    case QelQmlServerManager::deleted:
        return found->deleted();
    case QelQmlServerManager::custom:
        return found->custom();
    default:
        return QVariant();
    }
}

/* ---------- QelQmlServerManager ---------- */

static void s_parseServerData(const QVariant &a_map, QelServerInfo &a_server, CustomServerData &a_entry)
{
    // Only keys present in the map are applied, so a partial map from QML changes just those
    // fields. Address and port go into both the server and its mark record, while favorite goes
    // only into the record.
    const QVariantMap map = a_map.toMap();
    if (map.contains("name"))
        a_server.setName(map.value("name").toString());
    if (map.contains("location"))
        a_server.setLocation(map.value("location").toString());
    if (map.contains("address")) {
        a_server.setAddress(map.value("address").toString());
        a_entry.setAddress(a_server.address());
    }
    if (map.contains("port")) {
        a_server.setPort(quint16(map.value("port").toInt()));
        a_entry.setPort(a_server.port());
    }
    if (map.contains("favorite"))
        a_entry.setFavorite(map.value("favorite").toBool());
}

QelQmlServerManager::QelQmlServerManager()
    : QObject(nullptr)
{
}

QelQmlServerManager::~QelQmlServerManager() = default;

QelQmlServerManager *QelQmlServerManager::instance()
{
    // Function-local static: one manager for the process, built on the first call.
    static QelQmlServerManager s_instance;
    return &s_instance;
}

bool QelQmlServerManager::enabled() const { return s_enabled; }

void QelQmlServerManager::setEnabled(bool a_enabled)
{
    // A repeated call does nothing, so the lists are never built twice or freed twice.
    if (a_enabled == s_enabled)
        return;
    if (a_enabled) {
        // s_enabled is set before load(), because load() returns at once while it is false.
        s_enabled = true;
        s_servers = new QelSortedServerList;
        s_autoServers = new QelQmlModelAutoServerList(s_servers);
        s_serverListBridge = new ServerListModelBridge;
        s_customServers = new QMap<QString, CustomServerData>;
        s_saveDelay = new ManageServersSaveDelay(*this);
        load();
        // The joined model switches bridges only after load(), so it first sees the managed lists
        // already filled from the setting.
        QelQmlModelFullServerList::instance()->setBridge(s_serverListBridge);
        return;
    }

    /* the joined list leaves the managed lists before they go, and a pending
   * save is written while they still exist */
    if (s_serverListBridge) {
        // If the joined model holds this bridge, it is swapped for the default one; otherwise the
        // bridge is deleted here.
        QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
        if (full->bridge() == s_serverListBridge)
            full->setBridge(AbstractServerListModelBridge::getDefaultBridge());
        else
            delete s_serverListBridge;
    }
    s_serverListBridge = nullptr;
    // flush() runs while s_enabled is still true, since save() returns early once it is false. The
    // timer is then deleted before the lists its save would read.
    s_saveDelay->flush();
    s_enabled = false;
    delete s_saveDelay;
    delete s_autoServers;
    delete s_servers;
    delete s_customServers;
    s_saveDelay = nullptr;
    s_autoServers = nullptr;
    s_servers = nullptr;
    s_customServers = nullptr;
}

void QelQmlServerManager::startSaveDelay()
{
    if (s_saveDelay)
        s_saveDelay->start();
}

void QelQmlServerManager::importServers(const QelServerInfoList *a_servers)
{
    if (!a_servers) {
        qWarning() << "QelQmlServerManager::importServers : no server list";
        return;
    }

    // When enabled, a server whose address already has a mark is skipped, and this includes a
    // service server the user removed, so the user's removals and edits survive each new service
    // list. No save is scheduled here.
    if (s_enabled) {
        for (const QelServerInfo &server : *a_servers) {
            if (s_customServers->contains(server.address()))
                continue;
            s_servers->append(server);
            s_customServers->insert(server.address(), CustomServerData(server));
        }
        return;
    }

    // When disabled, the joined model's sorted list is rebuilt from scratch and the current
    // selection is kept by name.
    QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
    QelSortedServerList *sorted = full->bridge()->serverList();
    const QString currentName = full->currentServer().name();

    sorted->clear();
    sorted->reserve(a_servers->size());
    for (const QelServerInfo &server : *a_servers) {
        QelServerInfo copy = server;
        qDebug() << "QelQmlServerManager::importServers :"
                 << "\n"
                 << " name: " << copy.name() << " location: " << copy.location() << " address: " << copy.address()
                 << ":" << copy.port() << " state: " << copy.online() << " ping: " << copy.ping();
        // A server without a measured ping is shown as of unknown quality.
        if (copy.ping() == -1)
            copy.setConnQuality(QelServerInfo::CQ_UNKNOWN);
        sorted->append(std::move(copy));
    }
    full->refresh();

    // If the current name is no longer listed, the first row becomes current. With no current name
    // the selection is left alone.
    if (!currentName.isEmpty()) {
        QelQmlModelFullServerList::Index found = full->indexOfName(currentName);
        full->setCurrent(found.value() >= 0 ? found.value() : 0);
    }
}

void QelQmlServerManager::save()
{
    if (!s_enabled)
        return;
    // Writes the whole state at once, rows and marks alike, as one JSON array.
    QJsonArray array;
    _toJson(array);
    QelDataLocal::saveSetting(SETTING_SERVERS, QVariant(array));
}

void QelQmlServerManager::load()
{
    if (!s_enabled)
        return;
    // The setting may come back as a JSON array or as a plain variant list. Any other value, a
    // missing setting included, reads as an empty array and so leaves both lists empty.
    const QVariant stored = QelDataLocal::getSetting(SETTING_SERVERS);
    QJsonArray array;
    if (stored.userType() == QMetaType::QJsonArray)
        array = stored.toJsonArray();
    else if (stored.userType() == QMetaType::QVariantList)
        array = QJsonArray::fromVariantList(stored.toList());
    _fromJson(array);
}

bool QelQmlServerManager::append(const QVariant &a_map)
{
    if (!s_enabled)
        return false;
    QelServerInfo server;
    CustomServerData entry;
    s_parseServerData(a_map, server, entry);
    entry.setCustom(true);
    // An address that already has a live mark makes this return false. Adding an address the user
    // removed earlier revives it as a service server: the fresh record has custom off, no deleted
    // flag, and only the favourite the map gave.
    auto found = s_customServers->constFind(server.address());
    if (found != s_customServers->constEnd()) {
        if (!found->deleted())
            return false;
        /* the user brings back a service server removed before */
        entry.setCustom(false);
    }
    s_customServers->insert(server.address(), entry);
    s_servers->append(server);
    startSaveDelay();
    return true;
}

void QelQmlServerManager::remove(int a_row)
{
    if (!s_enabled || a_row < 0 || a_row >= s_servers->size())
        return;
    const QString address = s_servers->at(a_row).address();
    s_servers->remove(a_row);
    // A hand-added server's mark is dropped with its row. A service server's mark stays, flagged
    // deleted, so importServers will not bring it back.
    CustomServerData &entry = (*s_customServers)[address];
    if (entry.custom())
        s_customServers->remove(address);
    else
        entry.setDeleted(true);
    startSaveDelay();
}

void QelQmlServerManager::fave(int a_row)
{
    if (!s_enabled || a_row < 0 || a_row >= s_servers->size())
        return;
    CustomServerData &entry = (*s_customServers)[s_servers->at(a_row).address()];
    entry.setFavorite(!entry.favorite());
    startSaveDelay();
    // Only the mark changed, so the signal is emitted on the sorted list to make views reread that
    // row's favourite role.
    emit s_servers->dataChanged(s_servers->index(a_row), s_servers->index(a_row));
}

bool QelQmlServerManager::replace(int a_row, const QVariant &a_map)
{
    if (!s_enabled || a_row < 0 || a_row >= s_servers->size())
        return false;
    // Works on copies of the row and its mark and writes them back only on success, so a false
    // return leaves both lists unchanged.
    QelServerInfo server = s_servers->at(a_row);
    const QString oldAddress = server.address();
    CustomServerData entry = (*s_customServers)[oldAddress];
    s_parseServerData(a_map, server, entry);
    const bool wasCustom = entry.custom();
    const QString newAddress = server.address();

    if (newAddress == oldAddress)
        /* keep what the edit changed in the marks (favourite, port) */
        s_customServers->insert(oldAddress, entry);
    else {
        // Moving onto an address held by a live mark fails. Moving onto one the user removed
        // revives that service server with the edited data.
        auto found = s_customServers->find(newAddress);
        if (found != s_customServers->end()) {
            if (!found->deleted())
                return false;
            entry.setCustom(false);
            entry.setAddress(newAddress);
            *found = entry;
        } else if (wasCustom) {
            entry.setAddress(newAddress);
            s_customServers->remove(oldAddress);
            s_customServers->insert(newAddress, entry);
        } else {
            (*s_customServers)[oldAddress].setDeleted(true);
            // Changing a service server's address hides the original as deleted, so the next
            // import does not list it again, and records the edited copy as hand-added.
            entry.setCustom(true);
            entry.setAddress(newAddress);
            s_customServers->insert(newAddress, entry);
        }
    }

    s_servers->at(a_row) = server;
    startSaveDelay();
    emit s_servers->dataChanged(s_servers->index(a_row), s_servers->index(a_row));
    return true;
}

void QelQmlServerManager::saveTo(const QString &a_path) const
{
    if (!s_enabled)
        return;
    QJsonArray array;
    _toJson(array);
    /* written beside and renamed over, so a failed export leaves the old file whole */
    QSaveFile file(a_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "QelQmlServerManager::saveTo : can't open" << a_path;
        return;
    }
    file.write(QJsonDocument(array).toJson());
    if (!file.commit())
        qWarning() << "QelQmlServerManager::saveTo : can't write" << a_path;
}

void QelQmlServerManager::loadFrom(const QString &a_path)
{
    if (!s_enabled)
        return;
    QFile file(a_path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "QelQmlServerManager::loadFrom : can't open" << a_path;
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Anything but a top-level JSON array leaves the current lists as they are.
    if (!document.isArray()) {
        qWarning() << "QelQmlServerManager::loadFrom : not a server list, nothing imported:" << a_path;
        return;
    }
    // Replaces the current rows and marks instead of merging. No save is scheduled, so the setting
    // keeps its old value until the next edit or save().
    _fromJson(document.array());
}

const QelServerInfo &QelQmlServerManager::at(int a_row) const
{
    /* there is no managed list while management is off */
    static const QelServerInfo s_none;
    return s_servers ? qAsConst(*s_servers).at(a_row) : s_none;
}

int QelQmlServerManager::size() const { return s_servers ? s_servers->size() : 0; }

bool QelQmlServerManager::_isServerWithAlreadyExists(const QString &a_address) const
{
    // Looks only at the managed list, so this is false whenever management is off.
    return s_servers && s_servers->indexOfAddress(a_address) >= 0;
}

// Writes the empty state at once instead of waiting for the timer.
void QelQmlServerManager::_hardReset()
{
    if (!s_enabled)
        return;
    s_servers->clear();
    s_customServers->clear();
    save();
}

void QelQmlServerManager::_toJson(QJsonArray &a_array) const
{
    if (!s_servers || !s_customServers)
        return;
    // Each row becomes its server JSON with its mark record nested under custom. Marks with no
    // row, such as removed service servers, follow as objects holding only custom. E.g. rows A and
    // B with marks A, B and a deleted C give [A+custom, B+custom, {custom: C}]. A row without a
    // mark gets a default record with an empty address.
    QStringList pending = s_customServers->keys();
    for (const QelServerInfo &server : qAsConst(*s_servers)) {
        QJsonObject object = server.toJSON();
        object.insert(s_keyCustom, s_customServers->value(server.address()).toJson());
        a_array.append(object);
        pending.removeOne(server.address());
    }
    for (const QString &address : qAsConst(pending))
        a_array.append(QJsonObject{{s_keyCustom, s_customServers->value(address).toJson()}});
}

void QelQmlServerManager::_fromJson(const QJsonArray &a_array) const
{
    if (!s_servers || !s_customServers)
        return;
    // Both lists are cleared first, so an empty array leaves them empty. The two kinds of object
    // written by _toJson are told apart by the server key Name: such an object becomes a row plus
    // its mark and is dropped when either address is empty, while an object with only custom
    // restores a mark alone.
    s_servers->clear();
    s_customServers->clear();
    for (const QJsonValue &item : a_array) {
        const QJsonObject object = item.toObject();
        if (object.contains(QStringLiteral("Name"))) {
            QelServerInfo server(object);
            CustomServerData entry(object.value(s_keyCustom).toObject());
            if (entry.address().isEmpty() || server.address().isEmpty())
                continue;
            s_servers->append(server);
            s_customServers->insert(entry.address(), entry);
        } else if (object.contains(s_keyCustom)) {
            CustomServerData entry(object.value(s_keyCustom).toObject());
            if (!entry.address().isEmpty())
                s_customServers->insert(entry.address(), entry);
        }
    }
}
