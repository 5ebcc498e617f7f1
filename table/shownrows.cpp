/*
 * Picks the rows to present, borrowing the active filter's array or, without one, keeping just a
 * first row and a count.
 */
#include "table/shownrows.h"

#include "table/rowfilter.h"
#include "table/stringgrid.h"

#include <algorithm>

ShownRows::ShownRows(const StringGrid &grid, const RowFilter *filter)
{
    const int first = grid.FixedRows();
    if (filter && filter->isActive()) {
        const std::vector<int> &rows = filter->rows();
        // Needs the filter's rows ascending: with rows 0, 2, 5 and one fixed row, the view starts
        // at 2 and holds two rows.
        const auto from = std::lower_bound(rows.begin(), rows.end(), first);
        m_rows = rows.data() + (from - rows.begin());
        m_count = static_cast<int>(rows.end() - from);
        return;
    }
    m_first = first;
    // A grid with fewer rows than its header gives an empty view.
    m_count = std::max(0, grid.RowCount() - first);
}

std::vector<int> ShownRows::toVector() const
{
    std::vector<int> out(static_cast<std::size_t>(m_count));
    for (int i = 0; i < m_count; ++i)
        out[static_cast<std::size_t>(i)] = (*this)[i];
    return out;
}

ShownRows ShownRows::everyRow(const StringGrid &grid, const RowFilter *filter)
{
    if (filter && filter->isActive())
        return ShownRows(filter->rows());
    return ShownRows(0, grid.RowCount());
}
