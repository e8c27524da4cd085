// End to end: the converter drops out in the middle of an update run's spare stage (pxm-sim,
// a process of its own, killed as module 0 takes its section) and comes back a few seconds
// later on the same port, or does not. Judged by the report, the boxes shown, the modules'
// flash in pxm-sim's state folder and the nodes that answer afterwards.
#include "busprobe.h"
#include "simprocess.h"
#include "updaterunfixture.h"

#include "config/siteconfig.h"
#include "lib/profileoptions.h"

#include "mainwindow/vbcontrols.h"

#include <QDir>
#include <QLabel>
#include <QElapsedTimer>

using namespace e2e;
using testsupport::SimProcess;

namespace {
constexpr int kDownMs = 4000;
// Module 0's flash programming outlasts the moment of the drop, so that the drop finds the
// section written and not yet programmed: the new info block beside the old program.
const QStringList kSlowFlash{"--flash-ms", "3000"};
constexpr int kIntoFlashMs = 500;
}  // namespace

class BusDropE2E : public UpdateRunE2E {
protected:
    void TearDown() override {
        simulator.reset();
        UpdateRunE2E::TearDown();
    }

    // The site for pxm-sim, and pxm-sim on it with the arguments added; it drops once
    // trigger() holds (by default once module 0 has begun its section) and comes back downMs
    // later (never when negative).
    void startSimulator(int downMs, std::function<bool()> trigger = {}, const QStringList& arguments = kSlowFlash) {
        site.profile = QStringLiteral("mbus");
        site.busUrl = busUrl();
        site.cylinders = 3;
        QString error;
        ASSERT_TRUE(simconfig::writeSite(dir.path(), site, &error)) << error.toStdString();
        simulator = std::make_unique<SimProcess>(
            QStringLiteral(KELB_PXM_SIM), simconfig::simulatorArguments(site) + QStringList{"--state", stateDir()} + arguments,
            SimProcess::Drop{trigger ? trigger : infoBlockChanged(0, kIntoFlashMs), downMs});
        ASSERT_TRUE(simulator->waitUntilUp());
    }
    QString stateDir() const { return filePath("sim-state"); }
    // True afterMs after module m stored a new application info block. Module 0 stores it
    // before its data (a few kilobytes), a cylinder once module 0 has loaded it whole. Asked
    // in the simulator process's thread.
    std::function<bool()> infoBlockChanged(int m, int afterMs) const {
        const QString path = QDir(stateDir()).filePath(QStringLiteral("module%1/section6.info").arg(m, 2, 10, QLatin1Char('0')));
        auto first = std::make_shared<QByteArray>();
        auto since = std::make_shared<QElapsedTimer>();
        return [path, first, since, afterMs] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) return false;
            const QByteArray now = f.readAll();
            if (first->isEmpty()) *first = now;
            if (now.isEmpty() || now == *first) return false;
            if (!since->isValid()) since->start();
            return since->elapsed() >= afterMs;
        };
    }
    // What pxm-sim keeps of module m's flash.
    sim::FlashModel flash(int m) const { return sim::FlashModel(stateDir(), m); }

    QList<int> modulesInTheirApplication() { return modulesAnswering(sim::Profile::MBus, 4, false); }
    // The CAN master's own boxes shown so far.
    int canOpenBoxes() const {
        int n = 0;
        for (const Dialogs::Request& r : answers->shown()) n += r.title == QLatin1String("CANopen ERROR");
        return n;
    }
    std::unique_ptr<SimProcess> simulator;
};

// The bus goes while module 0 loads cylinder 2 and comes back 3 s later: module 0 restarts
// and reports nothing pending, no failure, itself in its application, as after a finished
// load. Every cylinder's lamp and report lines tell what its flash holds, the run names
// those that did not get the new application, and the next run updates them.
TEST_F(BusDropE2E, ACylinderWhoseLoadWasCutIsNotShownUpdated) {
    // Cylinder 2's load (6 s) has begun 2.5 s after cylinder 1 took its section.
    startSimulator(3000, infoBlockChanged(1, 2500), {"--adl-section-ms", "6000"});
    ASSERT_TRUE(runUpdate({}, 240000));
    ASSERT_TRUE(simulator->dropped());
    ASSERT_TRUE(simulator->back());
    const QStringList lines = lastReportBlock();
    const std::string text = lines.join('\n').toStdString() + "\n" + logLines().join('\n').toStdString();
    const QByteArray image = newApplication();
    QStringList failed;
    for (int m = 0; m <= 3; ++m) {
        SCOPED_TRACE(m);
        const bool updated = flash(m).image(6) == image;
        const QLabel* lamp = w->lblDownloadOk[m];
        EXPECT_EQ(lamp->isVisibleTo(w.get()) && vbControls::backColor(lamp) == vbControls::vbGreen, updated) << text;
        EXPECT_EQ(lines.contains(QStringLiteral("   PXM-#%1 is updated").arg(m, 2, 10, QLatin1Char('0'))), updated) << text;
        if (!updated) failed << QStringLiteral("PXM #%1").arg(m, 2, 10, QLatin1Char('0'));
    }
    // The drop cut cylinder 2's load: it keeps the old application, and says why.
    EXPECT_TRUE(failed.contains("PXM #02")) << text;
    EXPECT_TRUE(logLines().contains("      PXM 2: section not proven: CAN bus lost during its download!")) << text;
    EXPECT_TRUE(lines.contains(kFailed)) << text;
    EXPECT_TRUE(lines.contains("   Following PXM's failed: " + failed.join(", ") + "!")) << text;
    EXPECT_TRUE(std::any_of(prompts.begin(), prompts.end(), [&](const QString& p) { return p.contains(failed.join(", ")); }))
        << prompts.join('\n').toStdString();
    // The modules came back with the bus, each with a whole program; the main window's log,
    // the update log and the report say so alike.
    EXPECT_EQ(modulesInTheirApplication(), (QList<int>{0, 1, 2, 3})) << text;
    expectEndsAgree({0, 1, 2, 3}, {});

    endProgram();
    ASSERT_TRUE(runUpdate({}, 240000));
    const QStringList second = lastReportBlock();
    EXPECT_TRUE(second.contains(kSuccess)) << second.join('\n').toStdString();
    for (int m = 0; m <= 3; ++m) EXPECT_EQ(flash(m).image(6), image) << m;
    EXPECT_EQ(modulesInTheirApplication(), (QList<int>{0, 1, 2, 3}));
}

// The bus goes during module 0's flash wait and comes back 4 s later: module 0, back in its
// bootloader with its section written in part, takes the section anew, the run goes on, every module ends in its application with a valid program, and the next run
// against the same modules ends well.
TEST_F(BusDropE2E, ABusThatComesBackLeavesEveryModuleInItsApplication) {
    startSimulator(kDownMs);
    ASSERT_TRUE(runUpdate({}, 240000));
    ASSERT_TRUE(simulator->dropped());
    ASSERT_TRUE(simulator->back());
    const QStringList first = lastReportBlock();
    EXPECT_FALSE(hasLineStarting(first, "   Left in bootloader:")) << logLines().join('\n').toStdString();
    EXPECT_LE(canOpenBoxes(), 1) << answers->texts().join('\n').toStdString();
    EXPECT_TRUE(hasLineStarting(logLines(), "CAN: connection to ")) << logLines().join('\n').toStdString();
    const QByteArray image = newApplication();
    for (int m = 0; m <= 3; ++m) EXPECT_TRUE(flash(m).valid(6)) << m;
    // The drop found module 0's section begun: it holds the new application now.
    EXPECT_EQ(flash(0).image(6), image);
    EXPECT_EQ(modulesInTheirApplication(), (QList<int>{0, 1, 2, 3})) << first.join('\n').toStdString();

    endProgram();
    ASSERT_TRUE(runUpdate({}, 240000));
    const QStringList second = lastReportBlock();
    EXPECT_FALSE(second.contains(kFailed)) << second.join('\n').toStdString();
    EXPECT_TRUE(second.contains(kSuccess) || second.contains(kNotNecessary)) << second.join('\n').toStdString();
    for (int m = 0; m <= 3; ++m) EXPECT_EQ(flash(m).image(6), image) << m;
    EXPECT_EQ(modulesInTheirApplication(), (QList<int>{0, 1, 2, 3}));
}

// The bus does not come back: the run fails, one box told of the lost bus, and the log and
// the report name every module left in its bootloader.
TEST_F(BusDropE2E, ABusThatDoesNotComeBackNamesTheModulesLeftInTheirBootloader) {
    startSimulator(-1);
    ASSERT_TRUE(runUpdate({}, 240000));
    ASSERT_TRUE(simulator->dropped());
    const QStringList lines = lastReportBlock();
    ASSERT_TRUE(lines.contains(kFailed)) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("   Left in bootloader: PXM 0, PXM 1, PXM 2, PXM 3")) << lines.join('\n').toStdString();
    EXPECT_TRUE(hasLineStarting(logLines(), "   Left in bootloader: PXM 0, PXM 1, PXM 2, PXM 3")) << logLines().join('\n').toStdString();
    EXPECT_LE(canOpenBoxes(), 1) << answers->texts().join('\n').toStdString();
}
