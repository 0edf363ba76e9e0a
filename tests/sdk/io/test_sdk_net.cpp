// Address parsing and resolution, and receiving with a time-out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "qel_net.h"
#include "sdk_core_test_util.h"

namespace {

// A positive rc equals the length of the parsed host. For example, "[::1]:8080" gives "::1" and 3.
// Without a port in the text, the port comes out as 0.
struct ParseCase {
    std::string text;
    int rc;
    std::string host;
    uint16_t port;
};

TEST(NetParse, Table)
{
    const std::string host256(256, 'h'), host257(257, 'h');
    // An unbracketed "fe80::1:2" is taken whole as the host with port 0; it is not split at its
    // last colon.
    const ParseCase cases[] = {
        {"[::1]:8080", 3, "::1", 8080},
        {"fe80::1", 7, "fe80::1", 0},
        {"fe80::1:2", 9, "fe80::1:2", 0},
        {"[::1", -1, "", 0},
        {"[::1]", -1, "", 0},
        {":80", -3, "", 0},
        {"[a]:80", -1, "", 0},
        {"[a]", -1, "", 0},
        {"a]", -2, "", 0},
        {"a]:1", -2, "", 0},
        {"a::]", -2, "", 0},
        {"10.0.0.1:8079", 8, "10.0.0.1", 8079},
        {"example.org", 11, "example.org", 0},
        {"h:65535", 1, "h", 65535},
        {host256, 256, host256, 0},
        {host257, -3, "", 0},
        // A port that is not a number up to 65535 used to become a wrong port silently.
        {"h:70000", -3, "", 0},
        {"h:x", -3, "", 0},
        {"h:", -3, "", 0},
        {"h:-1", -3, "", 0},
        {"[::1]:99999", -3, "", 0},
    };
    for (const auto &c : cases) {
        char host[QEL_NET_HOST_MAX + 1] = "";
        // Starting the port at 7 shows that the parser really writes 0 when the text has no port.
        uint16_t port = 7;
        int rc = qel_net_parse_config_address(c.text.c_str(), host, &port, nullptr, nullptr);
        EXPECT_EQ(rc, c.rc) << c.text;
        // Host and port are only compared when parsing succeeded.
        if (rc > 0) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(NetParse, Messages)
{
    SdkLogCapture log;
    uint16_t port;
    // Missing text or a missing port pointer both give 0. Each failing call logs one qel_net line,
    // in call order. lines[1] is not checked.
    EXPECT_EQ(qel_net_parse_config_address(nullptr, nullptr, &port, nullptr, nullptr), 0);
    EXPECT_EQ(qel_net_parse_config_address("h:1", nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(qel_net_parse_config_address(":80", nullptr, &port, nullptr, nullptr), -3);
    auto lines = sdkTakeLog(log, "qel_net");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "Required args are not provided"));
    EXPECT_NE(lines[0].line.find("[qel_net_parse_config_address:"), std::string::npos) << lines[0].line;
    EXPECT_EQ(lines[0].level, 5);
    EXPECT_TRUE(sdkEndsWith(lines[2], "Can't parse config string \":80\", invalid address size 0"));
    EXPECT_EQ(lines[2].level, 7);
}

TEST(NetResolve, NumericAddresses)
{
    unsigned char addr[QEL_NET_ADDR_STORAGE];
    int family = -1;
    uint16_t port = 0;
    // With an address buffer given, the result is the socket address size: 16 for sockaddr_in here
    // and 28 for sockaddr_in6 below.
    EXPECT_EQ(qel_net_parse_config_address("10.0.0.1:8079", nullptr, &port, addr, &family), 16);
    EXPECT_EQ(family, AF_INET);
    sockaddr_in sin;
    memcpy(&sin, addr, sizeof(sin));
    EXPECT_EQ(sin.sin_family, AF_INET);
    EXPECT_EQ(ntohs(sin.sin_port), 8079);
    EXPECT_EQ(sin.sin_addr.s_addr, inet_addr("10.0.0.1"));

    EXPECT_EQ(qel_net_parse_config_address("[::1]:80", nullptr, &port, addr, &family), 28);
    EXPECT_EQ(family, AF_INET6);
    sockaddr_in6 sin6;
    memcpy(&sin6, addr, sizeof(sin6));
    EXPECT_EQ(ntohs(sin6.sin6_port), 80);
    EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&sin6.sin6_addr));
}

TEST(NetResolve, FailuresLeaveZeroedAddress)
{
    SdkLogCapture log;
    unsigned char addr[QEL_NET_ADDR_STORAGE];
    // The 0xAA fill and the family of 99 make the zeroing on failure visible.
    memset(addr, 0xAA, sizeof(addr));
    int family = 99;
    // Passive resolution takes numeric hosts only, so no name lookup happens.
    EXPECT_EQ(qel_net_parse_config_address("example.org:80", nullptr, nullptr, addr, &family), 0);
    char host[QEL_NET_HOST_MAX + 1];
    // With a host buffer, the name is kept but cannot be resolved passively. The result is -2,
    // family 0 and an address buffer of all zeros.
    EXPECT_EQ(qel_net_parse_config_address("example.org:80", host, nullptr, addr, &family), -2);
    EXPECT_EQ(family, 0);
    for (unsigned char b : addr)
        ASSERT_EQ(b, 0);
    // Without a host and not passive the resolver refuses the flags: reported, not hidden.
    EXPECT_EQ(qel_net_resolve_host(nullptr, "80", false, addr, &family), -2);
    EXPECT_EQ(qel_net_resolve_host("127.0.0.1", nullptr, true, nullptr, &family), -1);
    // One line each for the four failing calls above. The getaddrinfo failure is logged at level
    // 7, the missing storage at level 5.
    auto lines = sdkTakeLog(log, "qel_net");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].line.find("getaddrinfo() failed, error "), std::string::npos) << lines[1].line;
    EXPECT_EQ(lines[1].level, 7);
    EXPECT_TRUE(sdkEndsWith(lines[3], "Required storage is not provided"));
    EXPECT_EQ(lines[3].level, 5);
    // A passive lookup with no host succeeds and returns the size of an IPv4 address.
    EXPECT_EQ(qel_net_resolve_host(nullptr, "80", true, addr, &family), 16);
}

TEST(NetRecv, DataTimeoutAndClosedPeer)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    char buf[16];
    // Nothing has been written yet, so the 10 ms wait ends with -2.
    EXPECT_EQ(qel_net_recv(sv[0], buf, sizeof(buf), 10), -2);
    ASSERT_EQ(write(sv[1], "abc", 3), 3);
    EXPECT_EQ(qel_net_recv(sv[0], buf, sizeof(buf), 1000), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    close(sv[1]);
    testing::internal::CaptureStdout();
    // A closed peer gives 0. The client also prints a line to stdout, checked by prefix: rfind at
    // position 0 acts as a starts-with test.
    EXPECT_EQ(qel_net_recv(sv[0], buf, sizeof(buf), 1000), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[s_recv] recv()->0, errno: ", 0), 0u);
    close(sv[0]);
    // A descriptor that is not open reports an event without readability.
    EXPECT_EQ(qel_net_recv(sv[0], buf, sizeof(buf), 10), -1);
}

TEST(SdkCoreCommaLocale, EveryTestAgain) { sdkRunAllUnderCommaLocale(); }

} // namespace
