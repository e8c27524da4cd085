// The update report: one block per run, appended to the report file.
#include "updater/updaterun.h"
#include "updater/updatetime.h"
#include "updater/updatewindow.h"

#include "desktop/runtimeerror.h"
#include "services/errtrap.h"
#include "services/modglobal.h"
#include "services/modstringfct.h"
#include "services/wholefile.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>

namespace {
QString reportName() { return modGlobal::g_toolTitle + QStringLiteral(" Report.txt"); }

bool folderWritable(const QString& dir) {
    const QFileInfo report(QDir(dir).filePath(reportName()));
    if (report.exists()) return report.isWritable();
    const QFileInfo folder(dir);
    return !dir.isEmpty() && folder.isDir() && folder.isWritable();
}
}  // namespace

// Falls back to the configuration folder when the program's folder cannot take the report, so the
// report still lands in one known place.
QString UpdateRun::reportPath(const QString& programDir) {
    const QString dir = folderWritable(programDir) ? programDir : modGlobal::g_configDir;
    return QDir(dir).filePath(reportName());
}

// Runs only for a run whose download is over but which did not finish and did not fail on its own.
// It splits the selected modules, 0 to m_cylinders and below moduleCount, into loaded and failed
// by m_moduleDone. The verdict goes into the message list and marks the run failed, so writeReport
// writes the failed block with it.
void UpdateRun::leftAfterDownload() {
    // A run that has failed on its own (its step gone to 11) keeps its own verdict alone.
    if (m_reportWritten || m_finished || !m_downloadOver || m_step == 11) return;
    std::vector<int> loaded, failed;
    for (int i = 0; i <= m_cylinders && i < moduleProtocol::moduleCount; ++i)
        if (m_selection[i]) (m_moduleDone[i] ? loaded : failed).push_back(i);
    // A step that findStep does not know gives an empty log name rather than a null dereference.
    const Step* s = findStep(m_step);
    addMessageUpdater(modStringFct::sprintf(QStringLiteral("  Update failed: the program ended at step {*} ({*}), after the "
                                                           "download and before the update's last steps"),
                                            m_step, QString::fromLatin1(s ? s->logName : "")),
                      -1);
    if (!loaded.empty()) addMessageUpdater(QStringLiteral("   Downloaded: ") + moduleList(loaded), -1);
    if (!failed.empty()) addMessageUpdater(QStringLiteral("   Following PXM's failed: ") + moduleList(failed) + QStringLiteral("!"), -1);
    m_updateFailed = true;
}

// Unlike programEnds, a run that stopped before its download ended is not marked failed here, so
// its block takes the canceled text.
void UpdateRun::programCloses() {
    leftAfterDownload();
    writeReport();
}

// Any run not yet reported, finished or failed is marked failed first, so its block carries the
// message list as details.
void UpdateRun::programEnds() {
    leftAfterDownload();
    if (!m_reportWritten && !m_finished && !m_updateFailed) {
        addMessageUpdater(QStringLiteral("  Update failed: the program ended before the update was done"), -1);
        m_updateFailed = true;
    }
    writeReport();
}

void UpdateRun::writeReport() {
    // Once a block is written, later calls do nothing, so closing and ending can both call this
    // without a second block.
    if (m_reportWritten) return;
    trap("frmMain", "writeReport", [&] {
        const QString programDir = updateModulesLink::get().programDir();
        const QString path = reportPath(programDir);
        // This note goes into the message list before the lines are gathered, so a failed run's
        // details show where the report went.
        if (QFileInfo(path).dir() != QDir(programDir))
            addMessageUpdater(QStringLiteral("  Report written to ") + QDir::toNativeSeparators(path), -1);

        QStringList lines(m_reportLines.begin(), m_reportLines.end());
        // A failed run's details below hold them already.
        if (!m_updateFailed) lines << m_reportToo;
        if (m_updateFailed) {
            lines << QStringLiteral("KELB-3817 Software update failed. Find more details in the report below.") << QString()
                  << QStringLiteral("------------------------------------- Report Details  -------------------------------------");
            for (int i = 0; i < m_w.lstMessageUpdater->count(); ++i) lines << m_w.lstMessageUpdater->item(i)->text();
            lines << QString();
        } else if (m_finished && m_updateNotNecessary) {
            lines << QStringLiteral("KELB-3817 Software update was not necessary.") << QString();
        } else if (m_finished && !m_updateCanceled) {
            lines << QStringLiteral("KELB-3817 Software is successfully updated.") << QString();
        } else {
            // Canceled at the update prompt, or left before the run reached its end.
            lines << QStringLiteral("KELB-3817 Software update was canceled by the user!") << QStringLiteral("Software is not updated!")
                  << QString();
        }
        lines << QStringLiteral("------------------- KELB-3817 Update Tool terminated  ") + updateTime::nowText() +
                     QStringLiteral(" -------------------")
              << QString();

        // Lines are joined with CR LF, with one more after the last, then converted by toAnsi.
        const QByteArray bytes = modStringFct::toAnsi(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        // The block must be on the disk, whole, before the run counts its report as written;
        // a block that does not fit is taken back, so that the earlier runs' blocks stay as they were.
        QString reason;
        bool opened = false;
        const bool appended = wholeFile::append(path, bytes, &reason, &opened);
        // Not opened means the file could not even be opened or created. Opened but not appended
        // means a write or sync failed and the file was cut back. Each gets its own run-time
        // error.
        if (!opened)
            throw RuntimeError(75, QStringLiteral("Path/File access error: ") + QDir::toNativeSeparators(path) +
                                       QStringLiteral(": ") + reason);
        if (!appended)
            throw RuntimeError(57, QStringLiteral("Device I/O error: ") + QDir::toNativeSeparators(path) +
                                       QStringLiteral(": ") + reason);
        // Reached only after a whole, synced append. A thrown error leaves m_reportWritten false,
        // so a later call tries the block again.
        m_reportFile = path;
        m_reportWritten = true;
    });
}
