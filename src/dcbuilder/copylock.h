#pragma once
// The working copy of a folder belongs to one program at a time: the builder that made it
// holds a lock file beside it for as long as it is open. The lock names its holder (the
// program, its process, user and host, and since when), so that a second program can say
// who works on the folder instead of touching the copy. A holder is named only while it is
// known to run; a lock that no running process holds (its process gone, this program's own
// leftover, or a file that names nobody) is stale and taken over at once. A holder on
// another PC cannot be checked from here and is taken over only when the engineer says it
// no longer runs.
#include <QCoreApplication>
#include <QDateTime>
#include <QLockFile>
#include <QString>
#include <memory>

class CopyLock {
public:
    enum class Result { Held, HeldElsewhere, NotPossible };
    struct Holder {
        bool named = false;  // the lock file could be read and names a process
        QString program;
        qint64 pid = 0;
        QString user;
        QString host;
        QDateTime since;
        // A process on this PC that runs the program the lock names, and is not this one.
        bool runs() const;
        bool onAnotherPc() const;
    };

    explicit CopyLock(const QString& copy);
    static QString lockPath(const QString& copy) { return copy + QStringLiteral(".lock"); }
    const QString& path() const { return m_path; }
    Result tryHold();
    // Who holds it, as the lock file names them; read after HeldElsewhere.
    Holder holder() const;
    // Removes a lock that no running process keeps locked and holds it; false with the
    // lock file and the system's reason.
    bool takeOver(QString* reason);
    // Whether the lock file still names this program: false once another program took the
    // copy over, or when its lock file is gone.
    bool stillHeld() const;
    // Gives a lock up. Qt's lock removes its file by name when destroyed: one taken over is
    // the other program's file now, so such a lock is kept, never destroyed, for the run.
    static void release(std::unique_ptr<CopyLock> lock);

private:
    QString m_path;
    QLockFile m_lock;
    qint64 m_pid = QCoreApplication::applicationPid();  // the process whose lock it is
};
