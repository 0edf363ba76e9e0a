#ifndef TIMEOUTQUEUE_H
#define TIMEOUTQUEUE_H

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

// The time-outs of many pending requests, all of the same length, served by one timer
// armed for the earliest. One timer per request would make the event loop search its
// whole timer list each time one of them is stopped or fires, thousands of them when a
// large server list is measured.
//
// Every time-out lasts the queue's duration from its start, so the queue in start order
// is also in deadline order; time-outs that fall due together are reported in the order
// they were started. A cancelled time-out is never reported.
class TimeoutQueue : public QObject
{
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using Id = quint64;
    // Called with the address of a time-out that fell due; it may start and cancel others.
    using Expired = std::function<void(const QString &)>;

    TimeoutQueue(std::chrono::milliseconds a_duration, Expired a_expired, QObject *a_parent = nullptr);

    // Starts a time-out for a_address now; the id cancels it.
    Id start(const QString &a_address);
    // Ends a time-out before it falls due; nothing for one that has ended already.
    void cancel(Id a_id);
    // Time-outs started and neither reported nor cancelled.
    int activeCount() const { return m_active; }

private:
    struct Entry {
        Clock::time_point deadline;
        QString address;
        bool cancelled = false;
    };

    void onTimer();
    void dropCancelledFront();
    // Drops cancelled entries at the front and arms the timer for the first one left.
    void arm();

    const std::chrono::milliseconds m_duration;
    const Expired m_expired;
    // Entry i has the id m_frontId + i.
    std::deque<Entry> m_entries;
    Id m_frontId = 0;
    int m_active = 0;
    QTimer m_timer;
};

#endif // TIMEOUTQUEUE_H
