/*
 * Builds each option once and owns it through m_owned, while the parser and m_commands get raw
 * pointers. Activation happens at most once per process.
 */
#include "commandmanager.h"

#include "commandconnect.h"
#include "commanddisconnect.h"
#include "commandlineparser.h"
#include "commandnotable.h"
#include "commandping.h"
#include "commandserverlist.h"
#include "commandstats.h"
#include "commandtimeout.h"
#include "commandversion.h"

namespace Command {

static bool s_activated = false;

Manager *Manager::instance()
{
    // Never deleted: the options are QObjects that must outlive nothing but the process.
    static Manager *s_instance = new Manager();
    return s_instance;
}

template <typename T>
T *Manager::add()
{
    // The unique_ptr keeps ownership; the parser and m_commands hold only the raw pointer, which
    // stays valid as long as the Manager lives.
    auto owned = std::make_unique<T>();
    T *command = owned.get();
    m_owned.push_back(std::move(owned));
    CommandLineParser::instance()->addCommand(command);
    m_commands.append(command);
    return command;
}

// This list fixes registration, help and activation order, from Ping first to Disconnect last.
// m_commands and m_owned are declared earlier, so they already exist when add uses them.
Manager::Manager()
    : m_ping(add<Ping>()),
      m_serverList(add<ServerList>()),
      m_timeout(add<Timeout>()),
      m_notable(add<NoTable>()),
      m_stats(add<Stats>()),
      m_version(add<Version>()),
      m_connect(add<Connect>()),
      m_disconnect(add<Disconnect>())
{
}

void Manager::activate()
{
    // s_activated is file-static, not a member of the Manager.
    if (s_activated)
        return;
    s_activated = true;
    for (Base *command : qAsConst(m_commands))
        command->activate();
}

bool Manager::isActivated() const { return s_activated; }

} // namespace Command
