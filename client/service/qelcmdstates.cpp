/*
 * Turns each "get states" report into indicator updates and signals. A report names a state and
 * gives its value. The user request and server change reports map straight to a signal. "session",
 * "tunnel" and "stream" go through a per-name handler that stores the state in its indicator and
 * emits that state's signal. After any indicator update the three indicators are checked together,
 * giving one summary signal when all are True or all are False. This object creates and destroys
 * the indicators.
 */
#include "qelcmdstates.h"

#include <QDebug>

#include "qeljsonparams.h"

namespace {
// Every indicator starts False, so allStatesIsFalse() holds before any report.
QelIndicator *newIndicator(QelIndicator::Type a_type)
{
    auto *indicator = new QelIndicator();
    indicator->setType(a_type);
    indicator->setState(QelIndicator::False);
    return indicator;
}
} // namespace

QelCmdStates::QelCmdStates(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::GetStates, a_parent),
      m_session(newIndicator(QelIndicator::Session)),
      m_stream(newIndicator(QelIndicator::Stream)),
      m_tunnel(newIndicator(QelIndicator::Tunnel))
{
}

QelCmdStates::~QelCmdStates()
{
    // This object owns the three indicators, so pointers from the accessors must not outlive it.
    delete m_session;
    delete m_stream;
    delete m_tunnel;
}

bool QelCmdStates::allStatesIsTrue() const
{
    return m_session->state() == QelIndicator::True && m_stream->state() == QelIndicator::True &&
           m_tunnel->state() == QelIndicator::True;
}

bool QelCmdStates::allStatesIsFalse() const
{
    return m_session->state() == QelIndicator::False && m_stream->state() == QelIndicator::False &&
           m_tunnel->state() == QelIndicator::False;
}

void QelCmdStates::handleResult(const QJsonObject &a_result)
{
    static const QMap<QString, Handler> handlers = {
        {QStringLiteral("session"), &QelCmdStates::sessionHandler},
        {QStringLiteral("tunnel"), &QelCmdStates::tunnelHandler},
        {QStringLiteral("stream"), &QelCmdStates::streamHandler},
    };
    static const QString stateNameKey = QelJsonParams::toString(QelJsonParams::StateName);
    static const QString stateKey = QStringLiteral("state");

    qDebug() << "Call stateHandler" << a_result;
    // Both keys must exist. A report missing either one is logged and ignored, with no signal.
    if (!a_result.contains(stateNameKey) || !a_result.contains(stateKey)) {
        qWarning() << "Not found mandatory parameter!";
        return;
    }
    const QString name = a_result.value(stateNameKey).toString();
    const QString state = a_result.value(stateKey).toString();

    // These two names touch no indicator, so they return before the summary check.
    if (name == QLatin1String("user_request_state")) {
        if (state == QLatin1String("Disconnect"))
            emit sigUserStateDisconnect();
        else if (state == QLatin1String("Connect"))
            emit sigUserStateConnect();
        else
            qCritical() << "Unknown user state";
        return;
    }
    if (name == QLatin1String("server_change_state")) {
        if (state == QLatin1String("ServerChanged"))
            emit sigServerChanged();
        else if (state == QLatin1String("ServerNotChanged"))
            emit sigServerNotChanged();
        else
            qCritical() << "Unknown server changed state";
        return;
    }

    // An unknown name is logged and leaves all indicators as they were.
    const auto handler = handlers.constFind(name);
    if (handler == handlers.cend()) {
        qWarning().noquote() << "Not found handler for " + name;
        return;
    }
    (this->*handler.value())(QelIndicator::fromString(state));

    // Summary signals come after the per-indicator one and fire on every report that leaves all
    // three equal. For example, a repeated tunnel True while session and stream are True emits
    // sigAllIndicatorStatesIsTrue again.
    if (allStatesIsTrue()) {
        qDebug() << "emit AllStatesIsTrue signal";
        emit sigAllIndicatorStatesIsTrue();
    } else if (allStatesIsFalse()) {
        qDebug() << "emit sigAllStatesIsFalse signal";
        emit sigAllIndicatorStatesIsFalse();
    }
}

void QelCmdStates::handleError(int a_code, const QString &a_message)
{
    Q_UNUSED(a_code)
    Q_UNUSED(a_message)
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());
}

void QelCmdStates::setIndicator(QelIndicator *a_indicator, QelIndicator::State a_state,
                                void (QelCmdStates::*const a_signals[4])())
{
    a_indicator->setState(a_state);
    // The state value is used as the row index, so each table below must list its signals in the
    // order of the state values: false, false_to_true, true, true_to_false.
    emit(this->*a_signals[a_state])();
}

void QelCmdStates::sessionHandler(QelIndicator::State a_state)
{
    static void (QelCmdStates::*const signals_[4])() = {&QelCmdStates::sigUnauthorized, &QelCmdStates::sigAuthorizing,
                                                        &QelCmdStates::sigAuthorized, &QelCmdStates::sigUnauthorizing};
    setIndicator(m_session, a_state, signals_);
}

void QelCmdStates::tunnelHandler(QelIndicator::State a_state)
{
    static void (QelCmdStates::*const signals_[4])() = {
        &QelCmdStates::sigTunnelDestroyed, &QelCmdStates::sigTunnelCreating, &QelCmdStates::sigTunnelCreated,
        &QelCmdStates::sigTunnelDestroying};
    setIndicator(m_tunnel, a_state, signals_);
}

void QelCmdStates::streamHandler(QelIndicator::State a_state)
{
    static void (QelCmdStates::*const signals_[4])() = {&QelCmdStates::sigStreamClosed, &QelCmdStates::sigStreamOpening,
                                                        &QelCmdStates::sigStreamOpened,
                                                        &QelCmdStates::sigStreamClosing};
    setIndicator(m_stream, a_state, signals_);
}
