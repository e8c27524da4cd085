/*
 * Implements each up-call interface by looking up the main window through frmMain::instance() on
 * every call and forwarding to the matching frmMain member. While there is no main window, void
 * calls do nothing, bool queries answer false and g_getUserSelection returns a default Selection.
 * The callers below can therefore run before the window is made.
 */
#include "mainwindow/upcalls.h"

#include "mainwindow/frmmain.h"
#include "mainwindow/updaterlink.h"
#include "services/modglobal.h"

namespace {
// Asked anew on each call, so no window pointer is held between calls.
frmMain* mainWindow() { return frmMain::instance(); }
}  // namespace

// The received-message drain hands the modules' published values to the main window.
void SymbolSettersOfMainWindow::setSystemValue(const SystemSymbol& row, const QByteArray& v, qint32& key) {
    if (frmMain* m = mainWindow()) m->setSystemValue(row, v, key);
}

void ConnectionDisplayOfMainWindow::g_updateConnectionStatus() {
    if (frmMain* m = mainWindow()) m->g_updateConnectionStatus();
}
// The converter's loss and return explain what the modules' lines say meanwhile: the
// update run's log and its report carry them too.
void ConnectionDisplayOfMainWindow::busLost(const QString& text) {
    if (frmMain* m = mainWindow()) m->addMessage(text);
    // In update mode the same text also reaches the updater's list and, through reportToo, a
    // report line after its header lines.
    if (modGlobal::g_updateMode) updaterLink::get().addMessageUpdater(text, UpdaterLink::reportToo);
}
// A return is reported exactly as a loss; only the text tells them apart.
void ConnectionDisplayOfMainWindow::busBack(const QString& text) { busLost(text); }

// False when there is no window, whatever the flag would be.
bool ModeChangeOfMainWindow::m_abort() const { return mainWindow() && mainWindow()->m_abort; }
void ModeChangeOfMainWindow::set_m_abort(bool on) {
    if (frmMain* m = mainWindow()) m->m_abort = on;
}
void ModeChangeOfMainWindow::addMessage(const QString& text) {
    if (frmMain* m = mainWindow()) m->addMessage(text);
}
void ModeChangeOfMainWindow::downloadFailure(const QString& msg, qint16 module, const QString& cause) {
    if (frmMain* m = mainWindow()) m->downloadFailure(msg, module, cause);
}
bool ModeChangeOfMainWindow::g_downloadStatusOk(qint16 module) {
    return mainWindow() && mainWindow()->g_downloadStatusOk(module);
}
moduleProtocol::Selection ModeChangeOfMainWindow::g_getUserSelection() {
    // Without a window the caller gets an empty default Selection; g_restoreUserSelection then
    // drops it as well.
    return mainWindow() ? mainWindow()->g_getUserSelection() : moduleProtocol::Selection{};
}
void ModeChangeOfMainWindow::g_restoreUserSelection(const moduleProtocol::Selection& s) {
    if (frmMain* m = mainWindow()) m->g_restoreUserSelection(s);
}
bool ModeChangeOfMainWindow::g_getBootloaderVersionChange(qint16 module) {
    return mainWindow() && mainWindow()->g_getBootloaderVersionChange(module);
}
void ModeChangeOfMainWindow::g_resetBootloaderVersionChange(qint16 module) {
    if (frmMain* m = mainWindow()) m->g_resetBootloaderVersionChange(module);
}

// The auto-download state's calls when module 0 is not the spare.
void AutoDownloadOfMainWindow::notConnectedToSpare(int module) {
    if (frmMain* m = mainWindow()) m->notConnectedToSpare(module);
}
void AutoDownloadOfMainWindow::logOffApplication() {
    // frmMain's g_logOffApplication always gets true here; this interface passes no argument of
    // its own.
    if (frmMain* m = mainWindow()) m->g_logOffApplication(true);
}

void LoadFilesOfMainWindow::g_checkFileExist(const QString& kind, bool quiet) {
    // The builder's g_checkFileExist reaches frmMain under another name, lookUpLoadFiles, with the
    // same kind and quiet flag.
    if (frmMain* m = mainWindow()) m->lookUpLoadFiles(kind, quiet);
}

// The template creation logs into the main window.
void LogOfMainWindow::addMessage(const QString& text) {
    if (frmMain* m = mainWindow()) m->addMessage(text);
}
void LogOfMainWindow::updateProgress(float value, bool relative) {
    if (frmMain* m = mainWindow()) m->updateProgress(value, relative);
}
