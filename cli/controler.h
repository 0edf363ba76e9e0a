#ifndef CONTROLER_H
#define CONTROLER_H

#include <QVector>

namespace Controler {

// Stages of the controllers' start-up, run on every controller before the next stage.
enum Stage : int { CtlInit = 0, ExtInit = 1, DeInit = 2 };

// Interface of the program's controllers. Each controller is also a Qt object (derived
// from its own Qt class) and a singleton that lives until the process ends.
class Base
{
public:
    virtual ~Base() = default;

    // Used only in log lines.
    virtual const char *name() const = 0;
    virtual void ctlInit() = 0;
    virtual void extInit() = 0;
    virtual void deInit() = 0;

    // Runs one stage on every registered controller, in registry order. The first call
    // fills the registry with the program's controllers.
    static void exec(Stage a_stage);
    static int registeredCount();
    // Tests only: fills the registry with a_controllers instead of the program's own;
    // must come before the first exec().
    static void setControllers(const QVector<Base *> &a_controllers);
};

} // namespace Controler

#endif // CONTROLER_H
