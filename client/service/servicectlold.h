#ifndef SERVICECTLOLD_H
#define SERVICECTLOLD_H

#include "qelserviceclient.h"
#include "qelservicestarter.h"

class QelJsonCmdController;

// Service client of the older form: hands messages to a dispatcher and starts the
// service unit whenever the link drops.
class ServiceCtlOld : public QelServiceClient
{
    Q_OBJECT
public:
    explicit ServiceCtlOld(QelJsonCmdController *a_controller, QObject *a_parent = nullptr);

    bool startService();
    // Tests only: replaces the shell that runs the service-manager commands.
    void setCommandRunner(QelServiceStarter::CommandRunner a_runner) { m_runner = std::move(a_runner); }

signals:
    void started();

protected slots:
    void procCmdController(QByteArray a_cmd) override;

private:
    QelJsonCmdController *m_controller;
    QelServiceStarter::CommandRunner m_runner = QelServiceStarter::systemRunner;
};

#endif // SERVICECTLOLD_H
