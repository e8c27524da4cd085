// End to end: the update run's cylinder stage on the simulated M-Bus site (module 0 loading
// three cylinders one command each) when module 0 leaves its application, reports a
// failure or stalls half-way (and then ignores the abort, maybe), and when the engineer
// presses Abort. Each cylinder ends as its flash stands, with the lines that say what happened;
// the main window's log, the update log and the report agree on where each module ended;
// and the next run, the fault gone, updates every module.
#include "updaterunfixture.h"

#include "lib/autodownloadgateway.h"
#include "mainwindow/vbcontrols.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <array>

using namespace e2e;

namespace {
// What a cylinder's flash, mode, lamp and lines show after the run.
enum class Ends {
    updated,         // the new application, running, green, "is updated"
    updatedSpareGone,  // the new application, running; red, as module 0 was not back in its application
    notServed,       // module 0 never served it: its old application runs again, red, the failure line alone
    cutBySpare,      // module 0 left its application during the load: in its bootloader, red, says so
    failureBit,      // module 0 reported its failure: in its bootloader, red
    stalled,         // module 0's load stalled half-way: in its bootloader, red, the stall named before it
    updatedNotStarted,    // the new application, said updated, but not started: module 0's register stays busy
    notServedNotStarted,  // the old application, red, not started: module 0's register stays busy
    untouched,       // the engineer's abort came before it: the old application runs, no line of its own
};
bool newFlash(Ends e) { return e == Ends::updated || e == Ends::updatedSpareGone || e == Ends::updatedNotStarted; }
bool writtenInPart(Ends e) { return e == Ends::cutBySpare || e == Ends::failureBit || e == Ends::stalled; }
bool leftInBootloader(Ends e) {
    return writtenInPart(e) || e == Ends::updatedNotStarted || e == Ends::notServedNotStarted;
}
bool shownUpdated(Ends e) { return e == Ends::updated || e == Ends::updatedNotStarted; }

struct StageFault {
    const char* name;
    QStringList simArgs;
    std::array<Ends, 3> cylinders;  // modules 1 to 3
    // The engineer presses Abort once the update window shows this text; empty: never.
    QString abortAt = QString();
    QString ending = e2e::kFailed;  // the report's line of the first run
};

void PrintTo(const StageFault& f, std::ostream* os) { *os << f.name; }

const QString kNotProvenBus = QStringLiteral("section not proven: CAN bus lost during its download!");
const QString kNotProvenSpare =
    QStringLiteral("section not proven: spare module restarted or left its application during its download!");
const QString kInPart = QStringLiteral("section written only in part, left in bootloader!");
const QString kAutoDownloadFailed = QStringLiteral("autodownload of program/data has failed!");
const QString kStall = QStringLiteral("      Autodownload error: no progress reported by the spare module!");
const QString kAbortNotExecuted = QStringLiteral("      AutoDownload error: abort command not executed!");
const QString kAbortQuestion = QStringLiteral("Do you want to abort the download?");
}  // namespace

class CylinderStageE2E : public UpdateRunE2E, public ::testing::WithParamInterface<StageFault> {
protected:
    bool logHas(int m, const QString& what) const {
        return logLines().contains(QStringLiteral("      PXM %1: ").arg(m) + what);
    }
    // The engineer presses Abort, once, as soon as the update window shows `text`, and
    // answers its question Yes.
    void pressAbortAt(const QString& text) {
        auto* poll = new QTimer(&m_poll);
        QObject::connect(poll, &QTimer::timeout, [this, poll, text] {
            if (!w || !updater::run() || updater::run()->window().txtUserInfo->toPlainText() != text) return;
            poll->stop();
            EXPECT_TRUE(w->cmdAbort->isVisibleTo(w.get()) && w->cmdAbort->isEnabled());
            answers->push(Dialogs::vbYes);
            w->cmdAbort->click();
        });
        poll->start(5);
    }

private:
    QObject m_poll;
};

TEST_P(CylinderStageE2E, EachCylinderEndsAsItsFlashStandsAndTheNextRunUpdatesIt) {
    const StageFault& c = GetParam();
    startSite("mbus", 3, c.simArgs);
    const QByteArray old = bootloaders->image(1, 6), image = newApplication();
    if (!c.abortAt.isEmpty()) pressAbortAt(c.abortAt);
    ASSERT_TRUE(runUpdate());
    const QStringList first = lastReportBlock();
    const QStringList log = logLines();
    const std::string text = log.join('\n').toStdString() + "\n----\n" + first.join('\n').toStdString();
    EXPECT_TRUE(first.contains(c.ending)) << text;
    EXPECT_FALSE(first.contains(kSuccess)) << text;
    EXPECT_EQ(bootloaders->image(0, 6), image);
    QList<int> running{0}, inPart;
    for (int m = 1; m <= 3; ++m) {
        SCOPED_TRACE(m);
        const Ends e = c.cylinders[m - 1];
        EXPECT_EQ(bootloaders->image(m, 6), newFlash(e) ? image : old);
        EXPECT_EQ(modules->mode(m), leftInBootloader(e) ? PxmModule::Mode::Bootloader : PxmModule::Mode::Application);
        if (!leftInBootloader(e)) running << m;
        if (writtenInPart(e)) inPart << m;
        const QLabel* lamp = w->lblDownloadOk[m];
        // One the abort came before keeps the lamp its start gave it; one not started is red.
        if (e != Ends::untouched) EXPECT_EQ(vbControls::backColor(lamp) == vbControls::vbGreen, e == Ends::updated) << text;
        EXPECT_EQ(vbControls::backColor(lamp) == vbControls::vbRed, e != Ends::updated && e != Ends::untouched) << text;
        EXPECT_EQ(first.contains(QStringLiteral("   PXM-#%1 is updated").arg(m, 2, 10, QLatin1Char('0'))), shownUpdated(e))
            << text;
        const QString failed = QStringLiteral("      PXM %1: ").arg(m) + kAutoDownloadFailed;
        EXPECT_EQ(log.count(failed), shownUpdated(e) || e == Ends::untouched ? 0 : 1) << text;
        // A cause is named only where it happened: the stall just before the cylinder's failure.
        EXPECT_FALSE(logHas(m, kNotProvenBus)) << text;
        EXPECT_EQ(logHas(m, kNotProvenSpare), e == Ends::cutBySpare) << text;
        EXPECT_EQ(logHas(m, QStringLiteral("failure in auto-download of program/data!")), e == Ends::failureBit) << text;
        EXPECT_EQ(log.value(log.indexOf(failed) - 1) == kStall, e == Ends::stalled) << text;
    }
    EXPECT_EQ(log.count(kStall), std::count(c.cylinders.begin(), c.cylinders.end(), Ends::stalled)) << text;
    // Module 0 deaf to the abort keeps its register busy: the engineer is told.
    EXPECT_EQ(answers->texts().contains(kAbortNotExecuted), c.simArgs.contains(QStringLiteral("--adl-deaf-to-abort")))
        << answers->texts().join('\n').toStdString();
    EXPECT_EQ(answers->texts().count(kAbortQuestion), c.abortAt.isEmpty() ? 0 : 1) << text;
    EXPECT_EQ(log.contains(QStringLiteral("Abort of the download!")), !c.abortAt.isEmpty()) << text;
    // Only a lost bus gives a cylinder its command again.
    EXPECT_FALSE(log.contains(QStringLiteral("         new attempt"))) << text;
    expectEndsAgree(running, inPart);

    // The engineer has module 0 mended and runs the update again.
    endProgram();
    modules->invoke([](QList<PxmModule*>&, sim::AutoDownloadGateway* g) { g->mend(); });
    ASSERT_TRUE(runUpdate());
    const QStringList second = lastReportBlock();
    EXPECT_TRUE(second.contains(kSuccess)) << logLines().join('\n').toStdString() << "\n----\n"
                                           << second.join('\n').toStdString();
    expectModules(true);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CylinderStageE2E,
    ::testing::Values(
        // Module 0 falls into its bootloader once it has loaded cylinder 1: it never names 2
        // and 3, whose flash stays whole.
        StageFault{"SpareGoneBeforeItNamesTheNext",
                   {"--adl-spare-drops"},
                   {Ends::updatedSpareGone, Ends::notServed, Ends::notServed}},
        // Module 0 falls into its bootloader half-way through cylinder 2.
        StageFault{"SpareGoneAfterItNamedACylinder",
                   {"--adl-spare-drops-in", "0x4"},
                   {Ends::updated, Ends::cutBySpare, Ends::notServed}},
        StageFault{"FailureBit", {"--adl-fail", "0x4"}, {Ends::updated, Ends::failureBit, Ends::updated}},
        // Module 0's load of a cylinder stops half-way: the wait gives up on it, module 0 is
        // told to abort, and the cylinders after it are loaded.
        StageFault{"StallInCylinderOne", {"--adl-stall", "0x2"}, {Ends::stalled, Ends::updated, Ends::updated}},
        StageFault{"StallInCylinderTwo", {"--adl-stall", "0x4"}, {Ends::updated, Ends::stalled, Ends::updated}},
        // Module 0 ignores the abort: its register stays busy with the stalled load, so no
        // later cylinder is served and none is started.
        StageFault{"StallInCylinderOneAbortIgnored",
                   {"--adl-stall", "0x2", "--adl-deaf-to-abort"},
                   {Ends::stalled, Ends::notServedNotStarted, Ends::notServedNotStarted}},
        StageFault{"StallInCylinderTwoAbortIgnored",
                   {"--adl-stall", "0x4", "--adl-deaf-to-abort"},
                   {Ends::updatedNotStarted, Ends::stalled, Ends::notServedNotStarted}},
        // The engineer presses Abort during cylinder 1's load: it is judged before the
        // question, and the abort sent after it leaves that judgement as it was.
        StageFault{"AbortAfterALoadedCylinder",
                   {},
                   {Ends::updated, Ends::untouched, Ends::untouched},
                   QStringLiteral("Updating PXM #01 ...")},
        StageFault{"AbortAfterAStalledCylinder",
                   {"--adl-stall", "0x2"},
                   {Ends::stalled, Ends::untouched, Ends::untouched},
                   QStringLiteral("Updating PXM #01 ...")}),
    [](const auto& info) { return std::string(info.param.name); });
