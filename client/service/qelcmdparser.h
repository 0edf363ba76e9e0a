#ifndef QELCMDPARSER_H
#define QELCMDPARSER_H

#include <QByteArray>
#include <QObject>

class QTcpSocket;

// Cuts the byte stream of the service link into messages. Every message ends in
// "}\n\n"; cmdReady carries it without the last newline. A partial message waits in a
// buffer that is dropped once it grows beyond c_maxBufferSize without a terminator:
// the cap stops a flooding peer, and is far above any real reply (a list of 100 000
// servers). Messages are taken from the buffer by an offset; the consumed front is
// removed once per read, so many messages in one read cost no repeated moves.
class QelCmdParser : public QObject
{
    Q_OBJECT
public:
    static constexpr int c_maxBufferSize = 64 * 1024 * 1024;
    // How much of a dropped buffer the warning shows.
    static constexpr int c_maxDroppedLogSize = 4096;

    QelCmdParser(QTcpSocket *a_socket, QObject *a_parent = nullptr);

    // Feeds bytes as if read from the socket (the socket path calls this too).
    void feed(const QByteArray &a_chunk);
    int bufferedSize() const { return m_buffer.size() - m_consumed; }

signals:
    void cmdReady(QByteArray ba);

public slots:
    void onCtlReadReady();
    // A fragment of an earlier link would spoil the first message of the next one.
    void clearBuffer();

private:
    // Hands out every whole message; a_newFrom is where the bytes of the last read begin.
    void scan(int a_newFrom);

    QTcpSocket *m_socket;
    QByteArray m_buffer;
    // Bytes at the front of m_buffer already handed out as messages.
    int m_consumed = 0;
};

#endif // QELCMDPARSER_H
