/*
 * Checks how a grid is divided into printed pages. PrintLayout takes column widths, two scale
 * factors, a page height and a row count, and builds pages of PlacedRow entries. Their positions
 * are unscaled; cellRect() turns a column and an entry into scaled coordinates. Row 0 is the
 * header and opens each page, which leaves less room for the other rows.
 */
#include "export/printlayout.h"

#include "table/stringgrid.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QList<int> defaultWidths(int cols)
{
    // Parentheses matter: braces would make a list of two numbers, cols and the width.
    return QList<int>(cols, StringGrid::DefaultColWidth);
}

TEST(PrintLayout, ScaleFactorIsTruncatedAndNeverZero)
{
    // The quotient is cut, not rounded: 191 / 96 gives 1. 72 / 96 would give 0 and is raised to 1,
    // and a screen value of 0 also yields 1.
    const struct {
        int printerDpi;
        int screenDpi;
        int factor;
    } cases[] = {
        {600, 96, 6}, {300, 96, 3}, {1200, 96, 12}, {191, 96, 1}, {72, 96, 1}, {600, 0, 1},
    };
    for (const auto &tc : cases)
        EXPECT_EQ(PrintLayout::scaleFactor(tc.printerDpi, tc.screenDpi), tc.factor)
            << tc.printerDpi << "/" << tc.screenDpi;
}

TEST(PrintLayout, CellRectanglesAtSixTimesScale)
{
    // Before scaling, columns start 101 units apart and rows 16 apart, 20 units are added above
    // and 3 taken off the right edge. So column 1 ends at (201 - 3) * 6 = 1188, and row 1 starts
    // at (16 + 20) * 6 = 216.
    const PrintLayout layout(defaultWidths(3), 6, 6, 6800, 2);
    const struct {
        int col;
        int row;
        int left, top, right, bottom;
    } cases[] = {
        {0, 0, 0, 120, 582, 210},
        {1, 0, 606, 120, 1188, 210},
        {2, 0, 1212, 120, 1794, 210},
        {0, 1, 0, 216, 582, 306},
    };
    const PrintPage &page = layout.pages().at(0);
    for (const auto &tc : cases) {
        const QRect rect = layout.cellRect(tc.col, page.at(tc.row));
        EXPECT_EQ(rect.x(), tc.left);
        EXPECT_EQ(rect.y(), tc.top);
        // QRect::right() is x + width - 1, so the edge is summed here instead.
        EXPECT_EQ(rect.x() + rect.width(), tc.right);
        EXPECT_EQ(rect.y() + rect.height(), tc.bottom);
    }
}

TEST(PrintLayout, ColumnExtentsFollowTheGridWidths)
{
    StringGrid grid;
    grid.setColCount(3);
    grid.setRowCount(1);
    grid.setColWidths(0, 50);
    grid.setColWidths(1, 2);
    const PrintLayout layout = PrintLayout::forGrid(grid, 3, 3, 1000);
    EXPECT_EQ(layout.colCount(), 3);
    // Column extents are not multiplied by the scale of 3. Each column starts one unit after the
    // previous right edge: 50 + 1 = 51, and 51 + 2 = 53.
    EXPECT_EQ(layout.columnLeft(0), 0);
    EXPECT_EQ(layout.columnRight(0), 50);
    EXPECT_EQ(layout.columnLeft(1), 51);
    EXPECT_EQ(layout.columnRight(1), 53);
    EXPECT_EQ(layout.columnLeft(2), 54);
    EXPECT_EQ(layout.columnRight(2), 154);
    // A column narrower than the gap between frames gives an empty cell.
    EXPECT_EQ(layout.cellRect(1, 0, 15).width(), 0);
}

TEST(PrintLayout, RowZeroIsRepeatedAtTheTopOfEveryPage)
{
    const PrintLayout layout(defaultWidths(2), 6, 6, 6800, 200);
    const QList<PrintPage> &pages = layout.pages();
    ASSERT_EQ(pages.size(), 3);

    // Row 68 ends at (68 * 16 + 15 + 20) * 6 = 6738 and fits in 6800; row 69 would end at 6834.
    ASSERT_EQ(pages.at(0).size(), 69);
    EXPECT_EQ(pages.at(0).constFirst(), (PlacedRow{0, 0, 15, true}));
    EXPECT_EQ(pages.at(0).constLast(), (PlacedRow{68, 68 * 16, 68 * 16 + 15, false}));

    // Page 2: row 0 again, then row 69 in row 1's position.
    ASSERT_EQ(pages.at(1).size(), 69);
    EXPECT_EQ(pages.at(1).at(0), (PlacedRow{0, 0, 15, true}));
    EXPECT_EQ(pages.at(1).at(1), (PlacedRow{69, 16, 31, false}));
    // The repeated header takes one of the 69 places, leaving 68 for new rows: 69 to 136.
    EXPECT_EQ(pages.at(1).constLast().gridRow, 136);

    EXPECT_EQ(pages.at(2).at(0), (PlacedRow{0, 0, 15, true}));
    EXPECT_EQ(pages.at(2).at(1).gridRow, 137);
    EXPECT_EQ(pages.at(2).constLast().gridRow, 199);
}

TEST(PrintLayout, OneRowGridIsOnePage)
{
    const PrintLayout layout(defaultWidths(6), 6, 6, 6800, 1);
    ASSERT_EQ(layout.pages().size(), 1);
    EXPECT_EQ(layout.pages().at(0), (PrintPage{PlacedRow{0, 0, 15, true}}));
}

TEST(PrintLayout, EveryRowIsPlacedOnceWhateverThePageHeight)
{
    // A height of 306 just holds rows 0 and 1, as a row may end exactly at the page height.
    // Shorter pages still take one row besides the header, so paging always advances: 5 rows need
    // 4 pages.
    const struct {
        const char *name;
        int pageHeight;
        int rowCount;
        int pages;
    } cases[] = {
        {"too short for row 0", 100, 5, 4},
        {"row 0 only", 250, 5, 4},
        {"nothing at all", 0, 3, 2},
        {"two rows per page", 306, 5, 4},
        {"exactly 69 rows", 6800, 69, 1},
        {"one row more", 6800, 70, 2},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        const PrintLayout layout(defaultWidths(1), 6, 6, tc.pageHeight, tc.rowCount);
        const QList<PrintPage> &pages = layout.pages();
        EXPECT_EQ(pages.size(), tc.pages);
        std::vector<int> placed;
        for (const PrintPage &page : pages) {
            // Must stop the test here, since constFirst() is undefined on an empty list.
            ASSERT_FALSE(page.isEmpty());
            EXPECT_EQ(page.constFirst(), (PlacedRow{0, 0, 15, true}));
            for (qsizetype i = 1; i < page.size(); ++i) {
                EXPECT_FALSE(page.at(i).isHeader);
                EXPECT_EQ(page.at(i).top, page.at(i - 1).bottom + 1);
                placed.push_back(page.at(i).gridRow);
            }
        }
        // Row 0 is left out because it is placed only as the header. Comparing whole lists catches
        // lost, doubled and reordered rows alike.
        std::vector<int> expected;
        for (int r = 1; r < tc.rowCount; ++r)
            expected.push_back(r);
        EXPECT_EQ(placed, expected);
    }
}

} // namespace
