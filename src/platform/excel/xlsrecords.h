#pragma once
// A small reading of our own of an .xls workbook's formula, boolean and number cells: the
// .xls library gives no value for the first two, and reads a number as a date or time by
// a rule of its own. Read here: the compound document's workbook stream, its sheet list,
// number formats (FORMAT, XF) and day count (DATEMODE), and in each sheet the FORMULA (with
// its STRING), BOOLERR, NUMBER, RK and MULRK records; a number reads through its cell's
// format as the .xlsx reader reads it.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace excel::detail {

// Per sheet name: key (row << 16 | column, from 1) -> the cell's value as text, or nullopt
// when the record holds no value this reading can give.
using RecordCells = QHash<QString, QHash<quint64, std::optional<QString>>>;

// The cells of the worksheets named in `only` (every worksheet when it is empty); every
// sheet is listed. False when the file is no compound document whose workbook stream reads
// whole, when the number formats or the day count are damaged (`fault` names the record), or
// when a number cell is not what a cell of its format holds (`fault` names sheet, cell and
// value).
bool readRecordCells(const QByteArray& file, RecordCells& sheets, QString& fault, const QStringList& only = {});
// The number of characters of the longest text of the shared-string table (BIFF8), -1
// when the file or the table does not read whole.
qsizetype longestSharedText(const QByteArray& file);

}  // namespace excel::detail
