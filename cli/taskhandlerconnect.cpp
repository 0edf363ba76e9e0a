/*
 * Runs the --connect task. slotActivate turns the 1-based id into a row of the shared sorted
 * server list, selects the same server in the full list by address or else by name, and asks the
 * hub to connect. A Connected state change ends the task with success; an error, a failure or the
 * one-shot time-out started on first activation ends it otherwise. While the list is shorter than
 * the id, activation retries every c_wrongIdRetryMs until the task has ended.
 */
#include "taskhandlerconnect.h"

#include <QDebug>
#include <QTimer>

#include "commandtimeout.h"
#include "qelqmlmodelfullserverlist.h"
#include "qelsortedserverlist.h"
#include "terminalctl.h"

namespace TaskHandler {

static const char *const c_prefix = "Task::Connect: ";

Connect::Connect()
    : m_timeout(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    // If the task already ended, the time-out only emits sigFinished again; otherwise it reports
    // the time-out and finishes.
    connect(m_timeout, &QTimer::timeout, this, [this] {
        if (m_finished) {
            emit sigFinished();
            return;
        }
        print(c_prefix, QStringLiteral("Unable to finish task in time"));
        _finish();
    });
}

void Connect::_finish()
{
    m_finished = true;
    emit sigFinished();
}

void Connect::slotActivate(unsigned int a_id)
{
    // The last reported state decides this, so a connection made earlier refuses the task at once.
    if (m_state == Connected) {
        print(c_prefix, QStringLiteral("Already connected to a server. Use --disconnect first and then try again"));
        _finish();
        return;
    }
    if (!m_activated) {
        m_activated = true;
        // Running from here on: a number the list never holds ends by the time-out.
        m_finished = false;
        m_timeout->start(Command::Timeout::value());
    }

    QelSortedServerList *list = QelQmlModelFullServerList::instance()->bridge()->serverList();
    // The subtraction is unsigned, so id 0 wraps to the largest value and always fails the bound
    // check. With id 3 and two servers, position 2 is not below size 2, so a retry is scheduled.
    const unsigned int position = a_id - 1;
    const unsigned int size = static_cast<unsigned int>(list->size());
    if (position >= size) {
        qDebug() << QString("Error : wrong server id : %1 / %2").arg(position).arg(size);
        QTimer::singleShot(c_wrongIdRetryMs, this, [this, a_id] {
            // Stops retrying once the time-out or an error has ended the task.
            if (!m_finished)
                slotActivate(a_id);
        });
        return;
    }

    m_finished = false;
    const QelServerInfo server = list->value(static_cast<int>(position));
    QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
    int row = full->indexOfAddress(server.address());
    if (row < 0)
        row = full->indexOfName(server.name());
    if (row < 0) {
        qDebug() << QString("Internal error : can't find server : [%1] %2 : %3")
                        .arg(position)
                        .arg(server.name(), server.address());
        // Returns without finishing; the time-out ends the task.
        return;
    }
    full->setCurrent(row);
    emit Controler::CliCtl::instance()->sigConnectionRequested();
    print(c_prefix, QStringLiteral("Connecting to server: ") + TerminalCtl::escapeControls(server.name()) +
                        QStringLiteral("..."));
}

void Connect::slotConnectionError()
{
    print(c_prefix, QStringLiteral("Connection error signal caught! Abort."));
    if (!m_finished)
        _finish();
}

void Connect::slotConnectionFailed()
{
    print(c_prefix, QStringLiteral("Connection failed signal caught! Abort."));
    if (!m_finished)
        _finish();
}

void Connect::slotServerConnectionStateChanged(ConnectionState a_state)
{
    m_state = a_state;
    // The two states before any server connection are stored but not printed.
    if (a_state == ConnectingToService || a_state == ServersListLoading)
        return;
    TerminalCtl() << "Connection state updated: " << connStateName(a_state);
    // m_finished keeps a repeated Connected state from finishing the task twice.
    if (a_state == Connected && !m_finished) {
        print(c_prefix, QStringLiteral("Success!"));
        _finish();
    }
}

} // namespace TaskHandler
