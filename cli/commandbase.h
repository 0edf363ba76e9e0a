#ifndef COMMANDBASE_H
#define COMMANDBASE_H

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Command {

// Task time-out in milliseconds (--timeout), and the server id given to --connect.
extern int s_timeout;
extern int s_serverId;

// One command-line option. Options live from their creation by Command::Manager until
// the process ends.
class Base : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Long name first, then the short one.
    virtual QStringList names() const = 0;
    virtual QString description() const = 0;
    // One entry per argument the option takes: Int, Double or QString.
    virtual QList<QMetaType::Type> argumentTypes() const = 0;
    // Runs once the whole command line is accepted; true when the option begins a task.
    virtual bool execute(const QList<QVariant> &a_args) = 0;
    // Runs when the tasks are activated; a task option announces itself here, but only
    // when its own execute() began a task.
    virtual void activate() = 0;

protected:
    // "Cmd::<a_name>: " followed by a_text, as one terminal line.
    static void printLine(const char *a_name, const QString &a_text);
};

// Base of the options that begin a task. activate() acts only when the option's own
// execute() began a task.
class TaskBase : public Base
{
    Q_OBJECT
public:
    using Base::Base;

    bool isExecuted() const { return m_executed; }

protected:
    // Prints "Cmd::<a_name>: <a_text>" and records that the task begins; returns true.
    bool beginTask(const char *a_name, const QString &a_text);
    // Prints "Cmd::<a_name>: Task activated" when the task began; returns whether it did.
    bool announceActivation(const char *a_name);

    bool m_executed = false;
};

} // namespace Command

#endif // COMMANDBASE_H
