// Collects the Qt messages written while it lives, so a test can check the log texts
// of the no-CDB classes. One capture at a time.
#ifndef NODE_LOG_CAPTURE_H
#define NODE_LOG_CAPTURE_H

#include <QStringList>
#include <QtGlobal>

class NodeLogCapture
{
public:
    NodeLogCapture()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&NodeLogCapture::collect);
    }
    ~NodeLogCapture() { qInstallMessageHandler(s_previous); }

    NodeLogCapture(const NodeLogCapture &) = delete;
    NodeLogCapture &operator=(const NodeLogCapture &) = delete;

    const QStringList &lines() const { return s_lines; }

private:
    static void collect(QtMsgType, const QMessageLogContext &, const QString &a_text) { s_lines << a_text; }

    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

#endif // NODE_LOG_CAPTURE_H
