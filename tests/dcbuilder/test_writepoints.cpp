// What the engineer does as one (a scan, a typed text) is one transaction of the working
// copy: stopped before any of its write points, killed or meeting a full disk there, it
// leaves every file of the folder holding the state before it or after it, passing the
// engine's integrity check, and the next open saves no version that holds a part of it
// and loses none of it. A failure on a full disk is logged with the system's reason.
#include "builderfixture.h"

#include "dao/dbfiles.h"
#include "fullfs.h"
#include "signalbook.h"
#include "writepoints.h"

#include <cerrno>
#include <set>
#include <sys/mount.h>

namespace {

// One operation of the builder on the folder: how the builder is brought to it (not
// counted) and the operation itself.
struct Operation {
    const char* name;
    std::function<void(frmDcBuilder&, const QString& folder)> arrive;
    std::function<void(frmDcBuilder&)> write;
};

class WritePoints : public BuilderTest {
protected:
    QString m_folder;
    QByteArray m_version1;
    std::set<QByteArray> m_before;  // the rows of each database once the builder is brought to the operation
    std::set<QString> m_beforeNames;  // the versions then
    std::set<QByteArray> m_new;     // the rows the undisturbed operation left: new ones, or in a new version
    std::set<QString> m_namesAfter;  // the versions after the undisturbed operation and the next open
    int m_points = 0;

    QString version(int n) const {
        return QDir(m_folder).filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-%1.mdb").arg(n, 3, 10, QLatin1Char('0')));
    }
    QString temp() const { return QDir(m_folder).filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-temp.md")); }
    // The database files of the folder: the versions and the working copy.
    QStringList databases() const {
        QStringList out;
        for (const QString& f : QDir(m_folder).entryList({QStringLiteral("*.mdb"), QStringLiteral("*-temp.md")}, QDir::Files, QDir::Name))
            out << QDir(m_folder).filePath(f);
        return out;
    }
    std::set<QString> versions() const {
        std::set<QString> out;
        for (const QString& db : databases())
            if (db.endsWith(QLatin1String(".mdb"))) out.insert(db);
        return out;
    }

    // The folder with version 1 and the header files; the operation run once undisturbed,
    // to know the states before and after it and the number of its write points.
    void setUpFolder(const QString& folder, const Operation& op) {
        m_folder = folder;
        makeDc(version(1));
        addInfoEntries(version(1));
        dcfixture::writeHeaderSet(m_folder, true);
        m_version1 = testsupport::readFile(version(1));
        prepare();
        op.arrive(builder(), m_folder);
        for (const QString& db : databases()) m_before.insert(dao::TableRowsFingerprint(db));
        m_beforeNames = versions();
        {
            testsupport::WritePointCounter counter;
            op.write(builder());
            m_points = counter.count();
        }
        // New rows, and the rows of a new version (closing saves rows the copy held before).
        for (const QString& db : databases())
            if (!m_before.count(dao::TableRowsFingerprint(db)) || (db.endsWith(QLatin1String(".mdb")) && !m_beforeNames.count(db)))
                m_new.insert(dao::TableRowsFingerprint(db));
        ASSERT_FALSE(m_new.empty()) << op.name << " changed nothing";
        ASSERT_GT(m_points, 2) << op.name;
        builder().unload();
        builder().g_show(m_folder);
        builder().unload();
        m_namesAfter = versions();
    }
    void prepare() {
        if (frmDcBuilder* b = frmDcBuilder::existing()) b->unload();
        for (const QString& f : QDir(m_folder).entryList(QDir::Files | QDir::Hidden))
            if (!f.endsWith(QLatin1String(".h"))) QFile::remove(QDir(m_folder).filePath(f));
        testsupport::writeFile(version(1), m_version1);
        answers.clear();
    }
    // Every database of the folder sound and holding a state before the operation or after it.
    std::set<QByteArray> expectWholeStates(const std::string& when) {
        std::set<QByteArray> found;
        for (const QString& db : databases()) {
            EXPECT_EQ(dao::IntegrityProblem(db), QString()) << when << ' ' << db.toStdString();
            const QByteArray rows = dao::TableRowsFingerprint(db);
            found.insert(rows);
            EXPECT_TRUE(m_before.count(rows) || m_new.count(rows)) << when << ": " << db.toStdString() << " holds a part of the operation";
        }
        return found;
    }
    // The next open: no version that the operation would not leave, none made of nothing
    // of it, and its work, where it was left, kept.
    void expectNextOpenWhole(const std::string& when) {
        const std::set<QByteArray> before = expectWholeStates(when + ", as left");
        bool workLeft = false;
        for (const QByteArray& rows : before) workLeft = workLeft || m_new.count(rows);
        builder().g_show(m_folder);
        ASSERT_TRUE(builder().isLoaded()) << when << ": " << answers.texts().join(QLatin1Char('|')).toStdString();
        builder().unload();
        expectWholeStates(when + ", after the next open");
        bool workKept = false;
        for (const QString& db : versions()) {
            const QByteArray rows = dao::TableRowsFingerprint(db);
            EXPECT_TRUE(m_namesAfter.count(db)) << when << ": a stray version " << db.toStdString();
            if (!m_beforeNames.count(db)) EXPECT_TRUE(m_new.count(rows)) << when << ": a version that holds nothing of the operation: " << db.toStdString();
            workKept = workKept || m_new.count(rows);
        }
        if (workLeft) EXPECT_TRUE(workKept) << when << ": the operation's work is lost";
    }

    // Killed before each write point in turn.
    void killBeforeEachPoint(const Operation& op) {
        testsupport::WritePointRuns runs;
        runs.prepare = [&] { prepare(); };
        runs.arrive = [&] { op.arrive(builder(), m_folder); };
        runs.write = [&] { op.write(builder()); };
        runs.check = [&](int n) { expectNextOpenWhole(std::string(op.name) + " killed before point " + std::to_string(n)); };
        EXPECT_EQ(testsupport::killBeforeEachWritePoint(runs), m_points) << op.name;
    }

    // The disk full from each write point on; afterwards the space is given back.
    void fullDiskAtEachPoint(const Operation& op, testsupport::FullFileSystem& fs,
                             const std::function<void(int)>& checkFailure) {
        for (int n = 1; n <= m_points; ++n) {
            prepare();
            op.arrive(builder(), m_folder);
            {
                testsupport::WritePointCounter counter([&](int at, const char*, const QString&) {
                    if (at == n) fs.fill();
                });
                op.write(builder());
            }
            QFile::remove(fs.filePath(QStringLiteral(".filler")));
            checkFailure(n);
            builder().unload();
            expectNextOpenWhole(std::string(op.name) + " on a disk full from point " + std::to_string(n));
            if (HasFatalFailure()) return;
        }
    }
    bool logNamesFullDisk() const {
        const QString l = log().join(QLatin1Char('\n'));
        return l.contains(QStringLiteral("database or disk is full")) || l.contains(QStringLiteral("No space left on device"));
    }
};

const Operation kScan{"SCAN HEADER FILES",
                      [](frmDcBuilder& b, const QString& folder) { b.g_show(folder); },
                      [](frmDcBuilder& b) { b.cmdScanHeader_Click(); }};

const Operation kHullNo{"a typed hull number",
                        [](frmDcBuilder& b, const QString& folder) {
                            b.g_show(folder);
                            b.tabAction->setCurrentIndex(1);
                            b.txtHullNo->setText(QStringLiteral("HULL-NO-4711-ABCDEFGHIJKLMNOPQRS"));
                            b.txtHullNo->setModified(true);
                        },
                        [](frmDcBuilder& b) { b.txtHullNo_LostFocus(); }};

// After an edit, BUILD DC of the next version, which the working copy follows.
const Operation kBuildNext{"BUILD DC of the next version",
                           [](frmDcBuilder& b, const QString& folder) {
                               b.g_show(folder);
                               auto copy = dao::OpenDatabase(b.workingCopy(), false, false);
                               copy->Execute(QStringLiteral("UPDATE dcEnums SET value=6 WHERE name='PAR_A'"));
                               copy->Close();
                               b.markModified();
                               b.tabAction_Click();  // the build tab: places the next version's copy
                           },
                           [](frmDcBuilder& b) { b.cmdBuild_Click(); }};

// BUILD DC of the newest version, which no working copy follows.
const Operation kBuildNewest{"BUILD DC of the newest version",
                             [](frmDcBuilder& b, const QString& folder) {
                                 b.g_show(folder);
                                 b.tabAction_Click();
                             },
                             [](frmDcBuilder& b) { b.cmdBuild_Click(); }};

// Closing the builder with a changed working copy: saved as the next version.
const Operation kClose{"closing with a changed copy",
                       [](frmDcBuilder& b, const QString& folder) {
                           b.g_show(folder);
                           auto copy = dao::OpenDatabase(b.workingCopy(), false, false);
                           copy->Execute(QStringLiteral("UPDATE dcEnums SET value=8 WHERE name='PAR_B'"));
                           copy->Close();
                           b.markModified();
                       },
                       [](frmDcBuilder& b) { b.unload(); }};

}  // namespace

TEST_F(WritePoints, EveryOtherOperationKilledBeforeAnyWritePointIsWholeOrAbsent) {
    for (const Operation* op : {&kBuildNewest, &kClose}) {
        SCOPED_TRACE(op->name);
        QTemporaryDir folder;
        m_before.clear();
        m_new.clear();
        setUpFolder(folder.path(), *op);
        killBeforeEachPoint(*op);
    }
}

// A signal list whose alarm sheet moves a link: the sheets and the links the import
// resolves afterwards are one write.
TEST_F(WritePoints, ASignalListImportKilledBeforeAnyWritePointIsWholeOrAbsent) {
    QTemporaryDir books;
    const QString book = books.filePath(QStringLiteral("signals.xlsx"));
    writeWorkbook(book, {{"dcEnums", {{0, 0, "name"}, {0, 1, "minValue"}, {1, 0, "PAR_A"}, {1, 1, "2"}, {2, 0, "0"}}},
                         {"alarmEnums", {{0, 0, "name"}, {0, 1, "signalIndexName"}, {1, 0, "ALM_A"}, {1, 1, "GLB_Y"}, {2, 0, "0"}}}});
    const Operation import{"SCAN SIGNAL LIST",
                           [&](frmDcBuilder& b, const QString& folder) {
                               b.g_show(folder);
                               answers.pushText(book);
                           },
                           [](frmDcBuilder& b) { b.cmdScanSignalList_Click(); }};
    setUpFolder(dir.path(), import);
    killBeforeEachPoint(import);
}

TEST_F(WritePoints, ClosingOnADiskFullAtAnyPointKeepsTheWork) {
    testsupport::FullFileSystem fs(8 << 20);
    if (!fs.mounted()) GTEST_SKIP() << "no file system of the test's own";
    setUpFolder(fs.path(), kClose);
    fullDiskAtEachPoint(kClose, fs, [](int) {});
}

TEST_F(WritePoints, BuildingTheNextVersionKilledBeforeAnyWritePointLeavesNoStrayVersion) {
    setUpFolder(dir.path(), kBuildNext);
    killBeforeEachPoint(kBuildNext);
}

TEST_F(WritePoints, AHeaderScanKilledBeforeAnyWritePointIsWholeOrAbsent) {
    setUpFolder(dir.path(), kScan);
    killBeforeEachPoint(kScan);
}

TEST_F(WritePoints, ATypedTextKilledBeforeAnyWritePointIsWholeOrAbsent) {
    setUpFolder(dir.path(), kHullNo);
    killBeforeEachPoint(kHullNo);
}

TEST_F(WritePoints, AHeaderScanOnADiskFullAtAnyPointSavesNothingOfItAndSaysWhy) {
    testsupport::FullFileSystem fs(8 << 20);
    if (!fs.mounted()) GTEST_SKIP() << "no file system of the test's own";
    setUpFolder(fs.path(), kScan);
    fullDiskAtEachPoint(kScan, fs, [&](int n) {
        if (log().contains(QStringLiteral("Result saved in new DC-Version KELB-3817 Update Tool-PXM-DC-002.mdb"))) return;
        EXPECT_FALSE(QFile::exists(version(2))) << "point " << n;
        EXPECT_TRUE(logNamesFullDisk()) << "point " << n << ": " << log().join(QLatin1Char('|')).toStdString();
    });
}

TEST_F(WritePoints, ATypedTextOnADiskFullAtAnyPointIsWholeOrAbsent) {
    testsupport::FullFileSystem fs(8 << 20);
    if (!fs.mounted()) GTEST_SKIP() << "no file system of the test's own";
    setUpFolder(fs.path(), kHullNo);
    fullDiskAtEachPoint(kHullNo, fs, [](int) {});
}

TEST_F(WritePoints, BuildingTheNextVersionOnADiskFullAtAnyPointLeavesNoStrayVersion) {
    testsupport::FullFileSystem fs(8 << 20);
    if (!fs.mounted()) GTEST_SKIP() << "no file system of the test's own";
    setUpFolder(fs.path(), kBuildNext);
    fullDiskAtEachPoint(kBuildNext, fs, [](int) {});
}

// The builder's open where the copy cannot be written names the file and the system's
// reason, and leaves the folder's versions as they were.
TEST_F(WritePoints, AnOpenThatCannotWriteNamesTheSystemsReason) {
    const struct {
        const char* name;
        bool readOnly;
        bool leftoverPart;
        int error;
    } cases[] = {
        {"full disk", false, false, ENOSPC},
        {"read-only folder", true, false, EROFS},
        {"read-only folder with a killed copy's leftover", true, true, EROFS},
    };
    for (const auto& c : cases) {
        testsupport::FullFileSystem fs(8 << 20);
        if (!fs.mounted()) GTEST_SKIP() << "no file system of the test's own";
        m_folder = fs.path();
        makeDc(version(1));
        const QByteArray bytes = testsupport::readFile(version(1));
        if (c.leftoverPart) testsupport::writeFile(temp() + QStringLiteral(".part"), "left");
        if (c.readOnly)
            ASSERT_EQ(::mount(nullptr, QFile::encodeName(fs.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        else
            fs.fill();
        errors.seen.clear();
        builder().g_show(m_folder);
        EXPECT_FALSE(builder().isLoaded()) << c.name;
        const QString reason = testsupport::systemReason(c.error);
        bool named = false;
        for (const auto& e : errors.seen) named = named || e.description.endsWith(QStringLiteral(": ") + reason);
        EXPECT_TRUE(named) << c.name << ": " << (errors.seen.empty() ? std::string("no error") : errors.seen.front().description.toStdString());
        EXPECT_EQ(testsupport::readFile(version(1)), bytes) << c.name;
        EXPECT_EQ(versions().size(), 1u) << c.name;
    }
}
