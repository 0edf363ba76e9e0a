#ifndef QELSERVICESTARTER_H
#define QELSERVICESTARTER_H

#include <functional>

// Asks the system's service manager for the VPN service unit and starts it when it is
// not active. Both commands run through the shell found on PATH and inherit stdout and
// stderr. Shared by every service client that starts the unit on demand.
namespace QelServiceStarter {

// Runs one shell command line and returns its status as the C library's system() does.
using CommandRunner = std::function<int(const char *)>;

int systemRunner(const char *a_command);

// True when the unit was started now; false when it was already active or would not
// start. The caller emits its own started signal on true.
bool startService(const CommandRunner &a_run = systemRunner);

} // namespace QelServiceStarter

#endif // QELSERVICESTARTER_H
