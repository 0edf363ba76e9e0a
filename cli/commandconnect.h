/*
 * Declares the --connect option, a task option that takes one Int server id; sigActivate carries
 * that id to whatever is connected to it once tasks are activated.
 */
#ifndef COMMANDCONNECT_H
#define COMMANDCONNECT_H

#include "commandbase.h"

namespace Command {

// --connect, -C
class Connect : public TaskBase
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
    void sigActivate(unsigned int a_serverId);
};

} // namespace Command

#endif // COMMANDCONNECT_H
