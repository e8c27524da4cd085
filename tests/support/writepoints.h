#pragma once
// The write points of a writer: every step by which it changes what is on the disk, told
// before it runs. The engine's own (a sync, a journal deleted or cut) come from a file layer
// put under it as its default while a counter lives; the whole-file writers' (fsync, rename,
// unlink) from their seam. A test stops a writer before its N-th point, for every N the
// writer reaches: killed there in a child process, or there meeting a full disk.
#include <QString>
#include <functional>

namespace testsupport {

class WritePointCounter {
public:
    // before runs ahead of each point with its number (from 1), its kind and its file.
    explicit WritePointCounter(std::function<void(int, const char*, const QString&)> before = {});
    ~WritePointCounter();
    WritePointCounter(const WritePointCounter&) = delete;
    WritePointCounter& operator=(const WritePointCounter&) = delete;
    int count() const;
    int syncs() const;  // the engine's syncs among them
};

struct WritePointRuns {
    std::function<void()> prepare;  // the old state, before every run (in the test's process)
    std::function<void()> arrive;   // in the child, before counting starts (opening the builder)
    std::function<void()> write;    // the operation, in the child, counted
    std::function<void(int)> check; // after each run, with the point it was killed before
    int maxPoints = 400;            // a bound for a writer that does not end
};

// Runs the operation once to count its points, then once killed (SIGKILL) before each of
// them in turn. Returns the number of points the undisturbed run reached.
int killBeforeEachWritePoint(const WritePointRuns& r);

}  // namespace testsupport
