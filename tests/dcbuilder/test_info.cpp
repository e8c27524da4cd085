// The plant and software information: the "Set Infos" boxes shown in their forms, written
// when the engineer leaves a box he typed into, and an old plantInfo table taken over when
// the database is upgraded.
#include "builderfixture.h"

#include <QApplication>
#include <QFocusEvent>

namespace {
class InfoTab : public BuilderTest {
protected:
    void SetUp() override {
        BuilderTest::SetUp();
        makeDc(dcName(1));
        addInfoEntries(dcName(1));
    }
    // The builder's working copy, where each written entry lands at once; unloading turns it into
    // dcName(2), as the bootloader check after unload() shows.
    QString temp() const { return dir.filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-temp.md")); }
    QVariant entry(const QString& db, const char* name) const {
        return value(db, QStringLiteral("SELECT value FROM dcEnums WHERE name='%1'").arg(QString::fromLatin1(name)));
    }
    // Types into a box and moves the focus away from it.
    static void type(QLineEdit* box, const QString& text) {
        box->setText(text);
        // Without the modified flag the lost-focus handler treats the box as untouched and writes
        // nothing, as the test of a filled but untyped box relies on.
        box->setModified(true);
        QFocusEvent out(QEvent::FocusOut);
        // Sending the event straight to the box runs its focus-out handling without real focus
        // moving between widgets.
        QApplication::sendEvent(box, &out);
    }
    QStringList shownBoxes() {
        QStringList l;
        // The order of the boxes is the order of every expected QStringList in these tests.
        for (QLineEdit* b : {builder().txtEngineType, builder().txtManufacNo, builder().txtHullNo, builder().txtEpiDbNo,
                             builder().txtSwVersion, builder().txtBuild, builder().txtDeveloperNo, builder().txtBootloader,
                             builder().txtImoSwNo})
            l << b->text();
        return l;
    }
};
}  // namespace

TEST_F(InfoTab, TheBoxesShowTheEntriesInTheirForms) {
    execute(dcName(1), QStringLiteral("UPDATE dcEnums SET value=7 WHERE name='PAR_SWINFO_BUILD'"));
    execute(dcName(1), QStringLiteral("UPDATE dcEnums SET value=42 WHERE name='PAR_SWINFO_DEVELOPER_NO'"));
    execute(dcName(1), QStringLiteral("UPDATE dcEnums SET value=3 WHERE name='PAR_SWINFO_SW_VERSION'"));
    execute(dcName(1), QStringLiteral("UPDATE dcEnums SET value=%1 WHERE name='PAR_SWINFO_HULL_NO_1'").arg(0x31323348));  // "H321"
    builder().g_show(dir.path());
    // Tab 1 holds the info boxes.
    builder().tabAction->setCurrentIndex(1);
    // The expectations show each box's form: software version in two digits, build in three,
    // developer number in four, and bootloader as the stored value divided by 100 with two
    // decimals (310 gives 3.10).
    EXPECT_EQ(shownBoxes(), QStringList({"RT-flex", "", "H321", "", "03", "007", "0042", "3.10", ""}));
    EXPECT_FALSE(builder().workingCopyModified());
}

TEST_F(InfoTab, LeavingATypedBoxWritesItsEntryAndLeavingAnUntouchedOneChangesNothing) {
    builder().g_show(dir.path());
    builder().tabAction->setCurrentIndex(1);
    // Passing through every box, and typing what is already stored, changes nothing.
    for (QLineEdit* b : {builder().txtEngineType, builder().txtBuild, builder().txtBootloader}) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(b, &out);
    }
    // 123 is the build entry already stored (the last tests show it unchanged), so typing it again
    // leaves the copy unmodified.
    type(builder().txtBuild, QStringLiteral("123"));
    EXPECT_FALSE(builder().workingCopyModified());

    const struct {
        QLineEdit* box;
        const char* typed;
        const char* row;
        qint64 stored;
    } cases[] = {
        {builder().txtBootloader, "1.5", "PAR_SWINFO_BOOTLOADER_VERSION", 150},
        {builder().txtBuild, "8", "PAR_SWINFO_BUILD", 8},
        {builder().txtDeveloperNo, "0042", "PAR_SWINFO_DEVELOPER_NO", 42},
        {builder().txtHullNo, "SHIP", "PAR_SWINFO_HULL_NO_1", 0x50494853},
        {builder().txtImoSwNo, "I", "PAR_SWINFO_IMO_SW_NO_1", 'I'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        type(c.box, QString::fromLatin1(c.typed));
        // The entry is read right after the focus-out, so each box writes on leaving, not only on
        // unload; a 1.5 bootloader is stored as 150 and the four hull characters are packed into
        // one number.
        EXPECT_EQ(entry(temp(), c.row).toLongLong(), c.stored);
    }
    EXPECT_TRUE(builder().workingCopyModified());
    // Switching away and back refills the boxes from the entries, so the check reads stored
    // values, not the typed text.
    builder().tabAction->setCurrentIndex(0);
    builder().tabAction->setCurrentIndex(1);
    EXPECT_EQ(shownBoxes(), QStringList({"RT-flex", "", "SHIP", "", "00", "008", "0042", "1.50", "I"}));
    builder().unload();
    // Unloading a modified copy writes it out as the next numbered container.
    EXPECT_EQ(entry(dcName(2), "PAR_SWINFO_BOOTLOADER_VERSION").toLongLong(), 150);
}

TEST_F(InfoTab, ANumberBoxThatHoldsNoNumberGoesToTheErrorHandlerAndStoresNothing) {
    builder().g_show(dir.path());
    builder().tabAction->setCurrentIndex(1);
    type(builder().txtBuild, QStringLiteral("12a"));
    // The letter makes the number unreadable; the failure is reported once from
    // setSpecialDcLongValue, and the earlier 123 stays.
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0].procedure, QStringLiteral("setSpecialDcLongValue"));
    EXPECT_EQ(entry(temp(), "PAR_SWINFO_BUILD").toInt(), 123);
    EXPECT_FALSE(builder().workingCopyModified());
}

TEST_F(InfoTab, AnUntypedBoxLeftUnchangedLetsTheCopyBeDeletedOnClosing) {
    builder().g_show(dir.path());
    builder().tabAction->setCurrentIndex(1);
    builder().txtBootloader->setText(QStringLiteral("9.99"));  // filled, not typed
    // The handler is called directly; with no modified flag, nothing is written.
    builder().txtBootloader_LostFocus();
    builder().unload();
    // Since the copy was never marked changed, closing removes the working copy and writes no
    // second container.
    EXPECT_FALSE(QFile::exists(dcName(2)));
    EXPECT_FALSE(QFile::exists(temp()));
}

// A database of the first layout is upgraded when the builder opens it; its plantInfo row
// goes into the entries. Without the table nothing is touched and
// no error box shows.
TEST_F(InfoTab, AnOldPlantInfoTableIsTakenOverByTheUpgrade) {
    // One run with the old table and one without; each run rebuilds the files, so neither pass
    // sees the other's result.
    for (const bool withPlantInfo : {true, false}) {
        SCOPED_TRACE(withPlantInfo);
        QFile::remove(dcName(1));
        QFile::remove(dcName(2));
        dcfixture::Options old;
        // Leaving out the version table gives the first layout, which g_show offers to upgrade.
        old.versionTable = false;
        makeDc(dcName(1), old);
        addInfoEntries(dcName(1));
        step(dcName(1), "dcBinFile", 6, "swVersion", "", 1);
        step(dcName(1), "dcBinFile", 7, "bootloader", "", 2);
        step(dcName(1), "dcBinFile", 8, "deadBand", "0", 1);
        if (withPlantInfo) {
            auto d = dao::OpenDatabase(dcName(1), false, false);
            dcBinTables::g_createTables(*d, true);
            d->Close();
            row(dcName(1), "plantInfo", {{"EngineType", "W-X72"}, {"ManufacNo", "M1"}, {"HullNo", "H-4711"}, {"EpiDbNo", ""},
                                         {"SwVersion", "5"}, {"Build", "17"}, {"DeveloperNo", ""}, {"Bootloader", "250"},
                                         {"ImoSwNo", "IMO-2"}});
        }
        answers.clear();
        // The yes answers the single upgrade question that g_show asks.
        answers.push(Dialogs::vbYes);
        builder().g_show(dir.path());
        ASSERT_TRUE(builder().isLoaded());
        EXPECT_EQ(answers.shown().size(), 1u) << "only the upgrade's question";
        builder().tabAction->setCurrentIndex(1);
        if (withPlantInfo) {
            // Empty texts become zero in number boxes ("0000"), and Bootloader 250 shows as 2.50,
            // the same division by 100.
            EXPECT_EQ(shownBoxes(), QStringList({"W-X72", "M1", "H-4711", "", "05", "017", "0000", "2.50", "IMO-2"}));
        } else {
            // Without plantInfo the entries keep what addInfoEntries stored.
            EXPECT_EQ(shownBoxes(), QStringList({"RT-flex", "", "", "", "00", "123", "0000", "3.10", ""}));
        }
        builder().unload();
    }
}

// A plantInfo row of which one entry cannot be taken over (a number that is none) is not
// taken over at all: no entry changes and the copy is not marked changed.
TEST_F(InfoTab, APlantInfoRowThatCannotBeTakenOverWhollyChangesNothing) {
    makeDc(dcName(1));
    addInfoEntries(dcName(1));
    builder().g_show(dir.path());
    ASSERT_TRUE(builder().isLoaded());
    // The table is added to the already loaded working copy, so only the direct call below reads
    // it.
    execute(temp(), QStringLiteral("CREATE TABLE plantInfo (EngineType TEXT, ManufacNo TEXT, HullNo TEXT, EpiDbNo TEXT, "
                                   "SwVersion TEXT, Build TEXT, DeveloperNo TEXT, Bootloader TEXT, ImoSwNo TEXT)"));
    row(temp(), "plantInfo", {{"EngineType", "W-X72"}, {"ManufacNo", "M1"}, {"HullNo", "H-4711"}, {"EpiDbNo", ""},
                              {"SwVersion", "5"}, {"Build", "seventeen"}, {"DeveloperNo", ""}, {"Bootloader", "250"}, {"ImoSwNo", ""}});
    // Build holds no number, so the whole row is refused and false is returned.
    EXPECT_FALSE(builder().g_copyPlantInfosToDcEnums());
    EXPECT_FALSE(builder().workingCopyModified());
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen.front().description, QStringLiteral("Type mismatch"));
    builder().tabAction->setCurrentIndex(1);
    // Every box still shows the earlier entries, so no part of the row was taken over.
    EXPECT_EQ(shownBoxes(), QStringList({"RT-flex", "", "", "", "00", "123", "0000", "3.10", ""}));
}
