#ifndef CLISERVICECTL_H
#define CLISERVICECTL_H

#include "controler.h"
#include "qelserviceclient.h"
#include "qelservicestarter.h"

namespace Controler {

// The program's service client: hands incoming messages to the connection controller's
// dispatcher and starts the service unit when the link cannot be made.
class CliServiceCtl : public QelServiceClient, public Base
{
    Q_OBJECT
public:
    static CliServiceCtl *instance();

    const char *name() const override { return "CliServiceCtl"; }
    void ctlInit() override;
    void extInit() override {}
    void deInit() override {}

    // True when the unit was started now (then started() is emitted).
    bool startService();
    bool isConnected() const;
    bool tapStatus() const;
    void setTapStatus(bool a_present);
    // Waits, at most a_timeoutMs, until everything written has left for the service.
    void flushLink(int a_timeoutMs);
    // Tests only: replaces the shell that runs the service-manager commands.
    void setCommandRunner(QelServiceStarter::CommandRunner a_runner) { m_runner = std::move(a_runner); }

signals:
    void started();

protected slots:
    void procCmdController(QByteArray a_cmd) override;

private:
    CliServiceCtl();

    QelServiceStarter::CommandRunner m_runner = QelServiceStarter::systemRunner;
};

} // namespace Controler

#endif // CLISERVICECTL_H
