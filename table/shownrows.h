#pragma once

#include <cstddef>
#include <vector>

class RowFilter;
class StringGrid;

// The rows a column tool works on: the data rows the user sees (below the
// header row), as document rows in view order. Without a filter they are
// FixedRows..RowCount-1 and nothing is copied; with one they are the
// filter's rows past the header. Valid while the grid's extent and the
// filter stay as they were.
class ShownRows
{
public:
    ShownRows(const StringGrid &grid, const RowFilter *filter);
    // Rows first..first+count-1.
    ShownRows(int first, int count) : m_first(first), m_count(count < 0 ? 0 : count) {}
    // Every row the user sees, the header row included.
    static ShownRows everyRow(const StringGrid &grid, const RowFilter *filter);
    // Exactly these document rows (ascending or not).
    explicit ShownRows(const std::vector<int> &rows) : m_rows(rows.data()), m_count(static_cast<int>(rows.size())) {}

    int size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    int operator[](int i) const { return m_rows ? m_rows[i] : m_first + i; }
    // Rows first.. in order, none left out.
    bool contiguous() const { return m_rows == nullptr; }
    std::vector<int> toVector() const;

private:
    const int *m_rows = nullptr;
    int m_first = 0;
    int m_count = 0;
};
