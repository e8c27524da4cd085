#pragma once
// The program in its own process on a virtual display with a window manager (openbox), as
// the engineer's desktop runs it: the fixtures that start it and work its windows.
#include "updaterunfixture.h"
#include "virtualdisplay.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace e2e {

// The main window's client area below its menu bar is 572 pixels high (8580 twips).
inline constexpr int kClientHeight = 572;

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
    // The window asked for by its title each time it is used.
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

}  // namespace e2e
