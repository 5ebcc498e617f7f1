#include "export/columnbands.h"

#include "table/csvfile.h"
#include "table/stringgrid.h"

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

} // namespace
