// The download end to end through a converter whose transmit queue is small, as the kernel
// presents one (10 frames by default): full, it refuses frames, and the CAN layer sends
// them again as it drains. Sections arrive byte for byte; a converter that takes nothing,
// or stops taking frames in the middle of a section, ends the command red with the reason.
#include "test_download_fixture.h"

#include "can/canmaster.h"
#include "cansim/converterscope.h"
#include "desktop/dialogs.h"
#include "lib/pxmbootloaders.h"
#include "lib/pxmmodules.h"
#include "mainwindow/frmmain.h"
#include "services/modglobal.h"

#include <QLabel>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

using namespace dltest;
using sim::PxmModule;

namespace {
const QString kQueueFull = QStringLiteral("transmit queue of the converter full!");

struct QueueCase : ProfileCase {
    int queueLength;
    // The converter's word for a full queue: its kernel queue's, or for the moment that of a
    // socket whose send buffer fills before a long kernel queue does.
    int refusal = ENOBUFS;
};
class ConverterTest : public DownloadBusTest {
protected:
    void TearDown() override {
        DownloadBusTest::TearDown();
        converter.reset();
    }
    void through(int queueLength, int bitRate, int stopAfterFrames = -1, int resumeAfterMs = -1, int refusal = ENOBUFS) {
        converter = std::make_unique<cansim::ConverterScope>(
            sim::ConverterDevice::Options{queueLength, bitRate, stopAfterFrames, resumeAfterMs, false, refusal});
    }
    const sim::ConverterDevice::Traffic& traffic() const { return converter->traffic(); }
    std::string text() const { return log().join('\n').toStdString(); }
    int linesEndingWith(const QString& end) const {
        int n = 0;
        for (const QString& l : log()) n += l.endsWith(end) ? 1 : 0;
        return n;
    }
    bool allRunning(int last) {
        return waitFor([&] {
            for (int m = 0; m <= last; ++m)
                if (modules->mode(m) != PxmModule::Mode::Application) return false;
            return true;
        });
    }
    std::unique_ptr<cansim::ConverterScope> converter;
};

class QueueLengthTest : public ConverterTest, public ::testing::WithParamInterface<QueueCase> {};
}  // namespace

TEST_P(QueueLengthTest, SectionsArriveByteForByte) {
    const QueueCase& c = GetParam();
    const bool mBus = c.profile == sim::Profile::MBus;
    through(c.queueLength, mBus ? 125000 : 500000, -1, -1, c.refusal);
    const int cylinders = mBus ? 2 : 0;
    start(c.profile, cylinders, mBus);
    // QTM writes its section in plain segments, one frame at a time; the M-Bus in blocks.
    const QByteArray image = pattern(mBus ? 6000 : 9000, c.queueLength);
    const int section = mBus ? 6 : 2;
    bindFile(0, image, mBus ? 0x100000 : 0x10000, QStringLiteral("APPL.S19"));
    if (mBus) select({0, 1, 2});
    else select({0});
    selectRow(0);
    if (!mBus) answers->push(Dialogs::vbYes);  // "Restart application?"

    w->cmdDownload_Click();

    EXPECT_EQ(bootloaders->image(0, section), image);
    for (int m = 0; m <= cylinders; ++m) {
        SCOPED_TRACE(m);
        EXPECT_TRUE(lampGreen(m)) << text();
        if (mBus) {
            EXPECT_TRUE(w->m_moduleDone[m]);
        }
        if (m > 0) {
            EXPECT_EQ(modules->loadedSections(m), QList<int>{6});
        }
    }
    EXPECT_TRUE(allRunning(cylinders)) << text();
    EXPECT_EQ(linesEndingWith(kQueueFull), 0) << text();
    // The blocks filled the converter's queue: the layer waited for it and lost nothing.
    if (mBus) {
        EXPECT_GT(traffic().refusals(), 0);
    }
    EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Converter, QueueLengthTest,
                         ::testing::Values(QueueCase{"QtmTen", sim::Profile::Qtm, 10},
                                           QueueCase{"QtmOne", sim::Profile::Qtm, 1},
                                           QueueCase{"MBusTen", sim::Profile::MBus, 10},
                                           QueueCase{"MBusOne", sim::Profile::MBus, 1},
                                           QueueCase{"QtmOneEagain", sim::Profile::Qtm, 1, EAGAIN},
                                           QueueCase{"MBusTenEagain", sim::Profile::MBus, 10, EAGAIN}),
                         CaseName());

// A converter whose queue takes nothing: the bootloader cannot be started, so every module
// stays in its application, and the log says why.
TEST_F(ConverterTest, AConverterThatTakesNothingEndsRedAndNoModuleLeavesItsApplication) {
    through(0, 500000);
    start(sim::Profile::SBus, 0, true);
    const QByteArray factory = bootloaders->image(0, 6);
    chooseApplication(pattern(3000, 40), 0x100000, QStringLiteral("APPL.S19"), {0});

    w->cmdDownload_Click();

    EXPECT_EQ(count(QStringLiteral("      PXM 0: ") + kQueueFull), 1) << text();
    EXPECT_TRUE(lampRed(0)) << text();
    EXPECT_FALSE(w->m_moduleDone[0]);
    EXPECT_FALSE(logHas(QStringLiteral("   Download Application"))) << text();
    EXPECT_EQ(bootloaders->image(0, 6), factory);
    EXPECT_EQ(modules->mode(0), PxmModule::Mode::Application);
    EXPECT_FALSE(updater.updated.contains(QStringLiteral("   PXM-#00 is updated"))) << updater.updated.join('\n').toStdString();
    EXPECT_TRUE(traffic().sent().isEmpty());
}

// The converter stops taking frames in the middle of the section: each attempt fails once no
// frame has left for the transfer's time-out, the module is red, and the log names it left
// in its bootloader, its section written in part.
TEST_F(ConverterTest, AConverterThatStopsInTheMiddleOfASectionEndsRedAndNamesTheModuleLeft) {
    // 300 frames: the info block and two sub-blocks of 127 segments, and the third begun;
    // more of it waits than the converter holds.
    through(10, 500000, 300);
    start(sim::Profile::SBus, 0, true);
    const QByteArray image = pattern(20000, 41);

    chooseApplication(image, 0x100000, QStringLiteral("APPL.S19"), {0});
    w->cmdDownload_Click();

    EXPECT_GE(count(QStringLiteral("      PXM 0: failure in transmitting program/data!")), 1) << text();
    EXPECT_GE(count(QStringLiteral("      PXM 0: ") + kQueueFull), 1) << text();
    EXPECT_TRUE(logHas(QStringLiteral("   Left in bootloader: PXM 0"))) << text();
    EXPECT_TRUE(lampRed(0));
    EXPECT_FALSE(w->m_moduleDone[0]);
    EXPECT_NE(bootloaders->image(0, 6), image);
    EXPECT_EQ(modules->mode(0), PxmModule::Mode::Bootloader);
    EXPECT_EQ(traffic().sent().size(), 300);
}

namespace {
QString systemText(int errnoValue) { return QString::fromLocal8Bit(std::strerror(errnoValue)); }
QString busInterface() { return modGlobal::g_getMiscItem(QStringLiteral("canInterface_0")); }

// Throws a switch of the converter from its own thread once `when` holds, and another
// `forMs` later; the download blocks the test's thread meanwhile.
class Switch {
public:
    Switch(std::function<bool()> when, std::function<void()> on, int forMs, std::function<void()> off)
        : m_thread([=, this] {
              while (!m_stop && !when()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              if (m_stop) return;
              on();
              for (int waited = 0; waited < forMs; waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
              off();
          }) {}
    ~Switch() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct LossCase {
    const char* name;
    sim::Profile profile;
    void (*lose)(sim::ConverterDevice::Interface&);
    void (*restore)(sim::ConverterDevice::Interface&);
    int forMs;
    QString cause;
};
std::ostream& operator<<(std::ostream& os, const LossCase& c) { return os << c.name; }
void unplug(sim::ConverterDevice::Interface& i) { i.setPresent(false); }
void plugIn(sim::ConverterDevice::Interface& i) { i.setPresent(true); }
void down(sim::ConverterDevice::Interface& i) { i.setDown(true); }
void up(sim::ConverterDevice::Interface& i) { i.setDown(false); }
QString unplugged() { return QStringLiteral("converter unplugged (%1)").arg(systemText(ENXIO)); }
class ConverterLossTest : public ConverterTest, public ::testing::WithParamInterface<LossCase> {};
}  // namespace

// The converter stalls in the middle of a block and drains again a second after the attempt
// has given up: the abort it left follows the segments the module already has, so that the
// next attempt is the only one needed.
TEST_F(ConverterTest, ABlockGivenUpForAStallIsAbortedAndTheNextAttemptProgramsTheModule) {
    through(10, 500000, 300, 4500);
    start(sim::Profile::SBus, 0, true);
    const QByteArray image = pattern(20000, 42);
    chooseApplication(image, 0x100000, QStringLiteral("APPL.S19"), {0});

    w->cmdDownload_Click();

    // The abort reached the module: the next attempt's first transfer is not taken as a segment.
    EXPECT_EQ(count(QStringLiteral("      PXM 0: failure in transmitting program/data!")), 1) << text();
    EXPECT_EQ(count(QStringLiteral("      PXM 0: failure in transmitting infoblock!")), 0) << text();
    EXPECT_EQ(count(QStringLiteral("         new attempt")), 1) << text();
    EXPECT_EQ(count(QStringLiteral("      PXM 0: ") + kQueueFull), 1) << text();
    EXPECT_EQ(count(QStringLiteral("         new attempt")), 1) << text();
    EXPECT_TRUE(logHas(QStringLiteral("      PXM 0: ok"))) << text();
    EXPECT_TRUE(lampGreen(0)) << text();
    EXPECT_TRUE(w->m_moduleDone[0]);
    EXPECT_EQ(bootloaders->image(0, 6), image);
    EXPECT_TRUE(allRunning(0)) << text();
    bool aborted = false;
    for (const QCanBusFrame& f : traffic().sent())
        aborted = aborted || f.payload().startsWith(QByteArray::fromHex("80501f06"));
    EXPECT_TRUE(aborted) << "an abort of 0x1F50";
}

// The converter is lost in the middle of the section (unplugged, or its interface down for
// longer than the frame's time-out) and comes back a few seconds later: the loss is told
// once with its cause, the converter is opened again, and the section is written again
// once the module answers; the module runs the new application.
TEST_P(ConverterLossTest, TheSectionIsWrittenAgainOnceTheConverterIsBack) {
    const LossCase& c = GetParam();
    const bool qtm = c.profile == sim::Profile::Qtm;
    through(10, 500000);
    start(c.profile, 0, !qtm);
    const QByteArray image = pattern(20000, 43);
    // QTM keeps its application in section 2 and writes it in plain segments.
    chooseApplication(image, qtm ? 0x10000 : 0x100000, QStringLiteral("APPL.S19"), {0});
    if (qtm) answers->push(Dialogs::vbYes);  // "Restart application?"
    const int section = qtm ? 2 : 6;
    const QString head = qtm ? QStringLiteral("      QTM 0: ") : QStringLiteral("      PXM 0: ");
    const int losses = canMasterLink::get().busLosses();
    const qsizetype before = traffic().sent().size();
    sim::ConverterDevice::Interface& iface = converter->interface(busInterface());

    {
        Switch lose([&] { return traffic().sent().size() >= before + 600; }, [&] { c.lose(iface); }, c.forMs,
                    [&] { c.restore(iface); });
        w->cmdDownload_Click();
    }

    EXPECT_EQ(canMasterLink::get().busLosses(), losses + 1) << text();
    EXPECT_GE(count(head + c.cause + QLatin1Char('!')), 1) << text();
    EXPECT_EQ(count(head + kQueueFull), 0) << text();
    EXPECT_TRUE(lampGreen(0)) << text();
    if (!qtm) {
        EXPECT_TRUE(w->m_moduleDone[0]);
    }
    EXPECT_EQ(bootloaders->image(0, section), image);
    EXPECT_TRUE(allRunning(0)) << text();
    // The master's box says why, not only its word for a lost converter.
    for (const Dialogs::Request& r : answers->shown())
        if (r.title == QLatin1String("CANopen ERROR")) EXPECT_TRUE(r.text.endsWith(c.cause)) << r.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Converter, ConverterLossTest,
    ::testing::Values(LossCase{"Unplugged", sim::Profile::SBus, unplug, plugIn, 3000, unplugged()},
                      LossCase{"UnpluggedTenSeconds", sim::Profile::SBus, unplug, plugIn, 10000, unplugged()},
                      LossCase{"DownTenSeconds", sim::Profile::SBus, down, up, 10000, systemText(ENETDOWN)},
                      LossCase{"QtmUnplugged", sim::Profile::Qtm, unplug, plugIn, 3000, unplugged()},
                      LossCase{"QtmDownTenSeconds", sim::Profile::Qtm, down, up, 10000, systemText(ENETDOWN)}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

namespace {
class BusOffTest : public ConverterTest, public ::testing::WithParamInterface<sim::ConverterDevice::BusOff> {};
}  // namespace

// The converter goes bus off in the middle of the section (its error frame says so) and
// restarts a few seconds later: it was away as a lost converter is, its loss and return in
// the log; the attempt fails naming the bus off, its abort reaches the module (after the
// frames the converter held, or, its carrier off as Linux has it, written again after the
// restart), and the next attempt, once the module answers, programs it.
TEST_P(BusOffTest, ABusOffInTheMiddleOfASectionIsNamedAndTheNextAttemptProgramsTheModule) {
    through(10, 500000);
    start(sim::Profile::SBus, 0, true);
    const QByteArray image = pattern(20000, 44);
    chooseApplication(image, 0x100000, QStringLiteral("APPL.S19"), {0});
    const int losses = canMasterLink::get().busLosses();
    const qsizetype before = traffic().sent().size();
    {
        Switch busOff([&] { return traffic().sent().size() >= before + 600; },
                      [&] { converter->device()->setBusOff(true, GetParam()); }, 4500,
                      [&] { converter->device()->setBusOff(false); });
        w->cmdDownload_Click();
    }

    EXPECT_EQ(count(QStringLiteral("      PXM 0: bus off!")), 1) << text();
    // The abort reached the module: the next attempt's first transfer is not taken as a segment.
    EXPECT_EQ(count(QStringLiteral("      PXM 0: failure in transmitting program/data!")), 1) << text();
    EXPECT_EQ(count(QStringLiteral("      PXM 0: failure in transmitting infoblock!")), 0) << text();
    EXPECT_EQ(count(QStringLiteral("         new attempt")), 1) << text();
    EXPECT_EQ(count(QStringLiteral("      PXM 0: ") + kQueueFull), 0) << text();
    EXPECT_EQ(canMasterLink::get().busLosses(), losses + 1);
    EXPECT_EQ(count(QStringLiteral("CAN: interface \"%1\" of plugin \"virtualcan\": bus off").arg(busInterface())), 1) << text();
    EXPECT_EQ(count(QStringLiteral("CAN: connection to interface \"%1\" of plugin \"virtualcan\" is back").arg(busInterface())), 1)
        << text();
    EXPECT_TRUE(lampGreen(0)) << text();
    EXPECT_TRUE(w->m_moduleDone[0]);
    EXPECT_EQ(bootloaders->image(0, 6), image);
    EXPECT_TRUE(allRunning(0)) << text();
}

INSTANTIATE_TEST_SUITE_P(Converter, BusOffTest,
                         ::testing::Values(sim::ConverterDevice::BusOff::QueueKept, sim::ConverterDevice::BusOff::CarrierOff),
                         [](const ::testing::TestParamInfo<sim::ConverterDevice::BusOff>& info) {
                             return std::string(info.param == sim::ConverterDevice::BusOff::QueueKept ? "QueueKept" : "CarrierOff");
                         });

namespace {
// A call of the master whose failure shows its box.
struct BoxCase {
    const char* name;
    int queueLength;  // 0: a converter that takes nothing
    void (*lose)(sim::ConverterDevice::Interface&);
    bool (*call)();
    QString cause;
};
std::ostream& operator<<(std::ostream& os, const BoxCase& c) { return os << c.name; }
bool readSdo() {
    QByteArray data;
    return canMasterLink::get().g_readSDO(0x7D, 0x1008, 0, data).ok();
}
bool writeSdo() { return canMasterLink::get().g_writeSDO(0x7D, 0x1017, 0, QByteArray(2, '\0')).ok(); }
bool setOperational() { return canMasterLink::get().g_setOperational(0); }
class MasterBoxTest : public ConverterTest, public ::testing::WithParamInterface<BoxCase> {};
}  // namespace

// The status's own word ("VCI Hardware / Software Error", "VCI Transmission Error") says
// nothing of what the converter did: the box adds the converter's cause.
TEST_P(MasterBoxTest, TheBoxNamesTheConvertersCause) {
    const BoxCase& c = GetParam();
    through(c.queueLength, 500000);
    start(sim::Profile::SBus, 0, false);
    // The converter is found lost by the call's own frame.
    if (c.lose) c.lose(converter->interface(busInterface()));
    answers->clear();
    EXPECT_FALSE(c.call());
    ASSERT_EQ(answers->shown().size(), 1u) << answers->texts().join('\n').toStdString();
    EXPECT_EQ(answers->shown()[0].title, "CANopen ERROR");
    EXPECT_TRUE(answers->shown()[0].text.endsWith(QStringLiteral("\r\n") + c.cause)) << answers->shown()[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Converter, MasterBoxTest,
    ::testing::Values(BoxCase{"ReadUnplugged", 10, unplug, readSdo, unplugged()},
                      BoxCase{"WriteDown", 10, down, writeSdo, systemText(ENETDOWN)},
                      BoxCase{"SetOperationalUnplugged", 10, unplug, setOperational, unplugged()},
                      BoxCase{"SetOperationalQueueFull", 0, nullptr, setOperational,
                              QStringLiteral("transmit queue of the converter full")},
                      BoxCase{"WriteQueueFull", 0, nullptr, writeSdo, QStringLiteral("transmit queue of the converter full")}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });
