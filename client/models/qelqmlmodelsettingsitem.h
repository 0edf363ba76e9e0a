#ifndef QELQMLMODELSETTINGSITEM_H
#define QELQMLMODELSETTINGSITEM_H

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include "qelqmlmodelsettings.h"

// One entry of the settings menu, held by value: copying or moving takes over the six fields
// and gives the result the parent of the source.
//
// The callback is shown to a front end as the 64-bit integer of its address, but only a function
// registered with registerCallback is ever taken back from such an integer and called: `set`
// refuses any other value, and the menu runs a callback only through knownCallback.
class QelQmlModelSettingsItem : public QObject
{
    Q_OBJECT

public:
    using Callback = void (*)(QObject *);
    // The fields reachable by name, which are also the menu model's roles and columns.
    enum class FieldId { sid = 0, textMain = 1, textSub = 2, icon = 3, callback = 4 };

    QelQmlModelSettingsItem();
    QelQmlModelSettingsItem(QelQmlModelSettings::StyleId sid, QString textMain, QString textSub, QString icon,
                            QString key, Callback callback);
    QelQmlModelSettingsItem(const QelQmlModelSettingsItem &other);
    QelQmlModelSettingsItem(QelQmlModelSettingsItem &&other) noexcept;
    QelQmlModelSettingsItem &operator=(const QelQmlModelSettingsItem &other);
    QelQmlModelSettingsItem &operator=(QelQmlModelSettingsItem &&other) noexcept;

    Q_INVOKABLE QVariant get(QString a_name) const;
    Q_INVOKABLE void set(QString a_name, QVariant a_value);
    QString key() const { return m_key; }

    static const QMap<QString, FieldId> &fieldIdMap();
    // The callback of an item that does nothing; always registered.
    static void noCallback(QObject *);
    static void registerCallback(Callback callback);
    // The registered callback at this address; none for any other value.
    static Callback knownCallback(quint64 address);

private:
    int m_sid = 0;
    QString m_textMain;
    QString m_textSub;
    QString m_icon;
    QString m_key;
    Callback m_callback = &noCallback;
};

#endif // QELQMLMODELSETTINGSITEM_H
