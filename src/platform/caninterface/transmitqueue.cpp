#include "caninterface/transmitqueue.h"

#include <QCanBusDevice>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {
// The system's own text for an errno value, as Qt's socketcan device puts it in its error.
QString systemText(int errnoValue) { return QString::fromLocal8Bit(std::strerror(errnoValue)); }
}  // namespace

TransmitQueue::Refusal TransmitQueue::refusalOf(const QString& text) {
    // A socket's send buffer fills before a long kernel queue does: EAGAIN is as momentary.
    if (text == systemText(ENOBUFS) || text == systemText(EAGAIN) || text == systemText(EWOULDBLOCK)) return Refusal::Full;
    if (text == systemText(ENETDOWN)) return Refusal::Down;
    if (text == systemText(ENXIO) || text == systemText(ENODEV)) return Refusal::Gone;
    return Refusal::Other;
}

TransmitQueue::TransmitQueue(QObject* parent) : QObject(parent), m_retry(this) {
    m_retry.setSingleShot(true);
    m_retry.setTimerType(Qt::PreciseTimer);
    connect(&m_retry, &QTimer::timeout, this, &TransmitQueue::pump);
    m_clock.start();
}

void TransmitQueue::setDevice(QCanBusDevice* device) {
    giveUp();
    m_device = device;
    m_halted = false;
}

void TransmitQueue::ready() {
    if (!m_device || m_queue.empty()) return;
    const qint64 now = m_clock.elapsed();
    for (Entry& e : m_queue) e.queuedAt = now;
    m_frontSince = now;
    m_retry.start(0);
}

void TransmitQueue::giveUp() {
    m_retry.stop();
    std::deque<Entry> waiting;
    waiting.swap(m_queue);
    for (Entry& e : waiting)
        if (e.kept) m_queue.push_back(std::move(e));
    for (Entry& e : waiting)
        if (!e.kept && e.sent) e.sent(false);
}

void TransmitQueue::clear() {
    for (Entry& e : m_queue) e.kept = false;
    giveUp();
}

TransmitQueue::Write TransmitQueue::write(const QCanBusFrame& frame) {
    if (!m_device) return Write::Refused;
    m_writing = true;
    const bool ok = m_device->writeFrame(frame);
    m_writing = false;
    if (ok) {
        m_lastLeftAt = m_clock.elapsed();
        emit frameLeft();
        return Write::Left;
    }
    if (m_device->error() != QCanBusDevice::WriteError || m_device->state() != QCanBusDevice::ConnectedState)
        return Write::Refused;
    const QString text = m_device->errorString();
    const Refusal cause = refusalOf(text);
    if (cause == Refusal::Other) return Write::Refused;
    m_refusal = text;
    m_cause = cause;
    return cause == Refusal::Gone ? Write::Gone : Write::Wait;
}

void TransmitQueue::halt(Refusal cause) {
    if (m_halted) return;
    m_halted = true;
    m_lostFor = cause;
    m_retry.stop();
    const QString text = m_refusal;
    QMetaObject::invokeMethod(this, [this, cause, text] { emit converterLost(cause, text); }, Qt::QueuedConnection);
}

bool TransmitQueue::push(const QCanBusFrame& frame, int timeoutMs, int tag, Sent sent, Hold hold) {
    const bool kept = hold == Hold::Kept;
    if (!m_device && !kept) return false;
    if (m_queue.empty()) {
        m_frontSince = m_clock.elapsed();
        switch (m_halted || !m_device ? Write::Wait : write(frame)) {
        case Write::Left:
            if (sent) sent(true);
            return true;
        case Write::Refused:
            // A device that lost its connection: the kept frame waits for the next one.
            if (!kept) return false;
            break;
        case Write::Gone: halt(Refusal::Gone); break;
        case Write::Wait:
            if (!m_halted && m_device) m_retry.start(RetryMs);
            break;
        }
    }
    m_queue.push_back({frame, timeoutMs, tag, std::move(sent), m_clock.elapsed(), kept});
    return true;
}

void TransmitQueue::discard(int tag) {
    const bool frontGoes = !m_queue.empty() && m_queue.front().tag == tag;
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), [tag](const Entry& e) { return e.tag == tag; }),
                  m_queue.end());
    if (frontGoes) m_frontSince = m_clock.elapsed();
    if (m_queue.empty()) m_retry.stop();
}

void TransmitQueue::takeFront(bool left) {
    Sent sent = std::move(m_queue.front().sent);
    m_queue.pop_front();
    m_frontSince = m_clock.elapsed();
    if (sent) sent(left);  // may queue or discard frames
}

void TransmitQueue::giveUpBehindKept() {
    // Behind a kept frame a frame waits from its queueing or the last frame that left: the
    // transfer it belongs to fails within its own time-out, the kept frame staying in front.
    const qint64 now = m_clock.elapsed();
    std::vector<Sent> told;
    bool behindKept = false;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        const bool expired = behindKept && !it->kept && now - std::max(it->queuedAt, m_lastLeftAt) > it->timeoutMs;
        behindKept = behindKept || it->kept;
        if (!expired) {
            ++it;
            continue;
        }
        // An interface down for a frame's whole time-out is a lost converter, whichever frame.
        if (m_cause == Refusal::Down) return halt(Refusal::Down);
        told.push_back(std::move(it->sent));
        it = m_queue.erase(it);
    }
    for (Sent& sent : told)
        if (sent) sent(false);  // may queue or discard frames
}

void TransmitQueue::pump() {
    if (m_halted || !m_device) return;
    while (!m_queue.empty()) {
        const Entry& e = m_queue.front();
        const Write w = write(e.frame);
        if (w == Write::Left) {
            takeFront(true);
            continue;
        }
        if (w == Write::Gone) return halt(Refusal::Gone);
        // A frame waits from its queueing, the last frame that left, or the moment the frames
        // before it were done, whichever is latest: one that waited long costs the next none.
        const bool stalled = m_clock.elapsed() - std::max({e.queuedAt, m_lastLeftAt, m_frontSince}) > e.timeoutMs;
        if (w == Write::Wait && stalled && m_cause == Refusal::Down) return halt(Refusal::Down);
        // A kept frame waits for the converter to take it, or for the converter found lost:
        // on a device that lost its connection that is told by the device itself.
        if (e.kept && (w == Write::Wait || m_device->state() != QCanBusDevice::ConnectedState)) break;
        if (w == Write::Refused || stalled) {
            takeFront(false);
            continue;
        }
        break;
    }
    if (m_queue.empty()) {
        emit emptied();
        return;
    }
    giveUpBehindKept();
    if (!m_halted && m_device && !m_queue.empty()) m_retry.start(RetryMs);
}
