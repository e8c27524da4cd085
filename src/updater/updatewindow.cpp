/*
 * Builds the update window's fixed layout in twips and offers the few painting operations called
 * on it. The constructor places eleven read-only step fields down the left, a group box holding
 * the title, a drawn logo, the overall progress bar, the user-information area, a hidden PXM
 * progress frame and the Start and Finish buttons, and puts the message list below them.
 * saveStepNames must run before setText is given an empty text, because setText then falls back to
 * the names saved there. errorSignal latches a flag that nothing here clears, and
 * updateProgressUpdater and progress share one FractionBar.
 */
#include "updater/updatewindow.h"

#include "desktop/twips.h"
#include "mainwindow/vbcontrols.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
// Every control is positioned in twips and converted by twips::twipRect, the same unit the
// window's own size uses.
void place(QWidget* w, int left, int top, int width, int height) { w->setGeometry(twips::twipRect(left, top, width, height)); }

// The default height of 255 twips is one text row; the label gets a parent, so Qt deletes it with
// that parent.
QLabel* label(QWidget* parent, const QString& caption, int left, int top, int width, int height = 255) {
    auto* l = new QLabel(caption, parent);
    place(l, left, top, width, height);
    return l;
}

// The logo is painted at run time into a transparent pixmap of the label's pixel size: a rounded
// rectangle inset by one pixel so its antialiased edge is not clipped, with bold text whose pixel
// height is half the pixmap's height.
QPixmap logo(int w, int h) {
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 70, 140));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(pm.rect().adjusted(1, 1, -1, -1), 6, 6);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(h / 2);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("PXM"));
    return pm;
}

// Entry 0 is empty because txtStep[0] is the current-step line, which starts blank and gets its
// text from setText; entries 1 to 11 are the step fields' design texts.
const char* const kStepTexts[12] = {"",
                                    "Connecting to KELB",
                                    "Get System Information",
                                    "Evaluate Build",
                                    "PXM Detection",
                                    "Start Bootloader",
                                    "Start Bootloader Cont.",
                                    "Download Appl.-Patch",
                                    "Start Application",
                                    "Update Application CRC",
                                    "Check Update",
                                    "Patch Done"};
}  // namespace

UpdateWindow::UpdateWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("UpdateWindow"));
    resize(twips::px(widthTwips), twips::px(heightTwips));

    for (int i = 1; i <= 11; ++i) {
        txtStep[i] = new QLineEdit(QString::fromLatin1(kStepTexts[i]), this);
        // The fields are 405 twips apart and 345 high, leaving 60 twips between them; step 11
        // starts at 120 + 10 * 405 = 4170.
        place(txtStep[i], 120, 120 + (i - 1) * 405, 2400, 345);
    }

    fraKelbUpdater = new QGroupBox(this);
    place(fraKelbUpdater, 2640, 60, 6240, 4500);
    QWidget* fr = fraKelbUpdater;
    lblTitle = label(fr, QStringLiteral("KELB-3817 Update Tool"), 240, 240, 4200, 480);
    QFont tf = lblTitle->font();
    tf.setPointSize(14);
    tf.setBold(true);
    lblTitle->setFont(tf);
    imgLogo = label(fr, QString(), 4800, 180, 1200, 600);
    // The pixmap is sized from the label after place has set its pixel geometry, so the logo fills
    // the label exactly.
    imgLogo->setPixmap(logo(imgLogo->width(), imgLogo->height()));

    frmProgressOverall = new QGroupBox(fr);
    place(frmProgressOverall, 120, 900, 6000, 660);
    label(frmProgressOverall, QStringLiteral("Progress:"), 120, 270, 1200);
    prgProgressUpdater = new FractionBar(frmProgressOverall);
    place(prgProgressUpdater, 1320, 240, 4560, 300);

    fraUserInformation = new QGroupBox(QStringLiteral("User Information"), fr);
    place(fraUserInformation, 120, 1620, 6000, 2220);
    // The current-step line sits inside the user-information box but shares the txtStep array, so
    // the styling loop below covers it too.
    txtStep[0] = new QLineEdit(fraUserInformation);
    place(txtStep[0], 120, 300, 5760, 315);
    txtUserInfo = new QPlainTextEdit(fraUserInformation);
    place(txtUserInfo, 120, 690, 5760, 1080);
    cmdOpenReport = new QPushButton(QStringLiteral("Open Report"), fraUserInformation);
    place(cmdOpenReport, 4320, 1830, 1560, 330);
    cmdOpenReport->hide();

    frmProgressPxm = new QGroupBox(fr);
    place(frmProgressPxm, 120, 3900, 3600, 480);
    label(frmProgressPxm, QStringLiteral("PXM-Update:"), 120, 150, 1080);
    prgProgressLoad = new FractionBar(frmProgressPxm);
    place(prgProgressLoad, 1200, 120, 2280, 270);
    frmProgressPxm->hide();

    cmdOk = new QPushButton(QStringLiteral("Start"), fr);
    place(cmdOk, 3840, 3960, 1080, 420);
    cmdExitUpdater = new QPushButton(QStringLiteral("Finish"), fr);
    place(cmdExitUpdater, 5040, 3960, 1080, 420);

    lstMessageUpdater = new QListWidget(this);
    place(lstMessageUpdater, 120, 4680, 8760, 3780);
    QFont lf(QStringLiteral("Arial"));
    lf.setPointSize(8);
    lstMessageUpdater->setFont(lf);

    // This loop dereferences every entry, so all twelve fields must have been created above it.
    for (QLineEdit* e : txtStep) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        vbControls::setBackColor(e, buttonFace);
    }
    txtUserInfo->setReadOnly(true);
    vbControls::setBackColor(txtUserInfo, buttonFace);
    // This only sets the interval; the timer is not started here.
    timCyclic.setInterval(tickMs);
}

// Copies whatever the step fields show at this moment; call it before any setText changes them,
// since the empty-text fallback and the current-step line both read these copies.
void UpdateWindow::saveStepNames() {
    m_stepNames[0].clear();
    for (int i = 1; i <= 11; ++i) m_stepNames[i] = txtStep[i]->text();
}

void UpdateWindow::setText(int index, const QString& text, quint32 colour) {
    // at() throws std::out_of_range for an index outside 0 to 11 instead of reading past the
    // array.
    QLineEdit* box = txtStep.at(index);
    // An empty text restores the design name: setText(3, "", green) shows "Evaluate Build" in
    // green.
    box->setText(text.isEmpty() ? m_stepNames[index] : text);
    vbControls::setBackColor(box, colour);
    // Only a colour other than the button face marks the step as current; setting a field back to
    // the button face leaves the current-step line unchanged.
    if (colour != buttonFace) txtStep[0]->setText(m_stepNames[index]);
}

// A false flag only queries the state; once true, both the list's colour and the returned value
// stay for the window's lifetime.
bool UpdateWindow::errorSignal(bool flag) {
    if (flag) {
        m_errorSignalled = true;
        vbControls::setBackColor(lstMessageUpdater, 0x8080FF);
    }
    return m_errorSignalled;
}

void UpdateWindow::updateProgressUpdater(double value, bool relative) {
    // Example: a present value of 0.9 plus a relative 0.25 gives 1.15, which is clamped to 1.0;
    // negative results clamp to 0.
    if (relative) value += prgProgressUpdater->fraction();
    value = std::clamp(value, 0.0, 1.0);
    prgProgressUpdater->setFraction(value);
    prgProgressUpdater->show();
}

double UpdateWindow::progress() const { return prgProgressUpdater->fraction(); }
