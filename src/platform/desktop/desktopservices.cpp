/*
 * Desktop actions (mail, system information, a text editor, opening a document, printing plain
 * lines) go through free functions that each forward to the Services object servicesLink::get()
 * returns, so a replacement object can take the calls. The Services members hand the work to Qt:
 * URLs go to the desktop's handlers, programs are started detached, and lines are painted onto the
 * default printer. The free function finds the system-information program and passes it in, so
 * Services only starts what it is given. removeCloseItem is separate: it takes the close button
 * off a window's frame without hiding the window.
 */
#include "desktop/desktopservices.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <QWindow>

namespace desktop {
namespace {
// Where the system-information program is: on Windows the registry says, elsewhere the
// first of the usual desktop tools that is installed.
QString findSystemInformation() {
#ifdef Q_OS_WIN
    // This key holds the program's own path; failing that, the shared tools location gives only a
    // folder, so the file name is appended and that file must exist.
    const QSettings tools(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                          QSettings::NativeFormat);
    const QString path = tools.value(QStringLiteral("PATH")).toString();
    if (!path.isEmpty()) return path;
    const QSettings location(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools Location"),
                             QSettings::NativeFormat);
    const QString dir = location.value(QStringLiteral("MSINFO")).toString();
    if (!dir.isEmpty() && QFileInfo::exists(dir + QStringLiteral("\\MSINFO32.EXE"))) return dir + QStringLiteral("\\MSINFO32.EXE");
    return QString();
#else
    // These are tried on the PATH in this order; if none is installed the path is empty, and
    // starting it then fails.
    for (const char* name : {"hardinfo2", "hardinfo", "kinfocenter", "gnome-system-monitor"}) {
        const QString p = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!p.isEmpty()) return p;
    }
    return QString();
#endif
}
}  // namespace

bool openMail(const QString& mailtoUrl) { return servicesLink::get().openMail(mailtoUrl); }
bool startSystemInformation() { return servicesLink::get().startSystemInformation(findSystemInformation()); }
bool openInTextEditor(const QString& path) { return servicesLink::get().openInTextEditor(path); }
bool openDocument(const QString& path) { return servicesLink::get().openDocument(path); }
bool printLines(const QStringList& lines) { return servicesLink::get().printLines(lines); }

bool Services::openMail(const QString& mailtoUrl) { return QDesktopServices::openUrl(QUrl(mailtoUrl)); }

bool Services::startSystemInformation(const QString& program) {
    // An empty path gives false without any attempt; a detached program outlives this one.
    return !program.isEmpty() && QProcess::startDetached(program, {});
}

bool Services::openInTextEditor(const QString& path) {
#ifdef Q_OS_WIN
    return QProcess::startDetached(QStringLiteral("notepad.exe"), {path});
#else
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
}

bool Services::openDocument(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

bool Services::printLines(const QStringList& lines) {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return false;
    QPrinter printer(info);
    QPainter p;
    if (!p.begin(&printer)) return false;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    p.setFont(font);
    const int step = p.fontMetrics().lineSpacing();
    const int bottom = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    // drawText takes the baseline, so the first line sits one spacing down. With a spacing of 50
    // and a bottom of 1000, the 20th line lands at 1000, and the 21st, at 1050, starts a new page
    // at 50.
    int y = step;
    for (const QString& line : lines) {
        if (y > bottom) {
            printer.newPage();
            y = step;
        }
        p.drawText(0, y, line);
        y += step;
    }
    return p.end();
}

void removeCloseItem(QWidget* window) {
    if (!window) return;
    Qt::WindowFlags f = window->windowFlags();
    if (!(f & Qt::CustomizeWindowHint)) {
        // Customising drops every hint not named, so keep the title, menu and size buttons.
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if ((f & Qt::WindowType_Mask) == Qt::Window) f |= Qt::WindowMinMaxButtonsHint;
    }
    f &= ~Qt::WindowCloseButtonHint;
    // If the window already has no close button the flags are unchanged, and nothing is done.
    if (f == window->windowFlags()) return;
    // setWindowFlags would hide the shown window and show it anew, which leaves it without
    // the activation and the focus: the widget keeps the flags and its native window is told.
    window->overrideWindowFlags(f);
    // A widget not yet shown has no native window; then only the widget's flags change.
    if (QWindow* handle = window->windowHandle()) handle->setFlags(f);
}

}  // namespace desktop
