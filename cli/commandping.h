/*
 * Declares the --ping option, which takes no arguments and has no signal of its own; it only
 * changes the server-list task.
 */
#ifndef COMMANDPING_H
#define COMMANDPING_H

#include "commandbase.h"

namespace Command {

// --ping, -R
class Ping : public Base
{
    Q_OBJECT
public:
    using Base::Base;

    QStringList names() const override;
    QString description() const override;
    QList<QMetaType::Type> argumentTypes() const override;
    bool execute(const QList<QVariant> &a_args) override;
    void activate() override;
};

} // namespace Command

#endif // COMMANDPING_H
