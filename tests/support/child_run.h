// Runs another program to its end and gives back its status and output, with fork and
// exec rather than QProcess: under qemu-user (the armhf job) QProcess cannot start a
// process at all, since the emulator refuses the clone that Qt asks for. When
// OSTREL_TEST_EMULATOR is set (a cross-built test), the program starts through that
// prefix, as it could not start on its own without the kernel knowing the emulator.
#ifndef CHILD_RUN_H
#define CHILD_RUN_H

#include <string>
#include <utility>
#include <vector>

struct ChildRun {
    // The exit status (127 when the program could not be started, as a shell says); -1
    // when it was ended by a signal or had to be killed after the time-out.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The command line that starts <program> with <args>: behind the emulator prefix in
// OSTREL_TEST_EMULATOR (its words) when that is set.
std::vector<std::string> emulatedCommand(const std::string &program, const std::vector<std::string> &args);

// Runs <program> with <args> and the environment of this process, with <env> set on
// top of it, and kills it after <timeoutMs>. Standard input is /dev/null.
ChildRun runChild(const std::string &program, const std::vector<std::string> &args,
                  const std::vector<std::pair<std::string, std::string>> &env = {}, int timeoutMs = 60000);

#endif // CHILD_RUN_H
