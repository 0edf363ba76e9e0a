/*
 * Declares the connection controller singleton. Other code reaches each service command object
 * through its accessors, drives the connection through the public slots, and learns the outcome
 * from the three connection signals. It joins the controllers' shared init sequence through Base's
 * ctlInit, extInit and deInit, and deInit does nothing. Its members sit behind an opaque Private
 * struct held by unique_ptr, so the forward declarations below are enough for users of this
 * header.
 */
#ifndef CLICONNECTIONCTL_H
#define CLICONNECTIONCTL_H

#include <QDateTime>
#include <memory>
#include <QList>
#include <QObject>
#include <QString>

#include "controler.h"
#include "qelbugreporthistory.h"
#include "qelserverinfo.h"

// The accessors hand out only pointers, so forward declarations keep the command headers out of
// every file that includes this one.
class QelJsonCmdController;
class QelCmdStates;
class QelCmdStats;
class QelCmdConnect;
class QelCmdUserData;
class QelCmdServerData;
class QelCmdAuth;
class QelCmdNews;
class QelCmdLastConnectionData;
class QelCmdTunTap;
class QelCmdPingServer;
class QelCmdServersList;
class QelCmdAndroidTunnel;
class QelCmdSendBugReport;
class QelCmdBugReportsStatus;
class QelCmdNode;
class QelCmdSystemTray;
class QelCmdUpdateOperation;
class QelCmdCdbCtl;
class QelServerConnectionInfo;
class States;

namespace Controler {

// Owns the dispatcher and one object of every service command the program handles,
// wires their replies, and carries the connection requests to the commands.
class CliConnectionCtl : public QObject, public Base
{
    Q_OBJECT
public:
    // An empty server list is asked for again at most this often.
    static constexpr int c_emptyListRetryMs = 1000;

    // This is the only way to get the object, because the constructor is private.
    static CliConnectionCtl *instance();
    // It is declared here and defined out of line because destroying unique_ptr<Private> needs the
    // complete Private type at that point.
    ~CliConnectionCtl() override;

    const char *name() const override { return "CliConnectionCtl"; }
    void ctlInit() override;
    void extInit() override;
    void deInit() override {}

    QelJsonCmdController *getJsonCmdController() const;
    QelCmdStates *statesHandler() const;
    QelCmdStats *statsHandler() const;
    QelCmdConnect *connectHandler() const;
    QelCmdUserData *userDataHandler() const;
    QelCmdServerData *serverDataHandler() const;
    QelCmdAuth *authHandler() const;
    QelCmdSendBugReport *bugSendingHandler() const;
    QelCmdBugReportsStatus *bugReportsStatusHandler() const;
    QelCmdLastConnectionData *lastConnectionDataHandler() const;
    QelCmdTunTap *tunTapHandler() const;
    QelCmdPingServer *pingCmd() const;
    QelCmdServersList *serversList() const;
    QelCmdAndroidTunnel *androidTunnel() const;
    QelCmdNews *qelNews() const;
    QelCmdCdbCtl *cdbCtlHandler() const;
    QelCmdUpdateOperation *updateOperation() const;
    QelServerConnectionInfo *serverConnectionInfo() const;
    QelCmdNode *nodeInfoHandler() const;
    QelCmdSystemTray *trayHandler() const;

    bool sessionState() const;
    bool streamState() const;
    bool tunnelState() const;

signals:
    void connectionRequested();
    void connectionChanged();
    void connectionInitialized();

public slots:
    // CliCtl::connectToServer passes false for a_updateRouteTable when Command::NoTable::m_value
    // is set, and true otherwise.
    void slotConnectionRequest(QelServerInfo dsi, QString a_userName, QString a_password,
                               bool a_updateRouteTable = true);
    void slotChangingServerRequest(QelServerInfo dsi);
    void slotDisconnectionRequest();
    void slotSendingBugReportsStatusRequest(QList<QelBugReportHistoryItem> a_bugReportsNumbersList);
    void slotRequestPing();
    void slotGotNewBugReport();
    void slotOnServiceCtlConnected();
    void slotOnCmdUserData(QString a_login, QString a_password, QString a_address);
    void slotOnCmdServerDataCurrentInfo(QelServerInfo a_server);
    void slotOnCmdStatesTunnelCreated();
    void slotOnCmdStatesConnect();
    void slotOnCmdStatesDisconnect();
    void slotOnCmdTunTapOk();
    void slotOnCmdTunTapError();
    void slotOnCmdServerListUpdate(QelServerInfoList a_servers, QDateTime a_lastUpdateTime);
    void slotOnCmdServerListEmptyList(QString a_message);
    void slotOnCmdServerListErrorNetwork(QString a_message);
    void slotOnCmdBugReportSent(QString a_bugReportNumber);
    void slotOnCmdSystemTrayChangeServer(QString a_serverName, QString a_serverAddress);

private:
    // Being private, the constructor can only be reached through instance().
    CliConnectionCtl();
    void _setupConnections();
    // Answers the service's quit request and quits once the answer has left.
    void _onQuitRequest();

    // Private is only declared here, so code that includes this header never sees its layout.
    struct Private;
    std::unique_ptr<Private> d;
    States *m_states = nullptr;
};

} // namespace Controler

#endif // CLICONNECTIONCTL_H
