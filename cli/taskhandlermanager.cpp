/*
 * Creates one handler per command-line option and attaches each to its option and to the CliCtl
 * hub. After every sigFinished it checks whether all handlers report finished. When they do, it
 * announces this and quits the application one second later.
 */
#include "taskhandlermanager.h"

#include <QCoreApplication>
#include <QTimer>

#include "clictl.h"
#include "commandmanager.h"
#include "taskhandlerconnect.h"
#include "taskhandlerdisconnect.h"
#include "taskhandlerserverlist.h"
#include "taskhandlerstats.h"
#include "terminalctl.h"

namespace TaskHandler {

void ManagerData::addTaskHandler(Base *a_handler, Command::Base *a_option)
{
    a_handler->setParent(owner);
    handlers.append(a_handler);
    a_handler->attachCommand(a_option);
    a_handler->attachCommand(Controler::CliCtl::instance());
    // Queued, so the check runs from the event loop after the handler's emitting slot has
    // returned.
    QObject::connect(a_handler, &Base::sigFinished, owner, &Manager::checkTaskCompletion, Qt::QueuedConnection);
}

void ManagerData::checkTaskComplition()
{
    // A single unfinished handler is enough to keep waiting; handlers that were never activated
    // count through their own isFinished.
    for (const Base *handler : qAsConst(handlers)) {
        if (!handler->isFinished())
            return;
    }
    emit owner->sigAllTasksFinished();
    TerminalCtl() << "All tasks are finished.";
    QTimer::singleShot(1000, QCoreApplication::instance(), &QCoreApplication::quit);
}

Manager::Manager()
    : d(std::make_unique<ManagerData>(this))
{
    Command::Manager *options = Command::Manager::instance();
    d->addTaskHandler(new ServerList(), options->serverList());
    d->addTaskHandler(new Stats(), options->stats());
    d->addTaskHandler(new Connect(), options->connect());
    d->addTaskHandler(new Disconnect(), options->disconnect());
}

Manager *Manager::instance()
{
    // Built on first call and never deleted.
    static Manager *s_instance = new Manager();
    return s_instance;
}

void Manager::checkTaskCompletion() { d->checkTaskComplition(); }

} // namespace TaskHandler
