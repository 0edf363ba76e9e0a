#include <QCoreApplication>
#include <QDebug>
#include <QStringList>

#include "cliappmanager.h"
#include "commandlineparser.h"
#include "commandmanager.h"
#include "controler.h"
#include "qel_common.h"
#include "quitonsignal.h"
#include "singlerunapplication.h"

int main(int argc, char **argv)
{
    SingleRunApplication singleRun(QStringLiteral("Ostrel"));
    if (!singleRun.lock()) {
        qInfo() << "GUI or CLI is already running";
        return 0;
    }

    qel_log_set_external_output(0);

    // Qt keeps a reference to the count: it must outlive the application object. Only
    // the program name is passed, so Qt takes none of the user's arguments.
    int appArgc = 1;
    QCoreApplication app(appArgc, argv);
    QuitOnSignal::install(&app);

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);

    Command::Manager::instance();
    if (!CommandLineParser::instance()->parse(args))
        return 1;
    if (!CommandLineParser::instance()->isTaskRunning())
        return 0;

    CliAppManager::init(&app);
    if (Controler::Base::registeredCount() == 0) {
        qCritical() << "No controllers are built in; the tasks cannot run";
        return 1;
    }
    const int status = app.exec();
    CliAppManager::deinit();
    return status;
}
