#pragma once

#include <QByteArrayView>

class CellCollator;
class StringGrid;

#include <vector>

// The new order of rows FixedRows..RowCount-1 (old index relative to
// FixedRows for each new position), ascending by the given column under the
// shared collation, stable. Only reads the grid: it may run on a worker thread
// while nothing changes the grid.
std::vector<int> sortOrder(const StringGrid &grid, int column, const CellCollator &collator);

// Sorts rows FixedRows..RowCount-1 ascending by the given column under the
// shared collation; rows that compare equal keep their order. Hidden columns
// stay in place.
void sortgrid(StringGrid &grid, int column, const CellCollator &collator);

// Find: the first cell, column by column and top to bottom within a column,
// whose whole text equals text under the shared collation. False if none.
bool findcell(const StringGrid &grid, QByteArrayView text, const CellCollator &collator,
              int *col, int *row);
