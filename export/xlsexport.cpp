/*
 * Writes a grid as an Excel file of one record per cell, column by column, between a fixed opening
 * and a fixed closing record. The limits are checked over the whole grid before the target is
 * touched, which is why the write loop can ignore celltoxls's return value. Text outside ASCII is
 * converted to Windows-1252 on the way, and cells that lose characters are counted for the caller.
 */
#include "export/xlsexport.h"

#include "base/fileio.h"
#include "base/textcodec.h"
#include "export/chunkwriter.h"
#include "export/columnbands.h"
#include "export/filereads.h"
#include "table/stringgrid.h"

#include <QIODevice>

#include <vector>

namespace {

constexpr char kBof[12] = {0x09, 0x08, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr char kEof[4] = {0x0A, 0x00, 0x00, 0x00};

// Stores the low byte first whatever the host's byte order: 0x0204 becomes 04 02. Higher bits are
// dropped, so values must fit in 16 bits.
void putWord(char *p, unsigned value)
{
    p[0] = static_cast<char>(value & 0xFF);
    p[1] = static_cast<char>((value >> 8) & 0xFF);
}

} // namespace

// Out of range, it returns false and appends nothing. The length in the second word leaves out the
// first four header bytes: a 5-byte text gives 8 + 5 = 13 in a record of 17 bytes.
bool celltoxls(ChunkWriter &stream, int col, int row, QByteArrayView text)
{
    if (col < 0 || col >= XlsMaxCols || row < 0 || row >= XlsMaxRows
        || text.size() > XlsMaxCellBytes)
        return false;
    char header[12];
    putWord(header, 0x0204);
    putWord(header + 2, unsigned(8 + text.size()));
    putWord(header + 4, unsigned(row));
    putWord(header + 6, unsigned(col));
    putWord(header + 8, 0);
    putWord(header + 10, unsigned(text.size()));
    stream.append(header, sizeof header);
    stream.append(text);
    return true;
}

XlsLimitFault xlsLimitFault(const StringGrid &grid)
{
    const int cols = grid.ColCount();
    const int rows = grid.RowCount();
    if (rows > XlsMaxRows || cols > XlsMaxCols)
        return {XlsLimitFault::Extent, cols, rows, 0, 0, 0};
    // Conversion never lengthens a cell, so only cells already too long need it.
    std::vector<QByteArrayView> cells;
    // The first fault in row order is returned, with column and row counted from 1 for the
    // message.
    for (int r = 0; r < rows; ++r) {
        grid.rowViews(r, cols, cells);
        for (int c = 0; c < cols; ++c) {
            const QByteArrayView text = cells[c];
            if (text.size() <= XlsMaxCellBytes)
                continue;
            // The converted size decides: a UTF-8 cell over the limit can fit once its multi-byte
            // characters shrink to one byte each.
            const qsizetype bytes = textcodec::toWindows1252(text).size();
            if (bytes > XlsMaxCellBytes)
                return {XlsLimitFault::Cell, cols, rows, c + 1, r + 1, bytes};
        }
    }
    return {};
}

Result<void> checkXlsLimits(const StringGrid &grid)
{
    const XlsLimitFault fault = xlsLimitFault(grid);
    switch (fault.kind) {
    case XlsLimitFault::Extent:
        return failure(QStringLiteral("The table has %1 columns and %2 rows. An Excel file holds at "
                                      "most %3 columns and %4 rows; nothing was exported.")
                           .arg(fault.cols).arg(fault.rows).arg(XlsMaxCols).arg(XlsMaxRows));
    case XlsLimitFault::Cell:
        return failure(QStringLiteral("The cell in column %1, row %2 holds %3 bytes. An "
                                      "Excel cell holds at most %4 bytes; nothing was "
                                      "exported.")
                           .arg(fault.col).arg(fault.row).arg(fault.bytes).arg(XlsMaxCellBytes));
    case XlsLimitFault::None:
        break;
    }
    return {};
}

Result<XlsWritten> gridtoxls(const StringGrid &grid, const QString &FileName)
{
    if (Result<void> fits = checkXlsLimits(grid); !fits)
        return failure(fits.error());

    const int cols = grid.ColCount();
    const int rows = grid.RowCount();
    qint64 lossyCells = 0;
    const Result<void> written = fileio::writeFileAtomic(FileName, [&](QIODevice &device) -> Result<void> {
        const FileReads reads(grid);
        ChunkWriter out(device);
        ColumnBands bands(grid);
        out.append(kBof, sizeof kBof);
        // Ascending columns, each from the top down, is the order ColumnBands needs to avoid
        // reloading.
        for (int c = 0; c < cols; ++c) {
            for (int r = 0; r < rows; ++r) {
                const QByteArrayView text = bands.cell(c, r);
                // ASCII bytes are the same in Windows-1252, so the view is written without a
                // converted copy.
                if (textcodec::isAscii(text)) {
                    celltoxls(out, c, r, text);
                } else {
                    bool lossy = false;
                    celltoxls(out, c, r, textcodec::toWindows1252(text, &lossy));
                    lossyCells += lossy ? 1 : 0;
                }
                if (!out.flushIfFull())
                    return out.finish();
            }
        }
        out.append(kEof, sizeof kEof);
        // Comes after the last cell is read, so a failed read is returned instead of a file with
        // cells left empty.
        if (Result<void> read = reads.check(FileName); !read)
            return read;
        return out.finish();
    });
    if (!written)
        return written.failed();
    return XlsWritten{lossyCells};
}
