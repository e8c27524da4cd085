#include "desktop/windowfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace windowFit {
namespace {

// Until the window manager has framed a window its frame is unknown: room is left for a
// title bar and a thin border, so that the frame does not reach beyond the work area. A
// window just shown has no frame yet either: the manager frames it a moment later.
QMargins frameOf(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    const QMargins known = handle && handle->isVisible() ? handle->frameMargins() : QMargins();
    return known.isNull() ? QMargins(4, 30, 4, 4) : known;
}

// The page's scroll bars draw their thumb darker than its track, so that a thumb almost
// as long as the track (a page a little wider than the window) is not read as the track.
constexpr char kScrollBars[] = R"(
QScrollBar { background: palette(window); border: 1px solid palette(midlight); }
QScrollBar:horizontal { height: 15px; margin: 0px 16px; }
QScrollBar:vertical { width: 15px; margin: 16px 0px; }
QScrollBar::handle { background: palette(mid); border-radius: 3px; }
QScrollBar::handle:horizontal { min-width: 24px; margin: 2px 0px; }
QScrollBar::handle:vertical { min-height: 24px; margin: 0px 2px; }
QScrollBar::add-line:horizontal { width: 16px; subcontrol-position: right; subcontrol-origin: margin; }
QScrollBar::sub-line:horizontal { width: 16px; subcontrol-position: left; subcontrol-origin: margin; }
QScrollBar::add-line:vertical { height: 16px; subcontrol-position: bottom; subcontrol-origin: margin; }
QScrollBar::sub-line:vertical { height: 16px; subcontrol-position: top; subcontrol-origin: margin; }
)";

class PageArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const int f = 2 * frameWidth();
        return widget() ? widget()->size() + QSize(f, f) : QScrollArea::sizeHint();
    }
};

constexpr char kPlaced[] = "windowFitPlaced";

}  // namespace

QRect workArea(const QWidget* window) {
    const QScreen* s = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

QScrollArea* scrollingPage(QWidget* page, QWidget* parent) {
    auto* area = new PageArea(parent);
    area->setObjectName(QStringLiteral("scrollingPage"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    area->setWidget(page);
    area->horizontalScrollBar()->setStyleSheet(QLatin1String(kScrollBars));
    area->verticalScrollBar()->setStyleSheet(QLatin1String(kScrollBars));
    return area;
}

void fillWithPage(QWidget* window, QWidget* page) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollingPage(page, window));
}

// A window's position (x, y, move) is its frame's; its size is the client's.
static void keepInside(QWidget* window, const QRect& area, const QMargins& frame) {
    const QSize outer = window->size().grownBy(frame);
    const int x = std::max(area.left(), std::min(window->x(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(window->y(), area.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != window->pos()) window->move(x, y);
}

void fitToContent(QWidget* window) {
    const QRect area = workArea(window);
    if (!area.isValid()) return;
    // A page that grew since its window was laid out (the update window beside the main
    // window's controls): the layout forgets the size hint it keeps of the old page.
    const QList<QScrollArea*> pages = window->findChildren<QScrollArea*>(QStringLiteral("scrollingPage"));
    for (QScrollArea* a : pages) a->updateGeometry();
    const QMargins frame = frameOf(window);
    const QSize room = area.size().shrunkBy(frame);
    QSize wanted = window->sizeHint().expandedTo(window->minimumSizeHint());
    // A side that is cut gets a scroll bar, which the other side makes room for.
    const int bar = pages.isEmpty() ? window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window)
                                    : pages.first()->horizontalScrollBar()->sizeHint().height();
    const bool wide = wanted.width() > room.width(), high = wanted.height() > room.height();
    if (wide) wanted.rheight() += bar;
    if (high) wanted.rwidth() += bar;
    window->resize(wanted.boundedTo(room));
    keepInside(window, area, frame);
}

void openInside(QWidget* window) {
    if (window->isVisible()) return;
    if (!window->property(kPlaced).toBool()) {
        window->setProperty(kPlaced, true);
        fitToContent(window);
        return;
    }
    const QRect area = workArea(window);
    if (area.isValid()) keepInside(window, area, frameOf(window));
}

void showWhole(QWidget* part) {
    for (QWidget* p = part ? part->parentWidget() : nullptr; p; p = p->parentWidget()) {
        auto* page = qobject_cast<QScrollArea*>(p);
        if (!page || page->objectName() != QLatin1String("scrollingPage")) continue;
        page->ensureWidgetVisible(part, 0, 0);
        return;
    }
}

}  // namespace windowFit
