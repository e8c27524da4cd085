// The program worked by keyboard alone on a virtual display with a window manager, as an
// engineer without a mouse works it: after each key the window system says which window
// is active and which windows are shown, and the screen shows where the focus is.
#include "windowmanagerfixture.h"

#include "lib/pxmmodules.h"

#include <QDir>
#include <QImage>

using namespace e2e;
using sim::PxmModule;

namespace {
QString grabDir(const QTemporaryDir& fallback) { return qEnvironmentVariable("KELB_GRAB_DIR", fallback.path()); }

// Module i's "To program" box in the main window's page, in pixels: 18 x 17 at twips
// (120 + 1680 + 30 + 360 i, 60 + 1200).
QRect programBox(int i) { return QRect((1830 + 360 * i) / 15, 1260 / 15, 18, 17); }
}  // namespace

// The main window keeps the keyboard through its commands (Download with nothing ticked,
// which takes the close item): it stays the active window, the same one, its focus stays
// where it was, and Tab, Shift+Tab and the menus' keys go on working.
TEST_F(WindowManagerTest, TheMainWindowKeepsTheKeyboardThroughItsCommands) {
    startSite("qtm", 2);
    startProgram({"/QTM", "/develop", "/db=" + dir.path()});
    const QString main = mainWindow(QStringLiteral("for QTM$"));
    ASSERT_FALSE(main.isEmpty()) << loader.readAll().toStdString();
    ASSERT_TRUE(waitFor([&] { return display.activeWindow() == main; }, 10000)) << "the main window never became active";
    const int closed = display.shownProgramWindows();
    struct Case {
        QStringList keys;
        int box;    // the "To program" box that shows the focus; -1: not looked at
        int menus;  // windows shown beside the main window (an open menu)
    };
    const Case cases[] = {
        {{"Tab"}, 0, 0},
        {{"Tab"}, 1, 0},
        {{"alt+w"}, 1, 0},  // Download: the command runs and ends at once
        {{"Tab"}, 2, 0},
        {{"shift+Tab"}, 1, 0},
        {{"alt+f"}, -1, 1},  // the File menu opens
        {{"Escape", "Escape"}, 1, 0},
        {{"alt+w"}, 1, 0},  // a second command
        {{"Tab"}, 2, 0},
    };
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.join(' ').toStdString() + " (key " + std::to_string(step) + ")");
        ASSERT_TRUE(display.type(c.keys));
        EXPECT_TRUE(waitFor([&] { return display.shownProgramWindows() == closed + c.menus; }, 10000))
            << display.shownProgramWindows() << " windows shown";
        EXPECT_EQ(display.activeWindow(), main);
        EXPECT_EQ(display.window(QStringLiteral("for QTM$")), main) << "the main window was made anew";
        if (c.box >= 0) {
            const QRect client = display.clientGeometry(main);
            const int menu = client.height() - kClientHeight;
            const QRect box = programBox(c.box).translated(client.x(), client.y() + menu).adjusted(-4, -4, 4, 4);
            QRect mark;
            const bool there = waitFor([&] {
                mark = focusMark(display.screen(), client);
                return box.contains(mark.center());
            }, 10000);
            EXPECT_TRUE(there) << "focus shown at " << mark.x() << "," << mark.y() << " " << mark.width() << "x"
                               << mark.height() << ", not on box " << c.box;
        }
        display.grab(QDir(grabDir(runtime)).filePath(QStringLiteral("keyboard_main_%1.png").arg(step++)));
    }
}
