// The CAN master's SDO transfer with the block decision, the node search, the version
// readers and the status texts.
#include "can/frmcanopen.h"

#include "can/modautodownload.h"
#include "can/modheartbeatcontrol.h"
#include "can/moduleprotocol.h"
#include "caninterface/caninterface.h"
#include "caninterface/sdoprotocol.h"
#include "desktop/runtimeerror.h"
#include "services/errtrap.h"
#include "services/modglobal.h"
#include "services/modmsgbox.h"
#include "services/modstringfct.h"

#include <QRegularExpression>

using modStringFct::sprintf;

namespace {
// The object name that trap is given by every method in this file.
constexpr const char* kObject = "frmCANopen";

// The decimal text of the number at the text's start ("07.1 rev B" gives "7.1"), 0 when
// there is none; whatever follows the number is ignored.
QString leadingNumberText(const QString& text) {
    // Examples: "  +3.50x" captures "+3.50", which becomes "3.5"; ".5" gives "0.5". The 'g' format
    // with 15 digits drops trailing zeros, and text that does not start with a number yields "0".
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+))"));
    const auto m = number.match(text);
    if (!m.hasMatch()) return QStringLiteral("0");
    return QString::number(m.captured(1).toDouble(), 'g', 15);
}
}  // namespace

// ---- SDO ----

bool frmCANopen::setSdoTimeout(qint32 ms) {
    // When the timeout is unchanged, no call reaches the interface and m_lastStatus keeps its
    // value.
    if (ms == m_sdoTimeout) return true;
    // The status starts as InterfaceError, so a missing interface counts as a failure and is
    // reported.
    qint32 status = CanStatus::InterfaceError;
    if (m_CANInterface) m_CANInterface->setSdoTimeout(ms, status);
    m_lastStatus = status;
    if (status == CanStatus::Success) {
        // The timeout is cached only on success, so a failed set is tried again on the next call.
        m_sdoTimeout = ms;
        return true;
    }
    canOpenError(status, QStringLiteral("Set SDO Timeout"));
    return false;
}

bool frmCANopen::getSDOBlockTransferMode(quint8 node) {
    using namespace modGlobal;
    qint32 base = g_cobIdBootloader;
    // On the M-Bus, any node other than the bootloader base itself is counted from the S-Bus
    // bootloader base, when one is configured (1 or more). For example, with a base of 100, node
    // 103 is module 3.
    if (g_isMBusConnection && node != g_cobIdBootloader && g_cobIdBootloaderSBus >= 1) base = g_cobIdBootloaderSBus;
    const qint32 module = qint32(node) - base;
    // A node outside the module range gets no block transfer, and nothing is cached for it.
    if (module < 0 || module >= moduleProtocol::moduleCount) return false;
    // Because this is written as a negation, any interface version that is not above 1.0 gives no
    // block transfer.
    if (!(g_canInterfaceVersion > 1.0)) return false;
    // Each module's mode is settled once. The first query reads the bootloader version through
    // g_readSDO with SdoRead::plain, and that read does not come back into this method.
    if (m_transferMode[module] == kModeUnknown) {
        const double version = g_getBootLoaderVersion(node);
        // A failed version read gives 0.0, which means no block transfer unless it is enabled.
        // That result is cached like any other.
        m_transferMode[module] = (version >= 3.0 || m_blockTransferEnable) ? kModeBlock : kModeNoBlock;
    }
    return m_transferMode[module] == kModeBlock;
}

SdoResult frmCANopen::g_readSDO(quint8 node_, qint32 index_, quint8 subIndex_, QByteArray& rxData_, CanFailure failure_,
                                SdoRead read_) {
    // With no CAN, the read reports success and leaves rxData_ untouched.
    if (m_noCAN) return SdoResult::of(CanStatus::Success);
    SdoResult result;
    trap(kObject, "g_readSDO", [&] {
        // A block upload is used only when the caller allows it and the node's mode is block;
        // otherwise the normal upload flag (!block) is set.
        const bool block = read_ == SdoRead::mayUseBlock && getSDOBlockTransferMode(node_);
        qint32 status = CanStatus::InterfaceError, length = 0;
        if (m_CANInterface) m_CANInterface->sdoUpload(node_, index_, subIndex_, rxData_, length, !block, block, status);
        // transferEnded records the status and the converter's fault text. A box is opened only
        // when the caller asked for one.
        result = transferEnded(status);
        if (!result.ok() && failure_ == CanFailure::box)
            canOpenError(status, QStringLiteral("Read SDO"), node_, index_, subIndex_, false, failureCause(result));
    });
    return result;
}

SdoResult frmCANopen::g_writeSDO(quint8 node_, qint32 index_, quint8 subIndex_, const QByteArray& txData_,
                                 CanFailure failure_, qint32 timeout_) {
    if (m_noCAN) return SdoResult::of(CanStatus::Success);
    SdoResult result;
    trap(kObject, "g_writeSDO", [&] {
        bool block = false, noBlock = false;
        // In QTM or BZM mode, both transfer flags stay false. Otherwise only data of 256 bytes or
        // more goes as a block.
        if (!modGlobal::g_qtmMode && !modGlobal::g_bzmMode) {
            // The mode is settled first, so a short write to a bootloader of unknown mode
            // still reads its version.
            block = getSDOBlockTransferMode(node_) && txData_.size() >= 256;
            noBlock = !block;
        }
        // A per-call timeout is set before the download and afterwards reset to
        // kDefaultSdoTimeout, not to the value that was set before.
        if (timeout_ > 0) setSdoTimeout(timeout_);
        qint32 status = CanStatus::InterfaceError;
        if (m_CANInterface) m_CANInterface->sdoDownload(node_, index_, subIndex_, txData_, noBlock, block, status);
        result = transferEnded(status);
        if (!result.ok() && failure_ == CanFailure::box)
            canOpenError(status, QStringLiteral("Write SDO"), node_, index_, subIndex_, false, failureCause(result));
        if (timeout_ > 0) setSdoTimeout(kDefaultSdoTimeout);
    });
    // A section goes out in many writes without a pass of the event loop between them:
    // what the modules published meanwhile is served now, before the queue can fill. The
    // write's own status stays the last one.
    const qint32 status = m_lastStatus;
    g_forceHeartBeatCheck();
    m_lastStatus = status;
    return result;
}

// What the box adds to the status text, whose word for a lost converter or an abort says
// little: the module's abort code, or the converter's cause.
QString frmCANopen::failureCause(const SdoResult& result) {
    // A status that is an SDO abort code is described by its abort text; any other status falls
    // back to the converter's cause.
    const QString abort = sdoAbortText(result.status);
    return abort.isEmpty() ? result.cause : abort;
}

SdoResult frmCANopen::transferEnded(qint32 status) {
    // A success clears m_lossBoxShown, so the next bus loss may open its box again in
    // canOpenError.
    m_lastStatus = status;
    const SdoResult result = SdoResult::of(status, m_CANInterface ? m_CANInterface->transferFault() : QString());
    if (result.ok()) m_lossBoxShown = false;
    return result;
}

bool frmCANopen::g_searchNode(qint16 moduleID_, quint8 cobIDoffset_) {
    // With no CAN, every node counts as found.
    if (m_noCAN) return true;
    bool found = false;
    trap(kObject, "g_searchNode", [&] {
        // The queue is drained first, so that the heartbeats and published states that just
        // arrived are counted.
        g_forceHeartBeatCheck();
        // On the M-Bus, modules above 0 are judged by the auto download's state; module 0, and
        // every module on other buses, are judged by heartbeat supervision.
        const moduleProtocol::ModuleState state = (moduleID_ > 0 && modGlobal::g_isMBusConnection)
                                                      ? modAutoDownload::g_getModuleStatusADL(moduleID_)
                                                      : modHeartBeatControl::g_getModuleStatusHB(moduleID_);
        // The bootloader offset expects the bootloader state; any other offset expects the
        // application state.
        found = cobIDoffset_ == modGlobal::g_cobIdBootloader ? state == moduleProtocol::ModuleState::bootloader
                                                              : state == moduleProtocol::ModuleState::application;
    });
    return found;
}

double frmCANopen::g_getBootLoaderVersion(quint8 node_) {
    double version = 0;
    trap(kObject, "g_getBootLoaderVersion", [&] {
        QByteArray data;
        // The version text must read digit 1 to 9, then '.', then two more bytes, each taken as a
        // digit (byte value less 48). For example, "3.12" gives 3 + 0.1 + 0.02 = 3.12. A failed
        // read, a short answer or another shape leaves 0.
        if (!g_readSDO(node_, moduleProtocol::idxSoftwareVersion, 0, data, CanFailure::quiet, SdoRead::plain)) return;
        if (data.size() < 4) return;
        const int d1 = quint8(data[0]) - 48;
        if (d1 < 1 || d1 > 9 || data[1] != '.') return;
        version = d1 + (quint8(data[2]) - 48) / 10.0 + (quint8(data[3]) - 48) / 100.0;
    });
    return version;
}

// The result is "?" when the read fails and "X" when the module answers with an empty text;
// otherwise it is the leading number of the text.
QString frmCANopen::g_getHardwareVersion(qint16 cylNo_, bool isInBootloader_) {
    QString result = QStringLiteral("?");
    trap(kObject, "g_getHardwareVersion", [&] {
        using namespace moduleProtocol;
        qint32 node = 0;
        // On the M-Bus the fixed bases, whatever the configuration says.
        if (modGlobal::g_isMBusConnection) {
            // On the M-Bus, cylinder 0 is the M-Bus module itself, and other cylinders are counted
            // from the fixed S-Bus bases.
            if (cylNo_ == 0) node = isInBootloader_ ? mBusNodes.bootloader : mBusNodes.application;
            else node = cylNo_ + (isInBootloader_ ? sBusNodes.bootloader : sBusNodes.application);
        } else {
            node = cylNo_ + (isInBootloader_ ? modGlobal::g_cobIdBootloader : modGlobal::g_cobIdApplication);
        }
        // A node outside one byte raises RuntimeError 6 before any read is made.
        if (node < 0 || node > 255) throw RuntimeError(6, QStringLiteral("Overflow"));
        QByteArray data;
        if (!g_readSDO(static_cast<quint8>(node), idxHardwareVersion, 0, data, CanFailure::quiet, SdoRead::plain)) return;
        // The text ends at the first NUL byte, if the answer has one.
        const int end = data.indexOf('\0');
        const QString text = modStringFct::fromAnsi(end < 0 ? data : data.left(end));
        if (text.isEmpty()) {
            result = QStringLiteral("X");
            return;
        }
        result = leadingNumberText(text);
    });
    return result;
}

// ---- Texts ----

qint32 frmCANopen::getBoardType(const QString& name) {
    // Names are matched case-insensitively against this table. "SELECT" gives -1, and a name that
    // is not in the table gives 0.
    static const struct {
        const char* name;
        qint32 type;
    } types[] = {
        {"SELECT", -1},
        {"IPCI165", 0x01010000},
        {"IPCI320", 0x01010100},
        {"TINCAN", 0x01040300},
        {"IPCI165_PCI", 0x01020600},
        {"IPCI320_PCI", 0x01020700},
        {"USB2CAN", 0x01050A00},
        {"USB2CANII", 0x01051300},
        {"USBCOMPACT", 0x01050F00},
    };
    const QString upper = name.toUpper();
    for (const auto& t : types)
        if (upper == QLatin1String(t.name)) return t.type;
    return 0;
}

QString frmCANopen::getErrorText(qint32 status) {
    // Statuses not listed here, SDO abort codes among them, read "Unknown failure"; failureCause
    // adds the abort text for those.
    switch (status) {
    case CanStatus::Success: return QStringLiteral("Success");
    case CanStatus::GeneralError: return QStringLiteral("VCI General Error");
    case CanStatus::HardwareError: return QStringLiteral("VCI Hardware / Software Error");
    case CanStatus::ParameterError: return QStringLiteral("VCI Parameter Error");
    case CanStatus::ResourceError: return QStringLiteral("VCI Resource Error");
    case CanStatus::QueueOverrun: return QStringLiteral("VCI Que Overrun");
    case CanStatus::TransmissionError: return QStringLiteral("VCI Transmission Error");
    case CanStatus::TransmitQueueFull: return QStringLiteral("transmit queue of the converter full");
    case CanStatus::AlreadyStarted: return QStringLiteral("CAN Interface has already been started");
    case CanStatus::PassiveMode: return QStringLiteral("Device is in passive mode");
    case CanStatus::InterfaceError: return QStringLiteral("CAN-Interface General Error");
    default: return QStringLiteral("Unknown failure");
    }
}

QString frmCANopen::sdoAbortText(qint32 status) {
    if (!isSdoAbortCode(status)) return QString();
    const quint32 code = quint32(status);
    // The code is shown as eight upper-case hex digits padded with zeros, followed by the SdoAbort
    // text when that table knows the code.
    const QString number = QStringLiteral("SDO abort 0x") + QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    const char* text = SdoAbort::text(code);
    return text ? number + QStringLiteral(": ") + QString::fromLatin1(text) : number;
}

QString frmCANopen::canOpenError(qint32 status, const QString& operation, qint32 node, qint32 index, qint32 subIndex,
                                 bool noMessage, const QString& cause) {
    // The short text is always returned, even when no box is shown.
    const QString text = operation + QStringLiteral(": ") + getErrorText(status);
    // Once a loss box has been shown, further failures stay silent until a transfer succeeds in
    // transferEnded.
    if (noMessage || m_lossBoxShown) return text;
    // A hardware error, or any failure while the bus is lost, marks the loss box as shown.
    if (status == CanStatus::HardwareError || m_busLost) m_lossBoxShown = true;
    QString box = text;
    // A node or sub-index of 255 or more, or a negative index, is left out of the box.
    if (node < 255) box += sprintf(QStringLiteral("\\nNode: {*}"), node);
    if (index >= 0) box += sprintf(QStringLiteral(" Index: 0x{*} "), QString::number(index, 16).toUpper());
    if (subIndex < 255) box += sprintf(QStringLiteral(" Sub-Index: 0x{*}"), QString::number(subIndex, 16).toUpper());
    if (!cause.isEmpty()) box += QStringLiteral("\r\n") + cause;
    modMsgBox::g_errorMsgBox(box, QStringLiteral("CANopen ERROR"));
    return text;
}
