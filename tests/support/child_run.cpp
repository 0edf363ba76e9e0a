/*
 * Starts a program as a child process with fork and execvpe, collects its standard output and
 * error, and reports how it exited, all within one time-out. runChild builds the command, the
 * environment and the exec pointer arrays before forking. It then polls both pipes until they
 * close, waits for the child in whatever time is left, and kills it if the time runs out.
 */
#include "child_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// Splits OSTREL_TEST_EMULATOR on whitespace, with no quoting, and puts its words first: for the
// value "emu -L /r", program "a" and args {"b"}, the result is {"emu", "-L", "/r", "a", "b"}. An
// unset or blank variable adds nothing.
std::vector<std::string> emulatedCommand(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<std::string> command;
    if (const char *emulator = std::getenv("OSTREL_TEST_EMULATOR")) {
        std::istringstream words(emulator);
        for (std::string word; words >> word;)
            command.push_back(word);
    }
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

namespace {

// Drops each inherited entry whose name appears in env, then appends env's pairs. With HOME=/h and
// PATH=/bin inherited and env {{"PATH", "/x"}}, the result is HOME=/h, PATH=/x.
std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>> &env)
{
    std::vector<std::string> out;
    for (char **entry = environ; *entry; ++entry) {
        const char *eq = std::strchr(*entry, '=');
        const std::string name(*entry, eq ? static_cast<size_t>(eq - *entry) : std::strlen(*entry));
        bool replaced = false;
        for (const auto &pair : env)
            replaced = replaced || pair.first == name;
        if (!replaced)
            out.emplace_back(*entry);
    }
    for (const auto &pair : env)
        out.push_back(pair.first + '=' + pair.second);
    return out;
}

// The pointers point into the strings themselves, so they stay valid only while strings lives and
// is not resized.
std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(&s[0]);
    out.push_back(nullptr);
    return out;
}

} // namespace

ChildRun runChild(const std::string &program, const std::vector<std::string> &args,
                  const std::vector<std::pair<std::string, std::string>> &env, int timeoutMs)
{
    ChildRun run;
    // Everything the child needs is made before the fork: after it, only exec.
    std::vector<std::string> command = emulatedCommand(program, args);
    std::vector<std::string> envStrings = environment(env);
    std::vector<char *> argv = pointers(command);
    std::vector<char *> envp = pointers(envStrings);
    int outPipe[2], errPipe[2];
    // With close-on-exec, the original pipe ends vanish at exec; dup2 in the child makes
    // descriptors 0, 1 and 2 without that flag, so only those reach the program.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return run;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return run;
    }
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(devNull);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent closes its write ends so that each pipe reports end of file once the child, the
    // only writer left, closes it.
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return run;
    }

    // Both pipes are read until the child closes them, or until the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&run.out, &run.err};
    int open = 2;
    bool timedOut = false;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left));
        // After EINTR, ready is negative, so no pipe is read and the loop polls again with the
        // time that is left.
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (struct pollfd &fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    // A program may close its output and still run: it gets what is left of the time.
    int status = 0;
    pid_t ended = 0;
    // Polls every 10 ms with WNOHANG until the deadline; ended 0 means the child is still running.
    // A waitpid failure other than EINTR leaves exitCode at -1.
    while (!timedOut) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended != 0 && !(ended < 0 && errno == EINTR))
            break;
        timedOut = std::chrono::steady_clock::now() >= deadline;
        ::usleep(10000);
    }
    if (timedOut) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else if (ended == pid && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    return run;
}
