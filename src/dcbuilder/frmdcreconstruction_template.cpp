// The data-container template: a copy of the project's newest data-container database in
// which the columns that the image's read pass restores hold placeholders, saved as
// "DC_Template_Build_{000}.mdb" for its build. It logs into the main window.
#include "dcbuilder/commandlog.h"
#include "dcbuilder/dcnumber.h"
#include "dcbuilder/dctemplate.h"
#include "dcbuilder/frmdcreconstruction.h"
#include "dcbuilder/mainlog.h"
#include "dcbuilder/openset.h"

#include "dao/transaction.h"
#include "services/errtrap.h"
#include "services/frmmessage2.h"
#include "services/modfilefct.h"
#include "services/modglobal.h"
#include "services/modstringfct.h"

#include <QDir>
#include <QFile>
#include <QListWidget>

using modStringFct::sprintf;

namespace {
constexpr char kObject[] = "frmDcReconstruction";

const QString kFailed = QStringLiteral("DC Template creation failed: ");

// The placeholders and the change marks of every row of an enumeration set; the columns
// of a row come from columnsOf(its class).
template <class ColumnsOf>
void markRows(dao::Recordset& rows, ColumnsOf columnsOf, bool online) {
    // For every row: Edit, write each column's placeholder, zero onlineValue when online is set,
    // set upDate to 1, then Update, so each row is saved before the cursor moves on.
    for (rows.MoveFirst(); !rows.eof(); rows.MoveNext()) {
        const QString cls = rows.Value(QStringLiteral("class")).toString();
        rows.Edit();
        // A class for which columnsOf returns an empty list gets no placeholders, but its row
        // still gets the change marks below.
        for (const QString& column : columnsOf(cls)) rows.SetValue(column, dcTemplate::placeholder(column));
        if (online) rows.SetValue(QStringLiteral("onlineValue"), 0);
        rows.SetValue(QStringLiteral("upDate"), 1);
        rows.Update();
    }
}
}  // namespace

// Logs into the main window, not into this form; unload runs after trap even when the block was
// stopped by an error.
void frmDcReconstruction::g_createDCTemplate(const QString& directory) {
    // The form is loaded first because newestDataContainer fills its filDCTemplate list.
    if (!m_loaded) Form_Load();
    LogWindow& log = frmMainLogLink::get();
    trap(kObject, "g_createDCTemplate", [&] {
        log.addMessage(commandLog::opening(QStringLiteral("CREATE DC TEMPLATE "), 63));
        const QString source = newestDataContainer(directory);
        if (source.isEmpty()) {
            log.addMessage(kFailed + QStringLiteral("no Data Container file in current project."));
            log.addMessage(commandLog::closing());
            frmMessage2::instance().errorMsgBox(
                QStringLiteral("DC Template creation failed because there is no DataContainer file in current project ") +
                    modGlobal::g_toolTitle + QStringLiteral("."),
                QString(), false, -1);
            return;
        }
        log.addMessage(QStringLiteral("Creating DataContainer Template from File: \r") + source);
        createTemplate(source, log);
        log.addMessage(commandLog::closing());
    });
    // The form is unloaded on every path, failure included.
    unload();
}

// Tries the two patterns in order; the second is used only when the first matches no file. The
// list is sorted by name ignoring case and its last entry taken, so of ...-PXM-DC-004.mdb and
// ...-PXM-DC-012.mdb the 012 file wins.
QString frmDcReconstruction::newestDataContainer(const QString& directory) {
    const QDir dir(directory);
    for (const QString& pattern : {QStringLiteral("*-PXM-DC-???.mdb"), QStringLiteral("-PXM-DC*.MDB")}) {
        // The list is cleared before each pattern, so its count covers only that pattern's
        // matches.
        filDCTemplate->clear();
        // An empty directory is not listed at all, because QDir("") would list the current
        // directory; the result is then empty.
        if (!directory.isEmpty())
            filDCTemplate->addItems(dir.entryList({modGlobal::g_toolTitle + pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase));
        if (filDCTemplate->count() > 0) {
            filDCTemplate->setCurrentRow(filDCTemplate->count() - 1);
            return modFileFct::g_fullName(directory, filDCTemplate->currentItem()->text());
        }
    }
    return QString();
}

bool frmDcReconstruction::createTemplate(const QString& source, LogWindow& log) {
    const QString templates = dcTemplate::g_templateDirectory();
    const dcTemplate::WorkingFile workingCopy{templates + QStringLiteral("temp.mdb")};
    // The preset reason stands when mkpath fails; the || skips the copy in that case.
    QString reason = QStringLiteral("%1: could not be made").arg(templates);
    if (!QDir().mkpath(templates) || !dcTemplate::replaceFile(source, workingCopy.path, &reason)) {
        log.addMessage(kFailed + sprintf("could not copy {*} to {*}", source, workingCopy.path));
        log.addMessage(QStringLiteral("  ") + reason);
        return false;
    }
    // Placeholders go only into the working copy; the project's source database is never changed.
    const std::optional<QString> build = writePlaceholders(workingCopy.path, log);
    if (!build) return false;

    // The build text returned by writePlaceholders is turned back into a number for the template's
    // file name.
    const QString templ = templates + dcTemplate::templateFileName(build->toLongLong());
    // The question is asked only when a template for this build exists; No leaves the old template
    // and ends with false.
    if (QFile::exists(templ) &&
        !frmMessage2::instance().questionMsgBox(QStringLiteral("The DataContainer template for build ") + *build +
                                                    QStringLiteral(" already exists. Do you want to replace it? "),
                                                QString(), QStringLiteral("Yes"), QStringLiteral("No"), false)) {
        log.addMessage(QStringLiteral("DataContainer Template creation cancelled."));
        return false;
    }
    if (!dcTemplate::replaceFile(workingCopy.path, templ, &reason)) {
        log.addMessage(kFailed + QStringLiteral("could not write ") + templ);
        log.addMessage(QStringLiteral("  ") + reason);
        return false;
    }
    log.addMessage(QStringLiteral("DataContainer Template created for Build No: ") + *build);
    return true;
}

// Opens the five record sets in order; the && stops at the first one that fails, and the failure
// is logged as a source-database error.
std::optional<QString> frmDcReconstruction::writePlaceholders(const QString& workingCopy, LogWindow& log) {
    OpenSet parameterSteps, variableSteps, alarmSteps, dcEnums, alarmEnums;
    const bool open =
        parameterSteps.open(workingCopy, sprintf("SELECT * FROM {*} WHERE CLASS = 'PARAMETER' ", QStringLiteral("dcBinFile"))) &&
        variableSteps.open(workingCopy, sprintf("SELECT * FROM {*} WHERE CLASS = 'VARIABLE' ", QStringLiteral("dcBinFile"))) &&
        alarmSteps.open(workingCopy, QStringLiteral("Select * from alarmBinFile")) &&
        dcEnums.open(workingCopy, sprintf("Select * from {*} WHERE id>=0", QStringLiteral("dcEnums"))) &&
        alarmEnums.open(workingCopy, sprintf("Select * from {*} WHERE id>=0", QStringLiteral("alarmEnums")));
    if (!open) {
        log.addMessage(kFailed + QStringLiteral("could not open source Database"));
        return std::nullopt;
    }
    // The build names the template; without one no template could ever be found.
    dcEnums.rs->FindFirst(QStringLiteral("name=?"), {modGlobal::g_getSymbolName(QStringLiteral("DC_SWINFO_BUILD"))});
    // No build is found when the symbol has no row, or when dcNumber::whole32 gives no whole
    // 32-bit number for its value.
    const std::optional<qint32> build =
        dcEnums.rs->NoMatch() ? std::nullopt : dcNumber::whole32(dcEnums.rs->Value(QStringLiteral("value")));
    // A negative build number is rejected like a missing one.
    if (!build || *build < 0) {
        log.addMessage(kFailed + QStringLiteral("no build number in the Data Container file."));
        return std::nullopt;
    }
    // written is false when the block did not finish, so a failure inside trap is logged here as
    // well.
    const bool written = trap(kObject, "g_createDCTemplate", [&] {
        // The restored column lists are read before any row changes, one list per step set.
        const QStringList parameters = dcTemplate::restoredColumns(*parameterSteps.rs);
        const QStringList variables = dcTemplate::restoredColumns(*variableSteps.rs);
        const QStringList alarms = dcTemplate::restoredColumns(*alarmSteps.rs);
        // The read pass takes a record by its class, so its class chooses the step rows
        // (parameters have ids below 2048, variables from 2048 on).
        auto ofClass = [&](const QString& cls) {
            if (cls.compare(QLatin1String("PARAMETER"), Qt::CaseInsensitive) == 0) return parameters;
            if (cls.compare(QLatin1String("VARIABLE"), Qt::CaseInsensitive) == 0) return variables;
            return QStringList();
        };
        // One commit for all rows, not one per row.
        dao::Transaction write(*dcEnums.db);
        markRows(*dcEnums.rs, ofClass, true);
        // Every alarm row gets the alarm columns, whatever its class, and keeps its onlineValue.
        markRows(*alarmEnums.rs, [&](const QString&) { return alarms; }, false);
        // release is reached only after both mark passes finished.
        write.release();
    });
    if (!written) {
        log.addMessage(kFailed + QStringLiteral("could not write the placeholders."));
        return std::nullopt;
    }
    // The build is formatted with the same {000} pattern as the template's file name.
    return sprintf("{000}", *build);
}
