/*
 * Client side of the "update operation" command. A download request nests "url" and "pack" inside
 * a "start_download" object, and starting the update sends a "start_update" flag. Progress results
 * carry "load" and "total" as decimal strings and become downloadProgress. An error reply becomes
 * downloadError with the service's message.
 */
#include "qelcmdupdateoperation.h"

#include <QDebug>

QelCmdUpdateOperation::QelCmdUpdateOperation(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::UpdateOperation, a_parent)
{
}

// Uses whatever setDownloadUrl and setDownloadPack stored; if they were never called, empty
// strings are sent.
void QelCmdUpdateOperation::startDownload() { startDownloadUrl(m_downloadUrl, m_downloadPack); }

void QelCmdUpdateOperation::startDownloadUrl(QString url, QString path)
{
    const QJsonObject params{
        {QStringLiteral("start_download"), QJsonObject{{QStringLiteral("url"), url}, {QStringLiteral("pack"), path}}}};
    sendCmd(&params);
}

void QelCmdUpdateOperation::startUpadte()
{
    const QJsonObject params{{QStringLiteral("start_update"), true}};
    sendCmd(&params);
}

void QelCmdUpdateOperation::handleResult(const QJsonObject &a_result)
{
    const QJsonValue load = a_result.value(QStringLiteral("load"));
    const QJsonValue total = a_result.value(QStringLiteral("total"));
    // Both members must be JSON strings; a numeric value rejects the whole result.
    if (!load.isString() || !total.isString()) {
        qCritical() << "Bad response from service";
        return;
    }
    // A string that does not parse counts as 0, after a log line naming which key failed.
    auto number = [](const QJsonValue &a_value, const char *a_key) {
        bool ok = false;
        const qint64 n = a_value.toString().toLongLong(&ok, 10);
        if (ok)
            return n;
        qCritical() << "Bad response from service" << a_key;
        return qint64(0);
    };
    const qint64 loaded = number(load, "load key");
    const qint64 size = number(total, "total key");
    // A total of 0, whether unparsed or truly zero, emits nothing. Load "x" with total "1024"
    // emits (0, 1024); load "512" with total "x" emits nothing.
    if (size != 0)
        emit downloadProgress(loaded, size);
}

void QelCmdUpdateOperation::handleError(int a_code, const QString &a_message)
{
    Q_UNUSED(a_code)
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());
    emit downloadError(a_message);
}
