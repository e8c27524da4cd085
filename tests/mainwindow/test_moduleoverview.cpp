// The module overview and the info-block details on tables made for the case: the
// reference module, the hidden fields, the equality marks and colours, the log, and the
// click that shows one field for every module.
#include "mainwindow/frminfoblockdetails.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/frmmoduleoverview.h"
#include "mainwindow/toolwindowlinks.h"
#include "mainwindow/vbcontrols.h"

#include "cansim/cansim.h"
#include "services/errtrap.h"
#include "testsupport.h"
#include "toolwindowgrab.h"

#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using vbControls::vbApplicationWorkspace;
using vbControls::vbButtonFace;
using vbControls::vbRed;

// Section names in row order, written into column 0 of each row; the details caption joins one of
// these with a column header, as in "Application : Code CRC".
const char* const kSections[6] = {"Application", "Data Container", "FPGA", "Bootloader 2", "Bootloader 1", "Hardware"};
constexpr int rowAppl = 0, rowBl1 = 4, rowHw = 5;
// Field indices within a row, as the log header shows them: 1 size, 2 name, 3 version, 4 date (not
// logged), 5 code start, 6 code length, 7 code CRC, 8 info-block CRC, 9 serial, 10 RAM, 11 flash.
constexpr int colCodeCrc = 7, colBlockCrc = 8, colSerial = 9, colRam = 10;

// Every module holds the same values, as the simulated modules do; the block CRC and the
// serial number differ by nature.
ModuleInfoTable sameSoftware() {
    // Value-initialised, so every cell starts empty; the loops then fill all six rows of every
    // module, present or not.
    ModuleInfoTable t{};
    for (int m = 0; m < moduleProtocol::moduleCount; ++m) {
        for (int r = 0; r < 6; ++r) {
            ModuleInfoRow& row = t[m][r];
            row[0] = QString::fromLatin1(kSections[r]);
            row[1] = r == rowHw ? QStringLiteral("312") : QStringLiteral("44");
            row[2] = QStringLiteral("ID%1").arg(r);
            // Only the two bootloader rows and the hardware row carry a version; the others hold
            // "---", the text the overview treats as not read.
            row[3] = r >= 3 ? QStringLiteral("3.10") : QStringLiteral("---");
            row[4] = QStringLiteral("Jan 15 2024");
            row[5] = QStringLiteral("0x00100000");
            row[6] = QStringLiteral("1024");
            row[7] = QStringLiteral("0x1234567%1").arg(r);
            // The block CRC ends in the two-digit module number, e.g. module 2 gives "0xABCDEF02",
            // so no two modules agree on it; the overview hides this column when it compares
            // modules.
            row[8] = QStringLiteral("0xABCDEF%1").arg(m, 2, 10, QLatin1Char('0'));
            // Serial 10000 plus the module, e.g. 10005 for module 5, and only in the hardware row,
            // as are RAM and flash below; all three are hidden there when modules are compared.
            row[9] = r == rowHw ? QString::number(10000 + m) : QStringLiteral("---");
            row[10] = r == rowHw ? QStringLiteral("&H0800") : QStringLiteral("---");
            row[11] = r == rowHw ? QStringLiteral("&H1000") : QStringLiteral("---");
        }
    }
    return t;
}

// Indices not listed stay false; a repeated index only sets the same flag again.
moduleProtocol::Selection presentModules(std::initializer_list<int> modules) {
    moduleProtocol::Selection p{};
    for (int m : modules) p[m] = true;
    return p;
}

class ModuleOverviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Errors reported during a test collect here, so each test can end by asserting that there
        // were none.
        cansim::recordErrors(errors);
        w = std::make_unique<frmMain>();
        // Registered as the main window, whose message list is where log() reads the overview's
        // and the details' lines.
        frmMain::setInstance(w.get());
    }
    void TearDown() override {
        // Both tool windows are singletons and outlive a test, so they are closed before the main
        // window they log to is taken away.
        frmModuleOverview::instance().cmdExit_Click();
        frmInfoBlockDetails::instance().cmdExit_Click();
        frmMain::setInstance(nullptr);
        w.reset();
        ErrPtnr::errorHandlerLink::install(nullptr);
    }
    QStringList log() const {
        QStringList lines;
        for (int i = 0; i < w->lstMessage->count(); ++i) lines << w->lstMessage->item(i)->text();
        return lines;
    }
    static frmModuleOverview& overview() { return frmModuleOverview::instance(); }
    // Reads the background the grid item really carries, to check that the style FetchCellStyle
    // reports was applied to the cell.
    static QColor cellColor(int r, int c) { return overview().tdbModuleInfo->item(r, c)->background().color(); }

    testsupport::ScriptedAnswerer answers;
    std::vector<ErrPtnr::ErrorInfo> errors;
    std::unique_ptr<frmMain> w;
};

// Spare plus modules 2 and 5: the reference is the lowest present module other than the spare, and
// the count includes the spare.
TEST_F(ModuleOverviewTest, ThreeModulesWithOneDifferingCodeCrc) {
    ModuleInfoTable t = sameSoftware();
    t[5][rowAppl][colCodeCrc] = QStringLiteral("0x99999999");
    // The spare's name differs, yet column 2 stays marked equal below.
    t[0][rowAppl][2] = QStringLiteral("OLD");  // the spare is never compared
    overview().g_show(presentModules({0, 2, 5}), t);

    EXPECT_EQ(overview().referenceModule(), 2);
    EXPECT_EQ(overview().connectedCount(), 3);
    EXPECT_TRUE(overview().isVisible());
    EXPECT_EQ(overview().windowTitle(), QStringLiteral("Module Overview"));
    // The reference's value, marked as differing and red.
    EXPECT_EQ(overview().gridValue(rowAppl, colCodeCrc), QStringLiteral("0x12345670"));
    EXPECT_FALSE(overview().equalityMark(rowAppl, colCodeCrc));
    EXPECT_EQ(overview().tdbModuleInfo_FetchCellStyle(rowAppl, colCodeCrc), vbRed);
    EXPECT_EQ(cellColor(rowAppl, colCodeCrc), vbControls::toQColor(vbRed));
    EXPECT_EQ(overview().tdbModuleInfo->item(rowAppl, colCodeCrc)->text(), QStringLiteral("0x12345670"));
    EXPECT_TRUE(overview().equalityMark(rowAppl, 2));
    EXPECT_EQ(overview().gridValue(rowAppl, 2), QStringLiteral("ID0"));
    // Fields that differ by nature are hidden, in the face colour.
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(overview().gridValue(r, colBlockCrc), QStringLiteral("***"));
        EXPECT_EQ(overview().tdbModuleInfo_FetchCellStyle(r, colBlockCrc), vbButtonFace);
        EXPECT_EQ(overview().gridValue(r, colSerial), r == rowHw ? QStringLiteral("***") : QStringLiteral("---"));
    }
    EXPECT_EQ(overview().gridValue(rowHw, colRam), QStringLiteral("***"));
    EXPECT_EQ(overview().gridValue(rowHw, 1), QStringLiteral("312"));

    const QStringList lines = log();
    // Rule, title, legend, header, the six section rows, and a closing rule equal to the first.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_TRUE(lines[0].startsWith(QString(82, '-') + ' '));
    EXPECT_EQ(lines[1], QStringLiteral("Infoblock values:"));
    EXPECT_EQ(lines[2], QStringLiteral("      * = value is not equal on all Modules"));
    // No gap for the date, which is not logged.
    EXPECT_EQ(lines[3], QStringLiteral("   Section         Size  Name      Version   Code start    Code Length   "
                                       "Code CRC      InfoBlock CRC Serial      RAM     Flash   "));
    // The code CRC that differs between modules 2 and 5 is logged with a trailing star; the hidden
    // fields appear as "***".
    EXPECT_EQ(lines[4], QStringLiteral("   Application     44    ID0       ---       0x00100000    1024          "
                                       "0x12345670*   ***           ---         ---     ---     "));
    EXPECT_EQ(lines[9], QStringLiteral("   Hardware        312   ID5       3.10      0x00100000    1024          "
                                       "0x12345675    ***           ***         ***     ***     "));
    EXPECT_EQ(lines[10], lines[0]);
    EXPECT_TRUE(errors.empty());
    toolWindowGrab::save(&overview(), "overview");
    // On a service laptop's screen the whole table is in view, inside the work area.
    EXPECT_TRUE(testsupport::workArea().contains(overview().frameGeometry()));
    QTableWidget* grid = overview().tdbModuleInfo;
    // A viewport at least as large as both headers means the whole table shows without scrolling.
    EXPECT_GE(grid->viewport()->width(), grid->horizontalHeader()->length());
    EXPECT_GE(grid->viewport()->height(), grid->verticalHeader()->length());
    EXPECT_TRUE(testsupport::keepGrab(&overview(), QStringLiteral("overview-1280x800")));
}

TEST_F(ModuleOverviewTest, CellColoursFollowTheMarksAndTheRow) {
    struct Case {
        const char* what;
        int row, col;
        // Module 3 differs from the reference in one cell only, so each case shows the mark,
        // colour and log star for that single cell.
        QString value;  // module 3's value; module 2 is the reference
        quint32 colour;
        bool logMark;
    };
    const Case cases[] = {
        {"same value", rowAppl, 5, QStringLiteral("0x00100000"), vbButtonFace, false},
        {"differing in the application row", rowAppl, 6, QStringLiteral("2048"), vbRed, true},
        {"differing in the FPGA row", 2, 2, QStringLiteral("FPGA9"), vbRed, true},
        {"differing in the bootloader 1 row", rowBl1, 3, QStringLiteral("3.12"), vbApplicationWorkspace, true},
        {"differing in the hardware row", rowHw, 2, QStringLiteral("HW2"), vbApplicationWorkspace, true},
        {"section column", rowAppl, 0, QStringLiteral("Application"), vbButtonFace, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->lstMessage->clear();
        ModuleInfoTable t = sameSoftware();
        t[3][c.row][c.col] = c.value;
        overview().g_show(presentModules({2, 3}), t);
        EXPECT_EQ(overview().tdbModuleInfo_FetchCellStyle(c.row, c.col), c.colour);
        // Column 0 counts as equal whatever the case says; every other cell is marked unless it
        // differs.
        EXPECT_EQ(overview().equalityMark(c.row, c.col), !c.logMark || c.col == 0);
        const QString shown = overview().gridValue(c.row, c.col);
        EXPECT_EQ(log()[4 + c.row].contains(shown + '*'), c.logMark);
    }
    // A value that could not be read is grey whatever the other modules hold.
    ModuleInfoTable t = sameSoftware();
    // Here the reference itself holds "---": the cell is grey and unmarked although module 3 holds
    // a real start address.
    t[2][rowAppl][5] = QStringLiteral("---");
    overview().g_show(presentModules({2, 3}), t);
    EXPECT_EQ(overview().tdbModuleInfo_FetchCellStyle(rowAppl, 5), vbApplicationWorkspace);
    EXPECT_FALSE(overview().equalityMark(rowAppl, 5));
}

TEST_F(ModuleOverviewTest, ReferenceAndHiddenFieldsByTheModulesConnected) {
    struct Case {
        const char* what;
        moduleProtocol::Selection present;
        int reference;
        bool hidden;
    };
    // The reference is the lowest present module above the spare, or the spare when it is alone;
    // fields are hidden only when two cylinder modules are compared.
    const Case cases[] = {
        {"only the spare", presentModules({0}), 0, false},
        {"spare and module 3", presentModules({0, 3}), 3, true},
        {"one cylinder module", presentModules({7}), 7, false},
        {"modules 14 and 9", presentModules({14, 9}), 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleInfoTable t = sameSoftware();
        // The spare differs everywhere, and so does every absent module: neither marks anything.
        for (int r = 0; r < 6; ++r)
            for (int col = 1; col < 12; ++col) {
                // Every non-section field of the spare gets an "x", so any comparison that took
                // the spare in would find a difference everywhere.
                t[0][r][col] += QStringLiteral("x");
                // Module 1 is absent in every case and gets a "y" everywhere; the ternary only
                // keeps the changed module off a reference of 1.
                t[c.reference == 1 ? 2 : 1][r][col] += QStringLiteral("y");
            }
        overview().g_show(c.present, t);
        EXPECT_EQ(overview().referenceModule(), c.reference);
        for (int r = 0; r < 6; ++r)
            for (int col = 0; col < 12; ++col) {
                // Hidden means the block CRC in every row, and serial, RAM and flash in the
                // hardware row.
                const bool hide = c.hidden && (col == colBlockCrc || (col >= colSerial && r == rowHw));
                // Otherwise the grid shows the reference's own value, suffix included when the
                // spare is the only module.
                EXPECT_EQ(overview().gridValue(r, col), hide ? QStringLiteral("***") : t[c.reference][r][col]);
                // The block CRCs of modules 9 and 14 differ: hidden, so no red.
                EXPECT_NE(overview().tdbModuleInfo_FetchCellStyle(r, col), vbRed) << r << "," << col;
            }
    }
    const QStringList lines = log();
    // No star follows an "x" or "y", so neither the spare nor an absent module ever marked a field
    // as differing.
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const QString& l) { return l.contains("x*") || l.contains("y*"); }));
}

TEST_F(ModuleOverviewTest, AClickOnAFieldShowsItForEveryModule) {
    ModuleInfoTable t = sameSoftware();
    t[5][rowAppl][colCodeCrc] = QStringLiteral("0x99999999");
    // Module 2 is the reference here, and its own code CRC is unreadable.
    t[2][rowAppl][colCodeCrc] = QStringLiteral("---");
    overview().g_show(presentModules({0, 2, 5, 12}), t);
    // Cleared so the log then holds only the lines the details write.
    w->lstMessage->clear();

    std::vector<std::vector<QString>> shown;
    std::vector<quint32> colours;
    QString caption;
    // Runs when the details dialog is shown, reading its rows while it is open.
    answers.pushForm([&](QDialog* d) {
        auto* details = qobject_cast<frmInfoBlockDetails*>(d);
        EXPECT_NE(details, nullptr);
        for (int m = 0; m < moduleProtocol::moduleCount; ++m) {
            shown.push_back({details->gridValue(m, 0), details->gridValue(m, 1)});
            colours.push_back(details->tdbDetailInfo_FetchCellStyle(m));
        }
        caption = details->tdbDetailInfo->horizontalHeaderItem(1)->text();
        EXPECT_EQ(details->tdbDetailInfo->rowCount(), moduleProtocol::moduleCount);
        EXPECT_EQ(details->tdbDetailInfo->item(5, 1)->text(), QStringLiteral("0x99999999"));
        toolWindowGrab::save(details, "details");
        return 0;
    });
    // Making the cell current is enough to open the details for that field.
    overview().tdbModuleInfo->setCurrentCell(rowAppl, colCodeCrc);

    ASSERT_EQ(answers.shown().size(), 1u);
    EXPECT_EQ(answers.shown()[0].title, QStringLiteral("All Modules"));
    EXPECT_EQ(caption, QStringLiteral("Application : Code CRC"));
    ASSERT_EQ(shown.size(), size_t(moduleProtocol::moduleCount));
    for (int m = 0; m < moduleProtocol::moduleCount; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(shown[m][0], QString::number(m));
        const bool present = m == 0 || m == 2 || m == 5 || m == 12;
        // The colour follows presence, not the value: module 2's "---" is on the face colour.
        EXPECT_EQ(colours[m], present ? vbButtonFace : vbApplicationWorkspace);
        if (!present) {
            // An absent module shows "---" although the table holds a value for it.
            EXPECT_EQ(shown[m][1], QStringLiteral("---"));
        }
    }
    // The spare shows its own value in the details, unlike in the overview.
    EXPECT_EQ(shown[0][1], QStringLiteral("0x12345670"));
    EXPECT_EQ(shown[2][1], QStringLiteral("---"));
    EXPECT_EQ(shown[5][1], QStringLiteral("0x99999999"));

    const QStringList lines = log();
    ASSERT_EQ(lines.size(), 19);
    // "INFO BLOCK " and 71 dashes make the same 82 characters as the overview's rule.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("INFO BLOCK ") + QString(71, '-') + ' '));
    EXPECT_EQ(lines[0].size(), lines[18].size());
    EXPECT_EQ(lines[1], QStringLiteral("Info Block Details:"));
    EXPECT_EQ(lines[2], QStringLiteral("   Module     Application : Code CRC"));
    EXPECT_EQ(lines[3], QStringLiteral("      0       0x12345670"));
    EXPECT_EQ(lines[4], QStringLiteral("      1       ---"));
    EXPECT_EQ(lines[8], QStringLiteral("      5       0x99999999"));
    EXPECT_EQ(lines[15], QStringLiteral("     12       0x12345670"));
    EXPECT_TRUE(lines[18].startsWith(QString(82, '-') + ' '));
    // Back on the first cell, so the same cell opens again.
    EXPECT_EQ(overview().tdbModuleInfo->currentRow(), 0);
    EXPECT_EQ(overview().tdbModuleInfo->currentColumn(), 0);
    overview().tdbModuleInfo->setCurrentCell(rowAppl, colCodeCrc);
    EXPECT_EQ(answers.shown().size(), 2u);
    // The section column opens nothing.
    overview().tdbModuleInfo->setCurrentCell(rowHw, 0);
    EXPECT_EQ(answers.shown().size(), 2u);
    EXPECT_TRUE(errors.empty());
}

// The overview worked from the keyboard and the mouse, each case on a freshly opened window
// with the focus in the grid: Tab and Shift+Tab go between the grid and Exit and leave the
// grid's current cell alone; a cell chosen with the arrow keys or the mouse shows its field
// for every module (the section column shows nothing), and the grid is back on its first cell.
TEST_F(ModuleOverviewTest, TheKeysAndTheMouseMoveTheFocusOrChooseACell) {
    // Closed stands for Space on Exit, which closes the overview.
    enum class Focus { Grid, Exit, Closed };
    struct Step {
        Qt::Key key;  // Qt::Key_unknown: a mouse click on the cell at row, col
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        int row = 0, col = 0;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        Focus focus;
        QStringList opened;  // the captions of the details shown, in order
    };
    // Backtab and Tab with Shift are both given, and each is expected to move the focus to Exit.
    const Step tab{Qt::Key_Tab}, backtab{Qt::Key_Backtab, Qt::ShiftModifier}, shiftTab{Qt::Key_Tab, Qt::ShiftModifier};
    const Step right{Qt::Key_Right}, down{Qt::Key_Down}, left{Qt::Key_Left}, space{Qt::Key_Space};
    // From the first cell, Right reaches column 1 (Size) and Down reaches row 1's section column;
    // "Right, Right" opens Size twice because the grid is back on (0,0) after each opening.
    const Case cases[] = {
        {"Tab from the grid", {tab}, Focus::Exit, {}},
        {"Tab, Tab", {tab, tab}, Focus::Grid, {}},
        {"Shift+Tab from the grid", {backtab}, Focus::Exit, {}},
        {"Shift with Tab from the grid", {shiftTab}, Focus::Exit, {}},
        {"Tab, Shift+Tab", {tab, backtab}, Focus::Grid, {}},
        {"Tab, Tab, Tab", {tab, tab, tab}, Focus::Exit, {}},
        {"Right", {right}, Focus::Grid, {"Application : Size"}},
        {"Right, Right", {right, right}, Focus::Grid, {"Application : Size", "Application : Size"}},
        {"Down: the section column", {down}, Focus::Grid, {}},
        {"Down, Right", {down, right}, Focus::Grid, {"Application : Size"}},
        {"Left on the first cell", {left}, Focus::Grid, {}},
        {"Right, then Tab", {right, tab}, Focus::Exit, {"Application : Size"}},
        {"Right on Exit goes back to the grid and chooses nothing", {tab, right}, Focus::Grid, {}},
        {"Space on Exit", {tab, space}, Focus::Closed, {}},
        {"A click on a field", {{Qt::Key_unknown, Qt::NoModifier, 2, colCodeCrc}}, Focus::Grid, {"FPGA : Code CRC"}},
        {"A click on a section", {{Qt::Key_unknown, Qt::NoModifier, rowHw, 0}}, Focus::Grid, {}},
        {"A click, then Tab", {{Qt::Key_unknown, Qt::NoModifier, rowHw, colSerial}, tab}, Focus::Exit,
         {"Hardware : Serial"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened from the main window, as the module-state command does.
        overview().cmdExit_Click();
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        overview().g_show(presentModules({1, 2}), sameSoftware());
        QTableWidget* grid = overview().tdbModuleInfo;
        overview().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&overview()));
        ASSERT_EQ(QApplication::focusWidget(), grid) << "the window opens with the focus in the grid";
        // Dialog counts are kept per case and per step because answers accumulates over the whole
        // loop.
        const size_t before = answers.shown().size();
        QStringList opened;
        for (const Step& s : c.steps) {
            const size_t shown = answers.shown().size();
            if (s.key == Qt::Key_unknown) {
                const QRect cell = grid->visualRect(grid->model()->index(s.row, s.col));
                // Key_unknown steps click the centre of the cell at the step's row and column.
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
            } else {
                // Sent to the window, so the key goes to whichever widget holds the focus.
                QTest::keyClick(overview().windowHandle(), s.key, s.modifiers);
            }
            // Every dialog shown during this step must be the details; its column caption is read
            // from the singleton after the step.
            for (size_t i = shown; i < answers.shown().size(); ++i) {
                EXPECT_EQ(answers.shown()[i].title, QStringLiteral("All Modules"));
                opened << frmInfoBlockDetails::instance().tdbDetailInfo->horizontalHeaderItem(1)->text();
            }
        }
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(answers.shown().size() - before, size_t(c.opened.size()));
        // Whatever was chosen, the grid ends on its first cell.
        EXPECT_EQ(grid->currentRow(), 0);
        EXPECT_EQ(grid->currentColumn(), 0);
        if (c.focus == Focus::Closed) {
            EXPECT_FALSE(overview().isVisible());
            // Space on Exit both hides the window and unloads it.
            EXPECT_FALSE(overview().isLoaded());
        } else {
            EXPECT_TRUE(overview().isVisible());
            EXPECT_EQ(QApplication::focusWidget(), c.focus == Focus::Grid ? static_cast<QWidget*>(grid)
                                                                          : static_cast<QWidget*>(overview().cmdExit));
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(ModuleOverviewTest, TheExitProcedureClosesTheToolWindows) {
    // The program's own answer: the slot's default.
    frmModuleOverviewLink::install(nullptr);
    overview().g_show(presentModules({1}), sameSoftware());
    EXPECT_TRUE(frmModuleOverviewLink::get().isLoaded());
    // Unloading through the link both unloads the overview and hides it.
    frmModuleOverviewLink::get().unload();
    EXPECT_FALSE(frmModuleOverviewLink::get().isLoaded());
    EXPECT_FALSE(overview().isVisible());
    // The close box does the same as Exit.
    overview().g_show(presentModules({1}), sameSoftware());
    // The close box reaches the same unloaded state.
    overview().close();
    EXPECT_FALSE(frmModuleOverviewLink::get().isLoaded());
}

}  // namespace
