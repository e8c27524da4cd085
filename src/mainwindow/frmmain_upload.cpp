// The upload from the spare module: the selected sections of module 0 are read back out of
// its bootloader, checked against their info blocks by length and CRC-32, and saved as
// S-record files in the upload folder under the names of the rows' load files.
#include "mainwindow/frmmain.h"
#include "can/canmaster.h"
#include "mainwindow/vbcheckbox.h"
#include "mainwindow/vbcontrols.h"

#include "can/infoblock.h"
#include "can/modmodechange.h"
#include "can/modrestart.h"
#include "can/modupload.h"
#include "crclibrary/crclibrary.h"
#include "desktop/dialogs.h"
#include "desktop/timeservice.h"
#include "services/errtrap.h"
#include "services/frmmessage2.h"
#include "services/modglobal.h"
#include "services/modmsgbox.h"
#include "services/srecord.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

using namespace moduleProtocol;

namespace {
// The object name that every trap call of this file reports.
constexpr char kObject[] = "frmMain";
// The pause in milliseconds after each section row.
constexpr int kRowPauseMs = 2000;
// The sections are saved as S2 records: every byte must lie below the 24-bit address limit.
constexpr qint64 kS2AddressLimit = 0x1000000;

// Only the fully checked state counts; any other state counts as not selected.
bool isChecked(const QCheckBox* c) { return vbCheck::value(c) == vbCheck::vbChecked; }

// The lamp is coloured and also made visible, as it may start hidden.
void showLamp(QLabel* l, quint32 colour) {
    vbControls::setBackColor(l, colour);
    l->setVisible(true);
}

// Upper-case hex with no prefix or padding, e.g. 0xab12 gives "AB12".
QString hexText(quint32 v) { return QString::number(v, 16).toUpper(); }

// The most data a section starting there can hold in its S-record file; a module's info
// block that states more is not believed.
qint64 largestSection(qint32 startAddress) {
    // The start is read unsigned, so a negative qint32 becomes 0x80000000 or more and leaves no
    // room. Example: start 0x10000 allows 0xFF0000 bytes; start 0x1000000 or above allows 0, so
    // any non-zero length is rejected.
    const qint64 start = quint32(startAddress);
    return start < kS2AddressLimit ? kS2AddressLimit - start : 0;
}
}  // namespace

// The checks come first (a section chosen, the spare's Program box enabled, the bus present), then
// the applications stop, the checked rows are uploaded one at a time, the stopped modules restart
// and the command closes. A return inside the trapped body leaves only that body, so the restart
// and close below still run.
void frmMain::uploadDataFromSpare() {
    using namespace modGlobal;
    // Indexed by module number; entries stay false in the M-Bus bootloader branch.
    moduleProtocol::Selection saved{};    // the modules whose application this command stopped
    bool noApplicationRunning = false;
    bool restartDue = false;              // the modules' applications are to be started again
    // Set by close, so that the call at the end does not print a second separator line.
    bool closed = false;

    // The closing line and the unlock end every way out of the command.
    auto close = [&] {
        closed = true;
        addMessage(separatorLine());
        enableAllControls();
    };
    trap(kObject, "uploadDataFromSpare", [&] {
        mnuUploadFromSpare->setEnabled(false);
        addMessage(QStringLiteral("Starting Upload of Data from Spare Module"));
        bool anySection = false;
        for (QCheckBox* row : chkLoadSection) anySection = anySection || isChecked(row);
        if (!anySection) {
            addMessage(QStringLiteral("  no section selected!"));
            return close();
        }
        if (!vbCheck::enabled(chkProgram[0])) {
            modMsgBox::g_errorMsgBox(g_getUserMessage(2), QString(), true);
            addMessage(QStringLiteral("  Error: Spare Module is not Connected."));
            return close();
        }
        if (busMissing(QStringLiteral("Upload"))) return close();
        if (canMasterLink::get().moduleState(0) == moduleProtocol::ModuleState::bootloader && g_isMBusConnection) {
            if (!frmMessage2::instance().questionMsgBox(
                    QStringLiteral("Upload of data is only possible, if no other modules are connected via S-Bus."
                                   "Otherwise the upload will interfere with the autodownload function. Would you like "
                                   "to continue the upload?"),
                    QString(), QStringLiteral("Yes"), QStringLiteral("No"), false)) {
                addMessage(QStringLiteral("  M-Bus upload cancelled."));
                return close();
            }
            // The spare runs its bootloader already; it serves the M-Bus again afterwards.
            restartDue = true;
        } else {
            disableOtherControls(2);
            noApplicationRunning = true;
            // Only modules running their application are marked; restartDue is true when at least
            // one was found.
            for (int m = 0; m < moduleCount; ++m) {
                if (canMasterLink::get().moduleState(m) != moduleProtocol::ModuleState::application) continue;
                saved[m] = true;
                noApplicationRunning = false;
            }
            restartDue = !noApplicationRunning;
            addMessage(QStringLiteral("   Starting bootloader on all modules."));
            // The saved selection tells the bootloader start which modules to switch.
            if (!modModeChange::g_startBootloader(saved, false)) {
                addMessage(QStringLiteral("  Upload failed: Could not start Bootloader"));
                showLamp(lblDownloadOk[0], vbControls::vbRed);
                // Modules already switched must not stay in their bootloader: the restart
                // below still runs.
                return;
            }
        }

        // The spare's Program box alone stays checked for the upload.
        disableOtherControls(0);
        vbCheck::setValue(chkProgram[0], vbCheck::vbChecked);
        for (int m = 1; m < moduleCount; ++m) vbCheck::setValue(chkProgram[m], vbCheck::vbUnchecked);
        vbControls::setBackColor(lblDownloadOk[0], vbControls::vbButtonFace);
        resetStatus(false);
        // Cleared so that an earlier abort does not stop this upload; uploadSection's loop reads
        // it.
        m_abort = false;

        // Green only when every section the command took on was uploaded and saved.
        bool anyHandled = false, anyFailed = false;
        for (int pos = 0; pos < sectionRows; ++pos) {
            if (isChecked(chkLoadSection[pos])) {
                bool handled = false, rowOk = false;
                // A trap around each row lets one row's error leave the following rows to run.
                const bool rowRan = trap(kObject, "uploadDataFromSpare", [&] {
                    const QString file = g_uploadDir + QDir::separator() + m_loadFileNames[pos];
                    QDir().mkpath(g_uploadDir);
                    // If the user declines replacing the file, the row returns with handled false,
                    // so it counts neither as done nor as failed. If every row is declined,
                    // neither the green lamp nor "Upload finished" appears.
                    if (QFileInfo::exists(file) &&
                        !modMsgBox::g_warningMsgBox(QStringLiteral("The result file \r") + file +
                                                        QStringLiteral("\r already exists. Replace it?"),
                                                    QString(), true, Dialogs::vbOKCancel))
                        return;
                    const QString caption = chkLoadSection[pos]->text();
                    // The section number comes from the check box's tag; a tag that is not a
                    // number gives 0.
                    const qint16 section = qint16(vbControls::tag(chkLoadSection[pos]).trimmed().toInt());
                    addMessage(QStringLiteral("    Uploading ") + caption);
                    resetStatus(true);
                    // Set before the upload, so every failure from here on marks the row as
                    // failed.
                    handled = true;
                    QByteArray data;
                    qint32 received = 0, startAddress = 0;
                    bool ok = false;
                    uploadSection(section, data, received, startAddress, ok);
                    // Resets the progress display after each section.
                    updateProgress(0, false);
                    if (!ok) {
                        showLamp(lblDownloadOk[0], vbControls::vbRed);
                        addMessage(QStringLiteral("   Upload of ") + caption + QStringLiteral(" has failed "));
                        return;
                    }
                    QString reason;
                    // S2 records carry 24-bit addresses, which largestSection has already enforced
                    // for this section.
                    if (!modDownload::g_binToSRec(data, startAddress, QStringLiteral("S28"), file, reason)) {
                        addMessage(QStringLiteral("  Error: Could not Save uploaded S19 File."));
                        addMessage(QStringLiteral("    ") + QDir::toNativeSeparators(file) + QStringLiteral(": ") + reason);
                        showLamp(lblDownloadOk[0], vbControls::vbRed);
                        return;
                    }
                    rowOk = true;
                });
                anyHandled = anyHandled || handled;
                // A row fails when it was handled but its trap reported false or it never reached
                // rowOk.
                if (handled && !(rowRan && rowOk)) {
                    anyFailed = true;
                    showLamp(lblDownloadOk[0], vbControls::vbRed);
                }
            }
            // The pause follows every row, checked or not, so each row adds two seconds.
            TimeService::sleep(kRowPauseMs);
        }
        // Green needs at least one uploaded section and no failure.
        if (anyHandled && !anyFailed) {
            showLamp(lblDownloadOk[0], vbControls::vbGreen);
            addMessage(QStringLiteral("   Upload finished "));
        }
    });

    // Every module this command stopped runs its application again; on the M-Bus the spare
    // always, as it is the cylinders' way to the bus.
    if (restartDue) {
        // On the M-Bus the spare is added to the restart even if saved is empty, as in the
        // bootloader branch.
        trap(kObject, "uploadDataFromSpare", [&] {
            modRestart::Record record;
            record.stopped = saved;
            if (g_isMBusConnection) record.stopped[0] = true;
            modRestart::g_restart(record);
        });
    }
    // Runs only if no path has closed already, e.g. after the bootloader start failed.
    if (!closed) trap(kObject, "uploadDataFromSpare", close);
}

// The outputs are reset first, so an early return or a trapped error leaves ok false and data
// empty.
void frmMain::uploadSection(qint16 section, QByteArray& data, qint32& received, qint32& startAddress, bool& ok) {
    ok = false;
    received = 0;
    startAddress = 0;
    data.clear();
    trap(kObject, "uploadSection", [&] {
        cmdModuleState->setEnabled(false);
        cmdDownload->setEnabled(false);
        CanMaster& master = canMasterLink::get();
        // The bootloader node of module 0, the spare.
        const auto node = quint8(modGlobal::g_cobIdBootloader + 0);

        QByteArray block;
        // The section number is the SDO subindex of both the info block and the program data
        // reads.
        if (!master.g_readSDO(node, idxInfoBlock, quint8(section), block)) return;
        // Length and CRC stand in the block's last words, which follow its size.
        const int blockSize = infoBlockSizeOf(section);
        // A short block is rejected before any word is read from it.
        if (block.size() < blockSize) {
            addMessage(QStringLiteral("InfoBlock of section ") + QString::number(section) + QStringLiteral(" is incomplete."));
            return;
        }
        startAddress = modUpload::g_byteArrayToLong(block, ibStartAddress);
        const qint64 expected = quint32(modUpload::g_byteArrayToLong(block, ibDataLength(blockSize)));
        const auto infoCrc = quint32(modUpload::g_byteArrayToLong(block, ibDataCrc(blockSize)));
        // Example: start 0xFF0000 with a stated length of 0x20000 exceeds the 0x10000 bytes left
        // below the limit and is refused.
        if (expected > largestSection(startAddress)) {
            addMessage(QStringLiteral("Length specified in infoBlock is out of range: ") + QString::number(expected));
            return;
        }
        // The buffer is filled with zeros at full length, and each piece is written at its offset.
        data = QByteArray(qsizetype(expected), '\0');

        bool failed = false;
        // Pieces are read until the stated length is reached, a read fails, or m_abort is set.
        do {
            // Lets the window process events between pieces.
            TimeService::doEvents();
            QByteArray piece;
            failed = !master.g_readSDO(node, idxProgramData, quint8(section), piece);
            // Example: 1000 bytes expected, 960 received and a 64-byte piece gives 1024 and fails
            // the whole section.
            if (!failed && received + piece.size() > expected) {
                modMsgBox::g_errorMsgBox(QStringLiteral("Length of uploaded data is higher than specified in infoBlock"),
                                         QString(), true);
                failed = true;
            } else if (!failed && piece.isEmpty() && received < expected) {
                // A module that sends nothing would be asked for ever.
                addMessage(QStringLiteral("Upload stopped: the module sent no data. Uploaded: ") + QString::number(received) +
                           QStringLiteral(" Infoblock: ") + QString::number(expected));
                failed = true;
            } else if (!failed) {
                // The piece overwrites the zeros at offset received.
                data.replace(received, piece.size(), piece);
                received += qint32(piece.size());
            }
            // With a stated length of 0 the bar shows full, and the loop runs once.
            updateProgress(expected > 0 ? double(received) / double(expected) : 1.0, false);
        } while (received < expected && !failed && !m_abort);
        if (failed || m_abort) return;

        // The CRC-32 runs over the received bytes with 0 as the start value.
        const quint32 crc = CrcCalculation32(data.constData(), received, 0);
        if (crc == infoCrc) {
            ok = received == expected;
            if (!ok)
                addMessage(QStringLiteral("Length of uploaded data is different from length specified in info block. Uploaded: ") +
                           QString::number(received) + QStringLiteral(" Infoblock: ") + QString::number(expected));
            return;
        }
        addMessage(QStringLiteral("Upload CRC check failed.  Uploaded: ") + hexText(crc) + QStringLiteral(" Infoblock: ") +
                   hexText(infoCrc));
        // A CRC mismatch can be accepted only for a complete data container, and only when the
        // user chooses to keep it; every other mismatch leaves ok false.
        if (received == expected && section == sectionDataContainer)
            ok = frmMessage2::instance().questionMsgBox(
                QStringLiteral("The CRC check of the uploaded Data Container has failed. "
                               "This may be due to parameter changes that have been made since the download. "
                               "Would you like to keep the uploaded Data?"),
                QStringLiteral("Upload CRC Warning"), QStringLiteral("Keep Data"), QStringLiteral("Discard Data"), true);
    });
}
