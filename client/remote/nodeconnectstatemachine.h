#ifndef NODECONNECTSTATEMACHINE_H
#define NODECONNECTSTATEMACHINE_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSignalTransition>
#include <QState>
#include <QStateMachine>

// The two state machines of the node payment flow.
//
// The command machine only remembers which front-end command runs (idle, wallets,
// transaction, order list). The connect machine holds one state per step of the dialogue
// with the dashboard; initialState is the hub every flow starts from and returns to.
//
// The storable states (the steps that send a request carrying the connection id) record
// themselves as the return state when entered. When the dashboard rejects the id
// (sigGotIncorrectId) the machine waits in waitingForCorrectId and, once a new id arrives
// (sigConnectionIdReceived), goes back to the recorded step, which sends its request again.
//
// The owner (QelNode) adds the transitions on its own signals and the entry actions; this
// class adds those on its own signals and keeps the return state. Everything runs on the
// thread that owns the object.
class NodeConnectStateMachine : public QObject
{
    Q_OBJECT
public:
    NodeConnectStateMachine();

    void init();
    // Starts the connect machine, then the command machine.
    void start();

    // The step the machine goes back to after a new connection id; null before the first
    // storable step.
    QAbstractState *returnState() const { return m_returnState; }
    // The transition from waitingForCorrectId back to the return state, while one exists.
    QSignalTransition *returnTransition() const { return m_returnTransition; }
    // Every state of the connect machine, in the order they were added.
    const QList<QState *> &connectStates() const { return m_connectStates; }
    bool isActive(const QAbstractState *state) const;

    QStateMachine commandMachine;
    QState *const commandIdle;
    QState *const commandWallets;
    QState *const commandTransaction;
    QState *const commandOrderList;

    QStateMachine connectMachine;
    QState *const initialState;
    QState *const nodeDetection;
    QState *const nodeNotDetected;
    QState *const nodeConnection;
    QState *const nodeNotConnected;
    QState *const getWallets;
    QState *const getNetworks;
    QState *const getDataWallet;
    QState *const getFee;
    QState *const getFeeIsolated;
    QState *const getNetId;
    QState *const checkTransactionCertificate;
    QState *const createTransactionCertificate;
    QState *const condTxCreate;
    QState *const mempoolTxHashRequest;
    QState *const mempoolTxHashEmpty;
    QState *const ledgerTxHashRequest;
    QState *const ledgerTxHashEmpty;
    QState *const getListKeys;
    QState *const getOrderList;
    QState *const getNodeConnectionData;
    QState *const waitingForCorrectId;
    QState *const waitingAndReconnecting;

signals:
    void sigGotIncorrectId();
    void sigConnectionIdReceived();
    void sigErrorDetected();
    void sigNodeNotConnected();
    void sigRestartWaiting();

private:
    void addConnectMachineState(QState *state, bool storable);
    void storeReturnState(QState *state);
    void dropReturnTransition();

    QList<QState *> m_connectStates;
    QAbstractState *m_returnState = nullptr;
    QPointer<QSignalTransition> m_returnTransition;
};

#endif // NODECONNECTSTATEMACHINE_H
