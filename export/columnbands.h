#pragma once

#include <QByteArrayView>

#include <vector>

class StringGrid;

// Reads a grid column by column, the order the XML and Excel exports write.
//
// A loaded cell is found by walking its row from the first field, so reading
// every cell by (col, row) costs time in proportion to the square of the
// column count. This walks each row once per band of columns and keeps the
// band's views, at most maxViews of them, so wide tables stay fast and memory
// stays bounded.
class ColumnBands final
{
public:
    static constexpr qsizetype DefaultMaxViews = qsizetype(1) << 21;

    explicit ColumnBands(const StringGrid &grid, qsizetype maxViews = DefaultMaxViews);

    // The cell; valid until the grid changes. Columns should be visited in
    // ascending order: going back reloads a band. 0 <= c < ColCount,
    // 0 <= r < RowCount.
    QByteArrayView cell(int c, int r)
    {
        if (c < m_first || c >= m_first + m_width)
            load(c);
        const std::size_t at = std::size_t(c - m_first) * std::size_t(m_rows) + std::size_t(r);
#if defined(__GNUC__)
        // Going down a column jumps from row to row in memory; asking for the
        // text a few rows ahead hides most of the wait for it.
        if (r + PrefetchRows < m_rows)
            __builtin_prefetch(m_views[at + PrefetchRows].data());
#endif
        return m_views[at];
    }

private:
    static constexpr int PrefetchRows = 16;

    void load(int first);

    const StringGrid &m_grid;
    int m_cols;
    int m_rows;
    int m_bandWidth;
    int m_first = 0;
    int m_width = 0;
    std::vector<QByteArrayView> m_views;
    std::vector<QByteArrayView> m_row;
};
