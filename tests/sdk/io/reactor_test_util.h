// Helpers of the reactor tests: a started reactor for the test's scope, running code on a
// worker thread and waiting for a condition set by another thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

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
