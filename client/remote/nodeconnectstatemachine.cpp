/*
 * Builds the states of both machines in the constructor, naming each connect state after its
 * member, and wires the return-state detour in init. Each storable state records itself on entry
 * and adds a transition back to itself from waitingForCorrectId. That transition is dropped again
 * when the next step is recorded or when initialState is entered. The constructor runs init, and
 * later calls return at once because the states are already listed.
 */
#include "nodeconnectstatemachine.h"

#include <QDebug>

static QState *newState(QStateMachine &a_machine, const char *a_name = nullptr)
{
    auto *state = new QState(&a_machine);
    if (a_name)
        state->setObjectName(QString::fromLatin1(a_name));
    return state;
}

// #name turns the member name into text, so each connect state's objectName is its member name,
// for example "getFee", and that is what the logs print.
#define CONNECT_STATE(name) name(newState(connectMachine, #name))

// Members initialize in declaration order, and each machine is declared before its states, so the
// machine already exists when newState makes it their parent.
NodeConnectStateMachine::NodeConnectStateMachine()
    : commandIdle(newState(commandMachine)),
      commandWallets(newState(commandMachine)),
      commandTransaction(newState(commandMachine)),
      commandOrderList(newState(commandMachine)),
      CONNECT_STATE(initialState),
      CONNECT_STATE(nodeDetection),
      CONNECT_STATE(nodeNotDetected),
      CONNECT_STATE(nodeConnection),
      CONNECT_STATE(nodeNotConnected),
      CONNECT_STATE(getWallets),
      CONNECT_STATE(getNetworks),
      CONNECT_STATE(getDataWallet),
      CONNECT_STATE(getFee),
      CONNECT_STATE(getFeeIsolated),
      CONNECT_STATE(getNetId),
      CONNECT_STATE(checkTransactionCertificate),
      CONNECT_STATE(createTransactionCertificate),
      CONNECT_STATE(condTxCreate),
      CONNECT_STATE(mempoolTxHashRequest),
      CONNECT_STATE(mempoolTxHashEmpty),
      CONNECT_STATE(ledgerTxHashRequest),
      CONNECT_STATE(ledgerTxHashEmpty),
      CONNECT_STATE(getListKeys),
      CONNECT_STATE(getOrderList),
      CONNECT_STATE(getNodeConnectionData),
      CONNECT_STATE(waitingForCorrectId),
      CONNECT_STATE(waitingAndReconnecting)
{
    init();
}

#undef CONNECT_STATE

void NodeConnectStateMachine::init()
{
    // The constructor has already run init, so any later call finds the 23 states listed and
    // returns without wiring them twice.
    if (!m_connectStates.isEmpty())
        return;
    commandMachine.setInitialState(commandIdle);
    connectMachine.setInitialState(initialState);

    // The first five steps reach the dashboard without an id, or obtain it; the waiting
    // states are the detour itself. Every other step is resumed after a new id.
    for (QState *state : {initialState, nodeDetection, nodeNotDetected, nodeConnection, nodeNotConnected})
        addConnectMachineState(state, false);
    for (QState *state :
         {getWallets, getNetworks, getDataWallet, getFee, getFeeIsolated, getNetId, checkTransactionCertificate,
          createTransactionCertificate, condTxCreate, mempoolTxHashRequest, mempoolTxHashEmpty, ledgerTxHashRequest,
          ledgerTxHashEmpty, getListKeys, getOrderList, getNodeConnectionData})
        addConnectMachineState(state, true);
    for (QState *state : {waitingForCorrectId, waitingAndReconnecting})
        addConnectMachineState(state, false);

    // Reaching the hub removes the return transition, so a new id that arrives later no longer
    // jumps back to an earlier step.
    connect(initialState, &QState::entered, this, &NodeConnectStateMachine::dropReturnTransition);
    // Inside the detour, an error falls back to the hub, a lost node moves to waiting while
    // reconnecting, and sigRestartWaiting goes back to waiting for an id.
    waitingForCorrectId->addTransition(this, &NodeConnectStateMachine::sigErrorDetected, initialState);
    waitingForCorrectId->addTransition(this, &NodeConnectStateMachine::sigNodeNotConnected, waitingAndReconnecting);
    waitingAndReconnecting->addTransition(this, &NodeConnectStateMachine::sigRestartWaiting, waitingForCorrectId);
}

void NodeConnectStateMachine::start()
{
    // QStateMachine::start only schedules startup; the initial states are entered once control is
    // back in the event loop.
    connectMachine.start();
    commandMachine.start();
}

// A null state counts as inactive.
bool NodeConnectStateMachine::isActive(const QAbstractState *a_state) const { return a_state && a_state->active(); }

void NodeConnectStateMachine::addConnectMachineState(QState *a_state, bool a_storable)
{
    m_connectStates.append(a_state);
    qDebug().noquote() << "--->SrvNode<---"
                       << QString("addConnectMachineState: \"%1\" state").arg(a_state->objectName());
    if (!a_storable)
        return;
    // When the id is rejected, any storable step leaves for waitingForCorrectId.
    a_state->addTransition(this, &NodeConnectStateMachine::sigGotIncorrectId, waitingForCorrectId);
    // Each state gets its own lambda that captures its own pointer, so the step recorded is always
    // the one entered.
    connect(a_state, &QState::entered, this, [this, a_state]() { storeReturnState(a_state); });
}

void NodeConnectStateMachine::storeReturnState(QState *a_state)
{
    // Only one return transition exists at a time. Entering getFee and then getNetId removes the
    // route back to getFee before the route to getNetId is added.
    dropReturnTransition();
    // Compared before the overwrite; the result is used only to word the log line.
    const bool again = (m_returnState == a_state);
    m_returnState = a_state;
    m_returnTransition =
        waitingForCorrectId->addTransition(this, &NodeConnectStateMachine::sigConnectionIdReceived, a_state);
    qDebug().noquote() << "--->SrvNode<---"
                       << QString("%2 \"%1\" state [return-state-storage]")
                              .arg(a_state->objectName(),
                                   again ? QStringLiteral("Re-entered") : QStringLiteral("Entered"));
}

// Runs inside the entry of a state, which may have been entered through this very
// transition: the state machine is still inside that step, so the transition is only
// detached here and freed once control is back in the event loop.
void NodeConnectStateMachine::dropReturnTransition()
{
    // There is nothing to drop before the first storable step, or once the transition has already
    // been detached.
    if (!m_returnState || !m_returnTransition)
        return;
    QSignalTransition *transition = m_returnTransition;
    // Cleared first, so the guarded pointer no longer refers to a transition that is about to be
    // deleted.
    m_returnTransition.clear();
    waitingForCorrectId->removeTransition(transition);
    transition->deleteLater();
}
