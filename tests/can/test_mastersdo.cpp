// SDO read and write through the CAN master, the block decision, the SDO time-out and
// the version readers, against the simulator.
#include "can/frmcanopen.h"
#include "caninterface/caninterface.h"
#include "desktop/timeservice.h"
#include "masterfixture.h"
#include "services/modglobal.h"

using namespace mastertest;

namespace {
class MasterSdo : public MasterTest {
protected:
    // The S-Bus on channel 0 (bases 0x70 and 0x20) unless the test says otherwise.
    void SetUp() override {
        MasterTest::SetUp();
        bus(0);
    }
    void sBus() { ASSERT_TRUE(initialise("S-Bus", 0)); }

    // The initiate frames the master sent to a node, and its version reads among them. The
    // test data never holds the bytes of an initiate, so block segments are not mistaken.
    std::vector<QByteArray> initiates(quint8 node) {
        std::vector<QByteArray> out;
        for (const auto& f : log(0).withId(0x600 + node)) {
            const quint8 cs = quint8(f.data[0]);
            // Keeps the CANopen SDO client initiates: (cs & 0xE0) == 0x20 is initiate download,
            // 0x40 initiate upload, (cs & 0xE1) == 0xC0 block download initiate and (cs & 0xE3) ==
            // 0xA0 block upload initiate.
            if ((cs & 0xE0) == 0x20 || cs == 0x40 || (cs & 0xE1) == 0xC0 || (cs & 0xE3) == 0xA0) out.push_back(f.data);
        }
        return out;
    }
    int versionReads(quint8 node) {
        int n = 0;
        for (const auto& f : initiates(node))
            if (quint8(f[1]) == 0x0A && quint8(f[2]) == 0x10) ++n;
        return n;
    }
    bool blockDownloadTo(quint8 node) {
        for (const auto& f : initiates(node))
            if ((quint8(f[0]) & 0xE1) == 0xC0) return true;
        return false;
    }
};

QByteArray pattern(int n) {
    QByteArray b(n, '\0');
    // Byte i is i*7+3 truncated to 8 bits; since 7 is odd this repeats only every 256 bytes, so
    // shifted or lost segments show up as a mismatch.
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>(i * 7 + 3);
    return b;
}
}  // namespace

TEST_F(MasterSdo, ReadAndWriteThroughTheMaster) {
    sBus();
    sim::Node* n = addNode(0, 0x21);
    QByteArray data;
    // 0x21 is module 1 on the application base 0x20; the name comes from the simulator's object
    // dictionary.
    const SdoResult read = master().g_readSDO(0x21, 0x1008, 0, data);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.status, CanStatus::Success);
    EXPECT_EQ(data, "KELB-3817 PXM #00");
    // The size check shows no terminator or padding was added to the 17 characters.
    EXPECT_EQ(data.size(), 17);
    const QByteArray image = pattern(1000);
    ASSERT_TRUE(master().g_writeSDO(0x21, 0x2000, 0, image));
    EXPECT_EQ(n->od().value(0x2000, 0), image);
    EXPECT_FALSE(blockDownloadTo(0x21)) << "an application node never uses block transfer";
    EXPECT_EQ(versionReads(0x21), 0);
    EXPECT_TRUE(answers.shown().empty());
}

TEST_F(MasterSdo, RefusedTransfersShowTheBoxUnlessQuiet) {
    sBus();
    addNode(0, 0x21);
    QByteArray data;
    // Sub-index 2 of 0x3000 does not exist in the node, so the module aborts the read.
    const SdoResult quiet = master().g_readSDO(0x21, 0x3000, 2, data, CanFailure::quiet);
    EXPECT_FALSE(quiet);
    EXPECT_EQ(quiet.status, 0x06020000);
    EXPECT_EQ(quiet.abortCode(), 0x06020000u) << "the module's abort code comes back to the quiet caller";
    EXPECT_TRUE(quiet.cause.isEmpty()) << "the converter took every frame";
    EXPECT_TRUE(answers.shown().empty());
    // The same failures without quiet raise one box each, in call order.
    EXPECT_FALSE(master().g_readSDO(0x21, 0x3000, 2, data));
    EXPECT_FALSE(master().g_writeSDO(0x21, 0x1008, 0, "abc"));
    ASSERT_EQ(answers.shown().size(), 2u);
    // The status text has no word for an abort code: the box names the module's abort.
    EXPECT_EQ(answers.shown()[0].text, "Read SDO: Unknown failure\r\nNode: 33 Index: 0x3000  Sub-Index: 0x2\r\n"
                                       "SDO abort 0x06020000: the object does not exist in the node");
    // Only the first two sections are pinned; the abort text for 0x06010002, the CANopen code for
    // writing a read-only object, is only checked for its prefix.
    EXPECT_EQ(answers.shown()[1].text.section("\r\n", 0, 1), "Write SDO: Unknown failure\r\nNode: 33 Index: 0x1008  Sub-Index: 0x0");
    EXPECT_TRUE(answers.shown()[1].text.section("\r\n", 2).startsWith("SDO abort 0x06010002: ")) << answers.shown()[1].text.toStdString();
    EXPECT_EQ(answers.shown()[1].title, "CANopen ERROR");
    EXPECT_EQ(master().lastStatus(), 0x06010002) << "the abort code is kept";
}

// A module whose abort code reads as one of the CAN layer's own statuses (a lost converter,
// a full converter queue) failed a transfer, nothing more: a general abort, and each
// failure still has its box.
TEST_F(MasterSdo, AnAbortCodeThatReadsAsTheLayersOwnStatusIsAGeneralAbort) {
    sBus();
    // The listener plays node 0x22, which is never added. Each request to 0x622 is answered on
    // 0x5A2 with an abort that copies the index and sub-index from bytes 1 to 3 and carries the
    // code 0xFFFFFFFF.
    bus(0).addFrameListener([this](const sim::Frame& f) {
        // Requests of 0x80 are skipped so the master's own aborts draw no reply, and frames under
        // 4 bytes have no index to copy.
        if (f.id != 0x622 || f.data.size() < 4 || quint8(f.data[0]) == 0x80) return;
        QByteArray abort = f.data.left(4) + QByteArray::fromHex("ffffffff");
        abort[0] = char(0x80);
        bus(0).send({0x5A2, abort});
    });
    QByteArray data;
    for (int i = 0; i < 2; ++i) {
        const SdoResult read = master().g_readSDO(0x22, 0x1008, 0, data);
        // 0xFFFFFFFF becomes the general abort 0x08000000, and the module's code is kept in cause.
        EXPECT_EQ(read.status, 0x08000000);
        EXPECT_EQ(read.cause, QStringLiteral("abort code 0xFFFFFFFF of the module"));
    }
    ASSERT_EQ(answers.shown().size(), 2u) << answers.texts().join('\n').toStdString();
    EXPECT_EQ(answers.shown()[1].text, "Read SDO: Unknown failure\r\nNode: 34 Index: 0x1008  Sub-Index: 0x0\r\n"
                                       "SDO abort 0x08000000: general error");
    // An odd abort code is not taken for a lost bus.
    EXPECT_FALSE(master().busLost());
}

// After a lost bus one box tells it: the failures that follow stay quiet, so that no timer-
// driven command stands behind a stack of boxes, until a module answers a transfer again.
TEST_F(MasterSdo, ALostBusShowsOneBoxUntilAModuleAnswersAgain) {
    sBus();
    addNode(0, 0x21);
    CANInterface& adapter = *master().m_CANInterface;
    // The adapter's error signal is emitted by hand for channel 0.
    emit adapter.ErrorEvent(0, CanStatus::HardwareError, QStringLiteral("lost the connection"));
    ASSERT_TRUE(waitFor([&] { return master().busLost(); }));
    QByteArray data;
    // Six failures in all raise only the single box.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(master().g_readSDO(0x21, 0x3000, 2, data));
        EXPECT_FALSE(master().g_writeSDO(0x21, 0x1008, 0, "abc"));
    }
    EXPECT_EQ(answers.shown().size(), 1u) << answers.texts().join('\n').toStdString();

    emit adapter.ReconnectEvent(0, QStringLiteral("connection back"));
    ASSERT_TRUE(waitFor([&] { return !master().busLost(); }));
    // The reconnect alone keeps the failures quiet.
    EXPECT_FALSE(master().g_readSDO(0x21, 0x3000, 2, data));
    EXPECT_EQ(answers.shown().size(), 1u) << "no module has answered yet";
    // This successful read of the existing 0x1008 rearms the box for the next failure.
    ASSERT_TRUE(master().g_readSDO(0x21, 0x1008, 0, data));
    EXPECT_FALSE(master().g_readSDO(0x21, 0x3000, 2, data));
    EXPECT_EQ(answers.shown().size(), 2u) << answers.texts().join('\n').toStdString();
}

TEST_F(MasterSdo, BlockDecision) {
    // version is what the node's 0x100A holds; componentVersion goes into g_canInterfaceVersion;
    // length is the image size; block and versionReads are the expected outcome.
    const struct {
        const char* name;
        quint8 node;
        const char* version;  // of the node's bootloader (0x100A)
        bool blockEnable;
        double componentVersion;
        bool qtm;
        int length;
        bool block;
        int versionReads;
    } cases[] = {
        {"bootloader 3.10, 256 bytes", 0x71, "3.10", false, 2.0, false, 256, true, 1},
        {"bootloader 3.10, 255 bytes", 0x71, "3.10", false, 2.0, false, 255, false, 1},
        {"bootloader 2.50", 0x71, "2.50", false, 2.0, false, 300, false, 1},
        {"bootloader 2.50, block allowed", 0x71, "2.50", true, 2.0, false, 300, true, 1},
        {"bootloader unreadable, block allowed", 0x71, "x", true, 2.0, false, 300, true, 1},
        {"component 1.0", 0x71, "3.10", true, 1.0, false, 300, false, 0},
        {"component 1.1", 0x71, "3.10", false, 1.1, false, 300, true, 1},
        {"application node", 0x21, "3.10", true, 2.0, false, 300, false, 0},
        {"module 14 bootloader", 0x7E, "3.10", false, 2.0, false, 300, true, 1},
        {"beyond module 14", 0x7F, "3.10", true, 2.0, false, 300, false, 0},
        {"QTM mode", 0x41, "3.10", true, 2.0, true, 300, false, 0},  // a QTM bootloader node
    };
    // A 3.10 bootloader goes block at 256 bytes but not at 255. A 2.50 one goes block only when
    // block transfer is enabled, like an unreadable version. Component 1.0 never does, without
    // asking, and 1.1 does even when disabled. An application node, 0x7F past module 14 and a QTM
    // node never go block and never ask.
    for (const auto& c : cases) {
        // Unloading drops the previous case's master state and any transfer mode it learned.
        master().unload();
        // g_qtmMode is set before initialising and cleared at the end of the case, so it does not
        // leak into later cases or tests.
        modGlobal::g_qtmMode = c.qtm;
        sBus();
        modGlobal::g_canInterfaceVersion = c.componentVersion;
        master().set_g_blockTransferEnable(c.blockEnable);
        // A node of the same number from an earlier case must not answer with its own version.
        bus(0).removeNode(c.node);
        sim::Node* n = addNode(0, c.node, c.version);
        settle(20);
        // Settling and clearing keep boot-up traffic out of the counts.
        log(0).clear();
        const QByteArray image = pattern(c.length);
        EXPECT_TRUE(master().g_writeSDO(c.node, 0x2000, 0, image)) << c.name;
        EXPECT_EQ(n->od().value(0x2000, 0), image) << c.name;
        EXPECT_EQ(blockDownloadTo(c.node), c.block) << c.name;
        EXPECT_EQ(versionReads(c.node), c.versionReads) << c.name;
        // The version read inside the decision never asks for block transfer itself.
        for (const auto& f : initiates(c.node)) {
            if (quint8(f[1]) == 0x0A && quint8(f[2]) == 0x10) {
                // 0x40 is the plain initiate upload.
                EXPECT_EQ(quint8(f[0]), 0x40) << c.name;
            }
        }
        modGlobal::g_qtmMode = false;
    }
    EXPECT_TRUE(answers.shown().empty());
}

TEST_F(MasterSdo, TheModeIsAskedOncePerModuleUntilReset) {
    sBus();
    addNode(0, 0x71, "3.10");
    log(0).clear();
    const QByteArray image = pattern(300);
    ASSERT_TRUE(master().g_writeSDO(0x71, 0x2000, 0, image));
    ASSERT_TRUE(master().g_writeSDO(0x71, 0x2000, 0, image));
    QByteArray data;
    ASSERT_TRUE(master().g_readSDO(0x71, 0x2000, 0, data));
    EXPECT_EQ(data, image);
    // Two writes and a read asked only once, so the mode is kept per module.
    EXPECT_EQ(versionReads(0x71), 1);
    int blockUploads = 0;
    for (const auto& f : initiates(0x71)) blockUploads += (quint8(f[0]) & 0xE3) == 0xA0;
    EXPECT_EQ(blockUploads, 1) << "a read from a block-capable bootloader uses block upload";
    // Module 1 is node 0x71 (0x70 + 1); resetting it makes the next write ask again.
    master().g_resetSDOTransferMode(1);
    ASSERT_TRUE(master().g_writeSDO(0x71, 0x2000, 0, image));
    EXPECT_EQ(versionReads(0x71), 2);
    // A plain read reads plainly and asks nothing.
    log(0).clear();
    // The reset means a plain read would have to ask if it asked at all.
    master().g_resetSDOTransferMode(1);
    ASSERT_TRUE(master().g_readSDO(0x71, 0x2000, 0, data, CanFailure::box, SdoRead::plain));
    ASSERT_TRUE(master().g_readSDO(0x71, 0x2000, 0, data, CanFailure::quiet, SdoRead::plain));
    EXPECT_EQ(versionReads(0x71), 0);
    // Every initiate is the plain 0x40, so no block upload was used.
    for (const auto& f : initiates(0x71)) EXPECT_EQ(quint8(f[0]), 0x40);
}

TEST_F(MasterSdo, OnTheMBusCylinderBootloadersUseTheirOwnBase) {
    ASSERT_TRUE(initialise("M-Bus"));
    addNode(0, 0x72, "3.00");  // module 2's bootloader: 0x70 + 2
    addNode(0, 0x7F, "2.00");  // module 0's bootloader
    log(0).clear();
    const QByteArray image = pattern(300);
    ASSERT_TRUE(master().g_writeSDO(0x72, 0x2000, 0, image));
    ASSERT_TRUE(master().g_writeSDO(0x7F, 0x2000, 0, image));
    // The 3.00 bootloader goes block and the 2.00 one does not; each was asked once.
    EXPECT_TRUE(blockDownloadTo(0x72));
    EXPECT_FALSE(blockDownloadTo(0x7F));
    EXPECT_EQ(versionReads(0x72), 1);
    EXPECT_EQ(versionReads(0x7F), 1);
}

TEST_F(MasterSdo, ATimeOutHoldsForOneWriteOnly) {
    sBus();
    qint32 status = 0;
    master().m_CANInterface->setSdoTimeout(200, status);  // the master's own, as after the load
    sim::Node* n = addNode(0, 0x21);
    sim::Faults slow;
    slow.delayMs = 350;
    n->setFaults(slow);
    const QByteArray four = bytes({1, 2, 3, 4});
    // The node answers after 350 ms, past the 200 ms time-out.
    EXPECT_FALSE(master().g_writeSDO(0x21, 0x2000, 0, four, CanFailure::quiet)) << "200 ms is too short for this node";
    settle(500);  // let the late answer pass
    // The 1000 ms passed here applies to this call only.
    EXPECT_TRUE(master().g_writeSDO(0x21, 0x2000, 0, four, CanFailure::quiet, 1000));
    EXPECT_EQ(n->od().value(0x2000, 0), four);
    EXPECT_FALSE(master().g_writeSDO(0x21, 0x2000, 0, four, CanFailure::quiet)) << "back to 200 ms afterwards";
    EXPECT_TRUE(answers.shown().empty());
}

TEST_F(MasterSdo, BootloaderVersion) {
    sBus();
    const struct {
        const char* text;
        double version;
    } cases[] = {
        {"3.10", 3.1}, {"1.05 beta", 1.05}, {"9.99", 9.99}, {"0.90", 0},  {"3.1", 0},
        {"3-10", 0},   {"A.10", 0},         {"", 0},
    };
    // "3.10" gives 3.1 and "1.05 beta" 1.05 despite its suffix; "0.90", "3.1", "3-10", "A.10" and
    // the empty text all give 0.
    sim::Node* n = addNode(0, 0x71);
    for (const auto& c : cases) {
        n->od().setValue(0x100A, 0, QByteArray(c.text));
        EXPECT_NEAR(master().g_getBootLoaderVersion(0x71), c.version, 1e-9) << c.text;
    }
    n->od().remove(0x100A, 0);
    // A missing 0x100A also gives 0 and raises no box.
    EXPECT_EQ(master().g_getBootLoaderVersion(0x71), 0);
    EXPECT_TRUE(answers.shown().empty());
}

TEST_F(MasterSdo, HardwareVersion) {
    sBus();
    const struct {
        QByteArray text;
        const char* result;
    } cases[] = {
        {"7", "7"}, {"07.1 rev B", "7.1"}, {"12\0xx", "12"}, {"", "X"}, {QByteArray("\0" "7", 2), "X"}, {"rev 7", "0"},
    };
    // Module 3 on the S-Bus is node 0x23 (base 0x20 + 3).
    sim::Node* n = addNode(0, 0x23);
    // A leading zero is dropped ("07.1 rev B" gives "7.1"). "12\0xx" is cut at its NUL when
    // converted to QByteArray, so the node holds "12". An empty text and one starting with NUL
    // give "X", and a text without a leading number gives "0".
    for (const auto& c : cases) {
        n->od().setValue(0x1009, 0, c.text);
        EXPECT_EQ(master().g_getHardwareVersion(3, false), QString::fromLatin1(c.result)) << c.text.toStdString();
    }
    n->od().remove(0x1009, 0);
    // A missing 0x1009 gives "?".
    EXPECT_EQ(master().g_getHardwareVersion(3, false), "?");
    EXPECT_TRUE(answers.shown().empty());
}

TEST_F(MasterSdo, HardwareVersionNodesOnTheMBusAreFixed) {
    // The config names other M-Bus bases, 15 and 7D, yet the nodes read are 0x11 and 0x7F for
    // module 0 and 0x24 and 0x74 for module 4.
    config({{"cobIdApplication_Mbus", "15"}, {"cobIdBootloader_Mbus", "7D"}});
    ASSERT_TRUE(initialise("M-Bus"));
    const struct {
        qint16 module;
        bool inBootloader;
        quint8 node;
    } cases[] = {{0, false, 0x11}, {0, true, 0x7F}, {4, false, 0x24}, {4, true, 0x74}};
    for (const auto& c : cases) {
        bus(0).removeNode(c.node);
        // Each node reports its own number as hardware version, so the returned text shows which
        // node was read.
        addNode(0, c.node, "3.10", QByteArray::number(c.node));
        EXPECT_EQ(master().g_getHardwareVersion(c.module, c.inBootloader), QString::number(c.node)) << int(c.node);
        bus(0).removeNode(c.node);
    }
}
