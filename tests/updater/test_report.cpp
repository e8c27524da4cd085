// The update report: its blocks, its place, and that every way out leaves it.
#include "runfixture.h"
#include "errorlog.h"
#include "crashkill.h"
#include "fullfs.h"

#include "desktop/desktopservices.h"
#include "mainwindow/frmmain.h"
#include "services/errtrap.h"
#include "services/modglobal.h"
#include "updater/updaterinstall.h"

#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace runtest;

namespace {

// A run whose download fails for module 2 is driven to its end at step 11 with the cyclic timer
// stopped, then a log line with non-ASCII characters is added before the report is written.
// Splitting on '\n' leaves one empty element after the final "\r\n", so the layout is checked by
// fixed indices from the front and from the back.
TEST_F(RunTest, AFailedRunWritesTheHeaderTheFailedLineAndTheWholeLogInCrLfLines) {
    makeConfig({});
    site.downloadFails = {2};
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }));
    // The two leading spaces and the é and € must reach the report unchanged apart from their
    // encoding, where each becomes one byte.
    run->addMessageUpdater(QString("  Hull \u00e9\u20ac"), -1);
    run->writeReport();
    const QByteArray bytes = fileBytes(run->reportFile());
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_GT(lines.size(), 20);
    // Only the last element, the empty tail after the final '\n', is exempt from the '\r' check.
    for (int i = 0; i < lines.size() - 1; ++i) EXPECT_TRUE(lines[i].endsWith('\r')) << i;
    EXPECT_TRUE(lines[0].startsWith("------------------- KELB-3817 Update Tool started  "));
    // The header fields are fixed-width and keep their padding, so trailing spaces are part of
    // each expected line.
    EXPECT_EQ(lines[1], "  Hull-Number: HULL-NO-4711    \r");
    EXPECT_EQ(lines[6], "  Appl-CRC: 0x1111   / Len: 65536   before update\r");
    EXPECT_EQ(lines[7], "\r");  // the value after the update was never read
    EXPECT_EQ(lines[10], "\r");
    EXPECT_EQ(lines[13], "KELB-3817 Software update failed. Find more details in the report below.\r");
    EXPECT_EQ(lines[14], "\r");
    EXPECT_EQ(lines[15], "------------------------------------- Report Details  -------------------------------------\r");
    EXPECT_EQ(lines[16], "Step 1: Prepare connection to KELB\r");
    EXPECT_TRUE(bytes.contains("   Following PXM's failed: PXM #02!\r\n"));
    EXPECT_TRUE(bytes.contains("  Hull \xE9\x80\r\n"));  // Windows-1252
    // The block closes with the terminated banner and one empty CRLF line, which with the empty
    // tail makes them the third and second elements from the end.
    EXPECT_TRUE(lines[lines.size() - 3].startsWith("------------------- KELB-3817 Update Tool terminated  "));
    EXPECT_EQ(lines[lines.size() - 2], "\r");
    EXPECT_TRUE(lines.last().isEmpty());
}

// The first run's report is written by hand after its end, so the exit that follows must not add a
// second block. A simulated restart then appends the next run's block behind the first.
TEST_F(RunTest, TwoRunsAppendTwoBlocksAndAReportWrittenBeforeTheEndIsNotWrittenAgain) {
    makeConfig({});
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }));
    ASSERT_FALSE(w->cmdOpenReport->isHidden());
    run->writeReport();
    const QByteArray first = fileBytes(run->reportFile());
    EXPECT_EQ(first.count("Update Tool terminated"), 1);
    // One tick after the exit press the program ends (exits becomes 1), yet the file stays byte
    // for byte as it was.
    pressExit();
    tick();
    EXPECT_EQ(site.exits, 1);
    EXPECT_EQ(fileBytes(run->reportFile()), first);

    // The next start of the program.
    run.reset();
    w.reset();
    site = FakeSite();
    site.programFolder = dir.path();
    // With the new CRC already published, the second run finds nothing to update, which gives the
    // "not necessary" outcome checked below.
    site.published[symCrcAppl] = le32(newCrc);
    start();
    ASSERT_TRUE(tickUntil([&] { return !w->timCyclic.isEnabled(); }));
    run->writeReport();
    const QByteArray both = fileBytes(run->reportFile());
    // startsWith(first) shows the earlier block was kept whole and the new one added after it, not
    // written over it.
    EXPECT_TRUE(both.startsWith(first));
    EXPECT_TRUE(both.mid(first.size()).contains("KELB-3817 Software update was not necessary."));
}

// The report of earlier runs stays whole and this run's block is added whole or not at all.
TEST_F(RunTest, CrashAKilledAppendLeavesTheOldReportOrTheOldAndTheWholeNewBlock) {
    // The run is driven to its end first, so every killed write has a complete block to append.
    makeConfig({});
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }));
    const QString path = UpdateRun::reportPath(dir.path());
    // 2000 copies of this 24-byte line give 48000 bytes of earlier report for the append to land
    // behind.
    const QByteArray old = QByteArray("an earlier run's block\r\n").repeated(2000);
    QByteArray block;
    testsupport::CrashRuns runs;
    runs.prepare = [&] { ASSERT_TRUE(testsupport::writeFile(path, old)); };
    runs.write = [&] { run->writeReport(); };
    runs.check = [&](int n) {
        const QByteArray now = fileBytes(path);
        // A negative n stores what follows the old bytes as the reference block; for every n the
        // file must be the old bytes alone or the old bytes followed by that block.
        if (n < 0) block = now.mid(old.size());
        EXPECT_TRUE(now == old || now == old + block) << "run " << n << ": " << now.size() << " bytes";
    };
    EXPECT_GT(testsupport::killAtRandomMoments(runs), 0);
    // Requiring an outcome in the reference block rules out an empty reference, with which the old
    // bytes alone would pass every check.
    EXPECT_TRUE(block.contains("KELB-3817 Software update was not necessary.") || block.contains("successfully updated"))
        << block.toStdString();
}

// The report's last page has room for a part of the block only: the block is taken back,
// the failure says why, and with room again the next try appends it whole.
TEST_F(RunTest, OnAFullDiskTheBlockIsAppendedWholeOrNotAtAllAndTheFailureSaysWhy) {
    // The test needs a small file system of its own to fill; where none can be mounted it is
    // skipped, not failed.
    testsupport::FullFileSystem fs;
    if (!fs.mounted()) GTEST_SKIP() << "no file system of the test's own can be mounted here";
    makeConfig({});
    // With the program folder on the mount, the report lands there too, which the assertion on its
    // folder confirms.
    site.programFolder = fs.path();
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }));
    const QString path = UpdateRun::reportPath(fs.path());
    ASSERT_EQ(QFileInfo(path).dir(), QDir(fs.path()));
    // 600 lines are 14400 bytes, cut to 3 × 4096 − 300 = 11988, so once the disk is filled the
    // third page has 300 bytes left for the block.
    const QByteArray old = QByteArray("an earlier run's block\r\n").repeated(600).left(3 * 4096 - 300);
    ASSERT_TRUE(testsupport::writeFile(path, old));
    // fill uses up the free space with a file named .filler, which is removed below to make room
    // again.
    fs.fill();
    run->writeReport();
    // The failed append reaches the error handler exactly once, as error 57 naming the native path
    // and the system's text for ENOSPC.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, 57);
    EXPECT_EQ(errors[0].description.toStdString(), ("Device I/O error: " + QDir::toNativeSeparators(path) + ": " +
                                                     testsupport::systemReason(ENOSPC)).toStdString());
    // The size is compared before the bytes so that a partly written block shows as a size
    // difference; an empty reportFile means the report does not count as written.
    EXPECT_EQ(fileBytes(path).size(), old.size()) << "no torn block";
    EXPECT_EQ(fileBytes(path), old);
    EXPECT_TRUE(run->reportFile().isEmpty());

    // With the filler gone, the same call must append the whole block, from the started banner to
    // the closing dashes and empty line, and only now does reportFile name the path.
    ASSERT_TRUE(QFile::remove(fs.filePath(".filler")));
    run->writeReport();
    const QByteArray now = fileBytes(path);
    EXPECT_TRUE(now.startsWith(old));
    EXPECT_TRUE(now.mid(old.size()).startsWith("------------------- KELB-3817 Update Tool started  "));
    EXPECT_TRUE(now.endsWith(" -------------------\r\n\r\n"));
    EXPECT_EQ(run->reportFile(), path);
}

// The program folder does not exist, so the report goes to g_configDir under its fixed name and
// the log names that path with native separators. reportPath applied to the program folder returns
// the same path, so the choice of folder is made by reportPath itself.
TEST_F(RunTest, AProgramFolderThatCannotBeWrittenSendsTheReportToTheConfigurationFolder) {
    makeConfig({});
    site.programFolder = QDir(dir.path()).filePath("installed/bin");  // not there, so not writable
    start();
    ASSERT_TRUE(tickUntil([&] { return !w->timCyclic.isEnabled(); }));
    run->writeReport();
    const QString expected = QDir(modGlobal::g_configDir).filePath("KELB-3817 Update Tool Report.txt");
    EXPECT_EQ(run->reportFile(), expected);
    EXPECT_TRUE(QFile::exists(expected));
    EXPECT_TRUE(logHas("  Report written to " + QDir::toNativeSeparators(expected)));
    EXPECT_EQ(UpdateRun::reportPath(site.programFolder), expected);
}

// A folder in the file's place makes the write fail; the handler is told the object frmMain and
// the procedure writeReport. Once the folder is removed, a second call writes the file, so a
// failed write does not mark the report as done.
TEST_F(RunTest, AReportThatCannotBeWrittenGoesToTheErrorHandlerAndIsTriedAgain) {
    makeConfig({});
    start();
    ASSERT_TRUE(tickUntil([&] { return !w->timCyclic.isEnabled(); }));
    const QString path = UpdateRun::reportPath(dir.path());
    ASSERT_TRUE(QDir().mkdir(path));  // a folder in the file's place
    run->writeReport();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].object, "frmMain");
    EXPECT_EQ(errors[0].procedure, "writeReport");
    EXPECT_TRUE(run->reportFile().isEmpty());
    ASSERT_TRUE(QDir().rmdir(path));
    run->writeReport();
    EXPECT_EQ(run->reportFile(), path);
    EXPECT_TRUE(QFile::exists(path));
}

// With the program's own wiring: closing the main window, or ending on an error.
class ReportOnEveryWayOut : public WiredRunTest {
protected:
    void SetUp() override {
        WiredRunTest::SetUp();
        // The process-end link is pointed at endCounter so that an ending program bumps ends and
        // is counted rather than carried out.
        processEndLink::install(&endCounter);
    }
    void TearDown() override {
        // The link is cleared before the base tear-down, while endCounter still exists.
        processEndLink::install(nullptr);
        WiredRunTest::TearDown();
    }
    QString text() const { return wired->window().txtUserInfo->toPlainText(); }
    QStringList updateLog() const {
        QStringList lines;
        const QListWidget* list = wired->window().lstMessageUpdater;
        // The update log is read from the window's list in order, one string per item.
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        return lines;
    }
    // What was handed to the desktop to open.
    QStringList opened() const {
        QStringList targets;
        // Only the second element of each recorded request, the target, is kept.
        for (const auto& request : desktopRequests.seen) targets << request.second;
        return targets;
    }
    int ends = 0;
    // endCounter is built from ends, so ends must stay declared above it: members are initialised
    // in declaration order.
    testsupport::EndCounter endCounter{ends};
    testsupport::DesktopRecorder desktopRequests;
};

// Open Report at the run's successful end writes the report, stores its path in m_reportFile and
// hands that path to the desktop. The later close must leave the file as it was.
TEST_F(ReportOnEveryWayOut, OpenReportWritesTheReportOnceAndOpensIt) {
    ASSERT_TRUE(runUntil([&] { return wired->step() == 11 && !wired->window().timCyclic.isEnabled(); }));
    wired->window().cmdOpenReport->click();
    const QString path = UpdateRun::reportPath(dir.path());
    EXPECT_EQ(opened(), QStringList{path});
    EXPECT_EQ(main->m_reportFile, path);
    const QByteArray first = fileBytes(path);
    EXPECT_TRUE(first.contains("KELB-3817 Software is successfully updated."));
    main->close();
    EXPECT_EQ(fileBytes(path), first);
}

TEST_F(ReportOnEveryWayOut, OpenInstructionBeforeAnyReportOpensTheProgramFoldersFile) {
    site.downloadFails = {2};
    // A failed download shows the button as "Open Instruction" before any report exists.
    ASSERT_TRUE(runUntil([&] { return !wired->window().cmdOpenReport->isHidden(); }));
    ASSERT_EQ(wired->window().cmdOpenReport->text(), "Open Instruction");
    wired->window().cmdOpenReport->click();
    EXPECT_EQ(opened(), QStringList{QDir(dir.path()).filePath("Instruction.txt")});
    // Opening the instruction writes no report.
    EXPECT_FALSE(QFile::exists(UpdateRun::reportPath(dir.path())));
    // There is no such file: the log says so rather than leave the engineer with nothing.
    const QString missing =
        QStringLiteral("Instruction file not found: ") + QDir::toNativeSeparators(QDir(dir.path()).filePath("Instruction.txt"));
    // The missing file is logged exactly once, with the path in native separators.
    EXPECT_EQ(updateLog().count(missing), 1) << updateLog().join('\n').toStdString();
}

// With Instruction.txt present in the program folder, the desktop is given its path and no log
// line mentions an instruction file.
TEST_F(ReportOnEveryWayOut, OpenInstructionWithTheFileThereLogsNothing) {
    site.downloadFails = {2};
    QFile instruction(QDir(dir.path()).filePath("Instruction.txt"));
    ASSERT_TRUE(instruction.open(QIODevice::WriteOnly));
    instruction.write("Call the service.\r\n");
    instruction.close();
    ASSERT_TRUE(runUntil([&] { return !wired->window().cmdOpenReport->isHidden(); }));
    wired->window().cmdOpenReport->click();
    EXPECT_EQ(opened(), QStringList{instruction.fileName()});
    EXPECT_TRUE(updateLog().filter(QStringLiteral("Instruction file")).isEmpty()) << updateLog().join('\n').toStdString();
}

TEST_F(ReportOnEveryWayOut, ClosingTheMainWindowWritesTheReport) {
    ASSERT_TRUE(runUntil([&] { return text().startsWith("T61"); }));
    // The T61 prompt is reached at step 7, before any download, so closing there must read as a
    // cancel and never as a success.
    ASSERT_EQ(wired->step(), 7);
    main->close();
    const QByteArray bytes = fileBytes(UpdateRun::reportPath(dir.path()));
    EXPECT_TRUE(bytes.contains("KELB-3817 Software update was canceled by the user!"));
    EXPECT_FALSE(bytes.contains("successfully updated"));
}

TEST_F(ReportOnEveryWayOut, EndingOnAnErrorWritesTheReport) {
    ASSERT_TRUE(runUntil([&] { return text().startsWith("T61"); }));
    // endProgram goes through the installed link, so it is counted once instead of ending the test
    // process, and the report still gets written.
    ErrPtnr::endProgram();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(QFile::exists(UpdateRun::reportPath(dir.path())));
}

// Nobody canceled a run that a check ended with the program (the application-type check of
// the bus set-up, End in the error form): the report says it failed, with the cause logged.
TEST_F(ReportOnEveryWayOut, AnErrorEndBeforeTheRunsEndIsAFailedRunNotACancel) {
    // Step 2 is long before the run's end; the logged cause, passed with a trailing '\r', must
    // appear in the report as its own CRLF line.
    ASSERT_TRUE(runUntil([&] { return wired->step() == 2; }));
    wired->addMessageUpdater(QStringLiteral("The connected PXM application does not fit to the S19 application file!\r"), -1);
    ErrPtnr::endProgram();
    const QByteArray bytes = fileBytes(UpdateRun::reportPath(dir.path()));
    EXPECT_TRUE(bytes.contains("KELB-3817 Software update failed. Find more details in the report below.")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("canceled by the user"));
    EXPECT_TRUE(bytes.contains("The connected PXM application does not fit to the S19 application file!\r\n"));
    // The failure reason for an ended program is added on top of the failed verdict.
    EXPECT_TRUE(bytes.contains("  Update failed: the program ended before the update was done\r\n"));
}

// A run that reached its end keeps its outcome when the program then ends on an error.
TEST_F(ReportOnEveryWayOut, AnErrorEndAfterTheRunsEndKeepsItsOutcome) {
    // The run has finished with success before the error end, and that outcome stands in the
    // report.
    ASSERT_TRUE(runUntil([&] { return wired->step() == 11 && !wired->window().timCyclic.isEnabled(); }));
    ErrPtnr::endProgram();
    const QByteArray bytes = fileBytes(UpdateRun::reportPath(dir.path()));
    EXPECT_TRUE(bytes.contains("KELB-3817 Software is successfully updated.")) << bytes.toStdString();
}

}  // namespace

// A close ignored while the download runs writes nothing: the run that then fails keeps its
// failure details for the block that its real end writes.
TEST_F(ReportOnEveryWayOut, AClosingIgnoredDuringTheDownloadLeavesTheFailedBlockToTheRunsEnd) {
    // The site's download hook tries to close the window while the command lock is held; close
    // must return false and nothing is written. Only the exit pressed after the failure writes the
    // block, once, with the failure and module 2's details.
    site.downloadFails = {2};
    bool closed = true;
    site.duringDownload = [&] {
        // As the main window's download holds its command lock.
        main->m_commandRunning = true;
        closed = main->close();
        main->m_commandRunning = false;
    };
    ASSERT_TRUE(runUntil([&] { return !wired->window().cmdOpenReport->isHidden(); }));
    EXPECT_FALSE(closed);
    const QString path = UpdateRun::reportPath(dir.path());
    EXPECT_FALSE(QFile::exists(path));
    wired->window().cmdExitUpdater->click();
    ASSERT_TRUE(runUntil([&] { return QFile::exists(path); }));
    const QByteArray bytes = fileBytes(path);
    EXPECT_EQ(bytes.count("KELB-3817 Update Tool terminated"), 1);
    EXPECT_TRUE(bytes.contains("KELB-3817 Software update failed. Find more details in the report below."));
    EXPECT_TRUE(bytes.contains("   Following PXM's failed: PXM #02!")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("canceled by the user"));
}
