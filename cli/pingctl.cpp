#include "pingctl.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>
#include <QTimer>

#include "cliconnectionctl.h"
#include "qelcmdpingserver.h"
#include "qeldatalocal.h"

static const QString c_storageKey = QStringLiteral("PingStorage");
static constexpr quint16 c_noAnswer = 9999;

PingStorage::PingStorage()
    : m_map(fromText(QelDataLocal::getSetting(c_storageKey).toString())),
      m_saveTimer(new QTimer(this))
{
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(c_saveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &PingStorage::saveWhenDue);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PingStorage::flush);
}

int PingStorage::get(const Key &a_key) const { return m_map.value(a_key, 0); }

void PingStorage::set(const Key &a_key, int a_ping)
{
    // The stored text separates entries by "," and the ping by "=".
    if (a_key.first.contains(QLatin1Char(',')) || a_key.first.contains(QLatin1Char('='))) {
        qWarning() << "PingStorage: not stored, the address holds \",\" or \"=\":" << a_key.first;
        return;
    }
    m_map.insert(a_key, a_ping);
    // The save comes c_saveDelayMs after the last change. Restarting the timer on every
    // change would search the event loop's timers each time, thousands of them during a
    // ping round; the timer runs on instead and is set again for the time that is left.
    m_lastChange.start();
    if (!m_saveTimer->isActive())
        m_saveTimer->start(c_saveDelayMs);
}

void PingStorage::saveWhenDue()
{
    const qint64 left = c_saveDelayMs - m_lastChange.elapsed();
    if (left > 0) {
        m_saveTimer->start(static_cast<int>(left));
        return;
    }
    save();
}

void PingStorage::flush()
{
    if (m_saveTimer->isActive()) {
        m_saveTimer->stop();
        save();
    }
}

void PingStorage::save() { QelDataLocal::saveSetting(c_storageKey, toText(m_map)); }

QMap<PingStorage::Key, int> PingStorage::fromText(const QString &a_text)
{
    QMap<Key, int> map;
    const QStringList parts = a_text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // By the last "=" and the last ":" before it: an IPv6 address keeps its colons.
        const int equals = part.lastIndexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const int colon = part.lastIndexOf(QLatin1Char(':'), equals);
        if (colon < 0)
            continue;
        const QString address = part.left(colon);
        if (address.isEmpty())
            continue;
        const int port = part.mid(colon + 1, equals - colon - 1).toInt();
        map.insert(Key(address, port), part.mid(equals + 1).toInt());
    }
    return map;
}

QString PingStorage::toText(const QMap<Key, int> &a_map)
{
    QStringList entries;
    for (auto it = a_map.cbegin(); it != a_map.cend(); ++it)
        // In one pass: a "%2" inside an address must stay text, not take the port.
        entries
            << QString("%1:%2=%3").arg(it.key().first, QString::number(it.key().second), QString::number(it.value()));
    return entries.join(QLatin1Char(','));
}

TimeoutCtl::TimeoutCtl(TimeoutQueue &a_queue, const QString &a_address)
    : m_queue(a_queue),
      m_id(a_queue.start(a_address))
{
}

TimeoutCtl::~TimeoutCtl() { m_queue.cancel(m_id); }

PingCtlData::PingCtlData(TimeoutQueue::Expired a_expired)
    : timeouts(std::chrono::milliseconds(TimeoutCtl::c_timeoutMs), std::move(a_expired))
{
}

PingCtl::PingCtl()
    : d(std::make_unique<PingCtlData>([this](const QString &a_address) { _slotTimeout(a_address); }))
{
    connect(Controler::CliConnectionCtl::instance()->pingCmd(), &QelCmdPingServer::sigPingReceived, this,
            &PingCtl::_slotReceivedPingResult, Qt::QueuedConnection);
}

PingCtl *PingCtl::instance()
{
    static PingCtl *s_instance = new PingCtl();
    return s_instance;
}

bool PingCtl::isIdle() const { return d->pending.empty(); }

int PingCtl::pendingCount() const { return static_cast<int>(d->pending.size()); }

PingStorage &PingCtl::storage() { return d->storage; }

void PingCtl::_register(const QString &a_address, int a_port)
{
    ServerItem item;
    item.address = a_address;
    item.port = static_cast<quint16>(a_port);
    item.timeout = std::make_unique<TimeoutCtl>(d->timeouts, a_address);
    // A replaced request and its time-out end here: it never times out with a 9999 of its own.
    d->pending[a_address] = std::move(item);
}

bool PingCtl::_take(const QString &a_address, ServerItem &a_item)
{
    auto it = d->pending.find(a_address);
    if (it == d->pending.end())
        return false;
    a_item = std::move(it->second);
    d->pending.erase(it);
    a_item.timeout.reset();
    return true;
}

void PingCtl::slotRequestPing(const QString &a_address, int a_port)
{
    if (d->pending.count(a_address))
        return;
    _register(a_address, a_port);
    Controler::CliConnectionCtl::instance()->pingCmd()->sendPingCmd(a_address, static_cast<quint16>(a_port), QString());
}

void PingCtl::slotSimulatePingRequest(const QString &a_address, int a_port, quint16 a_ping)
{
    _register(a_address, a_port);
    _slotReceivedPingResult(a_address, static_cast<quint16>(a_port), a_ping == 0 ? c_noAnswer : a_ping);
}

void PingCtl::_slotReceivedPingResult(const QString &a_address, quint16 a_port, quint16 a_ping)
{
    // Copied: a_address may refer to the request that is released below.
    const QString address = a_address;
    ServerItem item;
    if (!_take(address, item))
        return;
    d->storage.set(PingStorage::Key(address, a_port), a_ping);
    emit sigReceivedPing(address, a_port, a_ping);
    if (d->pending.empty())
        emit sigQueueIsEmpty();
}

void PingCtl::_slotTimeout(const QString &a_address)
{
    const QString address = a_address;
    ServerItem item;
    if (!_take(address, item))
        return;
    emit sigReceivedPing(item.address, item.port, c_noAnswer);
    if (d->pending.empty())
        emit sigQueueIsEmpty();
}
