#pragma once
// The program's CANopen master: the one holder of the CAN interface component. Every other
// part reaches the buses through its public operations: bus set-up on a board, release,
// NMT start, SDO read and write with the choice of block transfer, node search, the raw
// symbol, service-bit and user-level messages, and the version readers. Its received-
// message drain feeds heartbeat supervision, the auto-download state and the main
// window's setters. Its test view "CANopen Test" (can/canopentestview.h) is a client of it.
//
// One object for the whole run (instance()); it is loaded on the first bus set-up that
// finds CAN available, on showing the test view, or on the first release. A load creates
// the component and starts the 200 ms heartbeat-control tick and the 500 ms PC heartbeat;
// an unload (the exit procedure's) releases the master and stops both.
#include "can/canmaster.h"
#include "can/canmessageform.h"
#include "can/moduleprotocol.h"
#include "can/modautodownload.h"
#include "can/modconnectionstatus.h"
#include "can/modheartbeatcontrol.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class CANInterface;
class KTimer;

class frmCANopen : public QObject, public CanMaster {
    Q_OBJECT
public:
    static frmCANopen& instance();
    ~frmCANopen() override;

    // ---- Flags (see CanMaster) ----
    bool g_noCAN() const override { return m_noCAN; }
    void workWithoutBus() override { m_noCAN = true; }
    // A test puts the master back on its bus.
    void set_g_noCAN(bool on) { m_noCAN = on; }
    bool g_blockTransferEnable() const { return m_blockTransferEnable; }
    void set_g_blockTransferEnable(bool on) override { m_blockTransferEnable = on; }
    bool g_bootupReceived() const override { return m_bootupReceived; }
    // A test starts from a program that has heard no module yet.
    void forgetBootup() { m_bootupReceived = false; }

    // The component; exists while the master is loaded.
    std::unique_ptr<CANInterface> m_CANInterface;

    // ---- Bus set-up, release, network management ----
    // Sets up the bus named busName_ ("M..." is the M-Bus) on device deviceNo_; 255 takes
    // the device from the configuration, with one retry on the next number. dllVersion_
    // receives the component's version.
    bool g_initialise(const CanMessageForm& messageForm_, double& dllVersion_, const QString& busName_, bool darvo_,
                      quint8 deviceNo_) override;
    void g_releaseCanOpen(bool onlyHW_) override;
    // NMT start; node 0 starts all nodes.
    bool g_setOperational(quint8 node_, CanFailure failure_ = CanFailure::box) override;

    // ---- SDO ----
    SdoResult g_readSDO(quint8 node_, qint32 index_, quint8 subIndex_, QByteArray& rxData_,
                        CanFailure failure_ = CanFailure::box, SdoRead read_ = SdoRead::mayUseBlock) override;
    // A write of 256 bytes or more may use block transfer. timeout_ > 0 is the SDO time-out
    // for this write only (200 ms afterwards).
    SdoResult g_writeSDO(quint8 node_, qint32 index_, quint8 subIndex_, const QByteArray& txData_,
                         CanFailure failure_ = CanFailure::box, qint32 timeout_ = 0) override;
    bool g_searchNode(qint16 moduleID_, quint8 cobIDoffset_) override;
    // The bootloader version from 0x100A ("3.10" gives 3.1); 0 when unreadable.
    double g_getBootLoaderVersion(quint8 node_) override;
    // The hardware version number from 0x1009 as decimal text; "X" for an empty text, "?"
    // when unreadable.
    QString g_getHardwareVersion(qint16 cylNo_, bool isInBootloader_) override;
    // The next transfer asks the module's bootloader version again.
    void g_resetSDOTransferMode(qint16 module) override;

    // ---- Received messages and raw symbol messages ----
    // Drains the received messages now.
    void g_forceHeartBeatCheck() override;
    // Switches the publication of a symbol on (1) or off (0); only while initialised.
    bool g_setServiceBit(qint32 idAndCyl_, quint8 state_) override;
    bool g_setUserLevel(quint8 level_) override;
    // Writes a symbol value (four bytes) to cylinder cylNo_.
    bool g_writeSymbol(qint32 idAndCyl_, qint16 cylNo_, const QByteArray& value_) override;

    // ---- What the CAN part knows of the modules (see CanMaster) ----
    moduleProtocol::ModuleStates heartBeatStates() override;
    moduleProtocol::ModuleStates connectionStates() override;
    moduleProtocol::ModuleState moduleState(int module) override;
    int bootUps(int module) override;
    moduleProtocol::ModuleStates shownStates() override;
    bool oldBootloaderDetectedOnMBus() override;
    void checkMBusModuleID(bool inBootloader) override;
    qint32 engineStandStillStatus() override;
    bool enoughCylindersToRunEngine() override;

    // What the heartbeat supervision, the module-state query and the auto-download state
    // keep of the modules: the master's for the whole run.
    struct ModuleRecords {
        modHeartBeatControl::State heartBeats;
        modConnectionStatus::State connection;
        modAutoDownload::State autoDownload;
    };
    static ModuleRecords& moduleRecords() { return instance().m_records; }

    // ---- Load and unload ----
    bool isLoaded() const { return m_loaded; }
    // Makes the component and starts the ticks, when not loaded.
    void load();
    // Releases the master, lets the component go and stops the ticks.
    void unload();

    // ---- The master's own helpers, open to diagnostics ----
    static qint32 getBoardType(const QString& name);
    static QString getErrorText(qint32 status);
    // Builds the short text operation + ": " + status text (the result) and, unless
    // noMessage, shows it with node, index and sub-index in the "CANopen ERROR" box. An
    // absent node, index or sub-index is 255, -1 and 255.
    QString canOpenError(qint32 status, const QString& operation, qint32 node = 255, qint32 index = -1,
                         qint32 subIndex = 255, bool noMessage = false, const QString& cause = QString());
    // What an SDO abort code says (empty for a status that is no abort code).
    static QString sdoAbortText(qint32 status);
    // The line a failed transfer's box adds: the abort code's text or the converter's cause.
    static QString failureCause(const SdoResult& result);
    // Whether a transfer with the node may use block transfer.
    bool getSDOBlockTransferMode(quint8 node);
    bool isInitialised() const { return m_initialised; }
    // A bus is set up and its adapter has not lost it since.
    bool busUp() const override { return !m_noCAN && m_initialised && !m_busLost; }
    // The adapter reported the bus of the running set-up lost.
    bool busLost() const override { return m_initialised && m_busLost; }
    // How often the adapter lost its bus since the program started; a command compares.
    int busLosses() const override { return m_busLosses; }
    QString lossCause() const override { return busLost() ? m_lossLine : QString(); }
    qint32 lastStatus() const { return m_lastStatus; }

    // ---- What the test view asks of the master ----
    struct BoardInfo {
        qint32 hardware = 0, firmware = 0, api = 0, segment = 0, interrupt = 0;
        QString name, serial;
    };
    // The converter's board information; none when the component cannot give it.
    std::optional<BoardInfo> boardInfo();
    // The network events since the load or the last release, a line each.
    QString networkEvents() const { return m_networkEvents; }
    // A line in the log of the bus set-up's message form.
    void logSetUp(const QString& line) {
        if (m_messageForm.addMessage) m_messageForm.addMessage(line);
    }
    // The node a full release stops first: the test view's target. Without one none is.
    void setTestNode(std::function<quint8()> node) { m_testNode = std::move(node); }

    KTimer* timHeartBeatControl;
    KTimer* timPolyDeskHeartBeat;

signals:
    void loaded();
    void unloaded();
    // The bus set-up started the board.
    void initialised();
    // A release ran (the board stopped, whether or not it ran).
    void released();
    // A line of networkEvents() was added.
    void networkEvent(const QString& line);

public slots:
    void timHeartBeatControl_Timer();
    void timPolyDeskHeartBeat_Timer();

private slots:
    void m_CANInterface_SignalEvent();
    void m_CANInterface_ErrorEvent(qint32 id_, qint32 errorCode_, const QString& errorMessage_);
    void m_CANInterface_ReconnectEvent(qint32 id_, const QString& message_);

private:
    frmCANopen();
    void Form_Load();
    void Form_Unload();

    bool setSdoTimeout(qint32 ms);
    // The status of a transfer that ended, kept as the last one, with the converter's cause.
    SdoResult transferEnded(qint32 status);
    void initSDOTransferMode();
    void configureDevice(quint8 deviceNo);

    void pdoCallback();
    bool readOneMessage();
    void dispatchSymbol(const QByteArray& data);
    void statusCallback(quint8 state, quint8 node);
    void reportDrainFailure(qint32 status, qint32 cobId);
    bool sendRaw(qint32 cobId, const QByteArray& data);

    static constexpr qint32 kDefaultSdoTimeout = 200;
    // Per-module SDO transfer mode.
    static constexpr qint32 kModeBlock = 0, kModeNoBlock = 1, kModeUnknown = 2;

    ModuleRecords m_records;
    bool m_blockTransferEnable = false;
    bool m_noCAN = false;
    bool m_bootupReceived = false;
    bool m_loaded = false;
    bool m_initialised = false;
    bool m_busLost = false;  // the adapter reported its bus lost after the set-up
    int m_busLosses = 0;
    QString m_lossLine;  // the last loss as the engineer was told it
    // The box of a lost bus was shown: the failures that follow stay quiet until a module
    // answers a transfer again, so a dead bus gives one box, not one per call.
    bool m_lossBoxShown = false;
    qint32 m_lastStatus = 0;
    qint32 m_sdoTimeout = kDefaultSdoTimeout;
    CanMessageForm m_messageForm;
    std::array<qint32, moduleProtocol::moduleCount> m_transferMode = [] {
        std::array<qint32, moduleProtocol::moduleCount> a;
        a.fill(kModeUnknown);
        return a;
    }();
    // Set by nothing: the component's error events are kept quiet.
    bool m_showErrorEvents = false;
    QString m_networkEvents;
    std::function<quint8()> m_testNode;
    // A drain's failure box is open: drains that run meanwhile show none of their own.
    bool m_drainBoxOpen = false;
    // The failure last shown by the drain; the same failure is not shown again until the
    // queue is found empty, so a persistent bus fault gives one box, not one per tick.
    qint32 m_drainFailureShown = 0;
};
