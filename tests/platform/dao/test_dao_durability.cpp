// A write the layer has committed is on the disk when the call returns, so that a power cut
// right after it loses nothing and damages nothing. Seen from below: the engine's file
// layer counts the syncs it is asked for.
#include "daotest.h"
#include "writepoints.h"

TEST_F(DaoTest, EveryCommittedWriteIsSyncedToTheDiskBeforeItReturns) {
    testsupport::WritePointCounter counter;  // before any file is opened, gone after every one is closed
    auto db = dbWithRows({"Alpha", "Beta"});
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM t ORDER BY id"));
    const struct {
        const char* name;
        std::function<void()> write;
    } writes[] = {
        {"statement", [&] { db->Execute(QStringLiteral("UPDATE t SET n = 7 WHERE id = 1")); }},
        {"edited row", [&] { rs->Edit(); rs->SetValue(QStringLiteral("name"), QStringLiteral("Gamma")); rs->Update(); }},
        {"new row", [&] { rs->AddNew(); rs->SetValue(QStringLiteral("id"), 3); rs->Update(); }},
        {"deleted row", [&] { rs->MoveFirst(); rs->Delete(); }},
    };
    for (const auto& w : writes) {
        const int before = counter.syncs();
        w.write();
        EXPECT_GT(counter.syncs(), before) << w.name;
    }
    rs.reset();
    db.reset();
}
