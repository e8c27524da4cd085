// What the engineer does as one (a scan, a typed text) is one transaction of the working
// copy: stopped before any of its write points, killed or meeting a full disk there, it
// leaves every file of the folder holding the state before it or after it, passing the
// engine's integrity check, and the next open saves no version that holds a part of it
// and loses none of it. A failure on a full disk is logged with the system's reason.
#include "builderfixture.h"

#include "dao/dbfiles.h"
#include "fullfs.h"
#include "writepoints.h"

#include <set>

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
    QByteArray m_old;                 // the rows of version 1
    std::set<QByteArray> m_new;       // the rows the undisturbed operation left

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

    void setUpFolder(const QString& folder) {
        m_folder = folder;
        makeDc(version(1));
        addInfoEntries(version(1));
        dcfixture::writeHeaderSet(m_folder, true);
        m_version1 = testsupport::readFile(version(1));
        m_old = dao::TableRowsFingerprint(version(1));
    }
    void prepare() {
        if (frmDcBuilder* b = frmDcBuilder::existing()) b->unload();
        for (const QString& f : QDir(m_folder).entryList(QDir::Files | QDir::Hidden))
            if (!f.endsWith(QLatin1String(".h"))) QFile::remove(QDir(m_folder).filePath(f));
        testsupport::writeFile(version(1), m_version1);
        answers.clear();
    }
    // Every database of the folder sound and holding the state before the operation or after it.
    std::set<QByteArray> expectWholeStates(const std::string& when) {
        std::set<QByteArray> found;
        for (const QString& db : databases()) {
            EXPECT_EQ(dao::IntegrityProblem(db), QString()) << when << ' ' << db.toStdString();
            const QByteArray rows = dao::TableRowsFingerprint(db);
            found.insert(rows);
            EXPECT_TRUE(rows == m_old || m_new.count(rows)) << when << ": " << db.toStdString() << " holds a part of the operation";
        }
        return found;
    }
    // The next open: no version but the first holds the old state, and new work is kept.
    void expectNextOpenWhole(const std::string& when) {
        const std::set<QByteArray> before = expectWholeStates(when + ", as left");
        bool workLeft = false;
        for (const QByteArray& rows : before) workLeft = workLeft || m_new.count(rows);
        builder().g_show(m_folder);
        ASSERT_TRUE(builder().isLoaded()) << when << ": " << answers.texts().join(QLatin1Char('|')).toStdString();
        builder().unload();
        const std::set<QByteArray> after = expectWholeStates(when + ", after the next open");
        bool workKept = false;
        for (const QString& db : databases()) {
            if (db == version(1)) continue;
            const QByteArray rows = dao::TableRowsFingerprint(db);
            EXPECT_NE(rows, m_old) << when << ": a version that holds nothing of the operation: " << db.toStdString();
            workKept = workKept || m_new.count(rows);
        }
        if (workLeft) EXPECT_TRUE(workKept) << when << ": the operation's work is lost";
    }

    // Runs the operation undisturbed (its states taken), then killed before each write point.
    void killBeforeEachPoint(const Operation& op) {
        testsupport::WritePointRuns runs;
        runs.prepare = [&] { prepare(); };
        runs.arrive = [&] { op.arrive(builder(), m_folder); };
        runs.write = [&] { op.write(builder()); };
        runs.check = [&](int n) {
            if (n == 0) {
                for (const QString& db : databases())
                    if (dao::TableRowsFingerprint(db) != m_old) m_new.insert(dao::TableRowsFingerprint(db));
                ASSERT_FALSE(m_new.empty()) << op.name << " changed nothing";
            }
            expectNextOpenWhole(std::string(op.name) + " killed before point " + std::to_string(n));
        };
        EXPECT_GT(testsupport::killBeforeEachWritePoint(runs), 2) << op.name;
    }

    // The disk full from each write point on; afterwards the space is given back.
    void fullDiskAtEachPoint(const Operation& op, testsupport::FullFileSystem& fs,
                             const std::function<void(int)>& checkFailure) {
        int points = 0;
        for (int n = 0; n == 0 || n <= points; ++n) {
            prepare();
            op.arrive(builder(), m_folder);
            {
                testsupport::WritePointCounter counter([&](int at, const char*, const QString&) {
                    if (at == n) fs.fill();
                });
                op.write(builder());
                if (n == 0) points = counter.count();
            }
            QFile::remove(fs.filePath(QStringLiteral(".filler")));
            if (n == 0) {
                for (const QString& db : databases())
                    if (dao::TableRowsFingerprint(db) != m_old) m_new.insert(dao::TableRowsFingerprint(db));
                continue;
            }
            checkFailure(n);
            builder().unload();
            expectNextOpenWhole(std::string(op.name) + " on a disk full from point " + std::to_string(n));
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(points, 2);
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

}  // namespace

TEST_F(WritePoints, AHeaderScanKilledBeforeAnyWritePointIsWholeOrAbsent) {
    setUpFolder(dir.path());
    killBeforeEachPoint(kScan);
}

TEST_F(WritePoints, ATypedTextKilledBeforeAnyWritePointIsWholeOrAbsent) {
    setUpFolder(dir.path());
    killBeforeEachPoint(kHullNo);
}

TEST_F(WritePoints, AHeaderScanOnADiskFullAtAnyPointSavesNothingOfItAndSaysWhy) {
    testsupport::FullFileSystem fs(8 << 20);
    if (!fs.mounted()) GTEST_SKIP() << "no file system of the test's own";
    setUpFolder(fs.path());
    fullDiskAtEachPoint(kScan, fs, [&](int n) {
        if (log().contains(QStringLiteral("Result saved in new DC-Version KELB-3817 Update Tool-PXM-DC-002.mdb"))) return;
        EXPECT_FALSE(QFile::exists(version(2))) << "point " << n;
        EXPECT_TRUE(logNamesFullDisk()) << "point " << n << ": " << log().join(QLatin1Char('|')).toStdString();
    });
}

TEST_F(WritePoints, ATypedTextOnADiskFullAtAnyPointIsWholeOrAbsent) {
    testsupport::FullFileSystem fs(8 << 20);
    if (!fs.mounted()) GTEST_SKIP() << "no file system of the test's own";
    setUpFolder(fs.path());
    fullDiskAtEachPoint(kHullNo, fs, [](int) {});
}
