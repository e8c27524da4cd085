// What the CAN part knows of the modules, as the CAN master answers it for the other parts.
#include "can/frmcanopen.h"

#include "can/modautodownload.h"
#include "can/modconnectionstatus.h"
#include "can/modheartbeatcontrol.h"
#include "can/modmodechange.h"
#include "services/modglobal.h"

using moduleProtocol::ModuleState;
using moduleProtocol::ModuleStates;

// The CAN master that the other parts use is the single frmCANopen instance; withoutBus switches
// that instance to work without a bus on every call, before handing it back.
CanMaster& TheCanMaster::instance() { return frmCANopen::instance(); }
CanMaster& TheCanMaster::withoutBus() {
    frmCANopen::instance().workWithoutBus();
    return frmCANopen::instance();
}

// Each of these forwards to the module-level state it names: heartbeat supervision, connection
// status, auto download or mode change.
ModuleStates frmCANopen::heartBeatStates() { return modHeartBeatControl::g_getHeartBeatStatus(); }
ModuleStates frmCANopen::connectionStates() { return modConnectionStatus::g_getConnectionStatus(); }
// The module number is narrowed to qint16 before the lookup, as in bootUps below.
ModuleState frmCANopen::moduleState(int module) { return modConnectionStatus::g_getModuleStatus(qint16(module)); }
int frmCANopen::bootUps(int module) { return modHeartBeatControl::g_bootUps(qint16(module)); }
ModuleStates frmCANopen::shownStates() { return modConnectionStatus::g_getShownStatus(); }
bool frmCANopen::oldBootloaderDetectedOnMBus() { return modHeartBeatControl::g_oldBootloaderDetectedOnMBus(); }
void frmCANopen::checkMBusModuleID(bool inBootloader) { modAutoDownload::g_checkMBusModuleID(inBootloader); }
qint32 frmCANopen::engineStandStillStatus() { return modAutoDownload::g_getEngineStandStillStatus(); }
bool frmCANopen::enoughCylindersToRunEngine() { return modModeChange::g_enoughCylindersToRunEngine(); }
