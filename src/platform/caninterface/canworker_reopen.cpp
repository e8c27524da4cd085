// The CAN layer's side of a converter that drops out and comes back (a cable pulled and
// pushed back, an interface down for longer than a frame's time-out): the loss is told
// once, the running transfer fails, and while the bus is started the same converter is
// opened again about once a second until that succeeds. It is back once a frame has left
// on it or come in: an interface that is down opens as well.
#include "caninterface/canstatus.h"
#include "caninterface/canworker.h"

void CanWorker::keepForReopen(const QString& plugin, const QString& interfaceName, int bitRate) {
    m_reopenPlugin = plugin;
    m_reopenInterface = interfaceName;
    m_reopenBitRate = bitRate;
}

void CanWorker::connectionLost(const QString& message, const QString& cause) {
    const bool first = !m_awaitingBack;
    if (first) m_lossCause = cause;
    m_lost = true;
    m_awaitingBack = true;
    if (first) report(CanStatus::HardwareError, message);
    if (m_transfer) giveUpTransfer(CanStatus::HardwareError);
    m_tx.giveUp();
    if (m_started && !m_reopenTimer.isActive()) m_reopenTimer.start(ReopenEveryMs);
}

QString CanWorker::lossCause(TransmitQueue::Refusal cause, const QString& text) {
    return cause == TransmitQueue::Refusal::Down ? text : QStringLiteral("converter unplugged (%1)").arg(text);
}

void CanWorker::converterLost(TransmitQueue::Refusal cause, const QString& text) {
    if (m_lost || !m_device) return;
    m_fault = lossCause(cause, text);
    connectionLost(QStringLiteral("lost the connection to %1: %2").arg(m_description, m_fault), m_fault);
}

// Qt's virtual bus hosts the bus itself when no host is on its port, so a success here says
// nothing of the modules behind the converter: the commands still wait for them.
void CanWorker::reopen() {
    if (!m_lost || !m_started) return;
    // The loss was told once; a try that fails again is no news.
    m_reopening = true;
    open(m_reopenPlugin, m_reopenInterface, m_reopenBitRate, [this](qint32 status) {
        // The open began with a close; the bus ran before its loss and runs on.
        m_started = true;
        if (status == CanStatus::Success) return m_reopenTimer.stop();
        m_lost = true;
        m_reopenTimer.start(ReopenEveryMs);
    });
}

void CanWorker::onTraffic() {
    // A converter off the bus is back with its restart, not with a frame it drops.
    if (m_awaitingBack && !m_lost && !m_busOff) onReconnected();
}

void CanWorker::onReconnected() {
    m_reopenTimer.stop();
    m_lost = false;
    m_awaitingBack = false;
    const QString message = QStringLiteral("connection to %1 is back").arg(m_description);
    qCInfo(lcCan).noquote() << "CAN:" << message;
    emit reconnected(message);
}
