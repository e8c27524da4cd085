#pragma once
// Switches thrown at a moment of the update run: on the test's own thread as the run comes
// to a step, or from a thread of their own once a condition holds.
#include "can/modautodownload.h"
#include "updater/updaterinstall.h"
#include "updater/updaterun.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace e2e {

// Does `act` once, on the test's own thread, as soon as `holds` does (asked every 5 ms).
class OnceWhen {
public:
    OnceWhen(std::function<bool()> holds, std::function<void()> act) {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this, holds = std::move(holds), act = std::move(act)] {
            if (!holds()) return;
            m_poll.stop();
            act();
            done = true;
        });
        m_poll.start();
    }
    bool done = false;

private:
    QTimer m_poll;
};

// Does `act` once, on the test's own thread, as soon as the run is at `step`.
class AtStep : public OnceWhen {
public:
    AtStep(int step, std::function<void()> act)
        : OnceWhen([step] { return updater::run() && updater::run()->step() == step; }, std::move(act)) {}
};

// Module 0 reported cylinder 1 loaded, named and cleared (read on the test's own thread).
inline bool cylinderOneCleared() {
    const modAutoDownload::DownloadReport r = modAutoDownload::g_downloadReport();
    return r.cleared && (r.named & 0x2) != 0;
}

// Does `act` from a thread of its own `ms` after `when` holds (asked every millisecond; at
// once without one). Once `when` has held, `act` is done even when the switch goes out of
// scope first, so that what it undoes (a converter unplugged, modules switched off) is undone.
class Later {
public:
    void start(int ms, std::function<void()> act, std::function<bool()> when = {}) {
        m_thread = std::thread([this, ms, act = std::move(act), when = std::move(when)] {
            while (when && !when()) {
                if (m_stop) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            act();
            done = true;
        });
    }
    ~Later() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    std::atomic<bool> done{false};

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace e2e
