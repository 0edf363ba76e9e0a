#include "cliservicectl.h"

#include <QDebug>
#include <QTcpSocket>

#include "cliconnectionctl.h"
#include "qeljsoncmdcontroller.h"

namespace Controler {

static bool s_linkUp = false;
static bool s_tapPresent = false;
static QelJsonCmdController *s_dispatcher = nullptr;

CliServiceCtl::CliServiceCtl()
    : QelServiceClient(QStringLiteral("QEL_SERVICE_NAME"))
{
}

CliServiceCtl *CliServiceCtl::instance()
{
    static CliServiceCtl *s_instance = new CliServiceCtl();
    return s_instance;
}

void CliServiceCtl::ctlInit()
{
    s_dispatcher = CliConnectionCtl::instance()->getJsonCmdController();
    connect(s_dispatcher, &QelJsonCmdController::sendQelCmd, this,
            [this](const QByteArray &a_text) { sendCmd(QString::fromUtf8(a_text)); });
    connect(this, &QelServiceClient::ctlConnected, this, [] {
        s_linkUp = true;
        qInfo() << "[ServiceCtl] Connected to ctl socket,request for status";
    });
    connect(this, &QelServiceClient::ctlDisconnected, this, [this] {
        s_linkUp = false;
        qInfo() << "[ServiceCtl] Disconnected from backend";
        startReconnectingToService();
        startService();
    });
}

bool CliServiceCtl::startService()
{
    if (!QelServiceStarter::startService(m_runner))
        return false;
    emit started();
    return true;
}

bool CliServiceCtl::isConnected() const
{
    return s_linkUp;
}

bool CliServiceCtl::tapStatus() const
{
    return s_tapPresent;
}

void CliServiceCtl::setTapStatus(bool a_present)
{
    s_tapPresent = a_present;
}

void CliServiceCtl::flushLink(int a_timeoutMs)
{
    if (!m_ctlSocket || m_ctlSocket->state() != QAbstractSocket::ConnectedState)
        return;
    m_ctlSocket->flush();
    if (m_ctlSocket->bytesToWrite() > 0)
        m_ctlSocket->waitForBytesWritten(a_timeoutMs);
}

void CliServiceCtl::procCmdController(QByteArray a_cmd)
{
    if (s_dispatcher)
        s_dispatcher->handleCmd(a_cmd);
}

} // namespace Controler
