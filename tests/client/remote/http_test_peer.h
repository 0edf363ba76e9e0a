// A loopback HTTP/1.1 peer for the tests: answers each path with a fixed response and
// records the request lines it saw. A held path sends its head and the first part of
// its body, then waits for release() before it sends the rest.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

class HttpTestPeer : public QObject
{
public:
    static QByteArray response(int status, const QByteArray &body, const QByteArray &extraHeaders = QByteArray())
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

    bool listen(quint16 port = 0)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &HttpTestPeer::accept);
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }

    void route(const QByteArray &path, const QByteArray &rawResponse) { m_routes[path] = rawResponse; }
    // The path answers with `head` and `first`; release() sends `rest` and closes.
    void hold(const QByteArray &path, const QByteArray &head, const QByteArray &first, const QByteArray &rest)
    {
        m_held = path;
        m_routes[path] = head + first;
        m_rest = rest;
    }
    void release()
    {
        if (m_heldSocket) {
            m_heldSocket->write(m_rest);
            m_heldSocket->disconnectFromHost();
        }
    }

    QStringList requests;

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { serve(socket); });
        }
    }
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
        requests << QString::fromLatin1(line);
        const QByteArray path = line.split(' ').value(1);
        socket->write(m_routes.value(path, response(404, "no such path")));
        if (path == m_held)
            m_heldSocket = socket;
        else
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QByteArray, QByteArray> m_routes;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QByteArray m_held;
    QByteArray m_rest;
    QPointer<QTcpSocket> m_heldSocket;
};
