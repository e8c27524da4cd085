#pragma once
// The layer's own queue in front of the bus device. A converter refuses a frame with a
// write error while it stays connected, and the text of the system's errno says why: its
// transmit queue is full (on Linux the kernel's queue of 10 frames: "No buffer space
// available"), its interface is down ("Network is down"), or it is gone ("No such device
// or address", "No such device"). Its socket's send buffer, full before a long kernel queue
// is, refuses for the moment ("Resource temporarily unavailable"): that counts as a full
// queue. A frame refused for a full queue or a down interface waits, in order with every
// frame after it, and is written again on a short timer; it is given up when no frame has
// left for longer than its own time-out, and an interface still down then is a lost
// converter, as a gone one is at once. A kept frame (an abort, an end response a server
// waits for) is never given up for a stall: it stays in front until the device takes it or
// the converter is lost, and each frame behind it is given up once it has waited its own
// time-out from its queueing. Lives in the worker thread.
#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>

class QCanBusDevice;

class TransmitQueue : public QObject {
    Q_OBJECT
public:
    // The wait before a refused frame is written again: at 500 kbit/s a converter's queue
    // of 10 frames lasts 2.5 ms, so the bus keeps busy.
    static constexpr int RetryMs = 1;
    // Told once per frame: handed to the device (true) or given up (false).
    using Sent = std::function<void(bool left)>;
    // Why the converter refused the last frame, by the system's text for errno (Full also
    // for a momentary refusal).
    enum class Refusal { None, Full, Down, Gone, Other };
    static Refusal refusalOf(const QString& text);

    explicit TransmitQueue(QObject* parent = nullptr);

    // The waiting frames are given up when the device changes, but the kept ones: they wait
    // for the next device until it is connected (ready), and leave first on it.
    void setDevice(QCanBusDevice* device);
    void ready();
    // Writes the frame at once when none waits before it, else queues it behind them. False
    // when the device refused it for another reason than a full queue or a lost converter:
    // it is not queued, and `sent` is not called. A kept frame waits until the device takes
    // it or the converter is lost (then for the next device); only clear() gives it up.
    enum class Hold { UpToTimeout, Kept };
    bool push(const QCanBusFrame& frame, int timeoutMs, int tag, Sent sent = {}, Hold hold = Hold::UpToTimeout);
    // Gives up the waiting frames of that tag, without telling them.
    void discard(int tag);
    // Gives up every waiting frame but the kept ones, telling them.
    void giveUp();
    // Gives up every waiting frame, the kept ones too (a close on purpose).
    void clear();
    bool empty() const { return m_queue.empty(); }
    // True inside a write of the queue's own: a write error then is the converter's answer,
    // not a fault to report.
    bool writing() const { return m_writing; }
    // The device's text for the last refusal that kept a frame waiting.
    const QString& refusal() const { return m_refusal; }
    // Why the front frame waits (Full or Down); None when nothing waits.
    Refusal waitingFor() const { return m_queue.empty() ? Refusal::None : m_cause; }
    // Why the queue stopped writing to this device (Gone or Down); None while it writes.
    Refusal lostFor() const { return m_halted ? m_lostFor : Refusal::None; }

signals:
    // The last waiting frame has been handed to the device.
    void emptied();
    // A frame has been handed to the device.
    void frameLeft();
    // The converter is gone, or its interface stayed down for a frame's time-out: the queue
    // writes nothing more until the next device. Told after the write, from the event loop.
    void converterLost(TransmitQueue::Refusal cause, const QString& text);

private:
    struct Entry {
        QCanBusFrame frame;
        int timeoutMs;
        int tag;
        Sent sent;
        qint64 queuedAt;
        bool kept;
    };
    enum class Write { Left, Wait, Gone, Refused };
    Write write(const QCanBusFrame& frame);
    void pump();
    void takeFront(bool left);
    void giveUpBehindKept();
    void halt(Refusal cause);

    QCanBusDevice* m_device = nullptr;
    std::deque<Entry> m_queue;
    QTimer m_retry;
    QElapsedTimer m_clock;
    qint64 m_lastLeftAt = 0;
    qint64 m_frontSince = 0;  // when the front frame came to the front
    bool m_writing = false;
    bool m_halted = false;    // the converter is lost: nothing is written until the next device
    QString m_refusal;
    Refusal m_cause = Refusal::None;
    Refusal m_lostFor = Refusal::None;
};
