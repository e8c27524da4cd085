#include "caninterface/sdotransfer.h"

#include "caninterface/canstatus.h"
#include "caninterface/sdoprotocol.h"

SdoTransfer::SdoTransfer(Link& link, Kind kind, quint16 index, quint8 subIndex, const QByteArray& data)
    : m_link(link), m_kind(kind), m_index(index), m_sub(subIndex), m_data(data) {}

void SdoTransfer::start() {
    switch (m_kind) {
    case Kind::Download: startDownload(); break;
    case Kind::BlockDownload: startBlockDownload(); break;
    case Kind::Upload: startUpload(); break;
    case Kind::BlockUpload: startBlockUpload(); break;
    }
}

bool SdoTransfer::onFrame(const QByteArray& f) {
    if (finished() || !belongs(f)) return false;
    dispatch(f);
    return true;
}

void SdoTransfer::dispatch(const QByteArray& f) {
    if (f.isEmpty()) return fail(SdoAbort::UnknownCommand);
    if (isAbort(f)) {
        // The server aborted. A code that reads as one of the layer's own statuses (success,
        // a lost converter, ...) is a general abort for the caller; serverAbortCode() keeps it.
        quint32 code = SdoAbort::General;
        if (f.size() >= Sdo::FrameSize) {
            code = Sdo::u32(f, 4);
            if (CanStatus::isOwn(static_cast<qint32>(code))) {
                m_serverCode = code;
                code = SdoAbort::General;
            }
        }
        return end(static_cast<qint32>(code));
    }
    switch (m_state) {
    case State::DownloadInit: return onDownloadInit(f);
    case State::DownloadSegment: return onDownloadSegment(f);
    case State::BlockDownloadInit: return onBlockDownloadInit(f);
    case State::BlockDownloadAck: return onBlockDownloadAck(f);
    case State::BlockDownloadEnd: return onBlockDownloadEnd(f);
    case State::UploadInit: return onUploadInit(f);
    case State::UploadSegment: return onUploadSegment(f);
    case State::BlockUploadInit: return onBlockUploadInit(f);
    case State::BlockUploadData: return onBlockUploadData(f);
    case State::BlockUploadEnd: return onBlockUploadEnd(f);
    case State::Done: return;
    }
}

void SdoTransfer::onTimeout() {
    if (!finished()) fail(SdoAbort::TimedOut);
}

QByteArray SdoTransfer::frame(quint8 command, bool withIndex) const {
    QByteArray f(Sdo::FrameSize, '\0');
    f[0] = static_cast<char>(command);
    if (withIndex) Sdo::putIndex(f, m_index, m_sub);
    return f;
}

bool SdoTransfer::sendOnly(const QByteArray& f) {
    if (m_link.send(f)) return true;
    end(CanStatus::TransmissionError);
    return false;
}

void SdoTransfer::sendAndWait(const QByteArray& f) {
    if (sendOnly(f)) m_link.awaitResponse();
}

QByteArray SdoTransfer::abortFrame(quint32 abortCode) const {
    QByteArray f = frame(Sdo::command(Sdo::CsAbort));
    Sdo::putU32(f, 4, abortCode);
    return f;
}

void SdoTransfer::fail(quint32 abortCode) {
    m_link.send(abortFrame(abortCode));  // the transfer fails with this code whether or not the abort got out
    end(static_cast<qint32>(abortCode));
}

void SdoTransfer::end(qint32 status) {
    m_state = State::Done;
    m_status = status;
}

bool SdoTransfer::need(const QByteArray& f, int bytes) {
    if (f.size() >= bytes) return true;
    fail(SdoAbort::UnknownCommand);
    return false;
}

bool SdoTransfer::awaitsInitiateResponse() const {
    return m_state == State::DownloadInit || m_state == State::BlockDownloadInit || m_state == State::UploadInit ||
           m_state == State::BlockUploadInit;
}

bool SdoTransfer::namesObject(const QByteArray& f) const {
    return f.size() >= 4 && Sdo::index(f) == m_index && quint8(f[3]) == m_sub;
}

bool SdoTransfer::isAbort(const QByteArray& f) const {
    if (Sdo::cmd(f) != Sdo::command(Sdo::CsAbort)) return false;
    // Inside a sub-block the byte also reads as a segment numbered 0 with the last bit (a
    // server past 127 segments): an abort only when it names the transfer's object.
    return m_state != State::BlockUploadData || namesObject(f);
}

bool SdoTransfer::belongs(const QByteArray& f) const {
    // Until the server has answered the initiate, anything else on our response COB-ID may be
    // the late answer to a transfer that timed out. The answer to an initiate, and an abort,
    // carry index and sub-index; segment, sub-block and end responses carry none, so they
    // cannot be it. Frames too short to tell are the running transfer's, to be refused.
    if (!awaitsInitiateResponse() || f.size() < 4) return true;
    const quint8 scs = Sdo::scs(f);
    const bool blockInitiate = (scs == Sdo::ScsBlockDownload || scs == Sdo::ScsBlockUpload) && Sdo::sub(f) == Sdo::SubInitiate;
    const bool carriesIndex = Sdo::cmd(f) == Sdo::command(Sdo::CsAbort) || scs == Sdo::ScsInitiateUpload ||
                              scs == Sdo::ScsInitiateDownload || blockInitiate;
    return carriesIndex && namesObject(f);
}
