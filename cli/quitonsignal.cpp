/*
 * Turns SIGTERM and SIGHUP into an ordinary QCoreApplication::quit. install creates a
 * non-blocking, close-on-exec pipe once, and the handler writes each signal's number into it. A
 * socket notifier on the read end then calls onSignal from the event loop, which empties the pipe,
 * logs and quits.
 */
#include "quitonsignal.h"

#include <QCoreApplication>
#include <QDebug>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {
int s_pipe[2] = {-1, -1};

extern "C" void s_onSignal(int a_signal)
{
    // errno is kept across write so the interrupted code sees its own value.
    const int saved = errno;
    const char number = char(a_signal);
    if (write(s_pipe[1], &number, 1) < 0) {
        // Full: a signal is already waiting to be read, which is enough.
    }
    errno = saved;
}
} // namespace

QuitOnSignal::QuitOnSignal(int a_readFd, QObject *a_parent)
    : QObject(a_parent),
      m_readFd(a_readFd),
      m_notifier(a_readFd, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::onSignal);
}

bool QuitOnSignal::install(QCoreApplication *a_app)
{
    if (s_pipe[0] >= 0)
        return true;
    if (pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "Cannot watch for SIGTERM and SIGHUP:" << strerror(errno);
        return false;
    }
    new QuitOnSignal(s_pipe[0], a_app);
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = s_onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    return true;
}

void QuitOnSignal::onSignal()
{
    char numbers[16];
    ssize_t got;
    // Reads until the non-blocking pipe is empty, so several pending signals lead to one quit;
    // only the last number of each read is logged.
    while ((got = read(m_readFd, numbers, sizeof(numbers))) > 0)
        qInfo().noquote() << "Quitting on" << strsignal(numbers[got - 1]);
    QCoreApplication::quit();
}
