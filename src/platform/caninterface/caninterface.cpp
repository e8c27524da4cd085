/*
 * Runs every bus operation of CANInterface on CanWorker, which lives in the worker thread, and
 * blocks the calling thread until the worker reports a status. The helpers queue a lambda to the
 * worker with QMetaObject::invokeMethod and wait on a std::promise that the worker's completion
 * callback fulfils. m_callMutex serialises these calls, so only one caller waits on the worker at
 * a time; readMessage and the option setters do not take it. The worker's signals come back queued
 * to this object's thread.
 */
#include "caninterface/caninterface.h"

#include "caninterface/canopenids.h"
#include "caninterface/canworker.h"
#include "caninterface/receivequeue.h"
#include "desktop/runtimeerror.h"

#include <QCanBus>
#include <QCoreApplication>
#include <QThread>
#include <future>

namespace {
// Runs f(worker, done) in the worker thread and waits until done(status) is called there.
qint32 awaitWorker(CanWorker* w, std::function<void(CanWorker&, CanWorker::Done)> f) {
    // Shared because the done callback outlives this frame. Each f must call done exactly once: a
    // second call makes set_value throw, and none leaves get() waiting.
    auto promise = std::make_shared<std::promise<qint32>>();
    auto result = promise->get_future();
    QMetaObject::invokeMethod(
        w, [w, f = std::move(f), promise] { f(*w, [promise](qint32 s) { promise->set_value(s); }); },
        Qt::QueuedConnection);
    // Blocks the caller until done runs in the worker thread.
    return result.get();
}

// As awaitWorker, for a call the converter may fail: the worker's cause comes back in fault.
qint32 awaitCall(CanWorker* w, QString& fault, std::function<void(CanWorker&, CanWorker::Done)> f) {
    auto cause = std::make_shared<QString>();
    const qint32 status = awaitWorker(w, [f = std::move(f), cause](CanWorker& worker, CanWorker::Done done) {
        // The fault is read in the worker thread when the call ends, before done wakes the caller,
        // so it belongs to this call.
        f(worker, [&worker, cause, done](qint32 s) {
            *cause = worker.transferFault();
            done(s);
        });
    });
    // Copied into the caller's string only after the wait, in the caller's thread.
    fault = *cause;
    return status;
}

// Runs f in the worker thread and returns its status.
qint32 runOnWorker(CanWorker* w, const std::function<qint32(CanWorker&)>& f) {
    // For a worker call that finishes at once: its return value is the status.
    return awaitWorker(w, [f](CanWorker& worker, CanWorker::Done done) { done(f(worker)); });
}
}  // namespace

// The queue is shared with the worker, which fills it; readMessage takes from it here.
CANInterface::CANInterface(QObject* parent) : QObject(parent), m_queue(std::make_shared<ReceiveQueue>()) {
    m_worker = new CanWorker(m_queue);
    // From here on the worker may only be reached through queued calls.
    m_worker->moveToThread(CanWorker::thread());
    // Queued connections: these lambdas run in the thread that owns this object, not the worker's.
    connect(m_worker, &CanWorker::framesQueued, this, [this] {
        m_queue->signalled();
        emit SignalEvent();
    }, Qt::QueuedConnection);
    connect(m_worker, &CanWorker::errorEvent, this, [this](qint32 code, const QString& message) {
        // m_deviceNo is read when the event is delivered, so it is that of the latest initBoard.
        emit ErrorEvent(m_deviceNo, code, message);
    }, Qt::QueuedConnection);
    connect(m_worker, &CanWorker::reconnected, this, [this](const QString& message) {
        emit ReconnectEvent(m_deviceNo, message);
    }, Qt::QueuedConnection);
}

CANInterface::~CANInterface() {
    // After the application object is gone the process is ending: leave the worker be.
    if (!QCoreApplication::instance()) return;
    QMutexLocker lock(&m_callMutex);
    // close and deleteLater run in the worker's own thread; the mutex makes the destructor wait
    // for any call in progress.
    runOnWorker(m_worker, [](CanWorker& w) {
        w.close();
        w.deleteLater();
        return CanStatus::Success;
    });
}

void CANInterface::setDevice(quint8 deviceNo, const QString& plugin, const QString& interfaceName) {
    QMutexLocker lock(&m_callMutex);
    // A second call for the same number replaces the pair; nothing opens until initBoard.
    m_devices[deviceNo] = {plugin, interfaceName};
}

void CANInterface::initBoard(qint32 boardType, quint8 deviceNo, qint32 baudRate, qint32 reserved, qint32& status_) {
    QMutexLocker lock(&m_callMutex);
    // Set even for an unknown device, so the ErrorEvent and later events carry this number.
    m_deviceNo = deviceNo;
    const auto it = m_devices.constFind(deviceNo);
    if (it == m_devices.cend()) {
        const QString text = QStringLiteral("no bus interface given for device %1").arg(deviceNo);
        m_openReport = text;
        qCWarning(lcCan).noquote() << "CAN:" << text;
        // A device opened by an earlier initBoard is closed before the failure is reported.
        runOnWorker(m_worker, [](CanWorker& w) { w.close(); return CanStatus::Success; });
        status_ = CanStatus::ParameterError;
        emit ErrorEvent(deviceNo, status_, text);
        return;
    }
    const QString plugin = it->first, name = it->second;
    // The baud rate is in kbit/s: 500 becomes 500000; zero or a negative value passes 0.
    const int bitRate = baudRate > 0 ? baudRate * 1000 : 0;
    auto failure = std::make_shared<QString>();
    status_ = awaitWorker(m_worker, [plugin, name, bitRate, failure](CanWorker& w, CanWorker::Done done) {
        w.keepForReopen(plugin, name, bitRate);
        // Completes later: done runs once the device connects or fails, after openFailure has been
        // read in the worker.
        w.open(plugin, name, bitRate, [&w, failure, done = std::move(done)](qint32 s) {
            *failure = w.openFailure();
            done(s);
        });
    });
    // On failure the report and the ErrorEvent's message are the same openFailure text.
    m_openReport = status_ == CanStatus::Success
                       ? QStringLiteral("CAN plugin \"%1\", interface \"%2\" opened").arg(plugin, name)
                       : *failure;
    lock.unlock();  // the event's handler may call in again
    if (status_ != CanStatus::Success) emit ErrorEvent(deviceNo, status_, *failure);
}

qint32 CANInterface::sdoCheck(quint8 node, qint32 index, bool noBlock, bool block) const {
    // For example, index 0x10000 or noBlock and block both set fail here before any worker call.
    if (node > CanOpen::MaxNodeId || index < 0 || index > 0xFFFF || (noBlock && block)) return CanStatus::ParameterError;
    return CanStatus::Success;
}

void CANInterface::sdoUpload(quint8 node, qint32 index, quint8 subIndex, QByteArray& data, qint32& length,
                             bool noBlock, bool block, qint32& status_) {
    QMutexLocker lock(&m_callMutex);
    // Cleared first, so every early return leaves data empty and length 0.
    data.clear();
    length = 0;
    // Cleared so that after a refused argument transferFault() reports none.
    m_transferFault.clear();
    status_ = sdoCheck(node, index, noBlock, block);
    if (status_ != CanStatus::Success) return;
    auto received = std::make_shared<QByteArray>();
    const auto kind = block ? SdoTransfer::Kind::BlockUpload : SdoTransfer::Kind::Upload;
    status_ = awaitCall(m_worker, m_transferFault, [=](CanWorker& w, CanWorker::Done done) {
        w.transfer(node, kind, static_cast<quint16>(index), subIndex, {}, [received, done](qint32 s, const QByteArray& d) {
            *received = d;
            done(s);
        });
    });
    // On a failed transfer data stays empty, whatever bytes the worker delivered.
    if (status_ != CanStatus::Success) return;
    data = *received;
    length = static_cast<qint32>(data.size());
}

void CANInterface::sdoDownload(quint8 node, qint32 index, quint8 subIndex, const QByteArray& data, bool noBlock,
                               bool block, qint32& status_) {
    QMutexLocker lock(&m_callMutex);
    m_transferFault.clear();
    status_ = sdoCheck(node, index, noBlock, block);
    if (status_ != CanStatus::Success) return;
    const auto kind = block ? SdoTransfer::Kind::BlockDownload : SdoTransfer::Kind::Download;
    status_ = awaitCall(m_worker, m_transferFault, [=](CanWorker& w, CanWorker::Done done) {
        w.transfer(node, kind, static_cast<quint16>(index), subIndex, data, [done](qint32 s, const QByteArray&) { done(s); });
    });
}

QString CANInterface::transferFault() const {
    // The mutex makes this wait for a running transfer and then return that call's cause.
    QMutexLocker lock(&m_callMutex);
    return m_transferFault;
}

void CANInterface::readMessage(qint32& cobId, qint32& dlc, QByteArray& data, qint32& queued, qint32& status_) {
    CanMessage m;
    int remaining = 0;
    // Takes m_queue directly, without m_callMutex, so reading frames does not wait for a running
    // transfer.
    const auto taken = m_queue->take(m, remaining);
    cobId = static_cast<qint32>(m.cobId);
    data = m.data;
    dlc = static_cast<qint32>(m.data.size());
    queued = remaining;
    // Message gives Success, Empty gives QueueEmpty, and any other outcome QueueOverrun.
    status_ = taken == ReceiveQueue::Take::Message ? CanStatus::Success
              : taken == ReceiveQueue::Take::Empty ? CanStatus::QueueEmpty
                                                   : CanStatus::QueueOverrun;
}

void CANInterface::sendMessage(qint32 cobId, const QByteArray& data, qint32& status_) {
    // Checked before the lock: a COB-ID outside 0 to CanOpen::MaxId or more than 8 bytes fails at
    // once and leaves m_transferFault as it was.
    if (cobId < 0 || cobId > qint32(CanOpen::MaxId) || data.size() > 8) {
        status_ = CanStatus::ParameterError;
        return;
    }
    QMutexLocker lock(&m_callMutex);
    // Through awaitCall, so the cause of a refused frame lands in m_transferFault, as an SDO
    // failure's does.
    status_ = awaitCall(m_worker, m_transferFault, [cobId, data](CanWorker& w, CanWorker::Done done) {
        w.sendFrame(static_cast<quint32>(cobId), data, std::move(done));
    });
}

void CANInterface::sendHeartBeat(quint8 node, quint8 state, qint32& status_) {
    if (node > CanOpen::MaxNodeId) {
        status_ = CanStatus::ParameterError;
        return;
    }
    // For example, node 5 sends its state byte on COB-ID 0x705.
    sendMessage(qint32(CanOpen::heartbeatId(node)), QByteArray(1, static_cast<char>(state)), status_);
}

void CANInterface::startRemoteNode(quint8 node, qint32& status_) {
    if (node > CanOpen::MaxNodeId) {
        status_ = CanStatus::ParameterError;
        return;
    }
    // Byte 0 is the command and byte 1 the target node.
    QByteArray nmt(2, '\0');
    nmt[0] = static_cast<char>(CanOpen::NmtStartRemoteNode);
    nmt[1] = static_cast<char>(node);
    sendMessage(qint32(CanOpen::NmtId), nmt, status_);
}

void CANInterface::startCan(qint32& status_) {
    QMutexLocker lock(&m_callMutex);
    status_ = runOnWorker(m_worker, [](CanWorker& w) { return w.start(); });
}

void CANInterface::stopCan(qint32& status_) {
    QMutexLocker lock(&m_callMutex);
    status_ = runOnWorker(m_worker, [](CanWorker& w) {
        w.close();
        return CanStatus::Success;
    });
}

void CANInterface::setMasterOption1(qint32 value, qint32& status_) { m_options[0] = value; status_ = CanStatus::Success; }
void CANInterface::setMasterOption2(qint32 value, qint32& status_) { m_options[1] = value; status_ = CanStatus::Success; }
void CANInterface::setMasterOption3(qint32 value, qint32& status_) { m_options[2] = value; status_ = CanStatus::Success; }

void CANInterface::getBoardInfo(qint32& hardwareVersion, qint32& firmwareVersion, qint32& apiVersion,
                                qint32& boardSegment, qint32& interrupt, QString& hardwareName,
                                QString& serialNumber, qint32& status_) {
    QMutexLocker lock(&m_callMutex);
    QString serial;
    // serial is captured by reference, which holds because runOnWorker returns only after the
    // lambda has run.
    status_ = runOnWorker(m_worker, [&serial](CanWorker& w) {
        if (!w.isOpen()) return CanStatus::InterfaceError;
        serial = w.serialNumber();
        return CanStatus::Success;
    });
    if (status_ != CanStatus::Success) return;
    // hardwareName joins plugin and interface with a space, for example "socketcan can0".
    const auto& device = m_devices.value(m_deviceNo);
    hardwareVersion = 0x0100;
    // Major in the high byte: Qt 6.5 gives 0x0605.
    firmwareVersion = QT_VERSION_MAJOR << 8 | QT_VERSION_MINOR;
    apiVersion = 0x0200;
    boardSegment = 0;
    interrupt = 0;
    hardwareName = device.first + QLatin1Char(' ') + device.second;
    serialNumber = serial;
}

void CANInterface::setSdoTimeout(qint32 ms, qint32& status_) {
    // Zero or a negative value is refused before any worker call, and the earlier time-out stays.
    if (ms <= 0) {
        status_ = CanStatus::ParameterError;
        return;
    }
    QMutexLocker lock(&m_callMutex);
    status_ = runOnWorker(m_worker, [ms](CanWorker& w) {
        w.setSdoTimeout(ms);
        return CanStatus::Success;
    });
}

// Succeeds for any node without touching the bus.
void CANInterface::releaseNode(quint8 node, qint32& status_) { status_ = CanStatus::Success; }

QCanBusDevice* CanDeviceFactory::createDevice(const QString& plugin, const QString& interfaceName, QString* error) {
    return QCanBus::instance()->createDevice(plugin, interfaceName, error);
}

// --- version class -----------------------------------------------------------------

CANInterfaceVersion::CANInterfaceVersion() {
    // Asks the installed component, so one without a version class makes construction throw
    // RuntimeError 429.
    if (!canComponentLink::get().hasVersionClass())
        throw RuntimeError(429, QStringLiteral("Can't create the CAN interface's version object"));
}

// Reads the installed component on each call.
double CANInterfaceVersion::version() const { return canComponentLink::get().version(); }
