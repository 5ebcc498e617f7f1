#pragma once

#include <QString>

#include <vector>

// The spreadsheet name of a column: A..Z, AA, AB, ...
QString columnLetters(int col);

// Which columns the view hides and how many it keeps frozen at the left.
// View state only: hidden columns are still saved, exported and searched
// like any other, and nothing of this is an undo step. It follows columns
// that are inserted, removed or moved, so that a hidden column stays hidden.
class ColumnView
{
public:
    bool isHidden(int col) const;
    // Hides or shows columns first..first+count-1 of a table of colCount
    // columns. Hiding is refused (false, nothing changes) when it would leave
    // no column shown.
    bool setHidden(int first, int count, bool hidden, int colCount);
    void showAll();
    // For the status bar: how many of columns 0..colCount-1 are hidden.
    int hiddenCount(int colCount) const;
    std::vector<int> hiddenColumns(int colCount) const;
    // The nearest shown column from col in direction step (+1/-1), col
    // itself when shown; -1 when there is none that way.
    int shownFrom(int col, int step, int colCount) const;

    // Freeze up to the current column: columns 0..count-1 stay in view while
    // the rest scrolls. 0 unfreezes.
    void setFrozenCount(int count) { m_frozen = count < 0 ? 0 : count; }
    int frozenCount(int colCount) const { return m_frozen < colCount ? m_frozen : colCount; }

    // The table's columns changed.
    void insertCols(int at, int count);
    void removeCols(int first, int count);
    // new column i shows old column order[i] (columnMoveOrder).
    void reorderCols(const std::vector<int> &order);

private:
    std::vector<bool> m_hidden;
    int m_frozen = 0;
};
