#ifndef CLIAPPMANAGER_H
#define CLIAPPMANAGER_H

#include <QObject>

class QCoreApplication;

// Application identity, logging and the controllers' start-up of the command-line client.
class CliAppManager : public QObject
{
    Q_OBJECT
public:
    // Called once, after a command line that began a task.
    static void init(QCoreApplication *a_app);
    static void deinit();

    static const char *const c_organizationDomain;
};

#endif // CLIAPPMANAGER_H
