#ifndef QELSERVICECLIENT_H
#define QELSERVICECLIENT_H

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>

#include "qelservicenativelinux.h"

class QTcpSocket;
class QTimer;
class QelCmdParser;

// TCP link to the VPN service on the loopback port. While the service is away it
// retries every second. Before a new link is announced (ctlConnected) the listener's
// owner is checked: the link carries the stored login and password, and the port is
// unprivileged, so only a listener of root or of our own user is trusted.
class QelServiceClient : public QObject, public QelServiceNativeLinux
{
    Q_OBJECT
public:
    static constexpr quint16 c_servicePort = 22143;
    static constexpr int c_reconnectPeriodMs = 1000;

    QelServiceClient(const QString &a_serviceName, QObject *a_parent = nullptr);
    ~QelServiceClient() override;

    QString serviceName() const { return m_serviceName; }
    bool isReconnecting() const;
    // Tests only: the service port is c_servicePort everywhere else.
    void setServicePort(quint16 a_port) { m_port = a_port; }
    quint16 servicePort() const { return m_port; }

    // Owner uid of the socket that listens for connections to 127.0.0.1:a_port in a
    // /proc/net/tcp (a_v6 false) or /proc/net/tcp6 (a_v6 true) table; -1 when none.
    static long listenerUid(const QByteArray &a_table, quint16 a_port, bool a_v6);
    // True when the listener of 127.0.0.1:a_port belongs to root or to a_ownUid.
    static bool isTrustedListener(quint16 a_port, uint a_ownUid);

signals:
    void ctlConnected();
    void ctlDisconnected();
    void ctlError(QString);
    void error(QString);
    void serviceInitialized();
    void sigTunTapError();
    void sigTunTapPresent();

public slots:
    void sendCmd(QString a_cmd);
    void init() override;
    void connectToService();
    void startReconnectingToService();

protected slots:
    virtual void procCmdController(QByteArray a_cmd) = 0;

private slots:
    void onCtlSocketConnected();
    void onCtlSocketError(QAbstractSocket::SocketError a_error);
    void onCtlSocketDisconnected();

protected:
    QTcpSocket *m_ctlSocket;
    QelCmdParser *m_parser;

private:
    QTimer *m_reconnectTimer;
    QString m_serviceName;
    quint16 m_port = c_servicePort;
    bool m_linkAnnounced = false;
};

#endif // QELSERVICECLIENT_H
