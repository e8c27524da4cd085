/*
 * Sets up the links in a fixed order: the main window is registered first, then the error form,
 * the main window's answers, the no-bus CAN master under "/noCan", and the builder's answers. The
 * update run is created last and returned. uninstall() takes the builder's answers back first,
 * resets the remaining links, destroys the run, and unregisters the window last.
 */
#include "app/wiring.h"

#include "dcbuilder/mainlog.h"
#include "can/canmaster.h"
#include "dcbuilder/upcalls.h"
#include "dcdatabase/builderlog.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/startupswitches.h"
#include "mainwindow/upcalls.h"
#include "services/errtrap.h"
#include "updater/updaterinstall.h"

namespace {

// The answers live at namespace scope for the whole program, because install() hands their
// addresses to the links and a link may be called until uninstall() resets it.
SymbolSettersOfMainWindow s_symbolSetters;
ConnectionDisplayOfMainWindow s_connectionDisplay;
ModeChangeOfMainWindow s_modeChange;
AutoDownloadOfMainWindow s_autoDownload;
LoadFilesOfMainWindow s_loadFiles;
LogOfMainWindow s_mainLog;
RunOfMainWindow s_run;
ReportAtProgramEnd s_reportAtEnd;
LogOfBuilderWindow s_builderLog;
PlantInfoOfBuilderWindow s_plantInfoCopier;

}  // namespace

namespace wiring {

UpdateRun& install(frmMain& mainWindow, const QString& commandLine) {
    frmMain::setInstance(&mainWindow);
    // From here on every trapped run-time error is shown in the error dialog.
    ErrPtnr::g_installErrorForm();
    symbolSettersLink::install(&s_symbolSetters);
    connectionDisplayLink::install(&s_connectionDisplay);
    modeChangeMainWindowLink::install(&s_modeChange);
    autoDownloadMainWindowLink::install(&s_autoDownload);
    loadFilesLink::install(&s_loadFiles);
    frmMainLogLink::install(&s_mainLog);
    updaterLink::install(&s_run);
    programEndLink::install(&s_reportAtEnd);
    // Without the switch the link keeps its default, the master returned by
    // TheCanMaster::instance().
    if (startupSwitches::hasSwitch(commandLine, QStringLiteral("/noCan"))) canMasterLink::install(&TheCanMaster::withoutBus());
    installBuilder();
    return updater::create(mainWindow);
}

void uninstall() {
    uninstallBuilder();
    // canMasterLink is reset whether or not install() replaced it, so a run with "/noCan" leaves
    // no bus-less master behind for the next install.
    uninstallAll<canMasterLink, programEndLink, updaterLink, frmMainLogLink, loadFilesLink, autoDownloadMainWindowLink,
                 modeChangeMainWindowLink, connectionDisplayLink, symbolSettersLink, ErrPtnr::errorHandlerLink>();
    updater::destroy();
    frmMain::setInstance(nullptr);
}

void installBuilder() {
    frmDcBuilderLogLink::install(&s_builderLog);
    plantInfoCopierLink::install(&s_plantInfoCopier);
}

void uninstallBuilder() { uninstallAll<plantInfoCopierLink, frmDcBuilderLogLink>(); }

}  // namespace wiring
