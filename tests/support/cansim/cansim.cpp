/*
 * Helpers that put the CAN test world back to a known start between tests: they route reported
 * errors into a test's vector, clear the shared globals, config recordsets and installed links,
 * reset the CAN master and its helper modules, build an empty config database, add one user
 * message text, and pair state values with their symbols.
 */
#include "cansim.h"

#include "errorlog.h"

#include "can/frmcanopen.h"
#include "can/canmaster.h"
#include "can/canopenwindow.h"
#include "can/links.h"
#include "can/modautodownload.h"
#include "can/modconnectionstatus.h"
#include "can/modheartbeatcontrol.h"
#include "services/modglobal.h"

#include <gtest/gtest.h>

namespace cansim {

void recordErrors(std::vector<ErrPtnr::ErrorInfo>& errors) {
    // One recorder object lives for the whole run; each call only points it at a new vector and
    // installs it again, so that vector must outlive every error raised afterwards.
    static testsupport::ErrorsInto recorder;
    recorder.into = &errors;
    ErrPtnr::errorHandlerLink::install(&recorder);
}

void resetConfigRecordsets() {
    using namespace modGlobal;
    g_rsMiscellaneous.reset();
    g_rsAliasSymbolName.reset();
    g_rsMessages.reset();
}

void resetModGlobals() {
    using namespace modGlobal;
    // Clears the cached config recordsets together with the mode flags.
    resetConfigRecordsets();
    g_debugMode = g_develop = g_qtmMode = g_bzmMode = g_updateMode = g_bigMem = false;
    g_isMBusConnection = false;
    g_moduleKind.clear();
    g_applicationType = 0;
}

void resetModGlobalsAndPaths() {
    using namespace modGlobal;
    // Extends resetModGlobals with base addresses, directories and paths.
    resetModGlobals();
    g_baseAdrDC = g_baseAdrFPGA = g_baseAdrAppl = 0;
    g_appName.clear();
    g_dbDir.clear();
    g_configDbPath.clear();
    g_configDir.clear();
    g_uploadDir.clear();
    g_toolTitle.clear();
}

void resetCanLinks() {
    uninstallAll<symbolSettersLink, connectionDisplayLink, modeChangeMainWindowLink, autoDownloadMainWindowLink,
                 canMasterLink, canOpenWindowLink>();
}

void resetCanMaster() {
    frmCANopen& master = frmCANopen::instance();
    master.unload();
    master.set_g_noCAN(false);
    master.forgetBootup();
    modHeartBeatControl::g_initialise();
    modAutoDownload::g_initialise();
    modConnectionStatus::resetConnectedFlag();
}

// Creates the four tables the config reader queries; COLLATE NOCASE makes comparisons on those
// columns ignore case.
std::shared_ptr<dao::Database> createConfigDatabase(const QString& path) {
    auto db = dao::CreateDatabase(path);
    db->Execute(QStringLiteral("CREATE TABLE miscellaneous (item TEXT COLLATE NOCASE, value TEXT COLLATE NOCASE)"));
    db->Execute(QStringLiteral("CREATE TABLE aliasSymbolName (aliasName TEXT COLLATE NOCASE, symbolName TEXT)"));
    db->Execute(QStringLiteral("CREATE TABLE messages (MessageID INTEGER, MessageText TEXT, VEDR_Text TEXT, "
                               "DARVO_Text TEXT, okButton BOOLEAN)"));
    db->Execute(QStringLiteral("CREATE TABLE loadFiles (module TEXT, fileType TEXT, section INTEGER, fileName TEXT)"));
    return db;
}

void addUserText(qint32 id, const QString& text) {
    using namespace modGlobal;
    // Drops the cached recordsets so that g_iniGlobals reads the tables again.
    resetConfigRecordsets();
    {
        // Needs g_configDbPath to name a database with the messages table, as createConfigDatabase
        // makes; the block closes it before the globals are read.
        auto db = dao::OpenDatabase(g_configDbPath, false, false);
        db->Execute(QStringLiteral("INSERT INTO messages (MessageID, MessageText) VALUES (?, ?)"), {id, text});
        db->Close();
    }
    ASSERT_TRUE(g_iniGlobals());
}

QList<sim::SymbolSpec> stateSymbols(quint16 moduleStateRO, quint16 moduleStateRW, quint16 updateStateRO,
                                    quint16 updateFailureRO, quint16 engineStandstill) {
    // Each argument pairs with the symbol of the same position.
    return {{sim::kSymModuleStateRO, moduleStateRO},     {sim::kSymModuleStateRW, moduleStateRW},
            {sim::kSymUpdateStateRO, updateStateRO},     {sim::kSymUpdateFailureRO, updateFailureRO},
            {sim::kSymEngineStandstill, engineStandstill}};
}

}  // namespace cansim
