/*
 * Checks selectionStats, which reads a block of cells, given as left column, top row, right column
 * and bottom row, all inclusive, and sums up the ones that hold numbers. One test uses a grid
 * small enough to work out by hand; the other a tall column that two threads share, read once in
 * full and once cancelled.
 */
#include "table/rowfilter.h"
#include "table/selectionstats.h"
#include "table/stringgrid.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

void fill(StringGrid &grid, const std::vector<std::vector<const char *>> &rows)
{
    // The first row sets the column count, so rows must not be empty.
    grid.setRowCount(int(rows.size()));
    grid.setColCount(int(rows.front().size()));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(rows[std::size_t(r)].size()); ++c)
            grid.setCells(c, r, rows[std::size_t(r)][std::size_t(c)]);
}

TEST(SelectionStats, CountsOnlyCellsThatTheNumberSortTakesForNumbers)
{
    StringGrid grid;
    fill(grid, {{"1", " 2,5 ", "x"}, {"", "-4e1", "1.5.2"}, {"+.5", "7", "12abc"}});
    const SelectionStats all = selectionStats(grid, RowFilter(), 0, 0, 2, 2);
    EXPECT_EQ(all.count, 5);
    EXPECT_DOUBLE_EQ(all.sum, 1 + 2.5 - 40 + 0.5 + 7);
    EXPECT_DOUBLE_EQ(all.min, -40);
    EXPECT_DOUBLE_EQ(all.max, 7);
    EXPECT_DOUBLE_EQ(all.average(), (1 + 2.5 - 40 + 0.5 + 7) / 5);
    // A part of the grid: the second column of the last two rows.
    const SelectionStats part = selectionStats(grid, RowFilter(), 1, 1, 1, 2);
    EXPECT_EQ(part.count, 2);
    EXPECT_DOUBLE_EQ(part.sum, -33);
    const SelectionStats text = selectionStats(grid, RowFilter(), 2, 0, 2, 2);
    EXPECT_EQ(text.count, 0);
    EXPECT_EQ(text.average(), 0);
    // Under a row filter the shown rows are the ones read.
    RowFilter filter;
    filter.show({0, 2});
    // Rows 0 and 1 count among the shown rows and so mean grid rows 0 and 2, which hold 2,5 and 7.
    EXPECT_DOUBLE_EQ(selectionStats(grid, filter, 1, 0, 1, 1).sum, 2.5 + 7);
}

TEST(SelectionStats, TwoThreadsGiveTheFiguresOfOne)
{
    // Tall enough for the second thread; every row counted exactly once.
    constexpr int Rows = 300'001;
    StringGrid grid;
    grid.setColCount(1);
    grid.setRowCount(Rows);
    for (int r = 0; r < Rows; ++r)
        grid.setCells(0, r, QByteArray::number(r));
    const SelectionStats stats = selectionStats(grid, RowFilter(), 0, 0, 0, Rows - 1);
    EXPECT_EQ(stats.count, Rows);
    // The cells are 0 to 300000, which add up to 45000150000; without the conversion to double the
    // product would overflow int.
    EXPECT_DOUBLE_EQ(stats.sum, double(Rows - 1) * Rows / 2);
    EXPECT_EQ(stats.min, 0);
    EXPECT_EQ(stats.max, Rows - 1);
    // Set before the call, so some rows must stay unread; how many is left open.
    const std::atomic<bool> cancelled{true};
    EXPECT_LT(selectionStats(grid, RowFilter(), 0, 0, 0, Rows - 1, &cancelled).count, Rows);
}

} // namespace
