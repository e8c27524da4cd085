// The CAN layer through a converter whose transmit queue is small (sim::ConverterDevice):
// the answer's time-out runs from the moment the last frame has been handed to it, and a
// converter that takes nothing fails transfers with their own status and drops raw frames.
#include "canfixture.h"
#include "cansim/converterscope.h"
#include "caninterface/canstatus.h"
#include "caninterface/sdoprotocol.h"
#include "servers.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

using namespace cantest;

namespace {
class ConverterCanTest : public CanTest {
protected:
    void through(sim::ConverterDevice::Options o) {
        converter.emplace(o);
        CanTest::SetUp();
    }
    // Through a converter with these options, the answer's time-out set, to a peer that
    // stores what it is sent.
    std::shared_ptr<Stored> storingThrough(sim::ConverterDevice::Options o, qint32 sdoTimeoutMs) {
        through(o);
        qint32 st = 0;
        can.setSdoTimeout(sdoTimeoutMs, st);
        auto s = std::make_shared<Stored>();
        peer->setScript(downloadServer(s));
        return s;
    }
    void SetUp() override {}
    void TearDown() override {
        if (converter) CanTest::TearDown();
        converter.reset();
    }
    std::optional<cansim::ConverterScope> converter;
};

}  // namespace

// 127 segments through a queue of one frame at 20 kbit/s take some 800 ms to leave, four
// times the time-out: the wait for the answer starts only once they have.
TEST_F(ConverterCanTest, ABlockSlowerOnTheWireThanTheTimeOutSucceeds) {
    const auto s = storingThrough({1, 20000}, 200);
    const QByteArray data = pattern(127 * 7);
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(download(data, true), CanStatus::Success);
    EXPECT_GT(t.elapsed(), 400);
    QMutexLocker lock(&s->mutex);
    EXPECT_TRUE(s->complete);
    EXPECT_EQ(s->value, data);
    EXPECT_GT(converter->traffic().refusals(), 0);
}

TEST_F(ConverterCanTest, AConverterThatTakesNothingFailsTheTransferAndDropsRawFramesSayingSoOnce) {
    storingThrough({0, 125000}, 300);
    qint32 st = 0;
    WarningsHeard heard;
    EXPECT_EQ(download(pattern(100), true), CanStatus::TransmitQueueFull);
    EXPECT_EQ(heard.containing("transmit queue of the converter full, no frame has left for 300 ms (No buffer space available)"), 1);
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        can.sendMessage(0x123, QByteArray(2, char(i)), st);
        EXPECT_EQ(st, CanStatus::TransmissionError);
        EXPECT_GE(t.elapsed(), 250);  // it waited for room for the time-out
    }
    EXPECT_EQ(heard.containing("frame 0x123 dropped, transmit queue of the converter full"), 1);
    EXPECT_EQ(can.transferFault(), "transmit queue of the converter full");
    EXPECT_TRUE(converter->traffic().sent().isEmpty());
    EXPECT_TRUE(peer->requests().isEmpty());
}

// The converter's switch for a pulled cable: the layer hears the connection lost, fails
// the transfer meanwhile, and uses the converter again once it is back.
TEST_F(ConverterCanTest, AConverterThatLosesItsConnectionAndGetsItBackIsUsedAgain) {
    through({10, 125000});
    std::atomic<int> lost{0};
    QObject::connect(&can, &CANInterface::ErrorEvent, [&](qint32, qint32 code, const QString&) {
        if (code == CanStatus::HardwareError) ++lost;
    });
    auto s = std::make_shared<Stored>();
    peer->setScript(downloadServer(s));
    ASSERT_NE(converter->device(), nullptr);
    converter->device()->setConnected(false);
    ASSERT_TRUE(testsupport::waitFor([&] { return lost > 0; }, 3000));
    EXPECT_EQ(download(pattern(20)), CanStatus::HardwareError);
    converter->device()->setConnected(true);
    QElapsedTimer t;
    t.start();
    qint32 st = 0;
    do {
        st = download(pattern(20));
    } while (st != CanStatus::Success && t.elapsed() < 3000);
    EXPECT_EQ(st, CanStatus::Success);
    QMutexLocker lock(&s->mutex);
    EXPECT_EQ(s->value, pattern(20));
}

namespace {
QString systemText(int errnoValue) { return QString::fromLocal8Bit(std::strerror(errnoValue)); }

bool isAbortOf(const QCanBusFrame& f, quint16 index) {
    const QByteArray p = f.payload();
    return p.size() == 8 && quint8(p[0]) == 0x80 && quint8(p[1]) == (index & 0xFF) && quint8(p[2]) == (index >> 8);
}

// The kernel's word for a converter that is lost: unplugged, or down beyond a frame's time-out.
struct LossCase {
    const char* name;
    void (*lose)(sim::ConverterDevice::Interface&);
    void (*restore)(sim::ConverterDevice::Interface&);
    QString cause;
};
std::ostream& operator<<(std::ostream& os, const LossCase& c) { return os << c.name; }

class ConverterLossTest : public ConverterCanTest, public ::testing::WithParamInterface<LossCase> {};
}  // namespace

// The transfer in the middle of a block fails as on a lost virtual bus, told once with the
// converter's cause; the converter is opened again about once a second, and counts as back
// only once a frame crosses it. The abort of the block given up is the first frame on it,
// and the next transfer succeeds.
TEST_P(ConverterLossTest, TheBlockFailsTheLossIsToldOnceAndTheConverterIsBackOnceAFrameCrossesIt) {
    const LossCase& c = GetParam();
    const auto s = storingThrough({10, 20000}, 300);
    sim::ConverterDevice::Interface& iface = converter->interface(busUrl());
    std::atomic<int> lost{0}, back{0};
    QObject::connect(&can, &CANInterface::ErrorEvent, [&](qint32, qint32 code, const QString&) {
        if (code == CanStatus::HardwareError) ++lost;
    });
    QObject::connect(&can, &CANInterface::ReconnectEvent, [&](qint32, const QString&) { ++back; });
    WarningsHeard heard;
    qsizetype sentBefore = 0;
    {
        // 127 segments at 20 kbit/s take some 700 ms: lost a third of the way.
        Later lose(200, [&] {
            sentBefore = converter->traffic().sent().size();
            c.lose(iface);
        });
        EXPECT_EQ(download(pattern(127 * 7), true), CanStatus::HardwareError);
    }
    EXPECT_EQ(can.transferFault(), c.cause);
    ASSERT_TRUE(testsupport::waitFor([&] { return lost > 0; }, 3000));
    EXPECT_EQ(heard.containing(qPrintable(QStringLiteral("lost the connection to interface \"%1\" of plugin \"virtualcan\": %2")
                                              .arg(busUrl(), c.cause))), 1);
    // Tries at it for a few seconds: none is told, none counts as back.
    testsupport::waitFor([] { return false; }, 2500);
    EXPECT_EQ(download(pattern(20)), CanStatus::HardwareError);
    // A transfer tried while the converter is away names the loss too, and so does a frame.
    EXPECT_EQ(can.transferFault(), c.cause);
    qint32 st = 0;
    can.sendMessage(0x701, QByteArray(1, char(5)), st);
    EXPECT_EQ(st, CanStatus::HardwareError);
    EXPECT_EQ(can.transferFault(), c.cause);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(back, 0);
    const qsizetype sentWhileLost = converter->traffic().sent().size();

    c.restore(iface);
    ASSERT_TRUE(testsupport::waitFor([&] { return back > 0; }, 5000));
    const QList<QCanBusFrame> sent = converter->traffic().sent();
    ASSERT_GT(sent.size(), sentWhileLost);
    EXPECT_TRUE(isAbortOf(sent[sentWhileLost], 0x2000)) << sent[sentWhileLost].toString().toStdString();
    EXPECT_GE(sentWhileLost, sentBefore);
    // The scripted server takes no abort (the module's does, end to end): a fresh one, once
    // the old one has read every held frame and the abort, so that none reaches the new one.
    ASSERT_TRUE(peer->waitRequests(16));
    peer->setScript(downloadServer(s));
    EXPECT_EQ(download(pattern(127 * 7), true), CanStatus::Success);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(back, 1);
    QMutexLocker lock(&s->mutex);
    EXPECT_EQ(s->value, pattern(127 * 7));
}

INSTANTIATE_TEST_SUITE_P(
    Converter, ConverterLossTest,
    ::testing::Values(LossCase{"Unplugged", [](sim::ConverterDevice::Interface& i) { i.setPresent(false); },
                               [](sim::ConverterDevice::Interface& i) { i.setPresent(true); },
                               QStringLiteral("converter unplugged (%1)").arg(systemText(ENXIO))},
                      LossCase{"Down", [](sim::ConverterDevice::Interface& i) { i.setDown(true); },
                               [](sim::ConverterDevice::Interface& i) { i.setDown(false); }, systemText(ENETDOWN)}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// An interface down for less than the frame's time-out is waited for, as a full queue is.
TEST_F(ConverterCanTest, AnInterfaceDownForLessThanTheTimeOutIsCarriedThrough) {
    const auto s = storingThrough({10, 125000}, 1000);
    sim::ConverterDevice::Interface& iface = converter->interface(busUrl());
    std::atomic<int> lost{0};
    QObject::connect(&can, &CANInterface::ErrorEvent, [&](qint32, qint32 code, const QString&) {
        if (code == CanStatus::HardwareError) ++lost;
    });
    iface.setDown(true);
    {
        Later up(400, [&] { iface.setDown(false); });
        EXPECT_EQ(download(pattern(127 * 7), true), CanStatus::Success);
    }
    testsupport::waitFor([] { return false; }, 200);
    EXPECT_EQ(lost, 0);
    QMutexLocker lock(&s->mutex);
    EXPECT_EQ(s->value, pattern(127 * 7));
}

// The interface goes down while the answer is awaited: the silence that fails the transfer
// is the interface's, and the failure says so.
TEST_F(ConverterCanTest, AnInterfaceDownWhileTheAnswerIsAwaitedIsNamed) {
    through({10, 125000});
    qint32 st = 0;
    can.setSdoTimeout(300, st);
    peer->setScript(uploadServer(UploadServer{QByteArray("abcdefghij"), true, -1, false, true, false, false, 0, 0}));
    sim::ConverterDevice::Interface& iface = converter->interface(busUrl());
    QByteArray out;
    {
        Later down(100, [&] { iface.setDown(true); });
        EXPECT_NE(upload(out), CanStatus::Success);
    }
    EXPECT_EQ(can.transferFault(), systemText(ENETDOWN));
    iface.setDown(false);
}

// The converter's error frame says bus off: the transfer tried meanwhile fails naming it, as
// the layer's line does.
TEST_F(ConverterCanTest, ABusOffFromTheConvertersErrorFramesIsNamed) {
    storingThrough({10, 125000}, 300);
    WarningsHeard heard;
    converter->device()->setBusOff(true);
    ASSERT_TRUE(testsupport::waitFor([&] { return heard.containing(": bus off") > 0; }, 3000));
    EXPECT_NE(download(pattern(127 * 7), true), CanStatus::Success);
    EXPECT_EQ(can.transferFault(), QStringLiteral("bus off"));
    EXPECT_EQ(heard.containing(qPrintable(QStringLiteral("interface \"%1\" of plugin \"virtualcan\": bus off").arg(busUrl()))), 1);
}

// A converter that holds its queue while bus off is away until it restarts: a raw frame (a
// heartbeat) is refused at once, as a lost converter's is, naming the bus off, which was told
// once; none of them leaves after the restart.
TEST_F(ConverterCanTest, ARawFrameDroppedWhileBusOffSaysBusOff) {
    storingThrough({10, 125000}, 300);
    WarningsHeard heard;
    converter->device()->setBusOff(true);
    ASSERT_TRUE(testsupport::waitFor([&] { return heard.containing(": bus off") > 0; }, 3000));
    qint32 st = 0;
    for (int i = 0; i < 11; ++i) {
        can.sendMessage(0x701, QByteArray(1, char(5)), st);
        EXPECT_EQ(st, CanStatus::HardwareError);
        EXPECT_EQ(can.transferFault(), "bus off");
    }
    EXPECT_EQ(heard.containing(": bus off"), 1);
    EXPECT_EQ(heard.containing("frame 0x701 dropped"), 0);
    converter->device()->setBusOff(false);
    ASSERT_TRUE(testsupport::waitFor([&] { return heard.containing(" is back") > 0; }, 3000));
    for (const QCanBusFrame& f : converter->traffic().sent()) EXPECT_NE(f.frameId(), 0x701u);
}

// A converter that stalls in the middle of a block: the transfer fails, and its abort
// follows the segments the converter holds once it drains again.
TEST_F(ConverterCanTest, ABlockGivenUpForAStallLeavesItsAbortBehindTheFramesTheConverterHolds) {
    const auto s = storingThrough({10, 125000, 5, 400}, 300);
    EXPECT_EQ(download(pattern(127 * 7), true), CanStatus::TransmitQueueFull);
    ASSERT_TRUE(testsupport::waitFor([&] { return converter->traffic().sent().size() >= 16; }, 3000));
    const QList<QCanBusFrame> sent = converter->traffic().sent();
    // The initiate, 14 segments (4 passed on, 10 held), then the abort.
    ASSERT_EQ(sent.size(), 16);
    EXPECT_TRUE(isAbortOf(sent[15], 0x2000)) << sent[15].toString().toStdString();
    EXPECT_EQ(Sdo::u32(sent[15].payload(), 4), SdoAbort::General);
    // The scripted server takes no abort (the module's does, end to end): a fresh one, once
    // the old one has read every held frame and the abort, so that none reaches the new one.
    ASSERT_TRUE(peer->waitRequests(16));
    peer->setScript(downloadServer(s));
    EXPECT_EQ(download(pattern(20)), CanStatus::Success);
}

// The block upload's end response, refused by a full converter, still leaves after the
// transfer has ended: the server waits for it.
TEST_F(ConverterCanTest, TheBlockUploadsEndResponseLeavesThoughTheConverterWasFull) {
    through({1, 10000});
    qint32 st = 0;
    can.setSdoTimeout(1000, st);
    UploadServer cfg;
    cfg.value = pattern(50);
    peer->setScript(uploadServer(cfg));
    QByteArray got;
    ASSERT_EQ(upload(got, true), CanStatus::Success);
    EXPECT_EQ(got, pattern(50));
    auto endSent = [&] {
        for (const QCanBusFrame& f : converter->traffic().sent())
            if (!f.payload().isEmpty() && quint8(f.payload()[0]) == 0xA1) return true;
        return false;
    };
    EXPECT_TRUE(testsupport::waitFor(endSent, 1000));
    EXPECT_GT(converter->traffic().refusals(), 0);
}
