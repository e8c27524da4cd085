// End to end: the engineer's manual download of the application to three QTM modules on a
// fresh site, the simulated bus unpaced (as fast as the processes go). Judged by the
// question at the end, the modules' modes when it is asked and after the answer, the lamps
// and the modules' flash.
#include "busprobe.h"
#include "simprocess.h"
#include "sitefixture.h"

#include "config/loadfiles.h"
#include "config/siteconfig.h"
#include "desktop/dialogs.h"
#include "lib/flashmodel.h"
#include "mainwindow/vbcheckbox.h"
#include "mainwindow/vbcontrols.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>

using namespace e2e;
using testsupport::SimProcess;

namespace {
constexpr int kModules = 3;
const QString kRestart = QStringLiteral("Restart application?");

const QList<int> kAll{0, 1, 2};

// Answers as the engineer does and notes the modules in their application at the moment
// the restart question shows.
struct RestartWatch : testsupport::ScriptedAnswerer {
    QList<QList<int>> running;
    Dialogs::Answer answer(const Dialogs::Request& r) override {
        if (r.text == kRestart) running << modulesAnswering(sim::Profile::Qtm, kModules, false);
        return ScriptedAnswerer::answer(r);
    }
};

QByteArray qtmApplication() {
    for (const simconfig::LoadFile& f : simconfig::loadFiles("QTM"))
        if (f.section == 2) return simconfig::image(f);
    return QByteArray();
}
}  // namespace

class QtmDownloadE2E : public SiteTest {
protected:
    void TearDown() override {
        simulator.reset();
        SiteTest::TearDown();
    }
    // A fresh site of three QTM modules, and pxm-sim on it as a process of its own.
    void startSimulator() {
        site.profile = QStringLiteral("qtm");
        site.busUrl = busUrl();
        site.cylinders = kModules - 1;
        QString error;
        ASSERT_TRUE(simconfig::writeSite(dir.path(), site, &error)) << error.toStdString();
        simulator = std::make_unique<SimProcess>(QStringLiteral(KELB_PXM_SIM),
                                                 simconfig::simulatorArguments(site) + QStringList{"--state", stateDir()},
                                                 SimProcess::Drop{});
        ASSERT_TRUE(simulator->waitUntilUp());
    }
    QString stateDir() const { return filePath("sim-state"); }
    bool lampGreen(int m) const {
        return w->lblDownloadOk[m]->isVisibleTo(w.get()) && vbControls::backColor(w->lblDownloadOk[m]) == vbControls::vbGreen;
    }

    std::unique_ptr<SimProcess> simulator;
};

// Every module took its application: the question comes while all three still wait in
// their bootloader, and No leaves them there.
TEST_F(QtmDownloadE2E, EveryLampGreenAsksBeforeAnyModuleStartsAndNoLeavesThemInTheirBootloader) {
    answers.reset();
    auto watch = std::make_unique<RestartWatch>();
    RestartWatch& seen = *watch;
    answers = std::move(watch);
    startSimulator();
    formLoad("/QTM /develop");
    ASSERT_TRUE(waitFor([&] { return modulesAnswering(sim::Profile::Qtm, kModules, false) == kAll; }, 10000));
    for (int m = 0; m < kModules; ++m) vbCheck::setValue(w->chkProgram[m], vbCheck::vbChecked);
    for (int pos = 0; pos < frmMain::sectionRows; ++pos)
        vbCheck::setValue(w->chkLoadSection[pos], pos == 0 ? vbCheck::vbChecked : vbCheck::vbUnchecked);
    answers->push(Dialogs::vbNo);  // "Restart application?"

    w->cmdDownload_Click();

    const std::string log = logLines().join('\n').toStdString();
    for (int m = 0; m < kModules; ++m) {
        SCOPED_TRACE(m);
        EXPECT_TRUE(lampGreen(m)) << log;
        EXPECT_EQ(sim::FlashModel(stateDir(), m).image(2), qtmApplication()) << log;
    }
    ASSERT_EQ(seen.running.size(), 1) << log << "\n" << answers->texts().join('\n').toStdString();
    EXPECT_TRUE(seen.running[0].isEmpty()) << log;
    waitFor([] { return false; }, 1500);
    EXPECT_TRUE(modulesAnswering(sim::Profile::Qtm, kModules, false).isEmpty()) << log;
    EXPECT_EQ(modulesAnswering(sim::Profile::Qtm, kModules, true), kAll) << log;
}
