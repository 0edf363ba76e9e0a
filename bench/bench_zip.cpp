// ZIP write and read throughput of QelZip next to libzip on the same 50 MiB corpus (half
// log-like text, half random bytes), both at zlib's default level, both writing to and
// reading from a file in the temporary folder. The archive sizes are reported as counters.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QVector>

#include <cstdlib>

#include "qelzip.h"

namespace {

// names[i] belongs to files[i]; bytes is the sum of all file sizes.
struct Corpus {
    QVector<QString> names;
    QVector<QByteArray> files;
    qint64 bytes = 0;
};

const Corpus &corpus()
{
    // A function-local static is built once, on first use, and shared by every benchmark
    // afterwards.
    static Corpus c = []() {
        Corpus made;
        // A fixed seed makes the corpus the same on every run.
        QRandomGenerator random(20261214);
        // 50 files of 1 MiB each make 50 MiB.
        const int fileSize = 1 << 20;
        const char *levels[] = {"DEBUG", "INFO", "WARN", "ERROR"};
        const char *tags[] = {"CLI", "service", "net", "crypto", "tunnel"};
        for (int i = 0; i < 50; ++i) {
            QByteArray data;
            // The extra room lets the last line run past fileSize before truncation.
            data.reserve(fileSize + 256);
            if (i % 2 == 0) {
                int line = 0;
                while (data.size() < fileSize) {
                    data += "[12/14/26-" + QByteArray::number(10 + line % 14) + ":" +
                            QByteArray::number(10 + line % 50) + ":" + QByteArray::number(10 + random.bounded(50)) +
                            "] [" + levels[random.bounded(4)] + "] [" + tags[random.bounded(5)] +
                            "] connection state updated, bytes received " +
                            QByteArray::number(random.bounded(1000000)) + ", node " +
                            QByteArray::number(random.bounded(4096), 16) + "\n";
                    ++line;
                }
                // Cuts the text to exactly fileSize, which can split the last line.
                data.truncate(fileSize);
            } else {
                data.resize(fileSize);
                // 1,048,576 / 4 gives 262,144 words of 32 bits, which fill the buffer exactly.
                random.fillRange(reinterpret_cast<quint32 *>(data.data()), fileSize / 4);
            }
            // Even indices give names like file0.log and odd ones file1.bin, matching their
            // content.
            made.names.append(QStringLiteral("file%1.%2").arg(i).arg(i % 2 == 0 ? "log" : "bin"));
            made.bytes += data.size();
            made.files.append(data);
        }
        return made;
    }();
    return c;
}

QString archivePath(const char *name) { return QDir::tempPath() + QLatin1Char('/') + QLatin1String(name); }

void writeQelZip(const QString &path)
{
    const Corpus &c = corpus();
    // Truncate lets each iteration overwrite the previous archive.
    QelZip::PackZip zip(path, QIODevice::WriteOnly | QIODevice::Truncate);
    for (int i = 0; i < c.files.size(); ++i)
        zip.addFile(c.names.at(i), c.files.at(i));
    zip.close();
    // A failed write stops the program, so no timing is reported for it.
    if (zip.status() != QelZip::NoError)
        abort();
}

void writeLibzip(const QString &path)
{
    const Corpus &c = corpus();
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        abort();
    for (int i = 0; i < c.files.size(); ++i) {
        // The last argument 0 tells libzip not to free the data, so the corpus buffers must
        // outlive zip_close. They do, being static.
        zip_source_t *src = zip_source_buffer(za, c.files.at(i).constData(), zip_uint64_t(c.files.at(i).size()), 0);
        const zip_int64_t index = zip_file_add(za, c.names.at(i).toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        // Compression level 0 is libzip's default level for deflate.
        if (index < 0 || zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
            abort();
    }
    // libzip does its compressing and writing here, so this call carries most of the time.
    if (zip_close(za) != 0)
        abort();
}

void BM_WriteQelZip(benchmark::State &state)
{
    const QString path = archivePath("bench_qelzip.zip");
    for (auto _ : state)
        writeQelZip(path);
    // The throughput counts uncompressed input: iterations × 50 MiB.
    state.SetBytesProcessed(state.iterations() * corpus().bytes);
    // Reports the size of the archive written by the last iteration.
    state.counters["archive_bytes"] = double(QFile(path).size());
}

void BM_WriteLibzip(benchmark::State &state)
{
    const QString path = archivePath("bench_libzip.zip");
    for (auto _ : state)
        writeLibzip(path);
    state.SetBytesProcessed(state.iterations() * corpus().bytes);
    state.counters["archive_bytes"] = double(QFile(path).size());
}

void BM_ReadQelZip(benchmark::State &state)
{
    const QString path = archivePath("bench_qelzip_read.zip");
    // The archive is written once before the loop, so only reading is timed.
    writeQelZip(path);
    const Corpus &c = corpus();
    for (auto _ : state) {
        QelZip::UnpackZip zip(path, QIODevice::ReadOnly);
        for (int i = 0; i < c.names.size(); ++i) {
            const QByteArray data = zip.fileData(c.names.at(i));
            // Only the length is compared with the corpus, not the content.
            if (data.size() != c.files.at(i).size())
                abort();
            benchmark::DoNotOptimize(data.constData());
        }
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}

void BM_ReadLibzip(benchmark::State &state)
{
    const QString path = archivePath("bench_libzip_read.zip");
    writeLibzip(path);
    const Corpus &c = corpus();
    for (auto _ : state) {
        int error = 0;
        // The archive is reopened every iteration, so opening is timed for both libraries.
        zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!za)
            abort();
        for (int i = 0; i < c.names.size(); ++i) {
            zip_stat_t st;
            // The stat gives the uncompressed size used to size the buffer.
            if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0)
                abort();
            // Like the reader above, each entry is given whole in memory.
            QByteArray data(int(st.size), Qt::Uninitialized);
            zip_file_t *f = zip_fopen_index(za, zip_uint64_t(i), 0);
            // A short read counts as a failure as well.
            if (!f || zip_fread(f, data.data(), st.size) != zip_int64_t(st.size))
                abort();
            zip_fclose(f);
            benchmark::DoNotOptimize(data.constData());
        }
        zip_close(za);
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}

} // namespace

// Fixed iteration counts keep each 50 MiB run to a bounded number of passes.
BENCHMARK(BM_WriteQelZip)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WriteLibzip)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadQelZip)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReadLibzip)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
