// The readers of the dashboard's answers: the first byte picks the network name that the
// fee lookup uses and whether the answer is read as a version answer; the rest is the
// answer. Each reader must hold its contract on any input: an envelope is usable exactly
// when it reports no error, and its error codes stay on the method's base.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "qelnodeweb3parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    const int base = 1100000;

    if (data[0] & 1) {
        const QelWeb3Versions versions = qelWeb3CheckVersions(body, QStringLiteral("2.9"), QString());
        if (versions.errorCode != 0 && (versions.errorCode < 230 || versions.errorCode > 234))
            __builtin_trap();
        if ((versions.errorCode == 0) != versions.message.isEmpty())
            __builtin_trap();
        isVersionLessThan(versions.dashboard, versions.node);
    }

    const QString text = QString::fromUtf8(body);
    extractMethod(text);
    qelWeb3StatusIsOk(text);
    const QelWeb3Envelope envelope = qelWeb3CheckEnvelope(text, base, QStringLiteral("parseOrderList"));
    const bool ok = envelope.result == QelWeb3Envelope::Ok;
    if (ok != (envelope.errorCode == 0))
        __builtin_trap();
    if (!ok && envelope.errorCode != base + 30000 && envelope.errorCode != base + 40000 &&
        envelope.errorCode != base + 50000)
        __builtin_trap();
    if (envelope.incorrectId && envelope.result != QelWeb3Envelope::FailedWithMessage)
        __builtin_trap();
    if (!ok)
        return 0;

    const QJsonObject answer = envelope.doc.object();
    const QJsonValue payload = answer.value(QStringLiteral("data"));
    QStringList list;
    qelWeb3WalletNames(payload, list);
    qelWeb3Strings(payload, list);
    QString out;
    qelWeb3ObjectString(payload, QStringLiteral("id"), out);
    QJsonObject ip;
    if (qelWeb3NodeIp(answer, ip) != answer.contains(QStringLiteral("data")))
        __builtin_trap();
    const QString network = (data[0] & 2) ? QStringLiteral("N") : QString();
    qelWeb3FeeCoins(payload.toObject(), network, out);
    QList<QMap<QString, QString>> dump;
    if (qelWeb3NodeDump(payload, dump) && dump.size() != payload.toArray().size())
        __builtin_trap();
    QList<QString> keys;
    qelWeb3ListKeys(payload, keys);
    return 0;
}
