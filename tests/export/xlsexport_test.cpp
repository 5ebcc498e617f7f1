/*
 * Checks the binary spreadsheet export by its bytes and by reading it back. The fixture exports a
 * grid to one path in a temporary directory and returns the file's bytes, which are compared with
 * fixed hex or go through a small reader that shares no code with the writer. The cases cover the
 * record layout, the column by column order, the conversion to Windows-1252 and the limits of the
 * 16-bit fields. One test calls the cell writer directly, to reach values such as a row of -1.
 */
#include "export/xlsexport.h"

#include "export/chunkwriter.h"

#include "exporttestsupport.h"
#include "table/csvfile.h"
#include "table/stringgrid.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

using namespace exporttest;
using namespace Qt::Literals::StringLiterals;

namespace {

struct BiffCell {
    int row;
    int col;
    QByteArray text;
    friend bool operator==(const BiffCell &, const BiffCell &) = default;
};

// A reader of the record stream that knows only what a spreadsheet program
// needs from it: a worksheet BOF first, LABEL records, an EOF last and
// nothing after it. Nothing when the stream is malformed.
std::optional<QList<BiffCell>> readBiff(const QByteArray &file)
{
    const auto *p = reinterpret_cast<const unsigned char *>(file.constData());
    const qsizetype size = file.size();
    auto word = [&](qsizetype at) { return int(p[at]) | int(p[at + 1]) << 8; };
    qsizetype pos = 0;
    bool seenBof = false;
    QList<BiffCell> cells;
    while (pos + 4 <= size) {
        const int type = word(pos);
        const int length = word(pos + 2);
        const qsizetype data = pos + 4;
        // The length comes from the file, so it is checked before any data is read or skipped. The
        // field reads below also rely on the length tests that stand before them in each
        // condition.
        if (data + length > size)
            return std::nullopt;
        if (!seenBof) {
            if (type != 0x0809 || length != 8 || word(data + 2) != 0x0010)
                return std::nullopt;
            seenBof = true;
        } else if (type == 0x0204) {
            // The fixed part is 8 bytes: row, column, a word this reader does not look at, and the
            // text length. That last word must agree with the record's own length, so "abc" needs
            // a record length of 11 and a text length of 3.
            if (length < 8 || word(data + 6) != length - 8)
                return std::nullopt;
            cells.append({word(data), word(data + 2), file.mid(data + 8, length - 8)});
        } else if (type == 0x000A) {
            if (length != 0 || data != size)
                return std::nullopt;
            return cells;
        } else {
            return std::nullopt;
        }
        pos = data + length;
    }
    return std::nullopt;
}

class XlsExport : public ::testing::Test
{
protected:
    QByteArray exportGrid(qint64 expectedLossy = 0)
    {
        const Result<XlsWritten> result = gridtoxls(grid, path);
        EXPECT_TRUE(result.error().isEmpty()) << result.error().toStdString();
        EXPECT_EQ(result.ok() ? result->lossyCells : -1, expectedLossy);
        return readAll(path);
    }

    QTemporaryDir dir;
    QString path = dir.filePath(u"out.xls"_s);
    StringGrid grid;
};

TEST_F(XlsExport, EmptyOneByOneGridIs28Bytes)
{
    fill(grid, 1, 1);
    EXPECT_EQ(exportGrid(), QByteArray::fromHex("090808000000100000000000"
                                                "040208000000000000000000"
                                                "0A000000"));
}

TEST_F(XlsExport, LabelRecordCarriesTheTextBytes)
{
    fill(grid, 1, 1, {"abc"});
    // Skips the 12-byte BOF and takes the whole LABEL: 4 bytes of header, 8 fixed and 3 of text.
    // The record length 0x0B is 8 + 3.
    EXPECT_EQ(exportGrid().mid(12, 15), QByteArray::fromHex("04020B000000000000000300616263"));
}

TEST_F(XlsExport, CellsRunDownEachColumnFirst)
{
    fill(grid, 2, 2, {"r0c0", "r0c1", "r1c0", ""});
    const auto cells = readBiff(exportGrid());
    ASSERT_TRUE(cells);
    const QList<BiffCell> expected{{0, 0, "r0c0"}, {1, 0, "r1c0"}, {0, 1, "r0c1"}, {1, 1, ""}};
    EXPECT_EQ(*cells, expected);
}

TEST_F(XlsExport, TextIsWrittenAsWindows1252)
{
    const struct {
        QByteArray cell;
        QByteArray written;
        bool lossy;
    } cases[] = {
        {"12.5", "12.5", false},             // text, never a number
        {"caf\xC3\xA9", "caf\xE9", false},   // UTF-8 letter -> one byte
        {"caf\xE9", "caf\xE9", false},       // already single-byte
        {"\xE2\x82\xAC 5", "\x80 5", false}, // euro sign
        {"\xCE\xA9 ohm", "? ohm", true},     // Greek omega has no byte
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??", true},
        {"\xF0\x9F\x98\x80!", "?!", true},   // one character outside the BMP, one "?"
    };
    fill(grid, 1, int(std::size(cases)));
    for (int r = 0; r < int(std::size(cases)); ++r)
        grid.setCells(0, r, cases[r].cell);

    qint64 lossy = 0;
    for (const auto &tc : cases)
        lossy += tc.lossy ? 1 : 0;
    const auto cells = readBiff(exportGrid(lossy));
    ASSERT_TRUE(cells);
    ASSERT_EQ(cells->size(), qsizetype(std::size(cases)));
    for (int r = 0; r < int(std::size(cases)); ++r)
        EXPECT_EQ(cells->at(r).text, cases[r].written) << "row " << r;
}

TEST_F(XlsExport, LimitsAreRefusedBeforeAnythingIsWritten)
{
    // A record length has 16 bits and includes the 8 fixed bytes, so the text may have 65535 - 8 =
    // 65527 bytes. The limit holds for the converted text: 32764 two-byte letters are 65528 bytes
    // in the grid but 32764 in the file, while 65528 bytes that are already Windows-1252 stay that
    // long and are refused.
    const struct {
        const char *name;
        int cols;
        int rows;
        QByteArray cell;
        bool refused;
        qint64 writtenTextBytes;
    } cases[] = {
        {"65537 columns", 65537, 1, {}, true, 0},
        {"65537 rows", 1, 65537, {}, true, 0},
        {"65536 columns", 65536, 1, {}, false, 0},
        {"65536 rows", 1, 65536, {}, false, 0},
        {"65528 bytes", 2, 2, QByteArray(65528, 'x'), true, 0},
        {"65527 bytes", 2, 2, QByteArray(65527, 'x'), false, 65527},
        {"65528 UTF-8 bytes that convert to 32764", 1, 1, QByteArray("\xC3\xA9").repeated(32764), false, 32764},
        {"65528 bytes of Windows-1252", 1, 1, QByteArray(65528, '\xE9'), true, 0},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        StringGrid g;
        g.setColCount(tc.cols);
        g.setRowCount(tc.rows);
        // The text goes in the last column and row, so a check that stops short of the far corner
        // would miss it.
        g.setCells(tc.cols - 1, tc.rows - 1, tc.cell);
        writeAll(path, "previous");

        const Result<XlsWritten> result = gridtoxls(g, path);
        if (tc.refused) {
            EXPECT_FALSE(result.ok());
            // The refusal must come from the limits and not from opening the file. The old content
            // and the single directory entry then show that the target was left alone and no
            // temporary file stayed beside it.
            EXPECT_FALSE(result.error().startsWith(u"Cannot create file"_s)) << result.error().toStdString();
            EXPECT_EQ(readAll(path), "previous");
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"out.xls"_s});
        } else {
            EXPECT_TRUE(result.error().isEmpty()) << result.error().toStdString();
            const QByteArray file = readAll(path);
            const qint64 cells = qint64(tc.cols) * tc.rows;
            // 12 bytes of BOF, 12 for each cell even when it is empty, the text and 4 of EOF: the
            // 2 by 2 grid with 65527 bytes gives 12 + 48 + 65527 + 4 = 65591.
            EXPECT_EQ(file.size(), 12 + 12 * cells + tc.writtenTextBytes + 4);
        }
    }
}

TEST_F(XlsExport, RefusalMessagesNameTheProblem)
{
    StringGrid wide;
    wide.setColCount(70000);
    EXPECT_TRUE(checkXlsLimits(wide).error().contains(u"70000 columns"_s))
        << checkXlsLimits(wide).error().toStdString();

    StringGrid longCell;
    fill(longCell, 3, 3);
    longCell.setCells(2, 1, QByteArray(70000, 'x'));
    EXPECT_TRUE(checkXlsLimits(longCell).error().contains(u"column 3, row 2"_s))
        << checkXlsLimits(longCell).error().toStdString();
}

TEST(CellToXls, RefusesValuesItsFieldsCannotHold)
{
    const struct {
        int col;
        int row;
        qsizetype length;
        bool written;
    } cases[] = {
        {65535, 65535, 65527, true},
        {65536, 0, 0, false},
        {0, 65536, 0, false},
        {-1, 0, 0, false},
        {0, -1, 0, false},
        {0, 0, 65528, false},
    };
    for (const auto &tc : cases) {
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        ChunkWriter stream(device);
        // One byte already waits in the stream, so a refusal that left part of a record behind
        // would show in the pending size.
        stream.append("x");
        const bool written = celltoxls(stream, tc.col, tc.row, QByteArray(tc.length, 'a'));
        EXPECT_EQ(written, tc.written) << tc.col << " " << tc.row << " " << tc.length;
        EXPECT_EQ(stream.pending().size(), tc.written ? 1 + 12 + tc.length : 1);
    }
    QBuffer device;
    device.open(QIODevice::WriteOnly);
    ChunkWriter stream(device);
    ASSERT_TRUE(celltoxls(stream, 65535, 258, "hi"));
    ASSERT_TRUE(stream.finish().ok());
    // Row 258 is 0x0102 and goes out as 02 01, which pins the byte order; column 65535 differs
    // from it, so a swap of the two would show as well.
    EXPECT_EQ(device.data(), QByteArray::fromHex("04020A000201FFFF000002006869"));
}

TEST_F(XlsExport, LargeLoadedGridReadsBackCellForCell)
{
    // A loaded table with a few edits on top, well past one write chunk.
    const int cols = 50;
    const int rows = 4000;
    QByteArray csv;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if ((r + c) % 7 != 0)
                csv += "cell " + QByteArray::number(c) + "/" + QByteArray::number(r);
            csv += c + 1 < cols ? "," : "\r\n";
        }
    }
    ASSERT_TRUE(csvtogrid(grid, csv, ','));
    grid.setCells(3, 5, "edited \xC3\xA9");
    grid.setCells(49, 3999, {});

    qint64 textBytes = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            textBytes += grid.cellView(c, r).size();
    }
    const QByteArray file = exportGrid();
    // The grid holds the edited é as two bytes and the file as one, hence the - 1. The other cells
    // are ASCII or empty and keep their size.
    EXPECT_EQ(file.size(), 12 + 12 * qint64(cols) * rows + textBytes - 1 + 4);
    const auto cells = readBiff(file);
    ASSERT_TRUE(cells);
    ASSERT_EQ(cells->size(), cols * rows);
    int i = 0;
    for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r, ++i) {
            const BiffCell &cell = cells->at(i);
            ASSERT_EQ(std::tie(cell.row, cell.col), std::tie(r, c));
            if (c != 3 || r != 5) {
                ASSERT_EQ(cell.text, grid.Cells(c, r));
            }
        }
    }
    // Columns 0 to 2 come first, so column 3, row 5 is at 3 * 4000 + 5 = 12005. The loop above
    // leaves it out because its bytes differ from the grid's.
    EXPECT_EQ(cells->at(3 * rows + 5).text, "edited \xE9");
}

} // namespace
