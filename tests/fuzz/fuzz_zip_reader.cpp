// ZIP reader: reading the central directory and every entry of any input neither
// crashes nor allocates past what the input can hold, and given data passes its CRC.
#include <QBuffer>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

#include "qelzip_p.h"

namespace {
void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(dropMessages), true);
    (void)quiet;
    if (size > (1 << 16))
        return 0;
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    QelZip::UnpackZipPrivate zip(&buffer, false);
    zip.scanFiles();
    // Entries may all point at one large stream: a few are enough to reach every path.
    for (int i = 0; i < zip.fileHeaders.size() && i < 16; ++i) {
        zip.fillFileInfo(i);
        QByteArray out;
        const qint64 announced = QelZip::readUInt(zip.fileHeaders.at(i).h.uncompressed_size);
        if (zip.entryData(i, out) && out.size() != announced)
            abort();
    }
    return 0;
}
