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
    if (m_socket)
        feed(m_socket->readAll());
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
    // Start two bytes back, so a terminator split between two reads is still found.
    int from = qMax(m_consumed, m_buffer.size() - (s_terminator.size() - 1));
    m_buffer.append(a_chunk);
    int pos;
    while ((pos = m_buffer.indexOf(s_terminator, from)) >= 0) {
        const QByteArray message = m_buffer.mid(m_consumed, pos + 2 - m_consumed);
        m_consumed = pos + s_terminator.size();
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
