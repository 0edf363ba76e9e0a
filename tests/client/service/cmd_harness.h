// Test harness for the service command objects: feeds them bodies as the dispatcher
// would, and records what they send, the signals they emit (in order, with their
// arguments as text) and the log lines they write.
#ifndef CMD_HARNESS_H
#define CMD_HARNESS_H

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <string>

#include "qelcmdabstract.h"
#include "qt_log_capture.h"

namespace cmdtest {

inline QJsonObject json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in a test table: %s", text);
    return doc.object();
}

// Hands a body to the command as the dispatcher does with a message's "result".
inline void reply(QelCmdAbstract &a_cmd, const char *a_body)
{
    const QJsonObject body = json(a_body);
    a_cmd.handle(&body);
}

inline QJsonObject errorBody(int a_code, const QString &a_message)
{
    return QJsonObject{{QStringLiteral("error"),
                        QJsonObject{{QStringLiteral("code"), a_code}, {QStringLiteral("message"), a_message}}}};
}

inline void replyError(QelCmdAbstract &a_cmd, int a_code, const QString &a_message)
{
    const QJsonObject body = errorBody(a_code, a_message);
    a_cmd.handle(&body);
}

// Everything a command sends, raw and parsed.
class Sent
{
public:
    explicit Sent(QelCmdAbstract *a_cmd)
    {
        QObject::connect(a_cmd, &QelCmdAbstract::send, &m_context, [this](const QByteArray &a_raw) {
            raw << a_raw;
            messages << QJsonDocument::fromJson(a_raw).object();
        });
    }

    QList<QByteArray> raw;
    QList<QJsonObject> messages;

private:
    QObject m_context;
};

inline QString text(const QString &a) { return a; }
inline QString text(const QDateTime &a) { return a.isValid() ? a.toString(Qt::ISODate) : QStringLiteral("invalid"); }
template <class T>
QString text(const T &a)
{
    return QVariant::fromValue(a).toString();
}

// Signals in the order they came, each as name or name(arg, arg).
class Events
{
public:
    template <class Obj, class... Args>
    void track(Obj *a_obj, void (Obj::*a_signal)(Args...), const QString &a_name)
    {
        QObject::connect(a_obj, a_signal, &m_context, [this, a_name](Args... a_args) {
            const QStringList parts{text(a_args)...};
            log << (parts.isEmpty() ? a_name : a_name + '(' + parts.join(QStringLiteral(", ")) + ')');
        });
    }

    QStringList take()
    {
        QStringList out = log;
        log.clear();
        return out;
    }

    QStringList log;

private:
    QObject m_context;
};

// Qt log lines written while it lives.
using Logs = QtLogCapture;

constexpr int kAnyLevel = -1;

// One table row on a fresh command: hands it the body, then checks the signals it
// emitted and, when a_log is set, that a line holding a_log was logged (at a_level,
// unless that is kAnyLevel). a_track connects the signals to record.
template <class Cmd, class Track>
void expectReply(const QJsonObject &a_body, Track a_track, const QStringList &a_events, const char *a_log, int a_level,
                 const std::string &a_what)
{
    Cmd cmd;
    Events events;
    a_track(events, &cmd);
    Logs logs;
    cmd.handle(&a_body);
    EXPECT_EQ(events.log, a_events) << a_what;
    if (a_log) {
        const bool logged = a_level == kAnyLevel ? logs.any(a_log) : logs.has(QtMsgType(a_level), a_log);
        EXPECT_TRUE(logged) << a_what << ": no log line with \"" << a_log << "\" in " << logs.all().toStdString();
    }
}

} // namespace cmdtest

#endif // CMD_HARNESS_H
