#include "qelcmdparser.h"

#include <QDebug>
#include <QTcpSocket>

#include "qeljsonparams.h"

static const QByteArray s_terminator("}\n\n");

QelCmdParser::QelCmdParser(QTcpSocket *a_socket, QObject *a_parent)
    : QObject(a_parent),
      m_socket(a_socket)
{
    qDebug() << "QelCmdParser initialized with socket" << a_socket;
    if (m_socket) {
        connect(m_socket, &QTcpSocket::readyRead, this, &QelCmdParser::onCtlReadReady);
        connect(m_socket, &QTcpSocket::connected, this, &QelCmdParser::clearBuffer);
        connect(m_socket, &QTcpSocket::disconnected, this, &QelCmdParser::clearBuffer);
    }
}

void QelCmdParser::onCtlReadReady()
{
    if (!m_socket)
        return;
    // Read straight behind what is buffered, rather than into a chunk that is then appended.
    const int kept = m_buffer.size();
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0 || available > c_maxBufferSize + qint64(1) - kept) {
        feed(m_socket->readAll());
        return;
    }
    m_buffer.resize(kept + static_cast<int>(available));
    const qint64 read = m_socket->read(m_buffer.data() + kept, available);
    m_buffer.resize(kept + static_cast<int>(qMax<qint64>(read, 0)));
    if (m_buffer.size() > kept)
        scan(kept);
}

void QelCmdParser::clearBuffer()
{
    m_buffer.clear();
    m_consumed = 0;
}

void QelCmdParser::feed(const QByteArray &a_chunk)
{
    if (a_chunk.isEmpty())
        return;
    const int kept = m_buffer.size();
    m_buffer.append(a_chunk);
    scan(kept);
}

void QelCmdParser::scan(int a_newFrom)
{
    // Start two bytes back, so a terminator split between two reads is still found.
    int from = qMax(m_consumed, a_newFrom - (s_terminator.size() - 1));
    int pos;
    while ((pos = m_buffer.indexOf(s_terminator, from)) >= 0) {
        QByteArray message;
        if (m_consumed == 0 && pos + s_terminator.size() == m_buffer.size()) {
            // The message is the whole buffer (a large reply usually is): hand the buffer
            // itself over instead of a copy of it.
            message = std::move(m_buffer);
            message.truncate(pos + 2);
            m_buffer = QByteArray();
        } else {
            message = m_buffer.mid(m_consumed, pos + 2 - m_consumed);
            m_consumed = pos + s_terminator.size();
        }
        // A receiver may clear the buffer (the link dropped): go on from what is left.
        emit cmdReady(message);
        from = m_consumed;
    }
    m_buffer.remove(0, m_consumed);
    m_consumed = 0;
    if (m_buffer.size() > c_maxBufferSize) {
        qWarning() << "Buffer is full. All data is dropped. Buffer content: "
                   << QelJsonParams::maskSecrets(m_buffer.left(c_maxDroppedLogSize));
        clearBuffer();
    }
}
