/*
 * Declares the --disconnect handler. m_finished starts true, so it reads as finished until
 * slotActivate sends a request.
 */
#ifndef TASKHANDLERDISCONNECT_H
#define TASKHANDLERDISCONNECT_H

#include "taskhandlerbase.h"

class QTimer;

namespace TaskHandler {

// --disconnect: ends the VPN connection.
class Disconnect : public Base
{
    Q_OBJECT
public:
    Disconnect();
    bool isFinished() const override { return m_finished; }

public slots:
    void slotActivate();
    void slotServerConnectionStateChanged(ConnectionState a_state);

private:
    void _finish();

    bool m_finished = true;
    ConnectionState m_state = ConnectingToService;
    QTimer *m_timeout;
};

} // namespace TaskHandler

#endif // TASKHANDLERDISCONNECT_H
