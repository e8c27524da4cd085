/*
 * Counts every step by which a writer changes the disk. A counting file layer is registered as the
 * engine's default while a WritePointCounter lives; it wraps the previous default and counts
 * syncs, truncations and deletions. Points from the whole-file writers arrive through the dao seam
 * and share the same numbering. killBeforeEachWritePoint first runs the operation undisturbed in a
 * forked child to learn its number of points. It then reruns it in a fresh child killed before
 * each point in turn, and the parent gets each child's count through a pipe.
 */
#include "writepoints.h"

#include "dao/dbfiles.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Process-wide state, so only one counter may live at a time; the constructor resets both counts.
std::atomic<int> g_points{0};
std::atomic<int> g_syncs{0};
// Called before the counted step runs, so a kill from inside it leaves that step undone.
std::function<void(int, const char*, const QString&)> g_before;
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_counting;

// The counter is incremented before the callback, so the first point is number 1.
void point(const char* kind, const QString& path) {
    const int n = ++g_points;
    if (g_before) g_before(n, kind, path);
}

// A file of the counting layer: its methods, then the real file's own storage.
struct CountingFile {
    // Must stay the first member: the engine hands out this address, and every method casts it
    // back to CountingFile.
    sqlite3_file base;
    // Points into the same allocation, straight after this struct; szOsFile is sized for both.
    sqlite3_file* real;
    // Holds the pointer the engine passed to xOpen, not a copy of the name.
    const char* name;
};
sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f)->real; }
QString nameOf(sqlite3_file* f) { return QString::fromUtf8(reinterpret_cast<CountingFile*>(f)->name); }

// Forwards only when the real file got methods; a real file that never opened has nothing to
// close.
int xClose(sqlite3_file* f) { return real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK; }
int xRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); }
int xWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xWrite(real(f), b, n, o); }
int xTruncate(sqlite3_file* f, sqlite3_int64 s) {
    point("truncate", nameOf(f));
    return real(f)->pMethods->xTruncate(real(f), s);
}
int xSync(sqlite3_file* f, int flags) {
    // The sync is counted in both tallies before it runs, even when the callback then kills the
    // process.
    ++g_syncs;
    point("sync", nameOf(f));
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* s) { return real(f)->pMethods->xFileSize(real(f), s); }
int xLock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int xUnlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int xCheckReservedLock(sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); }
int xFileControl(sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); }
int xSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int xShmMap(sqlite3_file* f, int p, int s, int e, void volatile** m) {
    return real(f)->pMethods->xShmMap(real(f), p, s, e, m);
}
int xShmLock(sqlite3_file* f, int o, int n, int fl) { return real(f)->pMethods->xShmLock(real(f), o, n, fl); }
void xShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int xShmUnmap(sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); }

// Version 2 covers the shared-memory members, so the engine never calls the two trailing null
// entries.
const sqlite3_io_methods kMethods = {
    2, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock, xCheckReservedLock,
    xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier, xShmUnmap,
    nullptr, nullptr,
};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* c = reinterpret_cast<CountingFile*>(f);
    // The real file's storage starts right after this struct, e.g. at byte sizeof(CountingFile) of
    // the block.
    c->real = reinterpret_cast<sqlite3_file*>(c + 1);
    c->name = name ? name : "";
    std::memset(c->real, 0, g_real->szOsFile);
    // Left null on a failed open, so the engine does not close through this layer a file that
    // never opened.
    c->base.pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, c->real, flags, outFlags);
    if (c->real->pMethods) c->base.pMethods = &kMethods;  // closed through us whenever it opened
    return rc;
}

// Deleting a journal is a point of its own.
int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
    point("delete", QString::fromUtf8(name));
    return g_real->xDelete(g_real, name, syncDir);
}

// Routes the seam's fsync, rename and unlink steps into the same count as the engine's.
struct FilePoints : dao::WritePoints {
    void before(const char* step, const QString& path) override { point(step, path); }
} g_filePoints;

}  // namespace

WritePointCounter::WritePointCounter(std::function<void(int, const char*, const QString&)> before) {
    g_points = 0;
    g_syncs = 0;
    g_before = std::move(before);
    g_real = sqlite3_vfs_find(nullptr);
    // The copy keeps every real method except xOpen and xDelete, which are set just below.
    g_counting = *g_real;
    g_counting.zName = "kelb-counting";
    g_counting.szOsFile = static_cast<int>(sizeof(CountingFile)) + g_real->szOsFile;
    g_counting.xOpen = xOpen;
    g_counting.xDelete = xDelete;
    g_counting.pAppData = nullptr;
    // The second argument makes this layer the default, so connections opened afterwards use it.
    sqlite3_vfs_register(&g_counting, 1);
    dao::writePointsLink::install(&g_filePoints);
}

// Files opened through the layer must be closed before it goes.
WritePointCounter::~WritePointCounter() {
    dao::writePointsLink::install(nullptr);
    sqlite3_vfs_unregister(&g_counting);
    // The earlier default is made the default again.
    sqlite3_vfs_register(g_real, 1);
    g_before = nullptr;
}

int WritePointCounter::count() const { return g_points; }
int WritePointCounter::syncs() const { return g_syncs; }

namespace {
// The child's exit status: 0 when the operation ran to its end; its number of points on a pipe.
int runChild(const WritePointRuns& r, int killBefore) {
    int channel[2];
    if (::pipe(channel) != 0) return -1;
    // The child runs arrive outside the counter, so opening costs no point; only write is counted.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        r.arrive();
        int reached = 0;
        {
            WritePointCounter counter([&](int n, const char*, const QString&) {
                // The process kills itself before point killBefore runs. With killBefore 0 this
                // never fires, because numbering starts at 1.
                if (n == killBefore) ::kill(::getpid(), SIGKILL);
            });
            r.write();
            // Read before the counter's destructor runs.
            reached = counter.count();
        }
        if (::write(channel[1], &reached, sizeof reached) != sizeof reached) ::_exit(2);
        ::_exit(0);  // no destructors or handlers of the parent's objects
    }
    ::close(channel[1]);
    int reached = -1;
    // A killed child writes nothing, so the read falls short and the result is -1.
    if (::read(channel[0], &reached, sizeof reached) != sizeof reached) reached = -1;
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit here means the operation ended before reaching the point it was meant to die
    // before.
    if (killBefore > 0) EXPECT_TRUE(WIFSIGNALED(status)) << "the operation ended before its point " << killBefore;
    return reached;
}
}  // namespace

int killBeforeEachWritePoint(const WritePointRuns& r) {
    r.prepare();
    const int points = runChild(r, 0);
    EXPECT_GT(points, 0) << "the undisturbed operation ended without writing";
    r.check(0);
    // With, say, 5 points and maxPoints 400, there are five killed runs, n = 1 to 5, each after
    // prepare restores the old state.
    for (int n = 1; n <= std::min(points, r.maxPoints); ++n) {
        r.prepare();
        runChild(r, n);
        r.check(n);
        if (::testing::Test::HasFatalFailure()) break;
    }
    return points;
}

}  // namespace testsupport
