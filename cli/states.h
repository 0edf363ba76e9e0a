#ifndef STATES_H
#define STATES_H

#include <QList>
#include <memory>
#include <QMetaMethod>
#include <QObject>
#include <QState>
#include <QString>

class QStateMachine;

// Finds signals and slots by their normalised signature, for wiring made by name. A
// leading Qt signal code "2" (slot code "1") in the signature is ignored. An unknown
// signature gives an invalid method.
class MetaHelper
{
public:
    static QMetaMethod getSignalMetaMethod(const QMetaObject *a_meta, const char *a_signature);
    static QMetaMethod getSignalMetaMethod(const QObject *a_object, const char *a_signature);
    static QMetaMethod getSlotMetaMethod(const QMetaObject *a_meta, const char *a_signature);
    static QMetaMethod getSlotMetaMethod(const QObject *a_object, const char *a_signature);
};

// Logs every emission of one transition's signal, whether or not its state is active.
class QelGuiStateLogger : public QObject
{
    Q_OBJECT
public:
    QelGuiStateLogger(const char *a_stateName, const char *a_senderName, const char *a_signal, QObject *a_sender);

protected slots:
    void _slotTriggered();

private:
    QString m_stateName;
    QString m_senderName;
    QString m_signal;
};

// A named state of the connection state machine. The wrapped QState belongs to its
// parent state (or the machine), or to the wrapper when it has neither; the transition
// loggers are the wrapper's Qt children.
class QelGuiState : public QObject
{
    Q_OBJECT
public:
    explicit QelGuiState(const char *a_name);
    QelGuiState(const char *a_name, QelGuiState *a_parent);
    QelGuiState(const char *a_name, QStateMachine *a_machine);
    ~QelGuiState() override;

    QString name() const { return m_name; }
    // The name's parts joined in camel case: service_connected_serverConnecting
    // becomes serviceConnectedServerConnecting.
    QString casedName() const { return m_casedName; }
    QState *getState() const { return m_state; }
    bool active() const { return m_state->active(); }
    void setChildMode(QState::ChildMode a_mode);
    void setInitialState(QelGuiState *a_child);
    // a_signal is the sender's signal signature, with or without the leading "2".
    void addTransition(const char *a_senderName, QObject *a_sender, const char *a_signal, QelGuiState *a_target);

signals:
    void entered();
    void exited();

protected slots:
    void _slotExited();

private:
    void _init(const char *a_name, QState *a_parentState);

    QState *m_state = nullptr;
    std::unique_ptr<QState> m_ownedState; // the state when nothing else owns it
    QString m_name;
    QString m_casedName;
};

// The fixed tree of the connection state machine's 15 states.
class States
{
public:
    explicit States(QStateMachine *a_machine);
    ~States();
    States(const States &) = delete;
    States &operator=(const States &) = delete;

    // The states of the last tree built, in tree order.
    static QList<QelGuiState *> &getStatesAsList();

    QelGuiState service;
    QelGuiState serviceInit;
    QelGuiState serviceDisconnected;
    QelGuiState serviceStarting;
    QelGuiState serviceConnecting;
    QelGuiState serviceConnected;
    QelGuiState serviceConnectedServersListLoading;
    QelGuiState serviceConnectedServerDisconnected;
    QelGuiState serviceConnectedServerConnecting;
    QelGuiState serviceConnectedServerConnectingRequest;
    QelGuiState serviceConnectedServerConnectingErrorProcessing;
    QelGuiState serviceConnectedServerConnected;
    QelGuiState serviceConnectedServerReconnecting;
    QelGuiState serviceConnectedServerDisconnecting;
    QelGuiState serviceConnectedServerChanging;
};

#endif // STATES_H
