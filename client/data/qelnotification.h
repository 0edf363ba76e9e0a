#ifndef QELNOTIFICATION_H
#define QELNOTIFICATION_H

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QVector>

/*
 * One notification shown to the user. A QObject that is nevertheless passed around
 * as a value: copies and moves carry the three fields only and have no parent.
 */
class QelNotification : public QObject
{
    Q_OBJECT

public:
    enum Type : int { None = 0, Error = 1, Notification = 2, Warning = 3 };
    enum FieldId : int { NoField = 0, Created = 1, Message = 2, TypeField = 3 };

    explicit QelNotification(QObject *parent = nullptr);
    QelNotification(const QDateTime &created, const QString &message, Type type);
    QelNotification(const QelNotification &other);
    QelNotification(QelNotification &&other) noexcept;
    QelNotification &operator=(const QelNotification &other);
    QelNotification &operator=(QelNotification &&other) noexcept;

    const QDateTime &created() const { return m_created; }
    const QString &message() const { return m_message; }
    Type type() const { return m_type; }
    void setCreated(const QDateTime &created);
    void setCreated(const QString &created);
    void setMessage(const QString &message);
    void setType(Type type);

    QString createdString() const;
    QString createdStringAM() const;

    QVariant value(FieldId id) const;
    void setValue(FieldId id, const QVariant &value);
    static FieldId fieldId(const char *name);
    QVariant value(const char *name) const { return value(fieldId(name)); }
    void setValue(const char *name, const QVariant &value) { setValue(fieldId(name), value); }
    static const QHash<int, QByteArray> &fields();

    QJsonObject toJson() const;
    static QelNotification fromJson(const QJsonObject &object);

private:
    QDateTime m_created;
    QString m_message;
    Type m_type = None;
};

/*
 * The notifications of the last days, newest first, grouped by day under a title row,
 * kept encrypted in the settings store. Changes are saved 2 s after the last one; a
 * save still pending is written when the history ends or the application quits.
 */
class QelNotificationHistory : public QAbstractListModel
{
    Q_OBJECT

public:
    struct Item {
        bool isTitle = false;
        QDate date;
        QelNotification notification;
    };

    explicit QelNotificationHistory(QObject *parent = nullptr);
    ~QelNotificationHistory() override;

    static QelNotificationHistory *instance();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return fields(); }
    static const QHash<int, QByteArray> &fields();

    void append(const QString &message, QelNotification::Type type);
    void load();
    void save();
    void removeOutdated() { _removeOutdated(true); }
    void _removeOutdated(bool withReset);
    void clear();
    void _delayedSave();

private:
    void writeNow();
    static QDate limitDate();

    QVector<Item> m_items;
    QTimer m_saveTimer;
};

#endif // QELNOTIFICATION_H
