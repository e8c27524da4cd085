// End to end: what a step of the update run counts after the converter's return or a restart
// of the modules, and that every step ends however often the converter drops. Judged by the
// bus log (what left the converter after the return or the restart), the update log, the
// report, the modules' flash and a second run.
#include "atstep.h"
#include "converterswitch.h"
#include "updaterunfixture.h"

#include "can/canmaster.h"

#include <algorithm>

using namespace e2e;

namespace {
// The first request of steps 2 and 10, the hull number's service bit on (key 210); step 9's
// write of the first application CRC.
bool isInfoRequest(const QCanBusFrame& f) { return isSymbolFrame(f, 210, 0x85) && f.payload()[4] == 1; }
bool isCrcWrite(const QCanBusFrame& f) { return isSymbolFrame(f, kSymFirstCrc, 0x80); }

const QString kLost = QStringLiteral("   The CAN converter is lost: the states of the PXM's could not be read!");
const QString kCrcNotSet = QStringLiteral("   Appl CRC not set!");
const QString kNotChecked = QStringLiteral("   Application could not be checked!");

class ReturnE2E : public UpdateRunE2E {
protected:
    // The update log's lines of an image's CRCs and lengths, as read before or after the update.
    static QStringList valueLines(const QByteArray& image, bool afterUpdate) {
        const QString suffix = afterUpdate ? QStringLiteral("   after  update") : QStringLiteral("   before update");
        return {QStringLiteral("  Appl-CRC: %1   / Len: %2").arg(hex4(sim::applicationCrc(image))).arg(image.size()) + suffix,
                QStringLiteral("  IMO-CRC:  %1   / Len: %2").arg(hex4(sim::imoCrc(image))).arg(sim::imoLength(image)) + suffix};
    }
    // The run ended with the success line, its check logging what the modules hold now,
    // without a line of a step's own failure, and every module updated; the next run finds
    // the update done.
    void expectSuccessWithTheModulesRead() {
        const QStringList lines = lastReportBlock(), update = updateLog();
        const std::string text = lines.join('\n').toStdString() + "\n----\n" + update.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(kSuccess)) << text;
        EXPECT_FALSE(lines.contains(kFailed)) << text;
        for (const QString& line : valueLines(newApplication(), true)) EXPECT_TRUE(update.contains(line)) << line.toStdString() << "\n" << text;
        for (const QString& line : {kLost, kCrcNotSet, kNotChecked}) EXPECT_FALSE(update.contains(line)) << text;
        expectModules(true);
        expectTheNextRunEndsWithOneOf({kNotNecessary});
    }
    // A frame for which `is` holds left the converter after the first `from` of its bus log.
    bool sentAfter(const cansim::ConverterScope& converter, qsizetype from, bool (*is)(const QCanBusFrame&)) const {
        const QList<QCanBusFrame> sent = converter.traffic().sent();
        return from >= 0 && from <= sent.size() && std::any_of(sent.begin() + from, sent.end(), is);
    }
};

// The converter is unplugged as the run comes to step 2 or 9, before the step's first
// request, and plugged in 1 or 3 s later. The step sends its request again after the return
// and counts only what the modules answer to it: the run ends with the success line, its
// logs holding what the modules held before and after the update.
struct ReturnCase {
    const char* name;
    int step;
    int unpluggedMs;
    bool (*request)(const QCanBusFrame&);
};
std::ostream& operator<<(std::ostream& os, const ReturnCase& c) { return os << c.name; }
class ReturnAtStepE2E : public ReturnE2E, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnAtStepE2E, TheStepAsksAgainAfterTheReturnAndCountsOnlyTheAnswers) {
    const ReturnCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    const QByteArray factory = bootloaders->image(0, 6);
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    qsizetype sentBefore = -1;
    bool ended = false;
    {
        Later plugIn;
        AtStep unplug(c.step, [&] {
            iface.setPresent(false);
            // Nothing leaves an unplugged converter: what follows in its bus log left after the return.
            sentBefore = converter.traffic().sent().size();
        });
        // Counted from the loss the program has seen, so that the step's first request (three
        // ticks into the step) falls into it.
        OnceWhen seen([&] { return unplug.done && canMasterLink::get().busLost(); },
                      [&] { plugIn.start(c.unpluggedMs, [&iface] { iface.setPresent(true); }); });
        ended = runUpdate();
        EXPECT_TRUE(seen.done);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(sentAfter(converter, sentBefore, c.request));
    const QStringList update = updateLog();
    for (const QString& line : valueLines(factory, false))
        EXPECT_TRUE(update.contains(line)) << line.toStdString() << "\n" << update.join('\n').toStdString();
    expectTheConverterNamed();
    expectSuccessWithTheModulesRead();
}

INSTANTIATE_TEST_SUITE_P(Converter, ReturnAtStepE2E,
                         ::testing::Values(ReturnCase{"Step2OneSecond", 2, 1000, isInfoRequest},
                                           ReturnCase{"Step2ThreeSeconds", 2, 3000, isInfoRequest},
                                           ReturnCase{"Step9OneSecond", 9, 1000, isCrcWrite},
                                           ReturnCase{"Step9ThreeSeconds", 9, 3000, isCrcWrite}),
                         [](const auto& info) { return std::string(info.param.name); });

// A converter that drops for 0.5 s every 2.5 s from the module check on, with a cylinder
// module really missing, or from the start of the updated application on, with every module
// there. The run ends (every step within its bound): the module check in the converter's name
// or the missing module's, with no module touched; the later steps with the success line or
// in the converter's name, never judging the modules on what they could not answer. A second
// run with the module back and the converter steady ends well.
struct DropCase {
    const char* name;
    int fromStep;
    int missing;  // a cylinder module switched off, -1 for none
};
std::ostream& operator<<(std::ostream& os, const DropCase& c) { return os << c.name; }
class DroppingConverterE2E : public ReturnE2E, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppingConverterE2E, EveryStepEndsInTheConvertersNameOrAsTheModulesStand) {
    const DropCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    if (c.missing >= 0) modules->setMode(c.missing, PxmModule::Mode::Off);
    const QList<QByteArray> before = flashes();
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    bool ended = false;
    {
        DroppingConverter dropping(iface, 500, 2500);
        AtStep from(c.fromStep, [&] { dropping.start(); });
        AtStep last(11, [&] { dropping.stop(); });
        ended = runUpdate();
        EXPECT_TRUE(from.done);
        EXPECT_GE(dropping.drops.load(), 1);
    }
    ASSERT_TRUE(ended);
    const QStringList lines = lastReportBlock(), update = updateLog();
    const std::string text = lines.join('\n').toStdString() + "\n----\n" + update.join('\n').toStdString();
    for (const QString& line : {kCrcNotSet, kNotChecked, QStringLiteral("   Not all PXM's started application.")})
        EXPECT_FALSE(update.contains(line)) << text;
    if (c.missing >= 0) {
        ASSERT_TRUE(lines.contains(kFailed)) << text;
        const QString missing = QStringLiteral("   Following PXM's are missing: PXM #%1!").arg(c.missing, 2, 10, QLatin1Char('0'));
        EXPECT_TRUE(update.contains(kLost) || update.contains(missing)) << text;
        for (int m = 0; m <= 3; ++m) {
            SCOPED_TRACE(m);
            EXPECT_EQ(bootloaders->image(m, 6), before.value(m));
            EXPECT_TRUE(modules->loadedSections(m).isEmpty());
            if (m != c.missing) {
                EXPECT_EQ(modules->mode(m), PxmModule::Mode::Application);
            }
        }
        modules->setMode(c.missing, PxmModule::Mode::Application);
        expectTheNextRunEndsWithOneOf({kSuccess});
        return;
    }
    if (lines.contains(kSuccess)) {
        for (const QString& line : valueLines(newApplication(), true)) EXPECT_TRUE(update.contains(line)) << text;
        expectModules(true);
    } else {
        EXPECT_TRUE(lines.contains(kFailed)) << text;
        EXPECT_TRUE(update.contains(kLost)) << text;
    }
    expectTheNextRunEndsWithOneOf({kSuccess, kNotNecessary});
}

INSTANTIATE_TEST_SUITE_P(Converter, DroppingConverterE2E,
                         ::testing::Values(DropCase{"ModuleCheckWithACylinderMissing", 3, 3},
                                           DropCase{"StartCrcAndCheckWithEveryModule", 8, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The modules are switched off as the run comes to step 9 or 10, and on again 1 s (within
// the heartbeat supervision's window) or 5 s after the step's first request or write went
// out to nobody; the converter stays. Once module 0 is back, the step logs in again and sends
// again: the run ends with the success line, never "Appl CRC not set!" or "could not be checked".
struct PowerCycleCase {
    const char* name;
    int step;
    int offMs;
    bool (*request)(const QCanBusFrame&);
};
std::ostream& operator<<(std::ostream& os, const PowerCycleCase& c) { return os << c.name; }
class PowerCycleE2E : public ReturnE2E, public ::testing::WithParamInterface<PowerCycleCase> {};

TEST_P(PowerCycleE2E, TheStepSendsAgainOnceModuleZeroIsLoggedInAnew) {
    const PowerCycleCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    const auto power = [this](PxmModule::Mode mode) {
        for (int m = 0; m <= 3; ++m) modules->setMode(m, mode);
    };
    qsizetype sentAtOff = -1;
    std::atomic<qsizetype> sentAtOn{-1};
    bool ended = false;
    {
        Later powerOn;
        AtStep off(c.step, [&] {
            power(PxmModule::Mode::Off);
            sentAtOff = converter.traffic().sent().size();
            powerOn.start(
                c.offMs,
                [&] {
                    power(PxmModule::Mode::Application);
                    sentAtOn = converter.traffic().sent().size();
                },
                [&] { return sentAfter(converter, sentAtOff, c.request); });
        });
        ended = runUpdate();
        EXPECT_TRUE(off.done);
        EXPECT_TRUE(powerOn.done);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(sentAfter(converter, sentAtOn, c.request));
    expectSuccessWithTheModulesRead();
}

INSTANTIATE_TEST_SUITE_P(Modules, PowerCycleE2E,
                         ::testing::Values(PowerCycleCase{"Step9OneSecond", 9, 1000, isCrcWrite},
                                           PowerCycleCase{"Step9FiveSeconds", 9, 5000, isCrcWrite},
                                           PowerCycleCase{"Step10OneSecond", 10, 1000, isInfoRequest},
                                           PowerCycleCase{"Step10FiveSeconds", 10, 5000, isInfoRequest}),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace
