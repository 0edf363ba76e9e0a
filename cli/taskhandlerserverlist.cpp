/*
 * Runs the --servers task, which prints the shared server list as a framed table. Rows are sorted
 * by ping and numbered by each server's 1-based position in that list, which is the id --connect
 * expects. Without ping, an empty list is retried up to c_maxRetries times, c_retryMs apart. With
 * ping, the table waits until the ping work is idle, signalled by slotPingRequestQueueIsEmpty or
 * checked by the guard timer. A list update while the task runs reruns it in the same mode.
 */
#include "taskhandlerserverlist.h"

#include <QHash>
#include <QTimer>

#include <vector>

#include "pingctl.h"
#include "qelqmlmodelfullserverlist.h"
#include "qelserverorder.h"
#include "qelsortedserverlist.h"
#include "terminalctl.h"

namespace TaskHandler {

static const char *const c_prefix = "Task::ServerList: ";

static QelSortedServerList *sharedServerList() { return QelQmlModelFullServerList::instance()->bridge()->serverList(); }

static void printRow(const QString &a_text)
{
    // The blank row is 64 characters, with bars at columns 0 and 63. Text of up to 61 characters
    // overwrites from column 2 and leaves the closing bar; longer text replaces it and widens the
    // row.
    static const QString blank = QLatin1Char('|') + QString(62, QLatin1Char(' ')) + QLatin1Char('|');
    TerminalCtl() << QString(blank).replace(2, a_text.size(), a_text);
}

bool ServerListData::printServerList(bool a_ping)
{
    static const QString frame = QLatin1Char('|') + QString(62, QLatin1Char('-')) + QLatin1Char('|');
    const QelSortedServerList *shared = sharedServerList();

    // The rows in the order a sorted list would give them if each server were appended
    // to it in turn, by its current ping; the servers themselves are not copied.
    std::vector<const QelServerInfo *> servers;
    servers.reserve(static_cast<size_t>(shared->size()));
    QelServerOrder byPing;
    QHash<QString, int> ids;
    ids.reserve(shared->size());
    for (auto it = shared->cbegin(); it != shared->cend(); ++it) {
        const int index = static_cast<int>(servers.size());
        servers.push_back(&*it);
        byPing.insertAt(byPing.placeOf(it->ping()), index, it->ping());
        // Keyed by name: when two servers share a name, the later position wins and both rows show
        // that id.
        ids.insert(it->name(), index + 1);
    }

    TerminalCtl() << frame;
    printRow(a_ping ? QStringLiteral("id | ping | server name") : QStringLiteral("id | server name"));
    TerminalCtl() << frame;
    for (QelServerOrder::Node *node = byPing.first(); node; node = QelServerOrder::next(node)) {
        const QelServerInfo &server = *servers[static_cast<size_t>(node->index)];
        // Pads to two digits: 3 prints "03", while 123 stays "123".
        const QString id = QString::asprintf("%02d", ids.value(server.name(), 9999));
        const QString name = TerminalCtl::escapeControls(server.name());
        if (a_ping)
            printRow(QStringLiteral("%1 | %3 | %2").arg(id, name, QString::asprintf("%4d", server.ping())));
        else
            printRow(QStringLiteral("%1 | %2").arg(id, name));
    }
    TerminalCtl() << frame;
    // The frame and header are printed even for an empty list; the result only tells whether there
    // were servers.
    return !servers.empty();
}

ServerList::ServerList()
{
    d.retryTimer = new QTimer(this);
    d.retryTimer->setSingleShot(true);
    d.retryTimer->setInterval(c_retryMs);
    // The retry reruns with the stored mode and as a rerun.
    connect(d.retryTimer, &QTimer::timeout, this, [this] { _run(d.storedPing, true); });

    d.pingGuardTimer = new QTimer(this);
    d.pingGuardTimer->setSingleShot(true);
    d.pingGuardTimer->setInterval(c_pingGuardMs);
    connect(d.pingGuardTimer, &QTimer::timeout, this, [this] {
        // Prints only while still running in ping mode with the ping work idle; otherwise the
        // queue-empty slot has to end the task.
        if (!d.finished && d.pingMode && PingCtl::instance()->isIdle())
            _printPingTable();
    });
}

void ServerList::slotActivate(bool a_ping) { _run(a_ping, false); }

void ServerList::_run(bool a_ping, bool a_rerun)
{
    d.activated = true;
    if (a_ping) {
        d.finished = false;
        d.pingMode = true;
        // A new list is followed by new ping requests, which are sent from the event
        // loop: only the first activation may find the work already done.
        if (!a_rerun && !sharedServerList()->empty() && PingCtl::instance()->isIdle())
            _printPingTable();
        else
            d.pingGuardTimer->start();
        return;
    }

    if (!ServerListData::printServerList(false)) {
        d.finished = false;
        d.pingMode = false;
        // d.retries is never reset, so c_maxRetries bounds the retries over the whole run, not per
        // activation.
        if (d.retries < c_maxRetries) {
            ++d.retries;
            print(c_prefix, QStringLiteral("Service is busy! Retry %1...").arg(d.retries));
            d.storedPing = false;
            d.retryTimer->start();
            return;
        }
        print(c_prefix, QStringLiteral("Service is not responding! Unable to finish task. Abort."));
    } else {
        print(c_prefix, QStringLiteral("Success!"));
    }
    _finish();
}

void ServerList::_printPingTable()
{
    if (ServerListData::printServerList(true))
        print(c_prefix, QStringLiteral("Success!"));
    else
        print(c_prefix, QStringLiteral("Service is not responding! Abort."));
    _finish();
}

void ServerList::_finish()
{
    // Both timers are stopped so neither can act after the task has ended.
    d.retryTimer->stop();
    d.pingGuardTimer->stop();
    d.finished = true;
    emit sigFinished();
}

void ServerList::slotRequestPing() { print(c_prefix, QStringLiteral("Ping requests is sent...")); }

void ServerList::slotPingRequestQueueIsEmpty()
{
    if (!d.finished && d.pingMode)
        _printPingTable();
}

void ServerList::slotServersListUpdated()
{
    // Updates that arrive before activation or after the end are ignored.
    if (!d.activated || d.finished)
        return;
    print(c_prefix, QStringLiteral("Server list updated."));
    // As a rerun, ping mode waits for the guard timer or the queue-empty slot instead of printing
    // at once.
    _run(d.pingMode, true);
}

} // namespace TaskHandler
