// The CAN master's status texts, board types and error boxes.
#include "can/frmcanopen.h"
#include "masterfixture.h"

using namespace mastertest;

// Status 1 is success, 0 to -7 are the VCI codes and 0x7000 to 0x7002 the interface's own; any
// other value, 0x7003 and an SDO abort code alike, falls back to "Unknown failure", because abort
// codes get their text from sdoAbortText instead.
TEST(MasterTexts, StatusTexts) {
    const struct {
        qint32 status;
        const char* text;
    } cases[] = {
        {1, "Success"},
        {0, "VCI General Error"},
        {-1, "VCI Hardware / Software Error"},
        {-2, "Unknown failure"},
        {-3, "VCI Parameter Error"},
        {-4, "VCI Resource Error"},
        {-5, "VCI Que Overrun"},
        {-6, "VCI Transmission Error"},
        {-7, "transmit queue of the converter full"},
        {0x7000, "CAN Interface has already been started"},
        {0x7001, "Device is in passive mode"},
        {0x7002, "CAN-Interface General Error"},
        {0x7003, "Unknown failure"},
        {0x05040000, "Unknown failure"},
    };
    for (const auto& c : cases) EXPECT_EQ(frmCANopen::getErrorText(c.status), QString::fromLatin1(c.text)) << c.status;
}

// Every abort code gives "SDO abort" with the code in eight hex digits; only codes with a known
// meaning add a colon and a description, and ordinary statuses such as 1 or -7 give an empty
// string.
TEST(MasterTexts, SdoAbortTexts) {
    const struct {
        qint32 status;
        const char* text;
    } cases[] = {
        {0x05030000, "SDO abort 0x05030000: toggle bit not alternated"},
        {0x05040000, "SDO abort 0x05040000: no answer in time (SDO protocol timed out)"},
        {0x05040001, "SDO abort 0x05040001: command specifier not valid or unknown"},
        {0x05040002, "SDO abort 0x05040002"},
        {0x05040003, "SDO abort 0x05040003"},
        {0x05040004, "SDO abort 0x05040004: CRC error"},
        {0x05040005, "SDO abort 0x05040005"},
        {0x06010000, "SDO abort 0x06010000: unsupported access to the object"},
        {0x06010001, "SDO abort 0x06010001: the object can only be written"},
        {0x06010002, "SDO abort 0x06010002: the object can only be read"},
        {0x06020000, "SDO abort 0x06020000: the object does not exist in the node"},
        {0x06040041, "SDO abort 0x06040041"},
        {0x06070010, "SDO abort 0x06070010: data type or length does not match"},
        {0x06070012, "SDO abort 0x06070012"},
        {0x06070013, "SDO abort 0x06070013"},
        {0x06090011, "SDO abort 0x06090011: the sub-index does not exist in the node"},
        {0x08000000, "SDO abort 0x08000000: general error"},
        {0x08000020, "SDO abort 0x08000020: the data cannot be transferred or stored"},
        {0x08000022, "SDO abort 0x08000022: the data cannot be transferred or stored in the node's present state"},
        {1, ""},
        {-7, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(frmCANopen::sdoAbortText(c.status), QString::fromLatin1(c.text)) << c.status;
}

// Names match regardless of case ("usbcompact") but not with extra spaces ("USBCOMPACT " gives 0);
// "SELECT" gives -1 and any unknown name, the empty one included, gives 0.
TEST(MasterTexts, BoardTypes) {
    const struct {
        const char* name;
        qint32 type;
    } cases[] = {
        {"SELECT", -1},          {"IPCI165", 0x01010000},     {"IPCI320", 0x01010100},
        {"TINCAN", 0x01040300},  {"IPCI165_PCI", 0x01020600}, {"IPCI320_PCI", 0x01020700},
        {"USB2CAN", 0x01050A00}, {"USB2CANII", 0x01051300},   {"USBCompact", 0x01050F00},
        {"usbcompact", 0x01050F00}, {"USBCOMPACT ", 0},       {"PCAN", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(frmCANopen::getBoardType(QString::fromLatin1(c.name)), c.type) << c.name;
}

class MasterErrorBox : public MasterTest {};

// canOpenError returns only the operation and the status text, and the box adds the address given.
// Node 255 and index -1 leave their parts out while node 0 is still shown, and sub-index 255 is
// left out; without a node the index follows on the same line after a space and keeps its trailing
// space.
TEST_F(MasterErrorBox, BoxNamesWhatIsGiven) {
    const struct {
        qint32 node, index, sub;
        const char* box;
    } cases[] = {
        {5, 0x100A, 0, "Read SDO: VCI General Error\r\nNode: 5 Index: 0x100A  Sub-Index: 0x0"},
        {0x7F, 0x1F50, 6, "Read SDO: VCI General Error\r\nNode: 127 Index: 0x1F50  Sub-Index: 0x6"},
        {255, -1, 255, "Read SDO: VCI General Error"},
        {0, -1, 255, "Read SDO: VCI General Error\r\nNode: 0"},
        {255, 0x5FFF, 255, "Read SDO: VCI General Error Index: 0x5FFF "},
    };
    for (const auto& c : cases) {
        answers.clear();
        const QString text = master().canOpenError(0, "Read SDO", c.node, c.index, c.sub);
        EXPECT_EQ(text, "Read SDO: VCI General Error");
        ASSERT_EQ(answers.shown().size(), 1u);
        EXPECT_EQ(answers.shown()[0].text, QString::fromLatin1(c.box));
        EXPECT_EQ(answers.shown()[0].title, "CANopen ERROR");
    }
}

// A final true makes the call quiet: it returns the same joined text but shows no box.
TEST_F(MasterErrorBox, QuietErrorOnlyGivesTheText) {
    EXPECT_EQ(master().canOpenError(-1, "Init board", 255, -1, 255, true), "Init board: VCI Hardware / Software Error");
    EXPECT_TRUE(answers.shown().empty());
}
