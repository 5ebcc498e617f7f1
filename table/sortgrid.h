#pragma once

#include <QByteArrayView>

class CellCollator;
class StringGrid;

#include <cstdint>
#include <vector>

// How Sort orders the rows besides the documented text order.
enum class SortKind {
    Text,    // the shared collation
    Number,  // empty cells, then numbers by value, then the rest as text
    Natural, // runs of digits inside the text by their value: "file2" before "file10"
};
struct SortOptions {
    SortKind kind = SortKind::Text;
    bool descending = false;
};

// A cell as a number: optional blanks, an optional sign, digits with "." or
// "," as the decimal mark, an optional exponent. False for anything else
// (also for the empty cell).
bool parseCellNumber(QByteArrayView cell, double *value);

// The new order of rows FixedRows..RowCount-1 (old index relative to
// FixedRows for each new position), ascending by the given column under the
// shared collation, stable. Only reads the grid: it may run on a worker thread
// while nothing changes the grid.
std::vector<int> sortOrder(const StringGrid &grid, int column, const CellCollator &collator);
// The same in the given order; descending reverses it, but rows whose keys
// are equal still keep their order. Keys are built and sorted on two threads.
std::vector<int> sortOrder(const StringGrid &grid, int column, const CellCollator &collator, SortOptions options);

// The most memory a sort by the column takes at once, with the reordering of
// the rows after it, asked before it starts. Reads every cell's length in
// memory; a column of a file read where it lies is sampled, with a margin.
std::uint64_t sortMemoryNeed(const StringGrid &grid, int column, const CellCollator &collator, SortOptions options);

// Sorts rows FixedRows..RowCount-1 ascending by the given column under the
// shared collation; rows that compare equal keep their order. Hidden columns
// stay in place.
void sortgrid(StringGrid &grid, int column, const CellCollator &collator);

// Find: the first cell, column by column and top to bottom within a column,
// whose whole text equals text under the shared collation. False if none.
bool findcell(const StringGrid &grid, QByteArrayView text, const CellCollator &collator,
              int *col, int *row);
