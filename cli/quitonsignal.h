#ifndef QUITONSIGNAL_H
#define QUITONSIGNAL_H

#include <QObject>
#include <QSocketNotifier>

class QCoreApplication;

// SIGTERM and SIGHUP end a run the way its own quit does: the event loop stops, main
// returns and the single-instance lock is given up. The handler only writes the signal's
// number to a pipe, which the event loop reads.
class QuitOnSignal : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers once, for the application's event loop; false (and a warning)
    // when they cannot be.
    static bool install(QCoreApplication *a_app);

private:
    QuitOnSignal(int a_readFd, QObject *a_parent);
    void onSignal();

    const int m_readFd;
    QSocketNotifier m_notifier;
};

#endif // QUITONSIGNAL_H
