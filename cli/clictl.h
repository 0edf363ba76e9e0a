#ifndef CLICTL_H
#define CLICTL_H

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>

#include "controler.h"
#include "qelserverinfo.h"

class QTimer;

// What the task handlers are told about the VPN connection. The hub's signal and the
// handlers' slots spell the type the same way: they are wired by signature text.
enum ConnectionState : int {
    ConnectingToService = 0,
    ServersListLoading = 1,
    Disconnected = 2,
    Connecting = 3,
    Connected = 4,
    Reconnecting = 5,
    Disconnecting = 6,
    ServerChanging = 7,
    NoCDBConnecting = 8
};
Q_DECLARE_METATYPE(ConnectionState)

namespace Controler {

// The signal hub: the task handlers attach to its signals by name, the controllers and
// the state machine emit or forward them. It also builds the connection request and
// rates each server's connection quality from the pings.
class CliCtl : public QObject, public Base
{
    Q_OBJECT
public:
    static CliCtl *instance();

    const char *name() const override { return "CliCtl"; }
    void ctlInit() override {}
    void extInit() override;
    void deInit() override;

    // Asks the connection controller to connect to a_server with the stored login;
    // without a login the attempt fails at once (sigConnectionFailed).
    void connectToServer(const QelServerInfo &a_server);
    void initSignals();
    // Rates every server of the shared sorted list from its ping, then sorts it again.
    void updateConnectionQuality();

signals:
    void sigServerConnectionStateChanged(ConnectionState a_state);
    void sigServiceStarted();
    void sigCdbDetected();
    void sigServiceConnected();
    void sigServersListUpdated();
    void sigServersListRefreshed();
    void sigRequestPing();
    void sigServersListPingUpdated();
    void sigPingRequestQueueIsEmpty();
    void sigConnectionRequested();
    void sigDisconnectionRequested();
    void sigConnectionError();
    void sigConnectionFailed();
    void sigServerChangingRequested(QString a_serverName);
    void sigStatisticSet(qulonglong a_bytesReceived, qulonglong a_bytesSent, qulonglong a_packetsReceived,
                         qulonglong a_packetsSent, qulonglong a_uploadSpeed, qulonglong a_downloadSpeed,
                         QString a_uploadSpeedString, QString a_downloadSpeedString);
    void sigSetConnectStarted(QDateTime a_started);

public slots:
    void slotOnServerConnecting();
    void slotPingCtlReceivedPing(QString a_address, ushort a_port, ushort a_ping);

private:
    CliCtl();
    void pingTimerDue();

    static constexpr int c_pingSettleMs = 100;
    QTimer *m_pingTimer = nullptr;
    QElapsedTimer m_lastPing; /* since the last ping that matched a server */
};

} // namespace Controler

#endif // CLICTL_H
