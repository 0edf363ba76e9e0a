/*
 * Runs the controllers' stages over a registry that is filled on first use. The first exec() loads
 * the program's own controllers, unless setControllers() has already filled the registry. Each
 * stage then calls the matching hook on every controller in registry order and logs each call.
 */
#include "controler.h"

#include <QDebug>

#include "cliconnectionctl.h"
#include "clictl.h"
#include "cliservicectl.h"
#include "clistatemachine.h"

// The program's controllers, in the order their stages run.
static QVector<Controler::Base *> programControllers()
{
    return {Controler::CliCtl::instance(), Controler::CliStateMachine::instance(),
            Controler::CliConnectionCtl::instance(), Controler::CliServiceCtl::instance()};
}

namespace Controler {

static QVector<Base *> s_registry;
static bool s_filled = false;

void Base::setControllers(const QVector<Base *> &a_controllers)
{
    s_registry = a_controllers;
    s_filled = true;
}

// Returns 0 until the first exec() or setControllers() fills the registry.
int Base::registeredCount() { return s_registry.size(); }

void Base::exec(Stage a_stage)
{
    // Filling the registry here instead of at static start-up defers the controllers' instance()
    // calls to the first stage. It also lets a setControllers() call made earlier take the place
    // of the program's list.
    if (!s_filled) {
        s_registry = programControllers();
        s_filled = true;
    }
    for (Base *controller : qAsConst(s_registry)) {
        switch (a_stage) {
        case CtlInit:
            qDebug().noquote() << controller->name() << "init";
            controller->ctlInit();
            break;
        case ExtInit:
            qDebug().noquote() << controller->name() << "extInit";
            controller->extInit();
            break;
        case DeInit:
            qDebug().noquote() << controller->name() << "deInit";
            controller->deInit();
            break;
        // A value outside the three stages ends the loop at the first controller, so no controller
        // is called.
        default:
            return;
        }
    }
}

} // namespace Controler
