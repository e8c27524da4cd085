#pragma once
// What a call of the CAN master came to, and how a failed call tells it. An SDO transfer
// answers with its status as the CAN layer gave it, the abort code when the module or
// this side aborted it, and the converter's cause when the converter took no frames.
#include "caninterface/canstatus.h"

#include <QString>
#include <QtGlobal>

// A failed call shows the "CANopen ERROR" box unless the caller asks for quiet, so that
// no caller forgets it; a quiet call only returns what happened.
enum class CanFailure { box, quiet };

// Whether a read may use block upload (as the module's bootloader allows), or is plain:
// no block upload and no version read for the decision.
enum class SdoRead { mayUseBlock, plain };

// Abort codes carry an error class in their top byte (5, 6 or 8); any other status is the
// CAN layer's own.
constexpr bool isSdoAbortCode(qint32 status) {
    const quint32 errorClass = quint32(status) >> 24;
    return errorClass == 0x05 || errorClass == 0x06 || errorClass == 0x08;
}

struct SdoResult {
    qint32 status = CanStatus::InterfaceError;  // canstatus.h; an aborted transfer gives its abort code
    QString cause;                              // "transmit queue of the converter full", "bus off", …

    bool ok() const { return status == CanStatus::Success; }
    explicit operator bool() const { return ok(); }
    // The SDO abort code; 0 when the transfer was not aborted.
    quint32 abortCode() const { return isSdoAbortCode(status) ? quint32(status) : 0; }

    static SdoResult of(qint32 status, const QString& cause = QString()) {
        SdoResult r;
        r.status = status;
        if (!r.ok()) r.cause = cause;
        return r;
    }
};

// Of several transfers the first cause stays: it tells why the ones after it failed too.
inline void keepFirstCause(QString& kept, const SdoResult& result) {
    if (kept.isEmpty()) kept = result.cause;
}
