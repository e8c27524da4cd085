#pragma once
// Throws a switch of the test converter once `after` frames of the spare's application
// section have left it (or once a frame of choice has), and throws it back `forMs` later; from a thread of its own, while
// the run keeps the test's thread.
#include "cansim/converterscope.h"

#include <QByteArray>
#include <QCanBusFrame>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace e2e {

// Byte 0 to 3 of the block download that starts the spare's section: index 0x1F50, sub 6.
inline const QByteArray kSectionInitiate = QByteArray::fromHex("c6501f06");

// A symbol frame to module 0 (COB-ID 0x382): the symbol's key, byte 1 zero, and the kind
// of access in byte 3 (0x80 a write, 0x85 a service bit).
inline bool isSymbolFrame(const QCanBusFrame& f, quint8 key, quint8 kind) {
    const QByteArray p = f.payload();
    return f.frameId() == 0x382 && p.size() == 8 && quint8(p[0]) == key && p[1] == 0 && quint8(p[3]) == kind;
}

// The symbol write of module 0's command register (the site's GLB_CAN_MODULE_STATE_RW,
// key 101) that has it load the application (command word 0x0040) into the cylinder
// `module`, once it has left `times` times.
inline std::function<bool(const QList<QCanBusFrame>&)> cylinderCommandLeft(int module, int times = 1) {
    return [module, times](const QList<QCanBusFrame>& sent) {
        return std::count_if(sent.begin(), sent.end(), [module](const QCanBusFrame& f) {
                   const QByteArray p = f.payload();
                   return isSymbolFrame(f, 101, 0x80) && quint8(p[4]) == (1u << module) && p[5] == 0 &&
                          quint8(p[6]) == 0x40 && p[7] == 0;
               }) >= times;
    };
}

class SwitchInSection {
public:
    using Throw = std::function<void(cansim::ConverterScope&)>;
    using When = std::function<bool(const QList<QCanBusFrame>& sent)>;
    SwitchInSection(cansim::ConverterScope& converter, int after, int forMs, Throw on, Throw off)
        : SwitchInSection(converter, sectionFramesLeft(after), forMs, std::move(on), std::move(off)) {}
    // Thrown once `when` holds for the frames that have left the converter.
    SwitchInSection(cansim::ConverterScope& converter, When when, int forMs, Throw on, Throw off)
        : m_thread([this, &converter, when, forMs, on, off] {
              while (!m_stop && !(converter.device() && when(converter.traffic().sent())))
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              if (m_stop) return;
              on(converter);
              thrown = true;
              std::this_thread::sleep_for(std::chrono::milliseconds(forMs));
              off(converter);
          }) {}
    // Unplugs the converter's interface once `when` holds, and plugs it in `forMs` later.
    SwitchInSection(cansim::ConverterScope& converter, When when, int forMs, sim::ConverterDevice::Interface& unplugged)
        : SwitchInSection(
              converter, std::move(when), forMs, [&unplugged](cansim::ConverterScope&) { unplugged.setPresent(false); },
              [&unplugged](cansim::ConverterScope&) { unplugged.setPresent(true); }) {}
    static When sectionFramesLeft(int after) {
        return [after](const QList<QCanBusFrame>& sent) {
            for (qsizetype i = 0; i < sent.size(); ++i)
                if (sent[i].payload().startsWith(kSectionInitiate)) return sent.size() >= i + after;
            return false;
        };
    }
    ~SwitchInSection() {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<bool> thrown{false};

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A converter that drops for awayMs in every periodMs, from start() on until stop() or its
// end, from a thread of its own; it is plugged in again when it stops.
class DroppingConverter {
public:
    DroppingConverter(sim::ConverterDevice::Interface& iface, int awayMs, int periodMs)
        : m_iface(iface), m_awayMs(awayMs), m_periodMs(periodMs) {}
    ~DroppingConverter() { stop(); }
    void start() {
        m_thread = std::thread([this] {
            while (!m_stop) {
                m_iface.setPresent(false);
                ++drops;
                pause(m_awayMs);
                m_iface.setPresent(true);
                pause(m_periodMs - m_awayMs);
            }
        });
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    std::atomic<int> drops{0};

private:
    // Sleeps for ms, or until stopped.
    void pause(int ms) {
        for (int i = 0; i < ms && !m_stop; i += 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sim::ConverterDevice::Interface& m_iface;
    const int m_awayMs, m_periodMs;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace e2e
