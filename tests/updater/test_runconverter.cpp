// The module check across a loss of the converter: it waits while the converter is away, and
// after its return finds a module missing only once every module there has had the heartbeat
// supervision's window to be heard.
#include "runfixture.h"

#include <QPlainTextEdit>
#include <algorithm>

using namespace runtest;

namespace {

const QString kNotAll = "   Not all PXM's detected";
const QString kLost = "   The CAN converter is lost: the states of the PXM's could not be read!";

class ConverterAtModuleCheck : public RunTest {
protected:
    // The converter goes at step 3; the states read then are those of modules gone silent.
    // Returns with the run's first tick of step 4's work done.
    void loseTheConverterBeforeTheCheck() {
        makeConfig({});
        start();
        ASSERT_TRUE(tickUntil([&] { return run->step() == 3; }, 400, false));
        master.lost = true;
        ++master.losses;
        site.app.fill(false);
        ASSERT_TRUE(tickUntil([&] { return logHas("Step 4: Detect PXM's"); }, 20, false));
        // The step's two ticks of pause, then its first work tick.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(tick());
    }
    bool checked() const { return userText().startsWith("T61"); }
    bool missingLogged() const {
        const QStringList lines = log();
        return std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(kNotAll); });
    }
    // Ticks until the check has decided; the ticks it took (-1: none in max).
    int ticksToDecide(int max, const std::function<void(int)>& atTick = {}) {
        for (int n = 1; n <= max; ++n) {
            if (atTick) atTick(n);
            if (!tick()) return -1;
            if (checked() || missingLogged() || logHas(kLost)) return n;
        }
        return -1;
    }
};

// Heard again: from which tick after the converter's return module 0 and the cylinders read
// present (-1: never); and the tick after the return at which the check decides.
struct FreshCase {
    const char* name;
    int spareAt;
    int cylindersAt;
    int decidesAt;
    bool missing;
};
std::ostream& operator<<(std::ostream& os, const FreshCase& c) { return os << c.name; }

class StatesAfterReturn : public ConverterAtModuleCheck, public ::testing::WithParamInterface<FreshCase> {};

// The supervision's window is 3.2 s, 6.4 ticks of the run: the check waits 7 ticks after the
// return, and again after module 0 is heard, whose status names the cylinders.
TEST_P(StatesAfterReturn, AModuleIsMissingOnlyWhenItWasNotHeardWithinTheWindow) {
    const FreshCase& c = GetParam();
    loseTheConverterBeforeTheCheck();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(tick());
    ASSERT_FALSE(missingLogged()) << log().join('\n').toStdString();
    master.lost = false;
    const int decided = ticksToDecide(100, [&](int n) {
        if (n == c.spareAt + 1) site.app[0] = true;
        if (n == c.cylindersAt + 1) site.app[1] = site.app[2] = site.app[3] = true;
    });
    EXPECT_EQ(decided, c.decidesAt + 1) << log().join('\n').toStdString();
    const int present = c.spareAt >= 0 && c.spareAt <= c.decidesAt ? 1 : 0;
    EXPECT_EQ(logHas(QString("   Not all PXM's detected (only %1 of 4)!").arg(present)), c.missing);
    EXPECT_EQ(checked(), !c.missing);
    EXPECT_FALSE(logHas(kLost));
}

INSTANTIATE_TEST_SUITE_P(
    Window, StatesAfterReturn,
    ::testing::Values(FreshCase{"AtOnce", 0, 0, 0, false}, FreshCase{"AtHalfTheWindow", 3, 3, 3, false},
                      FreshCase{"JustWithinTheWindow", 6, 6, 6, false},
                      FreshCase{"CylindersWithinTheWindowAfterTheSpare", 5, 11, 11, false},
                      FreshCase{"AtTwiceTheWindow", 13, 13, 7, true}, FreshCase{"AtTenTimesTheWindow", 64, 64, 7, true},
                      FreshCase{"OnlyTheSpare", 5, -1, 12, true}),
    [](const auto& info) { return std::string(info.param.name); });

// For how many of step 4's work ticks the converter stays away (60 being its 30 s), and
// whether the step then fails in the converter's name.
struct AwayCase {
    const char* name;
    int awayTicks;
    bool lost;
};
std::ostream& operator<<(std::ostream& os, const AwayCase& c) { return os << c.name; }

class AwayAtModuleCheck : public ConverterAtModuleCheck, public ::testing::WithParamInterface<AwayCase> {};

TEST_P(AwayAtModuleCheck, AConverterAwayForMoreThanThirtySecondsFailsTheStepInItsOwnName) {
    const AwayCase& c = GetParam();
    loseTheConverterBeforeTheCheck();
    const int decided = ticksToDecide(700, [&](int n) {
        if (n < c.awayTicks) return;
        master.lost = false;
        site.app.fill(true);
    });
    const std::string text = log().join('\n').toStdString();
    EXPECT_FALSE(missingLogged()) << text;
    EXPECT_EQ(logHas(kLost), c.lost) << text;
    EXPECT_EQ(checked(), !c.lost) << text;
    // With the first work tick, the 61st away.
    if (c.lost) EXPECT_EQ(decided, 60) << text;
    if (c.lost) EXPECT_EQ(fieldColour(4), UpdateWindow::red);
    if (c.lost) EXPECT_EQ(run->step(), 11);
}

INSTANTIATE_TEST_SUITE_P(Limit, AwayAtModuleCheck,
                         ::testing::Values(AwayCase{"HalfTheLimit", 30, false}, AwayCase{"TheLimit", 60, false},
                                           AwayCase{"TwiceTheLimit", 120, true}, AwayCase{"TenTimesTheLimit", 600, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The converter goes as the run asks the cylinders for their application CRC (the update is
// installed on module 0): the questions lost with it are asked again once it is back, and every
// cylinder is checked.
TEST_F(ConverterAtModuleCheck, TheCylindersQuestionsLostWithTheConverterAreAskedAgain) {
    makeConfig({});
    site.published[symCrcAppl] = le32(newCrc);
    int lost = 0;
    const auto send = master.onSetServiceBit;
    master.onSetServiceBit = [&](qint32 key, quint8 state) {
        const int module = moduleProtocol::moduleOfKey(key);
        const bool question = state == 1 && module >= 1 && moduleProtocol::symbolOfKey(key) == symCrcAppl;
        // The first question takes the converter with it, and those behind it are lost too.
        if (question && !master.losses) master.lost = ++master.losses;
        if (question && master.lost) ++lost;
        return send(key, state);
    };
    start();
    ASSERT_TRUE(tickUntil([&] { return lost > 0; }, 400, false));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(tick());
    master.lost = false;
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }, 100, false));
    const std::string text = log().join('\n').toStdString();
    EXPECT_EQ(lost, 3) << text;
    // Each cylinder asked once more, after the return.
    for (int m = 1; m <= 3; ++m) {
        const std::pair<qint32, int> question{moduleProtocol::symbolKey(symCrcAppl, m), 1};
        EXPECT_EQ(std::count(site.serviceBits.begin(), site.serviceBits.end(), question), 1) << m;
    }
    EXPECT_FALSE(logHas("   Application CRC not received, not checked: PXM #01, PXM #02, PXM #03!")) << text;
    EXPECT_EQ(w->txtStep[11]->text(), "Update not necessary") << text;
}

}  // namespace

// The converter goes between two steps, as the step before ends: the step that writes the
// application CRC, or that reads the values after the update, sends again once it is back.
class LossBeforeTheStep : public RunTest, public ::testing::WithParamInterface<int> {};

TEST_P(LossBeforeTheStep, TheStepSendsAgainOnceTheConverterIsBack) {
    makeConfig({61});
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == GetParam(); }));
    master.lost = true;
    ++master.losses;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(tick());
    master.lost = false;
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }, 100));
    const std::string text = log().join('\n').toStdString();
    EXPECT_TRUE(logHas("   Appl CRC set")) << text;
    EXPECT_FALSE(logHas("   Appl CRC not set!")) << text;
    EXPECT_FALSE(logHas("   Application could not be checked!")) << text;
    EXPECT_FALSE(run->updateFailed()) << text;
    EXPECT_EQ(fieldColour(10), UpdateWindow::green) << text;
}

INSTANTIATE_TEST_SUITE_P(Steps, LossBeforeTheStep, ::testing::Values(9, 10),
                         [](const auto& info) { return "Step" + std::to_string(info.param); });
