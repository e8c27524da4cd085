/*
 * Checks the S-record reader g_sRecToBin, the writer g_binToSRec and g_readBinFile against records
 * built here and against files the srec_cat tool writes. Each reader case goes into a temporary
 * file. A success is compared with a zero-filled buffer holding the expected pieces at their
 * offsets from the start address, and a refusal with an error text naming the native path, the
 * line and the reason. The srec_cat tests run it through std::system with single quotes and
 * /dev/null, so they need srec_cat on the path and a POSIX shell. Each ErrorLog collects what is
 * logged while it lives: the reader and writer log nothing, g_readBinFile does.
 */
#include "services/errtrap.h"
#include "services/srecord.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <cstdlib>
#include "errorlog.h"

#include <gtest/gtest.h>
#include <span>
#include <string>
#include <vector>

using modDownload::g_binToSRec;
using modDownload::g_readBinFile;
using modDownload::g_sRecToBin;

namespace {

using testsupport::ErrorLog;

// Deterministic bytes that differ by seed and position, so a piece placed at a wrong offset shows;
// seed 1 gives 37, 48, 59 and so on, 37 + 11·i modulo 256.
QByteArray pattern(int n, quint32 seed) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char((seed * 37u + quint32(i) * 11u) & 0xFFu);
    return b;
}

// A data record of type 1, 2 or 3 with a correct checksum, without line end.
std::string rec(int type, quint32 address, const QByteArray& data) {
    // S1, S2 and S3 carry 2, 3 and 4 address bytes, hence type + 1; the helper is used only with
    // these three types.
    const int addressBytes = type + 1;
    QByteArray body;
    // The count byte covers address, data and checksum: an S1 record with 16 data bytes counts 2 +
    // 16 + 1 = 19, the number the cut-record refusal names; data is kept small enough for one byte
    // to count it.
    body.append(char(addressBytes + data.size() + 1));
    // The address is written most significant byte first, and only its low addressBytes bytes are
    // kept.
    for (int i = addressBytes - 1; i >= 0; --i) body.append(char(address >> (8 * i)));
    body.append(data);
    int sum = 0;
    for (char c : body) sum += uchar(c);
    // The checksum is the ones' complement of the low byte of the sum of count, address and data;
    // the S and the type digit lie outside it, which is why a retyped record still checks.
    body.append(char(~sum & 0xFF));
    // Hex digits are upper case, as the writer emits them.
    return "S" + std::to_string(type) + body.toHex().toUpper().toStdString();
}

// Every line gets the end, the last one too; a case that needs a file without a final line end
// appends its last record after this call.
std::string lines(const std::vector<std::string>& ls, const char* eol = "\r\n") {
    std::string s;
    for (const auto& l : ls) s += l + eol;
    return s;
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    // An ASSERT inside this void helper only leaves the helper; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so comparisons stay defined.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Piece {
    quint32 address;
    QByteArray data;
};

struct ReadCase {
    const char* name;
    std::string content;
    bool ok;
    // start and size describe the image only for successful cases; 64 bits hold both the default
    // -1 and the negative qint32 start of the case above 2 GiB.
    qint64 start = -1;  // expected image, when ok
    int size = 0;
    // Bytes that no piece covers are expected to be 0x00.
    std::vector<Piece> pieces = {};  // the rest of the image is 0x00
};

// A damaged file and what the reader says of it.
struct Refusal {
    const char* name;
    std::string content;
    int line;  // 0: the file as a whole
    const char* reason;
};

// Each file, written to path in turn, is refused with the path, the line and the reason.
void expectRefused(const QString& path, std::span<const Refusal> cases) {
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        writeFile(path, QByteArray::fromStdString(t.content));
        QByteArray image;
        qint32 start = 0;
        QString error;
        // Only the failure and the exact text are checked; image and start are not examined after
        // a refusal.
        EXPECT_FALSE(g_sRecToBin(path, image, start, error));
        // The message is the path, then ", line N: " or, for a fault of the whole file, ": ", then
        // the reason; the path uses native separators.
        const QString where = t.line > 0 ? QStringLiteral(", line %1: ").arg(t.line) : QStringLiteral(": ");
        EXPECT_EQ(error.toStdString(), (QDir::toNativeSeparators(path) + where + QString::fromLatin1(t.reason)).toStdString());
    }
}

}  // namespace

TEST(SRecord, ReaderCases) {
    const QByteArray a = pattern(16, 1), b = pattern(16, 2), c = pattern(8, 3);
    // The count record counts the data records before it: one in the case that uses it.
    const std::string s9 = "S9030000FC", s7 = "S70500000000FA", s0 = "S00600004844521B", s5 = "S5030001FB";
    // Success cases give the image start and size: gaps between records are zero-filled, records
    // without data place nothing, and a record below the first lowers the start. The image may be
    // at most 16 MiB: 0xFFFFF8 plus 8 bytes reaches exactly 0x1000000, while 0xFFFFF9 plus 8 is
    // one byte over, and so is a record far below 0xFFFF0000.
    std::vector<ReadCase> cases = {
        {"S1 records with a gap", lines({rec(1, 0x1000, a), rec(1, 0x1020, b), s9}), true, 0x1000, 48,
         {{0x1000, a}, {0x1020, b}}},
        {"S2 record", lines({rec(2, 0x123456, a), "S804000000FB"}), true, 0x123456, 16, {{0x123456, a}}},
        {"S3 record above 2 GiB", lines({rec(3, 0x80000010, c), "S70500000000FA"}), true, qint32(0x80000010), 8,
         {{0x80000010, c}}},
        {"literal S1 record, lower-case hex", lines({"S1050010abcd72", s9}), true, 0x10, 2,
         {{0x10, QByteArray::fromHex("ABCD")}}},
        {"S0 header and S5 count are skipped", lines({s0, rec(1, 0x10, c), s5, s9}), true, 0x10, 8, {{0x10, c}}},
        {"out of order", lines({rec(1, 0x1010, b), rec(1, 0x1000, a), s9}), true, 0x1000, 32,
         {{0x1000, a}, {0x1010, b}}},
        {"a gap filled later", lines({rec(1, 0x1000, a), rec(1, 0x1020, a), rec(1, 0x1010, b), s9}), true, 0x1000, 48,
         {{0x1000, a}, {0x1010, b}, {0x1020, a}}},
        {"records without data place nothing",
         lines({rec(1, 0x0800, QByteArray()), rec(1, 0x1000, a), rec(1, 0x0400, QByteArray()), s9}), true, 0x1000, 16,
         {{0x1000, a}}},
        {"below the first record moves the start down", lines({rec(2, 0x2000, a), rec(2, 0x1000, c), "S804000000FB"}), true,
         0x1000, 0x1010, {{0x1000, c}, {0x2000, a}}},
        {"exactly 16 MiB", lines({rec(3, 0, c), rec(3, 0xFFFFF8, c), s7}), true, 0, 0x1000000,
         {{0, c}, {0xFFFFF8, c}}},
        {"LF line ends", lines({rec(1, 0x10, c), s9}, "\n"), true, 0x10, 8, {{0x10, c}}},
        {"end record without line end", lines({rec(1, 0x10, c)}) + s9, true, 0x10, 8, {{0x10, c}}},
        {"blanks after the checksum, blank lines after the end record",
         lines({rec(1, 0x10, c) + " \t", s9 + " ", "", "  "}), true, 0x10, 8, {{0x10, c}}},
        {"a final Ctrl-Z on its own line", lines({rec(1, 0x10, c), s9}) + "\x1A", true, 0x10, 8, {{0x10, c}}},
        {"a final Ctrl-Z after the end record", lines({rec(1, 0x10, c)}) + s9 + "\x1A", true, 0x10, 8, {{0x10, c}}},
        {"count records that match", lines({s0, rec(1, 0x10, c), rec(1, 0x18, c), "S5030002FA", "S604000002F9", s9}), true,
         0x10, 16, {{0x10, c}, {0x18, c}}},
        {"a count record of no records", lines({"S5030000FC", rec(1, 0x10, c), s9}), true, 0x10, 8, {{0x10, c}}},
        {"garbage after the end record", lines({rec(1, 0x10, c), s9, "garbage"}), false},

        {"one checksum digit wrong", lines({"S1050010ABCD73", s9}), false},
        {"one data digit wrong", lines({"S1050010ABCE72", s9}), false},
        {"no end record", lines({rec(1, 0x10, c)}), false},
        {"only S0 and S9", lines({s0, s9}), false},
        {"empty file", "", false},
        {"overlapping records", lines({rec(1, 0x1000, a), rec(1, 0x1008, c), s9}), false},
        {"the same record twice", lines({rec(1, 0x1000, a), rec(1, 0x1000, a), s9}), false},
        {"overlap with a record below the first",
         lines({rec(1, 0x1000, a), rec(1, 0x0FF8, a), s9}), false},
        {"over 16 MiB", lines({rec(3, 0, c), rec(3, 0xFFFFF9, c), s7}), false},
        {"over 16 MiB through a record far below", lines({rec(3, 0xFFFF0000, c), rec(3, 0, c), s7}), false},
        {"past the end of the address space", lines({rec(3, 0xFFFFFFFC, c), s7}), false},
        {"bad hex in the data", lines({"S1050010ABGD72", s9}), false},
        {"bad hex in the count", lines({"S1Z50010ABCD72", s9}), false},
        {"count below the address length", lines({"S1020010ED", s9}), false},
        {"line shorter than its count", lines({"S1090010ABCD72", s9}), false},
        {"unknown record type", lines({"SX050010ABCD72", s9}), false},
        {"lower-case s", lines({"s1050010ABCD72", s9}), false},
        {"empty line", lines({rec(1, 0x10, c), "", s9}), false},
        {"CR only line ends", rec(1, 0x10, c) + "\r" + s9 + "\r", false},
    };

    QTemporaryDir dir;
    ErrorLog errors;
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const QString path = dir.filePath("case.s19");
        writeFile(path, QByteArray::fromStdString(t.content));
        // The preset values show that a success replaces image and start rather than appending to
        // them or keeping them.
        QByteArray image("stale");
        qint32 start = 12345;
        // This form of the reader takes no error text.
        EXPECT_EQ(g_sRecToBin(path, image, start), t.ok);
        if (!t.ok) continue;
        QByteArray expected(t.size, '\0');
        // Offsets are taken in 32-bit unsigned arithmetic so the start above 2 GiB works: t.start
        // holds qint32(0x80000010), a negative number, which quint32 turns back into 0x80000010,
        // giving offset 0 for its piece.
        for (const auto& p : t.pieces) expected.replace(qint64(p.address - quint32(t.start)), p.data.size(), p.data);
        // The start is the lowest address written, not the address held in the end record.
        EXPECT_EQ(start, qint32(t.start));
        EXPECT_EQ(image.size(), expected.size());
        EXPECT_TRUE(image == expected);
    }

    SCOPED_TRACE("missing file");
    const QString missing = dir.filePath("missing.s19");
    QByteArray image;
    qint32 start = 0;
    EXPECT_FALSE(g_sRecToBin(missing, image, start));
    // A missing file is refused without being created and without anything being logged.
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_TRUE(errors.seen.empty());
}

// Damage as it comes on the way: a line end turned into another byte, a type digit turned
// into a count or end type, a wrong count, a file cut short. Each is refused, naming the
// file and the line, where a lenient reader would lose a record or zero-fill its bytes.
TEST(SRecord, DamagedFilesAreRefusedNamingTheLine) {
    const QByteArray a = pattern(16, 1), b = pattern(16, 2), c = pattern(16, 3);
    const std::string s0 = "S00600004844521B", s9 = "S9030000FC", r1 = rec(1, 0x1000, a), r2 = rec(1, 0x1010, b),
                      r3 = rec(1, 0x1020, c);
    // Index 1 is the type digit; the checksum leaves it out, so the retyped record still checks
    // and only its type is damaged.
    auto retyped = [](std::string record, char type) {
        record[1] = type;
        return record;
    };
    const Refusal cases[] = {
        {"characters after the checksum", lines({s0, r1, r2 + "x", r3, s9}), 3, "characters after the checksum"},
        {"a hex digit after the checksum", lines({s0, r1, r2 + "0", r3, s9}), 3, "characters after the checksum"},
        {"two records joined by a CR", lines({s0, r1, r2 + "\r" + r3, s9}), 3, "characters after the checksum"},
        {"two records joined by a blank", lines({s0, r1 + " " + r2, r3, s9}), 2, "characters after the checksum"},
        {"two records joined by a Ctrl-Z", lines({s0, r1 + "\r\x1A" + r2, r3, s9}), 2, "characters after the checksum"},
        {"header joined with the first record", lines({s0 + r1, r2, r3, s9}), 1, "characters after the checksum"},
        {"last record joined with the end record", lines({s0, r1, r2, r3 + s9}), 4, "characters after the checksum"},
        {"data record turned into S5", lines({s0, r1, retyped(r2, '5'), r3, s9}), 3, "data bytes in an S5 record, which holds none"},
        {"data record turned into S6", lines({s0, r1, retyped(rec(2, 0x1010, b), '6'), r3, s9}), 3, "data bytes in an S6 record, which holds none"},
        {"data record turned into S9", lines({s0, r1, retyped(r2, '9'), r3, s9}), 3, "data bytes in an S9 record, which holds none"},
        {"data record turned into S7", lines({s0, r1, retyped(rec(3, 0x1010, b), '7'), r3, s9}), 3,
         "data bytes in an S7 record, which holds none"},
        {"S5 count lower than the records", lines({s0, r1, r2, r3, "S5030002FA", s9}), 5,
         "the count record says 2 data records, the file holds 3 before it"},
        {"S6 count higher than the records", lines({s0, r1, r2, r3, "S604000004F7", s9}), 5,
         "the count record says 4 data records, the file holds 3 before it"},
        {"a data record turned into S0", lines({s0, r1, retyped(r2, '0'), r3, s9}), 3, "a header record after data records"},
        {"header with a bad checksum", lines({"S00600004844521C", r1, s9}), 1, "the checksum does not match"},
        {"end record with a bad checksum", lines({r1, "S9030000FD"}), 2, "the checksum does not match"},
        {"cut inside a record", lines({s0, r1, r2}) + r3.substr(0, 20), 4,
         "the line ends before the 19 bytes its count byte announces"},
        {"cut between records", lines({s0, r1, r2}), 0, "the file ends without an end record (S7, S8 or S9)"},
        {"a record after the end record", lines({s0, r1, s9, r2}), 4, "characters after the end record"},
        {"a Ctrl-Z before the end", lines({s0, r1, "\x1A", r2, s9}), 3, "the line does not begin with \"S\""},
        {"an empty line", lines({s0, r1, "", r2, s9}), 3, "an empty line"},
        {"overlapping records", lines({r1, r1, s9}), 2, "the record writes bytes that another record wrote"},
        {"no data", lines({s0, s9}), 0, "the file holds no data bytes"},
    };
    QTemporaryDir dir;
    ErrorLog errors;
    const QString path = dir.filePath("damaged.s19");
    expectRefused(path, cases);
    // The reason of a missing file, and no reason left over from a refusal after a success.
    QByteArray image;
    qint32 start = 0;
    QString error;
    // A missing file gives its own reason.
    EXPECT_FALSE(g_sRecToBin(dir.filePath("missing.s19"), image, start, error));
    EXPECT_EQ(error, QDir::toNativeSeparators(dir.filePath("missing.s19")) + QStringLiteral(": the file cannot be opened"));
    writeFile(path, QByteArray::fromStdString(lines({r1, s9})));
    // A success after refusals leaves the error text empty.
    EXPECT_TRUE(g_sRecToBin(path, image, start, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(errors.seen.empty());
}

// The checksum does not cover the type digit, so one damaged digit there still checks:
// a data record retyped as S4 would be skipped and zero-filled, as another data type read
// with the wrong address length, as S0 taken for a header. Each is refused at its line.
TEST(SRecord, ADamagedRecordTypeIsRefusedNamingTheLine) {
    const QByteArray a = pattern(16, 4), b = pattern(16, 5), c = pattern(16, 6);
    auto retyped = [](std::string record, char type) {
        record[1] = type;
        return record;
    };
    // A file of each data type: header, three data records, end record.
    auto file = [&](int type, int damaged, char to, const std::string& end = {}) {
        std::vector<std::string> ls = {"S00600004844521B", rec(type, 0x1000, a), rec(type, 0x1010, b),
                                       rec(type, 0x1020, c)};
        // Indexed by data type: S1 data ends with S9, S2 with S8 and S3 with S7; index 0 is
        // unused.
        static const char* ends[] = {"", "S9030000FC", "S804000000FB", "S70500000000FA"};
        ls.push_back(end.empty() ? ends[type] : end);
        if (damaged > 0) ls[size_t(damaged - 1)] = retyped(ls[size_t(damaged - 1)], to);
        return lines(ls);
    };
    // The numbers in the reasons come from reading the damaged bytes with the new address length.
    // c = pattern(16, 6) starts with 6·37 = 222 = 0xDE, so the S2 record at 0x1020 read as S3 has
    // the address 0x001020DE. b = pattern(16, 5) starts 0xB9, 0xC4, so the S1 record at 0x1010
    // read as S3 lies at 0x1010B9C4, more than 16 MiB above 0x1000. The S2 record at 0x1000 read
    // as S0 has the two-byte address 0x0010 = 16.
    const Refusal cases[] = {
        {"S2 data record turned into S4", file(2, 3, '4'), 3, "an S4 record, a reserved type that holds no data"},
        {"S1 data record turned into S4", file(1, 2, '4'), 2, "an S4 record, a reserved type that holds no data"},
        {"S2 data record turned into S1", file(2, 3, '1'), 3, "an S1 record after the S2 record of line 2"},
        {"S2 data record turned into S3", file(2, 4, '3'), 4,
         "an S3 record at the address 0x001020DE, where the records before it call for S2"},
        {"S3 data record turned into S2", file(3, 3, '2'), 3, "an S2 record after the S3 record of line 2"},
        // Read as S3, the record's address 0x1010xxxx needs its 4 bytes, but lies too far from the others.
        {"S1 data record turned into S3", file(1, 3, '3'), 3, "the image would grow beyond 16777216 bytes"},
        // Near enough, the S1 record after it shows the damage.
        {"S1 data record at 0 turned into S3", lines({retyped(rec(1, 0, QByteArray::fromHex("0001") + a), '3'), rec(1, 0x20, b), "S9030000FC"}),
         2, "an S1 record after the S3 record of line 1"},
        {"first S2 data record turned into S1", file(2, 2, '1'), 3,
         "an S2 record at the address 0x001010, where the records before it call for S1"},
        {"first S2 data record turned into S0", file(2, 2, '0'), 2, "a header record with the address 16, not 0"},
        {"first S1 data record turned into S0", file(1, 2, '0'), 2, "a header record with the address 4096, not 0"},
        {"S2 file ended by S9", file(2, 0, '0', "S9030000FC"), 5,
         "an S9 end record with the start address 0x0000, where the records before it call for S8"},
        {"S3 file ended by S8", file(3, 0, '0', "S804000000FB"), 5,
         "an S8 end record with the start address 0x000000, where the records before it call for S7"},
        {"S1 file ended by S7", file(1, 0, '0', "S70500000000FA"), 5,
         "an S7 end record with the start address 0x00000000, where the records before it call for S9"},
        {"header turned into S4", file(1, 1, '4'), 1, "an S4 record, a reserved type that holds no data"},
    };
    QTemporaryDir dir;
    ErrorLog errors;
    const QString path = dir.filePath("retyped.s28");
    // The same path is rewritten for each case.
    expectRefused(path, cases);
    // The undamaged files of each type read whole.
    for (int type = 1; type <= 3; ++type) {
        SCOPED_TRACE(type);
        writeFile(path, QByteArray::fromStdString(file(type, 0, '0')));
        QByteArray image;
        qint32 start = 0;
        QString error;
        ASSERT_TRUE(g_sRecToBin(path, image, start, error)) << error.toStdString();
        EXPECT_EQ(start, 0x1000);
        EXPECT_TRUE(image == a + b + c);
    }
    EXPECT_TRUE(errors.seen.empty());
}

// Files another program wrote: srec_cat's header, count record, line lengths and address
// lengths are read as its own binary output shows them.
TEST(SRecord, FilesWrittenBySrecCatReadBack) {
    QTemporaryDir dir;
    const QString bin = dir.filePath("source.bin");
    const QByteArray image = pattern(1000, 7);
    writeFile(bin, image);
    const struct {
        const char* options;
        quint32 offset;
    } writes[] = {
        {"-execution-start-address 0", 0x1000},
        {"-address-length=3 -line-length 46 -crlf -execution-start-address 0x123456", 0x123456},
        {"-address-length=4 -Output_Block_Size 250 -execution-start-address 0", 0x80000000},
        {"-disable=data-count -disable=header -execution-start-address 0", 0},
    };
    const QString out = dir.filePath("srec_cat.s19");
    for (const auto& w : writes) {
        SCOPED_TRACE(w.options);
        // srec_cat places the binary at the offset and writes it with the given options: the
        // defaults; three-byte addresses with CRLF and 46-character lines; four-byte addresses
        // with 250-byte blocks above 2 GiB; and a file without header or count record.
        const QString command = QStringLiteral("srec_cat '%1' -binary -offset 0x%2 -o '%3' -Motorola %4")
                                    .arg(bin, QString::number(w.offset, 16), out, QString::fromLatin1(w.options));
        ASSERT_EQ(std::system(command.toLocal8Bit().constData()), 0) << command.toStdString();
        QByteArray back;
        qint32 start = 0;
        QString error;
        ASSERT_TRUE(g_sRecToBin(out, back, start, error)) << error.toStdString();
        // The start read back is the offset, the lowest address, whatever execution start address
        // the end record holds.
        EXPECT_EQ(start, qint32(w.offset));
        EXPECT_TRUE(back == image);
        // The same file with its third record line joined to the fourth is refused.
        QList<QByteArray> ls = readFile(out).split('\n');
        ls[2] += ls[3];
        ls.removeAt(3);
        writeFile(out, ls.join('\n'));
        EXPECT_FALSE(g_sRecToBin(out, back, start, error));
        EXPECT_TRUE(error.endsWith(QStringLiteral(", line 3: characters after the checksum"))) << error.toStdString();
    }
}

// srec_cat writes every record in the address length it is given, or wider where the
// record's own address needs it, and the end record in the width its start address needs:
// S1 and S2 records in one file, S3 data ended by S9, S7 behind S1 data. Each file reads
// to the image srec_cat itself reads back from it.
TEST(SRecord, EveryAddressWidthSrecCatWritesReadsToItsImage) {
    QTemporaryDir dir;
    const QString out = dir.filePath("srec_cat.srec"), back = dir.filePath("back.bin");
    // Output goes to /dev/null; only the exit status is used.
    const auto run = [](const QString& command) {
        return std::system((command + QStringLiteral(" >/dev/null 2>&1")).toLocal8Bit().constData());
    };
    // The data's pieces by address and size.
    const struct {
        const char* name;
        std::vector<std::pair<quint32, int>> pieces;
    } data[] = {
        {"below 0xFFFF", {{0x1000, 600}}},
        {"across 0xFFFF", {{0xFF00, 600}}},
        {"below and above 0xFFFF", {{0x8000, 100}, {0x18000, 100}}},
        {"across 0xFFFFFF", {{0xFFFF00, 600}}},
        {"below and above 0xFFFFFF", {{0xFFF000, 100}, {0x1000100, 100}}},
        {"above 0xFFFFFF", {{0x80000000, 600}}},
        {"70000 one-byte records, counted by S6", {{0x1000, 70000}}},
    };
    // Execution start addresses from two to four bytes wide, so the end record's width varies with
    // them.
    const char* starts[] = {"0", "0x0100", "0x123456", "0x80000000"};
    const char* kinds[] = {"", "-disable=header -disable=data-count"};
    int files = 0;
    QSet<QString> written;  // the record types of each file
    for (const auto& d : data) {
        QString inputs;
        for (const auto& [address, size] : d.pieces) {
            // Each piece is a file named after its address, made of pattern bytes seeded with that
            // address, and placed at that address on the command line.
            const QString piece = dir.filePath(QStringLiteral("piece%1.bin").arg(address, 0, 16));
            writeFile(piece, pattern(size, quint32(address)));
            inputs += QStringLiteral("'%1' -binary -offset 0x%2 ").arg(piece).arg(address, 0, 16);
        }
        // Header and count records on every other start address; the file of one-byte
        // records is long, and one start address will do for it.
        const bool oneByte = d.pieces[0].second == 70000;
        for (int length = 2; length <= 4; ++length)
            for (int s = 0; s < (oneByte ? 1 : 4); ++s) {
                const char* start = starts[s];
                // Even start indexes keep the header and count records, odd ones drop both.
                const char* kind = kinds[s % 2];
                const QString options = QStringLiteral("-address-length=%1 -execution-start-address %2 %3%4")
                                            .arg(length)
                                            .arg(QString::fromLatin1(start), QString::fromLatin1(kind),
                                                 oneByte ? QStringLiteral(" -Output_Block_Size=1") : QString());
                SCOPED_TRACE(std::string(d.name) + ": " + options.toStdString());
                const QString write = QStringLiteral("srec_cat %1-o '%2' -Motorola %3").arg(inputs, out, options);
                ASSERT_EQ(run(write), 0) << write.toStdString();
                // The first piece has the lowest address in every set, so srec_cat's own binary
                // read-back, shifted down by it, begins at the image's first byte and serves as
                // the reference image.
                const quint32 low = d.pieces.front().first;
                const QString read =
                    QStringLiteral("srec_cat '%1' -Motorola -offset -0x%2 -o '%3' -binary").arg(out).arg(low, 0, 16).arg(back);
                ASSERT_EQ(run(read), 0) << read.toStdString();
                QByteArray image;
                qint32 startAddress = 0;
                QString error;
                EXPECT_TRUE(g_sRecToBin(out, image, startAddress, error)) << error.toStdString();
                // The start is the lowest address, not the execution start address.
                EXPECT_EQ(startAddress, qint32(low));
                EXPECT_TRUE(image == readFile(back)) << image.size() << " bytes, srec_cat " << readFile(back).size();
                QStringList types;
                // Collects the file's two-character record types, sorted and joined, so each file
                // adds a set such as "S1 S2 S9".
                for (const QByteArray& l : readFile(out).split('\n'))
                    if (l.size() > 1 && !types.contains(QString::fromLatin1(l.left(2)))) types << QString::fromLatin1(l.left(2));
                types.sort();
                written.insert(types.join(QLatin1Char(' ')));
                ++files;
            }
    }
    // Six sets times three lengths times four start addresses, plus the one-byte set at three
    // lengths and one start: 72 + 3 = 75. The type sets listed next are the mixed widths the
    // reader has to accept, so the matrix must actually produce each of them.
    EXPECT_EQ(files, 6 * 3 * 4 + 3);
    // The widths the rule is for were written.
    for (const char* types : {"S1 S2 S9", "S0 S1 S2 S5 S8", "S1 S7", "S3 S9", "S0 S2 S3 S5 S8", "S0 S1 S2 S6 S9", "S2 S3 S7"})
        EXPECT_TRUE(written.contains(QString::fromLatin1(types))) << types;
}

// A type digit damaged in a file of S1 and S2 records: an S1 record read as S2 takes its
// first data byte into an address that needs three bytes, and the S1 record after it is
// refused; an S2 record read as S1 after S2 records too.
TEST(SRecord, ADamagedTypeDigitInAFileOfSeveralWidthsIsRefusedNamingTheLine) {
    QTemporaryDir dir;
    const QString bin = dir.filePath("data.bin"), path = dir.filePath("mixed.s19");
    writeFile(bin, pattern(600, 8));
    // 600 bytes at 0xFF00 run to 0x1025F, so with two-byte addresses srec_cat writes S1 records
    // below 0x10000 and S2 records from there on.
    const QString write = QStringLiteral("srec_cat '%1' -binary -offset 0xFF00 -o '%2' -Motorola -address-length=2 "
                                         "-execution-start-address 0")
                              .arg(bin, path);
    ASSERT_EQ(std::system(write.toLocal8Bit().constData()), 0);
    const QList<QByteArray> original = readFile(path).split('\n');
    // The line of the first S2 record, and of an S1 record before the one before it.
    int firstS2 = 0;
    while (firstS2 < original.size() && !original[firstS2].startsWith("S2")) ++firstS2;
    ASSERT_GT(firstS2, 3);
    ASSERT_TRUE(original[2].startsWith("S1"));
    // Each damage starts from the original lines, so the cases do not add up.
    const auto retyped = [&](int index, char type) {
        QList<QByteArray> ls = original;
        ls[index][1] = type;
        writeFile(path, ls.join('\n'));
    };
    const auto refused = [&](int line, const QString& reason) {
        QByteArray image;
        qint32 start = 0;
        QString error;
        EXPECT_FALSE(g_sRecToBin(path, image, start, error));
        EXPECT_EQ(error.toStdString(), (QDir::toNativeSeparators(path) + QStringLiteral(", line %1: ").arg(line) + reason).toStdString());
    };
    {
        SCOPED_TRACE("S1 read as S2");
        retyped(2, '2');
        refused(4, QStringLiteral("an S1 record after the S2 record of line 3"));
    }
    {
        SCOPED_TRACE("S2 read as S1");
        // The S2 record after the first one, read as S1, is refused on its own line, which follows
        // the S2 record on line firstS2 + 1.
        retyped(firstS2 + 1, '1');
        refused(firstS2 + 2, QStringLiteral("an S1 record after the S2 record of line %1").arg(firstS2 + 1));
    }
    {
        SCOPED_TRACE("S2 read as S3");
        // An S2 record read as S3 is refused; its reason is not checked here.
        retyped(firstS2, '3');
        QByteArray image;
        qint32 start = 0;
        EXPECT_FALSE(g_sRecToBin(path, image, start));
    }
    // The undamaged file reads back to the 600 bytes.
    writeFile(path, original.join('\n'));
    QByteArray image;
    qint32 start = 0;
    EXPECT_TRUE(g_sRecToBin(path, image, start));
    EXPECT_TRUE(image == pattern(600, 8));
}

TEST(SRecord, WriterProducesTheRecordsByteForByte) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.s19");

    // A single byte at 0 gives one S1 record and an S9 end record, each ended by CRLF.
    ASSERT_TRUE(g_binToSRec(QByteArray(1, 0x41), 0, "S19", path));
    EXPECT_EQ(readFile(path), QByteArray("S104000041BA\r\nS9030000FC\r\n"));

    const QByteArray image = pattern(33, 5);
    // 33 bytes split into records of 16, 16 and 1 bytes at 0x8000, 0x8010 and 0x8020; the expected
    // text is built with rec, so the writer and the helper must agree on count, address and
    // checksum, and the S8 end record holds address 0, not the image start.
    ASSERT_TRUE(g_binToSRec(image, 0x8000, "S28", path));
    const std::string expected =
        lines({rec(2, 0x8000, image.mid(0, 16)), rec(2, 0x8010, image.mid(16, 16)), rec(2, 0x8020, image.mid(32)),
               "S804000000FB"});
    EXPECT_EQ(readFile(path).toStdString(), expected);

    // Two bytes at 0xFFFFFFFE fill the last two addresses of the 32-bit space; qint32 carries that
    // address as a negative number.
    ASSERT_TRUE(g_binToSRec(QByteArray::fromHex("00FF"), qint32(0xFFFFFFFE), "S37", path));
    EXPECT_EQ(readFile(path), QByteArray("S307FFFFFFFE00FFFE\r\nS70500000000FA\r\n"));
}

TEST(SRecord, RoundTripGivesTheSameImageAndStart) {
    struct Trip {
        const char* format;
        qint32 start;
        int size;
    };
    // The limits are reached exactly: 0xFFF0 + 16 = 0x10000 for S19 and 0xFFFF00 + 256 = 0x1000000
    // for S28. 70001 = 4375·16 + 1 bytes leave a last record with a single byte, and one byte at 0
    // is the smallest image.
    const Trip trips[] = {{"S19", 0x0100, 1000}, {"S19", 0xFFF0, 16}, {"S28", 0x123456, 4097},
                          {"S28", 0xFFFF00, 256}, {"S37", qint32(0x80000000), 70001}, {"S37", 0, 1}};
    QTemporaryDir dir;
    for (const auto& t : trips) {
        SCOPED_TRACE(t.format);
        const QString path = dir.filePath("trip.srec");
        // The size doubles as the pattern seed.
        const QByteArray image = pattern(t.size, t.size);
        ASSERT_TRUE(g_binToSRec(image, t.start, t.format, path));
        QByteArray back;
        qint32 start = 0;
        ASSERT_TRUE(g_sRecToBin(path, back, start));
        EXPECT_EQ(start, t.start);
        EXPECT_TRUE(back == image);
    }
}

TEST(SRecord, WriterRefusalsLeaveAnExistingFileUntouched) {
    struct Refusal {
        const char* name;
        QByteArray image;
        qint32 start;
        const char* format;
    };
    // Each refused request lies just past what its format allows: 0xFFF0 + 17 ends one byte beyond
    // 0x10000, and two bytes at 0xFFFFFF or 0xFFFFFFFF run past the 24- or 32-bit space; a
    // lower-case format name is refused as well.
    const Refusal refusals[] = {
        {"lower-case format", QByteArray(4, 1), 0, "s19"},
        {"unknown format", QByteArray(4, 1), 0, "S20"},
        {"S19 past 0xFFFF", QByteArray(17, 1), 0xFFF0, "S19"},
        {"S19 start above 0xFFFF", QByteArray(1, 1), 0x10000, "S19"},
        {"S28 past 0xFFFFFF", QByteArray(2, 1), 0xFFFFFF, "S28"},
        {"S37 past 0xFFFFFFFF", QByteArray(2, 1), qint32(0xFFFFFFFF), "S37"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.s19");
    const QByteArray old = "S104000041BA\r\nS9030000FC\r\n";
    writeFile(path, old);
    ErrorLog errors;
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(g_binToSRec(r.image, r.start, r.format, path));
        // The old file must keep its exact content after every refusal.
        EXPECT_EQ(readFile(path), old);
    }
    // A folder that does not exist makes the writer fail without logging.
    EXPECT_FALSE(g_binToSRec(QByteArray(4, 1), 0, "S19", dir.filePath("no such folder/x.s19")));
    EXPECT_TRUE(errors.seen.empty());
}

TEST(SRecord, ReadBinFile) {
    QTemporaryDir dir;
    ErrorLog errors;
    const QString path = dir.filePath("image.bin");
    const QByteArray content = pattern(3000, 9);
    writeFile(path, content);
    QByteArray bytes;
    // The result is taken from bytes, and any problem shows up in the error log.
    g_readBinFile(path, bytes);
    EXPECT_TRUE(bytes == content);
    EXPECT_TRUE(errors.seen.empty());

    // A missing file is reported, not created; an empty one is reported too.
    const QString missing = dir.filePath("missing.bin");
    g_readBinFile(missing, bytes);
    // After a missing file bytes is empty, and the file is not created.
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_FALSE(QFile::exists(missing));
    const QString empty = dir.filePath("empty.bin");
    writeFile(empty, QByteArray());
    g_readBinFile(empty, bytes);
    // Both the missing and the empty file are logged: the missing one as number 53 from
    // g_readBinFile, the empty one as number 9.
    ASSERT_EQ(errors.seen.size(), 2u);
    EXPECT_EQ(errors.seen[0].number, 53);
    EXPECT_EQ(errors.seen[0].procedure, "g_readBinFile");
    EXPECT_EQ(errors.seen[1].number, 9);
}
