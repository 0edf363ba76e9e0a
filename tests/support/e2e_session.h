#ifndef E2E_SESSION_H
#define E2E_SESSION_H

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include "e2e_run.h"
#include "e2e_standin.h"

// Skips the running test when something else already listens on the service port.
#define E2E_REQUIRE_FREE_PORT()                                                                                        \
    if (E2eStandin::portBusy())                                                                                        \
    GTEST_SKIP() << "127.0.0.1:22143 is in use"

// A scenario for the stand-in service with two servers, s1.test (10.0.0.1:8079) and
// s2.test (10.0.0.2:8080), and the given keys added or replaced.
QJsonObject e2eTwoServers(const QJsonObject &a_overrides = {});

// A live run of the real ostrel-cli that the test watches while it runs: its standard
// output goes to a pipe, or to a pseudo-terminal of a set width.
class E2eSession
{
public:
    explicit E2eSession(E2eRun &a_world)
        : m_world(a_world)
    {
    }
    ~E2eSession();
    E2eSession(const E2eSession &) = delete;
    E2eSession &operator=(const E2eSession &) = delete;

    // a_columns >= 0 runs with stdout on a pseudo-terminal of that many columns, which
    // passes bytes through unchanged (no newline translation); below 0, on a pipe.
    bool start(const QStringList &a_args, int a_columns = -1);
    // Waits, on the event loop, until the output so far contains a_text a_count times.
    bool waitForOutput(const QByteArray &a_text, int a_count = 1, int a_timeoutMs = 15000);
    QByteArray output();
    qint64 processId() const { return m_process.processId(); }
    // Waits for the program's end (killed after a_timeoutMs) and returns all of it.
    E2eResult finish(int a_timeoutMs = 15000);

private:
    void drain();

    E2eRun &m_world;
    QProcess m_process;
    QByteArray m_out;
    int m_master = -1;
    int m_slave = -1;
};

#endif // E2E_SESSION_H
