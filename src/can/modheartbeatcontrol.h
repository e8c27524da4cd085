#pragma once
// Heartbeat supervision: for each module 0 to 14, whether it runs its application, its
// bootloader or nothing, from the CANopen heartbeats the receive drain hands over. The
// CAN master's 200 ms tick ages them: a module stays alive for 15 ticks after its last
// heartbeat and is dropped on the 16th.
#include "can/moduleprotocol.h"

#include <QtGlobal>
#include <array>

namespace modHeartBeatControl {

// The CAN master's supervision tick, and the ticks without a heartbeat after which a
// program counts as gone.
constexpr qint32 tickMs = 200;
constexpr qint32 missLimit = 15;
// A module that is there has been heard within this time, or counts as gone.
constexpr qint32 heardWithinMs = (missLimit + 1) * tickMs;

// What the heartbeats told of modules 0 to 14; the CAN master owns it
// (frmCANopen::moduleRecords()). Zeroed until the first g_initialise: nothing is alive
// before a bus is set up.
struct State {
    moduleProtocol::Selection applicationAlive{};
    moduleProtocol::Selection bootloaderAlive{};
    std::array<qint32, moduleProtocol::moduleCount> applicationMisses{};
    std::array<qint32, moduleProtocol::moduleCount> bootloaderMisses{};
    std::array<moduleProtocol::ModuleState, moduleProtocol::moduleCount> state{};
    std::array<qint32, moduleProtocol::moduleCount> bootUps{};
    bool oldBootloader = false;
    // The tick refreshes the main window's connection display.
    bool refresh = false;
};

// Whether the tick refreshes the main window's connection display; a mode change holds it
// off while it waits.
bool g_heartBeatRefresh();
void setHeartBeatRefresh(bool on);

// Refresh on, old-bootloader flag off, every module's data cleared.
void g_initialise();
// The 200 ms tick: drains the received messages, ages the modules, refreshes the display.
void g_heartBeatControl_Update();
// A heartbeat or boot-up frame (COB-ID 0x700 + node).
void g_receiveHeartBeat(qint32 cobId);
// A boot-up frame: the node's program has just started. Returns the node's module (-1
// for a node of no module).
qint32 g_receiveBootUp(qint32 node);
// How many boot-ups the module's programs sent since g_initialise.
qint32 g_bootUps(qint16 module);
moduleProtocol::ModuleStates g_getHeartBeatStatus();  // the states of modules 0 to 14
moduleProtocol::ModuleState g_getModuleStatusHB(qint16 module);
// A heartbeat of node 113 arrived while connected to the M-Bus.
bool g_oldBootloaderDetectedOnMBus();

}  // namespace modHeartBeatControl
