// One program at a time works on a folder's working copy: a second program's builder on
// the same folder names who holds the copy and changes nothing; a holder that is gone
// (on this PC, or on another one once the engineer says so) is taken over.
#include "builderfixture.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QProcess>
#include <QSysInfo>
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

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kSecondFolder), dir.path());
    second.setProcessEnvironment(env);
    second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CopyLockTest.SecondProgram")});
    ASSERT_TRUE(second.waitForFinished(120000)) << "the second program hangs";
    const QString out = QString::fromUtf8(second.readAllStandardOutput());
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
