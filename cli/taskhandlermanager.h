#ifndef TASKHANDLERMANAGER_H
#define TASKHANDLERMANAGER_H

#include <QList>
#include <QObject>
#include <memory>

namespace Command {
class Base;
}

namespace TaskHandler {

class Base;
class Manager;

struct ManagerData {
    explicit ManagerData(Manager *a_owner)
        : owner(a_owner)
    {
    }

    // Attaches a_handler to its option and to the signal hub; its completion is
    // checked from the event loop after each sigFinished.
    void addTaskHandler(Base *a_handler, Command::Base *a_option);
    void checkTaskComplition();

    Manager *owner;
    QList<Base *> handlers;
};

// Owns the task handlers and quits the program one second after all have finished.
class Manager : public QObject
{
    Q_OBJECT
public:
    static Manager *instance();

    void checkTaskCompletion();
    const QList<Base *> &handlers() const { return d->handlers; }

signals:
    void sigAllTasksFinished();

private:
    friend struct ManagerData;
    Manager();

    std::unique_ptr<ManagerData> d;
};

} // namespace TaskHandler

#endif // TASKHANDLERMANAGER_H
