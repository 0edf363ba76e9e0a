/*
 * Runs the --disconnect task. It asks the hub to disconnect unless the last reported state is
 * Disconnected, then finishes on the first Disconnected state change or when the one-shot command
 * time-out fires.
 */
#include "taskhandlerdisconnect.h"

#include <QTimer>

#include "commandtimeout.h"

namespace TaskHandler {

static const char *const c_prefix = "Task::Disconnect: ";

Disconnect::Disconnect()
    : m_timeout(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        if (m_finished)
            return;
        print(c_prefix, QStringLiteral("Unable to finish task in time"));
        _finish();
    });
}

void Disconnect::_finish()
{
    m_finished = true;
    emit sigFinished();
}

void Disconnect::slotActivate()
{
    if (m_state == Disconnected) {
        print(c_prefix, QStringLiteral("No connection found! Abort."));
        emit sigFinished();
        return;
    }
    m_finished = false;
    emit Controler::CliCtl::instance()->sigDisconnectionRequested();
    // The time-out starts only after the request is sent.
    m_timeout->start(Command::Timeout::value());
}

void Disconnect::slotServerConnectionStateChanged(ConnectionState a_state)
{
    m_state = a_state;
    if (a_state == Disconnected && !m_finished) {
        print(c_prefix, QStringLiteral("Success!"));
        _finish();
    }
}

} // namespace TaskHandler
