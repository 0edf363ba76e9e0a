// Import of a server list as the service reports it: every server is appended
// at its ping position into the sorted list, and the automatic and joined lists
// follow each insertion.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>

#include "qelqmlservermanager.h"

namespace {

// Builds the same list for a given size on every run, because the generator is seeded with the
// count. Names stay unique through the index. Addresses take their last three parts from the bits
// of the index, so i = 258 gives 10.0.1.2. Locations repeat across 200 values.
QelServerInfoList makeServers(int a_count)
{
    QRandomGenerator rng{quint32(a_count)};
    QelServerInfoList servers;
    servers.reserve(a_count);
    for (int i = 0; i < a_count; i++) {
        QString location = QString("Country%1").arg(rng.bounded(200));
        QelServerInfo server(location, QString("%1.Node%2").arg(location).arg(i),
                             QString("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255), 443);
        // Only one of the two draws runs per server. About one server in 20 gets ping -1, and the
        // rest get 0 to 599.
        server.setPing(rng.bounded(20) == 0 ? -1 : int(rng.bounded(600)));
        servers.append(server);
    }
    return servers;
}

// Swallows every Qt message, so log output from the import is not timed.
void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

// The list lives outside the loop but is cleared first, so every iteration inserts all servers
// into an empty list.
void BM_SortedListImport(benchmark::State &a_state)
{
    const QelServerInfoList servers = makeServers(int(a_state.range(0)));
    QelSortedServerList list;
    for (auto _ : a_state) {
        list.clear();
        for (const QelServerInfo &server : servers)
            list.append(server);
        benchmark::DoNotOptimize(list.size());
    }
    a_state.SetComplexityN(a_state.range(0));
    a_state.SetItemsProcessed(int64_t(a_state.iterations()) * a_state.range(0));
}

void BM_JoinedListImport(benchmark::State &a_state)
{
    const QelServerInfoList servers = makeServers(int(a_state.range(0)));
    // The previous handler is kept so it can be put back once timing ends.
    QtMessageHandler previous = qInstallMessageHandler(dropMessages);
    QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
    for (auto _ : a_state) {
        QelQmlServerManager::instance()->importServers(&servers);
        benchmark::DoNotOptimize(full->size());
    }
    qInstallMessageHandler(previous);
    a_state.SetComplexityN(a_state.range(0));
    a_state.SetItemsProcessed(int64_t(a_state.iterations()) * a_state.range(0));
}

} // namespace

// Complexity fits the three sizes against N log N, using the N that SetComplexityN reports.
BENCHMARK(BM_SortedListImport)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_JoinedListImport)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);

// The application object exists before any benchmark runs, so the singletons' Qt objects are
// created under it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Any argument the library did not consume ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
