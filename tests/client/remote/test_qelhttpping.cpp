// The ping in a process that has made no GET or POST yet: it runs under the HTTP client's
// initial connect time-out, and it applies whatever time-out is in force without setting
// one of its own (a fresh program, so no earlier request has touched the setting).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "loopback_http.h"
#include "qel_client_http.h"
#include "qelnetwork.h"
#include "reactor_environment.h"

namespace {
const auto *s_env = ::testing::AddGlobalTestEnvironment(new ReactorEnvironment);

// A loopback port whose accept queue is full: further handshakes are dropped, so a connect
// to it completes only by its time-out.
class BlockedPort
{
public:
    BlockedPort()
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
            listen(m_listener, 0) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        for (int i = 0; i < 3; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
            m_fillers.push_back(fd);
        }
        QTest::qWait(50);
    }
    ~BlockedPort()
    {
        for (int fd : m_fillers)
            close(fd);
        if (m_listener >= 0)
            close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};
} // namespace

TEST(QelHttpPingFirst, PingBeforeAnyRequestUsesTheInitialTimeoutAndSetsNone)
{
    // Nothing in this program has issued a GET or POST: the client's initial value holds.
    ASSERT_EQ(qel_client_http_get_connect_timeout_ms(), 20000u);
    LoopbackHttp server([](const LoopbackRequest &, QTcpSocket *s) { LoopbackHttp::answer(s, 200, "pong"); });
    QelHttpPing ping;
    QSignalSpy responses(&ping, &QelHttpPing::sigResponse);
    QSignalSpy errors(&ping, &QelHttpPing::sigNetworkError);
    ping.sendRequest("127.0.0.1", server.port());
    QTRY_COMPARE_WITH_TIMEOUT(responses.size(), 1, 5000);
    EXPECT_EQ(errors.size(), 0);
    EXPECT_EQ(qel_client_http_get_connect_timeout_ms(), 20000u);

    // The ping brings no time-out of its own: with a short one in force, a connect that is
    // never answered ends after it, long before the initial 20 s.
    BlockedPort blocked;
    ASSERT_NE(blocked.port(), 0);
    qel_client_http_set_connect_timeout_ms(300);
    QElapsedTimer clock;
    clock.start();
    ping.sendRequest("127.0.0.1", blocked.port());
    const bool failed = errors.wait(5000);
    const qint64 elapsed = clock.elapsed();
    qel_client_http_set_connect_timeout_ms(20000);
    ASSERT_TRUE(failed);
    EXPECT_GE(elapsed, 250);
    EXPECT_EQ(errors.at(0).at(0).toString(), QString::fromLocal8Bit(strerror(ETIMEDOUT)));
    QTest::qWait(50);
    EXPECT_EQ(responses.size(), 1);
}
