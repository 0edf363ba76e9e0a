#include "timeoutqueue.h"

#include <QDebug>

#include <algorithm>

TimeoutQueue::TimeoutQueue(std::chrono::milliseconds a_duration, Expired a_expired, QObject *a_parent)
    : QObject(a_parent),
      m_duration(a_duration),
      m_expired(std::move(a_expired)),
      m_timer(this)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire early; a time-out must never come before its duration.
    m_timer.setTimerType(Qt::PreciseTimer);
    if (!connect(&m_timer, &QTimer::timeout, this, &TimeoutQueue::onTimer))
        qDebug() << "TimeoutCtl::TimeoutCtl(ServerKey)"
                 << "unable to connect ping timeout";
}

TimeoutQueue::Id TimeoutQueue::start(const QString &a_address)
{
    const Id id = m_frontId + m_entries.size();
    m_entries.push_back(Entry{Clock::now() + m_duration, a_address, false});
    ++m_active;
    if (!m_timer.isActive())
        arm();
    return id;
}

void TimeoutQueue::cancel(Id a_id)
{
    if (a_id < m_frontId || a_id - m_frontId >= m_entries.size())
        return;
    Entry &entry = m_entries[a_id - m_frontId];
    if (entry.cancelled)
        return;
    entry.cancelled = true;
    entry.address = QString();
    --m_active;
    // The timer stays armed: when it fires for a cancelled entry it moves on to the next.
    dropCancelledFront();
    if (m_entries.empty())
        m_timer.stop();
}

void TimeoutQueue::dropCancelledFront()
{
    while (!m_entries.empty() && m_entries.front().cancelled) {
        m_entries.pop_front();
        ++m_frontId;
    }
}

void TimeoutQueue::onTimer()
{
    const Clock::time_point now = Clock::now();
    while (!m_entries.empty()) {
        Entry &front = m_entries.front();
        if (!front.cancelled && front.deadline > now)
            break;
        const bool due = !front.cancelled;
        // Taken out before the report, which may start or cancel other time-outs.
        const QString address = std::move(front.address);
        m_entries.pop_front();
        ++m_frontId;
        if (due) {
            --m_active;
            m_expired(address);
        }
    }
    arm();
}

void TimeoutQueue::arm()
{
    dropCancelledFront();
    if (m_entries.empty()) {
        m_timer.stop();
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_entries.front().deadline - Clock::now());
    m_timer.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count())));
}
