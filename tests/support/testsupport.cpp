#include "testsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>

#include <QFile>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

ScriptedAnswerer::ScriptedAnswerer() { Dialogs::answererLink::install(this); }

ScriptedAnswerer::~ScriptedAnswerer() { Dialogs::answererLink::install(nullptr); }

Dialogs::Answer ScriptedAnswerer::answer(const Dialogs::Request& r) {
    m_shown.push_back(r);
    if (r.kind == Dialogs::Kind::Form && !m_forms.empty()) {
        auto f = std::move(m_forms.front());
        m_forms.pop_front();
        Dialogs::Answer a;
        a.button = f(r.form);
        return a;
    }
    if (r.kind != Dialogs::Kind::Form && !m_queue.empty()) {
        Dialogs::Answer a = m_queue.front();
        m_queue.pop_front();
        return a;
    }
    Dialogs::Answer a;
    a.button = r.kind == Dialogs::Kind::Message ? Dialogs::cautiousButton(r.style) : 0;
    return a;
}

QStringList ScriptedAnswerer::texts() const {
    QStringList l;
    for (const auto& r : m_shown) l << r.text;
    return l;
}

bool ScriptedAnswerer::anyTextContains(const QString& part) const {
    for (const auto& r : m_shown)
        if (r.text.contains(part)) return true;
    return false;
}

DesktopRecorder::DesktopRecorder() { desktop::servicesLink::install(this); }

DesktopRecorder::~DesktopRecorder() { desktop::servicesLink::install(nullptr); }

QStringList DesktopRecorder::targets(DesktopAction action) const {
    QStringList l;
    for (const auto& [a, target] : seen)
        if (a == action) l << target;
    return l;
}

namespace {
// The first port the kernel hands out for a bind to port 0 or an outgoing connection.
int ephemeralStart() {
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    const int start = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char('\t'), 0, 0).toInt() : 0;
    return start > 2048 ? start : 32768;
}

// Holds the port's lock file locked until the process ends (the kernel drops the lock
// then, however the process ends); false when another process holds it.
bool claim(quint16 port) {
    const QString dir = QDir::temp().filePath(QStringLiteral("kelb-test-ports"));
    QDir().mkpath(dir);
    const QByteArray path = QFile::encodeName(QDir(dir).filePath(QString::number(port)));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    ::close(fd);
    return false;
}
}  // namespace

// A port that was merely free a moment ago can be handed to two test processes at once,
// and the second one's bus silently joins the first's. So ports come from below the
// kernel's ephemeral range, where nothing is handed out unasked, and each is claimed by a
// lock file that every test process of every build folder of this user honours.
quint16 freePort() {
    const int high = ephemeralStart(), low = std::max(1024, high - 12000);
    const int offset = int(QCoreApplication::applicationPid() * 7919 % (high - low));
    for (int i = 0; i < high - low; ++i) {
        const quint16 port = quint16(low + (offset + i) % (high - low));
        if (!claim(port)) continue;
        // A program outside the tests may listen there; the lock is kept so that no test
        // tries this port again.
        QTcpServer s;
        if (s.listen(QHostAddress::LocalHost, port)) return port;
    }
    return 0;
}

QString busUrl(quint16 port, int channel) {
    return QStringLiteral("tcp://127.0.0.1:%1/can%2").arg(port).arg(channel);
}

bool waitFor(const std::function<bool()>& pred, int timeoutMs, const std::function<void()>& eachRound) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents();
        QThread::msleep(2);
        if (eachRound) eachRound();
    }
    return true;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace testsupport

namespace testsupport {

bool keepGrab(QWidget* window, const QString& name) {
    const QPixmap shot = window->grab();
    if (shot.isNull()) return false;
    bool ok = QDir().mkpath(QStringLiteral(KELB_TEST_GRABS)) &&
              shot.save(QDir(QStringLiteral(KELB_TEST_GRABS)).filePath(name + QStringLiteral(".png")));
    const QString extra = qEnvironmentVariable("KELB_GRAB_DIR");
    if (!extra.isEmpty()) ok = QDir().mkpath(extra) && shot.save(QDir(extra).filePath(name + QStringLiteral(".png"))) && ok;
    return ok;
}

QStringList unreachable(QScrollArea* area) {
    QStringList out;
    QWidget* page = area->widget();
    QWidget* view = area->viewport();
    for (QWidget* c : page->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(page)) continue;
        // A control that fits the view must come wholly into it, a larger one with its corner.
        const QPoint at = c->mapTo(page, QPoint(0, 0));
        const bool fits = c->width() <= view->width() && c->height() <= view->height();
        if (fits) area->ensureVisible(at.x() + c->width() / 2, at.y() + c->height() / 2, (c->width() + 1) / 2, (c->height() + 1) / 2);
        else area->ensureVisible(at.x(), at.y(), 1, 1);
        const QRect shown(c->mapTo(view, QPoint(0, 0)), fits ? c->size() : QSize(1, 1));
        if (!view->rect().contains(shown))
            out << (c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName()) +
                       QStringLiteral(" at %1,%2 in %3x%4").arg(shown.x()).arg(shown.y()).arg(view->width()).arg(view->height());
    }
    return out;
}

QRect workArea() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

}  // namespace testsupport
