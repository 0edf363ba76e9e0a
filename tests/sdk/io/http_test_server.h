// A scripted HTTP server on 127.0.0.1 for the client tests: it runs on its own thread,
// takes connections one after the other, records each request and answers with what the
// handler does on the connection (send pieces, wait, close, reset).
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class HttpTestServer
{
public:
    // handler(fd, request): answers on fd; the server closes fd afterwards unless the
    // handler set it to -1.
    using Handler = std::function<void(int &fd, const std::string &request)>;

    explicit HttpTestServer(Handler handler, int backlog = 64)
        : m_handler(std::move(handler))
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_listen, (sockaddr *)&addr, sizeof(addr)) != 0 || listen(m_listen, backlog) != 0)
            return;
        socklen_t len = sizeof(addr);
        getsockname(m_listen, (sockaddr *)&addr, &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~HttpTestServer()
    {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        close(m_listen);
    }
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    uint16_t port() const { return m_port; }
    int connections() const { return m_connections; }
    std::vector<std::string> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    bool stopping() const { return m_stop; }

    // Sends all of data (blocking); false when the peer went away.
    static bool sendAll(int fd, const std::string &data)
    {
        size_t off = 0;
        while (off < data.size()) {
            ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += (size_t)n;
        }
        return true;
    }
    // Ends the connection with a reset instead of a close.
    static void reset(int &fd)
    {
        struct linger lin = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
        close(fd);
        fd = -1;
    }
    // Waits until the peer closes (or the server stops), without answering.
    void waitPeer(int fd) const
    {
        char buf[256];
        while (!m_stop) {
            struct pollfd pfd = {fd, POLLIN, 0};
            if (poll(&pfd, 1, 50) > 0 && recv(fd, buf, sizeof(buf), 0) <= 0)
                return;
        }
    }

private:
    static std::string readRequest(int fd)
    {
        std::string data;
        size_t need = std::string::npos;
        char buf[4096];
        while (data.size() < need) {
            struct pollfd pfd = {fd, POLLIN, 0};
            if (poll(&pfd, 1, 2000) <= 0)
                break;
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            data.append(buf, (size_t)n);
            size_t end = data.find("\r\n\r\n");
            if (end != std::string::npos && need == std::string::npos) {
                size_t body = 0, at = data.find("Content-Length: ");
                if (at != std::string::npos && at < end)
                    body = std::stoul(data.substr(at + 16));
                need = end + 4 + body;
            }
        }
        return data;
    }

    void run()
    {
        while (!m_stop) {
            int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            m_connections++;
            std::string request = readRequest(fd);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            m_handler(fd, request);
            if (fd >= 0)
                close(fd);
        }
    }

    Handler m_handler;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};
