/*
 * A simulated site and a gtest fixture for driving the update run tick by tick. SetUp installs a
 * FakeSite behind the modules link and a fake CAN master whose symbol messages are forwarded to
 * the site. Requests answered by the site queue publications in pending, which tick delivers to
 * the run through drain before each run tick. makeConfig builds the configuration database, its
 * user texts and a load file; start creates the window and the run bound to it. WiredRunTest runs
 * the same site behind the run that the program's own wiring builds.
 */
#include "runfixture.h"

#include "can/modapplicationmode.h"
#include "cansim/cansim.h"
#include "cansim/mainwindowlinks.h"
#include "crclibrary/crclibrary.h"
#include "desktop/timeservice.h"
#include "mainwindow/vbcontrols.h"
#include "services/modglobal.h"
#include "services/srecord.h"
#include "app/wiring.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace modGlobal;

namespace runtest {

// Little-endian: le32(7) gives the bytes 07 00 00 00.
QByteArray le32(qint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((quint32(v) >> (8 * i)) & 0xFF);
    return b;
}

// Exactly four bytes, with no terminator; s must hold at least four characters.
QByteArray text4(const char* s) { return QByteArray(s, 4); }

// Linear search over systemSymbols by setter name; throws std::invalid_argument when no row
// matches.
const SystemSymbol& setter(const char* name) {
    for (const SystemSymbol& row : systemSymbols)
        if (QLatin1String(row.setter) == QLatin1String(name)) return row;
    throw std::invalid_argument(name);
}

qint32 FakeApplicationType::g_checkAppFileType(const QString& f) { return modApplicationMode::g_checkAppFileType(f); }

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeLoadFile(const QString& path, const QByteArray& marker, quint16 crc) {
    // The marker and a NUL are padded to 254 bytes with bytes equal to their index times 7,
    // truncated to char.
    QByteArray image = marker + QByteArray(1, '\0');
    while (image.size() < 254) image += char(image.size() * 7);
    // Two last bytes give the image the application CRC the build table names.
    const quint16 running = CrcCalculation(image.constData(), qint32(image.size()), 0);
    // Tries all 65536 two-byte tails, continuing the CRC from the 254-byte image, until one gives
    // crc.
    for (int tail = 0; tail <= 0xFFFF; ++tail) {
        const char bytes[2] = {char(tail >> 8), char(tail & 0xFF)};
        if (CrcCalculation(bytes, 2, running) != crc) continue;
        image.append(bytes, 2);
        break;
    }
    // Fails when no tail matched or when the marker was too long for 254 bytes.
    ASSERT_EQ(image.size(), 256);
    ASSERT_TRUE(modDownload::g_binToSRec(image, 0x30000, "S28", path));
}

FakeSite::FakeSite() {
    // A site of three cylinders on build B7, everything in its application.
    for (int i = 0; i <= 3; ++i) app[i] = true;
    published[symHull + 0] = text4("HULL");
    published[symHull + 1] = text4("-NO-");
    published[symHull + 2] = text4("4711");
    published[symHull + 3] = text4("    ");
    published[symEngine + 0] = text4("8RT-");
    published[symEngine + 1] = text4("flex");
    published[symEngine + 2] = text4("50  ");
    published[symEngine + 3] = text4("    ");
    published[symBuild] = le32(7);
    published[symDeveloper] = le32(2105);
    published[symCylinders] = le32(3);
    published[symAutoDownload] = le32(1);
    published[symCrcImo] = le32(0xABCD);
    published[symCrcLenImo] = le32(512);
    published[symCrcAppl] = le32(oldCrc);
    published[symCrcLenAppl] = le32(65536);
}

void FakeSite::download(const moduleProtocol::Selection& modules, moduleProtocol::Selection& done) {
    calls << "download";
    downloaded = modules;
    // The hook runs before the refusal check, so it also runs for a refused download.
    if (duringDownload) duringDownload();
    // A refused download marks no module done and leaves the published CRC unchanged.
    if (refusesDownload) return;
    for (int i = 0; i < moduleProtocol::moduleCount; ++i) {
        if (!modules[i]) continue;
        // The manual download restarts the applications of the modules it loaded.
        if (!downloadFails.count(i)) done[i] = true;
        boot[i] = downloadFails.count(i) > 0;
        app[i] = !boot[i] && !startFails.count(i);
    }
    // Published for every download that is not refused, even when some modules failed.
    published[symCrcAppl] = le32(installedCrc);
}

void FakeSite::startApplication(const moduleProtocol::Selection& modules) {
    calls << "startApplication";
    for (int i = 0; i < moduleProtocol::moduleCount; ++i) {
        // A module in startFails keeps whatever state it had.
        if (!modules[i] || startFails.count(i)) continue;
        app[i] = true;
        boot[i] = false;
    }
}

void FakeSite::initConnection(bool, bool, bool& ok) {
    ++connects;
    ok = busUp;
    // The boot-up flag is set only when the bus is up, the modules answer and a master is
    // attached.
    if (busUp && modulesAnswer && master) master->bootupReceived = true;
    if (duringSetUp) duringSetUp();
}

void FakeSite::setServiceBit(qint32 key, int value) {
    serviceBits.push_back({key, value});
    // Every call is recorded, but only a value of 1 requests a publication, and silent keys get
    // none.
    if (value != 1 || silentKeys.count(key)) return;
    // A per-key value takes precedence over the value published for the key's symbol.
    if (const auto own = publishedByKey.find(key); own != publishedByKey.end()) {
        pending.push_back({key, own->second});
        return;
    }
    const auto it = published.find(moduleProtocol::symbolOfKey(key));
    if (it != published.end()) pending.push_back({key, it->second});
}

void FakeSite::writeSymbol(qint32 symbol, int kind, const QByteArray& value) {
    writes.push_back({symbol, value});
    // Only the first-application CRC is echoed: as echo when set, otherwise as written; silentEcho
    // suppresses it.
    if (symbol == symFirstCrc && !silentEcho) published[symFirstCrc] = echo ? le32(*echo) : value;
}

void RunTest::SetUp() {
    ASSERT_TRUE(dir.isValid());
    answers = std::make_unique<testsupport::ScriptedAnswerer>();
    cansim::recordErrors(errors);
    cansim::resetModGlobalsAndPaths();
    g_isMBusConnection = true;
    g_symSwInfoEngineType = 0;
    g_toolTitle = QStringLiteral("KELB-3817 Update Tool");
    site.programFolder = dir.path();
    updateModulesLink::install(&site);
    applicationTypeLink::install(&appType);
    // A converter that is lost takes no frame.
    master.onSetServiceBit = [this](qint32 key, quint8 state) {
        // A lost master reports failure and the site sees nothing.
        if (master.lost) return false;
        site.setServiceBit(key, state);
        return true;
    };
    master.onWriteSymbol = [this](qint32 key, qint16 cylNo, const QByteArray& value) {
        if (master.lost) return false;
        site.writeSymbol(key, cylNo, value);
        return true;
    };
    // Only the info block is read through the bootloader's node; any other object fails.
    master.onReadSDO = [this](quint8 node, qint32 index, quint8 section, QByteArray& data) {
        // The node minus the bootloader COB-ID base gives the module index.
        return index == moduleProtocol::idxInfoBlock && site.readInfoBlock(node - g_cobIdBootloader, section, data);
    };
    canMasterLink::install(&master);
    site.master = &master;
}

void RunTest::TearDown() {
    // The run is destroyed before the window it was built on.
    run.reset();
    w.reset();
    updateModulesLink::install(nullptr);
    cansim::resetMainWindowLinks();
    cansim::resetModGlobalsAndPaths();
    g_symSwInfoEngineType = 0;
    answers.reset();
    ErrPtnr::errorHandlerLink::install(nullptr);
}

void RunTest::makeConfig(const std::set<int>& okTexts, const std::map<QString, QString>& extra) {
    const QString config = QDir(dir.path()).filePath("config");
    QDir().mkpath(config);
    g_configDbPath = QDir(config).filePath("pxmloader-Config.mdb");
    g_configDir = config;
    auto db = cansim::createConfigDatabase(g_configDbPath);
    std::map<QString, QString> items = {
        {"numRequiredCylinders", "3"},
        {"PAR_CRC_FIRST_APPLICATION", QString::number(symFirstCrc)},
        {"PAR_TOT_NO_OF_CYL", QString::number(symCylinders)},
        {"PAR_SWINFO_BUILD", QString::number(symBuild)},
        {"PAR_SWINFO_DEVELOPER_NO", QString::number(symDeveloper)},
        {"PAR_SWINFO_HULL_NO", QString::number(symHull)},
        {"PAR_AUTO_DOWNLD_ACTIVATE", QString::number(symAutoDownload)},
        {"GLB_CRC_VALUE_IMO", QString::number(symCrcImo)},
        {"GLB_CRC_LEN_IMO", QString::number(symCrcLenImo)},
        {"GLB_CRC_VALUE_APPLICATION", QString::number(symCrcAppl)},
        {"GLB_CRC_LEN_APPLICATION", QString::number(symCrcLenAppl)},
        {"PAR_SWINFO_ENGINE_TYPE", QString::number(symEngine)},
        {"PAR_SWINFO_ENGINE_TYPE_LONG", QString::number(symEngineLong)},
        {"0x1111", "B7"},
        {"0x2222", "newB7"},
        {"appl_B7", "PXM_application.s19"},
    };
    // Extra items override the defaults; a null value drops an item, because null values are never
    // inserted.
    for (const auto& [k, v] : extra) items[k] = v;
    for (const auto& [k, v] : items)
        if (!v.isNull()) db->Execute("INSERT INTO miscellaneous (item, value) VALUES (?, ?)", {k, v});
    QList<int> ids = {1, 11, 12, 13, 14, 21, 31, 32, 41, 42, 43, 44, 61, 63, 71, 72, 73, 81, 91, 101, 102, 111, 112};
    // Adds 10, 20, 30, 40, 70, 80, 90, 100 and 110 to the IDs.
    for (int step : {1, 2, 3, 4, 7, 8, 9, 10, 11}) ids << 10 * step;
    for (int id : ids) {
        if (textsMissing.count(id)) continue;
        QString text = QStringLiteral("T%1").arg(id);
        // Each {*} is a slot for a value, e.g. text 102 has two.
        if (id == 12 || id == 43 || id == 44 || id == 72) text += QStringLiteral(" {*}");
        if (id == 102) text += QStringLiteral(" {*}|{*}");
        if (id == 61 || id == 111) text += QStringLiteral(" {*}|{*}|{*}|{*}|{*}|{*}|{*}|{*}");
        if (id == 63) text += QStringLiteral(" {*}|{*}|{*}|{*}|{*}|{*}|{*}|{*} in bootloader: {*}");
        // An okButton of -1 marks the texts given in okTexts; all others get 0.
        db->Execute("INSERT INTO messages (MessageID, MessageText, okButton) VALUES (?, ?, ?)",
                    {id, text, okTexts.count(id) ? -1 : 0});
    }
    db->Close();
    // An assertion failure here returns only from makeConfig, so the calling test goes on unless
    // it checks for failures.
    ASSERT_TRUE(g_iniGlobals());
    writeLoadFile(loadFilePath());
}

void RunTest::exitWithFailedReport() {
    pressExit();
    // One tick lets the run act on the exit press before the report is read.
    tick();
    EXPECT_TRUE(reportText().contains("KELB-3817 Software update failed. Find more details in the report below."));
    EXPECT_FALSE(reportText().contains("KELB-3817 Software is successfully updated."));
}

QString RunTest::loadFilePath() const { return QDir(dir.path()).filePath("PXM_application.s19"); }

void RunTest::start() {
    w = std::make_unique<UpdateWindow>();
    run = std::make_unique<UpdateRun>(*w);
    run->showUpdater();
}

void RunTest::drain(UpdateRun& r) {
    // Moved out first, so publications queued while this batch is delivered wait for the next
    // drain.
    auto pending = std::move(site.pending);
    site.pending.clear();
    for (auto& [key, v] : pending) {
        qint32 k = key;
        // Keys whose symbol has no system-information row are dropped.
        if (const SystemSymbol* row = systemSymbolOf(moduleProtocol::symbolOfKey(k))) r.setSystemValue(*row, v, k);
    }
}

bool RunTest::tick() {
    // When the timer is stopped, nothing is drained and false is returned.
    if (!w->timCyclic.isEnabled()) return false;
    drain();
    run->tick();
    return true;
}

bool RunTest::promptShown() const { return !w->cmdOk->isHidden() || !w->cmdExitUpdater->isHidden(); }

void RunTest::pressOk() { w->cmdOk->click(); }
void RunTest::pressExit() { w->cmdExitUpdater->click(); }

bool RunTest::tickUntil(const std::function<bool()>& pred, int max, bool pressOk) {
    for (int i = 0; i < max; ++i) {
        // pred is checked before each tick; with the timer stopped, only pressing a visible OK can
        // resume, otherwise the final pred is returned.
        if (pred()) return true;
        if (!w->timCyclic.isEnabled()) {
            if (!pressOk || w->cmdOk->isHidden()) return pred();
            w->cmdOk->click();
        }
        tick();
    }
    return pred();
}

bool RunTest::reachWork(int step, bool pressOk) {
    // The step's entry ran once the counter has moved past 1 in that step.
    return tickUntil([&] { return run->step() == step && run->inStepWork(); }, 400, pressOk);
}

QString RunTest::userText() const { return w->txtUserInfo->toPlainText(); }

QStringList RunTest::log() const {
    QStringList lines;
    for (int i = 0; i < w->lstMessageUpdater->count(); ++i) lines << w->lstMessageUpdater->item(i)->text();
    return lines;
}

quint32 RunTest::fieldColour(int step) const { return vbControls::backColor(w->txtStep[step]); }

QString RunTest::reportText() const {
    QFile f(UpdateRun::reportPath(site.programFolder));
    // Empty when the report has not been written.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(f.readAll());
}

void WiredRunTest::SetUp() {
    RunTest::SetUp();
    // Only text 61 gets the OK button.
    makeConfig({61});
    main = std::make_unique<frmMain>();
    main->setProgramFile(QDir(dir.path()).filePath("pxmloader"));
    wired = &wiring::install(*main);
    // The program's own main window of the run places the window; the modules and the error
    // record are the test's.
    updateModulesLink::install(nullptr);
    wired->showUpdater();
    updateModulesLink::install(&site);
    // Errors are recorded into the fixture's list again after wiring.
    cansim::recordErrors(errors);
}

void WiredRunTest::TearDown() {
    // Wiring is undone before the main window it was installed on goes.
    wiring::uninstall();
    main.reset();
    RunTest::TearDown();
}

bool WiredRunTest::runUntil(const std::function<bool()>& pred, int max) {
    UpdateWindow& v = wired->window();
    // Unlike tickUntil, this stops as soon as the timer is stopped and no OK is shown, and it
    // drains into the wired run.
    for (int i = 0; i < max && !pred(); ++i) {
        if (!v.timCyclic.isEnabled()) {
            if (v.cmdOk->isHidden()) break;
            v.cmdOk->click();
        }
        drain(*wired);
        wired->tick();
    }
    return pred();
}

}  // namespace runtest
