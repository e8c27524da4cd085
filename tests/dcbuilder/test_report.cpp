// REPORT: the selected version's three tables copied into its report database, laid out
// as a PDF and handed to the desktop's viewer; the report databases of the session go when
// the builder closes. The PDF is read back with poppler's tools (text and first page).
#include "builderfixture.h"

#include "desktop/desktopservices.h"
#include "fullfs.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

namespace {
// Fixture for the report tests: it records what the builder asks of the desktop and runs the PDF
// reading tools as separate programs.
class Report : public BuilderTest {
protected:
    // Stands in for the desktop's services, so each request the builder makes is recorded in its
    // list instead of opening a window.
    testsupport::DesktopRecorder desktopRequests;
    // A reference into the recorder, holding (action, path) pairs, so its size counts the requests
    // to show a file.
    std::vector<std::pair<testsupport::DesktopAction, QString>>& opened = desktopRequests.seen;
    // What the recorder answers to a request; the last test sets it false so that the builder
    // finds no viewer.
    bool& viewerThere = desktopRequests.result;

    // Returns the tool's standard output as UTF-8. A tool that cannot start, runs past 60 seconds
    // or exits non-zero gives an empty string, which callers test with isEmpty or by opening the
    // file the tool should have made.
    static QString run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};
}  // namespace

// The report command lives on the third tab, and it reports the selected version, here the only
// one made.
TEST_F(Report, TheVersionsTablesAreCopiedAndShownAsAPdf) {
    makeDc(dcName(1));
    builder().g_show(dir.path());
    builder().tabAction->setCurrentIndex(2);
    builder().cmdReport->click();

    // chopped(3) drops the last three characters, so "X.mdb" gives "X."; the report database and
    // the PDF then take the version's name with "rep" and "pdf".
    const QString base = dcName(1).chopped(3);
    const QString rep = base + QStringLiteral("rep"), pdf = base + QStringLiteral("pdf");
    const QStringList l = log();
    // One report logs four lines: a dashed opening line, the source, the PDF path and a dashed
    // closing line. On failure the whole log is printed.
    ASSERT_EQ(l.size(), 4) << l.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("REPORT ") + QString(75, QLatin1Char('-')) + QLatin1Char(' ')));
    EXPECT_EQ(l[1], QStringLiteral("Produce report out of ") + dcName(1));
    EXPECT_EQ(l[2], QStringLiteral("Debug: \"") + pdf + QLatin1Char('"'));
    // The closing line of a report that was made; the failure tests check that the log does not
    // end with it.
    EXPECT_TRUE(l[3].startsWith(QString(82, QLatin1Char('-')) + QLatin1Char(' ')));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, testsupport::DesktopAction::OpenDocument);
    EXPECT_EQ(opened[0].second, pdf);

    // Each of the three tables must hold as many rows in the report database as in the version.
    for (const char* table : {"dcEnums", "alarmEnums", "dcBinFile"}) {
        const QString count = QStringLiteral("SELECT count(*) FROM %1").arg(QString::fromLatin1(table));
        EXPECT_EQ(value(rep, count).toInt(), value(dcName(1), count).toInt()) << table;
    }
    // -layout keeps the columns side by side, and "-" sends the text to standard output, which run
    // returns.
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // An empty text means the tool is missing or failed, and every check below would then fail for
    // that reason alone.
    ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) reads the report";
    for (const char* part : {"Data Container Report", "KELB-3817 Update Tool-PXM-DC-001.mdb", "PAR_SWINFO_BUILD", "ALM_B",
                             "GLB_Y", "engineType", "dcVersion"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(part))) << part;
    EXPECT_FALSE(text.contains(QStringLiteral("PAR_DEFAULT"))) << "default rows are no symbols of the container";

    // The first page as the engineer sees it: drawn, landscape.
    const QString png = dir.filePath(QStringLiteral("page"));
    // Renders only page 1 at 60 dpi. With -singlefile the tool writes the given name plus ".png"
    // and adds no page number, which is the name the next line opens.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-f"),
                                     QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                                     pdf, png});
    const QImage page(png + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    // Wider than high means the page is landscape.
    EXPECT_GT(page.width(), page.height());
    // The first byte of the grayscale image is its top-left pixel; a value above 200 out of 255 is
    // near white.
    EXPECT_GT(page.convertToFormat(QImage::Format_Grayscale8).bits()[0], 200) << "white paper";
    const QString keep = qEnvironmentVariable("KELB_GRAB_DIR");
    // When the variable is set, a copy of the page is kept there to look at; when it is unset,
    // nothing is saved.
    if (!keep.isEmpty()) page.save(QDir(keep).filePath(QStringLiteral("dcreport-page1.png")));

    // A second report of the same version replaces the first.
    builder().cmdReport_Click();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(value(rep, QStringLiteral("SELECT count(*) FROM dcEnums")).toInt(), value(dcName(1), QStringLiteral("SELECT count(*) FROM dcEnums")).toInt());
    // errors records each call to the error handler; none came in either run.
    EXPECT_TRUE(errors.seen.empty());
}

// The report database lies beside the version; closing the builder deletes the ones this
// session made wherever they lie, and those of the configuration directory, and no other.
TEST_F(Report, ClosingTheBuilderDeletesTheSessionsReportDatabases) {
    // A temporary configuration directory, so the deletion checked below happens there and not in
    // a real one.
    QTemporaryDir config;
    modGlobal::g_configDir = config.path();
    makeDc(dcName(1));
    // A .rep file this session did not make, lying beside the version; the unload must leave it.
    const QString foreign = dir.filePath(QStringLiteral("other.rep"));
    dcfixture::writeFile(foreign, QStringLiteral("x"));
    // A .rep in the configuration directory, made by no report; the unload removes it all the
    // same.
    dcfixture::writeFile(config.filePath(QStringLiteral("old.rep")), QStringLiteral("x"));
    builder().g_show(dir.path());
    builder().tabAction->setCurrentIndex(2);
    builder().cmdReport_Click();
    const QString rep = dcName(1).chopped(3) + QStringLiteral("rep");
    ASSERT_TRUE(QFile::exists(rep));
    // Closing the builder deletes the report database made by the click above.
    builder().unload();
    EXPECT_FALSE(QFile::exists(rep));
    EXPECT_FALSE(QFile::exists(config.filePath(QStringLiteral("old.rep"))));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(QFile::exists(dcName(1).chopped(3) + QStringLiteral("pdf"))) << "the report the engineer may still read stays";
}

TEST_F(Report, ASourceWithoutItsTablesGoesToTheErrorHandlerAndOpensNothing) {
    makeDc(dcName(1));
    builder().g_show(dir.path());
    // The tab is left and entered again; the next line checks that the new database is then the
    // list's current item, the one the report uses.
    dcfixture::makeDatabase(dir.filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-Upload.mdb")));  // no dcBinFile
    builder().tabAction->setCurrentIndex(0);
    builder().tabAction->setCurrentIndex(2);
    ASSERT_EQ(builder().filSourceDC->currentItem()->text(), QStringLiteral("KELB-3817 Update Tool-PXM-DC-Upload.mdb"));
    builder().cmdReport_Click();
    // Exactly one error, named by form and by click handler.
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0].object, QStringLiteral("frmDcBuilder"));
    EXPECT_EQ(errors.seen[0].procedure, QStringLiteral("cmdReport_Click"));
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-Upload.pdf"))));
    // Only a report that was made ends the log with the dashed line.
    EXPECT_FALSE(log().last().startsWith(QString(82, QLatin1Char('-')))) << "a failed report has no closing line";
}

// A folder where the PDF would go: the error handler names the file and why, the viewer is
// not asked, and the log ends without the closing line of a report made.
TEST_F(Report, APdfPathThatCannotBeWrittenGoesToTheErrorHandlerAndOpensNothing) {
    makeDc(dcName(1));
    const QString pdf = dcName(1).chopped(3) + QStringLiteral("pdf");
    // A directory under the very name the PDF would take, so the PDF cannot be written.
    ASSERT_TRUE(QDir().mkpath(pdf));
    builder().g_show(dir.path());
    builder().tabAction->setCurrentIndex(2);
    builder().cmdReport_Click();
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0].procedure, QStringLiteral("cmdReport_Click"));
    EXPECT_TRUE(errors.seen[0].description.contains(pdf)) << errors.seen[0].description.toStdString();
    EXPECT_TRUE(errors.seen[0].description.contains(QStringLiteral("directory"), Qt::CaseInsensitive))
        << "the reason: " << errors.seen[0].description.toStdString();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(QFileInfo(pdf).isDir());
    const QStringList l = log();
    EXPECT_FALSE(l.last().startsWith(QString(82, QLatin1Char('-')))) << l.join(QLatin1Char('\n')).toStdString();
    // The "Debug:" line with the PDF path, seen in the first test, must not appear when the PDF
    // could not be made.
    for (const QString& line : l) EXPECT_FALSE(line.startsWith(QStringLiteral("Debug:"))) << line.toStdString();
    // The commands locked during the report are enabled again after the failure.
    EXPECT_TRUE(builder().cmdReport->isEnabled()) << "the commands are given back";
    // "*.pdf.*" matches a file with a further suffix after ".pdf", hidden ones included;
    // QDir::Files leaves the directory itself out.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.pdf.*")}, QDir::Files | QDir::Hidden).isEmpty())
        << "no half-made file stays beside it";
}

// The version's folder with room for the report database and a part of the PDF, or less:
// a PDF that does not fit leaves the one before it, and the failure says why.
TEST_F(Report, OnAFullDiskTheOldPdfStaysAndTheFailureNamesTheSystemsReason) {
    const QString db = dcName(1);
    makeDc(db);
    const QByteArray oldPdf = "%PDF-1.4 the report before\n%%EOF\n";
    // Counts of fill levels where the PDF's own write was refused and where a new PDF was written.
    int pdfRefused = 0, written = 0;
    // 25 fill levels from 0 to 24 × 4096 = 98304 bytes, each on a freshly mounted file system.
    for (int pages = 0; pages <= 24; ++pages) {
        SCOPED_TRACE(pages);
        testsupport::FullFileSystem fs;
        if (!fs.mounted()) GTEST_SKIP() << "no file system of the test's own can be mounted here";
        // A symbolic link to the version, not a copy of it.
        ASSERT_TRUE(QFile::link(db, fs.filePath(QFileInfo(db).fileName())));
        const QString pdf = fs.filePath(QFileInfo(db).completeBaseName() + QStringLiteral(".pdf"));
        // The earlier PDF that a new report would replace.
        ASSERT_TRUE(testsupport::writeFile(pdf, oldPdf));
        builder().g_show(fs.path());
        ASSERT_TRUE(builder().isLoaded());
        builder().tabAction->setCurrentIndex(2);
        // The filling comes after the load, so only the report meets the lack of room.
        fs.fill(pages * 4096);
        // Cleared so that only this level's errors are looked at.
        errors.seen.clear();
        builder().cmdReport_Click();
        const QByteArray now = testsupport::readFile(pdf);
        if (errors.seen.empty()) {
            ++written;
            // A written PDF is complete, from its header to its end marker, and differs from the
            // old one.
            EXPECT_TRUE(now.startsWith("%PDF") && now.trimmed().endsWith("%%EOF") && now != oldPdf);
        } else {
            EXPECT_EQ(now, oldPdf);
            const QString d = errors.seen[0].description;
            // Only failures that name the PDF are counted; other failures at this level, such as
            // those of the report database, have no wording checked here.
            if (d.contains(pdf)) {
                ++pdfRefused;
                // The message is "Path/File access error: ", the path, ": " and the system's own
                // text for ENOSPC.
                EXPECT_EQ(d.toStdString(), ("Path/File access error: " + pdf + ": " + testsupport::systemReason(ENOSPC)).toStdString());
            }
        }
        EXPECT_EQ(testsupport::strayFilesBeside(pdf), QStringList());
        // Unloading at the end of each level lets the next level mount a fresh file system.
        builder().unload();
    }
    EXPECT_GT(pdfRefused, 0) << "some fill levels leave room for the report database, not the PDF";
    EXPECT_GT(written, 0);
}

// A report of many pages: the bar moves and the event loop runs (a few times a second)
// while it is made, the
// commands are locked and a close is refused meanwhile, and every page of the table starts
// with its column headers.
TEST_F(Report, ALongReportMovesTheBarKeepsTheWindowServedAndRepeatsTheHeaders) {
    makeDc(dcName(1));
    {
        // Adds 300 PARAMETER rows, ids 100 to 399, so the report runs over several pages. Ids
        // divisible by 50 (100, 150 … 350, six rows) get a 300-character comment; the others get a
        // short one.
        auto d = dao::OpenDatabase(dcName(1), false, false);
        for (int id = 100; id < 400; ++id)
            d->Execute(QStringLiteral("INSERT INTO dcEnums (id, name, class, value, comment) VALUES (?, ?, 'PARAMETER', ?, ?)"),
                       {id, QStringLiteral("PAR_LONG_%1").arg(id), id * 3,
                        id % 50 ? QStringLiteral("row %1").arg(id) : QString(300, QLatin1Char('w'))});
        // Closed before the builder opens the same file.
        d->Close();
    }
    builder().g_show(dir.path());
    builder().tabAction->setCurrentIndex(2);
    // Shown, so the checks of close and visibility below have a window to act on.
    builder().show();

    std::vector<int> bar;
    // The window outlives the test: the watch goes with it.
    QObject watch;
    // The connection belongs to watch, which is destroyed at the end of the test. The lambda
    // writes to bar, a local, and must not run after the test ends.
    QObject::connect(builder().prgProgress, &QProgressBar::valueChanged, &watch, [&](int v) { bar.push_back(v); });
    int turns = 0;
    bool locked = true, closeRefused = true;
    // A zero-interval timer fires on each pass of the event loop during the report, so turns
    // counts how often the loop was served.
    QTimer served;
    QObject::connect(&served, &QTimer::timeout, [&] {
        ++turns;
        testsupport::advanceClock(200);  // the time a few pages take
        // Stays true only if all four controls were disabled at every turn.
        locked = locked && !builder().cmdReport->isEnabled() && !builder().cmdExit->isEnabled() &&
                 !builder().tabAction->isEnabled() && !builder().filSourceDC->isEnabled();
        // A close asked for in the middle of a report must leave the window shown and the version
        // loaded.
        builder().close();
        closeRefused = closeRefused && builder().isVisible() && builder().isLoaded();
        // The menu of the main window opens the builder again: it stays on its command.
        if (turns == 1) builder().g_show(QDir::tempPath());
    });
    served.start(0);
    // The click returns when the report is done; the timer fires meanwhile.
    builder().cmdReport->click();
    served.stop();

    EXPECT_TRUE(errors.seen.empty());
    EXPECT_GT(turns, 3) << "the event loop ran while the report was made";
    EXPECT_TRUE(locked);
    EXPECT_TRUE(closeRefused);
    // The g_show of the first turn did not change the directory.
    EXPECT_EQ(builder().txtFileDirectory->text(), dir.path());
    std::vector<int> moving;
    for (int v : bar)
        if (v > 0 && v < 1000) moving.push_back(v);
    EXPECT_GE(moving.size(), 3u);
    // The bar never moves back.
    EXPECT_TRUE(std::is_sorted(moving.begin(), moving.end()));
    // Reset once the report is done.
    EXPECT_EQ(builder().prgProgress->value(), 0);
    EXPECT_TRUE(builder().cmdReport->isEnabled());
    EXPECT_TRUE(log().last().startsWith(QString(82, QLatin1Char('-'))));

    const QString pdf = dcName(1).chopped(3) + QStringLiteral("pdf");
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    // pdfinfo prints a "Pages:" line; its number is the page count.
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(pages.hasMatch()) << info.toStdString();
    ASSERT_GE(pages.captured(1).toInt(), 3);
    // The header row as pdftotext lays it out: the column names in this order, with spaces between
    // them.
    const QRegularExpression headers(QStringLiteral("id\\s+name\\s+class\\s+varGroup\\s+value\\s+minValue"));
    // Pages 2 and 3 each carry the header row and rows of the table.
    for (int page = 1; page <= 2; ++page) {
        const QString n = QString::number(page + 1);
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), n,
                                                               QStringLiteral("-l"), n, pdf, QStringLiteral("-")});
        EXPECT_TRUE(text.trimmed().contains(headers)) << "page " << n.toStdString() << ":\n" << text.left(400).toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("PAR_LONG_"))) << "page " << n.toStdString();
    }
    const QString all = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(all.contains(QStringLiteral("PAR_LONG_399")));
    // The row total printed in the report.
    EXPECT_TRUE(all.contains(QStringLiteral("322 rows"))) << "22 of the fixture and 300 more";

    const QString png = dir.filePath(QStringLiteral("page2"));
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-f"),
                                     QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"), QStringLiteral("-singlefile"),
                                     pdf, png});
    const QString keep = qEnvironmentVariable("KELB_GRAB_DIR");
    // The second page is copied only when the variable is set; it is not opened here.
    if (!keep.isEmpty()) QFile::copy(png + QStringLiteral(".png"), QDir(keep).filePath(QStringLiteral("dcreport-page2.png")));
}

TEST_F(Report, WithoutAViewerTheLogSaysSo) {
    makeDc(dcName(1));
    // The recorder now answers false, as when no application takes PDF files.
    viewerThere = false;
    builder().g_show(dir.path());
    builder().cmdReport_Click();
    const QString pdf = dcName(1).chopped(3) + QStringLiteral("pdf");
    // The log line is indented by three spaces.
    EXPECT_TRUE(log().contains(QStringLiteral("   ") + pdf + QStringLiteral(" could not be shown: no viewer for PDF files!")));
    // The PDF is made even though it cannot be shown.
    EXPECT_TRUE(QFile::exists(pdf));
}
