/*
 * Connects the command-line client to the service. One controller owns a handler per service
 * command, registers them all with a JSON dispatcher in ctlInit, and wires their signals in
 * extInit. Answers flow from the handlers into these slots, which update the local store, the
 * server models, the service controller or the bug-report history. The request slots send commands
 * back out through the same handlers. A list that comes back empty starts a single-shot retry
 * timer, and server-list updates are imported, saved and announced before any ping round.
 */
#include "cliconnectionctl.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include "cliservicectl.h"
#include "clictl.h"
#include "clistatemachine.h"
#include "commandmanager.h"
#include "commandserverlist.h"
#include "nocdbctl.h"
#include "pingctl.h"
#include "qelbugreportdata.h"
#include "qelcmdandroidtunnel.h"
#include "qelcmdauth.h"
#include "qelcmdbugreportsstatus.h"
#include "qelcmdcdbctl.h"
#include "qelcmdconnect.h"
#include "qelcmdlastconnectiondata.h"
#include "qelcmdnews.h"
#include "qelcmdnode.h"
#include "qelcmdpingserver.h"
#include "qelcmdserverdata.h"
#include "qelcmdsendbugreport.h"
#include "qelcmdserverslist.h"
#include "qelcmdstates.h"
#include "qelcmdstats.h"
#include "qelcmdsystemtray.h"
#include "qelcmdtuntap.h"
#include "qelcmdupdateoperation.h"
#include "qelcmduserdata.h"
#include "qeldatalocal.h"
#include "qeljsoncmdcontroller.h"
#include "qelqmlmodelfullserverlist.h"
#include "qelqmlservermanager.h"
#include "qelserverconnectioninfo.h"
#include "qelsortedserverlist.h"
#include "states.h"

namespace Controler {

// Default member initialisers run in declaration order, so owner must be declared first: every
// handler below uses it as its parent. The constructor body runs after all of them, so
// emptyListRetry and serversList already exist when connected.
struct CliConnectionCtl::Private {
    explicit Private(CliConnectionCtl *a_owner)
        : owner(a_owner)
    {
        emptyListRetry->setSingleShot(true);
        emptyListRetry->setInterval(c_emptyListRetryMs);
        // When the period ends, the list is requested once from the service.
        QObject::connect(emptyListRetry, &QTimer::timeout, serversList, &QelCmdServersList::sendCmdGetServersList);
    }

    // Every object below is a Qt child of the controller.
    CliConnectionCtl *owner;
    QelJsonCmdController *jsonCmdController = new QelJsonCmdController(owner);
    QelCmdStates *states = new QelCmdStates(owner);
    QelCmdStats *stats = new QelCmdStats(owner);
    QelCmdConnect *connect = new QelCmdConnect(owner);
    QelCmdUserData *userData = new QelCmdUserData(owner);
    QelCmdServerData *serverData = new QelCmdServerData(owner);
    QelCmdAuth *auth = new QelCmdAuth(owner);
    QelCmdNews *news = new QelCmdNews(owner);
    QelCmdLastConnectionData *lastConnectionData = new QelCmdLastConnectionData(owner);
    QelCmdTunTap *tunTap = new QelCmdTunTap(owner);
    QelCmdPingServer *pingServer = new QelCmdPingServer(owner);
    QelCmdServersList *serversList = new QelCmdServersList(owner);
    QelCmdAndroidTunnel *androidTunnel = new QelCmdAndroidTunnel(owner);
    QelCmdSendBugReport *sendBugReport = new QelCmdSendBugReport(owner);
    QelCmdBugReportsStatus *bugReportsStatus = new QelCmdBugReportsStatus(owner);
    QelCmdNode *node = new QelCmdNode(owner);
    QelCmdSystemTray *systemTray = new QelCmdSystemTray(owner);
    QelCmdUpdateOperation *updateOperation = new QelCmdUpdateOperation(owner);
    QelCmdCdbCtl *cdbCtl = new QelCmdCdbCtl(owner);
    QelServerConnectionInfo *serverConnectionInfo = new QelServerConnectionInfo(owner);
    // One pending request for a list that came empty: a service that keeps answering
    // empty is asked once per period, not once per answer.
    QTimer *emptyListRetry = new QTimer(owner);
};

// Only these two exact strings count as local; any other loopback spelling is pinged.
static bool isLocalAddress(const QString &a_address)
{
    return a_address == QLatin1String("127.0.0.1") || a_address == QLatin1String("localhost");
}

CliConnectionCtl::CliConnectionCtl()
    : d(std::make_unique<Private>(this))
{
}

CliConnectionCtl::~CliConnectionCtl() = default;

CliConnectionCtl *CliConnectionCtl::instance()
{
    // Created on first call and never deleted, so the handlers live as long as the process.
    static CliConnectionCtl *s_instance = new CliConnectionCtl();
    return s_instance;
}

QelJsonCmdController *CliConnectionCtl::getJsonCmdController() const { return d->jsonCmdController; }
QelCmdStates *CliConnectionCtl::statesHandler() const { return d->states; }
QelCmdStats *CliConnectionCtl::statsHandler() const { return d->stats; }
QelCmdConnect *CliConnectionCtl::connectHandler() const { return d->connect; }
QelCmdUserData *CliConnectionCtl::userDataHandler() const { return d->userData; }
QelCmdServerData *CliConnectionCtl::serverDataHandler() const { return d->serverData; }
QelCmdAuth *CliConnectionCtl::authHandler() const { return d->auth; }
QelCmdSendBugReport *CliConnectionCtl::bugSendingHandler() const { return d->sendBugReport; }
QelCmdBugReportsStatus *CliConnectionCtl::bugReportsStatusHandler() const { return d->bugReportsStatus; }
QelCmdLastConnectionData *CliConnectionCtl::lastConnectionDataHandler() const { return d->lastConnectionData; }
QelCmdTunTap *CliConnectionCtl::tunTapHandler() const { return d->tunTap; }
QelCmdPingServer *CliConnectionCtl::pingCmd() const { return d->pingServer; }
QelCmdServersList *CliConnectionCtl::serversList() const { return d->serversList; }
QelCmdAndroidTunnel *CliConnectionCtl::androidTunnel() const { return d->androidTunnel; }
QelCmdNews *CliConnectionCtl::qelNews() const { return d->news; }
QelCmdCdbCtl *CliConnectionCtl::cdbCtlHandler() const { return d->cdbCtl; }
QelCmdUpdateOperation *CliConnectionCtl::updateOperation() const { return d->updateOperation; }
QelServerConnectionInfo *CliConnectionCtl::serverConnectionInfo() const { return d->serverConnectionInfo; }
QelCmdNode *CliConnectionCtl::nodeInfoHandler() const { return d->node; }
QelCmdSystemTray *CliConnectionCtl::trayHandler() const { return d->systemTray; }

// Any indicator state other than False counts as true, including intermediate ones.
bool CliConnectionCtl::sessionState() const { return d->states->sessionIndicator()->state() != QelIndicator::False; }

bool CliConnectionCtl::streamState() const { return d->states->streamIndicator()->state() != QelIndicator::False; }

bool CliConnectionCtl::tunnelState() const { return d->states->tunnelIndicator()->state() != QelIndicator::False; }

void CliConnectionCtl::ctlInit()
{
    // Kept for slotConnectionRequest; until this runs, m_states is not set by this file.
    m_states = CliStateMachine::instance()->getStates();
    QelJsonCmdController *dispatcher = d->jsonCmdController;
    // The list fixes the order in which handlers are added to the dispatcher, each one exactly
    // once.
    const QList<QelCmdAbstract *> order{d->stats,
                                        d->states,
                                        d->connect,
                                        d->auth,
                                        d->userData,
                                        d->serverData,
                                        d->bugReportsStatus,
                                        d->sendBugReport,
                                        d->lastConnectionData,
                                        d->tunTap,
                                        d->pingServer,
                                        d->serversList,
                                        d->news,
                                        d->androidTunnel,
                                        d->node,
                                        d->updateOperation,
                                        d->systemTray,
                                        d->cdbCtl};
    for (QelCmdAbstract *cmd : order)
        dispatcher->addNewHandler(cmd);
}

void CliConnectionCtl::extInit() { _setupConnections(); }

void CliConnectionCtl::_setupConnections()
{
    connect(CliServiceCtl::instance(), &QelServiceClient::ctlConnected, this,
            &CliConnectionCtl::slotOnServiceCtlConnected);
    connect(d->userData, &QelCmdUserData::sigUserData, this, &CliConnectionCtl::slotOnCmdUserData);
    connect(d->serverData, &QelCmdServerData::sentCurrentServerInfo, this,
            &CliConnectionCtl::slotOnCmdServerDataCurrentInfo);
    connect(d->states, &QelCmdStates::sigTunnelCreated, this, &CliConnectionCtl::slotOnCmdStatesTunnelCreated);
    connect(d->states, &QelCmdStates::sigUserStateConnect, this, &CliConnectionCtl::slotOnCmdStatesConnect);
    connect(d->states, &QelCmdStates::sigUserStateDisconnect, this, &CliConnectionCtl::slotOnCmdStatesDisconnect);
    connect(d->tunTap, &QelCmdTunTap::sigTapOk, this, &CliConnectionCtl::slotOnCmdTunTapOk);
    connect(d->tunTap, &QelCmdTunTap::sigTapError, this, &CliConnectionCtl::slotOnCmdTunTapError);
    // The read counters are what this side received.
    connect(d->stats, &QelCmdStats::sigReadWriteBytesStat, d->serverConnectionInfo,
            &QelServerConnectionInfo::setStatistic, Qt::DirectConnection);
    connect(d->lastConnectionData, &QelCmdLastConnectionData::sigLastConnectionData, d->serverConnectionInfo,
            &QelServerConnectionInfo::setStartTime, Qt::DirectConnection);
    connect(d->serversList, &QelCmdServersList::sigServersListUpdate, this,
            &CliConnectionCtl::slotOnCmdServerListUpdate);
    connect(d->serversList, &QelCmdServersList::sigEmptyList, this, &CliConnectionCtl::slotOnCmdServerListEmptyList);
    connect(d->serversList, &QelCmdServersList::sigErrorNetwork, this,
            &CliConnectionCtl::slotOnCmdServerListErrorNetwork);
    connect(d->connect, &QelCmdConnect::errorMessage, CliCtl::instance(), &CliCtl::sigConnectionError);
    connect(d->sendBugReport, &QelCmdSendBugReport::sigBugReportSent, this, &CliConnectionCtl::slotOnCmdBugReportSent);
    QelBugReportHistory *history = QelDataLocal::instance()->bugReportHistory();
    // A sent report reaches both slotOnCmdBugReportSent and the history. The history's
    // sigNewReport then asks for the status of every report it holds.
    connect(d->sendBugReport, &QelCmdSendBugReport::sigBugReportSent, history, &QelBugReportHistory::slotNewReport);
    connect(history, &QelBugReportHistory::sigNewReport, this, &CliConnectionCtl::slotGotNewBugReport);
    connect(d->bugReportsStatus, &QelCmdBugReportsStatus::sigBugReportStatusAnswer, history,
            &QelBugReportHistory::slotUpdateReportsStatus, Qt::QueuedConnection);
    connect(d->systemTray, &QelCmdSystemTray::changeServer, this, &CliConnectionCtl::slotOnCmdSystemTrayChangeServer);
    connect(d->systemTray, &QelCmdSystemTray::quitRequest, this, &CliConnectionCtl::_onQuitRequest);
}

void CliConnectionCtl::_onQuitRequest()
{
    // The service is told the client is leaving before the link is flushed and the loop stops.
    d->systemTray->clientExited();
    // The answer must leave before the event loop stops, or the service never sees it.
    CliServiceCtl::instance()->flushLink(1000);
    QCoreApplication::quit();
}

void CliConnectionCtl::slotConnectionRequest(QelServerInfo dsi, QString a_userName, QString a_password,
                                             bool a_updateRouteTable)
{
    // While a connecting request is active, a new request cancels it instead. No connect is sent
    // and connectionRequested is not emitted. With m_states unset the request goes through.
    if (m_states && m_states->serviceConnectedServerConnectingRequest.active()) {
        slotDisconnectionRequest();
        return;
    }
    d->connect->sendCmdConnect(dsi.address(), dsi.port(), a_userName, a_password, a_updateRouteTable);
    emit connectionRequested();
}

void CliConnectionCtl::slotChangingServerRequest(QelServerInfo dsi)
{
    // Only tells the service the chosen server; it does not connect.
    d->serverData->sendServerData(dsi.address(), dsi.port());
}

void CliConnectionCtl::slotDisconnectionRequest() { d->connect->sendCmdDisconnect(); }

void CliConnectionCtl::slotSendingBugReportsStatusRequest(QList<QelBugReportHistoryItem> a_bugReportsNumbersList)
{
    d->bugReportsStatus->bugReportsStatusRequest(a_bugReportsNumbersList);
}

void CliConnectionCtl::slotRequestPing()
{
    qDebug() << "ConnectionCtl::slotRequestPing"
             << "m_serviceCtl->tapStatus" << (CliServiceCtl::instance()->tapStatus() ? "true" : "false");
    // The tap check is sent before any ping request.
    d->tunTap->sendCmd(QelCmdTunTap::Check);
    // Copied first: answers can change the list only from the event loop, but the
    // requests should not depend on that.
    const QVector<QelServerInfo> servers = QelQmlModelFullServerList::instance()->bridge()->serverList()->toVector();
    for (const QelServerInfo &server : servers) {
        if (!isLocalAddress(server.address()))
            PingCtl::instance()->slotRequestPing(server.address(), server.port());
    }
}

void CliConnectionCtl::slotGotNewBugReport()
{
    slotSendingBugReportsStatusRequest(QelDataLocal::instance()->bugReportHistory()->list());
}

void CliConnectionCtl::slotOnServiceCtlConnected()
{
    // Sent in this order each time the service link comes up.
    d->node->noCdbModeRequest();
    d->states->sendCmd();
    d->userData->sendCmd();
    d->systemTray->clientStarted();
}

void CliConnectionCtl::slotOnCmdUserData(QString a_login, QString a_password, QString)
{
    QelDataLocal *store = QelDataLocal::instance();
    store->setLogin(a_login);
    store->setPassword(a_password);
}

void CliConnectionCtl::slotOnCmdServerDataCurrentInfo(QelServerInfo a_server)
{
    QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
    // A server known by either its name or its address needs nothing. An unknown one is only
    // logged, and NoCDB mode silences even the full log.
    if (full->indexOfName(a_server.name()) != -1 || full->indexOfAddress(a_server.address()) != -1)
        return;
    if (NoCdbCtl::instance()->active()) {
        qDebug() << "ConnectionCtl::slotOnCmdServerDataCurrentInfo"
                 << "server info provided by service is not found, but NoCDB mode is active";
        return;
    }
    qDebug().nospace() << "ConnectionCtl::slotOnCmdServerDataCurrentInfo "
                       << "cannot find server provided by service inside server list.\n"
                       << " name: " << a_server.name() << " location: " << a_server.location()
                       << " address: " << a_server.address() << ":" << a_server.port()
                       << " state: " << a_server.online() << " ping: " << a_server.ping();
}

void CliConnectionCtl::slotOnCmdStatesTunnelCreated()
{
    // Once a tunnel exists, the start time is fetched and traffic statistics are switched on.
    d->lastConnectionData->sendCmd();
    d->stats->sendCmdStatsTrafficOn(true);
}

void CliConnectionCtl::slotOnCmdStatesConnect()
{
    qDebug() << "ConnectionCtl::slotOnCmdStatesConnect"
             << "User request state connect";
}

void CliConnectionCtl::slotOnCmdStatesDisconnect()
{
    qDebug() << "ConnectionCtl::slotOnCmdStatesDisconnect"
             << "User request state disconnect";
}

void CliConnectionCtl::slotOnCmdTunTapOk()
{
    // The status is stored before the signal, so receivers already read the new value.
    CliServiceCtl::instance()->setTapStatus(true);
    emit CliServiceCtl::instance()->sigTunTapPresent();
}

void CliConnectionCtl::slotOnCmdTunTapError()
{
    CliServiceCtl::instance()->setTapStatus(false);
    emit CliServiceCtl::instance()->sigTunTapError();
}

void CliConnectionCtl::slotOnCmdServerListUpdate(QelServerInfoList a_servers, QDateTime)
{
    qDebug() << "ConnectionCtl::slotOnCmdServerListUpdate"
             << "Updating servers list";
    // The list is imported, saved and announced in that order; pings follow only when enabled.
    QelQmlServerManager::instance()->importServers(&a_servers);
    QelQmlServerManager::instance()->save();
    emit CliCtl::instance()->sigServersListUpdated();
    if (Command::ServerList::pingEnabled())
        emit CliCtl::instance()->sigRequestPing();
}

void CliConnectionCtl::slotOnCmdServerListEmptyList(QString a_message)
{
    qDebug() << "ConnectionCtl::slotOnCmdServerListEmptyList"
             << "Error fetching nodelist: " << a_message;
    // A running timer is left alone. For example, three empty answers within one period lead to a
    // single new request.
    if (!d->emptyListRetry->isActive())
        d->emptyListRetry->start();
}

void CliConnectionCtl::slotOnCmdServerListErrorNetwork(QString a_message)
{
    qDebug() << "ConnectionCtl::slotOnCmdServerListErrorNetwork"
             << "network error on nodelist request...";
    // Network errors are only logged; unlike an empty list, they start no retry.
    qDebug() << "ConnectionCtl::slotOnCmdServerListErrorNetwork" << a_message;
}

void CliConnectionCtl::slotOnCmdBugReportSent(QString a_bugReportNumber)
{
    QelBugReportData *data = QelDataLocal::bugReportData();
    data->setLastSentNumber(a_bugReportNumber);
    // The message is cleared once its report has a number.
    data->setMessage(QString());
}

void CliConnectionCtl::slotOnCmdSystemTrayChangeServer(QString a_serverName, QString a_serverAddress)
{
    qDebug() << "ConnectionCtl::slotOnCmdSystemTrayChangeServer"
             << QString("System Tray or GUI : changing server : name[%1],ip[%2]").arg(a_serverName, a_serverAddress);
    const int row = QelQmlModelFullServerList::instance()->indexOfName(a_serverName);
    // An unknown name would clear the current server; keep it instead.
    if (row < 0) {
        qDebug() << "ConnectionCtl::slotOnCmdSystemTrayChangeServer"
                 << "no server of that name";
        return;
    }
    // setCurrent is reached only with a row found by name.
    QelQmlModelFullServerList::instance()->setCurrent(row);
}

} // namespace Controler
