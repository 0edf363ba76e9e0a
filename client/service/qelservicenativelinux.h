#ifndef QELSERVICENATIVELINUX_H
#define QELSERVICENATIVELINUX_H

#include "qelservicenativeabstract.h"

// On Linux the service unit is installed and restarted by the system's service manager.
class QelServiceNativeLinux : public QelServiceNativeAbstract
{
public:
    void restartService() override {}
    void checkInstallation() override {}
};

#endif // QELSERVICENATIVELINUX_H
