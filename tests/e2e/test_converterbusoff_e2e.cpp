// End to end: the update run through a converter that goes bus off with its carrier off, as
// Linux has it (it takes every frame written and drops it, says bus off in an error frame, and
// says it restarted once it has, here 3 or 12 s later): in the middle of the spare's block, in
// the cylinder stage, and as step 9 writes the application CRC. Off the bus it is away as an
// unplugged converter is: the run waits for it, sends again what was lost, ends with the
// success line, and the three logs name the bus off and the return. A program that ends
// during a bus off leaves its kept abort for the spare's server once the converter restarts.
#include "atstep.h"
#include "converterswitch.h"
#include "updaterunfixture.h"

#include <QAbstractButton>
#include <algorithm>
#include <atomic>
#include <memory>

using namespace e2e;

namespace {
enum class Moment { SpareBlock, CylinderCommand, CylinderCleared, Step9 };
struct BusOffCase {
    const char* name;
    Moment at;
    int offMs;
};
void PrintTo(const BusOffCase& c, std::ostream* os) { *os << c.name; }

class BusOffRunE2E : public UpdateRunE2E {
protected:
    // The converter goes bus off, and restarts by itself after restartMs (< 0: never).
    static void busOff(cansim::ConverterScope& converter, int restartMs) {
        if (sim::ConverterDevice* d = converter.device()) d->setBusOff(true, sim::ConverterDevice::BusOff::CarrierOff, restartMs);
    }
    // Each of the main window's log, the update log and the report names the bus off and
    // the converter's return, once each.
    void expectTheBusOffNamed() {
        expectTheConverterNamed(1, -1, true);
        const QStringList main = logLines();
        EXPECT_EQ(main.count(QStringLiteral("CAN: interface \"%1\" of plugin \"virtualcan\": bus off").arg(busUrl())), 1)
            << main.join('\n').toStdString();
        EXPECT_EQ(main.count(QStringLiteral("CAN: connection to interface \"%1\" of plugin \"virtualcan\" is back").arg(busUrl())), 1)
            << main.join('\n').toStdString();
    }
};
class BusOffE2E : public BusOffRunE2E, public ::testing::WithParamInterface<BusOffCase> {};
}  // namespace

TEST_P(BusOffE2E, TheRunWaitsForTheConverterAsForALostOneAndEndsWithTheSuccessLine) {
    const BusOffCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    const auto off = [&] { busOff(converter, c.offMs); };
    bool ended = false;
    {
        // Mid-block and mid-command from a thread of its own; the others on the test's thread.
        std::unique_ptr<SwitchInSection> inFrames;
        std::unique_ptr<OnceWhen> inStates;
        const auto noop = [](cansim::ConverterScope&) {};
        if (c.at == Moment::SpareBlock)
            inFrames = std::make_unique<SwitchInSection>(converter, SwitchInSection::sectionFramesLeft(60), 0,
                                                         [&](cansim::ConverterScope&) { off(); }, noop);
        if (c.at == Moment::CylinderCommand)
            inFrames = std::make_unique<SwitchInSection>(converter, cylinderCommandLeft(2), 0,
                                                         [&](cansim::ConverterScope&) { off(); }, noop);
        if (c.at == Moment::CylinderCleared) inStates = std::make_unique<OnceWhen>(cylinderOneCleared, off);
        // Before the step writes the CRC on its first tick.
        if (c.at == Moment::Step9) inStates = std::make_unique<AtStep>(9, off);
        ended = runUpdate();
        EXPECT_TRUE(inFrames ? bool(inFrames->thrown) : inStates->done);
    }
    ASSERT_TRUE(ended);
    const QStringList lines = lastReportBlock();
    const QStringList update = updateLog();
    const std::string text = logLines().join('\n').toStdString() + "\n----\n" + lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kSuccess)) << text;
    EXPECT_FALSE(lines.contains(kFailed)) << text;
    for (const char* line : {"   Appl CRC not set!", "   The CAN converter is lost", "   Not all PXM's"})
        EXPECT_FALSE(hasLineStarting(update, QString::fromLatin1(line))) << line << "\n" << text;
    for (int m = 0; m <= 3; ++m)
        EXPECT_TRUE(update.contains(QStringLiteral("   PXM-#%1 is updated").arg(m, 2, 10, QLatin1Char('0')))) << m << "\n" << text;
    expectModules(true);
    expectTheBusOffNamed();

    expectTheNextRunEndsWithOneOf({kSuccess, kNotNecessary});
}

INSTANTIATE_TEST_SUITE_P(Converter, BusOffE2E,
                         ::testing::Values(BusOffCase{"SpareBlockThreeSeconds", Moment::SpareBlock, 3000},
                                           BusOffCase{"SpareBlockTwelveSeconds", Moment::SpareBlock, 12000},
                                           BusOffCase{"CylinderCommandThreeSeconds", Moment::CylinderCommand, 3000},
                                           BusOffCase{"CylinderCommandTwelveSeconds", Moment::CylinderCommand, 12000},
                                           BusOffCase{"CylinderClearedThreeSeconds", Moment::CylinderCleared, 3000},
                                           BusOffCase{"Step9ThreeSeconds", Moment::Step9, 3000},
                                           BusOffCase{"Step9TwelveSeconds", Moment::Step9, 12000}),
                         [](const ::testing::TestParamInfo<BusOffCase>& info) { return std::string(info.param.name); });

// The converter goes bus off in the middle of the spare's block and stays off past every wait
// of the run, which ends failed; the program ends while the converter is still off, and it
// restarts a few seconds into that end. The abort that the spare's server is still owed for
// the cut block leaves first, so that the next start's first request to it is not taken as a
// segment of that block. That start finds the spare's section in part and ends at step 1;
// once the section is whole again, the run after it ends well.
TEST_F(BusOffRunE2E, AProgramEndedDuringABusOffSendsItsAbortOnceTheConverterRestarts) {
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    std::atomic<qsizetype> sentAtRestart{-1};
    std::atomic<bool> leaving{false}, leftBeforeTheRestart{false};
    bool ended = false;
    {
        SwitchInSection off(converter, SwitchInSection::sectionFramesLeft(60), 0, [](cansim::ConverterScope& s) { busOff(s, -1); },
                            [](cansim::ConverterScope&) {});
        Later restart;
        AtStep end(11, [&] {
            // Pressed before the button's own handler ends the program.
            QObject::connect(updater::run()->window().cmdExitUpdater, &QAbstractButton::pressed, [&] { leaving = true; });
            restart.start(5000, [&] {
                leftBeforeTheRestart = leaving.load();
                sentAtRestart = converter.traffic().sent().size();
                if (sim::ConverterDevice* d = converter.device()) d->setBusOff(false);
            });
        });
        // The run waits out the converter's time at each of its steps.
        ended = runUpdate({}, 300000);
        EXPECT_TRUE(off.thrown);
        EXPECT_TRUE(end.done);
    }
    ASSERT_TRUE(ended);
    ASSERT_GE(sentAtRestart, 0);
    EXPECT_TRUE(leftBeforeTheRestart);
    const QStringList lines = lastReportBlock();
    EXPECT_TRUE(lines.contains(QStringLiteral("CAN: interface \"%1\" of plugin \"virtualcan\": bus off").arg(busUrl())))
        << lines.join('\n').toStdString();
    // The first frame to the spare's bootloader after the restart is the cut block's abort.
    const QList<QCanBusFrame> sent = converter.traffic().sent();
    const auto initiate = std::find_if(sent.begin(), sent.end(), [](const QCanBusFrame& f) { return f.payload().startsWith(kSectionInitiate); });
    ASSERT_NE(initiate, sent.end());
    const quint32 server = initiate->frameId();
    const auto first = std::find_if(sent.begin() + sentAtRestart.load(), sent.end(), [server](const QCanBusFrame& f) { return f.frameId() == server; });
    ASSERT_NE(first, sent.end());
    EXPECT_EQ(quint8(first->payload()[0]), 0x80) << first->toString().toStdString();

    // The next start reads the spare in its bootloader, whose section is in part, and ends.
    endProgram();
    ASSERT_TRUE(runUpdate());
    const QStringList second = lastReportBlock();
    for (const char* line : {"   PXM-spare in bootloader state detected.", "   The application of the PXM-spare does not start."})
        EXPECT_TRUE(second.contains(QString::fromLatin1(line))) << line << "\n" << second.join('\n').toStdString();
    // The spare's section written whole again, as the engineer's download would, and the
    // modules powered anew.
    installNewest();
    for (const PxmModule::Mode mode : {PxmModule::Mode::Off, PxmModule::Mode::Application})
        for (int m = 0; m <= 3; ++m) modules->setMode(m, mode);
    expectTheNextRunEndsWithOneOf({kSuccess, kNotNecessary});
}
