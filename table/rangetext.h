#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

class StringGrid;

// A rectangle of cells as clipboard text, the way spreadsheets exchange it:
// cells joined by a separator (a tab for plain text), every row ended by LF.
// A cell holding the separator, a double quote, CR or LF is wrapped in
// double quotes with each quote doubled.
namespace rangetext {

// Cells of a rectangle, row by row.
struct Block {
    int cols = 0;
    int rows = 0;
    std::vector<QByteArray> cells;

    const QByteArray &at(int col, int row) const { return cells[static_cast<std::size_t>(row) * cols + col]; }
};

// Appends one cell as UTF-8 (bytes that are not valid UTF-8 are read as
// Windows-1252), quoted where needed.
void appendCell(QByteArray &out, QByteArrayView cell, char separator);

// cells holds cols cells per row, row by row.
QByteArray encode(const std::vector<QByteArray> &cells, int cols, char separator);

// Columns col..col+cols-1 of the given rows of grid, as encode() writes them.
QByteArray copy(const StringGrid &grid, int col, int cols, const std::vector<int> &rows, char separator);

// Reads text written by encode() or by a spreadsheet. Rows end at LF, CR LF
// or CR outside quotes; a line end at the very end starts no further row. A
// field quoted as a whole (a quote, then up to its closing quote, then a
// separator, a line end or the end) is decoded ("" is one quote); any other
// quote is an ordinary character. Short rows are padded with empty cells to
// the widest.
Block decode(QByteArrayView text, char separator);

// Whether pasted text is meant as several cells: it holds a tab or a line break.
bool isRange(QByteArrayView text);

} // namespace rangetext
