#pragma once

#include "table/stringgrid.h"

#include <QList>
#include <QRect>

// One grid row as placed on a printed page, in grid (screen) pixels measured
// from the top of the printable area before the top margin.
struct PlacedRow {
    int gridRow = 0;
    int top = 0;
    int bottom = 0;
    bool isHeader = false; // row 0, printed bold and underlined on every page

    friend bool operator==(const PlacedRow &, const PlacedRow &) = default;
};

using PrintPage = QList<PlacedRow>;

// Where printing puts every cell: the grid laid out in the printer's device
// pixels, scaled from screen pixels, over as many pages as needed, with row 0
// repeated at the top of every page. A pure computation; the window draws it.
class PrintLayout final
{
public:
    // Top margin above the first row, in grid pixels.
    static constexpr int TopMargin = 20;

    // colWidths: the grid's column widths in screen pixels, one per column.
    // sx, sy: scale factors (see scaleFactor). pageHeight: the printable
    // height in device pixels. Every row is rowHeight pixels high.
    //
    // A row that does not fit on a page even directly below row 0 is placed
    // there anyway (and row 0 itself always goes on the first page), so every
    // row is placed exactly once besides the repeated headers and the page
    // count is finite. A rowCount below 1 gives no pages.
    PrintLayout(QList<int> colWidths, int sx, int sy, int pageHeight, int rowCount,
                int rowHeight = StringGrid::DefaultRowHeight);

    static PrintLayout forGrid(const StringGrid &grid, int sx, int sy, int pageHeight);

    // Printer resolution divided by screen resolution, truncated; never below
    // 1, so a printer coarser than the screen still gives a usable page.
    static int scaleFactor(int printerDpi, int screenDpi);

    int sx() const { return m_sx; }
    int sy() const { return m_sy; }
    int colCount() const { return int(m_left.size()); }
    // Column extents in grid pixels: R[c] = L[c] + ColWidths[c], one pixel
    // between neighbouring columns.
    int columnLeft(int c) const { return m_left.at(c); }
    int columnRight(int c) const { return m_right.at(c); }

    const QList<PrintPage> &pages() const { return m_pages; }

    // The cell of column c in a row placed at (top, bottom), in device pixels
    // with the origin at the printable area's top-left corner. The edges are
    // Left = L[c]*sx, Top = (top+20)*sy, Right = (R[c]-3)*sx and
    // Bottom = (bottom+20)*sy; as a QRect, x() = Left, y() = Top,
    // x() + width() = Right and y() + height() = Bottom, so Right and Bottom
    // lie just outside the cell (a one-pixel frame inside it is
    // rect.adjusted(0, 0, -1, -1) for QPainter::drawRect).
    QRect cellRect(int c, int top, int bottom) const;
    QRect cellRect(int c, const PlacedRow &row) const { return cellRect(c, row.top, row.bottom); }

private:
    void paginate(int pageHeight, int rowCount, int rowHeight);
    bool fits(int bottom, int pageHeight) const;

    QList<int> m_left;
    QList<int> m_right;
    int m_sx;
    int m_sy;
    QList<PrintPage> m_pages;
};
