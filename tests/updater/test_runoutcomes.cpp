// The steps from the download to the end, and the exit button at every kind of prompt.
#include "runfixture.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace runtest;

namespace {

// These verdicts are looked for in the report text. The canceled one carries its two CRLF lines
// and the empty line after them, so a match also checks that layout.
const char* kFailed = "KELB-3817 Software update failed. Find more details in the report below.";
const char* kSuccess = "KELB-3817 Software is successfully updated.";
const char* kCanceled = "KELB-3817 Software update was canceled by the user!\r\nSoftware is not updated!\r\n\r\n";

// fails lists the module indices whose download fails, text is the expected user text, lines are
// log lines that must appear, and instruction tells whether the button offers the instruction.
struct DownloadCase {
    const char* name;
    std::set<int> fails;
    const char* text;
    std::vector<const char*> lines;
    bool instruction;
    bool refused = false;  // the download refused the file: no module was touched
};

class DownloadFailures : public RunTest, public ::testing::WithParamInterface<DownloadCase> {};

// Each case must leave step 7 red and start no application. The button is shown only as "Open
// Instruction"; otherwise it stays hidden, though its text reads "Open Report". Exiting then
// writes a report with the failed verdict and no success.
TEST_P(DownloadFailures, AModuleThatDidNotTakeTheDownloadFailsTheRun) {
    const DownloadCase& c = GetParam();
    makeConfig({});
    site.downloadFails = c.fails;
    site.refusesDownload = c.refused;
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }));
    EXPECT_EQ(userText(), c.text);
    for (const char* line : c.lines) EXPECT_TRUE(logHas(line)) << line;
    EXPECT_EQ(fieldColour(7), UpdateWindow::red);
    EXPECT_EQ(w->cmdOpenReport->text(), c.instruction ? "Open Instruction" : "Open Report");
    EXPECT_EQ(w->cmdOpenReport->isHidden(), !c.instruction);
    EXPECT_FALSE(site.calls.contains("startApplication"));
    pressExit();
    tick();
    EXPECT_EQ(site.exits, 1);
    EXPECT_TRUE(reportText().contains(kFailed));
    EXPECT_FALSE(reportText().contains(kSuccess));
    // Finish at the run's own failure gives it no second verdict.
    const std::string report = reportText().toStdString();
    EXPECT_FALSE(reportText().contains("  Update failed: the program ended at step")) << report;
    EXPECT_FALSE(reportText().contains("   Downloaded: ")) << report;
    // Only one failure list may be written, and none of the lines of a program that ended early.
    EXPECT_LE(reportText().count("   Following PXM's failed: "), 1) << report;
}

// Module 0 failing gives T71 with no instruction. Modules 1 and 3 failing name both in T72 and
// offer the instruction. A refused download with no failing module reads like the first case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFailures,
    ::testing::Values(DownloadCase{"Spare", {0}, "T71", {"   Spare-PXM is not downloaded!"}, false},
                      DownloadCase{"Cylinders",
                                   {1, 3},
                                   "T72 PXM #01, PXM #03",
                                   {"   Not all PXM's successfully downloaded.", "   Following PXM's failed: PXM #01, PXM #03!"},
                                   true},
                      DownloadCase{"Refused", {}, "T71", {"   Spare-PXM is not downloaded!"}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// early records any end that the main window hears before step 11; after the end and two more
// ticks the count must still be exactly 1.
TEST_F(RunTest, TheMainWindowHearsOnceThatTheRunEndedOnlyAtItsLastStep) {
    makeConfig({});
    site.downloadFails = {0};
    start();
    bool early = false;
    ASSERT_TRUE(tickUntil([&] {
        early = early || (run->step() < 11 && site.ends > 0);
        return run->step() == 11 && !w->timCyclic.isEnabled();
    }));
    EXPECT_FALSE(early);
    EXPECT_EQ(site.ends, 1);
    tick();
    tick();
    EXPECT_EQ(site.ends, 1);
}

// Module 2 not starting gives T81 with step 8 red, and no value is written to the modules
// afterwards.
TEST_F(RunTest, AModuleThatDoesNotStartItsApplicationIsNoSuccessfulUpdate) {
    makeConfig({});
    site.startFails = {2};
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }));
    EXPECT_EQ(userText(), "T81");
    EXPECT_TRUE(logHas("   Following PXM's did not start: PXM #02!"));
    EXPECT_EQ(fieldColour(8), UpdateWindow::red);
    EXPECT_TRUE(site.writes.empty());
    exitWithFailedReport();
}

// The echo differs from the CRC that was written, so the wait ends on the next tick rather than
// running out.
TEST_F(RunTest, AWrongCrcEchoEndsTheWaitAtOnceAndTheRunDoesNotEndAsSuccess) {
    makeConfig({});
    site.echo = 0x4444;
    start();
    ASSERT_TRUE(reachWork(9));
    // The echo arrives before the next tick; that tick ends the wait.
    tick();
    EXPECT_EQ(run->step(), 10);
    EXPECT_TRUE(logHas("   Appl CRC not set!"));
    EXPECT_EQ(userText(), "T91");
    EXPECT_FALSE(w->cmdOk->isHidden());
    EXPECT_FALSE(w->cmdExitUpdater->isHidden());
    // The last service bit sent clears symFirstCrc to 0.
    EXPECT_EQ(site.serviceBits.back(), std::make_pair(qint32(symFirstCrc), 0));
    pressOk();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }));
    EXPECT_TRUE(logHas("  Update failed"));
    // After Ok the run goes on to its end, logs a failure and never shows the T111 success text.
    EXPECT_NE(userText().left(4), "T111");
    pressExit();
    tick();
    EXPECT_TRUE(reportText().contains(kFailed));
}

// With silentEcho the site sends no echo by itself. The test waits until the tick counter reaches
// 21, hands in the matching echo and ticks once, so the echo lands on the tick at which the wait
// runs out and still counts.
TEST_F(RunTest, AnEchoOnTheTickTheWaitRunsOutIsASuccess) {
    makeConfig({});
    site.silentEcho = true;
    start();
    ASSERT_TRUE(reachWork(9));
    while (run->tickCounter() < 21) ASSERT_TRUE(tick());
    qint32 key = symFirstCrc;
    run->setSystemValue(setter("g_setFirstApplicationCrc"), le32(newCrc), key);
    tick();
    EXPECT_TRUE(logHas("   Appl CRC set"));
    EXPECT_FALSE(logHas("   Appl CRC not set!"));
    EXPECT_EQ(fieldColour(9), UpdateWindow::green);
    EXPECT_EQ(run->step(), 10);
    EXPECT_FALSE(run->updateFailed());
}

// Erasing symCrcLenImo during the download leaves a value that cannot be read after the update:
// T101, step 10 red, and a failed report on exit.
TEST_F(RunTest, ValuesNotReadAgainAfterTheUpdateFailTheRun) {
    makeConfig({});
    site.duringDownload = [&] { site.published.erase(symCrcLenImo); };
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && userText() == "T101"; }));
    EXPECT_TRUE(logHas("   Application could not be checked!"));
    EXPECT_EQ(fieldColour(10), UpdateWindow::red);
    pressOk();
    ASSERT_TRUE(tickUntil([&] { return !w->timCyclic.isEnabled(); }));
    exitWithFailedReport();
}

// A load file that converts and carries the right type but is not the build's application:
// the modules take it and confirm the written CRC, but the CRC they compute is not the build's.
TEST_F(RunTest, AnApplicationCrcAfterTheUpdateThatIsNotTheBuildsFailsTheRun) {
    // The written CRC is confirmed, but the CRC the modules report afterwards, 0x3333, differs
    // from the build's 0x2222. Step 10 shows "Wrong Application", and T102 carries both values
    // joined by '|'.
    makeConfig({});
    site.installedCrc = 0x3333;
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }));
    EXPECT_TRUE(logHas("   Appl CRC set"));
    EXPECT_TRUE(logHas("  Appl-CRC: 0x3333   / Len: 65536   after  update"));
    EXPECT_TRUE(logHas("   Application CRC 0x3333 after the update is not the CRC 0x2222 of build B7!"));
    EXPECT_EQ(fieldColour(10), UpdateWindow::red);
    EXPECT_EQ(w->txtStep[10]->text(), "Wrong Application");
    EXPECT_EQ(userText(), "T102 0x3333|0x2222");
    EXPECT_TRUE(run->updateFailed());
    exitWithFailedReport();
}

// Without text 102 on the site, the tool's own sentence names both CRCs instead, and the run still
// fails.
TEST_F(RunTest, OnASiteWithoutText102TheCrcAfterTheUpdateIsNamedInTheToolsOwnWording) {
    textsMissing = {102};
    makeConfig({});
    site.installedCrc = 0x3333;
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }));
    EXPECT_EQ(userText(), "After the update the modules run the application with the CRC 0x3333, not the CRC 0x2222 of "
                          "this build.");
    EXPECT_TRUE(run->updateFailed());
}

// The modules left in the bootloader of an installed update are checked against the same CRC.
TEST_F(RunTest, ModulesLoadedFromTheBootloaderMustReportTheBuildsCrcToo) {
    // Module 2 is in its bootloader and the published CRC already matches, yet the reported 0x3333
    // still fails the run.
    makeConfig({});
    site.published[symCrcAppl] = le32(newCrc);
    site.app[2] = false;
    site.boot[2] = true;
    site.installedCrc = 0x3333;
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }));
    EXPECT_TRUE(logHas("   Application CRC 0x3333 after the update is not the CRC 0x2222 of build B7!"));
    EXPECT_TRUE(run->updateFailed());
}

// ---- The exit button at each kind of prompt ----
class ExitAtPrompt;
// okTexts go to makeConfig; at ticks to the prompt; reportHas is the text the final report must
// contain.
struct ExitCase {
    const char* name;
    std::set<int> okTexts;
    std::function<bool(ExitAtPrompt&)> at;  // ticks until the prompt to leave
    bool ends;                         // the next tick writes the report and ends the program
    const char* reportHas;
};

// The lambdas in the case table lie outside the class, so they reach the fixture only through
// these public wrappers; until ticks with a limit of 400.
class ExitAtPrompt : public RunTest, public ::testing::WithParamInterface<ExitCase> {
public:
    bool until(const std::function<bool()>& pred, bool ok = true) { return tickUntil(pred, 400, ok); }
    FakeSite& modules() { return site; }
    const UpdateRun& r() const { return *run; }
    QString text() const { return userText(); }
};

TEST_P(ExitAtPrompt, TheCancelRuleOfTheStepApplies) {
    const ExitCase& c = GetParam();
    makeConfig(c.okTexts);
    start();
    ASSERT_TRUE(c.at(*this));
    ASSERT_TRUE(w->cmdExitUpdater->isEnabled());
    pressExit();
    // The exit press must leave the cyclic timer running, so what the program does next is decided
    // on a tick.
    ASSERT_TRUE(w->timCyclic.isEnabled());
    if (c.ends) {
        tick();
        EXPECT_EQ(site.exits, 1);
    } else {
        // When the exit does not end the program, the run goes on to step 11 without exiting, and
        // only a second press ends it.
        ASSERT_TRUE(tickUntil([&] { return !w->timCyclic.isEnabled(); }, 400, false));
        EXPECT_EQ(site.exits, 0);
        EXPECT_EQ(run->step(), 11);
        pressExit();
        tick();
        EXPECT_EQ(site.exits, 1);
    }
    EXPECT_TRUE(reportText().contains(c.reportHas)) << reportText().toStdString();
}

// At T1, T40, T91 and Finish the next tick ends the program, with a cancel, failure or success in
// the report. At the T61 prompt and at T90 the run carries on to its end first, ending canceled
// and successful.
INSTANTIATE_TEST_SUITE_P(
    Prompts, ExitAtPrompt,
    ::testing::Values(
        // Leaving before the update was done never reads as a success.
        ExitCase{"TextOne", {1}, [](ExitAtPrompt& t) { return t.until([&] { return t.text() == "T1"; }, false); }, true, kCanceled},
        ExitCase{"StepChangeText", {40}, [](ExitAtPrompt& t) { return t.until([&] { return t.text() == "T40"; }); }, true,
                 kCanceled},
        ExitCase{"UpdatePrompt", {61}, [](ExitAtPrompt& t) { return t.until([&] { return t.text().startsWith("T61"); }, false); }, false,
                 kCanceled},
        ExitCase{"StepNineText", {90}, [](ExitAtPrompt& t) { return t.until([&] { return t.text() == "T90"; }, true); }, false,
                 kSuccess},
        ExitCase{"CrcNotConfirmed", {},
                 [](ExitAtPrompt& t) {
                     // The wrong echo is set before ticking so that the run stops at the T91
                     // prompt.
                     t.modules().echo = 0x4444;
                     return t.until([&] { return t.text() == "T91"; });
                 },
                 true, kFailed},
        ExitCase{"Finish", {}, [](ExitAtPrompt& t) { return t.until([&] { return t.text().startsWith("T111"); }); }, true, kSuccess}),
    [](const auto& info) { return std::string(info.param.name); });

// With 61 among the ok texts, exit at the update prompt downloads nothing, starts the applications
// again, logs a cancel, shows T112 and writes no value to the modules.
TEST_F(RunTest, ExitAtTheUpdatePromptStartsTheApplicationsAgainAndEndsCanceled) {
    makeConfig({61});
    start();
    ASSERT_TRUE(tickUntil([&] { return userText().startsWith("T61"); }, 400, false));
    pressExit();
    ASSERT_TRUE(tickUntil([&] { return !w->timCyclic.isEnabled(); }, 400, false));
    EXPECT_FALSE(site.calls.contains("download"));
    EXPECT_TRUE(site.calls.contains("startApplication"));
    EXPECT_TRUE(run->updateCanceled());
    EXPECT_TRUE(logHas("  Update canceled"));
    EXPECT_EQ(userText(), "T112");
    EXPECT_TRUE(site.writes.empty());
}

// At T1 the report has no started banner: its thirteen header lines are all empty and the canceled
// verdict follows at once.
TEST_F(RunTest, ExitAtTextOneWritesTheReportWithoutTheStartLine) {
    makeConfig({1});
    start();
    ASSERT_TRUE(tickUntil([&] { return userText() == "T1"; }, 10, false));
    pressExit();
    tick();
    EXPECT_EQ(site.exits, 1);
    // The thirteen '\0' characters are each replaced by "\r\n", giving thirteen empty CRLF lines.
    EXPECT_TRUE(reportText().startsWith(QString(13, '\0').replace(QChar('\0'), QStringLiteral("\r\n")) +
                                        kCanceled))
        << reportText().toStdString();
}

}  // namespace

// A download from the main window after the run has ended: its per-module texts hide
// Finish, which comes back when it ends; modules it left failed or in their bootloader
// fail the run, whose report then tells so, not the earlier success.
class LaterDownload : public RunTest, public ::testing::WithParamInterface<bool> {};

// After a successful end, a per-module text from a later download hides Exit, and downloadFinished
// brings it back enabled. When module 2 is left with its lamp red and in its bootloader, the
// failure is logged and the report's verdict is the failure; otherwise it stays the success.
TEST_P(LaterDownload, BringsFinishBackAndItsFailureIsTheReports) {
    const bool fails = GetParam();
    makeConfig({});
    start();
    ASSERT_TRUE(tickUntil([&] { return run->step() == 11 && !w->timCyclic.isEnabled(); }));
    ASSERT_EQ(userText().left(4), "T111");
    bool ok = false;
    run->setUserInfo(QStringLiteral("Updating PXM #02 ..."), 0, ok, false);
    ASSERT_TRUE(w->cmdExitUpdater->isHidden());
    if (fails) {
        site.redLamps = {2};
        site.app[2] = false;
        site.boot[2] = true;
    }
    run->downloadFinished();
    EXPECT_FALSE(w->cmdExitUpdater->isHidden());
    EXPECT_TRUE(w->cmdExitUpdater->isEnabled());
    EXPECT_EQ(logHas("  Update failed: after a later download these PXM's failed or do not run their application: "
                     "PXM #02!"),
              fails);
    if (fails) {
        exitWithFailedReport();
    } else {
        pressExit();
        tick();
        EXPECT_TRUE(reportText().contains("KELB-3817 Software is successfully updated.")) << reportText().toStdString();
    }
}

// Bool runs the test with the later download ending well and with it failing.
INSTANTIATE_TEST_SUITE_P(EndedWellOrNot, LaterDownload, ::testing::Bool());
