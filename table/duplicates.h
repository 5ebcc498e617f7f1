#pragma once

#include <vector>

class ShownRows;
class StringGrid;

// Remove duplicate rows: the rows (document rows, ascending) whose cells in
// the given columns (every column when empty) equal those of an earlier row
// of rows, byte for byte; the first of each kind stays. Only the given rows
// are compared. Two threads share large tables; only reads the grid.
std::vector<int> duplicateRows(const StringGrid &grid, const ShownRows &rows, std::vector<int> columns);
