#pragma once
// The working copy of a folder belongs to one program at a time: the builder that made it
// holds a lock file beside it for as long as it is open. The lock names its holder (the
// program, its process, user and host, and since when), so that a second program can say
// who works on the folder instead of touching the copy. A holder on this PC whose process
// is gone leaves a stale lock that is taken over at once; one on another PC cannot be
// checked from here and is taken over only when the engineer says it no longer runs.
#include <QCoreApplication>
#include <QDateTime>
#include <QLockFile>
#include <QString>
#include <memory>

class CopyLock {
public:
    enum class Result { Held, HeldElsewhere, NotPossible };
    struct Holder {
        QString program;
        qint64 pid = 0;
        QString user;
        QString host;
        QDateTime since;
    };

    explicit CopyLock(const QString& copy);
    static QString lockPath(const QString& copy) { return copy + QStringLiteral(".lock"); }
    const QString& path() const { return m_path; }
    Result tryHold();
    // Who holds it, as the lock file names them; read after HeldElsewhere.
    Holder holder() const;
    // Removes another holder's lock and holds it; for a holder the engineer says is gone.
    bool takeOver();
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
