// The program in its own process on a virtual display with a window manager (openbox), as
// the engineer's desktop runs it: the title bar's close button during a download and during
// an update run, and the repair's module list worked with the mouse.
#include "updaterunfixture.h"
#include "virtualdisplay.h"
#include "xclient.h"

#include "config/loadfiles.h"
#include "lib/pxmbootloaders.h"
#include "lib/pxmmodules.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <memory>

using namespace e2e;
using sim::PxmModule;

namespace {
// The main window's client area below its menu bar is 572 pixels high (8580 twips).
constexpr int kClientHeight = 572;

QByteArray siteApplication(const char* kind, int section) {
    for (const simconfig::LoadFile& f : simconfig::loadFiles(kind))
        if (f.section == section) return simconfig::image(f);
    return QByteArray();
}
}  // namespace

class WindowManagerTest : public SiteTest {
protected:
    // The display, its window manager and the program on the site's folder.
    void startProgram(const QStringList& args) {
        ASSERT_TRUE(display.start()) << "no virtual display (Xvfb)";
        ASSERT_TRUE(display.startWindowManager()) << "no window manager (openbox)";
        ASSERT_TRUE(display.startProgram(loader, runtime.path(), args));
    }
    bool running() const { return loader.state() != QProcess::NotRunning; }
    QString shown(const QString& title, int ms) { return display.shownWindow(title, loader, ms); }
    // The main window, once the start-up's about box has closed itself. The box comes at
    // the end of the start-up, after the main window: it is waited for before it is waited
    // away, else keys meant for the main window go to the box.
    QString mainWindow(const QString& title) {
        const QString main = shown(title, 20000);
        if (main.isEmpty()) return main;
        shown(QStringLiteral("^About "), 20000);
        waitFor([&] { return display.window(QStringLiteral("^About ")).isEmpty(); }, 10000);
        return main;
    }
    // A point of the main window's client area given in twips.
    bool clickMain(const QString& main, int xTwips, int yTwips) {
        const int menu = display.height(main) - kClientHeight;
        return menu >= 0 && display.click(main, xTwips / 15, menu + yTwips / 15);
    }
    void TearDown() override {
        if (running()) {
            loader.kill();
            loader.waitForFinished(3000);
        }
        SiteTest::TearDown();
    }

    VirtualDisplay display;
    QTemporaryDir runtime;
    QProcess loader;
};

// The update run in its own process, from a copy of the program in the site's folder, where
// it finds its configuration and writes its report.
class UpdateWindowManagerTest : public WindowManagerTest {
protected:
    // By default a screen that shows the update window beside the main window's controls.
    void startUpdate(const QString& screen = QStringLiteral("1600x1000x24")) {
        ASSERT_TRUE(display.start(screen)) << "no virtual display (Xvfb)";
        ASSERT_TRUE(display.startWindowManager()) << "no window manager (openbox)";
        const QString copy = filePath(QStringLiteral("pxmloader"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KELB_PXMLOADER), copy));
        ASSERT_TRUE(display.startProgram(loader, runtime.path(), {}, copy));
        ASSERT_FALSE(shown(QStringLiteral("^KELB-3817 Update Tool"), 20000).isEmpty()) << loader.readAll().toStdString();
    }
    // The window is made anew when its close item goes: asked for by its title each time.
    QString main() const { return display.window(QStringLiteral("^KELB-3817 Update Tool")); }
    // The update window's OK and exit buttons, 72 x 28 pixels at (432, 268) and (512, 268) of
    // its 600 x 572 pixels at the main window's bottom right; a hidden one takes no click.
    bool clickUpdateWindow(bool ok) {
        const QString w = main();
        const int left = display.width(w) - 600, top = display.height(w) - 572;
        return left >= 0 && top >= 0 && display.click(w, left + (ok ? 432 : 512) + 36, top + 268 + 14);
    }
    QStringList report() const {
        QFile f(filePath(QStringLiteral("KELB-3817 Update Tool Report.txt")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    }
    int blocks() const { return int(report().filter(QStringLiteral("KELB-3817 Update Tool terminated")).size()); }
};

// The close button during the update's download (step 7): the request is ignored and
// writes nothing; the run goes on, every module takes the load file's application, and the
// run's real end writes its one block, with the success line. Finish is clicked again and
// again, faster than the run's tick, as an impatient engineer does.
TEST_F(UpdateWindowManagerTest, AClosingDuringTheUpdatesDownloadIsIgnoredAndTheRunEndsUpdated) {
    startSite("mbus", 3, {"--bitrate", "10000"});
    const QByteArray image = newApplication();
    ASSERT_NO_FATAL_FAILURE(startUpdate());
    // Start, then Update: OK until the download has stopped the spare.
    ASSERT_TRUE(waitFor([&] {
        clickUpdateWindow(true);
        return modules->mode(0) == PxmModule::Mode::Bootloader || !running();
    }, 90000)) << loader.readAll().toStdString();
    ASSERT_TRUE(running()) << loader.readAll().toStdString();
    ASSERT_TRUE(waitFor([&] { return display.allowedActions(main()).contains("_NET_WM_ACTION_CLOSE"); }, 5000))
        << display.allowedActions(main()).toStdString();
    ASSERT_TRUE(requestClose(display.displayName(), main()));
    waitFor([] { return false; }, 1000);
    EXPECT_TRUE(running());
    EXPECT_EQ(blocks(), 0) << report().join('\n').toStdString();
    // The rest of the run at full speed.
    simulator.setBitRate(0);
    const auto updated = [&] {
        for (int m = 0; m <= 3; ++m)
            if (bootloaders->image(m, 6) != image || modules->mode(m) != PxmModule::Mode::Application) return false;
        return true;
    };
    ASSERT_TRUE(waitFor(updated, 120000)) << loader.readAll().toStdString();
    EXPECT_FALSE(main().isEmpty());
    // Finish, once the run has come to its end.
    const bool ended = waitFor([&] {
        clickUpdateWindow(false);
        return !running();
    }, 90000);
    ASSERT_TRUE(ended) << "the run did not end: " << loader.readAll().toStdString();
    const QStringList lines = report();
    EXPECT_EQ(blocks(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kSuccess)) << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains(kCanceled)) << lines.join('\n').toStdString();
    for (int m = 0; m <= 3; ++m) EXPECT_EQ(bootloaders->image(m, 6), image) << m;
}

// On a service laptop's screen the update run's window, 80 pixels narrower than its page,
// opens with its frame inside the screen, though the update window is placed beside the
// main window's controls before the window manager has framed the window.
TEST_F(UpdateWindowManagerTest, OnALaptopScreenTheUpdateWindowOpensWithItsFrameInsideTheScreen) {
    startSite("mbus", 3);
    ASSERT_NO_FATAL_FAILURE(startUpdate(QStringLiteral("1280x800x24")));
    QRect frame;
    ASSERT_TRUE(waitFor([&] {
        frame = display.frameGeometry(main());
        return frame.isValid() && display.width(main()) < 1360;
    }, 10000)) << "not framed, or not fitted to the screen";
    waitFor([] { return false; }, 1000);
    frame = display.frameGeometry(main());
    display.grab(QDir(qEnvironmentVariable("KELB_GRAB_DIR", runtime.path())).filePath(QStringLiteral("update_1280x800.png")));
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                                          << frame.height();
}

// A close that is accepted (no command runs: the run waits at its start) ends the program
// and writes the run's one block, which says that the software is not updated.
TEST_F(UpdateWindowManagerTest, AnAcceptedClosingWritesTheRunsBlock) {
    startSite("mbus", 3);
    const QList<QByteArray> before = [&] {
        QList<QByteArray> out;
        for (int m = 0; m <= 3; ++m) out << bootloaders->image(m, 6);
        return out;
    }();
    ASSERT_NO_FATAL_FAILURE(startUpdate());
    waitFor([] { return false; }, 2000);
    ASSERT_TRUE(running()) << loader.readAll().toStdString();
    bool ended = false;
    for (int asked = 0; asked < 10 && !ended; ++asked) {
        requestClose(display.displayName(), main());
        ended = waitFor([&] { return !running(); }, 2000);
    }
    ASSERT_TRUE(ended) << "the process still runs after the close";
    const QStringList lines = report();
    EXPECT_EQ(blocks(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kCanceled)) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Software is not updated!"))) << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains(kSuccess));
    for (int m = 0; m <= 3; ++m) {
        EXPECT_EQ(bootloaders->image(m, 6), before.value(m)) << m;
        EXPECT_EQ(modules->mode(m), PxmModule::Mode::Application) << m;
    }
}

// The close button during a BZM download, which the window manager offers whatever the
// window asks: the request is ignored, the download ends, the module runs its new program
// and the window is still there; once the command has ended, the close ends the program.
TEST_F(WindowManagerTest, AClosingDuringADownloadIsIgnoredAndTheDownloadEnds) {
    // A slow bus, so that the download is still on its way when the request comes.
    startSite("bzm", 0, {"--bitrate", "10000"});
    const QByteArray image = siteApplication("BZM", 2);
    ASSERT_FALSE(image.isEmpty());
    ASSERT_NE(bootloaders->image(0, 2), image);
    // The engineer ticks module 0 once its row shows it: the program asks its hardware
    // version (object 0x1009) when the module's heartbeat first comes in.
    const auto rowShown = std::make_shared<std::atomic<bool>>(false);
    const int listener = simulator.addFrameListener([rowShown](const sim::Frame& f) {
        if ((f.id & 0x780) == 0x600 && f.data.size() >= 3 && quint8(f.data[1]) == 0x09 && quint8(f.data[2]) == 0x10)
            *rowShown = true;
    });
    startProgram({"/BZM", "/develop", "/db=" + dir.path()});
    // The window is made anew when its close item goes: asked for by its title each time.
    const auto main = [&] { return display.window(QStringLiteral("for BZM$")); };
    ASSERT_FALSE(mainWindow(QStringLiteral("for BZM$")).isEmpty()) << loader.readAll().toStdString();
    const bool shownInTime = waitFor([&] { return rowShown->load(); }, 20000);
    simulator.removeFrameListener(listener);
    ASSERT_TRUE(shownInTime) << "module 0 never shown";
    waitFor([] { return false; }, 1000);

    // Module 0's "To program" box, the Application row, then Download.
    ASSERT_TRUE(clickMain(main(), 120 + 1680 + 30 + 90, 60 + 1200 + 127));
    ASSERT_TRUE(clickMain(main(), 120 + 120, 2280 + 150));
    ASSERT_TRUE(clickMain(main(), 9960 + 660, 120 + 187));
    ASSERT_TRUE(waitFor([&] { return modules->mode(0) == PxmModule::Mode::Bootloader || !running(); }, 15000))
        << loader.readAll().toStdString();
    // Some window managers keep the close button whatever the window asks (openbox does).
    ASSERT_TRUE(waitFor([&] { return display.allowedActions(main()).contains("_NET_WM_ACTION_CLOSE"); }, 5000))
        << display.allowedActions(main()).toStdString();
    ASSERT_TRUE(requestClose(display.displayName(), main()));
    // The rest of the download at full speed.
    QTimer::singleShot(1000, [&] { simulator.setBitRate(0); });
    // The question at the end of the download: restart the application, Yes.
    const QString question = shown(QStringLiteral("QUESTION"), 120000);
    ASSERT_FALSE(question.isEmpty()) << "the download did not come to its end: " << loader.readAll().toStdString();
    display.grab(QDir(qEnvironmentVariable("KELB_GRAB_DIR", runtime.path())).filePath(QStringLiteral("close_ignored.png")));
    EXPECT_TRUE(running());
    EXPECT_FALSE(main().isEmpty());
    ASSERT_TRUE(display.keys(question, {"alt+y"}));
    EXPECT_TRUE(waitFor([&] { return display.window(QStringLiteral("QUESTION")).isEmpty(); }, 10000));
    EXPECT_TRUE(waitFor([&] { return modules->mode(0) == PxmModule::Mode::Application; }, 15000));
    EXPECT_EQ(bootloaders->image(0, 2), image);
    EXPECT_TRUE(running());

    // Once the command has ended (its last checks may still run), the close button ends
    // the program as Exit does: asked again until then.
    bool ended = false;
    for (int asked = 0; asked < 20 && !ended; ++asked) {
        requestClose(display.displayName(), main());
        ended = waitFor([&] { return !running(); }, 2000);
    }
    EXPECT_TRUE(ended) << "the process still runs after the close";
}

// The repair's module list worked with the mouse under the window manager: a module picked
// in the open list is read, which starts its bootloader (a QTM's without the engine
// question); the next pick reads the next one.
TEST_F(WindowManagerTest, AModulePickedWithTheMouseInTheRepairListIsRead) {
    startSite("qtm", 2);
    // The site in a folder of its own: the repair's templates lie beside it.
    QTemporaryDir root;
    QString siteDir;
    ASSERT_NO_FATAL_FAILURE(writeSiteBesideTemplates(root.path(), siteDir));
    startProgram({"/QTM", "/develop", "/db=" + siteDir});
    const QString main = mainWindow(QStringLiteral("for QTM$"));
    ASSERT_FALSE(main.isEmpty()) << loader.readAll().toStdString();
    // The last item of the Tools menu is the repair.
    ASSERT_TRUE(display.keys(main, {"alt+t", "Up", "Return"}));
    const QString repair = shown(QStringLiteral("^Repair HW InfoBlock$"), 10000);
    ASSERT_FALSE(repair.isEmpty()) << loader.readAll().toStdString();
    const QString shots = qEnvironmentVariable("KELB_GRAB_DIR", runtime.path());
    // The list at (260, 22) of the window; open, it lays its entries 22 pixels apart with
    // the entry shown over the closed list. The entry is clicked once the open list is shown,
    // however long a busy machine takes to show it.
    const auto pick = [&](int shownRow, int row) {
        const int closed = display.shownProgramWindows();
        if (!display.click(repair, 260, 22)) return false;
        if (!waitFor([&] { return display.shownProgramWindows() > closed; }, 10000)) return false;
        waitFor([] { return false; }, 300);
        return display.click(repair, 150, 24 + 22 * (row - shownRow));
    };
    ASSERT_TRUE(pick(0, 3));  // entries "---", "0", "1", "2"
    EXPECT_TRUE(waitFor([&] { return modules->mode(2) == PxmModule::Mode::Bootloader; }, 10000)) << "module 2 was not read";
    waitFor([] { return false; }, 1000);
    display.grab(QDir(shots).filePath(QStringLiteral("repair_picked.png")));

    ASSERT_TRUE(pick(3, 2));
    EXPECT_TRUE(waitFor([&] { return modules->mode(1) == PxmModule::Mode::Bootloader; }, 10000)) << "module 1 was not read";
    waitFor([] { return false; }, 1000);
    display.grab(QDir(shots).filePath(QStringLiteral("repair_picked_again.png")));
    EXPECT_EQ(modules->mode(0), PxmModule::Mode::Application);
}
