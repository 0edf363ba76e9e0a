#ifndef SINGLERUNAPPLICATION_H
#define SINGLERUNAPPLICATION_H

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

// Keeps a second copy of the client from running. The lock is an 8-byte shared-memory
// segment that this process creates and keeps attached; a system semaphore guards every
// step on it across processes. The graphical edition derives the same names, so either
// edition refuses to start while the other runs. The kernel detaches a process from the
// segment when it ends, however it ends: a segment that no process has attached was left
// by a holder that is gone, and never refuses a start.
class SingleRunApplication
{
public:
    explicit SingleRunApplication(const QString &key);
    ~SingleRunApplication();

    // True when this process now holds the lock; false when another process holds it
    // or the segment cannot be created.
    bool lock();
    // Whether another process holds the lock.
    bool isLocked();
    void release();

    static QString generateKeyHash(const QString &key, const QString &suffix);

private:
    Q_DISABLE_COPY(SingleRunApplication)

    // Removes the segment when no process has it attached (and, without the semaphore,
    // its maker is gone too).
    void removeAbandonedSegment(bool a_guarded);

    const QString m_key;
    const QString m_memLockKey;
    const QString m_sharedMemKey;
    QSharedMemory m_sharedMem;
    QSystemSemaphore m_memLock;
};

#endif // SINGLERUNAPPLICATION_H
