/*
 * Stores one menu entry and maps its five named fields onto get and set. A process-wide registry
 * keyed by function address turns a callback integer back into a callable. The registry starts
 * with noCallback, registerCallback adds to it, and knownCallback is its only lookup, so the
 * integer from get can round-trip through set or through the menu's exec.
 */
#include "qelqmlmodelsettingsitem.h"

#include <QHash>

namespace {
// The function's address as an integer; it serves both as the registry key and as the value that
// get exposes.
quint64 addressOf(QelQmlModelSettingsItem::Callback callback) { return reinterpret_cast<quintptr>(callback); }

QHash<quint64, QelQmlModelSettingsItem::Callback> &knownCallbacks()
{
    // A function-local static created on first use with noCallback already in it, so a lookup of
    // the default callback always succeeds.
    static QHash<quint64, QelQmlModelSettingsItem::Callback> s_callbacks{
        {addressOf(&QelQmlModelSettingsItem::noCallback), &QelQmlModelSettingsItem::noCallback}};
    return s_callbacks;
}
} // namespace

QelQmlModelSettingsItem::QelQmlModelSettingsItem()
    : QObject(nullptr)
{
}

// A null callback is replaced by noCallback, so m_callback is never null after construction.
QelQmlModelSettingsItem::QelQmlModelSettingsItem(QelQmlModelSettings::StyleId sid, QString textMain, QString textSub,
                                                 QString icon, QString key, Callback callback)
    : QObject(nullptr),
      m_sid(sid),
      m_textMain(std::move(textMain)),
      m_textSub(std::move(textSub)),
      m_icon(std::move(icon)),
      m_key(std::move(key)),
      m_callback(callback ? callback : &noCallback)
{
}

// QObject cannot be copied, so the base gets only the source's parent, and operator= then takes
// each field by hand.
QelQmlModelSettingsItem::QelQmlModelSettingsItem(const QelQmlModelSettingsItem &other)
    : QObject(other.parent())
{
    *this = other;
}

QelQmlModelSettingsItem::QelQmlModelSettingsItem(QelQmlModelSettingsItem &&other) noexcept
    : QObject(other.parent())
{
    *this = std::move(other);
}

QelQmlModelSettingsItem &QelQmlModelSettingsItem::operator=(const QelQmlModelSettingsItem &other)
{
    if (this != &other) {
        m_sid = other.m_sid;
        m_textMain = other.m_textMain;
        m_textSub = other.m_textSub;
        m_icon = other.m_icon;
        m_key = other.m_key;
        m_callback = other.m_callback;
        // Also adopts the source's parent, so copies and moves end up under the same parent as
        // their source.
        setParent(other.parent());
    }
    return *this;
}

QelQmlModelSettingsItem &QelQmlModelSettingsItem::operator=(QelQmlModelSettingsItem &&other) noexcept
{
    if (this != &other) {
        m_sid = other.m_sid;
        m_textMain = std::move(other.m_textMain);
        m_textSub = std::move(other.m_textSub);
        m_icon = std::move(other.m_icon);
        m_key = std::move(other.m_key);
        m_callback = other.m_callback;
        setParent(other.parent());
    }
    return *this;
}

const QMap<QString, QelQmlModelSettingsItem::FieldId> &QelQmlModelSettingsItem::fieldIdMap()
{
    // The FieldId values 0 to 4 double as the menu model's roles and columns, and the string keys
    // are the role names.
    static const QMap<QString, FieldId> s_fieldIdMap{{QStringLiteral("sid"), FieldId::sid},
                                                     {QStringLiteral("textMain"), FieldId::textMain},
                                                     {QStringLiteral("textSub"), FieldId::textSub},
                                                     {QStringLiteral("icon"), FieldId::icon},
                                                     {QStringLiteral("callback"), FieldId::callback}};
    return s_fieldIdMap;
}

QVariant QelQmlModelSettingsItem::get(QString a_name) const
{
    const auto field = fieldIdMap().constFind(a_name);
    if (field == fieldIdMap().constEnd())
        return QVariant();
    switch (*field) {
    case FieldId::sid:
        return m_sid;
    case FieldId::textMain:
        return m_textMain;
    case FieldId::textSub:
        return m_textSub;
    case FieldId::icon:
        return m_icon;
    case FieldId::callback:
        // The callback is handed out as its registry address, so a front end sees a number; exec
        // or set turns it back only through the registry.
        return static_cast<qint64>(addressOf(m_callback));
    }
    // Reached only if the map held a FieldId that the switch does not cover.
    return QVariant();
}

void QelQmlModelSettingsItem::set(QString a_name, QVariant a_value)
{
    const auto field = fieldIdMap().constFind(a_name);
    // An unknown name changes nothing.
    if (field == fieldIdMap().constEnd())
        return;
    switch (*field) {
    case FieldId::sid:
        // Any int is stored; it is not checked against StyleId.
        m_sid = a_value.toInt();
        break;
    case FieldId::textMain:
        m_textMain = a_value.toString();
        break;
    case FieldId::textSub:
        m_textSub = a_value.toString();
        break;
    case FieldId::icon:
        m_icon = a_value.toString();
        break;
    case FieldId::callback:
        // An address that is not registered is refused and the old callback stays. For example, 0
        // never matches, because registerCallback rejects null.
        if (Callback callback = knownCallback(a_value.toULongLong()))
            m_callback = callback;
        break;
    }
}

void QelQmlModelSettingsItem::noCallback(QObject *) {}

void QelQmlModelSettingsItem::registerCallback(Callback callback)
{
    // Null is ignored; registering the same function twice just overwrites its identical entry.
    if (callback)
        knownCallbacks().insert(addressOf(callback), callback);
}

QelQmlModelSettingsItem::Callback QelQmlModelSettingsItem::knownCallback(quint64 address)
{
    // Returns nullptr for any address that was never registered.
    return knownCallbacks().value(address, nullptr);
}
