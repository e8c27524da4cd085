// The CAN layer through a converter that stalls at a chosen frame for a chosen time, against
// the module simulator's SDO server: a transfer's last word (the abort of one given up, the
// block upload's end response) reaches the server right behind the frames the converter
// held, however long the stall, and the next transfer's frames follow it. A transfer queued
// behind it waits at most its own time-out.
#include "canfixture.h"
#include "caninterface/canstatus.h"
#include "caninterface/canworker.h"
#include "cansim/converterscope.h"
#include "lib/scenario.h"
#include "lib/simulator.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

using namespace cantest;

namespace {
constexpr quint8 kSimNode = 0x10;
constexpr qint32 kTimeOutMs = 300;
constexpr quint8 kAbort = 0x80, kBlockUploadEnd = 0xA1;

class StallTest : public ::testing::Test {
protected:
    void TearDown() override {
        qint32 st = 0;
        can.stopCan(st);
        sim.stop();
        converter.reset();
    }
    // The interface through a converter with these options, and the simulator's node on the
    // bus; no frame has crossed the converter yet.
    void through(sim::ConverterDevice::Options o) {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus*.info=false"));
        converter.emplace(o);
        ASSERT_EQ(startOnBus(can), 1);
        QString error;
        ASSERT_TRUE(sim.start(busUrl(), &error)) << error.toStdString();
        sim.addFrameListener([this](const sim::Frame& f) {
            if (f.id != 0x600u + kSimNode) return;
            QMutexLocker lock(&mutex);
            received << f.data;
        });
        node = sim.addNode(kSimNode);
        sim::addTestObjects(*node, 0);
        // Its boot-up reaching the interface shows that both are known to the bus server.
        ASSERT_TRUE(testsupport::waitFor([&] {
            for (qint32 st = 1, id = 0, dlc = 0, queued = 0; st == 1;) {
                QByteArray data;
                can.readMessage(id, dlc, data, queued, st);
                if (st == 1 && id == 0x700 + kSimNode) return true;
            }
            return false;
        }, 5000));
        qint32 st = 0;
        can.setSdoTimeout(kTimeOutMs, st);
    }
    qint32 download(const QByteArray& data, bool block) {
        qint32 st = 0;
        can.sdoDownload(kSimNode, 0x2000, 0, data, !block, block, st);
        return st;
    }
    qint32 upload(QByteArray& out, bool block) {
        qint32 st = 0, len = 0;
        can.sdoUpload(kSimNode, 0x2000, 0, out, len, !block, block, st);
        return st;
    }
    // The frames that reached the node's SDO server, in order.
    QList<QByteArray> requests() {
        QMutexLocker lock(&mutex);
        return received;
    }
    int countOf(quint8 command) {
        int n = 0;
        for (const QByteArray& r : requests()) n += quint8(r[0]) == command;
        return n;
    }
    bool arrived(const QByteArray& frame, int timeoutMs) {
        return testsupport::waitFor([&] { return requests().contains(frame); }, timeoutMs);
    }
    std::string text() {
        QStringList lines;
        for (const QByteArray& r : requests()) lines << QString::fromLatin1(r.toHex(' '));
        return lines.join('\n').toStdString();
    }
    // The kept abort reaches the server, once, and the next transfer's initiate right behind it.
    void expectTheAbortLeadsTheNextTransfer() {
        ASSERT_TRUE(testsupport::waitFor([&] { return countOf(kAbort) > 0; }, 5000)) << text();
        EXPECT_EQ(download(pattern(20), false), CanStatus::Success) << text();
        const QByteArray initiate = sdo(0x21, 20u);
        ASSERT_TRUE(arrived(initiate, 5000)) << text();
        const QList<QByteArray> frames = requests();
        EXPECT_EQ(countOf(kAbort), 1) << text();
        EXPECT_EQ(quint8(frames[frames.indexOf(initiate) - 1][0]), kAbort) << text();
    }

    std::optional<cansim::ConverterScope> converter;
    CANInterface can;
    sim::Simulator sim;
    sim::Node* node = nullptr;
    QMutex mutex;
    QList<QByteArray> received;
};

enum class Kind { BlockDownload, BlockUploadEnd, Segmented };
struct StallCase {
    const char* name;
    Kind kind;
    double timesTheTimeOut;
    // How the converter refuses a frame while it stalls: its kernel queue full, or its
    // socket's send buffer (a long kernel queue) for the moment.
    int refusal = ENOBUFS;
};
std::ostream& operator<<(std::ostream& os, const StallCase& c) { return os << c.name; }
class StallTableTest : public StallTest, public ::testing::WithParamInterface<StallCase> {};

QByteArray initiateOf(int size) { return sdo(0x21, quint32(size)); }
}  // namespace

// The first transfer meets the stall; the second is a plain download right after it. A
// stall shorter than the time-out is carried through; a longer one gives the first transfer
// up, and its abort reaches the server right behind the frames the converter held. The
// block upload has ended when its end response meets the stall: the response still comes
// before the next initiate. A second transfer that the stall outlasts fails with the
// converter's cause, and a third goes once the converter drains.
TEST_P(StallTableTest, TheTransfersLastWordReachesTheServerBeforeTheNextInitiate) {
    const StallCase& c = GetParam();
    const int stallMs = int(c.timesTheTimeOut * kTimeOutMs);
    // A block fills the converter's 10 frames; the others stall it with their own frame on its
    // way, so that the next one is refused.
    if (c.kind == Kind::BlockDownload) through({10, 125000, 5, stallMs, false, c.refusal});
    else through({1, 125000, 3, stallMs, true, c.refusal});
    WarningsHeard heard;
    const QString stalled = QStringLiteral("no frame has left for %1 ms (%2)").arg(kTimeOutMs).arg(QString::fromLocal8Bit(std::strerror(c.refusal)));
    const QByteArray first = pattern(c.kind == Kind::BlockDownload ? 127 * 7 : 70), second = pattern(20);
    quint8 kept = kAbort;
    qint32 r1 = 0;
    if (c.kind == Kind::BlockUploadEnd) {
        node->od().setValue(0x2000, 0, first);
        QByteArray got;
        ASSERT_EQ(upload(got, true), CanStatus::Success);
        EXPECT_EQ(got, first);
        kept = kBlockUploadEnd;
        r1 = CanStatus::Success;
    } else {
        r1 = download(first, c.kind == Kind::BlockDownload);
        if (c.timesTheTimeOut < 1) {
            EXPECT_EQ(r1, CanStatus::Success);
        }
        if (c.timesTheTimeOut > 1) {
            EXPECT_NE(r1, CanStatus::Success);
        }
        if (r1 != CanStatus::Success) {
            EXPECT_EQ(r1, CanStatus::TransmitQueueFull);
            EXPECT_EQ(can.transferFault(), QStringLiteral("transmit queue of the converter full"));
            EXPECT_EQ(heard.containing(qPrintable(stalled)), 1);
        }
    }
    const bool keepsAFrame = c.kind == Kind::BlockUploadEnd || r1 != CanStatus::Success;

    const qint32 r2 = download(second, false);
    if (c.timesTheTimeOut < 1) {
        EXPECT_EQ(r2, CanStatus::Success);
    }
    if (c.timesTheTimeOut > 2) {
        EXPECT_EQ(r2, CanStatus::TransmitQueueFull);
    }
    if (r2 != CanStatus::Success) {
        EXPECT_EQ(r2, CanStatus::TransmitQueueFull);
        EXPECT_EQ(can.transferFault(), QStringLiteral("transmit queue of the converter full"));
        // Once the converter drains, the kept frame leaves, and the transfer goes again.
        ASSERT_TRUE(testsupport::waitFor([&] { return countOf(kept) > 0; }, stallMs + 5000)) << text();
        EXPECT_EQ(download(second, false), CanStatus::Success);
    }
    ASSERT_TRUE(arrived(initiateOf(second.size()), 5000)) << text();
    EXPECT_EQ(node->od().value(0x2000, 0), second);

    const QList<QByteArray> frames = requests();
    if (keepsAFrame) {
        EXPECT_EQ(countOf(kept), 1) << text();
        const qsizetype at = frames.indexOf(initiateOf(second.size()));
        ASSERT_GE(at, 1) << text();
        EXPECT_EQ(quint8(frames[at - 1][0]), kept) << text();
    } else {
        EXPECT_EQ(countOf(kAbort), 0) << text();
    }
    // Nothing of a transfer that never left, nor a second abort.
    EXPECT_EQ(frames.count(initiateOf(second.size())), 1) << text();
}

INSTANTIATE_TEST_SUITE_P(
    Converter, StallTableTest,
    ::testing::Values(StallCase{"BlockDownloadHalf", Kind::BlockDownload, 0.5},
                      StallCase{"BlockDownloadOnce", Kind::BlockDownload, 1},
                      StallCase{"BlockDownloadTwice", Kind::BlockDownload, 2},
                      StallCase{"BlockDownloadTenTimes", Kind::BlockDownload, 10},
                      StallCase{"BlockUploadEndHalf", Kind::BlockUploadEnd, 0.5},
                      StallCase{"BlockUploadEndOnce", Kind::BlockUploadEnd, 1},
                      StallCase{"BlockUploadEndTwice", Kind::BlockUploadEnd, 2},
                      StallCase{"BlockUploadEndTenTimes", Kind::BlockUploadEnd, 10},
                      StallCase{"SegmentedHalf", Kind::Segmented, 0.5},
                      StallCase{"SegmentedOnce", Kind::Segmented, 1},
                      StallCase{"SegmentedTwice", Kind::Segmented, 2},
                      StallCase{"SegmentedTenTimes", Kind::Segmented, 10},
                      StallCase{"BlockDownloadHalfEagain", Kind::BlockDownload, 0.5, EAGAIN},
                      StallCase{"BlockDownloadOnceEagain", Kind::BlockDownload, 1, EAGAIN},
                      StallCase{"BlockDownloadTwiceEagain", Kind::BlockDownload, 2, EAGAIN},
                      StallCase{"BlockDownloadTenTimesEagain", Kind::BlockDownload, 10, EAGAIN},
                      StallCase{"BlockUploadEndHalfEagain", Kind::BlockUploadEnd, 0.5, EAGAIN},
                      StallCase{"BlockUploadEndOnceEagain", Kind::BlockUploadEnd, 1, EAGAIN},
                      StallCase{"BlockUploadEndTwiceEagain", Kind::BlockUploadEnd, 2, EAGAIN},
                      StallCase{"BlockUploadEndTenTimesEagain", Kind::BlockUploadEnd, 10, EAGAIN},
                      StallCase{"SegmentedHalfEagain", Kind::Segmented, 0.5, EAGAIN},
                      StallCase{"SegmentedOnceEagain", Kind::Segmented, 1, EAGAIN},
                      StallCase{"SegmentedTwiceEagain", Kind::Segmented, 2, EAGAIN},
                      StallCase{"SegmentedTenTimesEagain", Kind::Segmented, 10, EAGAIN}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// A converter that has gone bus off drains no more: it is away until it restarts, and each
// later transfer fails at once naming the bus off, no frame of it reaching the server, and
// none adds an abort. Once the converter restarts, the kept abort leads and the next transfer
// goes.
TEST_F(StallTest, BehindAConverterThatNeverDrainsATransferFailsWithinItsTimeOutNamingTheBusOff) {
    through({10, 125000, 5, -1});
    ASSERT_EQ(download(pattern(127 * 7), true), CanStatus::TransmitQueueFull);
    WarningsHeard heard;
    converter->device()->setBusOff(true);
    ASSERT_TRUE(testsupport::waitFor([&] { return heard.containing(": bus off") > 0; }, 5000));
    const qsizetype held = requests().size();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(download(pattern(20), false), CanStatus::HardwareError);
        EXPECT_EQ(can.transferFault(), QStringLiteral("bus off"));
        EXPECT_LT(t.elapsed(), 10 * kTimeOutMs);  // a limit for a hang
    }
    EXPECT_EQ(requests().size(), held) << text();

    converter->device()->setBusOff(false);
    ASSERT_TRUE(testsupport::waitFor([&] { return countOf(kAbort) > 0; }, 5000)) << text();
    EXPECT_EQ(download(pattern(20), false), CanStatus::Success);
    ASSERT_TRUE(arrived(initiateOf(20), 5000)) << text();
    const QList<QByteArray> frames = requests();
    EXPECT_EQ(countOf(kAbort), 1) << text();
    EXPECT_EQ(quint8(frames[frames.indexOf(initiateOf(20)) - 1][0]), kAbort) << text();
}

// The converter goes bus off with its carrier off, as Linux does, in the middle of a block
// download: it takes every frame and drops it, and says it restarted after 0.5 to 10 times
// the time-out. The transfer fails naming the bus off, however soon the restart came; its
// abort, dropped when written during the bus off, is written again after the restart, and
// the server sees it right before the next transfer's initiate.
class CarrierOffTest : public StallTest, public ::testing::WithParamInterface<double> {};

TEST_P(CarrierOffTest, TheAbortReachesTheServerAfterTheRestartAndTheBusOffIsNamed) {
    through({10, 125000});
    const int offMs = int(GetParam() * kTimeOutMs);
    {
        Later off(20, [&] { converter->device()->setBusOff(true, sim::ConverterDevice::BusOff::CarrierOff); });
        Later on(20 + offMs, [&] { converter->device()->setBusOff(false); });
        EXPECT_NE(download(pattern(127 * 7), true), CanStatus::Success);
        EXPECT_EQ(can.transferFault(), QStringLiteral("bus off"));
    }
    EXPECT_GT(converter->traffic().drops(), 0);
    expectTheAbortLeadsTheNextTransfer();
}

INSTANTIATE_TEST_SUITE_P(Converter, CarrierOffTest, ::testing::Values(0.5, 1.0, 2.0, 10.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "TimesTheTimeOut" + std::to_string(int(info.param * 10));
                         });

// A converter off the bus with its carrier off is away until it restarts, as a lost one is:
// its loss is told once, as the bus off; the transfer it cut fails at once naming it; each
// transfer and raw frame tried meanwhile fails at once with nothing written; its return is
// told once it reports its restart, and the cut transfer's abort leads the next transfer.
TEST_F(StallTest, ACarrierOffBusOffIsALossUntilTheConverterRestarts) {
    through({10, 125000});
    QStringList lost, back;
    QObject::connect(&can, &CANInterface::ErrorEvent, [&](qint32, qint32 code, const QString& m) {
        if (code == CanStatus::HardwareError) lost << m;
    });
    QObject::connect(&can, &CANInterface::ReconnectEvent, [&](qint32, const QString& m) { back << m; });
    {
        Later off(20, [&] { converter->device()->setBusOff(true, sim::ConverterDevice::BusOff::CarrierOff); });
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(download(pattern(127 * 7), true), CanStatus::HardwareError);
        EXPECT_EQ(can.transferFault(), QStringLiteral("bus off"));
        EXPECT_LT(t.elapsed(), 10 * kTimeOutMs);  // a limit for a hang
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return !lost.isEmpty(); }, 5000));
    const int dropped = converter->traffic().drops();
    QByteArray out;
    EXPECT_EQ(upload(out, false), CanStatus::HardwareError);
    EXPECT_EQ(can.transferFault(), QStringLiteral("bus off"));
    EXPECT_EQ(download(pattern(20), false), CanStatus::HardwareError);
    EXPECT_EQ(can.transferFault(), QStringLiteral("bus off"));
    qint32 st = 0;
    can.sendMessage(0x701, QByteArray(1, char(5)), st);
    EXPECT_EQ(st, CanStatus::HardwareError);
    EXPECT_EQ(can.transferFault(), QStringLiteral("bus off"));
    EXPECT_EQ(converter->traffic().drops(), dropped);
    testsupport::waitFor([] { return false; }, 3 * kTimeOutMs);
    EXPECT_TRUE(back.isEmpty());
    EXPECT_EQ(lost, QStringList{QStringLiteral("interface \"%1\" of plugin \"virtualcan\": bus off").arg(busUrl())});

    converter->device()->setBusOff(false);
    ASSERT_TRUE(testsupport::waitFor([&] { return !back.isEmpty(); }, 5000));
    expectTheAbortLeadsTheNextTransfer();
    EXPECT_EQ(lost.size(), 1);
    EXPECT_EQ(back.size(), 1);
}

// Closing the bus is not held up by an abort the converter will not take, and gives it up.
TEST_F(StallTest, ClosingIsNotHeldUpByAKeptFrame) {
    through({10, 125000, 5, -1});
    ASSERT_EQ(download(pattern(127 * 7), true), CanStatus::TransmitQueueFull);
    QElapsedTimer t;
    t.start();
    qint32 st = 0;
    can.stopCan(st);
    EXPECT_EQ(st, CanStatus::Success);
    EXPECT_LT(t.elapsed(), 10 * kTimeOutMs);  // a limit for a hang
    // Opened again on a converter that drains, the old abort does not come back: the first
    // frame to reach the server is an abort of our own, sent raw, that ends its sub-block.
    converter.reset();
    converter.emplace(sim::ConverterDevice::Options{10, 125000});
    ASSERT_EQ(startOnBus(can), 1);
    can.setSdoTimeout(kTimeOutMs, st);
    const qsizetype before = requests().size();
    const QByteArray ours = sdo(0x80, 0x05040000);
    can.sendMessage(0x600 + kSimNode, ours, st);
    ASSERT_EQ(st, CanStatus::Success);
    ASSERT_EQ(download(pattern(20), false), CanStatus::Success);
    ASSERT_TRUE(arrived(initiateOf(20), 5000)) << text();
    EXPECT_EQ(requests().mid(before, 2), (QList<QByteArray>{ours, initiateOf(20)})) << text();
}

// The converter goes bus off with its carrier off in the middle of a block download, and a
// transfer to another object begins before it restarts. Once it restarts, the module reads
// the abort of the block it was cut in, and no frame naming the object of the transfer whose
// frames were all dropped: neither its initiate nor an abort of it.
TEST_F(StallTest, ATransferBegunDuringACarrierOffBusOffLeavesTheCutTransfersAbortFirst) {
    through({10, 125000});
    {
        Later off(20, [&] { converter->device()->setBusOff(true, sim::ConverterDevice::BusOff::CarrierOff); });
        EXPECT_NE(download(pattern(127 * 7), true), CanStatus::Success);
        EXPECT_EQ(can.transferFault(), QStringLiteral("bus off"));
    }
    qint32 st = 0;
    can.sdoDownload(kSimNode, 0x2002, 0, pattern(20), true, false, st);
    EXPECT_NE(st, CanStatus::Success);
    EXPECT_EQ(can.transferFault(), QStringLiteral("bus off"));
    converter->device()->setBusOff(false);
    ASSERT_TRUE(testsupport::waitFor([&] { return countOf(kAbort) > 0; }, 5000)) << text();
    EXPECT_EQ(download(pattern(20), false), CanStatus::Success) << text();
    ASSERT_TRUE(arrived(initiateOf(20), 5000)) << text();
    const QList<QByteArray> frames = requests();
    EXPECT_EQ(countOf(kAbort), 1) << text();
    const QByteArray before = frames[frames.indexOf(initiateOf(20)) - 1];
    EXPECT_TRUE(before.startsWith(QByteArray::fromHex("80002000"))) << text();
    for (const QByteArray& f : frames) EXPECT_FALSE(f.mid(1, 2) == QByteArray::fromHex("0220")) << text();
}

// Closing the bus sends a kept abort first: a converter that takes it within its time-out
// (it drains again) has it before the close ends, and the module reads it before the first
// initiate after the bus is opened again; so has one off the bus with its carrier off, which
// takes it within the time-out once it reports its restart, however long into the close that
// comes (up to the layer's wait for a restart). One that does not is given it up, the close
// bounded by that time-out (or that wait), and the abort does not come back.
enum class Hold { Stall, CarrierOff };
struct CloseCase {
    const char* name;
    Hold hold;
    double timesTheTimeOut;  // the converter takes frames again this long into the close; < 0: never
};
std::ostream& operator<<(std::ostream& os, const CloseCase& c) { return os << c.name; }
class CloseTest : public StallTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, AKeptAbortLeavesBeforeTheCloseWhenTheConverterTakesItWithinItsTimeOut) {
    const CloseCase& c = GetParam();
    // The converter's own timer brings it back, as it outlives no close: one time-out after it
    // stopped taking frames, when a stalled transfer gives up and the close begins, and the
    // case's time-outs more (a transfer cut by a bus off gives up at once, so its close waits
    // one time-out longer).
    const int backMs = c.timesTheTimeOut < 0 ? -1 : kTimeOutMs + int(c.timesTheTimeOut * kTimeOutMs);
    if (c.hold == Hold::Stall) {
        through({10, 125000, 5, backMs});
        ASSERT_EQ(download(pattern(127 * 7), true), CanStatus::TransmitQueueFull);
    } else {
        through({10, 125000});
        Later off(20, [&] { converter->device()->setBusOff(true, sim::ConverterDevice::BusOff::CarrierOff, backMs); });
        EXPECT_NE(download(pattern(127 * 7), true), CanStatus::Success);
        EXPECT_EQ(can.transferFault(), QStringLiteral("bus off"));
    }
    EXPECT_EQ(countOf(kAbort), 0) << text();
    QElapsedTimer t;
    t.start();
    qint32 st = 0;
    can.stopCan(st);
    EXPECT_EQ(st, CanStatus::Success);
    const auto abortPassedOn = [&] {
        const QList<QCanBusFrame> sent = converter->traffic().sent();
        return std::any_of(sent.begin(), sent.end(), [](const QCanBusFrame& f) { return quint8(f.payload()[0]) == kAbort; });
    };
    // Taken by the converter before the close ended, or never.
    const bool passedOn = abortPassedOn();
    const bool waitsForTheRestart = c.hold == Hold::CarrierOff;
    // A limit for a hang, beyond the converter's restart or the layer's wait for it.
    const int restartMs = waitsForTheRestart ? (backMs < 0 ? CanWorker::RestartWaitMs : backMs) : 0;
    EXPECT_LT(t.elapsed(), restartMs + 10 * kTimeOutMs);
    const bool taken = testsupport::waitFor([&] { return countOf(kAbort) > 0; }, 1000);
    EXPECT_EQ(passedOn, taken) << text();
    if (c.timesTheTimeOut >= 0 && (c.timesTheTimeOut < 1 || waitsForTheRestart)) {
        EXPECT_TRUE(taken) << text();
    }
    if (c.timesTheTimeOut < 0 || (c.timesTheTimeOut > 1 && !waitsForTheRestart)) {
        EXPECT_FALSE(taken) << text();
    }
    if (backMs < 0) {
        EXPECT_GE(t.elapsed(), CanWorker::RestartWaitMs);
    }
    // Opened again on a converter that drains: the first frame to reach the server is the
    // kept abort, or, given up, an abort of our own, sent raw, that ends its sub-block.
    converter.reset();
    converter.emplace(sim::ConverterDevice::Options{10, 125000});
    ASSERT_EQ(startOnBus(can), 1);
    can.setSdoTimeout(kTimeOutMs, st);
    if (!taken) {
        can.sendMessage(0x600 + kSimNode, sdo(0x80, 0x05040000), st);
        ASSERT_EQ(st, CanStatus::Success);
    }
    ASSERT_EQ(download(pattern(20), false), CanStatus::Success) << text();
    ASSERT_TRUE(arrived(initiateOf(20), 5000)) << text();
    const QList<QByteArray> frames = requests();
    EXPECT_EQ(countOf(kAbort), 1) << text();
    EXPECT_EQ(quint8(frames[frames.indexOf(initiateOf(20)) - 1][0]), kAbort) << text();
}

INSTANTIATE_TEST_SUITE_P(
    Converter, CloseTest,
    ::testing::Values(CloseCase{"StallHalf", Hold::Stall, 0.5}, CloseCase{"StallOnce", Hold::Stall, 1},
                      CloseCase{"StallTwice", Hold::Stall, 2}, CloseCase{"StallTenTimes", Hold::Stall, 10},
                      CloseCase{"CarrierOffHalf", Hold::CarrierOff, 0.5}, CloseCase{"CarrierOffOnce", Hold::CarrierOff, 1},
                      CloseCase{"CarrierOffTwice", Hold::CarrierOff, 2},
                      CloseCase{"CarrierOffTenTimes", Hold::CarrierOff, 10},
                      CloseCase{"CarrierOffNoRestart", Hold::CarrierOff, -1}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });
