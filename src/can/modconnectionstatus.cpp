/*
 * Answers which state each module is in, choosing the source by bus. On the S-Bus the heartbeat
 * supervision answers for every module; on the M-Bus module 0's heartbeat answers for module 0 and
 * module 0's auto-download status for modules 1 to 14. g_getConnectionStatus also drives the
 * login: it logs in when module 0 enters its application or after g_busBack flagged a loss, and
 * resets the auto-download status whenever module 0 runs no application. When module 0 leaves its
 * application, the cylinders it last reported are kept and shown in their bootloaders by
 * g_getShownStatus, until g_checkKeptCylinders, on the CAN master's tick, finds them silent at
 * their bootloader nodes.
 */
#include "can/modconnectionstatus.h"

#include "can/canmaster.h"
#include "can/frmcanopen.h"
#include "can/links.h"
#include "can/modautodownload.h"
#include "can/modheartbeatcontrol.h"
#include "can/moduleprotocol.h"
#include "desktop/timeservice.h"
#include "services/modglobal.h"

#include <array>

namespace modConnectionStatus {

namespace {
using moduleProtocol::moduleCount;
using moduleProtocol::ModuleState;
// About as long as a silent module keeps its heartbeat state.
constexpr qint64 kCheckEveryMs = 3000;

// The query keeps no state of its own here; every function reads and writes the CAN master's
// module records.
State& st() { return frmCANopen::moduleRecords().connection; }

bool spareRuns(ModuleState spare) { return spare == ModuleState::application; }
bool anyKept() {
    for (bool k : st().kept)
        if (k) return true;
    return false;
}
void forgetKept() {
    st().kept.fill(false);
    st().checkedAt = -1;
}
// Module 0 has just left its application: what it reported last is all that is known.
void keepLastReported() {
    const moduleProtocol::ModuleStates last = modAutoDownload::g_getAutoDwnlConnStatus();
    // Module 0 is never kept, since its own heartbeat reports it. A cylinder is kept when the last
    // report gave it any state other than none; checkedAt at -1 makes the next check run at once.
    for (int m = 1; m < moduleCount; ++m) st().kept[m] = last[m] != ModuleState::none;
    st().checkedAt = -1;
}
bool answersInBootloader(int module) {
    // With a base below 1 nothing is sent and the cylinder counts as silent, so the next check
    // drops it.
    if (modGlobal::g_cobIdBootloaderSBus < 1) return false;
    QByteArray version;
    // Only whether the quiet read of the software version succeeds matters; the version read is
    // not used.
    return canMasterLink::get()
        .g_readSDO(quint8(module + modGlobal::g_cobIdBootloaderSBus), moduleProtocol::idxSoftwareVersion, 0, version,
                   CanFailure::quiet, SdoRead::plain)
        .ok();
}
}  // namespace

moduleProtocol::ModuleStates g_getConnectionStatus() {
    if (!modGlobal::g_isMBusConnection) {
        forgetKept();
        return modHeartBeatControl::g_getHeartBeatStatus();
    }
    const ModuleState spare = modHeartBeatControl::g_getModuleStatusHB(0);
    if (!spareRuns(spare)) {
        // Only the transition, while the flag still says connected, keeps the last report; later
        // queries with module 0 still out find the flag off and leave the kept set alone.
        if (st().autoDownloadConnected) keepLastReported();
        st().autoDownloadConnected = false;
        modAutoDownload::g_resetConnectionStatus();
    } else {
        forgetKept();
        // A login is sent on entering the application or after a bus loss flagged by g_busBack;
        // otherwise nothing goes out.
        if (!st().autoDownloadConnected || st().loginStale) {
            st().autoDownloadConnected = true;
            st().loginStale = false;
            modAutoDownload::g_login();
        }
    }
    moduleProtocol::ModuleStates states = modAutoDownload::g_getAutoDwnlConnStatus();
    // Slot 0 always comes from module 0's heartbeat, whatever the auto-download status holds
    // there.
    states[0] = spare;
    return states;
}

ModuleState g_getModuleStatus(qint16 module) {
    if (modGlobal::g_isMBusConnection && module != 0) return modAutoDownload::g_getModuleStatusADL(module);
    return modHeartBeatControl::g_getModuleStatusHB(module);
}

moduleProtocol::ModuleStates g_getShownStatus() {
    moduleProtocol::ModuleStates states = g_getConnectionStatus();
    // Kept cylinders replace states only while module 0 runs no application; once it runs,
    // g_getConnectionStatus has already forgotten them.
    if (!modGlobal::g_isMBusConnection || spareRuns(states[0])) return states;
    for (int m = 1; m < moduleCount; ++m)
        if (st().kept[m]) states[m] = ModuleState::bootloader;
    return states;
}

void g_checkKeptCylinders() {
    // Skipped inside a wait, so no question goes out while a command holds the bus.
    if (!modGlobal::g_isMBusConnection || !anyKept() || TimeService::insideWait()) return;
    if (spareRuns(modHeartBeatControl::g_getModuleStatusHB(0))) return;
    const qint64 now = TimeService::elapsedMs();
    // For example, checked at 10000 ms: at 12500 the 2500 ms are below 3000 and nothing is asked;
    // at 13000 the check runs.
    if (st().checkedAt >= 0 && now - st().checkedAt < kCheckEveryMs) return;
    for (int m = 1; m < moduleCount; ++m)
        if (st().kept[m]) st().kept[m] = answersInBootloader(m);
    // Read after the questions, so the interval counts from the end of a check that may have
    // waited on several timeouts.
    st().checkedAt = TimeService::elapsedMs();
}

bool isAutoDownloadConnected() { return st().autoDownloadConnected; }
void g_spareStarted() {
    if (!modGlobal::g_isMBusConnection) return;
    // The same transition as in g_getConnectionStatus when module 0 is found out of its
    // application.
    if (st().autoDownloadConnected) keepLastReported();
    st().autoDownloadConnected = false;
    modAutoDownload::g_resetConnectionStatus();
}

void g_busBack() {
    // Only flagged here; the login itself waits for the next query that finds module 0 in its
    // application.
    if (modGlobal::g_isMBusConnection) st().loginStale = true;
}

void resetConnectedFlag() {
    st().autoDownloadConnected = false;
    forgetKept();
}

}  // namespace modConnectionStatus
