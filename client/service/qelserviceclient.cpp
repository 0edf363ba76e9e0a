/*
 * Control link to the local service over TCP on localhost. connectToService dials m_port. Once
 * connected, the listener on that port is looked up in /proc/net/tcp and /proc/net/tcp6 and must
 * belong to root or the effective user before the link is announced. Errors that leave the socket
 * unconnected start a repeating timer that redials every period until a connection is accepted.
 * Incoming bytes pass through QelCmdParser to procCmdController. Outgoing commands are written as
 * UTF-8 lines only while m_linkAnnounced is set.
 */
#include "qelserviceclient.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <cstring>
#include <unistd.h>

#include "qelcmdparser.h"
#include "qeljsonparams.h"

// The socket and timer have no parent and are deleted by the destructor; the parser is parented to
// this, but the destructor deletes it explicitly first.
QelServiceClient::QelServiceClient(const QString &a_serviceName, QObject *a_parent)
    : QObject(a_parent),
      m_ctlSocket(new QTcpSocket()),
      m_parser(new QelCmdParser(m_ctlSocket, this)),
      m_reconnectTimer(new QTimer()),
      m_serviceName(a_serviceName)
{
    // Repeating, so dialing goes on until onCtlSocketConnected stops the timer.
    m_reconnectTimer->setInterval(c_reconnectPeriodMs);
    m_reconnectTimer->setSingleShot(false);

    connect(m_parser, &QelCmdParser::cmdReady, this, &QelServiceClient::procCmdController);
    connect(m_ctlSocket, &QAbstractSocket::errorOccurred, this, &QelServiceClient::onCtlSocketError);
    connect(m_ctlSocket, &QAbstractSocket::connected, this, &QelServiceClient::onCtlSocketConnected);
    connect(m_ctlSocket, &QAbstractSocket::disconnected, this, &QelServiceClient::onCtlSocketDisconnected);
    connect(m_reconnectTimer, &QTimer::timeout, this, &QelServiceClient::connectToService);
}

QelServiceClient::~QelServiceClient()
{
    // The socket's own signals must not reach a half-destroyed client.
    m_ctlSocket->disconnect(this);
    // abort closes at once and discards unwritten data before the objects are deleted; the parser
    // goes before the socket it reads from.
    m_ctlSocket->abort();
    delete m_reconnectTimer;
    delete m_parser;
    delete m_ctlSocket;
}

bool QelServiceClient::isReconnecting() const { return m_reconnectTimer->isActive(); }

void QelServiceClient::init()
{
    qDebug() << "[QelServiceClient::init]";
    QelServiceNativeLinux::init();
    // serviceInitialized is emitted only after QelServiceNativeLinux::init() has returned.
    emit serviceInitialized();
}

void QelServiceClient::connectToService()
{
    // Drops any earlier or pending connection so that connectToHost always starts from the
    // unconnected state.
    m_ctlSocket->abort();
    qDebug() << "Connecting to localhost: " << m_port;
    m_ctlSocket->connectToHost(QHostAddress::LocalHost, m_port, QIODevice::ReadWrite);
}

void QelServiceClient::startReconnectingToService()
{
    // Calling this again while the timer runs does nothing, so repeated errors do not restart the
    // period.
    if (m_reconnectTimer->isActive())
        return;
    qInfo() << "Start trying to reconnect to service";
    m_reconnectTimer->start();
}

void QelServiceClient::onCtlSocketConnected()
{
    // The check comes before the link is announced, so a port held by another user yields no
    // ctlConnected, and sendCmd refuses to write to it.
    if (!isTrustedListener(m_port, static_cast<uint>(::geteuid()))) {
        qCritical() << "The service port" << m_port << "is held by a process of another user; nothing is sent to it";
        m_ctlSocket->abort();
        startReconnectingToService();
        return;
    }
    m_linkAnnounced = true;
    emit ctlConnected();
    if (m_reconnectTimer->isActive()) {
        qInfo() << "Connect timer stopped";
        m_reconnectTimer->stop();
    }
}

void QelServiceClient::onCtlSocketDisconnected()
{
    // A link refused by the owner check was never announced, so its end is not news.
    if (!m_linkAnnounced)
        return;
    m_linkAnnounced = false;
    emit ctlDisconnected();
}

void QelServiceClient::onCtlSocketError(QAbstractSocket::SocketError)
{
    qDebug() << "onCtlSocketError() sockCtl->errorString() == " << m_ctlSocket->errorString();
    emit ctlError(m_ctlSocket->errorString());
    // Only errors that leave the socket unconnected start redialing; an error on a live connection
    // is just reported.
    if (m_ctlSocket->state() == QAbstractSocket::ConnectedState)
        return;
    startReconnectingToService();
}

void QelServiceClient::sendCmd(QString a_cmd)
{
    qDebug() << "[QelServiceClient] sock ctl send command: " << QelJsonParams::maskSecrets(a_cmd)
             << " socket state: " << m_ctlSocket->state();
    // Commands are newline-delimited. Nothing is sent before the owner check has passed or after
    // the link ended.
    if (!m_linkAnnounced || !m_ctlSocket->isWritable()) {
        qCritical() << "Can't send command. Socket is not writable";
        return;
    }
    m_ctlSocket->write((a_cmd + QLatin1Char('\n')).toUtf8());
}

long QelServiceClient::listenerUid(const QByteArray &a_table, quint16 a_port, bool a_v6)
{
    // Addresses on which a listener takes a connection made to 127.0.0.1, as the kernel
    // prints them: each 32-bit word of the network-order address in host order.
    auto wordsOf = [](const unsigned char *bytes, int count) {
        QByteArray text;
        for (int i = 0; i < count; i += 4) {
            uint32_t word;
            std::memcpy(&word, bytes + i, 4);
            text += QByteArray::number(word, 16).rightJustified(8, '0').toUpper();
        }
        return text;
    };
    QList<QByteArray> accepted;
    if (a_v6) {
        const unsigned char any6[16] = {};
        const unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
        accepted << wordsOf(any6, 16) << wordsOf(mapped, 16);
    } else {
        const unsigned char any4[4] = {};
        const unsigned char loopback[4] = {127, 0, 0, 1};
        accepted << wordsOf(any4, 4) << wordsOf(loopback, 4);
    }
    const QByteArray portText = QByteArray::number(a_port, 16).rightJustified(4, '0').toUpper();

    const QList<QByteArray> lines = a_table.split('\n');
    for (int i = 1; i < lines.size(); ++i) { // the first line names the columns
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid ...
        if (fields.size() < 8 || fields.at(3) != "0A")
            continue;
        const QList<QByteArray> local = fields.at(1).split(':');
        // Listeners bound to other addresses are skipped, since they would not take a connection
        // made to 127.0.0.1.
        if (local.size() != 2 || local.at(1).toUpper() != portText || !accepted.contains(local.at(0).toUpper()))
            continue;
        bool ok = false;
        const long uid = fields.at(7).toLong(&ok);
        // The first matching listener wins; -1 when none matches or its uid does not parse.
        if (ok)
            return uid;
    }
    return -1;
}

bool QelServiceClient::isTrustedListener(quint16 a_port, uint a_ownUid)
{
    bool found = false;
    // An unreadable table is skipped. A matching listener in either table owned by neither root
    // (uid 0) nor a_ownUid rejects the port at once. With no matching listener found in either
    // table, the result is false as well.
    for (bool v6 : {false, true}) {
        QFile table(v6 ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            continue;
        const long uid = listenerUid(table.readAll(), a_port, v6);
        if (uid < 0)
            continue;
        if (uid != 0 && uid != static_cast<long>(a_ownUid))
            return false;
        found = true;
    }
    return found;
}
