#ifndef PINGCTL_H
#define PINGCTL_H

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include "timeoutqueue.h"

#include <memory>
#include <unordered_map>

// The last measured ping of each server (address, port), kept in the plain setting
// "PingStorage" as "address:port=ping" entries joined by ",". Saves come 5000 ms after
// the last change, and a pending save is written when the program quits.
class PingStorage : public QObject
{
    Q_OBJECT
public:
    using Key = QPair<QString, int>;

    PingStorage();

    // The stored ping, 0 when none.
    int get(const Key &a_key) const;
    void set(const Key &a_key, int a_ping);
    // Writes now when a save is pending.
    void flush();

    static QMap<Key, int> fromText(const QString &a_text);
    static QString toText(const QMap<Key, int> &a_map);

private:
    static constexpr int c_saveDelayMs = 5000;

    void save();
    void saveWhenDue();

    QMap<Key, int> m_map;
    QTimer *m_saveTimer; // a Qt child
    QElapsedTimer m_lastChange;
};

// One pending request's time-out (4000 ms from its creation), kept in the ping control's
// shared time-out queue; destroying it ends the time-out.
class TimeoutCtl
{
public:
    static constexpr int c_timeoutMs = 4000;

    TimeoutCtl(TimeoutQueue &a_queue, const QString &a_address);
    ~TimeoutCtl();
    TimeoutCtl(const TimeoutCtl &) = delete;
    TimeoutCtl &operator=(const TimeoutCtl &) = delete;

private:
    TimeoutQueue &m_queue;
    const TimeoutQueue::Id m_id;
};

// A pending request; it owns its time-out, which ends with it.
struct ServerItem {
    QString address;
    quint16 port = 0;
    std::unique_ptr<TimeoutCtl> timeout;
};

struct PingCtlData {
    explicit PingCtlData(TimeoutQueue::Expired a_expired);

    // The time-outs of all pending requests; it outlives the requests that refer to it.
    TimeoutQueue timeouts;
    struct AddressHash {
        size_t operator()(const QString &a_address) const { return qHash(a_address); }
    };
    // One request per address, whatever the port.
    std::unordered_map<QString, ServerItem, AddressHash> pending;
    PingStorage storage;
};

// Measures server pings through the service: one request per address at a time, each
// answered by the service or by its 4000 ms time-out (ping 9999).
class PingCtl : public QObject
{
    Q_OBJECT
public:
    static PingCtl *instance();

    // True when no request is waiting for its answer or time-out.
    bool isIdle() const;
    int pendingCount() const;
    PingStorage &storage();

signals:
    void sigReceivedPing(QString a_address, quint16 a_port, quint16 a_ping);
    void sigQueueIsEmpty();

public slots:
    void slotRequestPing(const QString &a_address, int a_port);
    void slotSimulatePingRequest(const QString &a_address, int a_port, quint16 a_ping);

private slots:
    void _slotReceivedPingResult(const QString &a_address, quint16 a_port, quint16 a_ping);
    void _slotTimeout(const QString &a_address);

private:
    PingCtl();
    void _register(const QString &a_address, int a_port);
    // Takes the pending request of a_address out; false when there is none.
    bool _take(const QString &a_address, ServerItem &a_item);

    std::unique_ptr<PingCtlData> d;
};

#endif // PINGCTL_H
