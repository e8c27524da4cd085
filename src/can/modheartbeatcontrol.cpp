/*
 * Tracks, for each module 0 to 14, whether its application or its bootloader is heard, from
 * CANopen heartbeats. g_receiveHeartBeat maps a node to its module through the application or
 * bootloader base, marks that program alive and the other not, and zeroes its miss counter; the
 * tick g_heartBeatControl_Update adds a miss to both programs, drops one after more than missLimit
 * misses and derives the module's state. g_receiveBootUp only counts boot-ups. All of it lives in
 * the CAN master's records and stays zeroed until g_initialise.
 */
#include "can/modheartbeatcontrol.h"

#include "can/canmaster.h"
#include "can/frmcanopen.h"
#include "can/links.h"
#include "can/moduleprotocol.h"
#include "caninterface/canopenids.h"
#include "services/modglobal.h"

#include <array>

namespace modHeartBeatControl {

namespace {
using moduleProtocol::moduleCount;
using moduleProtocol::ModuleState;

State& st() { return frmCANopen::moduleRecords().heartBeats; }

bool isModule(qint32 n) { return n >= 0 && n < moduleCount; }
// The counters only grow until the next heartbeat; kept from wrapping round on a long run.
void miss(qint32& counter) { if (counter <= missLimit) ++counter; }
// The module of a node of the application's or the bootloader's range, and that base;
// -1 for a node of neither.
qint32 moduleOfNode(qint32 node, qint32& base) {
    // The application range is tried first: a node base + 3 gives module 3 with that base
    // returned, and a node in neither range gives -1.
    base = modGlobal::g_cobIdApplication;
    if (isModule(node - base)) return node - base;
    base = modGlobal::g_cobIdBootloader;
    return isModule(node - base) ? node - base : -1;
}
}  // namespace

void g_initialise() {
    st() = State{};
    // State{} leaves refresh off, so it is switched on after the reset.
    st().refresh = true;
}

bool g_heartBeatRefresh() { return st().refresh; }
void setHeartBeatRefresh(bool on) { st().refresh = on; }

void g_heartBeatControl_Update() {
    // Drains the received frames first, so heartbeats that already arrived zero their counters
    // before this tick's misses are added.
    canMasterLink::get().g_forceHeartBeatCheck();
    State& m = st();
    for (int i = 0; i < moduleCount; ++i) {
        miss(m.bootloaderMisses[i]);
        miss(m.applicationMisses[i]);
        if (m.bootloaderMisses[i] > missLimit) m.bootloaderAlive[i] = false;
        if (m.applicationMisses[i] > missLimit) m.applicationAlive[i] = false;
        if (m.applicationAlive[i]) m.state[i] = ModuleState::application;
        // Set after the application's line, so the bootloader wins if both were alive; with
        // neither alive the state falls to none.
        if (m.bootloaderAlive[i]) m.state[i] = ModuleState::bootloader;
        if (!m.applicationAlive[i] && !m.bootloaderAlive[i]) m.state[i] = ModuleState::none;
    }
    // Skipped while a mode change holds the refresh off.
    if (m.refresh) connectionDisplayLink::get().g_updateConnectionStatus();
}

void g_receiveHeartBeat(qint32 cobId) {
    const qint32 node = CanOpen::heartbeatNode(cobId);
    // Once set, the flag stays until the next g_initialise.
    if (node == moduleProtocol::oldMBusBootloaderNode && modGlobal::g_isMBusConnection) st().oldBootloader = true;
    qint32 base = 0;
    const qint32 module = moduleOfNode(node, base);
    // Nodes outside both ranges are ignored.
    if (module < 0) return;
    State& m = st();
    if (base == modGlobal::g_cobIdBootloader) {
        m.bootloaderMisses[module] = 0;
        m.bootloaderAlive[module] = true;
        m.applicationAlive[module] = false;
    }
    if (base == modGlobal::g_cobIdApplication) {
        m.applicationMisses[module] = 0;
        m.applicationAlive[module] = true;
        m.bootloaderAlive[module] = false;
    }
}

qint32 g_receiveBootUp(qint32 node) {
    qint32 base = 0;
    const qint32 module = moduleOfNode(node, base);
    // A boot-up marks nothing alive; only the count grows, and a foreign node gives -1.
    if (module >= 0) ++st().bootUps[module];
    return module;
}

// A module number outside 0 to 14 gives 0 here and none for its state below.
qint32 g_bootUps(qint16 module) { return isModule(module) ? st().bootUps[module] : 0; }

moduleProtocol::ModuleStates g_getHeartBeatStatus() { return st().state; }

ModuleState g_getModuleStatusHB(qint16 module) { return isModule(module) ? st().state[module] : ModuleState::none; }

bool g_oldBootloaderDetectedOnMBus() { return st().oldBootloader; }

}  // namespace modHeartBeatControl
