// Test helper: records the Qt messages (type and text) written while it lives, then puts
// back the message handler it replaced. One capture at a time; messages from other
// threads are recorded too, so the queries below take the same lock as the recorder.
// Read lines and types directly only once no other thread can still log.
#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

class QtLogCapture
{
public:
    QtLogCapture()
    {
        {
            QMutexLocker lock(&s_mutex);
            s_current = this;
        }
        m_previous = qInstallMessageHandler(&QtLogCapture::handler);
    }
    ~QtLogCapture()
    {
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&s_mutex);
        s_current = nullptr;
    }
    QtLogCapture(const QtLogCapture &) = delete;
    QtLogCapture &operator=(const QtLogCapture &) = delete;

    // Whether a message of this type contains part.
    bool has(QtMsgType a_type, const QString &a_part) const
    {
        QMutexLocker lock(&s_mutex);
        for (int i = 0; i < lines.size(); ++i)
            if (types.at(i) == a_type && lines.at(i).contains(a_part))
                return true;
        return false;
    }
    // Whether any message contains part, and how many do.
    bool any(const QString &a_part) const { return count(a_part) > 0; }
    int count(const QString &a_part) const
    {
        QMutexLocker lock(&s_mutex);
        return lines.filter(a_part).size();
    }
    QString all(const QString &a_separator = QStringLiteral(" | ")) const
    {
        QMutexLocker lock(&s_mutex);
        return lines.join(a_separator);
    }
    void clear()
    {
        QMutexLocker lock(&s_mutex);
        lines.clear();
        types.clear();
    }

    // The recorded messages in order; types[i] is the type of lines[i].
    QStringList lines;
    QList<QtMsgType> types;

private:
    static void handler(QtMsgType a_type, const QMessageLogContext &, const QString &a_msg)
    {
        QMutexLocker lock(&s_mutex);
        if (s_current) {
            s_current->types << a_type;
            s_current->lines << a_msg;
        }
    }

    static inline QMutex s_mutex;
    static inline QtLogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};
