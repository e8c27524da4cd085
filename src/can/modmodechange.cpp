/*
 * Switches selected modules between their application and their bootloader over CAN. On the S-Bus
 * each module gets an SDO write to its program-control object at its own node; on the M-Bus
 * modules 1 to 14 are reached only through module 0's auto-download command register, as one bit
 * mask, while module 0 is written directly. Both directions then poll, sleeping and handling
 * events, until the module's target node is found, the user aborts or the bus is lost, and log
 * each module's outcome, handing failures with their cause to the main window. The user's
 * selection is saved before a switch and put back after it.
 */
#include "can/modmodechange.h"

#include "can/modautodownload.h"
#include "can/modconnectionstatus.h"
#include "can/canmaster.h"
#include "can/links.h"
#include "can/modheartbeatcontrol.h"
#include "can/moduleprotocol.h"
#include "desktop/dialogs.h"
#include "desktop/timeservice.h"
#include "services/errtrap.h"
#include "services/frmmessage2.h"
#include "services/modglobal.h"
#include "services/modmsgbox.h"
#include "services/modstringfct.h"

#include <array>

namespace modModeChange {

using moduleProtocol::ModuleState;
using moduleProtocol::Selection;

namespace {
constexpr const char* kObject = "modModeChange";
using moduleProtocol::moduleCount;
// 150 units give 1501 rounds of 20 ms, about 30 s of sleeping; 15 units give 151 rounds, about 3
// s.
constexpr qint32 kStartApplicationRoundMs = 20;
// Passed to the start write only in QTM or BZM mode; otherwise 0 is passed.
constexpr qint32 kQtmSdoTimeoutMs = 2000;
// Up to 3 attempts of 41 rounds of 25 ms: about 1 s of sleeping per attempt, about 3 s in all.
constexpr int kBootloaderAttempts = 3;
constexpr int kBootloaderRounds = 41;
constexpr qint32 kBootloaderRoundMs = 25;
// The timeout of the probe write sent in each bootloader round.
constexpr qint32 kProbeSdoTimeoutMs = 100;
constexpr qint32 kStandStillPollMs = 30;
constexpr qint32 kStandStillLimitMs = 20000;
// The first module waited for gets the long wait; the others, commanded in the same pass, have had
// that time too, so each later one gets the short wait.
constexpr qint32 kFirstWaitUnits = 150;
constexpr qint32 kLaterWaitUnits = 15;
// Pause at the end of every bootloader switch, whether it succeeded or not.
constexpr qint32 kBootloaderEndPauseMs = 200;

ModeChangeMainWindow& mainWindow() { return modeChangeMainWindowLink::get(); }
void log(const QString& text) { mainWindow().addMessage(text); }

bool qtmOrBzm() { return modGlobal::g_qtmMode || modGlobal::g_bzmMode; }
// On the M-Bus the cylinder modules are reached through module 0 only.
bool behindSpare(qint16 module) { return modGlobal::g_isMBusConnection && module >= 1 && module < moduleCount; }
ModuleState state(int module) { return modConnectionStatus::g_getModuleStatus(qint16(module)); }

void keepCause(QString* cause, const SdoResult& result) {
    if (cause) keepFirstCause(*cause, result);
}

QString okLine(int module) { return modStringFct::sprintf("      {*} {*}: ok", modGlobal::g_moduleKind, module); }

// Below 1.1 the component cannot start applications; in debug mode it is tried anyway.
bool componentTooOld() {
    // Versions of 1.1 and up pass; below it the start goes on only in debug mode, with a note in
    // the log, and otherwise the user is told to restart by hand.
    if (!(modGlobal::g_canInterfaceVersion < 1.1)) return false;
    if (modGlobal::g_debugMode) {
        log(QStringLiteral(" Start application is executed with old DLL because debug mode is active"));
        return false;
    }
    log(QStringLiteral("   Start application cancelled, because CANInterface DLL version is less than 1.1"));
    modMsgBox::g_warningMsgBox(QStringLiteral("Please restart application manually by exiting\r"
                                              "loader and resetting power (off-on) of all PXM-20 modules."),
                               QStringLiteral("Start Application"), false, Dialogs::vbOKOnly);
    return true;
}

// M-Bus: the selected cylinder modules go to their bootloader through module 0's command
// register. False when the user declines the switch of module 0 or the command fails.
bool switchCylindersThroughSpare(const Selection& selection, const Selection& inBootloader, bool warn) {
    // Module 0 counts as switching only when selected and not already in its bootloader.
    const bool spareCandidate = selection[0] && !inBootloader[0];
    qint32 mask = 0;
    bool anyPresent = false;
    for (int m = 1; m < moduleCount; ++m) {
        // Bit m for each selected cylinder: cylinders 2 and 5 give 4 + 32 = 36; bit 0 is never
        // set, as module 0 is switched directly. Any cylinder with a known state makes the warning
        // apply.
        if (selection[m]) mask |= 1 << m;
        if (state(m) != ModuleState::none) anyPresent = true;
    }
    // Asked only when warning is on, module 0 would switch and some cylinder is present; declining
    // stops everything before any command is sent.
    if (warn && spareCandidate && anyPresent &&
        !modMsgBox::g_questionMsgBox(QStringLiteral("PXM-Loader is connected to M-Bus (auto-download mode). The connection "
                                                    "to all other modules will be lost if bootloader is started on PXM#0. "
                                                    "Do you still want to start bootloader on PXM#0?")))
        return false;
    // With no cylinder selected no command is sent and the caller goes on to switch module 0.
    if (mask != 0 && !modAutoDownload::g_sendCommand(modAutoDownload::cmdStartBootloader, mask, 0)) {
        modMsgBox::g_errorMsgBox(QStringLiteral("Error: could not start bootloader on autodownload modules."));
        return false;
    }
    return true;
}
}  // namespace

Selection g_singeTargetSelection(qint16 module) {
    Selection s{};
    trap(kObject, "g_singeTargetSelection", [&] {
        // An out-of-range module gives an empty selection.
        if (module >= 0 && module < moduleCount) s[module] = true;
    });
    return s;
}

bool g_enoughCylindersToRunEngine() {
    bool enough = false;
    trap(kObject, "g_enoughCylindersToRunEngine", [&] {
        int running = 0;
        // Only cylinders 1 to 14 in their application count; module 0 does not.
        for (int m = 1; m < moduleCount; ++m)
            if (state(m) == ModuleState::application) ++running;
        enough = running >= modGlobal::g_numRequiredCylinders;
    });
    return enough;
}

bool startApplication(qint16 module, bool noWait, qint32 waitUnits, QString* cause) {
    bool found = false;
    trap(kObject, "startApplication", [&] {
        using namespace modGlobal;
        // The display refresh stays off for the whole call and is switched back on after the
        // trapped block.
        modHeartBeatControl::setHeartBeatRefresh(false);
        mainWindow().set_m_abort(false);
        // A cylinder behind module 0 gets no write here: its start goes through module 0's command
        // register, and this only waits for it.
        if (!behindSpare(module)) {
            using namespace moduleProtocol;
            // Subindex and timeout depend on QTM or BZM mode; the write goes to the module's
            // bootloader node.
            const quint8 sub = qtmOrBzm() ? programApplicationQtmBzm : programApplication;
            keepCause(cause, canMasterLink::get().g_writeSDO(quint8(module + g_cobIdBootloader), idxProgramControl, sub,
                                                             QByteArray(1, char(programStartApplication)),
                                                             CanFailure::quiet, qtmOrBzm() ? kQtmSdoTimeoutMs : 0));
        }
        // With noWait only the write happens and the result is false.
        if (!noWait) {
            for (qint32 round = 0; round <= waitUnits * 10; ++round) {
                TimeService::sleep(kStartApplicationRoundMs);
                TimeService::doEvents();
                // An abort or a bus loss ends the wait with nothing found; found means the module
                // answered at its application node.
                if (mainWindow().m_abort() || canMasterLink::get().busLost()) break;
                if (canMasterLink::get().g_searchNode(module, quint8(g_cobIdApplication))) {
                    found = true;
                    break;
                }
            }
        }
    });
    // The display refresh comes back even after a failure, or the lamps would freeze.
    modHeartBeatControl::setHeartBeatRefresh(true);
    return found;
}

bool g_startApplication(const Selection& selection, bool force) {
    bool result = false;
    trap(kObject, "g_startApplication", [&] {
        using namespace modGlobal;
        Selection wasRunning{};
        // Modules already running are neither restarted nor reported.
        for (int m = 0; m < moduleCount; ++m) wasRunning[m] = state(m) == ModuleState::application;
        const Selection saved = mainWindow().g_getUserSelection();
        result = true;
        log(QStringLiteral("   Start application"));
        if (componentTooOld()) {
            result = false;
            return;
        }
        // A module is attempted when selected and either forced or the main window reports its
        // download as ok.
        auto attempted = [&](int m) { return selection[m] && (force || mainWindow().g_downloadStatusOk(qint16(m))); };

        std::array<QString, moduleCount> causes;
        qint32 mask = 0;
        for (int m = 0; m < moduleCount; ++m) {
            // First pass: on the S-Bus every module is written without waiting; on the M-Bus
            // module 0 is started and waited for now, and logged in once found, so that the
            // cylinders' start has an application to go through; the cylinders are only gathered
            // into the mask.
            if (!attempted(m) || state(m) == ModuleState::application) continue;
            if (!g_isMBusConnection) {
                startApplication(qint16(m), true, kFirstWaitUnits, &causes[m]);
            } else if (m == 0) {
                if (startApplication(0, false, kFirstWaitUnits, &causes[m])) modAutoDownload::g_login();
            } else {
                mask |= 1 << m;
            }
        }
        // The cylinders hear the start only through module 0's application: from its
        // bootloader the command would be lost, and them with it.
        const bool spareServes = !g_isMBusConnection || state(0) == ModuleState::application;
        // A start that did not go out is no reason to wait: each cylinder it was for fails
        // with that cause.
        QString unsent;
        // The first case sends nothing; the second sends the start with the cylinder mask and
        // records a cause only when the command is refused and the mask names some cylinder.
        if (g_isMBusConnection && !spareServes && mask != 0)
            unsent = QStringLiteral("start command not sent, module 0 does not run its application");
        else if (g_isMBusConnection && spareServes &&
                 !modAutoDownload::g_sendCommand(modAutoDownload::cmdStartApplication, mask, 0) && mask != 0)
            unsent = QStringLiteral("start command not sent, module 0's command register is busy");

        qint32 waitUnits = kFirstWaitUnits;
        // Second pass, modules 0 to 14 in order: each is checked, waited for or failed, and
        // logged.
        for (int m = 0; m < moduleCount; ++m) {
            if (!attempted(m) || wasRunning[m]) continue;
            bool ok = false;
            // A module found running needs no wait, such as a cylinder started by module 0
            // meanwhile.
            if (state(m) == ModuleState::application) {
                ok = true;
            } else if (behindSpare(qint16(m)) && !unsent.isEmpty()) {
                causes[m] = unsent;
            } else if (!mainWindow().m_abort() && !canMasterLink::get().busLost() && (spareServes || !behindSpare(qint16(m)))) {
                ok = startApplication(qint16(m), false, waitUnits, &causes[m]);
                // Every module after the first one waited for gets the short wait.
                waitUnits = kLaterWaitUnits;
            }
            if (!ok) result = false;
            // A module that does not start loses whatever lamp its download gave it.
            if (ok) log(okLine(m));
            else mainWindow().downloadFailure(QStringLiteral("      not started!"), qint16(m), causes[m]);
        }
        // Puts back the selection saved at the start.
        mainWindow().g_restoreUserSelection(saved);
    });
    return result;
}

bool startBootloader(qint16 module, bool isInBootloader, bool noWait, bool skipWrite, QString* cause) {
    bool found = false;
    trap(kObject, "startBootloader", [&] {
        using namespace modGlobal;
        using namespace moduleProtocol;
        const quint8 sub = qtmOrBzm() ? programBootloaderQtmBzm : programBootloader;
        for (int attempt = 0; attempt < kBootloaderAttempts && !found; ++attempt) {
            // Each attempt writes again: a module already in its bootloader is restarted at its
            // bootloader node, any other is told at its application node to start the bootloader.
            const quint8 value = isInBootloader ? programRestartBootloader : programStartBootloaderFromApplication;
            const quint8 node = quint8(module + (isInBootloader ? g_cobIdBootloader : g_cobIdApplication));
            // Cylinders behind module 0, and modules whose command was already sent, get no write:
            // the rounds only poll.
            if (!behindSpare(module) && !skipWrite)
                keepCause(cause, canMasterLink::get().g_writeSDO(node, idxProgramControl, sub, QByteArray(1, char(value)),
                                                                 CanFailure::quiet));
            for (int round = 0; round < kBootloaderRounds; ++round) {
                TimeService::sleep(kBootloaderRoundMs);
                TimeService::doEvents();
                // A bus loss returns at once with nothing found and skips the version-change
                // reset.
                if (canMasterLink::get().busLost()) return;
                // Each round sends the probe write and the operational command, then searches the
                // module's bootloader node.
                keepCause(cause, canMasterLink::get().g_writeSDO(0, 0, 0, QByteArray(1, '\0'), CanFailure::quiet,
                                                                 kProbeSdoTimeoutMs));
                canMasterLink::get().g_setOperational(0, CanFailure::quiet);
                found = canMasterLink::get().g_searchNode(module, quint8(g_cobIdBootloader));
                // With noWait a single round is made, and found tells only that one search; the
                // version-change reset is skipped too.
                if (noWait) return;
                if (found) break;
            }
        }
        // Once found, a pending bootloader version change resets the module's SDO transfer mode
        // and clears the change.
        if (found && mainWindow().g_getBootloaderVersionChange(module)) {
            canMasterLink::get().g_resetSDOTransferMode(module);
            mainWindow().g_resetBootloaderVersionChange(module);
        }
    });
    return found;
}

bool engineStandStill() {
    bool standStill = false;
    trap(kObject, "engineStandStill", [&] {
        // On the S-Bus, or with too few cylinders running to drive the engine, standstill is
        // assumed.
        if (!modGlobal::g_isMBusConnection || !g_enoughCylindersToRunEngine()) {
            standStill = true;
            return;
        }
        // Status 0 means no news or expired and is waited out; 1 is standstill, 2 engine running.
        if (modAutoDownload::g_getEngineStandStillStatus() == 0) {
            log(QStringLiteral("Waiting for Engine StandStill signal."));
            // The limit counts the pauses only: 667 of them.
            for (qint32 waited = 0; modAutoDownload::g_getEngineStandStillStatus() == 0; waited += kStandStillPollMs) {
                if (waited >= kStandStillLimitMs) {
                    modMsgBox::g_errorMsgBox(QStringLiteral("Engine standstill signal was not received."), QString(),
                                             true);
                    // On timeout standStill stays false, so the bootloader start is refused.
                    return;
                }
                TimeService::sleep(kStandStillPollMs);
                TimeService::doEvents();
            }
        }
        // Status 2, engine running, gives false.
        standStill = modAutoDownload::g_getEngineStandStillStatus() == 1;
    });
    return standStill;
}

bool g_startBootloader(const Selection& selection, bool warn) {
    bool result = false;
    trap(kObject, "g_startBootloader", [&] {
        using namespace modGlobal;
        const Selection saved = mainWindow().g_getUserSelection();
        Selection inBootloader{};
        bool allThere = true;
        for (int m = 0; m < moduleCount; ++m) {
            // Taken once before anything is sent; every later choice uses this snapshot, not the
            // live state.
            inBootloader[m] = state(m) == ModuleState::bootloader;
            if (selection[m] && !inBootloader[m]) allThere = false;
        }
        log(QStringLiteral("   Start bootloader"));
        // An empty selection counts as all there too, and returns true without checking the
        // engine.
        if (allThere) {
            log(QStringLiteral("      All selected modules are already in bootloader"));
            result = true;
            return;
        }
        // In QTM or BZM mode the standstill check is skipped.
        if (!qtmOrBzm()) {
            bool standStill = engineStandStill();
            // Outside update mode the user must confirm with message 7; Abort counts as the engine
            // not standing still.
            if (standStill && !g_updateMode)
                standStill = frmMessage2::instance().questionMsgBox(g_getUserMessage(7), QStringLiteral("Start Bootloader"),
                                                                    QStringLiteral("Continue"), QStringLiteral("Abort"), true);
            if (!standStill) {
                log(QStringLiteral("   Bootloader cannot be started because engine is running."));
                return;
            }
        }
        // On the M-Bus the cylinders get module 0's command before any module is switched
        // directly.
        if (g_isMBusConnection && !switchCylindersThroughSpare(selection, inBootloader, warn)) return;

        // On the M-Bus module 0 comes last: its switch cuts the others off.
        const int first = g_isMBusConnection ? moduleCount - 1 : 0;
        const int step = g_isMBusConnection ? -1 : 1;
        auto wanted = [&](int m) { return selection[m] && !inBootloader[m]; };
        std::array<QString, moduleCount> causes;
        // On the S-Bus each startBootloader here makes one round without waiting, so every module
        // is written before the second pass polls.
        if (!g_isMBusConnection) {
            // Every module gets its command before any is waited for.
            for (int m = first; m >= 0 && m < moduleCount; m += step)
                if (wanted(m)) startBootloader(qint16(m), false, true, false, &causes[m]);
        }
        bool failed = false;
        for (int m = first; m >= 0 && m < moduleCount; m += step) {
            if (!wanted(m)) {
                if (g_debugMode) {
                    log(modStringFct::sprintf("      DEBUG: not starting Bootloader on PXM#{00}", m));
                    log(modStringFct::sprintf("      DEBUG: selected: {*} alreadyRunning: {*}", qint16(selection[m] ? -1 : 0),
                                              inBootloader[m]));
                }
                continue;
            }
            // The S-Bus pass skips the write already sent; on the M-Bus module 0 is written here,
            // while cylinders are only polled, from 14 down to 0.
            if (startBootloader(qint16(m), false, false, !g_isMBusConnection, &causes[m])) {
                log(okLine(m));
                continue;
            }
            failed = true;
            // A module with any known state gets the short message; one with none gets the hint
            // about the missing heartbeat.
            if (state(m) != ModuleState::none)
                mainWindow().downloadFailure(QStringLiteral("      failed!"), qint16(m), causes[m]);
            else
                mainWindow().downloadFailure(QStringLiteral("      failed! Could not start Bootloader  because heartbeat "
                                                            "was not received. \r      Please check the connection to "
                                                            "the PXM and try again."),
                                             qint16(m), causes[m]);
            // The first failure stops the pass, so on the M-Bus module 0 is not switched after a
            // cylinder fails.
            break;
        }
        result = !failed;
        mainWindow().g_restoreUserSelection(saved);
        TimeService::sleep(kBootloaderEndPauseMs);
    });
    return result;
}

}  // namespace modModeChange
