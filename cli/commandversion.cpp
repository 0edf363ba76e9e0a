/*
 * Implements the version command, which answers to "--version" and "-V", takes no arguments, and
 * prints the shared version text to the terminal when executed.
 */
#include "commandversion.h"

#include "terminalctl.h"

namespace Command {

QStringList Version::names() const { return {QStringLiteral("--version"), QStringLiteral("-V")}; }

QString Version::description() const { return QStringLiteral("Display app version."); }

QList<QMetaType::Type> Version::argumentTypes() const { return {}; }

const char *const Version::c_version = "7.7-66";

bool Version::execute(const QList<QVariant> &)
{
    TerminalCtl() << "Version: " << c_version;
    return false;
}

// Nothing is prepared before execution.
void Version::activate() {}

} // namespace Command
