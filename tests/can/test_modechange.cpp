// Mode change on the virtual clock against a fake control system: the order of the
// program-control writes and commands, the waits and their lengths, and the log.
#include "can/modautodownload.h"
#include "can/modheartbeatcontrol.h"
#include "can/modmodechange.h"
#include "desktop/timeservice.h"
#include "modechangefixture.h"
#include "services/frmmessage2.h"
#include "services/modglobal.h"

#include <QPlainTextEdit>
#include <QPushButton>

using namespace modechangetest;
using namespace modModeChange;

namespace {
// The failure text used when a module is no longer seen while it is waited for; its two lines are
// joined by a bare '\r' and each starts with the six-space indent of the log.
const QString kNoHeartbeat = QStringLiteral(
    "      failed! Could not start Bootloader  because heartbeat was not received. \r"
    "      Please check the connection to the PXM and try again.");

// Returns the times of the events whose text starts with prefix, in recorded order, so index k is
// the k-th such event.
std::vector<qint64> timesOf(const std::vector<Event>& events, const QString& prefix) {
    std::vector<qint64> t;
    for (const auto& e : events)
        if (e.what.startsWith(prefix)) t.push_back(e.t);
    return t;
}
}  // namespace

// ---- start application ----

TEST_F(ModeChangeTest, SBusCommandsEveryModuleFirstThenWaitsLongForTheFirstAndShortForLaterOnes) {
    // Modules 1 to 3 sit in their bootloader with green lamps; module 2 comes up after 100 ms, 1
    // and 3 never, and the user's selection also holds module 9, which is not started.
    for (int m : {1, 2, 3}) {
        set(m, boot);
        main.green[m] = true;
    }
    delay(1, never);
    delay(2, 100);
    delay(3, never);
    main.userSelection = select({1, 2, 3, 9});

    EXPECT_FALSE(g_startApplication(select({1, 2, 3}), false));

    // Pass 2 repeats the command of each module it waits for.
    EXPECT_EQ(program(), QStringList({"sdo 71 1F51/6 01 t0", "sdo 72 1F51/6 01 t0", "sdo 73 1F51/6 01 t0",
                                      "sdo 71 1F51/6 01 t0", "sdo 73 1F51/6 01 t0"}));
    // t[2] is module 3's first command and t[4] its repeat in pass 2. The first module waited for
    // gets 150 units, 150 * 10 + 1 = 1501 rounds of at least 20 ms, so the repeat comes no earlier
    // than 30020 ms; module 3 then gets 15 units, 151 rounds, and the whole run lies between 20
    // and 22 ms per round over 1652 rounds.
    const auto t = timesOf(events, "sdo");
    EXPECT_EQ(t[2], 0) << "no wait between the first commands";
    EXPECT_GE(t[4], 1501 * 20);
    EXPECT_EQ(searches[1], 1501) << "150 wait units for the first module waited for";
    EXPECT_EQ(searches[2], 0) << "module 2 came up meanwhile and is not waited for";
    EXPECT_EQ(searches[3], 151) << "15 units for the later ones";
    EXPECT_GE(now(), (1501 + 151) * 20);
    EXPECT_LT(now(), (1501 + 151) * 22);
    EXPECT_EQ(main.lines, QStringList({"   Start application", "      PXM 1: not started!", "      PXM 2: ok",
                                       "      PXM 3: not started!"}));
    // Display refresh stays off at every search and is back on at the end; the user's own
    // selection, module 9 included, is restored exactly once.
    for (bool refresh : refreshAtSearch) EXPECT_FALSE(refresh) << "no display refresh during the wait";
    EXPECT_TRUE(modHeartBeatControl::g_heartBeatRefresh());
    ASSERT_EQ(main.restored.size(), 1u);
    EXPECT_EQ(main.restored[0], select({1, 2, 3, 9}));
}

// Module 0 already runs and gets neither a command nor a log line; module 1 has a red lamp and is
// skipped unless the call is forced. Each started module gets its command twice, once in each
// pass.
TEST_F(ModeChangeTest, StartApplicationLeavesRunningModulesAloneAndNeedsAGreenLampUnlessForced) {
    set(0, app);  // already running: nothing is done and nothing logged for it
    set(1, boot);  // red lamp
    set(2, boot);
    main.green = {true, false, true};
    delay(1, 0);
    delay(2, 0);

    EXPECT_TRUE(g_startApplication(select({0, 1, 2}), false));
    EXPECT_EQ(program(), QStringList({"sdo 72 1F51/6 01 t0", "sdo 72 1F51/6 01 t0"}));
    EXPECT_EQ(main.lines, QStringList({"   Start application", "      PXM 2: ok"}));

    events.clear();
    main.lines.clear();
    // After the first call module 2 runs, so the forced call starts only module 1.
    EXPECT_TRUE(g_startApplication(select({0, 1, 2}), true));
    EXPECT_EQ(program(), QStringList({"sdo 71 1F51/6 01 t0", "sdo 71 1F51/6 01 t0"}));
    EXPECT_EQ(main.lines, QStringList({"   Start application", "      PXM 1: ok"}));
}

// For one module, startApplication with noWait true sends the start and returns false without any
// search, even for a module that would be found at once. The write depends on the bus: S-Bus
// module 4 at node 0x74 sub 6, QTM module 4 at 0x44 sub 2 with a 2000 timeout, M-Bus module 0 at
// 0x7F, and an M-Bus cylinder gets no write at all.
TEST_F(ModeChangeTest, OneModuleStartsByItsKindsSubIndexAndTimeOutAndNoWaitIsAlwaysFalse) {
    struct Case {
        const char* name;
        std::function<void()> bus;
        qint16 module;
        QStringList writes;
    } cases[] = {
        {"PXM S-Bus", [this] { sBus(); }, 4, {"sdo 74 1F51/6 01 t0"}},
        {"QTM", [this] { qtm(); }, 4, {"sdo 44 1F51/2 01 t2000"}},
        {"M-Bus module 0", [this] { mBus(); }, 0, {"sdo 7F 1F51/6 01 t0"}},
        {"M-Bus cylinder", [this] { mBus(); }, 3, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.bus();
        set(c.module, app);  // it would be found at once
        events.clear();
        searches.clear();
        EXPECT_FALSE(startApplication(c.module, true, 150));
        EXPECT_EQ(program(), c.writes);
        EXPECT_TRUE(searches.empty());
        EXPECT_TRUE(modHeartBeatControl::g_heartBeatRefresh());
        set(c.module, off);
        modGlobal::g_qtmMode = false;
    }
}

// With 2 wait units the wait runs 2 * 10 + 1 = 21 rounds of 20 ms, at least 420 ms, and gives up.
TEST_F(ModeChangeTest, TheApplicationWaitPollsEvery20MsForWaitUnitsTimesTenPlusOneRounds) {
    set(5, boot);
    delay(5, never);
    EXPECT_FALSE(startApplication(5, false, 2));
    EXPECT_EQ(searches[5], 21);
    EXPECT_GE(now(), 21 * 20);

    // A module that comes up after 200 ms ends a 150-unit wait within one round of that, under 250
    // ms.
    delay(5, 200);
    searches.clear();
    const qint64 start = now();
    EXPECT_TRUE(startApplication(5, false, 150));
    EXPECT_GE(now() - start, 200);
    EXPECT_LT(now() - start, 250) << "the wait ends when the module shows up";
}

// On the M-Bus module 0 is started by SDO first, then the master logs in and writes one command
// for all cylinders; its first byte is the cylinder mask, 0x28 = bits 3 and 5.
TEST_F(ModeChangeTest, MBusStartsModuleZeroLogsInThenStartsTheCylindersInOneCommand) {
    mBus();
    for (int m : {0, 3, 5}) {
        set(m, boot);
        main.green[m] = true;
    }
    delay(0, 500);
    delay(3, 300);
    delay(5, 300);

    EXPECT_TRUE(g_startApplication(select({0, 3, 5}), false));

    EXPECT_EQ(program(), QStringList({"sdo 7F 1F51/6 01 t0", "login 11", "cmd 28 00 02 00"}));
    const auto cmd = timesOf(events, "cmd");
    EXPECT_GE(cmd[0], 500) << "the command register is written once module 0 runs";
    EXPECT_GT(searches[3], 0);
    // Module 5 came up at the same 300 ms as module 3, so it needed no search of its own.
    EXPECT_EQ(searches[5], 0) << "module 5 came up with module 3";
    EXPECT_EQ(main.lines, QStringList({"   Start application", "      PXM 0: ok", "      PXM 3: ok", "      PXM 5: ok"}));

    // Without a selected cylinder the register is written all the same, with an empty mask.
    set(0, boot);
    events.clear();
    g_startApplication(select({0}), false);
    EXPECT_EQ(program(), QStringList({"sdo 7F 1F51/6 01 t0", "login 11", "cmd 00 00 02 00"}));
}

// On the M-Bus the cylinders hear their start only through module 0's command register. A
// start that cannot go out (module 0 in its bootloader, or its register still busy with an
// earlier command) is a failure line with its cause for each cylinder concerned, at once;
// a cylinder that runs its application already is not one of them.
TEST_F(ModeChangeTest, MBusNamesEachCylinderWhoseStartCouldNotBeSent) {
    struct Case {
        const char* name;
        bool spareRuns;
        const char* cause;
    };
    // Two causes for a start that cannot go out: module 0 still in its bootloader, or its command
    // register busy, which the command status set below makes it. In both cases cylinder 3 already
    // runs and gets no line, while 1 and 2 get "not started" and the cause at once, with no
    // command written and under a second spent.
    for (const Case& c : {Case{"spare in bootloader", false, "start command not sent, module 0 does not run its application"},
                          Case{"register busy", true, "start command not sent, module 0's command register is busy"}}) {
        SCOPED_TRACE(c.name);
        mBus();
        set(0, c.spareRuns ? app : boot);
        delay(0, never);
        for (int m : {1, 2, 3}) {
            set(m, m == 3 ? app : boot);
            main.green[m] = true;
        }
        // Module 3 runs before the command, and not from it.
        if (c.spareRuns) modAutoDownload::g_setCommandStatus(mastertest::bytes({0, 0, 0x40, 0}));
        events.clear();
        main.lines.clear();
        const qint64 start = now();

        EXPECT_FALSE(g_startApplication(select({1, 2, 3}), true));

        EXPECT_TRUE(timesOf(events, "cmd").empty()) << program().join('\n').toStdString();
        EXPECT_LT(now() - start, 1000) << "no wait for a start that did not go out";
        const QString cause = QString::fromLatin1(c.cause);
        EXPECT_EQ(main.lines, QStringList({"   Start application", "      PXM 1: not started!", "      PXM 1: " + cause + "!",
                                           "      PXM 2: not started!", "      PXM 2: " + cause + "!"}));
        // The command status is emptied again so the next case starts from an idle register.
        modAutoDownload::g_setCommandStatus(QByteArray(4, '\0'));
    }
}

// Neither module ever comes up. onSearch sets the abort flag on module 1's tenth search; the wait
// stops there, module 2 is never searched, both are logged as not started, and the selection is
// still restored once.
TEST_F(ModeChangeTest, AbortEndsTheWaitAndLeavesTheRestNotStarted) {
    for (int m : {1, 2}) {
        set(m, boot);
        main.green[m] = true;
        delay(m, never);
    }
    onSearch = [this](int module, int count) {
        if (module == 1 && count == 10) main.abort = true;
    };
    EXPECT_FALSE(g_startApplication(select({1, 2}), false));
    EXPECT_EQ(searches[1], 10);
    EXPECT_EQ(searches[2], 0);
    EXPECT_EQ(main.lines, QStringList({"   Start application", "      PXM 1: not started!", "      PXM 2: not started!"}));
    EXPECT_EQ(main.restored.size(), 1u);
}

// With the interface version at 1.0, below the required 1.1, nothing is sent and nothing restored;
// the log and a box tell the user to restart by hand.
TEST_F(ModeChangeTest, AnOldCanComponentRefusesUnlessInDebugMode) {
    set(1, boot);
    main.green[1] = true;
    delay(1, 0);
    modGlobal::g_canInterfaceVersion = 1.0;

    EXPECT_FALSE(g_startApplication(select({1}), false));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(main.restored.empty()) << "nothing was changed";
    EXPECT_EQ(main.lines, QStringList({"   Start application",
                                       "   Start application cancelled, because CANInterface DLL version is less than 1.1"}));
    ASSERT_EQ(answers.shown().size(), 1u);
    EXPECT_EQ(answers.shown()[0].title, "Start Application");
    EXPECT_EQ(answers.shown()[0].text, "Please restart application manually by exiting\r"
                                       "loader and resetting power (off-on) of all PXM-20 modules.");

    // Debug mode lets the same start go ahead with the old version, adding a line that says so.
    modGlobal::g_debugMode = true;
    main.lines.clear();
    EXPECT_TRUE(g_startApplication(select({1}), false));
    EXPECT_EQ(main.lines, QStringList({"   Start application",
                                       " Start application is executed with old DLL because debug mode is active",
                                       "      PXM 1: ok"}));
}

// ---- start bootloader, one module ----

TEST_F(ModeChangeTest, TheBootloaderWaitMakesThreeAttemptsOf41RoundsWithTheRightCommand) {
    // Each case never shows the module, so the wait runs all three attempts of 41 rounds, 3 * 41 =
    // 123 searches, each with an NMT start and a probe and at least 25 ms apiece. The write
    // repeats once per attempt: from the application to 0x22 with 01, for a restart in the
    // bootloader to 0x72 with 02, none when skipped or for an M-Bus cylinder.
    struct Case {
        const char* name;
        std::function<void()> bus;
        qint16 module;
        bool inBootloader, skipWrite;
        QString write;  // per attempt; empty: none
    } cases[] = {
        {"from the application", [this] { sBus(); }, 2, false, false, "sdo 22 1F51/3 01 t0"},
        {"restart in the bootloader", [this] { sBus(); }, 2, true, false, "sdo 72 1F51/3 02 t0"},
        {"skip the write", [this] { sBus(); }, 2, false, true, ""},
        {"QTM", [this] { qtm(); }, 2, false, false, "sdo 52 1F51/1 01 t0"},
        {"M-Bus module 0", [this] { mBus(); }, 0, false, false, "sdo 11 1F51/3 01 t0"},
        {"M-Bus cylinder", [this] { mBus(); }, 2, false, false, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.bus();
        delay(c.module, never);
        events.clear();
        probes.clear();
        searches.clear();
        nmtStarts = 0;
        const qint64 start = now();
        EXPECT_FALSE(startBootloader(c.module, c.inBootloader, false, c.skipWrite));
        EXPECT_EQ(program(), c.write.isEmpty() ? QStringList() : QStringList({c.write, c.write, c.write}));
        EXPECT_EQ(searches[c.module], 123);
        EXPECT_EQ(nmtStarts, 123);
        ASSERT_EQ(probes.size(), 123u);
        // The first probe is an SDO read of object 0000/0 at node 00 with a 100 ms timeout.
        EXPECT_EQ(probes[0], "sdo 00 0000/0 00 t100");
        EXPECT_GE(now() - start, 123 * 25);
        modGlobal::g_qtmMode = false;
    }
}

// Module 4 shows up at 1500 ms, after the first attempt's 41 rounds of about 25 ms (1025 ms), so
// the second attempt's write goes out and the module is found before that attempt ends, under 82
// searches.
TEST_F(ModeChangeTest, TheBootloaderWaitEndsWhenTheModuleShowsUp) {
    set(4, app);
    delay(4, 1500);  // after the first attempt's 41 rounds
    EXPECT_TRUE(startBootloader(4, false, false, false));
    EXPECT_EQ(program(), QStringList({"sdo 24 1F51/3 01 t0", "sdo 24 1F51/3 01 t0"}));
    EXPECT_LT(searches[4], 82);

    // No wait: one round only, and what it found.
    set(6, app);
    // With noWait true there is exactly one round, and the result is what that round found: module
    // 6 is there at once, module 7 never.
    delay(6, 0);
    EXPECT_TRUE(startBootloader(6, false, true, false));
    EXPECT_EQ(searches[6], 1);
    set(7, app);
    delay(7, never);
    EXPECT_FALSE(startBootloader(7, false, true, false));
    EXPECT_EQ(searches[7], 1);
}

// A pending bootloader version change resets the transfer mode only for a module that was found,
// and only its flag is cleared; module 4, never found, keeps its flag and gets no reset.
TEST_F(ModeChangeTest, ABootloaderVersionChangeResetsTheTransferModeOnceTheModuleIsFound) {
    main.versionChange[3] = main.versionChange[4] = true;
    set(3, app);
    delay(3, 0);
    set(4, app);
    delay(4, never);
    EXPECT_TRUE(startBootloader(3, false, false, false));
    EXPECT_FALSE(startBootloader(4, false, false, false));
    EXPECT_TRUE(program().contains("reset 3"));
    EXPECT_FALSE(program().contains("reset 4"));
    EXPECT_FALSE(main.versionChange[3]);
    EXPECT_TRUE(main.versionChange[4]);
}

// ---- engine standstill ----

TEST_F(ModeChangeTest, StandstillNeedsNoWaitOnTheSBusOrWithTooFewCylinders) {
    // On the S-Bus standstill is true at once. On the M-Bus with modules 0 to 2 running the engine
    // cannot run, so standstill is also true, without waiting and without a log line.
    EXPECT_TRUE(engineStandStill());
    mBus();
    set(0, app);
    set(1, app);
    set(2, app);  // 2 running, 3 required
    EXPECT_FALSE(g_enoughCylindersToRunEngine());
    EXPECT_TRUE(engineStandStill());
    EXPECT_EQ(now(), 0);
    EXPECT_TRUE(main.lines.isEmpty());
}

TEST_F(ModeChangeTest, StandstillAnswersFromTheSignalAndWaits20SecondsForIt) {
    mBus();
    for (int m : {0, 1, 2, 3}) set(m, app);
    ASSERT_TRUE(g_enoughCylindersToRunEngine());

    // With modules 0 to 3 running the signal decides: 0 means running, 1 standstill, and neither
    // waits when the signal is already there.
    modAutoDownload::g_setEngineStandStill(mastertest::bytes({0}));
    EXPECT_FALSE(engineStandStill()) << "engine running";
    modAutoDownload::g_setEngineStandStill(mastertest::bytes({1}));
    EXPECT_TRUE(engineStandStill());
    EXPECT_TRUE(main.lines.isEmpty());
    EXPECT_TRUE(answers.shown().empty());

    // The signal arrives during the wait.
    modAutoDownload::g_initialise();
    for (int m : {0, 1, 2, 3}) set(m, app);
    KTimer signal;
    QObject::connect(&signal, &KTimer::timeout, [&] {
        modAutoDownload::g_setEngineStandStill(mastertest::bytes({1}));
        signal.stop();
    });
    // The timer sets the signal after 5000 ms; the wait ends within 100 ms of it and logs a single
    // waiting line.
    signal.start(5000);
    qint64 start = now();
    EXPECT_TRUE(engineStandStill());
    EXPECT_GE(now() - start, 5000);
    EXPECT_LT(now() - start, 5100);
    EXPECT_EQ(main.lines, QStringList({"Waiting for Engine StandStill signal."}));

    // It never arrives.
    modAutoDownload::g_initialise();
    for (int m : {0, 1, 2, 3}) set(m, app);
    main.lines.clear();
    start = now();
    // Without the signal the wait gives up after 667 rounds of 30 ms, 20010 ms or about 20 s, and
    // shows an ERROR box.
    EXPECT_FALSE(engineStandStill());
    EXPECT_GE(now() - start, 667 * 30);
    EXPECT_LT(now() - start, 667 * 32);
    EXPECT_EQ(main.lines, QStringList({"Waiting for Engine StandStill signal."}));
    ASSERT_EQ(answers.shown().size(), 1u);
    EXPECT_EQ(answers.shown()[0].text, "Engine standstill signal was not received.");
    EXPECT_EQ(answers.shown()[0].title, "ERROR");
}

// ---- start bootloader, the command ----

TEST_F(ModeChangeTest, NothingToStartEndsAtOnce) {
    set(2, boot);
    // An empty selection and one whose only module is already in its bootloader both end at once
    // with true and the same log line; nothing is sent, restored or waited for.
    main.userSelection = select({2});
    for (const Selection& s : {select({}), select({2})}) {
        main.lines.clear();
        EXPECT_TRUE(g_startBootloader(s, true));
        EXPECT_EQ(main.lines, QStringList({"   Start bootloader", "      All selected modules are already in bootloader"}));
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(main.restored.empty());
    EXPECT_EQ(now(), 0);
}

// Outside update mode a message form showing user text 7 asks first; the handler checks its
// captions and presses Continue.
TEST_F(ModeChangeTest, SBusCommandsAllBootloadersBeforeWaitingAndAsksOutsideUpdateMode) {
    addUserText(7, QStringLiteral("Make sure the engine is stopped."));
    modGlobal::g_updateMode = false;
    // Modules 1 to 3 come up in their bootloader after 100 ms; module 4 is there already and gets
    // no command.
    for (int m : {1, 2, 3}) {
        set(m, app);
        delay(m, 100);
    }
    set(4, boot);
    main.userSelection = select({1, 2, 3, 4});
    answers.pushForm([](QDialog* f) {
        auto* w = static_cast<frmMessage2*>(f);
        EXPECT_EQ(w->txtMessage->toPlainText(), "Make sure the engine is stopped.");
        EXPECT_EQ(w->windowTitle(), "Start Bootloader");
        EXPECT_EQ(w->cmdYes->text(), "Continue");
        EXPECT_EQ(w->cmdNo->text(), "Abort");
        w->cmdYes->click();
        return -1;
    });

    EXPECT_TRUE(g_startBootloader(select({1, 2, 3, 4}), false));

    ASSERT_EQ(answers.shown().size(), 1u);
    EXPECT_EQ(program(), QStringList({"sdo 21 1F51/3 01 t0", "sdo 22 1F51/3 01 t0", "sdo 23 1F51/3 01 t0"}))
        << "one command each, none in the main pass";
    // Each module gets one command and all three are out before 100 ms, when the first could show
    // up; no second pass repeats them.
    const auto t = timesOf(events, "sdo");
    EXPECT_LT(t[2], 100) << "the third command goes out before the first module is waited for";
    EXPECT_EQ(main.lines, QStringList({"   Start bootloader", "      PXM 1: ok", "      PXM 2: ok", "      PXM 3: ok"}));
    ASSERT_EQ(main.restored.size(), 1u);
    EXPECT_EQ(main.restored[0], select({1, 2, 3, 4}));
}

// Pressing No on the question ends the start before any transfer and without restoring the
// selection.
TEST_F(ModeChangeTest, DecliningTheStandstillQuestionStartsNothing) {
    modGlobal::g_updateMode = false;
    set(1, app);
    answers.pushForm([](QDialog* f) {
        static_cast<frmMessage2*>(f)->cmdNo->click();
        return -1;
    });
    EXPECT_FALSE(g_startBootloader(select({1}), false));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(main.lines, QStringList({"   Start bootloader", "   Bootloader cannot be started because engine is running."}));
    EXPECT_TRUE(main.restored.empty());
}

// With module 0 selected on the M-Bus a yes/no question comes first. Cylinders 2 and 5 are
// switched by one command with mask 0x24 = bits 2 and 5, then module 0 by its own SDO write last,
// so the log lists them 5, 2, 0.
TEST_F(ModeChangeTest, MBusSwitchesTheCylindersThroughModuleZeroAndModuleZeroLast) {
    mBus();
    for (int m : {0, 1, 2, 5}) set(m, app);
    for (int m : {0, 2, 5}) delay(m, 200);
    modAutoDownload::g_setEngineStandStill(mastertest::bytes({1}));
    answers.push(Dialogs::vbYes);

    EXPECT_TRUE(g_startBootloader(select({0, 2, 5}), true));

    ASSERT_GE(answers.shown().size(), 1u);
    EXPECT_TRUE(answers.shown()[0].text.startsWith("PXM-Loader is connected to M-Bus (auto-download mode). The connection to all"));
    EXPECT_TRUE(answers.shown()[0].text.endsWith("Do you still want to start bootloader on PXM#0?"));
    EXPECT_EQ(program(), QStringList({"cmd 24 00 01 00", "sdo 11 1F51/3 01 t0"}));
    EXPECT_EQ(main.lines, QStringList({"   Start bootloader", "      PXM 5: ok", "      PXM 2: ok", "      PXM 0: ok"}));
}

// Declining the module 0 question sends nothing. When the command is not accepted, the single
// command for cylinder 2 (mask 0x04) is the only transfer, a box reports it and the selection is
// not restored.
TEST_F(ModeChangeTest, MBusEndsBeforeAnyModuleIsAddressedWhenDeclinedOrRefused) {
    mBus();
    for (int m : {0, 1, 2}) set(m, app);
    answers.push(Dialogs::vbNo);
    EXPECT_FALSE(g_startBootloader(select({0, 2}), true));
    EXPECT_TRUE(events.empty());

    commandAccepted = false;
    answers.clear();
    EXPECT_FALSE(g_startBootloader(select({2}), true));
    EXPECT_EQ(program(), QStringList({"cmd 04 00 01 00"}));
    ASSERT_EQ(answers.shown().size(), 1u);
    EXPECT_EQ(answers.shown()[0].text, "Error: could not start bootloader on autodownload modules.");
    EXPECT_TRUE(main.restored.empty());
}

// Module 2 never switches. If it still runs its application the failure is "failed!"; if it drops
// off the bus at its hundredth search it is the no-heartbeat text. Either way the pass stops at
// module 2, module 3 is not handled, and at least the full 123-round wait has passed.
TEST_F(ModeChangeTest, AFailedModuleStopsThePassWithTheFailureThatFitsItsState) {
    struct Case {
        Mode stateAfter;
        QString failure;
    } cases[] = {{app, "      failed!"}, {off, kNoHeartbeat}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.toStdString());
        set(1, app);
        set(2, app);
        set(3, app);
        delay(1, 0);
        delay(2, never);
        delay(3, 0);
        main.failures.clear();
        main.lines.clear();
        main.restored.clear();
        searches.clear();
        // The module drops off the bus while it is waited for.
        onSearch = [&](int module, int count) {
            if (module == 2 && count == 100 && c.stateAfter == off) drop(2);
        };
        const qint64 start = now();
        EXPECT_FALSE(g_startBootloader(select({1, 2, 3}), false));
        ASSERT_EQ(main.failures.size(), 1u);
        EXPECT_EQ(main.failures[0].first, c.failure);
        EXPECT_EQ(main.failures[0].second, 2);
        // The log line puts "PXM 2: " after the six-space indent that begins each failure text.
        EXPECT_EQ(main.lines.last(), c.failure.left(6) + QStringLiteral("PXM 2: ") + c.failure.mid(6)) << "module 3 is not handled";
        EXPECT_EQ(main.restored.size(), 1u);
        EXPECT_GE(now() - start, 123 * 25 + 200);
        onSearch = nullptr;
    }
}

// A module's failure line names the cause its own transfers gave, never one that another
// module's transfer gave before it: module 1 switches although the answer to its command was
// lost, module 2 does not switch.
TEST_F(ModeChangeTest, AFailureLineNamesTheCauseOfTheModulesOwnTransfersOnly) {
    set(1, app);
    set(2, app);
    delay(1, 0);
    delay(2, never);
    // answerLost makes the answers of the listed nodes go missing with the given cause: module 1
    // (0x21) still switches and logs ok, while module 2 (0x22) does not and logs its own cause,
    // not module 1's.
    answerLost = {{0x21, QStringLiteral("bus off")}, {0x22, QStringLiteral("Network is down")}};
    EXPECT_FALSE(g_startBootloader(select({1, 2}), false));
    EXPECT_EQ(main.lines, QStringList({"   Start bootloader", "      PXM 1: ok", "      PXM 2: failed!",
                                       "      PXM 2: Network is down!"}));

    main.lines.clear();
    set(1, boot);
    set(2, boot);
    // The same for the application start, aimed at the bootloader nodes 0x71 and 0x72, with green
    // lamps for modules 1 and 2.
    main.green = {false, true, true};
    answerLost = {{0x71, QStringLiteral("bus off")}, {0x72, QStringLiteral("converter unplugged")}};
    EXPECT_FALSE(g_startApplication(select({1, 2}), false));
    EXPECT_EQ(main.lines, QStringList({"   Start application", "      PXM 1: ok", "      PXM 2: not started!",
                                       "      PXM 2: converter unplugged!"}));
}

// In debug mode each module the pass skips gets two lines: module 2, selected but already in its
// bootloader, and module 0, not selected; module 1 is started and gets none.
TEST_F(ModeChangeTest, DebugModeLogsTheModulesThePassSkips) {
    modGlobal::g_debugMode = true;
    set(1, app);
    set(2, boot);
    delay(1, 0);
    EXPECT_TRUE(g_startBootloader(select({1, 2}), false));
    EXPECT_TRUE(main.lines.contains("      DEBUG: not starting Bootloader on PXM#02"));
    EXPECT_TRUE(main.lines.contains("      DEBUG: selected: -1 alreadyRunning: True"));
    EXPECT_TRUE(main.lines.contains("      DEBUG: not starting Bootloader on PXM#00"));
    EXPECT_TRUE(main.lines.contains("      DEBUG: selected: 0 alreadyRunning: False"));
    EXPECT_FALSE(main.lines.contains("      DEBUG: not starting Bootloader on PXM#01"));
}

// The single-target selection holds only the given module, module 0 included.
TEST(ModeChangeSelection, SingleTargetSelectsOnlyThatModule) {
    EXPECT_EQ(g_singeTargetSelection(4), select({4}));
    EXPECT_EQ(g_singeTargetSelection(0), select({0}));
}
