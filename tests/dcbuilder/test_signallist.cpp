// The signal-list scan: a workbook written by a real writer, imported into the working
// copy's dcEnums and alarmEnums with the rows and columns missing on either side reported;
// a workbook that cannot be imported leaves the database and the versions as they were.
#include "builderfixture.h"

#include "crashkill.h"
#include "dao/dbfiles.h"
#include "dcbuilder/modexcel.h"
#include "secondwriter.h"
#include "signalbook.h"

namespace {

// dcEnums: a row id that is never written, a formula, an apostrophe, an empty cell and a
// refused text in number columns, a symbol the table lacks, and rows after the "0" end.
const std::vector<Cell> kDcSheet = {
    {0, 0, "name"}, {0, 1, "id"}, {0, 2, "minValue"}, {0, 3, "maxValue"}, {0, 4, "comment"}, {0, 5, "noSuchColumn"},
    {0, 6, "modbusaddr"},
    {1, 0, "PAR_A"}, {1, 1, "99"}, {1, 2, "1"}, {1, 3, "=10*10"}, {1, 4, "O'Neil's limit"}, {1, 5, "x"},
    {2, 0, "PAR_GHOST"}, {2, 2, "5"},
    {3, 0, "par_b"}, {3, 2, "low"}, {3, 4, "kept"},
    {4, 0, "0"},
    {5, 0, "GLB_X"}, {5, 2, "77"},
};
// alarmEnums, hidden: the delay name takes the "no symbol" id with it.
const std::vector<Cell> kAlarmSheet = {
    {0, 0, "name"}, {0, 1, "criterion"}, {0, 2, "onOffDelayIdName"},
    {1, 0, "ALM_A"}, {1, 1, "2"}, {1, 2, "DLY_X"},
};

// Fixture for every test below. SetUp builds version 1 with three dcEnums rows and two alarmEnums
// rows, then zeroes every row's "upDate" and sets every minValue and maxValue to -9 and 9. Because
// of that, a row the import touches shows a new "upDate", and a column the import refused or never
// reached still shows -9 or 9. The helpers queue the file-dialog answer before clicking scan, and
// check a refusal or an import by reading both the log and the database files.
class SignalList : public BuilderTest {
protected:
    // Path of the workbook most tests write, inside the test directory; set in SetUp.
    QString book;

    // Runs after the base fixture, so `dir` and dcName() are ready to use when version 1 is built
    // here.
    void SetUp() override {
        BuilderTest::SetUp();
        dcfixture::makeDatabase(dcName(1));
        auto d = dao::OpenDatabase(dcName(1), false, false);
        dcBinTables::g_createTables(*d);
        // The handle is closed before the helpers below open the same file to add rows.
        d->Close();
        // Ids 0, 1 and 2 are the ones the first test still expects after the import, so the "99"
        // the sheet gives PAR_A must not be written. The later checks also list GLB_DEFAULT and
        // PAR_DEFAULT, which these calls do not add.
        param(dcName(1), 0, "PAR_A", "PARAMETER", 5, 1);
        param(dcName(1), 1, "PAR_B", "PARAMETER", 6, 1);
        param(dcName(1), 2, "GLB_X", "VARIABLE", 7);
        // ALM_A starts with onOffDelayId 3; the first test expects the import to replace it
        // through the sheet's DLY_X. ALM_B is missing from the alarm sheet and must be reported as
        // not in the signal-list.
        row(dcName(1), "alarmEnums", {{"id", 0}, {"name", "ALM_A"}, {"class", "ALARM"}, {"onOffDelayId", 3}});
        row(dcName(1), "alarmEnums", {{"id", 1}, {"name", "ALM_B"}, {"class", "ALARM"}});
        // Every dcEnums row, including ones the sheets never name, starts from upDate 0, minValue
        // -9 and maxValue 9.
        execute(dcName(1), QStringLiteral("UPDATE dcEnums SET \"upDate\"=0, minValue=-9, maxValue=9"));
        execute(dcName(1), QStringLiteral("UPDATE alarmEnums SET \"upDate\"=0"));
        book = dir.filePath(QStringLiteral("signals.xlsx"));
    }
    // Path of the working copy the builder edits. expectRefused compares its bytes, and the crash
    // test rewrites it from version 1 before each run.
    QString temp() const { return dir.filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-temp.md")); }
    // "name:column" of every row, in name order.
    QStringList column(const QString& db, const char* table, const char* col) const {
        QStringList out;
        for (const auto& r : dcfixture::rows(db, QStringLiteral("SELECT name, \"%1\" FROM %2 ORDER BY name")
                                                     .arg(QString::fromLatin1(col), QString::fromLatin1(table))))
            out << r.value(QStringLiteral("name")).toString() + QLatin1Char(':') + r.value(QString::fromLatin1(col)).toString();
        return out;
    }
    // The log lines from the first that starts with `from` up to the one before `to`.
    QStringList logBetween(const QString& from, const QString& to) const {
        const QStringList l = log();
        int a = -1;
        for (int i = 0; i < l.size() && a < 0; ++i)
            if (l[i].startsWith(from)) a = i;
        if (a < 0) return {};
        const int b = l.indexOf(to, a + 1);
        return l.mid(a, b < 0 ? -1 : b - a);
    }
    // The answer is queued before the click, because the click opens the file dialog that consumes
    // it. An empty string is the cancelled dialog.
    void scan(const QString& file) {
        answers.pushText(file);
        builder().cmdScanSignalList_Click();
    }
    // Scans the file, expecting it refused for `reason`, which the log gives after the
    // builder's own line; the working copy and the version keep their bytes, and no version
    // is saved.
    void expectRefused(const QString& file, const QString& reason) {
        // Cleared first, so the count below covers only this scan.
        errors.seen.clear();
        builder().g_show(dir.path());
        // Both files are read before the scan, so the comparisons after it show that neither one
        // was rewritten.
        const QByteArray workingCopy = testsupport::readFile(temp()), version1 = testsupport::readFile(dcName(1));
        scan(file);
        const QStringList l = log();
        ASSERT_GE(l.size(), 3);
        // The final log line is left out. The two lines before it must be the refusal and the
        // indented reason.
        EXPECT_EQ(l.mid(l.size() - 3, 2), QStringList({"   Signal-List not imported -> DC unchanged, no new DC-Version!",
                                                       QStringLiteral("      ") + reason}));
        // Exactly one error report, raised from openExcelForm, with the same reason the log shows.
        ASSERT_EQ(errors.seen.size(), 1u);
        EXPECT_EQ(errors.seen[0].procedure, QStringLiteral("openExcelForm"));
        EXPECT_EQ(errors.seen[0].description, reason);
        EXPECT_FALSE(builder().workingCopyModified());
        EXPECT_TRUE(testsupport::readFile(temp()) == workingCopy) << "the working copy keeps its bytes";
        // Version 1 is compared only after unload(), which is also when a new version would have
        // to exist.
        builder().unload();
        EXPECT_TRUE(testsupport::readFile(dcName(1)) == version1) << "the version keeps its bytes";
        EXPECT_FALSE(QFile::exists(dcName(2)));
    }
    // Scans the file, expecting it imported into a new version whose PAR_A has that comment.
    void expectImported(const QString& file, const QString& comment) {
        builder().g_show(dir.path());
        scan(file);
        builder().unload();
        EXPECT_EQ(value(dcName(2), QStringLiteral("SELECT comment FROM dcEnums WHERE name='PAR_A'")).toString(), comment);
    }
};
}  // namespace

// The full import of kDcSheet and the hidden alarm sheet. The alarm sheet is written with a
// leading "~", and the log below still shows it scanned as alarmEnums. The test checks the dialog,
// the log layout, each column's fate in version 2, and that the builder returns to its idle state.
TEST_F(SignalList, TheSheetsAreCopiedAndWhatIsMissingOnEitherSideIsReported) {
    writeWorkbook(book, {{"dcEnums", kDcSheet}, {"~alarmEnums", kAlarmSheet}});
    builder().g_show(dir.path());
    scan(book);

    ASSERT_FALSE(answers.shown().empty());
    // The first dialog shown is the file chooser the scan opens.
    EXPECT_EQ(answers.shown()[0].kind, Dialogs::Kind::OpenFile);
    EXPECT_EQ(answers.shown()[0].title, QStringLiteral("Choose Signal-List"));
    const QStringList l = log();
    ASSERT_GE(l.size(), 3);
    // The header is the title, 65 dashes and a space; whatever follows is not checked.
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("SCAN SIGNAL LIST ") + QString(65, QLatin1Char('-')) + QLatin1Char(' ')));
    EXPECT_EQ(l[1], QStringLiteral("Scan Signal-List ") + book);
    EXPECT_EQ(l[2], QStringLiteral("   Open Excel ") + book);
    // Two kinds of mismatch are checked. noSuchColumn is not a column of the table. "modbusaddr"
    // is reported even though the table has "modbusAddr", so column names are compared with their
    // case.
    QStringList expected = {
        "   Scan Sheet dcEnums",
        "      Check for signal-list-fields that are not existing in datacontainer",
        "         noSuchColumn is not in datacontainer.",
        "         modbusaddr is not in datacontainer.",
        "      Check for datacontainer-fields that are not existing in signal-list"};
    // Table columns the sheet lacks, in the order the log gives them.
    for (const char* c : {"class", "varGroup", "fupId", "upDate", "introduced", "condition", "producerMask", "modbusAddr",
                          "value", "crcGroup", "readAccessLevel", "writeAccessLevel", "modbusScale", "onlineValue", "syncCmd"})
        expected << QStringLiteral("         %1 is not in signal-list").arg(QString::fromLatin1(c));
    // "par_b" still updates PAR_B, as the checks on PAR_B further down show. Its minValue "low"
    // and its empty maxValue are both refused. Two signals are counted: PAR_A and par_b. PAR_GHOST
    // is not in the table, and GLB_X lies after the "0" row, so it is reported as not in the
    // signal-list.
    expected << "      Copy signal-list values into datacontainer"
             << "         par_b: Update-Error in minValue, maxValue"
             << "      Number of scanned signals: 2"
             << "      Check for signals in datacontainer that are not in signal-list"
             << "         GLB_DEFAULT is not in signal-list"
             << "         GLB_X is not in signal-list"
             << "         PAR_DEFAULT is not in signal-list"
             << "      Check for signals in signal-list that are not in datacontainer"
             << "         PAR_GHOST is not in DC"
             << " ";
    // The end line must match the whole log line exactly, so the dcEnums section ends just before
    // the alarm sheet's heading.
    EXPECT_EQ(logBetween(QStringLiteral("   Scan Sheet dcEnums"), QStringLiteral("   Scan Sheet alarmEnums")), expected);
    // The alarm section is checked by membership only, since its line order is not fixed here.
    const QStringList alarms = logBetween(QStringLiteral("   Scan Sheet alarmEnums"), QStringLiteral("   Update id's in alarmEnums-table"));
    EXPECT_TRUE(alarms.contains(QStringLiteral("         All fields are existing in datacontainer")));
    EXPECT_TRUE(alarms.contains(QStringLiteral("         ALM_B is not in signal-list")));
    EXPECT_TRUE(alarms.contains(QStringLiteral("         All signals are in datacontainer")));
    // The import saves its result as version 2 and logs that version's file name.
    EXPECT_TRUE(l.contains(QStringLiteral("Result saved in new DC-Version KELB-3817 Update Tool-PXM-DC-002.mdb")));
    // The footer is 82 dashes and a space.
    EXPECT_TRUE(l.last().startsWith(QString(82, QLatin1Char('-')) + QLatin1Char(' ')));

    const QString v2 = dcName(2);
    // Rows the sheet names get upDate 1. Rows it lacks get 2, and that includes GLB_X, which sits
    // after the end row.
    EXPECT_EQ(column(v2, "dcEnums", "upDate"), QStringList({"GLB_DEFAULT:2", "GLB_X:2", "PAR_A:1", "PAR_B:1", "PAR_DEFAULT:2"}));
    // Ids are never written: PAR_A keeps 0 despite the sheet's "99", and the default rows keep -2
    // and -1.
    EXPECT_EQ(column(v2, "dcEnums", "id"), QStringList({"GLB_DEFAULT:-2", "GLB_X:2", "PAR_A:0", "PAR_B:1", "PAR_DEFAULT:-1"}));
    EXPECT_EQ(value(v2, QStringLiteral("SELECT minValue FROM dcEnums WHERE name='PAR_A'")).toInt(), 1);
    // The "=10*10" cell gives its value 100, not its formula text.
    EXPECT_EQ(value(v2, QStringLiteral("SELECT maxValue FROM dcEnums WHERE name='PAR_A'")).toInt(), 100);
    // Apostrophes in a text cell reach the table as written.
    EXPECT_EQ(value(v2, QStringLiteral("SELECT comment FROM dcEnums WHERE name='PAR_A'")).toString(), "O'Neil's limit");
    // A refused column keeps its value; the row's other columns are written.
    EXPECT_EQ(value(v2, QStringLiteral("SELECT minValue FROM dcEnums WHERE name='PAR_B'")).toInt(), -9);
    EXPECT_EQ(value(v2, QStringLiteral("SELECT maxValue FROM dcEnums WHERE name='PAR_B'")).toInt(), 9);
    EXPECT_EQ(value(v2, QStringLiteral("SELECT comment FROM dcEnums WHERE name='PAR_B'")).toString(), "kept");
    // GLB_X's "77" lies after the "0" row, so minValue keeps the -9 from SetUp.
    EXPECT_EQ(value(v2, QStringLiteral("SELECT minValue FROM dcEnums WHERE name='GLB_X'")).toInt(), -9) << "read after the end";
    EXPECT_EQ(column(v2, "alarmEnums", "upDate"), QStringList({"ALARM_DEFAULT:2", "ALM_A:1", "ALM_B:2"}));
    EXPECT_EQ(value(v2, QStringLiteral("SELECT criterion FROM alarmEnums WHERE name='ALM_A'")).toInt(), 2);
    // The delay name DLY_X carries the sheet's "no symbol" id into onOffDelayId, replacing the 3
    // from SetUp.
    EXPECT_EQ(value(v2, QStringLiteral("SELECT onOffDelayId FROM alarmEnums WHERE name='ALM_A'")).toInt(), 255);
    EXPECT_FALSE(builder().xlsApp) << "the workbook is let go";
    EXPECT_FALSE(builder().workingCopyModified());
    EXPECT_EQ(builder().prgProgress->value(), 0) << "the bar is back at the start, in its range";
    // Only when KELB_GRAB_DIR is set are a picture of tab 3 and the full log saved there;
    // otherwise the test writes nothing extra.
    const QString keep = qEnvironmentVariable("KELB_GRAB_DIR");
    if (!keep.isEmpty()) {
        builder().tabAction->setCurrentIndex(3);
        builder().grab().save(QDir(keep).filePath(QStringLiteral("dcbuilder-signallist.png")));
        dcfixture::writeFile(QDir(keep).filePath(QStringLiteral("dcbuilder-signallist.txt")), l.join(QLatin1Char('\n')));
    }
}

// Seven workbooks the scan must refuse: one never written, a text file named .xlsx, one without an
// alarm sheet, one whose alarm header reads "Name", one with a flipped byte in the zip, one with a
// sheet cut short, and an .xls fixture. After each one, the working copy and the file list must
// show no change.
TEST_F(SignalList, AWorkbookThatCannotBeImportedChangesNothing) {
    const QString junk = dir.filePath(QStringLiteral("junk.xlsx"));
    // Semicolon-separated text under an .xlsx name, so it is no zip at all.
    dcfixture::writeFile(junk, QStringLiteral("name;id\r\n"));
    const QString noAlarms = dir.filePath(QStringLiteral("noalarms.xlsx"));
    writeWorkbook(noAlarms, {{"dcEnums", kDcSheet}});
    const QString badHeader = dir.filePath(QStringLiteral("badheader.xlsx"));
    // A capital "N" is enough to refuse the sheet; the header check compares case.
    writeWorkbook(badHeader, {{"dcEnums", kDcSheet}, {"alarmEnums", {{0, 0, "Name"}, {1, 0, "ALM_A"}}}});
    // Damaged in the zip (a byte of the second sheet flipped) and in the XML (cut short).
    const QString flipped = dir.filePath(QStringLiteral("flipped.xlsx"));
    writeWorkbook(flipped, {{"dcEnums", kDcSheet}, {"alarmEnums", kAlarmSheet}});
    {
        QFile f(flipped);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray z = f.readAll();
        // Finds sheet2's entry in the zip bytes. e.data is the offset of its compressed data and
        // must be positive for the flip below to land inside it.
        const auto e = secondwriter::zipEntry(z, QStringLiteral("xl/worksheets/sheet2.xml"));
        ASSERT_GT(e.data, 0);
        // Flips one bit of the byte halfway into the compressed data. The entry's place and size
        // in the zip stay as they were, but its contents change.
        z[e.data + e.compressedSize / 2] = char(z[e.data + e.compressedSize / 2] ^ 0x04);
        f.seek(0);
        f.write(z);
    }
    const QString cut = dir.filePath(QStringLiteral("cut.xlsx"));
    writeWorkbook(cut, {{"dcEnums", kDcSheet}, {"alarmEnums", kAlarmSheet}});
    const QByteArray sheet = secondwriter::readPart(cut, QStringLiteral("xl/worksheets/sheet1.xml"));
    // Keeps sheet1's XML only up to the start of row 4, so the document ends without its closing
    // tags.
    ASSERT_TRUE(secondwriter::replacePart(cut, QStringLiteral("xl/worksheets/sheet1.xml"), sheet.left(sheet.indexOf("<row r=\"4\""))));
    // `failure` holds the lines the builder logs before its own refusal line. `errors` is the
    // number of error reports expected: one when openExcelForm refuses the file, none when the
    // builder refuses a sheet itself.
    const struct {
        QString file;
        QStringList failure;
        size_t errors;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.xlsx")), {}, 1},
        {junk, {}, 1},
        {noAlarms, {"   Scan Sheet alarmEnums", "   Sheet alarmEnums could not be opened"}, 0},
        {badHeader, {"   Scan Sheet alarmEnums", "      First column of excel-sheet is not 'name'!"}, 0},
        {flipped, {}, 1},
        {cut, {}, 1},
        {QStringLiteral(KELB_FIXTURES "/excel/long_text.xls"), {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        errors.seen.clear();
        builder().g_show(dir.path());
        scan(c.file);
        // Expected tail: the case's own lines, the refusal line, and then the reported reason,
        // indented, when there is one.
        QStringList tail = c.failure;
        tail << "   Signal-List not imported -> DC unchanged, no new DC-Version!";
        // The reason the workbook was refused with, after the builder's line.
        if (c.errors && !errors.seen.empty()) tail << QStringLiteral("      ") + errors.seen[0].description;
        const QStringList l = log();
        ASSERT_GE(l.size(), tail.size() + 1);
        // Compares the lines just before the final footer line.
        EXPECT_EQ(l.mid(l.size() - tail.size() - 1, tail.size()), tail);
        EXPECT_EQ(errors.seen.size(), c.errors);
        if (c.errors && !errors.seen.empty()) {
            EXPECT_EQ(errors.seen[0].procedure, QStringLiteral("openExcelForm"));
        }
        if (c.file.endsWith(QLatin1String("long_text.xls")) && !errors.seen.empty()) {
            // For the .xls fixture, the reason names the text that holds 20000 characters.
            EXPECT_TRUE(errors.seen[0].description.contains(QStringLiteral("is no readable .xls workbook. A text in it holds 20000 characters")))
                << errors.seen[0].description.toStdString();
        }
        if ((c.file == flipped || c.file == cut) && !errors.seen.empty()) {
            // The reason names the file and the damaged sheet: the cut case damaged sheet1
            // (dcEnums), the flipped case sheet2 (alarmEnums).
            EXPECT_TRUE(errors.seen[0].description.contains(c.file)) << errors.seen[0].description.toStdString();
            EXPECT_TRUE(errors.seen[0].description.contains(c.file == cut ? QStringLiteral("its sheet dcEnums ")
                                                                           : QStringLiteral("its sheet alarmEnums ")))
                << errors.seen[0].description.toStdString();
        }
        // The working copy still holds SetUp's values: every upDate 0 and PAR_A's minValue -9.
        EXPECT_EQ(column(temp(), "dcEnums", "upDate"), QStringList({"GLB_DEFAULT:0", "GLB_X:0", "PAR_A:0", "PAR_B:0", "PAR_DEFAULT:0"}));
        EXPECT_EQ(value(temp(), QStringLiteral("SELECT minValue FROM dcEnums WHERE name='PAR_A'")).toInt(), -9);
        EXPECT_FALSE(builder().workingCopyModified());
        builder().unload();
        // Only Config.mdb and version 1 remain, so no refusal saved a version.
        EXPECT_EQ(files().filter(QStringLiteral(".mdb")), QStringList({"Config.mdb", "KELB-3817 Update Tool-PXM-DC-001.mdb"}));
    }
}

// An empty answer stands for a cancelled dialog. Nothing is logged, so even the header is written
// only after a file is chosen.
TEST_F(SignalList, CancellingTheDialogLeavesLogAndVersionsUntouched) {
    builder().g_show(dir.path());
    scan(QString());
    EXPECT_TRUE(log().isEmpty());
    builder().unload();
    EXPECT_FALSE(QFile::exists(dcName(2)));
}

// The .xls reader serves the import as well; the cell reference counts from "A1".
TEST_F(SignalList, AnXlsSignalListIsReadThroughTheSameOperations) {
    // Drives the modExcel calls directly instead of through the scan button. They must run in this
    // order: initiateExcel, openExcelForm, sheets, closeExcelForm, terminateExcel.
    modExcel::initiateExcel(builder());
    ASSERT_TRUE(modExcel::openExcelForm(QStringLiteral(KELB_FIXTURES "/excel/signal_list.xls"), true));
    EXPECT_TRUE(modExcel::openExcelSheet(QStringLiteral("alarmEnums"))) << "hidden sheets too";
    // Sheet names are matched with their case.
    EXPECT_FALSE(modExcel::openExcelSheet(QStringLiteral("ALARMENUMS")));
    ASSERT_TRUE(modExcel::openExcelSheet(QStringLiteral("dcEnums")));
    EXPECT_EQ(modExcel::readCell(QStringLiteral("A1"), 0, 0), "name");
    // Offsets (1, 1) from "A1" give B2, so they count from 0.
    EXPECT_EQ(modExcel::readCell(QStringLiteral("A1"), 1, 1), "10") << "row 2, column 2";
    EXPECT_EQ(modExcel::readCell(QString(), 5, 2), "O'Neil's limit");
    param(dcName(1), 5, "PAR_SPEED", "PARAMETER", 0);
    // Reads the sheet straight into version 1. PAR_SPEED is added first so that the sheet's row
    // for it has a row to update.
    EXPECT_TRUE(builder().readExcelSheet(dcName(1), QStringLiteral("dcEnums")));
    // Rounding half to even: 120.5 becomes 120, while 121.5 would become 122.
    EXPECT_EQ(value(dcName(1), QStringLiteral("SELECT maxValue FROM dcEnums WHERE name='PAR_SPEED'")).toDouble(), 120)
        << "a whole-number column rounds 120.5 to even";
    modExcel::closeExcelForm();
    modExcel::terminateExcel();
    // Terminating clears the builder's reader.
    EXPECT_FALSE(builder().xlsApp);
}

// importExcelSheet makes a table named after the sheet, taking column names from row 1 and
// stopping at the "0" row, which is why two rows result. PAR_B's "x" does not fit the "low" column
// and is left NULL.
TEST_F(SignalList, ASheetImportedAsATableGetsItsColumnsFromTheFirstRow) {
    writeWorkbook(book, {{"limits", {{0, 0, "name"}, {0, 1, "comment"}, {0, 2, "low"}, {1, 0, "PAR_A"}, {1, 1, "a"},
                                     {1, 2, "3"}, {2, 0, "PAR_B"}, {2, 2, "x"}, {3, 0, "0"}}}});
    modExcel::initiateExcel(builder());
    ASSERT_TRUE(modExcel::openExcelForm(book, true));
    builder().importExcelSheet(dcName(1), QStringLiteral("limits"));
    const auto r = dcfixture::rows(dcName(1), QStringLiteral("SELECT * FROM limits ORDER BY name"));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].value("low").toInt(), 3);
    EXPECT_TRUE(r[1].value("low").isNull()) << "a value the column refuses is left out";
    // A sheet that is not there leaves an existing table of that name alone.
    builder().importExcelSheet(dcName(1), QStringLiteral("dcEnums"));
    EXPECT_EQ(dcfixture::rows(dcName(1), QStringLiteral("SELECT * FROM dcEnums")).size(), 5u);
    modExcel::terminateExcel();
}

// A generator's workbook (openpyxl) whose formulas carry no result: a formula in a column
// the import copies refuses the import, naming sheet and cell; one in a column it skips
// does not.
TEST_F(SignalList, AFormulaWithoutItsValueInACopiedColumnRefusesTheImport) {
    // Each call writes one workbook through openpyxlEnums, which returns an empty string on
    // success. %1 fills PAR_A's comment cell. The id cell "=1+1" and the helper cell "=A2&B2" are
    // formulas in columns the import does not copy.
    const auto write = [&](const QString& file, const char* comment) {
        ASSERT_EQ(secondwriter::openpyxlEnums(file, QStringLiteral(R"(
ws.append(["name", "id", "minValue", "comment", "helper"])
ws.append(["PAR_A", "=1+1", 1, %1, "=A2&B2"])
ws.append(["PAR_B", 7, 2, "b"])
alarms = wb.create_sheet("alarmEnums")
alarms.append(["name", "criterion"])
alarms.append(["ALM_A", 3])
)").arg(QString::fromLatin1(comment))),
                  QString());
    };
    const QString refused = dir.filePath(QStringLiteral("refused.xlsx"));
    // The comment cell becomes a formula with no stored result, and comment is a copied column.
    write(refused, R"('="O"&"K"')");
    builder().g_show(dir.path());
    scan(refused);
    const QStringList l = log();
    ASSERT_GE(l.size(), 4);
    // The three lines before the footer: the sheet heading, the refusal naming D2, and the
    // builder's refusal.
    EXPECT_EQ(l.mid(l.size() - 4, 3), QStringList({"   Scan Sheet dcEnums",
                                                   "      Cell D2 of sheet dcEnums holds a formula or TRUE/FALSE without a value!",
                                                   "   Signal-List not imported -> DC unchanged, no new DC-Version!"}));
    EXPECT_EQ(column(temp(), "dcEnums", "upDate"), QStringList({"GLB_DEFAULT:0", "GLB_X:0", "PAR_A:0", "PAR_B:0", "PAR_DEFAULT:0"}));
    // Neither table changed in the working copy, including alarmEnums, whose sheet comes after the
    // refused one.
    EXPECT_EQ(column(temp(), "alarmEnums", "upDate"), QStringList({"ALARM_DEFAULT:0", "ALM_A:0", "ALM_B:0"}));
    EXPECT_FALSE(builder().workingCopyModified());
    builder().unload();
    EXPECT_FALSE(QFile::exists(dcName(2)));

    // The id column is never written and "helper" is no column of the table.
    const QString taken = dir.filePath(QStringLiteral("taken.xlsx"));
    // The same workbook with a plain comment imports, which shows the id and helper formulas were
    // not checked.
    write(taken, R"("plain")");
    builder().g_show(dir.path());
    scan(taken);
    EXPECT_TRUE(log().contains(QStringLiteral("Result saved in new DC-Version KELB-3817 Update Tool-PXM-DC-002.mdb")));
    EXPECT_EQ(value(dcName(2), QStringLiteral("SELECT comment FROM dcEnums WHERE name='PAR_A'")).toString(), "plain");
}

// Every value of the signal-list tables, row by row in name order.
QStringList signalTables(const QString& db) {
    QStringList out;
    for (const char* table : {"dcEnums", "alarmEnums"})
        for (const auto& r : dcfixture::rows(db, QStringLiteral("SELECT * FROM %1 ORDER BY name").arg(QString::fromLatin1(table)))) {
            QStringList values;
            for (auto it = r.cbegin(); it != r.cend(); ++it) values << it.key() + QLatin1Char('=') + it.value().toString();
            out << values.join(QLatin1Char(' '));
        }
    return out;
}

// A generator's workbook damaged where a reader would have to guess: refused as damaged
// with file, part and cell named, the tables as they were and no new version.
TEST_F(SignalList, AWorkbookWithACellClaimedTwiceANumberThatIsNoneOrADeclarationChangesNothing) {
    const QString written = dir.filePath(QStringLiteral("written.xlsx"));
    ASSERT_EQ(secondwriter::openpyxlEnums(written, QStringLiteral(R"(
ws.append(["name", "minValue", "comment"])
ws.append(["PAR_A", 1, "first"])
ws.append(["PAR_B", 2, "second"])
alarms = wb.create_sheet("alarmEnums")
alarms.append(["name", "criterion"])
alarms.append(["ALM_A", 3])
)")),
              QString());
    const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    const struct {
        const char* name;
        QByteArray from, to;
        const char* said;
    } cases[] = {
        {"C2 twice", "</row><row r=\"3\"", "<c r=\"C2\" t=\"n\"><v>100</v></c></row><row r=\"3\"", "cell C2 twice"},
        {"A2 twice", "<c r=\"B2\"", "<c r=\"A2\" t=\"n\"><v>999</v></c><c r=\"B2\"", "cell A2 twice"},
        {"a number that is none", "<v>1</v>", "<v>12abc</v>", "in cell B2 the number \"12abc\""},
        {"an external entity", "<t>first</t>", "<t>&ext;</t>", "document type declaration"},
    };
    const QStringList before = signalTables(dcName(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QStringLiteral("damaged.xlsx"));
        // QFile::copy does not overwrite an existing file, so the previous case's file is removed
        // first.
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(written, file));
        QByteArray xml = secondwriter::readPart(file, sheet);
        // The ASSERT makes sure the replacement really happens, so the case tests what its name
        // says.
        ASSERT_TRUE(xml.contains(c.from));
        xml.replace(c.from, c.to);
        // A DOCTYPE that declares the entity is inserted after the XML declaration when there is
        // one, otherwise at the start.
        if (xml.contains("&ext;")) xml.insert(xml.startsWith("<?xml") ? xml.indexOf("?>") + 2 : 0, "<!DOCTYPE x [<!ENTITY ext SYSTEM \"file:///etc/hostname\">]>");
        ASSERT_TRUE(secondwriter::replacePart(file, sheet, xml));
        errors.seen.clear();
        builder().g_show(dir.path());
        scan(file);
        // The third-last line is the refusal and the second-last is the reason; the last is the
        // footer.
        EXPECT_EQ(log().last(3).first(), QStringLiteral("   Signal-List not imported -> DC unchanged, no new DC-Version!"));
        ASSERT_EQ(errors.seen.size(), 1u);
        EXPECT_EQ(errors.seen[0].procedure, QStringLiteral("openExcelForm"));
        for (const QString& named : {file, QStringLiteral("its sheet dcEnums "), QString::fromLatin1(c.said)})
            EXPECT_TRUE(errors.seen[0].description.contains(named)) << errors.seen[0].description.toStdString();
        EXPECT_EQ(log().last(2).first(), QStringLiteral("      ") + errors.seen[0].description);
        // The working copy is checked while loaded, and version 1 after unload().
        EXPECT_EQ(signalTables(temp()), before);
        EXPECT_FALSE(builder().workingCopyModified());
        builder().unload();
        EXPECT_EQ(signalTables(dcName(1)), before);
        EXPECT_FALSE(QFile::exists(dcName(2)));
    }
}

// A generator's workbook damaged in what a cell's value depends on: a date cell whose style
// index names no cell format (past them, none left, no styles part), a number "NaN", a sheet
// part twice in the zip. Refused with the reason in the builder's log after its own line;
// the working copy and the version keep their bytes, and no version is saved.
TEST_F(SignalList, AWorkbookWhoseCellsValueIsInDoubtIsRefusedWithItsReasonInTheLog) {
    const QString written = dir.filePath(QStringLiteral("dated.xlsx"));
    ASSERT_EQ(secondwriter::openpyxlEnums(written, QStringLiteral(R"(
ws.append(["name", "minValue", "comment"])
ws.append(["PAR_A", 1, datetime.date(2024, 3, 15)])
alarms = wb.create_sheet("alarmEnums")
alarms.append(["name", "criterion"])
alarms.append(["ALM_A", 3])
)")),
              QString());
    const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml"), styles = QStringLiteral("xl/styles.xml");
    const QString file = dir.filePath(QStringLiteral("damaged.xlsx"));
    // Returns false when `from` is missing, so a case whose edit did not apply fails its ASSERT
    // instead of passing.
    const auto inSheet = [&](const QByteArray& from, const QByteArray& to) {
        QByteArray xml = secondwriter::readPart(file, sheet);
        return xml.contains(from) && secondwriter::replacePart(file, sheet, xml.replace(from, to));
    };
    const struct {
        const char* name;
        std::function<bool()> damage;
        const char* said;  // after the file
    } cases[] = {
        {"a style index past the cell formats", [&] { return inSheet("<c r=\"C2\" s=\"1\"", "<c r=\"C2\" s=\"99\""); },
         "sheet dcEnums holds in cell C2 the style index \"99\", past the styles' 2 cell formats."},
        {"no cell formats", [&] {
             QByteArray x = secondwriter::readPart(file, styles);
             // Replaces the whole cellXfs element with an empty one. The added 10 is the length of
             // "</cellXfs>".
             const qsizetype from = x.indexOf("<cellXfs"), to = x.indexOf("</cellXfs>");
             return from > 0 && to > from && secondwriter::replacePart(file, styles, x.replace(from, to + 10 - from, "<cellXfs count=\"0\"/>"));
         },
         "sheet dcEnums holds in cell C2 the style index \"1\", past the styles' 0 cell formats."},
        {"no styles part", [&] { return secondwriter::removePart(file, styles); },
         "sheet dcEnums holds in cell C2 the style index \"1\", in a workbook without a styles part."},
        {"NaN", [&] { return inSheet("<v>1</v>", "<v>NaN</v>"); }, "sheet dcEnums holds in cell B2 the number \"NaN\"."},
        {"the sheet twice",
         [&] { return secondwriter::addSecondEntry(file, sheet, secondwriter::readPart(file, sheet).replace("<v>1</v>", "<v>2</v>")); },
         "part xl/worksheets/sheet1.xml is in the zip twice."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(written, file));
        ASSERT_TRUE(c.damage());
        // Every reason begins with the file and "is a damaged .xlsx workbook: its ".
        expectRefused(file, file + QStringLiteral(" is a damaged .xlsx workbook: its ") + QString::fromLatin1(c.said));
    }
    // Undamaged, the date goes in as its date text.
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(written, file));
    // The date cell enters the comment column as date text, not as a day number.
    expectImported(file, QStringLiteral("2024-03-15"));
}

// The same signal list as an .xls (written by xlwt: "General" as number format 164, the
// date format as 165 in cell format 18, the last) damaged where the value of a number
// depends on it: the cell format, the number formats, the day count, the number itself.
// Each is refused naming the record, or the sheet and cell; the undamaged one imports.
TEST_F(SignalList, AnXlsWhoseNumbersCannotBeReadAsWrittenIsRefusedAndChangesNothing) {
    const QString book = QStringLiteral(R"py(
ws = book.add_sheet("dcEnums")
for c, v in enumerate(["name", "minValue", "comment"]):
    ws.write(0, c, v)
ws.write(1, 0, "PAR_A")
ws.write(1, 1, 2)
ws.write(1, 2, 45366, xlwt.easyxf(num_format_str="YYYY-MM-DD"))
alarms = book.add_sheet("alarmEnums")
for r, row in enumerate([["name", "criterion"], ["ALM_A", 3]]):
    for c, v in enumerate(row):
        alarms.write(r, c, v)
def xfs():
    return [p for p, rid, ln, s in records() if rid == 0x00E0]
def fmt(id):
    return next(p for p, rid, ln, s in records() if rid == 0x041E and struct.unpack_from("<H", data, p + 4)[0] == id)
def cutShort(at, length):  # the record at `at` keeps `length` bytes; the sheets move up
    gone = struct.unpack_from("<H", data, at + 2)[0] - length
    struct.pack_into("<H", data, at + 2, length)
    del data[at + 4 + length:at + 4 + length + gone]
    for p, rid, ln, s in list(records()):
        if rid == 0x0085:
            struct.pack_into("<I", data, p + 4, struct.unpack_from("<I", data, p + 4)[0] - gone)
def patch():
    assert len(xfs()) == 19 and struct.unpack_from("<H", data, cell(0, 1, 2)[0])[0] == 18
    assert struct.unpack_from("<H", data, xfs()[18] + 6)[0] == 165
)py");
    const struct {
        const char* name;
        const char* patch;  // Python, in patch()
        const char* said;   // after the file's refusal
    } cases[] = {
        {"a cell format past the table", "struct.pack_into('<H', data, cell(0, 1, 2)[0], 999)",
         "Sheet dcEnums holds in cell C2 the cell format 999, past the workbook's 19 cell formats."},
        {"the last cell format retyped", "struct.pack_into('<H', data, xfs()[18], 0x1FFF)",
         "Sheet dcEnums holds in cell C2 the cell format 18, past the workbook's 18 cell formats."},
        {"a cell format cut short", "cutShort(xfs()[18], 3)", "Its cell format 18 is cut short."},
        {"a day count of 2", "struct.pack_into('<H', data, first(0x0022) + 4, 2)",
         "Its DATEMODE record holds 2, where 0 (days from 1900) or 1 (days from 1904) belongs."},
        {"a day count of 256", "struct.pack_into('<H', data, first(0x0022) + 4, 256)",
         "Its DATEMODE record holds 256, where 0 (days from 1900) or 1 (days from 1904) belongs."},
        {"a format code of 8-bit text flagged UTF-16", "data[fmt(165) + 8] |= 1",
         "Its FORMAT record of number format 165 holds a text longer than the record."},
        {"a format code longer than its record", "struct.pack_into('<H', data, fmt(165) + 6, 11)",
         "Its FORMAT record of number format 165 holds a text longer than the record."},
        {"the date's FORMAT record retyped", "struct.pack_into('<H', data, fmt(165), 0x1FFF)",
         "Sheet dcEnums holds in cell C2 the cell format 18, whose number format 165 the workbook does not define."},
        {"a cell format naming a number format no FORMAT defines", "struct.pack_into('<H', data, xfs()[18] + 6, 170)",
         "Sheet dcEnums holds in cell C2 the cell format 18, whose number format 170 the workbook does not define."},
        {"NaN under General", "setNumber(0, 1, 1, 0x7FF8000000000000)", "Sheet dcEnums holds in cell B2 the number NaN."},
        {"Infinity under a date format", "setNumber(0, 1, 2, 0x7FF0000000000000)",
         "Sheet dcEnums holds in cell C2 the number Infinity."},
        {"-Infinity under General", "setNumber(0, 1, 1, 0xFFF0000000000000)", "Sheet dcEnums holds in cell B2 the number -Infinity."},
    };
    const QString file = dir.filePath(QStringLiteral("damaged.xls"));
    // Each case rebuilds the file from the script, so the damage never adds up across cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        // The case's line is appended with four spaces of indent, so it becomes the last statement
        // in patch()'s body, after the two asserts.
        ASSERT_EQ(secondwriter::xlwt(file, book + QStringLiteral("    ") + QString::fromLatin1(c.patch) + QLatin1Char('\n')), QString());
        // Every reason begins with the file and "is no readable .xls workbook. ".
        expectRefused(file, file + QStringLiteral(" is no readable .xls workbook. ") + QString::fromLatin1(c.said));
    }
    QFile::remove(file);
    ASSERT_EQ(secondwriter::xlwt(file, book), QString());
    expectImported(file, QStringLiteral("2024-03-15"));
    // The undamaged file also gives minValue 2 from B2.
    EXPECT_EQ(value(dcName(2), QStringLiteral("SELECT minValue FROM dcEnums WHERE name='PAR_A'")).toInt(), 2);
}

// A value is judged only in the sheets the import reads: a date no workbook shows in a
// sheet "Notes" refuses neither an .xls nor an .xlsx signal list, but does refuse the
// workbook where that sheet is read.
TEST_F(SignalList, ABadDateInASheetTheImportDoesNotReadRefusesNeitherXlsNorXlsx) {
    const QString xls = dir.filePath(QStringLiteral("notes.xls")), xlsx = dir.filePath(QStringLiteral("notes.xlsx"));
    ASSERT_EQ(secondwriter::xlwt(xls, QStringLiteral(R"py(
for name, rows in (("dcEnums", [["name", "minValue", "comment"], ["PAR_A", 2, "from xls"]]), ("alarmEnums", [["name"], ["ALM_A"]]),
                   ("Notes", [["note", "when"], ["checked"]])):
    ws = book.add_sheet(name)
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            ws.write(r, c, v)
ws.write(1, 1, -5, xlwt.easyxf(num_format_str="YYYY-MM-DD"))
)py")),
              QString());
    ASSERT_EQ(secondwriter::openpyxlEnums(xlsx, QStringLiteral(R"(
ws.append(["name", "minValue", "comment"])
ws.append(["PAR_A", 2, "from xlsx"])
wb.create_sheet("alarmEnums").append(["name"])
wb["alarmEnums"].append(["ALM_A"])
notes = wb.create_sheet("Notes")
notes.append(["note", "when"])
notes.append(["checked", -5])
notes["B2"].number_format = "YYYY-MM-DD"
)")),
              QString());
    for (const QString& file : {xls, xlsx}) {
        SCOPED_TRACE(file.toStdString());
        QString error;
        EXPECT_EQ(excel::Workbook::open(file, &error), nullptr) << "every sheet read";
        // "heet" matches both the "Sheet" and "sheet" spellings the two readers put at the start
        // of their messages.
        EXPECT_TRUE(error.contains(QStringLiteral("heet Notes holds in cell B2 the date number -5"))) << error.toStdString();
        expectImported(file, file == xls ? QStringLiteral("from xls") : QStringLiteral("from xlsx"));
        // Removed so that the next file's import again makes version 2.
        QFile::remove(dcName(2));
    }
}

// A date cell gives its date text from .xlsx and .xls alike: a text column takes it, a
// whole-number column refuses it, never taking the day number.
TEST_F(SignalList, ADateCellGivesItsDateTextFromXlsxAndXls) {
    // Reads dcEnums straight into version 1 and closes the reader again, so the lambda can run
    // twice.
    const auto import = [&](const QString& file) {
        modExcel::initiateExcel(builder());
        ASSERT_TRUE(modExcel::openExcelForm(file, true));
        ASSERT_TRUE(modExcel::openExcelSheet(QStringLiteral("dcEnums")));
        EXPECT_TRUE(builder().readExcelSheet(dcName(1), QStringLiteral("dcEnums")));
        modExcel::closeExcelForm();
        modExcel::terminateExcel();
    };
    ASSERT_EQ(secondwriter::openpyxlEnums(book, QStringLiteral(R"(
ws.append(["name", "minValue", "comment"])
ws.append(["PAR_A", datetime.date(2024, 3, 15), datetime.date(2024, 3, 15)])
ws.append(["PAR_B", 4, "b"])
)")),
              QString());
    import(book);
    // A date in the whole-number column minValue is refused, so minValue keeps -9. The same date
    // in comment is stored as date text, and PAR_B's 4 is written.
    EXPECT_TRUE(log().contains(QStringLiteral("         PAR_A: Update-Error in minValue"))) << log().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(value(dcName(1), QStringLiteral("SELECT minValue FROM dcEnums WHERE name='PAR_A'")).toInt(), -9);
    EXPECT_EQ(value(dcName(1), QStringLiteral("SELECT comment FROM dcEnums WHERE name='PAR_A'")).toString(), "2024-03-15");
    EXPECT_EQ(value(dcName(1), QStringLiteral("SELECT minValue FROM dcEnums WHERE name='PAR_B'")).toInt(), 4);

    param(dcName(1), 10, "PAR_DATE", "PARAMETER", 0);
    param(dcName(1), 11, "PAR_NUMBER", "PARAMETER", 0);
    // Both new rows start at -9, so it shows whether the fixture's value was written or refused.
    execute(dcName(1), QStringLiteral("UPDATE dcEnums SET minValue=-9 WHERE name IN ('PAR_DATE', 'PAR_NUMBER')"));
    import(QStringLiteral(KELB_FIXTURES "/excel/dates.xls"));
    EXPECT_TRUE(log().contains(QStringLiteral("         PAR_DATE: Update-Error in minValue")));
    EXPECT_EQ(value(dcName(1), QStringLiteral("SELECT minValue FROM dcEnums WHERE name='PAR_DATE'")).toInt(), -9);
    // PAR_DATE's date is refused, while PAR_NUMBER's plain number 12 is written.
    EXPECT_EQ(value(dcName(1), QStringLiteral("SELECT minValue FROM dcEnums WHERE name='PAR_NUMBER'")).toInt(), 12);
}

// FreeXL gives no value for .xls formula and TRUE/FALSE cells; the import reads their stored
// values, and refuses a sheet where one it reads has none.
TEST_F(SignalList, XlsFormulaCellsAreReadOrRefuseTheSheet) {
    // The fixture holds formula cells with stored values and one cell, reported below as D4,
    // without one.
    modExcel::initiateExcel(builder());
    ASSERT_TRUE(modExcel::openExcelForm(QStringLiteral(KELB_FIXTURES "/excel/formulas.xls"), true));
    ASSERT_TRUE(modExcel::openExcelSheet(QStringLiteral("dcEnums")));
    EXPECT_EQ(modExcel::readCell(QString(), 2, 2), "3");
    EXPECT_EQ(modExcel::readCell(QString(), 4, 2), "from a formula");
    EXPECT_TRUE(modExcel::cellHasValue(4, 2));
    EXPECT_FALSE(modExcel::cellHasValue(4, 4));
    // The whole sheet is refused, and the check of every upDate still at 0 shows that no row was
    // written before the refusal.
    EXPECT_FALSE(builder().readExcelSheet(dcName(1), QStringLiteral("dcEnums")));
    EXPECT_EQ(log().mid(log().size() - 2), QStringList({"   Scan Sheet dcEnums",
                                                        "      Cell D4 of sheet dcEnums holds a formula or TRUE/FALSE without a value!"}));
    EXPECT_EQ(column(dcName(1), "dcEnums", "upDate"), QStringList({"GLB_DEFAULT:0", "GLB_X:0", "PAR_A:0", "PAR_B:0", "PAR_DEFAULT:0"}));
    modExcel::closeExcelForm();
    modExcel::terminateExcel();
}

// importExcelSheet reads every column: a cell without value leaves the old table alone.
TEST_F(SignalList, ASheetImportedAsATableIsRefusedForACellWithoutValue) {
    // C2 is a formula with no stored result, in a column importExcelSheet would copy.
    ASSERT_EQ(secondwriter::openpyxlEnums(book, QStringLiteral(R"(
ws.append(["name", "comment", "low"])
ws.append(["PAR_A", "a", "=1+2"])
)")),
              QString());
    modExcel::initiateExcel(builder());
    ASSERT_TRUE(modExcel::openExcelForm(book, true));
    builder().importExcelSheet(dcName(1), QStringLiteral("dcEnums"));
    // Refused before anything is written: dcEnums keeps its five rows and is not replaced by the
    // sheet.
    EXPECT_EQ(log().last(), QStringLiteral("      Cell C2 of sheet dcEnums holds a formula or TRUE/FALSE without a value!"));
    EXPECT_EQ(dcfixture::rows(dcName(1), QStringLiteral("SELECT * FROM dcEnums")).size(), 5u);
    modExcel::terminateExcel();
}

// Both sheets are one write: a second sheet that cannot be written leaves the first
// sheet's table as it was, as the log says.
TEST_F(SignalList, ASheetThatCannotBeWrittenLeavesTheOtherSheetsTableUnchanged) {
    // Without an alarmEnums table the second sheet cannot be written, so the import must also undo
    // dcEnums.
    execute(dcName(1), QStringLiteral("DROP TABLE alarmEnums"));
    writeWorkbook(book, {{"dcEnums", kDcSheet}, {"alarmEnums", kAlarmSheet}});
    builder().g_show(dir.path());
    ASSERT_TRUE(builder().isLoaded());
    const QStringList before = column(temp(), "dcEnums", "minValue");
    // Both columns are captured before the scan so the comparison after it covers values and codes
    // alike.
    const QStringList codes = column(temp(), "dcEnums", "upDate");
    scan(book);
    EXPECT_TRUE(log().contains(QStringLiteral("   Signal-List not imported -> DC unchanged, no new DC-Version!")));
    EXPECT_EQ(column(temp(), "dcEnums", "minValue"), before);
    EXPECT_EQ(column(temp(), "dcEnums", "upDate"), codes);
    builder().unload();
    EXPECT_FALSE(QFile::exists(dcName(2)));
}

// The import killed at any moment: the working copy holds the tables before the import or
// after it, and a saved version holds them after it.
TEST_F(SignalList, CrashTheImportKilledAtAnyMomentLeavesTheTablesOldOrNew) {
    // 1500 extra rows make the import long enough for random kills to land inside it. They are
    // inserted in one transaction, with ids from 100 and minValue -9.
    std::vector<QByteArray> names;
    {
        auto d = dao::OpenDatabase(dcName(1), true, false);
        d->Execute(QStringLiteral("BEGIN"));
        for (int i = 0; i < 1500; ++i) {
            names.push_back("PAR_BULK_" + QByteArray::number(i));
            d->Execute(QStringLiteral("INSERT INTO dcEnums (id, name, class, value, minValue, \"upDate\") VALUES (?, ?, 'PARAMETER', 0, -9, 0)"),
                       {100 + i, QString::fromLatin1(names.back())});
        }
        d->Execute(QStringLiteral("COMMIT"));
    }
    // Every bulk row gets minValue 1 and maxValue 2, which state() counts.
    std::vector<Cell> sheet = {{0, 0, "name"}, {0, 1, "minValue"}, {0, 2, "maxValue"}};
    for (int i = 0; i < int(names.size()); ++i) {
        sheet.push_back({i + 1, 0, names[std::size_t(i)].constData()});
        sheet.push_back({i + 1, 1, "1"});
        sheet.push_back({i + 1, 2, "2"});
    }
    writeWorkbook(book, {{"dcEnums", sheet}, {"alarmEnums", kAlarmSheet}});
    builder().g_show(dir.path());
    ASSERT_TRUE(builder().isLoaded());
    const QByteArray version1 = testsupport::readFile(dcName(1));
    // state() counts bulk rows with the new values and upDate 1, then alarm rows with upDate 1.
    // The untouched version gives "0/0", and a finished import gives "1500/1", because only ALM_A
    // is in the alarm sheet.
    auto state = [&](const QString& db) {
        return value(db, QStringLiteral("SELECT count(*) FROM dcEnums WHERE minValue=1 AND maxValue=2 AND \"upDate\"=1")).toString() +
               QLatin1Char('/') + value(db, QStringLiteral("SELECT count(*) FROM alarmEnums WHERE \"upDate\"=1")).toString();
    };
    const QString oldState = state(dcName(1));
    const QString newState = QStringLiteral("1500/1");
    testsupport::CrashRuns runs;
    // Before each run, version 2 is removed and the working copy is rewritten from version 1's
    // bytes. Then the dialog answer is queued for that run's scan.
    runs.prepare = [&] {
        dao::RemoveDatabaseFile(dcName(2));
        dao::RemoveDatabaseFile(temp());
        QFile f(temp());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(version1);
        f.close();
        answers.pushText(book);  // the file dialog of the child's scan
    };
    runs.write = [&] { builder().cmdScanSignalList_Click(); };
    // For a negative run number version 2 must exist. Every file that exists must pass the
    // integrity check and hold the new state, and the working copy may also still hold the old
    // one.
    runs.check = [&](int run) {
        if (run < 0) {
            ASSERT_TRUE(QFile::exists(dcName(2)));
        }
        for (const QString& db : {temp(), dcName(2)}) {
            if (!QFile::exists(db)) continue;
            EXPECT_EQ(dao::IntegrityProblem(db), QString()) << "run " << run;
            const QString s = state(db);
            EXPECT_TRUE(s == newState || (db == temp() && s == oldState)) << "run " << run << ": " << s.toStdString();
        }
    };
    // At least one run must have been killed.
    EXPECT_GT(testsupport::killAtRandomMoments(runs), 0);
}
