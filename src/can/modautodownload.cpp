/*
 * Mirrors module 0's auto-download registers in one shared State record and writes commands back
 * to it. The g_set… handlers decode the symbol values module 0 publishes: module states, command
 * word, update status, failure masks and engine standstill. The getters hand those values on to
 * their callers. g_sendCommand writes the command register. A download command opens a
 * DownloadReport, in which g_setUpdateStatus marks each cylinder named while the command is
 * pending and g_setCommandStatus marks the clear when the command word drops to zero. g_served
 * judges a command from such a record. g_login switches on the publication of the four
 * auto-download symbols, and g_logoff switches them and the cylinders' standstill symbols off
 * again.
 */
#include "can/modautodownload.h"

#include "can/canmaster.h"
#include "can/frmcanopen.h"
#include "can/links.h"
#include "can/moduleprotocol.h"
#include "bytes/bytes.h"
#include "desktop/timeservice.h"
#include "services/errtrap.h"
#include "services/modglobal.h"
#include "services/modmsgbox.h"
#include "services/modstringfct.h"

namespace modAutoDownload {

namespace {
using moduleProtocol::moduleCount;
using moduleProtocol::ModuleState;
// Countdown start in milliseconds; g_checkEngineStandStillTimeout lowers it on each call.
constexpr qint16 kStandStillTimeout = 20000;
constexpr quint8 kLoginUserLevel = 11;

// Every function here reads and writes this one record inside frmCANopen's module records.
State& st() { return frmCANopen::moduleRecords().autoDownload; }

quint8 byteAt(const QByteArray& b, int i) { return i < b.size() ? quint8(b[i]) : 0; }
// The little-endian word at bytes i and i + 1 (a byte the value lacks reads 0).
quint16 wordAt(const QByteArray& b, int i) {
    // A missing high byte reads 0: the single byte {0x34} gives 0x0034, and an empty value gives
    // 0.
    return quint16(bytes::getUnsigned(b.mid(i, 2).leftJustified(2, '\0'), 0, 2, bytes::Order::LittleEndian).value_or(0));
}
bool validModule(qint16 module) { return module >= 0 && module < moduleCount; }

QString variableFailed(const char* head, qint32 number) {
    return QString::fromLatin1(head) + QString::number(number) + QStringLiteral(" failed.");
}
}  // namespace

void g_initialise() {
    trap("modAutoDownload", "g_initialise", [] {
        st().moduleState.fill(ModuleState::none);
        // Only g_initialise clears the failure masks; g_resetConnectionStatus keeps them, and it
        // also leaves the report and the login untouched.
        st().failedFirstMask = {};
        st().failedSecondMask = {};
        st().engineStandStill = 0;
    });
    g_resetConnectionStatus();
}

void g_resetConnectionStatus() {
    st().moduleState.fill(ModuleState::none);
    st().engineStandStill = 0;
    st().progress = 0;
    st().commandPending = false;
}

moduleProtocol::ModuleStates g_getAutoDwnlConnStatus() { return st().moduleState; }

ModuleState g_getModuleStatusADL(qint16 module) {
    return validModule(module) ? st().moduleState[module] : ModuleState::none;
}

// The return value is whether a command is still pending; the four output values are the last
// update status received.
bool g_getAutoDownloadStatus(qint16& currentModule, qint16& field3, double& progress, qint16& attempt) {
    currentModule = st().currentModule;
    field3 = st().field3;
    progress = st().progress;
    attempt = st().attempt;
    return st().commandPending;
}

bool g_getAutoDownloadFailure(qint16 module) {
    return validModule(module) && (st().failedFirstMask[module] || st().failedSecondMask[module]);
}

DownloadReport g_downloadReport() { return st().report; }

Served g_served(const CommandWatch& w) {
    // Across a lost bus or a gone module 0 a cylinder it served would look unnamed.
    if (w.busLost || w.spareLeft) return Served::cut;
    if (!w.named) return Served::notServed;
    if (w.failureBit) return Served::failed;
    // A cylinder that was named and has no failure counts as proven only if module 0 cleared the
    // command; otherwise the result is cut.
    return w.cleared ? Served::proven : Served::cut;
}

void g_login() {
    trap("modAutoDownload", "g_login", [] {
        // Both loggedIn and the symbol list are set before any bus call, so g_logoff still runs
        // after a login that failed partway.
        st().loggedIn = true;
        st().loginSymbols[0] = modGlobal::g_symModuleStateRO;
        st().loginSymbols[1] = modGlobal::g_symModuleStateRW;
        st().loginSymbols[2] = modGlobal::g_symSwUpdateStateRO;
        st().loginSymbols[3] = modGlobal::g_symSwUpdateFailureRO;
        // When the level is refused, no symbol is switched on.
        if (!canMasterLink::get().g_setUserLevel(kLoginUserLevel)) {
            modMsgBox::g_errorMsgBox(withLossCause(QStringLiteral("Initialization AutoDownload: Login failed.")), QString(), true);
            return;
        }
        // Stops at the first refused symbol; the symbols switched on before it stay on.
        for (qint32 symbol : st().loginSymbols) {
            if (!canMasterLink::get().g_setServiceBit(symbol, 1)) {
                modMsgBox::g_errorMsgBox(
                    withLossCause(variableFailed("Initialization AutoDownload: Activation of KELB-Variable ", symbol)), QString(),
                    true);
                TimeService::sleep(500);
                return;
            }
        }
        TimeService::sleep(500);
    });
}

void g_logoff() {
    trap("modAutoDownload", "g_logoff", [] {
        if (!st().loggedIn) return;
        // Stops at the first symbol it cannot switch off, with 200 ms between switches.
        for (qint32 symbol : st().loginSymbols) {
            if (!canMasterLink::get().g_setServiceBit(symbol, 0)) {
                modMsgBox::g_errorMsgBox(withLossCause(variableFailed("Logoff AutoDownload: Deactivation of KELB-Variable ", symbol)));
                break;
            }
            TimeService::sleep(200);
        }
        // Only cylinders whose state is not none have their standstill symbol switched off; module
        // 0 is skipped.
        for (int module = 1; module < moduleCount; ++module) {
            if (st().moduleState[module] == ModuleState::none) continue;
            const qint32 key = moduleProtocol::symbolKey(modGlobal::g_symEngStandstill, module);
            if (!canMasterLink::get().g_setServiceBit(key, 0))
                modMsgBox::g_errorMsgBox(withLossCause(variableFailed("Logoff AutoDownload: Deactivation of KELB-Variable ", key)));
        }
    });
}

void g_setModuleStatus(const QByteArray& value) {
    trap("modAutoDownload", "g_setModuleStatus", [&] {
        // Bit n of each word stands for module n, and the application bit wins. Application 0x0003
        // with bootloader 0x0004 makes modules 0 and 1 application, module 2 bootloader and every
        // other module none.
        const quint16 application = wordAt(value, moduleProtocol::adApplicationMask);
        const quint16 bootloader = wordAt(value, moduleProtocol::adBootloaderMask);
        for (int module = 0; module < moduleCount; ++module) {
            if (application & (1u << module)) {
                // A cylinder that newly runs its application is asked for its standstill signal.
                const qint32 standstillKey = moduleProtocol::symbolKey(modGlobal::g_symEngStandstill, module);
                // Only a change into the application state asks for the standstill signal. If the
                // bit cannot be set, the countdown is left alone, yet the state still becomes
                // application, so no later call asks again.
                if (module != 0 && st().moduleState[module] != ModuleState::application &&
                    canMasterLink::get().g_setServiceBit(standstillKey, 1)) {
                    st().standStillCountdown = kStandStillTimeout;
                    st().engineStandStill = 0;
                }
                st().moduleState[module] = ModuleState::application;
            } else if (bootloader & (1u << module)) {
                st().moduleState[module] = ModuleState::bootloader;
            } else {
                st().moduleState[module] = ModuleState::none;
            }
        }
    });
}

void g_setCommandStatus(const QByteArray& value) {
    // Any non-zero command word is still being executed, the top bit included.
    const bool pending = wordAt(value, moduleProtocol::adCommandWord) != 0;
    // Module 0 itself ends the command it was given; a status reset in between is no end.
    if (st().reportOpen && st().commandPending && !pending && !st().report.cleared) {
        // Records the bus-loss and module-0 boot-up counts at the moment of the clear, so that
        // later losses or boot-ups can be told apart from earlier ones.
        st().report.cleared = true;
        st().report.busLossesAtClear = canMasterLink::get().busLosses();
        st().report.spareBootUpsAtClear = canMasterLink::get().bootUps(0);
    }
    // Stored only after the test above, so that test sees the change from pending to free.
    st().commandPending = pending;
}

void g_setUpdateStatus(const QByteArray& value) {
    using namespace moduleProtocol;
    const quint8 moduleByte = byteAt(value, adUpdateModuleByte);
    st().currentModule = qint16(moduleByte & adCurrentModuleBits);
    st().field3 = qint16((moduleByte >> adField3Shift) & adField3Bits);
    // The progress byte is a percentage: 50 becomes 0.5.
    st().progress = double(byteAt(value, adUpdateProgressByte) & adProgressBits) / 100.0;
    st().attempt = qint16(byteAt(value, adUpdateAttemptByte) & adAttemptBits);
    // A cylinder is named only while the report is open, a command is pending and no clear has yet
    // been seen.
    if (st().reportOpen && st().commandPending && !st().report.cleared && validModule(st().currentModule))
        st().report.named |= quint16(1u << st().currentModule);
}

void g_setUpdateFailure(const QByteArray& value) {
    const quint16 first = wordAt(value, moduleProtocol::adFailureMaskFirst);
    const quint16 second = wordAt(value, moduleProtocol::adFailureMaskSecond);
    for (int module = 0; module < moduleCount; ++module) {
        // Each mask is rebuilt in full on every message, so a bit module 0 drops also clears here.
        st().failedFirstMask[module] = (first & (1u << module)) != 0;
        st().failedSecondMask[module] = (second & (1u << module)) != 0;
    }
}

// Tests module's bit in the little-endian word at the start of mask.
bool readSingleModule(const QByteArray& mask, qint16 module) {
    return validModule(module) && (wordAt(mask, 0) & (1u << module)) != 0;
}

bool g_sendCommand(qint16 command, qint32 value, qint16 section) {
    bool ok = false;
    trap("modAutoDownload", "g_sendCommand", [&] {
        quint16 word = 0;
        switch (command) {
        case cmdStartBootloader: word = 0x0001; break;
        case cmdStartApplication: word = 0x0002; break;
        case cmdDownload:
            switch (section) {
            case moduleProtocol::sectionBootloader2: word = 0x0010; break;
            case moduleProtocol::sectionDataContainer: word = 0x0020; break;
            case moduleProtocol::sectionApplication: word = 0x0040; break;
            case moduleProtocol::sectionFpga: word = 0x0080; break;
            default: break;
            }
            // Module 0 would take an empty command word as done, and the section would
            // count as loaded: refuse it here instead.
            if (word == 0) {
                modMsgBox::g_errorMsgBox(QStringLiteral("Invalid section passed to modAutoDwonlaod.g_sendCommand"), QString(), true);
                return;
            }
            break;
        case cmdAbort: word = 0x0100; break;
        case cmdReserved: word = 0x0004; break;
        case cmdClearFailure: word = 0x3000; break;
        default:
            modMsgBox::g_errorMsgBox(QStringLiteral("Invalid Command passed to g_sendCommand"), QString(), true);
            return;
        }
        // What module 0 sent before this write is in first: a register it showed free before
        // a command of ours must not count as that command's end.
        canMasterLink::get().g_forceHeartBeatCheck();
        // A pending command blocks every command except an abort; ok stays false.
        if (command != cmdAbort && st().commandPending) return;
        QByteArray data;
        bytes::Writer w(data, bytes::Order::LittleEndian);
        // adCommandValue, then adCommandWord.
        w.number(value, 2);
        w.number(word, 2);
        ok = canMasterLink::get().g_writeSymbol(modGlobal::g_symModuleStateRW, 0, data);
        // Pending only once the register was written, or a failed write would block every
        // later command until module 0 publishes a register it never received.
        if (ok) st().commandPending = true;
        if (!ok) return;
        // Only what module 0 reports from here on tells of a download command, and it holds
        // until the next one: any other command (an abort after a stall, say) only closes it,
        // so that its own clear proves nothing and a cylinder named stays named.
        st().reportOpen = command == cmdDownload;
        // A download starts its report afresh, with nothing named and no clear recorded.
        if (command == cmdDownload) st().report = DownloadReport{};
    });
    return ok;
}

qint32 g_getEngineStandStillStatus() { return st().engineStandStill; }

void g_setEngineStandStill(const QByteArray& value) {
    st().standStillCountdown = kStandStillTimeout;
    // A standstill byte above zero gives 1, and zero gives 2; 0 is kept for no signal received.
    st().engineStandStill = byteAt(value, 0) > 0 ? 1 : 2;
}

void g_checkEngineStandStillTimeout(qint32 intervalMs) {
    // Starting from 20000 with 500 ms ticks, the countdown reaches 0 after 40 calls, and the 41st
    // call clears the status to 0.
    if (st().standStillCountdown >= 1)
        st().standStillCountdown = qint16(st().standStillCountdown - intervalMs);
    else
        st().engineStandStill = 0;
}

void g_checkMBusModuleID(bool inBootloader) {
    trap("modAutoDownload", "g_checkMBusModuleID", [&] {
        // The node base follows the state of module 0 that the caller passes in.
        const qint32 node = inBootloader ? modGlobal::g_cobIdBootloader : modGlobal::g_cobIdApplication;
        QByteArray data;
        if (!canMasterLink::get().g_readSDO(quint8(node), moduleProtocol::idxDeviceName, 0, data, CanFailure::quiet,
                                            SdoRead::plain))
            return;
        const QString name = modStringFct::g_byteToStr(int(data.size()), 0, data);
        const int hash = name.indexOf(QLatin1Char('#'));
        // A name without "#" leaves the module unchecked.
        if (hash < 0) return;
        // The number in the two characters after the "#"; blanks are skipped as Val does.
        const QString digits = name.mid(hash + 1, 2).remove(QLatin1Char(' '));
        int id = 0;
        // Digits are read up to the first non-digit: "1 " gives 1, while "x5" gives 0.
        for (QChar c : digits) {
            if (!c.isDigit()) break;
            id = id * 10 + c.digitValue();
        }
        // An id of 0 or one that cannot be read means nothing is reported.
        if (id <= 0) return;
        // In update mode the main window is told about the cylinder; otherwise user message 8,
        // filled in with the id, is shown and the program logs off.
        if (modGlobal::g_updateMode) {
            autoDownloadMainWindowLink::get().notConnectedToSpare(id);
            return;
        }
        modMsgBox::g_errorMsgBox(modStringFct::sprintf(modGlobal::g_getUserMessage(8), id));
        autoDownloadMainWindowLink::get().logOffApplication();
    });
}

}  // namespace modAutoDownload
