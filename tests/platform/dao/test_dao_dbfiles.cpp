// Whole database files: a copy is written beside its target and renamed into place, a
// file goes with its journal, and the integrity check tells a damaged file from a sound one.
#include "daotest.h"

#include "crashkill.h"
#include "dao/dbfiles.h"

#include <QFile>
#include <QRandomGenerator>
#include <functional>
#include <utility>

namespace {
// Returns the file's bytes, or the text "<missing>" when it cannot be opened, so a missing file
// never compares equal to an empty one.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// Truncate leaves the file holding exactly these bytes, even when it was longer before.
void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
// The same size and seed always give the same bytes, so the crash test can compare a target
// against the old and new contents exactly.
QByteArray randomBytes(int size, quint32 seed) {
    QByteArray b(size, '\0');
    QRandomGenerator g(seed);
    for (char& c : b) c = char(g.generate() & 0xFF);
    return b;
}
}  // namespace

TEST_F(DaoTest, ACopyReplacesItsTargetWritesNothingElseAndIsWriteable) {
    put(file("source.mdb"), "new");
    put(file("target.mdb"), "old");
    // A read-only source makes the writeable-target check below mean something: the copy must not
    // carry over the source's permissions.
    QFile::setPermissions(file("source.mdb"), QFile::ReadOwner);
    put(file("target.mdb-journal"), "a journal of the old file");

    QString error;
    // The error text is streamed with the assertion, so a failure shows why the copy was refused.
    ASSERT_TRUE(dao::CopyFileSafely(file("source.mdb"), file("target.mdb"), &error)) << error.toStdString();
    EXPECT_EQ(contents(file("target.mdb")), QByteArray("new"));
    EXPECT_TRUE(QFile::permissions(file("target.mdb")) & QFileDevice::WriteOwner);
    // The old file's journal would be played onto the new one.
    EXPECT_FALSE(QFile::exists(file("target.mdb-journal")));
    EXPECT_FALSE(QFile::exists(dao::PartialName(file("target.mdb"))));
}

TEST_F(DaoTest, AFailedCopyLeavesTheTargetAsItWas) {
    put(file("target.mdb"), "old");
    QString error;
    // The source does not exist; the reason given must name it, and the target must keep its old
    // bytes.
    EXPECT_FALSE(dao::CopyFileSafely(file("missing.mdb"), file("target.mdb"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.mdb"))) << error.toStdString();
    EXPECT_EQ(contents(file("target.mdb")), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(dao::PartialName(file("target.mdb"))));
}

// Kept: a file already under the target's name stays whole with its journal, whether it is
// there before the write or appears at the very moment of the rename; a free name is taken.
TEST_F(DaoTest, ARenameThatKeepsAnExistingTargetNeverReplacesItNorItsJournal) {
    // Two rounds: the target and its journal exist before the call, or the target appears from the
    // hook just before the rename.
    for (const bool atTheRename : {false, true}) {
        SCOPED_TRACE(atTheRename);
        // Empties the directory, so each round starts without files from the round before.
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(file(f));
        put(file("written.mdb"), "mine");
        if (!atTheRename) {
            put(file("target.mdb"), "theirs");
            put(file("target.mdb-journal"), "their hot journal");
        }
        // A write-point hook that runs its callback at the "rename" step; std::exchange empties
        // the callback before calling it, so it runs at most once.
        struct Arrive : dao::WritePoints {
            std::function<void()> then;
            void before(const char* step, const QString&) override {
                if (QByteArray(step) == "rename" && then) std::exchange(then, {})();
            }
        } arrive;
        if (atTheRename) arrive.then = [&] { put(file("target.mdb"), "theirs"); };
        // The hook is installed only around this call, so the rename into the free name below runs
        // without it.
        dao::writePointsLink::install(&arrive);
        QString error;
        const bool renamed = dao::RenameIntoPlace(file("written.mdb"), file("target.mdb"), &error, dao::Existing::Kept);
        dao::writePointsLink::install(nullptr);
        EXPECT_FALSE(renamed);
        EXPECT_TRUE(error.endsWith(QStringLiteral("target.mdb: File exists"))) << error.toStdString();
        EXPECT_EQ(contents(file("target.mdb")), QByteArray("theirs"));
        // A refused rename leaves the written file under its own name.
        EXPECT_EQ(contents(file("written.mdb")), QByteArray("mine"));
        if (!atTheRename) {
            EXPECT_EQ(contents(file("target.mdb-journal")), QByteArray("their hot journal"));
        }

        // The same written file is then renamed into a name nothing holds; afterwards it exists
        // only there.
        ASSERT_TRUE(dao::RenameIntoPlace(file("written.mdb"), file("free.mdb"), &error, dao::Existing::Kept)) << error.toStdString();
        EXPECT_EQ(contents(file("free.mdb")), QByteArray("mine"));
        EXPECT_FALSE(QFile::exists(file("written.mdb")));
    }
}

TEST_F(DaoTest, RemovingADatabaseFileRemovesItsJournals) {
    put(file("x.mdb"), "db");
    // Every companion file is created, so the removal must take each of them along with the
    // database file.
    for (const QString& c : dao::CompanionFiles(file("x.mdb"))) put(c, "side");
    EXPECT_TRUE(dao::RemoveDatabaseFile(file("x.mdb")));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(dao::RemoveDatabaseFile(file("x.mdb")));  // nothing left to remove is no failure
}

TEST_F(DaoTest, TheIntegrityCheckTellsADamagedFileFromASoundOne) {
    {
        // The database handle lives only in this block and is gone before the file is checked and
        // read.
        auto db = dbWithRows({});
        // 400 rows with 40-character names push the file past four 4096-byte pages, which the
        // assertion below requires before the overwrite.
        for (int i = 0; i < 400; ++i)
            db->Execute(QStringLiteral("INSERT INTO t (id, name, n) VALUES (?, ?, ?)"), {i, QString(40, QLatin1Char('x')), i});
        db->Execute(QStringLiteral("CREATE INDEX t_n ON t (n)"));
    }
    EXPECT_EQ(dao::IntegrityProblem(file("t.mdb")), QString());

    QByteArray bytes = contents(file("t.mdb"));
    ASSERT_GT(bytes.size(), 4 * 4096);
    // The page of the index's root: its entries point nowhere sensible afterwards.
    for (int i = 3 * 4096 + 200; i < 3 * 4096 + 600; ++i) bytes[i] = char(0x5A);
    put(file("t.mdb"), bytes);
    EXPECT_NE(dao::IntegrityProblem(file("t.mdb")), QString());

    // A file holding only the header text, and a file that does not exist, must both be reported
    // as problems.
    put(file("short.mdb"), "SQLite format 3");
    EXPECT_NE(dao::IntegrityProblem(file("short.mdb")), QString());
    EXPECT_NE(dao::IntegrityProblem(file("none.mdb")), QString());
}

TEST_F(DaoTest, CrashAWholeFileCopyKilledAtAnyMomentLeavesTheTargetOldOrNew) {
    // 2 << 20 is 2097152 bytes of old content and 4 << 20 is 4194304 bytes of new; with different
    // seeds, a torn or half-written copy matches neither.
    const QByteArray oldBytes = randomBytes(2 << 20, 1), newBytes = randomBytes(4 << 20, 2);
    put(file("source.mdb"), newBytes);
    testsupport::CrashRuns runs;
    // Before each run the target is put back to the old bytes, so every killed copy starts from
    // the same state.
    runs.prepare = [&] {
        put(file("target.mdb"), oldBytes);
    };
    runs.write = [&] { dao::CopyFileSafely(file("source.mdb"), file("target.mdb")); };
    runs.check = [&](int run) {
        const QByteArray now = contents(file("target.mdb"));
        EXPECT_TRUE(now == oldBytes || now == newBytes) << "run " << run << ": " << now.size() << " bytes";
    };
    EXPECT_GT(testsupport::killAtRandomMoments(runs), 0);
}

TEST_F(DaoTest, ACopyRemovesThePartialFileAndJournalAKilledCopyLeft) {
    put(file("source.mdb"), "new");
    // The ".part" file and its journal are leftovers of the copy and must go; ".partial" is
    // another name and must stay untouched.
    put(file("target.mdb.part"), "half a copy");
    put(file("target.mdb.part-journal"), "a journal of the half copy");
    put(file("target.mdb.partial"), "someone else's");
    ASSERT_TRUE(dao::CopyFileSafely(file("source.mdb"), file("target.mdb")));
    EXPECT_EQ(contents(file("target.mdb")), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(file("target.mdb.part")));
    EXPECT_FALSE(QFile::exists(file("target.mdb.part-journal")));
    EXPECT_EQ(contents(file("target.mdb.partial")), QByteArray("someone else's"));
}

// Rows count, not bytes: the same rows in another order or another file layout are the same.
TEST_F(DaoTest, TwoFilesHoldTheSameRowsWhateverTheirBytes) {
    // Builds a database with the same two tables, runs the case's statements in order, closes it,
    // and returns its path.
    const auto make = [&](const char* name, const QStringList& sql) {
        auto d = dao::CreateDatabase(file(name));
        d->Execute(QStringLiteral("CREATE TABLE t (a INTEGER, b TEXT, c BLOB)"));
        d->Execute(QStringLiteral("CREATE TABLE u (x REAL)"));
        for (const QString& s : sql) d->Execute(s);
        d->Close();
        return file(name);
    };
    const QString rows1 = QStringLiteral("INSERT INTO t VALUES (1, 'one', x'00ff')");
    const QString rows2 = QStringLiteral("INSERT INTO t VALUES (2, 'two', NULL)");
    const QString base = make("base.mdb", {rows1, rows2, QStringLiteral("INSERT INTO u VALUES (1.5)")});
    struct Case {
        const char* name;
        QStringList sql;
        bool same;
    };
    // Only the reordered inserts plus a user_version change count as the same rows; a NULL turned
    // into an empty blob, 1.5 turned into 1.25, a duplicated row, an extra table and an extra
    // column all differ.
    const Case cases[] = {
        {"reordered.mdb", {rows2, rows1, QStringLiteral("INSERT INTO u VALUES (1.5)"), QStringLiteral("PRAGMA user_version=3")}, true},
        {"value.mdb", {rows1, QStringLiteral("INSERT INTO t VALUES (2, 'two', x'')"), QStringLiteral("INSERT INTO u VALUES (1.5)")}, false},
        {"number.mdb", {rows1, rows2, QStringLiteral("INSERT INTO u VALUES (1.25)")}, false},
        {"extra row.mdb", {rows1, rows2, rows2, QStringLiteral("INSERT INTO u VALUES (1.5)")}, false},
        {"extra table.mdb", {rows1, rows2, QStringLiteral("INSERT INTO u VALUES (1.5)"), QStringLiteral("CREATE TABLE v (y)")}, false},
        {"extra column.mdb", {rows1, rows2, QStringLiteral("INSERT INTO u VALUES (1.5)"), QStringLiteral("ALTER TABLE u ADD z")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dao::SameTableRows(base, make(c.name, c.sql)), c.same);
    }
}
