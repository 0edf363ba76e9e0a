/*
 * --serverlist begins a task; on activation it emits whether pinging was enabled, which is a
 * file-static flag set by Ping::execute.
 */
#include "commandserverlist.h"

namespace Command {

QStringList ServerList::names() const { return {QStringLiteral("--serverlist"), QStringLiteral("-L")}; }

QString ServerList::description() const { return QStringLiteral("Show list of available servers."); }

QList<QMetaType::Type> ServerList::argumentTypes() const { return {}; }

static bool s_pingEnabled = false;

bool ServerList::pingEnabled() { return s_pingEnabled; }

void ServerList::setPingEnabled(bool a_enabled) { s_pingEnabled = a_enabled; }

// The ping flag is read in activate, not here, so "-L --ping" still sorts by ping when activation
// follows parsing.
bool ServerList::execute(const QList<QVariant> &) { return beginTask("ServerList", QStringLiteral("Processing...")); }

void ServerList::activate()
{
    if (announceActivation("ServerList"))
        emit sigActivate(pingEnabled());
}

} // namespace Command
