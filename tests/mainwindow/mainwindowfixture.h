/*
 * Stands in for the windows, links and services that frmMain reaches through installable link
 * objects, so tests can drive the main window without a bus or the real tool windows. Most fakes
 * push a name onto the fixture's one Calls vector when they are called, so a test can check both
 * which calls ran and in what order. SetUp installs the end counter and the error recorder and
 * resets the globals before it builds the window, then points each fake at the shared vector and
 * installs it. TearDown ends the message window and destroys the window first, then resets the
 * links, releases the instance lock and uninstalls the handlers last. makeConfig only writes a
 * database file, and the test must point the globals at it itself.
 */
#pragma once
// Fakes for the parts the main window calls into, and a fixture that gives each test a
// fresh window, a configuration database of its own and a record of every call.
#include "mainwindow/applicationtypelink.h"
#include "mainwindow/autodownloadlink.h"
#include "mainwindow/dcbuilderlink.h"
#include "mainwindow/dceditorlink.h"
#include "mainwindow/frmmain.h"
#include "dcbuilder/loadfileslink.h"
#include "mainwindow/singleinstance.h"
#include "mainwindow/toolwindowlinks.h"
#include "mainwindow/updaterlink.h"
#include "mainwindow/vbcontrols.h"

#include "cansim/cansim.h"
#include "cansim/mainwindowlinks.h"
#include "dao/dao.h"
#include "desktop/runtimeerror.h"
#include "services/errtrap.h"
#include "messagewindowend.h"
#include "services/frmmessage2.h"
#include "services/modglobal.h"
#include "errorlog.h"
#include "fakecanmaster.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace mwtest {

using Calls = std::vector<QString>;

// Counts the program's ends and records them among the calls.
struct FakeEnd : testsupport::EndCounter {
    FakeEnd(int& ends, Calls* c) : EndCounter(ends), calls(c) {}
    Calls* calls;
    // Counts through the base first, then appends "END", so a test sees both how many ends there
    // were and where each fell among the other calls.
    void endProcess() override {
        EndCounter::endProcess();
        calls->push_back("END");
    }
};

// A tool window whose unload records its name, runs the hook and only then clears loaded, so the
// hook still sees the window as loaded.
struct FakeWindow : WindowLink {
    FakeWindow(Calls* c, QString n) : calls(c), name(std::move(n)) {}
    Calls* calls;
    QString name;
    bool loaded = false;
    bool failUnload = false;
    std::function<void()> onUnload;
    bool isLoaded() const override { return loaded; }
    void unload() override {
        // Throws before anything is recorded, so a failed unload leaves no name in calls and the
        // window stays loaded.
        if (failUnload) throw RuntimeError(91, QStringLiteral("Object variable not set"));
        calls->push_back(name);
        if (onUnload) onUnload();
        loaded = false;
    }
};

// Forwards isLoaded and unload to its FakeWindow, so unloading records "frmDcBuilder". A show is
// only collected in shown and does not appear in calls.
struct FakeBuilder : DcBuilderLink {
    FakeWindow window;
    bool running = false;  // a scan or the report under way
    QStringList shown;  // the directories it was shown with
    explicit FakeBuilder(Calls* c) : window(c, "frmDcBuilder") {}
    void g_show(const QString& directory) override { shown << directory; }
    bool commandRunning() const override { return running; }
    bool isLoaded() const override { return window.isLoaded(); }
    void unload() override { window.unload(); }
};

// Shown counts g_show calls, and each template request keeps its directory. Unloading records
// "frmDcReconstruction" through the inner window.
struct FakeReconstruction : DcReconstructionLink {
    FakeWindow window;
    int shown = 0;
    QStringList templates;  // the directories a template was made from
    explicit FakeReconstruction(Calls* c) : window(c, "frmDcReconstruction") {}
    void g_show() override { ++shown; }
    void g_createDCTemplate(QString& directory) override { templates << directory; }
    bool isLoaded() const override { return window.isLoaded(); }
    void unload() override { window.unload(); }
};

struct FakeAutoDownload : AutoDownloadLink {
    Calls* calls = nullptr;
    void g_logoff() override { calls->push_back("g_logoff"); }
};

// Records the look-up, snapshots the Tags of the section rows and then binds the application row's
// tag, as a look-up that found a file would. calls and w must be set first, and SetUp sets both.
struct FakeLoadFiles : LoadFilesLink {
    Calls* calls = nullptr;
    frmMain* w = nullptr;
    QString tagsSeen;  // the section rows' Tags at the time of the look-up
    void g_checkFileExist(const QString& kind, bool quiet) override {
        calls->push_back(QStringLiteral("g_checkFileExist(%1,%2)").arg(kind).arg(quiet));
        QStringList tags;
        // The tags are read before the write below, so tagsSeen shows the rows exactly as the
        // caller left them.
        for (auto* c : w->chkLoadSection) tags << vbControls::tag(c);
        tagsSeen = tags.join(',');
        vbControls::setTag(w->txtEmh[0], "appl.S19");
    }
};

// The mode's type, or KELB, for any file; no module answers (4).
struct FakeApplicationType : ApplicationTypeLink {
    qint32 startAddress = 0;
    QString fileAsked;
    // QTM mode is tested first, so with both modes set the answer is 6, and with neither it is 0.
    qint32 g_checkAppFileType(const QString& f) override {
        fileAsked = f;
        return modGlobal::g_qtmMode ? 6 : modGlobal::g_bzmMode ? 7 : 0;
    }
    qint32 g_getApplStartAddr(const QString&) override { return startAddress; }
    qint32 g_checkAppConnectionType() override { return 4; }
};

struct FakeUpdater : UpdaterStub {
    Calls* calls = nullptr;
    // Stays at -1 until setProgressLoad is called, so a test can tell "never set" from a real
    // value.
    double progressLoad = -1;
    std::function<void()> onShow;
    // Records the call before the hook runs, so anything the hook records comes after
    // "showUpdater".
    void showUpdater() override {
        calls->push_back("showUpdater");
        if (onShow) onShow();
    }
    void setProgressLoad(double v) override { progressLoad = v; }
};

class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    Calls calls;
    int ends = 0;
    // Filled by cansim::recordErrors, which SetUp installs before the window exists, so errors
    // raised while the window is built are caught as well.
    std::vector<ErrPtnr::ErrorInfo> errors;
    std::unique_ptr<frmMain> w;
    std::unique_ptr<testsupport::ScriptedAnswerer> answers;

    testsupport::FakeCanMaster can;
    FakeAutoDownload autoDownload;
    FakeLoadFiles loadFiles;
    FakeApplicationType appType;
    FakeUpdater updater;
    FakeBuilder builder{&calls};
    FakeReconstruction reconstruction{&calls};
    FakeWindow editor{&calls, "frmEditDC"};
    FakeWindow overview{&calls, "frmModuleOverview"};
    FakeWindow details{&calls, "frmInfoBlockDetails"};
    FakeWindow repair{&calls, "frmHWInfoBlockRepair"};
    FakeEnd end{ends, &calls};

    void SetUp() override {
        answers = std::make_unique<testsupport::ScriptedAnswerer>();
        // The end link and the error recorder go in before the window is constructed, so an end or
        // an error during construction is counted.
        processEndLink::install(&end);
        cansim::recordErrors(errors);
        resetGlobals();
        w = std::make_unique<frmMain>();
        w->setProgramFile(tmp.filePath("pxmloader"));
        // A fresh UUID in the key keeps this test's single-instance lock from meeting any other
        // window's lock.
        w->setInstanceKey(QStringLiteral("kelb-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        // A chained assignment: all four fakes share the fixture's one record of calls.
        can.calls = autoDownload.calls = loadFiles.calls = updater.calls = &calls;
        loadFiles.w = w.get();
        canMasterLink::install(&can);
        canOpenWindowLink::install(&can);
        autoDownloadLink::install(&autoDownload);
        loadFilesLink::install(&loadFiles);
        applicationTypeLink::install(&appType);
        updaterLink::install(&updater);
        frmDcBuilderLink::install(&builder);
        frmDcReconstructionLink::install(&reconstruction);
        frmEditDCLink::install(&editor);
        frmModuleOverviewLink::install(&overview);
        frmInfoBlockDetailsLink::install(&details);
        frmHWInfoBlockRepairLink::install(&repair);
    }

    void TearDown() override {
        // The message window is ended and the window destroyed before the links are reset, and the
        // error and end handlers come out last.
        testsupport::endMessageWindow();
        w.reset();
        cansim::resetMainWindowLinks();
        singleInstance::release();
        resetGlobals();
        answers.reset();
        ErrPtnr::errorHandlerLink::install(nullptr);
        processEndLink::install(nullptr);
    }

    static void resetGlobals() { cansim::resetModGlobalsAndPaths(); }

    // A configuration database beside the test's program file, holding the given items.
    QString makeConfig(const std::map<QString, QString>& items = {}, const QString& dir = QString()) {
        // An empty dir means the test's temporary directory, next to the program file that SetUp
        // sets.
        const QString folder = dir.isEmpty() ? tmp.path() : dir;
        const QString path = QDir(folder).filePath("pxmloader-Config.mdb");
        auto db = dao::CreateDatabase(path);
        db->Execute("CREATE TABLE miscellaneous (item TEXT COLLATE NOCASE, value TEXT COLLATE NOCASE)");
        db->Execute("CREATE TABLE aliasSymbolName (aliasName TEXT COLLATE NOCASE, symbolName TEXT COLLATE NOCASE)");
        db->Execute("CREATE TABLE messages (MessageID INTEGER, MessageText TEXT, VEDR_Text TEXT, DARVO_Text TEXT, okButton INTEGER)");
        db->Execute("CREATE TABLE loadFiles (module TEXT, fileType TEXT, section INTEGER, fileName TEXT)");
        // numRequiredCylinders is always written, as 3 unless items gives its own value, because
        // later keys overwrite earlier ones.
        std::map<QString, QString> all = {{"numRequiredCylinders", "3"}};
        for (const auto& [k, v] : items) all[k] = v;
        for (const auto& [k, v] : all) db->Execute("INSERT INTO miscellaneous (item, value) VALUES (?, ?)", {k, v});
        db->Execute("INSERT INTO aliasSymbolName (aliasName, symbolName) VALUES ('DC_X', 'PAR_X')");
        db->Execute("INSERT INTO messages (MessageID, MessageText, okButton) VALUES (1, 'Connect the service PC to the S-Bus only.', 0)");
        // The database is closed before the path is returned, so the caller can open the file
        // again itself.
        db->Close();
        return path;
    }

    // The safety question, answered by a press of the button (or by the title bar: none).
    void answerSafetyQuestion(const char* button) {
        // Any text other than "Yes" or "No" clicks nothing, and the form's result is 0 in every
        // case.
        answers->pushForm([button](QDialog* d) {
            auto* box = static_cast<frmMessage2*>(d);
            if (QString(button) == "Yes") box->cmdYes->click();
            if (QString(button) == "No") box->cmdNo->click();
            return 0;
        });
    }

    // Exact match anywhere in the record, so a call that carries arguments needs its full text.
    bool called(const QString& what) const { return std::find(calls.begin(), calls.end(), what) != calls.end(); }
};

}  // namespace mwtest
