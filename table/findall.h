#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

class CellMatcher;
class ShownRows;
class StringGrid;

// One matching cell; row is a document row.
struct CellHit {
    int col = 0;
    int row = 0;
    friend bool operator==(const CellHit &, const CellHit &) = default;
};

struct FindAllResult {
    // In display order: row by row, left to right within a row.
    std::vector<CellHit> hits;
    // Every match, also those beyond the listed ones.
    std::int64_t count = 0;
};
// More matches than this are counted but not listed.
constexpr std::size_t kFindAllLimit = 1000000;

// Find All: every cell of columns [colFrom, colTo) in the given rows that
// the matcher accepts. Two threads share the rows; a table whose rows lie
// scattered in memory (after a sort) is read in memory order. Only reads the
// grid.
FindAllResult findAllCells(const StringGrid &grid, const ShownRows &rows, int colFrom, int colTo,
                           const CellMatcher &matcher, std::size_t limit = kFindAllLimit);

// The cell's text around its first match, on one line: at most `around`
// characters either side of it, cuts marked with "…". The whole cell (cut
// the same way) when the matcher compares whole cells.
QString matchContext(QByteArrayView cell, const CellMatcher &matcher, int around = 30);
