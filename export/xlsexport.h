#pragma once

#include "base/result.h"

#include <QByteArrayView>
#include <QString>

class ChunkWriter;
class StringGrid;

struct XlsWritten {
    qint64 lossyCells = 0; // cells whose text Windows-1252 could not hold in full
};

// The 16-bit fields of a LABEL record bound what can be written.
inline constexpr int XlsMaxRows = 65536;
inline constexpr int XlsMaxCols = 65536;
inline constexpr int XlsMaxCellBytes = 65527;

// Writes the whole grid as a bare BIFF record stream: BOF, one LABEL record
// per cell (columns outer, rows inner, empty cells included), EOF. Cell text
// is written as Windows-1252; a character that code page cannot hold is
// written as "?" and the cell is counted in lossyCells.
//
// A grid that checkXlsLimits refuses fails with its message before anything
// is written (no file is created or touched). Otherwise the file is replaced
// atomically: on failure the previous file stays intact and the result holds
// "Cannot create file ..." or "Stream write error".
Result<XlsWritten> gridtoxls(const StringGrid &grid, const QString &FileName);

// Writes one LABEL record (the 12 bytes of header and fields, then the text
// bytes as given) to stream. Returns false and writes nothing when col, row
// or the text length do not fit the record's 16-bit fields.
bool celltoxls(ChunkWriter &stream, int col, int row, QByteArrayView text);

// Whether the records can hold the grid: more than XlsMaxRows rows or
// XlsMaxCols columns, or a cell longer than XlsMaxCellBytes after conversion,
// fails with a message that names the problem.
Result<void> checkXlsLimits(const StringGrid &grid);

// What checkXlsLimits finds, with the figures its message names, for callers
// that word the message themselves.
struct XlsLimitFault {
    enum Kind { None, Extent, Cell } kind = None;
    int cols = 0; // Extent: the grid's extent
    int rows = 0;
    int col = 0; // Cell: the cell, counted from 1, and its length after conversion
    int row = 0;
    qint64 bytes = 0;
};
XlsLimitFault xlsLimitFault(const StringGrid &grid);
