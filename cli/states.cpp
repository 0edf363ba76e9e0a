/*
 * Builds a tree of named Qt states and logs what it does. Each QelGuiState wraps a QState, prints
 * when it is built, exited or given an initial child, and re-emits the QState's entered and exited
 * signals. addTransition takes a signal as a signature string and makes both a QState transition
 * and a QelGuiStateLogger that prints each emission. States builds the fixed tree of 15 states
 * under one machine, sets the initial child of each compound state, and publishes the states in a
 * static list that its destructor empties.
 */
#include "states.h"

#include <QDebug>
#include <QMetaObject>
#include <QStateMachine>

// Copies a_signature and drops one leading a_code character; a null pointer gives an empty array.
// With '2', "2sigX()" becomes "sigX()", while "sigX()" comes back unchanged.
static QByteArray withoutCode(const char *a_signature, char a_code)
{
    QByteArray signature(a_signature ? a_signature : "");
    if (signature.startsWith(a_code))
        signature.remove(0, 1);
    return signature;
}

QMetaMethod MetaHelper::getSignalMetaMethod(const QMetaObject *a_meta, const char *a_signature)
{
    const int index = a_meta->indexOfSignal(withoutCode(a_signature, '2').constData());
    return index < 0 ? QMetaMethod() : a_meta->method(index);
}

QMetaMethod MetaHelper::getSignalMetaMethod(const QObject *a_object, const char *a_signature)
{
    return getSignalMetaMethod(a_object->metaObject(), a_signature);
}

QMetaMethod MetaHelper::getSlotMetaMethod(const QMetaObject *a_meta, const char *a_signature)
{
    // indexOfMethod matches any method kind with that signature, not only slots, so invokables and
    // signals are found here too.
    const int index = a_meta->indexOfMethod(withoutCode(a_signature, '1').constData());
    return index < 0 ? QMetaMethod() : a_meta->method(index);
}

QMetaMethod MetaHelper::getSlotMetaMethod(const QObject *a_object, const char *a_signature)
{
    return getSlotMetaMethod(a_object->metaObject(), a_signature);
}

QelGuiStateLogger::QelGuiStateLogger(const char *a_stateName, const char *a_senderName, const char *a_signal,
                                     QObject *a_sender)
    : m_stateName(QString::fromLatin1(a_stateName)),
      m_senderName(QString::fromLatin1(a_senderName)),
      m_signal(QString::fromLatin1(withoutCode(a_signal, '2')))
{
    const QMetaMethod signal = MetaHelper::getSignalMetaMethod(a_sender, a_signal);
    const QMetaMethod slot = MetaHelper::getSlotMetaMethod(this, "_slotTriggered()");
    // When either lookup fails the logger stays unconnected and prints nothing, without a warning.
    if (signal.isValid() && slot.isValid())
        connect(a_sender, signal, this, slot);
}

void QelGuiStateLogger::_slotTriggered()
{
    qDebug().noquote() << "GUISTATE ENTERED:"
                       << QString("%1 by signal %2->%3").arg(m_stateName, m_senderName, m_signal);
}

// Upper-cases each character that follows an underscore, then removes every underscore. For
// example, "a__b" keeps the second '_' at i=0, turns 'b' into 'B' at i=1, and gives "aB". A
// trailing underscore has nothing after it and is simply dropped.
static QString makeCasedName(const QString &a_name)
{
    QString result = a_name;
    for (int i = 0; i + 1 < result.size(); ++i) {
        if (result.at(i) == QLatin1Char('_'))
            result[i + 1] = result.at(i + 1).toUpper();
    }
    result.remove(QLatin1Char('_'));
    return result;
}

// The QState has no Qt parent, so the unique_ptr is what deletes it.
QelGuiState::QelGuiState(const char *a_name)
    : m_ownedState(std::make_unique<QState>())
{
    _init(a_name, m_ownedState.get());
}

// The parent's QState becomes the Qt parent, so it deletes this state; the parent wrapper must
// already be built.
QelGuiState::QelGuiState(const char *a_name, QelGuiState *a_parent) { _init(a_name, new QState(a_parent->getState())); }

QelGuiState::QelGuiState(const char *a_name, QStateMachine *a_machine) { _init(a_name, new QState(a_machine)); }

QelGuiState::~QelGuiState() = default;

void QelGuiState::_init(const char *a_name, QState *a_state)
{
    m_state = a_state;
    m_name = QString::fromLatin1(a_name);
    m_casedName = makeCasedName(m_name);
    qDebug().noquote() << "GUISTATE:" << m_name;
    // exited is connected twice, first to the log slot, then to the re-emitted signal. Qt calls
    // them in connection order, so the log line comes before any listener of exited.
    connect(m_state, &QState::exited, this, &QelGuiState::_slotExited);
    connect(m_state, &QState::entered, this, &QelGuiState::entered);
    connect(m_state, &QState::exited, this, &QelGuiState::exited);
}

void QelGuiState::_slotExited() { qDebug().noquote() << "GUISTATE EXITED: " << m_name; }

void QelGuiState::setChildMode(QState::ChildMode a_mode) { m_state->setChildMode(a_mode); }

void QelGuiState::setInitialState(QelGuiState *a_child)
{
    qDebug().noquote() << "GUISTATE" << QString("%1 >> initial set to %2").arg(m_name, a_child->name());
    m_state->setInitialState(a_child->getState());
}

void QelGuiState::addTransition(const char *a_senderName, QObject *a_sender, const char *a_signal,
                                QelGuiState *a_target)
{
    // Parented to this wrapper, so every logger goes away with the state that added its
    // transition.
    QelGuiStateLogger *logger = new QelGuiStateLogger(m_name.toLatin1().constData(), a_senderName, a_signal, a_sender);
    logger->setParent(this);
    qDebug().noquote() << "GUISTATE"
                       << QString("addTransition %1 >> state %2 >> signal %3->%4")
                              .arg(m_name, a_target->name(), QString::fromLatin1(a_senderName),
                                   QString::fromLatin1(a_signal));
    // The const char* form of QState::addTransition needs the SIGNAL code '2' in front. Stripping
    // it and adding it again gives exactly one, whichever form the caller passed.
    const QByteArray signal = "2" + withoutCode(a_signal, '2');
    m_state->addTransition(a_sender, signal.constData(), a_target->getState());
}

// A function-local static created on first call and shared by every States object.
QList<QelGuiState *> &States::getStatesAsList()
{
    static QList<QelGuiState *> s_states;
    return s_states;
}

// Members are built in declaration order, which matches this list, so each parent wrapper exists
// before a child asks for its QState. Declaring a child before its parent would hand the child an
// unbuilt state.
States::States(QStateMachine *a_machine)
    : service("service", a_machine),
      serviceInit("service_init", &service),
      serviceDisconnected("service_disconnected", &service),
      serviceStarting("service_starting", &service),
      serviceConnecting("service_connecting", &service),
      serviceConnected("service_connected", &service),
      serviceConnectedServersListLoading("service_connected_serversListLoading", &serviceConnected),
      serviceConnectedServerDisconnected("service_connected_serverDisconnected", &serviceConnected),
      serviceConnectedServerConnecting("service_connected_serverConnecting", &serviceConnected),
      serviceConnectedServerConnectingRequest("service_connected_serverConnecting_request",
                                              &serviceConnectedServerConnecting),
      serviceConnectedServerConnectingErrorProcessing("service_connected_serverConnecting_errorProcessing",
                                                      &serviceConnectedServerConnecting),
      serviceConnectedServerConnected("service_connected_serverConnected", &serviceConnected),
      serviceConnectedServerReconnecting("service_connected_serverReconnecting", &serviceConnected),
      serviceConnectedServerDisconnecting("service_connected_serverDisconnecting", &serviceConnected),
      serviceConnectedServerChanging("service_connected_serverChanging", &serviceConnected)
{
    // Entering the machine goes through service to serviceInit; serviceConnected starts at server
    // list loading, and serverConnecting starts at its request state.
    a_machine->setInitialState(service.getState());
    service.setInitialState(&serviceInit);
    serviceConnected.setInitialState(&serviceConnectedServersListLoading);
    serviceConnectedServerConnecting.setInitialState(&serviceConnectedServerConnectingRequest);

    // Assignment replaces the list, so a later tree takes the place of an earlier one.
    getStatesAsList() = {&service,
                         &serviceInit,
                         &serviceDisconnected,
                         &serviceStarting,
                         &serviceConnecting,
                         &serviceConnected,
                         &serviceConnectedServersListLoading,
                         &serviceConnectedServerDisconnected,
                         &serviceConnectedServerConnecting,
                         &serviceConnectedServerConnectingRequest,
                         &serviceConnectedServerConnectingErrorProcessing,
                         &serviceConnectedServerConnected,
                         &serviceConnectedServerReconnecting,
                         &serviceConnectedServerDisconnecting,
                         &serviceConnectedServerChanging};
}

States::~States()
{
    QList<QelGuiState *> &list = getStatesAsList();
    // Cleared only while the list still holds this tree, so destroying an older tree leaves a
    // newer tree's list intact.
    if (!list.isEmpty() && list.first() == &service)
        list.clear();
}
