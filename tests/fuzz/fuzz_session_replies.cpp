// The readers of the server session's replies: the first byte picks the key-exchange
// reply (JSON), the login reply (codes and XML, read with and without a user name) or the
// transaction-template reply; the rest is the reply.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "qelsessionparse.h"

static void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silence), true);
    (void)quiet;
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const QelEncReply reply = qelParseEncReply(body);
        if (reply.error.isEmpty() && (reply.bobMessage.size() != 2048 || !qelKeyIdIsSafe(reply.keyId)))
            __builtin_trap();
        break;
    }
    case 1: {
        const QString text = QString::fromUtf8(body);
        const QelLoginReply reply = qelParseLoginReply(text, data[0] & 4);
        // Every reply ends in at least one outcome, and an error is the last one.
        if (reply.events.isEmpty())
            __builtin_trap();
        for (int i = 0; i + 1 < reply.events.size(); ++i)
            if (reply.events[i].kind == QelLoginReply::Error)
                __builtin_trap();
        break;
    }
    default: {
        QelLoginReply out;
        qelParseTxCondReply(QString::fromUtf8(body), out);
        break;
    }
    }
    return 0;
}
