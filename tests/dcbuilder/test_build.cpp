// BUILD DC from a fixture database: the image and its S-record file, the group CRCs and
// the software check in the log, and the failures that leave no download file behind.
#include "builderfixture.h"

#include "crclibrary/crclibrary.h"
#include "dao/dbfiles.h"
#include "services/srecord.h"

#include <QTextStream>
#include <functional>

// Fixture for the build tests: before each test it makes a DC database named by dcName(1) in the
// test folder, and it records where the build's image and S-record files are expected in that
// folder.
class BuildDc : public BuilderTest {
protected:
    QString db, bin, s19;
    // The base SetUp runs first, so dir and the base's state are ready before the database is made
    // in it.
    void SetUp() override {
        BuilderTest::SetUp();
        db = dcName(1);
        makeDc(db);
        bin = dir.filePath(QStringLiteral("PXM_DATA.bin"));
        s19 = dir.filePath(QStringLiteral("PXM_DATA.S19"));
    }
    // A failed ASSERT here returns only from this helper, and the build click is then skipped; the
    // calling test goes on to its own checks.
    void openAndBuild() {
        builder().g_show(dir.path());
        ASSERT_TRUE(builder().isLoaded());
        builder().cmdBuild_Click();
    }
};

TEST_F(BuildDc, WritesTheImageAsS2RecordsAtTheStartAddressAndRefreshesTheLoadFiles) {
    // Debug mode keeps PXM_DATA.bin and the walk's log beside the S-record file, so the raw image
    // can be compared directly.
    modGlobal::g_debugMode = true;
    openAndBuild();
    // On failure the whole build log is printed, since it holds the reason the S19 is missing.
    ASSERT_TRUE(QFile::exists(s19)) << log().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testsupport::readFile(bin), expectedImage());

    QByteArray image;
    qint32 start = 0;
    // The S19 file is parsed back into an image and its start address, to show that it carries
    // exactly the bytes of the .bin file.
    ASSERT_TRUE(modDownload::g_sRecToBin(s19, image, start));
    EXPECT_EQ(image, testsupport::readFile(bin));
    // The start address field is left untouched here, and the records are expected to begin at
    // 0xC0000.
    EXPECT_EQ(start, 0xC0000);
    const QList<QByteArray> lines = testsupport::readFile(s19).split('\n');
    EXPECT_TRUE(lines.first().startsWith("S2")) << lines.first().toStdString();
    // The file ends with a newline, so split leaves an empty last element; the S8 terminator
    // record is the one before it, at size - 2.
    EXPECT_TRUE(lines.at(lines.size() - 2).startsWith("S8"));
    // A successful build refreshes the load files once, in quiet mode.
    EXPECT_EQ(loadFiles.calls, QStringList{QStringLiteral("PXM quiet")});
    // The debug log of the walk lies beside the image.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("PXM_DATA.txt"))));
    EXPECT_TRUE(errors.seen.empty());
}

TEST_F(BuildDc, WithoutDebugModeOnlyTheS19FileRemainsAndTheStartAddressIsHex) {
    builder().g_show(dir.path());
    // The field is read as hex: "10" gives the start address 0x10 (16), not 10.
    builder().txtStartAdr->setText(QStringLiteral("10"));
    builder().cmdBuild_Click();
    // Outside debug mode the image goes only into the S19 file, and no .bin or .txt file remains.
    EXPECT_FALSE(QFile::exists(bin));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("PXM_DATA.txt"))));
    QByteArray image;
    qint32 start = 0;
    ASSERT_TRUE(modDownload::g_sRecToBin(s19, image, start));
    EXPECT_EQ(start, 0x10);
    EXPECT_EQ(image, expectedImage());
}

// The image is read back into a damaged copy of the database, and that copy must then rebuild the
// same image byte for byte.
TEST_F(BuildDc, ARoundTripThroughAnImageGivesTheSameImage) {
    modGlobal::g_debugMode = true;
    openAndBuild();
    const QByteArray first = testsupport::readFile(bin);
    ASSERT_EQ(first, expectedImage());

    // A copy whose table values are lost, filled again from the image.
    const QString copy = dir.filePath(QStringLiteral("copy.mdb"));
    ASSERT_TRUE(QFile::copy(db, copy));
    // The rows with id below 10 lose their values, and every alarm loses its criterion and its
    // link, so only the image can restore them.
    execute(copy, QStringLiteral("UPDATE dcEnums SET value=0 WHERE id<10"));
    execute(copy, QStringLiteral("UPDATE alarmEnums SET criterion=0, signalIndex=-1"));
    dcfixture::RecordingLog walkLog;
    qint64 position = 0;
    // With the third argument false the image is read into the copy. position carries from the dc
    // part into the alarm part, so the alarm part starts where the dc part ended.
    ASSERT_TRUE(builder().g_buildBinFile(copy, bin, false, QStringLiteral("dc"), position, walkLog, false));
    ASSERT_TRUE(builder().g_buildBinFile(copy, bin, false, QStringLiteral("alarm"), position, walkLog, true));
    // After both parts the position has passed over the whole image.
    EXPECT_EQ(position, first.size());
    // Values written by the first build come back from the image: GLB_Y as 300 and ALM_B's link as
    // 3.
    EXPECT_EQ(value(copy, QStringLiteral("SELECT value FROM dcEnums WHERE name='GLB_Y'")).toInt(), 300);
    EXPECT_EQ(value(copy, QStringLiteral("SELECT signalIndex FROM alarmEnums WHERE name='ALM_B'")).toInt(), 3);

    const QString again = dir.filePath(QStringLiteral("again.bin"));
    // position is reset because the write pass starts again at the image's first byte.
    position = 0;
    ASSERT_TRUE(builder().g_buildBinFile(copy, again, true, QStringLiteral("dc"), position, walkLog, false));
    ASSERT_TRUE(builder().g_buildBinFile(copy, again, true, QStringLiteral("alarm"), position, walkLog, true));
    EXPECT_EQ(testsupport::readFile(again), first);
}

TEST_F(BuildDc, LogsTheGroupCrcsInTheirOrderAndStoresThemInTheSelectedVersion) {
    openAndBuild();
    const QStringList l = log();
    const QByteArray basic = QByteArray::fromHex("00000005fffffffd");
    // The BASIC group's CRC is computed here from its 8 bytes with seed 0, matching the LEN of 8
    // shown in the log.
    const quint16 crc = CrcCalculation(basic.constData(), basic.size(), 0);
    // The seven lines after this header hold the groups in a fixed order: BASIC, USER, IMO,
    // GLOBAL, COMMIS, LUB, ADJUST.
    const int head = l.indexOf(QStringLiteral("   PARA-CRC values        CRC      LEN"));
    ASSERT_GE(head, 0);
    // The CRC is written as four upper-case hex digits padded with zeros, e.g. 0x0a3f gives
    // "0A3F".
    const QString hex = QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper();
    // The IMO line is taken from the log itself because its CRC is not computed here; only its
    // prefix is checked below.
    EXPECT_EQ(l.mid(head + 1, 7),
              QStringList({QStringLiteral("      BASIC Paras CRC   = 0x") + hex + QStringLiteral("     8"),
                           QStringLiteral("      USER Paras CRC    = no parameters in this group!"),
                           l.at(head + 3),
                           QStringLiteral("      GLOBAL Paras CRC  = no parameters in this group!"),
                           QStringLiteral("      COMMIS Paras CRC  = no parameters in this group!"),
                           QStringLiteral("      LUB Paras CRC     = no parameters in this group!"),
                           QStringLiteral("      ADJUST Paras CRC  = no parameters in this group!")}));
    EXPECT_TRUE(l.at(head + 3).startsWith(QStringLiteral("      IMO Paras CRC     = 0x")));
    // The BASIC CRC is also stored in the selected version, as the value of PAR_CRC_GROUP1.
    EXPECT_EQ(value(db, QStringLiteral("SELECT value FROM dcEnums WHERE name='PAR_CRC_GROUP1'")).toInt(), crc);
    // The software check shows the IMO group and dashes for the missing module files.
    EXPECT_TRUE(l.contains(QStringLiteral("      Data Length =    ---       4     ---")));
    // The alarm links were resolved in the selected version before the image was written.
    EXPECT_EQ(value(db, QStringLiteral("SELECT signalIndex FROM alarmEnums WHERE name='ALM_A'")).toInt(), 1);
}

TEST_F(BuildDc, ADatabaseNotUpToDateIsRefusedAndNothingIsWritten) {
    builder().g_show(dir.path());
    // A database of an older program sorts last and is the one selected.
    const QString old = dir.filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-Upload.mdb"));
    // versionTable false makes the database of an older program, which the build must refuse.
    dcfixture::Options o;
    o.versionTable = false;
    makeDc(old, o);
    // Switching tabs scans the folder again, so the older database is listed and, sorting last, is
    // selected.
    builder().tabAction_Click();
    ASSERT_EQ(builder().filSourceDC->currentItem()->text(), QStringLiteral("KELB-3817 Update Tool-PXM-DC-Upload.mdb"));
    builder().cmdBuild_Click();
    const QStringList l = log();
    ASSERT_GE(l.size(), 4);
    EXPECT_EQ(l.at(1), QStringLiteral("Database ") + QDir::toNativeSeparators(old) + QStringLiteral(" is not uptodate."));
    EXPECT_EQ(l.at(2), QStringLiteral("DC-S19-File cannot been built!"));
    EXPECT_FALSE(QFile::exists(s19));
    EXPECT_FALSE(QFile::exists(bin));
}

TEST_F(BuildDc, AFailedWalkLeavesNoDownloadFileNotEvenAnOldOne) {
    // An old S19 file is placed first, to show that a failed walk deletes it rather than leaving
    // stale data.
    modDownload::g_binToSRec(QByteArray(4, '\x11'), 0xC0000, QStringLiteral("S28"), s19);
    // Step 9 of the alarm walk names a constant that does not exist, so the walk fails.
    step(db, "alarmBinFile", 9, "missing", "NO_SUCH_CONSTANT", 2);
    openAndBuild();
    EXPECT_FALSE(QFile::exists(s19));
    EXPECT_FALSE(QFile::exists(bin));
    const QStringList l = log();
    EXPECT_TRUE(l.contains(QStringLiteral("      Step 9 (missing): ID NO_SUCH_CONSTANT not found")));
    EXPECT_TRUE(l.contains(QStringLiteral("DC-S19-File cannot been built!")));
    // The same step message also reaches the user in a box.
    EXPECT_TRUE(answers.anyTextContains(QStringLiteral("Step 9 (missing): ID NO_SUCH_CONSTANT not found")));
    EXPECT_EQ(loadFiles.calls.size(), 1);
}

TEST_F(BuildDc, ABadValueInACrcGroupFailsTheBuildAndStoresNoCrc) {
    // A text value in a CRC group cannot be read as a 32-bit number.
    execute(db, QStringLiteral("UPDATE dcEnums SET value='x' WHERE name='PAR_IMO'"));
    openAndBuild();
    EXPECT_TRUE(log().contains(QStringLiteral("      IMO Paras CRC     = value 'x' of PAR_IMO is no 32-bit number: no CRC stored!")));
    // PAR_CRC_GROUP1 holds the BASIC group's CRC, which is valid; it still stays 0, because a
    // failed build stores no CRC at all.
    EXPECT_EQ(value(db, QStringLiteral("SELECT value FROM dcEnums WHERE name='PAR_CRC_GROUP1'")).toInt(), 0);
    EXPECT_FALSE(QFile::exists(s19));
}

TEST_F(BuildDc, AnEmptyAlarmTableFailsTheBuild) {
    // id>=0 removes every row with a non-negative id, leaving the alarm table without entries.
    execute(db, QStringLiteral("DELETE FROM alarmEnums WHERE id>=0"));
    openAndBuild();
    EXPECT_TRUE(log().contains(QStringLiteral("      Table alarmEnums holds no entries: the ALARM-part cannot be built!")));
    EXPECT_FALSE(QFile::exists(s19));
}

// The alarm links are resolved into the builder's own log: an alarm whose variable is gone
// is named there, and the box asks for the table to be corrected.
TEST_F(BuildDc, AnAlarmWhoseVariableIsGoneIsNamedInTheBuildersLog) {
    execute(db, QStringLiteral("UPDATE alarmEnums SET signalIndexName='GLB_GONE' WHERE name='ALM_A'"));
    openAndBuild();
    // The missing variable is named exactly once, not repeated by a second pass over the links.
    EXPECT_EQ(log().count(QStringLiteral("      Variable GLB_GONE not found (see ALM_A)!")), 1);
    EXPECT_TRUE(answers.anyTextContains(QStringLiteral("Not all id's could be built")));
}

TEST_F(BuildDc, CrcsAndAlarmLinksOfTheNextVersionAreKeptInTheWorkingCopy) {
    builder().g_show(dir.path());
    // Marking the session modified makes the tab switch place a copy for the next version,
    // dcName(2), which becomes the selected version.
    builder().markModified();
    builder().tabAction_Click();  // places the next version's copy
    const QString next = dcName(2);
    ASSERT_TRUE(QFile::exists(next));
    ASSERT_EQ(builder().filSourceDC->currentItem()->text(), QFileInfo(next).fileName());
    builder().cmdBuild_Click();
    const int crc = value(next, QStringLiteral("SELECT value FROM dcEnums WHERE name='PAR_CRC_GROUP1'")).toInt();
    ASSERT_NE(crc, 0);
    // Closing replaces the next version by the working copy, which must hold the same.
    builder().unload();
    EXPECT_EQ(value(next, QStringLiteral("SELECT value FROM dcEnums WHERE name='PAR_CRC_GROUP1'")).toInt(), crc);
    EXPECT_EQ(value(next, QStringLiteral("SELECT signalIndex FROM alarmEnums WHERE name='ALM_A'")).toInt(), 1);
}

TEST_F(BuildDc, SpecialEntriesComeFromTheVersionBeingBuilt) {
    modGlobal::g_debugMode = true;
    builder().g_show(dir.path());
    // The working copy holds another engine type than the selected version.
    execute(builder().workingCopy(), QStringLiteral("UPDATE dcEnums SET value=22616 WHERE name='PAR_SWINFO_ENGINE_TYPE_1'"));  // "XX"
    builder().cmdBuild_Click();
    // The image's first 8 bytes come from the selected version, not from the working copy's
    // changed engine type.
    EXPECT_EQ(testsupport::readFile(bin).left(8), QByteArray("RT-flex "));
}

TEST_F(BuildDc, LargeGroupsNeedNoSixteenBitCountsAndTheirLengthIsNotCut) {
    // The recursive query adds 9000 parameters, ids 100 to 9099, all in crcGroup 6.
    execute(db, QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM c WHERE i < 9099) "
                              "INSERT INTO dcEnums (id, name, \"class\", value, crcGroup) "
                              "SELECT i, 'PAR_MANY' || i, 'PARAMETER', i, 6 FROM c"));
    openAndBuild();
    const QStringList l = log();
    const auto line = std::find_if(l.begin(), l.end(), [](const QString& s) { return s.startsWith(QStringLiteral("      COMMIS")); });
    ASSERT_NE(line, l.end());
    // 9000 parameters of 4 bytes give 36000, above 32767, so the length would not fit a signed
    // 16-bit count.
    EXPECT_TRUE(line->endsWith(QStringLiteral("  36000"))) << line->toStdString();
    EXPECT_TRUE(errors.seen.empty());
    EXPECT_TRUE(QFile::exists(s19));
}

TEST_F(BuildDc, ADatabaseWithoutNamedConstantsBuilds) {
    // No CONSTANT row in sourceScan: the alarm count is a plain number in the step table.
    execute(db, QStringLiteral("DELETE FROM sourceScan"));
    execute(db, QStringLiteral("UPDATE alarmBinFile SET value='2' WHERE step=1"));
    execute(db, QStringLiteral("UPDATE alarmBinFile SET loops='2' WHERE step=3"));
    modGlobal::g_debugMode = true;
    openAndBuild();
    EXPECT_TRUE(errors.seen.empty());
    ASSERT_TRUE(QFile::exists(s19)) << log().join(QLatin1Char('\n')).toStdString();
    // The plain numbers give the same image as the named constants did.
    EXPECT_EQ(testsupport::readFile(bin), expectedImage());
}

TEST_F(BuildDc, AnEmptyStepTableFailsTheBuildWithALineNamingTheTable) {
    execute(db, QStringLiteral("DELETE FROM alarmBinFile"));
    openAndBuild();
    // An empty step table is reported in the log only, not as a run-time error.
    EXPECT_TRUE(errors.seen.empty());
    EXPECT_TRUE(log().contains(QStringLiteral("      Table alarmBinFile holds no steps: the ALARM-part cannot be built!")))
        << log().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFile::exists(s19));
    EXPECT_FALSE(QFile::exists(bin));
}

// An alarm link that fails with a run-time error (here a write the database refuses) stops
// the build: no download file stands for data whose links were not built.
TEST_F(BuildDc, ARunTimeErrorInTheAlarmLinksStopsTheBuild) {
    // The trigger aborts every update of alarmEnums, so storing the resolved alarm links fails as
    // a database error.
    execute(db, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON alarmEnums BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    openAndBuild();
    EXPECT_FALSE(errors.seen.empty());
    EXPECT_TRUE(log().contains(QStringLiteral("DC-S19-File cannot been built!"))) << log().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFile::exists(s19));
    // The failure comes before any CRC is stored, so PAR_CRC_GROUP1 keeps its 0.
    EXPECT_EQ(value(db, QStringLiteral("SELECT value FROM dcEnums WHERE name='PAR_CRC_GROUP1'")).toInt(), 0);
}

// A build that ends "not built" leaves the rows of the version it was made from, and of the
// working copy that follows that version, as they were; what only warns (an alarm name not
// found, groups without parameters) goes on and is kept with the build.
TEST_F(BuildDc, AFailedBuildLeavesTheVersionsRowsAsTheyWere) {
    // Each case spoils a fresh database in one way; built tells whether the build should still end
    // with a download file.
    const struct {
        const char* name;
        std::function<void(const QString&)> spoil;
        bool built;
    } cases[] = {
        {"a group value that is no number",
         [](const QString& v) { execute(v, QStringLiteral("UPDATE dcEnums SET value='x' WHERE name='PAR_IMO'")); }, false},
        {"a constant missing in the image", [](const QString& v) { step(v, "alarmBinFile", 9, "missing", "NO_SUCH_CONSTANT", 2); },
         false},
        {"an alarm name not found",
         [](const QString& v) { execute(v, QStringLiteral("UPDATE alarmEnums SET signalIndexName='GLB_GONE' WHERE name='ALM_B'")); },
         true},
    };
    const QString almA = QStringLiteral("SELECT signalIndex FROM alarmEnums WHERE name='ALM_A'");
    // Each case runs once against the newest version and once against the next version's copy,
    // which the working copy follows.
    for (const bool next : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (next ? ", the next version" : ", the newest version"));
            // A new folder per run keeps files of earlier runs from being found or listed.
            QTemporaryDir folder;
            const QString first = folder.filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-001.mdb"));
            makeDc(first);
            c.spoil(first);
            builder().g_show(folder.path());
            ASSERT_TRUE(builder().isLoaded());
            QString version = first;
            if (next) {
                builder().markModified();
                builder().tabAction_Click();  // places the next version's copy, which the working copy follows
                version = folder.filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-002.mdb"));
            }
            ASSERT_EQ(builder().filSourceDC->currentItem()->text(), QFileInfo(version).fileName());
            // The rows are fingerprinted before the build, so a failed build can be shown to have
            // changed nothing.
            const QByteArray rows = dao::TableRowsFingerprint(version);
            const QByteArray copyRows = dao::TableRowsFingerprint(builder().workingCopy());

            builder().cmdBuild_Click();
            const QStringList l = log();
            EXPECT_EQ(l.contains(QStringLiteral("DC-S19-File cannot been built!")), !c.built) << l.join(QLatin1Char('\n')).toStdString();
            // Failed or not, the log ends with the closing line: 82 dashes and a space.
            EXPECT_TRUE(l.last().startsWith(QString(82, QLatin1Char('-')) + QLatin1Char(' ')));
            EXPECT_EQ(QFile::exists(folder.filePath(QStringLiteral("PXM_DATA.S19"))), c.built);
            // ALM_A is unspoiled in every case: its link is 1 after a build that ends well and
            // stays -1 after a failed one.
            EXPECT_EQ(value(version, almA).toInt(), c.built ? 1 : -1);
            if (next) {
                EXPECT_EQ(value(builder().workingCopy(), almA).toInt(), c.built ? 1 : -1);
            }
            if (!c.built) {
                EXPECT_TRUE(dao::TableRowsFingerprint(version) == rows) << "the version changed";
                EXPECT_TRUE(dao::TableRowsFingerprint(builder().workingCopy()) == copyRows) << "the working copy changed";
            }
            EXPECT_TRUE(errors.seen.empty()) << errors.seen.front().description.toStdString();
            // Unloading and clearing the recorded answers start the next run without state from
            // this one.
            builder().unload();
            answers.clear();
        }
}
