// The builder acts only on the working copy it holds: shown again on another folder it
// settles the copy it leaves before it holds the new one, or stays on its own copy when the
// new one is held elsewhere; a close never puts its copy over a version it did not place,
// and a builder whose copy was taken over leaves the copy and the lock to the new holder.
#include "builderfixture.h"
#include "writepoints.h"

#include <QCoreApplication>
#include <QProcess>
#include <iostream>
#include <string>

namespace {
const char kHolderFolder[] = "KELB_HOLDING_BUILDER_FOLDER";
const QString kTemp = QStringLiteral("KELB-3817 Update Tool-PXM-DC-temp.md");

QString version(const QString& folder, int n) {
    return QDir(folder).filePath(QStringLiteral("KELB-3817 Update Tool-PXM-DC-%1.mdb").arg(n, 3, 10, QLatin1Char('0')));
}

class CopyOwner : public BuilderTest {
protected:
    QTemporaryDir other;  // folder B

    QString temp(const QString& folder) const { return QDir(folder).filePath(kTemp); }
    QString lockOf(const QString& folder) const { return temp(folder) + QStringLiteral(".lock"); }
    int parA(const QString& db) const { return value(db, QStringLiteral("SELECT value FROM dcEnums WHERE name='PAR_A'")).toInt(); }
    int glbX(const QString& db) const { return value(db, QStringLiteral("SELECT value FROM dcEnums WHERE name='GLB_X'")).toInt(); }
    static QStringList filesOf(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    static QStringList names(std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* n : list) out << QString::fromLatin1(n);
        return out;
    }
    // Work of the engineer in the builder's copy, not saved yet.
    void work(const QString& folder, int a) {
        execute(temp(folder), QStringLiteral("UPDATE dcEnums SET value=%1 WHERE name='PAR_A'").arg(a));
        builder().markModified();
    }
    bool ownsLock(const QString& folder) const {
        return testsupport::readFile(lockOf(folder)).startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    }
};
}  // namespace

// The program that holds folder B: its builder opened there with work in the copy; on a line
// from its input it makes one more entry and closes. Run only as the child of the test below.
TEST_F(CopyOwner, HoldingProgram) {
    const QString folder = qEnvironmentVariable(kHolderFolder);
    if (folder.isEmpty()) GTEST_SKIP() << "run by ShownOnAFolderAnotherProgramHoldsItStaysOnItsOwnCopyWhole";
    builder().g_show(folder);
    work(folder, 66);
    std::printf("HOLDER loaded=%d\n", builder().isLoaded() ? 1 : 0);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    execute(temp(folder), QStringLiteral("UPDATE dcEnums SET value=67 WHERE name='GLB_X'"));  // a later entry
    builder().unload();
    std::printf("HOLDER closed %s\n", qPrintable(log().join(QLatin1Char('|'))));
    std::fflush(stdout);
}

TEST_F(CopyOwner, ShownOnAFreeFolderItSavesTheWorkOfTheFirstAndHoldsTheSecond) {
    makeDc(version(dir.path(), 1));
    makeDc(version(other.path(), 1));
    builder().g_show(dir.path());
    ASSERT_TRUE(builder().isLoaded());
    work(dir.path(), 77);

    builder().g_show(other.path());
    EXPECT_TRUE(answers.shown().empty()) << answers.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(builder().isLoaded());
    // A's work is saved at the show, its copy and lock are gone; B's copy is held.
    EXPECT_EQ(parA(version(dir.path(), 2)), 77);
    EXPECT_EQ(filesOf(dir.path()), names({"Config.mdb", "KELB-3817 Update Tool-PXM-DC-001.mdb", "KELB-3817 Update Tool-PXM-DC-002.mdb"}));
    EXPECT_TRUE(log().contains(QStringLiteral("Result saved in new DC-Version KELB-3817 Update Tool-PXM-DC-002.mdb")))
        << log().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(builder().workingCopy(), temp(other.path()));
    EXPECT_EQ(builder().nextVersion(), version(other.path(), 2));
    EXPECT_EQ(builder().txtFileDirectory->text(), other.path());
    EXPECT_FALSE(builder().workingCopyModified());
    EXPECT_TRUE(ownsLock(other.path()));
    EXPECT_EQ(parA(temp(other.path())), 5);

    work(other.path(), 88);
    builder().unload();
    EXPECT_EQ(parA(version(other.path(), 2)), 88);
    EXPECT_FALSE(QFile::exists(lockOf(other.path())));
    EXPECT_EQ(filesOf(dir.path()), names({"Config.mdb", "KELB-3817 Update Tool-PXM-DC-001.mdb", "KELB-3817 Update Tool-PXM-DC-002.mdb"}));
    EXPECT_EQ(parA(version(dir.path(), 2)), 77);
}

TEST_F(CopyOwner, ShownOnAFolderAnotherProgramHoldsItStaysOnItsOwnCopyWhole) {
    if (!qEnvironmentVariable(kHolderFolder).isEmpty()) GTEST_SKIP();
    makeDc(version(dir.path(), 1));
    makeDc(version(other.path(), 1));
    builder().g_show(dir.path());
    ASSERT_TRUE(builder().isLoaded());
    work(dir.path(), 77);

    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kHolderFolder), other.path());
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CopyOwner.HoldingProgram")});
    QString out;
    while (!out.contains(QStringLiteral("HOLDER loaded=")) && holder.waitForReadyRead(120000))
        out += QString::fromUtf8(holder.readAllStandardOutput());
    ASSERT_TRUE(out.contains(QStringLiteral("HOLDER loaded=1"))) << out.toStdString();
    const QStringList bFiles = filesOf(other.path());

    builder().g_show(other.path());
    ASSERT_EQ(answers.shown().size(), 1u);
    EXPECT_TRUE(answers.texts().front().startsWith(QStringLiteral("The working copy %1 is in use by ").arg(temp(other.path()))))
        << answers.texts().front().toStdString();
    // The builder stays on A whole: its names, its copy with the work, its lock.
    EXPECT_TRUE(builder().isLoaded());
    EXPECT_EQ(builder().workingCopy(), temp(dir.path()));
    EXPECT_EQ(builder().nextVersion(), version(dir.path(), 2));
    EXPECT_EQ(builder().txtFileDirectory->text(), dir.path());
    EXPECT_TRUE(builder().workingCopyModified());
    EXPECT_EQ(parA(temp(dir.path())), 77);
    EXPECT_TRUE(ownsLock(dir.path()));
    EXPECT_EQ(filesOf(other.path()), bFiles);
    EXPECT_EQ(parA(temp(other.path())), 66);

    // Its close saves A's work in A, and touches nothing of B's while the other program works on.
    builder().unload();
    EXPECT_EQ(parA(version(dir.path(), 2)), 77);
    EXPECT_FALSE(QFile::exists(lockOf(dir.path())));
    EXPECT_EQ(filesOf(other.path()), bFiles);

    holder.write("close\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(120000)) << "the holding program hangs";
    out += QString::fromUtf8(holder.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("Result saved in new DC-Version KELB-3817 Update Tool-PXM-DC-002.mdb")))
        << out.toStdString();
    EXPECT_EQ(parA(version(other.path(), 2)), 66);
    EXPECT_EQ(glbX(version(other.path(), 2)), 67);
    EXPECT_FALSE(QFile::exists(version(other.path(), 3)));
    EXPECT_FALSE(QFile::exists(version(dir.path(), 3)));
}

// Another PC's program took the copy over (wrongly: this one still runs). The builder's
// close, or the save that ends a header scan, finds the lock naming that program and
// leaves the copy, the lock and the versions as they are, and opens no copy beside them.
TEST_F(CopyOwner, ATakenOverBuilderLeavesTheCopyAndTheLockToTheirHolder) {
    for (const bool scan : {false, true}) {
        SCOPED_TRACE(scan ? "header scan" : "close");
        for (const QString& f : filesOf(dir.path()))
            if (f != QLatin1String("Config.mdb")) QFile::remove(dir.filePath(f));
        makeDc(version(dir.path(), 1));
        addInfoEntries(version(dir.path(), 1));
        dcfixture::writeHeaderSet(dir.path(), true);
        builder().g_show(dir.path());
        ASSERT_TRUE(builder().isLoaded());
        work(dir.path(), 77);
        ASSERT_TRUE(QFile::remove(lockOf(dir.path())));
        const QByteArray theirs = "4242\nanother program\nother-pc\n";
        ASSERT_TRUE(testsupport::writeFile(lockOf(dir.path()), theirs));
        execute(temp(dir.path()), QStringLiteral("UPDATE dcEnums SET value=55 WHERE name='GLB_X'"));  // their work
        const QStringList before = filesOf(dir.path());

        if (scan) builder().cmdScanHeader_Click();
        builder().unload();
        EXPECT_EQ(filesOf(dir.path()), before);
        EXPECT_EQ(testsupport::readFile(lockOf(dir.path())), theirs);
        if (scan) {  // the scan's result stays in the copy
            EXPECT_EQ(value(temp(dir.path()), QStringLiteral("SELECT count(*) FROM dcEnums WHERE name='ENGINE_SPEED'")).toInt(), 1);
        } else {
            EXPECT_EQ(glbX(temp(dir.path())), 55);
            EXPECT_EQ(parA(temp(dir.path())), 77);
        }
        EXPECT_TRUE(log().contains(QStringLiteral("Working copy KELB-3817 Update Tool-PXM-DC-temp.md was taken over by "
                                                  "another program: the work stays in that copy, no new DC-Version!")))
            << log().join(QLatin1Char('|')).toStdString();
    }
}

// Another program saved the next version while this builder was open: before the close, at
// the very moment of its rename, or before the build tab placed its copy. The close saves
// under the name after it and replaces nothing; the build tab's own copy it does replace.
TEST_F(CopyOwner, ACloseSavesUnderAFreeNameAndReplacesNoVersionAnotherProgramSaved) {
    enum class When { BeforeTheClose, AtTheRename, BeforeTheBuildTab };
    for (const When when : {When::BeforeTheClose, When::AtTheRename, When::BeforeTheBuildTab}) {
        SCOPED_TRACE(int(when));
        for (const QString& f : filesOf(dir.path()))
            if (f != QLatin1String("Config.mdb")) QFile::remove(dir.filePath(f));
        makeDc(version(dir.path(), 1));
        const QString theirs = dir.filePath(QStringLiteral("theirs.db"));
        makeDc(theirs);
        execute(theirs, QStringLiteral("UPDATE dcEnums SET value=22 WHERE name='PAR_A'"));
        const QByteArray theirBytes = testsupport::readFile(theirs);
        builder().g_show(dir.path());
        ASSERT_TRUE(builder().isLoaded());
        work(dir.path(), 77);

        if (when != When::AtTheRename) {
            ASSERT_TRUE(QFile::copy(theirs, version(dir.path(), 2)));
        }
        if (when == When::BeforeTheBuildTab) {
            builder().tabAction->setCurrentIndex(0);
            builder().tabAction->setCurrentIndex(2);
            EXPECT_EQ(parA(version(dir.path(), 3)), 77);
            work(dir.path(), 78);
        }
        {
            bool saved = false;
            testsupport::WritePointCounter counter([&](int, const char* kind, const QString& path) {
                if (when == When::AtTheRename && !saved && QByteArray(kind) == "rename" && path == version(dir.path(), 2))
                    saved = QFile::copy(theirs, version(dir.path(), 2));
            });
            builder().unload();
            if (when == When::AtTheRename) {
                EXPECT_TRUE(saved);
            }
        }
        EXPECT_EQ(testsupport::readFile(version(dir.path(), 2)), theirBytes);
        EXPECT_EQ(parA(version(dir.path(), 3)), when == When::BeforeTheBuildTab ? 78 : 77);
        EXPECT_FALSE(QFile::exists(version(dir.path(), 4)));
        EXPECT_FALSE(QFile::exists(temp(dir.path())));
        EXPECT_EQ(log().last(), QStringLiteral("Result saved in new DC-Version KELB-3817 Update Tool-PXM-DC-003.mdb"));
        QFile::remove(theirs);
    }
}
