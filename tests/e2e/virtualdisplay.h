#pragma once
// A virtual X display of a test's own (Xvfb), and the helpers that work the program's
// windows on it as the engineer would: find a window, click, type keys, take a picture.
#include "sitefixture.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

namespace e2e {

// Output of a short helper program, or empty when it failed.
inline QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Where the screen shows the keyboard focus inside the area: the bounding box of the
// focus frame the style draws around the focused control (a dark blue), null when none.
inline QRect focusMark(const QImage& shot, const QRect& area) {
    QRect mark;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            if (qAbs(qRed(c) - 0x26) <= 8 && qAbs(qGreen(c) - 0x70) <= 8 && qAbs(qBlue(c) - 0x9E) <= 8)
                mark |= QRect(x, y, 1, 1);
        }
    return mark;
}

// A virtual X display of the test's own, gone with the object.
class VirtualDisplay {
public:
    bool start(const QString& screen = QStringLiteral("1024x768x24")) {
        // The server picks a free display number and writes it to its output. It is not reset
        // when its last client leaves: a helper (xprop) that leaves while the window manager
        // connects would make the manager's connection fail and wipe the root's properties.
        m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
        if (!m_server.waitForStarted(5000)) return false;
        if (!waitFor([&] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; }, 10000)) return false;
        const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
        if (number.isEmpty()) return false;
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.canbus*=false"));
        return true;
    }
    ~VirtualDisplay() {
        m_manager.terminate();
        m_manager.waitForFinished(3000);
        m_server.terminate();
        m_server.waitForFinished(3000);
    }
    // A window manager (openbox) on the display, as the engineer's desktop has one: it
    // draws the title bars with their close buttons and follows the windows' hints.
    bool startWindowManager() {
        m_manager.setProcessEnvironment(m_env);
        m_manager.start(QStringLiteral("openbox"), {"--sm-disable"});
        if (!m_manager.waitForStarted(5000)) return false;
        // The manager is there once the root names its check window. Before that xprop
        // says "not found", or "no such atom" while no manager has ever named the atom.
        return waitFor([&] {
            return m_manager.state() != QProcess::Running ||
                   run(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"}, m_env).contains("window id #");
        }, 10000) && m_manager.state() == QProcess::Running;
    }
    // The actions the window manager offers on the window (_NET_WM_ALLOWED_ACTIONS).
    QString allowedActions(const QString& window) const {
        return run(QStringLiteral("xprop"), {"-id", window, "_NET_WM_ALLOWED_ACTIONS"}, m_env);
    }
    QString displayName() const { return m_env.value(QStringLiteral("DISPLAY")); }
    const QProcessEnvironment& env() const { return m_env; }
    // Starts the program on this display with a runtime folder of its own, so that no
    // other run of the program counts as this one.
    // A copy of the program may stand in for the built one (the update run writes its
    // report beside its program).
    bool startProgram(QProcess& program, const QString& runtimeDir, const QStringList& args,
                      const QString& executable = QStringLiteral(KELB_PXMLOADER)) const {
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(executable, args);
        return program.waitForStarted(5000);
    }
    // The id of the shown window whose title matches the pattern, or empty.
    QString window(const QString& titlePattern) const {
        return run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", titlePattern}, m_env).section('\n', 0, 0);
    }
    // The id of that window once it is shown; empty when the program ended first or the
    // time ran out.
    QString shownWindow(const QString& titlePattern, const QProcess& program, int ms) const {
        QString id;
        waitFor([&] {
            id = window(titlePattern);
            return !id.isEmpty() || program.state() == QProcess::NotRunning;
        }, ms);
        return id;
    }
    // How many windows of the program are shown, its open menus and lists among them.
    int shownProgramWindows() const {
        return int(run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--classname", "pxmloader"}, m_env)
                       .split('\n', Qt::SkipEmptyParts)
                       .size());
    }
    // Button 1 is the left one, 4 and 5 turn the wheel up and down.
    bool click(const QString& window, int x, int y, int button = 1, int times = 1) const {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("xdotool"), {"mousemove", "--window", window, QString::number(x), QString::number(y),
                                            "click", "--repeat", QString::number(times), "--delay", "150",
                                            QString::number(button)});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
    // Keys as xdotool names them ("alt+d", "Return"), to the window that has the focus.
    bool keys(const QString& window, const QStringList& names) const {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("xdotool"), QStringList{"windowfocus", "--sync", window, "key", "--delay", "150"} + names);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
    // Keys as the engineer's keyboard sends them: to whichever window the window system
    // gives the focus, none when no window is active.
    bool type(const QStringList& names) const {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("xdotool"), QStringList{"key", "--delay", "150"} + names);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
    // The window the window manager has made the active one, or empty.
    QString activeWindow() const { return run(QStringLiteral("xdotool"), {"getactivewindow"}, m_env); }
    // The screen as it shows now, null when it could not be taken.
    QImage screen() const {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("import"), {"-window", "root", "png:-"});
        if (!p.waitForFinished(15000) || p.exitCode() != 0) return QImage();
        return QImage::fromData(p.readAllStandardOutput(), "PNG");
    }
    // The client area of the window on the screen (without the manager's frame).
    QRect clientGeometry(const QString& window) const {
        const QString info = run(QStringLiteral("xwininfo"), {"-id", window}, m_env);
        const auto field = [&](const char* name) {
            for (const QString& line : info.split('\n'))
                if (line.trimmed().startsWith(QLatin1String(name))) return line.section(':', 1).trimmed().toInt();
            return 0;
        };
        return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    }
    // A picture of the whole screen, for the engineer's look at the windows.
    bool grab(const QString& pngPath) const {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("import"), {"-window", "root", pngPath});
        return p.waitForFinished(15000) && p.exitCode() == 0;
    }
    int height(const QString& window) const { return geometry(window, "HEIGHT="); }
    int width(const QString& window) const { return geometry(window, "WIDTH="); }
    // The window with the frame the window manager drew around it, on the screen; null
    // while the manager has not framed it.
    QRect frameGeometry(const QString& window) const {
        const QStringList extents =
            run(QStringLiteral("xprop"), {"-id", window, "_NET_FRAME_EXTENTS"}, m_env).section('=', 1).split(',');
        if (extents.size() != 4) return QRect();
        return clientGeometry(window).marginsAdded(
            QMargins(extents[0].toInt(), extents[2].toInt(), extents[1].toInt(), extents[3].toInt()));
    }

private:
    int geometry(const QString& window, const char* key) const {
        const QString shell = run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", window}, m_env);
        for (const QString& line : shell.split('\n'))
            if (line.startsWith(QLatin1String(key))) return line.mid(int(qstrlen(key))).toInt();
        return 0;
    }

    QProcess m_server;
    QProcess m_manager;
    QProcessEnvironment m_env;
};


}  // namespace e2e
