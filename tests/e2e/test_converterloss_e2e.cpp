// End to end: the update run through a converter that is unplugged in the middle of a block
// of the spare's section and plugged in again 3 or 10 s later. The download waits for the
// converter and the spare, writes the section again, and the run ends with the success line;
// the update log and the report name the converter's loss and its return.
#include "converterswitch.h"
#include "updaterunfixture.h"

#include <thread>

using namespace e2e;

namespace {
struct UnplugCase {
    const char* name;
    int unpluggedMs;
};
std::ostream& operator<<(std::ostream& os, const UnplugCase& c) { return os << c.name; }
class ConverterLossE2E : public UpdateRunE2E, public ::testing::WithParamInterface<UnplugCase> {
protected:
    // The program started again: the next run ends well, every module updated and running.
    void expectTheNextRunEndsWell(bool updates) {
        expectTheNextRunEndsWithOneOf(updates ? QStringList{kSuccess} : QStringList{kSuccess, kNotNecessary});
    }
};
}  // namespace

TEST_P(ConverterLossE2E, TheRunWaitsForTheConverterAndEndsWithTheSuccessLine) {
    const UnplugCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    bool ended = false;
    {
        SwitchInSection unplug(converter, SwitchInSection::sectionFramesLeft(60), c.unpluggedMs, iface);
        ended = runUpdate();
        EXPECT_TRUE(unplug.thrown);
    }
    ASSERT_TRUE(ended);
    const QStringList lines = lastReportBlock();
    const QStringList log = logLines();
    const std::string text = lines.join('\n').toStdString() + "\n----\n" + log.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kSuccess)) << text;
    EXPECT_FALSE(lines.contains(kFailed)) << text;
    EXPECT_TRUE(log.contains(QStringLiteral("      PXM 0: ok"))) << text;
    expectModules(true);
    expectTheConverterNamed();

    expectTheNextRunEndsWell(false);
}

// The engineer leaves at the update prompt just as the converter is unplugged: the modules
// run their application throughout, and the run does not say that they did not start.
TEST_P(ConverterLossE2E, LeavingAtThePromptWhileTheConverterIsAwayDoesNotBlameTheModules) {
    const UnplugCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    const QList<QByteArray> before = flashes();
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    std::thread plugIn;
    const bool ended = runUpdate([&](const QString& okCaption) {
        if (okCaption != QLatin1String("Update")) return true;
        if (!plugIn.joinable()) {
            iface.setPresent(false);
            plugIn = std::thread([&iface, ms = c.unpluggedMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                iface.setPresent(true);
            });
        }
        return false;
    });
    if (plugIn.joinable()) plugIn.join();
    ASSERT_TRUE(ended);
    expectCanceledWithTheModulesRunning(before);

    expectTheNextRunEndsWell(true);
}

// The converter is unplugged as the run writes the application CRC at step 9, with the
// frames behind that write: once it is back, the step writes again and asks the modules
// again, within its own wait, and the run ends with the success line.
TEST_P(ConverterLossE2E, AStepWhoseFramesWereLostSendsThemAgainOnceTheConverterIsBack) {
    const UnplugCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    // The symbol write of the first application CRC: key 200, to module 0.
    const auto crcWrite = [](const QList<QCanBusFrame>& sent) {
        return std::any_of(sent.begin(), sent.end(), [](const QCanBusFrame& f) { return isSymbolFrame(f, kSymFirstCrc, 0x80); });
    };
    bool ended = false;
    {
        SwitchInSection unplug(converter, crcWrite, c.unpluggedMs, iface);
        ended = runUpdate();
        EXPECT_TRUE(unplug.thrown);
    }
    ASSERT_TRUE(ended);
    const QStringList lines = lastReportBlock();
    const std::string text = lines.join('\n').toStdString() + "\n----\n" + updateLog().join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kSuccess)) << text;
    EXPECT_FALSE(hasLineStarting(updateLog(), "   Appl CRC not set!")) << text;
    EXPECT_FALSE(hasLineStarting(updateLog(), "   Application could not be checked!")) << text;
    expectModules(true);

    expectTheNextRunEndsWell(false);
}

INSTANTIATE_TEST_SUITE_P(Converter, ConverterLossE2E,
                         ::testing::Values(UnplugCase{"ThreeSeconds", 3000}, UnplugCase{"TenSeconds", 10000}),
                         [](const ::testing::TestParamInfo<UnplugCase>& info) { return std::string(info.param.name); });
