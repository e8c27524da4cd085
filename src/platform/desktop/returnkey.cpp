/*
 * An application-wide filter turns Return or Enter on a focused, enabled push button into a click
 * and swallows the key.
 */
#include "desktop/returnkey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace returnKey {
namespace {

class Filter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The keypad flag alone is let through so that keypad Enter counts; with Shift or Ctrl
        // held, the key passes on.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto* button = qobject_cast<QPushButton*>(target);
        if (!button || !button->hasFocus() || !button->isEnabled()) return false;
        // One way for every window: a dialog's own handling would press the same button.
        button->click();
        return true;
    }
};

}  // namespace

void install() {
    static Filter* filter = nullptr;
    // Before the QApplication exists this does nothing; after that, the first call installs the
    // filter.
    if (filter || !qApp) return;
    filter = new Filter(qApp);
    qApp->installEventFilter(filter);
}

}  // namespace returnKey
