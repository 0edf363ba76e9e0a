/*
 * Implements the signal hub. extInit creates the ping controller, the task manager and the state
 * machine, starts the machine, and then lets initSignals forward controller signals to the hub and
 * print service errors to the terminal. Each ping from PingCtl is written into the shared sorted
 * server list. Once pings stop arriving for c_pingSettleMs, the hub emits a single
 * sigServersListPingUpdated. Each sigServersListUpdated queues updateConnectionQuality, which
 * grades every server on a log scale of its ping and then re-sorts the list. When the state
 * machine enters the connecting state, slotOnServerConnecting picks the current server and hands
 * it, with the stored login, to CliConnectionCtl.
 */
#include "clictl.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <cmath>

#include "cliconnectionctl.h"
#include "clistatemachine.h"
#include "commandnotable.h"
#include "nocdbctl.h"
#include "pingctl.h"
#include "qelcmdconnect.h"
#include "qelcmdserverslist.h"
#include "qeldatalocal.h"
#include "qelnodetransactionhistory.h"
#include "qelqmlmodelautoserverlist.h"
#include "qelqmlmodelfullserverlist.h"
#include "qelserverconnectioninfo.h"
#include "qelsettingkeys.h"
#include "qelsortedserverlist.h"
#include "taskhandlermanager.h"
#include "terminalctl.h"

namespace Controler {

// Every ping and rating in this file goes to this one list, which is held by the full server list
// model's bridge.
static QelSortedServerList *sharedServerList() { return QelQmlModelFullServerList::instance()->bridge()->serverList(); }

// ConnectionState is registered by name so that Qt can carry it in queued connections and in
// connections made by signature text.
CliCtl::CliCtl() { qRegisterMetaType<ConnectionState>("ConnectionState"); }

CliCtl *CliCtl::instance()
{
    // The object is created on the first call, and later calls return the same one.
    static CliCtl *s_instance = new CliCtl();
    return s_instance;
}

void CliCtl::extInit()
{
    connect(PingCtl::instance(), &PingCtl::sigQueueIsEmpty, this, &CliCtl::sigPingRequestQueueIsEmpty);
    // This call is made only so the task handler manager exists before the state machine starts.
    TaskHandler::Manager::instance();
    // Whichever of this call and CliStateMachine::extInit runs first starts the machine, and
    // startOnce keeps the other from calling start again.
    CliStateMachine::instance()->startOnce();
    initSignals();
}

void CliCtl::deInit() { qDebug() << "CliCtl::deInit"; }

void CliCtl::initSignals()
{
    CliConnectionCtl *connection = CliConnectionCtl::instance();
    // Because the connection is queued, CliConnectionCtl::slotRequestPing runs from the event loop
    // after the emitter returns, not inside the emit.
    connect(this, &CliCtl::sigRequestPing, connection, &CliConnectionCtl::slotRequestPing, Qt::QueuedConnection);
    connect(PingCtl::instance(), &PingCtl::sigReceivedPing, this, &CliCtl::slotPingCtlReceivedPing);
    // This is also queued, so the rating runs after every slot directly connected to
    // sigServersListUpdated has returned.
    connect(this, &CliCtl::sigServersListUpdated, this, &CliCtl::updateConnectionQuality, Qt::QueuedConnection);
    connect(CliStateMachine::instance(), &CliStateMachine::sigServiceConnected, this, &CliCtl::sigServiceConnected);

    QelCmdServersList *list = connection->serversList();
    connect(list, &QelCmdServersList::sigEmptyList, this, [](const QString &a_message) {
        TerminalCtl() << "Error fetching nodelist: " << TerminalCtl::escapeControls(a_message, true);
    });
    connect(list, &QelCmdServersList::sigErrorNetwork, this, [](const QString &a_message) {
        TerminalCtl() << "Network error on nodelist request: " << TerminalCtl::escapeControls(a_message, true);
    });
    // This lambda is shared by the connect errors and the network errors.
    const auto printError = [](const QString &a_message) {
        TerminalCtl() << "Error: " << TerminalCtl::escapeControls(a_message, true);
    };
    connect(connection->connectHandler(), &QelCmdConnect::errorMessage, this, printError);
    connect(list, &QelCmdServersList::sigErrorNetwork, this, printError);

    QelServerConnectionInfo *info = connection->serverConnectionInfo();
    // The connection info's statistics and start time reach the task handlers only through these
    // hub signals.
    connect(info, &QelServerConnectionInfo::statisticSet, this, &CliCtl::sigStatisticSet);
    connect(info, &QelServerConnectionInfo::startTimeChanged, this, &CliCtl::sigSetConnectStarted);
}

void CliCtl::slotPingCtlReceivedPing(QString a_address, ushort a_port, ushort a_ping)
{
    // The settle timer is created lazily on the first ping and is single-shot. Its timeout goes to
    // pingTimerDue.
    if (!m_pingTimer) {
        m_pingTimer = new QTimer(this);
        m_pingTimer->setInterval(c_pingSettleMs);
        m_pingTimer->setSingleShot(true);
        connect(m_pingTimer, &QTimer::timeout, this, &CliCtl::pingTimerDue);
    }
    // setPing returns false when no server in the list matches a_address and a_port. Such a ping
    // neither restarts the settle period nor starts the timer.
    if (!sharedServerList()->setPing(a_address, a_port, static_cast<qint16>(a_ping)))
        return;
    // The update follows c_pingSettleMs after the last matching ping. Restarting the timer
    // for each ping would search the event loop's timers, one per pending ping request,
    // every time; the timer runs on and is set again for the time that is left.
    m_lastPing.start();
    // Only a stopped timer is started here. A running timer is left alone, and pingTimerDue adds
    // whatever time is still left.
    if (!m_pingTimer->isActive())
        m_pingTimer->start(c_pingSettleMs);
}

void CliCtl::pingTimerDue()
{
    // Example: pings arrive at 0 ms and 60 ms. The timer fires at 100 ms, elapsed is 40, left is
    // 60, so it is started for 60 ms. At 160 ms left is 0, and the signal is emitted.
    const qint64 left = c_pingSettleMs - m_lastPing.elapsed();
    if (left > 0) {
        m_pingTimer->start(static_cast<int>(left));
        return;
    }
    emit sigServersListPingUpdated();
}

void CliCtl::updateConnectionQuality()
{
    QelSortedServerList *list = sharedServerList();
    // An empty list returns here, so it is neither graded nor sorted, and sigServersListRefreshed
    // is not emitted.
    if (list->empty())
        return;

    // best is whatever ping the list's first entry holds.
    const quint16 best = static_cast<quint16>(list->first().ping());
    // Each ping above the current worst, except 9999, sets worst to that ping plus 10. For
    // example, pings of 20, 40 and 80 give worst values of 30, 50 and 90.
    quint16 worst = 0;
    for (auto it = list->cbegin(); it != list->cend(); ++it) {
        const int ping = it->ping();
        if (ping > worst && ping != 9999)
            worst = static_cast<quint16>(ping + 10);
    }

    const double lnBest = std::log(static_cast<double>(best));
    // The log range from best to worst is split into five equal bands. Example: best 20 and worst
    // 90 give a step of about 0.301, so the band limits are about 27, 36.5, 49.3, 66.6 and 90.
    const double step = (std::log(static_cast<double>(worst)) - lnBest) / 5;
    for (auto it = list->begin(); it != list->end(); ++it) {
        const int ping = it->ping();
        // A ping of -1 is graded CQ_UNKNOWN and a ping of 9999 is graded CQ_NONE. Neither is
        // placed in a band.
        if (ping == -1) {
            it->setConnQuality(QelServerInfo::CQ_UNKNOWN);
            continue;
        }
        if (ping == 9999) {
            it->setConnQuality(QelServerInfo::CQ_NONE);
            continue;
        }
        const double lnPing = std::log(static_cast<double>(ping));
        // The ping gets the first band whose upper limit it does not exceed, and k becomes the
        // enum value. With the limits above, ping 20 gets 1, ping 40 gets 3 and ping 80 gets 5.
        for (int k = 1; k <= 5; ++k) {
            if (lnPing <= lnBest + step * k) {
                it->setConnQuality(static_cast<QelServerInfo::ConnectionQuality>(k));
                break;
            }
        }
    }

    // The automatic server list's location is taken from the stored COUNTRY_NAME setting each time
    // the servers are graded.
    QelQmlModelFullServerList::instance()->bridge()->autoServerList()->setLocation(
        QelDataLocal::getSetting(COUNTRY_NAME).toString());
    // The refresh signal is emitted before _sort, so directly connected slots still see the old
    // order.
    emit sigServersListRefreshed();
    list->_sort();
}

void CliCtl::slotOnServerConnecting()
{
    // These singletons are created before the first connection attempt.
    NoCdbCtl::instance();
    QelNodeTransactionHistory::instance();

    QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
    QelServerInfo server = full->currentServer();
    // When no valid server is current, the first entry is made current. If that is invalid too,
    // the attempt fails with sigConnectionFailed and connectToServer is never called.
    if (!server.isValid()) {
        full->setCurrent(0);
        server = full->currentServer();
        if (!server.isValid()) {
            qWarning() << "Current server is empty";
            emit sigConnectionFailed();
            return;
        }
    }
    // The connection info receives the server before the request is sent.
    CliConnectionCtl::instance()->serverConnectionInfo()->setServerInfo(server);
    connectToServer(server);
    // Connecting is emitted after connectToServer returns, including when that call has just
    // emitted sigConnectionFailed.
    emit sigServerConnectionStateChanged(Connecting);
}

void CliCtl::connectToServer(const QelServerInfo &a_server)
{
    QelDataLocal *store = QelDataLocal::instance();
    // The authorization type is set to account before the login is read, on every attempt.
    store->setAuthorizationType(Authorization::account);
    const QString login = store->login();
    const QString password = store->password();
    if (login.isEmpty() || password.isEmpty()) {
        qWarning() << "no correct login data provided";
        emit sigConnectionFailed();
        return;
    }
    // The route table is updated unless Command::NoTable::m_value is set.
    CliConnectionCtl::instance()->slotConnectionRequest(a_server, login, password, !Command::NoTable::m_value);
}

} // namespace Controler
