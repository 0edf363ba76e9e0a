#ifndef TASKHANDLERSERVERLIST_H
#define TASKHANDLERSERVERLIST_H

#include "taskhandlerbase.h"

class QTimer;

namespace TaskHandler {

struct ServerListData {
    bool finished = true;
    bool pingMode = false;
    bool activated = false;
    bool storedPing = false;
    int retries = 0;
    QTimer *retryTimer = nullptr;
    // Ping mode only: prints the table once no ping is pending, should the queue's
    // empty signal never come (every answer came before the wait began).
    QTimer *pingGuardTimer = nullptr;

    // Prints the server table; true when it has at least one server.
    static bool printServerList(bool a_ping);
};

// --serverlist: prints the servers numbered by their list position, ordered by ping.
class ServerList : public Base
{
    Q_OBJECT
public:
    static constexpr int c_retryMs = 2000;
    static constexpr int c_maxRetries = 5;
    static constexpr int c_pingGuardMs = 4500;

    ServerList();
    bool isFinished() const override { return d.finished; }

public slots:
    void slotActivate(bool a_ping);
    void slotRequestPing();
    void slotPingRequestQueueIsEmpty();
    void slotServersListUpdated();

private:
    void _run(bool a_ping, bool a_rerun);
    void _printPingTable();
    void _finish();

    ServerListData d;
};

} // namespace TaskHandler

#endif // TASKHANDLERSERVERLIST_H
