/*
 * Runs the program's state machine. Each state's entered() signal calls the matching sse slot, and
 * a table of transitions moves between states on signals from the service client, the hub CliCtl,
 * the states command and the connection controller. The entry slots do each state's work: starting
 * or connecting to the service, loading and pinging servers, or asking CliConnectionCtl to
 * connect, change server or disconnect. Most of them report the new ConnectionState through the
 * hub. A not-responding timer started at construction exits the program unless the disconnected or
 * connected state stops it. ctlInit must run before extInit because the transitions use the States
 * that ctlInit creates.
 */
#include "clistatemachine.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QTimer>

#include "cliconnectionctl.h"
#include "clictl.h"
#include "cliservicectl.h"
#include "commandmanager.h"
#include "commandtimeout.h"
#include "qelcmdpingserver.h"
#include "qelcmdserverslist.h"
#include "qelcmdstates.h"
#include "qelcmdtuntap.h"
#include "qelqmlmodelfullserverlist.h"
#include "qelserverconnectioninfo.h"
#include "qelsortedserverlist.h"
#include "states.h"
#include "terminalctl.h"

namespace Controler {

// Turns a member-function signal pointer into its signature text for the name-based addTransition
// calls below. A renamed signal then breaks the build instead of a transition at run time.
template <typename Signal>
static QByteArray signatureOf(Signal a_signal)
{
    return QMetaMethod::fromSignal(a_signal).methodSignature();
}

// All ConnectionState reports go out through the hub's signal, which the task handlers are
// connected to.
static void emitState(ConnectionState a_state) { emit CliCtl::instance()->sigServerConnectionStateChanged(a_state); }

CliStateMachine::CliStateMachine()
    : m_notRespondingTimer(new QTimer(this))
{
    m_notRespondingTimer->setSingleShot(true);
    // The timer counts from construction for Command::Timeout::value() ms. Only the disconnected
    // and connected entry slots stop it.
    m_notRespondingTimer->setInterval(Command::Timeout::value());
    connect(m_notRespondingTimer, &QTimer::timeout, this, [] {
        TerminalCtl() << "Service is not responding. Unable to process tasks. Abort";
        // The program exits with code 1 when the service has not brought the machine to a
        // disconnected or connected state in time.
        QCoreApplication::exit(1);
    });
    m_notRespondingTimer->start();
    // The hub's sigServiceStarted is the signal the serviceConnecting to serviceStarting
    // transition listens on, so the machine's own emit reaches the transition through this
    // forward.
    connect(this, &CliStateMachine::sigServiceStarted, CliCtl::instance(), &CliCtl::sigServiceStarted);
}

CliStateMachine *CliStateMachine::instance()
{
    static CliStateMachine *s_instance = new CliStateMachine();
    return s_instance;
}

void CliStateMachine::ctlInit()
{
    // The States object is created here, before extInit, which builds the transitions and entry
    // connections on it.
    m_states = new States(this);
    setGlobalRestorePolicy(QState::RestoreProperties);
}

void CliStateMachine::extInit()
{
    _connectStatesEnterToSlots();
    _setupStatesTransitions();

    CliCtl *hub = CliCtl::instance();
    // Each listed hub signal is logged with its name whenever it is emitted.
    const auto logSignal = [this, hub](auto a_signal, const char *a_name) {
        connect(hub, a_signal, this, [a_name] { qDebug().noquote() << "StateMachine::operator()" << a_name; });
    };
    logSignal(&CliCtl::sigServersListUpdated, "CliCtl::sigServersListUpdated");
    logSignal(&CliCtl::sigConnectionRequested, "CliCtl::sigConnectionRequested");
    logSignal(&CliCtl::sigDisconnectionRequested, "CliCtl::sigDisconnectionRequested");
    logSignal(&CliCtl::sigServerChangingRequested, "CliCtl::sigServerChangingRequested");
    logSignal(&CliCtl::sigConnectionFailed, "CliCtl::sigConnectionFailed");
    logSignal(&CliCtl::sigConnectionError, "CliCtl::sigConnectionError");
    startOnce();
}

// The flag makes every call after the first do nothing.
void CliStateMachine::startOnce()
{
    if (m_startRequested)
        return;
    m_startRequested = true;
    start();
}

void CliStateMachine::_connectStatesEnterToSlots()
{
    // This maps the signature text of each of this object's slots starting with "sse" to its meta
    // method.
    QHash<QByteArray, QMetaMethod> entrySlots;
    const QMetaObject *meta = metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Slot && method.methodSignature().startsWith("sse"))
            entrySlots.insert(method.methodSignature(), method);
    }
    m_entrySlots = 0;
    for (QelGuiState *state : qAsConst(States::getStatesAsList())) {
        // The state's name gets its first letter upper-cased. A casedName of serviceInit, for
        // example, is looked up as sseServiceInit().
        QString cased = state->casedName();
        if (!cased.isEmpty())
            cased[0] = cased.at(0).toUpper();
        const QByteArray signature = "sse" + cased.toLatin1() + "()";
        const auto slot = entrySlots.constFind(signature);
        // A state without a matching sse slot is skipped and runs no code on entry.
        if (slot == entrySlots.cend())
            continue;
        const QMetaMethod entered = MetaHelper::getSignalMetaMethod(state, "entered()");
        // m_entrySlots counts only the connections that were actually made.
        if (entered.isValid() && connect(state, entered, this, *slot))
            ++m_entrySlots;
    }
}

void CliStateMachine::_setupStatesTransitions()
{
    States &s = *m_states;
    QObject *serviceCtl = CliServiceCtl::instance();
    QObject *cliCtl = CliCtl::instance();
    QObject *statesHandler = CliConnectionCtl::instance()->statesHandler();
    QObject *connectionCtl = CliConnectionCtl::instance();

    const QByteArray ctlConnected = signatureOf(&QelServiceClient::ctlConnected);
    const QByteArray allTrue = signatureOf(&QelCmdStates::sigAllIndicatorStatesIsTrue);
    const QByteArray allFalse = signatureOf(&QelCmdStates::sigAllIndicatorStatesIsFalse);
    const QByteArray disconnectionRequested = signatureOf(&CliCtl::sigDisconnectionRequested);

    // Each row means that, while in from, the named signal of sender moves the machine to to.
    // senderName is passed along with the sender.
    const struct {
        QelGuiState &from;
        const char *senderName;
        QObject *sender;
        QByteArray signal;
        QelGuiState &to;
    } transitions[] = {
        {s.serviceInit, "serviceCtl", serviceCtl, signatureOf(&QelServiceClient::serviceInitialized),
         s.serviceConnecting},
        {s.serviceStarting, "serviceCtl", serviceCtl, signatureOf(&CliServiceCtl::started), s.serviceConnecting},
        {s.serviceStarting, "serviceCtl", serviceCtl, ctlConnected, s.serviceConnected},
        {s.serviceConnecting, "cliCtl", cliCtl, signatureOf(&CliCtl::sigServiceStarted), s.serviceStarting},
        {s.serviceConnecting, "serviceCtl", serviceCtl, ctlConnected, s.serviceConnected},
        {s.serviceConnectedServersListLoading, "statesHandler", statesHandler, allTrue,
         s.serviceConnectedServerConnected},
        {s.serviceConnectedServerConnecting, "statesHandler", statesHandler, allTrue,
         s.serviceConnectedServerConnected},
        {s.serviceConnectedServerDisconnected, "statesHandler", statesHandler, allTrue,
         s.serviceConnectedServerConnected},
        {s.serviceConnectedServerChanging, "statesHandler", statesHandler, signatureOf(&QelCmdStates::sigServerChanged),
         s.serviceConnectedServerConnected},
        {s.serviceConnectedServerChanging, "statesHandler", statesHandler,
         signatureOf(&QelCmdStates::sigServerNotChanged), s.serviceConnectedServerDisconnected},
        {s.serviceConnectedServersListLoading, "cliCtl", cliCtl, signatureOf(&CliCtl::sigServersListUpdated),
         s.serviceConnectedServerDisconnected},
        {s.serviceConnectedServerConnecting, "cliCtl", cliCtl, signatureOf(&CliCtl::sigConnectionFailed),
         s.serviceConnectedServerDisconnected},
        {s.serviceConnectedServerConnectingRequest, "cliCtl", cliCtl, signatureOf(&CliCtl::sigConnectionError),
         s.serviceConnectedServerConnectingErrorProcessing},
        {s.serviceConnectedServerConnectingErrorProcessing, "connectionCtl", connectionCtl,
         signatureOf(&CliConnectionCtl::connectionRequested), s.serviceConnectedServerConnectingRequest},
        // Leaves the state and enters it again.
        {s.serviceConnectedServerReconnecting, "statesHandler", statesHandler,
         signatureOf(&QelCmdStates::sigUnauthorized), s.serviceConnectedServerReconnecting},
        {s.serviceConnectedServerDisconnected, "cliCtl", cliCtl, signatureOf(&CliCtl::sigConnectionRequested),
         s.serviceConnectedServerConnecting},
        {s.serviceConnectedServerConnected, "cliCtl", cliCtl, disconnectionRequested,
         s.serviceConnectedServerDisconnecting},
        {s.serviceConnectedServerConnecting, "cliCtl", cliCtl, disconnectionRequested,
         s.serviceConnectedServerDisconnected},
        {s.serviceConnectedServerConnected, "cliCtl", cliCtl, signatureOf(&CliCtl::sigServerChangingRequested),
         s.serviceConnectedServerChanging},
        {s.serviceConnectedServerDisconnecting, "statesHandler", statesHandler, allFalse,
         s.serviceConnectedServerDisconnected},
        {s.serviceConnectedServerConnectingRequest, "statesHandler", statesHandler, allFalse,
         s.serviceConnectedServerConnectingErrorProcessing},
        {s.serviceConnectedServerConnected, "statesHandler", statesHandler, allFalse,
         s.serviceConnectedServerDisconnected},
    };
    // The signature text is converted at call time. The transitions table lives only until this
    // function returns.
    for (const auto &t : transitions)
        t.from.addTransition(t.senderName, t.sender, t.signal.constData(), &t.to);
}

static void logEntry(const char *a_slot)
{
    qDebug().noquote() << QStringLiteral("StateMachine::") + QLatin1String(a_slot);
}

void CliStateMachine::sseServiceInit()
{
    logEntry("sseServiceInit");
    // Entering serviceInit initializes the client. Its serviceInitialized signal then moves the
    // machine to serviceConnecting.
    CliServiceCtl::instance()->init();
}

void CliStateMachine::sseServiceStarting()
{
    logEntry("sseServiceStarting");
    // After startService, either started() returns the machine to serviceConnecting or
    // ctlConnected moves it on to serviceConnected.
    CliServiceCtl::instance()->startService();
}

void CliStateMachine::sseServiceConnecting()
{
    logEntry("sseServiceConnecting");
    CliServiceCtl::instance()->connectToService();
    // If the link is still down after 500 ms, sigServiceStarted goes through the hub to the
    // transition into serviceStarting, where the service is started. If ctlConnected already set
    // the link flag, nothing is emitted.
    QTimer::singleShot(500, this, [this] {
        if (!CliServiceCtl::instance()->isConnected())
            emit sigServiceStarted();
    });
    emitState(ConnectingToService);
}

void CliStateMachine::sseServiceConnected()
{
    logEntry("sseServiceConnected");
    // initSignals in CliCtl forwards this signal to the hub's sigServiceConnected.
    emit sigServiceConnected();
}

void CliStateMachine::sseServiceConnectedServersListLoading()
{
    logEntry("sseServiceConnectedServersListLoading");
    emitState(ServersListLoading);
    const bool tapPresent = CliServiceCtl::instance()->tapStatus();
    qDebug() << "StateMachine::sseServiceConnectedServersListLoading"
             << "m_serviceCtl->tapStatus" << (tapPresent ? "true" : "false");
    CliConnectionCtl *connection = CliConnectionCtl::instance();
    // The tunnel driver check and the server pings are sent only when the driver was not reported
    // present. Loopback addresses are never pinged.
    if (!tapPresent) {
        connection->tunTapHandler()->sendCmd(QelCmdTunTap::Check);
        const QVector<QelServerInfo> servers =
            QelQmlModelFullServerList::instance()->bridge()->serverList()->toVector();
        for (const QelServerInfo &server : servers) {
            if (server.address() != QLatin1String("127.0.0.1") && server.address() != QLatin1String("localhost"))
                connection->pingCmd()->sendPingCmd(server.address(), server.port(), server.name());
        }
    }
    // The list is requested on every entry. The hub's sigServersListUpdated then moves the machine
    // to serverDisconnected.
    connection->serversList()->sendCmdGetServersList();
}

void CliStateMachine::sseServiceConnectedServerDisconnected()
{
    logEntry("sseServiceConnectedServerDisconnected");
    emitState(Disconnected);
    // The statistics and start time are cleared each time the connection is down.
    CliConnectionCtl::instance()->serverConnectionInfo()->clearStatisticAndStartTime();
    // The message is printed only while the command manager is not yet active.
    if (!Command::Manager::instance()->isActivated())
        TerminalCtl() << "Activating tasks...";
    QTimer *timer = m_notRespondingTimer;
    // One second later the not-responding timer is stopped and the commands are activated. The
    // timer is captured by pointer because the lambda has no context object.
    QTimer::singleShot(1000, [timer] {
        timer->stop();
        Command::Manager::instance()->activate();
    });
}

void CliStateMachine::sseServiceConnectedServerConnecting()
{
    logEntry("sseServiceConnectedServerConnecting");
    // The hub picks the server and sends the connect request. A failure there emits
    // sigConnectionFailed, which leads back to serverDisconnected.
    CliCtl::instance()->slotOnServerConnecting();
}

void CliStateMachine::sseServiceConnectedServerConnectingErrorProcessing()
{
    logEntry("sseServiceConnectedServerConnectingErrorProcessing");
    // This reports the failed attempt through the hub's sigConnectionFailed.
    emit CliCtl::instance()->sigConnectionFailed();
}

void CliStateMachine::sseServiceConnectedServerConnected()
{
    logEntry("sseServiceConnectedServerConnected");
    emitState(Connected);
    // Unlike serverDisconnected, connecting stops the timer and activates the commands at once.
    m_notRespondingTimer->stop();
    Command::Manager::instance()->activate();
}

void CliStateMachine::sseServiceConnectedServerReconnecting()
{
    logEntry("sseServiceConnectedServerReconnecting");
    // sigUnauthorized leads from this state back into it, so each such signal retries with the
    // current server.
    const QelServerInfo server = QelQmlModelFullServerList::instance()->currentServer();
    if (!server.isValid()) {
        // Without a valid current server, the retry is turned into a disconnection request.
        emit CliCtl::instance()->sigDisconnectionRequested();
        return;
    }
    CliCtl::instance()->connectToServer(server);
    emitState(Reconnecting);
}

void CliStateMachine::sseServiceConnectedServerDisconnecting()
{
    logEntry("sseServiceConnectedServerDisconnecting");
    // The request is sent first. The states command's sigAllIndicatorStatesIsFalse then leads to
    // serverDisconnected.
    CliConnectionCtl::instance()->slotDisconnectionRequest();
    emitState(Disconnecting);
}

void CliStateMachine::sseServiceConnectedServerChanging()
{
    logEntry("sseServiceConnectedServerChanging");
    // The current server is sent as the target. sigServerChanged leads to serverConnected, and
    // sigServerNotChanged leads to serverDisconnected.
    CliConnectionCtl::instance()->slotChangingServerRequest(QelQmlModelFullServerList::instance()->currentServer());
    emitState(ServerChanging);
}

} // namespace Controler
