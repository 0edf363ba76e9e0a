#ifndef CLISERVICECTL_H
#define CLISERVICECTL_H

#include "controler.h"
#include "servicectlold.h"

namespace Controler {

// The program's service client: hands incoming messages to the connection controller's
// dispatcher and starts the service unit when the link cannot be made (startService,
// then started()). It also remembers whether the link is up and the tunnel driver there.
class CliServiceCtl : public ServiceCtlOld, public Base
{
    Q_OBJECT
public:
    static CliServiceCtl *instance();

    const char *name() const override { return "CliServiceCtl"; }
    void ctlInit() override;
    void extInit() override {}
    void deInit() override {}

    bool isConnected() const;
    bool tapStatus() const;
    void setTapStatus(bool a_present);
    // Waits, at most a_timeoutMs, until everything written has left for the service.
    void flushLink(int a_timeoutMs);

private:
    CliServiceCtl();
};

} // namespace Controler

#endif // CLISERVICECTL_H
