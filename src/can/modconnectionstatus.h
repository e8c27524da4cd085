#pragma once
// The module-state query: every part asks here whether a module runs its application,
// its bootloader or nothing. On the S-Bus the heartbeats answer; on the M-Bus module 0's
// heartbeat answers for module 0 and its auto-download status for the modules behind it.
#include "can/moduleprotocol.h"

#include <QtGlobal>

namespace modConnectionStatus {

// The states of modules 0 to 14. On the M-Bus it logs in to module 0's auto-download
// status once module 0 runs its application, and resets that status whenever module 0
// does not.
moduleProtocol::ModuleStates g_getConnectionStatus();
// One module's state; never logs in.
moduleProtocol::ModuleState g_getModuleStatus(qint16 module);

// The states the main window's rows show: those of g_getConnectionStatus, except that on
// the M-Bus, while module 0 runs no application and so reports nothing, the cylinders it
// reported last stay, in their bootloaders, until a check finds one silent.
moduleProtocol::ModuleStates g_getShownStatus();
// The CAN master's tick: only between commands (outside every wait with events), and at
// most every few seconds, asks each cylinder kept above at its bootloader node; one that
// does not answer is dropped. Nothing is sent while a command holds the bus.
void g_checkKeptCylinders();

// The query's own memory; the CAN master owns it (frmCANopen::moduleRecords()).
struct State {
    bool autoDownloadConnected = false;
    bool loginStale = false;  // the bus was lost since the login: module 0 publishes anew once logged in again
    // The cylinders module 0 reported present when it left its application. Their
    // bootloaders send no heartbeats on the M-Bus: only a question at their nodes tells
    // they are still there.
    moduleProtocol::Selection kept{};
    qint64 checkedAt = -1;  // the last check of the kept cylinders; -1 none since kept
};

// Whether the auto-download status is logged in by this query (for diagnostics).
bool isAutoDownloadConnected();
// Forgets the login and the cylinders kept, as at program start.
void resetConnectedFlag();
// Module 0 has started anew (its boot-up): on the M-Bus its auto-download status is gone
// with the login, a command pending before included, and it publishes nothing until
// logged in again, which the next query does once module 0 runs its application. The
// cylinders it reported stay kept, as when it leaves its application.
void g_spareStarted();
// The bus is back after a loss: what module 0 published meanwhile never arrived, and it
// publishes only changes. The next query logs in again, which makes it publish its whole
// status anew, a command register cleared meanwhile included.
void g_busBack();

}  // namespace modConnectionStatus
