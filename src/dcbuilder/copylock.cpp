#include "dcbuilder/copylock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <vector>
#include <cerrno>
#include <csignal>
#include <cstring>

CopyLock::CopyLock(const QString& copy) : m_path(lockPath(copy)), m_lock(m_path) {
    m_lock.setStaleLockTime(0);  // only a lock whose process is gone is stale, never an old one
}

CopyLock::Result CopyLock::tryHold() {
    if (m_lock.isLocked() || m_lock.tryLock(0)) return Result::Held;
    return m_lock.error() == QLockFile::LockFailedError ? Result::HeldElsewhere : Result::NotPossible;
}

CopyLock::Holder CopyLock::holder() const {
    Holder h;
    h.named = m_lock.getLockInfo(&h.pid, &h.host, &h.program) && h.pid > 0;
    const QFileInfo file(m_path);
    h.user = file.owner();
    h.since = file.lastModified();
    return h;
}

// Judged as the lock file itself judges its holder: by host, process id and program name.
bool CopyLock::Holder::runs() const {
    if (!named || onAnotherPc() || pid == QCoreApplication::applicationPid()) return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
    // An id taken again by another program; where the program cannot be read, it runs.
    QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (exe.endsWith(QLatin1String(" (deleted)"))) exe.chop(10);
    return exe.isEmpty() || QFileInfo(exe).fileName() == program;
}

bool CopyLock::Holder::onAnotherPc() const { return named && !host.isEmpty() && host != QSysInfo::machineHostName(); }

bool CopyLock::takeOver(QString* reason) {
    // The lock file's own removal refuses a file that a running holder keeps locked.
    errno = 0;
    if (m_lock.removeStaleLockFile()) {
        errno = 0;
        if (tryHold() == Result::Held) return true;
    }
    const int error = errno;
    *reason = m_path + QStringLiteral(": ") +
              (error == EWOULDBLOCK ? QStringLiteral("it is locked by a running program")
               : error != 0         ? QString::fromLocal8Bit(std::strerror(error))
                                    : QStringLiteral("it cannot be replaced"));
    return false;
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
