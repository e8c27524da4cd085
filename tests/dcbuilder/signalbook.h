#pragma once
// Signal-list workbooks for the builder's tests, written by a real writer.
#include <QFile>
#include <QString>
#include <utility>
#include <vector>
#include <xlsxwriter.h>

struct Cell {
    int row, column;  // from 0, as the writer counts
    const char* text;  // a number when it parses as one, else a string
};

// The sheets of a signal list; a sheet named with a leading "~" is written hidden.
inline void writeWorkbook(const QString& path, const std::vector<std::pair<const char*, std::vector<Cell>>>& sheets) {
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    for (const auto& [name, cells] : sheets) {
        const bool hidden = name[0] == '~';
        lxw_worksheet* ws = workbook_add_worksheet(wb, hidden ? name + 1 : name);
        for (const Cell& c : cells) {
            bool number = false;
            const double v = QString::fromLatin1(c.text).toDouble(&number);
            if (QByteArray(c.text).startsWith('='))
                worksheet_write_formula_num(ws, lxw_row_t(c.row), lxw_col_t(c.column), c.text, nullptr, 100);
            else if (number && QByteArray(c.text) != "0")
                worksheet_write_number(ws, lxw_row_t(c.row), lxw_col_t(c.column), v, nullptr);
            else
                worksheet_write_string(ws, lxw_row_t(c.row), lxw_col_t(c.column), c.text, nullptr);
        }
        if (hidden) worksheet_hide(ws);
    }
    workbook_close(wb);
}

