#ifndef QELALTERNATIVESERVERSCONTAINER_H
#define QELALTERNATIVESERVERSCONTAINER_H

#include <QMultiMap>
#include <QObject>

#include "qelserverinfo.h"

/* A pool of servers by location from which a random replacement is drawn. */
class QelAlternativeServersContainer : public QObject
{
public:
    explicit QelAlternativeServersContainer(QObject *a_parent = nullptr);

    /* any pooled server with this address, whatever its port */
    bool hasAddress(const QString &a_address) const;
    /* adds the servers not pooled yet (by address); "Auto" is never pooled */
    void refill(const QList<QelServerInfo> &a_servers);
    /* removes and returns a random server of the location ("UNKNOWN": of any);
   * a default record (not valid) when there is none */
    QelServerInfo takeNext(const QString &a_location);

    int size() const { return m_pool.size(); }

private:
    QMultiMap<QString, QelServerInfo> m_pool;
};

#endif // QELALTERNATIVESERVERSCONTAINER_H
