// End to end: the update run through a converter that is unplugged at one of the steps that
// read the modules' states or ask them for values, and plugged in again 3 or 10 s later. The
// step waits for the converter, reads the states again once they are the modules' own, sends
// again what was lost, and the run ends with the success line.
#include "atstep.h"
#include "converterswitch.h"
#include "updaterunfixture.h"

#include <QTimer>

using namespace e2e;

namespace {
struct StepCase {
    const char* name;
    int step;  // the step at which the converter is unplugged (0: a case of another moment)
    int unpluggedMs;
};
std::ostream& operator<<(std::ostream& os, const StepCase& c) { return os << c.name; }

class ConverterLossStepsE2E : public UpdateRunE2E, public ::testing::WithParamInterface<StepCase> {
protected:
    // The run ended with the success line, every module updated and running, and the
    // converter's loss and return, once each, in the update log and the report; then the
    // program started again finds the update done.
    void expectSuccessNamingTheConverter(const QStringList& notLogged) {
        const QStringList lines = lastReportBlock();
        const QStringList update = updateLog();
        const std::string text = lines.join('\n').toStdString() + "\n----\n" + update.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(kSuccess)) << text;
        EXPECT_FALSE(lines.contains(kFailed)) << text;
        for (const QString& line : notLogged) EXPECT_FALSE(hasLineStarting(update, line)) << line.toStdString() << "\n" << text;
        expectModules(true);
        expectTheConverterNamed();
        expectTheNextRunEndsWith(kNotNecessary);
    }
    void expectTheNextRunEndsWith(const QString& line) { expectTheNextRunEndsWithOneOf({line}); }
};
}  // namespace

// The converter goes as the run comes to evaluate the build or to detect the modules: the
// modules are not found missing for states that could not be read, nor for states read before
// their heartbeats came in again.
TEST_P(ConverterLossStepsE2E, TheModuleCheckWaitsForTheConverterAndReadsTheStatesAgain) {
    const StepCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    bool ended = false;
    {
        Later plugIn;
        AtStep unplug(c.step, [&] {
            iface.setPresent(false);
            plugIn.start(c.unpluggedMs, [&iface] { iface.setPresent(true); });
        });
        ended = runUpdate();
        EXPECT_TRUE(unplug.done);
    }
    ASSERT_TRUE(ended);
    expectSuccessNamingTheConverter({QStringLiteral("   Not all PXM's detected"), QStringLiteral("   Following PXM's are missing"),
                                     QStringLiteral("   The CAN converter is lost")});
}

// The engineer leaves at the update prompt once the converter has been away long enough for
// the modules' heartbeats to have gone stale; it comes back 3 or 10 s after the start of the
// modules: they ran their application throughout, and the run does not say they did not start.
using StaleStatesE2E = ConverterLossStepsE2E;
TEST_P(StaleStatesE2E, LeavingWhenTheStatesHaveGoneStaleDoesNotBlameTheModules) {
    const StepCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    const QList<QByteArray> before = flashes();
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    bool stale = false;
    bool ended = false;
    {
        Later plugIn;
        AtStep start(8, [&] { plugIn.start(c.unpluggedMs, [&iface] { iface.setPresent(true); }); });
        ended = runUpdate([&](const QString& okCaption) {
            if (okCaption != QLatin1String("Update")) return true;
            if (iface.present) {
                iface.setPresent(false);
                // Heartbeat supervision drops every module it has not heard for its window.
                stale = waitFor(
                    [] {
                        for (int m = 0; m <= 3; ++m)
                            if (updateModulesLink::get().applicationRunning(m)) return false;
                        return true;
                    },
                    10000);
            }
            return false;
        });
        EXPECT_TRUE(start.done);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(stale);
    expectCanceledWithTheModulesRunning(before);
    expectTheConverterNamed();

    expectTheNextRunEndsWith(kSuccess);
}

// The converter is unplugged on the first request of the check after the update (step 10):
// once it is back, the step asks again within its own wait and the run ends with the success
// line.
using CheckAfterUpdateE2E = ConverterLossStepsE2E;
TEST_P(CheckAfterUpdateE2E, TheRequestsLostAtTheCheckAreSentAgainOnceTheConverterIsBack) {
    const StepCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    // After the write of the first application CRC (key 200), the first request of the hull
    // number (key 210, service bit on): step 10's first frame.
    const auto checkRequest = [](const QList<QCanBusFrame>& sent) {
        const auto write = std::find_if(sent.begin(), sent.end(), [](const QCanBusFrame& f) { return isSymbolFrame(f, kSymFirstCrc, 0x80); });
        return std::any_of(write, sent.end(), [](const QCanBusFrame& f) { return isSymbolFrame(f, 210, 0x85) && f.payload()[4] == 1; });
    };
    bool ended = false;
    {
        SwitchInSection unplug(converter, checkRequest, c.unpluggedMs, iface);
        ended = runUpdate();
        EXPECT_TRUE(unplug.thrown);
    }
    ASSERT_TRUE(ended);
    expectSuccessNamingTheConverter({QStringLiteral("   Application could not be checked!"), QStringLiteral("   The CAN converter is lost")});
}

// The converter is unplugged as the run comes to the check after the update, before its first
// request, and plugged in 1 or 3 s later: the check asks the modules again after the return
// and logs what they hold now, never the values read at step 2.
using CheckAfterAReturnE2E = ConverterLossStepsE2E;
TEST_P(CheckAfterAReturnE2E, TheCheckReadsTheModulesAgainAfterTheReturn) {
    const StepCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    qsizetype sentAtReturn = -1;
    bool ended = false;
    {
        Later plugIn;
        AtStep unplug(10, [&] {
            iface.setPresent(false);
            plugIn.start(c.unpluggedMs, [&iface] { iface.setPresent(true); });
        });
        QTimer back;
        back.setInterval(5);
        QObject::connect(&back, &QTimer::timeout, [&] {
            if (unplug.done && sentAtReturn < 0 && iface.present) sentAtReturn = converter.traffic().sent().size();
        });
        back.start();
        ended = runUpdate();
        EXPECT_TRUE(unplug.done);
    }
    ASSERT_TRUE(ended);
    ASSERT_GE(sentAtReturn, 0);
    // A request of the hull number (key 210, service bit on) left after the return.
    const QList<QCanBusFrame> sent = converter.traffic().sent();
    EXPECT_TRUE(std::any_of(sent.begin() + sentAtReturn, sent.end(),
                            [](const QCanBusFrame& f) { return isSymbolFrame(f, 210, 0x85) && f.payload()[4] == 1; }));
    const QString crc = hex4(sim::applicationCrc(newApplication()));
    EXPECT_TRUE(hasLineStarting(updateLog(), "  Appl-CRC: " + crc)) << updateLog().join('\n').toStdString();
    expectSuccessNamingTheConverter({QStringLiteral("   Application could not be checked!"), QStringLiteral("   The CAN converter is lost")});
}

const auto kUnplugged = ::testing::Values(StepCase{"ThreeSeconds", 0, 3000}, StepCase{"TenSeconds", 0, 10000});
const auto caseName = [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Converter, StaleStatesE2E, kUnplugged, caseName);
INSTANTIATE_TEST_SUITE_P(Converter, CheckAfterUpdateE2E, kUnplugged, caseName);
INSTANTIATE_TEST_SUITE_P(Converter, CheckAfterAReturnE2E,
                         ::testing::Values(StepCase{"OneSecond", 10, 1000}, StepCase{"ThreeSeconds", 10, 3000}), caseName);
INSTANTIATE_TEST_SUITE_P(Converter, ConverterLossStepsE2E,
                         ::testing::Values(StepCase{"Step3ThreeSeconds", 3, 3000}, StepCase{"Step3TenSeconds", 3, 10000},
                                           StepCase{"Step4ThreeSeconds", 4, 3000}, StepCase{"Step4TenSeconds", 4, 10000}),
                         caseName);
