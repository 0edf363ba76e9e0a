// The encrypted server session on loopback, against the test's responder on the main
// thread: a full key exchange with login, and encrypted requests with 1 KiB bodies. CPU
// time per request is reported for the whole process, and the crypto part of it is
// measured on its own (BM_SessionCryptoPerRequest: what client and responder encrypt and
// decrypt for one such request); the rest is transport (sockets, HTTP, Qt loop).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <ctime>

#include "../tests/client/remote/fake_vpn_server.h"
#include "qelreactor.h"
#include "qelsession.h"

namespace {
double processCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

bool spinUntil(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

const QString c_body(1024, 'b');
} // namespace

static void BM_SessionExchangeAndLogin(benchmark::State &state)
{
    FakeVpnServer server;
    server.script = [](const FakeRequest &) { return QByteArray("<auth_info><cookie>c</cookie></auth_info>"); };
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        QelSession session(nullptr, 0);
        session.setQelUri("127.0.0.1", server.port());
        int ready = 0, authorized = 0;
        QObject::connect(&session, &QelSession::encryptInitialized, [&] { ++ready; });
        QObject::connect(&session, &QelSession::authorized, [&] { ++authorized; });
        session.requestServerPublicKey();
        if (!spinUntil([&] { return ready == 1; }))
            state.SkipWithError("exchange failed");
        session.authorizeRequest("user", "password");
        if (!spinUntil([&] { return authorized == 2; }))
            state.SkipWithError("login failed");
    }
    state.counters["cpu_us"] = benchmark::Counter((processCpuSeconds() - cpu0) * 1e6 / double(state.iterations()));
}
BENCHMARK(BM_SessionExchangeAndLogin)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_SessionEncRequest1KiB(benchmark::State &state)
{
    FakeVpnServer server;
    server.script = [](const FakeRequest &) { return QByteArray("ok"); };
    QelSession session(nullptr, 0);
    session.setQelUri("127.0.0.1", server.port());
    int ready = 0;
    QObject::connect(&session, &QelSession::encryptInitialized, [&] { ++ready; });
    session.requestServerPublicKey();
    if (!spinUntil([&] { return ready == 1; })) {
        state.SkipWithError("exchange failed");
        return;
    }
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        bool done = false;
        QelNetworkReply *reply = session.encRequest(c_body, "cdb", "op", "", nullptr, nullptr, nullptr, false);
        QObject::connect(reply, &QelNetworkReply::finished, [&] { done = true; });
        QObject::connect(reply, &QelNetworkReply::sigError, [&] { done = true; });
        if (!spinUntil([&] { return done; }))
            state.SkipWithError("request lost");
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["cpu_us"] = benchmark::Counter((processCpuSeconds() - cpu0) * 1e6 / double(state.iterations()));
}
BENCHMARK(BM_SessionEncRequest1KiB)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The cipher work of one request above: the client encrypts body and path segment, the
// responder decrypts both and encrypts its answer, the client decrypts nothing more (the
// answer of a plain request is not read).
static void BM_SessionCryptoPerRequest(benchmark::State &state)
{
    QelKey key(QEL_ENC_KEY_TYPE_SALSA2012, QByteArray(32, 's'), "k1");
    const QByteArray body = c_body.toLatin1();
    QByteArray out, back;
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        key.encode(body, out);
        key.decode(out, back);
        key.encode("op", out);
        key.decode(out, back);
        key.encode("ok", out);
        benchmark::DoNotOptimize(back);
    }
    state.counters["cpu_us"] = benchmark::Counter((processCpuSeconds() - cpu0) * 1e6 / double(state.iterations()));
}
BENCHMARK(BM_SessionCryptoPerRequest)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(silence);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QelReactor::shutdown();
    return 0;
}
