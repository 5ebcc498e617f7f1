/*
 * Translates document rows to visible rows through an ascending list, builds such a list by
 * testing one column's cells, and copies listed rows into another grid. The list from
 * filteredRows() is in the order that show() expects and viewRow() relies on.
 */
#include "table/rowfilter.h"

#include "base/cores.h"
#include "table/cellsearch.h"
#include "table/stringgrid.h"

#include <algorithm>
#include <thread>

int RowFilter::viewRow(int documentRow) const
{
    if (!m_active)
        return documentRow;
    // A hidden row lands on the next larger one: with rows 2, 5, 9, row 5 gives 1, while 6 finds 9
    // and gives -1.
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), documentRow);
    return it != m_rows.end() && *it == documentRow ? static_cast<int>(it - m_rows.begin()) : -1;
}

void RowFilter::show(std::vector<int> rows)
{
    m_rows = std::move(rows);
    m_active = true;
}

void RowFilter::clear()
{
    m_active = false;
    m_rows.clear();
    // clear() alone would keep the memory of a long list.
    m_rows.shrink_to_fit();
}

std::vector<int> filteredRows(const StringGrid &grid, int column, const CellMatcher &matcher, int keepRows)
{
    const int n = grid.RowCount();
    keepRows = std::clamp(keepRows, 0, n);
    std::vector<int> parts[2];
    auto work = [&](int from, int to, int part) {
        // Each half has its own matcher and its own output list.
        const CellMatcher own(matcher);
        std::vector<int> &out = parts[part];
        for (int r = from; r < to; ++r) {
            if (r < keepRows || own.matches(grid.cellView(column, r)))
                out.push_back(r);
        }
    };
    constexpr int kParallelFrom = 20000;
    if (n >= kParallelFrom && usableCores() > 1) {
        std::thread second([&] { work(n / 2, n, 1); });
        work(0, n / 2, 0);
        second.join();
    } else {
        work(0, n, 0);
    }
    // Rows of the first half are all lower, so appending keeps the list ascending.
    parts[0].insert(parts[0].end(), parts[1].begin(), parts[1].end());
    return std::move(parts[0]);
}

void copyRows(const StringGrid &source, const std::vector<int> &rows, StringGrid &target)
{
    // target must not be source, which would be emptied before it is read.
    target.clear();
    target.setColCount(source.ColCount());
    target.setRowCount(static_cast<int>(rows.size()));
    std::vector<QByteArrayView> views;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        source.rowViews(rows[i], source.ColCount(), views);
        for (int c = 0; c < source.ColCount(); ++c) {
            if (!views[static_cast<std::size_t>(c)].isEmpty())
                target.setCells(c, static_cast<int>(i), views[static_cast<std::size_t>(c)].toByteArray());
        }
    }
}
