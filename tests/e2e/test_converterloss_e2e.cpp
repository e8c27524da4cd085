// End to end: the update run through a converter that is unplugged in the middle of a block
// of the spare's section and plugged in again 3 or 10 s later. The download waits for the
// converter and the spare, writes the section again, and the run ends with the success line;
// the update log and the report name the converter's loss and its return.
#include "converterswitch.h"
#include "updaterunfixture.h"

using namespace e2e;

namespace {
struct UnplugCase {
    const char* name;
    int unpluggedMs;
};
std::ostream& operator<<(std::ostream& os, const UnplugCase& c) { return os << c.name; }
class ConverterLossE2E : public UpdateRunE2E, public ::testing::WithParamInterface<UnplugCase> {};

qsizetype linesStarting(const QStringList& lines, const QString& start) {
    return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
}
}  // namespace

TEST_P(ConverterLossE2E, TheRunWaitsForTheConverterAndEndsWithTheSuccessLine) {
    const UnplugCase& c = GetParam();
    cansim::ConverterScope converter({10, 125000});
    startSite("mbus", 3);
    const QString iface = busUrl();
    bool ended = false;
    {
        SwitchInSection unplug(
            converter, 60, c.unpluggedMs, [&](cansim::ConverterScope& s) { s.interface(iface).setPresent(false); },
            [&](cansim::ConverterScope& s) { s.interface(iface).setPresent(true); });
        ended = runUpdate();
        EXPECT_TRUE(unplug.thrown);
    }
    ASSERT_TRUE(ended);
    const QStringList lines = lastReportBlock();
    const QStringList log = logLines();
    const QStringList update = updateLog();
    const std::string text = lines.join('\n').toStdString() + "\n----\n" + log.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kSuccess)) << text;
    EXPECT_FALSE(lines.contains(kFailed)) << text;
    EXPECT_TRUE(log.contains(QStringLiteral("      PXM 0: ok"))) << text;
    expectModules(true);
    // The converter's loss and its return, once each, in the update log and the report.
    const QString lost = QStringLiteral("CAN: lost the connection to interface \"%1\"").arg(iface);
    const QString back = QStringLiteral("CAN: connection to interface \"%1\" of plugin \"virtualcan\" is back").arg(iface);
    for (const QStringList* l : {&update, &lines}) {
        EXPECT_EQ(linesStarting(*l, lost), 1) << l->join('\n').toStdString();
        EXPECT_EQ(linesStarting(*l, back), 1) << l->join('\n').toStdString();
    }

    endProgram();
    ASSERT_TRUE(runUpdate());
    const QStringList second = lastReportBlock();
    EXPECT_FALSE(second.contains(kFailed)) << second.join('\n').toStdString();
    EXPECT_TRUE(second.contains(kSuccess) || second.contains(kNotNecessary)) << second.join('\n').toStdString();
    expectModules(true);
}

INSTANTIATE_TEST_SUITE_P(Converter, ConverterLossE2E,
                         ::testing::Values(UnplugCase{"ThreeSeconds", 3000}, UnplugCase{"TenSeconds", 10000}),
                         [](const ::testing::TestParamInfo<UnplugCase>& info) { return std::string(info.param.name); });
