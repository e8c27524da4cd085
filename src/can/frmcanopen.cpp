// The CAN master: load and unload, bus set-up and release, and the NMT start.
#include "can/frmcanopen.h"

#include "can/moduleprotocol.h"

#include "caninterface/caninterface.h"
#include "desktop/runtimeerror.h"
#include "desktop/timeservice.h"
#include "services/errtrap.h"
#include "services/modglobal.h"

namespace {
// The object name that trap() reports with each error caught in this file.
constexpr const char* kObject = "frmCANopen";

QString item(const char* name, const QVariant& defaultValue) {
    return modGlobal::g_getMiscItem(QString::fromLatin1(name), defaultValue);
}
// A node-id base item, its default given in the hexadecimal digits the item holds.
qint16 hexItem(const char* name, qint16 defaultValue) {
    // The default is passed as upper-case hex text and parsed back. For example, a default of 112
    // becomes "70", which hexValue turns back into 112 when the configuration gives the default
    // back.
    return static_cast<qint16>(modGlobal::hexValue(item(name, QString::number(defaultValue, 16).toUpper())));
}
}  // namespace

frmCANopen& frmCANopen::instance() {
    // Created on the first call and never deleted, so the timers parented to it run until the
    // process ends.
    static frmCANopen* form = new frmCANopen;  // lives for the whole run
    return *form;
}

frmCANopen::frmCANopen() {
    setObjectName(QStringLiteral("frmCANopen"));
    timHeartBeatControl = new KTimer(this);
    timHeartBeatControl->setInterval(modHeartBeatControl::tickMs);
    timPolyDeskHeartBeat = new KTimer(this);
    timPolyDeskHeartBeat->setInterval(500);
    connect(timHeartBeatControl, &KTimer::timeout, this, &frmCANopen::timHeartBeatControl_Timer);
    connect(timPolyDeskHeartBeat, &KTimer::timeout, this, &frmCANopen::timPolyDeskHeartBeat_Timer);
}

frmCANopen::~frmCANopen() = default;

// ---- Load and unload ----

void frmCANopen::load() {
    // m_loaded is set before Form_Load runs, so a load() reached again from inside it, or after a
    // failing Form_Load, does nothing.
    if (m_loaded) return;
    m_loaded = true;
    trap(kObject, "Form_Load", [this] { Form_Load(); });
}

void frmCANopen::Form_Load() {
    m_sdoTimeout = kDefaultSdoTimeout;
    m_initialised = false;
    m_drainBoxOpen = false;
    m_drainFailureShown = 0;
    // Replacing the component drops any earlier one; the three event connections below are made to
    // the new one.
    m_CANInterface = std::make_unique<CANInterface>();
    connect(m_CANInterface.get(), &CANInterface::SignalEvent, this, &frmCANopen::m_CANInterface_SignalEvent);
    connect(m_CANInterface.get(), &CANInterface::ErrorEvent, this, &frmCANopen::m_CANInterface_ErrorEvent);
    connect(m_CANInterface.get(), &CANInterface::ReconnectEvent, this, &frmCANopen::m_CANInterface_ReconnectEvent);
    m_networkEvents.clear();
    timHeartBeatControl->start();
    timPolyDeskHeartBeat->start();
    emit loaded();
}

void frmCANopen::unload() {
    if (!m_loaded) return;
    // m_loaded is still true here, so the load() at the start of g_releaseCanOpen does nothing.
    // The component is reset only after the release, because the release uses it to stop the node
    // and the board.
    trap(kObject, "Form_Unload", [this] { Form_Unload(); });
    timHeartBeatControl->stop();
    timPolyDeskHeartBeat->stop();
    m_CANInterface.reset();
    m_initialised = false;
    m_loaded = false;
    emit unloaded();
}

void frmCANopen::Form_Unload() { g_releaseCanOpen(false); }

std::optional<frmCANopen::BoardInfo> frmCANopen::boardInfo() {
    BoardInfo info;
    // Starts as an error, so a master without a component gives no board information and records a
    // failed status.
    qint32 status = CanStatus::InterfaceError;
    if (m_CANInterface)
        m_CANInterface->getBoardInfo(info.hardware, info.firmware, info.api, info.segment, info.interrupt, info.name,
                                     info.serial, status);
    m_lastStatus = status;
    if (status != CanStatus::Success) return std::nullopt;
    return info;
}

// ---- Bus set-up ----

void frmCANopen::initSDOTransferMode() { m_transferMode.fill(kModeUnknown); }

void frmCANopen::g_resetSDOTransferMode(qint16 module) {
    // A module number outside 0 to moduleCount-1 is ignored.
    if (module >= 0 && module < moduleProtocol::moduleCount) m_transferMode[module] = kModeUnknown;
}

// The plugin and interface of a device number: canInterface_0 and _1 name the two
// converters (any further number follows the same pattern).
void frmCANopen::configureDevice(quint8 deviceNo) {
    const QString plugin = item("canPlugin", QStringLiteral("virtualcan"));
    // The interface defaults to "can" followed by the device number. For example, device 1 uses
    // "can1" unless canInterface_1 is configured.
    const QString name = modGlobal::g_getMiscItem(QStringLiteral("canInterface_%1").arg(deviceNo),
                                                  QStringLiteral("can%1").arg(deviceNo));
    m_CANInterface->setDevice(deviceNo, plugin, name);
}

bool frmCANopen::g_initialise(const CanMessageForm& messageForm_, double& dllVersion_, const QString& busName_,
                              bool darvo_, quint8 deviceNo_) {
    // Transfer modes are reset before the early return, so each module's bootloader version is
    // asked again even when there is no bus.
    initSDOTransferMode();
    if (m_noCAN) return true;

    load();
    m_messageForm = messageForm_;
    const qint32 boardType = getBoardType(item("canDevice", QStringLiteral("USBCompact")));

    using namespace modGlobal;
    using namespace moduleProtocol;
    // Only the first letter counts, in any case: "mbus" and "M-Bus" both select the M-Bus. QTM and
    // BZM modes never do.
    g_isMBusConnection = !(g_qtmMode || g_bzmMode) && busName_.left(1).toUpper() == QLatin1String("M");
    // Only the M-Bus branch below sets the S-Bus bootloader base; every other set-up leaves it 0.
    g_cobIdBootloaderSBus = 0;
    qint32 baudRate = 0;
    // The first matching mode wins: QTM, then BZM, then DARVO, then S-Bus, and the M-Bus last.
    if (g_qtmMode) {
        baudRate = decimalValue(item("baudrateMBus", 125));
        g_cobIdBootloader = hexItem("cobIdBootlQTM", qtmNodes.bootloader);
        g_cobIdApplication = hexItem("cobIdApplQTM", qtmNodes.application);
    } else if (g_bzmMode) {
        baudRate = decimalValue(item("baudrateMBus", 125));
        g_cobIdBootloader = hexItem("cobIdBootlBZM", bzmNodes.bootloader);
        g_cobIdApplication = hexItem("cobIdApplBZM", bzmNodes.application);
    } else if (darvo_) {
        baudRate = decimalValue(item("baudrateSBus", 500));
        g_cobIdBootloader = hexItem("cobIdBootloader_Sbus_DARVO", sBusDarvoNodes.bootloader);
        g_cobIdApplication = hexItem("cobIdApplication_Sbus_DARVO", sBusDarvoNodes.application);
    } else if (!g_isMBusConnection) {
        baudRate = decimalValue(item("baudrateSBus", 500));
        g_cobIdBootloader = hexItem("cobIdBootloader_Sbus", sBusNodes.bootloader);
        g_cobIdApplication = hexItem("cobIdApplication_Sbus", sBusNodes.application);
    } else {
        baudRate = decimalValue(item("baudrateMBus", 125));
        g_cobIdBootloaderSBus = hexItem("cobIdBootloader_Sbus", sBusNodes.bootloader);
        g_cobIdBootloader = hexItem("cobIdBootloader_Mbus", mBusNodes.bootloader);
        g_cobIdApplication = hexItem("cobIdApplication_Mbus", mBusNodes.application);
    }

    const bool deviceGiven = deviceNo_ != 255;
    quint8 deviceNo = deviceNo_;
    if (!deviceGiven) {
        const qint32 configured = decimalValue(item("deviceNo", 0));
        // A configured device outside 0 to 255 cannot fit the byte the component takes, so the
        // set-up ends with run-time error 6.
        if (configured < 0 || configured > 255) throw RuntimeError(6, QStringLiteral("Overflow"));
        deviceNo = static_cast<quint8>(configured);
    }

    if (m_messageForm.addMessage)
        m_messageForm.addMessage(deviceGiven ? QStringLiteral("   Initialising USB-to-CAN %1").arg(deviceNo_)
                                             : QStringLiteral("   Initialising CAN-Interface"));

    qint32 status = 0;
    // Opening a board closes the one open before: from here the master runs only if this
    // set-up succeeds.
    m_initialised = false;
    m_busLost = false;
    m_lossBoxShown = false;
    configureDevice(deviceNo);
    m_CANInterface->initBoard(boardType, deviceNo, baudRate, 48891, status);
    m_lastStatus = status;
    bool ok = status == CanStatus::Success;
    // Which plugin and interface, or why not: what the engineer checks first at a real converter.
    const auto logOpening = [this] {
        if (m_messageForm.addMessage) m_messageForm.addMessage(QStringLiteral("   ") + m_CANInterface->openReport());
    };
    logOpening();

    // From here on a run-time error is ignored: the set-up goes on with its next step.
    auto ignoring = [](auto&& step) {
        try {
            step();
        } catch (...) {
        }
    };
    // Stays 1.0 when the version query throws.
    dllVersion_ = 1.0;
    ignoring([&] { dllVersion_ = CANInterfaceVersion().version(); });

    // A configured 255 has no next number.
    if (!deviceGiven && !ok && deviceNo < 255) {
        ignoring([&] {
            ++deviceNo;
            configureDevice(deviceNo);
            m_CANInterface->initBoard(boardType, deviceNo, baudRate, 48891, status);
            m_lastStatus = status;
            ok = status == CanStatus::Success;
            logOpening();
        });
    }
    if (ok) {
        ignoring([&] {
            qint32 ignored = 0;
            // These options are set only on an opened board; a failure here does not stop the
            // start below.
            m_CANInterface->setMasterOption3(800, ignored);
            m_CANInterface->setMasterOption1(40, ignored);
            m_CANInterface->setMasterOption2(50, ignored);
        });
    }

    // Only an opened board is started, and the master counts as initialised only once
    // the board runs.
    if (ok) {
        ignoring([&] {
            m_CANInterface->startCan(status);
            m_lastStatus = status;
            ok = status == CanStatus::Success;
        });
        if (ok) {
            m_initialised = true;
            // The view tells that the bus works; "not initialized" stays for a master without one.
            ignoring([&] { emit initialised(); });
        } else {
            // A caller that named the device gets no box or error signal on a start failure, only
            // false.
            if (!deviceGiven) {
                ignoring([&] { canOpenError(status, QStringLiteral("Start CAN")); });
                ignoring([&] { if (m_messageForm.errorSignal) m_messageForm.errorSignal(true); });
            }
            // onlyHW is true so the test view's node is not stopped. The board opened above is
            // closed, and m_initialised stays false.
            ignoring([&] { g_releaseCanOpen(true); });
        }
    } else if (deviceGiven) {
        // The caller tries converter after converter: it sees False and goes on.
    } else {
        ignoring([&] {
            // The text is built without a box (noMessage is true) and goes to the set-up log
            // instead.
            const QString text = canOpenError(status, QStringLiteral("Init board"), 255, -1, 255, true);
            if (m_messageForm.addMessage) m_messageForm.addMessage(text);
        });
        ignoring([&] { if (m_messageForm.errorSignal) m_messageForm.errorSignal(true); });
        // From here the master answers every bus operation as if it succeeded, yet this call still
        // returns false.
        workWithoutBus();
    }
    return ok;
}

void frmCANopen::g_releaseCanOpen(bool onlyHW_) {
    // A release before any set-up loads the master, creating the component and starting both
    // timers.
    load();
    // Each step on its own: a target field that cannot be read must not keep the board running.
    trap(kObject, "g_releaseCanOpen", [&] {
        qint32 status = 0;
        // The test node is stopped only on a full release of a running master that has a target
        // set.
        if (!onlyHW_ && m_initialised && m_CANInterface && m_testNode) m_CANInterface->releaseNode(m_testNode(), status);
    });
    trap(kObject, "g_releaseCanOpen", [&] {
        qint32 status = 0;
        // Runs even if the node release above threw, so the board always gets its stop request.
        if (m_CANInterface) m_CANInterface->stopCan(status);
        m_lastStatus = status;
    });
    // Cleared whatever the stop returned, so a later operation sees the master as not initialised
    // until the next successful set-up.
    m_initialised = false;
    m_networkEvents.clear();
    trap(kObject, "g_releaseCanOpen", [&] { emit released(); });
}

bool frmCANopen::g_setOperational(quint8 node_, CanFailure failure_) {
    // Under g_noCAN nothing is sent and the start counts as done.
    if (m_noCAN) return true;
    bool ok = false;
    trap(kObject, "g_setOperational", [&] {
        // Without a component the start fails with InterfaceError rather than being skipped
        // silently.
        qint32 status = CanStatus::InterfaceError;
        if (m_CANInterface) m_CANInterface->startRemoteNode(node_, status);
        m_lastStatus = status;
        ok = status == CanStatus::Success;
        // With any failure mode other than box, the caller gets only false: no box and no error
        // signal.
        if (!ok && failure_ == CanFailure::box) {
            canOpenError(status, QStringLiteral("Set operational"), node_, -1, 255, false,
                         m_CANInterface ? m_CANInterface->transferFault() : QString());
            if (m_messageForm.errorSignal) m_messageForm.errorSignal(true);
        }
    });
    return ok;
}

