// End to end: the update run through a converter that stalls in the middle of a block of
// the spare's section (it takes frames and passes none on, then drains again). A stall
// within the section's time-out is carried through; a longer one gives the attempt up, its
// abort reaches the spare behind the segments the converter held, and the repeated attempt
// programs it, a transfer that waited behind the abort meanwhile failing with the
// converter's cause. Either way the run ends with the success line.
#include "converterswitch.h"
#include "updaterunfixture.h"

using namespace e2e;

namespace {
struct StallCase {
    const char* name;
    int stallMs;
    bool repeated;  // the stall outlasts the section's time-out of 3000 ms
};
std::ostream& operator<<(std::ostream& os, const StallCase& c) { return os << c.name; }
class ConverterStallE2E : public UpdateRunE2E, public ::testing::WithParamInterface<StallCase> {};

// An abort that went out is followed on its node by the next initiate of a transfer, never by
// a segment the server would take for one of the transfer it was in.
void expectEachAbortFollowedByAnInitiate(const QList<QCanBusFrame>& sent) {
    for (qsizetype i = 0; i + 1 < sent.size(); ++i) {
        const QByteArray p = sent[i].payload();
        if (p.size() != 8 || quint8(p[0]) != 0x80 || sent[i].frameId() < 0x600 || sent[i].frameId() > 0x67F) continue;
        for (qsizetype j = i + 1; j < sent.size(); ++j) {
            if (sent[j].frameId() != sent[i].frameId()) continue;
            const QByteArray next = sent[j].payload();
            const quint8 command = next.isEmpty() ? 0 : quint8(next[0]);
            const bool initiate = command >> 5 == 1 || command >> 5 == 2 || (command & 0xE3) == 0xA0 || (command & 0xF9) == 0xC0;
            EXPECT_TRUE(initiate) << "frame " << j << " after the abort " << i << ": " << sent[j].toString().toStdString();
            break;
        }
    }
}
}  // namespace

TEST_P(ConverterStallE2E, TheRunEndsWithTheSuccessLine) {
    const StallCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    bool ended = false;
    {
        SwitchInSection stall(
            converter, 60, c.stallMs, [](cansim::ConverterScope& s) { s.device()->setDraining(false); },
            [](cansim::ConverterScope& s) {
                if (sim::ConverterDevice* d = s.device()) d->setDraining(true);
            });
        ended = runUpdate();
        EXPECT_TRUE(stall.thrown);
    }
    ASSERT_TRUE(ended);
    const QStringList lines = report();
    const QStringList log = logLines();
    const std::string text = lines.join('\n').toStdString() + "\n" + log.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kSuccess)) << text;
    EXPECT_FALSE(lines.contains(kFailed)) << text;
    expectModules(true);
    // The section given up is aborted once; a transfer that waited behind that abort and
    // failed named the converter's cause, and left nothing to abort.
    const qsizetype failures = log.count(QStringLiteral("      PXM 0: failure in transmitting program/data!")) +
                               log.count(QStringLiteral("      PXM 0: failure in transmitting infoblock!"));
    EXPECT_EQ(log.count(QStringLiteral("      PXM 0: failure in transmitting program/data!")), c.repeated ? 1 : 0) << text;
    EXPECT_EQ(log.count(QStringLiteral("      PXM 0: transmit queue of the converter full!")), failures) << text;
    EXPECT_EQ(log.count(QStringLiteral("         new attempt")), failures) << text;
    if (c.repeated) {
        EXPECT_LT(failures, 3) << text;
    }
    EXPECT_TRUE(log.contains(QStringLiteral("      PXM 0: ok"))) << text;
    const QList<QCanBusFrame> sent = converter.traffic().sent();
    const qsizetype aborts = std::count_if(sent.begin(), sent.end(), [](const QCanBusFrame& f) {
        return f.payload().startsWith(QByteArray::fromHex("80501f06"));
    });
    EXPECT_EQ(aborts, c.repeated ? 1 : 0);
    expectEachAbortFollowedByAnInitiate(sent);
}

INSTANTIATE_TEST_SUITE_P(Converter, ConverterStallE2E,
                         ::testing::Values(StallCase{"TwoSeconds", 2000, false}, StallCase{"SevenSeconds", 7000, true}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });
