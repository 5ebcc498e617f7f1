#pragma once

#include <QString>

#include <vector>

class CellMatcher;
class StringGrid;

// The one mapping between the rows the user sees (view rows) and the rows
// of the document. Inactive, it is the identity; active, it holds the
// document rows that stay visible, in document order. Every command that
// takes a row from the view goes through documentRow(), and every change
// reported in document rows comes back through viewRow().
class RowFilter
{
public:
    bool isActive() const { return m_active; }

    int documentRow(int viewRow) const
    {
        return m_active ? m_rows[static_cast<std::size_t>(viewRow)] : viewRow;
    }
    // -1 when the document row is hidden.
    int viewRow(int documentRow) const;
    int viewRowCount(int documentRowCount) const
    {
        return m_active ? static_cast<int>(m_rows.size()) : documentRowCount;
    }
    const std::vector<int> &rows() const { return m_rows; }

    // Shows exactly the given document rows (ascending).
    void show(std::vector<int> rows);
    void clear();

    // What the filter was built from, so that it can be built again when
    // rows move (sort, delete, undo).
    struct Criteria {
        int column = 0;
        QString text;
        bool matchCase = false;
        bool regex = false;
    };
    const Criteria &criteria() const { return m_criteria; }
    void setCriteria(const Criteria &criteria) { m_criteria = criteria; }

private:
    bool m_active = false;
    std::vector<int> m_rows;
    Criteria m_criteria;
};

// The rows of the grid that a filter on column keeps: every row below
// keepRows (the header row) and each row whose cell matches. Splits the
// rows between two threads; only reads the grid.
std::vector<int> filteredRows(const StringGrid &grid, int column, const CellMatcher &matcher, int keepRows);

// Copies the visible cells of the given document rows, in that order, into
// target (which is emptied first): what "Save visible rows as..." writes.
void copyRows(const StringGrid &source, const std::vector<int> &rows, StringGrid &target);
