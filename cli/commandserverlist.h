/*
 * Declares the --serverlist task option. It takes no arguments, holds the process-wide ping flag
 * through static accessors, and emits that flag with sigActivate.
 */
#ifndef COMMANDSERVERLIST_H
#define COMMANDSERVERLIST_H

#include "commandbase.h"

namespace Command {

// --serverlist, -L
class ServerList : public TaskBase
{
    Q_OBJECT
public:
    using TaskBase::TaskBase;

    QStringList names() const override;
    QString description() const override;
    QList<QMetaType::Type> argumentTypes() const override;
    bool execute(const QList<QVariant> &a_args) override;
    void activate() override;
    static bool pingEnabled();
    static void setPingEnabled(bool a_enabled);
signals:
    void sigActivate(bool a_pingEnabled);
};

} // namespace Command

#endif // COMMANDSERVERLIST_H
