// Dates and times as a second reader reads them: workbooks written by openpyxl (.xlsx) and
// by xlwt (.xls), in both day counts, with every built-in date and time format, custom
// formats with literal text, elapsed hours, plain numbers, texts and (.xls) formula results;
// each cell is compared with what openpyxl or xlrd reads of it. Rows whose first cell is
// "pin:TEXT" hold a value that must read as TEXT exactly.
#include "excel/workbook.h"
#include "secondwriter.h"
#include "testsupport.h"

#include <QFile>
#include <gtest/gtest.h>

using excel::Workbook;

namespace {

// The cells, by kind of format, and the values each kind is fed. Date formats get no
// value below 1, which is no day; day 60, the 29 February 1900 that was not, neither.
const char* const kCells = R"py(
import datetime, re, sys
DAY = 43904 if sys.argv[3] == "1904" else 45366  # 2024-03-15
DATES = ["mm-dd-yy", "d-mmm-yy", "d-mmm", "mmm-yy", "m/d/yy h:mm", "yyyy-mm-dd", '"Day "dd.mm.yyyy',
         "dd/mm/yyyy hh:mm", "[$-407]DD. MMMM YYYY", 'yyyy-mm-dd" at "hh:mm:ss', "d/m/yy;@",
         'dd.mm.yyyy" \u2013 Tag"']  # a code of more than Latin-1: stored as UTF-16
TIMES = ["h:mm AM/PM", "h:mm:ss AM/PM", "h:mm", "h:mm:ss", "mm:ss", "mm:ss.0", "hh:mm:ss", '"at" hh:mm', 'h:mm" h"']
BUILTIN = set(range(14, 23)) | {45, 46, 47}  # each writer must use every built-in date and time format
ELAPSED = ["[h]:mm:ss", "[h]:mm", "[mm]:ss", "[ss]", '[h]:mm:ss" elapsed"']
PLAIN = ["General", "0.00", '#,##0 "days"', "0%", "@"]
VALUES = {"date": [45366, 45366.25, 61.5, 59, 1462.75, 2000000.5],
          "time": [0.0625, 0.5, 0.99998842592592, 45366.75, 1.5],
          "elapsed": [0.0625, 1.5, 10.25, 0, 45366.5],
          "plain": [45366.25, 1.5, 60, -3]}
ROWS = [(kind, f) for kind, forms in (("date", DATES), ("time", TIMES), ("elapsed", ELAPSED), ("plain", PLAIN)) for f in forms]
PINS = [("pin:01:30:00", 0.0625, "[h]:mm:ss"), ("pin:36:00:00", 1.5, "[h]:mm:ss"), ("pin:36:00:00", 1.5, "[h]:mm"),
        ("pin:01:30:00", 0.0625, "mm:ss"), ("pin:12:00:00", 1.5, "mm:ss.0"), ("pin:2024-03-15", DAY + 0.75, "yyyy-mm-dd"),
        ("pin:2024-03-15 18:00:00", DAY + 0.75, "yyyy-mm-dd hh:mm"), ("pin:0.0625", 0.0625, "General")]
half = datetime.timedelta(microseconds=500000)
out = open(sys.argv[2], "w")

def elapsed(seconds):
    return "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)

def expect(row, column, kind, value, form):
    if isinstance(value, datetime.timedelta):
        shown = ("elapsed", elapsed(round(value.total_seconds())))
    elif isinstance(value, datetime.datetime):
        shown = ("date", (value + half).strftime("%Y-%m-%d %H:%M:%S"))
    elif isinstance(value, datetime.time):
        shown = ("date", (datetime.datetime.combine(datetime.date(2000, 1, 1), value) + half).strftime("2000-01-01 %H:%M:%S"))
    elif isinstance(value, str):
        shown = ("text", value)
    else:
        shown = ("number", repr(float(value)))
    out.write("\t".join([str(row), str(column), kind, shown[0], shown[1], form]) + "\n")
)py";

// openpyxl writes the cells; `sys.argv[3]` "1904" counts the days from 1904.
const char* const kXlsx = R"py(
from openpyxl.styles.numbers import BUILTIN_FORMATS
def fmt(form):  # openpyxl knows built-in format 47 by a code of its own
    return BUILTIN_FORMATS[47] if form == "mm:ss.0" else form
wb = openpyxl.Workbook()
if sys.argv[3] == "1904":
    wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
ws = wb.active
ws.title = "dcEnums"
for kind, form in ROWS:
    ws.append([form] + VALUES[kind] + ["2024-03-15"])
    for cell in ws[ws.max_row][1:]:
        cell.number_format = fmt(form)
for label, value, form in PINS:
    ws.append([label, value])
    ws.cell(row=ws.max_row, column=2).number_format = fmt(form)
ws.append(["unstyled", 45366.25, 1.5, 7])
wb.save(path)
kinds = [k for k, f in ROWS] + ["pin"] * len(PINS) + ["plain"]
used = set()
for r, row in enumerate(openpyxl.load_workbook(path).active.iter_rows(), start=1):
    for cell in row[1:]:
        if cell.value is not None:
            used.add(cell._style.numFmtId)
            expect(r, cell.column, kinds[r - 1], cell.value, cell.number_format)
assert BUILTIN <= used, sorted(BUILTIN - used)
)py";

// openpyxl writes numbers and texts without a style, and the styles part is taken out, as
// small generators leave it out.
const char* const kXlsxWithoutStyles = R"py(
import zipfile
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "dcEnums"
ws.append(["plain", DAY + 0.25, 1.5, 60, -3, 0.0625, 1e-07, 123456789012, "2024-03-15"])
ws.append(["plain", 0, 2.5e+20, "text"])
wb.save(path + ".styled")
with zipfile.ZipFile(path + ".styled") as src, zipfile.ZipFile(path, "w") as dst:
    for item in src.infolist():
        if item.filename != "xl/styles.xml":
            dst.writestr(item, src.read(item.filename))
for r, row in enumerate(openpyxl.load_workbook(path).active.iter_rows(), start=1):
    for cell in row[1:]:
        if cell.value is not None:
            expect(r, cell.column, "plain", cell.value, cell.number_format)
)py";

// xlwt writes the cells (numbers as NUMBER, RK and MULRK records) and formulas with the
// result Excel stores with them; xlrd reads them back. xlrd reads no elapsed time: an
// elapsed format's value is its count of seconds.
const char* const kXls = R"py(
import struct, xlrd, xlwt
from xlwt import Cell
results = {}
plain = Cell.FormulaCell.get_biff_data
def with_result(cell):
    record = bytearray(plain(cell))
    record[10:18] = struct.pack("<d", results[(cell.rowx, cell.colx)])
    return bytes(record)
Cell.FormulaCell.get_biff_data = with_result
book = xlwt.Workbook()
book.set_dates_1904(sys.argv[3] == "1904")
ws = book.add_sheet("dcEnums")
kinds = []
XLWT = {"mm-dd-yy": "M/D/YY", "d-mmm-yy": "D-MMM-YY", "d-mmm": "D-MMM", "mmm-yy": "MMM-YY", "m/d/yy h:mm": "M/D/YY h:mm"}
def row(label, kind, cells, form):
    r = len(kinds)
    kinds.append(kind)
    ws.write(r, 0, label)
    style = xlwt.easyxf(num_format_str=XLWT.get(form, form))
    for c, value in enumerate(cells, start=1):
        if isinstance(value, tuple):
            results[(r, c)] = value[1]
            value = xlwt.Formula(value[0])
        ws.write(r, c, value, style)
for kind, form in ROWS:
    row(form, kind, VALUES[kind] + ["2024-03-15"], form)
for label, value, form in PINS:
    row(label, "pin", [value], form)
row("pin:2024-03-15", "pin", [("DATE(2024,3,15)", DAY)], "YYYY-MM-DD")
row("pin:36:00:00", "pin", [("TIME(12,0,0)+1", 1.5)], "[h]:mm:ss")
row("formulas", "time", [("TIME(1,30,0)", 0.0625), ("NOW()", DAY + 0.75)], "hh:mm:ss")
row("formulas", "plain", [("DATE(2024,3,15)", DAY), ("1/3", 1 / 3.0)], "0.00")
book.save(path)
rb = xlrd.open_workbook(path, formatting_info=True)
sheet = rb.sheet_by_index(0)
used = set()
for r in range(sheet.nrows):
    for c in range(1, sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_EMPTY:
            continue
        used.add(rb.xf_list[cell.xf_index].format_key)
        form = rb.format_map[rb.xf_list[cell.xf_index].format_key].format_str
        value = cell.value
        if cell.ctype != xlrd.XL_CELL_TEXT and re.match(r"\[(h+|m+|s+)\]", form.lower()):
            value = datetime.timedelta(seconds=round(value * 86400))
        elif cell.ctype == xlrd.XL_CELL_DATE:
            value = xlrd.xldate_as_datetime(value, rb.datemode)
        expect(r + 1, c + 1, kinds[r], value, form)
assert BUILTIN <= used, sorted(BUILTIN - used)
)py";

struct Expected {
    int row = 0, column = 0;
    QString kind, shown, text, format;
};

// Whether our text is what the second reader read: a number as its number; a date under
// a date format as its date (with its time where the format shows it); a time of day, or
// a date's time under a time format, as its time; an elapsed time with all its hours.
bool agrees(const Expected& e, const QString& ours) {
    if (e.shown == QLatin1String("number")) return ours == excel::numberText(e.text.toDouble());
    if (e.shown != QLatin1String("date")) return ours == e.text;
    if (e.kind == QLatin1String("date")) return ours == e.text.left(10) || ours == e.text;
    if (e.kind == QLatin1String("time")) return ours == e.text.mid(11);
    return false;
}

// Writes the workbook with the script, then compares every cell the second reader read:
// at least that many, and that many pinned.
void compare(const QString& path, const char* script, const char* days, int cells = 150, int pins = 8) {
    SCOPED_TRACE(path.toStdString() + " " + days);
    const QString expectations = path + QStringLiteral(".expected");
    const QString written = secondwriter::openpyxl(path, QString::fromLatin1(kCells) + QString::fromLatin1(script),
                                                   {expectations, QString::fromLatin1(days)});
    ASSERT_TRUE(written.isEmpty()) << written.toStdString();
    QString error;
    const auto book = Workbook::open(path, &error);
    ASSERT_TRUE(book) << error.toStdString();
    const excel::Sheet* s = book->sheet(QStringLiteral("dcEnums"));
    ASSERT_NE(s, nullptr);
    QFile f(expectations);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int compared = 0, pinned = 0;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList p = line.split(QLatin1Char('\t'));
        ASSERT_EQ(p.size(), 6) << line.toStdString();
        const Expected e{p[0].toInt(), p[1].toInt(), p[2], p[3], p[4], p[5]};
        const QString ours = s->cell(e.row, e.column), label = s->cell(e.row, 1);
        const std::string where = excel::cellReference(e.row, e.column).toStdString() + " \"" + e.format.toStdString() +
                                  "\": ours " + ours.toStdString() + ", theirs " + e.text.toStdString();
        if (e.kind == QLatin1String("pin")) {
            EXPECT_EQ(ours.toStdString(), label.mid(4).toStdString()) << where;
            ++pinned;
        } else {
            EXPECT_TRUE(agrees(e, ours)) << where;
        }
        ++compared;
    }
    EXPECT_GE(compared, cells);
    EXPECT_GE(pinned, pins);
}

}  // namespace

TEST(SecondReader, EveryDateTimeAndNumberOfAnOpenpyxlWorkbookReadsAsOpenpyxlReadsIt) {
    QTemporaryDir dir;
    compare(dir.filePath(QStringLiteral("1900.xlsx")), kXlsx, "1900");
    compare(dir.filePath(QStringLiteral("1904.xlsx")), kXlsx, "1904");
    compare(dir.filePath(QStringLiteral("unstyled.xlsx")), kXlsxWithoutStyles, "1900", 11, 0);
}

TEST(SecondReader, EveryDateTimeNumberAndFormulaOfAnXlwtWorkbookReadsAsXlrdReadsIt) {
    QTemporaryDir dir;
    compare(dir.filePath(QStringLiteral("1900.xls")), kXls, "1900");
    compare(dir.filePath(QStringLiteral("1904.xls")), kXls, "1904");
}
