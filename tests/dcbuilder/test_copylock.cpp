// One program at a time works on a folder's working copy: a second program's builder on
// the same folder names who holds the copy and changes nothing; a holder that is gone
// (on this PC, or on another one once the engineer says so) is taken over.
#include "builderfixture.h"

#include "fullfs.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QProcess>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/mount.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const char kSecondFolder[] = "KELB_SECOND_BUILDER_FOLDER";

class CopyLockTest : public BuilderTest {
protected:
    QString temp() const { return dir.filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-temp.md")); }
    QString lockFile() const { return temp() + QStringLiteral(".lock"); }
    void writeLock(qint64 pid, const QString& host) {
        ASSERT_TRUE(testsupport::writeFile(lockFile(), QByteArray::number(pid) + "\nanother program\n" + host.toUtf8() + '\n'));
    }
    // Runs the second program on folder (as the user nobody: a root's program reads every
    // file) and gives what it printed.
    static QString secondProgram(const QString& folder, bool asNobody = false) {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kSecondFolder), folder);
        second.setProcessEnvironment(env);
        if (asNobody)
            second.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            });
        second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CopyLockTest.SecondProgram")});
        if (!second.waitForFinished(120000)) return QStringLiteral("the second program hangs");
        return QString::fromUtf8(second.readAllStandardOutput());
    }
    QVariant partA(const QString& db) const { return value(db, QStringLiteral("SELECT value FROM dcEnums WHERE name='PAR_A'")); }
};
}  // namespace

// The second program: its builder opened on the first one's folder; what it shows goes to
// the output. Run only as the child of the test below.
TEST_F(CopyLockTest, SecondProgram) {
    const QString folder = qEnvironmentVariable(kSecondFolder);
    if (folder.isEmpty()) GTEST_SKIP() << "run by TwoProgramsOnOneFolder";
    builder().g_show(folder);
    std::printf("SECOND loaded=%d\n", builder().isLoaded() ? 1 : 0);
    for (const QString& t : answers.texts()) std::printf("SECOND box=%s\n", qPrintable(QString(t).replace(QLatin1Char('\r'), QLatin1Char('|'))));
    for (const auto& e : errors.seen) std::printf("SECOND error=%s\n", qPrintable(e.description));
    std::fflush(stdout);
}

TEST_F(CopyLockTest, TwoProgramsOnOneFolderTheSecondNamesTheHolderAndChangesNothing) {
    if (!qEnvironmentVariable(kSecondFolder).isEmpty()) GTEST_SKIP();
    makeDc(dcName(1));
    builder().g_show(dir.path());
    ASSERT_TRUE(builder().isLoaded());
    execute(temp(), QStringLiteral("UPDATE dcEnums SET value=77 WHERE name='PAR_A'"));  // unsaved work
    builder().markModified();
    const QStringList before = files();

    const QString out = secondProgram(dir.path());
    EXPECT_TRUE(out.contains(QStringLiteral("SECOND loaded=0"))) << out.toStdString();
    const QString box = QStringLiteral("SECOND box=The working copy %1 is in use by %2 (process %3) of user ")
                            .arg(temp(), QCoreApplication::applicationName(), QString::number(QCoreApplication::applicationPid()));
    EXPECT_TRUE(out.contains(box)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(" on ") + QSysInfo::machineHostName() + QStringLiteral(" since "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("|DC Builder is not available."))) << out.toStdString();

    // The first program's copy and work are untouched, and saved when it closes.
    EXPECT_EQ(files(), before);
    EXPECT_EQ(partA(temp()).toInt(), 77);
    builder().unload();
    EXPECT_EQ(partA(dcName(2)).toInt(), 77);
    EXPECT_FALSE(QFile::exists(lockFile()));
}

// A lock whose process is gone on this PC is stale: the builder takes it over at once and
// keeps the work the dead program left in the copy.
TEST_F(CopyLockTest, ALockOfAProgramThatDiedOnThisPcIsTakenOver) {
    makeDc(dcName(1));
    ASSERT_TRUE(QFile::copy(dcName(1), temp()));
    execute(temp(), QStringLiteral("UPDATE dcEnums SET value=78 WHERE name='PAR_A'"));
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    writeLock(gone, QSysInfo::machineHostName());
    builder().g_show(dir.path());
    ASSERT_TRUE(builder().isLoaded()) << answers.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(answers.shown().empty()) << answers.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(partA(dcName(2)).toInt(), 78);
    EXPECT_TRUE(testsupport::readFile(lockFile()).startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
}

// A holder on another PC cannot be checked from here: the engineer is asked, and only a
// yes takes the copy over; a no opens and removes nothing.
TEST_F(CopyLockTest, ALockHeldOnAnotherPcIsTakenOverOnlyWhenTheEngineerSaysSo) {
    makeDc(dcName(1));
    ASSERT_TRUE(QFile::copy(dcName(1), temp()));
    execute(temp(), QStringLiteral("UPDATE dcEnums SET value=79 WHERE name='PAR_A'"));
    testsupport::writeFile(temp() + QStringLiteral(".part"), "left");
    writeLock(4242, QStringLiteral("other-pc"));
    const QStringList before = files();

    answers.push(Dialogs::vbNo);
    builder().g_show(dir.path());
    EXPECT_FALSE(builder().isLoaded());
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().front().startsWith(
        QStringLiteral("The working copy %1 is in use by another program (process 4242) of user ").arg(temp())))
        << answers.texts().front().toStdString();
    EXPECT_TRUE(answers.texts().front().contains(QStringLiteral(" on other-pc since ")));
    EXPECT_TRUE(answers.texts().front().endsWith(QStringLiteral("Take the working copy over?")));
    EXPECT_EQ(files(), before);

    answers.clear();
    answers.push(Dialogs::vbYes);
    builder().g_show(dir.path());
    ASSERT_TRUE(builder().isLoaded());
    EXPECT_EQ(answers.shown().size(), 1u);
    EXPECT_EQ(partA(dcName(2)).toInt(), 79);  // the other program's work is kept as a version
    builder().unload();
    EXPECT_FALSE(QFile::exists(lockFile()));
}

namespace {
// A process of this program that runs without holding anything; ended with the object.
struct RunningChild {
    pid_t pid = ::fork();
    RunningChild() {
        if (pid == 0)
            for (;;) ::pause();
    }
    ~RunningChild() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

pid_t goneProcess() {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    return gone;
}

QByteArray lockText(qint64 pid, const QString& program) {
    return QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
}
}  // namespace

// Every kind of lock file a builder may find beside the working copy: a holder is named only
// while it runs; a lock that no running process holds is taken over at once where the folder
// allows, and where it does not, the system's reason is named.
TEST_F(CopyLockTest, ALockFileNamesAHolderOnlyWhileItRunsAndOtherwiseIsTakenOverOrTheReasonNamed) {
    const QString program = QCoreApplication::applicationName();
    const RunningChild running;
    const pid_t gone = goneProcess();
    int keptLocked = -1;  // a lock file that a running program keeps locked, as the lock file's holder does
    enum class Disk { Plain, Unreadable, ReadOnly, Full };
    const struct {
        const char* name;
        Disk disk;
        std::function<void(const QString& lock)> place;
        bool in;
        QString box;    // how the box's text begins, {copy} for the working copy; empty: no box
        QString error;  // what the run-time error names; empty: none
    } cases[] = {
        {"an empty lock file", Disk::Plain, [](const QString& l) { testsupport::writeFile(l, ""); }, true, {}, {}},
        {"a lock file of garbage", Disk::Plain, [](const QString& l) { testsupport::writeFile(l, "\x01\xfe garbage\n\n"); }, true, {}, {}},
        {"an unreadable lock file", Disk::Unreadable,
         [&](const QString& l) {
             testsupport::writeFile(l, lockText(gone, program));
             QFile::setPermissions(l, {});
         },
         false,
         QStringLiteral("The working copy {copy} could not be taken over: {copy}.lock: ") + testsupport::systemReason(EACCES) +
             QStringLiteral("\rDC Builder is not available."), {}},
        {"a folder in place of the lock file", Disk::Plain, [](const QString& l) { QDir().mkdir(l); }, false,
         QStringLiteral("The working copy {copy} could not be taken over: {copy}.lock: ") + testsupport::systemReason(EISDIR) +
             QStringLiteral("\rDC Builder is not available."), {}},
        {"this program's own process id, left from an earlier boot", Disk::Plain,
         [&](const QString& l) { testsupport::writeFile(l, lockText(QCoreApplication::applicationPid(), program)); }, true, {}, {}},
        {"a take-over killed half-way, Qt's .rmlock left", Disk::Plain,
         [&](const QString& l) {
             testsupport::writeFile(l, lockText(gone, program));
             testsupport::writeFile(l + QStringLiteral(".rmlock"), lockText(gone, program));
         },
         true, {}, {}},
        {"a take-over killed half-way, an empty .rmlock left", Disk::Plain,
         [&](const QString& l) {
             testsupport::writeFile(l, lockText(gone, program));
             testsupport::writeFile(l + QStringLiteral(".rmlock"), "");
         },
         true, {}, {}},
        {"a process id taken again by another program", Disk::Plain,
         [&](const QString& l) { testsupport::writeFile(l, lockText(running.pid, QStringLiteral("another program"))); }, true, {}, {}},
        {"a running process of the program", Disk::Plain,
         [&](const QString& l) { testsupport::writeFile(l, lockText(running.pid, program)); }, false,
         QStringLiteral("The working copy {copy} is in use by %1 (process %2) of user ").arg(program).arg(running.pid), {}},
        {"a gone process's id in a lock file that a running program keeps locked", Disk::Plain,
         [&](const QString& l) {
             testsupport::writeFile(l, lockText(gone, program));
             keptLocked = ::open(QFile::encodeName(l).constData(), O_RDONLY | O_CLOEXEC);
             ASSERT_EQ(::flock(keptLocked, LOCK_EX | LOCK_NB), 0);
         },
         false,
         QStringLiteral("The working copy {copy} could not be taken over: {copy}.lock: it is locked by a running program"), {}},
        {"a gone holder on a read-only folder", Disk::ReadOnly,
         [&](const QString& l) { testsupport::writeFile(l, lockText(gone, program)); }, false,
         QStringLiteral("The working copy {copy} could not be taken over: {copy}.lock: ") + testsupport::systemReason(EROFS) +
             QStringLiteral("\rDC Builder is not available."), {}},
        // Removing the gone holder's lock gives back the room its own lock needs: the builder
        // holds it, and its first write names the full disk.
        {"a gone holder on a full disk", Disk::Full, [&](const QString& l) { testsupport::writeFile(l, lockText(gone, program)); },
         false, {}, testsupport::systemReason(ENOSPC)},
        {"an empty lock file on a full disk", Disk::Full, [](const QString& l) { testsupport::writeFile(l, ""); }, false,
         QStringLiteral("The working copy {copy} could not be taken over: {copy}.lock: ") + testsupport::systemReason(ENOSPC) +
             QStringLiteral("\rDC Builder is not available."), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<testsupport::FullFileSystem> fs;
        QTemporaryDir plain;
        QString folder = plain.path();
        if (c.disk == Disk::ReadOnly || c.disk == Disk::Full) {
            fs.emplace(8 << 20);
            if (!fs->mounted()) {
                std::printf("skipped: %s (no file system of the test's own)\n", c.name);
                continue;
            }
            folder = fs->path();
        }
        const QString version = QDir(folder).filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-001.mdb"));
        makeDc(version);
        const QString copy = QDir(folder).filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-temp.md"));
        c.place(CopyLock::lockPath(copy));
        if (c.disk == Disk::ReadOnly) {
            ASSERT_EQ(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        if (c.disk == Disk::Full) fs->fill();
        answers.clear();

        bool loaded = false;
        QStringList boxes, failures;
        if (c.disk == Disk::Unreadable && ::geteuid() == 0) {
            // A root's program reads every file: the builder runs in a program of another user.
            const QFile::Permissions all = QFile::Permissions(0x7777);
            ASSERT_TRUE(QFile::setPermissions(folder, all) && QFile::setPermissions(version, all));
            const QString out = secondProgram(folder, true);
            loaded = out.contains(QStringLiteral("SECOND loaded=1"));
            ASSERT_TRUE(loaded || out.contains(QStringLiteral("SECOND loaded=0"))) << out.toStdString();
            for (const QString& line : out.split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("SECOND box="))) boxes << line.mid(11).replace(QLatin1Char('|'), QLatin1Char('\r'));
                if (line.startsWith(QLatin1String("SECOND error="))) failures << line.mid(13);
            }
        } else {
            builder().g_show(folder);
            loaded = builder().isLoaded();
            boxes = answers.texts();
            for (const auto& e : errors.seen) failures << e.description;
            errors.seen.clear();
        }
        const std::string shown = boxes.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(loaded, c.in) << shown;
        EXPECT_EQ(failures.size(), c.error.isEmpty() ? 0 : 1) << failures.join(QLatin1Char('|')).toStdString();
        if (!c.error.isEmpty() && !failures.isEmpty()) {
            EXPECT_TRUE(failures.front().endsWith(c.error)) << failures.front().toStdString();
        }
        if (c.box.isEmpty()) {
            EXPECT_EQ(boxes, QStringList()) << shown;
        } else {
            EXPECT_EQ(boxes.size(), 1) << shown;
            EXPECT_TRUE(boxes.value(0).startsWith(QString(c.box).replace(QStringLiteral("{copy}"), copy))) << shown;
            EXPECT_TRUE(boxes.value(0).endsWith(QStringLiteral("\rDC Builder is not available."))) << shown;
        }
        if (c.in) {
            EXPECT_TRUE(testsupport::readFile(CopyLock::lockPath(copy)).startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
        }
        builder().unload();
        if (c.in) {
            EXPECT_FALSE(QFile::exists(CopyLock::lockPath(copy)));
        }
        if (keptLocked >= 0) ::close(std::exchange(keptLocked, -1));
    }
}
