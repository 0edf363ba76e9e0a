#ifndef QELCDBSERVER_H
#define QELCDBSERVER_H

#include <QList>
#include <QString>
#include <QStringList>

// One CDB server: the host that the encrypted server session addresses.
// Text form "address:port"; a port that is missing, 0 or not a number reads as 80.
class QelCdbServer
{
public:
    QelCdbServer() = default;
    QelCdbServer(const QString &address, int port)
        : address(address),
          port(port)
    {
    }

    QString toString() const;
    void fromString(const QString &text);
    static QelCdbServer serverFromString(const QString &text);

    bool operator==(const QelCdbServer &other) const { return address == other.address && port == other.port; }

    QString address;
    int port = 0;
};

class QelCdbServerList : public QList<QelCdbServer>
{
public:
    using QList<QelCdbServer>::QList;
    QelCdbServerList() = default;
    QelCdbServerList(const QList<QelCdbServer> &other)
        : QList<QelCdbServer>(other)
    {
    }

    static QStringList toStrings(const QelCdbServerList &list);
    static QelCdbServerList toServers(const QStringList &texts);
};

#endif // QELCDBSERVER_H
