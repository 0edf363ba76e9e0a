/*
 * Default platform start-up hook: logs the call, then runs the installation check.
 */
#include "qelservicenativeabstract.h"

#include <QDebug>

void QelServiceNativeAbstract::init()
{
    qInfo() << "QelServiceNativeAbstract :: init()";
    checkInstallation();
}
