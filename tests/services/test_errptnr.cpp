/*
 * Exercises the failure dialog that the error trap shows, and the two text builders behind it.
 * Each dialog test installs the form with g_installErrorForm, queues a handler with
 * answers.pushForm and raises an error through failIn. The handler receives the shown Form, checks
 * or clicks it, and ends with a cmdContinue click so the trap can return. Process ends are counted
 * by an EndCounter installed through processEndLink, and the fixture's answers and launched lists
 * keep every dialog, message and desktop action for the checks made after the trap returns.
 * failureLog and printerLines are tested directly, without the form.
 */
#include "formfixture.h"

#include "desktop/runtimeerror.h"
#include "errorlog.h"
#include "services/errptnr.h"
#include "services/failurelog.h"
#include "services/programinfo.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QWheelEvent>

namespace {
using ErrDialog = FormTest;
using ErrPtnr::Form;

// The window title is compared with this exactly, including the two blanks before the version, so
// a change to the form's caption has to be made here too.
QString caption() { return programInfo::exeName() + QStringLiteral("  V5.0.0 - Failure Information"); }

// Raises one run-time error through the trap, as any procedure would.
bool failIn(const char* object, const char* procedure) {
    // Error 13 with its description is what the form shows as "13 (Type mismatch)"; the tests
    // expect trap to return false once the thrown error has gone through the dialog.
    return trap(object, procedure, [] { throw RuntimeError(13, QStringLiteral("Type mismatch")); });
}

// Answers the error dialog by pressing one of its further-execution buttons.
std::function<int(QDialog*)> press(int index) {
    // Index 1 is the Continue button and index 3 is Exit program, as the first test checks; every
    // handler here returns -1 after its click.
    return [index](QDialog* d) {
        static_cast<Form*>(d)->cmdContinue[index]->click();
        return -1;
    };
}
}  // namespace

TEST_F(ErrDialog, ShowsNumberDescriptionModuleProcedureAndLineWithTheTwoChoices) {
    ErrPtnr::g_installErrorForm();
    int ends = 0;
    testsupport::EndCounter endCounter(ends);
    // With the counter installed, an Exit click is counted in ends and the test process goes on.
    processEndLink::install(&endCounter);
    answers.pushForm([](QDialog* d) {
        auto* f = static_cast<Form*>(d);
        EXPECT_EQ(f->windowTitle(), caption());
        // The four lblError labels hold, in order, the number with its description, the module,
        // the procedure and the line; the line is 0 because failIn passes no line.
        EXPECT_EQ(f->lblError[0]->text(), "13 (Type mismatch)");
        EXPECT_EQ(f->lblError[1]->text(), "frmMessage2");
        EXPECT_EQ(f->lblError[2]->text(), "addMessage");
        EXPECT_EQ(f->lblError[3]->text(), "0");
        EXPECT_EQ(f->cmdContinue[1]->text(), "&Continue");
        EXPECT_EQ(f->cmdContinue[3]->text(), "&Exit program");
        EXPECT_FALSE(f->cmdContinue[1]->isHidden());
        EXPECT_FALSE(f->cmdContinue[3]->isHidden());
        for (QPushButton* b : f->cmdProtocol) EXPECT_FALSE(b->isHidden());
        // Without the close-button and system-menu hints the title bar offers no way out, and
        // close() returning false shows that the close event itself is refused.
        EXPECT_FALSE(f->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(f->windowFlags().testFlag(Qt::WindowSystemMenuHint));
        EXPECT_FALSE(f->close());  // only its buttons leave it
        // The client area is exactly the four stacked frames.
        EXPECT_EQ(f->width(), f->framFehler->width());
        // The frames are stacked with no margin: the dialog's height ends one pixel past the
        // bottom edge of the last frame, and the protocol frame starts in the row directly under
        // the failure frame.
        EXPECT_EQ(f->height(), f->framContinue->geometry().bottom() + 1);
        EXPECT_EQ(f->framProtocol->y(), f->framFehler->geometry().bottom() + 1);
        f->cmdContinue[1]->click();
        return -1;
    });
    bool nextStatementRan = false;
    // Continue makes the trap return false to its caller, and the statement after it still runs;
    // no process end is counted.
    EXPECT_FALSE(failIn("frmMessage2", "addMessage"));
    nextStatementRan = true;
    EXPECT_TRUE(nextStatementRan);
    EXPECT_EQ(ends, 0);

    // A second error shows the same caption; Exit ends the program.
    answers.pushForm([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), caption());
        static_cast<Form*>(d)->cmdContinue[3]->click();
        return -1;
    });
    // The caption is set again for the second showing, and Exit counts exactly one process end.
    failIn("modMsgBox", "g_errorMsgBox");
    EXPECT_EQ(ends, 1);
}

TEST_F(ErrDialog, AFailureWhileTheDialogIsUpIsNotShownOnTopOfIt) {
    ErrPtnr::g_installErrorForm();
    // It starts as true, so the check below fails if the inner failure never reaches the trap.
    bool innerTrapped = true;
    answers.pushForm([&](QDialog* d) {
        // A timer tick fails while the user reads the dialog.
        innerTrapped = failIn("frmMessage2", "timExit_Timer");
        static_cast<Form*>(d)->cmdContinue[1]->click();
        return -1;
    });
    failIn("frmMessage2", "addMessage");
    EXPECT_FALSE(innerTrapped);
    int forms = 0;
    // Only records of kind Form are counted; message boxes would not change the number.
    for (const auto& r : answers.shown()) forms += r.kind == Dialogs::Kind::Form;
    EXPECT_EQ(forms, 1);
    EXPECT_EQ(Form::instance().lblError[2]->text(), "addMessage");

    // Once it is closed, the next error has the dialog again.
    answers.pushForm(press(1));
    failIn("frmMessage2", "cmdOk_Click");
    EXPECT_EQ(Form::instance().lblError[2]->text(), "cmdOk_Click");
}

TEST_F(ErrDialog, FailureLogLines) {
    // The facts are the caption, the error text, the module, the procedure and the line, in the
    // order the log prints them.
    ErrPtnr::FailureFacts f{QStringLiteral("pxm  V5.0.0 - Failure Information"), QStringLiteral("13 (Type mismatch)"),
                            QStringLiteral("frmMessage2"), QStringLiteral("addMessage"), QStringLiteral("0")};
    // The build printed is 19045, the low 16 bits of 0x14A65 (0x4A65); version 10.0 comes from the
    // numbers 10 and 0, and the build line keeps three blanks after the number.
    ErrPtnr::SystemInfo sys{QStringLiteral("Windows NT"), 10, 0, 0x14A65, QStringLiteral("")};
    // Rules are 70 dashes; fact lines are indented by 10 blanks and have a tab after each label.
    const QString rule = QString(70, '-');
    const QString in(10, ' ');
    const QStringList expected = {
        rule, "F A I L U R E  - L O G from KELB3817-loader", rule, "pxm  V5.0.0 - Failure Information", rule,
        "FAILURE-DESCRIPTION:", in + "Failure-No:\t13 (Type mismatch)", in + "Module:\tfrmMessage2",
        in + "Procedure:\taddMessage", in + "Line-No.:\t0", in + "Date/Time:\t03-07-2024 / 14:05:09", rule, "CALLSTACK:",
        rule, "SYSTEMINFO:", in + "Operating System:\tWindows NT", in + "Version:\t10.0", in + "Build:\t19045   ", rule, ""};
    // A fixed moment makes the Date/Time line predictable: month, day and year with two-digit day
    // and month, then the time.
    const QString log = ErrPtnr::failureLog(f, QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)), sys);
    // Every line ends in CRLF, the last one too, so splitting gives a final empty item; the
    // CALLSTACK section has no entries.
    EXPECT_EQ(log.split("\r\n"), expected);
    // No LF may appear without a CR in front of it.
    EXPECT_FALSE(log.contains(QRegularExpression("[^\r]\n")));

    // An unknown system still ends its line.
    sys.name.clear();
    // An empty system name still leaves the tab and the CRLF, so the Version line begins a line of
    // its own.
    EXPECT_TRUE(ErrPtnr::failureLog(f, QDateTime::currentDateTime(), sys).contains(in + "Operating System:\t\r\n" + in + "Version:"));
}

TEST_F(ErrDialog, PrinterLinesWrapAfter73ColumnsWithTwentyBlanksInFront) {
    const QString blanks(20, ' ');
    const QString longWord(100, 'x');
    const QString words = QString("word ").repeated(30).trimmed();  // 149 characters
    // Three log lines: one word too long to wrap, thirty short words, and an empty line, each
    // ended by CRLF.
    const QStringList printed = ErrPtnr::printerLines(longWord + "\r\n" + words + "\r\n" + "\r\n");
    ASSERT_GE(printed.size(), 4);
    // The 100-character word cannot be split, so it stays whole on one line after the 20 blanks
    // and, like every printed line in this test, ends with a blank.
    EXPECT_EQ(printed[0], blanks + longWord + " ");
    // The first piece of the wrapped log line starts without the 20 blanks and stays within 73
    // characters; its continuation lines carry the blanks.
    EXPECT_LE(printed[1].size(), 73);
    EXPECT_TRUE(printed[1].startsWith("word word"));
    EXPECT_TRUE(printed[2].startsWith(blanks + "word"));
    QString rejoined;
    // Removing the 20 blanks from each continuation piece and joining gives back the 149
    // characters plus one blank, so breaks fall only at blanks and no character is lost or
    // doubled.
    for (int i = 1; i < printed.size() - 2; ++i) rejoined += i == 1 ? printed[i] : printed[i].mid(20);
    EXPECT_EQ(rejoined, words + " ");
    EXPECT_EQ(printed[printed.size() - 2], " ");  // the empty log line
    EXPECT_EQ(printed.back(), " ");               // the line end the printing adds
}

TEST_F(ErrDialog, SaveWritesBesideTheProgramAndAsksBeforeOverwriting) {
    ErrPtnr::g_installErrorForm();
    // The log file sits beside the program and is named after it with the extension .ERR; removing
    // it first means the first save finds no existing file.
    const QString name = Form::logFileName();
    EXPECT_TRUE(name.endsWith(programInfo::exeName() + ".ERR"));
    QFile::remove(name);
    QString log;
    answers.pushForm([&](QDialog* d) {
        auto* f = static_cast<Form*>(d);
        log = f->failureLogText();
        f->cmdProtocol[1]->click();  // no file yet: no question
        QFile written(name);
        EXPECT_TRUE(written.open(QIODevice::ReadOnly));
        // The file holds the log text in Latin-1 followed by one more CRLF.
        EXPECT_EQ(QString::fromLatin1(written.readAll()), log + "\r\n");
        written.close();

        QFile::remove(name);
        QFile old(name);
        old.open(QIODevice::WriteOnly);
        old.write("old");
        old.close();
        // answers.push queues the reply to the next question: No keeps the old three bytes, and
        // Yes replaces them with the log, which starts with a rule of 70 dashes.
        answers.push(Dialogs::vbNo);
        f->cmdProtocol[1]->click();
        QFile kept(name);
        kept.open(QIODevice::ReadOnly);
        EXPECT_EQ(kept.readAll(), "old");

        answers.push(Dialogs::vbYes);
        f->cmdProtocol[1]->click();
        QFile again(name);
        again.open(QIODevice::ReadOnly);
        EXPECT_TRUE(again.readAll().startsWith(QByteArray(70, '-')));
        f->cmdContinue[1]->click();
        return -1;
    });
    failIn("modFileFct", "g_checkFile");
    const QStringList t = answers.texts();
    // The No answer produces no confirmation, which is why there are five texts rather than six.
    ASSERT_EQ(t.size(), 5);  // form, confirmation, question (No), question (Yes), confirmation
    EXPECT_EQ(t[1], "The failure-log has been written into file '" + name + "' !");
    EXPECT_EQ(t[2], "Overwrite existing file '" + name + "' ?");
    // The overwrite question is asked with Yes and No buttons.
    EXPECT_EQ(answers.shown()[2].style, Dialogs::vbYesNo);
    EXPECT_EQ(t[4], t[1]);
    QFile::remove(name);
}

TEST_F(ErrDialog, MailPutsTheLogOnTheClipboardAndOpensTheMailProgram) {
    ErrPtnr::g_installErrorForm();
    QString log;
    answers.pushForm([&](QDialog* d) {
        auto* f = static_cast<Form*>(d);
        log = f->failureLogText();
        // In these tests cmdProtocol index 2 is Mail, 1 is Save and 0 is Print.
        f->cmdProtocol[2]->click();
        f->cmdContinue[1]->click();
        return -1;
    });
    failIn("frmMain", "Form_Load");
    // The clipboard must hold exactly the log text the form shows.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), log);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].first, testsupport::DesktopAction::OpenMail);
    EXPECT_TRUE(launched[0].second.startsWith("mailto:"));
    // The mailto link holds no literal blank.
    EXPECT_FALSE(launched[0].second.contains(' '));
    // The notice is compared character for character, including its CRLF line breaks.
    EXPECT_EQ(answers.texts()[1],
              "Now your standard-eMail-program is started. The failure description as well as\r\n"
              "the failure-log has been copied into the clipboard.\r\n\r\n"
              "Please paste the clipboard-content into the eMail (keys [cntrl] and [insert].");
}

TEST_F(ErrDialog, PrintSendsTheWrappedLinesAndAFailedPrintLeavesTheDialogUsable) {
    ErrPtnr::g_installErrorForm();
    int ends = 0;
    testsupport::EndCounter endCounter(ends);
    processEndLink::install(&endCounter);
    QString log;
    answers.pushForm([&](QDialog* d) {
        auto* f = static_cast<Form*>(d);
        log = f->failureLogText();
        f->cmdProtocol[0]->click();
        // With launchResult false the next desktop action fails, so the second print reports a
        // message containing "could not be printed"; both attempts are still recorded in launched.
        launchResult = false;  // no printer ready
        f->cmdProtocol[0]->click();
        // Exit still works after the failed print and counts one process end.
        f->cmdContinue[3]->click();
        return -1;
    });
    failIn("frmMain", "cmdDownload_Click");
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[0].first, testsupport::DesktopAction::PrintLines);
    // The print action receives the printer lines of the shown log, joined by LF.
    EXPECT_EQ(launched[0].second, ErrPtnr::printerLines(log).join('\n'));
    EXPECT_TRUE(answers.anyTextContains("could not be printed"));
    EXPECT_EQ(ends, 1);
}

// The window manager's close request (its close item, Alt+F4) and Escape leave the dialog
// open: only its further-execution buttons leave it. Each label stands 120 twips inside
// its frame's left border, and the picture is kept to look at.
TEST_F(ErrDialog, ACloseRequestIsIgnoredAndTheLabelsStandInsideTheirFrames) {
    ErrPtnr::g_installErrorForm();
    answers.pushForm([](QDialog* d) {
        auto* f = static_cast<Form*>(d);
        // Showing the form for real gives it a native window, which the close request and the
        // picture need; waitFor polls until the window is exposed or 5000 ms have passed.
        f->show();
        EXPECT_NE(f->windowHandle(), nullptr);
        if (!f->windowHandle()) return -1;
        EXPECT_TRUE(testsupport::waitFor([f] { return f->windowHandle()->isExposed(); }, 5000));
        // This stands for the window manager's close request; processEvents delivers it before
        // visibility is checked.
        f->windowHandle()->close();  // as the window manager asks
        QCoreApplication::processEvents();
        EXPECT_TRUE(f->isVisible());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Escape, which a QDialog otherwise takes as reject, must leave the dialog visible too.
        QApplication::sendEvent(f, &escape);
        EXPECT_TRUE(f->isVisible());
        for (QLabel* l : f->findChildren<QLabel*>()) {
            if (l->isHidden()) continue;
            SCOPED_TRACE(l->text().toStdString());
            // Measured in its frame: the failure text stands in a scrolling box of the frame.
            QWidget* frame = l->parentWidget();
            while (frame && !qobject_cast<QGroupBox*>(frame)) frame = frame->parentWidget();
            // Positions are in pixels at 15 twips per pixel, so 120 twips is 8 pixels; a label
            // inside the scrolling failure box is measured from the nearest group box above it,
            // and a label with no group box from the form.
            EXPECT_GE(l->mapTo(frame ? frame : f, QPoint()).x(), 120 / 15) << "a label touches its frame's left border";
        }
        // The four title labels sit directly in their frames, at exactly 8 pixels.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f->lblErrTitel[i]->x(), 120 / 15);
        // keepGrab stores the window's picture under the given name so it can be looked at.
        EXPECT_TRUE(testsupport::keepGrab(f, QStringLiteral("failure-window")));
        f->cmdContinue[1]->click();
        return -1;
    });
    EXPECT_FALSE(failIn("frmMessage2", "addMessage"));
    EXPECT_EQ(answers.shown().size(), 1u);
}

// A failure text longer than its box wraps and scrolls inside the box, which keeps its
// place: nothing of it is drawn on the "Module:" row below, and the wheel brings its end
// into view. Looked at in the window's picture.
TEST_F(ErrDialog, ALongFailureTextScrollsInsideItsBoxAboveTheModuleRow) {
    ErrPtnr::g_installErrorForm();
    answers.pushForm([](QDialog* d) {
        auto* f = static_cast<Form*>(d);
        f->show();
        EXPECT_TRUE(testsupport::waitFor([f] { return f->windowHandle() && f->windowHandle()->isExposed(); }, 5000));
        // dark counts the pixels in an area whose gray value is below 128, that is, ink rather
        // than background.
        const auto dark = [](const QImage& img, const QRect& area) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) n += qGray(img.pixel(x, y)) < 128;
            return n;
        };
        // In the failure frame: the text box at (1200, 240) twips, 5925 wide; the "Module:"
        // row at 720, 240 high, whose own text is empty here.
        const QRect box(80, 16, 395, 32), moduleRow(80, 48, 395, 16);
        // Box and row are in pixels at 15 twips per pixel: 1200/15 = 80, 240/15 = 16 and 5925/15 =
        // 395; the box runs from 240 to 720 twips, 32 pixels, and the Module row starts at 48 and
        // is 16 pixels high.
        const QImage before = f->framFehler->grab().toImage();
        // More than 100 dark pixels show that text is drawn in the box, and none in the Module row
        // shows that it is clipped to the box.
        EXPECT_GT(dark(before, box), 100) << "no text in the box";
        EXPECT_EQ(dark(before, moduleRow), 0) << "the failure text runs onto the Module row";
        // The wheel over the box goes up from the control under the pointer until one takes it.
        for (QWidget* w = f->framFehler->childAt(box.center()); w && w != f->framFehler; w = w->parentWidget()) {
            // Five notches down (-120 each) go first to the widget under the box centre, then to
            // each parent below the frame, until one accepts them, as Qt propagates wheel events.
            const QPoint at = w->mapFrom(f->framFehler, box.center());
            QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120 * 5), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(w, &wheel);
            if (wheel.isAccepted()) break;
        }
        const QImage after = f->framFehler->grab().toImage();
        // Any change in the box's pixels shows that the text moved, while the Module row must
        // still be free of ink.
        EXPECT_NE(after.copy(box), before.copy(box)) << "the text did not scroll";
        EXPECT_EQ(dark(after, moduleRow), 0);
        EXPECT_TRUE(testsupport::keepGrab(f, QStringLiteral("failure-window-long-text")));
        f->cmdContinue[1]->click();
        return -1;
    });
    // Six repeats of the sentence make the text far longer than the box can hold; the empty object
    // name leaves the module label empty, which the row check relies on.
    const QString text = QStringLiteral("The module's answer did not fit the request it was given, ").repeated(6);
    EXPECT_FALSE(trap("", "addMessage", [&] { throw RuntimeError(13, text); }));
    EXPECT_EQ(answers.shown().size(), 1u);
}
