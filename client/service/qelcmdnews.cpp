/*
 * Asks the service for news and sorts the reply. For each "update" entry of "news_list", its
 * "update_arr" is filtered down to this platform's version announcements and emitted as one list.
 * Each "for_ticker" entry is emitted at once as a message and a link. Entries of other types are
 * skipped, and error replies are only logged.
 */
#include "qelcmdnews.h"

#include <QDebug>
#include <QJsonArray>

#include "utils.h"

namespace {
// Adds the announcements of this platform to a_updates. False at the first element
// that is not an object, or when a_updates ends empty.
bool readUpdates(const QJsonArray &a_array, QList<QMap<QString, QString>> &a_updates)
{
    // Only entries whose target_os equals this platform's name and whose type is "update_version"
    // are kept. A non-object stops the read even after matches were added, and the caller then
    // logs an error.
    for (const QJsonValue &element : a_array) {
        if (!element.isObject()) {
            qCritical() << "Error parse QJsonValue to QJsonObject";
            return false;
        }
        const QJsonObject item = element.toObject();
        if (item.value(QStringLiteral("target_os")).toString() != Utils::getOSName() ||
            item.value(QStringLiteral("type")).toString() != QLatin1String("update_version"))
            continue;
        QMap<QString, QString> update;
        // Missing keys become empty strings, so every map holds all four keys.
        for (const char *key : {"type", "message", "version", "url"})
            update.insert(QString::fromLatin1(key), item.value(QLatin1String(key)).toString());
        a_updates.append(update);
    }
    return !a_updates.isEmpty();
}
} // namespace

QelCmdNews::QelCmdNews(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::GetNews, a_parent)
{
}

void QelCmdNews::sendingGetNewsRequest()
{
    // An empty object is passed rather than null, so the message still carries a "params" member.
    const QJsonObject params;
    sendCmd(&params);
}

void QelCmdNews::handleResult(const QJsonObject &a_result)
{
    const QJsonValue news = a_result.value(QStringLiteral("news_list"));
    if (!news.isArray()) {
        qCritical() << "Bad response from service";
        return;
    }
    // One list serves all "update" entries, so a later entry's signal also carries the
    // announcements of earlier ones.
    QList<QMap<QString, QString>> updates;
    for (const QJsonValue &element : news.toArray()) {
        // A non-object element converts to an empty object and matches neither type.
        const QJsonObject item = element.toObject();
        const QString type = item.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("update")) {
            if (readUpdates(item.value(QStringLiteral("update_arr")).toArray(), updates))
                emit sigGotUpdateNews(updates);
            else
                qCritical() << "Error parse response from service";
        } else if (type == QLatin1String("for_ticker")) {
            emit sigGotTickerNews(item.value(QStringLiteral("message")).toString(),
                                  item.value(QStringLiteral("url")).toString());
        }
    }
}

void QelCmdNews::handleError(int a_code, const QString &a_message)
{
    qDebug().noquote() << QStringLiteral("Error code: %1Massage: %2").arg(a_code).arg(a_message);
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());
}
