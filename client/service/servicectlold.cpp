/*
 * Older service client: text the dispatcher emits is sent over the service link, and messages from
 * the service go back to the dispatcher's handler. A dropped link starts the reconnect timer and
 * also asks the service manager to start the unit.
 */
#include "servicectlold.h"

#include <QDebug>

#include "qeljsoncmdcontroller.h"

ServiceCtlOld::ServiceCtlOld(QelJsonCmdController *a_controller, QObject *a_parent)
    : QelServiceClient(QStringLiteral("QEL_SERVICE_NAME"), a_parent),
      m_controller(a_controller)
{
    if (m_controller)
        connect(m_controller, &QelJsonCmdController::sendQelCmd, this,
                [this](const QByteArray &a_text) { sendCmd(QString::fromUtf8(a_text.constData())); });
    connect(this, &QelServiceClient::ctlConnected, this,
            [] { qInfo() << "[ServiceCtl] Connected to ctl socket,request for status"; });
    connect(this, &QelServiceClient::ctlDisconnected, this, [this] {
        qInfo() << "[ServiceCtl] Disconnected from backend";
        startReconnectingToService();
        startService();
    });
}

bool ServiceCtlOld::startService()
{
    // The started signal is emitted only when the unit was started by this call, not when it was
    // already active or failed.
    if (!QelServiceStarter::startService(m_runner))
        return false;
    emit started();
    return true;
}

void ServiceCtlOld::procCmdController(QByteArray a_cmd)
{
    if (m_controller)
        m_controller->handleCmd(a_cmd);
}
