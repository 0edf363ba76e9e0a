#include "singlerunapplication.h"

#include <QCryptographicHash>
#include <QDebug>

namespace {
const int c_segmentSize = 8;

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
    // A segment left by a process that died holding the lock has no users; attaching
    // and detaching once makes the system remove it.
    SemaphoreGuard guard(m_memLock);
    QSharedMemory stale(m_sharedMemKey);
    if (stale.attach())
        stale.detach();
}

SingleRunApplication::~SingleRunApplication() { release(); }

bool SingleRunApplication::isLocked()
{
    if (m_sharedMem.isAttached())
        return false;
    SemaphoreGuard guard(m_memLock);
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
