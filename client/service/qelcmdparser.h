#ifndef QELCMDPARSER_H
#define QELCMDPARSER_H

#include <QByteArray>
#include <QObject>

class QTcpSocket;

// Cuts the byte stream of the service link into messages. Every message ends in
// "}\n\n"; cmdReady carries it without the last newline. A partial message waits in a
// buffer that is dropped once it grows beyond c_maxBufferSize without a terminator.
class QelCmdParser : public QObject
{
    Q_OBJECT
public:
    static constexpr int c_maxBufferSize = 10000;

    QelCmdParser(QTcpSocket *a_socket, QObject *a_parent = nullptr);

    // Feeds bytes as if read from the socket (the socket path calls this too).
    void feed(const QByteArray &a_chunk);
    int bufferedSize() const { return m_buffer.size(); }

signals:
    void cmdReady(QByteArray ba);

public slots:
    void onCtlReadReady();
    // A fragment of an earlier link would spoil the first message of the next one.
    void clearBuffer();

private:
    QTcpSocket *m_socket;
    QByteArray m_buffer;
};

#endif // QELCMDPARSER_H
