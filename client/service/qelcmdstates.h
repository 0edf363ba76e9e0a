#ifndef QELCMDSTATES_H
#define QELCMDSTATES_H

#include <QMap>

#include "qelcmdclientabstract.h"
#include "qelindicator.h"

// "get states": the service reports the session, tunnel and stream indicators one at
// a time, the user's connect request and the server change. Every report is
// signalled, also when it repeats the last state: the state machine relies on it.
// sendCmd() without parameters asks for the current states.
class QelCmdStates : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdStates(QObject *a_parent = nullptr);
    ~QelCmdStates() override;

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

    QelIndicator *sessionIndicator() const { return m_session; }
    QelIndicator *streamIndicator() const { return m_stream; }
    QelIndicator *tunnelIndicator() const { return m_tunnel; }

    bool allStatesIsTrue() const;
    bool allStatesIsFalse() const;

signals:
    void sigAuthorizing();
    void sigAuthorized();
    void sigUnauthorizing();
    void sigUnauthorized();
    void sigTunnelCreated();
    void sigTunnelDestroyed();
    void sigTunnelCreating();
    void sigTunnelDestroying();
    void sigStreamOpened();
    void sigStreamOpening();
    void sigStreamClosed();
    void sigStreamClosing();
    void sigAllIndicatorStatesIsFalse();
    void sigAllIndicatorStatesIsTrue();
    void sigUserStateConnect();
    void sigUserStateDisconnect();
    void sigServerChanged();
    void sigServerNotChanged();

private:
    using Handler = void (QelCmdStates::*)(QelIndicator::State);

    void sessionHandler(QelIndicator::State a_state);
    void tunnelHandler(QelIndicator::State a_state);
    void streamHandler(QelIndicator::State a_state);
    // Stores the state and emits the signal of the table row for it
    // (false, false_to_true, true, true_to_false).
    void setIndicator(QelIndicator *a_indicator, QelIndicator::State a_state,
                      void (QelCmdStates::*const a_signals[4])());

    QelIndicator *m_session;
    QelIndicator *m_stream;
    QelIndicator *m_tunnel;
};

#endif // QELCMDSTATES_H
