/*
 * Keeps the sent bug reports as a map from report number to status. They are saved as a JSON array
 * serialized with QDataStream into one encrypted setting. load reads that form and falls back to
 * an older list of numbers when the JSON is absent or empty. Every change loads first and then
 * saves the whole map. Server status replies update entries by number and end with a success or
 * error signal.
 */
#include "qelbugreporthistory.h"

#include <QDataStream>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

#include "qeldatalocal.h"

namespace {
const QString c_statusUnknown = QStringLiteral("unknown");
}

QJsonObject itemToJson(const QelBugReportHistoryItem &item)
{
    // These are the two keys that load reads back.
    return QJsonObject{{QStringLiteral("number"), item.number}, {QStringLiteral("status"), item.status}};
}

void legacyLoad(QMap<int, QelBugReportHistoryItem> &map)
{
    QByteArray bytes;
    QStringList numbers;
    if (QelDataLocal::instance()->loadEncryptedSettingString(TEXT_BUGREPORT_HISTORY, bytes)) {
        // Read the list by hand: QDataStream would reserve whatever count the stored
        // bytes claim, and a damaged value must read as an empty history, not abort.
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        quint32 count = 0;
        stream >> count;
        // Every stored text takes at least its 4-byte length.
        if (stream.status() == QDataStream::Ok && count <= quint32(bytes.size() / 4)) {
            for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
                QString text;
                stream >> text;
                numbers.append(text);
            }
        }
        // A read that runs out of bytes partway discards the texts already read, so the result is
        // all or nothing.
        if (stream.status() != QDataStream::Ok)
            numbers.clear();
    }
    // The map is cleared even when no legacy value is stored, so it ends up empty.
    map.clear();
    for (const QString &text : qAsConst(numbers)) {
        const int number = text.toInt(nullptr, 10);
        if (number != 0)
            map.insert(number, QelBugReportHistoryItem{number, c_statusUnknown});
    }
}

QelBugReportHistory::QelBugReportHistory(QObject *parent)
    : QObject(parent)
{
}

const QList<QelBugReportHistoryItem> &QelBugReportHistory::list() const
{
    static QList<QelBugReportHistoryItem> s_list;
    // QMap yields the values in ascending report number.
    s_list = m_items.values();
    return s_list;
}

const QelBugReportHistoryItem &QelBugReportHistory::value(int number) const
{
    static QelBugReportHistoryItem s_empty;
    const auto it = m_items.constFind(number);
    if (it != m_items.constEnd())
        return it.value();
    // The shared empty entry is reset on each miss, so every miss returns number 0 and an empty
    // status.
    s_empty = QelBugReportHistoryItem();
    return s_empty;
}

// The index is passed to sigRemoved as given; it is not checked against the number.
void QelBugReportHistory::remove(int number, int index)
{
    loadBeforeChange();
    m_items.remove(number);
    // The signal goes out before the save, so a receiver sees the entry gone before the store
    // does.
    emit sigRemoved(index);
    save();
}

void QelBugReportHistory::save()
{
    QJsonArray array;
    for (const QelBugReportHistoryItem &item : qAsConst(m_items))
        array.append(itemToJson(item));
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << array;
    QelDataLocal::instance()->saveEncryptedSetting(TEXT_BUGREPORT_HISTORY, bytes);
}

void QelBugReportHistory::load()
{
    // A non-empty map counts as already loaded: the store is not read again and only the signal is
    // sent.
    if (!m_items.isEmpty()) {
        emit sigBugReportListLoaded();
        return;
    }
    QJsonArray array;
    if (!QelDataLocal::instance()->loadFromSettings(TEXT_BUGREPORT_HISTORY, array) || array.isEmpty()) {
        legacyLoad(m_items);
    } else {
        for (const QJsonValue &element : qAsConst(array)) {
            const QJsonObject object = element.toObject();
            // A missing, non-numeric or zero "number" gives 0, and that element is skipped.
            const int number = object.value(QStringLiteral("number")).toInt(0);
            if (number != 0)
                m_items.insert(number,
                               QelBugReportHistoryItem{number, object.value(QStringLiteral("status")).toString()});
        }
    }
    emit sigBugReportListLoaded();
}

void QelBugReportHistory::loadBeforeChange()
{
    if (m_items.isEmpty())
        load();
}

void QelBugReportHistory::slotNewReport(const QString &reportNumber)
{
    // For example, "0042" reads as 42, while "abc" or "" reads as 0 and is ignored.
    const int number = reportNumber.toInt(nullptr, 10);
    if (number == 0)
        return;
    loadBeforeChange();
    // A number already listed changes nothing: no save and no signal.
    if (m_items.contains(number))
        return;
    m_items.insert(number, QelBugReportHistoryItem{number, c_statusUnknown});
    save();
    emit sigNewReport(size() - 1);
}

void QelBugReportHistory::slotUpdateReportsStatus(const QString &json)
{
    if (json.isEmpty()) {
        qDebug() << "Empty bugreport status answer";
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // A reply that is not a JSON array is a failed request, not an empty success.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        qWarning() << "Bug report status answer is not a JSON array";
        emit sigUpdateReportsStatusError();
        return;
    }
    const QJsonArray array = document.array();
    // A server-side failure arrives as an array whose first element is an object with an "error"
    // key.
    if (!array.isEmpty() && array.first().isObject() && array.first().toObject().contains(QStringLiteral("error"))) {
        emit sigUpdateReportsStatusError();
        return;
    }
    loadBeforeChange();
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        // The number is read from a JSON string, so "00123" gives 123. A numeric JSON value turns
        // into an empty string and the element is skipped.
        const int number = object.value(QStringLiteral("bugreport")).toString().toInt(nullptr, 10);
        if (number == 0)
            continue;
        QString status = object.value(QStringLiteral("current_status")).toString();
        // For example, "in_progress" becomes "in progress".
        status.replace(QLatin1Char('_'), QLatin1Char(' '));
        // Inserting replaces the status of a known number and adds a number not seen before.
        m_items.insert(number, QelBugReportHistoryItem{number, status});
    }
    save();
    emit sigUpdateReportsStatusSuccess();
}
