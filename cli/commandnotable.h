#ifndef COMMANDNOTABLE_H
#define COMMANDNOTABLE_H

#include "commandbase.h"

namespace Command {

// --notable, -N
class NoTable : public Base
{
    Q_OBJECT
public:
    using Base::Base;

    QStringList names() const override;
    QString description() const override;
    QList<QMetaType::Type> argumentTypes() const override;
    bool execute(const QList<QVariant> &a_args) override;
    void activate() override;
    // Set by --notable: the connection request then leaves the routing table alone.
    static bool m_value;
};

} // namespace Command

#endif // COMMANDNOTABLE_H
