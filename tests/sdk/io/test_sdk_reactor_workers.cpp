// Workers, reactor start and stop, timers and processing threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <regex>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

#include "qel_client_http.h"
#include "qel_events.h"
#include "qel_io_internal.h"
#include "qel_proc_thread.h"
#include "qel_timerfd.h"
#include "reactor_test_util.h"
#include "sdk_log_capture.h"

namespace {

TEST(ReactorStart, GettersBeforeInitLogAndGiveNothing)
{
    SdkLogCapture log;
    EXPECT_EQ(qel_events_worker_get_auto(), nullptr);
    EXPECT_EQ(qel_events_worker_get(0), nullptr);
    EXPECT_EQ(qel_events_worker_get_index_min(), -1);
    qel_events_stop_all();
    EXPECT_EQ(log.count("Event socket reactor has not been fired, use qel_events_init() first"), 4u);
    EXPECT_EQ(qel_events_start(), -1);
    EXPECT_EQ(qel_proc_thread_callback_add_pri(
                  nullptr, [](void *) { return false; }, nullptr, 0),
              -1);
    EXPECT_EQ(qel_proc_thread_get_avg_queue_size(), -1);
}

TEST(ReactorStart, WorkerCountFollowsTheAffinitySet)
{
    cpu_set_t saved, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    if (CPU_COUNT(&saved) < 2)
        GTEST_SKIP() << "needs two CPUs";
    CPU_ZERO(&two);
    for (int cpu = CPU_SETSIZE - 1, left = 2; cpu >= 0 && left; cpu--)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &two);
            left--;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
    for (unsigned asked : {0u, 8u}) {
        ASSERT_EQ(qel_events_init(asked, 0), 0);
        EXPECT_EQ(qel_events_thread_get_count(), 2u) << asked;
        // Between init and start nothing is running yet.
        EXPECT_EQ(qel_events_worker_get_auto(), nullptr);
        qel_events_deinit();
    }
    {
        // Workers go to the allowed CPUs, the last two of the machine here.
        ReactorRun run(0);
        ASSERT_TRUE(run.ok());
        for (unsigned i = 0; i < 2; i++)
            EXPECT_TRUE(CPU_ISSET(run.worker(i)->context->cpu_id, &two));
    }
    sched_setaffinity(0, sizeof(saved), &saved);
}

struct DropOutcome {
    std::atomic<int> responses{0}, errors{0}, code{0};
};

// Sum of the pointer counts of the drain threads' give-up lines.
size_t droppedPointers(const SdkLogCapture &log)
{
    static const std::regex counted("(\\d+) pointers dropped");
    size_t total = 0;
    for (const std::string &line : log.lines()) {
        std::smatch m;
        if (std::regex_search(line, m, counted))
            total += std::stoul(m[1]);
    }
    return total;
}

// Holds a worker inside one of its callbacks, so that it takes nothing from its queues, with
// drain threads giving up after 200 ms meanwhile. Letting it go (at the latest at the end of
// the scope, also when an assertion ends a test early) restores the wait. One at a time: the
// worker reads the flags after the holder may be gone.
class BusyWorker
{
public:
    explicit BusyWorker(qel_worker_t *w)
    {
        qel_events_socket_drain_wait_set_ms(200);
        s_blocked = s_released = false;
        auto hold = [](void *) {
            s_blocked = true;
            while (!s_released)
                usleep(1000);
        };
        held = qel_worker_exec_callback_on(w, hold, nullptr) == 0 && waitUntil([] { return s_blocked.load(); });
    }
    ~BusyWorker() { release(); }
    BusyWorker(const BusyWorker &) = delete;
    BusyWorker &operator=(const BusyWorker &) = delete;
    void release()
    {
        qel_events_socket_drain_wait_set_ms(120000);
        s_released = true;
    }
    bool held = false;

private:
    static inline std::atomic<bool> s_blocked{false}, s_released{false};
};

// Starts timers on a busy worker until its queue of new event sockets overflows: the last
// one sent waits in the overflow buffer for a drain thread, the others are in the pipe.
// Returns how many were sent, or -1 when the pipe never filled.
int timersUntilOverflow(qel_worker_t *w)
{
    auto never = [](void *) { return false; };
    for (int sent = 1; sent <= 100000; sent++) {
        if (!qel_timerfd_start_on_worker(w, 3600000, never, nullptr))
            return -1;
        if (w->queue_es_new->drain_running.load())
            return sent;
    }
    return -1;
}

// A worker that takes nothing from its queues while their drain threads wait for room: what
// the drain threads give up on is released, a request among it learns ECANCELED once, timers
// and callbacks are freed unrun, and the give-up lines count every pointer.
TEST(ReactorQueueDrain, GivingUpReleasesWhatWasQueued)
{
    ReactorRun run(1);
    ASSERT_TRUE(run.ok());
    qel_worker_t *w = run.worker(0);
    sockaddr_in addr;
    int listener = loopbackBound(&addr);
    ASSERT_EQ(listen(listener, 16), 0);
    static std::atomic<int> ran{0};
    ran = 0;
    BusyWorker busy(w);
    ASSERT_TRUE(busy.held);
    SdkLogCapture log;

    // Callbacks until their pipe is full, then a few more behind them.
    int sentCallbacks = 0, inPipeCallbacks = -1;
    auto count = [](void *) { ran++; };
    while (sentCallbacks < 100000) {
        ASSERT_EQ(qel_worker_exec_callback_on(w, count, nullptr), 0);
        sentCallbacks++;
        if (inPipeCallbacks < 0 && w->queue_callback->drain_running.load())
            inPipeCallbacks = sentCallbacks - 1;
        if (inPipeCallbacks >= 0 && sentCallbacks == inPipeCallbacks + 4)
            break;
    }
    ASSERT_GE(inPipeCallbacks, 0) << "the callback pipe never filled";

    // Timers until the pipe of new event sockets is full, then a request and one more timer.
    int sentNew = timersUntilOverflow(w);
    ASSERT_GT(sentNew, 0) << "the pipe of new event sockets never filled";
    int inPipeNew = sentNew - 1;
    DropOutcome out;
    ASSERT_NE(qel_client_http_request(
                  w, "127.0.0.1", ntohs(addr.sin_port), "GET", nullptr, "x", nullptr, 0, nullptr,
                  [](void *, size_t, void *arg, http_status_code) { static_cast<DropOutcome *>(arg)->responses++; },
                  [](int code, void *arg) {
                      auto *o = static_cast<DropOutcome *>(arg);
                      o->code = code;
                      o->errors++;
                  },
                  &out, nullptr),
              nullptr);
    ASSERT_NE(qel_timerfd_start_on_worker(w, 3600000, [](void *) { return false; }, nullptr), nullptr);
    sentNew += 2;

    EXPECT_TRUE(waitUntil([&] { return out.errors.load() == 1; }, 10000));
    EXPECT_EQ(out.code.load(), ECANCELED);
    ASSERT_TRUE(waitUntil(
        [&] { return !w->queue_callback->drain_running.load() && !w->queue_es_new->drain_running.load(); }, 10000));
    EXPECT_EQ(droppedPointers(log), size_t(sentCallbacks - inPipeCallbacks + sentNew - inPipeNew));

    busy.release();
    ASSERT_TRUE(onWorker(w, [] {}));
    EXPECT_EQ(ran.load(), inPipeCallbacks) << "a dropped callback ran";
    EXPECT_EQ(out.errors.load() + out.responses.load(), 1);
    close(listener);
}

// What a request's callbacks saw of the teardown. Static: a callback that runs late must
// still find it.
struct TeardownWitness {
    std::atomic<int> errors{0}, code{0}, responses{0};
    std::atomic<bool> late{false}; // a callback ended after qel_events_deinit() had returned
};

// Teardown returns only once the drain thread is done with what it gave up on: no drop
// callback of a busy worker's queue runs after qel_events_deinit(), not even one queued
// behind a slow one.
TEST(ReactorQueueDrain, TeardownWaitsForEveryDropCallback)
{
    static std::atomic<bool> deinitCalled{false}, deinitReturned{false};
    static TeardownWitness first, second;
    deinitCalled = deinitReturned = false;
    for (TeardownWitness *t : {&first, &second}) {
        t->errors = t->code = t->responses = 0;
        t->late = false;
    }
    std::optional<ReactorRun> run(std::in_place, 1);
    ASSERT_TRUE(run->ok());
    qel_worker_t *w = run->worker(0);
    sockaddr_in addr;
    int listener = loopbackBound(&addr);
    ASSERT_EQ(listen(listener, 16), 0);
    BusyWorker busy(w);
    ASSERT_TRUE(busy.held);

    // Two requests behind the timers in the overflow buffer of new event sockets.
    ASSERT_GT(timersUntilOverflow(w), 0) << "the pipe of new event sockets never filled";
    auto onResponse = [](void *, size_t, void *arg, http_status_code) {
        static_cast<TeardownWitness *>(arg)->responses++;
    };
    auto onError = [](int code, void *arg) {
        auto *t = static_cast<TeardownWitness *>(arg);
        t->code = code;
        t->errors++;
        if (t == &first) {
            // Slow: still running while the teardown goes on (bounded, for a teardown that waits).
            waitUntil([] { return deinitCalled.load(); }, 10000);
            waitUntil([] { return deinitReturned.load(); }, 1000);
        }
        if (deinitReturned)
            t->late = true;
    };
    for (TeardownWitness *t : {&first, &second})
        ASSERT_NE(qel_client_http_request(w, "127.0.0.1", ntohs(addr.sin_port), "GET", nullptr, "x", nullptr, 0,
                                          nullptr, onResponse, onError, t, nullptr),
                  nullptr);

    ASSERT_TRUE(waitUntil([] { return first.errors.load() == 1; }, 10000)) << "the drain thread never gave up";
    busy.release();
    qel_events_stop_all();
    qel_events_wait();
    deinitCalled = true;
    run.reset();
    deinitReturned = true;

    // A late callback is waited for here, so that it fails the test rather than outlive it.
    EXPECT_TRUE(waitUntil([] { return second.errors.load() == 1; }, 10000));
    for (TeardownWitness *t : {&first, &second}) {
        const char *which = t == &first ? "first" : "second";
        EXPECT_EQ(t->errors.load(), 1) << which;
        EXPECT_EQ(t->code.load(), ECANCELED) << which;
        EXPECT_EQ(t->responses.load(), 0) << which;
        EXPECT_FALSE(t->late.load()) << "the " << which << " request's error callback ended after teardown";
    }
    close(listener);
}

class ReactorWorkers : public ::testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(run.ok());
        count = qel_events_thread_get_count();
    }
    ReactorRun run{GetParam()};
    unsigned count = 0;
};

TEST_P(ReactorWorkers, CallbacksRunOnTheirWorker)
{
    for (unsigned i = 0; i < count; i++) {
        qel_worker_t *seen = nullptr;
        ASSERT_TRUE(onWorker(run.worker(i), [&] { seen = qel_worker_current(); }));
        EXPECT_EQ(seen, run.worker(i));
    }
}

TEST_P(ReactorWorkers, ManyCrossThreadMessagesAllRun)
{
    static std::atomic<int> ran{0};
    ran = 0;
    const int total = 1000;
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; t++)
        senders.emplace_back([&] {
            for (int i = 0; i < total / 4; i++)
                EXPECT_EQ(qel_worker_exec_callback_on(
                              run.worker((unsigned)i % count), [](void *) { ran++; }, nullptr),
                          0);
        });
    for (auto &s : senders)
        s.join();
    EXPECT_TRUE(waitUntil([] { return ran.load() == total; }));
}

TEST_P(ReactorWorkers, WritesReachTheirSocketAcrossWorkers)
{
    qel_worker_t *target = run.worker(count - 1);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    qel_events_socket_callbacks_t callbacks{};
    qel_events_socket_t *es = qel_events_socket_wrap_no_add(sv[0], &callbacks);
    es->type = QEL_SOCK_TYPE_LOCAL_CLIENT;
    uint64_t uuid = es->uuid;
    ASSERT_EQ(qel_worker_add_events_socket(target, es), 0);
    auto receive = [&](size_t want) {
        std::string got;
        while (got.size() < want) {
            struct pollfd pfd = {sv[1], POLLIN, 0};
            if (poll(&pfd, 1, 5000) <= 0)
                break;
            char buf[64];
            ssize_t n = recv(sv[1], buf, sizeof(buf), 0);
            if (n > 0)
                got.append(buf, (size_t)n);
        }
        return got;
    };
    // From worker 0 through its own input (sent on its next cycle)...
    ASSERT_TRUE(onWorker(run.worker(0), [&] {
        EXPECT_EQ(qel_events_socket_write_inter(run.worker(0)->queue_es_io_input[count - 1], uuid, "inter|", 6), 6u);
    }));
    EXPECT_EQ(receive(6), "inter|");
    // ...then from this thread through the queue, in the order sent.
    char *data = strdup("mt|");
    EXPECT_EQ(qel_events_socket_write_mt(target, uuid, data, 3), 3u);
    EXPECT_EQ(qel_events_socket_write_f_mt(target, uuid, "%s", "abc"), 3u);
    std::string got = receive(7);
    EXPECT_EQ(got, std::string("mt|abc\0", 7));

    SdkLogCapture log;
    qel_events_socket_remove_and_delete_mt(target, uuid);
    ASSERT_TRUE(onWorker(target, [] {}));
    EXPECT_EQ(qel_events_socket_write_mt(target, uuid, strdup("lost"), 4), 4u);
    EXPECT_TRUE(
        log.waitFor("We got i/o message for esocket " + std::to_string(uuid) + " thats now not in list. Lost 4 data"));
    close(sv[1]);
}

TEST_P(ReactorWorkers, AutomaticChoiceTakesTheLeastLoaded)
{
    if (count < 3)
        GTEST_SKIP() << "needs three workers";
    std::vector<qel_timerfd_t *> timers;
    for (int i = 0; i < 3; i++)
        timers.push_back(qel_timerfd_start_on_worker(run.worker(0), 0, nullptr, nullptr));
    timers.push_back(qel_timerfd_start_on_worker(run.worker(2), 0, nullptr, nullptr));
    ASSERT_TRUE(onWorker(run.worker(0), [] {}));
    ASSERT_TRUE(onWorker(run.worker(2), [] {}));
    EXPECT_EQ(qel_events_worker_get_index_min(), 1);
    EXPECT_EQ(qel_events_worker_get_auto(), run.worker(1));
}

TEST_P(ReactorWorkers, ReassignOnceIsDeclinedTheSecondTime)
{
    if (count < 2)
        GTEST_SKIP() << "needs two workers";
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    qel_events_socket_callbacks_t callbacks{};
    qel_events_socket_t *es = qel_events_socket_wrap_no_add(sv[0], &callbacks);
    es->type = QEL_SOCK_TYPE_LOCAL_CLIENT;
    es->flags |= QEL_SOCK_REASSIGN_ONCE;
    uint64_t uuid = es->uuid;
    qel_worker_t *w0 = run.worker(0), *w1 = run.worker(1);
    ASSERT_EQ(qel_worker_add_events_socket(w0, es), 0);
    ASSERT_TRUE(onWorker(w0, [] {}));
    SdkLogCapture log;
    qel_events_socket_reassign_between_workers_mt(w0, es, w1);
    ASSERT_TRUE(waitUntil([&] {
        bool there = false;
        onWorker(w1, [&] { there = qel_context_find(w1->context, uuid) != nullptr; });
        return there;
    }));
    qel_events_socket_reassign_between_workers_mt(w1, es, w0);
    EXPECT_TRUE(log.waitFor("Reassgment request with QEL_SOCK_REASSIGN_ONCE allowed only once, declined reassigment "
                            "from 1 to 0"));
    // Handing the same event socket over again gives -2 and runs nothing.
    ASSERT_TRUE(onWorker(w1, [&] { EXPECT_EQ(qel_worker_add_handler(w1, es), -2); }));
    close(sv[1]);
}

INSTANTIATE_TEST_SUITE_P(Workers, ReactorWorkers, ::testing::Values(1u, 2u, 3u));

TEST(ReactorLifecycle, StopTwiceWaitDeinitThenRestart)
{
    for (unsigned workers : {2u, 1u}) {
        ASSERT_EQ(qel_events_init(workers, 0), 0);
        ASSERT_EQ(qel_events_start(), 0);
        qel_worker_t *w0 = qel_events_worker_get(0);
        ASSERT_NE(w0, nullptr);
        ASSERT_TRUE(onWorker(w0, [] {}));
        qel_events_stop_all();
        qel_events_stop_all();
        EXPECT_EQ(qel_events_wait(), 0);
        // Nothing is handed to a stopped worker.
        EXPECT_EQ(qel_worker_exec_callback_on(
                      w0, [](void *) {}, nullptr),
                  -1);
        EXPECT_EQ(qel_events_worker_get(0), nullptr);
        qel_events_deinit();
    }
}

// Workers ask for SCHED_FIFO 80: they get it where the system grants it and otherwise run
// on with the normal policy, logging the refusal once.
TEST(ReactorLifecycle, WorkersTakeRealTimeOnlyWhereGranted)
{
    bool granted = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = 1;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    SdkLogCapture log;
    {
        ReactorRun run(1);
        ASSERT_TRUE(run.ok());
        int policy = -1;
        sched_param param{};
        ASSERT_TRUE(onWorker(run.worker(0), [&] { pthread_getschedparam(pthread_self(), &policy, &param); }));
        if (granted) {
            EXPECT_EQ(policy, SCHED_FIFO);
            EXPECT_EQ(param.sched_priority, 80);
        } else {
            EXPECT_EQ(policy, SCHED_OTHER);
        }
        EXPECT_TRUE(log.contains("Initialized event socket reactor for 1 threads"));
        EXPECT_TRUE(log.contains("Initialized events socket module"));
        EXPECT_TRUE(log.contains("Initialized timerfd"));
    }
    EXPECT_TRUE(log.contains("Exiting thread #0"));
    EXPECT_TRUE(log.contains("Stop processing thread #0"));
}

TEST(ReactorIdle, SilentClientIsClosedWithTimeoutUnlessKept)
{
    struct Seen {
        std::atomic<int> error{0}, deletes{0};
    } silent, kept; // outlive the reactor, which deletes the kept one when it stops
    ReactorRun run(1, 2); // checked every second, idle limit 2 s
    ASSERT_TRUE(run.ok());
    auto add = [&](Seen *seen, bool no_close) {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
        qel_events_socket_callbacks_t callbacks{};
        callbacks.arg = seen;
        callbacks.error_callback = [](qel_events_socket_t *es, int error) {
            static_cast<Seen *>(es->callbacks.arg)->error = error;
        };
        callbacks.delete_callback = [](qel_events_socket_t *, void *arg) { static_cast<Seen *>(arg)->deletes++; };
        qel_events_socket_t *es = qel_events_socket_wrap_no_add(sv[0], &callbacks);
        es->no_close = no_close;
        EXPECT_EQ(qel_worker_add_events_socket(run.worker(0), es), 0);
        return sv[1];
    };
    int peer1 = add(&silent, false), peer2 = add(&kept, true);
    EXPECT_TRUE(waitUntil([&] { return silent.deletes.load() == 1; }, 6000));
    EXPECT_EQ(silent.error.load(), ETIMEDOUT);
    EXPECT_EQ(kept.deletes.load(), 0);
    close(peer1);
    close(peer2);
}

TEST(ReactorTimer, ArmsWithSecondsAndNanoseconds)
{
    qel_timerfd_t *timer = qel_timerfd_create(1500, nullptr, nullptr);
    ASSERT_NE(timer, nullptr);
    struct itimerspec spec;
    ASSERT_EQ(timerfd_gettime(timer->tfd, &spec), 0);
    EXPECT_EQ(spec.it_value.tv_sec, 1);
    EXPECT_GT(spec.it_value.tv_nsec, 400000000);
    EXPECT_EQ(spec.it_interval.tv_sec, 0);
    qel_events_socket_delete_unsafe(timer->esocket, false);

    qel_timerfd_t *never = qel_timerfd_create(0, nullptr, nullptr);
    ASSERT_EQ(timerfd_gettime(never->tfd, &spec), 0);
    EXPECT_EQ(spec.it_value.tv_sec, 0);
    EXPECT_EQ(spec.it_value.tv_nsec, 0);
    qel_events_socket_delete_unsafe(never->esocket, false);
}

TEST(ReactorTimer, RearmsWhileTheCallbackAsksThenEnds)
{
    ReactorRun run(1);
    ASSERT_TRUE(run.ok());
    static std::atomic<int> fired{0};
    fired = 0;
    // Once handed over the timer belongs to the worker: its UUID is read before.
    qel_timerfd_t *timer = qel_timerfd_create(
        10, [](void *) { return ++fired < 4; }, nullptr);
    ASSERT_NE(timer, nullptr);
    uint64_t uuid = timer->esocket_uuid;
    timer->worker = run.worker(0);
    ASSERT_EQ(qel_worker_add_events_socket(run.worker(0), timer->esocket), 0);
    ASSERT_TRUE(waitUntil([] { return fired.load() == 4; }));
    bool gone = false;
    ASSERT_TRUE(waitUntil([&] {
        onWorker(run.worker(0), [&] { gone = qel_context_find(run.worker(0)->context, uuid) == nullptr; });
        return gone;
    }));
    usleep(50000);
    EXPECT_EQ(fired.load(), 4);
}

struct Order {
    std::mutex mutex;
    std::vector<int> seen;
    std::atomic<bool> release{false};
};
Order *g_order = nullptr;

bool record(void *arg)
{
    std::lock_guard<std::mutex> lock(g_order->mutex);
    g_order->seen.push_back((int)(intptr_t)arg);
    return false;
}

TEST(ReactorProc, HigherPriorityFirstAndFifoWithinALevel)
{
    ReactorRun run(1);
    ASSERT_TRUE(run.ok());
    Order order;
    g_order = &order;
    qel_proc_thread_t *thread = qel_proc_thread_get(0);
    ASSERT_NE(thread, nullptr);
    static std::atomic<bool> blocking{false};
    blocking = false;
    ASSERT_EQ(qel_proc_thread_callback_add_pri(
                  thread,
                  [](void *) {
                      blocking = true;
                      while (!g_order->release)
                          usleep(1000);
                      return false;
                  },
                  nullptr, 0),
              0);
    ASSERT_TRUE(waitUntil([] { return blocking.load(); }));
    static std::atomic<int> again{0};
    again = 0;
    // A true result queues the item again behind those already at its level.
    auto twice = [](void *arg) {
        record(arg);
        return ++again < 2;
    };
    int posted[][2] = {{0, 0}, {4, 4}, {2, 21}, {2, 22}, {2, 23}};
    ASSERT_EQ(qel_proc_thread_callback_add_pri(thread, twice, (void *)(intptr_t)20, 2), 0);
    for (auto &p : posted)
        ASSERT_EQ(qel_proc_thread_callback_add_pri(thread, record, (void *)(intptr_t)p[1], p[0]), 0);
    EXPECT_EQ(qel_proc_thread_callback_add_pri(thread, record, nullptr, 5), -1);
    EXPECT_EQ(qel_proc_thread_callback_add_pri(thread, nullptr, nullptr, 1), -1);
    EXPECT_EQ(qel_proc_thread_timer_add_pri(thread, record, nullptr, 0, true, 1), -1);
    order.release = true;
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(order.mutex);
        return order.seen.size() == 7;
    }));
    EXPECT_EQ(order.seen, (std::vector<int>{4, 20, 21, 22, 23, 20, 0}));
    g_order = nullptr;
}

TEST(ReactorProc, TimerPostsToTheThreadAndPendingItemsAreDropped)
{
    Order order;
    g_order = &order;
    {
        ReactorRun run(1);
        ASSERT_TRUE(run.ok());
        qel_proc_thread_t *thread = qel_proc_thread_get(0);
        ASSERT_EQ(qel_proc_thread_timer_add_pri(thread, record, (void *)(intptr_t)7, 10, true, 3), 0);
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> lock(order.mutex);
            return order.seen.size() == 1;
        }));
        // Block the thread until it is told to stop, and leave an item behind: stopping
        // drops it unrun. The blocking callback watches the stop flag of its own context,
        // which lives as long as the callback runs.
        qel_proc_thread_callback_add_pri(
            thread,
            [](void *a_context) {
                auto *context = static_cast<qel_context_t *>(a_context);
                while (!context->signal_exit.load())
                    usleep(1000);
                return false;
            },
            thread->context, 4);
        qel_proc_thread_callback_add_pri(thread, record, (void *)(intptr_t)99, 0);
        // A repeating processing timer queues its own items behind: they go too, freed.
        ASSERT_EQ(qel_proc_thread_timer_add_pri(thread, record, (void *)(intptr_t)98, 2, false, 1), 0);
        ASSERT_TRUE(waitUntil([&] { return thread->queue_size.load() >= 3; }));
        qel_events_stop_all();
        qel_events_wait();
        qel_events_deinit();
    }
    EXPECT_EQ(order.seen, (std::vector<int>{7}));
    g_order = nullptr;
}

} // namespace
