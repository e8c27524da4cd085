/*
 * Opens a converter of its own on the test's bus, reads object 0x1008 sub 0 from each module's
 * node in turn, and returns the indices of the modules whose read succeeded.
 */
#include "busprobe.h"

#include "sitefixture.h"

#include "caninterface/caninterface.h"
#include "caninterface/canstatus.h"
#include "lib/personality_boot.h"

namespace e2e {

QList<int> modulesAnswering(sim::Profile profile, int modules, bool inBootloader) {
    CANInterface probe;
    probe.setDevice(0, QStringLiteral("virtualcan"), busUrl());
    qint32 status = 0;
    probe.initBoard(0, 0, 125, 0, status);
    // A board that fails to start reports no module as answering.
    if (status != CanStatus::Success) return {};
    probe.startCan(status);
    QList<int> answering;
    for (int m = 0; m < modules; ++m) {
        QByteArray data;
        qint32 length = 0;
        // The node id is the chosen program's base plus the module index.
        const quint8 base = inBootloader ? sim::bootloaderBase(profile, m) : sim::applicationBase(profile, m);
        probe.sdoUpload(quint8(base + m), 0x1008, 0, data, length, true, false, status);
        if (status == CanStatus::Success) answering << m;
    }
    probe.stopCan(status);
    return answering;
}

}  // namespace e2e
