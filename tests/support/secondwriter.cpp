/*
 * Produces and damages workbooks for reader tests. Scripts run under the system python3 through
 * QProcess: openpyxl builds .xlsx files, and xlwt builds .xls files whose byte stream a patch()
 * function may change before saving. The zip helpers work on a finished file. zipEntry parses the
 * archive bytes directly to locate an entry's headers and data; replacePart, removePart and
 * readPart use libzip; addSecondEntry goes back to Python's zipfile to write a duplicate name.
 * Every script helper returns an empty string on success and error text otherwise.
 */
#include "secondwriter.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <cstdlib>
#include <cstring>
#include <zip.h>

namespace secondwriter {

QString openpyxl(const QString& path, const QString& body, const QStringList& more) {
    QProcess p;
    // Debian's interpreter: a Python of its own on PATH does not see Debian's packages.
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"), QStringLiteral("import sys, openpyxl\npath = sys.argv[1]\n") + body, path} + more);
    // A script gets 60 seconds; a timeout is reported along with QProcess's error text.
    if (!p.waitForFinished(60000)) return QStringLiteral("python3 did not finish: ") + p.errorString();
    // A crash or a non-zero exit returns the script's error output, or a fixed text when that
    // output is empty.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString err = QString::fromUtf8(p.readAllStandardError());
        return err.isEmpty() ? QStringLiteral("python3 failed") : err;
    }
    return QString();
}

QString openpyxlEnums(const QString& path, const QString& rows) {
    // Wraps rows between the workbook's creation and wb.save(path), so rows only fills cells and
    // sheets.
    return openpyxl(path, QStringLiteral("import datetime\nwb = openpyxl.Workbook()\nws = wb.active\nws.title = \"dcEnums\"\n") +
                              rows + QStringLiteral("\nwb.save(path)\n"));
}

QString xlwt(const QString& path, const QString& body, const QStringList& more) {
    // The prologue defines a no-op patch() before body, so a patch() that body defines replaces
    // it. records() walks 4-byte headers (id, length), and each record whose id is 0x0809 raises
    // the count. Records after the first such one therefore report sheet -1, and those after the
    // second report sheet 0.
    return openpyxl(path, QStringLiteral(R"py(
import struct, xlwt
from xlwt.CompoundDoc import XlsDoc
book = xlwt.Workbook()
data = bytearray()

def records():  # (offset, record id, length, sheet): sheet -1 for the globals
    p, bofs = 0, 0
    while p + 4 <= len(data):
        rid, ln = struct.unpack_from("<HH", data, p)
        bofs += rid == 0x0809
        yield p, rid, ln, bofs - 2
        p += 4 + ln

def cell(sheet, row, col):  # offsets of the cell's format index and value, and whether an RK
    for p, rid, ln, s in records():
        if s != sheet or rid not in (0x0203, 0x027E, 0x00BD): continue
        r, c = struct.unpack_from("<HH", data, p + 4)
        if rid != 0x00BD and (r, c) == (row, col):
            return p + 8, p + 10, rid == 0x027E
        if rid == 0x00BD and r == row and c <= col <= struct.unpack_from("<H", data, p + 2 + ln)[0]:
            return p + 8 + (col - c) * 6, p + 10 + (col - c) * 6, True
    raise SystemExit("no number cell %d,%d,%d" % (sheet, row, col))

def setNumber(sheet, row, col, bits):  # an RK keeps the top 32 bits
    _, at, rk = cell(sheet, row, col)
    if rk: struct.pack_into("<I", data, at, bits >> 32)
    else: struct.pack_into("<Q", data, at, bits)

def first(rid):
    return next(p for p, i, ln, s in records() if i == rid)

def patch():
    pass
)py") + body + QStringLiteral(R"py(
data = bytearray(book.get_biff_data())
patch()
XlsDoc().save(path, bytes(data))
)py"),
                    more);
}

ZipEntry zipEntry(const QByteArray& zip, const QString& name) {
    ZipEntry e;
    const QByteArray wanted = name.toUtf8();
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(zip.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(zip.constData() + at); };
    // Scans for each central-directory signature. Each record is at least 46 bytes: the name's
    // length is at +28 and the name itself at +46.
    for (qsizetype p = zip.indexOf("PK\x01\x02"); p >= 0 && p + 46 <= zip.size(); p = zip.indexOf("PK\x01\x02", p + 4)) {
        const quint16 n = u16(p + 28);
        if (zip.mid(p + 46, n) != wanted) continue;
        e.central = p;
        e.local = u32(p + 42);
        e.size = u32(p + 24);
        e.compressedSize = u32(p + 20);
        // The local header is 30 bytes followed by its own name and extra field, whose lengths are
        // read at +26 and +28. The data starts after all three.
        e.data = e.local + 30 + u16(e.local + 26) + u16(e.local + 28);
        return e;
    }
    // When no entry matches, every offset stays -1.
    return e;
}

bool replacePart(const QString& path, const QString& name, const QByteArray& bytes) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), 0, &err);
    if (!z) return false;
    // zip_source_buffer is given freep 1, so libzip owns this copy and frees it together with the
    // source.
    void* copy = malloc(size_t(bytes.size()) + 1);
    memcpy(copy, bytes.constData(), size_t(bytes.size()));
    zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(bytes.size()), 1);
    if (!src || zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        if (src) zip_source_free(src);
        // Discarding leaves the file on disk as it was.
        zip_discard(z);
        return false;
    }
    // The change is written only here, when the archive is closed.
    return zip_close(z) == 0;
}

bool addSecondEntry(const QString& path, const QString& name, const QByteArray& bytes) {
    // The bytes travel through a file next to path, named in sys.argv[2], and the entry name in
    // sys.argv[3]. The file is removed whether the script succeeds or not.
    const QString entry = path + QStringLiteral(".entry");
    QFile f(entry);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
    f.close();
    const QString error = openpyxl(path, QStringLiteral("import warnings, zipfile\nwarnings.simplefilter(\"ignore\")\n"
                                                        "with zipfile.ZipFile(path, \"a\") as z:\n"
                                                        "    z.write(sys.argv[2], sys.argv[3])\n"),
                                   {entry, name});
    QFile::remove(entry);
    return error.isEmpty();
}

bool removePart(const QString& path, const QString& name) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), 0, &err);
    if (!z) return false;
    // A missing name gives a negative index, and the archive is discarded unchanged.
    const zip_int64_t i = zip_name_locate(z, name.toUtf8().constData(), 0);
    if (i < 0 || zip_delete(z, zip_uint64_t(i)) < 0) {
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

// Returns an empty array when the archive cannot be opened or has no part of that name; a read
// error ends the loop early with what was read so far.
QByteArray readPart(const QString& path, const QString& name) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z) return {};
    QByteArray out;
    if (zip_file_t* f = zip_fopen(z, name.toUtf8().constData(), 0)) {
        char buf[65536];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, qsizetype(n));
        zip_fclose(f);
    }
    zip_discard(z);
    return out;
}

}  // namespace secondwriter
