// The poll loop, event sockets and pointer queues on real descriptors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qel_context.h"
#include "qel_events.h"
#include "qel_events_socket.h"
#include "qel_io_internal.h"
#include "reactor_test_util.h"
#include "sdk_log_capture.h"

namespace {

// The table pairs a policy code and a priority code with the priority the two functions give
// together. For FIFO, priority codes -1, -2 and -3 give 49, 80 and 20, 500 is held to 99, and 7
// passes through unchanged. RR follows the same codes, while BATCH and the unknown policy code 17
// give 0 whatever priority code comes with them.
TEST(ReactorSched, PriorityCodesFollowThePolicyLimits)
{
    struct Case {
        int code;
        int policy;
        int priority;
    };
    const Case cases[] = {
        {QEL_SCHED_FIFO, -1, 49}, {QEL_SCHED_FIFO, -2, 80}, {QEL_SCHED_FIFO, -3, 20}, {QEL_SCHED_FIFO, 500, 99},
        {QEL_SCHED_FIFO, 7, 7},   {QEL_SCHED_RR, -2, 80},   {QEL_SCHED_RR, -1, 49},   {QEL_SCHED_BATCH, -1, 0},
        {QEL_SCHED_BATCH, -2, 0}, {QEL_SCHED_BATCH, -3, 0}, {QEL_SCHED_BATCH, 5, 0},  {17, -2, 0},
    };
    // Each case goes through qel_context_sched_policy first, so the priority is judged against the
    // policy that the code maps to, not against the raw code.
    for (const auto &c : cases)
        EXPECT_EQ(qel_context_sched_priority(qel_context_sched_policy(c.code), c.policy), c.priority)
            << "policy code " << c.code << " priority code " << c.policy;
    // QEL_SCHED_NONE maps to no policy at all, -1.
    EXPECT_EQ(qel_context_sched_policy(QEL_SCHED_NONE), -1);
}

// qel_get_cpu_count must match the number of CPUs this thread may run on, which can be fewer than
// the machine has.
TEST(ReactorCpu, CountsTheWholeAffinitySet)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    EXPECT_EQ(qel_get_cpu_count(), (unsigned)CPU_COUNT(&set));
    // Worker j goes to the j-th allowed CPU, not to CPU number j.
    int first = -1;
    // Finds the lowest allowed CPU; the loop ends at the first hit because first becomes
    // non-negative.
    for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; cpu++)
        if (CPU_ISSET(cpu, &set))
            first = cpu;
    EXPECT_EQ(qel_cpu_by_index(0), first);
    // An index equal to the count comes back to the first allowed CPU: with allowed CPUs {2, 5,
    // 7}, index 3 gives 2 again.
    EXPECT_EQ(qel_cpu_by_index((unsigned)CPU_COUNT(&set)), first);
}

// Wraps a descriptor with every callback empty and hands it to no context, for tests that drive
// the buffers directly.
qel_events_socket_t *bareSocket(int fd)
{
    qel_events_socket_callbacks_t callbacks{};
    return qel_events_socket_wrap_no_add(fd, &callbacks);
}

TEST(ReactorBuffers, OutputGrowsByAtLeastOneMebibyteAndShrinksBack)
{
    // With -1 no descriptor is involved; only the buffers are used.
    qel_events_socket_t *es = bareSocket(-1);
    ASSERT_NE(es, nullptr);
    EXPECT_EQ(es->buf_out_capacity, 262144u);
    std::vector<uint8_t> big(300000, 'x');
    EXPECT_EQ(qel_events_socket_write_unsafe(es, big.data(), big.size()), big.size());
    // Starting from 262144 bytes, a 300000-byte write raises the capacity to 1310720, that is
    // 262144 plus 1048576, and the socket is flagged as having output.
    EXPECT_EQ(es->buf_out_capacity, 1310720u);
    EXPECT_TRUE(es->flags & QEL_SOCK_READY_TO_WRITE);
    es->buf_out_size = 0;
    EXPECT_EQ(qel_events_socket_write_unsafe(es, big.data(), 1000), 1000u);
    // Once the buffer has been emptied, the next small write shrinks the capacity back to 1048576
    // rather than to the first 262144.
    EXPECT_EQ(es->buf_out_capacity, 1048576u);

    // Putting more in front than fits changes nothing.
    size_t before = es->buf_out_size;
    // This is one byte more than the room left behind the 1000 pending bytes, so the insert is
    // refused with -12 and the pending size stays as it was.
    std::vector<uint8_t> huge(es->buf_out_capacity - before + 1, 'y');
    EXPECT_EQ(qel_events_socket_insert_buf_out(es, huge.data(), huge.size()), -12);
    EXPECT_EQ(es->buf_out_size, before);
    // A fitting insert goes in front of the pending data: "ab" followed by the first 'x' of the
    // 1000-byte write.
    EXPECT_EQ(qel_events_socket_insert_buf_out(es, "ab", 2), 2);
    EXPECT_EQ(std::string((char *)es->buf_out, 3), "abx");

    es->buf_out_size = 0;
    // The formatted write returns the bytes it added, 3 for "abc", with no terminating zero
    // counted.
    EXPECT_EQ(qel_events_socket_write_f_unsafe(es, "%s", "abc"), 3u);
    EXPECT_EQ(es->buf_out_size, 3u);

    // Fills the input buffer by hand: when less is there than asked, pop returns what there is, 4
    // bytes for a 10-byte request, and leaves the buffer empty.
    memcpy(es->buf_in, "wxyz", 4);
    es->buf_in_size = 4;
    char out[10];
    EXPECT_EQ(qel_events_socket_pop_from_buf_in(es, out, sizeof(out)), 4u);
    EXPECT_EQ(es->buf_in_size, 0u);

    // Once the socket is marked for closing, writes are refused with 0 and the 3 pending bytes are
    // kept.
    es->flags |= QEL_SOCK_SIGNAL_CLOSE;
    EXPECT_EQ(qel_events_socket_write_unsafe(es, "q", 1), 0u);
    EXPECT_EQ(es->buf_out_size, 3u);
    qel_events_socket_delete_unsafe(es, false);
}

// A pipe read that is not a whole number of pointers is logged and discarded, and the queue
// callback is not called; 6 bytes is a multiple of neither a 4- nor an 8-byte pointer.
TEST(ReactorQueue, UnalignedPacketIsDroppedWithoutCallback)
{
    // The counter is static because the callback is a capture-less lambda passed as a plain
    // function pointer. It is reset so that the test can be repeated.
    static std::atomic<int> calls{0};
    calls = 0;
    qel_events_socket_t *queue = qel_context_create_queue(nullptr, [](qel_events_socket_t *, void *) { calls++; });
    ASSERT_NE(queue, nullptr);
    SdkLogCapture log;
    // Writes straight into the pipe's writing end, past queue_ptr_send, to make a chunk that no
    // pointer send would produce.
    ASSERT_EQ(write(queue->fd2, "123456", 6), 6);
    // The result -3 marks the skipped chunk.
    EXPECT_EQ(qel_events_socket_queue_proc_input_unsafe(queue), -3);
    EXPECT_TRUE(log.contains("[!] Read unaligned chunk [6 bytes] from pipe, skip it"));
    EXPECT_EQ(calls.load(), 0);
    qel_events_socket_delete_unsafe(queue, false);
}

// Several producers overflow a small pipe: every producer's pointers still arrive whole and
// in the order sent, carried by the drain threads.
TEST(ReactorQueue, OverflowKeepsEachProducersOrder)
{
    qel_events_socket_init();
    // These statics are shared between the capture-less callback and the checks below.
    static std::mutex mutex;
    static std::vector<uintptr_t> received;
    received.clear();
    qel_events_socket_t *queue = qel_context_create_queue(nullptr, [](qel_events_socket_t *, void *ptr) {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back((uintptr_t)ptr);
    });
    ASSERT_NE(queue, nullptr);
    // Shrinks the pipe to one page, so that 80000 pointer sends overflow it quickly and the drain
    // threads must carry the rest.
    ASSERT_GT(fcntl(queue->fd2, F_SETPIPE_SZ, 4096), 0);
    const unsigned producers = 4, per_producer = 20000;
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (unsigned p = 0; p < producers; p++)
        threads.emplace_back([&, p] {
            for (uintptr_t seq = 0; seq < per_producer; seq++)
                if (qel_events_socket_queue_ptr_send(queue, (void *)(((uintptr_t)(p + 1) << 24) | seq)) != 0)
                    refused++;
        });
    for (auto &t : threads)
        t.join();
    // A send that overflows the pipe is still accepted, so none may be refused.
    EXPECT_EQ(refused.load(), 0);
    // Nothing reads the queue on its own here, so the test plays the worker. It processes input
    // each time the queue socket is readable, until every pointer has arrived or 10 s pass with no
    // input.
    while (true) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (received.size() >= producers * per_producer)
                break;
        }
        struct pollfd pfd = {queue->socket, POLLIN, 0};
        if (poll(&pfd, 1, 10000) <= 0)
            break;
        qel_events_socket_queue_proc_input_unsafe(queue);
    }
    ASSERT_EQ(received.size(), (size_t)producers * per_producer);
    // next[p] starts at 0 for each producer on first use, so each producer's values must read 0,
    // 1, 2 and so on in received order, even though producers interleave with one another.
    std::map<uintptr_t, uintptr_t> next;
    for (uintptr_t v : received) {
        uintptr_t p = v >> 24, seq = v & 0xFFFFFF;
        ASSERT_EQ(seq, next[p]) << "producer " << p;
        next[p] = seq + 1;
    }
    // The queue may be deleted only after its drain threads have ended.
    ASSERT_TRUE(waitUntil([&] { return !queue->drain_running.load(); }));
    qel_events_socket_delete_unsafe(queue, false);
}

// A drain thread that gave up still counts while it runs the drop callbacks, and new
// overflow meanwhile starts the next one, whose pointers arrive: the queue may go only once
// both are done.
TEST(ReactorQueue, NextDrainRunsWhileTheLastOneDrops)
{
    qel_events_socket_init();
    static std::atomic<int> dropped{0};
    static std::atomic<bool> letGo{false};
    static std::vector<uintptr_t> received;
    dropped = 0;
    letGo = false;
    received.clear();
    qel_events_socket_t *queue = qel_context_create_queue(
        nullptr, [](qel_events_socket_t *, void *ptr) { received.push_back((uintptr_t)ptr); });
    ASSERT_NE(queue, nullptr);
    ASSERT_GT(fcntl(queue->fd2, F_SETPIPE_SZ, 4096), 0); // one pointer fills it
    // The first dropped pointer holds its drain thread inside the drop callback until letGo, so
    // that thread is still counted while the next one runs. Any later drop returns at once.
    queue->queue_ptr_drop_callback = [](void *) {
        if (dropped++ == 0)
            waitUntil([] { return letGo.load(); }, 10000);
    };
    struct Done {
        qel_events_socket_t *queue;
        ~Done() // also when an assertion ends the test early: never free a queue in use
        {
            letGo = true;
            waitUntil([&] { return queue->drain_running.load() == 0; }, 10000);
            // Restores a long drain wait for the tests that follow.
            qel_events_socket_drain_wait_set_ms(120000);
            qel_events_socket_delete_unsafe(queue, false);
        }
    } done{queue};
    // Waits up to 10 s for the queue socket to become readable, then processes its input; the
    // result is true only when both succeed.
    auto nextPointer = [&] {
        struct pollfd pfd = {queue->socket, POLLIN, 0};
        return poll(&pfd, 1, 10000) == 1 && qel_events_socket_queue_proc_input_unsafe(queue) == 0;
    };

    // A 50 ms wait makes the first drain thread give up quickly on pointer 2, since nothing reads
    // the full pipe.
    qel_events_socket_drain_wait_set_ms(50);
    ASSERT_EQ(qel_events_socket_queue_ptr_send(queue, (void *)1), 0);
    ASSERT_EQ(qel_events_socket_queue_ptr_send(queue, (void *)2), 0); // overflow: the first drain thread
    ASSERT_TRUE(waitUntil([] { return dropped.load() == 1; }, 10000)) << "the drain thread never gave up";
    EXPECT_EQ(queue->drain_running.load(), 1u) << "a thread still running drop callbacks no longer counts";

    // A long wait keeps the second drain thread from giving up before the test reads the pipe.
    qel_events_socket_drain_wait_set_ms(10000);
    ASSERT_EQ(qel_events_socket_queue_ptr_send(queue, (void *)3), 0); // overflow: the next drain thread
    EXPECT_EQ(queue->drain_running.load(), 2u);
    // Reading pointer 1 makes room, which lets the drain thread push pointer 3 for the second
    // read.
    ASSERT_TRUE(nextPointer());
    ASSERT_TRUE(nextPointer());
    // Pointer 2 was dropped, so only 1 and 3 arrive, in that order.
    EXPECT_EQ(received, (std::vector<uintptr_t>{1, 3}));
    // The second thread ends once its overflow is delivered, while the first is still held in its
    // drop callback.
    EXPECT_TRUE(waitUntil([&] { return queue->drain_running.load() == 1; })) << "the next drain thread never ended";
    letGo = true;
    EXPECT_TRUE(waitUntil([&] { return queue->drain_running.load() == 0; }));
    EXPECT_EQ(dropped.load(), 1);
}

// 8195 entries push the table past 8194, and the log must show exactly one growth, a doubling from
// 8194 to 16388.
TEST(ReactorContext, AddsOnceRefusesForeignAndGrowsTheTable)
{
    qel_context_t *context = qel_context_new(QEL_CONTEXT_TYPE_WORKER);
    qel_context_t *other = qel_context_new(QEL_CONTEXT_TYPE_WORKER);
    ASSERT_NE(context, nullptr);
    qel_events_socket_callbacks_t callbacks{};
    callbacks.timer_callback = [](qel_events_socket_t *) {}; // no buffers
    std::vector<qel_events_socket_t *> all;
    SdkLogCapture log;
    for (int i = 0; i < 8195; i++) {
        // The descriptor numbers from 1000 upward are never opened; only the table is exercised.
        qel_events_socket_t *es = qel_events_socket_wrap_no_add(1000 + i, &callbacks);
        ASSERT_NE(es, nullptr);
        ASSERT_EQ(qel_context_add(context, es), 0);
        all.push_back(es);
    }
    EXPECT_EQ(context->poll_capacity, 16388u);
    EXPECT_EQ(log.count("Too many descriptors (8194), resizing array twice to 16388"), 1u);

    // The same object again: no second entry that would dangle after its removal.
    EXPECT_EQ(qel_context_add(context, all[5]), 0);
    // The count stays at the 8195 entries first added.
    EXPECT_EQ(context->poll_count.load(), 8195u);
    // Still in a context: another context refuses it.
    EXPECT_EQ(qel_context_add(other, all[6]), -3);
    EXPECT_EQ(qel_context_find(context, all[7]->uuid), all[7]);

    // Another object under a known UUID: entry added, the first stays findable.
    qel_events_socket_t *twin = qel_events_socket_wrap_no_add(-1, &callbacks);
    twin->uuid = all[9]->uuid;
    EXPECT_EQ(qel_context_add(context, twin), 0);
    EXPECT_EQ(qel_context_find(context, twin->uuid), all[9]);
    // Removing the twin returns 0 but logs that it was not found, and the original entry under
    // that UUID remains findable.
    EXPECT_EQ(qel_context_remove(twin), 0);
    EXPECT_TRUE(log.contains("Try to remove unexistent socket"));
    EXPECT_EQ(qel_context_find(context, all[9]->uuid), all[9]);

    EXPECT_EQ(qel_context_add(nullptr, twin), -2);
    EXPECT_EQ(qel_context_add(context, nullptr), -1);
    // The socket is set to -1 before each deletion because these descriptor numbers were never
    // opened by the test.
    for (auto *es : all) {
        es->socket = -1;
        qel_events_socket_remove_and_delete_unsafe(es, false);
    }
    qel_events_socket_delete_unsafe(twin, false);
    EXPECT_EQ(context->esockets_count.load(), 0u);
    qel_context_delete(context);
    qel_context_delete(other);
}

// With QEL_CONTEXT_FLAG_WAIT_FOR_STARTED the run waits for the started callback. Its -1 makes the
// run return ECANCELED and leaves the context not running.
TEST(ReactorContext, FailingStartedCallbackIsReportedAndJoined)
{
    qel_context_t *context = qel_context_new(QEL_CONTEXT_TYPE_WORKER);
    int rc = qel_context_run(
        context, -1, QEL_SCHED_NONE, 0, QEL_CONTEXT_FLAG_WAIT_FOR_STARTED, [](qel_context_t *, void *) { return -1; },
        nullptr, nullptr);
    EXPECT_EQ(rc, ECANCELED);
    EXPECT_FALSE(context->running.load());
    qel_context_delete(context);
}

// A started callback that never reports makes the starter give up after 15 seconds.
TEST(ReactorContext, SilentStartedCallbackTimesOut)
{
    // Static, because the lambda is passed as a function pointer and its thread keeps running
    // after the run call has returned.
    static std::atomic<bool> release{false}, ended{false};
    SdkLogCapture log;
    qel_context_t *context = qel_context_new(QEL_CONTEXT_TYPE_WORKER);
    int rc = qel_context_run(
        context, -1, QEL_SCHED_NONE, 0, QEL_CONTEXT_FLAG_WAIT_FOR_STARTED,
        [](qel_context_t *, void *) {
            while (!release)
                usleep(1000);
            ended = true;
            return -1;
        },
        nullptr, nullptr);
    // The run call gives up with 110 after its 15-second wait, while the callback is still
    // looping.
    EXPECT_EQ(rc, 110);
    EXPECT_TRUE(
        log.contains("Timeout 15 seconds is out: context #" + std::to_string(context->id) + " thread don't respond"));
    // Lets the callback end so the thread can be joined before the context is deleted.
    release = true;
    pthread_join(context->thread, nullptr);
    EXPECT_TRUE(ended.load());
    qel_context_delete(context);
}

// Each test gets one running worker from ReactorRun; SetUp fails the test when the reactor did not
// start.
class ReactorLoop : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(run.ok()); }
    qel_worker_t *w0() { return run.worker(0); }
    ReactorRun run{1};
};

// The worker writes these counters from its callbacks while the test thread reads them; data is
// read only after the delete has been seen.
struct SocketEvents {
    std::atomic<int> reads{0}, errors{0}, deletes{0}, lastError{-1};
    std::atomic<size_t> bytes{0};
    std::string data;
};

// The read callback moves all input into data and empties buf_in. The error callback has no
// argument parameter, so it reaches SocketEvents through es->callbacks.arg.
qel_events_socket_callbacks_t recordingCallbacks(SocketEvents *ev)
{
    qel_events_socket_callbacks_t callbacks{};
    callbacks.arg = ev;
    callbacks.read_callback = [](qel_events_socket_t *es, void *arg) {
        auto *e = static_cast<SocketEvents *>(arg);
        e->reads++;
        e->data.append((char *)es->buf_in, es->buf_in_size);
        e->bytes += es->buf_in_size;
        es->buf_in_size = 0;
    };
    callbacks.error_callback = [](qel_events_socket_t *es, int error) {
        auto *e = static_cast<SocketEvents *>(es->callbacks.arg);
        e->errors++;
        e->lastError = error;
    };
    callbacks.delete_callback = [](qel_events_socket_t *, void *arg) { static_cast<SocketEvents *>(arg)->deletes++; };
    return callbacks;
}

// The type is set before the handover, because after it the socket belongs to the worker.
qel_events_socket_t *addWrapped(qel_worker_t *worker, int fd, SocketEvents *ev, uint32_t type)
{
    auto callbacks = recordingCallbacks(ev);
    qel_events_socket_t *es = qel_events_socket_wrap_no_add(fd, &callbacks);
    es->type = type;
    EXPECT_EQ(qel_worker_add_events_socket(worker, es), 0);
    return es;
}

// Sends 100000 bytes of a to z and then half-closes: all the data must arrive, followed by exactly
// one delete and no error.
TEST_F(ReactorLoop, HalfCloseDeliversEverythingThenClosesOnce)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    SocketEvents ev;
    addWrapped(w0(), sv[0], &ev, QEL_SOCK_TYPE_LOCAL_CLIENT);
    std::string payload(100000, 'p');
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = (char)('a' + i % 26);
    size_t off = 0;
    // The socket is non-blocking, so send fails when the buffer is full. The loop then waits 1 ms
    // and carries on from off until every byte is out.
    while (off < payload.size()) {
        ssize_t n = send(sv[1], payload.data() + off, payload.size() - off, MSG_NOSIGNAL);
        if (n > 0)
            off += (size_t)n;
        else
            usleep(1000);
    }
    // Shutting down the writing side gives the worker's end an end of file while sv[1] stays open.
    shutdown(sv[1], SHUT_WR);
    ASSERT_TRUE(waitUntil([&] { return ev.deletes.load() == 1; }));
    EXPECT_EQ(ev.data, payload);
    EXPECT_EQ(ev.errors.load(), 0);
    // Runs one more worker cycle to show that the closed socket is not deleted a second time.
    onWorker(w0(), [] {}); // one more cycle: still one delete
    EXPECT_EQ(ev.deletes.load(), 1);
    close(sv[1]);
}

TEST_F(ReactorLoop, RefusedConnectReportsOneError)
{
    sockaddr_in addr = closedLoopbackPort();

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int rc = connect(fd, (sockaddr *)&addr, sizeof(addr));
    // A non-blocking connect may succeed at once, fail at once or still be in progress; all three
    // cases are accepted.
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS || errno == ECONNREFUSED);
    SocketEvents ev;
    auto callbacks = recordingCallbacks(&ev);
    qel_events_socket_t *es = qel_events_socket_wrap_no_add(fd, &callbacks);
    // These flags make the worker treat the socket as a connection still being made, so the
    // refusal is reported through the error callback.
    es->flags |= QEL_SOCK_CONNECTING | QEL_SOCK_READY_TO_WRITE;
    ASSERT_EQ(qel_worker_add_events_socket(w0(), es), 0);
    ASSERT_TRUE(waitUntil([&] { return ev.deletes.load() == 1; }));
    // After one more cycle the error count must still be one.
    onWorker(w0(), [] {});
    EXPECT_EQ(ev.errors.load(), 1);
    EXPECT_EQ(ev.lastError.load(), ECONNREFUSED);
}

// A socket pair whose worker end, added to the worker, has a 4096-byte send buffer.
qel_events_socket_t *addSmallSendBuffer(qel_worker_t *worker, int sv[2], SocketEvents *ev)
{
    // SO_SNDBUF 4096 keeps what the kernel takes small, so a large write leaves most of its bytes
    // in the socket's own buffer.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    return addWrapped(worker, sv[0], ev, QEL_SOCK_TYPE_LOCAL_CLIENT);
}

// 2 MiB in which any byte out of place shows.
std::string patternBytes()
{
    // Byte i holds the low eight bits of i*7; for example, byte 37 holds 259 mod 256, which is 3.
    std::string data(2 * 1024 * 1024, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 7);
    return data;
}

TEST_F(ReactorLoop, PartialSendWithoutWriteCallbackDeliversEverything)
{
    int sv[2];
    SocketEvents ev;
    qel_events_socket_t *es = addSmallSendBuffer(w0(), sv, &ev);
    const std::string data = patternBytes();
    const size_t total = data.size();
    // The write is made on the worker thread. With no write callback set, the loop alone must push
    // out what the kernel did not take.
    ASSERT_TRUE(onWorker(w0(), [&] { qel_events_socket_write_unsafe(es, data.data(), data.size()); }));
    std::vector<uint8_t> got;
    got.reserve(total);
    uint8_t buf[65536];
    // Reads until all 2 MiB have arrived, or stops after 10 s with nothing new, which fails the
    // size check.
    while (got.size() < total) {
        struct pollfd pfd = {sv[1], POLLIN, 0};
        if (poll(&pfd, 1, 10000) <= 0)
            break;
        ssize_t n = recv(sv[1], buf, sizeof(buf), 0);
        if (n > 0)
            got.insert(got.end(), buf, buf + n);
    }
    ASSERT_EQ(got.size(), total);
    for (size_t i = 0; i < total; i++)
        ASSERT_EQ(got[i], (uint8_t)data[i]) << "at " << i;
    // Closing the peer ends the socket on the worker's side, and the delete callback counts it.
    close(sv[1]);
    ASSERT_TRUE(waitUntil([&] { return ev.deletes.load() == 1; }));
}

// A pipe whose writer has gone is closed once instead of being reported on every cycle.
TEST_F(ReactorLoop, PipeAtEndOfFileIsClosed)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    SocketEvents ev;
    qel_events_socket_t *es = addWrapped(w0(), fds[0], &ev, QEL_SOCK_TYPE_PIPE);
    (void)es;
    // Data written before the writer closes must still reach the read callback before the end of
    // file closes the pipe.
    ASSERT_EQ(write(fds[1], "tail", 4), 4);
    close(fds[1]);
    ASSERT_TRUE(waitUntil([&] { return ev.deletes.load() == 1; }));
    EXPECT_EQ(ev.data, "tail");
}

// The mutex is needed because the read callback appends on the worker thread while get copies on
// the test thread.
struct PipeReads {
    std::mutex mutex;
    std::string data;
    std::string get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return data;
    }
};
// The read callback is a capture-less function, so it reaches the current pass's PipeReads through
// this pointer.
PipeReads *g_pipe_reads = nullptr;

// Pipes the reactor makes read into their own buffer: what is written reaches the read
// callback, and only the end of the data closes them.
TEST_F(ReactorLoop, PipeDataReachesItsReadCallback)
{
    using Make = std::function<qel_events_socket_t *(qel_worker_t *, qel_events_socket_callback_t)>;
    // The same checks run on a pipe made through the worker's context and on one made on the
    // worker directly.
    const std::vector<std::pair<const char *, Make>> makers = {
        {"on a context", [](qel_worker_t *w, qel_events_socket_callback_t cb) {
             return qel_context_create_pipe(w->context, cb);
         }},
        {"on a worker", [](qel_worker_t *w, qel_events_socket_callback_t cb) {
             return qel_events_socket_create_type_pipe_unsafe(w, cb);
         }},
    };
    for (const auto &maker : makers) {
        SCOPED_TRACE(maker.first);
        PipeReads reads;
        g_pipe_reads = &reads;
        auto onRead = [](qel_events_socket_t *es, void *) {
            std::lock_guard<std::mutex> lock(g_pipe_reads->mutex);
            g_pipe_reads->data.append((const char *)es->buf_in, es->buf_in_size);
            es->buf_in_size = 0;
        };
        uint64_t uuid = 0;
        int writer = -1;
        // The pipe is created on the worker thread; the test keeps only its UUID and its writing
        // descriptor fd2.
        ASSERT_TRUE(onWorker(w0(), [&] {
            qel_events_socket_t *es = maker.second(w0(), onRead);
            ASSERT_NE(es, nullptr);
            uuid = es->uuid;
            writer = es->fd2;
        }));
        // Looks the pipe up by UUID on the worker, whose table it is.
        auto present = [&] {
            bool found = false;
            onWorker(w0(), [&] { found = qel_context_find(w0()->context, uuid) != nullptr; });
            return found;
        };
        ASSERT_EQ(write(writer, "first", 5), 5);
        ASSERT_TRUE(waitUntil([&] { return reads.get() == "first"; }));
        ASSERT_EQ(write(writer, " second", 7), 7);
        ASSERT_TRUE(waitUntil([&] { return reads.get() == "first second"; }));
        EXPECT_TRUE(present());
        // The writing end closes after a last piece: the piece still arrives, then the pipe goes.
        ASSERT_TRUE(onWorker(w0(), [&] {
            qel_events_socket_t *es = qel_context_find(w0()->context, uuid);
            ASSERT_NE(es, nullptr);
            ASSERT_EQ(write(es->fd2, " last", 5), 5);
            close(es->fd2);
            // With fd2 set to -1 once closed, the socket no longer refers to the closed
            // descriptor.
            es->fd2 = -1;
        }));
        // The pipe must leave the table only after the last piece has been delivered.
        ASSERT_TRUE(waitUntil([&] { return !present(); }));
        EXPECT_EQ(reads.get(), "first second last");
        // Cleared because reads goes out of scope at the end of each pass.
        g_pipe_reads = nullptr;
    }
}

// Reads everything the peer sends until it closes (or nothing comes for 5 s).
std::string readToEnd(int fd)
{
    // Stops after 5 s of silence, at end of stream (0) or on an error (below 0).
    std::string got;
    char buf[65536];
    for (;;) {
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 5000) <= 0)
            break;
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            break;
        got.append(buf, (size_t)n);
    }
    return got;
}

// A socket marked for closing first sends what it still holds, as far as the kernel takes
// it in that cycle; what is left is dropped with a line that says how much.
TEST_F(ReactorLoop, ClosingSocketSendsWhatItHoldsFirst)
{
    // A reply written by the read callback that also asks for the close.
    {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
        qel_events_socket_callbacks_t callbacks{};
        // Writes the reply and asks for the close in the same callback, so the close must wait
        // until the reply has gone out.
        callbacks.read_callback = [](qel_events_socket_t *es, void *) {
            std::string reply = "reply:" + std::string((const char *)es->buf_in, es->buf_in_size);
            es->buf_in_size = 0;
            qel_events_socket_write_unsafe(es, reply.data(), reply.size());
            es->flags |= QEL_SOCK_SIGNAL_CLOSE;
        };
        qel_events_socket_t *es = qel_events_socket_wrap_no_add(sv[0], &callbacks);
        es->type = QEL_SOCK_TYPE_LOCAL_CLIENT;
        SdkLogCapture log;
        ASSERT_EQ(qel_worker_add_events_socket(w0(), es), 0);
        ASSERT_EQ(send(sv[1], "ping", 4, 0), 4);
        EXPECT_EQ(readToEnd(sv[1]), "reply:ping");
        EXPECT_FALSE(log.contains("unsent bytes dropped"));
        close(sv[1]);
    }
    // More than the kernel takes: the peer gets a whole prefix, the line counts the rest.
    {
        int sv[2];
        SocketEvents ev;
        qel_events_socket_t *es = addSmallSendBuffer(w0(), sv, &ev);
        const std::string data = patternBytes();
        const size_t total = data.size();
        SdkLogCapture log;
        ASSERT_TRUE(onWorker(w0(), [&] {
            qel_events_socket_write_unsafe(es, data.data(), data.size());
            es->flags |= QEL_SOCK_SIGNAL_CLOSE;
        }));
        ASSERT_TRUE(waitUntil([&] { return ev.deletes.load() == 1; }));
        std::string got = readToEnd(sv[1]);
        ASSERT_GT(got.size(), 0u);
        // Not all 2 MiB fit through the 4096-byte buffer in one cycle, so only a prefix arrives.
        ASSERT_LT(got.size(), total);
        EXPECT_EQ(got, data.substr(0, got.size()));
        // The line names the worker-side descriptor and the remainder. If 200000 bytes arrived, it
        // reports 2097152 - 200000 = 1897152 unsent bytes dropped.
        EXPECT_TRUE(log.contains("Socket " + std::to_string(sv[0]) + " type 1 closed with " +
                                 std::to_string(total - got.size()) + " unsent bytes dropped"));
        close(sv[1]);
    }
}

// The events in creation order, with how often each was dispatched; g_event_set lets the
// capture-less event callback find them.
struct EventSet {
    std::vector<qel_events_socket_t *> events;
    std::vector<int> calls;
};
EventSet *g_event_set = nullptr;

// Three entries deleted from inside a callback in one cycle: the others are still
// dispatched once each, and the table is compacted with correct indices.
TEST_F(ReactorLoop, DeletingEntriesFromACallbackKeepsTheCycleSound)
{
    EventSet set;
    g_event_set = &set;
    const int n = 8;
    set.calls.assign(n, 0);
    ASSERT_TRUE(onWorker(w0(), [&] {
        for (int i = 0; i < n; i++) {
            // Event 0's callback counts itself and deletes events 1 to 3. Their slots are set to
            // null, so a later call cannot delete them twice.
            qel_events_socket_t *ev = qel_context_create_event(w0()->context, [](qel_events_socket_t *es, uint64_t) {
                auto &s = *g_event_set;
                for (size_t k = 0; k < s.events.size(); k++)
                    if (s.events[k] == es) {
                        s.calls[k]++;
                        if (k == 0)
                            for (int d = 1; d <= 3; d++)
                                if (s.events[d]) {
                                    qel_events_socket_remove_and_delete_unsafe(s.events[d], false);
                                    s.events[d] = nullptr;
                                }
                    }
            });
            atomic_store(&ev->is_added, true);
            set.events.push_back(ev);
        }
        // All eight are signalled within one worker callback, so they are dispatched in the same
        // cycle.
        for (auto *ev : set.events)
            qel_events_socket_event_signal(ev, 1);
    }));
    ASSERT_TRUE(onWorker(w0(), [] {}));
    // Events 1 to 3 were deleted before their turn and never ran; every other event ran once.
    std::vector<int> expected = {1, 0, 0, 0, 1, 1, 1, 1};
    bool indices_ok = true;
    ASSERT_TRUE(onWorker(w0(), [&] {
        EXPECT_EQ(set.calls, expected);
        qel_context_t *c = w0()->context;
        // After compaction, each live entry's poll_index must equal its slot. The check runs on
        // the worker, and its result is read afterwards on the test thread.
        for (uint32_t i = 0; i < c->poll_count.load(); i++)
            if (c->poll_esockets[i] && c->poll_esockets[i]->poll_index != i)
                indices_ok = false;
        // A second round over the five survivors shows that the compacted table still dispatches
        // each of them once.
        for (int k : {0, 4, 5, 6, 7})
            qel_events_socket_event_signal(set.events[k], 1);
    }));
    ASSERT_TRUE(onWorker(w0(), [] {}));
    EXPECT_TRUE(indices_ok);
    ASSERT_TRUE(onWorker(w0(), [&] {
        EXPECT_EQ(set.calls, (std::vector<int>{2, 0, 0, 0, 2, 2, 2, 2}));
        for (int k : {0, 4, 5, 6, 7})
            qel_events_socket_remove_and_delete_unsafe(set.events[k], false);
    }));
    g_event_set = nullptr;
}

// An event socket that deletes itself from its own read callback: the loop must not touch
// freed memory afterwards (checked by the sanitizer build).
TEST_F(ReactorLoop, SelfDeleteFromReadCallbackIsSafe)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    static std::atomic<int> deletes{0};
    deletes = 0;
    qel_events_socket_callbacks_t callbacks{};
    callbacks.read_callback = [](qel_events_socket_t *es, void *) {
        qel_events_socket_remove_and_delete_unsafe(es, false);
    };
    callbacks.delete_callback = [](qel_events_socket_t *, void *) { deletes++; };
    qel_events_socket_t *es = qel_events_socket_wrap_no_add(sv[0], &callbacks);
    es->type = QEL_SOCK_TYPE_LOCAL_CLIENT;
    es->owner = malloc(16); // freed with it
    // With a write also pending, the cycle has more work for this socket after its read callback
    // has freed it.
    es->flags |= QEL_SOCK_READY_TO_WRITE;
    ASSERT_EQ(qel_worker_add_events_socket(w0(), es), 0);
    ASSERT_EQ(send(sv[1], "x", 1, 0), 1);
    ASSERT_TRUE(waitUntil([] { return deletes.load() == 1; }));
    // After one more cycle there must still be exactly one delete.
    ASSERT_TRUE(onWorker(w0(), [] {}));
    EXPECT_EQ(deletes.load(), 1);
    close(sv[1]);
}

// sa is zeroed, so sa_flags lacks SA_RESTART and the signal makes the worker's poll fail with
// EINTR; the worker must keep looping all the same.
TEST_F(ReactorLoop, SignalInterruptingPollDoesNotEndTheLoop)
{
    struct sigaction sa {
    };
    // An empty handler replaces the default action for SIGUSR1, which would end the process.
    sa.sa_handler = [](int) {};
    sigaction(SIGUSR1, &sa, nullptr);
    ASSERT_EQ(pthread_kill(w0()->thread, SIGUSR1), 0);
    // A callback that still runs shows the worker is serving its queues.
    EXPECT_TRUE(onWorker(w0(), [] {}));
}

// An input of a queue borrows the queue's descriptor: deleting it leaves the queue working.
TEST(ReactorMesh, DeletingAnInputLeavesItsQueueUsable)
{
    // Each of the two workers has a queue input toward the other.
    ReactorRun run(2);
    ASSERT_TRUE(run.ok());
    // With fewer than two workers there is no input toward worker 1.
    if (qel_events_thread_get_count() < 2)
        GTEST_SKIP() << "needs two CPUs";
    qel_worker_t *w0 = run.worker(0), *w1 = run.worker(1);
    ASSERT_TRUE(onWorker(w0, [&] { qel_events_socket_remove_and_delete_unsafe(w0->queue_callback_input[1], false); }));
    std::atomic<bool> ran{false};
    // A callback sent to worker 1 afterwards must still run, so the queue kept working after the
    // input was deleted.
    EXPECT_TRUE(onWorker(w1, [&] { ran = true; }));
    EXPECT_TRUE(ran.load());
}

} // namespace
