// The builder's working copy: opening the builder on a directory, creating and settling
// the copy, the tab switching and the edit command.
#include "dcbuilder/editorlink.h"
#include "desktop/windowfit.h"
#include "dcbuilder/frmdcbuilder.h"

#include "dao/dao.h"
#include "dao/dbfiles.h"
#include "dcbuilder/bintables.h"
#include "dcdatabase/dctables.h"
#include "dcdatabase/frmeditdc.h"
#include "desktop/runtimeerror.h"
#include "services/dbupgrade.h"
#include "services/errtrap.h"
#include "services/modfilefct.h"
#include "services/moddatabase.h"
#include "services/modglobal.h"
#include "services/modmsgbox.h"
#include "services/modstringfct.h"
#include "services/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <utility>

using modStringFct::sprintf;

namespace {
constexpr char kObject[] = "frmDcBuilder";

// A file operation that fails is a run-time error naming the system's reason. The
// operation runs before the text is made, which holds what it says.
template <class Operation>
void check(Operation operation) {
    QString error;
    if (!operation(&error)) throw RuntimeError(75, sprintf("Path/File access error: {*}", error));
}

void removeIfExists(const QString& path) {
    QFile file(path);
    check([&](QString* error) {
        if (!file.exists() || file.remove()) return true;
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    });
}

void removeDatabase(const QString& path) {
    check([&](QString* error) { return dao::RemoveDatabaseFile(path, error); });
}

// Whole versions are written beside their name and renamed into place.
void copySafely(const QString& source, const QString& target) {
    check([&](QString* error) { return dao::CopyFileSafely(source, target, error); });
}

// Beside the working copy, the fingerprint of its rows as the builder left them. Kept in a
// file of its own, replaced whole, so that a kill at any moment leaves the old fingerprint
// or the new one, and the copy's rows (the engineer's work) are never written for it.
QString rowsFile(const QString& copy) { return copy + QStringLiteral(".rows"); }

// Stands in the file while a new copy is made and upgraded: the builder has not shown it
// yet, so it holds nothing of the engineer's.
const QByteArray kRowsPending = "not taken yet";

void writeRowsFile(const QString& copy, const QByteArray& text) {
    check([&](QString* error) {
        if (wholeFile::write(rowsFile(copy), text, error)) return true;
        *error = rowsFile(copy) + QStringLiteral(": ") + *error;
        return false;
    });
}

// What keeps a file from being a data container of this program's layout: a table the
// builder works on missing, or no version row of this program's layout; empty when none.
QString layoutProblem(const QString& db) {
    QString problem;
    try {
        const std::shared_ptr<dao::Database> d = dao::OpenDatabase(db, false, true);
        for (const QString& table : {dcTables::kDcEnums, dcTables::kAlarmEnums, dcTables::kSourceScan,
                                     dcBinTables::kDcBinFile, dcBinTables::kAlarmBinFile, QStringLiteral("version")})
            if (problem.isEmpty() && !d->TableExists(table)) problem = sprintf("it has no table {*}", table);
        if (problem.isEmpty()) {
            const std::shared_ptr<dao::Recordset> rows = d->OpenRecordset(QStringLiteral("SELECT * FROM version"));
            if (rows->eof()) problem = QStringLiteral("its version table is empty");
            rows->Close();
        }
        d->Close();
    } catch (const RuntimeError& e) {
        return e.description();
    }
    if (!problem.isEmpty()) return problem;
    bool upToDate = false;
    const QString version = modDataBase::g_getDatabaseVersion(db, upToDate);
    return upToDate ? QString() : sprintf("its layout is that of version {*}", version);
}
}  // namespace

void frmDcBuilder::g_show(const QString& directory) {
    // A command under way (the report serves the event loop) keeps its window as it is.
    if (m_commandRunning) {
        raise();
        activateWindow();
        return;
    }
    bool held = false;
    bool ok = trap(kObject, "g_show", [&] {
        const QString pattern = modFileFct::g_getDcName(
            modFileFct::g_fullName(directory, modGlobal::g_toolTitle + QStringLiteral("-PXM-DC-???.mdb")));
        QString temp, next;
        const QString newest = modFileFct::g_getHighestFileVersion(pattern, temp, next);
        // The builder's names change only together with the copy it holds: the folder's copy
        // is held first, and a refusal leaves the builder on its own copy, whole.
        std::unique_ptr<CopyLock> lock;
        held = holdWorkingCopy(temp, lock);
        if (!held) return;
        const bool moving = temp != m_tempDc;
        if (moving && m_loaded) {
            // The copy left is settled as a close settles it; its log lines stay in the new log.
            const int from = lstMessage->count();
            closeTempDc();
            for (int i = from; i < lstMessage->count(); ++i) m_notes << lstMessage->item(i)->text();
        }
        if (lock || moving) CopyLock::release(std::exchange(m_copyLock, std::move(lock)));
        txtFileDirectory->setText(directory);
        m_dcDirectory = directory;
        m_dcPattern = pattern;
        m_newestDc = newest;
        m_tempDc = temp;
        m_nextDc = next;
        if (moving) m_tempDcOpen = m_dcModified = m_rowsPending = false;
        // What a killed copy of the working copy or of the next version left beside them.
        for (const QString& target : {m_tempDc, m_nextDc})
            if (!target.isEmpty()) removeDatabase(dao::PartialName(target));
    });
    if (!ok || !held) {
        if (!m_loaded) CopyLock::release(std::move(m_copyLock));
        return;
    }
    if (m_newestDc.isEmpty()) {
        modMsgBox::g_errorMsgBox(sprintf("DataContainer {*} not available!", m_dcPattern));
        CopyLock::release(std::move(m_copyLock));
        unload();
        return;
    }
    m_loaded = true;
    bool created = false;
    if (!trap(kObject, "g_show", [&] { created = createTempDc(false); }) || !created) {
        unload();
        return;
    }
    const QString dir = modFileFct::g_filePath(m_tempDc);
    bool headers = true;
    for (const char* h : {"global.h", "library.h", "dataContainer.h"})
        headers = headers && QFileInfo::exists(modFileFct::g_fullName(dir, QString::fromLatin1(h)));
    cmdScanHeader->setEnabled(headers);
    cmdScanSignalList->setEnabled(true);

    bool changed = m_dcModified;
    const bool usable = modDataBase::g_updateDatabase(m_tempDc, changed);
    m_dcModified = changed;
    if (!usable) {
        modMsgBox::g_informationMsgBox(
            QStringLiteral("Opening DC-database is blocked.\r\nTherefore DC Builder is not available."));
        unload();
        return;
    }
    if (std::exchange(m_rowsPending, false) && !trap(kObject, "g_show", [&] { takeRowsFingerprint(); })) {
        unload();
        return;
    }
    modGlobal::g_registerWindow(this);
    if (tabAction->currentIndex() == 2)
        tabAction_Click();
    else
        tabAction->setCurrentIndex(2);  // runs the tab handling
    lstMessage->clear();
    for (const QString& note : std::exchange(m_notes, {})) addMessage(note);
    windowFit::openInside(this);
    show();
}

bool frmDcBuilder::createTempDc(bool takeRows) {
    // A copy another program took over is that program's: the builder neither uses nor settles it.
    if (m_copyLock && !m_copyLock->stillHeld()) return false;
    const bool leftover = !m_tempDcOpen && QFileInfo::exists(m_tempDc);
    if (m_tempDcOpen || leftover) {
        // The check opens the copy, which rolls back what a killed run left half written.
        const QString problem = dao::IntegrityProblem(m_tempDc);
        if (!problem.isEmpty()) {
            modMsgBox::g_informationMsgBox(
                sprintf("The working copy {*} is damaged and is not used:\\r{*}\\rDC Builder starts again from {*}.",
                        m_tempDc, problem, modFileFct::g_fileName(m_newestDc)));
            m_tempDcOpen = false;
        } else if (leftover) {
            settleLeftoverWorkingCopy();
        }
    }
    if (!m_tempDcOpen) {
        // A damaged version is never copied; it and the older versions stay as they are.
        const QString problem = dao::IntegrityProblem(m_newestDc);
        if (!problem.isEmpty()) {
            modMsgBox::g_errorMsgBox(
                sprintf("DataContainer {*} is damaged or cannot be read and is not copied:\\r{*}", m_newestDc, problem));
            return false;
        }
        // Marked first, so that no new copy stands beside the rows of an older one.
        writeRowsFile(m_tempDc, kRowsPending);
        // The journal of a killed run goes with the old copy, or SQLite would play it onto the new one.
        removeDatabase(m_tempDc);
        copySafely(m_newestDc, m_tempDc);
        m_tempDcOpen = true;
        m_dcModified = false;
        m_rowsPending = true;
        if (takeRows) {
            takeRowsFingerprint();
            m_rowsPending = false;
        }
    }
    txtDocumentation[1]->setText(QStringLiteral("\r\n\r\n   ") + modFileFct::g_fileName(m_nextDc));
    return true;
}

bool frmDcBuilder::holdWorkingCopy(const QString& copy, std::unique_ptr<CopyLock>& held) {
    if (copy.isEmpty() || (m_copyLock && m_copyLock->path() == CopyLock::lockPath(copy))) return true;
    auto lock = std::make_unique<CopyLock>(copy);
    CopyLock::Result result = lock->tryHold();
    if (result == CopyLock::Result::HeldElsewhere) {
        const CopyLock::Holder h = lock->holder();
        const QString text = sprintf("The working copy {*} is in use by {*} (process {*}) of user {*} on {*} since {*}.",
                                     copy, h.program, QString::number(h.pid), h.user, h.host,
                                     h.since.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        // A holder is named only while it is known to run; one on another PC only the
        // engineer can tell. A lock that no running process holds is stale and taken over.
        if (h.runs()) {
            modMsgBox::g_errorMsgBox(text + QStringLiteral("\rDC Builder is not available."));
            return false;
        }
        if (h.onAnotherPc() &&
            !modMsgBox::g_questionMsgBox(text + QStringLiteral("\rIf that program no longer runs, the working copy can be "
                                                              "taken over.\rTake the working copy over?")))
            return false;
        QString reason;
        if (!lock->takeOver(&reason)) {
            modMsgBox::g_errorMsgBox(
                sprintf("The working copy {*} could not be taken over: {*}\rDC Builder is not available.", copy, reason));
            return false;
        }
        result = CopyLock::Result::Held;
    }
    // Where no lock file can be made (a read-only folder) the builder's first write fails
    // and names why; nothing there can be changed by anyone.
    if (result == CopyLock::Result::Held) held = std::move(lock);
    return true;
}

void frmDcBuilder::settleLeftoverWorkingCopy() {
    const QString name = modFileFct::g_fileName(m_tempDc);
    // A copy killed while it was made or upgraded is no container to build from.
    const QString problem = layoutProblem(m_tempDc);
    if (!problem.isEmpty()) {
        m_notes << sprintf("working copy {*} left by an earlier run is not used: {*}", name, problem);
        return;
    }
    // Without its rows beside it (a copy of an earlier program) only the newest version tells.
    QFile taken(rowsFile(m_tempDc));
    if (taken.open(QIODevice::ReadOnly)) {
        const QByteArray rows = taken.readAll();
        if (rows == kRowsPending || rows == dao::TableRowsFingerprint(m_tempDc)) return;
    }
    bool same = false;
    try {
        same = dao::SameTableRows(m_tempDc, m_newestDc);
    } catch (const RuntimeError&) {
        // A newest version that cannot be read is no reason to lose the copy's work.
    }
    if (same) return;
    intoNextVersion(false);
    m_notes << QStringLiteral("working copy left by an earlier run saved as ") + modFileFct::g_fileName(m_nextDc);
    m_newestDc = modFileFct::g_getHighestFileVersion(m_dcPattern, m_tempDc, m_nextDc);
}

void frmDcBuilder::takeRowsFingerprint() { writeRowsFile(m_tempDc, dao::TableRowsFingerprint(m_tempDc)); }

void frmDcBuilder::intoNextVersion(bool copy) {
    for (;;) {
        if (m_nextDc.isEmpty()) throw RuntimeError(75, sprintf("No further version number for {*}", m_dcPattern));
        // The build tab's copy under the next version's name is the builder's own; a version
        // another program saved there meanwhile stays, and the next free name is taken.
        const bool own = !m_placedNext.isEmpty() && dao::FileIdentity(m_nextDc) == m_placedNext;
        const dao::Existing existing = own ? dao::Existing::Replaced : dao::Existing::Kept;
        QString error;
        if (copy ? dao::CopyFileSafely(m_tempDc, m_nextDc, &error, existing)
                 : dao::RenameIntoPlace(m_tempDc, m_nextDc, &error, existing))
            break;
        const QString taken = m_nextDc;
        if (!own && QFileInfo(taken).exists()) m_newestDc = modFileFct::g_getHighestFileVersion(m_dcPattern, m_tempDc, m_nextDc);
        if (m_nextDc == taken) throw RuntimeError(75, sprintf("Path/File access error: {*}", error));
    }
    if (copy) m_placedNext = dao::FileIdentity(m_nextDc);
}

void frmDcBuilder::closeTempDc() {
    if (m_tempDcOpen) {
        if (m_copyLock && !m_copyLock->stillHeld()) {
            // Another program took the copy over: the copy and its lock are that program's now.
            addMessage(sprintf("Working copy {*} was taken over by another program: the work stays in that copy, "
                               "no new DC-Version!",
                               modFileFct::g_fileName(m_tempDc)));
        } else {
            if (m_dcModified) {
                intoNextVersion(false);
                removeDatabase(m_tempDc);
                addMessage(QStringLiteral("Result saved in new DC-Version ") + modFileFct::g_fileName(m_nextDc));
            } else {
                removeDatabase(m_tempDc);
            }
            // After the copy: a kill in between leaves a copy with its rows, never one without.
            removeIfExists(rowsFile(m_tempDc));
        }
        m_tempDcOpen = false;
        m_dcModified = false;
        m_rowsPending = false;
    }
    m_placedNext.clear();
    m_newestDc = modFileFct::g_getHighestFileVersion(m_dcPattern, m_tempDc, m_nextDc);
}

void frmDcBuilder::Form_Unload() {
    m_loaded = false;
    modGlobal::g_unregisterWindow(this);
    trap(kObject, "Form_Unload", [&] { closeTempDc(); });
    trap(kObject, "Form_Unload", [&] {
        QDir dir(modGlobal::g_configDir);
        for (const QString& rep : dir.entryList({QStringLiteral("*.rep")}, QDir::Files))
            removeIfExists(dir.filePath(rep));
    });
    // Report databases beside versions in other directories are this session's too.
    for (const QString& rep : std::exchange(m_reports, {}))
        trap(kObject, "Form_Unload", [&] { removeIfExists(rep); });
    CopyLock::release(std::move(m_copyLock));  // after the copy is settled: the next program finds it whole
}

void frmDcBuilder::cmdEdit_Click(int index) {
    const QString kind = cmdEdit[std::size_t(index)]->property("tag").toString();
    if (dcEditorLink::get().g_showForm(m_tempDc, kind)) m_dcModified = true;
}

void frmDcBuilder::tabAction_Click() {
    const int selected = tabAction->currentIndex() + 1;
    for (int i = 1; i <= 4; ++i) fraAction[std::size_t(i)]->setVisible(i == selected);
    if (selected == 2) fillInfoBoxes();
    if (selected == 3) {
        txtStartAdr->setText(QString::number(quint32(modGlobal::g_baseAdrDC), 16).toUpper());
        if (m_dcModified && m_tempDcOpen) {
            // The build tab's list offers the changed data at once, as the next version.
            intoNextVersion(true);
        }
    }
    txtFileDirectory->setText(m_dcDirectory);
    refreshSourceList();
}

void frmDcBuilder::refreshSourceList() {
    filSourceDC->clear();
    const QDir dir(txtFileDirectory->text());
    const QStringList names = dir.entryList({modGlobal::g_toolTitle + QStringLiteral("*-DC*.MDB")}, QDir::Files,
                                            QDir::Name | QDir::IgnoreCase);
    filSourceDC->addItems(names);
    if (filSourceDC->count() > 0) filSourceDC->setCurrentRow(filSourceDC->count() - 1);
}

bool DcEditorWindow::g_showForm(const QString& dbName, const QString& kind) {
    return frmEditDC::instance().g_showForm(dbName, kind);
}
