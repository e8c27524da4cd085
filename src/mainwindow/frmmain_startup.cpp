// The start-up: the load handler of the main window and the procedures that serve it.
#include "mainwindow/applicationtypelink.h"
#include "can/canmaster.h"
#include "mainwindow/frmmain.h"
#include "dcbuilder/loadfileslink.h"
#include "mainwindow/singleinstance.h"
#include "mainwindow/startupswitches.h"
#include "mainwindow/updaterlink.h"
#include "mainwindow/vbcontrols.h"

#include "desktop/twips.h"
#include "desktop/windowfit.h"
#include "services/configcheck.h"
#include "services/errtrap.h"
#include "services/frmmessage2.h"
#include "services/modfilefct.h"
#include "services/modglobal.h"
#include "services/modmsgbox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

using namespace modGlobal;

namespace {
const QString kToolTitle = QStringLiteral("KELB-3817 Update Tool");

// Ends the program at once: no exit procedure, no unload handlers, no log-off.
void endAtOnce() { ErrPtnr::endProgram(); }

template <class F>
bool step(const char* procedure, F&& f) {
    return trap("frmMain", procedure, std::forward<F>(f));
}
}  // namespace

// Form_Load runs the start-up in a fixed order: switches, single instance, configuration database,
// settings, window set-up, section rows, the user's question, CAN, module display, base addresses,
// then the updater or the connection. Any check that fails ends the program at once through
// endAtOnce. Each later stage reads the global flags that earlier stages set.
void frmMain::Form_Load(const QString& commandLine) {
    using startupSwitches::hasSwitch;
    m_loaded = true;
    m_exiting = false;
    // The program file is only filled in when nothing set it earlier. It later gives both the
    // instance key and the configuration database's name.
    if (m_programFile.isEmpty()) m_programFile = QCoreApplication::applicationFilePath();
    g_registerWindow(this);

    // The switches are read first because every later stage reads these globals. In update mode
    // all six menus are hidden, and updateRunEnded shows two of them again for the developer.
    step("Form_Load", [&] {
        const startupSwitches::Modes m = startupSwitches::readModes(commandLine);
        g_debugMode = m.debugMode;
        g_qtmMode = m.qtmMode;
        g_bzmMode = m.bzmMode;
        g_moduleKind = m.moduleKind;
        g_updateMode = m.updateMode;
        g_develop = m.develop;
        if (m.updateMode)
            for (QMenu* menu : {mnuModuleControl, mnuView, mnuDcBuilder, mnuTools, mnuFile, mnuHelp})
                menu->menuAction()->setVisible(false);
    });

    // Without an explicit key, the program file's base name is used, so "/opt/x/Loader.exe" gives
    // the key "Loader".
    const QString key = m_instanceKey.isEmpty() ? QFileInfo(m_programFile).completeBaseName() : m_instanceKey;
    if (!singleInstance::acquire(key)) {
        modMsgBox::g_errMsgBox(QStringLiteral("PXM Loader is already running!"));
        return endAtOnce();
    }

    bool found = false;
    // found starts false, so if the stage does not finish its assignment, the program ends as it
    // does on a refused database.
    step("Form_Load", [&] { found = findConfigDatabase(commandLine); });
    if (!found) return endAtOnce();
    // Nothing can run without the configuration's record sets; the reason has been shown.
    bool settings = false;
    step("Form_Load", [&] { settings = g_iniGlobals(); });
    if (!settings) return endAtOnce();

    step("Form_Load", [&] { initWindow(); });
    // Each per-section list is reset to sectionRows entries before the rows are tagged and shown.
    step("Form_Load", [&] {
        m_bootloaderVersionChange.fill(false);
        m_loadFileNames.assign(sectionRows, QString());
        m_loadFileExists.assign(sectionRows, false);
        lstMessage->clear();
    });

    // Update mode fixes the application type at 0 and skips the file check. Otherwise the type is
    // read from the tag of row 0's EMH field.
    step("Form_Load", [&] {
        if (g_updateMode) {
            g_applicationType = 0;
            return;
        }
        // The rows still carry their design section numbers here.
        g_checkFileExist(g_moduleKind, false);
        g_applicationType = applicationTypeLink::get().g_checkAppFileType(vbControls::tag(txtEmh[0]));
    });
    step("Form_Load", [&] {
        // A positive tag offers a row and -1 hides it. Update mode offers rows 0 to 3, manual mode
        // rows 0 and 3, and row 4 is offered in neither.
        static const char* const pxm[sectionRows] = {"6", "4", "7", "3", "-1"};
        static const char* const manual[sectionRows] = {"2", "-1", "-1", "1", "-1"};
        for (int pos = 0; pos < sectionRows; ++pos)
            vbControls::setTag(chkLoadSection[pos], QString::fromLatin1(g_updateMode ? pxm[pos] : manual[pos]));
    });
    step("Form_Load", [&] {
        // The loop starts at 1, so row 0 stays visible whatever its tag. For example, manual row
        // 1's "-1" gives toInt -1, which hides its four widgets, while row 3's "1" shows them.
        for (int pos = 1; pos < sectionRows; ++pos) {
            const bool offered = vbControls::tag(chkLoadSection[pos]).toInt() > 0;
            for (QWidget* w : {static_cast<QWidget*>(txtVersion[pos]), static_cast<QWidget*>(txtBuild[pos]),
                               static_cast<QWidget*>(txtEmh[pos]), static_cast<QWidget*>(chkLoadSection[pos])})
                w->setVisible(offered);
        }
    });

    // The question is only asked outside develop and update mode.
    if (!g_develop && !g_updateMode) {
        bool yes = false;
        step("Form_Load", [&] {
            // Only a press of Yes goes on: a close by the title bar answers No.
            yes = frmMessage2::instance().questionMsgBox(g_getUserMessage(1), QStringLiteral("Question"),
                                                         QStringLiteral("Yes"), QStringLiteral("No"), true);
        });
        if (!yes) return endAtOnce();
    }

    step("Form_Load", [&] {
        enableAllControls();
        fraEngineRunning->hide();
    });
    step("Form_Load", [&] {
        canMasterLink::get().set_g_blockTransferEnable(
            startupSwitches::truthValue(g_getMiscItem(QStringLiteral("blockTransfer"), 0, false)));
    });
    // The window is fitted and shown before the CAN check, so it is already on screen when the
    // no-CAN message appears.
    step("Form_Load", [&] {
        windowFit::fitToContent(this);
        show();
    });

    // Without CAN the start-up stops here. Module visibility, base addresses, updater and
    // connection are all skipped.
    if (canMasterLink::get().g_noCAN()) {
        step("Form_Load", [&] {
            frmMessage2& box = frmMessage2::instance();
            box.addMessage(QStringLiteral("no CAN initialising ..."));
            box.closeMsgBox(1000);
        });
        // Without CAN no update run starts, so there is none to wait for.
        updateRunEnded();
        return;
    }

    step("Form_Load", [&] { setModuleVisibility(); });
    step("Form_Load", [&] {
        // g_bigMem must be set before setBaseAddresses, which reads it. A start address of
        // 0x100000 gives true, and 0x0FFFFF gives false.
        g_bigMem = applicationTypeLink::get().g_getApplStartAddr(vbControls::tag(txtEmh[0])) >= 0x100000;
    });
    setBaseAddresses();
    step("Form_Load", [&] {
        // The branches exclude each other: in QTM or BZM mode, row 3's check box is left alone
        // even in update mode. The title reads as the tool title followed by "     for " and the
        // module kind.
        if (g_qtmMode || g_bzmMode)
            setWindowTitle(kToolTitle + QStringLiteral("     for ") + g_moduleKind);
        else if (g_updateMode)
            chkLoadSection[3]->setEnabled(!g_isMBusConnection);
    });
    step("Form_Load", [&] {
        // The ok result of initConnection is not looked at here.
        if (g_updateMode) {
            showUpdater();
        } else {
            bool ok = false;
            initConnection(false, false, ok);
            setUserRights();
        }
    });
    step("Form_Load", [&] {
        // Any message box still open from the start-up is closed last.
        if (frmMessage2* box = frmMessage2::existing(); box && box->isLoaded()) box->unload();
    });
}

void frmMain::updateRunEnded() {
    // The developer's windows may start and stop modules: never beside a running update.
    step("updateRunEnded", [&] {
        // The two menus come back only when update mode and develop are both set.
        if (!g_updateMode || !g_develop) return;
        mnuDcBuilder->menuAction()->setVisible(true);
        mnuTools->menuAction()->setVisible(true);
    });
}

// The database name is built from the application name, and the database's own directory then
// fixes the configuration and upload directories. On a refused database, false is returned and
// those directories keep their earlier values.
bool frmMain::findConfigDatabase(const QString& commandLine) {
    using startupSwitches::hasSwitch;
    bool usable = false;
    step("findConfigDatabase", [&] {
        const QFileInfo program(m_programFile);
        g_appName = hasSwitch(commandLine, QStringLiteral("/IDE")) ? kToolTitle : program.completeBaseName();
        g_dbDir = startupSwitches::configDbDir(commandLine, program.absolutePath());
        // The directory and name are joined with no separator, so configDbDir's result must
        // already end in one. With appName "Loader" the file is "Loader-Config.mdb".
        g_configDbPath = g_dbDir + g_appName + QStringLiteral("-Config.mdb");
        // Checked before anything opens it for writing: a refused file stays as it was.
        usable = configCheck::g_checkConfigDatabase(g_configDbPath) &&
                 modFileFct::g_checkFile(g_configDbPath, true, true) == modFileFct::checkFileOk;
    });
    if (!usable) return false;

    step("findConfigDatabase", [&] {
        // Everything before the last separator becomes the directory: "C:\Cfg\Loader-Config.mdb"
        // gives "C:\Cfg".
        g_configDir = g_configDbPath.left(g_configDbPath.lastIndexOf(QDir::separator()));
        g_uploadDir = g_configDir + QDir::separator() + QStringLiteral("Upload");
    });
    step("findConfigDatabase", [&] {
        const QDir dir(g_configDir);
        // Every .rep file in the configuration directory is deleted, hidden and system files
        // included.
        for (const QString& name : dir.entryList({QStringLiteral("*.rep")}, QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(dir.filePath(name));
    });
    step("findConfigDatabase", [&] {
        txtFileDirectory->setText(g_configDir);
        // The cursor goes to the end so that a long path shows its last part in the field.
        txtFileDirectory->setCursorPosition(txtFileDirectory->text().size());
    });
    step("findConfigDatabase", [&] { g_toolTitle = kToolTitle; });
    return true;
}

void frmMain::initWindow() {
    step("initWindow", [&] {
        fraModuleState->hide();
        mnuView->menuAction()->setVisible(g_debugMode);
    });
    step("initWindow", [&] {
        // dx is the pixel step between neighbouring module columns.
        const int dx = twips::px(360);
        // Each element copies the geometry of the one before it, shifted by dx, so a row is laid
        // out left to right from element 0, which must already be placed. Number labels get their
        // index, lamps are hidden and painted green, and all other widgets are shown.
        auto rows = [&](auto& family, bool isNumber, bool isLamp) {
            for (int i = 1; i < moduleCount; ++i) {
                auto* w = family[i];
                w->setText(isNumber ? QString::number(i) : QString());
                const QRect prev = family[i - 1]->geometry();
                w->setGeometry(prev.x() + dx, prev.y(), prev.width(), prev.height());
                w->lower();
                if (isLamp) {
                    w->hide();
                    vbControls::setBackColor(w, vbControls::vbGreen);
                } else {
                    w->show();
                }
            }
        };
        rows(lblCylinderNumber, true, false);
        rows(lblHW, false, false);
        rows(chkBootLoaderRunning, false, false);
        rows(chkApplicationRunning, false, false);
        rows(chkProgram, false, false);
        rows(lblDownloadOk, false, true);
        // Element 0 of the number row is labelled "Sp" instead of a number.
        lblCylinderNumber[0]->setText(QStringLiteral("Sp"));
        // A module is chosen only once it answers: the connection display enables its box.
        for (QCheckBox* box : chkProgram) box->setEnabled(false);
        vbControls::setBackColor(lblDownloadOk[0], vbControls::vbGreen);
    });
    step("initWindow", [&] {
        // New elements take element 0's place and size at their row's height; the
        // start-up decides afterwards which rows are shown.
        for (int pos = 1; pos < sectionRows; ++pos) {
            // Each row's line edits take their height position from that row's check box, and
            // their x position and size from element 0 of the same family.
            const int top = chkLoadSection[pos]->y();
            for (QLineEdit* e : {txtVersion[pos], txtBuild[pos], txtEmh[pos]}) {
                QLineEdit* first = e == txtVersion[pos] ? txtVersion[0] : e == txtBuild[pos] ? txtBuild[0] : txtEmh[0];
                e->setGeometry(first->x(), top, first->width(), first->height());
                e->raise();
            }
        }
    });
    step("initWindow", [&] {
        // The developer keeps the builder, the tools, the upload and the overview.
        if ((g_qtmMode || g_bzmMode) && !g_develop) {
            mnuUploadFromSpare->setVisible(false);
            mnuTools->menuAction()->setVisible(false);
            mnuDcBuilder->menuAction()->setVisible(false);
            cmdModuleState->setVisible(false);
        }
    });
}

// Shows every module's label and check boxes and hides every download lamp, then shows the frame
// that initWindow hid.
void frmMain::setModuleVisibility() {
    step("setModuleVisibility", [&] {
        for (int i = 0; i < moduleCount; ++i) {
            lblCylinderNumber[i]->show();
            chkBootLoaderRunning[i]->show();
            chkApplicationRunning[i]->show();
            chkProgram[i]->show();
            lblDownloadOk[i]->hide();
        }
        fraModuleState->show();
    });
}

void frmMain::setBaseAddresses() {
    // Reads a named item from the misc settings with the same arguments for all three addresses.
    const auto item = [](const QString& name) { return g_getMiscItem(name, 0, false); };
    // Each address on its own, so that one unreadable item leaves the others set.
    step("Form_Load", [&] { g_baseAdrDC = startupSwitches::baseAddress(QStringLiteral("baseAdrDC_"), g_bigMem, item); });
    step("Form_Load", [&] { g_baseAdrFPGA = startupSwitches::baseAddress(QStringLiteral("baseAdrFPGA_"), g_bigMem, item); });
    step("Form_Load", [&] { g_baseAdrAppl = startupSwitches::baseAddress(QStringLiteral("baseAdrAppl_"), g_bigMem, item); });
}

void frmMain::showUpdater() {
    step("showUpdater", [&] { updaterLink::get().showUpdater(); });
}
