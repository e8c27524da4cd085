// The scan commands: the header files of the module software, or a signal list, into the
// working copy; each completed scan is saved as a new version at once.
#include "dcbuilder/frmdcbuilder.h"
#include "dcbuilder/logrules.h"
#include "dcbuilder/modexcel.h"

#include "dcdatabase/modscanheaderfiles.h"
#include "desktop/dialogs.h"
#include "services/dbtransaction.h"
#include <functional>
#include "services/errtrap.h"
#include "services/modstringfct.h"

#include <QPushButton>
#include <QTabBar>
#include <optional>

using modStringFct::sprintf;

namespace {
constexpr char kObject[] = "frmDcBuilder";
const QString kSourceScan = QStringLiteral("sourceScan");
const QString kSheets[] = {QStringLiteral("dcEnums"), QStringLiteral("alarmEnums")};
}  // namespace

void frmDcBuilder::cmdScanHeader_Click() {
    CommandLock lock(*this);
    addMessage(builderLog::openingLine(QStringLiteral("SCAN HEADER FILES ")));
    trap(kObject, "cmdScanHeader_Click", [&] {
        QString reason;
        const bool scanned = inOneWrite("cmdScanHeader_Click", reason, [&] {
            const QString db = m_tempDc;
            return modScanHeaderFiles::g_scanHeaderFiles(*this, db, kSourceScan) &&
                   modScanHeaderFiles::g_buildEnumTable(*this, db, QStringLiteral("dcEnums"), kSourceScan) &&
                   modScanHeaderFiles::g_buildEnumTable(*this, db, QStringLiteral("alarmEnums"), kSourceScan) &&
                   buildAlarmListIndexes(db) && setSwInfos(db) && setDcVersion(db);
        });
        if (!scanned) {
            // A scan that reports its own failure has logged it; a run-time error is named here.
            if (!reason.isEmpty()) {
                addMessage(QStringLiteral("   Header files not scanned -> DC unchanged, no new DC-Version!"));
                addMessage(QStringLiteral("      ") + reason);
            }
            return;
        }
        m_dcModified = true;
        closeTempDc();
        createTempDc();
    });
    addMessage(builderLog::closingLine());
}

bool frmDcBuilder::inOneWrite(const char* procedure, QString& reason, const std::function<bool()>& steps) {
    ErrPtnr::FailureWatch watch;
    // The steps mark the copy changed as they write; rolled back, it is as it was.
    const bool modified = m_dcModified;
    bool done = false;
    trap(kObject, procedure, [&] {
        modDataBase::WriteTransaction write(m_tempDc);
        if (!steps() || watch.failed()) return;
        write.release();
        done = true;
    });
    reason = watch.reason();
    done = done && !watch.failed();
    if (!done) m_dcModified = modified;
    return done;
}

void frmDcBuilder::cmdScanSignalList_Click() {
    const QString file =
        Dialogs::getOpenFileName(QStringLiteral("Choose Signal-List"), QString(), QStringLiteral("*.xls* (*.xls*)"));
    if (file.isEmpty()) return;  // cancelled: nothing logged, nothing changed
    CommandLock lock(*this);
    addMessage(builderLog::openingLine(QStringLiteral("SCAN SIGNAL LIST ")));
    trap(kObject, "cmdScanSignalList_Click", [&] {
        addMessage(sprintf("Scan Signal-List {*}", file));
        QString refusal;
        if (!signalListImported(file, refusal)) {
            addMessage(QStringLiteral("   Signal-List not imported -> DC unchanged, no new DC-Version!"));
            // The failure window shows the reason too, but the log is what is kept.
            if (!refusal.isEmpty()) addMessage(QStringLiteral("      ") + refusal);
            return;
        }
        m_dcModified = true;
        closeTempDc();
        createTempDc();
    });
    addMessage(builderLog::closingLine());
}

bool frmDcBuilder::signalListImported(const QString& file, QString& refusal) {
    modExcel::initiateExcel(*this);
    addMessage(sprintf("   Open Excel {*}", file));
    bool ok = modExcel::openExcelForm(file, true, QStringList(std::begin(kSheets), std::end(kSheets)), &refusal);
    // Both sheets are checked before either table is touched.
    for (const QString& sheet : kSheets) {
        if (!ok) break;
        const QString problem = signalSheetProblem(m_tempDc, sheet);
        if (problem.isEmpty()) continue;
        addMessage(sprintf("   Scan Sheet {*}", sheet));
        addMessage(problem);
        ok = false;
    }
    // Both sheets and the alarm links go in as one write: a step that fails leaves every table as it was.
    ok = ok && inOneWrite("signalListImported", refusal, [&] {
        for (const QString& sheet : kSheets)
            if (!readExcelSheet(m_tempDc, sheet)) return false;
        return buildAlarmListIndexes(m_tempDc);
    });
    modExcel::closeExcelForm();
    modExcel::terminateExcel();
    return ok;
}
