#include "dcbuilder/copylock.h"

#include <QFileInfo>
#include <QSysInfo>
#include <vector>

CopyLock::CopyLock(const QString& copy) : m_path(lockPath(copy)), m_lock(m_path) {
    m_lock.setStaleLockTime(0);  // only a lock whose process is gone is stale, never an old one
}

CopyLock::Result CopyLock::tryHold() {
    if (m_lock.isLocked() || m_lock.tryLock(0)) return Result::Held;
    return m_lock.error() == QLockFile::LockFailedError ? Result::HeldElsewhere : Result::NotPossible;
}

CopyLock::Holder CopyLock::holder() const {
    Holder h;
    m_lock.getLockInfo(&h.pid, &h.host, &h.program);
    const QFileInfo file(m_path);
    h.user = file.owner();
    h.since = file.lastModified();
    return h;
}

bool CopyLock::takeOver() {
    return m_lock.removeStaleLockFile() && tryHold() == Result::Held;
}

bool CopyLock::stillHeld() const {
    qint64 pid = 0;
    QString host, program;
    return m_lock.isLocked() && m_lock.getLockInfo(&pid, &host, &program) &&
           pid == m_pid && host == QSysInfo::machineHostName();
}

void CopyLock::release(std::unique_ptr<CopyLock> lock) {
    if (!lock || lock->stillHeld()) return;
    static auto* const takenOver = new std::vector<std::unique_ptr<CopyLock>>;
    takenOver->push_back(std::move(lock));
}
