// What a step reads after the converter's return or module 0's restart, and how long a
// step lasts when the converter keeps dropping.
#include "runfixture.h"

#include <QPlainTextEdit>
#include <algorithm>

using namespace runtest;

namespace {

const QString kLost = "   The CAN converter is lost: the states of the PXM's could not be read!";

// The converter goes as the run comes to the step (before its first request, or at step 9
// right behind the CRC's write) and is back `awayTicks` later; from then on the modules
// answer nothing. What the step had received before counts no more: it ends red, never
// with the values of before.
struct StaleCase {
    const char* name;
    int step;
    int awayTicks;
    const char* failure;  // the log line of the step's own failure
};
std::ostream& operator<<(std::ostream& os, const StaleCase& c) { return os << c.name; }
class ValuesAfterTheReturn : public RunTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(ValuesAfterTheReturn, ValuesFromBeforeTheLossNeverCompleteTheStep) {
    const StaleCase& c = GetParam();
    makeConfig({61});
    start();
    if (c.step == 9) {
        ASSERT_TRUE(tickUntil([&] { return !site.writes.empty() && site.writes.back().first == symFirstCrc; }));
        // The echo has come in, but no tick has looked at it before the loss.
        drain();
    } else {
        ASSERT_TRUE(tickUntil([&] { return run->step() == c.step; }, 400, c.step > 2));
    }
    master.lost = true;
    ++master.losses;
    for (int i = 0; i < c.awayTicks; ++i) ASSERT_TRUE(tick());
    site.published.clear();
    site.silentEcho = true;
    master.lost = false;
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }, 400, c.step > 2));
    const std::string text = log().join('\n').toStdString();
    EXPECT_TRUE(run->updateFailed()) << text;
    EXPECT_EQ(fieldColour(c.step), UpdateWindow::red) << text;
    if (*c.failure) EXPECT_TRUE(logHas(c.failure)) << text;
    EXPECT_FALSE(logHas(kLost)) << text;
    EXPECT_EQ(logHas("   Appl CRC set"), c.step == 10) << text;
    exitWithFailedReport();
}

INSTANTIATE_TEST_SUITE_P(Steps, ValuesAfterTheReturn,
                         ::testing::Values(StaleCase{"Step2OneSecond", 2, 2, ""}, StaleCase{"Step2ThreeSeconds", 2, 6, ""},
                                           StaleCase{"Step9OneSecond", 9, 2, "   Appl CRC not set!"},
                                           StaleCase{"Step9ThreeSeconds", 9, 6, "   Appl CRC not set!"},
                                           StaleCase{"Step10OneSecond", 10, 2, "   Application could not be checked!"},
                                           StaleCase{"Step10ThreeSeconds", 10, 6, "   Application could not be checked!"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same losses with modules that answer: the step reads them again and the run ends well,
// the values after the update being those the modules publish after the return.
TEST_P(ValuesAfterTheReturn, TheStepReadsTheModulesAgainAndEndsWell) {
    const StaleCase& c = GetParam();
    makeConfig({61});
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == c.step; }, 400, c.step > 2));
    master.lost = true;
    ++master.losses;
    for (int i = 0; i < c.awayTicks; ++i) ASSERT_TRUE(tick());
    site.published[symCrcLenAppl] = le32(4096);
    master.lost = false;
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }, 400));
    const std::string text = log().join('\n').toStdString();
    EXPECT_FALSE(run->updateFailed()) << text;
    EXPECT_EQ(fieldColour(10), UpdateWindow::green) << text;
    if (c.step == 10) EXPECT_TRUE(logHas("  Appl-CRC: 0x2222   / Len: 4096   after  update")) << text;
}

// A converter that drops for one tick in every five (0.5 s every 2.5 s), or between two ticks,
// at a step that cannot succeed: the step ends within 30 s and twice its own wait (7 ticks
// for the states' window), in the converter's name.
struct DropCase {
    const char* name;
    int step;
    int ownWaitTicks;
    bool seenAway;  // the drop spans a tick; else it falls between two
};
std::ostream& operator<<(std::ostream& os, const DropCase& c) { return os << c.name; }
class DroppingConverter : public RunTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppingConverter, EveryStepEndsWithinItsBound) {
    const DropCase& c = GetParam();
    makeConfig({61});
    // What keeps each step from succeeding: a module missing, one that does not start, an
    // echo that never comes, values that never come.
    if (c.step == 4) site.cylinders = 3, site.app[3] = false;
    if (c.step == 8) site.startFails = {2};
    start();
    if (c.step == 4) site.app[3] = false;
    ASSERT_TRUE(tickUntil([&] { return run->step() == c.step; }));
    if (c.step == 9) site.silentEcho = true;
    if (c.step == 10) site.published.clear();
    const int bound = 60 + 2 * c.ownWaitTicks + 4;
    int n = 0;
    for (; n < 1000 && run->step() == c.step; ++n) {
        if (c.seenAway) master.lost = n % 5 == 0;
        if (n % 5 == 0) ++master.losses;
        if (c.step == 4) site.app[3] = false;
        if (!tick()) break;
    }
    const std::string text = log().join('\n').toStdString();
    EXPECT_LE(n, bound) << text;
    EXPECT_NE(run->step(), c.step) << text;
    EXPECT_TRUE(logHas(kLost)) << text;
    EXPECT_EQ(fieldColour(c.step), UpdateWindow::red) << text;
    EXPECT_TRUE(run->updateFailed()) << text;
}

INSTANTIATE_TEST_SUITE_P(Steps, DroppingConverter,
                         ::testing::Values(DropCase{"Step4", 4, 7, true}, DropCase{"Step8", 8, 10, true},
                                           DropCase{"Step9", 9, 20, true}, DropCase{"Step10", 10, 40, true},
                                           DropCase{"Step4BetweenTicks", 4, 7, false},
                                           DropCase{"Step10BetweenTicks", 10, 40, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Module 0 restarts (its power cycled) as the run comes to step 9 or 10, with no loss of the
// converter: what it was sent is gone, and once it is back in its application the run logs
// in again and sends again.
class SpareRestarts : public RunTest, public ::testing::WithParamInterface<int> {};

TEST_P(SpareRestarts, TheStepSendsAgainOnceModuleZeroIsLoggedInAnew) {
    makeConfig({61});
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == GetParam(); }));
    bool off = true;
    const auto send = master.onSetServiceBit;
    master.onSetServiceBit = [&](qint32 key, quint8 state) { return !off && send(key, state); };
    const auto write = master.onWriteSymbol;
    master.onWriteSymbol = [&](qint32 key, qint16 cyl, const QByteArray& value) { return !off && write(key, cyl, value); };
    site.app[0] = false;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(tick());
    const qsizetype logins = site.calls.count("login");
    off = false;
    site.app[0] = true;
    ++master.spareBootUps;
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }, 100));
    const std::string text = log().join('\n').toStdString();
    EXPECT_EQ(site.calls.count("login"), logins + 1) << text;
    EXPECT_FALSE(run->updateFailed()) << text;
    EXPECT_TRUE(logHas("   Appl CRC set")) << text;
    EXPECT_EQ(fieldColour(10), UpdateWindow::green) << text;
}

INSTANTIATE_TEST_SUITE_P(Steps, SpareRestarts, ::testing::Values(9, 10),
                         [](const auto& info) { return "Step" + std::to_string(info.param); });

// The program closed 2 s into step 10, whose first request has cleared the cylinder count
// it reads again: the report names every module the download loaded.
TEST_F(RunTest, ClosedDuringTheCheckTheReportNamesEveryUpdatedModule) {
    makeConfig({61});
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 10; }));
    site.published.clear();
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(tick());
    run->programCloses();
    const QString report = reportText();
    EXPECT_TRUE(report.contains("   Downloaded: PXM #00, PXM #01, PXM #02, PXM #03")) << report.toStdString();
    EXPECT_TRUE(report.contains("KELB-3817 Software update failed.")) << report.toStdString();
}

}  // namespace
