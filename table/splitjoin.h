#pragma once

#include "table/stringgrid.h"

#include <QByteArray>
#include <QString>

#include <vector>

class ShownRows;

// Where Split column cuts a cell: at every occurrence of a text, or by a
// regular expression (its groups become the parts; a pattern without groups
// cuts at its matches).
struct SplitRule {
    QString text;
    bool regex = false;
    // Parts beyond this stay together in the last new column.
    int maxParts = 64;
};

struct SplitCells {
    // How many new columns the parts fill (0: nothing to split).
    int cols = 0;
    // The rows written, and their new cells row by row (cols each).
    std::vector<int> rows;
    StringGrid::PackedCells cells;
    // Why nothing was split (an invalid pattern); empty otherwise.
    QString error;
};

// Split column: the parts of each cell of column in the given rows, for new
// columns right of it (the column itself stays). With a header row, the new
// columns' header cells are the header's text and the part's number
// ("Name 1", "Name 2"). Two threads share large tables; only reads the grid.
SplitCells splitColumn(const StringGrid &grid, int column, const ShownRows &rows, const SplitRule &rule);

// Join columns: the cells of columns col..col+cols-1 of each row, joined by
// glue, one cell a row (for a new column right of them). The header row
// takes part when it is among rows.
StringGrid::PackedCells joinColumns(const StringGrid &grid, int col, int cols, const std::vector<int> &rows,
                                    QByteArrayView glue);
