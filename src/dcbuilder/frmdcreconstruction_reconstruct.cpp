// The reconstruction: from the uploaded image to a data-container database, by way of the
// template of the image's build. The image is walked as it was read from the S-record
// file, and every failure ends the command without a result and without working files.
#include "dcbuilder/commandlog.h"
#include "dcbuilder/dctemplate.h"
#include "dcbuilder/frmdcbuilder.h"
#include "dcbuilder/frmdcreconstruction.h"
#include "dcbuilder/groupcrc.h"
#include "dcbuilder/reconstructioncheck.h"

#include "desktop/dialogs.h"
#include "services/errtrap.h"
#include "services/modfilefct.h"
#include "services/modglobal.h"
#include "services/modmsgbox.h"
#include "services/modstringfct.h"
#include "services/srecord.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

using modFileFct::g_fullName;
using modStringFct::sprintf;

namespace {
constexpr char kObject[] = "frmDcReconstruction";

QString uploadFile(const char* name) { return g_fullName(modGlobal::g_uploadDir, QString::fromLatin1(name)); }

// The newest numbered data-container database of this plant, in the configuration's folder.
QString plantDatabase() {
    const QString pattern = modFileFct::g_getDcName(
        g_fullName(modGlobal::g_configDir, modGlobal::g_toolTitle + QStringLiteral("-PXM-DC-???.mdb")));
    return modFileFct::g_getHighestFileVersion(pattern);
}
}  // namespace

// Routes the command through trap, so an error thrown anywhere in the reconstruction goes to the
// central error handler under this form's name instead of leaving the slot.
void frmDcReconstruction::cmdReconstructDC_Click() {
    trap(kObject, "cmdReconstructDC_Click", [&] { reconstructDC(); });
}

void frmDcReconstruction::reconstructDC() {
    addMessage(commandLog::opening(QStringLiteral("DC RECONSTRUCTION "), 64));
    // The name is trimmed before use, so a name of blanks only counts as no name.
    const QString name = txtReconstructDCResult->text().trimmed();
    const QString result = g_fullName(modGlobal::g_uploadDir, name);
    // The empty-name test comes first, so no replace question is asked without a name; answering
    // Cancel ends the command before the S-record file is read.
    if (!name.isEmpty() && QFileInfo::exists(result) &&
        !modMsgBox::g_warningMsgBox(QStringLiteral("Result file \r") + result + QStringLiteral("\r already exists. Replace?"),
                                    QString(), true, Dialogs::vbOKCancel)) {
        addMessage(QStringLiteral("  DC Reconstruction cancelled"));
        return;
    }
    // ok stays false on the empty-name path, so the success line is logged only when rebuild
    // returned true.
    bool ok = false;
    if (name.isEmpty())
        addMessage(QStringLiteral("  Error: no name given for the result file"));
    else
        ok = rebuild(result);
    if (ok) addMessage(QStringLiteral("DataContainer reconstruction finished successfully."));
    addMessage(commandLog::closing());
}

// Runs the steps in a fixed order: S19 to binary, build number, template, working copy, read pass,
// checks, copy to the result. Each failure logs its reason and returns false, so no later step
// runs.
bool frmDcReconstruction::rebuild(const QString& result) {
    QByteArray image;
    qint32 startAddress = 0;
    QString reason;
    // Fills image with the converted bytes; on failure reason carries the converter's own message,
    // which is logged under the error line.
    if (!modDownload::g_sRecToBin(uploadFile("PXM_DATA.S19"), image, startAddress, reason)) {
        addMessage(QStringLiteral("  Error: could not convert s19 File to binary data"));
        addMessage(QStringLiteral("  ") + reason);
        return false;
    }
    // The build number comes from the image itself; there is none when the image holds fewer than
    // dcTemplate::kMinImageSize bytes.
    const std::optional<qint64> build = dcTemplate::buildNumberOf(image);
    if (!build) {
        addMessage(sprintf("  Error: the uploaded image holds {*} bytes, a data container at least {*}", image.size(),
                           dcTemplate::kMinImageSize));
        return false;
    }
    // The template is looked up only by build number, so an image can be read only with the
    // template made for exactly its build.
    const QString templ = dcTemplate::g_templateDirectory() + dcTemplate::templateFileName(*build);
    if (!QFileInfo::exists(templ)) {
        const QString error = QStringLiteral("Error: No database template file available for build Number ") + QString::number(*build);
        addMessage(error);
        addMessage(QStringLiteral("Expected template file path: \r") + templ);
        modMsgBox::g_errorMsgBox(error, QString(), true);
        return false;
    }
    // All writes go to temp.mdb in the upload folder, never to the template itself; workingCopy
    // lives until rebuild returns, across every step that uses it.
    const dcTemplate::WorkingFile workingCopy{uploadFile("temp.mdb")};
    if (!dcTemplate::replaceFile(templ, workingCopy.path, &reason)) {
        addMessage(QStringLiteral("  Error: could not copy database file: ") + workingCopy.path);
        addMessage(QStringLiteral("  ") + reason);
        return false;
    }
    addMessage(QStringLiteral("Build S19"));
    // The read pass writes the image's values into the working copy; only then can the checks
    // below query it.
    if (!readImage(workingCopy.path, image)) {
        addMessage(QStringLiteral("  Error: the uploaded image could not be read with the template of build ") +
                   QString::number(*build) + QStringLiteral(". Reconstructed DC has been discarded."));
        return false;
    }
    // The CRC and placeholder check runs before the hull-number check; either one failing stops
    // before the result file is touched.
    if (!filledWhole(workingCopy.path)) return false;
    if (!hullNumberMatches(workingCopy.path)) return false;
    // Only a working copy that passed both checks replaces the result file, so an existing result
    // is overwritten only by a checked database.
    if (!dcTemplate::replaceFile(workingCopy.path, result, &reason)) {
        addMessage(QStringLiteral("  Error: could not copy database file: ") + result);
        addMessage(QStringLiteral("  ") + reason);
        return false;
    }
    return true;
}

// Both walks share position: the alarm part is read from where the data-container part ended, and
// the && skips it when the first walk fails.
bool frmDcReconstruction::readImage(const QString& workingCopy, QByteArray& image) {
    frmDcBuilder& builder = frmDcBuilder::instance();
    qint64 position = 0;
    QStringList debugLines;
    const bool ok = builder.walkImage(workingCopy, image, false, QStringLiteral("dc"), position, *this, &debugLines) &&
                    builder.walkImage(workingCopy, image, false, QStringLiteral("alarm"), position, *this, &debugLines);
    // The walk's item log, as the builder keeps it beside an image in debug mode only.
    QFile log(uploadFile("PXM_DATA.txt"));
    // Outside debug mode a log of an earlier run is removed, so no stale log stays beside the
    // image; in debug mode the file is truncated and rewritten.
    if (!modGlobal::g_debugMode) {
        if (log.exists()) log.remove();
    } else if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Each line is converted with toAnsi and ended with CR LF.
        for (const QString& line : debugLines) log.write(modStringFct::toAnsi(line) + "\r\n");
    }
    // The log is handled before returning, so it is written even when a walk failed.
    return ok;
}

bool frmDcReconstruction::filledWhole(const QString& workingCopy) {
    // A CRC-group entry holds a 16-bit CRC: any other value is no image of this template.
    const QStringList crcEntries = reconstructionCheck::crcEntriesOutOfRange(workingCopy, &groupCrc::symbolOf);
    for (const QString& entry : crcEntries)
        addMessage(QStringLiteral("  Error: the image gives the CRC-group entry ") + entry +
                   QStringLiteral(", no 16-bit CRC (0 to 65535). Reconstructed DC has been discarded."));
    // Every out-of-range entry is logged first, then the reconstruction is discarded once, not at
    // the first bad entry.
    if (!crcEntries.isEmpty()) return false;
    // Rows the image does not carry keep the template's placeholders: the result is kept,
    // and the engineer told which values are no values of the module.
    const QStringList unfilled = reconstructionCheck::unfilledRows(workingCopy);
    if (!unfilled.isEmpty())
        addMessage(sprintf("  Warning: the image gave no value to {*} rows; they hold the template's placeholder "
                           "(-32768, in minValue 32767):",
                           unfilled.size()));
    // Unfilled rows are listed one per line under the warning and never fail the check, so this
    // path always returns true.
    for (const QString& row : unfilled) addMessage(QStringLiteral("    ") + row);
    return true;
}

bool frmDcReconstruction::hullNumberMatches(const QString& workingCopy) {
    const QString uploaded = getHullNo(workingCopy);
    const QString plant = plantDatabase();
    // An empty name from plantDatabase means no plant database was found; the hull number then
    // goes unchecked and the result is kept after a warning.
    if (plant.isEmpty()) {
        const QString warning = sprintf("Warning: no data-container database of this plant in {*}: the hull number "
                                        "of the uploaded data ({*}) could not be checked.",
                                        modGlobal::g_configDir, uploaded);
        addMessage(QStringLiteral("  ") + warning);
        modMsgBox::g_warningMsgBox(warning, QString(), true, Dialogs::vbOKOnly);
        return true;
    }
    const QString expected = getHullNo(plant);
    // The two hull numbers must be exactly equal as text, case included.
    if (uploaded == expected) return true;
    const QString error = QStringLiteral("Hull Number of the uploaded data is not equal to the hull number of this plant.\r") +
                          QStringLiteral("Uploaded: ") + uploaded + QStringLiteral("\rExpected: ") + expected +
                          QStringLiteral("\rReconstructed DC has been discarded.");
    modMsgBox::g_errorMsgBox(error, QString(), true);
    addMessage(error);
    return false;
}
