#pragma once

#include <vector>

class ShownRows;
class StringGrid;

// Moves columns first..first+count-1 by delta places (left when negative)
// with their cells, hidden text and widths; the columns they pass shift the
// other way. False, changing nothing, when the block would leave the extent.
// The inverse is moveColumns(grid, first + delta, count, -delta).
bool moveColumns(StringGrid &grid, int first, int count, int delta);

// Moving rows: the shown rows at indexes from..to of rows (a selection in
// view order) change places with the shown row above (delta -1) or below
// (+1). Rows the filter hides between them stay where they are.
struct RowMove {
    // The document rows first.. take the order (StringGrid::permuteRows).
    int first = 0;
    std::vector<int> order;
};
// False when the block already touches that end.
bool rowMoveOrder(const ShownRows &rows, int from, int to, int delta, RowMove *move);

// The column order after moving first..first+count-1 by delta: new column i
// shows old column order[i]. For models that follow columns (hidden, frozen,
// filters).
std::vector<int> columnMoveOrder(int colCount, int first, int count, int delta);
