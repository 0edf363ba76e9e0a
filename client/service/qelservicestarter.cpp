#include "qelservicestarter.h"

#include <QDebug>

#include <cstdio>
#include <cstdlib>

namespace QelServiceStarter {

int systemRunner(const char *a_command)
{
    // The child writes to the same stdout: what we printed so far must come first.
    std::fflush(stdout);
    return std::system(a_command);
}

bool startService(const CommandRunner &a_run)
{
    qDebug() << "[ServiceCtl] startService()";
    if (a_run("systemctl is-active OstrelService") == 0)
        return false;
    if (a_run("systemctl start OstrelService") == 0) {
        qDebug() << "[ServiceCtl] Start OstrelService";
        return true;
    }
    qCritical() << "[ServiceCtl] OstrelService not starting";
    return false;
}

} // namespace QelServiceStarter
