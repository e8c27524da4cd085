// End to end: the update run's cylinder stage on the simulated M-Bus site (module 0 loading
// three cylinders one command each) when module 0 leaves its application or reports a
// failure. Each cylinder ends as its flash stands, with the lines that say what happened;
// the main window's log, the update log and the report agree on where each module ended;
// and the next run, the fault gone, updates every module.
#include "updaterunfixture.h"

#include "lib/autodownloadgateway.h"
#include "mainwindow/vbcontrols.h"

#include <QLabel>
#include <array>

using namespace e2e;

namespace {
// What a cylinder's flash, mode, lamp and lines show after the run.
enum class Ends {
    updated,         // the new application, running, green, "is updated"
    updatedSpareGone,  // the new application, running; red, as module 0 was not back in its application
    notServed,       // module 0 never served it: its old application runs again, red, the failure line alone
    cutBySpare,      // module 0 left its application during the load: in its bootloader, red, says so
    failureBit,      // module 0 reported its failure: in its bootloader, red
};

struct StageFault {
    const char* name;
    QStringList simArgs;
    std::array<Ends, 3> cylinders;  // modules 1 to 3
};

void PrintTo(const StageFault& f, std::ostream* os) { *os << f.name; }

const QString kNotProvenBus = QStringLiteral("section not proven: CAN bus lost during its download!");
const QString kNotProvenSpare =
    QStringLiteral("section not proven: spare module restarted or left its application during its download!");
const QString kInPart = QStringLiteral("section written only in part, left in bootloader!");
const QString kAutoDownloadFailed = QStringLiteral("autodownload of program/data has failed!");
}  // namespace

class CylinderStageE2E : public UpdateRunE2E, public ::testing::WithParamInterface<StageFault> {
protected:
    bool logHas(int m, const QString& what) const {
        return logLines().contains(QStringLiteral("      PXM %1: ").arg(m) + what);
    }
};

TEST_P(CylinderStageE2E, EachCylinderEndsAsItsFlashStandsAndTheNextRunUpdatesIt) {
    const StageFault& c = GetParam();
    startSite("mbus", 3, c.simArgs);
    const QByteArray old = bootloaders->image(1, 6), image = newApplication();
    ASSERT_TRUE(runUpdate());
    const QStringList first = lastReportBlock();
    const std::string text = logLines().join('\n').toStdString() + "\n----\n" + first.join('\n').toStdString();
    EXPECT_TRUE(first.contains(e2e::kFailed)) << text;
    EXPECT_FALSE(first.contains(kSuccess)) << text;
    EXPECT_EQ(bootloaders->image(0, 6), image);
    QList<int> running{0}, inPart;
    for (int m = 1; m <= 3; ++m) {
        SCOPED_TRACE(m);
        const Ends e = c.cylinders[m - 1];
        const bool newFlash = e == Ends::updated || e == Ends::updatedSpareGone;
        const bool left = e == Ends::cutBySpare || e == Ends::failureBit;
        EXPECT_EQ(bootloaders->image(m, 6), newFlash ? image : old);
        EXPECT_EQ(modules->mode(m), left ? PxmModule::Mode::Bootloader : PxmModule::Mode::Application);
        (left ? inPart : running) << m;
        const QLabel* lamp = w->lblDownloadOk[m];
        EXPECT_EQ(vbControls::backColor(lamp) == vbControls::vbGreen, e == Ends::updated) << text;
        EXPECT_EQ(first.contains(QStringLiteral("   PXM-#%1 is updated").arg(m, 2, 10, QLatin1Char('0'))), e == Ends::updated)
            << text;
        EXPECT_EQ(logHas(m, kAutoDownloadFailed), e != Ends::updated) << text;
        // A cause is named only where it happened.
        EXPECT_FALSE(logHas(m, kNotProvenBus)) << text;
        EXPECT_EQ(logHas(m, kNotProvenSpare), e == Ends::cutBySpare) << text;
        EXPECT_EQ(logHas(m, QStringLiteral("failure in auto-download of program/data!")), e == Ends::failureBit) << text;
    }
    // Only a lost bus gives a cylinder its command again.
    EXPECT_FALSE(logLines().contains(QStringLiteral("         new attempt"))) << text;
    expectEndsAgree(running, inPart);

    // The engineer has module 0 mended and runs the update again.
    endProgram();
    modules->invoke([](QList<PxmModule*>&, sim::AutoDownloadGateway* g) { g->mend(); });
    ASSERT_TRUE(runUpdate());
    const QStringList second = lastReportBlock();
    EXPECT_TRUE(second.contains(kSuccess)) << logLines().join('\n').toStdString() << "\n----\n"
                                           << second.join('\n').toStdString();
    expectModules(true);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CylinderStageE2E,
    ::testing::Values(
        // Module 0 falls into its bootloader once it has loaded cylinder 1: it never names 2
        // and 3, whose flash stays whole.
        StageFault{"SpareGoneBeforeItNamesTheNext",
                   {"--adl-spare-drops"},
                   {Ends::updatedSpareGone, Ends::notServed, Ends::notServed}},
        // Module 0 falls into its bootloader half-way through cylinder 2.
        StageFault{"SpareGoneAfterItNamedACylinder",
                   {"--adl-spare-drops-in", "0x4"},
                   {Ends::updated, Ends::cutBySpare, Ends::notServed}},
        StageFault{"FailureBit", {"--adl-fail", "0x4"}, {Ends::updated, Ends::failureBit, Ends::updated}}),
    [](const auto& info) { return std::string(info.param.name); });
