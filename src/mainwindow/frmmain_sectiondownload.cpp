// The transfer core of the manual download: for each checked section and each selected
// module the S-record file becomes an image, the info block goes first, the data follow in
// 8192-byte SDO transfers, and afterwards each module is waited for until its flash is
// programmed. The result lamps tell each module's outcome.
#include "mainwindow/frmmain.h"
#include "mainwindow/vbcheckbox.h"
#include "mainwindow/vbcontrols.h"

#include "can/infoblock.h"
#include "can/modmodechange.h"
#include "can/canmaster.h"
#include "desktop/runtimeerror.h"
#include "desktop/timeservice.h"
#include "services/errtrap.h"
#include "services/modglobal.h"
#include "services/modmsgbox.h"
#include "services/modstringfct.h"
#include "services/srecord.h"
#include "mainwindow/updaterlink.h"

#include <QCheckBox>
#include <QDir>
#include <array>
#include <utility>
#include <QLabel>
#include <QLineEdit>

using namespace moduleProtocol;

namespace {
constexpr char kObject[] = "frmMain";
constexpr int kBlockSize = 8192;
constexpr int kAttempts = 3;
constexpr int kFlashPolls = 150;       // of 100 ms: the wait for a module's flash
constexpr int kModulePollMs = 100;

bool isChecked(const QCheckBox* c) { return vbCheck::value(c) == vbCheck::vbChecked; }

QLabel* lamp(frmMain& w, int module) {
    if (module < 0 || module >= frmMain::moduleCount) throw RuntimeError(9, QStringLiteral("Subscript out of range"));
    return w.lblDownloadOk[module];
}

void showLamp(QLabel* l, quint32 colour) {
    vbControls::setBackColor(l, colour);
    l->setVisible(true);
}

bool moduleTypeQtmOrBzm() { return modGlobal::g_qtmMode || modGlobal::g_bzmMode; }
}  // namespace

bool frmMain::downloadSections() {
    using namespace modGlobal;
    for (int pos = 0; pos < sectionRows; ++pos) {
        if (!sectionSelected(chkLoadSection[pos])) continue;
        const qint32 section = decimalValue(vbControls::tag(chkLoadSection[pos]));
        addMessage(QStringLiteral("   Download ") + chkLoadSection[pos]->text());
        // Red lamps of earlier sections stay: those modules take no further section.
        resetStatus(true);
        const int lossesBefore = canMasterLink::get().busLosses();
        Selection took{}, tried{};
        // Only a flash that was programmed makes the module done and updated.
        auto programmed = [&] {
            for (int i = 0; i < moduleCount; ++i)
                if (took[i] && g_downloadStatusOk(i)) sectionProgrammed(i, section);
        };
        for (int i = 0; i < moduleCount; ++i) {
            const bool viaAutoDownload = i >= 1 && g_isMBusConnection;
            TimeService::doEvents();
            if (m_abort) {
                if (modMsgBox::g_questionMsgBox(QStringLiteral("Do you want to abort the download?"), QString(), true)) {
                    if (viaAutoDownload) stopAutoDownload();
                    addMessage(QStringLiteral("Abort of the download!"));
                    updateProgress(0, false);
                    // The modules that took the section keep it: their flash is waited for,
                    // so that the ending starts them like the others.
                    for (int m = 0; m < moduleCount; ++m)
                        if (took[m]) checkLoadingStatus(m, kFlashPolls);
                    // Behind a lost bus an idle status proves nothing: those stay unproven.
                    if (busLostSince(lossesBefore))
                        for (int m = 0; m < moduleCount; ++m)
                            if (std::exchange(took[m], false))
                                downloadFailure(QString::fromLatin1(kBusLostUnproven), m);
                    programmed();
                    return false;
                }
                m_abort = false;
            }
            if (!isChecked(chkProgram[i]) || !g_downloadStatusOk(i)) continue;
            if (g_updateMode) {
                bool okButton = false, shown = false;
                setUserInfo(modStringFct::sprintf(g_getUserMessage(73), i), 0, okButton, 0, shown);
            }
            if (viaAutoDownload) {
                bool ok = false;
                // A cylinder that failed has its line already.
                autoDownloadSingleModule(i, section, ok);
                if (!ok) continue;
                addMessage(modStringFct::sprintf(QStringLiteral("      PXM {*}: ok"), i));
                showLamp(lamp(*this, i), vbControls::vbGreen);
                // The spare module has programmed the cylinder's flash by now.
                sectionProgrammed(i, section);
                continue;
            }
            if (i == 0 && g_isMBusConnection && isChecked(chkApplicationRunning[0])) {
                addMessage(QStringLiteral("      starting bootloader on targetNo 0 for download of next section"));
                modModeChange::g_startBootloader(modModeChange::g_singeTargetSelection(0), false);
            }
            bool done = false;
            tried[i] = true;
            downloadSection(i, section, done);
            took[i] = done && g_downloadStatusOk(i);
        }
        // Cylinders served through module 0 were waited for by the auto-download itself.
        if (!(g_isMBusConnection && !isChecked(chkProgram[0])))
            for (int i = 0; i < moduleCount; ++i) checkLoadingStatus(i, kFlashPolls);
        // A module that restarted behind a lost bus reads idle, which is the PXM's
        // "flashed" too: a section whose bus dropped after its last attempt began is proven
        // only by writing it again.
        if (busLostSince(lossesBefore))
            for (int i = 0; i < moduleCount; ++i)
                if (tried[i] && busLostSince(m_attemptLosses[i])) took[i] = downloadAgainAfterBusLoss(i, section);
        programmed();
    }
    return true;
}

bool frmMain::busLostSince(int losses) {
    // The loss events queued meanwhile are in before the losses are counted.
    TimeService::doEvents();
    return canMasterLink::get().busLosses() != losses;
}

// The bus went away while the module took its section: whatever its attempts and its flash
// wait said was said across a dead bus. Once it answers in its bootloader again, the section
// is written anew, as its attempts allow, and proven only if the bus stayed. Not back, or
// gone again, it is left to the ending, which writes it again once the converter is back.
bool frmMain::downloadAgainAfterBusLoss(int module, qint32 section) {
    bool took = false;
    trap(kObject, "downloadAgainAfterBusLoss", [&] {
        const int losses = canMasterLink::get().busLosses();
        const bool answers = moduleAnswersAfterLoss(module);
        if (answers) {
            addMessage(QStringLiteral("         new attempt"));
            vbControls::setBackColor(lamp(*this, module), vbControls::vbGreen);
            bool done = false;
            downloadSection(module, section, done);
            checkLoadingStatus(module, kFlashPolls);
            took = done && g_downloadStatusOk(module) && !busLostSince(losses);
        }
        const bool lost = !took && (!answers || busLostSince(losses));
        m_stopped.lost[module] = lost;
        m_lostSection[module] = section;
        // A green lamp is earned only by a proven flash.
        if (!took && (lost || g_downloadStatusOk(module)))
            downloadFailure(QString::fromLatin1(kBusLostUnproven), module);
    });
    return took;
}

bool frmMain::writeLostSectionAgain(int module) {
    const qint32 section = m_lostSection[module];
    const bool took = downloadAgainAfterBusLoss(module, section);
    if (took) sectionProgrammed(module, section);
    return took;
}

// While the converter is away the module states are the last ones received: a module counts
// as back only once it answers a request over the converter opened again. The wait is a
// flash wait's time.
bool frmMain::answersAfterLoss(const std::function<bool()>& answers) {
    const qint64 until = TimeService::elapsedMs() + qint64(kFlashPolls) * kModulePollMs;
    do {
        TimeService::doEvents();
        if (answers()) return true;
        TimeService::sleep(kModulePollMs);
    } while (TimeService::elapsedMs() < until);
    return false;
}

bool frmMain::moduleAnswersAfterLoss(int module) {
    return answersAfterLoss([module] { return modDownload::readLoadingStatus(qint16(module), true).value != -1; });
}

bool frmMain::sectionSelected(const QCheckBox* row) const { return isChecked(row) && vbCheck::visible(row); }

void frmMain::sectionProgrammed(int module, qint32 section) {
    using namespace modGlobal;
    if (!moduleTypeQtmOrBzm()) m_moduleDone[module] = true;
    m_stopped.sectionEnded(module);
    if (section == sectionBootloader2) {
        m_bootloaderVersionChange[module] = true;
        // The bootloader's download takes the application away.
        m_stopped.removed[module] = true;
    }
    if (g_updateMode) addMessageUpdater(modStringFct::sprintf(QStringLiteral("   PXM-#{00} is updated"), module), -1);
}

QString frmMain::sentFile(QString rowFile) const {
    if (isChecked(chkSectionNew)) rowFile.replace(QStringLiteral(".S19"), QStringLiteral("_New.S19"), Qt::CaseSensitive);
    return rowFile;
}

QString frmMain::sectionFile(qint32 section) const {
    for (int pos = 0; pos < sectionRows; ++pos)
        if (modGlobal::decimalValue(vbControls::tag(chkLoadSection[pos])) == section) return sentFile(vbControls::tag(txtEmh[pos]));
    return sentFile(QString());
}

qint32 frmMain::sectionBase(qint32 section) {
    using namespace modGlobal;
    return section == sectionDataContainer ? g_baseAdrDC
           : section == sectionApplication ? g_baseAdrAppl
           : section == sectionFpga        ? g_baseAdrFPGA
                                           : 0;
}

const frmMain::SectionImage* frmMain::sectionImage(qint32 section, const QString& path, QString& reason) {
    for (const SectionImage& s : m_sectionImages)
        if (s.section == section) return &s;
    SectionImage s{section, path, {}, 0};
    if (!modDownload::g_sRecToBin(path, s.image, s.startAddress, reason)) return nullptr;
    m_sectionImages.push_back(std::move(s));
    return &m_sectionImages.back();
}

QStringList frmMain::sectionFilesFault() {
    m_sectionImages.clear();
    for (int pos = 0; pos < sectionRows; ++pos) {
        if (!sectionSelected(chkLoadSection[pos])) continue;
        const qint32 section = modGlobal::decimalValue(vbControls::tag(chkLoadSection[pos]));
        const QString path = sectionFile(section);
        // A row without a file is the download's own refusal, module by module.
        if (path.isEmpty()) continue;
        QString reason;
        const SectionImage* read = sectionImage(section, path, reason);
        if (!read)
            return {QStringLiteral("Download aborted because conversion S19-to-binary failed."), QStringLiteral("      ") + reason};
        const qint32 base = sectionBase(section);
        const qint32 startAddress = base >= 1 ? base : read->startAddress;
        if (!moduleTypeQtmOrBzm() && !modDownload::checkInfoBlock(section, startAddress))
            return {QStringLiteral("Download aborted because start address in info block is invalid."),
                    QStringLiteral("      ") + QDir::toNativeSeparators(path)};
        // The file may have changed since the update run proved it: this reading is sent.
        if (const QStringList fault = updaterLink::get().sentImageFault(section, path, read->image); !fault.isEmpty())
            return fault;
    }
    return {};
}

void frmMain::downloadSection(int module, qint32 section, bool& done) {
    using namespace modGlobal;
    done = false;
    trap(kObject, "downloadSection", [&] {
        const QString path = sectionFile(section);
        // A module that gets nothing is a failed module, named in the line.
        if (path.isEmpty()) {
            downloadFailure(QStringLiteral("No S19-File defined!"), module);
            return;
        }
        QString reason;
        const SectionImage* read = sectionImage(section, path, reason);
        if (!read) {
            downloadFailure(QStringLiteral("Download aborted because conversion S19-to-binary failed."), module);
            return;
        }
        const QByteArray image = read->image;
        qint32 startAddress = read->startAddress;
        const qint32 base = sectionBase(section);
        if (base >= 1 && startAddress != base) {
            // Only the address in the info block moves; the image stays as it is.
            addMessage(modStringFct::sprintf(QStringLiteral("      start-address moved to {*}"), base));
            startAddress = base;
        }
        if (!moduleTypeQtmOrBzm() && !modDownload::checkInfoBlock(section, startAddress)) {
            downloadFailure(QStringLiteral("Download aborted because start address in info block is invalid."), module);
            return;
        }

        // One attempt: true once the module has taken the section.
        auto attempt = [&] {
            // From the info block on, the section may be written in part.
            m_stopped.sectionBegun(module);
            if (const SdoResult written = modDownload::writeInfoBlock(qint16(module), section, path, image, startAddress);
                !written) {
                downloadFailure(QStringLiteral("      failure in transmitting infoblock!"), module, written.cause);
                return false;
            }
            if (const modDownload::LoadingStatus taken = modDownload::readLoadingStatus(qint16(module), true);
                taken.value != loadingInfoBlockAccepted) {
                downloadFailure(QStringLiteral("      downloading infoblock failed!"), module, taken.read.cause);
                return false;
            }
            if (const SdoResult written = writeSection(module, section, image); !written) {
                downloadFailure(QStringLiteral("      failure in transmitting program/data!"), module, written.cause);
                return false;
            }
            const modDownload::LoadingStatus loaded = modDownload::readLoadingStatus(qint16(module), true);
            const qint16 status = loaded.value;
            if ((moduleTypeQtmOrBzm() && status == loadingFlashed) || (!moduleTypeQtmOrBzm() && status == loadingDataAccepted)) {
                addMessage(modStringFct::sprintf(QStringLiteral("      {*} {*}: ok"), g_moduleKind, module));
                showLamp(lamp(*this, module), vbControls::vbGreen);
                return true;
            }
            downloadFailure(QStringLiteral("      downloading program/data failed!"), module, loaded.read.cause);
            return false;
        };
        // An attempt cut by a lost converter counts only if the module does not answer
        // again: the next one waits for it (a few times, so that a converter that keeps
        // dropping still ends the download).
        for (int counted = 0, lost = 0;;) {
            if (counted + lost > 0) {
                addMessage(QStringLiteral("         new attempt"));
                TimeService::sleep(2000);
            }
            const int losses = canMasterLink::get().busLosses();
            m_attemptLosses[module] = losses;
            if (attempt()) break;
            if (lost < kAttempts && (busLostSince(losses) || canMasterLink::get().busLost())) {
                // Not back within the wait: further attempts would go nowhere.
                if (!moduleAnswersAfterLoss(module)) break;
                ++lost;
                continue;
            }
            if (++counted >= kAttempts) break;
        }
        done = true;
    });
}

SdoResult frmMain::writeSection(int module, qint32 section, const QByteArray& data) {
    SdoResult result;
    trap(kObject, "writeSection", [&] {
        const quint8 node = quint8(module + modGlobal::g_cobIdBootloader);
        const qint64 upper = data.size() - 1;
        updateProgress(0, false);
        for (qint64 offset = 0; offset <= upper; offset += kBlockSize) {
            const qint64 length = qMin<qint64>(kBlockSize, upper + 1 - offset);
            const QByteArray block = data.mid(offset, length);
            updateProgress(upper > 0 ? double(float(offset) / float(upper)) : 0.0, false);
            result = canMasterLink::get().g_writeSDO(node, idxProgramData, quint8(section), block, CanFailure::quiet, 3000);
            if (!result) break;
        }
        updateProgress(0, false);
    });
    return result;
}

void frmMain::checkLoadingStatus(int module, int maxPolls) {
    m_loadingStatusQuiet = false;
    trap(kObject, "checkLoadingStatus", [&] {
        if (!g_downloadStatusOk(module) || !isChecked(chkProgram.at(module))) return;
        QString cause;
        for (int poll = 0; poll <= maxPolls; ++poll) {
            TimeService::sleep(100);
            const modDownload::LoadingStatus status = modDownload::readLoadingStatus(qint16(module), m_loadingStatusQuiet);
            // A read that fails is reported once per wait; the first cause tells why.
            if (status.value == -1) m_loadingStatusQuiet = true;
            keepFirstCause(cause, status.read);
            if (status.value == loadingFlashed || status.value == loadingFlashedPxm) return;
        }
        downloadFailure(QStringLiteral("      failure in flash-programming (timeout)!"), module, cause);
    });
}

void frmMain::resetStatus(bool keepFailed) {
    trap(kObject, "resetStatus", [&] {
        for (QLabel* l : lblDownloadOk) {
            if (keepFailed && vbControls::backColor(l) != vbControls::vbGreen) continue;
            l->hide();
            vbControls::setBackColor(l, vbControls::vbGreen);
        }
    });
}

void frmMain::downloadFailure(const QString& msg_, int targetNo_, const QString& cause) {
    trap(kObject, "downloadFailure", [&] {
        QLabel* l = lamp(*this, targetNo_);
        // The line keeps the message's indentation and names the module after it.
        qsizetype blanks = 0;
        while (blanks < msg_.size() && msg_[blanks] == QLatin1Char(' ')) ++blanks;
        const QString head = msg_.left(blanks) + modStringFct::sprintf(QStringLiteral("{*} {*}: "), modGlobal::g_moduleKind, targetNo_);
        addMessage(head + msg_.mid(blanks));
        // Why, when the converter gave a cause: the engineer can mend that.
        if (!cause.isEmpty()) addMessage(head + cause + QLatin1Char('!'));
        showLamp(l, vbControls::vbRed);
    });
}
