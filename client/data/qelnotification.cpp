/*
 * Provides a notification value type and a list model of recent notification history.
 * QelNotification holds a creation time, message and type, exposes them by field id so they can
 * serve as model roles, and converts to and from JSON, with the time written as "hh:mm:ss
 * dd.MM.yyyy" text. QelNotificationHistory keeps items newest first, with a title row for each day
 * above that day's notifications. append adds under today's title, and load reads a JSON array
 * from the settings store through QelDataLocal, dropping anything older than DAYS_KEPT days. Every
 * change restarts a single-shot timer whose timeout writes the whole list back, and a pending
 * write is flushed at application quit and in the destructor.
 */
#include "qelnotification.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include "qeldatalocal.h"
#include "qelsettingkeys.h"

namespace {
// Creation times round-trip through this format, so seconds survive but milliseconds do not; text
// that does not match it parses to an invalid QDateTime.
const QString TIME_FORMAT = QStringLiteral("hh:mm:ss dd.MM.yyyy");
const QString TIME_FORMAT_AM = QStringLiteral("hh:mm AP");
const QString DATE_FORMAT = QStringLiteral("dd.MM.yyyy");
// Each change restarts this wait, so a burst of changes less than 2 s apart ends in a single
// write.
const int SAVE_DELAY_MS = 2000;
// limitDate is today minus this many days, and items dated before it are dropped. With today the
// 10th the limit is the 7th: the 7th is kept and the 6th is dropped.
const int DAYS_KEPT = 3;

const QStringList &monthNames()
{
    // Fixed English month names for title rows, independent of the locale.
    static const QStringList s_names{QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                                     QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
                                     QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
                                     QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    return s_names;
}
} // namespace

QelNotification::QelNotification(QObject *parent)
    : QObject(parent)
{
}

QelNotification::QelNotification(const QDateTime &created, const QString &message, Type type)
    : m_created(created),
      m_message(message),
      m_type(type)
{
}

// The copy gets no parent and none of the other object's QObject state; only the three fields
// carry over.
QelNotification::QelNotification(const QelNotification &other)
    : QObject(nullptr),
      m_created(other.m_created),
      m_message(other.m_message),
      m_type(other.m_type)
{
}

QelNotification::QelNotification(QelNotification &&other) noexcept
    : QObject(nullptr),
      m_created(std::move(other.m_created)),
      m_message(std::move(other.m_message)),
      m_type(other.m_type)
{
}

QelNotification &QelNotification::operator=(const QelNotification &other)
{
    m_created = other.m_created;
    m_message = other.m_message;
    m_type = other.m_type;
    return *this;
}

QelNotification &QelNotification::operator=(QelNotification &&other) noexcept
{
    m_created = std::move(other.m_created);
    m_message = std::move(other.m_message);
    m_type = other.m_type;
    return *this;
}

void QelNotification::setCreated(const QDateTime &created)
{
    // The comparison only skips a redundant assignment; no signal is emitted either way.
    if (m_created != created)
        m_created = created;
}

// A string in any other format gives an invalid QDateTime, which createdString later reports as an
// empty string.
void QelNotification::setCreated(const QString &created) { setCreated(QDateTime::fromString(created, TIME_FORMAT)); }

void QelNotification::setMessage(const QString &message)
{
    if (m_message != message)
        m_message = message;
}

void QelNotification::setType(Type type)
{
    if (m_type != type)
        m_type = type;
}

QString QelNotification::createdString() const
{
    // An invalid time becomes an empty string, so toJson writes "" and fromJson reads it back as
    // invalid again.
    return m_created.isValid() ? m_created.toString(TIME_FORMAT) : QString();
}

QString QelNotification::createdStringAM() const { return m_created.toString(TIME_FORMAT_AM); }

QVariant QelNotification::value(FieldId id) const
{
    // The ids 1 to 3 double as the history model's roles 1 to 3. Any other id returns a null
    // QVariant, which QelNotificationHistory::data takes as the cue to answer from its own roles.
    switch (id) {
    case Created:
        return createdString();
    case Message:
        return m_message;
    case TypeField:
        return int(m_type);
    default:
        return QVariant();
    }
}

void QelNotification::setValue(FieldId id, const QVariant &value)
{
    switch (id) {
    case Created:
        // Strings are parsed with TIME_FORMAT; any other variant goes through toDateTime.
        if (value.type() == QVariant::String)
            setCreated(value.toString());
        else
            setCreated(value.toDateTime());
        break;
    case Message:
        setMessage(value.toString());
        break;
    case TypeField:
        setType(Type(value.toInt()));
        break;
    default:
        break;
    }
}

QelNotification::FieldId QelNotification::fieldId(const char *name)
{
    // Lookup is exact and case-sensitive; a null or unknown name gives NoField, which value()
    // answers with a null QVariant and setValue ignores.
    static const QHash<QByteArray, FieldId> s_ids{{"created", Created}, {"message", Message}, {"type", TypeField}};
    return name ? s_ids.value(QByteArray(name), NoField) : NoField;
}

const QHash<int, QByteArray> &QelNotification::fields()
{
    // The same ids and names as fieldId's table; QelNotificationHistory::fields repeats them as
    // roles 1 to 3.
    static const QHash<int, QByteArray> s_fields{{Created, "created"}, {Message, "message"}, {TypeField, "type"}};
    return s_fields;
}

QJsonObject QelNotification::toJson() const
{
    return QJsonObject{{QStringLiteral("created"), createdString()},
                       {QStringLiteral("message"), m_message},
                       {QStringLiteral("type"), int(m_type)}};
}

QelNotification QelNotification::fromJson(const QJsonObject &object)
{
    using Reader = void (*)(QelNotification &, const QJsonValue &);
    // One reader per known key. Unknown keys, such as the "isTitle" and "date" that the history
    // adds, are ignored, and missing keys leave the defaults: an invalid time, an empty message
    // and type None.
    static const QHash<QString, Reader> s_readers{
        {QStringLiteral("created"), [](QelNotification &n, const QJsonValue &v) { n.setCreated(v.toString()); }},
        {QStringLiteral("message"), [](QelNotification &n, const QJsonValue &v) { n.setMessage(v.toString()); }},
        {QStringLiteral("type"), [](QelNotification &n, const QJsonValue &v) { n.setType(Type(v.toInt(0))); }},
    };
    // A default-constructed, parentless notification that the readers fill in and that is returned
    // by value.
    QelNotification result;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const Reader reader = s_readers.value(it.key(), nullptr);
        if (reader)
            reader(result, it.value());
    }
    return result;
}

// ---------------------------------------------------------------------------

QelNotificationHistory::QelNotificationHistory(QObject *parent)
    : QAbstractListModel(parent)
{
    // Single-shot with a fixed interval, so each _delayedSave pushes the write back by the full 2
    // s.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(SAVE_DELAY_MS);
    connect(&m_saveTimer, &QTimer::timeout, this, &QelNotificationHistory::writeNow);
    // Connected only when an application object already exists. The lambda writes only if a save
    // is still waiting, so quitting without changes writes nothing.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this]() {
            if (m_saveTimer.isActive())
                writeNow();
        });
    load();
}

QelNotificationHistory::~QelNotificationHistory()
{
    if (m_saveTimer.isActive())
        writeNow();
}

QelNotificationHistory *QelNotificationHistory::instance()
{
    // Created on the first call without a parent, and loaded from settings by the constructor. If
    // it is ever deleted, the destroyed handler clears the pointer and the next call builds and
    // loads a fresh one.
    static QelNotificationHistory *s_instance = nullptr;
    if (!s_instance) {
        s_instance = new QelNotificationHistory(nullptr);
        // a functor without a context object is always called directly
        QObject::connect(s_instance, &QObject::destroyed, [] { s_instance = nullptr; });
    }
    return s_instance;
}

const QHash<int, QByteArray> &QelNotificationHistory::fields()
{
    // Roles 1 to 3 are the notification's own fields; roles 4 to 7 are computed in data().
    static const QHash<int, QByteArray> s_fields{{1, "created"},   {2, "message"},    {3, "type"},       {4, "isTitle"},
                                                 {5, "titleDate"}, {6, "typeString"}, {7, "createdTime"}};
    return s_fields;
}

int QelNotificationHistory::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_items.size(); }

QVariant QelNotificationHistory::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return QVariant();
    const Item &item = m_items.at(index.row());
    // The role is tried as a notification field first, and any non-null answer is returned as is.
    const QVariant value = item.notification.value(QelNotification::FieldId(role));
    if (!value.isNull())
        return value;
    switch (role) {
    case 4:
        return item.isTitle;
    case 5:
        // Only title rows carry a date heading; notification rows give an empty string.
        if (!item.isTitle)
            return QString();
        // English month name and two-digit day, e.g. month 3 and day 5 give "March 05".
        if (item.date.month() >= 1 && item.date.month() <= 12)
            return monthNames().at(item.date.month() - 1) + QLatin1Char(' ') + item.date.toString(QStringLiteral("dd"));
        // Reached only when the month is outside 1 to 12.
        return item.date.toString(QStringLiteral("MMMM dd"));
    case 6:
        switch (item.notification.type()) {
        case QelNotification::Error:
            return tr("Error");
        case QelNotification::Notification:
            return tr("Notification");
        case QelNotification::Warning:
            return tr("Warning");
        default:
            return QString();
        }
    case 7:
        // The creation time in 12-hour form, e.g. "02:30 PM".
        return item.notification.createdStringAM();
    default:
        return value;
    }
}

void QelNotificationHistory::append(const QString &message, QelNotification::Type type)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    // Row 0 is the title row of the newest day, if any row exists.
    const QDate firstDate = m_items.isEmpty() ? QDate() : m_items.first().date;
    // Row 1 is the newest notification under that title. The same message again today within the
    // same hour and minute is dropped: "Saved" at 14:05:10 and again at 14:05:50 keeps one row,
    // while a repeat at 14:06:01 is added.
    if (m_items.size() > 1) {
        const QelNotification &last = m_items.at(1).notification;
        const QTime lastTime = last.created().time();
        if (last.message() == message && last.created().date() == today && lastTime.hour() == now.time().hour() &&
            lastTime.minute() == now.time().minute())
            return;
    }
    // A title for today is inserted at row 0 when the list is empty or its first row belongs to
    // another day.
    if (firstDate.isNull() || !firstDate.isValid() || firstDate != today) {
        beginInsertRows(QModelIndex(), 0, 0);
        m_items.insert(0, Item{true, today, QelNotification()});
        endInsertRows();
    }
    // The notification goes directly below today's title, which keeps each day's group newest
    // first.
    beginInsertRows(QModelIndex(), 1, 1);
    m_items.insert(1, Item{false, QDate(), QelNotification(now, message, type)});
    endInsertRows();
    _delayedSave();
}

QDate QelNotificationHistory::limitDate() { return QDate::currentDate().addDays(-DAYS_KEPT); }

void QelNotificationHistory::load()
{
    beginResetModel();
    m_items.clear();
    QByteArray bytes;
    // Stored bytes that do not parse as a JSON array give an empty array, which leaves the history
    // empty.
    QelDataLocal::instance()->loadFromSettings(NOTIFICATION_HISTORY, bytes);
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    const QDate limit = limitDate();
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        Item item{object.value(QStringLiteral("isTitle")).toBool(false),
                  QDate::fromString(object.value(QStringLiteral("date")).toString(), DATE_FORMAT),
                  QelNotification::fromJson(object)};
        // Title rows are aged by their own date and notifications by their creation date, using
        // the same rule as _removeOutdated.
        const QDate day = item.isTitle ? item.date : item.notification.created().date();
        if (day < limit)
            continue;
        m_items.append(std::move(item));
    }
    endResetModel();
}

void QelNotificationHistory::save()
{
    // Pruning is applied to the model at once, but the write happens only when the timer fires.
    _removeOutdated(true);
    _delayedSave();
}

void QelNotificationHistory::_removeOutdated(bool withReset)
{
    // With withReset false the rows are removed without any model notification.
    if (withReset)
        beginResetModel();
    const QDate limit = limitDate();
    // Walking from the end keeps the indexes not yet visited valid as rows are removed.
    for (int i = m_items.size() - 1; i >= 0; --i) {
        const Item &item = m_items.at(i);
        const QDate day = item.isTitle ? item.date : item.notification.created().date();
        if (day < limit)
            m_items.remove(i);
    }
    if (withReset)
        endResetModel();
}

void QelNotificationHistory::clear()
{
    beginResetModel();
    m_items.clear();
    endResetModel();
    _delayedSave();
}

void QelNotificationHistory::_delayedSave() { m_saveTimer.start(); }

void QelNotificationHistory::writeNow()
{
    // Stopping the timer keeps a write forced by quit or by the destructor from being repeated on
    // timeout.
    m_saveTimer.stop();
    QJsonArray array;
    for (const Item &item : qAsConst(m_items)) {
        QJsonObject object = item.notification.toJson();
        object.insert(QStringLiteral("isTitle"), item.isTitle);
        // Title rows store their date in DATE_FORMAT and notification rows an empty string, which
        // load parses back into an invalid date.
        object.insert(QStringLiteral("date"), item.date.isNull() ? QString() : item.date.toString(DATE_FORMAT));
        array.append(object);
    }
    // The whole list is written each time, as compact JSON under one settings key.
    QelDataLocal::instance()->saveToSettings(NOTIFICATION_HISTORY, QJsonDocument(array).toJson(QJsonDocument::Compact));
}
