/*
 * Declares the --stats task option, which takes no arguments and reports its activation through a
 * sigActivate without arguments.
 */
#ifndef COMMANDSTATS_H
#define COMMANDSTATS_H

#include "commandbase.h"

namespace Command {

// --stats, -T
class Stats : public TaskBase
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

#endif // COMMANDSTATS_H
