#include "export/columnbands.h"

#include "table/stringgrid.h"

#include <algorithm>

ColumnBands::ColumnBands(const StringGrid &grid, qsizetype maxViews)
    : m_grid(grid)
    , m_cols(grid.ColCount())
    , m_rows(grid.RowCount())
{
    const qsizetype width = maxViews / std::max(m_rows, 1);
    m_bandWidth = int(std::clamp<qsizetype>(width, 1, std::max(m_cols, 1)));
}

void ColumnBands::load(int first)
{
    m_first = first;
    m_width = std::min(m_bandWidth, m_cols - first);
    m_views.resize(std::size_t(m_width) * std::size_t(m_rows));
    const std::size_t rows = std::size_t(m_rows);
    for (int r = 0; r < m_rows; ++r) {
        m_grid.rowViews(r, first + m_width, m_row);
        for (int k = 0; k < m_width; ++k)
            m_views[std::size_t(k) * rows + std::size_t(r)] = m_row[std::size_t(first + k)];
    }
}
