/*
 * Shows the info-block values of the connected modules as one table, one row per section, and
 * writes the same table to the tool log. g_show stores the presence flags and value tables, then
 * fillTable derives the shown text (m_grid) and the per-cell agreement flags (m_equal) from one
 * reference module. writeLog and bindGrid both read those two tables, so fillTable must run first.
 * Choosing a cell other than the first column opens its per-module details, after which the
 * selection returns to the first cell. m_binding is true while the code moves the selection
 * itself, so those moves open no details.
 */
#include "mainwindow/frmmoduleoverview.h"

#include "desktop/windowfit.h"
#include "mainwindow/frminfoblockdetails.h"
#include "mainwindow/toollog.h"
#include "mainwindow/vbcontrols.h"

#include "can/modupload.h"
#include "services/errtrap.h"
#include "services/modglobal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace {
constexpr char kObject[] = "frmModuleOverview";

// The caption in the grid, the caption in the log and the log width; a width of 0 keeps the column
// out of the log.
struct Column {
    const char* grid;
    const char* log;
    qint16 width;
};
// Column 4 (the date) stays out of the log.
constexpr Column kColumns[] = {
    {"Section", "Section", 16},         {"Size", "Size", 6},
    {"Name", "Name", 10},               {"Version", "Version", 10},
    {"Date", "", 0},                    {"Code Start", "Code start", 14},
    {"Code Length", "Code Length", 14}, {"Code CRC", "Code CRC", 14},
    {"InfoBlock CRC", "InfoBlock CRC", 14}, {"Serial", "Serial", 12},
    {"RAM", "RAM", 8},                  {"Flash", "Flash", 8},
};
constexpr int kKnownColumns = int(std::size(kColumns));
// Column 8 is the info block's own CRC; columns 9 onward (Serial, RAM, Flash) count as hardware
// fields on the Hardware row.
constexpr int kInfoBlockCrcColumn = 8, kFirstHardwareColumn = 9;
// Shown in place of fields that are hidden because they differ by nature between modules.
const QString kHidden = QStringLiteral("***");
// A value the info data marks as not read; its cell is greyed instead of red.
const QString kUnread = QStringLiteral("---");


// The value followed by blanks up to the width; a longer value stands as it is.
QString padded(const QString& value, int width) { return value.leftJustified(width, QLatin1Char(' ')); }
}  // namespace

// Cell changes open details only when the user makes them, not while m_binding is set.
frmModuleOverview::frmModuleOverview() : QWidget(nullptr, Qt::Window) {
    std::tie(frmModuleInfo, tdbModuleInfo, cmdExit) =
        toolWindow::buildGridWindow(this, kObject, QStringLiteral("Module Overview"), "frmModuleInfo",
                                    QStringLiteral("Module Info"), "tdbModuleInfo");
    connect(cmdExit, &QPushButton::clicked, this, &frmModuleOverview::cmdExit_Click);
    connect(tdbModuleInfo, &QTableWidget::currentCellChanged, this, [this] {
        if (!m_binding) tdbModuleInfo_RowColChange();
    });
}

void frmModuleOverview::Form_Load() {
    toolWindow::load(this, m_loaded);
}

void frmModuleOverview::Form_Unload() {
    hide();
    toolWindow::unload(this, m_loaded);
}

// Out-of-range columns get width 0 and so are left out of the log, as the date column is.
qint16 frmModuleOverview::reportColumnWidth(qint16 column) {
    return column >= 0 && column < kKnownColumns ? kColumns[column].width : 0;
}

QString frmModuleOverview::reportColumnCaption(qint16 column) {
    return column >= 0 && column < kKnownColumns ? QString::fromLatin1(kColumns[column].log) : QString();
}

QString frmModuleOverview::gridColumnCaption(int column) {
    return column >= 0 && column < kKnownColumns ? QString::fromLatin1(kColumns[column].grid) : QString();
}

void frmModuleOverview::g_show(const moduleProtocol::Selection& present, const ModuleInfoTable& info) {
    trap(kObject, "g_show", [&] {
        // The window is loaded on first use only; m_loaded tracks that.
        if (!m_loaded) Form_Load();
        m_present = present;
        m_info = info;
        fillTable();
        writeLog();
        bindGrid();
        toolLog::add(toolLog::ruler());
        // Every showing starts in the grid, as a window loaded anew does.
        tdbModuleInfo->setFocus();
        windowFit::openInside(this);
        show();
        raise();
    });
}

void frmModuleOverview::fillTable() {
    // Every module's table must have the shape of module 0's first row and section count; the
    // bounds are taken from there.
    const int moduleBound = int(m_info.size()) - 1;
    const int rowBound = int(m_info[0].size()) - 1;
    const int colBound = int(m_info[0][0].size()) - 1;
    // The reference is the lowest connected cylinder module, else the spare.
    m_connected = m_present[0] ? 1 : 0;
    m_reference = 0;
    for (int m = moduleBound; m >= 1; --m) {
        if (!m_present[m]) continue;
        m_reference = qint16(m);
        ++m_connected;
    }
    m_grid.assign(rowBound + 1, std::vector<QString>(colBound + 1));
    m_equal.assign(rowBound + 1, std::vector<bool>(colBound + 1, true));
    const auto& ref = m_info[m_reference];
    for (int r = 0; r <= rowBound; ++r) {
        for (int c = 0; c <= colBound; ++c) {
            // Fields that differ by nature are hidden once there is more than one module.
            const bool hidden = m_connected >= 2 && (c == kInfoBlockCrcColumn ||
                                                     (c >= kFirstHardwareColumn && ref[r][0] == QLatin1String("Hardware")));
            m_grid[r][c] = hidden ? kHidden : ref[r][c];
            // The spare is never compared: its software may lag behind on purpose.
            for (int m = 1; m <= moduleBound; ++m) {
                // One differing cylinder module is enough to mark the cell as unequal.
                if (m_present[m] && m_info[m][r][c] != ref[r][c]) {
                    m_equal[r][c] = false;
                    break;
                }
            }
        }
    }
}

void frmModuleOverview::writeLog() {
    toolLog::add(toolLog::ruler());
    toolLog::add(QStringLiteral("Infoblock values:"));
    toolLog::add(QStringLiteral("      * = value is not equal on all Modules"));
    const int colBound = int(m_grid.front().size()) - 1;
    QString captions = QStringLiteral("   ");
    for (int c = 0; c <= colBound; ++c) captions += padded(reportColumnCaption(qint16(c)), reportColumnWidth(qint16(c)));
    toolLog::add(captions);
    for (size_t r = 0; r < m_grid.size(); ++r) {
        QString line = QStringLiteral("   ");
        for (int c = 0; c <= colBound; ++c) {
            QString shown = m_grid[r][c];
            // "***" never gets a star, since a hidden field is expected to differ.
            if (!m_equal[r][c] && shown != kHidden) shown += QLatin1Char('*');
            const int width = reportColumnWidth(qint16(c));
            // The date column has width 0 and is skipped, so log lines carry no date.
            if (width > 0) line += padded(shown, width);
        }
        toolLog::add(line);
    }
}

quint32 frmModuleOverview::tdbModuleInfo_FetchCellStyle(int bookmark, int col) const {
    const QString& value = m_grid.at(bookmark).at(col);
    // Precedence: the caption column is always plain; an unread value is grey; a hidden or equal
    // value is plain; a difference on the bootloader 1 or hardware row is grey; any other
    // difference is red.
    if (col == 0) return vbControls::vbButtonFace;
    if (value == kUnread) return vbControls::vbApplicationWorkspace;
    if (value == kHidden || m_equal[bookmark][col]) return vbControls::vbButtonFace;
    // The bootloader 1 and hardware rows differ between hardware generations without harm.
    if (bookmark == modUpload::getDisplayIndex(moduleProtocol::sectionBootloader1) ||
        bookmark == modUpload::getDisplayIndex(moduleProtocol::sectionHwInfoBlock))
        return vbControls::vbApplicationWorkspace;
    return vbControls::vbRed;
}

void frmModuleOverview::bindGrid() {
    // clear() and setCurrentCell below change the current cell; without the flag they would open a
    // detail window.
    m_binding = true;
    const int rows = int(m_grid.size()), cols = int(m_grid.front().size());
    tdbModuleInfo->clear();
    tdbModuleInfo->setRowCount(rows);
    tdbModuleInfo->setColumnCount(cols);
    QStringList captions;
    for (int c = 0; c < cols; ++c) captions << gridColumnCaption(c);
    tdbModuleInfo->setHorizontalHeaderLabels(captions);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            auto* item = new QTableWidgetItem(m_grid[r][c]);
            item->setBackground(vbControls::toQColor(tdbModuleInfo_FetchCellStyle(r, c)));
            tdbModuleInfo->setItem(r, c, item);
        }
    }
    tdbModuleInfo->resizeColumnsToContents();
    tdbModuleInfo->resizeRowsToContents();
    tdbModuleInfo->setCurrentCell(0, 0);
    m_binding = false;
    // The whole table in view without scrolling.
    const int width = tdbModuleInfo->horizontalHeader()->length() + 2 * tdbModuleInfo->frameWidth();
    const int height = tdbModuleInfo->verticalHeader()->length() + tdbModuleInfo->horizontalHeader()->height() +
                       2 * tdbModuleInfo->frameWidth();
    // The whole table in view where the work area has room for it (less the window's frame,
    // its frame box and the Exit row), else it scrolls.
    const QSize room = windowFit::workArea(this).size() - QSize(120, 160);
    tdbModuleInfo->setMinimumSize(std::min(width, room.width()), std::min(height, room.height()));
    // The height cap stops the grid from growing past its rows.
    tdbModuleInfo->setMaximumHeight(height);
    windowFit::fitToContent(this);
}

void frmModuleOverview::tdbModuleInfo_RowColChange() {
    trap(kObject, "tdbModuleInfo_RowColChange", [&] {
        m_selectedRow = qint16(tdbModuleInfo->currentRow());
        m_selectedCol = qint16(tdbModuleInfo->currentColumn());
        // A row or column of -1 means there is no current cell.
        if (m_selectedRow < 0 || m_selectedCol < 0) return;
        showDetailView();
        // Back to the first cell, so that choosing the same cell again opens it again.
        m_binding = true;
        tdbModuleInfo->setCurrentCell(0, 0);
        tdbModuleInfo->scrollToTop();
        m_binding = false;
    });
}

void frmModuleOverview::showDetailView() {
    trap(kObject, "showDetailView", [&] {
        const QString caption = m_grid.at(m_selectedRow).at(0) + QStringLiteral(" : ") + gridColumnCaption(m_selectedCol);
        // The first column holds only the section name, so choosing it opens no details.
        if (m_selectedCol > 0)
            frmInfoBlockDetails::instance().g_show(m_selectedRow, m_selectedCol, m_info, m_present, caption);
    });
}

void frmModuleOverview::cmdExit_Click() {
    trap(kObject, "cmdExit_Click", [&] { Form_Unload(); });
}

// Closing the window goes the same way as the Exit button.
void frmModuleOverview::closeEvent(QCloseEvent* e) { toolWindow::closeAsExit(*this, e); }
