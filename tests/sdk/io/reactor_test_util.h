// Helpers of the reactor tests: a started reactor for the test's scope, running code on a
// worker thread and waiting for a condition set by another thread.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "qel_events.h"

// The reactor with `workers` workers, stopped, joined and freed at the end of the scope.
class ReactorRun
{
public:
    explicit ReactorRun(unsigned workers, int connection_timeout = 0)
    {
        initRc = qel_events_init(workers, connection_timeout);
        startRc = initRc == 0 ? qel_events_start() : -100;
    }
    ~ReactorRun()
    {
        qel_events_stop_all();
        qel_events_wait();
        qel_events_deinit();
    }
    ReactorRun(const ReactorRun &) = delete;
    ReactorRun &operator=(const ReactorRun &) = delete;
    bool ok() const { return initRc == 0 && startRc == 0; }
    qel_worker_t *worker(unsigned i) const { return qel_events_worker_get(i); }

    int initRc;
    int startRc;
};

// Runs fn on the worker's thread and returns once it has run (false when it did not
// run within timeout_ms).
inline bool onWorker(qel_worker_t *worker, std::function<void()> fn, int timeout_ms = 5000)
{
    struct Job {
        std::function<void()> fn;
        std::promise<void> done;
    };
    auto *job = new Job{std::move(fn), {}};
    auto future = job->done.get_future();
    auto trampoline = [](void *arg) {
        auto *j = static_cast<Job *>(arg);
        j->fn();
        j->done.set_value();
        delete j;
    };
    if (qel_worker_exec_callback_on(worker, trampoline, job) != 0) {
        delete job;
        return false;
    }
    return future.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready;
}

template <class Pred>
bool waitUntil(Pred pred, int timeout_ms = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A TCP socket bound to a free port of 127.0.0.1 (not listening); *addr gets the address.
inline int loopbackBound(sockaddr_in *addr)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    *addr = sockaddr_in{};
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(*addr);
    if (bind(fd, (sockaddr *)addr, sizeof(*addr)) != 0 || getsockname(fd, (sockaddr *)addr, &len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The address of a loopback port where nothing listens.
inline sockaddr_in closedLoopbackPort()
{
    sockaddr_in addr;
    close(loopbackBound(&addr));
    return addr;
}
