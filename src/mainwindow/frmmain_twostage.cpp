// The download on the M-Bus, where the PC reaches only the spare module directly: first
// module 0 alone, then the cylinder modules, which module 0 loads itself, one section at a
// time, driven through its auto-download command register.
#include "mainwindow/frmmain.h"
#include "mainwindow/vbcheckbox.h"
#include "can/canmaster.h"

#include "can/modautodownload.h"
#include "can/modmodechange.h"
#include "desktop/dialogs.h"
#include "desktop/timeservice.h"
#include "services/errtrap.h"
#include "services/modglobal.h"
#include "services/modmsgbox.h"

#include <QCheckBox>
#include <QLabel>

using moduleProtocol::ModuleState;
using moduleProtocol::Selection;

namespace {
constexpr char kObject[] = "frmMain";

// The register must come free within this time.
constexpr int kRegisterWaitMs = 8000;
// A running auto-download whose reported state has not moved for this long has lost its
// spare module; the wait gives up rather than hang the window.
constexpr qint64 kStalledMs = 60000;

bool isChecked(const QCheckBox* c) { return vbCheck::value(c) == vbCheck::vbChecked; }
void setValue(QCheckBox* c, bool on) { vbCheck::setValue(c, on ? vbCheck::vbChecked : vbCheck::vbUnchecked); }

bool commandPending() {
    qint16 module = 0, field3 = 0, attempt = 0;
    double progress = 0;
    return modAutoDownload::g_getAutoDownloadStatus(module, field3, progress, attempt);
}

// Polls until done() holds, pauseMs apart, counting pauseMs per poll up to the limit.
template <class Done>
bool pollUntil(Done done, int pauseMs, int limitMs) {
    for (int waited = 0; !done(); waited += pauseMs) {
        if (waited >= limitMs) return false;
        TimeService::sleep(pauseMs);
        TimeService::doEvents();
    }
    return true;
}
}  // namespace

void frmMain::downloadThroughSpare() {
    using namespace modGlobal;
    trap(kObject, "cmdDownload_Click", [&] {
        Selection cylinders{}, present{};
        present[0] = true;
        bool anyCylinder = false;
        for (int i = 1; i < moduleCount; ++i) {
            cylinders[i] = isChecked(chkProgram[i]);
            anyCylinder = anyCylinder || cylinders[i];
            present[i] = canMasterLink::get().moduleState(i) != ModuleState::none;
        }
        bool ok = false;
        if (!anyCylinder) return downloadSelectedModules(false, ok);
        if (g_canInterfaceVersion <= 1.0) {
            modMsgBox::g_warningMsgBox(g_getUserMessage(5), QStringLiteral("Error"), false, Dialogs::vbOKOnly);
            return;
        }
        if (!modModeChange::g_startBootloader(present, false)) {
            addMessage(QStringLiteral("M-Bus Download aborted because bootloader could not be started."));
            return;
        }

        for (int i = 1; i < moduleCount; ++i) setValue(chkProgram[i], false);
        addMessage(QStringLiteral("M-Bus download: starting download to spare."));
        downloadSelectedModules(true, ok);
        if (!ok) {
            addMessage(QStringLiteral("M-Bus Download aborted because download to spare has failed."));
            return;
        }

        addMessage(QStringLiteral("M-Bus download: starting download to cylinders."));
        // Module 0 settles in its application; the window stays alive meanwhile.
        for (int n = 0; n < 501; ++n) {
            TimeService::sleep(5);
            TimeService::doEvents();
        }
        setValue(chkProgram[0], false);
        for (int i = 1; i < moduleCount; ++i)
            if (cylinders[i]) setValue(chkProgram[i], true);
        downloadSelectedModules(false, ok);
        setValue(chkProgram[0], true);
        lblDownloadOk[0]->setVisible(true);
    });
}

void frmMain::autoDownloadSingleModule(int module, qint32 section, bool& ok) {
    ok = false;
    bool notCommanded = false;
    trap(kObject, "autoDownloadSingleModule", [&] {
        using modAutoDownload::Served;
        CanMaster& master = canMasterLink::get();
        modAutoDownload::CommandWatch watch, again;
        Served served = commandCylinder(module, section, watch);
        // Module 0 goes on loading while the converter is away, and may have finished the
        // cylinder unseen: once the converter and module 0 are back, the command is given
        // once more, as a directly loaded module's section is written again.
        if (served == Served::cut && watch.busLost && spareAnswersAfterLoss()) {
            addMessage(QStringLiteral("         new attempt"));
            const Served second = commandCylinder(module, section, again);
            if (second == Served::proven) served = second;
            // A cut of its own is named; a second loss is the first one's line.
            else if (second == Served::cut && !again.busLost) nameCut(module, again);
        }
        if (served == Served::cut) nameCut(module, watch);
        // Left with the converter away, the cylinder was not written to at all.
        notCommanded = served == Served::notServed && master.busLost();
        // The spare module, not the cylinder served, must be back in its application; while
        // the converter is away its state is only the last one heard.
        ok = served == Served::proven && (master.busLost() || master.moduleState(0) == ModuleState::application);
        updateProgress(0, false);
    });
    if (notCommanded) downloadFailure(QString::fromLatin1(kBusLostNotServed), module);
    else if (!ok) downloadFailure(QStringLiteral("      autodownload of program/data has failed!"), module);
}

// As the spare's stage does, a command waits for a converter away and for module 0 behind
// it; once a wait has given up on a loss, the cylinders after it do not wait for it again.
bool frmMain::converterBackForCommand() {
    TimeService::doEvents();
    CanMaster& master = canMasterLink::get();
    if (!master.busLost()) return true;
    if (m_lossGivenUp == master.busLosses()) return false;
    if (spareAnswersAfterLoss()) return true;
    m_lossGivenUp = master.busLosses();
    return false;
}

modAutoDownload::Served frmMain::commandCylinder(int module, qint32 section, modAutoDownload::CommandWatch& watch) {
    using modAutoDownload::Served;
    const qint16 m = qint16(module);
    const qint32 mask = qint32(1) << module;
    CanMaster& master = canMasterLink::get();
    watch = {};
    if (!converterBackForCommand()) return Served::notServed;
    // Only module 0's application serves a cylinder: from its bootloader nothing is written.
    if (master.moduleState(0) != ModuleState::application) return Served::notServed;

    if (!pollUntil([] { return !commandPending(); }, 10, kRegisterWaitMs)) {
        addMessage(QStringLiteral("      Autodownload error: could not reset command register!"));
        return Served::notServed;
    }
    if (!modAutoDownload::g_sendCommand(modAutoDownload::cmdClearFailure, 0, 0))
        modMsgBox::g_errorMsgBox(withLossCause(QStringLiteral("could not send clear command")), QString(), true);
    if (!pollUntil([&] { return !commandPending() && !modAutoDownload::g_getAutoDownloadFailure(m); }, 10,
                   kRegisterWaitMs)) {
        addMessage(QStringLiteral("      Autodownload error: could not reset auto-download failure status!"));
        return Served::notServed;
    }

    // From the command on, the cylinder's section may be written in part.
    const bool begunBefore = m_stopped.halfWritten[module];
    m_stopped.sectionBegun(module);
    const int losses = master.busLosses(), spareBootUps = master.bootUps(0);
    if (!modAutoDownload::g_sendCommand(modAutoDownload::cmdDownload, mask, qint16(section))) {
        m_stopped.halfWritten[module] = begunBefore;
        addMessage(QStringLiteral("      initialization of auto-download failed!"));
        updateProgress(0, false);
        return Served::notServed;
    }
    bool spareStayed = true, stalled = false;
    qint16 lastCount = 1;
    TimeService::sleep(150);
    qint16 current = 0, field3 = 0, attempt = 0;
    double progress = 0;
    qint16 seenModule = -1, seenAttempt = -1;
    double seenProgress = -1;
    qint64 movedAt = TimeService::elapsedMs();
    while (modAutoDownload::g_getAutoDownloadStatus(current, field3, progress, attempt)) {
        // Read while the command is still pending: after module 0's clear it may go. Its
        // heartbeats lost with the converter are not module 0 leaving.
        spareStayed = spareStayed && (master.busLost() || master.moduleState(0) == ModuleState::application);
        if (current == m) {
            // Each rise of the attempt counter is a failed attempt of this module.
            if (attempt > lastCount) {
                lastCount = attempt;
                downloadFailure(QStringLiteral("      failure in auto-download of program/data!"), module);
            }
            updateProgress(progress, false);
        }
        if (current != seenModule || attempt != seenAttempt || progress != seenProgress) {
            seenModule = current;
            seenAttempt = attempt;
            seenProgress = progress;
            movedAt = TimeService::elapsedMs();
        } else if (TimeService::elapsedMs() - movedAt >= kStalledMs) {
            addMessage(QStringLiteral("      Autodownload error: no progress reported by the spare module!"));
            stalled = true;
            // Left running, the command would keep the register busy for every
            // later module.
            stopAutoDownload();
            break;
        }
        TimeService::doEvents();
        TimeService::sleep(10);
    }
    TimeService::sleep(1000);
    TimeService::doEvents();
    watch = watchCommand(m, losses, spareBootUps, spareStayed, stalled);
    const Served served = modAutoDownload::g_served(watch);
    if (served == Served::notServed) m_stopped.halfWritten[module] = begunBefore;
    if (served == Served::proven) m_stopped.sectionEnded(module);
    return served;
}

modAutoDownload::CommandWatch frmMain::watchCommand(qint16 module, int losses, int spareBootUps, bool spareStayed,
                                                    bool stalled) {
    CanMaster& master = canMasterLink::get();
    const modAutoDownload::DownloadReport report = modAutoDownload::g_downloadReport();
    modAutoDownload::CommandWatch watch;
    watch.named = (report.named & (1u << module)) != 0;
    watch.cleared = report.cleared;
    watch.failureBit = modAutoDownload::g_getAutoDownloadFailure(module);
    // Up to module 0's clear; without one, up to now.
    watch.busLost = (report.cleared ? report.busLossesAtClear : master.busLosses()) != losses;
    // A pending command that ended without module 0's clear was dropped when module 0 left
    // its application (or the wait gave up on it).
    watch.spareLeft = !spareStayed || (report.cleared ? report.spareBootUpsAtClear != spareBootUps
                                                      : !stalled || master.bootUps(0) != spareBootUps);
    return watch;
}

void frmMain::nameCut(int module, const modAutoDownload::CommandWatch& watch) {
    if (watch.busLost) downloadFailure(QString::fromLatin1(kBusLostUnproven), module);
    else if (watch.spareLeft) downloadFailure(QString::fromLatin1(kSpareLeftUnproven), module);
}

// Module 0's application answers a request over the converter opened again, and its
// heartbeat has been heard since: the command's own checks read that state.
bool frmMain::spareAnswersAfterLoss() {
    return answersAfterLoss([] {
        CanMaster& master = canMasterLink::get();
        QByteArray name;
        return !master.busLost() &&
               master.g_readSDO(quint8(modGlobal::g_cobIdApplication), moduleProtocol::idxDeviceName, 0, name,
                                CanFailure::quiet, SdoRead::plain) &&
               master.moduleState(0) == ModuleState::application;
    });
}

void frmMain::stopAutoDownload() {
    trap(kObject, "stopAutoDownload", [&] {
        modAutoDownload::g_sendCommand(modAutoDownload::cmdAbort, 0, 0);
        if (!pollUntil([] { return !commandPending(); }, 20, kRegisterWaitMs))
            modMsgBox::g_errorMsgBox(withLossCause(QStringLiteral("      AutoDownload error: abort command not executed!")),
                                     QString(), true);
    });
}
