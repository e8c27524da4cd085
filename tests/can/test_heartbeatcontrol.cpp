// Heartbeat supervision: module states from heartbeats, ageing on the tick.
#include "can/frmcanopen.h"
#include "can/modheartbeatcontrol.h"
#include "masterfixture.h"
#include "services/modglobal.h"

using namespace mastertest;
using namespace modHeartBeatControl;
using moduleProtocol::moduleCount;
using moduleProtocol::ModuleState;

namespace {
// Drives the heartbeat supervision directly, without a bus: heartbeats and boot-ups are handed to
// the receive functions, and the timer tick is stood in for by calling the update by hand.
class HeartBeat : public MasterTest {
protected:
    // Sets the node-id bases and the bus kind that the tests below expect heartbeats and boot-ups
    // to be mapped against, so each test calls it before feeding anything in.
    void bases(qint16 application, qint16 bootloader, bool mBus) {
        modGlobal::g_cobIdApplication = application;
        modGlobal::g_cobIdBootloader = bootloader;
        modGlobal::g_isMBusConnection = mBus;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) g_heartBeatControl_Update();
    }
};
}  // namespace

// With bases 0x20 and 0x70, COB-ID 0x721 is node 0x21, module 1 in its application, and 0x77E is
// node 0x7E = 0x70 + 14, module 14 in its bootloader; node 0x20 + moduleCount must map to no
// module.
TEST_F(HeartBeat, SBusNodesMapToModulesByBase) {
    bases(0x20, 0x70, false);
    g_receiveHeartBeat(0x700 + 0x21);
    g_receiveHeartBeat(0x700 + 0x7E);  // module 14 in the bootloader
    g_receiveHeartBeat(0x700 + 0x20 + moduleCount);  // neither range
    EXPECT_EQ(g_getModuleStatusHB(1), ModuleState::none) << "states change only on the tick";
    ticks(1);
    const moduleProtocol::ModuleStates s = g_getHeartBeatStatus();
    ASSERT_EQ(s.size(), moduleCount);
    for (int m = 0; m < moduleCount; ++m)
        EXPECT_EQ(s[m], m == 1 ? ModuleState::application : m == 14 ? ModuleState::bootloader : ModuleState::none) << m;
}

// The M-Bus bases 0x11 and 0x7F give module 0 its only two nodes, so heartbeats from any
// cylinder's 0x20 + m or 0x70 + m node leave every module but 0 at none.
TEST_F(HeartBeat, OnTheMBusOnlyModuleZeroIsSupervised) {
    bases(0x11, 0x7F, true);
    g_receiveHeartBeat(0x700 + 0x11);
    // The cylinder modules answer on 0x20 + m and 0x70 + m: outside both ranges.
    for (int m = 1; m < moduleCount; ++m) {
        g_receiveHeartBeat(0x700 + 0x20 + m);
        g_receiveHeartBeat(0x700 + 0x70 + m);
    }
    ticks(1);
    EXPECT_EQ(g_getModuleStatusHB(0), ModuleState::application);
    for (int m = 1; m < moduleCount; ++m) EXPECT_EQ(g_getModuleStatusHB(m), ModuleState::none) << m;
}

// COB-ID 0x771 is node 0x71, decimal 113; on the M-Bus it sets the old-bootloader flag yet no
// module state, g_initialise clears the flag, and on the S-Bus the same heartbeat leaves it clear.
TEST_F(HeartBeat, Node113OnTheMBusMarksAnOldBootloader) {
    bases(0x11, 0x7F, true);
    g_receiveHeartBeat(0x771);
    ticks(1);
    EXPECT_TRUE(g_oldBootloaderDetectedOnMBus());
    for (int m = 0; m < moduleCount; ++m) EXPECT_EQ(g_getModuleStatusHB(m), ModuleState::none);
    g_initialise();
    EXPECT_FALSE(g_oldBootloaderDetectedOnMBus());
    bases(0x11, 0x7F, false);
    g_receiveHeartBeat(0x771);
    EXPECT_FALSE(g_oldBootloaderDetectedOnMBus()) << "only on the M-Bus";
}

// The bootloader heartbeat 0x773 for module 3 is only recorded on receipt; the state turns from
// application to bootloader at the next tick.
TEST_F(HeartBeat, ApplicationToBootloaderAtTheNextTick) {
    bases(0x20, 0x70, false);
    g_receiveHeartBeat(0x700 + 0x23);
    ticks(1);
    EXPECT_EQ(g_getModuleStatusHB(3), ModuleState::application);
    g_receiveHeartBeat(0x700 + 0x73);
    EXPECT_EQ(g_getModuleStatusHB(3), ModuleState::application);
    ticks(1);
    EXPECT_EQ(g_getModuleStatusHB(3), ModuleState::bootloader);
}

// A single heartbeat keeps module 5 in its application through 15 silent ticks; the 16th tick
// drops it to none, and a fresh heartbeat brings it back at the next tick.
TEST_F(HeartBeat, SilentModuleKeepsItsStateFor15TicksAndIsDroppedOnThe16th) {
    bases(0x20, 0x70, false);
    g_receiveHeartBeat(0x700 + 0x25);
    ticks(15);
    EXPECT_EQ(g_getModuleStatusHB(5), ModuleState::application);
    ticks(1);
    EXPECT_EQ(g_getModuleStatusHB(5), ModuleState::none);
    g_receiveHeartBeat(0x700 + 0x25);
    ticks(1);
    EXPECT_EQ(g_getModuleStatusHB(5), ModuleState::application) << "a long silence does not stop a later heartbeat";
}

// Each tick refreshes the display only while the refresh flag is set; g_initialise sets the flag
// again and forgets module 0's heartbeat, so the following tick finds nothing to restore.
TEST_F(HeartBeat, InitialiseClearsAndTheTickRefreshesTheDisplayWhileAsked) {
    bases(0x20, 0x70, false);
    g_receiveHeartBeat(0x700 + 0x20);
    ticks(1);
    EXPECT_EQ(display.refreshes, 1);
    setHeartBeatRefresh(false);
    ticks(1);
    EXPECT_EQ(display.refreshes, 1);
    g_initialise();
    EXPECT_TRUE(g_heartBeatRefresh());
    EXPECT_EQ(g_getModuleStatusHB(0), ModuleState::none);
    ticks(1);
    EXPECT_EQ(g_getModuleStatusHB(0), ModuleState::none);
}

// Indices below 0 or at moduleCount must answer none rather than read outside the table.
TEST_F(HeartBeat, QueriesOutsideTheModulesAnswerNone) {
    EXPECT_EQ(g_getModuleStatusHB(-1), ModuleState::none);
    EXPECT_EQ(g_getModuleStatusHB(moduleCount), ModuleState::none);
}

// Boot-ups are counted per module, from the application's and the bootloader's node alike,
// until the next set-up.
TEST_F(HeartBeat, BootUpsAreCountedPerModuleUntilTheNextInitialise) {
    // g_receiveBootUp takes the node id, not the COB-ID: 0x11 and 0x7F both count for module 0,
    // giving 2; 0x14 counts for module 3; 0x71 lies in neither M-Bus range, so module 1 stays at
    // 0.
    bases(0x11, 0x7F, true);
    g_receiveBootUp(0x11);
    g_receiveBootUp(0x7F);
    g_receiveBootUp(0x11 + 3);
    g_receiveBootUp(0x70 + 1);  // neither range on the M-Bus
    EXPECT_EQ(g_bootUps(0), 2);
    EXPECT_EQ(g_bootUps(3), 1);
    EXPECT_EQ(g_bootUps(1), 0);
    EXPECT_EQ(g_bootUps(moduleCount), 0);
    g_initialise();
    EXPECT_EQ(g_bootUps(0), 0);
}
