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

namespace {
// The update window's frame (6240 x 4500 twips) as the screen shows it, found from its
// Start button (at 3840, 3960, 1080 x 420 twips of the frame) that shows the focus.
QRect updateFrame(const QRect& startMark) {
    return QRect(startMark.center() - QPoint((3840 + 540) / 15, (3960 + 210) / 15), QSize(6240 / 15, 4500 / 15));
}
// Pixels of the area drawn in about that colour: by default dark, as text is.
int darkPixels(const QImage& shot, const QRect& area, QRgb like = qRgb(0, 0, 0), int within = 300) {
    int n = 0;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            n += qAbs(qRed(c) - qRed(like)) + qAbs(qGreen(c) - qGreen(like)) + qAbs(qBlue(c) - qBlue(like)) <= within;
        }
    return n;
}
bool buttonSized(const QRect& mark) { return mark.width() >= 50 && mark.width() <= 90 && mark.height() >= 18 && mark.height() <= 32; }
}  // namespace

// The whole update run by keys on a service laptop's screen: the window opens scrolled so
// that the prompt, the logo and both buttons are whole, with the focus on Start; Return
// presses Start and then Update, the window keeps the keyboard through the download, and
// Return on Finish, which has the focus at the end, ends the run updated.
TEST_F(UpdateWindowManagerTest, OnALaptopScreenTheUpdateRunIsWorkedByKeysAlone) {
    startSite("mbus", 3);
    const QByteArray image = newApplication();
    ASSERT_NO_FATAL_FAILURE(startUpdate(QStringLiteral("1280x800x24")));
    const QString window = main();
    QRect client, start;
    QImage shot;
    const bool prompted = waitFor([&] {
        client = display.clientGeometry(window);
        shot = display.screen();
        start = focusMark(shot, client);
        return buttonSized(start);
    }, 20000);
    shot.save(QDir(grabDir(runtime)).filePath(QStringLiteral("update_opened_1280x800.png")));
    ASSERT_TRUE(prompted) << "no button shows the focus: " << start.x() << "," << start.y() << " " << start.width() << "x"
                          << start.height();
    const QRect frame = updateFrame(start);
    EXPECT_TRUE(client.contains(frame)) << "the update window's frame at " << frame.x() << "," << frame.y()
                                        << " is cut by the window " << client.x() << "," << client.y() << " "
                                        << client.width() << "x" << client.height();
    // The logo (its blue), the prompt's text and the captions of Start and Finish are drawn.
    const QPoint f = frame.topLeft();
    EXPECT_GT(darkPixels(shot, QRect(f + QPoint(4800 / 15, 180 / 15), QSize(80, 40)), qRgb(0, 70, 140), 30), 1600);
    EXPECT_GT(darkPixels(shot, QRect(f + QPoint(16, (1620 + 690) / 15), QSize(384, 72))), 50) << "no prompt text";
    EXPECT_GT(darkPixels(shot, QRect(f + QPoint(3840 / 15, 3960 / 15), QSize(72, 28))), 20) << "no Start caption";
    const QRect finish(f + QPoint(5040 / 15, 3960 / 15), QSize(72, 28));
    EXPECT_GT(darkPixels(shot, finish), 20) << "no Finish caption";
    EXPECT_TRUE(client.contains(finish));

    // Return on Start: the prompt goes, and the next one (Update) comes with the focus on
    // its first button, at Start's place with another caption.
    const QImage startButton = shot.copy(start);
    const QPoint answer = start.center();
    ASSERT_TRUE(display.type({"Return"}));
    const bool updatePrompt = waitFor([&] {
        shot = display.screen();
        const QRect mark = focusMark(shot, client);
        return buttonSized(mark) && mark.contains(answer) && shot.copy(mark) != startButton;
    }, 60000);
    shot.save(QDir(grabDir(runtime)).filePath(QStringLiteral("update_prompt_1280x800.png")));
    ASSERT_TRUE(updatePrompt) << "no Update prompt with the focus on its button";
    EXPECT_EQ(display.activeWindow(), window);

    // Return on Update: the download begins and the window stays the active one.
    ASSERT_TRUE(display.type({"Return"}));
    ASSERT_TRUE(waitFor([&] { return modules->mode(0) == PxmModule::Mode::Bootloader || !running(); }, 60000))
        << "Update was not pressed: " << loader.readAll().toStdString();
    EXPECT_EQ(display.activeWindow(), window);

    // At the end Finish has the focus, and Return on it ends the run.
    const bool finishFocused = waitFor([&] {
        shot = display.screen();
        return focusMark(shot, client).contains(finish.center()) || !running();
    }, 180000);
    shot.save(QDir(grabDir(runtime)).filePath(QStringLiteral("update_end_1280x800.png")));
    ASSERT_TRUE(finishFocused) << "Finish never showed the focus";
    ASSERT_TRUE(running());
    EXPECT_EQ(display.activeWindow(), window);
    ASSERT_TRUE(display.type({"Return"}));
    ASSERT_TRUE(waitFor([&] { return !running(); }, 30000)) << "Return on Finish did not end the run";
    EXPECT_TRUE(report().contains(kSuccess)) << report().join('\n').toStdString();
    for (int m = 0; m <= 3; ++m) EXPECT_EQ(bootloaders->image(m, 6), image) << m;
}

// The CANopen Test view by keys: Tab goes from Read through the Result box (a text box,
// which shows its caret and no frame) on to the Heart Beat's time and its button, as from
// the status queue, and Shift+Tab comes back.
TEST_F(WindowManagerTest, TabLeavesTheCanOpenTestViewsResultBox) {
    startSite("qtm", 2);
    startProgram({"/QTM", "/develop", "/debug", "/db=" + dir.path()});
    const QString main = mainWindow(QStringLiteral("for QTM$"));
    ASSERT_FALSE(main.isEmpty()) << loader.readAll().toStdString();
    ASSERT_TRUE(waitFor([&] { return display.activeWindow() == main; }, 10000));
    ASSERT_TRUE(display.type({"alt+v", "c"}));
    const QString view = shown(QStringLiteral("^CANopen Test$"), 10000);
    ASSERT_FALSE(view.isEmpty()) << loader.readAll().toStdString();
    ASSERT_TRUE(waitFor([&] { return display.activeWindow() == view; }, 10000)) << "the view is not the active window";
    const QRect client = display.clientGeometry(view);
    QRect mark;
    int step = 0;
    // Where the focus is shown after the key, once the screen shows it moved.
    const auto press = [&](const char* key) {
        const QRect before = mark;
        if (!display.type({QString::fromLatin1(key)})) return false;
        const bool moved = waitFor([&] { return (mark = focusMark(display.screen(), client)) != before; }, 5000);
        display.grab(QDir(grabDir(runtime)).filePath(QStringLiteral("keyboard_canopen_%1.png").arg(step++)));
        return moved;
    };
    // Tab until the focus has passed the Result box: from Read, the last frame shown above
    // it, to the time box, more than a quarter of the window below.
    QRect read, time;
    for (int tabs = 0; tabs < 20 && time.isNull(); ++tabs) {
        const QRect last = mark.isNull() ? read : mark;
        press("Tab");
        if (mark.isNull()) read = last;
        else if (!read.isNull() && mark.top() > read.bottom() + client.height() / 4) time = mark;
        else read = QRect();
    }
    ASSERT_FALSE(time.isNull()) << "Tab never passed the Result box";
    EXPECT_EQ(display.activeWindow(), view);
    struct Case {
        const char* key;
        const char* to;
        std::function<bool(const QRect&)> shows;
    };
    const Case cases[] = {
        {"Tab", "Set Heart Beat", [&](const QRect& m) { return m.left() > time.right() && m.top() < time.bottom(); }},
        {"shift+Tab", "the time", [&](const QRect& m) { return m == time; }},
        {"shift+Tab", "the Result box (no frame)", [&](const QRect& m) { return m.isNull(); }},
        {"shift+Tab", "Read", [&](const QRect& m) { return m == read; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " to " + c.to);
        EXPECT_TRUE(press(c.key)) << "the focus did not move";
        EXPECT_TRUE(c.shows(mark)) << mark.x() << "," << mark.y() << " " << mark.width() << "x" << mark.height();
        EXPECT_EQ(display.activeWindow(), view);
    }
}

// Return presses the focused button in the plain windows as in the message boxes: the
// directory picker's OK and the overview's Exit, reached by Tab, close their window and
// give the keyboard back to the main window.
TEST_F(WindowManagerTest, ReturnPressesTheFocusedButtonOfAPlainWindow) {
    startSite("qtm", 2);
    startProgram({"/QTM", "/develop", "/db=" + dir.path()});
    const QString main = mainWindow(QStringLiteral("for QTM$"));
    ASSERT_FALSE(main.isEmpty()) << loader.readAll().toStdString();
    ASSERT_TRUE(waitFor([&] { return display.activeWindow() == main; }, 10000));
    struct Case {
        QStringList open;
        const char* title;
        QRect button;  // where the button lies in the window; null: anywhere
    };
    const Case cases[] = {
        {{"alt+f", "s"}, "^Select Directory$", QRect(1200 / 15, 2680 / 15, 1095 / 15, 375 / 15)},  // OK
        {{"alt+o"}, "^Module Overview$", QRect()},                                                // Exit
    };
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(display.type(c.open));
        const QString window = shown(QString::fromLatin1(c.title), 10000);
        ASSERT_FALSE(window.isEmpty()) << loader.readAll().toStdString();
        ASSERT_TRUE(waitFor([&] { return display.activeWindow() == window; }, 10000)) << "the window is not active";
        const QRect client = display.clientGeometry(window);
        // Tab until a button shows the focus.
        QRect mark;
        for (int tabs = 0; tabs < 6 && !buttonSized(mark); ++tabs) {
            const QRect before = mark;
            ASSERT_TRUE(display.type({"Tab"}));
            waitFor([&] { return (mark = focusMark(display.screen(), client)) != before; }, 5000);
        }
        display.grab(QDir(grabDir(runtime)).filePath(QStringLiteral("keyboard_return_%1.png").arg(step++)));
        ASSERT_TRUE(buttonSized(mark)) << "no button took the focus";
        if (!c.button.isNull()) EXPECT_TRUE(c.button.translated(client.topLeft()).contains(mark.center()));
        ASSERT_TRUE(display.type({"Return"}));
        EXPECT_TRUE(waitFor([&] { return display.window(QString::fromLatin1(c.title)).isEmpty(); }, 10000))
            << "Return did not press the button";
        display.grab(QDir(grabDir(runtime)).filePath(QStringLiteral("keyboard_return_%1.png").arg(step++)));
        EXPECT_TRUE(waitFor([&] { return display.activeWindow() == main; }, 10000)) << "the main window is not active";
    }
}
