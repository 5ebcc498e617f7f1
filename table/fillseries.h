#pragma once

#include "table/stringgrid.h"

#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <vector>

// The cells of columns col..col+cols-1 of the given rows (the selection,
// top row first) after a fill, row by row, as StringGrid::setBlock takes
// them. Only reads the grid.

// Fill down: the top row's cell of each column in every row below it.
StringGrid::PackedCells fillDownCells(const StringGrid &grid, int col, int cols, const std::vector<int> &rows);

// Fill series: each column counts on from its top cell, a number ("7",
// "-1.50", "2,5") or a text ending in one ("item9" gives "item10"; "id007"
// gives "id008", keeping the digits' width). The step is the difference of
// the top two cells when the second holds the same kind of value (same
// text before the number), else 1. A column whose top cell holds no number
// is filled down instead.
StringGrid::PackedCells fillSeriesCells(const StringGrid &grid, int col, int cols, const std::vector<int> &rows);

// A cell read as a step of a series: text + number, the number scaled by
// 10^decimals.
struct SeriesValue {
    QByteArray prefix;
    std::int64_t scaled = 0;
    int decimals = 0;
    int digits = 0;      // width of the integer digits as written (for leading zeros)
    char mark = '.';     // the decimal mark as written
    bool plainNumber = false;
};
std::optional<SeriesValue> parseSeriesValue(QByteArrayView cell);
