/*
 * Simulates a kernel CAN converter in front of a virtualcan device. writeFrame checks the
 * connection, the binding, the interface and the bus-off state, then counts the queue through
 * occupied and either passes the frame on or holds it. passOn stamps each frame with the time its
 * last bit leaves the bus, writes it to the virtual bus at once and logs it in the shared Traffic.
 * The switches queue their work onto the device's thread, where resume flushes the held frames
 * once draining is on again.
 */
#include "lib/converterdevice.h"

#include "lib/bustiming.h"

#include <QCanBus>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {
// The system's own text for an errno value, as Qt's socketcan device gives it.
QString systemText(int errnoValue) { return QString::fromLocal8Bit(std::strerror(errnoValue)); }
}  // namespace

void ConverterDevice::Interface::setPresent(bool on) {
    // Only a change from present to absent counts, so a repeated off adds nothing, and devices
    // opened before an unplug stay unbound after the converter returns.
    if (!on && present) ++unplugs;
    present = on;
}

ConverterDevice::ConverterDevice(const QString& busUrl, Options options, std::shared_ptr<Traffic> traffic,
                                 std::shared_ptr<Interface> iface, QObject* parent)
    : QCanBusDevice(parent), m_url(busUrl), m_options(options),
      m_traffic(traffic ? std::move(traffic) : std::make_shared<Traffic>()),
      m_iface(iface ? std::move(iface) : std::make_shared<Interface>()) {
    m_clock.start();
}

bool ConverterDevice::open() {
    // The interface index of a converter that is not there cannot be had: the error first,
    // then the state Unconnected, both inside connectDevice().
    if (!m_iface->present) {
        setError(systemText(ENODEV), QCanBusDevice::ConnectionError);
        close();
        return false;
    }
    // unbound() compares against this count, so only an unplug after this open makes writes fail
    // with ENXIO.
    m_epoch = m_iface->unplugs;
    QString error;
    m_bus = QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), m_url, &error);
    if (!m_bus) {
        setError(error, QCanBusDevice::ConnectionError);
        return false;
    }
    m_bus->setParent(this);
    connect(m_bus, &QCanBusDevice::stateChanged, this, &ConverterDevice::onBusState);
    connect(m_bus, &QCanBusDevice::framesReceived, this, &ConverterDevice::onBusFrames);
    if (!m_bus->connectDevice()) {
        setError(m_bus->errorString(), QCanBusDevice::ConnectionError);
        return false;
    }
    // If the virtual bus is not connected yet, onBusState sets the state once it reports it.
    if (m_bus->state() == QCanBusDevice::ConnectedState) setState(QCanBusDevice::ConnectedState);
    return true;
}

void ConverterDevice::close() {
    m_onBus.clear();
    m_held.clear();
    if (m_bus) {
        m_bus->disconnect(this);
        m_bus->disconnectDevice();
        m_bus->deleteLater();
        m_bus = nullptr;
    }
    setState(QCanBusDevice::UnconnectedState);
}

void ConverterDevice::onBusState(QCanBusDevice::CanBusDeviceState s) {
    if (!m_linked) return;
    if (s == QCanBusDevice::ConnectedState || s == QCanBusDevice::UnconnectedState) setState(s);
}

void ConverterDevice::onBusFrames() {
    // Frames are read off the virtual bus in every case, so those arriving while unlinked, down,
    // unbound or bus off are dropped, not delivered later.
    const QList<QCanBusFrame> frames = m_bus->readAllFrames();
    if (m_linked && state() == QCanBusDevice::ConnectedState && !unbound() && !m_iface->down && !m_busOff)
        enqueueReceivedFrames(frames);
}

int ConverterDevice::occupied() {
    const qint64 now = nowUs();
    // While stopped with stopHoldsFramesOnTheBus, frames already passed on never expire, so the
    // queue stays as full as it was when it stopped.
    const bool frozen = !m_draining && m_options.stopHoldsFramesOnTheBus;
    while (!frozen && !m_onBus.empty() && m_onBus.front() <= now) m_onBus.pop_front();
    return int(m_onBus.size() + m_held.size());
}

void ConverterDevice::passOn(const QCanBusFrame& frame) {
    // It takes the bus after the frame before it, or now when the bus is idle.
    m_busFreeUs = std::max(m_busFreeUs, nowUs()) + frameMicros(frame.frameId(), frame.payload(), m_options.bitRate);
    m_onBus.push_back(m_busFreeUs);
    if (m_bus) m_bus->writeFrame(frame);
    {
        QMutexLocker lock(&m_traffic->mutex);
        m_traffic->frames << frame;
    }
    // With stopAfterFrames at -1 the count never matches, because it is already 1 after the first
    // frame.
    if (++m_left != m_options.stopAfterFrames) return;
    m_draining = false;
    if (m_options.resumeAfterMs >= 0) QTimer::singleShot(m_options.resumeAfterMs, this, &ConverterDevice::resume);
}

void ConverterDevice::resume() {
    m_draining = true;
    // This is checked every round because a frame passed on here can reach stopAfterFrames and
    // stop draining while frames are still held.
    while (m_draining && !m_held.empty()) {
        passOn(m_held.front());
        m_held.pop_front();
    }
}

bool ConverterDevice::refuse(int errnoValue) {
    setError(systemText(errnoValue), QCanBusDevice::WriteError);
    return false;
}

bool ConverterDevice::writeFrame(const QCanBusFrame& frame) {
    if (state() != QCanBusDevice::ConnectedState) {
        setError(QStringLiteral("Cannot write frame as device is not connected"), QCanBusDevice::OperationError);
        return false;
    }
    if (unbound()) return refuse(ENXIO);
    if (m_iface->down) return refuse(ENETDOWN);
    if (m_carrierOff) {
        ++m_traffic->dropped;
        emit framesWritten(1);
        return true;
    }
    // With queueLength 0, occupied() is 0 and every write is refused.
    if (occupied() >= m_options.queueLength) {
        ++m_traffic->refused;
        return refuse(m_options.fullErrno);
    }
    if (m_draining) passOn(frame);
    else m_held.push_back(frame);
    // As the kernel driver's device: written once the queue has taken it.
    emit framesWritten(1);
    return true;
}

void ConverterDevice::setDraining(bool on) {
    // The switch runs queued on this device's thread, so it can be thrown from another thread
    // while the queues are touched only here.
    QMetaObject::invokeMethod(this, [this, on] {
        if (on) resume();
        else m_draining = false;
    }, Qt::QueuedConnection);
}

void ConverterDevice::setBusOff(bool on, BusOff kind, int restartAfterMs) {
    QMetaObject::invokeMethod(this, [this, on, kind, restartAfterMs] {
        if (on && restartAfterMs >= 0) QTimer::singleShot(restartAfterMs, this, [this] { setBusOff(false); });
        // The error frame tells a state already taken: a frame written on hearing of the
        // restart goes onto the bus.
        m_busOff = on;
        m_carrierOff = on && kind == BusOff::CarrierOff;
        if (m_carrierOff) {
            m_traffic->dropped += int(m_held.size());
            m_held.clear();
        }
        // A bus-off device stops draining, so its writes are held. Going back on bus calls resume
        // below, which flushes them.
        if (on) m_draining = false;
        QCanBusFrame f(QCanBusFrame::ErrorFrame);
        f.setError(on ? QCanBusFrame::BusOffError : QCanBusFrame::ControllerRestartError);
        if (state() == QCanBusDevice::ConnectedState) enqueueReceivedFrames({f});
        if (!on) resume();
    }, Qt::QueuedConnection);
}

void ConverterDevice::setConnected(bool on) {
    QMetaObject::invokeMethod(this, [this, on] {
        m_linked = on;
        if (!on) {
            m_onBus.clear();
            m_held.clear();
            setError(systemText(ENODEV), QCanBusDevice::ConnectionError);
            setState(QCanBusDevice::UnconnectedState);
        } else if (m_bus && m_bus->state() == QCanBusDevice::ConnectedState) {
            setState(QCanBusDevice::ConnectedState);
        }
    }, Qt::QueuedConnection);
}

QList<QCanBusFrame> ConverterDevice::Traffic::sent() const {
    // Copies the list under the same lock passOn appends with, so a reader on another thread gets
    // a whole snapshot.
    QMutexLocker lock(&mutex);
    return frames;
}

}  // namespace sim
