/*
 * Declares the --disconnect task option, which takes no arguments and signals through sigActivate
 * on activation, if its execute began the task.
 */
#ifndef COMMANDDISCONNECT_H
#define COMMANDDISCONNECT_H

#include "commandbase.h"

namespace Command {

// --disconnect, -D
class Disconnect : public TaskBase
{
    Q_OBJECT
public:
    using TaskBase::TaskBase;

    QStringList names() const override;
    QString description() const override;
    QList<QMetaType::Type> argumentTypes() const override;
    bool execute(const QList<QVariant> &a_args) override;
    void activate() override;
signals:
    void sigActivate();
};

} // namespace Command

#endif // COMMANDDISCONNECT_H
