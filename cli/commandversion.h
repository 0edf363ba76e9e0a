/*
 * Declares the version command on top of Base, with one shared constant, c_version, that execute()
 * reads when it prints the version.
 */
#ifndef COMMANDVERSION_H
#define COMMANDVERSION_H

#include "commandbase.h"

namespace Command {

// --version, -V
class Version : public Base
{
    Q_OBJECT
public:
    using Base::Base;

    QStringList names() const override;
    QString description() const override;
    QList<QMetaType::Type> argumentTypes() const override;
    bool execute(const QList<QVariant> &a_args) override;
    void activate() override;
    static const char *const c_version;
};

} // namespace Command

#endif // COMMANDVERSION_H
