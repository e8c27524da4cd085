// The tick of the update run, its buttons, the log and the user texts.
#include "updater/updaterun.h"
#include "updater/updatewindow.h"
#include "mainwindow/updaterlink.h"
#include "mainwindow/vbcontrols.h"

#include <QGroupBox>

#include "dao/dao.h"
#include "can/canmaster.h"
#include "services/errtrap.h"
#include "services/modglobal.h"
#include "services/modstringfct.h"
#include "updater/updatetime.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

// The window is held by reference, so it must outlive the run. From here on, every timCyclic
// timeout drives one tick, and the OK and Exit buttons drive the two answers.
UpdateRun::UpdateRun(UpdateWindow& window, QObject* parent) : QObject(parent), m_w(window) {
    connect(&m_w.timCyclic, &KTimer::timeout, this, &UpdateRun::tick);
    connect(m_w.cmdOk, &QPushButton::clicked, this, &UpdateRun::cmdOk_Click);
    connect(m_w.cmdExitUpdater, &QPushButton::clicked, this, &UpdateRun::cmdExitUpdater_Click);
}

// The main window is shown and block transfer is allowed on every call. Without CAN the call
// returns before m_started is set, so a later call can still start the run. Once the run is
// started, a further call leaves the step as it is instead of resetting it to 0.
void UpdateRun::showUpdater() {
    trap("frmMain", "showUpdater", [&] {
        updateModulesLink::get().showMainWindow();
        canMasterLink::get().set_g_blockTransferEnable(true);
        if (canMasterLink::get().g_noCAN()) {
            addMessageUpdater(QStringLiteral("no CAN initialising ..."), -1);
            return;
        }
        if (m_started) return;
        m_w.saveStepNames();
        m_step = 0;
        m_started = true;
        m_w.timCyclic.setEnabled(true);
    });
}

void UpdateRun::tick() {
    // A tick that arrives while a long command of an earlier tick hands control to the
    // event loop is dropped: the earlier tick's step is still running.
    if (m_inTick) return;
    // m_inTick is cleared after the trap returns, so the next tick is accepted again.
    m_inTick = true;
    trap("frmMain", "timCyclic_Timer", [&] { tickBody(); });
    m_inTick = false;
}

void UpdateRun::tickBody() {
    // A cancel at step 7 goes to step 8 and marks the run canceled, and one at step 9 skips to 11.
    // At any other step the program closes at once.
    if (m_cancelRequest) {
        if (m_step == 7) {
            goTo(8);
            m_updateCanceled = true;
            m_cancelRequest = false;
        } else if (m_step == 9) {
            goTo(11);
            m_cancelRequest = false;
        } else {
            programCloses();
            updateModulesLink::get().exitProgram();
            return;
        }
    }
    // A step outside 0 to 11 has no table entry; the report is written and the program exits.
    if (m_step < 0 || m_step > 11) {
        writeReport();
        updateModulesLink::get().exitProgram();
        return;
    }
    if (m_step != m_lastStep) changeStep();

    // changeStep sets the counter to -2, so three ticks pass without work (-2, -1, 0) and the
    // step's work begins when the counter is 1. An OK click sets it to 0, which skips one tick.
    if (m_tickCounter <= 0) {
        ++m_tickCounter;
        return;
    }
    trap("frmMain", "timCyclic_Timer", [&] {
        // The bar creeps within the step's eleventh. For example, at step 3 and counter 10 the
        // creep is 3.5/11, about 0.318, below the mark of 4/11. The creep stops once the bar
        // reaches the mark, at counter 20.
        const double mark = (m_step + 1) / 11.0;
        const double creep = (m_step + m_tickCounter / 20.0) / 11.0;
        if (m_w.progress() < mark && creep <= 1.0) m_w.updateProgressUpdater(creep, false);
    });
    if (const Step* s = findStep(m_step)) {
        const int before = m_step;
        // The entry runs only on the step's first work tick. If it changed the step, the old
        // step's work is skipped and the new step begins on the next tick.
        if (m_stepEntry && s->entry) (this->*s->entry)();
        if (m_step == before && s->work) (this->*s->work)();
    }
    m_stepEntry = false;
    // runEnded reaches the main window only once, although step 11 ticks on.
    if (m_step == 11) {
        m_w.cmdExitUpdater->setEnabled(true);
        if (!m_endReported) updateModulesLink::get().runEnded();
        m_endReported = true;
    }
    // The cap of 100 ticks means timeOut can only fire for waits below 50 seconds.
    if (m_tickCounter < 100) ++m_tickCounter;
}

void UpdateRun::changeStep() {
    if (m_step == 1) {
        m_reportLines[0] = QStringLiteral("------------------- KELB-3817 Update Tool started  ") + updateTime::nowText() +
                           QStringLiteral(" -------------------");
        updateModulesLink::get().runStarted();
    }
    m_stepEntry = true;
    m_tickCounter = -2;
    m_valuesAsked = false;
    // The converter's time is counted per step.
    m_spentTicks = m_sinceReturn = 0;
    m_returnedInStep = false;
    m_w.frmProgressPxm->hide();
    m_lastStep = m_step;
    if (const Step* s = findStep(m_step); s && m_step >= 1) {
        addMessageUpdater(modStringFct::sprintf(QStringLiteral("Step {*}: "), m_step) + QString::fromLatin1(s->logName), -1);
        m_w.setText(m_step, QString(), UpdateWindow::yellow);
    }
    // After a failure the failure's user text stays; otherwise the step's message number is 10
    // times the step.
    if (!m_updateFailed) {
        bool ok = false;
        setUserInfo(QString::number(10 * m_step), 0, ok, false);
    }
    m_w.updateProgressUpdater(m_step / 11.0, false);
}

void UpdateRun::downloadFinished() {
    // The check runs only once step 11 has shown the outcome, so it is skipped during the run's
    // own download.
    if (!m_finished) return;
    trap("frmMain", "downloadFinished", [&] {
        UpdateModulesLink& link = updateModulesLink::get();
        std::vector<int> failed;
        // The modules checked are 0 through the cylinder count read at step 2, bounded by
        // moduleCount.
        for (int i = 0; i <= m_cylinders && i < moduleProtocol::moduleCount; ++i)
            if (!link.downloadOk(i) || !link.applicationRunning(i)) failed.push_back(i);
        if (!failed.empty()) {
            addMessageUpdater(modStringFct::sprintf(QStringLiteral("  Update failed: after a later download these PXM's "
                                                                   "failed or do not run their application: {*}!"),
                                                    moduleList(failed)),
                              -1);
            m_updateFailed = true;
            m_w.setText(11, QString(), UpdateWindow::red);
        }
        // The download's per-module texts hid it.
        m_w.cmdExitUpdater->show();
        m_w.cmdExitUpdater->setEnabled(true);
    });
}

// ---- Buttons ----

void UpdateRun::cmdOk_Click() {
    trap("frmMain", "cmdOk_Click", [&] {
        m_tickCounter = 0;
        m_w.timCyclic.setEnabled(true);
        bool ok = false;
        setUserInfo(QString(), 0, ok, false);
        m_w.cmdExitUpdater->setEnabled(false);
    });
}

void UpdateRun::cmdExitUpdater_Click() {
    trap("frmMain", "cmdExitUpdater_Click", [&] {
        m_w.timCyclic.setEnabled(true);
        m_cancelRequest = true;
    });
}

// ---- Log and user texts ----

void UpdateRun::addMessageUpdater(const QString& text, int reportLine) {
    trap("frmMain", "addMessageUpdater", [&] {
        if (text.isEmpty()) return;
        QString rest = text;
        while (!rest.isEmpty()) {
            const qsizetype cr = rest.indexOf(QLatin1Char('\r'));
            const QString piece = cr < 0 ? rest : rest.left(cr);
            rest = cr < 0 ? QString() : rest.mid(cr + 1);
            m_w.lstMessageUpdater->addItem(piece);
            // Pieces with the same report line overwrite each other, so the last piece stays.
            if (reportLine >= 0 && reportLine < int(m_reportLines.size())) m_reportLines[reportLine] = piece;
            if (reportLine == UpdaterLink::reportToo) m_reportToo << piece;
        }
        m_w.lstMessageUpdater->setCurrentRow(m_w.lstMessageUpdater->count() - 1);
        m_w.lstMessageUpdater->scrollToItem(m_w.lstMessageUpdater->currentItem());
        m_w.repaint();
    });
}

bool UpdateRun::setUserInfo(const QString& text, int delay, bool& okButton, bool exitButton) {
    bool shown = false;
    trap("frmMain", "setUserInfo", [&] {
        // A delayed text waits until the step's tick counter reaches the delay; until then nothing
        // changes and false is returned.
        if (delay >= 1 && delay > m_tickCounter) return;
        // Only a whole number is a message number: a ready text may begin with digits.
        static const QRegularExpression number(QStringLiteral("^\\s*\\d+\\s*$"));
        // For example, " 42 " is message 42, while "0" and "3 modules" are shown as they stand.
        const bool isNumber = number.match(text).hasMatch() && text.trimmed().toLongLong() > 0;
        QString shownText = text;
        if (isNumber) {
            dao::Recordset* rs = modGlobal::g_rsMessages.get();
            if (rs) rs->FindFirst(QStringLiteral("MessageID=?"), {text.trimmed().toLongLong()});
            if (!rs || rs->NoMatch()) {
                shownText = QStringLiteral("User Information text not found in database: ") + text;
            } else {
                shownText = rs->Value(QStringLiteral("MessageText")).toString();
                // The database row decides the OK button, overriding the caller's value, and the
                // caller sees the result through okButton.
                okButton = rs->Value(QStringLiteral("okButton")).toInt() != 0;
            }
        }
        m_w.txtUserInfo->setPlainText(shownText);
        m_w.cmdOk->setVisible(okButton);
        m_w.cmdExitUpdater->setVisible(exitButton || okButton);
        if (okButton) m_w.cmdOk->raise();
        // The timer stops while a button awaits an answer. cmdOk_Click and cmdExitUpdater_Click
        // start it again.
        m_w.timCyclic.setEnabled(!(okButton || exitButton));
        // The Exit button is enabled exactly when it is visible.
        m_w.cmdExitUpdater->setEnabled(!m_w.cmdExitUpdater->isHidden());
        // The engineer answers a prompt by keys as well: its first button takes the focus,
        // shown as after a Tab, so that Return is seen to press it.
        if (okButton || exitButton) {
            (okButton ? m_w.cmdOk : m_w.cmdExitUpdater)->setFocus(Qt::TabFocusReason);
            m_w.window()->setAttribute(Qt::WA_KeyboardFocusChange);
            m_w.update();
        }
        shown = true;
    });
    return shown;
}

// Whatever the database row decides for the OK button is dropped here.
void UpdateRun::prompt(const QString& text, bool ok, bool exit) { setUserInfo(text, 0, ok, exit); }

namespace {
// Texts of the run that a site's database may lack: its own wording then names the cause.
QString ownWording(int number) {
    // Only messages 44 and 102 have a wording of the run's own. Any other number returns empty,
    // which lets the database wording stand alone.
    switch (number) {
    case 44: return QStringLiteral("The application load file of this build cannot be used: {*} No module was changed.");
    case 102:
        return QStringLiteral("After the update the modules run the application with the CRC {*}, not the CRC {*} of "
                              "this build.");
    default: return QString();
    }
}
}  // namespace

QString UpdateRun::message(int number, const QVariantList& values) const {
    const QString own = ownWording(number);
    // The {*} fields of the chosen wording are filled from values in order.
    return modStringFct::sprintfv(own.isEmpty() ? modGlobal::g_getUserMessage(number) : modGlobal::g_getUserMessage(number, own),
                                  values);
}

QVariantList UpdateRun::eightValues() const {
    // The order of the eight values must match the order of the {*} fields in the messages that
    // take them. Both CRCs are given in hex, each followed by its length.
    return {m_info.hullNumber.text,
            m_info.engineType.text,
            m_info.noOfCyl,
            m_info.buildNo,
            modStringFct::g_toHex(m_info.crcValueAppl),
            m_info.crcLenAppl,
            modStringFct::g_toHex(m_info.crcValueImo),
            m_info.crcLenImo};
}

QString UpdateRun::moduleList(const std::vector<int>& modules) {
    QStringList names;
    // The names are joined with ", "; an empty list gives an empty text.
    for (int m : modules) names << modStringFct::sprintf(QStringLiteral("PXM #{00}"), m);
    return names.join(QStringLiteral(", "));
}
