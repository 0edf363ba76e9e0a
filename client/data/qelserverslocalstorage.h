#ifndef QELSERVERSLOCALSTORAGE_H
#define QELSERVERSLOCALSTORAGE_H

#include <QJsonArray>
#include <QObject>
#include <QVector>

#include "qelserverinfo.h"

/*
 * Servers the user added by hand, kept as a JSON array in the application's
 * local data folder. Every successful change rewrites the whole file.
 * Result codes: 0 success; 1 the file could not be opened; 2 empty file (load)
 * or failed write (rewrite); 3 not a JSON array; 11 server to remove not
 * stored; 12 and 13 open and write failures of a removal; 21 server to add
 * already stored; 31 server to edit not stored.
 */
class QelServersLocalStorage : public QObject
{
    Q_OBJECT
public:
    QelServersLocalStorage(QObject *a_parent, const QString &a_fileName);

    bool isServerExists(const QelServerInfo &a_server) const;
    int addServer(const QelServerInfo &a_server);
    int removeServer(const QelServerInfo &a_server);
    int removeServer(const QString &a_address, quint16 a_port);
    int editServer(const QelServerInfo &a_old, const QelServerInfo &a_new);

    const QString &filePath() const { return m_filePath; }
    const QVector<QelServerInfo> &servers() const { return m_servers; }

signals:
    void changed();

private:
    int _loadServers();
    int _rewriteJsonFile();
    /* 0, or 1 when the file cannot be opened, 2 when writing fails */
    int _writeArray();

    QString m_filePath;
    QJsonArray m_array;
    QVector<QelServerInfo> m_servers;
};

#endif // QELSERVERSLOCALSTORAGE_H
