/*
 * Works out which application type a module or an S-record file carries, and reads an application
 * file's start address. Names are classified by their leading marker. Images are classified by a
 * marker found at an even offset. g_checkAppConnectionType first asks each module for its
 * application device name, then for its bootloader info block. It stops at the first module that
 * answers, and on the M-Bus it asks only module 0 and then checks that module's id through
 * modAutoDownload. The QTM and BZM mode flags answer every query before any read is made.
 */
#include "can/modapplicationmode.h"

#include "can/canmaster.h"
#include "can/modautodownload.h"
#include "can/modconnectionstatus.h"
#include "can/moduleprotocol.h"
#include "desktop/runtimeerror.h"
#include "services/errtrap.h"
#include "services/modglobal.h"
#include "services/modstringfct.h"
#include "services/srecord.h"

#include <QFile>
#include <QRegularExpression>

namespace modApplicationMode {

namespace {
// Markers in the order they are tried.
struct Marker {
    const char* text;
    qint32 type;
};
constexpr Marker kNameMarkers[] = {{"KELB-3817", appKELB}, {"KELB", appKELB}, {"VEDR", appVEDR}, {"DRVO", appDARVO}};
// There is no bare "KELB" image marker, but an image carrying none of these markers still
// classifies as appKELB through classifyImage's fallback.
constexpr Marker kImageMarkers[] = {{"KELB-3817", appKELB}, {"VEDR", appVEDR}, {"DRVO", appDARVO}};

// Whether the marker stands at an even offset, compared two bytes at a time (the odd last
// byte of a marker is not compared).
bool containsAtEvenOffset(const QByteArray& image, const QByteArray& marker) {
    // An odd-length marker loses its last byte. "KELB-3817" has 9 bytes, so only "KELB-381" is
    // compared; "VEDR" is compared in full.
    const qsizetype compared = marker.size() / 2 * 2;
    if (compared == 0) return false;
    // Only even offsets are tried, and pos + compared <= size keeps every comparison inside the
    // image.
    for (qsizetype pos = 0; pos + compared <= image.size(); pos += 2)
        if (std::equal(marker.begin(), marker.begin() + compared, image.begin() + pos)) return true;
    return false;
}

// The characters of the bytes, zero bytes left out.
QString textOf(const QByteArray& bytes) { return modStringFct::g_byteToStr(int(bytes.size()), 0, bytes); }
}  // namespace

// The match is a case-sensitive prefix: "VEDR 2.1" gives appVEDR, while "vedr" falls to otherwise.
qint32 classifyName(const QString& name, qint32 otherwise) {
    for (const Marker& m : kNameMarkers)
        if (name.startsWith(QLatin1String(m.text), Qt::CaseSensitive)) return m.type;
    return otherwise;
}

QString typeName(qint32 type) {
    switch (type) {
    case appKELB: return QStringLiteral("KELB");
    case appVEDR: return QStringLiteral("VEDR");
    case appDARVO: return QStringLiteral("DRVO");
    case appNone: return QStringLiteral("NONE");
    case appQTM: return QStringLiteral("QTM");
    case appBZM: return QStringLiteral("BZM");
    // An unknown type code yields an empty name.
    default: return QString();
    }
}

qint32 classifyImage(const QByteArray& image) {
    for (const Marker& m : kImageMarkers)
        if (containsAtEvenOffset(image, QByteArray(m.text))) return m.type;
    return appKELB;
}

qint32 g_checkAppConnectionType() {
    // Without CAN no read is attempted at all.
    if (canMasterLink::get().g_noCAN()) return appNotDetermined;
    if (modGlobal::g_qtmMode) return appQTM;
    if (modGlobal::g_bzmMode) return appBZM;
    qint32 result = appNotDetermined;
    trap("modApplicationMode", "g_checkAppConnectionType", [&] {
        auto read = [](int node, qint32 index, quint8 sub, QByteArray& data) {
            return canMasterLink::get().g_readSDO(quint8(node), index, sub, data, CanFailure::quiet, SdoRead::plain).ok();
        };
        QString text;
        bool answered = false;
        // Stops at the first module that answers. On the M-Bus the break at the end of the loop
        // body limits the search to module 0.
        for (int module = 0; module < moduleProtocol::moduleCount && !answered; ++module) {
            QByteArray data;
            if (read(module + modGlobal::g_cobIdApplication, moduleProtocol::idxDeviceName, 0, data)) {
                // A device-name answer means the application runs. It counts as KELB unless the
                // name carries another marker.
                result = appKELB;
                text = textOf(data);
                answered = true;
            } else if (read(module + modGlobal::g_cobIdBootloader, moduleProtocol::idxInfoBlock,
                            moduleProtocol::sectionApplication, data)) {
                // The identification of the application's info block.
                result = appNone;
                text = textOf(data.mid(moduleProtocol::ibIdentification, moduleProtocol::ibIdentificationBytes));
                answered = true;
            }
            if (modGlobal::g_isMBusConnection) break;
        }
        // When no module answers, the result stays appNotDetermined.
        if (!answered) return;
        result = classifyName(text, result);
        // The module-id check reads from whichever node base fits module 0's current state.
        if (modGlobal::g_isMBusConnection)
            modAutoDownload::g_checkMBusModuleID(modConnectionStatus::g_getModuleStatus(0) ==
                                                 moduleProtocol::ModuleState::bootloader);
    });
    return result;
}

qint32 g_checkAppFileType(const QString& fileName) {
    if (modGlobal::g_qtmMode) return appQTM;
    if (modGlobal::g_bzmMode) return appBZM;
    // If the trap catches an error before classification, the result stays appKELB.
    qint32 result = appKELB;
    trap("modApplicationMode", "g_checkAppFileType", [&] {
        QByteArray image;
        qint32 start = 0;
        // A file that reads only in part is still searched as far as it was read.
        modDownload::g_sRecToBin(fileName, image, start);
        result = classifyImage(image);
    });
    return result;
}

qint32 g_getApplStartAddr(const QString& fileName) {
    qint32 address = 0;
    if (fileName.isEmpty()) return 0;  // no Application file in this run
    QFile file(fileName);
    // A file that cannot be opened gives 0, like a missing name.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    trap("modApplicationMode", "g_getApplStartAddr", [&] {
        // The first line is skipped; the address comes from characters 4 to 9 of the second line.
        // For "S21400A000…" that is "00A000", which gives 0xA000 = 40960.
        file.readLine();
        // A one-line file is run-time error 62, and the address stays 0.
        if (file.atEnd()) throw RuntimeError(62, QStringLiteral("Input past end of file"));
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
        const QString digits = line.mid(4, 6);
        // Six hex digits are required; anything else is run-time error 13, and the address stays
        // 0.
        if (!hex.match(digits).hasMatch()) throw RuntimeError(13, QStringLiteral("Type mismatch"));
        address = qint32(digits.toUInt(nullptr, 16));
    });
    return address;
}

}  // namespace modApplicationMode
