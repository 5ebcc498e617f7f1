#include "export/printlayout.h"

PrintLayout::PrintLayout(QList<int> colWidths, int sx, int sy, int pageHeight, int rowCount,
                         int rowHeight)
    : m_sx(sx)
    , m_sy(sy)
{
    m_left.reserve(colWidths.size());
    m_right.reserve(colWidths.size());
    for (qsizetype c = 0; c < colWidths.size(); ++c) {
        const int left = c == 0 ? 0 : m_right.at(c - 1) + 1;
        m_left.append(left);
        m_right.append(left + colWidths.at(c));
    }
    paginate(pageHeight, rowCount, rowHeight);
}

PrintLayout PrintLayout::forGrid(const StringGrid &grid, int sx, int sy, int pageHeight)
{
    QList<int> widths;
    widths.reserve(grid.ColCount());
    for (int c = 0; c < grid.ColCount(); ++c)
        widths.append(grid.ColWidths(c));
    return PrintLayout(std::move(widths), sx, sy, pageHeight, grid.RowCount());
}

int PrintLayout::scaleFactor(int printerDpi, int screenDpi)
{
    if (screenDpi <= 0)
        return 1;
    return qMax(1, printerDpi / screenDpi);
}

QRect PrintLayout::cellRect(int c, int top, int bottom) const
{
    const int left = m_left.at(c) * m_sx;
    const int right = (m_right.at(c) - 3) * m_sx;
    const int y0 = (top + TopMargin) * m_sy;
    const int y1 = (bottom + TopMargin) * m_sy;
    // A column narrower than the gap gives an empty cell, not a negative one.
    return QRect(left, y0, qMax(0, right - left), y1 - y0);
}

bool PrintLayout::fits(int bottom, int pageHeight) const
{
    return qint64(bottom + TopMargin) * m_sy <= pageHeight;
}

void PrintLayout::paginate(int pageHeight, int rowCount, int rowHeight)
{
    if (rowCount < 1)
        return;
    const PlacedRow header{0, 0, rowHeight, true};
    m_pages.append(PrintPage{header});
    int top = 0;
    int bottom = rowHeight;
    for (int r = 1; r < rowCount; ++r) {
        top += rowHeight + 1;
        bottom += rowHeight + 1;
        // A page that holds only row 0 is as fresh as a new one would be: a
        // row that does not fit there fits nowhere and is placed anyway.
        if (!fits(bottom, pageHeight) && m_pages.constLast().size() > 1) {
            m_pages.append(PrintPage{header});
            top = rowHeight + 1;
            bottom = 2 * rowHeight + 1;
        }
        m_pages.last().append(PlacedRow{r, top, bottom, false});
    }
}
