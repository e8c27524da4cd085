// The section info block writer, the start-address check and the loading-status read.
#include "can/infoblock.h"

#include "can/canmaster.h"
#include "can/modapplicationmode.h"
#include "bytes/bytes.h"
#include "crclibrary/crclibrary.h"
#include "desktop/runtimeerror.h"
#include "services/errtrap.h"
#include "services/modfilefct.h"
#include "services/modglobal.h"
#include "services/modmsgbox.h"
#include "services/modstringfct.h"

#include <QLocale>

namespace modDownload {

using namespace moduleProtocol;

namespace {
constexpr char kObject[] = "modDownload";
// SDO time-out for info-block writes in QTM or BZM mode; the other modes pass 0 to g_writeSDO.
constexpr qint32 qtmBzmTimeoutMs = 2000;

// Selects both the longer write time-out and sub-index 0 for the loading-status read.
bool qtmOrBzm() { return modGlobal::g_qtmMode || modGlobal::g_bzmMode; }

// A node id or sub-index is a byte.
quint8 asByte(qint32 value) {
    // Refuses rather than wraps: a sum of 260 would otherwise become node 4, so it is run-time
    // error 6 instead.
    if (value < 0 || value > 255) throw RuntimeError(6, QStringLiteral("Overflow"));
    return static_cast<quint8>(value);
}

// QTM mode wins over the section. Only the application section depends on the application type;
// every other section takes characters from the bare file name.
QString identification(qint32 section, const QString& fileName) {
    if (modGlobal::g_qtmMode) return QStringLiteral("QTM20APP");
    if (section == sectionApplication) {
        switch (modGlobal::g_applicationType) {
        case modApplicationMode::appKELB: return QStringLiteral("KELB");
        case modApplicationMode::appVEDR: return QStringLiteral("VEDR");
        case modApplicationMode::appDARVO: return QStringLiteral("DRVO");
        // Any other application type gets an empty identification.
        default: return QString();
        }
    }
    // For the bare name "SEC_BOOTLDR2.S19", mid(4, ibIdentificationBytes) takes the characters
    // from "BOOTLDR2" on; a name of four characters or fewer yields an empty identification.
    return modFileFct::g_fileName(fileName).mid(4, ibIdentificationBytes);
}

// The C locale names the months in English whatever the PC's language.
QString fileDate(const QString& fileName) {
    // The pattern gives a three-letter month, a two-digit day and a four-digit year.
    return QLocale::c().toString(modGlobal::g_getFileDateLastModified(fileName).date(), QStringLiteral("MMM dd yyyy"));
}

// An unsigned 32-bit big-endian field.
void putNumber(qint64 value, int offset, QByteArray& block) {
    // The value is qint64, so a quint32 CRC above 0x7FFFFFFF reaches bytes::put without turning
    // negative.
    bytes::put(block, offset, value, ibNumberBytes, bytes::Order::BigEndian);
}
}  // namespace

// On the M-Bus, modules 1 to moduleCount - 1 use the S-Bus bootloader base; module 0, and every
// module off the M-Bus, use the plain base.
quint8 bootloaderNodeId(qint16 module) {
    using namespace modGlobal;
    if (g_isMBusConnection && module >= 1 && module < moduleProtocol::moduleCount)
        return asByte(module + g_cobIdBootloaderSBus);
    return asByte(module + g_cobIdBootloader);
}

QByteArray buildInfoBlock(qint32 section, const QString& fileName, const QByteArray& image, qint32 startAddress) {
    // Checked before anything is allocated or read from the file.
    if (image.isEmpty()) throw RuntimeError(9, QStringLiteral("Subscript out of range"));
    // The data-length, data-CRC and block-CRC offsets are computed from this size, so every
    // section's block has its own layout.
    const int size = infoBlockSizeOf(section);
    QByteArray block(size, '\0');
    // The data CRC covers the whole image, starting from 0.
    const quint32 dataCrc = CrcCalculation32(image.constData(), static_cast<qint32>(image.size()), 0);
    putNumber(size, ibSize, block);
    modStringFct::g_strToByte(identification(section, fileName), ibIdentificationBytes, ibIdentification, block);
    putNumber(infoBlockVersion, ibVersion, block);
    modStringFct::g_strToByte(fileDate(fileName), ibDateBytes, ibDate, block);
    putNumber(startAddress, ibStartAddress, block);
    putNumber(image.size(), ibDataLength(size), block);
    putNumber(dataCrc, ibDataCrc(size), block);
    // This must be the last write. The CRC covers the first ibBlockCrc(size) bytes, which include
    // every field above and the zero padding, so changing any field after it would leave a stale
    // CRC.
    putNumber(CrcCalculation32(block.constData(), ibBlockCrc(size), 0), ibBlockCrc(size), block);
    return block;
}

SdoResult writeInfoBlock(qint16 module, qint32 section, const QString& fileName, const QByteArray& image,
                         qint32 startAddress) {
    SdoResult result;
    // If a run-time error is thrown inside the trap, result keeps its default-constructed value.
    trap(kObject, "writeInfoBlock", [&] {
        const quint8 node = asByte(module + modGlobal::g_cobIdBootloader);
        // The section number doubles as the SDO sub-index, so it must fit a byte.
        const quint8 subIndex = asByte(section);
        const QByteArray block = buildInfoBlock(section, fileName, image, startAddress);
        result = canMasterLink::get().g_writeSDO(node, idxInfoBlock, subIndex, block, CanFailure::quiet,
                                                 qtmOrBzm() ? qtmBzmTimeoutMs : 0);
    });
    return result;
}

bool checkInfoBlock(qint32 section, qint32 startAddress) {
    bool ok = false;
    trap(kObject, "checkInfoBlock", [&] {
        // The first-bootloader bound is tested first, so an address below both bounds gets the
        // Bootloader1 message, even for section 3.
        if (startAddress < modGlobal::g_addressProtectionBL1) {
            modMsgBox::g_errorMsgBox(
                QStringLiteral("Download cancelled because start address is within Bootloader1 memory."), QString(),
                true);
        } else if (startAddress < modGlobal::g_addressProtectionBL2 && section != sectionBootloader2) {
            modMsgBox::g_errorMsgBox(QStringLiteral("Download cancelled because start address is within Bootloader2 "
                                                    "memory and section is not Bootloader2."),
                                     QString(), true);
        } else {
            // Reached only past both bounds, or above the first bound for section 3; an error
            // caught by trap leaves ok false.
            ok = true;
        }
    });
    return ok;
}

LoadingStatus readLoadingStatus(qint16 module, bool quiet) {
    LoadingStatus status;
    trap(kObject, "g_getLoadingStatus", [&] {
        const quint8 subIndex = qtmOrBzm() ? 0 : loadingStatusSubIndex;
        QByteArray data;
        status.read = canMasterLink::get().g_readSDO(bootloaderNodeId(module), idxLoadingStatus, subIndex, data,
                                                     quiet ? CanFailure::quiet : CanFailure::box);
        // Nothing received (no CAN) is no status.
        if (status.read && !data.isEmpty()) status.value = static_cast<uchar>(data[0]);
    });
    return status;
}

// Drops the read result; callers that need the failure cause use readLoadingStatus.
qint16 g_getLoadingStatus(qint16 module, bool quiet) { return readLoadingStatus(module, quiet).value; }

}  // namespace modDownload
