#include "can/modrestart.h"

#include "can/canmaster.h"
#include "can/links.h"
#include "can/modconnectionstatus.h"
#include "can/moduleprotocol.h"
#include "services/errtrap.h"
#include "services/modglobal.h"
#include "services/modstringfct.h"
#include "desktop/timeservice.h"

#include <QStringList>
#include <algorithm>

namespace modRestart {

using moduleProtocol::Selection;

namespace {
constexpr char kObject[] = "modRestart";
using moduleProtocol::moduleCount;

// A lost bus may come back (the converter is opened again once a second meanwhile) within
// the wait the first module's application start would have.
constexpr int kBusBackWaitMs = 30000;
constexpr int kBusBackPollMs = 100;

ModeChangeMainWindow& mainWindow() { return modeChangeMainWindowLink::get(); }
bool busBackInTime() {
    for (int waited = 0; canMasterLink::get().busLost(); waited += kBusBackPollMs) {
        if (waited >= kBusBackWaitMs) return false;
        TimeService::sleep(kBusBackPollMs);
        TimeService::doEvents();
    }
    return true;
}
bool concerned(const Record& r, int m) { return r.stopped[m] || r.written[m] || r.halfWritten[m] || r.removed[m]; }

// Every module's end from the one reading of the states, and its lines: the failure line of
// each left in part, and one line naming every module left.
Ends decideAndName(const Record& r) {
    Ends ends;
    for (int m = 0; m < moduleCount; ++m) {
        ends.of[m] = g_end(r, m, modConnectionStatus::g_getModuleStatus(qint16(m)));
        if (ends.of[m] == End::leftInPart)
            mainWindow().downloadFailure(QStringLiteral("      section written only in part, left in bootloader!"),
                                         qint16(m), QString());
    }
    const QString names = g_names(ends.left());
    if (!names.isEmpty()) mainWindow().addMessage(QStringLiteral("   Left in bootloader: ") + names);
    return ends;
}
}  // namespace

End g_end(const Record& r, int m, moduleProtocol::ModuleState stateNow) {
    if (!concerned(r, m)) return End::notConcerned;
    if (stateNow == moduleProtocol::ModuleState::application) return End::running;
    // Its lines name the loss: nothing says what part of the section the module holds.
    if (r.lost[m]) return End::leftInBootloader;
    return r.halfWritten[m] ? End::leftInPart : End::leftInBootloader;
}

Selection Ends::running() const {
    Selection s{};
    for (int m = 0; m < moduleCount; ++m) s[m] = of[m] == End::running;
    return s;
}

Selection Ends::left() const {
    Selection s{};
    for (int m = 0; m < moduleCount; ++m) s[m] = left(m);
    return s;
}

QString g_names(const Selection& modules) {
    QStringList names;
    for (int m = 0; m < moduleCount; ++m)
        if (modules[m]) names << modStringFct::sprintf(QStringLiteral("{*} {*}"), modGlobal::g_moduleKind, m);
    return names.join(QStringLiteral(", "));
}

Ends g_restart(const Record& r, const WriteAgain& writeAgain) {
    Ends ends;
    trap(kObject, "g_restart", [&] {
        const auto running = [](int m) {
            return modConnectionStatus::g_getModuleStatus(qint16(m)) == moduleProtocol::ModuleState::application;
        };
        Selection start{};
        bool any = false;
        for (int m = 0; m < moduleCount; ++m) {
            // Its program may be half old, half new: only a complete download starts it.
            start[m] = (r.stopped[m] || r.written[m]) && !r.halfWritten[m] && !r.removed[m] && !r.lost[m] && !running(m);
            any = any || start[m] || (r.lost[m] && writeAgain);
        }
        if (any && !busBackInTime()) {
            mainWindow().addMessage(QStringLiteral("   CAN bus lost: the applications cannot be started."));
        } else if (any) {
            // The converter is back: a section that went unproven with it is proven only by
            // writing it again, as within the download's own wait.
            for (int m = 0; m < moduleCount; ++m)
                if (r.lost[m] && writeAgain && !running(m)) start[m] = writeAgain(m);
            if (std::find(start.begin(), start.end(), true) != start.end()) modModeChange::g_startApplication(start, true);
        }
        ends = decideAndName(r);
    });
    return ends;
}

Ends g_nameLeft(const Record& r) {
    Ends ends;
    trap(kObject, "g_nameLeft", [&] {
        ends = decideAndName(r);
        // A QTM or BZM says "0" for data taken as for flash programmed: only its running
        // application proves the flash.
        if (!(modGlobal::g_qtmMode || modGlobal::g_bzmMode)) return;
        Selection unproven{};
        for (int m = 0; m < moduleCount; ++m) unproven[m] = ends.left(m) && r.written[m];
        const QString names = g_names(unproven);
        if (!names.isEmpty())
            mainWindow().addMessage(QStringLiteral("   Flash not proven until the application runs: ") + names);
    });
    return ends;
}

}  // namespace modRestart
