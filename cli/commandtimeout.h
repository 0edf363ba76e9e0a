#ifndef COMMANDTIMEOUT_H
#define COMMANDTIMEOUT_H

#include "commandbase.h"

namespace Command {

// --timeout, -Q
class Timeout : public Base
{
    Q_OBJECT
public:
    using Base::Base;

    QStringList names() const override;
    QString description() const override;
    QList<QMetaType::Type> argumentTypes() const override;
    bool execute(const QList<QVariant> &a_args) override;
    void activate() override;
    // The task time-out in milliseconds (Command::s_timeout).
    static int value();
    static constexpr int c_minimum = 250;
};

} // namespace Command

#endif // COMMANDTIMEOUT_H
