#include "singlerunapplication.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {
const int c_segmentSize = 8;

bool processLives(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Makes the key file that the segment's System V key is derived from, as Qt makes it, when
// it is missing; an existing one (or a link in its place) is left as it is.
void makeKeyFile(const QString &path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd >= 0)
        close(fd);
}

// Holds the cross-process semaphore for one scope. When it cannot be taken the step
// goes on unguarded rather than block: creating the segment is atomic on its own.
class SemaphoreGuard
{
public:
    explicit SemaphoreGuard(QSystemSemaphore &semaphore)
        : m_semaphore(semaphore),
          m_held(semaphore.acquire())
    {
        if (!m_held)
            qWarning() << "Single-instance semaphore unavailable:" << semaphore.errorString();
    }
    ~SemaphoreGuard()
    {
        if (m_held)
            m_semaphore.release();
    }
    bool held() const { return m_held; }

private:
    QSystemSemaphore &m_semaphore;
    const bool m_held;
};
} // namespace

SingleRunApplication::SingleRunApplication(const QString &key)
    : m_key(key),
      m_memLockKey(generateKeyHash(key, QStringLiteral("memLockKey"))),
      m_sharedMemKey(generateKeyHash(key, QStringLiteral("sharedmemKey"))),
      m_sharedMem(m_sharedMemKey),
      m_memLock(m_memLockKey, 1, QSystemSemaphore::Open)
{
    SemaphoreGuard guard(m_memLock);
    removeAbandonedSegment(guard.held());
}

void SingleRunApplication::removeAbandonedSegment(bool a_guarded)
{
    // Qt names the segment by the key file's System V key, with the project id 'Q'.
    const key_t key = ftok(QFile::encodeName(m_sharedMem.nativeKey()).constData(), 'Q');
    if (key == -1)
        return;
    const int id = shmget(key, 0, 0);
    shmid_ds info;
    if (id == -1 || shmctl(id, IPC_STAT, &info) != 0 || info.shm_nattch != 0)
        return;
    // Unguarded, a segment may be between its creation and its maker's attach.
    if (!a_guarded && processLives(info.shm_cpid))
        return;
    // Silently: no log is open yet when the program takes the lock, and standard error
    // is the user's.
    shmctl(id, IPC_RMID, nullptr);
}

SingleRunApplication::~SingleRunApplication() { release(); }

bool SingleRunApplication::isLocked()
{
    if (m_sharedMem.isAttached())
        return false;
    SemaphoreGuard guard(m_memLock);
    removeAbandonedSegment(guard.held());
    const bool attached = m_sharedMem.attach();
    if (attached)
        m_sharedMem.detach();
    return attached;
}

bool SingleRunApplication::lock()
{
    // Asking again must not give up a lock this process holds.
    if (m_sharedMem.isAttached())
        return true;
    // A key file made anew can land on the inode of one removed with its segment still
    // there: with the file in place that segment is found, and removed, before creating.
    makeKeyFile(m_sharedMem.nativeKey());
    if (isLocked())
        return false;
    bool created = false;
    {
        SemaphoreGuard guard(m_memLock);
        created = m_sharedMem.create(c_segmentSize);
    }
    if (created)
        return true;
    if (m_sharedMem.error() != QSharedMemory::AlreadyExists)
        qWarning() << "Single-instance lock unavailable:" << m_sharedMem.errorString();
    release();
    return false;
}

void SingleRunApplication::release()
{
    SemaphoreGuard guard(m_memLock);
    if (m_sharedMem.isAttached())
        m_sharedMem.detach();
}

QString SingleRunApplication::generateKeyHash(const QString &key, const QString &suffix)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key.toUtf8());
    hash.addData(suffix.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}
