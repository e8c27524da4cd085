// The download command's checks before anything goes to a module, the command lock, and
// the result lamps with their failure lines.
#include "mainwindowfixture.h"

#include "can/frmcanopen.h"
#include "mainwindow/vbcheckbox.h"
#include "services/srecord.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>

using namespace mwtest;

namespace {
// Indexes into chkLoadSection and txtEmh. Row 0 carries tag "6" and row 3 tag "3" after
// tagSections, and bind places row 3's file at a different address.
constexpr int posApplication = 0, posBootloader2 = 3;

// Counts downloadFinished, so a test can tell whether the command reached its ending. Pre-transfer
// refusals leave it at 0, while the M-Bus refusal brings it to 1.
struct RecordingUpdater : FakeUpdater {
    int finished = 0;
    void downloadFinished() override { ++finished; }
};

class DownloadCheckTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The derived updater member hides the base's, and the base SetUp installed the base's
        // one, so this one is pointed at calls and installed over it.
        updater.calls = &calls;
        updaterLink::install(&updater);
        modGlobal::g_configDbPath = makeConfig();
        {
            auto db = dao::OpenDatabase(modGlobal::g_configDbPath, false, false, QString());
            // Added before g_iniGlobals reads the database, so the texts for IDs 4 and 5 are there
            // for the spare question and the old-interface refusal.
            db->Execute("INSERT INTO messages (MessageID, MessageText, okButton) VALUES (4, 'Only the spare?', 0)");
            db->Execute("INSERT INTO messages (MessageID, MessageText, okButton) VALUES (5, 'CAN interface too old.', 0)");
            db->Close();
        }
        ASSERT_TRUE(modGlobal::g_iniGlobals());
        modGlobal::g_moduleKind = "PXM";
        // Version 2.0 keeps the old-interface branches off unless a test lowers the version.
        modGlobal::g_canInterfaceVersion = 2.0;
        // No bus: whatever reaches the master succeeds without a board; the commands find
        // the bus set up.
        can.fallback = &frmCANopen::instance();
        frmCANopen::instance().set_g_noCAN(true);
        can.onBusUp = [] { return true; };
        // Rows of a fresh window carry no tags, so they are set before every test.
        tagSections();
    }
    void TearDown() override {
        frmCANopen::instance().set_g_noCAN(false);
        modGlobal::g_canInterfaceVersion = 0;
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        MainWindowTest::TearDown();
    }

    // The section rows of a PXM installation.
    void tagSections() {
        static const char* const tags[frmMain::sectionRows] = {"6", "4", "7", "3", "5"};
        for (int pos = 0; pos < frmMain::sectionRows; ++pos) vbControls::setTag(w->chkLoadSection[pos], tags[pos]);
    }
    // A name other than "---" is made a file that converts, where its section may lie: the
    // download reads every file before a module stops.
    void bind(int pos, const QString& text) {
        // "---" means no file: the text stays "---" and the tag is empty, so the row's file is
        // missing.
        const QString path = text == "---" ? QString() : QDir(m_files.path()).filePath(text);
        if (!path.isEmpty()) {
            // Writes 64 bytes as S37 records, at 0x20000 for the second bootloader row and at
            // 0x100000 for any other row.
            ASSERT_TRUE(modDownload::g_binToSRec(QByteArray(64, 'x'), pos == posBootloader2 ? 0x20000 : 0x100000, "S37", path));
        }
        w->txtEmh[pos]->setText(text == "---" ? text : path);
        vbControls::setTag(w->txtEmh[pos], path);
    }
    void check(QCheckBox* box) { vbCheck::setValue(box, vbCheck::vbChecked); }
    // The module and the section row ticked, the row's file bound.
    void choose(int module, int pos, const QString& file) {
        check(w->chkProgram[module]);
        bind(pos, file);
        check(w->chkLoadSection[pos]);
    }
    // Reads the main window's own message list, not the separate message window.
    QStringList log() const {
        QStringList l;
        for (int i = 0; i < w->lstMessage->count(); ++i) l << w->lstMessage->item(i)->text();
        return l;
    }

    // Hides the base fixture's updater, and SetUp installs this one instead.
    RecordingUpdater updater;
    QTemporaryDir m_files;
};

// True only while an override cursor is set and its shape is the wait cursor.
bool hourglass() { return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor; }
}  // namespace

TEST_F(DownloadCheckTest, RefusalsBeforeTheFirstTransferAreOneLineAndAnUnlockedWindow) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString line;
        bool footer;
    };
    const Case cases[] = {
        {"nothing selected", [] {}, "   no module selected!", true},
        {"only a section", [this] { bind(posApplication, "a.S19"); check(w->chkLoadSection[posApplication]); },
         "   no module selected!", true},
        {"only a module", [this] { check(w->chkProgram[2]); }, "   no section selected!", true},
        {"hardware label coloured",
         [this] {
             // A red hardware label together with a missing file: the compatibility line is the
             // one logged, so that check runs before the file check.
             vbControls::setBackColor(w->lblHW[2], vbControls::vbRed);
             choose(2, posApplication, "---");
         },
         "   Not all modules are compatible with SW-version!", true},
        {"file missing", [this] { choose(2, posApplication, "---"); }, "   S19 file for section Application not found!",
         true},
        {"bootloader warning cancelled",
         [this] {
             choose(2, posBootloader2, "bl2.S19");
             answers->push(Dialogs::vbCancel);
         },
         "   BL-download canceled!", true},
        {"spare only declined",
         [this] {
             // Module 0 ticked alone brings the safety question, and answering No aborts without
             // the closing line.
             choose(0, posApplication, "a.S19");
             answerSafetyQuestion("No");
         },
         "Download to spare only aborted.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window per case, so no tick or colour carries over. Its rows need tags again
        // because a fresh window has none.
        w = std::make_unique<frmMain>();
        tagSections();
        answers->clear();
        updater.finished = 0;
        c.arrange();

        w->cmdDownload_Click();

        const QStringList lines = log();
        // Header, title, refusal and closing line: 4 lines, or 3 where no footer is written.
        ASSERT_EQ(lines.size(), c.footer ? 4 : 3) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith("DOWNLOAD " + QString(73, '-') + ' '));
        EXPECT_EQ(lines[1], "Programming PXM's");
        EXPECT_EQ(lines[2], c.line);
        if (c.footer) {
            // The closing line is 82 dashes and a space, and is checked only by its start.
            EXPECT_TRUE(lines[3].startsWith(QString(82, '-') + ' '));
        }
        // Unlocked means download enabled, abort disabled, no hourglass, and the updater never
        // told that a download finished.
        EXPECT_TRUE(w->cmdDownload->isEnabled());
        EXPECT_FALSE(w->cmdAbort->isEnabled());
        EXPECT_FALSE(hourglass());
        EXPECT_EQ(updater.finished, 0);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(DownloadCheckTest, TheBootloaderWarningAndTheSpareQuestionSayWhatTheyMean) {
    choose(0, posBootloader2, "bl2.S19");
    // The bootloader warning is answered OK, then the spare question's form is read and declined.
    answers->push(Dialogs::vbOK);
    QString question;
    answers->pushForm([&](QDialog* d) {
        auto* box = static_cast<frmMessage2*>(d);
        question = box->txtMessage->toPlainText();
        box->cmdNo->click();
        return -1;
    });

    w->cmdDownload_Click();

    ASSERT_FALSE(answers->shown().empty());
    const Dialogs::Request& warning = answers->shown().front();
    EXPECT_EQ(warning.text, "Downloading of the bootloader will remove the application from the PXM!\r\n"
                            "Ater bootloader-downloading you must also download the application.");
    // The low four style bits hold the button set, which must be OK and Cancel.
    EXPECT_EQ(warning.style & 0xF, Dialogs::vbOKCancel);
    EXPECT_EQ(question, "Only the spare?");
    EXPECT_EQ(log().last(), "Download to spare only aborted.");
}

TEST_F(DownloadCheckTest, AnOldCanComponentRefusesTheMBusRoadWithUserTextFive) {
    modGlobal::g_isMBusConnection = true;
    modGlobal::g_canInterfaceVersion = 1.0;
    // Disabling modules 2 and up, then ticking modules 0 and 1, sends the command down the M-Bus
    // road, where version 1.0 is refused with message 5.
    for (int i = 2; i < frmMain::moduleCount; ++i) w->chkProgram[i]->setEnabled(false);
    check(w->chkProgram[0]);
    // A file that converts: the road's own refusal is the one seen.
    QTemporaryDir files;
    const QString file = files.filePath("a.S19");
    ASSERT_TRUE(modDownload::g_binToSRec(QByteArray(64, 'x'), 0x100000, "S37", file));
    choose(1, posApplication, file);

    w->cmdDownload_Click();

    ASSERT_EQ(answers->shown().size(), 1u) << answers->texts().join('\n').toStdString();
    EXPECT_EQ(answers->shown()[0].title, "Error");
    EXPECT_EQ(answers->shown()[0].text, "CAN interface too old.");
    // The header, the title and the closing line of the command's ending.
    EXPECT_EQ(log().size(), 3) << log().join('\n').toStdString();
    EXPECT_TRUE(log().last().startsWith(QString(82, QLatin1Char('-')))) << log().join('\n').toStdString();
    // Unlike the refusals before the first transfer, this one reaches the command's ending, so the
    // updater hears of it once.
    EXPECT_EQ(updater.finished, 1);
    EXPECT_TRUE(w->cmdDownload->isEnabled());
}

TEST_F(DownloadCheckTest, TheCommandLockFollowsItsMode) {
    struct Case {
        int mode;
        bool hourglass, fileMenu, abort, exit;
    };
    // Modes 0, 1 and 4 set the hourglass, and only mode 3 leaves the File menu. Abort is enabled
    // in modes 0 and 1, and exit in modes 2 and 3.
    const Case cases[] = {
        {0, true, false, true, false}, {1, true, false, true, false}, {2, true, false, false, true},
        {3, false, true, false, true}, {4, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // m_abort is set so that enableAllControls can be seen to clear it.
        w->m_abort = true;
        w->disableOtherControls(c.mode);
        EXPECT_FALSE(w->cmdDownload->isEnabled());
        EXPECT_FALSE(w->cmdModuleState->isEnabled());
        EXPECT_FALSE(w->mnuModuleControl->menuAction()->isEnabled());
        EXPECT_FALSE(w->mnuTools->menuAction()->isEnabled());
        EXPECT_FALSE(w->mnuDcBuilder->menuAction()->isEnabled());
        EXPECT_EQ(hourglass(), c.hourglass);
        EXPECT_EQ(w->mnuFile->menuAction()->isEnabled(), c.fileMenu);
        EXPECT_EQ(w->cmdAbort->isEnabled(), c.abort);
        EXPECT_EQ(w->cmdExit->isEnabled(), c.exit);
        EXPECT_EQ(w->mnuExit->isEnabled(), c.exit);

        w->enableAllControls();
        for (QWidget* b : {static_cast<QWidget*>(w->cmdDownload), static_cast<QWidget*>(w->cmdModuleState),
                           static_cast<QWidget*>(w->cmdExit)})
            EXPECT_TRUE(b->isEnabled());
        for (QMenu* m : {w->mnuFile, w->mnuModuleControl, w->mnuTools, w->mnuDcBuilder}) EXPECT_TRUE(m->menuAction()->isEnabled());
        for (QAction* a : {w->mnuExit, w->mnuStartApplication, w->mnuStartBootloader, w->mnuUploadFromSpare})
            EXPECT_TRUE(a->isEnabled());
        EXPECT_FALSE(w->cmdAbort->isEnabled());
        EXPECT_FALSE(w->m_abort);
        EXPECT_FALSE(hourglass());
    }
    // The close item goes with the first command and does not come back.
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // With the close button already removed by the first lock, a further call returns false.
    EXPECT_FALSE(w->disableCloseButton(w.get()));
}

TEST_F(DownloadCheckTest, AnOldCanComponentKeepsStartApplicationAndUploadLockedOutsideDebugMode) {
    // Below version 2.0, starting the application and uploading from the spare stay locked outside
    // debug mode, while the bootloader start is enabled.
    modGlobal::g_canInterfaceVersion = 1.0;
    w->enableAllControls();
    EXPECT_FALSE(w->mnuStartApplication->isEnabled());
    EXPECT_FALSE(w->mnuUploadFromSpare->isEnabled());
    EXPECT_TRUE(w->mnuStartBootloader->isEnabled());
    modGlobal::g_debugMode = true;
    w->enableAllControls();
    EXPECT_TRUE(w->mnuStartApplication->isEnabled());
    EXPECT_TRUE(w->mnuUploadFromSpare->isEnabled());
}

TEST_F(DownloadCheckTest, AFailureLineKeepsItsIndentationNamesTheModuleAndTurnsTheLampRed) {
    // The text is split at "\r" into two log lines. The module prefix goes after the first line's
    // indentation, and its trailing space is kept.
    w->downloadFailure("      failed! Could not start Bootloader  because heartbeat was not received. \r"
                       "      Please check the connection to the PXM and try again.",
                       3);
    EXPECT_EQ(log(), QStringList({"      PXM 3: failed! Could not start Bootloader  because heartbeat was not received. ",
                                  "      Please check the connection to the PXM and try again."}));
    EXPECT_EQ(vbControls::backColor(w->lblDownloadOk[3]), vbControls::vbRed);
    EXPECT_FALSE(w->lblDownloadOk[3]->isHidden());

    // A module number outside the lamps is a run-time error, and nothing is logged.
    w->downloadFailure("      failed!", moduleProtocol::moduleCount);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(log().size(), 2);
}

TEST_F(DownloadCheckTest, ResetStatusKeepsRedLampsOnlyWhenAsked) {
    vbControls::setBackColor(w->lblDownloadOk[1], vbControls::vbRed);
    w->lblDownloadOk[1]->show();
    vbControls::setBackColor(w->lblDownloadOk[2], vbControls::vbGreen);
    w->lblDownloadOk[2]->show();

    // With true, the red lamp on module 1 stays shown, while the green one on module 2 is hidden
    // and its status reads ok.
    w->resetStatus(true);
    EXPECT_EQ(vbControls::backColor(w->lblDownloadOk[1]), vbControls::vbRed);
    EXPECT_FALSE(w->lblDownloadOk[1]->isHidden());
    EXPECT_TRUE(w->lblDownloadOk[2]->isHidden());
    EXPECT_TRUE(w->g_downloadStatusOk(2));

    // With false, the red lamp is cleared as well, and module 1 reads ok.
    w->resetStatus(false);
    EXPECT_TRUE(w->lblDownloadOk[1]->isHidden());
    EXPECT_TRUE(w->g_downloadStatusOk(1));
}

TEST_F(DownloadCheckTest, AnEmptyImageIsNoSuccessfulTransfer) {
    // An empty image fails even with no board, while 10 bytes succeed.
    EXPECT_FALSE(w->writeSection(0, 6, QByteArray()).ok());
    // without a board every transfer succeeds
    EXPECT_TRUE(w->writeSection(0, 6, QByteArray(10, 'x')).ok());
}
