// A scripted HTTP server for the remote-client tests: a QTcpServer on 127.0.0.1 (port 0)
// living on the test's main thread, so it only runs while the test spins the Qt loop. It
// gathers each request (headers and a Content-Length body), records it and hands it to the
// handler with the socket, which answers, waits or closes as the test scripts.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

struct LoopbackRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

class LoopbackHttp
{
public:
    using Handler = std::function<void(const LoopbackRequest &, QTcpSocket *)>;

    explicit LoopbackHttp(Handler handler)
        : m_handler(std::move(handler))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { onData(socket); });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    const QList<LoopbackRequest> &requests() const { return m_requests; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    static QByteArray response(int status, const QByteArray &body)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body;
    }
    // Answers and closes once the bytes are out.
    static void answer(QTcpSocket *socket, int status, const QByteArray &body)
    {
        socket->write(response(status, body));
        socket->disconnectFromHost();
    }

private:
    void onData(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        LoopbackRequest request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length", "0").toInt();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        m_requests.append(request);
        if (m_handler)
            m_handler(request, socket);
    }

    QTcpServer m_server;
    Handler m_handler;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<LoopbackRequest> m_requests;
};
