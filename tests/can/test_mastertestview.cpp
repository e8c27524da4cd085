// The CAN master's test view "CANopen Test".
#include "can/canopentestview.h"
#include "can/frmcanopen.h"
#include "can/modconnectionstatus.h"
#include "can/modheartbeatcontrol.h"
#include "desktop/dialogs.h"
#include "desktop/timeservice.h"
#include "masterfixture.h"
#include "services/modglobal.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace mastertest;
using moduleProtocol::ModuleState;

namespace {
// Fixture for the test view: each test starts from the master fixture with bus 0 chosen, and the
// helpers below bring up a target node and drive a read the way a user would.
class TestView : public MasterTest {
protected:
    void SetUp() override {
        MasterTest::SetUp();
        bus(0);
    }
    // The S-Bus with module 1's application (node 0x21) as the target.
    sim::Node* target() {
        // The check on initialise does not end the helper: EXPECT_TRUE is not fatal, so a failed
        // start still adds the node and the test then fails on its own expectations.
        EXPECT_TRUE(initialise("S-Bus", 0));
        return addNode(0, 0x21);
    }
    // Goes through the Read button's click rather than a handler call, so the field checks run
    // exactly as for a user; the outcome lands in lblResult and txtResult or in a message box.
    void read(const QString& index, const QString& sub) {
        view().txtIndex->setText(index);
        view().txtSubindex->setText(sub);
        view().cmdReadSDO->click();
    }
};

// Builds a 44-byte identity info block: the size at byte 3 with the bytes before it zero, an
// 8-character ID at 4, a version byte at 15, an 11-character date at 16 and four 32-bit values at
// 28 to 43. Bytes 28 to 31 hold 10 11 12 13, which the view shows as &H13121110, so those values
// are read low byte first while the size is read high byte first.
QByteArray infoBlock() {
    QByteArray b(44, '\0');
    b[3] = 44;  // size, most significant byte first
    b.replace(4, 8, "APPLPXM1");
    b[15] = 1;
    b.replace(16, 11, "Mar 05 2024");
    for (int i = 0; i < 16; ++i) b[28 + i] = static_cast<char>(0x10 + i);
    return b;
}
}  // namespace

// Showing the view loads the master and starts its heartbeat timer; every caption, default field
// and the eleven-entry object list is then checked against the form's design.
TEST_F(TestView, ShowingLoadsTheWindowWithItsDesignTexts) {
    view().g_show();
    CanOpenTestView& m = view();
    EXPECT_TRUE(master().isLoaded());
    EXPECT_TRUE(master().timHeartBeatControl->isActive()) << "the tick runs from the load";
    EXPECT_EQ(m.windowTitle(), "CANopen Test");
    EXPECT_EQ(m.fraCanOpen->title(), "CANopen");
    EXPECT_EQ(m.optTargetMode[0]->text(), "Application:");
    // Application is the default target mode, so a read made without choosing a mode goes to the
    // application node.
    EXPECT_TRUE(m.optTargetMode[0]->isChecked());
    EXPECT_EQ(m.optTargetMode[1]->text(), "Bootloader:");
    EXPECT_EQ(m.txtCylNo->text(), "1");
    EXPECT_EQ(m.lblCylNo->text(), "Cyl.No.:");
    // The doubled ampersand is Qt's escape for a literal '&' in a button caption, so the button
    // reads Stop & Start Node.
    EXPECT_EQ(m.cmdStopStartNode->text(), "Stop && Start Node");
    EXPECT_EQ(m.fraReadSDO->title(), "Read SDO");
    EXPECT_EQ(m.txtIndex->text(), "1000");
    EXPECT_EQ(m.txtSubindex->text(), "0");
    EXPECT_EQ(m.lblIndex->text(), "Index (Hex):");
    EXPECT_EQ(m.lblSubIndex->text(), "Subindex:");
    EXPECT_EQ(m.cmdReadSDO->text(), "Read");
    EXPECT_EQ(m.lblResult->text(), "Result:");
    EXPECT_EQ(m.fraHeartBeat->title(), "Heart Beat");
    EXPECT_EQ(m.txtHeartBeatTime->text(), "0");
    EXPECT_EQ(m.lblHeartBeatTime->text(), "Time (ms):");
    EXPECT_EQ(m.cmdSetHeartBeat->text(), "Set Heart Beat");
    EXPECT_EQ(m.grpStatusQueue->title(), "Status Queue");
    EXPECT_EQ(m.cmdInitCOP->text(), "Init CANopen-Master");
    EXPECT_EQ(m.cmdResetCOP->text(), "Release CANopen-Master");
    EXPECT_EQ(m.Label1->text(), "Master State :");
    EXPECT_EQ(m.lblMasterState->text(), "not initialized");
    EXPECT_EQ(m.cboSDO->currentIndex(), 0);
    EXPECT_EQ(m.cboSDO->count(), 11);
    // On a service laptop's screen the view opens inside the work area.
    EXPECT_TRUE(testsupport::workArea().contains(m.frameGeometry()));
    EXPECT_TRUE(testsupport::keepGrab(&m, QStringLiteral("can-master-view-1280x800")));
}

// Each pass calls the focus handler first, which hides the index frame, then selects an entry and
// calls the click handler, which fills index and sub-index from the entry and shows the frame
// again; entry 10 is the only one here with a non-zero sub-index.
TEST_F(TestView, ChoosingAnObjectFillsIndexAndSubIndex) {
    view().g_show();
    CanOpenTestView& m = view();
    const struct {
        int entry;
        const char* text;
        const char* index;
        const char* sub;
    } cases[] = {
        {0, "device type", "1000", "0"},     {3, "manufacturer name", "1008", "0"},
        {5, "software version", "100A", "0"}, {6, "producer heartbeat time", "1017", "0"},
        {10, "serial no", "1018", "4"},
    };
    for (const auto& c : cases) {
        m.cboSDO_GotFocus();
        EXPECT_FALSE(m.fraIndex->isVisibleTo(&m));
        m.cboSDO->setCurrentIndex(c.entry);
        m.cboSDO_Click();
        EXPECT_EQ(m.cboSDO->currentText(), c.text);
        EXPECT_EQ(m.txtIndex->text(), c.index);
        EXPECT_EQ(m.txtSubindex->text(), c.sub);
        EXPECT_TRUE(m.fraIndex->isVisibleTo(&m));
    }
}

// The test puts objects 1000, 1017, 2000 and 1018 into the node; 1008, 1009 and 100A are not added
// here, so their expected values are what target()'s node answers. Each type has its own format: a
// 32-bit value as eight hex digits, a 16-bit one as four (1000 gives &H03E8), a domain in hex with
// its last byte first (01 02 03 gives &H030201), the count at 1018/0 in decimal, and 1018/1 as the
// decoded info block.
TEST_F(TestView, ReadShowsTheObjectByIndex) {
    sim::Node* n = target();
    n->od().addDomain(0x2000, 0, bytes({0x01, 0x02, 0x03}));
    n->od().addDomain(0x1018, 1, infoBlock());
    n->od().addU8(0x1018, 0, 4);
    n->od().addU16(0x1017, 0, 1000);
    n->od().addU32(0x1000, 0, 0x00020191);
    const struct {
        const char* index;
        const char* sub;
        const char* name;
        const char* value;
    } cases[] = {
        {"1000", "0", "device type", "&H00020191"},
        {"1008", "0", "manufacturer name", "KELB-3817 PXM #00"},
        {"1009", "0", "hardware version", "7"},
        {"100A", "0", "software version", "3.10"},
        {"1017", "0", "producer heartbeat time", "&H03E8"},
        {"2000", "0", "-------", "&H030201"},
        {"1018", "0", "identity object / no of elements", "4"},
        {"1018", "1", "identity object / vendor id",
         "Size: 44\r\nID: APPLPXM1\r\nVersion: 1\r\nDate: Mar 05 2024\r\nCode Start: &H13121110\r\n"
         "Code Length: &H17161514\r\nCode Checksum: &H1B1A1918\r\nInfo Block Checksum: &H1F1E1D1C"},
    };
    for (const auto& c : cases) {
        read(c.index, c.sub);
        EXPECT_EQ(view().lblResult->text(), c.name) << c.index;
        // The text edit gives its lines back separated by '\n' alone, so they are widened to
        // "\r\n" before comparing with the table.
        EXPECT_EQ(view().txtResult->toPlainText().replace('\n', "\r\n"), QString::fromLatin1(c.value)) << c.index;
    }
    // No case may raise a message box, not even object 2000, whose name the view does not know and
    // shows as dashes.
    EXPECT_TRUE(answers.shown().empty());
}

// Cutting the block to 14 bytes keeps the size and the ID (bytes 0 to 11) but drops the version
// byte at 15, which then reads as 0, and every later field, which reads as empty rather than
// failing the read.
TEST_F(TestView, AShortInfoBlockLeavesTheMissingValuesEmpty) {
    sim::Node* n = target();
    n->od().addDomain(0x1018, 4, infoBlock().left(14));
    read("1018", "4");
    EXPECT_EQ(view().lblResult->text(), "identity object / serial no");
    EXPECT_EQ(view().txtResult->toPlainText(),
              "Size: 44\nID: APPLPXM1\nVersion: 0\nDate: \nCode Start: \nCode Length: \nCode Checksum: \n"
              "Info Block Checksum: ");
    // A sub-index of 1018 that the view has no name for is labelled with dashes after the object's
    // name.
    n->od().addDomain(0x1018, 7, QByteArray("x"));
    read("1018", "7");
    EXPECT_EQ(view().lblResult->text(), "identity object / -----");
}

// Waits until the connection status sees module 1 in its application, then aims the read at the
// bootloader node 0x71 (113), where nothing answers; the box joins the status text, the node and
// index line, the timeout abort text and a hint built from the module's known state.
TEST_F(TestView, AFailedReadShowsTheErrorAndItsCause) {
    target();
    ASSERT_TRUE(tickUntil([] { return modConnectionStatus::g_getModuleStatus(1) == ModuleState::application; }));
    view().optTargetMode[1]->setChecked(true);  // node 0x71: nobody there
    read("1008", "0");
    ASSERT_EQ(answers.shown().size(), 1u);
    EXPECT_EQ(answers.shown()[0].text, "Read SDO: Unknown failure\r\nNode: 113 Index: 0x1008  Sub-Index: 0x0\r\n"
                                       "SDO abort 0x05040000: no answer in time (SDO protocol timed out)\r\n"
                                       "PXM #1 runs its application: choose \"Application:\" to reach it.");
}

// The mirror case: module 1 is only at its bootloader node, so a read in application mode to node
// 0x21 (33) times out and the hint points at "Bootloader:".
TEST_F(TestView, AReadOfAModuleInItsBootloaderNamesTheCause) {
    EXPECT_TRUE(initialise("S-Bus", 0));
    addNode(0, 0x71);  // module 1 runs its bootloader
    ASSERT_TRUE(tickUntil([] { return modConnectionStatus::g_getModuleStatus(1) == ModuleState::bootloader; }));
    read("1008", "0");
    ASSERT_EQ(answers.shown().size(), 1u);
    EXPECT_EQ(answers.shown()[0].text, "Read SDO: Unknown failure\r\nNode: 33 Index: 0x1008  Sub-Index: 0x0\r\n"
                                       "SDO abort 0x05040000: no answer in time (SDO protocol timed out)\r\n"
                                       "PXM #1 runs its bootloader: choose \"Bootloader:\" to reach it.");
    // The module refuses an object it does not have: its abort code is named.
    answers.clear();
    // Bootloader mode reaches node 0x71, which does answer but has no object 2345, so the abort
    // code it sends back is what the box names.
    view().optTargetMode[1]->setChecked(true);
    read("2345", "0");
    ASSERT_EQ(answers.shown().size(), 1u);
    EXPECT_TRUE(answers.shown()[0].text.contains("SDO abort 0x06020000: the object does not exist in the node"))
        << answers.shown()[0].text.toStdString();
}

// A field the view cannot use is refused before anything goes out: the box names the field
// and what it takes, and the field is marked until it is taken.
TEST_F(TestView, AFieldThatCannotBeUsedIsRefusedNamingTheField) {
    sim::Node* n = target();
    n->od().addU16(0x1017, 0, 1000);
    CanOpenTestView& m = view();
    const QString cyl = "The field takes a module number from 0 to 14.";
    const QString index = "The field takes a hexadecimal number from 0 to FFFF.";
    const QString sub = "The field takes a hexadecimal number from 0 to FF.";
    const QString time = "The field takes a whole number of milliseconds from 0 to 65535.";
    // Each row gives a field, the text to put in it, the button to press, the refused field's name
    // (empty when the text must be accepted) and the range sentence the box adds; the "1.5" row
    // shows that Set Heart Beat checks the cylinder number too.
    const struct {
        QLineEdit* field;
        const char* text;
        bool heartBeat;      // the Set Heart Beat button, else Read
        const char* refusal; // the field's name in the box; empty: accepted
        QString takes;
    } cases[] = {
        {m.txtCylNo, "abc", false, "Cyl.No.", cyl},
        {m.txtCylNo, "", false, "Cyl.No.", cyl},
        {m.txtCylNo, "15", false, "Cyl.No.", cyl},
        {m.txtCylNo, "-1", false, "Cyl.No.", cyl},
        {m.txtCylNo, "1.5", true, "Cyl.No.", cyl},
        {m.txtCylNo, " 1 ", false, "", {}},
        {m.txtIndex, "xyz", false, "Index (Hex)", index},
        {m.txtIndex, "10000", false, "Index (Hex)", index},
        {m.txtIndex, "", false, "Index (Hex)", index},
        {m.txtIndex, "1017", false, "", {}},
        {m.txtSubindex, "100", false, "Subindex", sub},
        {m.txtSubindex, "g", false, "Subindex", sub},
        {m.txtSubindex, "0", false, "", {}},
        {m.txtHeartBeatTime, "abc", true, "Time (ms)", time},
        {m.txtHeartBeatTime, "70000", true, "Time (ms)", time},
        {m.txtHeartBeatTime, "-5", true, "Time (ms)", time},
        {m.txtHeartBeatTime, "250", true, "", {}},
    };
    // Before each case all four fields get good values, so only the case's own field can be
    // refused; txtResult and the recorded answers are cleared so a leftover read or box cannot
    // pass for this case.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + c.field->objectName().toStdString());
        m.txtCylNo->setText("1");
        m.txtIndex->setText("1017");
        m.txtSubindex->setText("0");
        m.txtHeartBeatTime->setText("250");
        c.field->setText(c.text);
        m.txtResult->clear();
        answers.clear();
        (c.heartBeat ? m.cmdSetHeartBeat : m.cmdReadSDO)->click();
        // A refused field is marked by its base colour turning to (255, 128, 128); the next
        // accepted row for the same field checks that the mark is gone again.
        const bool marked = c.field->palette().color(QPalette::Base) == QColor(255, 128, 128);
        if (*c.refusal) {
            ASSERT_EQ(answers.shown().size(), 1u);
            EXPECT_EQ(answers.shown()[0].text,
                      QString("%1: \"%2\" cannot be used. %3").arg(c.refusal, c.text, c.takes));
            EXPECT_EQ(answers.shown()[0].title, "CANopen Test");
            EXPECT_TRUE(marked);
            EXPECT_TRUE(m.txtResult->toPlainText().isEmpty()) << "nothing was read";
        } else {
            EXPECT_TRUE(answers.shown().empty());
            EXPECT_FALSE(marked) << "the mark goes once the field is taken";
            // The good read rows all come before the good heart beat row, so they still read the
            // node's original 1000 (&H03E8); moving the "250" row up would change what they read.
            if (!c.heartBeat) {
                EXPECT_EQ(m.txtResult->toPlainText(), "&H03E8");
            }
        }
    }
    // Of all the heart beat presses only "250" passes the checks; it replaces 1000 and is stored
    // low byte first, 250 = 0xFA giving FA 00.
    EXPECT_EQ(n->od().value(0x1017, 0), bytes({0xFA, 0x00})) << "only the good time was written";
    EXPECT_TRUE(errors.empty()) << "no run-time error reaches the failure window";
}

// The state label follows the master: "initialized" once target() has started it, and back to "not
// initialized" after the release button.
TEST_F(TestView, TheMasterStateTellsThatTheBusWorks) {
    view().g_show();
    EXPECT_EQ(view().lblMasterState->text(), "not initialized");
    target();
    EXPECT_EQ(view().lblMasterState->text(), "initialized");
    view().cmdResetCOP->click();
    EXPECT_EQ(view().lblMasterState->text(), "not initialized");
}

// 1000 = 0x03E8 goes out as E8 03; an empty time field is taken as 0 and written, unlike the empty
// cylinder and index fields that the refusal test rejects.
TEST_F(TestView, SetHeartBeatWritesTheTimeLowByteFirst) {
    sim::Node* n = target();
    view().txtHeartBeatTime->setText("1000");
    view().cmdSetHeartBeat->click();
    EXPECT_EQ(n->od().value(0x1017, 0), bytes({0xE8, 0x03}));
    view().txtHeartBeatTime->setText("");
    view().cmdSetHeartBeat->click();
    EXPECT_EQ(n->od().value(0x1017, 0), bytes({0x00, 0x00}));
    EXPECT_TRUE(answers.shown().empty());
}

// Without an initialised master the Init button first reports that the debug function is off, then
// still tries to set the net operational, which fails with the interface's general error for node
// 0; afterwards the caption reads "Init CANInterface" while the state stays "not initialized".
TEST_F(TestView, InitButtonWhileNotInitialisedStillTriesTheNetStart) {
    view().g_show();
    view().cmdInitCOP->click();
    ASSERT_EQ(answers.shown().size(), 2u) << answers.texts().join(" / ").toStdString();
    EXPECT_EQ(answers.shown()[0].text, "this debug function has been disabled");
    EXPECT_EQ(answers.shown()[1].text, "Set operational: CAN-Interface General Error\r\nNode: 0");
    EXPECT_EQ(view().lblMasterState->text(), "not initialized");
    EXPECT_EQ(view().cmdInitCOP->text(), "Init CANInterface");
}

// Once the master is initialised the same button shows the board information instead. The expected
// firmware version is built from Qt's major and minor version in hex, the hardware name ends with
// bus 0's URL, and the check stops before the serial number's value.
TEST_F(TestView, InitButtonWhileInitialisedShowsTheBoardInformation) {
    target();
    view().cmdInitCOP->click();
    ASSERT_EQ(answers.shown().size(), 1u);
    const QString text = answers.shown()[0].text;
    const QString firmware = QString::number(QT_VERSION_MAJOR, 16) + "." + QString::number(QT_VERSION_MINOR, 16);
    EXPECT_TRUE(text.startsWith("Information about used CAN board:\n\nHardware version:\t\t1.0\r\n"
                                "Firmware version:\t\t" + firmware + "\r\nCANopen API version:\t2.0\r\n"
                                "Board segment (hex):\t0\r\nInterrupt:\t\t0\r\nHardware name:\t\tvirtualcan " +
                                busUrl(0) + "\r\nSerial number:\t\t"))
        << text.toStdString();
    EXPECT_EQ(answers.shown()[0].title, "INFORMATION");
}

// Releasing clears the master's initialised state and renames the Init button without any run-time
// error.
TEST_F(TestView, ReleaseButtonReleasesTheMaster) {
    target();
    view().cmdResetCOP->click();
    EXPECT_FALSE(master().isInitialised());
    EXPECT_EQ(view().cmdInitCOP->text(), "Init CANInterface");
    EXPECT_TRUE(errors.empty());
}

// Closing only hides the view: the master stays loaded and initialised and both heartbeat timers
// keep running.
TEST_F(TestView, ClosingTheViewKeepsTheMasterRunning) {
    target();
    view().g_show();
    view().close();
    EXPECT_FALSE(view().isVisible());
    EXPECT_TRUE(master().isLoaded());
    EXPECT_TRUE(master().isInitialised());
    EXPECT_TRUE(master().timHeartBeatControl->isActive());
    EXPECT_TRUE(master().timPolyDeskHeartBeat->isActive());
}

// The exit procedure unloads the master: the view goes with it, off the program's window
// list, and a later show loads the master again.
TEST_F(TestView, UnloadingTheMasterHidesTheViewAndAShowLoadsItAgain) {
    target();
    view().g_show();
    EXPECT_TRUE(modGlobal::g_isLoaded(QStringLiteral("frmCANopen"), QString(), true));
    // Unloading takes the view off the window list that g_isLoaded checks; the next g_show loads
    // the master again, uninitialised and with the Init button's design caption.
    master().unload();
    EXPECT_FALSE(view().isVisible());
    EXPECT_FALSE(modGlobal::g_isLoaded(QStringLiteral("frmCANopen"), QString(), true));
    view().g_show();
    EXPECT_TRUE(master().isLoaded());
    EXPECT_TRUE(view().isVisible());
    EXPECT_EQ(view().lblMasterState->text(), "not initialized");
    EXPECT_EQ(view().cmdInitCOP->text(), "Init CANopen-Master");
}

// Under "/noCan" the master answers every transfer as done; the view's read says that it
// cannot read instead of showing an empty value as the object's.
TEST_F(TestView, WithoutABusAReadSaysItCannotAndShowsNoValue) {
    // The flag is cleared again right after the read, before any ASSERT below can end the test
    // early with it still set.
    master().set_g_noCAN(true);
    view().g_show();
    read("1008", "0");
    master().set_g_noCAN(false);
    ASSERT_EQ(answers.shown().size(), 1u);
    const QString box = answers.shown()[0].text;
    EXPECT_TRUE(box.startsWith("Read SDO: CAN-Interface General Error\r\nNode: ")) << box.toStdString();
    EXPECT_TRUE(box.contains("Index: 0x1008")) << box.toStdString();
    // The label keeps its design text and the result stays empty, so no object name or value is
    // shown for a read that did not happen.
    EXPECT_EQ(view().lblResult->text(), "Result:");
    EXPECT_TRUE(view().txtResult->toPlainText().isEmpty());
}
