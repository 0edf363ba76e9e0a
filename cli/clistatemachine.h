#ifndef CLISTATEMACHINE_H
#define CLISTATEMACHINE_H

#include <QStateMachine>

#include "controler.h"

class QTimer;
class States;

namespace Controler {

// Takes the program from start-up to its tasks: links to the service (starting the unit
// when it does not answer), waits for the server list, then follows the VPN connection.
// Each state's entry is wired by name to the sse... slot derived from the state's name.
class CliStateMachine : public QStateMachine, public Base
{
    Q_OBJECT
public:
    static CliStateMachine *instance();

    const char *name() const override { return "CliStateMachine"; }
    void ctlInit() override;
    void extInit() override;
    void deInit() override {}

    States *getStates() const { return m_states; }
    // Starts the machine unless that was asked already (both the hub and this
    // controller start it during start-up).
    void startOnce();
    // Tests only: the number of entry slots the last extInit connected.
    int connectedEntrySlots() const { return m_entrySlots; }

signals:
    // The service did not answer in time: the unit is to be started.
    void sigServiceStarted();
    void sigServiceConnected();

public slots:
    void sseServiceInit();
    void sseServiceStarting();
    void sseServiceConnecting();
    void sseServiceConnected();
    void sseServiceConnectedServersListLoading();
    void sseServiceConnectedServerDisconnected();
    void sseServiceConnectedServerConnecting();
    void sseServiceConnectedServerConnectingErrorProcessing();
    void sseServiceConnectedServerConnected();
    void sseServiceConnectedServerReconnecting();
    void sseServiceConnectedServerDisconnecting();
    void sseServiceConnectedServerChanging();

private:
    CliStateMachine();
    void _connectStatesEnterToSlots();
    void _setupStatesTransitions();

    States *m_states = nullptr;
    QTimer *m_notRespondingTimer;
    bool m_startRequested = false;
    int m_entrySlots = 0;
};

} // namespace Controler

#endif // CLISTATEMACHINE_H
