/*
 * Drives a live run of the command-line program while a test watches it, with stdout on a pipe or
 * on a pseudo-terminal. It also builds a two-server scenario. start() sets up the terminal when
 * one is asked for, then starts the process through the shared E2eRun. Output gathers into m_out
 * through drain(), which output() and waitForOutput() call. finish() keeps draining until the
 * program ends, then joins m_out with whatever the process still held.
 */
#include "e2e_session.h"

#include <QJsonArray>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Each key in a_overrides replaces the scenario key of the same name whole; "servers" and "pings"
// are not merged.
QJsonObject e2eTwoServers(const QJsonObject &a_overrides)
{
    QJsonObject scenario{{"servers", QJsonArray{QJsonObject{{"Address", "10.0.0.1"},
                                                            {"Address6", ""},
                                                            {"Port", 8079},
                                                            {"Name", "s1.test"},
                                                            {"State", "online"},
                                                            {"Location", "AA"},
                                                            {"OrderHash", ""}},
                                                QJsonObject{{"Address", "10.0.0.2"},
                                                            {"Address6", ""},
                                                            {"Port", 8080},
                                                            {"Name", "s2.test"},
                                                            {"State", "online"},
                                                            {"Location", "BB"},
                                                            {"OrderHash", ""}}}},
                         {"update_time", "1700000000"},
                         {"tunnel", false},
                         {"pings", QJsonObject{{"10.0.0.1", 30}, {"10.0.0.2", 10}}},
                         {"ping_delay_ms", 0}};
    for (auto it = a_overrides.begin(); it != a_overrides.end(); ++it)
        scenario.insert(it.key(), it.value());
    return scenario;
}

E2eSession::~E2eSession()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool E2eSession::start(const QStringList &a_args, int a_columns)
{
    if (a_columns >= 0) {
        // The test reads the master side; the program writes to the slave, whose name becomes
        // QProcess's stdout file below.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return false;
        const char *slaveName = ::ptsname(m_master);
        if (!slaveName)
            return false;
        // Held open so the terminal's settings stay as set here for the whole run.
        m_slave = ::open(slaveName, O_RDWR | O_NOCTTY);
        if (m_slave < 0)
            return false;
        struct termios mode = {};
        ::tcgetattr(m_slave, &mode);
        // Clearing OPOST turns off output processing, so a newline reaches the master as one byte
        // instead of a carriage return and a newline.
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ::tcsetattr(m_slave, TCSANOW, &mode);
        struct winsize size = {};
        size.ws_col = static_cast<unsigned short>(a_columns);
        size.ws_row = 24;
        ::ioctl(m_master, TIOCSWINSZ, &size);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_process.setStandardOutputFile(QString::fromLocal8Bit(slaveName));
    }
    m_world.start(m_process, a_args);
    return m_process.state() == QProcess::Running;
}

void E2eSession::drain()
{
    if (m_master < 0) {
        m_out += m_process.readAllStandardOutput();
        return;
    }
    char buffer[4096];
    for (;;) {
        // Reads until the master returns nothing or an error (EAGAIN when it is empty).
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        m_out.append(buffer, static_cast<int>(got));
    }
}

QByteArray E2eSession::output()
{
    drain();
    return m_out;
}

bool E2eSession::waitForOutput(const QByteArray &a_text, int a_count, int a_timeoutMs)
{
    // output() drains on every check, so the count covers all output since start().
    return QTest::qWaitFor([&] { return output().count(a_text) >= a_count; }, a_timeoutMs);
}

E2eResult E2eSession::finish(int a_timeoutMs)
{
    // A pseudo-terminal holds little: keep reading while the program ends.
    const bool ended = QTest::qWaitFor(
        [&] {
            drain();
            return m_process.state() == QProcess::NotRunning;
        },
        a_timeoutMs);
    // A zero wait after the wait above timed out makes E2eRun::finish kill the program at once.
    E2eResult result = E2eRun::finish(m_process, ended ? 5000 : 0);
    drain();
    // When stdout went to the terminal, QProcess has no stdout data, so result.out adds nothing
    // after m_out.
    result.out = m_out + result.out;
    return result;
}
