// Downloads against a scripted server: the frames the client sends, and the faults.
#include "canfixture.h"
#include "crclibrary/crclibrary.h"
#include "servers.h"

using namespace cantest;

namespace {
// Builds an 8-byte segment frame: the command goes in byte 0, at most 7 payload bytes follow, and
// the rest stays zero. A longer payload is cut to its first 7 bytes.
QByteArray seg(int command, const QByteArray& payload) {
    QByteArray f(8, '\0');
    f[0] = static_cast<char>(command);
    for (int i = 0; i < payload.size() && i < 7; ++i) f[1 + i] = payload[i];
    return f;
}
// Reads under the Stored mutex. An unfinished transfer gives a marker instead of the partial
// value, so an empty download that never completed cannot pass as an empty stored value.
QByteArray stored(const std::shared_ptr<Stored>& s) {
    QMutexLocker lock(&s->mutex);
    return s->complete ? s->value : QByteArray("<incomplete>");
}
}  // namespace

// One transfer for each size from 1 to 4 bytes. Each size has its own command byte: it drops by 4
// for each extra byte, so n=1 gives 0x2F and n=4 gives 0x23.
TEST_F(CanTest, ExpeditedDownloadCarriesTheSizeInItsCommand) {
    const int commands[] = {0x2F, 0x2B, 0x27, 0x23};
    for (int n = 1; n <= 4; ++n) {
        auto s = std::make_shared<Stored>();
        peer->setScript(downloadServer(s));
        // The peer keeps every request across iterations, so only those past this count belong to
        // the current size.
        const int before = peer->requests().size();
        const QByteArray data = pattern(n);
        ASSERT_EQ(download(data), 1) << n;
        const auto req = peer->requests().mid(before);
        ASSERT_EQ(req.size(), 1) << n;
        QByteArray want = sdo(commands[n - 1]);
        // The data goes in bytes 4 to 3+n, after the command and object bytes that sdo() lays out.
        // The unused bytes up to 7 stay zero.
        want.replace(4, n, data);
        EXPECT_EQ(req[0].toHex(), want.toHex()) << n;
        EXPECT_EQ(stored(s), data);
    }
}

// 17 bytes split as 7, 7 and 3, so there are three segments after the initiate frame.
TEST_F(CanTest, SegmentedDownloadTogglesAndMarksTheLastSegment) {
    auto s = std::make_shared<Stored>();
    peer->setScript(downloadServer(s));
    const QByteArray data = pattern(17);
    ASSERT_EQ(download(data), 1);
    const auto req = peer->requests();
    ASSERT_EQ(req.size(), 4);
    EXPECT_EQ(req[0].toHex(), sdo(0x21, 17).toHex());
    EXPECT_EQ(req[1].toHex(), seg(0x00, data.mid(0, 7)).toHex());
    EXPECT_EQ(req[2].toHex(), seg(0x10, data.mid(7, 7)).toHex());
    // The last segment carries 3 of 7 bytes. Its 4 unused bytes, shifted left by one, and the end
    // bit 1 give 0x09. Its toggle is 0 again, after 0x00 and 0x10.
    EXPECT_EQ(req[3].toHex(), seg(0x00 | (7 - 3) << 1 | 1, data.mid(14)).toHex());
    EXPECT_EQ(stored(s), data);
}

TEST_F(CanTest, AnEmptyDownloadIsOneEmptyLastSegment) {
    // Checks both the segmented and the block path with the same empty payload.
    for (bool block : {false, true}) {
        auto s = std::make_shared<Stored>();
        peer->setScript(downloadServer(s));
        const int before = peer->requests().size();
        ASSERT_EQ(download(QByteArray(), block), 1) << block;
        const auto req = peer->requests().mid(before);
        if (!block) {
            ASSERT_EQ(req.size(), 2);
            EXPECT_EQ(req[0].toHex(), sdo(0x21, 0).toHex());
            // The last segment has no data, so all 7 bytes are unused: 7<<1 | 1 gives 0x0F.
            EXPECT_EQ(req[1].toHex(), seg(0x0F, {}).toHex());
        } else {
            ASSERT_EQ(req.size(), 3);
            // Even the block form sends one segment, numbered 1 with the last bit, and then the
            // end frame.
            EXPECT_EQ(req[0].toHex(), sdo(0xC6, 0).toHex());
            EXPECT_EQ(req[1].toHex(), seg(0x81, {}).toHex());
            EXPECT_EQ(req[2].toHex(), seg(0xC1 | 7 << 2, {}).toHex());  // CRC of nothing is 0
        }
        EXPECT_EQ(stored(s), QByteArray());
    }
}

TEST_F(CanTest, BlockDownloadFollowsTheServersBlockSizeAndEndsWithTheCrc) {
    auto s = std::make_shared<Stored>();
    DownloadServer cfg;
    // Two segments per sub-block. 20 bytes make three segments, so the third opens a second
    // sub-block.
    cfg.blockSize = 2;
    peer->setScript(downloadServer(s, cfg));
    const QByteArray data = pattern(20);
    ASSERT_EQ(download(data, true), 1);
    const auto req = peer->requests();
    ASSERT_EQ(req.size(), 5);
    EXPECT_EQ(req[0].toHex(), sdo(0xC6, 20).toHex());
    EXPECT_EQ(req[1].toHex(), seg(0x01, data.mid(0, 7)).toHex());
    EXPECT_EQ(req[2].toHex(), seg(0x02, data.mid(7, 7)).toHex());
    EXPECT_EQ(req[3].toHex(), seg(0x81, data.mid(14)).toHex());  // new sub-block: sequence 1 again
    // The CRC is computed over the whole payload from seed 0. The end frame carries it low byte
    // first in bytes 1 and 2.
    const quint16 crc = CrcCalculation(data.constData(), data.size(), 0);
    // The last segment holds 6 of its 7 bytes (20 = 7 + 7 + 6). That leaves 1 unused byte, giving
    // 0xC1 | 1<<2 = 0xC5.
    EXPECT_EQ(req[4].toHex(), seg(0xC1 | 1 << 2, QByteArray(1, char(crc & 0xFF)) + char(crc >> 8)).toHex());
    EXPECT_EQ(stored(s), data);
    // crcChecked is part of the shared Stored state, so it is read under the same mutex as the
    // value.
    QMutexLocker lock(&s->mutex);
    EXPECT_TRUE(s->crcChecked);
}

TEST_F(CanTest, BlockDownloadRepeatsTheSegmentsTheServerDidNotAcknowledge) {
    auto s = std::make_shared<Stored>();
    DownloadServer cfg;
    cfg.blockSize = 3;
    // The server acknowledges only the first segment of its first sub-block, and only once. The
    // client must then resend from segment 2.
    cfg.partialAckOnce = 1;
    peer->setScript(downloadServer(s, cfg));
    const QByteArray data = pattern(30);
    ASSERT_EQ(download(data, true), 1);
    const auto req = peer->requests();
    // 3 segments, acknowledged 1; then segments 2 to 4 as 1 to 3, segment 5 as 1; the end.
    ASSERT_EQ(req.size(), 1 + 3 + 3 + 1 + 1);
    // Request 4 is segment 2 of the data (bytes 7 to 13), numbered 1 again as the start of the
    // repeated sub-block.
    EXPECT_EQ(req[4].toHex(), seg(0x01, data.mid(7, 7)).toHex());
    // 30 bytes make four full segments and 2 bytes. The fifth segment opens its own sub-block as
    // sequence 1 with the last bit: 0x81.
    EXPECT_EQ(req[7].toHex(), seg(0x81, data.mid(28)).toHex());
    EXPECT_EQ(stored(s), data);
}

TEST_F(CanTest, BlockDownloadLeavesTheCrcOutWhenTheServerHasNone) {
    auto s = std::make_shared<Stored>();
    DownloadServer cfg;
    cfg.blockCrc = false;
    peer->setScript(downloadServer(s, cfg));
    ASSERT_EQ(download(pattern(9), true), 1);
    const QByteArray end = peer->requests().last();
    // 9 bytes split as 7 and 2, so the last segment has 5 unused bytes: 0xC1 | 5<<2. Bytes 1 and 2
    // stay zero because no CRC is sent.
    EXPECT_EQ(end.toHex(), seg(0xC1 | 5 << 2, {}).toHex());
}

namespace {
// One failing download: the payload size, block or segmented path, the server's script, and the
// status the download must return.
struct DownloadFault {
    const char* name;
    int size;
    bool block;
    ScriptedPeer::Script script;
    quint32 status;
    bool abortSent;  // the client aborts (else the server did)
    // Most cases leave this empty, which expects no fault text from the layer.
    const char* cause = "";  // the layer's word for the failure
};
}  // namespace

TEST_F(CanTest, DownloadFaultsEndInAClearFailure) {
    const QList<DownloadFault> faults = {
        {"server abort", 20, false, [](const QByteArray&) { return QList<Reply>{{sdo(0x80, 0x06010002)}}; },
         0x06010002, false},
        {"abort code that reads as success", 3, false,
         [](const QByteArray&) { return QList<Reply>{{sdo(0x80, 1)}}; }, 0x08000000, false,
         "abort code 0x00000001 of the module"},
        // A module's code that reads as the layer's lost converter, full converter queue or
        // closed interface is none of them: a general abort, the module's code in the cause.
        {"abort code that reads as a lost converter", 20, false,
         [](const QByteArray&) { return QList<Reply>{{sdo(0x80, 0xFFFFFFFF)}}; }, 0x08000000, false,
         "abort code 0xFFFFFFFF of the module"},
        {"abort code that reads as a full converter queue", 20, true,
         [](const QByteArray&) { return QList<Reply>{{sdo(0x80, 0xFFFFFFF9)}}; }, 0x08000000, false,
         "abort code 0xFFFFFFF9 of the module"},
        {"abort code that reads as a closed interface", 3, false,
         [](const QByteArray&) { return QList<Reply>{{sdo(0x80, 0x7002)}}; }, 0x08000000, false,
         "abort code 0x00007002 of the module"},
        {"wrong toggle", 20, false,
         [](const QByteArray& r) {
             // The initiate is accepted. Every later segment is answered with toggle 1, but the
             // first segment goes out with toggle 0.
             return QList<Reply>{quint8(r[0]) == 0x21 ? Reply{sdo(0x60)} : r8({0x30})};
         },
         0x05030000, true},
        {"unknown response", 2, false, [](const QByteArray&) { return QList<Reply>{{sdo(0x41, 2)}}; }, 0x05040001,
         true},
        {"short initiate response", 2, false,
         [](const QByteArray&) { return QList<Reply>{{QByteArray("\x60\x00", 2)}}; }, 0x05040001, true},
        {"block size 0", 20, true,
         [](const QByteArray&) {
             return QList<Reply>{{sdo(0xA4)}};  // byte 4 = block size 0
         },
         0x05040002, true},
        {"acknowledges more than was sent", 20, true,
         [](const QByteArray& r) {
             // Accepts the block initiate with a block size of 2.
             QByteArray init = sdo(0xA4);
             init[4] = 2;
             if (quint8(r[0]) == 0xC6) return QList<Reply>{{init}};
             // Once segment 2 arrives, the server acknowledges segment 5, which was never sent.
             if (quint8(r[0]) == 0x02) return QList<Reply>{r8({0xA2, 5, 2})};
             // Segment 1 gets no reply, as a server stays silent inside a sub-block.
             return QList<Reply>{};
         },
         0x05040003, true},
    };
    for (const auto& f : faults) {
        peer->setScript(f.script);
        const int before = peer->requests().size();
        // The status is compared as 32 bits so that abort codes with the top bit set match.
        EXPECT_EQ(static_cast<quint32>(download(pattern(f.size), f.block)), f.status) << f.name;
        EXPECT_EQ(can.transferFault(), QString::fromLatin1(f.cause)) << f.name;
        // An abort of ours leaves before the status comes back, so a short wait shows there is none.
        EXPECT_EQ(abortAfter(*peer, before, f.abortSent ? 3000 : 50), f.abortSent ? f.status : 0) << f.name;
    }
}
