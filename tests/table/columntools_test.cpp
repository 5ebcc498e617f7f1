/*
 * Tests the tools that count, filter, sort, search, clean up, fill, split, join and move the cells
 * of a StringGrid, and the view that hides and freezes columns. Most groups have a case struct,
 * one parameterised test and a list of cases: the test fills a small grid, may hide rows with a
 * RowFilter, passes the visible rows on as ShownRows and compares the result. Many tools leave the
 * grid alone and return row numbers, an order or packed cells, so the tests apply an order with
 * permuteRows or turn the cells into strings. Larger tables check the same answers across threads
 * and in ScatteredTable, which changes a rowscan threshold shared by the whole process.
 */
#include "table/cellcollator.h"
#include "table/cellsearch.h"
#include "table/columnmove.h"
#include "table/columnview.h"
#include "table/csvfile.h"
#include "table/duplicates.h"
#include "table/fillseries.h"
#include "table/findall.h"
#include "table/multisort.h"
#include "table/rowfilter.h"
#include "table/rowscan.h"
#include "table/shownrows.h"
#include "table/splitjoin.h"
#include "table/stringgrid.h"
#include "table/valuecounts.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A grid holding rows (ragged rows leave cells empty), with a header row
// when header is set.
void fill(StringGrid &grid, const Rows &rows, bool header = false)
{
    // Starts at 1, so a list without cells still gives a grid of one column; otherwise the longest
    // row sets the width.
    std::size_t cols = 1;
    for (const auto &row : rows)
        cols = std::max(cols, row.size());
    grid.setColCount(static_cast<int>(cols));
    grid.setRowCount(static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            grid.setCells(int(c), int(r), QByteArray::fromStdString(rows[r][c]));
    grid.setFixedRows(header ? 1 : 0);
}

// Runs over all rows, fixed ones included, so the expected lists of tests with a header begin with
// the header's text.
std::vector<std::string> column(const StringGrid &grid, int c)
{
    std::vector<std::string> out;
    for (int r = 0; r < grid.RowCount(); ++r)
        out.push_back(grid.Cells(c, r).toStdString());
    return out;
}

// The cells lie row by row, so two columns over rows 1 and 3 come out as both cells of row 1, then
// both of row 3.
std::vector<std::string> unpacked(const StringGrid::PackedCells &cells)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < cells.size(); ++i)
        out.push_back(cells.at(i).toByteArray().toStdString());
    return out;
}

// Built once on first use and kept until the program ends, so a matcher or sort may go on using
// the reference after the call.
const CellCollator &english()
{
    static const CellCollator collator{QLocale(QLocale::English)};
    return collator;
}

// A loaded table whose rows are put in a scattered order, and the rowscan
// threshold lowered, so that the scans read it in memory order.
struct ScatteredTable {
    // The order i * 7919 % rows uses each row exactly once as long as rows is not a multiple of
    // the prime 7919. With 3000 rows it begins 0, 1919, 838, so neighbours on display lie far
    // apart in memory. The product is formed as long long because it would pass the range of int
    // from about 271,000 rows on.
    StringGrid grid;
    ScatteredTable(int rows, const std::function<std::string(int)> &line)
    {
        QByteArray text;
        for (int r = 0; r < rows; ++r)
            text += QByteArray::fromStdString(line(r)) + "\r\n";
        csvtogrid(grid, text, ',');
        std::vector<int> order(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i)
            order[static_cast<std::size_t>(i)] = static_cast<int>((static_cast<long long>(i) * 7919) % rows);
        grid.permuteRows(0, order);
        // Low enough that the tables of these tests count as large; it must be in force while the
        // scans run, so the object has to outlive them.
        rowscan::setMinRows(64);
    }
    // The threshold is not part of the table, so without this the tests that follow would run with
    // 64.
    ~ScatteredTable() { rowscan::setMinRows(0); }
};

// --- Filter by value -------------------------------------------------------

const Rows kCities = {{"City", "N"}, {"Oslo", "1"}, {"Bergen", "2"}, {"Oslo", "3"}, {"", "4"},
                      {"oslo", "5"}, {"Bergen", "6"}, {"Oslo", "7"}};

// The expected top list is compared in order, ties included: equal counts are ordered by the bytes
// of the value.
struct CountCase {
    const char *name;
    // Counted with the header as row 0.
    std::optional<std::vector<int>> filter; // rows a filter shows
    int limit;
    std::vector<std::pair<std::string, int>> top;
    // Distinct values that did not fit within limit, not rows.
    int otherValues;
    // Rows holding those values; together with the counts in top this makes up all the rows
    // counted.
    int otherRows;
};

// googletest finds this overload by itself and prints the case name in a failure instead of the
// raw bytes of the struct. The other case structs have one for the same reason.
void PrintTo(const CountCase &c, std::ostream *out)
{
    *out << c.name;
}

class ValueCountCases : public ::testing::TestWithParam<CountCase> {};

TEST_P(ValueCountCases, CountsTheShownDataRowsMostFrequentFirst)
{
    StringGrid grid;
    fill(grid, kCities, true);
    const CountCase &c = GetParam();
    RowFilter filter;
    if (c.filter)
        filter.show(*c.filter);
    // A filter on which show was not called hides nothing, so cases without a filter take the same
    // path. The header is left out because the grid has it as a fixed row.
    const ValueCounts counts = valueCounts(grid, 0, ShownRows(grid, &filter), c.limit);
    std::vector<std::pair<std::string, int>> top;
    for (const ValueCount &v : counts.top)
        top.emplace_back(v.value.toStdString(), int(v.count));
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(counts.otherValues, c.otherValues);
    EXPECT_EQ(counts.otherRows, c.otherRows);
}

// Oslo stands in rows 1, 3 and 7, Bergen in 2 and 6, the empty value in 4 and oslo in 5; upper and
// lower case count apart. With a limit of 2, the empty value and oslo are left over: 2 values in 2
// rows. The filter 0, 2, 3, 5 leaves one row of each of three values.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueCountCases,
    ::testing::Values(
        CountCase{"HeaderLeftOutBytesCompared", std::nullopt, 100, {{"Oslo", 3}, {"Bergen", 2}, {"", 1}, {"oslo", 1}}, 0, 0},
        CountCase{"RestCounted", std::nullopt, 2, {{"Oslo", 3}, {"Bergen", 2}}, 2, 2},
        CountCase{"OnlyFilteredRows", std::vector<int>{0, 2, 3, 5}, 100, {{"Bergen", 1}, {"Oslo", 1}, {"oslo", 1}}, 0, 0}));

TEST(ValueCounts, HalvesOnTwoThreadsAndTablesInMemoryOrderCountAlike)
{
    // 31 and 1000 have no common factor, so r * 31 % 1000 goes through all 1000 values before
    // repeating, and 60,000 rows hold each value exactly 60 times.
    constexpr int kRows = 60000;
    auto value = [](int r) { return "v" + std::to_string((r * 31) % 1000); };
    StringGrid plain;
    plain.setColCount(1);
    plain.setRowCount(kRows);
    for (int r = 0; r < kRows; ++r)
        plain.setCells(0, r, QByteArray::fromStdString(value(r)));
    // Column 0 holds the row's number in the text, so the counted values are in column 1 here,
    // against column 0 of the plain grid.
    const ScatteredTable scattered(kRows, [&](int r) { return std::to_string(r) + "," + value(r); });
    // Without this check the test could pass while the table was read in the ordinary way, leaving
    // the memory-order path untested.
    ASSERT_TRUE(rowscan::scattered(scattered.grid, 0, kRows));
    const ValueCounts a = valueCounts(plain, 0, ShownRows(plain, nullptr), 3);
    const ValueCounts b = valueCounts(scattered.grid, 1, ShownRows(scattered.grid, nullptr), 3);
    ASSERT_EQ(a.top.size(), 3u);
    for (const ValueCounts *counts : {&a, &b}) {
        EXPECT_EQ(counts->top[0].value, "v0");
        EXPECT_EQ(counts->top[0].count, 60);
        // All counts are equal, so bytes decide: v0, v1, v10. Ordering by number would give v2,
        // and by first appearance v62.
        EXPECT_EQ(counts->top[2].value, "v10");
        EXPECT_EQ(counts->otherValues, 997);
        // The three values in top take 3 * 60 = 180 rows.
        EXPECT_EQ(counts->otherRows, kRows - 180);
    }
    // Nearly every value distinct: the threads share the values, not the rows.
    for (int r = 0; r < kRows; ++r)
        plain.setCells(0, r, r % 500 == 0 ? QByteArray("dup") : "u" + QByteArray::number(r));
    // Every 500th row holds dup, 120 in all, and the other 59,880 values occur once. u1 comes
    // second as the lowest in byte order, since row 0 is a dup and there is no u0. That leaves
    // 59,879 values and as many rows.
    const ValueCounts distinct = valueCounts(plain, 0, ShownRows(plain, nullptr), 2);
    ASSERT_EQ(distinct.top.size(), 2u);
    EXPECT_EQ(distinct.top[0].value, "dup");
    EXPECT_EQ(distinct.top[0].count, kRows / 500);
    EXPECT_EQ(distinct.top[1].value, "u1");
    EXPECT_EQ(distinct.otherValues, kRows - kRows / 500 - 1);
    EXPECT_EQ(distinct.otherRows, kRows - kRows / 500 - 1);
}

// A row must pass the text criteria, if set, and the value list of each column that has one. rows
// lists what stays visible, header included.
struct FilterCase {
    const char *name;
    std::optional<RowFilter::Criteria> text;
    // Values are compared with the whole cell, so Oslo does not let "Oslo fjord" through; the text
    // filter does find a part of a cell.
    std::vector<ValueSelection> values;
    std::vector<int> rows;
};

void PrintTo(const FilterCase &c, std::ostream *out)
{
    *out << c.name;
}

class ColumnFilterCases : public ::testing::TestWithParam<FilterCase> {};

// Row 0 is in every expected list: the header passes without being compared, even when a value
// list is empty and no data row can pass.
TEST_P(ColumnFilterCases, EveryFilterMustHoldAndTheHeaderStays)
{
    StringGrid grid;
    fill(grid, {{"City", "Kind"}, {"Oslo", "a"}, {"Bergen", "b"}, {"Oslo", "b"}, {"", "a"}, {"Oslo fjord", "a"}}, true);
    const FilterCase &c = GetParam();
    ColumnFilters filters;
    filters.text = c.text;
    for (const ValueSelection &s : c.values)
        filters.setValues(s);
    EXPECT_EQ(columnFilterRows(grid, filters, 1), c.rows);
}

// In TwoColumns the first list admits rows 1, 3 and 5, and the second drops row 3, whose Kind is
// b. In WithTextFilter both kinds are allowed, so fjord alone decides and leaves row 5. EmptyValue
// shows that an empty cell is a value like any other and can be chosen.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnFilterCases,
    ::testing::Values(
        FilterCase{"OneValue", std::nullopt, {{0, {"Oslo"}}}, {0, 1, 3}},
        FilterCase{"EmptyValue", std::nullopt, {{0, {"", "Bergen"}}}, {0, 2, 4}},
        FilterCase{"TwoColumns", std::nullopt, {{0, {"Oslo", "Oslo fjord"}}, {1, {"a"}}}, {0, 1, 5}},
        FilterCase{"WithTextFilter", RowFilter::Criteria{0, u"fjord"_qs, false, false}, {{1, {"a", "b"}}}, {0, 5}},
        FilterCase{"NoValueChecked", std::nullopt, {{1, {}}}, {0}}));

TEST(ColumnFilters, ValueListsLeaveTheirOwnColumnOutAndFollowColumnMoves)
{
    ColumnFilters filters;
    filters.text = RowFilter::Criteria{3, u"x"_qs, false, false};
    filters.setValues({1, {"a"}});
    filters.setValues({2, {"b"}});
    // A column has at most one value list, so this replaces {"a"} instead of adding to it, and the
    // size stays 2.
    filters.setValues({1, {"c"}});
    ASSERT_EQ(filters.values.size(), 2u);
    EXPECT_EQ(filters.valuesOf(1)->values, std::vector<QByteArray>{"c"});
    // Gives the filters as they are without column 1, so that its value list can still offer
    // values it hides itself; filters keeps its own list, as the checks below rely on.
    EXPECT_EQ(filters.without(1).valuesOf(1), nullptr);
    EXPECT_NE(filters.without(1).valuesOf(2), nullptr);
    // A negative shift drops the list of the removed column and moves what lies to its right: the
    // text filter goes from 3 to 2, while the list of column 1 stays.
    filters.shiftColumns(2, -1); // column 2 removed
    EXPECT_EQ(filters.valuesOf(2), nullptr);
    EXPECT_EQ(filters.text->column, 2);
    // Columns at or right of the insertion move by two: the list goes from 1 to 3 and the text
    // filter from 2 to 4.
    filters.shiftColumns(0, 2); // two inserted at the left
    EXPECT_EQ(filters.valuesOf(3)->values, std::vector<QByteArray>{"c"});
    EXPECT_EQ(filters.text->column, 4);
}

// --- Sort on several columns ------------------------------------------------

struct NumberCase {
    QLocale::Language language;
    const char *text;
    // No value means that the text must be refused as a number.
    std::optional<double> value;
};

class LocaleNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LocaleNumbers, ReadThousandsSeparatorsOfTheLocale)
{
    const NumberCase &c = GetParam();
    double value = 0;
    const bool ok = parseLocaleNumber(c.text, NumberFormat::of(QLocale(c.language)), &value);
    // Ends the test when the outcome is wrong, so value is looked at only after a successful
    // parse.
    ASSERT_EQ(ok, c.value.has_value()) << c.text;
    if (ok) {
        EXPECT_DOUBLE_EQ(value, *c.value) << c.text;
    }
}

// A separator followed by groups of exactly three digits marks thousands, so English 1,000 is 1000
// and German 1.000 is too. If the grouping does not fit, a single comma or point counts as the
// decimal sign in either language: 1,5 is 1.5, and 1,0000 is 1. Broken groups such as 12,34,567
// and a second decimal sign are refused, as is an empty text; blanks around a number do no harm.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleNumbers,
    ::testing::Values(NumberCase{QLocale::English, "1,000", 1000}, NumberCase{QLocale::English, "12,345.6", 12345.6},
                      NumberCase{QLocale::English, "-1,234,567", -1234567}, NumberCase{QLocale::English, "1.5", 1.5},
                      NumberCase{QLocale::English, "1,5", 1.5}, NumberCase{QLocale::English, "1,0000", 1.0},
                      NumberCase{QLocale::English, "12,34,567", std::nullopt},
                      NumberCase{QLocale::English, "1,234.5.6", std::nullopt},
                      NumberCase{QLocale::English, "", std::nullopt}, NumberCase{QLocale::English, " 7 ", 7},
                      NumberCase{QLocale::German, "1.000", 1000}, NumberCase{QLocale::German, "1.234,5", 1234.5},
                      NumberCase{QLocale::German, "1,5", 1.5}, NumberCase{QLocale::German, "1.5", 1.5},
                      NumberCase{QLocale::German, "1,234.5", std::nullopt},
                      NumberCase{QLocale::French, "1 234,5", 1234.5}));

// Rows carry a short id in column 0, which is not a sort key, so idsAfter shows where each whole
// row went, ties included.
struct SortCase {
    const char *name;
    Rows rows;
    bool header;
    std::optional<std::vector<int>> filter;
    std::vector<SortKey> keys;
    std::vector<std::string> idsAfter; // column 0 after the sort
};

void PrintTo(const SortCase &c, std::ostream *out)
{
    *out << c.name;
}

class MultiSortCases : public ::testing::TestWithParam<SortCase> {};

TEST_P(MultiSortCases, SortsStablyOnEveryKey)
{
    const SortCase &c = GetParam();
    StringGrid grid;
    fill(grid, c.rows, c.header);
    RowFilter filter;
    if (c.filter)
        filter.show(*c.filter);
    const std::vector<int> order =
        multiSortOrder(grid, c.keys, ShownRows(grid, &filter), english(), NumberFormat::of(QLocale(QLocale::English)));
    // An empty order means there is nothing to rearrange, and the grid is left alone. Otherwise
    // the order applies from the first data row, which keeps the header in place.
    if (!order.empty())
        grid.permuteRows(grid.FixedRows(), order);
    EXPECT_EQ(column(grid, 0), c.idsAfter);
}

// The last member chooses descending order, as the twin below shows.
constexpr SortKey kNum1{1, SortKind::Number, false};
constexpr SortKey kNum1Down{1, SortKind::Number, true};

// Ascending numbers run -5, 999, 1,000, 12,345.6, then text, then empty cells. Descending turns
// numbers and text round, but empty cells stay last in their old order. In SecondKeyBreaksTies x
// equals X, so column 2 decides downwards: 2 before 1, then 10 before 1. 1 and 1.0 are equal as
// numbers, so their rows keep their order even when descending. Natural order puts item9 before
// item10. A hidden row keeps its place while the shown ones are sorted around it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiSortCases,
    ::testing::Values(
        SortCase{"NumbersWithThousandsThenTextEmptyLast",
                 {{"a", "1,000"}, {"b", ""}, {"c", "12,345.6"}, {"d", "x"}, {"e", "999"}, {"f", "-5"}},
                 false, std::nullopt, {kNum1}, {"f", "e", "a", "c", "d", "b"}},
        SortCase{"DescendingKeepsEmptyLastAndTextFirst",
                 {{"a", "1,000"}, {"b", ""}, {"c", "12,345.6"}, {"d", "x"}, {"e", "999"}, {"f", ""}},
                 false, std::nullopt, {kNum1Down}, {"d", "c", "a", "e", "b", "f"}},
        SortCase{"SecondKeyBreaksTies",
                 {{"a", "x", "2"}, {"b", "Y", "1"}, {"c", "X", "1"}, {"d", "y", "10"}},
                 false, std::nullopt, {{1, SortKind::Text, false}, {2, SortKind::Number, true}}, {"a", "c", "d", "b"}},
        SortCase{"EqualRowsKeepTheirOrderBothWays",
                 {{"a", "1"}, {"b", "1.0"}, {"c", "0"}, {"d", "1"}},
                 false, std::nullopt, {kNum1Down}, {"a", "b", "d", "c"}},
        SortCase{"NaturalKey",
                 {{"a", "item10"}, {"b", "item9"}, {"c", "Item9"}},
                 false, std::nullopt, {{1, SortKind::Natural, false}}, {"b", "c", "a"}},
        SortCase{"HeaderRowStays",
                 {{"id", "n"}, {"a", "3"}, {"b", "1"}, {"c", "2"}},
                 true, std::nullopt, {kNum1}, {"id", "b", "c", "a"}},
        SortCase{"HiddenRowsStayInPlace",
                 {{"id", "n"}, {"a", "3"}, {"h", "0"}, {"b", "1"}, {"c", "2"}},
                 true, std::vector<int>{0, 1, 3, 4}, {kNum1}, {"id", "b", "h", "c", "a"}}));

TEST(MultiSort, LargeTablesOnTwoThreadsMatchAStableSort)
{
    constexpr int kRows = 120000;
    StringGrid grid;
    grid.setColCount(3);
    grid.setRowCount(kRows);
    for (int r = 0; r < kRows; ++r) {
        grid.setCells(0, r, QByteArray::number(r));
        // Only 13 different keys over 120,000 rows, so the second key and then the old order have
        // to settle very many ties.
        grid.setCells(1, r, "k" + QByteArray::number((r * 7919) % 13));
        // The empty cells test the rule that they come last. qint64 is needed because r * 104729
        // passes the range of int long before the last row.
        grid.setCells(2, r, r % 11 == 0 ? QByteArray() : QByteArray::number((qint64(r) * 104729) % 17) + ",000");
    }
    const std::vector<SortKey> keys{{1, SortKind::Text, true}, {2, SortKind::Number, false}};
    const std::vector<int> order =
        multiSortOrder(grid, keys, ShownRows(grid, nullptr), english(), NumberFormat::of(QLocale(QLocale::English)));
    std::vector<int> expected(kRows);
    std::iota(expected.begin(), expected.end(), 0);
    // Takes the digits before the comma, so 5,000 counts as 5; since all the numbers are whole
    // thousands, their order is the same. Empty cells get 1e9 and thus come after them.
    auto number = [&](int r) { return grid.Cells(2, r).isEmpty() ? 1e9 : grid.Cells(2, r).split(',')[0].toDouble(); };
    // A plain comparison sort as the reference: the first key runs downwards through the collator,
    // the second upwards, and std::stable_sort keeps equal rows in their old order, which the
    // result must match row for row.
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        const QByteArray ka = grid.Cells(1, a);
        const QByteArray kb = grid.Cells(1, b);
        if (ka != kb)
            return english().compare(ka, kb) > 0;
        return number(a) < number(b);
    });
    EXPECT_EQ(order, expected);
}

// --- Find All ---------------------------------------------------------------

struct FindAllCase {
    const char *name;
    QString text;
    // Filled by position in the cases: match case, whole cell, pattern.
    SearchOptions options;
    std::optional<std::vector<int>> filter;
    // A hit is written as column, then row; the list runs row by row, and from left to right
    // within a row.
    std::vector<CellHit> hits;
};

void PrintTo(const FindAllCase &c, std::ostream *out)
{
    *out << c.name;
}

class FindAllCases : public ::testing::TestWithParam<FindAllCase> {};

TEST_P(FindAllCases, ListsEveryMatchRowByRow)
{
    StringGrid grid;
    fill(grid, {{"Name", "Note"}, {"apple", "Apple pie"}, {"pear", "apple"}, {"APPLE", ""}, {"crab apple", "x"}},
         true);
    const FindAllCase &c = GetParam();
    RowFilter filter;
    if (c.filter)
        filter.show(*c.filter);
    const CellMatcher matcher(c.text, c.options, english());
    // everyRow keeps the header among the rows to search, where ShownRows(grid, &filter) as used
    // by the other tools leaves it out; hidden rows are skipped in both.
    const FindAllResult found = findAllCells(grid, ShownRows::everyRow(grid, &filter), 0, 2, matcher);
    EXPECT_EQ(found.hits, c.hits);
    // No limit is passed, so the count must equal the number of hits listed.
    EXPECT_EQ(found.count, std::int64_t(c.hits.size()));
}

// Whole-cell search for apple takes row 1, the note in row 2 and APPLE in row 3, but neither
// "Apple pie" nor "crab apple". The pattern ^a.*e$ ignores case as well, so it takes Apple pie and
// APPLE, while "crab apple" fails at its first letter. The filter 0, 2, 4 leaves one hit in each
// of rows 2 and 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindAllCases,
    ::testing::Values(
        FindAllCase{"WholeCellIgnoringCase", u"apple"_qs, {false, true, false}, std::nullopt, {{0, 1}, {1, 2}, {0, 3}}},
        FindAllCase{"PartOfCell", u"apple"_qs, {false, false, false}, std::nullopt,
                    {{0, 1}, {1, 1}, {1, 2}, {0, 3}, {0, 4}}},
        FindAllCase{"MatchCase", u"Apple"_qs, {true, false, false}, std::nullopt, {{1, 1}}},
        FindAllCase{"HeaderRowSearched", u"name"_qs, {false, true, false}, std::nullopt, {{0, 0}}},
        FindAllCase{"OnlyShownRows", u"apple"_qs, {false, false, false}, std::vector<int>{0, 2, 4}, {{1, 2}, {0, 4}}},
        FindAllCase{"Pattern", u"^a.*e$"_qs, {false, false, true}, std::nullopt, {{0, 1}, {1, 1}, {1, 2}, {0, 3}}},
        FindAllCase{"Missing", u"plum"_qs, {false, false, false}, std::nullopt, {}}));

TEST(FindAll, CountsBeyondTheLimitAndReadsScatteredTablesInDisplayOrder)
{
    constexpr int kRows = 3000;
    // Every third line is a hit, which makes 1000; they are scattered along with their rows.
    const ScatteredTable table(kRows, [](int r) { return std::to_string(r) + (r % 3 == 0 ? ",hit" : ",miss"); });
    ASSERT_TRUE(rowscan::scattered(table.grid, 0, kRows));
    const CellMatcher hit(u"hit"_qs, {false, true, false}, english());
    const FindAllResult all = findAllCells(table.grid, ShownRows(0, kRows), 0, 2, hit);
    ASSERT_EQ(all.count, kRows / 3);
    ASSERT_EQ(all.hits.size(), std::size_t(kRows / 3));
    // The scan may visit the rows in another order than the one displayed, so the check covers
    // both that a hit names the right row and that row numbers rise.
    for (std::size_t i = 0; i < all.hits.size(); ++i) {
        ASSERT_EQ(table.grid.Cells(1, all.hits[i].row), "hit");
        if (i > 0) {
            ASSERT_LT(all.hits[i - 1].row, all.hits[i].row);
        }
    }
    // The limit of 10 shortens the list, not the count. The ten kept must be the first on display,
    // not the first met in memory.
    const FindAllResult some = findAllCells(table.grid, ShownRows(0, kRows), 0, 2, hit, 10);
    EXPECT_EQ(some.count, kRows / 3);
    EXPECT_EQ(some.hits, std::vector<CellHit>(all.hits.begin(), all.hits.begin() + 10));
}

// The number is how many characters to show on each side of a match. With 5, "th a " stands before
// NEEDLE and " in" plus the line break, turned into two spaces, after it. An ellipsis appears only
// where text was cut, so a cell holding just the match has none. A whole-cell match can itself be
// cut: with 2, abcdef becomes abcd and an ellipsis.
TEST(FindAll, ContextShowsTheTextAroundTheMatchOnOneLine)
{
    const CellMatcher part(u"needle"_qs, {false, false, false}, english());
    EXPECT_EQ(matchContext("a haystack with a NEEDLE in\r\nit", part, 5), u"\u2026th a NEEDLE in  \u2026"_qs);
    EXPECT_EQ(matchContext("needle", part, 5), u"needle"_qs);
    const CellMatcher pattern(u"n[e]+d"_qs, {false, false, true}, english());
    EXPECT_EQ(matchContext("xx neeed yy", pattern, 2), u"\u2026x neeed y\u2026"_qs);
    const CellMatcher whole(u"abcdef"_qs, {false, true, false}, english());
    EXPECT_EQ(matchContext("abcdef", whole, 2), u"abcd\u2026"_qs);
}

// --- Remove duplicate rows --------------------------------------------------

struct DuplicateCase {
    const char *name;
    // Empty means that all columns are compared.
    std::vector<int> columns;
    std::optional<std::vector<int>> filter;
    // Rows that repeat an earlier one; the first of a kind is not listed.
    std::vector<int> removed;
};

void PrintTo(const DuplicateCase &c, std::ostream *out)
{
    *out << c.name;
}

class DuplicateCases : public ::testing::TestWithParam<DuplicateCase> {};

// The table holds near misses: X differs from x, row 5 equals only the header, and row 6 has x1
// and an empty cell, which would look like x and 1 if the cells were merely strung together.
TEST_P(DuplicateCases, KeepTheFirstOfEachKind)
{
    StringGrid grid;
    fill(grid, {{"a", "b"}, {"x", "1"}, {"x", "1"}, {"X", "1"}, {"x", "2"}, {"a", "b"}, {"x1", ""}, {"x", "1"}}, true);
    const DuplicateCase &c = GetParam();
    RowFilter filter;
    if (c.filter)
        filter.show(*c.filter);
    EXPECT_EQ(duplicateRows(grid, ShownRows(grid, &filter), c.columns), c.removed);
}

// Over all columns, rows 2 and 7 repeat row 1. By column 0 alone, row 4 joins them; by column 1
// alone, row 3 does. With row 1 hidden, row 2 becomes the first of its kind and only row 7 goes.
INSTANTIATE_TEST_SUITE_P(Cases, DuplicateCases,
                         ::testing::Values(DuplicateCase{"AllColumnsHeaderLeftOut", {}, std::nullopt, {2, 7}},
                                           DuplicateCase{"SelectedColumn", {0}, std::nullopt, {2, 4, 7}},
                                           DuplicateCase{"OtherColumn", {1}, std::nullopt, {2, 3, 7}},
                                           DuplicateCase{"OnlyShownRows", {}, std::vector<int>{0, 2, 3, 7}, {7}}));

// 1000 and 7 have no common factor, so the pairs repeat after exactly 7000 rows: the first 7000
// rows are all kept, and each of the 43,000 after them is a repeat.
TEST(Duplicates, LargeTablesFindEveryRepeat)
{
    constexpr int kRows = 50000;
    StringGrid grid;
    grid.setColCount(2);
    grid.setRowCount(kRows);
    for (int r = 0; r < kRows; ++r) {
        grid.setCells(0, r, QByteArray::number(r % 1000));
        grid.setCells(1, r, QByteArray::number(r % 7));
    }
    const std::vector<int> removed = duplicateRows(grid, ShownRows(grid, nullptr), {});
    ASSERT_EQ(removed.size(), std::size_t(kRows - 7000));
    EXPECT_EQ(removed.front(), 7000);
    EXPECT_TRUE(std::is_sorted(removed.begin(), removed.end()));
}

// --- Fill down and fill series ----------------------------------------------

struct FillCase {
    const char *name;
    // Only the top one or two cells set the series; what stands below them is overwritten.
    std::vector<std::string> seeds; // the column's cells before
    std::vector<std::string> after;
};

void PrintTo(const FillCase &c, std::ostream *out)
{
    *out << c.name;
}

class FillSeriesCases : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillSeriesCases, CountsOnFromTheTop)
{
    const FillCase &c = GetParam();
    StringGrid grid;
    Rows rows;
    for (const std::string &s : c.seeds)
        rows.push_back({s});
    fill(grid, rows);
    std::vector<int> selection(c.seeds.size());
    std::iota(selection.begin(), selection.end(), 0);
    // The numbers before the selection are the first column and how many columns to fill.
    EXPECT_EQ(unpacked(fillSeriesCells(grid, 0, 1, selection)), c.after);
}

// With one number at the top the step is 1; with two it is their difference, so 10 and 7 go on
// with 4 and 1, replacing the x. The finest decimals among the seeds hold for all cells, which
// turns 2 into 2.0 after 1.5, and a decimal comma stays a comma. Text ending in a number counts
// that number on, and leading zeros keep its width: id098, id099, id100. Without a number the top
// cell is repeated.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillSeriesCases,
    ::testing::Values(FillCase{"Integers", {"7", "", "", ""}, {"7", "8", "9", "10"}},
                      FillCase{"StepOfTheTopTwo", {"10", "7", "x", ""}, {"10", "7", "4", "1"}},
                      FillCase{"Decimals", {"1.5", "2", "", ""}, {"1.5", "2.0", "2.5", "3.0"}},
                      FillCase{"DecimalComma", {"-0,25", "", ""}, {"-0,25", "0,75", "1,75"}},
                      FillCase{"TextEndingInANumber", {"item9", "", ""}, {"item9", "item10", "item11"}},
                      FillCase{"LeadingZerosKeepWidth", {"id098", "", "", ""}, {"id098", "id099", "id100", "id101"}},
                      FillCase{"TextStep", {"v2", "v4", ""}, {"v2", "v4", "v6"}},
                      FillCase{"NoNumberFillsDown", {"abc", "", ""}, {"abc", "abc", "abc"}}));

// The source is the top row of the selection, row 1, not row 0 above it, and its own cells are
// part of the result.
TEST(Fill, FillDownCopiesEachColumnsTopCellIntoTheShownRows)
{
    StringGrid grid;
    fill(grid, {{"a", "b", "c"}, {"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}});
    // Rows 0, 1 and 3 shown: row 2 (hidden) keeps its cells.
    EXPECT_EQ(unpacked(fillDownCells(grid, 1, 2, {1, 3})), (std::vector<std::string>{"2", "3", "2", "3"}));
}

// --- Split and join columns -------------------------------------------------

struct SplitCase {
    const char *name;
    // Holds the separator, then whether it is a pattern, then the largest number of parts; without
    // the last there is no such limit.
    SplitRule rule;
    bool header;
    std::optional<std::vector<int>> filter;
    // Set by the row with the most parts; rows with fewer are filled up with empty cells, so cells
    // has cols entries for each of rows.
    int cols;
    std::vector<int> rows;
    std::vector<std::string> cells;
};

void PrintTo(const SplitCase &c, std::ostream *out)
{
    *out << c.name;
}

class SplitCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCases, PartsGoToNewColumns)
{
    StringGrid grid;
    fill(grid, {{"Name", "x"}, {"Smith, John", "1"}, {"Doe, Jane, Dr", "2"}, {"Cher", "3"}});
    const SplitCase &c = GetParam();
    // Set here and not in fill, so the same four rows serve with and without a header.
    grid.setFixedRows(c.header ? 1 : 0);
    RowFilter filter;
    if (c.filter)
        filter.show(*c.filter);
    const SplitCells split = splitColumn(grid, 0, ShownRows(grid, &filter), c.rule);
    EXPECT_TRUE(split.error.isEmpty());
    EXPECT_EQ(split.cols, c.cols);
    EXPECT_EQ(split.rows, c.rows);
    EXPECT_EQ(unpacked(split.cells), c.cells);
}

// "Doe, Jane, Dr" makes three columns, and hiding it leaves two. A header is numbered instead of
// cut: Name 1, Name 2. With at most 2 parts the rest stays whole, as in "Jane, Dr". A pattern with
// groups gives the text of its groups, so (\w+), (\w) turns Smith, John into Smith and J; without
// groups it marks where to cut. Cher does not match and goes whole into the first part. If no cell
// can be cut, the result has no columns and no rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCases,
    ::testing::Values(
        SplitCase{"AtText", {u", "_qs}, false, std::nullopt, 3, {0, 1, 2, 3},
                  {"Name", "", "", "Smith", "John", "", "Doe", "Jane", "Dr", "Cher", "", ""}},
        SplitCase{"HeaderNamesTheParts", {u", "_qs}, true, std::nullopt, 3, {0, 1, 2, 3},
                  {"Name 1", "Name 2", "Name 3", "Smith", "John", "", "Doe", "Jane", "Dr", "Cher", "", ""}},
        SplitCase{"RestStaysTogether", {u", "_qs, false, 2}, true, std::nullopt, 2, {0, 1, 2, 3},
                  {"Name 1", "Name 2", "Smith", "John", "Doe", "Jane, Dr", "Cher", ""}},
        SplitCase{"PatternGroups", {u"(\\w+), (\\w)"_qs, true}, true, std::nullopt, 2, {0, 1, 2, 3},
                  {"Name 1", "Name 2", "Smith", "J", "Doe", "J", "Cher", ""}},
        SplitCase{"PatternWithoutGroupsCuts", {u",\\s*"_qs, true}, false, std::nullopt, 3, {0, 1, 2, 3},
                  {"Name", "", "", "Smith", "John", "", "Doe", "Jane", "Dr", "Cher", "", ""}},
        SplitCase{"OnlyShownRows", {u", "_qs}, true, std::vector<int>{0, 1, 3}, 2, {0, 1, 3},
                  {"Name 1", "Name 2", "Smith", "John", "Cher", ""}},
        SplitCase{"NothingToCut", {u";"_qs}, false, std::nullopt, 0, {}, {}}));

TEST(Split, RefusesABadPatternAndKeepsLegacyBytes)
{
    StringGrid grid;
    // The bytes E9 and E8 are é and è in Latin-1 but not valid UTF-8 here, so a split that went
    // through UTF-8 text and back would change them.
    fill(grid, {{"caf\xE9|cr\xE8me"}});
    // The unclosed groups make the pattern invalid, and this must come back as an error text.
    EXPECT_FALSE(splitColumn(grid, 0, ShownRows(grid, nullptr), {u"(("_qs, true}).error.isEmpty());
    const SplitCells split = splitColumn(grid, 0, ShownRows(grid, nullptr), {u"\\|"_qs, true});
    EXPECT_EQ(unpacked(split.cells), (std::vector<std::string>{"caf\xE9", "cr\xE8me"}));
    // A separator typed as é must also be found in a cell that stores it as the single byte E9.
    const SplitCells byText = splitColumn(grid, 0, ShownRows(grid, nullptr), {u"\u00e9|"_qs});
    EXPECT_EQ(unpacked(byText.cells), (std::vector<std::string>{"caf", "cr\xE8me"}));
}

// The arguments are the first column, the number of columns, the rows and the text between. An
// empty cell still gets its separator, hence "Cher " with a blank at the end.
TEST(Join, GluesTheColumnsOfEachRow)
{
    StringGrid grid;
    fill(grid, {{"First", "Last", "x"}, {"Jane", "Doe", "1"}, {"Cher", "", "2"}});
    EXPECT_EQ(unpacked(joinColumns(grid, 0, 2, {0, 2}, " ")), (std::vector<std::string>{"First Last", "Cher "}));
    EXPECT_EQ(unpacked(joinColumns(grid, 0, 3, {1}, "")), std::vector<std::string>{"JaneDoe1"});
}

// --- Moving columns and rows ------------------------------------------------

TEST(MoveColumns, BlocksMoveWithTheirCellsAndWidthsAndComeBack)
{
    StringGrid grid;
    fill(grid, {{"a", "b", "c", "d"}, {"1", "2", "3", "4"}});
    // Marks column b, so that the width can be followed through the moves.
    grid.setColWidths(1, 33);
    grid.setColCount(3); // "d" hidden beyond the extent stays where it is
    // Moves the two columns from 1 on, b and c, one place to the left; a passes to their other
    // side.
    ASSERT_TRUE(moveColumns(grid, 1, 2, -1));
    EXPECT_EQ(grid.Rows(0), (QList<QByteArray>{"b", "c", "a"}));
    EXPECT_EQ(grid.ColWidths(0), 33);
    ASSERT_TRUE(moveColumns(grid, 0, 2, 1));
    EXPECT_EQ(grid.Rows(1), (QList<QByteArray>{"1", "2", "3"}));
    EXPECT_EQ(grid.ColWidths(1), 33);
    // Refused, since nothing lies to the left of column 0.
    EXPECT_FALSE(moveColumns(grid, 0, 1, -1));
    // Refused as well: b and c are the last of three columns, and the d beyond the extent is no
    // neighbour to pass.
    EXPECT_FALSE(moveColumns(grid, 1, 2, 1));
    grid.setColCount(4);
    EXPECT_EQ(grid.Cells(3, 0), "d");
    // The order names the old column for each new place: place 1 takes old column 3, and the block
    // 1, 2 follows it.
    EXPECT_EQ(columnMoveOrder(4, 1, 2, 1), (std::vector<int>{0, 3, 1, 2}));
}

struct RowMoveCase {
    const char *name;
    std::optional<std::vector<int>> filter;
    // Position among the shown data rows, so 0 is the first row under the header, whatever its
    // number in the grid.
    int from;
    // The last position of the block, itself included.
    int to;
    // -1 moves the block up, 1 moves it down.
    int delta;
    std::vector<std::string> after; // empty: refused
};

void PrintTo(const RowMoveCase &c, std::ostream *out)
{
    *out << c.name;
}

class RowMoveCases : public ::testing::TestWithParam<RowMoveCase> {};

TEST_P(RowMoveCases, SelectedRowsPassTheirShownNeighbour)
{
    StringGrid grid;
    fill(grid, {{"head"}, {"a"}, {"b"}, {"c"}, {"d"}, {"e"}}, true);
    const RowMoveCase &c = GetParam();
    RowFilter filter;
    if (c.filter)
        filter.show(*c.filter);
    RowMove move;
    const bool moved = rowMoveOrder(ShownRows(grid, &filter), c.from, c.to, c.delta, &move);
    ASSERT_EQ(moved, !c.after.empty());
    if (moved) {
        // The order covers only the stretch that starts at move.first, so both must be passed on
        // together.
        grid.permuteRows(move.first, move.order);
        EXPECT_EQ(column(grid, 0), c.after);
    }
}

// Positions 1 to 2 are b and c, which go above a. NotAboveTheHeader and NotBelowTheEnd have no
// shown neighbour on that side and are refused. In HiddenRowsStay the shown data rows are a, c and
// e, so position 1 is c; it changes places with e, while b and d stay where they were.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowMoveCases,
    ::testing::Values(RowMoveCase{"BlockUp", std::nullopt, 1, 2, -1, {"head", "b", "c", "a", "d", "e"}},
                      RowMoveCase{"BlockDown", std::nullopt, 0, 1, 1, {"head", "c", "a", "b", "d", "e"}},
                      RowMoveCase{"NotAboveTheHeader", std::nullopt, 0, 0, -1, {}},
                      RowMoveCase{"NotBelowTheEnd", std::nullopt, 3, 4, 1, {}},
                      RowMoveCase{"HiddenRowsStay", std::vector<int>{0, 1, 3, 5}, 1, 1, 1,
                                  {"head", "a", "b", "e", "d", "c"}}));

// --- Hidden and frozen columns ----------------------------------------------

TEST(ColumnView, HidesFreezesAndFollowsColumnChanges)
{
    ColumnView view;
    // The arguments are the first column, how many, whether to hide, and the number of columns in
    // the table.
    EXPECT_TRUE(view.setHidden(1, 2, true, 5));
    EXPECT_EQ(view.hiddenCount(5), 2);
    // Counts only within the width given: of the first two columns just column 1 is hidden.
    EXPECT_EQ(view.hiddenCount(2), 1);
    // Refused, as is the next one, because no column would be left to show.
    EXPECT_FALSE(view.setHidden(0, 5, true, 5));
    EXPECT_FALSE(view.setHidden(0, 1, true, 1));
    EXPECT_EQ(view.hiddenColumns(5), (std::vector<int>{1, 2}));
    // Starts on a hidden column and looks in the given direction for the nearest shown one: from 1
    // to the right it is 3, from 2 to the left 0.
    EXPECT_EQ(view.shownFrom(1, 1, 5), 3);
    EXPECT_EQ(view.shownFrom(2, -1, 5), 0);
    view.setFrozenCount(2);
    // A column put in at the far left pushes the hidden ones from 1, 2 to 2, 3 and, lying inside
    // the frozen part, widens that from 2 to 3.
    view.insertCols(0, 1);
    EXPECT_EQ(view.hiddenColumns(6), (std::vector<int>{2, 3}));
    EXPECT_EQ(view.frozenCount(6), 3);
    // Column 2 was both hidden and frozen: its mark goes, the one at 3 moves to 2, and one frozen
    // column fewer remains.
    view.removeCols(2, 1);
    EXPECT_EQ(view.hiddenColumns(5), std::vector<int>{2});
    EXPECT_EQ(view.frozenCount(5), 2);
    // Moves the single column 2 two places to the right, and its hidden mark has to go with it to
    // 4.
    view.reorderCols(columnMoveOrder(5, 2, 1, 2));
    EXPECT_EQ(view.hiddenColumns(5), std::vector<int>{4});
    // A table narrower than the frozen part gets no more frozen columns than it has.
    EXPECT_EQ(view.frozenCount(1), 1);
    view.showAll();
    EXPECT_EQ(view.hiddenCount(5), 0);
}

} // namespace
