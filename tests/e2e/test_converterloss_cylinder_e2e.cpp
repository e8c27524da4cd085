// End to end: the update run's cylinder stage on the M-Bus through a converter that is
// unplugged just as the command that has module 0 load cylinder 2 leaves it, and plugged in
// again 3 or 10 s later (or unplugged once more as soon as it is back). Module 0 loads the
// cylinder meanwhile, unseen: once the converter and module 0 are back, the cylinder is given
// its command again, and the run ends with the success line. A converter that stays away
// longer than the wait for it leaves the cylinder unproven, never green.
#include "converterswitch.h"
#include "updaterunfixture.h"

#include "mainwindow/vbcontrols.h"

#include <QLabel>
#include <thread>

using namespace e2e;

namespace {
struct UnplugCase {
    const char* name;
    int unpluggedMs;
    int againMs;  // unplugged again for this long once the first frame has left after its return; 0: not
};
void PrintTo(const UnplugCase& c, std::ostream* os) { *os << c.name; }


class CylinderConverterLossE2E : public UpdateRunE2E, public ::testing::WithParamInterface<UnplugCase> {
protected:
    // The converter is unplugged as cylinder 2's command leaves it and plugged in again
    // after `ms`; with `againMs`, unplugged again as soon as a frame has left it after that.
    bool runUnplugged(cansim::ConverterScope& converter, int ms, int againMs = 0) {
        sim::ConverterDevice::Interface& link = converter.interface(busUrl());
        SwitchInSection unplug(
            converter, cylinderCommandLeft(2), ms, [&](cansim::ConverterScope&) { link.setPresent(false); },
            [&](cansim::ConverterScope& s) {
                const qsizetype before = s.traffic().sent().size();
                link.setPresent(true);
                if (againMs == 0) return;
                while (s.traffic().sent().size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                link.setPresent(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(againMs));
                link.setPresent(true);
            });
        const bool ended = runUpdate();
        EXPECT_TRUE(unplug.thrown);
        return ended;
    }
    // The program started again: the next run ends well, every module updated and running.
    void expectTheNextRunEndsWell() { expectTheNextRunEndsWithOneOf({kSuccess, kNotNecessary}); }
};
}  // namespace

TEST_P(CylinderConverterLossE2E, TheCylinderServedMeanwhileIsGivenItsCommandAgainAndTheRunEndsWell) {
    const UnplugCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    ASSERT_TRUE(runUnplugged(converter, c.unpluggedMs, c.againMs));
    const QStringList lines = lastReportBlock();
    const QStringList log = logLines();
    const QStringList update = updateLog();
    const std::string text = log.join('\n').toStdString() + "\n----\n" + lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kSuccess)) << text;
    EXPECT_FALSE(lines.contains(kFailed)) << text;
    // Given again, the cylinder's command is proven: no line says otherwise.
    EXPECT_FALSE(log.contains(QStringLiteral("      PXM 2: section not proven: CAN bus lost during its download!"))) << text;
    EXPECT_FALSE(log.contains(QStringLiteral("      PXM 2: autodownload of program/data has failed!"))) << text;
    // The command given again loaded it.
    const qsizetype again = log.indexOf(QStringLiteral("         new attempt"));
    ASSERT_GE(again, 0) << text;
    EXPECT_EQ(log.value(again + 1), QStringLiteral("      PXM 2: ok")) << text;
    for (int m = 1; m <= 3; ++m)
        EXPECT_TRUE(update.contains(QStringLiteral("   PXM-#%1 is updated").arg(m, 2, 10, QLatin1Char('0')))) << m << "\n" << text;
    expectModules(true);
    // The converter's losses and returns, each once, in the update log and the report.
    expectTheConverterNamed(c.againMs > 0 ? 2 : 1);

    expectTheNextRunEndsWell();
}

// Away for twice the wait for it: the cylinder's command is not given again, and the
// cylinder, loaded unseen, is not shown updated. Module 0 runs its application, and the
// cylinder waits in its bootloader for the next run.
TEST_F(CylinderConverterLossE2E, AConverterAwayLongerThanTheWaitLeavesTheCylinderUnproven) {
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    ASSERT_TRUE(runUnplugged(converter, 30000));
    const QStringList lines = lastReportBlock();
    const QStringList log = logLines();
    const std::string text = log.join('\n').toStdString() + "\n----\n" + lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kFailed)) << text;
    EXPECT_FALSE(lines.contains(kSuccess)) << text;
    EXPECT_FALSE(log.contains(QStringLiteral("         new attempt"))) << text;
    EXPECT_TRUE(log.contains(QStringLiteral("      PXM 2: section not proven: CAN bus lost during its download!"))) << text;
    EXPECT_FALSE(updateLog().contains(QStringLiteral("   PXM-#02 is updated"))) << text;
    EXPECT_NE(vbControls::backColor(w->lblDownloadOk[2]), vbControls::vbGreen) << text;
    EXPECT_EQ(modules->mode(0), PxmModule::Mode::Application);
    EXPECT_EQ(modules->mode(2), PxmModule::Mode::Bootloader);
    expectEndsAgree({0, 1, 3}, {2});
    expectTheNextRunEndsWell();
}

// The converter is lost again during the command given again: the cylinder is not proven
// by it, and gets no third command.
TEST_F(CylinderConverterLossE2E, ALossDuringTheCommandGivenAgainLeavesTheCylinderUnproven) {
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    sim::ConverterDevice::Interface& link = converter.interface(busUrl());
    bool ended = false;
    {
        SwitchInSection first(converter, cylinderCommandLeft(2), 3000, link);
        SwitchInSection second(converter, cylinderCommandLeft(2, 2), 3000, link);
        ended = runUpdate();
        EXPECT_TRUE(first.thrown);
        EXPECT_TRUE(second.thrown);
    }
    ASSERT_TRUE(ended);
    const QStringList lines = lastReportBlock();
    const QStringList log = logLines();
    const std::string text = log.join('\n').toStdString() + "\n----\n" + lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kFailed)) << text;
    EXPECT_FALSE(lines.contains(kSuccess)) << text;
    EXPECT_EQ(log.count(QStringLiteral("         new attempt")), 1) << text;
    EXPECT_EQ(log.count(QStringLiteral("      PXM 2: section not proven: CAN bus lost during its download!")), 1) << text;
    EXPECT_FALSE(updateLog().contains(QStringLiteral("   PXM-#02 is updated"))) << text;
    EXPECT_NE(vbControls::backColor(w->lblDownloadOk[2]), vbControls::vbGreen) << text;
    EXPECT_EQ(modules->mode(0), PxmModule::Mode::Application);
    EXPECT_EQ(modules->mode(2), PxmModule::Mode::Bootloader);

    expectTheNextRunEndsWell();
}

INSTANTIATE_TEST_SUITE_P(Converter, CylinderConverterLossE2E,
                         ::testing::Values(UnplugCase{"ThreeSeconds", 3000, 0}, UnplugCase{"TenSeconds", 10000, 0},
                                           UnplugCase{"ThreeSecondsTwice", 3000, 3000}),
                         [](const ::testing::TestParamInfo<UnplugCase>& info) { return std::string(info.param.name); });
