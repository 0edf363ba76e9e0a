/*
 * Keeps one process-wide state for the SDK event reactor, guarded by a single mutex. ensureStarted
 * moves it out of Idle once, to Running or Failed. isRunning reads it. shutdown, hooked to
 * aboutToQuit, tears a running reactor down and leaves the state Stopped, so the reactor is never
 * started a second time.
 */
#include "qelreactor.h"

#include <QCoreApplication>
#include <QDebug>

#include <mutex>

#include "qel_events.h"

namespace {
enum class State { Idle, Running, Failed, Stopped };

std::mutex s_mutex;
State s_state = State::Idle;

// One worker carries every request of these clients.
const uint32_t c_workers = 1;
} // namespace

bool QelReactor::ensureStarted()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    // Any state but Idle answers at once, so a reactor that failed or was stopped is not retried.
    if (s_state != State::Idle)
        return s_state == State::Running;
    // Init without start leaves null worker slots: both or nothing.
    if (qel_events_init(c_workers, 0) != 0) {
        qCritical() << "[QelReactor] Can't initialise the event reactor";
        s_state = State::Failed;
        return false;
    }
    if (qel_events_start() != 0) {
        qCritical() << "[QelReactor] Can't start the event reactor";
        qel_events_deinit();
        s_state = State::Failed;
        return false;
    }
    s_state = State::Running;
    // Without an application instance no quit hook is connected, and shutdown has to be called
    // directly.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &QelReactor::shutdown);
    return true;
}

bool QelReactor::isRunning()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_state == State::Running;
}

void QelReactor::shutdown()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_state == State::Running) {
        qel_events_stop_all();
        qel_events_wait();
        qel_events_deinit();
    }
    s_state = State::Stopped;
}
