#include "export/columnbands.h"

#include "table/csvfile.h"
#include "table/filetable.h"
#include "table/stringgrid.h"
#include "tests/testfiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A loaded table with edits on top, read through bands narrower than the grid.
TEST(ColumnBands, EveryCellMatchesTheGridWhateverTheBandWidth)
{
    StringGrid grid;
    ASSERT_TRUE(csvtogrid(grid, "a,b,c,d,e\r\nf,g\r\nh,i,j,k,l,m\r\n", ','));
    grid.setCells(1, 1, "edited");
    grid.setCells(4, 0, {});
    grid.setRowCount(4);
    grid.setCells(3, 3, "new row");
    ASSERT_EQ(grid.ColCount(), 6);

    for (const qsizetype maxViews : {1, 7, 8, 12, 24, 1000}) {
        SCOPED_TRACE(maxViews);
        ColumnBands bands(grid, maxViews);
        for (int c = 0; c < grid.ColCount(); ++c) {
            for (int r = 0; r < grid.RowCount(); ++r)
                EXPECT_EQ(bands.cell(c, r), grid.cellView(c, r)) << c << "," << r;
        }
        // Going back to an earlier column still gives its cells.
        EXPECT_EQ(bands.cell(0, 2), "h");
        EXPECT_EQ(bands.cell(5, 2), "m");
    }
}

// A table read from its file keeps a few pages alive: a band copies what it
// holds, in as many passes as the bound asks, and still gives every cell
// (views of the file's pages would have dangled long before the band's end).
TEST(ColumnBands, ATableReadFromItsFileIsCopiedInPassesThatFitTheBound)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.csv"));
    constexpr int kCols = 9;
    constexpr int kRows = 400;
    QByteArray text;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            if (c)
                text += ',';
            // Ragged rows and empty cells; a long text now and then.
            if ((r + c) % 7 == 3)
                continue;
            if (c >= kCols - r % 3)
                break;
            text += "\"r" + QByteArray::number(r) + "c" + QByteArray::number(c) + "\"";
            if (r % 50 == 0)
                text += QByteArray(300, 'x');
        }
        text += "\r\n";
    }
    spit(path, text);
    FileTable::setPageBytes(256);
    FileTable::setCacheBudget(1);
    filestore::force(filestore::Choice::File);
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Comma);
    filestore::force(filestore::Choice::Auto);
    ASSERT_TRUE(loaded.ok());
    StringGrid file;
    loadTable(file, *loaded);
    StringGrid memory;
    ASSERT_TRUE(csvtogrid(memory, text, ','));
    ASSERT_NE(file.fileTable(), nullptr);
    for (StringGrid *grid : {&file, &memory}) {
        grid->setCells(2, 10, "edited");
        grid->setCells(kCols - 1, kRows - 1, "last");
    }
    ASSERT_EQ(file.ColCount(), kCols);

    struct Bound {
        std::size_t bytes;
        int leastPasses;
        int mostPasses;
    };
    // With the cache's usual budget, pages are also read ahead of each pass.
    for (const std::size_t cache : {std::size_t(1), std::size_t(64) << 20})
    for (const Bound bound : {Bound{1, kCols, kCols}, Bound{20000, 2, kCols - 1}, Bound{std::size_t(1) << 20, 1, 1}}) {
        SCOPED_TRACE(bound.bytes);
        SCOPED_TRACE(cache);
        FileTable::setCacheBudget(cache);
        ColumnBands bands(file, ColumnBands::DefaultMaxViews, bound.bytes);
        for (int c = 0; c < kCols; ++c) {
            for (int r = 0; r < kRows; ++r)
                ASSERT_EQ(bands.cell(c, r), memory.cellView(c, r)) << c << "," << r;
        }
        EXPECT_GE(bands.passes(), bound.leastPasses);
        EXPECT_LE(bands.passes(), bound.mostPasses);
        // Out of order: back up a column, and jump down one.
        EXPECT_EQ(bands.cell(kCols - 1, kRows - 1), "last");
        EXPECT_EQ(bands.cell(0, 5), memory.cellView(0, 5));
        EXPECT_EQ(bands.cell(2, 10), "edited");
        EXPECT_EQ(bands.cell(2, 3), memory.cellView(2, 3));
    }
    FileTable::setPageBytes(0);
    FileTable::setCacheBudget(std::size_t(64) << 20);
}

} // namespace
