/*
 * Keeps spare servers in a multimap keyed by location. refill adds servers whose address is not
 * pooled yet, and takeNext removes and returns a random one. A drawn server leaves the pool and
 * comes back only through a later refill with it.
 */
#include "qelalternativeserverscontainer.h"

#include <QRandomGenerator>

QelAlternativeServersContainer::QelAlternativeServersContainer(QObject *a_parent)
    : QObject(a_parent)
{
}

bool QelAlternativeServersContainer::hasAddress(const QString &a_address) const
{
    // A linear scan of the whole pool, so one refill costs the pool size times the number of
    // servers offered.
    for (const QelServerInfo &server : m_pool)
        if (server.address() == a_address)
            return true;
    return false;
}

void QelAlternativeServersContainer::refill(const QList<QelServerInfo> &a_servers)
{
    for (const QelServerInfo &server : a_servers)
        if (!server.isAuto() && !hasAddress(server.address()))
            m_pool.insert(server.location(), server);
}

QelServerInfo QelAlternativeServersContainer::takeNext(const QString &a_location)
{
    const QList<QelServerInfo> candidates =
        a_location == QLatin1String("UNKNOWN") ? m_pool.values() : m_pool.values(a_location);
    if (candidates.isEmpty())
        return QelServerInfo();
    // bounded(n) yields 0 to n-1, so every candidate of the location, or of the whole pool for
    // "UNKNOWN", is equally likely.
    const QelServerInfo chosen = candidates.at(int(QRandomGenerator::global()->bounded(quint32(candidates.size()))));
    m_pool.remove(chosen.location(), chosen);
    return chosen;
}
