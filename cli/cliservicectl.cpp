/*
 * Keeps the link-up and tunnel-driver flags in file statics that the getters read. The client is
 * built on the connection controller's dispatcher, so CliConnectionCtl is created, if needed, when
 * this instance is first requested.
 */
#include "cliservicectl.h"

#include <QTcpSocket>

#include "cliconnectionctl.h"

namespace Controler {

// This flag is written only by the ctlConnected and ctlDisconnected lambdas below.
static bool s_linkUp = false;
// This flag is written only through setTapStatus.
static bool s_tapPresent = false;

CliServiceCtl::CliServiceCtl()
    : ServiceCtlOld(CliConnectionCtl::instance()->getJsonCmdController())
{
}

CliServiceCtl *CliServiceCtl::instance()
{
    static CliServiceCtl *s_instance = new CliServiceCtl();
    return s_instance;
}

void CliServiceCtl::ctlInit()
{
    // Made before the state machine's own connections, so the flag is right when it looks.
    connect(this, &QelServiceClient::ctlConnected, this, [] { s_linkUp = true; });
    connect(this, &QelServiceClient::ctlDisconnected, this, [] { s_linkUp = false; });
}

bool CliServiceCtl::isConnected() const { return s_linkUp; }

bool CliServiceCtl::tapStatus() const { return s_tapPresent; }

void CliServiceCtl::setTapStatus(bool a_present) { s_tapPresent = a_present; }

// Returns at once when the socket is not connected. Otherwise it blocks for up to a_timeoutMs, and
// only while bytes remain after flush.
void CliServiceCtl::flushLink(int a_timeoutMs)
{
    if (m_ctlSocket->state() != QAbstractSocket::ConnectedState)
        return;
    m_ctlSocket->flush();
    if (m_ctlSocket->bytesToWrite() > 0)
        m_ctlSocket->waitForBytesWritten(a_timeoutMs);
}

} // namespace Controler
