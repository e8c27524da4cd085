/*
 * Sets up the builder's tests on a temporary folder that holds the configuration database and the
 * data-container databases the tests create. SetUp sets the clock and the program's global
 * settings first, then installs the load-file recorder and the builder wiring, and only then
 * builds the configuration database and its alias recordset. TearDown undoes this in reverse: it
 * unloads the builder window, removes the wiring and the link, drops the recordset and closes the
 * database, and resets the clock. The static helpers write rows through dcfixture into a database
 * named by path, and the read helpers return the builder's log, the folder's files and single
 * query values.
 */
#pragma once
// The builder's test set-up: a configuration database with the special-entry aliases, a
// small data-container database with its step tables, the dialog answerer, the error
// recorder, the virtual clock and a recorder of the main window's load-file refresh.
#include "app/wiring.h"
#include "dao/dao.h"
#include "dcbuilder/bintables.h"
#include "dcbuilder/editorlink.h"
#include "dcbuilder/frmdcbuilder.h"
#include "dcfixture/dcfixture.h"
#include "dcfixture/recordinglog.h"
#include "desktop/timeservice.h"
#include "errorlog.h"
#include "dcbuilder/loadfileslink.h"
#include "qtprint.h"
#include "services/modglobal.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Each refresh call is stored as its kind plus " quiet" or " loud", so a test can compare both the
// order and the mode of the calls.
struct LoadFilesRecorder : LoadFilesLink {
    QStringList calls;
    void g_checkFileExist(const QString& kind, bool quiet) override {
        calls << kind + (quiet ? QStringLiteral(" quiet") : QStringLiteral(" loud"));
    }
};

class BuilderTest : public ::testing::Test {
protected:
    // Declared first, so it is destroyed after every other member and the database files stay
    // until all of those members are gone.
    QTemporaryDir dir;
    testsupport::ScriptedAnswerer answers;
    testsupport::ErrorLog errors;
    LoadFilesRecorder loadFiles;
    std::shared_ptr<dao::Database> cfgDb;
    // Held in an optional so the clock scope starts in SetUp and ends in TearDown, rather than
    // living for the fixture's whole lifetime.
    std::optional<testsupport::VirtualClockScope> clock;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        clock.emplace();
        // A fixed time, so any time the code under test reads is the same on every run.
        clock->setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0)));
        modGlobal::g_toolTitle = QStringLiteral("KELB-3817 Update Tool");
        modGlobal::g_configDir = dir.path();
        modGlobal::g_debugMode = false;
        modGlobal::g_baseAdrDC = 0xC0000;
        modGlobal::g_moduleKind = QStringLiteral("PXM");
        loadFilesLink::install(&loadFiles);
        // The builder window as the program wires it: its log and the upgrade's copier.
        wiring::installBuilder();
        makeConfig();
    }
    void TearDown() override {
        // The builder window is unloaded while its wiring is still installed.
        if (frmDcBuilder* b = frmDcBuilder::existing()) b->unload();
        wiring::uninstallBuilder();
        loadFilesLink::install(nullptr);
        // The recordset is released before the database it was opened from is closed.
        modGlobal::g_rsAliasSymbolName.reset();
        if (cfgDb) cfgDb->Close();
        clock.reset();
    }

    // The NOCASE collation makes alias and symbol lookups ignore case. The database is closed
    // after creation and opened again, and the global recordset is ordered by aliasName.
    void makeConfig() {
        const QString path = dir.filePath(QStringLiteral("Config.mdb"));
        auto db = dao::CreateDatabase(path);
        db->Execute(QStringLiteral("CREATE TABLE aliasSymbolName (aliasName TEXT COLLATE NOCASE, symbolName TEXT COLLATE NOCASE)"));
        dcfixture::insertAliases(*db);
        db->Close();
        cfgDb = dao::OpenDatabase(path, true, false);
        modGlobal::g_rsAliasSymbolName = cfgDb->OpenRecordset(QStringLiteral("SELECT * FROM aliasSymbolName ORDER BY aliasName"));
    }

    // The version is padded to three digits, so dcName(7) ends in "-PXM-DC-007.mdb".
    QString dcName(int version) const {
        return dir.filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-%1.mdb").arg(version, 3, 10, QLatin1Char('0')));
    }

    // Each call opens its own connection, runs a single statement and closes the connection again,
    // so nothing stays open between helper calls.
    static void execute(const QString& db, const QString& sql) {
        auto d = dao::OpenDatabase(db, false, false);
        d->Execute(sql);
        d->Close();
    }
    static void row(const QString& db, const char* table, const QVariantMap& values) {
        dcfixture::insertRow(db, QString::fromLatin1(table), values);
    }
    // Every column of a step row is written, and the optional ones default to an empty class,
    // empty loops, goto 0 and an empty variable group.
    static void step(const QString& db, const char* table, int stepNo, const char* content, const char* value, int width,
                     const char* cls = "", const char* loops = "", int gotoStep = 0, const char* varGroup = "") {
        row(db, table, {{"step", stepNo}, {"content", content}, {"value", value}, {"noOfBytes", width}, {"loops", loops},
                        {"goto", gotoStep}, {"class", cls}, {"varGroup", varGroup}});
    }
    // Without further arguments, a parameter goes into CRC group 0 and variable group "BAS".
    static void param(const QString& db, int id, const char* name, const char* cls, const QVariant& value, int crcGroup = 0,
                      const char* varGroup = "BAS") {
        row(db, "dcEnums", {{"id", id}, {"name", name}, {"class", cls}, {"value", value}, {"crcGroup", crcGroup}, {"varGroup", varGroup}});
    }

    // Parameters in group 1 and 4, two variables, the special entries, two alarms linked to
    // the variables, and step tables that use every kind of item.
    void makeDc(const QString& db, const dcfixture::Options& options = {}) {
        // The bin step tables are created before any rows are inserted into them.
        dcfixture::makeDatabase(db, options);
        auto d = dao::OpenDatabase(db, false, false);
        dcBinTables::g_createTables(*d);
        d->Close();
        param(db, 0, "PAR_A", "PARAMETER", 5, 1);
        param(db, 1, "GLB_X", "VARIABLE", 7);
        param(db, 2, "PAR_B", "PARAMETER", -3, 1);
        param(db, 3, "GLB_Y", "VARIABLE", 300);
        param(db, 4, "PAR_IMO", "PARAMETER", 42, 4, "IMO");
        // "RT-flex" in the text entry: four characters a row, the first in the low byte.
        param(db, 10, "PAR_SWINFO_ENGINE_TYPE_1", "PARAMETER", 0x662D5452 /* "RT-f" */, 0, "GLB");
        param(db, 11, "PAR_SWINFO_ENGINE_TYPE_2", "PARAMETER", 0x78656C /* "lex" */, 0, "GLB");
        // With i running from 3 to 8, this gives ids 12 to 17, so the build entry at 18 follows
        // directly.
        for (int i = 3; i <= 8; ++i) param(db, 9 + i, QByteArray("PAR_SWINFO_ENGINE_TYPE_" + QByteArray::number(i)).constData(), "PARAMETER", 0, 0, "GLB");
        param(db, 18, "PAR_SWINFO_BUILD", "PARAMETER", 123, 0, "GLB");
        param(db, 19, "PAR_SWINFO_BOOTLOADER_VERSION", "PARAMETER", 310, 0, "GLB");
        // The seven CRC-group entries take ids 20 to 26.
        for (int g = 1; g <= 7; ++g)
            param(db, 19 + g, QByteArray("PAR_CRC_GROUP" + QByteArray::number(g)).constData(), "PARAMETER", 0, 0, "GLB");
        // ALM_A's signal index of -1 is left for the builder to resolve from GLB_X, while ALM_B
        // already carries 3, GLB_Y's id.
        row(db, "alarmEnums", {{"id", 0}, {"name", "ALM_A"}, {"class", "ALARM"}, {"criterion", 1}, {"signalIndexName", "GLB_X"}, {"signalIndex", -1}});
        row(db, "alarmEnums", {{"id", 1}, {"name", "ALM_B"}, {"class", "ALARM"}, {"criterion", 3}, {"signalIndexName", "GLB_Y"}, {"signalIndex", 3}});
        row(db, "sourceScan", {{"id", 2}, {"name", "NUM_ALARMS"}, {"class", "CONSTANT"}});

        // The dcBinFile widths are 8, 4, 4 (twice), 2 (twice) and 1 bytes. The loop count of 2 in
        // steps 3 and 4 matches the two BAS parameters, PAR_A and PAR_B, and the two variables.
        step(db, "dcBinFile", 1, "engineType", "DC_SWINFO_ENGINE_TYPE_", 8);
        step(db, "dcBinFile", 2, "build", "DC_SWINFO_BUILD", 4);
        step(db, "dcBinFile", 3, "value", "TABLE", 4, "PARAMETER", "2", 3, "BAS");
        step(db, "dcBinFile", 4, "value", "TABLE", 2, "VARIABLE", "2", 4);
        step(db, "dcBinFile", 5, "dcVersion", "7", 1);
        // The alarm table starts with the NUM_ALARMS count, then one criterion byte per alarm,
        // then the signal indexes that loop back to step 2.
        step(db, "alarmBinFile", 1, "count", "NUM_ALARMS", 2);
        step(db, "alarmBinFile", 2, "criterion", "TABLE", 1, "ALARM");
        step(db, "alarmBinFile", 3, "signalIndex", "TABLE_", 2, "ALARM", "NUM_ALARMS", 2);
    }

    // The rest of the plant and software information: the texts empty, the numbers 0.
    void addInfoEntries(const QString& db) {
        // Starting at 100 keeps these ids clear of makeDc's ids, which end at 26: the four text
        // entries take ids 100 to 131 and the three numbers take 132 to 134.
        int id = 100;
        for (const char* text : {"PAR_SWINFO_MANUFAC_NO_", "PAR_SWINFO_HULL_NO_", "PAR_SWINFO_EPI_DB_NO_", "PAR_SWINFO_IMO_SW_NO_"})
            for (int i = 1; i <= 8; ++i)
                param(db, id++, (QByteArray(text) + QByteArray::number(i)).constData(), "PARAMETER", 0, 0, "GLB");
        for (const char* number : {"PAR_SWINFO_SW_VERSION", "PAR_SWINFO_DEVELOPER_NO", "PAR_CRC_FIRST_APPLICATION"})
            param(db, id++, number, "PARAMETER", 0, 0, "GLB");
    }

    // The image makeDc's tables give, once the alarm links are resolved (GLB_X is id 1).
    static QByteArray expectedImage() {
        return QByteArray::fromHex("52542d666c657820" "00000123" "00000005" "fffffffd" "0007" "012c" "07"
                                   "00" "0002" "01" "00" "0001" "03" "00" "0003");
    }

    frmDcBuilder& builder() { return frmDcBuilder::instance(); }
    QStringList log() const {
        QStringList l;
        // The message lines are returned in list order, as the window shows them.
        for (int i = 0; i < frmDcBuilder::instance().lstMessage->count(); ++i) l << frmDcBuilder::instance().lstMessage->item(i)->text();
        return l;
    }
    // Files only, sorted by name, so comparisons do not depend on the directory's own order.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
    QVariant value(const QString& db, const QString& sql) const {
        const auto r = dcfixture::rows(db, sql);
        // Returns the first column of the first row, or an invalid QVariant when the query returns
        // no rows.
        return r.empty() ? QVariant() : r.front().first();
    }
};
