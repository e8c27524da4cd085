// End to end: the update run's cylinder stage on the M-Bus when the converter is unplugged
// at its edges: just after module 0 has reported cylinder 1 loaded and cleared its command
// (away 10 s, or 30 s, longer than the stage waits for it), and as the stage starts (3 s).
// A cylinder proven before the loss stays proven, the stage waits for the converter before
// each command, a cylinder it never commanded is named as not served, and a box raised while
// the converter is away names the loss. Each run is followed by one that ends well.
#include "atstep.h"
#include "converterswitch.h"
#include "updaterunfixture.h"

#include "mainwindow/vbcontrols.h"

#include <QLabel>
#include <QTimer>
#include <functional>
#include <thread>

using namespace e2e;

namespace {
const QString kNotServed = QStringLiteral("section not served: CAN bus lost before its download!");
constexpr int kSymModuleState = 100;  // the site's GLB_CAN_MODULE_STATE_RO, the first logged off
const QString kStageStarts = QStringLiteral("M-Bus download: starting download to cylinders.");

// Unplugs the converter once, from the test's own thread, as soon as `now()` holds, and plugs
// it in again `ms` later from a thread of its own (ms < 0: the test plugs it in itself).
class UnplugWhen {
public:
    UnplugWhen(sim::ConverterDevice::Interface& iface, int ms, std::function<bool()> now) {
        m_poll.setInterval(1);
        QObject::connect(&m_poll, &QTimer::timeout, [this, &iface, ms, now = std::move(now)] {
            if (!now()) return;
            m_poll.stop();
            iface.setPresent(false);
            done = true;
            if (ms < 0) return;
            m_thread = std::thread([&iface, ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                iface.setPresent(true);
            });
        });
        m_poll.start();
    }
    ~UnplugWhen() {
        if (m_thread.joinable()) m_thread.join();
    }
    bool done = false;

private:
    QTimer m_poll;
    std::thread m_thread;
};

class CylinderEdgeE2E : public UpdateRunE2E {
protected:
    bool logHas(int m, const QString& what) const { return logLines().contains(QStringLiteral("      PXM %1: ").arg(m) + what); }
    bool shownUpdated(int m) const {
        return updateLog().contains(QStringLiteral("   PXM-#%1 is updated").arg(m, 2, 10, QLatin1Char('0')));
    }
    // No cylinder's command was refused or failed for the converter's absence, and no box
    // asked the engineer about it.
    void expectNoCommandLostToTheConverter(const std::string& text) {
        EXPECT_FALSE(answers->texts().join('\n').contains(QStringLiteral("could not send clear command")))
            << answers->texts().join('\n').toStdString();
        EXPECT_FALSE(logLines().contains(QStringLiteral("      initialization of auto-download failed!"))) << text;
    }
    // Cylinder `m` was proven by module 0's clear: new flash, ok, said updated, no other line.
    void expectProven(int m, const std::string& text) {
        SCOPED_TRACE(m);
        EXPECT_EQ(bootloaders->image(m, 6), newApplication());
        EXPECT_TRUE(logHas(m, QStringLiteral("ok"))) << text;
        EXPECT_TRUE(shownUpdated(m)) << text;
        EXPECT_EQ(vbControls::backColor(w->lblDownloadOk[m]), vbControls::vbGreen) << text;
        for (const char* line : {"section not proven: CAN bus lost during its download!",
                                 "section not proven: spare module restarted or left its application during its download!",
                                 "section written only in part, left in bootloader!", "autodownload of program/data has failed!",
                                 "section not served: CAN bus lost before its download!"})
            EXPECT_FALSE(logHas(m, QString::fromLatin1(line))) << line << "\n" << text;
    }
};
}  // namespace

// Back within the stage's wait: cylinder 1 stays proven, the next cylinders' commands wait for
// the converter, and the run ends with the success line.
TEST_F(CylinderEdgeE2E, ACylinderFinishedBeforeATenSecondLossStaysProvenAndTheOthersWait) {
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    bool ended = false;
    {
        UnplugWhen unplug(iface, 10000, cylinderOneCleared);
        ended = runUpdate();
        EXPECT_TRUE(unplug.done);
    }
    ASSERT_TRUE(ended);
    const QStringList lines = lastReportBlock();
    const std::string text = logLines().join('\n').toStdString() + "\n----\n" + lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kSuccess)) << text;
    EXPECT_FALSE(lines.contains(kFailed)) << text;
    for (int m = 1; m <= 3; ++m) expectProven(m, text);
    expectNoCommandLostToTheConverter(text);
    expectModules(true);
    expectTheConverterNamed();

    expectTheNextRunEndsWithOneOf({kSuccess, kNotNecessary});
}

// Away longer than the stage waits: cylinder 1 stays proven; cylinders 2 and 3, never
// commanded, keep their flash and are named as not served, once each; the next run updates them.
TEST_F(CylinderEdgeE2E, ACylinderFinishedBeforeAThirtySecondLossStaysProvenAndTheOthersAreNotServed) {
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    const QByteArray old = bootloaders->image(2, 6);
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    bool ended = false;
    {
        UnplugWhen unplug(iface, 30000, cylinderOneCleared);
        ended = runUpdate();
        EXPECT_TRUE(unplug.done);
    }
    ASSERT_TRUE(ended);
    const QStringList lines = lastReportBlock();
    const QStringList log = logLines();
    const std::string text = log.join('\n').toStdString() + "\n----\n" + lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kFailed)) << text;
    EXPECT_FALSE(lines.contains(kSuccess)) << text;
    expectProven(1, text);
    for (int m = 2; m <= 3; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(bootloaders->image(m, 6), old);
        EXPECT_TRUE(modules->loadedSections(m).isEmpty());
        EXPECT_EQ(log.count(QStringLiteral("      PXM %1: ").arg(m) + kNotServed), 1) << text;
        EXPECT_FALSE(logHas(m, QStringLiteral("autodownload of program/data has failed!"))) << text;
        EXPECT_FALSE(logHas(m, QStringLiteral("section written only in part, left in bootloader!"))) << text;
        EXPECT_FALSE(shownUpdated(m)) << text;
        EXPECT_EQ(vbControls::backColor(w->lblDownloadOk[m]), vbControls::vbRed) << text;
    }
    expectNoCommandLostToTheConverter(text);
    expectTheConverterNamed();

    expectTheNextRunEndsWithOneOf({kSuccess});
}

// Unplugged for 3 s as the cylinder stage starts: the first command waits for the converter
// and module 0, and every cylinder is loaded.
TEST_F(CylinderEdgeE2E, AThreeSecondLossAsTheStageStartsIsWaitedFor) {
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    bool ended = false;
    {
        UnplugWhen unplug(iface, 3000, [this] { return w && logLines().contains(kStageStarts); });
        ended = runUpdate();
        EXPECT_TRUE(unplug.done);
    }
    ASSERT_TRUE(ended);
    const QStringList lines = lastReportBlock();
    const std::string text = logLines().join('\n').toStdString() + "\n----\n" + lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kSuccess)) << text;
    for (int m = 1; m <= 3; ++m) expectProven(m, text);
    expectNoCommandLostToTheConverter(text);
    expectModules(true);
    expectTheConverterNamed();

    expectTheNextRunEndsWithOneOf({kSuccess, kNotNecessary});
}

// Unplugged after cylinder 1's clear and plugged in again only once the program has ended:
// the exit logs off module 0 while the converter is away, and each box raised keeps its own
// text and names the loss on a line of its own below it.
TEST_F(CylinderEdgeE2E, ABoxRaisedWhileTheConverterIsAwayNamesTheLoss) {
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    sim::ConverterDevice::Interface& iface = converter.interface(busUrl());
    bool ended = false;
    {
        UnplugWhen unplug(iface, -1, cylinderOneCleared);
        ended = runUpdate();
        EXPECT_TRUE(unplug.done);
    }
    iface.setPresent(true);
    ASSERT_TRUE(ended);
    const QString loss =
        QStringLiteral("CAN: lost the connection to interface \"%1\" of plugin \"virtualcan\": converter unplugged (No such device or address)")
            .arg(busUrl());
    const QStringList boxes = answers->texts();
    const std::string text = boxes.join("\n====\n").toStdString();
    const QString logoff = QStringLiteral("Logoff AutoDownload: Deactivation of KELB-Variable %1 failed.").arg(kSymModuleState);
    EXPECT_EQ(boxes.count(logoff + QStringLiteral("\r\n") + loss), 1) << text;
    // Every box of the run was raised while the converter was away: each names it.
    for (const QString& box : boxes) EXPECT_TRUE(box.contains(QStringLiteral("converter unplugged"))) << text;

    expectTheNextRunEndsWithOneOf({kSuccess});
}
