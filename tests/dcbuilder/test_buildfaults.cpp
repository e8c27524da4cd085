// BUILD DC meeting a full disk or killed at any moment: "PXM_DATA.S19" and, in debug mode,
// "PXM_DATA.bin" stay as they were or are replaced whole; a failed write stops the build
// with the system's reason and leaves no temporary file.
#include "builderfixture.h"

#include "crashkill.h"
#include "dao/dbfiles.h"
#include "fullfs.h"
#include "services/srecord.h"
#include "writepoints.h"

#include <cerrno>

namespace {
QByteArray sRecImage(const QString& path) {
    QByteArray image;
    qint32 start = 0;
    return modDownload::g_sRecToBin(path, image, start) ? image : QByteArray("unreadable");
}
}  // namespace

class BuildDcFaults : public BuilderTest {
protected:
    const QByteArray oldImage = QByteArray(12, '\x11');
    // The download files of an earlier build in folder.
    void placeOldFiles(const QString& folder) {
        ASSERT_TRUE(modDownload::g_binToSRec(oldImage, 0xC0000, QStringLiteral("S28"), QDir(folder).filePath("PXM_DATA.S19")));
        ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath("PXM_DATA.bin"), oldImage));
    }
};

// The version lies on the test's disk and is linked into the full file system, so that
// only the download files meet the full disk.
TEST_F(BuildDcFaults, OnAFullDiskTheFirstFailedWriteStopsTheBuildWithItsReasonAndTheOldFilesStay) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug mode" : "normal mode");
        testsupport::FullFileSystem fs;
        if (!fs.mounted()) GTEST_SKIP() << "no file system of the test's own can be mounted here";
        const QString db = dcName(debug ? 2 : 1);
        makeDc(db);
        ASSERT_TRUE(QFile::link(db, fs.filePath(QFileInfo(db).fileName())));
        placeOldFiles(fs.path());
        if (!debug) QFile::remove(fs.filePath("PXM_DATA.bin"));
        modGlobal::g_debugMode = debug;
        builder().g_show(fs.path());
        ASSERT_TRUE(builder().isLoaded());
        const QByteArray oldS19 = testsupport::readFile(fs.filePath("PXM_DATA.S19"));
        fs.fill();
        const QStringList before = testsupport::filesIn(fs.path());
        errors.seen.clear();

        builder().cmdBuild_Click();
        const QStringList l = log();
        const QString bin = QDir::toNativeSeparators(fs.filePath("PXM_DATA.bin"));
        const QString reason = testsupport::systemReason(ENOSPC);
        if (debug) {
            EXPECT_TRUE(l.contains(QStringLiteral("      Image file ") + bin + QStringLiteral(" cannot be written: ") + reason))
                << l.join(QLatin1Char('\n')).toStdString();
            EXPECT_FALSE(l.contains(QStringLiteral("   Build S-Rec-file")));
            EXPECT_EQ(testsupport::readFile(fs.filePath("PXM_DATA.bin")), oldImage);
        } else {
            const QString s19 = QDir::toNativeSeparators(fs.filePath("PXM_DATA.S19"));
            const auto at = l.indexOf(QStringLiteral("      ") + s19 + QStringLiteral(" could not be written!"));
            ASSERT_GE(at, 0) << l.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(l.value(at + 1), QStringLiteral("      ") + reason);
        }
        EXPECT_TRUE(l.contains(QStringLiteral("DC-S19-File cannot been built!")));
        EXPECT_TRUE(errors.seen.empty()) << errors.seen.front().description.toStdString();
        EXPECT_EQ(testsupport::readFile(fs.filePath("PXM_DATA.S19")), oldS19);
        QStringList after = testsupport::filesIn(fs.path());
        after.removeAll(QStringLiteral("PXM_DATA.txt"));  // the debug log, empty
        EXPECT_EQ(after, before);
        builder().unload();
    }
}

// In debug mode, with room for the new image and less for its S-records (or more, or none):
// "PXM_DATA.bin" takes the new image only together with "PXM_DATA.S19", with or without an
// old image beside the old S-records.
TEST_F(BuildDcFaults, OnAFullDiskTheImageIsReplacedOnlyTogetherWithItsSRecords) {
    const QString db = dcName(1);
    makeDc(db);
    modGlobal::g_debugMode = true;
    int s19Refused = 0, built = 0;
    for (const bool oldBin : {false, true})
        for (int pages = 0; pages <= 6; ++pages) {
            SCOPED_TRACE(QStringLiteral("old image %1, %2 pages free").arg(oldBin).arg(pages).toStdString());
            testsupport::FullFileSystem fs;
            if (!fs.mounted()) GTEST_SKIP() << "no file system of the test's own can be mounted here";
            ASSERT_TRUE(QFile::link(db, fs.filePath(QFileInfo(db).fileName())));
            placeOldFiles(fs.path());
            if (!oldBin) QFile::remove(fs.filePath("PXM_DATA.bin"));
            builder().g_show(fs.path());
            ASSERT_TRUE(builder().isLoaded());
            const QString s19 = fs.filePath("PXM_DATA.S19"), bin = fs.filePath("PXM_DATA.bin");
            fs.fill(pages * 4096);
            builder().cmdBuild_Click();
            const QByteArray s = sRecImage(s19);
            const bool newPair = s == expectedImage();
            EXPECT_TRUE(newPair || s == oldImage) << s.toHex().toStdString();
            if (newPair) {
                ++built;
                EXPECT_EQ(testsupport::readFile(bin), expectedImage());
            } else {
                EXPECT_EQ(QFile::exists(bin), oldBin) << "the image stays as it was beside the old S-records";
                if (oldBin) {
                    EXPECT_EQ(testsupport::readFile(bin), oldImage);
                }
                if (log().contains(QStringLiteral("   Build S-Rec-file"))) ++s19Refused;
            }
            for (const QString& f : {s19, bin}) EXPECT_EQ(testsupport::filesBeside(f), QStringList());
            builder().unload();
        }
    EXPECT_GT(s19Refused, 0) << "some levels leave room for the image, not for its S-records";
    EXPECT_GT(built, 0);
}

TEST_F(BuildDcFaults, CrashAKilledBuildLeavesTheDownloadFilesOldOrNew) {
    const QString db = dcName(1);
    makeDc(db);
    const QString pristine = dir.filePath("pristine.db");
    ASSERT_TRUE(QFile::copy(db, pristine));
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug mode" : "normal mode");
        modGlobal::g_debugMode = debug;
        builder().g_show(dir.path());
        ASSERT_TRUE(builder().isLoaded());
        const QString s19 = dir.filePath("PXM_DATA.S19"), bin = dir.filePath("PXM_DATA.bin");
        testsupport::CrashRuns runs;
        runs.prepare = [&] {
            ASSERT_TRUE(dao::CopyFileSafely(pristine, db));
            placeOldFiles(dir.path());
        };
        runs.write = [&] { builder().cmdBuild_Click(); };
        runs.check = [&](int run) {
            const QByteArray s = sRecImage(s19);
            EXPECT_TRUE(s == oldImage || s == expectedImage()) << "run " << run << ": " << s.toHex().toStdString();
            if (debug) {
                const QByteArray b = testsupport::readFile(bin);
                EXPECT_TRUE(b == oldImage || b == expectedImage()) << "run " << run << ": " << b.toHex().toStdString();
            }
            for (const QString& f : {s19, bin})
                EXPECT_EQ(testsupport::strayFilesBeside(f), QStringList()) << "run " << run;
        };
        EXPECT_GT(testsupport::killAtRandomMoments(runs), 0);
        builder().cmdBuild_Click();
        EXPECT_EQ(testsupport::filesBeside(s19), QStringList());
        EXPECT_EQ(testsupport::filesBeside(bin), QStringList());
        builder().unload();
    }
}

// The version lies on a full disk (linked into the folder, so that only its writes meet
// the full disk): with a little room left or none, or full from any write point of the
// build on. Its rows are written whole with a build that ends well, or stay as they were,
// and a build that could not keep them names the system's reason and still ends with "not
// built" and the closing line.
TEST_F(BuildDcFaults, OnAFullDiskTheVersionKeepsItsRowsOrTakesTheBuildWhole) {
    if (!testsupport::FullFileSystem().mounted()) GTEST_SKIP() << "no file system of the test's own can be mounted here";
    int failed = 0, built = 0, points = 0;
    // pagesFree < 0: the disk fills only at write point fullAt (never when 0).
    const auto attempt = [&](int pagesFree, int fullAt) {
        testsupport::FullFileSystem fs(4 << 20);
        ASSERT_TRUE(fs.mounted());
        QTemporaryDir folder;
        const QString name = QStringLiteral("KELB-3817 Update Tool-PXM-DC-001.mdb");
        makeDc(fs.filePath(name));
        ASSERT_TRUE(QFile::link(fs.filePath(name), folder.filePath(name)));
        const QByteArray rows = dao::TableRowsFingerprint(fs.filePath(name));
        builder().g_show(folder.path());
        ASSERT_TRUE(builder().isLoaded());
        if (pagesFree >= 0) fs.fill(pagesFree * 4096);
        errors.seen.clear();
        {
            testsupport::WritePointCounter counter([&](int at, const char*, const QString&) {
                if (at == fullAt) fs.fill();
            });
            builder().cmdBuild_Click();
            if (pagesFree < 0 && fullAt == 0) points = counter.count();
        }
        QFile::remove(fs.filePath(QStringLiteral(".filler")));
        const QStringList l = log();
        const std::string shown = l.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(dao::IntegrityProblem(fs.filePath(name)), QString());
        const QString almA = value(fs.filePath(name), QStringLiteral("SELECT signalIndex FROM alarmEnums WHERE name='ALM_A'")).toString();
        if (QFile::exists(folder.filePath(QStringLiteral("PXM_DATA.S19")))) {
            ++built;
            EXPECT_EQ(almA, QStringLiteral("1"));
            EXPECT_FALSE(l.contains(QStringLiteral("DC-S19-File cannot been built!"))) << shown;
        } else {
            ++failed;
            EXPECT_TRUE(dao::TableRowsFingerprint(fs.filePath(name)) == rows) << "the version changed\n" << shown;
            ASSERT_GE(l.size(), 2) << shown;
            EXPECT_EQ(l.at(l.size() - 2), QStringLiteral("DC-S19-File cannot been built!")) << shown;
            EXPECT_TRUE(l.last().startsWith(QString(82, QLatin1Char('-')) + QLatin1Char(' '))) << shown;
            bool named = false;
            for (const auto& e : errors.seen) {
                named = named || e.description.contains(QStringLiteral("database or disk is full")) ||
                        e.description.contains(testsupport::systemReason(ENOSPC));
                EXPECT_FALSE(e.description.contains(QStringLiteral("savepoint"))) << e.description.toStdString();
            }
            EXPECT_TRUE(named) << (errors.seen.empty() ? std::string("no error") : errors.seen.front().description.toStdString());
        }
        builder().unload();
    };
    attempt(-1, 0);  // undisturbed: counts the write points
    EXPECT_EQ(built, 1);
    for (int pages = 0; pages <= 24 && !HasFatalFailure(); pages += 2) {
        SCOPED_TRACE(std::to_string(pages) + " pages free");
        attempt(pages, 0);
    }
    for (int n = 1; n <= points && !HasFatalFailure(); ++n) {
        SCOPED_TRACE("full from write point " + std::to_string(n));
        attempt(-1, n);
    }
    EXPECT_GT(points, 2);
    EXPECT_GT(failed, 0);
}
