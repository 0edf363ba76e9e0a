#ifndef TASKHANDLERCONNECT_H
#define TASKHANDLERCONNECT_H

#include "taskhandlerbase.h"

class QTimer;

namespace TaskHandler {

// --connect N: connects to the server at position N of the printed server list.
class Connect : public Base
{
    Q_OBJECT
public:
    static constexpr int c_wrongIdRetryMs = 1000;

    Connect();
    bool isFinished() const override { return m_finished; }

public slots:
    void slotActivate(unsigned int a_id);
    void slotConnectionError();
    void slotConnectionFailed();
    void slotServerConnectionStateChanged(ConnectionState a_state);

private:
    void _finish();

    bool m_finished = true;
    bool m_activated = false;
    ConnectionState m_state = ConnectingToService;
    QTimer *m_timeout;
};

} // namespace TaskHandler

#endif // TASKHANDLERCONNECT_H
