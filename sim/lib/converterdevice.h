#pragma once
// A USB-to-CAN converter as a kernel CAN driver presents it to Qt's socketcan device: a
// transmit queue that holds at most N frames (10, the interface's default txqueuelen),
// drained at the bus's bit rate. Every refused write is a WriteError with errno's text, the
// state stays connected and the frame is not kept: "No buffer space available" while the
// queue is full (or "Resource temporarily unavailable", as chosen), "Network is down" while
// the interface is down (an open then succeeds, and writes work again on the same device
// once it is up), "No such device or address" on a
// device whose converter was unplugged, until a new device is opened. An open while the
// converter is unplugged fails inside connectDevice(), with ConnectionError and the state
// Unconnected. While down or unplugged, reads stop without a word; a converter that goes
// bus off says so in an error frame, and holds its queue, or, as Linux does, turns its
// carrier off: it takes every frame written and drops it without a word. The frames are passed on to the
// virtual bus as they are taken, and the queue empties by the bus model's clock: the
// simulator on the bus paces them itself, so that a late wake-up here costs the bus
// nothing. Switches have it stop draining (it then holds the frames it takes), or lose its
// connection and get it back; a queue of 0 frames takes nothing from the start. Lives in
// the thread that made it; the switches may be thrown from any thread.
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>

namespace sim {

class ConverterDevice : public QCanBusDevice {
    Q_OBJECT
public:
    struct Options {
        int queueLength = 10;
        int bitRate = 125000;
        // The converter stops draining once this many frames have left; -1: never.
        int stopAfterFrames = -1;
        // And drains again this long after it stopped; -1: never.
        int resumeAfterMs = -1;
        // While stopped, the frames still on their way to the bus keep their places in the
        // queue too: a converter that reports a frame sent only once it drains again.
        bool stopHoldsFramesOnTheBus = false;
        // The errno of a write refused while the queue is full: ENOBUFS for the kernel's queue,
        // EAGAIN for a socket whose send buffer fills first (a long txqueuelen).
        int fullErrno = ENOBUFS;
    };
    // The kernel's side of one interface, shared by the devices opened on it one after the
    // other.
    struct Interface {
        // Off: the converter is unplugged. Devices open on it stay unbound for good.
        void setPresent(bool on);
        // The interface is set down (or up again).
        void setDown(bool on) { down = on; }

        std::atomic<bool> present{true};
        std::atomic<bool> down{false};
        std::atomic<int> unplugs{0};
    };
    // What left the converters for the bus and what they refused; shared by the devices a
    // test makes one after the other, and kept after them.
    struct Traffic {
        // Frames that have left the queue for the bus, in order.
        QList<QCanBusFrame> sent() const;
        // Writes refused because the queue was full.
        int refusals() const { return refused.load(); }
        // Frames taken and dropped with the carrier off.
        int drops() const { return dropped.load(); }

        mutable QMutex mutex;
        QList<QCanBusFrame> frames;
        std::atomic<int> refused{0};
        std::atomic<int> dropped{0};
    };

    ConverterDevice(const QString& busUrl, Options options, std::shared_ptr<Traffic> traffic = nullptr,
                    std::shared_ptr<Interface> iface = nullptr, QObject* parent = nullptr);

    bool writeFrame(const QCanBusFrame& frame) override;
    QString interpretErrorFrame(const QCanBusFrame&) override { return {}; }

    // Off: the queue keeps what it holds, and fills.
    void setDraining(bool on);
    // Off: the connection is lost, with whatever the queue held; on: it is back.
    void setConnected(bool on);
    // On: an error frame says bus off, nothing more is received and the queue holds what it
    // takes (or, carrier off, drops what it holds and what it takes); off: an error frame
    // says the controller restarted, and the queue drains again. restartAfterMs >= 0: it
    // restarts by itself that long after going off, as Linux's restart-ms has it.
    enum class BusOff { QueueKept, CarrierOff };
    void setBusOff(bool on, BusOff kind = BusOff::QueueKept, int restartAfterMs = -1);
    const Traffic& traffic() const { return *m_traffic; }

protected:
    bool open() override;
    void close() override;

private:
    // Frames whose last bit is still to come on the bus, and those held while not draining.
    int occupied();
    void passOn(const QCanBusFrame& frame);
    void onBusState(QCanBusDevice::CanBusDeviceState state);
    void onBusFrames();
    void resume();
    bool refuse(int errnoValue);
    bool unbound() const { return m_epoch != m_iface->unplugs; }
    qint64 nowUs() const { return m_clock.nsecsElapsed() / 1000; }

    const QString m_url;
    const Options m_options;
    const std::shared_ptr<Traffic> m_traffic;
    const std::shared_ptr<Interface> m_iface;
    int m_epoch = 0;                 // the interface's unplugs when this device was opened
    QCanBusDevice* m_bus = nullptr;  // the virtualcan device behind
    std::deque<qint64> m_onBus;      // the last-bit times of the frames passed on, still to come
    std::deque<QCanBusFrame> m_held; // taken while not draining
    qint64 m_busFreeUs = 0;          // the last bit of the last frame passed on
    QElapsedTimer m_clock;
    bool m_draining = true;
    bool m_linked = true;
    bool m_busOff = false;  // takes no part in the bus: receives nothing, holds what it takes
    bool m_carrierOff = false;  // and drops what it takes
    int m_left = 0;  // frames this device has passed on
};

}  // namespace sim
