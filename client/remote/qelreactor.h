#ifndef QELREACTOR_H
#define QELREACTOR_H

// Owner of the SDK event reactor for the remote HTTP clients.
//
// The reactor is started once, on the first request that needs it, and stopped when the
// application is about to quit, in the order stop all, wait, deinit. It is never stopped
// from a static destructor. Once stopped it does not start again: later requests fail at
// once through their error path.
class QelReactor
{
public:
    // Starts the reactor unless it ran already; true while it is running.
    static bool ensureStarted();
    static bool isRunning();
    // Stops and releases the reactor (idempotent); called on QCoreApplication::aboutToQuit.
    static void shutdown();
};

#endif // QELREACTOR_H
