// End to end: how an update run ends after its download. The engineer closes the program
// or presses Exit at a step after the download; the report, the lamps and the modules on
// the bus must tell the same.
#include "updaterunfixture.h"

#include "cansim/converterscope.h"
#include "mainwindow/vbcheckbox.h"
#include "mainwindow/vbcontrols.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

using namespace e2e;

namespace {
struct LeaveCase {
    int step;
    const char* stepLine;  // the update log's line of the step's begin
    bool byExit;           // the main window's Exit, else the window's close
    int afterMs = 0;       // how long after the step's begin
};
void PrintTo(const LeaveCase& c, std::ostream* os) {
    *os << "step " << c.step << (c.byExit ? " Exit" : " close") << " after " << c.afterMs << " ms";
}
}  // namespace

class LeaveAfterDownloadE2E : public UpdateRunE2E, public ::testing::WithParamInterface<LeaveCase> {};

// The program ends at a step after the download: every module holds and runs the new
// application, and the run's block says what the download did and that the run ended
// before its last steps, with the details; not that the update was canceled. The next run
// finds the update installed.
TEST_P(LeaveAfterDownloadE2E, TheReportTellsTheDownloadAndTheStepWhereTheRunEnded) {
    const LeaveCase c = GetParam();
    startSite("mbus", 3);
    bool hooked = false;
    int closes = 0;
    ASSERT_TRUE(runUpdate([&](const QString&) {
        if (!hooked)
            QObject::connect(updater::run()->window().lstMessageUpdater->model(), &QAbstractItemModel::rowsInserted, w.get(),
                             [&] {
                                 if (closes > 0 || !updateLog().contains(QString::fromLatin1(c.stepLine))) return;
                                 ++closes;
                                 QTimer::singleShot(c.afterMs, w.get(), [&] {
                                     if (c.byExit)
                                         w->cmdExit_Click();
                                     else
                                         w->close();
                                 });
                             });
        hooked = true;
        return true;
    }));
    ASSERT_EQ(closes, 1);
    const QStringList lines = report();
    const std::string text = lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("KELB-3817 Update Tool terminated").size(), 1) << text;
    EXPECT_FALSE(lines.contains(kCanceled)) << text;
    EXPECT_FALSE(lines.contains("Software is not updated!")) << text;
    EXPECT_FALSE(lines.contains(kSuccess)) << text;
    ASSERT_TRUE(lines.contains(kFailed)) << text;
    EXPECT_TRUE(lines.contains("------------------------------------- Report Details  -------------------------------------")) << text;
    EXPECT_TRUE(lines.contains("   Application Update for all PXM's successfully downloaded.")) << text;
    EXPECT_TRUE(lines.contains(QStringLiteral("  Update failed: the program ended at step %1 (%2), after the download and before "
                                              "the update's last steps")
                                   .arg(c.step)
                                   .arg(QString::fromLatin1(c.stepLine).section(": ", 1))))
        << text;
    EXPECT_TRUE(lines.contains("   Downloaded: PXM #00, PXM #01, PXM #02, PXM #03")) << text;
    expectModules(true);

    endProgram();
    ASSERT_TRUE(runUpdate());
    const QStringList second = report();
    EXPECT_TRUE(second.last(6).contains(kNotNecessary) || second.last(6).contains(kSuccess)) << second.join('\n').toStdString();
    expectModules(true);
}

INSTANTIATE_TEST_SUITE_P(Steps, LeaveAfterDownloadE2E,
                         ::testing::Values(LeaveCase{8, "Step 8: Start Updated Application", false},
                                           LeaveCase{9, "Step 9: Update Application CRC", false},
                                           LeaveCase{10, "Step 10: Check Update", false},
                                           LeaveCase{9, "Step 9: Update Application CRC", true},
                                           // Into the check, whose first request clears the values it reads again.
                                           LeaveCase{10, "Step 10: Check Update", false, 2000},
                                           LeaveCase{10, "Step 10: Check Update", true, 2000}));

// The download fails: module 0 refuses its data (text 71), a cylinder module fails every
// attempt (text 72), or the load file is damaged while the update prompt is up (text 71,
// refused before any module). The engineer leaves at that prompt with Finish: the report
// holds the run's own failure alone, one verdict with the failed modules named once, and no
// line of a run left after its download; a damaged load file names no module failed.
struct FailedDownloadCase {
    const char* name;
    QStringList simArgs;
    bool damageFile;
    const char* failure;     // the run's own line of the failure
    const char* failedList;  // the report's list of the modules failed, nullptr for none
};
void PrintTo(const FailedDownloadCase& c, std::ostream* os) { *os << c.name; }

class FailedDownloadE2E : public UpdateRunE2E, public ::testing::WithParamInterface<FailedDownloadCase> {};

TEST_P(FailedDownloadE2E, FinishAtTheFailureLeavesTheRunsOwnVerdictAlone) {
    const FailedDownloadCase& c = GetParam();
    startSite("mbus", 3, c.simArgs);
    const QList<QByteArray> before = flashes();
    ASSERT_TRUE(runUpdate([&](const QString& okCaption) {
        if (c.damageFile && okCaption == QLatin1String("Update")) {
            QFile f(filePath("PXM_application.s19"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("S2 not a record\n");
        }
        return true;
    }));
    const QStringList lines = lastReportBlock();
    const std::string text = lines.join('\n').toStdString() + "\n----\n" + prompts.join('\n').toStdString();
    EXPECT_EQ(lines.count(kFailed), 1) << text;
    EXPECT_FALSE(lines.contains(kSuccess)) << text;
    EXPECT_TRUE(lines.contains(QString::fromLatin1(c.failure))) << text;
    EXPECT_FALSE(hasLineStarting(lines, "  Update failed: the program ended at step")) << text;
    EXPECT_FALSE(hasLineStarting(lines, "   Downloaded: ")) << text;
    EXPECT_EQ(linesStarting(lines, "   Following PXM's failed: "), c.failedList ? 1 : 0) << text;
    if (c.failedList) {
        EXPECT_TRUE(lines.contains(QString::fromLatin1(c.failedList))) << text;
    }
    // The failure's prompt was the last one, answered by leaving.
    EXPECT_TRUE(prompts.last().startsWith(c.failedList ? "These modules could not be updated" : "The spare module (PXM #00)")) << text;
    if (c.damageFile) expectModulesUntouched(before);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedDownloadE2E,
    ::testing::Values(FailedDownloadCase{"SpareNotDownloaded", {"--boot-fault", "refuse-data", "--boot-fault-modules", "0x1"}, false,
                                         "   Spare-PXM is not downloaded!", nullptr},
                      FailedDownloadCase{"CylinderNotDownloaded", {"--adl-fail", "0x4"}, false,
                                         "   Not all PXM's successfully downloaded.", "   Following PXM's failed: PXM #02!"},
                      FailedDownloadCase{"DamagedLoadFile", {}, true, "   Spare-PXM is not downloaded!", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// After the run, the engineer downloads again from the main window, and the program's link
// is cut for 1.5 s while module 0 loads cylinder 2. When the download ends Finish is back;
// no lamp is green over a module that does not hold and run the new application, the
// modules left in their bootloader are named, and the report tells this download's outcome,
// not the run's earlier success. The next run ends well.
TEST_F(UpdateRunE2E, ADownloadAfterTheRunWithAShortLinkLossEndsAsTheModulesStand) {
    cansim::ConverterScope converter({64, 500000});
    startSite("mbus", 3, {"--adl-section-ms", "4000"});
    formLoad(QString());
    UpdateWindow& v = updater::run()->window();
    ASSERT_TRUE(waitFor([&] {
        if (!v.timCyclic.isEnabled() && v.cmdOk->isVisibleTo(w.get())) v.cmdOk->click();
        return updater::run()->step() == 11 && !v.timCyclic.isEnabled();
    }, 150000));
    ASSERT_EQ(v.txtUserInfo->toPlainText().left(32), QStringLiteral("The KELB-3817 software is update"));
    expectModules(true);

    // Every module chosen again, for the application the run has just loaded.
    for (int m = 0; m <= 3; ++m) vbCheck::setValue(w->chkProgram[m], vbCheck::vbChecked);
    sim::ConverterDevice::Interface& link = converter.interface(busUrl());
    const auto cylinderStages = [&] { return logLines().count(QStringLiteral("M-Bus download: starting download to cylinders.")); };
    const qsizetype stagesBefore = cylinderStages();
    bool cut = false;
    QObject::connect(w->lstMessage->model(), &QAbstractItemModel::rowsInserted, w.get(), [&] {
        if (cut || cylinderStages() == stagesBefore || !logLines().last().endsWith(QStringLiteral("PXM 1: ok"))) return;
        cut = true;
        QTimer::singleShot(500, w.get(), [&] { link.setDown(true); });
        QTimer::singleShot(2000, w.get(), [&] { link.setDown(false); });
    });
    w->cmdDownload_Click();
    ASSERT_TRUE(cut) << logLines().join('\n').toStdString();
    waitFor([] { return false; }, 1000);

    const std::string text = logLines().join('\n').toStdString() + "\n" + updateLog().join('\n').toStdString();
    EXPECT_TRUE(v.cmdExitUpdater->isVisibleTo(w.get())) << text;
    EXPECT_TRUE(v.cmdExitUpdater->isEnabled()) << text;
    const QByteArray image = newApplication();
    QStringList left;
    bool allUpdated = true;
    for (int m = 0; m <= 3; ++m) {
        SCOPED_TRACE(m);
        const bool updated = bootloaders->image(m, 6) == image && modules->mode(m) == PxmModule::Mode::Application;
        allUpdated = allUpdated && updated;
        const QLabel* lamp = w->lblDownloadOk[m];
        if (lamp->isVisibleTo(w.get()) && vbControls::backColor(lamp) == vbControls::vbGreen) EXPECT_TRUE(updated) << text;
        if (modules->mode(m) == PxmModule::Mode::Bootloader) left << QStringLiteral("PXM %1").arg(m);
    }
    if (!left.isEmpty()) EXPECT_TRUE(updateLog().contains("   Left in bootloader: " + left.join(", "))) << text;

    v.cmdExitUpdater->click();
    ASSERT_TRUE(waitFor([&] { return !w->isVisible(); }, 20000));
    const QStringList lines = report();
    EXPECT_EQ(lines.contains(kSuccess), allUpdated) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.contains(kFailed), !allUpdated) << lines.join('\n').toStdString();

    endProgram();
    ASSERT_TRUE(runUpdate());
    const QStringList second = report();
    EXPECT_TRUE(second.last(6).contains(kNotNecessary) || second.last(6).contains(kSuccess)) << second.join('\n').toStdString();
    expectModules(true);
}
