// End to end: how an update run ends after its download. The engineer closes the program
// or presses Exit at a step after the download; the report, the lamps and the modules on
// the bus must tell the same.
#include "updaterunfixture.h"

#include <QAbstractItemModel>
#include <QTimer>

using namespace e2e;

namespace {
struct LeaveCase {
    int step;
    const char* stepLine;  // the update log's line of the step's begin
    bool byExit;           // the main window's Exit, else the window's close
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << "step " << c.step << (c.byExit ? " Exit" : " close"); }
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
                                 QTimer::singleShot(0, w.get(), [&] {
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
                                           LeaveCase{9, "Step 9: Update Application CRC", true}));
