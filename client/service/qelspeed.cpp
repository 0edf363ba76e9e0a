#include "qelspeed.h"

#include <QDateTime>

#include <limits>

static constexpr double c_twoTo64 = 18446744073709551616.0;

quint64 CurrentMillisecond()
{
    // One read of the clock: seconds and milliseconds taken apart could be a
    // second off across a second boundary.
    return static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
}

QString SpeedToString(quint64 bytesPerSecond)
{
    const double b = static_cast<double>(bytesPerSecond);
    double x = 0;
    QString unit;
    if (b >= 1000000000.0) {
        x = b / 1000000000.0;
        unit = QStringLiteral("GB/s");
    } else if (b >= 1000000.0) {
        x = b / 1000000.0;
        unit = QStringLiteral("MB/s");
    } else if (b >= 1000.0) {
        x = b / 1000.0;
        unit = QStringLiteral("kB/s");
    } else {
        if (b < 0.01)
            return QStringLiteral("0 B/s");
        return QStringLiteral("%1 %2").arg(QString::number(b, 'f', 0), QStringLiteral("B/s"));
    }
    const int precision = (x >= 0 && x < 10) ? 1 : 0;
    return QStringLiteral("%1 %2").arg(QString::number(x, 'f', precision), unit);
}

void QelSpeed::setTraffic(quint64 a_counter) { setTraffic(a_counter, CurrentMillisecond()); }

void QelSpeed::setTraffic(quint64 a_counter, quint64 a_nowMs)
{
    if (!m_initialised) {
        m_initialised = true;
        m_speed = 0;
    } else if (a_nowMs != m_lastTime && a_nowMs - m_lastTime > 100) {
        if (a_counter > m_traffic) {
            // A counter that leaps (a negative count from the service reads as a huge
            // one) can give more than 64 bits hold; converting that would be undefined.
            const double speed = (a_counter - m_traffic) / ((a_nowMs - m_lastTime) * 0.001);
            m_speed = speed < c_twoTo64 ? static_cast<quint64>(speed) : std::numeric_limits<quint64>::max();
        } else
            m_speed = 0;
    }
    m_lastTime = a_nowMs;
    m_traffic = a_counter;
}

void QelSpeed::reset()
{
    m_initialised = false;
    m_speed = 0;
}
