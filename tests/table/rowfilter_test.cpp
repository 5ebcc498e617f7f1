/*
 * Checks which rows a text search keeps, how shown row numbers translate to those of the document,
 * and how the kept rows are copied out. The first test runs one small grid through a list of
 * searches. The others set up a row list by hand, search a grid of 100000 rows, and write copied
 * rows as CSV.
 */
#include "table/cellcollator.h"
#include "table/cellsearch.h"
#include "table/csvfile.h"
#include "table/rowfilter.h"
#include "table/stringgrid.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct FilterCase {
    const char *name;
    QString text;
    SearchOptions options;
    int keepRows;
    std::vector<int> rows;
};

// GoogleTest finds this function by argument type and prints the case's name instead of its raw
// bytes.
void PrintTo(const FilterCase &c, std::ostream *out)
{
    *out << c.name;
}

class RowFilterRows : public ::testing::TestWithParam<FilterCase> {};

TEST_P(RowFilterRows, KeepsMatchingRowsAndTheHeader)
{
    StringGrid grid;
    grid.setColCount(2);
    grid.setRowCount(6);
    // The last cell holds a Windows-1252 byte that is not valid UTF-8, and the search text "É o"
    // must still find it.
    const char *cells[] = {"Name", "Oslo", "oslo fjord", "Bergen", "", "caf\xE9 Oslo"};
    for (int r = 0; r < 6; ++r) {
        grid.setCells(0, r, QByteArray::number(r));
        grid.setCells(1, r, cells[r]);
    }
    const FilterCase &c = GetParam();
    const CellMatcher matcher(c.text, c.options, CellCollator(QLocale(QLocale::English)));
    EXPECT_EQ(filteredRows(grid, 1, matcher, c.keepRows), c.rows);
}

// The first option turns on matching by case and the third reads the text as a pattern. "^o|n$"
// keeps Oslo, oslo fjord and Bergen, and row 0 stays because one leading row is always kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowFilterRows,
    ::testing::Values(FilterCase{"ContainsIgnoringCase", u"OSLO"_qs, {false, false, false}, 0, {1, 2, 5}},
                      FilterCase{"HeaderRowStays", u"oslo"_qs, {false, false, false}, 1, {0, 1, 2, 5}},
                      FilterCase{"MatchCase", u"Oslo"_qs, {true, false, false}, 0, {1, 5}},
                      FilterCase{"Pattern", u"^o|n$"_qs, {false, false, true}, 1, {0, 1, 2, 3}},
                      FilterCase{"NonAsciiInLegacyBytes", u"\u00c9 o"_qs, {false, false, false}, 0, {5}},
                      FilterCase{"EmptyTextKeepsAll", QString(), {false, false, false}, 0, {0, 1, 2, 3, 4, 5}},
                      FilterCase{"NothingMatches", u"zzz"_qs, {false, false, false}, 1, {0}}));

TEST(RowFilterMap, MapsViewRowsToDocumentRowsAndBack)
{
    // Until rows are set, the filter passes numbers through unchanged.
    RowFilter filter;
    EXPECT_EQ(filter.documentRow(7), 7);
    EXPECT_EQ(filter.viewRow(7), 7);
    EXPECT_EQ(filter.viewRowCount(10), 10);
    filter.show({0, 3, 4, 9});
    EXPECT_TRUE(filter.isActive());
    EXPECT_EQ(filter.viewRowCount(10), 4);
    const int expectedDocument[] = {0, 3, 4, 9};
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(filter.documentRow(v), expectedDocument[v]);
        EXPECT_EQ(filter.viewRow(expectedDocument[v]), v);
    }
    // Hidden rows give -1, and so does row 10, which lies after the last kept row.
    for (int hidden : {1, 2, 5, 8, 10})
        EXPECT_EQ(filter.viewRow(hidden), -1) << hidden;
    filter.clear();
    EXPECT_FALSE(filter.isActive());
    EXPECT_EQ(filter.documentRow(2), 2);
}

TEST(RowFilterMap, LargeTableSplitBetweenThreadsKeepsDocumentOrder)
{
    StringGrid grid;
    grid.setColCount(1);
    grid.setRowCount(100000);
    for (int r = 0; r < 100000; r += 3)
        grid.setCells(0, r, "hit");
    const CellMatcher matcher(u"HIT"_qs, {false, false, false}, CellCollator(QLocale(QLocale::English)));
    const std::vector<int> rows = filteredRows(grid, 0, matcher, 0);
    // Rows 0, 3, 6 up to 99999 match, which is 33334 rows. They must come out ascending however
    // the work was divided.
    ASSERT_EQ(rows.size(), 33334u);
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i], static_cast<int>(i) * 3);
}

TEST(RowFilterMap, CopyRowsGivesTheVisibleRowsForSaving)
{
    StringGrid grid;
    ASSERT_TRUE(csvtogrid(grid, "h1,h2\r\na,1\r\nb,2\r\nc,\"x,y\"\r\n", ','));
    StringGrid visible;
    // Rows are copied in the order of the list, so row 3 comes before row 1 and row 2 is left out.
    copyRows(grid, {0, 3, 1}, visible);
    EXPECT_EQ(gridtocsv(visible, ','), "h1,h2\r\nc,\"x,y\"\r\na,1\r\n");
}

} // namespace
