#pragma once

#include "table/rowfilter.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

class ShownRows;
class StringGrid;

// The distinct values of one column with how often each occurs.
struct ValueCount {
    QByteArray value;
    std::int64_t count = 0;
};
struct ValueCounts {
    // The most frequent values, most frequent first (equal counts in byte
    // order of the value).
    std::vector<ValueCount> top;
    // The distinct values beyond top, and the rows that hold them.
    std::int64_t otherValues = 0;
    std::int64_t otherRows = 0;
    std::int64_t rows = 0;
};
constexpr int kValueListLimit = 10000;

// Counts the cells of column over the given rows; values are compared byte
// for byte. Two threads share large tables. Only reads the grid.
ValueCounts valueCounts(const StringGrid &grid, int column, const ShownRows &rows, int limit = kValueListLimit);

// Show only the rows whose cell in column holds one of values (byte for byte).
struct ValueSelection {
    int column = 0;
    std::vector<QByteArray> values;
};

// Every filter that the rows must pass at once: the text filter ("contains")
// on one column and the value filters on any columns.
struct ColumnFilters {
    std::optional<RowFilter::Criteria> text;
    std::vector<ValueSelection> values;

    bool isEmpty() const { return !text && values.empty(); }
    // Sets the value filter of selection.column (replacing the old one).
    void setValues(ValueSelection selection);
    // The filters without the value filter of column: what that column's
    // value list is counted over.
    ColumnFilters without(int column) const;
    const ValueSelection *valuesOf(int column) const;
    // Columns at and beyond `at` move by delta (a column inserted or
    // removed); filters of removed columns go.
    void shiftColumns(int at, int delta);
};

// The rows that pass every filter, ascending, with every row below keepRows
// (the header row). Two threads share large tables; only reads the grid.
std::vector<int> columnFilterRows(const StringGrid &grid, const ColumnFilters &filters, int keepRows);
