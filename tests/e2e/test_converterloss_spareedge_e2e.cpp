// End to end: the converter unplugged in the spare's block or in its flash wait (its section
// taken, "PXM 0: ok", and 4 s of flash programming before it), and plugged in again at the
// edges of the waits for it: within the download's own wait (15 s, half of it), just as the
// download has given up (about 31 s), just as the ending's wait has given up too (about
// twice), or only once the program has ended. The ending judges module 0 by what it says
// after the return: written again and started, or left in its bootloader and named with the
// bus-lost line, never "written only in part" for a section that went unproven with the bus.
// Judged by the modules' flash and mode, the bus log, the main window's log, the update log
// and the report, and a second run.
#include "atstep.h"
#include "converterswitch.h"
#include "updaterunfixture.h"

#include <algorithm>
#include <memory>

using namespace e2e;

namespace {
const QString kSpareOk = QStringLiteral("      PXM 0: ok");
const QString kSpareGivenUp = QStringLiteral("M-Bus Download aborted because download to spare has failed.");
const QString kEndingGivenUp = QStringLiteral("   CAN bus lost: the applications cannot be started.");
const QString kBusLost = QStringLiteral("      PXM 0: section not proven: CAN bus lost during its download!");
const QString kInPart = QStringLiteral("      PXM 0: section written only in part, left in bootloader!");
const QString kSpareNotStarted = QStringLiteral("   The application of the PXM-spare does not start.");

enum class Lost { inBlock, inFlashWait };
enum class Back { halfTheWait, atTheDownloadsGiveUp, atTheEndingsGiveUp, afterTheProgram };
struct EdgeCase {
    const char* name;
    Lost lost;
    Back back;
};
std::ostream& operator<<(std::ostream& os, const EdgeCase& c) { return os << c.name; }

class SpareEdgeE2E : public UpdateRunE2E, public ::testing::WithParamInterface<EdgeCase> {
protected:
    // Module 0's section went out again after the converter's return.
    bool sectionSentAfter(const cansim::ConverterScope& converter, qsizetype from) const {
        const QList<QCanBusFrame> sent = converter.traffic().sent();
        return from >= 0 && from <= sent.size() && std::any_of(sent.begin() + from, sent.end(), [](const QCanBusFrame& f) {
                   return f.payload().startsWith(kSectionInitiate);
               });
    }
    // The spare's section was accepted whole and its flash is being programmed.
    bool spareInItsFlashWait() const {
        const QStringList log = logLines();
        const qsizetype download = log.indexOf(QStringLiteral("   Download Application"));
        return download >= 0 && log.indexOf(kSpareOk, download) > download;
    }
};
}  // namespace

TEST_P(SpareEdgeE2E, ModuleZeroIsJudgedByWhatItSaysAfterTheReturn) {
    const EdgeCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3, {"--flash-ms", "4000"});
    const QByteArray old = bootloaders->image(1, 6), image = newApplication();
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    std::atomic<bool> unplugged{false};
    std::atomic<qsizetype> sentAtReturn{-1};
    const auto unplug = [&] {
        iface.setPresent(false);
        unplugged = true;
    };
    const auto plugIn = [&] {
        sentAtReturn = converter.traffic().sent().size();
        iface.setPresent(true);
    };
    bool ended = false;
    {
        // In the block: from a thread of its own, as the frames leave the converter.
        std::unique_ptr<SwitchInSection> inBlock;
        if (c.lost == Lost::inBlock)
            inBlock = std::make_unique<SwitchInSection>(
                converter, SwitchInSection::sectionFramesLeft(60), 0, [&](cansim::ConverterScope&) { unplug(); },
                [](cansim::ConverterScope&) {});
        OnceWhen inFlashWait([&] { return c.lost == Lost::inFlashWait && w && spareInItsFlashWait(); }, unplug);
        Later half;
        if (c.back == Back::halfTheWait) half.start(15000, plugIn, [&] { return unplugged.load(); });
        const QString line = c.back == Back::atTheDownloadsGiveUp ? kSpareGivenUp : kEndingGivenUp;
        OnceWhen atGiveUp(
            [&] { return (c.back == Back::atTheDownloadsGiveUp || c.back == Back::atTheEndingsGiveUp) && w && logLines().contains(line); },
            plugIn);
        ended = runUpdate({}, 240000);
        EXPECT_TRUE(unplugged);
    }
    if (c.back == Back::afterTheProgram) plugIn();
    ASSERT_TRUE(ended);
    ASSERT_GE(sentAtReturn.load(), 0);

    const QStringList lines = lastReportBlock(), log = logLines();
    const std::string text = log.join('\n').toStdString() + "\n----\n" + lines.join('\n').toStdString();
    // Back before the ending gave up: module 0 is written again once the converter is back,
    // proven, and started with the cylinders.
    const bool writtenAgain = c.back == Back::halfTheWait || c.back == Back::atTheDownloadsGiveUp;
    EXPECT_EQ(sectionSentAfter(converter, sentAtReturn), writtenAgain) << text;
    EXPECT_FALSE(log.contains(kInPart)) << text;
    EXPECT_EQ(log.contains(kBusLost), c.back != Back::halfTheWait) << text;
    EXPECT_EQ(log.contains(kEndingGivenUp), !writtenAgain) << text;
    EXPECT_EQ(bootloaders->image(0, 6) == image, writtenAgain || c.lost == Lost::inFlashWait);
    for (int m = 0; m <= 3; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(modules->mode(m), writtenAgain ? PxmModule::Mode::Application : PxmModule::Mode::Bootloader) << text;
        if (m > 0) {
            EXPECT_EQ(bootloaders->image(m, 6), c.back == Back::halfTheWait ? image : old);
        }
    }
    // A run that ends well reports no details: only a failed one names the ends.
    if (c.back == Back::halfTheWait) {
        EXPECT_TRUE(lines.contains(kSuccess)) << text;
        EXPECT_FALSE(hasLineStarting(log, "   Left in bootloader:")) << text;
    } else {
        EXPECT_TRUE(lines.contains(kFailed)) << text;
        expectEndsAgree(writtenAgain ? QList<int>{0, 1, 2, 3} : QList<int>{}, {});
    }
    expectTheConverterNamed(1, c.back == Back::afterTheProgram ? 0 : 1);

    // A spare whose section stays in part is left to the manual download: the next run ends
    // at its first step. Every other next run updates what is left.
    if (c.lost == Lost::inBlock && !writtenAgain) {
        endProgram();
        ASSERT_TRUE(runUpdate());
        EXPECT_TRUE(lastReportBlock().contains(kSpareNotStarted)) << lastReportBlock().join('\n').toStdString();
        EXPECT_EQ(modules->mode(0), PxmModule::Mode::Bootloader);
        return;
    }
    expectTheNextRunEndsWithOneOf({kSuccess, kNotNecessary});
}

INSTANTIATE_TEST_SUITE_P(
    Converter, SpareEdgeE2E,
    ::testing::Values(EdgeCase{"BlockHalfTheWait", Lost::inBlock, Back::halfTheWait},
                      EdgeCase{"BlockAtTheDownloadsGiveUp", Lost::inBlock, Back::atTheDownloadsGiveUp},
                      EdgeCase{"BlockAtTheEndingsGiveUp", Lost::inBlock, Back::atTheEndingsGiveUp},
                      EdgeCase{"BlockAfterTheProgram", Lost::inBlock, Back::afterTheProgram},
                      EdgeCase{"FlashWaitHalfTheWait", Lost::inFlashWait, Back::halfTheWait},
                      EdgeCase{"FlashWaitAtTheDownloadsGiveUp", Lost::inFlashWait, Back::atTheDownloadsGiveUp},
                      EdgeCase{"FlashWaitAtTheEndingsGiveUp", Lost::inFlashWait, Back::atTheEndingsGiveUp},
                      EdgeCase{"FlashWaitAfterTheProgram", Lost::inFlashWait, Back::afterTheProgram}),
    [](const auto& info) { return std::string(info.param.name); });
