#pragma once

#include "table/sortgrid.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>

#include <vector>

class CellCollator;
class ShownRows;
class StringGrid;

// One key of a sort on several columns.
struct SortKey {
    int column = 0;
    SortKind kind = SortKind::Text;
    bool descending = false;
};

// How the user's locale writes numbers: its thousands separator and its
// decimal mark, as UTF-8.
struct NumberFormat {
    QByteArray group;
    QByteArray decimal;
    static NumberFormat of(const QLocale &locale);
};

// A cell as a number in the locale's way ("1,234.5" in English, "1.234,5" in
// German: groups of three digits after the first), else as parseCellNumber
// reads it ("1.5" and "1,5" alike, no thousands separators). False for
// anything else, the empty cell included.
bool parseLocaleNumber(QByteArrayView cell, const NumberFormat &format, double *value);

// The order of the sort on keys (the first decides, the next breaks its
// ties, ...), stable: rows equal on every key keep their order. Rows
// FixedRows..RowCount-1 are described as sortOrder does (old position
// relative to FixedRows for each new position); only the given rows move,
// among their own places, so rows a filter hides stay where they are.
// The number order reads numbers with parseLocaleNumber and puts numbers
// first, then other text, and empty cells last in either direction.
// Only reads the grid; keys are built and sorted on two threads.
std::vector<int> multiSortOrder(const StringGrid &grid, const std::vector<SortKey> &keys, const ShownRows &rows,
                                const CellCollator &collator, const NumberFormat &format);
