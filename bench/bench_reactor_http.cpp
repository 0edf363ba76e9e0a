// The SDK reactor and its HTTP client on loopback, side by side with the comparators
// (libcurl's multi interface for HTTP, libuv's async handle for the cross-thread hand-off).
// Needs the server that bench/run_reactor_http.sh starts on 127.0.0.1:18080; the script
// also installs the comparators' headers, without which only the SDK rows are built.
//
// HTTP rows: N requests, C in flight, a new connection per request on both sides, W client
// threads. Counters: req_per_s, p50_us and p99_us (request call to outcome), cpu_us_per_req
// (process CPU time, so it includes every client thread), errors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <vector>

#include "qel_client_http.h"
#include "qel_common.h"
#include "qel_events.h"

#ifdef OSTREL_BENCH_HAVE_CURL
#include <curl/curl.h>
#endif
#ifdef OSTREL_BENCH_HAVE_UV
#include <uv.h>
#endif

namespace {

constexpr const char *kHost = "127.0.0.1";
constexpr uint16_t kPort = 18080;
constexpr int kRequests = 10000;

// Kind indexes both kPaths and kBodies; kBodies is the response body length counted as success, so
// a POST expects a 2-byte reply.
enum Kind { Get1k = 0, Get48k = 1, Post3k = 2 };
// Paths carry no leading slash; the curl side adds it when building the URL.
const char *const kPaths[] = {"1k.bin", "48k.bin", "post"};
const size_t kBodies[] = {1024, 49152, 2};

// Monotonic time in nanoseconds, unaffected by changes to the wall clock.
uint64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// User plus system CPU time of the whole process, so every client and reactor thread is counted.
double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// nth_element reorders the vector in place, so calling it again for another percentile is still
// correct. The index is min(size - 1, floor(p * size)): with 10000 samples p = 0.99 picks index
// 9900 and p = 0.50 picks 5000.
double percentileUs(std::vector<uint64_t> &ns, double p)
{
    if (ns.empty())
        return 0;
    size_t k = std::min(ns.size() - 1, (size_t)(p * (double)ns.size()));
    std::nth_element(ns.begin(), ns.begin() + (long)k, ns.end());
    return (double)ns[k] / 1000.0;
}

// The elapsed wall time becomes the manual iteration time. Latencies is sized to kRequests, so
// req_per_s is kRequests over that time, and CPU per request divides by kRequests as well.
void report(benchmark::State &state, double seconds, double cpu, std::vector<uint64_t> &latencies, int errors)
{
    state.SetIterationTime(seconds);
    state.counters["req_per_s"] = (double)latencies.size() / seconds;
    state.counters["p50_us"] = percentileUs(latencies, 0.50);
    state.counters["p99_us"] = percentileUs(latencies, 0.99);
    state.counters["cpu_us_per_req"] = cpu * 1e6 / (double)kRequests;
    state.counters["errors"] = errors;
}

const std::string &postBody()
{
    // Built on first use and shared by the SDK and curl clients; 3072 bytes is the 3 KiB POST
    // body.
    static const std::string body(3072, 'p');
    return body;
}

// --- the SDK client: the next request is issued from the callback, on the same worker ---

struct SdkRun {
    // The request kind, used to pick the path, the method and the expected body length.
    Kind kind;
    int in_flight;
    // issued hands out request indices and may run past kRequests; finished counts completions;
    // errors counts failed outcomes.
    std::atomic<int> issued{0}, finished{0}, errors{0};
    // Both vectors are indexed by request index, so each request writes only its own slot.
    std::vector<uint64_t> started, latencies;
    // The mutex and condition variable wake the benchmark thread once finished reaches kRequests.
    std::mutex mutex;
    std::condition_variable cond;
};

void sdkIssue(SdkRun *run, qel_worker_t *worker);

// Records the latency, counts a failure, then issues the replacement request on the same worker
// before counting itself finished, so C requests stay in flight until the supply runs out.
void sdkDone(SdkRun *run, uintptr_t index, bool ok)
{
    run->latencies[index] = nowNs() - run->started[index];
    if (!ok)
        run->errors++;
    // A quick early exit only; sdkIssue checks again with its atomic increment, because two
    // completions can race past this test.
    if (run->issued.load() < kRequests)
        sdkIssue(run, qel_worker_current());
    if (++run->finished == kRequests) {
        // Notifying while holding the lock keeps the waiter from checking the predicate and then
        // missing the wake-up before it blocks.
        std::lock_guard<std::mutex> lock(run->mutex);
        run->cond.notify_all();
    }
}

// One heap object per request, passed as the callback argument and deleted by whichever callback
// fires, success or error.
struct SdkSlot {
    SdkRun *run;
    uintptr_t index;
};

void sdkIssue(SdkRun *run, qel_worker_t *worker)
{
    // Fetch-and-increment gives each request a unique index; any index of kRequests or more is
    // dropped.
    int index = run->issued++;
    if (index >= kRequests)
        return;
    auto *slot = new SdkSlot{run, (uintptr_t)index};
    // The start time is stamped before the request call, so p50 and p99 cover the whole call up to
    // its outcome.
    run->started[index] = nowNs();
    bool post = run->kind == Post3k;
    qel_client_http_request(
        worker, kHost, kPort, post ? "POST" : "GET", "text/plain", kPaths[run->kind],
        post ? postBody().data() : nullptr, post ? postBody().size() : 0, nullptr,
        [](void *, size_t size, void *arg, http_status_code status) {
            auto *s = static_cast<SdkSlot *>(arg);
            // Success needs status 200 and exactly the expected body length for this kind.
            sdkDone(s->run, s->index, status == 200 && size == kBodies[s->run->kind]);
            delete s;
        },
        [](int, void *arg) {
            auto *s = static_cast<SdkSlot *>(arg);
            sdkDone(s->run, s->index, false);
            delete s;
        },
        slot, nullptr);
}

// The reactor is started once per benchmark run and shut down after the timed loop; with
// Iterations(1) the loop body runs once per repetition.
void BM_SdkHttp(benchmark::State &state)
{
    const unsigned workers = (unsigned)state.range(0);
    const int in_flight = (int)state.range(1);
    const Kind kind = (Kind)state.range(2);
    qel_log_level_set(QEL_LOG_WARNING);
    if (qel_events_init(workers, 0) != 0 || qel_events_start() != 0) {
        state.SkipWithError("reactor did not start");
        return;
    }
    for (auto _ : state) {
        SdkRun run;
        run.kind = kind;
        run.in_flight = in_flight;
        run.started.assign(kRequests, 0);
        run.latencies.assign(kRequests, 0);
        double cpu0 = cpuSeconds();
        uint64_t t0 = nowNs();
        // The first C requests are spread round robin over the workers: with W = 2 and C = 16,
        // eight start on each.
        for (int i = 0; i < in_flight; i++)
            sdkIssue(&run, qel_events_worker_get((unsigned)i % qel_events_thread_get_count()));
        {
            std::unique_lock<std::mutex> lock(run.mutex);
            // Waits at most 120 s; on a timeout the run is still reported, and unfinished requests
            // keep a latency of 0.
            run.cond.wait_for(lock, std::chrono::seconds(120), [&] { return run.finished.load() == kRequests; });
        }
        double seconds = (double)(nowNs() - t0) / 1e9;
        report(state, seconds, cpuSeconds() - cpu0, run.latencies, run.errors.load());
    }
    // Stop the workers, wait for their threads, then release the reactor, in that order.
    qel_events_stop_all();
    qel_events_wait();
    qel_events_deinit();
}

#ifdef OSTREL_BENCH_HAVE_CURL
// --- libcurl multi: one multi loop per thread, its share of the in-flight requests ---

size_t discard(char *, size_t size, size_t count, void *arg)
{
    *static_cast<size_t *>(arg) += size * count;
    // Returning the full size tells libcurl that every byte was consumed; the byte count goes into
    // the slot's received counter.
    return size * count;
}

// Shared by all curl threads: issued is atomic, and each thread writes started and latencies only
// at the indices it claimed.
struct CurlShared {
    Kind kind;
    bool reuse;
    std::atomic<int> issued{0}, errors{0};
    std::vector<uint64_t> started, latencies;
};

// One easy handle per in-flight slot, reused for each request; headers is built once and freed at
// the end.
struct CurlSlot {
    CURL *easy;
    int index;
    size_t received;
    curl_slist *headers;
};

// Claims the next request index and queues the handle; returns false once every request has been
// issued, so the caller stops counting the slot as running.
bool curlStart(CurlShared *shared, CURLM *multi, CurlSlot *slot)
{
    int index = shared->issued++;
    if (index >= kRequests)
        return false;
    slot->index = index;
    slot->received = 0;
    CURL *easy = slot->easy;
    std::string url = std::string("http://") + kHost + ":" + std::to_string(kPort) + "/" + kPaths[shared->kind];
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // With reuse off, FORBID_REUSE forces a new connection per request, the same as the SDK
    // client.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, shared->reuse ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    // NOSIGNAL keeps libcurl from using signals for timeouts, which matters with several client
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &slot->received);
    if (shared->kind == Post3k) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, postBody().data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, (long)postBody().size());
        // The empty "Expect:" header stops libcurl waiting for a 100-continue reply before sending
        // the body.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, slot->headers);
    }
    shared->started[index] = nowNs();
    curl_multi_add_handle(multi, easy);
    return true;
}

void curlLoop(CurlShared *shared, int in_flight)
{
    CURLM *multi = curl_multi_init();
    // Caps this multi handle at its share of the in-flight requests.
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, (long)in_flight);
    std::vector<CurlSlot> slots((size_t)in_flight);
    int running = 0;
    for (auto &slot : slots) {
        slot.easy = curl_easy_init();
        slot.headers = curl_slist_append(nullptr, "Expect:");
        curl_slist_append(slot.headers, "Content-Type: text/plain");
        // Storing the slot pointer lets a completion message be mapped back to its slot.
        curl_easy_setopt(slot.easy, CURLOPT_PRIVATE, &slot);
        if (curlStart(shared, multi, &slot))
            running++;
    }
    // running counts handles currently added to the multi handle.
    while (running > 0) {
        int still = 0;
        curl_multi_perform(multi, &still);
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            CurlSlot *slot = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, (char **)&slot);
            long code = 0;
            curl_easy_getinfo(slot->easy, CURLINFO_RESPONSE_CODE, &code);
            shared->latencies[slot->index] = nowNs() - shared->started[slot->index];
            // A transfer error, a status other than 200 or a wrong body length all count as one
            // error.
            if (msg->data.result != CURLE_OK || code != 200 || slot->received != kBodies[shared->kind])
                shared->errors++;
            // The handle is removed before it is reconfigured and added again for the next
            // request.
            curl_multi_remove_handle(multi, slot->easy);
            running--;
            if (curlStart(shared, multi, slot))
                running++;
        }
        // Waits up to 1000 ms for socket activity instead of spinning.
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto &slot : slots) {
        curl_easy_cleanup(slot.easy);
        curl_slist_free_all(slot.headers);
    }
    curl_multi_cleanup(multi);
}

void curlBench(benchmark::State &state, bool reuse)
{
    // Global init runs on each call, before any thread is started.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int threads = (int)state.range(0), in_flight = (int)state.range(1);
    for (auto _ : state) {
        CurlShared shared;
        shared.kind = (Kind)state.range(2);
        shared.reuse = reuse;
        shared.started.assign(kRequests, 0);
        shared.latencies.assign(kRequests, 0);
        double cpu0 = cpuSeconds();
        uint64_t t0 = nowNs();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; t++)
            pool.emplace_back(curlLoop, &shared, in_flight / threads + (t < in_flight % threads));
        for (auto &t : pool)
            t.join();
        double seconds = (double)(nowNs() - t0) / 1e9;
        report(state, seconds, cpuSeconds() - cpu0, shared.latencies, shared.errors.load());
    }
}

void BM_CurlHttp(benchmark::State &state) { curlBench(state, false); }
// Not like-for-like: the SDK client cannot reuse a connection.
void BM_CurlHttpReuse(benchmark::State &state) { curlBench(state, true); }
#endif

void httpArgs(benchmark::internal::Benchmark *b)
{
    // Argument order is W, C and kind, matching range(0), range(1) and range(2).
    b->ArgNames({"W", "C", "kind"});
    // The headline first: 1 KiB GET, 16 in flight, 1 and 2 client threads.
    b->Args({1, 16, Get1k})->Args({2, 16, Get1k});
    // The same 1 KiB GET with 1 and with 128 in flight, to show the effect of concurrency.
    for (int c : {1, 128})
        b->Args({1, c, Get1k});
    for (int kind : {Get48k, Post3k})
        b->Args({1, 16, kind});
    // Manual time with one iteration per repetition; the repetitions set at registration give the
    // samples.
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_SdkHttp)->Apply(httpArgs)->Repetitions(5);
#ifdef OSTREL_BENCH_HAVE_CURL
BENCHMARK(BM_CurlHttp)->Apply(httpArgs)->Repetitions(5);
// The reuse variant is registered for the headline row only.
BENCHMARK(BM_CurlHttpReuse)
    ->Args({1, 16, Get1k})
    ->ArgNames({"W", "C", "kind"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
#endif

// --- cross-thread hand-off: a producer thread to one event-loop thread ---

constexpr int kHandoffFull = 1000000;
// 2000 paced messages at one per millisecond take about 2 s.
constexpr int kHandoffPaced = 2000;

// sent is stamped by the producer; latencies and last_ns are written by the consuming thread;
// received is atomic so the producer thread can poll it.
struct Handoff {
    std::vector<uint64_t> sent, latencies;
    std::atomic<int> received{0};
    uint64_t last_ns = 0;
};

void handoffReport(benchmark::State &state, Handoff &h, int count, uint64_t t0)
{
    // Time runs from the start to the arrival of the last message, not to the end of sending.
    double seconds = (double)(h.last_ns - t0) / 1e9;
    state.SetIterationTime(seconds);
    state.counters["msgs_per_s"] = count / seconds;
    state.counters["p50_us"] = percentileUs(h.latencies, 0.50);
    state.counters["p99_us"] = percentileUs(h.latencies, 0.99);
}

// Sends count messages, paced at one per millisecond or at full rate.
template <class Send>
void produce(Handoff &h, int count, bool paced, Send send)
{
    // next is an absolute schedule, so oversleeping in one step does not push back the later
    // sends.
    uint64_t next = nowNs();
    for (int i = 0; i < count; i++) {
        if (paced) {
            next += 1000000;
            while (nowNs() < next)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        // The send time is stamped just before handing the message over.
        h.sent[(size_t)i] = nowNs();
        send(i);
    }
}

// At full rate, then paced at 1 kHz.
void handoffArgs(benchmark::internal::Benchmark *b)
{
    // paced = 0 runs at full rate, paced = 1 at one message per millisecond.
    b->ArgName("paced")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

struct HandoffMsg {
    Handoff *h;
    int index;
};

// Runs on the consuming thread; received is bumped last, after the latency and the arrival time
// are written.
void sdkHandoffCb(void *arg)
{
    auto *m = static_cast<HandoffMsg *>(arg);
    uint64_t now = nowNs();
    m->h->latencies[(size_t)m->index] = now - m->h->sent[(size_t)m->index];
    m->h->last_ns = now;
    m->h->received++;
}

void BM_SdkHandoff(benchmark::State &state)
{
    const bool paced = state.range(0);
    const int count = paced ? kHandoffPaced : kHandoffFull;
    qel_log_level_set(QEL_LOG_WARNING);
    if (qel_events_init(1, 0) != 0 || qel_events_start() != 0) {
        state.SkipWithError("reactor did not start");
        return;
    }
    // A single worker consumes every message.
    qel_worker_t *worker = qel_events_worker_get(0);
    for (auto _ : state) {
        Handoff h;
        h.sent.assign((size_t)count, 0);
        h.latencies.assign((size_t)count, 0);
        // The messages are allocated up front so their addresses stay fixed while callbacks that
        // hold them are pending.
        std::vector<HandoffMsg> msgs((size_t)count);
        uint64_t t0 = nowNs();
        int refused = 0;
        produce(h, count, paced, [&](int i) {
            msgs[(size_t)i] = {&h, i};
            // A refused hand-off never runs its callback, so refusals are subtracted from the
            // count the wait loop expects.
            if (qel_worker_exec_callback_on(worker, sdkHandoffCb, &msgs[(size_t)i]) != 0)
                refused++;
        });
        // A 120 s deadline keeps a lost message from hanging the run.
        uint64_t deadline = nowNs() + 120ull * 1000000000ull;
        while (h.received.load() < count - refused && nowNs() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Rates are computed from the messages that actually arrived.
        handoffReport(state, h, h.received.load(), t0);
        state.counters["refused"] = refused;
    }
    qel_events_stop_all();
    qel_events_wait();
    qel_events_deinit();
}
BENCHMARK(BM_SdkHandoff)->Apply(handoffArgs);

// Worker to worker and back, through the workers' own queue inputs.
struct PingPong {
    // The two workers taking part; each hop goes to the one not currently running.
    qel_worker_t *w[2];
    // Hops remaining; 200000 hops make 100000 round trips.
    int left;
    std::atomic<bool> done{false};
};

void pingCb(void *arg)
{
    auto *p = static_cast<PingPong *>(arg);
    // Only one callback is pending at a time, so left is touched by one worker at a time.
    if (--p->left <= 0) {
        p->done = true;
        return;
    }
    qel_worker_t *self = qel_worker_current();
    qel_worker_t *other = self == p->w[0] ? p->w[1] : p->w[0];
    // Uses this worker's input queue toward the other worker, indexed by the other worker's id.
    qel_worker_exec_callback_inter(self->queue_callback_input[other->id], pingCb, p);
}

void BM_SdkPingPong(benchmark::State &state)
{
    qel_log_level_set(QEL_LOG_WARNING);
    // Fewer than two worker threads cannot ping-pong, so the row is skipped and the reactor
    // released.
    if (qel_events_init(2, 0) != 0 || qel_events_start() != 0 || qel_events_thread_get_count() < 2) {
        state.SkipWithError("needs two workers");
        qel_events_deinit();
        return;
    }
    for (auto _ : state) {
        PingPong p;
        p.w[0] = qel_events_worker_get(0);
        p.w[1] = qel_events_worker_get(1);
        p.left = 200000;
        uint64_t t0 = nowNs();
        qel_worker_exec_callback_on(p.w[0], pingCb, &p);
        while (!p.done)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        double seconds = (double)(nowNs() - t0) / 1e9;
        state.SetIterationTime(seconds);
        // Two hops make one round trip: 200000 hops give 100000.
        state.counters["round_trips_per_s"] = 100000 / seconds;
    }
    qel_events_stop_all();
    qel_events_wait();
    qel_events_deinit();
}
BENCHMARK(BM_SdkPingPong)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef OSTREL_BENCH_HAVE_UV
// The documented pattern: a mutex-protected queue drained fully on each async wake-up.
struct UvHandoff {
    uv_loop_t loop;
    uv_async_t async, stop;
    std::mutex mutex;
    // Producer-side queue; one async wake-up may stand for several sends, which is why the
    // callback drains all of it.
    std::vector<HandoffMsg *> queue;
};

void BM_UvHandoff(benchmark::State &state)
{
    const bool paced = state.range(0);
    const int count = paced ? kHandoffPaced : kHandoffFull;
    for (auto _ : state) {
        Handoff h;
        h.sent.assign((size_t)count, 0);
        h.latencies.assign((size_t)count, 0);
        std::vector<HandoffMsg> msgs((size_t)count);
        UvHandoff uv;
        uv_loop_init(&uv.loop);
        uv.async.data = &uv;
        uv_async_init(&uv.loop, &uv.async, [](uv_async_t *a) {
            auto *u = static_cast<UvHandoff *>(a->data);
            std::vector<HandoffMsg *> batch;
            {
                std::lock_guard<std::mutex> lock(u->mutex);
                // Swapping under the lock empties the queue at once, so the callbacks then run
                // without holding the mutex.
                batch.swap(u->queue);
            }
            for (HandoffMsg *m : batch)
                sdkHandoffCb(m);
        });
        // A second async handle makes uv_stop run on the loop thread itself.
        uv_async_init(&uv.loop, &uv.stop, [](uv_async_t *a) { uv_stop(a->loop); });
        std::thread loop([&] { uv_run(&uv.loop, UV_RUN_DEFAULT); });
        uint64_t t0 = nowNs();
        produce(h, count, paced, [&](int i) {
            msgs[(size_t)i] = {&h, i};
            {
                std::lock_guard<std::mutex> lock(uv.mutex);
                uv.queue.push_back(&msgs[(size_t)i]);
            }
            uv_async_send(&uv.async);
        });
        // The wait has no deadline; it expects every one of count messages to arrive.
        while (h.received.load() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        handoffReport(state, h, count, t0);
        // Stop the loop and join its thread, close both handles, run the loop once more so the
        // close callbacks finish, then close the loop.
        uv_async_send(&uv.stop);
        loop.join();
        uv_close((uv_handle_t *)&uv.async, nullptr);
        uv_close((uv_handle_t *)&uv.stop, nullptr);
        uv_run(&uv.loop, UV_RUN_DEFAULT);
        uv_loop_close(&uv.loop);
    }
}
BENCHMARK(BM_UvHandoff)->Apply(handoffArgs);
#endif

} // namespace

BENCHMARK_MAIN();
