/*
 * Keeps the hand-added servers twice in memory, as the raw JSON array m_array and as parsed
 * records in m_servers, and writes the array back to one file after a change. The constructor
 * settles the path and loads the file if it exists. addServer and removeServer change both lists
 * before writing, and editServer runs a removal and then an addition, each of which writes the
 * file.
 */
#include "qelserverslocalstorage.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

QelServersLocalStorage::QelServersLocalStorage(QObject *a_parent, const QString &a_fileName)
    : QObject(a_parent)
{
    // When no folder is known, m_filePath stays empty: nothing is loaded, and every later
    // _writeArray returns 1 without touching the disk.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (folder.isEmpty()) {
        qCritical() << "Writable location cannot be determined";
        return;
    }
    /* the whole path: on a fresh system the parent folders are missing too */
    QDir dir(folder);
    if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) {
        qCritical() << "Can't create DataLocation dir";
        return;
    }
    m_filePath = dir.filePath(a_fileName);
    qDebug() << "Servers list file path:" << m_filePath;
    // A missing file leaves both lists empty; the first successful addServer creates it.
    if (QFile::exists(m_filePath))
        _loadServers();
}

// On codes 1 to 3 both lists keep their earlier contents, and the constructor ignores the code.
int QelServersLocalStorage::_loadServers()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Can't open servers list file"
                   << "filepath:" << m_filePath;
        return 1;
    }
    const QByteArray content = file.readAll();
    if (content.isEmpty()) {
        qWarning() << "Serves list file is empty";
        return 2;
    }
    const QJsonDocument document = QJsonDocument::fromJson(content);
    if (document.isNull() || !document.isArray()) {
        qWarning() << "Erorr parse Serves list file to JSON" << document.isNull() << document.isArray();
        return 3;
    }
    m_array = document.array();
    m_servers.clear();
    if (!QelServerInfo::fromJSON(m_array, m_servers))
        qCritical() << "Error parse servers list to storage";
    // The count comes from the JSON array, not from the parsed records.
    qDebug() << "Loaded" << m_array.size() << (m_array.size() == 1 ? "server" : "servers");
    return 0;
}

int QelServersLocalStorage::_writeArray()
{
    /* written beside and renamed over, so a failed write leaves the old file whole */
    QSaveFile file(m_filePath);
    if (m_filePath.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        qWarning() << "Can't open servers list file"
                   << "filepath:" << m_filePath;
        return 1;
    }
    file.write(QJsonDocument(m_array).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qCritical() << "Error write servers to file";
        return 2;
    }
    return 0;
}

int QelServersLocalStorage::_rewriteJsonFile() { return _writeArray(); }

bool QelServersLocalStorage::isServerExists(const QelServerInfo &a_server) const
{
    return m_servers.contains(a_server);
}

int QelServersLocalStorage::addServer(const QelServerInfo &a_server)
{
    if (isServerExists(a_server)) {
        qDebug() << "\n"
                 << " name: " << a_server.name() << " location: " << a_server.location()
                 << " address: " << a_server.address() << ":" << a_server.port() << " state: " << a_server.online()
                 << " ping: " << a_server.ping() << "already exists";
        return 21;
    }
    m_array.append(a_server.toJSON());
    m_servers.append(a_server);
    // Emitted once both lists hold the server but before the file is written, so listeners are
    // told even when the write then returns 1 or 2.
    emit changed();
    return _rewriteJsonFile();
}

int QelServersLocalStorage::removeServer(const QelServerInfo &a_server)
{
    // Only the first equal record leaves m_servers, but every equal entry leaves m_array. Walking
    // the array backwards keeps the indexes still to visit valid: with matches at 1 and 3, entry 3
    // goes first and entry 1 is still at 1.
    int found = m_servers.indexOf(a_server);
    if (found < 0) {
        qWarning() << "Server not found";
        return 11;
    }
    m_servers.remove(found);
    for (int i = m_array.size() - 1; i >= 0; i--) {
        QelServerInfo stored;
        QelServerInfo::fromJSON(m_array.at(i).toObject(), stored);
        if (stored == a_server) {
            m_array.removeAt(i);
            qDebug() << "Removed from json object";
        }
    }
    int result = _writeArray();
    // Write codes 1 and 2 become 12 and 13, kept apart from 11, the not-found code.
    if (result != 0)
        return result + 11;
    emit changed();
    return 0;
}

// The search record carries only address and port, so whether it matches depends on how
// QelServerInfo compares records.
int QelServersLocalStorage::removeServer(const QString &a_address, quint16 a_port)
{
    QelServerInfo server;
    server.setAddress(a_address);
    server.setPort(a_port);
    int result = removeServer(server);
    if (result == 0)
        emit changed();
    return result;
}

int QelServersLocalStorage::editServer(const QelServerInfo &a_old, const QelServerInfo &a_new)
{
    // Code 11 becomes 31 and any other removal failure is returned unchanged. Only after a
    // successful removal is a_new added, and its code is returned as is.
    int result = removeServer(a_old);
    if (result == 11) {
        qCritical() << "Server for edit not found";
        return 31;
    }
    if (result != 0)
        return result;
    result = addServer(a_new);
    if (result == 0)
        emit changed();
    return result;
}
