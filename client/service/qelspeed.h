#ifndef QELSPEED_H
#define QELSPEED_H

#include <QString>
#include <QtGlobal>

// Wall-clock time in milliseconds since the epoch.
quint64 CurrentMillisecond();

// A speed as text with decimal units: "0 B/s", "999 B/s", "1.0 kB/s", "10 kB/s",
// "1.5 MB/s", "2.5 GB/s" (one decimal below ten units, none from ten up).
QString SpeedToString(quint64 bytesPerSecond);

// The speed of one growing byte counter, from successive readings of it.
class QelSpeed
{
public:
    // Reads the clock and feeds the counter; see the overload.
    void setTraffic(quint64 a_counter);
    // The first reading after construction or reset gives speed 0. Later readings
    // recompute the speed only when more than 100 ms have passed, so bursts of
    // reports do not make it jump; a counter that went down (the service restarted
    // its counters) gives 0. Every reading becomes the reference for the next one.
    void setTraffic(quint64 a_counter, quint64 a_nowMs);

    quint64 speed() const { return m_speed; }
    quint64 traffic() const { return m_traffic; }
    QString asString() const { return SpeedToString(m_speed); }
    // Forgets the speed; the next reading starts over. Traffic and time stay.
    void reset();

    static quint64 currentMillisecond() { return CurrentMillisecond(); }

private:
    quint64 m_traffic = 0;
    quint64 m_lastTime = 0;
    quint64 m_speed = 0;
    bool m_initialised = false;
};

#endif // QELSPEED_H
