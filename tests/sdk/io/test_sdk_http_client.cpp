// The HTTP client against a scripted loopback server: every reply shape ends in exactly
// one outcome, and requests go out byte for byte as built.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "http_test_server.h"
#include "qel_client_http.h"
#include "qel_config.h"
#include "reactor_test_util.h"
#include "sdk_log_capture.h"

namespace {

// Collects the callbacks of one request. The mutex is needed because the callbacks run on a worker
// thread while the test thread polls total(). status starts at -1, so a value the client never set
// can be told apart from the status 0 that some cases expect.
struct Outcome {
    std::mutex mutex;
    int responses = 0, errors = 0, status = -1, code = 0;
    std::string body;

    // arg is the Outcome pointer given as the request's context. assign replaces the body, so a
    // second response would overwrite the first; only the responses counter shows that a duplicate
    // happened.
    static void onResponse(void *body, size_t size, void *arg, http_status_code status)
    {
        auto *o = static_cast<Outcome *>(arg);
        std::lock_guard<std::mutex> lock(o->mutex);
        o->responses++;
        o->body.assign((const char *)body, size);
        o->status = status;
    }
    // Only the last code is kept. The errors counter is what reveals a second error.
    static void onError(int code, void *arg)
    {
        auto *o = static_cast<Outcome *>(arg);
        std::lock_guard<std::mutex> lock(o->mutex);
        o->errors++;
        o->code = code;
    }
    // Every wait in this file uses this sum. A value of 1 means one outcome arrived; 2 means the
    // request ended twice, whatever the mix of callbacks.
    int total()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return responses + errors;
    }
};

// Sets the client's time-outs through a loaded configuration, as a deployment would.
void loadClientTimeouts(unsigned connect_s, unsigned read_s)
{
    // Order matters here. The configuration root is initialised, then the file is written. The
    // section is opened and qel_client_http_init runs while g_config points at it. Then g_config
    // is cleared before closing, so no global keeps the closed handle. For example, (20, 1) writes
    // timeout = 20 and timeout_read_after_connect = 1.
    std::string dir = ::testing::TempDir() + "/http_cfg";
    qel_config_init(dir.c_str());
    // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
    // before qel_config_open reads the file.
    std::ofstream(dir + "/client.cfg") << "[qel_client]\ntimeout = " << connect_s
                                       << "\ntimeout_read_after_connect = " << read_s << "\n";
    g_config = qel_config_open("client");
    qel_client_http_init();
    qel_config_close(g_config);
    g_config = nullptr;
    qel_config_deinit();
}

class HttpClient : public ::testing::Test
{
protected:
    // A read-after-connect of 1 lets the silent-server test fail well inside the 8000 ms wait of
    // request(). The teardown loads 20 and 5 so later suites get those values.
    static void SetUpTestSuite() { loadClientTimeouts(20, 1); }
    static void TearDownTestSuite() { loadClientTimeouts(20, 5); }
    // run is a member, so the two-worker reactor already exists here. A failed init or start ends
    // the test before any request is made.
    void SetUp() override { ASSERT_TRUE(run.ok()); }

    // Issues the request and waits for its outcome; then makes sure no second one follows.
    void request(uint16_t port, Outcome &out, const char *method = "GET", const char *path = "x",
                 const std::string &body = "", const char *headers = nullptr, int wait_ms = 8000)
    {
        // A null worker leaves the choice of worker to the client. An empty body goes out as a
        // null pointer with size 0. No cookie is given.
        qel_client_http_request(nullptr, "127.0.0.1", port, method, "text/plain", path,
                                body.empty() ? nullptr : body.data(), body.size(), nullptr, Outcome::onResponse,
                                Outcome::onError, &out, headers);
        // A failed ASSERT inside this void helper only returns from the helper. The test is still
        // marked failed, and the caller's own checks still run.
        ASSERT_TRUE(waitUntil([&] { return out.total() > 0; }, wait_ms));
        // Runs an empty job on each worker and waits for it. Each worker then goes through another
        // round before the count is checked, so a second outcome sent right after the first shows
        // up as a total of 2.
        for (unsigned i = 0; i < qel_events_thread_get_count(); i++)
            onWorker(run.worker(i), [] {});
        EXPECT_EQ(out.total(), 1);
    }

    // This reactor is built anew for each test and is stopped and freed when the test object is
    // destroyed.
    ReactorRun run{2};
};

// What the handler does after the last piece. Close returns so the server closes the socket. Keep
// holds the socket open until the client closes it or the server stops. Reset closes with
// SO_LINGER set to zero.
enum class End { Close, Keep, Reset };

// error 0 means a response is expected, and body and status are compared. Otherwise only the error
// code is compared. The negative codes are the client's own values and are checked exactly as
// given.
struct ReplyCase {
    const char *name;
    std::vector<std::string> pieces;
    End end;
    int error; // 0: a response is expected
    std::string body;
    int status;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

TEST_F(HttpClient, EveryReplyShapeEndsInItsOneOutcome)
{
    // The status line without the blank line, so each case appends its own headers and its own
    // header end.
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // Keep cases leave the socket open, so their outcome can only come from what the client
    // parsed. Close cases show what a close at that point means. Worked trace for the chunked
    // case: a chunk of 4 bytes, "Wi" and "ki", arrives across two pieces. Then a chunk of 5 bytes
    // with the extension ";x=y" gives "pedia". Then the 0 chunk ends the body: 4 + 5 = 9 bytes,
    // "Wikipedia".
    const ReplyCase cases[] = {
        {"length split inside the body", {ok + "Content-Length: 5\r\n\r\nhe", "llo"}, End::Keep, 0, "hello", 200},
        {"no length, body until close", {ok + "\r\nwhole ", "body"}, End::Close, 0, "whole body", 200},
        {"closed before any byte", {}, End::Close, -8, "", 0},
        {"headers then close", {ok + "\r\n"}, End::Close, -7, "", 0},
        {"header end in the last bytes", {"HTTP/1.1 200 OK\r\n", "\r", "\n"}, End::Close, -7, "", 0},
        {"short body then close", {ok + "Content-Length: 10\r\n\r\nabcd"}, End::Close, -6, "", 0},
        {"not HTTP: status 0", {"FOO 200 OK\r\n\r\nbody"}, End::Close, 0, "body", 0},
        {"over-long first word: status 0", {"HTTP/1.1xxxxxxxxxxxxxxxx 200 OK\r\n\r\nb"}, End::Close, 0, "b", 0},
        {"length 0 on a kept connection", {ok + "Content-Length: 0\r\n\r\n"}, End::Keep, 0, "", 200},
        {"204 has no body", {"HTTP/1.1 204 No Content\r\n\r\n"}, End::Keep, 0, "", 204},
        {"lower-case length", {ok + "content-length:  3 \r\n\r\nabc"}, End::Keep, 0, "abc", 200},
        {"length text only in the body",
         {ok + "\r\nContent-Length: 2\r\nxyz"},
         End::Close,
         0,
         "Content-Length: 2\r\nxyz",
         200},
        {"equal duplicate lengths", {ok + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nok"}, End::Keep, 0, "ok", 200},
        {"chunked",
         {ok + "Transfer-Encoding: chunked\r\n\r\n4\r\nWi", "ki\r\n5;x=y\r\npedia\r\n0\r\n\r\n"},
         End::Keep,
         0,
         "Wikipedia",
         200},
        {"chunked with a trailer",
         {ok + "Transfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\nT: 1\r\n\r\n"},
         End::Keep,
         0,
         "abc",
         200},
        {"embedded NULs",
         {ok + "X: a" + std::string(1, '\0') + "b\r\nContent-Length: 3\r\n\r\na" + std::string(1, '\0') + "c"},
         End::Keep,
         0,
         std::string("a\0c", 3),
         200},
        {"404 is a response", {"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno"}, End::Keep, 0, "no", 404},
        {"malformed length", {ok + "Content-Length: 12abc\r\n\r\nx"}, End::Keep, EBADMSG, "", 0},
        {"negative length", {ok + "Content-Length: -1\r\n\r\nx"}, End::Keep, EBADMSG, "", 0},
        {"huge length", {ok + "Content-Length: 999999999999999999999999\r\n\r\nx"}, End::Keep, EBADMSG, "", 0},
        {"conflicting lengths", {ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc"}, End::Keep, EBADMSG, "", 0},
        {"length and chunked",
         {ok + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"},
         End::Keep,
         EBADMSG,
         "",
         0},
        {"chunked bad hex",
         {ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n"},
         End::Keep,
         EBADMSG,
         "",
         0},
        {"chunk larger than the buffer",
         {ok + "Transfer-Encoding: chunked\r\n\r\nFFFFF\r\nab"},
         End::Keep,
         EBADMSG,
         "",
         0},
        {"chunk without its CRLF",
         {ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nabXY0\r\n\r\n"},
         End::Keep,
         EBADMSG,
         "",
         0},
        {"chunked cut short", {ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nab"}, End::Close, -6, "", 0},
        {"length too large for the buffer", {ok + "Content-Length: 70000\r\n\r\nabc"}, End::Keep, EMSGSIZE, "", 0},
        {"reply over the buffer without length", {ok + "\r\n" + repeat('z', 70000)}, End::Close, EMSGSIZE, "", 0},
        {"no header end within the buffer", {ok + repeat('h', 70000)}, End::Keep, EMSGSIZE, "", 0},
        {"reset in the middle of the body",
         {ok + "Content-Length: 100\r\n\r\n0123456789"},
         End::Reset,
         ECONNRESET,
         "",
         0},
    };
    // A new server for each case gives each reply shape its own port and exactly one connection.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The handler refers to server. It only runs on the server thread after a connection is
        // accepted, which happens after request() is called and so after construction has
        // finished.
        HttpTestServer server([&](int &fd, const std::string &) {
            for (const auto &piece : c.pieces) {
                HttpTestServer::sendAll(fd, piece);
                // The 5 ms gap makes the pieces likely to arrive in separate reads, so the client
                // has to resume parsing across reads. The split is not guaranteed.
                usleep(5000);
            }
            if (c.end == End::Reset)
                HttpTestServer::reset(fd);
            else if (c.end == End::Keep)
                server.waitPeer(fd);
        });
        Outcome out;
        request(server.port(), out);
        // For error cases only the code is checked; body and status stay at their initial values.
        if (c.error) {
            EXPECT_EQ(out.errors, 1);
            EXPECT_EQ(out.code, c.error);
        } else {
            EXPECT_EQ(out.responses, 1);
            EXPECT_EQ(out.body, c.body);
            EXPECT_EQ(out.status, c.status);
        }
    }
}

TEST_F(HttpClient, SilentServerTimesOutAfterConnecting)
{
    // The handler never answers, so the only way out is the 1-second read-after-connect time-out
    // loaded for this suite.
    HttpTestServer server([&](int &fd, const std::string &) { server.waitPeer(fd); });
    // The capture is created before the request so that the time-out message is recorded.
    SdkLogCapture log;
    Outcome out;
    request(server.port(), out, "GET", "slow");
    EXPECT_EQ(out.errors, 1);
    EXPECT_EQ(out.code, ETIMEDOUT);
    EXPECT_TRUE(log.contains(
        "Timeout for reading after connect for request http://127.0.0.1:" + std::to_string(server.port()) + "/slow"));
}

TEST_F(HttpClient, DripFedReplyCompletes)
{
    // The Content-Length of 6 matches the six bytes of "drip!!".
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ndrip!!";
    HttpTestServer server([&](int &fd, const std::string &) {
        // One byte per send with a 1 ms gap, so the status line, the headers and the body each
        // reach the client spread over many reads.
        for (char c : reply) {
            HttpTestServer::sendAll(fd, std::string(1, c));
            usleep(1000);
        }
        server.waitPeer(fd);
    });
    Outcome out;
    request(server.port(), out);
    EXPECT_EQ(out.responses, 1);
    EXPECT_EQ(out.body, "drip!!");
}

// A full accept queue drops the handshake, so the connection never completes.
TEST_F(HttpClient, UnansweredConnectTimesOut)
{
    sockaddr_in addr;
    int listener = loopbackBound(&addr);
    // A backlog of 0 is what the three filler connects below are meant to fill.
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; i++) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fd, (sockaddr *)&addr, sizeof(addr));
        fillers.push_back(fd);
    }
    // 50 ms for the fillers' handshakes to settle before the client tries to connect.
    usleep(50000);
    // A 300 ms connect time-out makes the failure arrive quickly. The next call restores 20000 ms,
    // which matches the 20 seconds loaded by SetUpTestSuite. The restore still runs if the wait
    // inside request() fails, because that ASSERT only returns from the helper.
    qel_client_http_set_connect_timeout_ms(300);
    Outcome out;
    request(ntohs(addr.sin_port), out);
    qel_client_http_set_connect_timeout_ms(20000);
    EXPECT_EQ(out.errors, 1);
    EXPECT_EQ(out.code, ETIMEDOUT);
    for (int fd : fillers)
        close(fd);
    close(listener);
}

TEST_F(HttpClient, ClosedPortGivesOneRefusal)
{
    // The port was bound and then released, so nothing listens on it and the connect is refused.
    sockaddr_in addr = closedLoopbackPort();
    Outcome out;
    request(ntohs(addr.sin_port), out);
    EXPECT_EQ(out.errors, 1);
    EXPECT_EQ(out.code, ECONNREFUSED);
}

TEST_F(HttpClient, RequestsGoOutByteForByte)
{
    // One server serves every case, so requests() grows by one entry per case. That is why the
    // index is compared after each request.
    HttpTestServer server([](int &fd, const std::string &) {
        HttpTestServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    struct Case {
        const char *method;
        const char *path;
        std::string body;
        const char *headers;
        std::string wire;
    };
    // The body is 100000 bytes. readRequest keeps reading until it has end + 4 + 100000 bytes, so
    // the whole body is captured.
    const std::string big(100000, 'B');
    // The expected wires show the layout. A POST with a body gets Content-Type, then the custom
    // headers, then Content-Length. A GET gets User-Agent and no Content-Type. A POST or DELETE
    // without a body gets only Host.
    const Case cases[] = {
        {"POST", "p", "abc", nullptr,
         "POST /p HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nabc"},
        {"POST", "api/v1", "{}", "KeyID: 42\r\nX-B: y\r\n",
         "POST /api/v1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nKeyID: 42\r\nX-B: "
         "y\r\nContent-Length: 2\r\n\r\n{}"},
        {"GET", "q", "", "KeyID: 7\r\n",
         "GET /q HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla\r\nKeyID: 7\r\n\r\n"},
        // A GET body is the query, and is not sent again after the headers.
        {"GET", "s", "a=1&b=2", nullptr, "GET /s?a=1&b=2 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla\r\n\r\n"},
        {"POST", "e", "", nullptr, "POST /e HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"DELETE", "d", "", nullptr, "DELETE /d HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        // Larger than a socket buffer: sent whole across partial writes.
        {"POST", "big", big, nullptr,
         "POST /big HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n" + big},
    };
    size_t index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wire.substr(0, 40));
        Outcome out;
        request(server.port(), out, c.method, c.path, c.body, c.headers);
        EXPECT_EQ(out.responses, 1);
        // Exactly one new request per case. The ASSERT stops the loop once the counts drift, since
        // later comparisons would then be off by one.
        ASSERT_EQ(server.requests().size(), ++index);
        EXPECT_EQ(server.requests().back(), c.wire);
    }
}

TEST_F(HttpClient, CookieIsSentAndTakenOver)
{
    HttpTestServer server([](int &fd, const std::string &) {
        HttpTestServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    Outcome out;
    // The strdup'd cookie is handed to the request and is not freed here. It is sent as the last
    // header, after the custom ones.
    qel_client_http_request(nullptr, "127.0.0.1", server.port(), "GET", nullptr, "c", nullptr, 0, strdup("sid=9"),
                            Outcome::onResponse, Outcome::onError, &out, "KeyID: 1\r\n");
    // The request is issued directly because request() always passes a null cookie.
    ASSERT_TRUE(waitUntil([&] { return out.total() == 1; }));
    EXPECT_EQ(server.requests().at(0),
              "GET /c HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla\r\nKeyID: 1\r\nCookie: sid=9\r\n\r\n");
}

TEST_F(HttpClient, UnsafeRequestsAreRefusedBeforeAnythingIsSent)
{
    // The handler does nothing, so any connection at all would show up in connections().
    HttpTestServer server([](int &, const std::string &) {});
    struct Case {
        const char *host;
        const char *method;
        const char *path;
        const char *content_type;
        const char *cookie;
        std::string body;
        const char *headers;
        bool tls;
        int error;
    };
    // 8 + 1100 + 2 = 1110 bytes in one header line.
    const std::string long_header = "X-Long: " + std::string(1100, 'l') + "\r\n";
    // Each case makes exactly one field unsafe. The first ten put CR or LF where it could start a
    // new line, leave the headers without their final CRLF, or give a header line with no colon;
    // all of these give EINVAL. In the GET case with a body, the body becomes the query, so its
    // CRLF would split the request line.
    const Case cases[] = {
        {"127.0.0.1", "GET", "a\r\nX-Evil: 1", nullptr, nullptr, "", nullptr, false, EINVAL},
        {"127.0.0.1\r\nX: y", "GET", "a", nullptr, nullptr, "", nullptr, false, EINVAL},
        {"127.0.0.1", "GET\n", "a", nullptr, nullptr, "", nullptr, false, EINVAL},
        {"127.0.0.1", "POST", "a", "text/plain\r\nX: y", nullptr, "b", nullptr, false, EINVAL},
        {"127.0.0.1", "GET", "a", nullptr, "c=1\r\nX: y", "", nullptr, false, EINVAL},
        {"127.0.0.1", "GET", "a", nullptr, nullptr, "q=1\r\n\r\nGET /x", nullptr, false, EINVAL},
        {"127.0.0.1", "GET", "a", nullptr, nullptr, "", "KeyID: 1\nX: 2\r\n", false, EINVAL},
        {"127.0.0.1", "GET", "a", nullptr, nullptr, "", "KeyID: 1", false, EINVAL},
        {"127.0.0.1", "GET", "a", nullptr, nullptr, "", "KeyID: 1\r\n\r\nGET /x HTTP/1.1\r\n", false, EINVAL},
        {"127.0.0.1", "GET", "a", nullptr, nullptr, "", "NoColon\r\n", false, EINVAL},
        {"127.0.0.1", "GET", "a", nullptr, nullptr, "", long_header.c_str(), false, EMSGSIZE},
        {"127.0.0.1", "GET", "a", nullptr, nullptr, "", nullptr, true, EPROTONOSUPPORT},
        {"", "GET", "a", nullptr, nullptr, "", nullptr, false, EHOSTUNREACH},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.headers ? c.headers : "") + " " + c.body);
        Outcome out;
        qel_client_http_t *r = qel_client_http_request_custom(
            nullptr, c.host, server.port(), c.method, c.content_type, c.path, c.body.empty() ? nullptr : c.body.data(),
            c.body.size(), c.cookie ? strdup(c.cookie) : nullptr, Outcome::onResponse, Outcome::onError, &out,
            c.headers, c.tls);
        // The refusal is already complete when the call returns: a null handle and one error, with
        // no wait.
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(out.errors, 1);
        EXPECT_EQ(out.code, c.error);
    }
    // A 20 ms pause lets any stray connect reach the server before the count is checked.
    usleep(20000);
    EXPECT_EQ(server.connections(), 0);
}

// Many requests in flight against servers that answer in every way: each ends once.
TEST_F(HttpClient, ManyRequestsEachEndOnce)
{
    std::atomic<unsigned> seq{0};
    HttpTestServer server(
        [&](int &fd, const std::string &) {
            // The reply shape rotates with the accept order, five shapes in all, so 2000 requests
            // give 400 of each.
            switch (seq++ % 5) {
            case 0:
                HttpTestServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                break;
            case 1:
                HttpTestServer::sendAll(fd, "HTTP/1.1 200 OK\r\n\r\nuntil close");
                break;
            case 2:
                break; // closed without a byte
            case 3:
                HttpTestServer::sendAll(fd,
                                        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n");
                break;
            default:
                HttpTestServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab");
                HttpTestServer::reset(fd);
            }
        },
        256);
    const int total = 2000, in_flight = 16;
    // The vector is sized once before any request is issued. The requests hold pointers to its
    // elements, so it must never grow.
    std::vector<Outcome> outcomes(total);
    std::atomic<int> issued{0};
    auto issue = [&](int i) {
        qel_client_http_request(nullptr, "127.0.0.1", server.port(), "GET", nullptr, "m", nullptr, 0, nullptr,
                                Outcome::onResponse, Outcome::onError, &outcomes[i], nullptr);
    };
    int next = 0;
    for (; next < in_flight; next++)
        issue(next);
    // Counts the issued requests that have ended, reading each outcome under its own mutex.
    auto done = [&] {
        int n = 0;
        for (int i = 0; i < next; i++)
            n += outcomes[i].total() > 0;
        return n;
    };
    while (next < total) {
        // Keeps at most 16 requests unfinished. With next at 16 and none done, the condition
        // waits. Once one ends, 16 - 1 = 15 < 16 and request 16 is issued.
        ASSERT_TRUE(waitUntil([&] { return next - done() < in_flight; }, 10000));
        issue(next++);
    }
    ASSERT_TRUE(waitUntil([&] { return done() == total; }, 20000));
    for (unsigned i = 0; i < qel_events_thread_get_count(); i++)
        onWorker(run.worker(i), [] {});
    for (auto &o : outcomes)
        EXPECT_EQ(o.total(), 1);
    (void)issued;
}

// sizeof(T) is well-formed only for a complete type. The specialisation is chosen only when the
// definition of T is visible in this translation unit.
template <class T, class = void>
struct IsComplete : std::false_type {
};
template <class T>
struct IsComplete<T, decltype(void(sizeof(T)))> : std::true_type {
};

// What a request call returns is a handle the caller never dereferences: the record behind it
// is the worker's, which frees it as soon as the request has ended, possibly before the call
// returns. Requests refused at once on their worker each give a handle (or null when refused
// during set-up) and exactly one outcome, with nothing reading the freed record (under ASan).
TEST_F(HttpClient, RequestGivesAHandleNotARecordToRead)
{
    EXPECT_FALSE(IsComplete<qel_client_http_t>::value) << "callers could read a record the worker frees";
    sockaddr_in addr = closedLoopbackPort();
    const int total = 40;
    std::vector<Outcome> outcomes(total);
    for (int i = 0; i < total; i++)
        qel_client_http_request(run.worker((unsigned)i % qel_events_thread_get_count()), "127.0.0.1",
                                ntohs(addr.sin_port), "GET", nullptr, "x", nullptr, 0, nullptr, Outcome::onResponse,
                                Outcome::onError, &outcomes[i], nullptr);
    ASSERT_TRUE(waitUntil([&] {
        for (auto &o : outcomes)
            if (o.total() == 0)
                return false;
        return true;
    }));
    for (unsigned i = 0; i < qel_events_thread_get_count(); i++)
        onWorker(run.worker(i), [] {});
    for (auto &o : outcomes) {
        EXPECT_EQ(o.total(), 1);
        EXPECT_EQ(o.code, ECONNREFUSED);
    }
}

TEST(HttpClientNoReactor, RequestWithoutAWorkerFailsAtOnce)
{
    Outcome out;
    // With no reactor running, a null worker fails at once. The strdup'd cookie is passed even on
    // this path and is not freed here.
    EXPECT_EQ(qel_client_http_request(nullptr, "127.0.0.1", 9, "GET", nullptr, "x", nullptr, 0, strdup("c=1"),
                                      Outcome::onResponse, Outcome::onError, &out, nullptr),
              nullptr);
    EXPECT_EQ(out.errors, 1);
    EXPECT_EQ(out.code, EAGAIN);
    {
        ReactorRun run(1);
        ASSERT_TRUE(run.ok());
        // The worker exists but has already stopped. A request aimed at it must be refused with
        // EAGAIN rather than queued. The destructor stops and waits once more before deinit.
        qel_events_stop_all();
        qel_events_wait();
        Outcome after;
        EXPECT_EQ(qel_client_http_request(run.worker(0), "127.0.0.1", 9, "GET", nullptr, "x", nullptr, 0, nullptr,
                                          Outcome::onResponse, Outcome::onError, &after, nullptr),
                  nullptr);
        EXPECT_EQ(after.code, EAGAIN);
    }
}

// A request still open when the reactor stops learns it once.
TEST(HttpClientNoReactor, StoppingTheReactorEndsOpenRequestsOnce)
{
    // The server holds the connection open, so the request can only end when the reactor stops.
    HttpTestServer server([&](int &fd, const std::string &) { server.waitPeer(fd); });
    Outcome out;
    {
        ReactorRun run(1);
        ASSERT_TRUE(run.ok());
        ASSERT_NE(qel_client_http_request(nullptr, "127.0.0.1", server.port(), "GET", nullptr, "x", nullptr, 0, nullptr,
                                          Outcome::onResponse, Outcome::onError, &out, nullptr),
                  nullptr);
        // The server records the request only after reading the header end, so the request is
        // known to be in flight before the reactor leaves scope.
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    }
    EXPECT_EQ(out.total(), 1);
    EXPECT_EQ(out.code, ECANCELED);
}

} // namespace
