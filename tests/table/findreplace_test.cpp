#include "base/textcodec.h"
#include "table/cellcollator.h"
#include "table/cellsearch.h"
#include "table/csvfile.h"
#include "table/findall.h"
#include "table/rowfilter.h"
#include "table/rowscan.h"
#include "table/shownrows.h"
#include "table/sortgrid.h"
#include "table/stringgrid.h"

#include <QLocale>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

namespace {

const CellCollator &english()
{
    static const CellCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    return collator;
}

struct ReplaceCase {
    const char *name;
    QByteArray cell;
    QString find;
    SearchOptions options;
    QString with;
    std::optional<QByteArray> expected; // nullopt: no match
};

void PrintTo(const ReplaceCase &c, std::ostream *out)
{
    *out << c.name;
}

constexpr SearchOptions kPart{false, false, false};
constexpr SearchOptions kPartCase{true, false, false};
constexpr SearchOptions kWhole{false, true, false};
constexpr SearchOptions kWholeCase{true, true, false};
constexpr SearchOptions kPattern{false, false, true};
constexpr SearchOptions kPatternCase{true, false, true};
constexpr SearchOptions kWholePattern{false, true, true};

class ReplaceAllCell : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllCell, ReplacesEveryMatch)
{
    const ReplaceCase &c = GetParam();
    const CellMatcher matcher(c.find, c.options, english());
    ASSERT_TRUE(matcher.isValid()) << matcher.status().error().toStdString();
    EXPECT_EQ(matcher.matches(c.cell), c.expected.has_value());
    EXPECT_EQ(matcher.replaced(c.cell, c.with), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllCell,
    ::testing::Values(
        ReplaceCase{"PartIgnoringCase", "Cat cAT cat", u"cat"_qs, kPart, u"dog"_qs, "dog dog dog"},
        ReplaceCase{"PartMatchingCase", "Cat cAT cat", u"cat"_qs, kPartCase, u"dog"_qs, "Cat cAT dog"},
        ReplaceCase{"PartNoMatch", "abc", u"x"_qs, kPart, u"y"_qs, std::nullopt},
        ReplaceCase{"WholeCellNeedsWholeText", "abcd", u"abc"_qs, kWhole, u"z"_qs, std::nullopt},
        ReplaceCase{"WholeCellIgnoresCase", "ABC", u"abc"_qs, kWhole, u"z"_qs, "z"},
        ReplaceCase{"WholeCellMatchCase", "ABC", u"abc"_qs, kWholeCase, u"z"_qs, std::nullopt},
        ReplaceCase{"WholeCellAccentsCount", "\xC3\xA9t\xC3\xA9", u"ete"_qs, kWhole, u"z"_qs, std::nullopt},
        ReplaceCase{"WholeCellNonAsciiCase", "\xC3\x89T\xC3\x89", u"\u00e9t\u00e9"_qs, kWhole, u"z"_qs, "z"},
        ReplaceCase{"PatternGroupsSwapped", "Smith, John; Doe, Jane", u"(\\w+), (\\w+)"_qs, kPattern,
                    u"\\2 \\1"_qs, "John Smith; Jane Doe"},
        ReplaceCase{"PatternDollarGroupsAndLiterals", "2026-12-16", u"(\\d+)-(\\d+)-(\\d+)"_qs, kPattern,
                    u"$3.$2.$1 $$ \\\\"_qs, "16.12.2026 $ \\"},
        ReplaceCase{"PatternWholeGroupZero", "ab", u"b"_qs, kPattern, u"[\\0]"_qs, "a[b]"},
        ReplaceCase{"PatternTwoDigitGroupOnlyWhenItExists", "abc", u"(a)(b)"_qs, kPattern, u"\\10"_qs, "a0c"},
        ReplaceCase{"PatternIgnoresCaseUnlessAsked", "aAa", u"a+"_qs, kPattern, u"x"_qs, "x"},
        ReplaceCase{"PatternMatchCase", "aAa", u"a"_qs, kPatternCase, u"x"_qs, "xAx"},
        ReplaceCase{"WholeCellPattern", "abc", u"b"_qs, kWholePattern, u"x"_qs, std::nullopt},
        ReplaceCase{"WholeCellPatternGroups", "abc", u"a(.)c"_qs, kWholePattern, u"<\\1>"_qs, "<b>"},
        // Windows-1252 bytes around a match stay as they were, and the
        // inserted text takes that code page where it can.
        ReplaceCase{"Cp1252AroundMatchKept", "caf\xE9 na\xEFve \x80", u"na"_qs, kPart, u"\u00fcber"_qs,
                    "caf\xE9 \xFC" "ber\xEFve \x80"},
        ReplaceCase{"Cp1252MatchOfNonAscii", "\xE9t\xE9", u"\u00c9"_qs, kPart, u"e"_qs, "ete"},
        ReplaceCase{"Cp1252UnrepresentableGoesUtf8", "x\xE9y", u"y"_qs, kPart, u"\u4e2d"_qs, "x\xE9\xE4\xB8\xAD"},
        ReplaceCase{"Cp1252PatternKeepsBytes", "\xFF" "a1\xFE", u"\\d"_qs, kPattern, u"#"_qs, "\xFF" "a#\xFE"},
        ReplaceCase{"Utf8MultibyteAroundMatch", "\xE4\xB8\xAD-x-\xF0\x9F\x98\x80", u"x"_qs, kPart, u"yy"_qs,
                    "\xE4\xB8\xAD-yy-\xF0\x9F\x98\x80"},
        ReplaceCase{"Utf8ByteOrderMarkKept", "\xEF\xBB\xBF" "ab", u"b"_qs, kPart, u"c"_qs, "\xEF\xBB\xBF" "ac"}));

TEST(ReplaceAllCell, InvalidPatternSaysWhyAndMatchesNothing)
{
    const CellMatcher matcher(u"(a"_qs, kPattern, english());
    EXPECT_FALSE(matcher.isValid());
    EXPECT_FALSE(matcher.status().error().isEmpty());
    EXPECT_FALSE(matcher.matches("(a"));
    EXPECT_EQ(matcher.replaced("(a", u"x"_qs), std::nullopt);
}

StringGrid *table(std::initializer_list<std::initializer_list<const char *>> rows, StringGrid &grid)
{
    grid.setRowCount(static_cast<int>(rows.size()));
    grid.setColCount(static_cast<int>(rows.begin()->size()));
    int r = 0;
    for (const auto &row : rows) {
        int c = 0;
        for (const char *cell : row)
            grid.setCells(c++, r, cell);
        ++r;
    }
    return &grid;
}

TEST(ReplaceAllGrid, ChangesOnlyCellsThatChangeWithinAreaAndVisibleRows)
{
    StringGrid grid;
    table({{"a1", "a", "xa"}, {"b", "a", "a"}, {"a", "b", "A"}}, grid);
    RowFilter filter;
    filter.show({0, 2});
    const CellMatcher matcher(u"a"_qs, kPart, english());
    // Columns 1..2 of the visible rows; row 1 is hidden.
    const auto changes = replaceAllCells(grid, &filter, {1, 3, 0, 2}, matcher, u"Z"_qs);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].col, 1);
    EXPECT_EQ(changes[0].row, 0);
    EXPECT_EQ(changes[0].text, "Z");
    EXPECT_EQ(changes[1].col, 2);
    EXPECT_EQ(changes[1].row, 0);
    EXPECT_EQ(changes[1].text, "xZ");
    EXPECT_EQ(changes[2].col, 2);
    EXPECT_EQ(changes[2].row, 2);
    // Replacing a text by itself changes no cell.
    EXPECT_TRUE(replaceAllCells(grid, nullptr, {0, 3, 0, 3}, CellMatcher(u"b"_qs, kPartCase, english()), u"b"_qs)
                    .empty());
}

struct FindCase {
    const char *name;
    int col;
    int row;
    bool forward;
    int foundCol;
    int foundRow;
    bool wrapped;
};

void PrintTo(const FindCase &c, std::ostream *out)
{
    *out << c.name;
}

class ReplaceAllFindNext : public ::testing::TestWithParam<FindCase> {};

// "x" sits at (0,2), (1,0) and (2,1); the search goes down each column in turn.
TEST_P(ReplaceAllFindNext, GoesColumnByColumnAndWraps)
{
    StringGrid grid;
    table({{"", "x", ""}, {"", "", "X"}, {"x", "", ""}}, grid);
    const FindCase &c = GetParam();
    const CellMatcher matcher(u"x"_qs, kWhole, english());
    const auto found = findNextCell(grid, nullptr, {0, 3, 0, 3}, matcher, c.col, c.row, c.forward);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->col, c.foundCol);
    EXPECT_EQ(found->viewRow, c.foundRow);
    EXPECT_EQ(found->wrapped, c.wrapped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllFindNext,
    ::testing::Values(FindCase{"FromTopDownTheFirstColumn", 0, 0, true, 0, 2, false},
                      FindCase{"FromAMatchToTheNextColumn", 0, 2, true, 1, 0, false},
                      FindCase{"LastMatchWrapsToFirst", 2, 1, true, 0, 2, true},
                      FindCase{"AfterLastCellWraps", 2, 2, true, 0, 2, true},
                      FindCase{"BackwardsToPreviousColumn", 2, 1, false, 1, 0, false},
                      FindCase{"BackwardsUpTheColumn", 1, 2, false, 1, 0, false},
                      FindCase{"BackwardsFromFirstWrapsToLast", 0, 2, false, 2, 1, true},
                      FindCase{"BackwardsFromTopLeftWraps", 0, 0, false, 2, 1, true}));

TEST(ReplaceAllFindNext, OnlyMatchIsFoundAgainAfterAFullRound)
{
    StringGrid grid;
    table({{"a", "b"}, {"c", "d"}}, grid);
    const CellMatcher matcher(u"d"_qs, kWhole, english());
    const auto found = findNextCell(grid, nullptr, {0, 2, 0, 2}, matcher, 1, 1, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->col, 1);
    EXPECT_EQ(found->viewRow, 1);
    EXPECT_TRUE(found->wrapped);
    EXPECT_FALSE(findNextCell(grid, nullptr, {0, 2, 0, 2}, CellMatcher(u"e"_qs, kWhole, english()), 0, 0, true));
}

TEST(ReplaceAllFindNext, SearchesVisibleRowsOfTheAreaOnlyInViewRows)
{
    StringGrid grid;
    table({{"x", "x"}, {"x", "y"}, {"y", "x"}, {"x", "x"}}, grid);
    RowFilter filter;
    filter.show({1, 2});
    const CellMatcher matcher(u"x"_qs, kWhole, english());
    // View rows 0..1 are document rows 1..2: "x" at view (0,0) and (1,1).
    auto found = findNextCell(grid, &filter, {0, 2, 0, 2}, matcher, 0, 0, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->col, 1);
    EXPECT_EQ(found->viewRow, 1);
    // The current column only.
    found = findNextCell(grid, &filter, {1, 2, 0, 2}, matcher, 1, 1, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->viewRow, 1);
    EXPECT_TRUE(found->wrapped);
}

TEST(ReplaceAllFindNext, LargeTableSplitBetweenThreadsFindsTheFirstInOrder)
{
    StringGrid grid;
    grid.setColCount(3);
    grid.setRowCount(100000);
    grid.setCells(2, 10, "needle");
    grid.setCells(1, 90000, "NEEDLE");
    grid.setCells(1, 95000, "needle");
    const CellMatcher matcher(u"needle"_qs, kWhole, english());
    auto found = findNextCell(grid, nullptr, {0, 3, 0, 100000}, matcher, 0, 0, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->col, 1);
    EXPECT_EQ(found->viewRow, 90000);
    found = findNextCell(grid, nullptr, {0, 3, 0, 100000}, matcher, 0, 0, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->col, 2);
    EXPECT_EQ(found->viewRow, 10);
    int col = -1;
    int row = -1;
    ASSERT_TRUE(findcell(grid, "Needle", english(), &col, &row));
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 90000);
}

TEST(ReplaceAllFindNext, WholeCellShortcutsAgreeWithTheCollator)
{
    // Cells that a length or first-byte check must not turn down: other
    // bytes for the same text under the collation.
    const CellCollator &collator = english();
    const CellMatcher matcher(u"abc"_qs, kWhole, collator);
    for (const char *cell : {"ABC", "abc", "\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x83", "ab", "abcd", "xbc", "a\x01" "bc",
                             "\xE1" "bc", ""}) {
        EXPECT_EQ(matcher.matches(cell), collator.equals(cell, "abc")) << cell;
    }
}

// A matcher remembers the collator's answer per short cell: a cell seen again,
// or one that differs from a remembered one in its last byte, must get the
// collator's answer all the same.
TEST(ReplaceAllFindNext, RepeatedCellsGetTheCollatorsAnswer)
{
    const CellCollator &collator = english();
    const QByteArray longAccent = QByteArray(40, 'x') + "\xC3\xA9t\xC3\xA9";
    for (const QString &text : {u"\u00E9t\u00E9"_qs, u"abc"_qs, QString::fromUtf8(longAccent)}) {
        const CellMatcher matcher(text, kWhole, collator);
        const QByteArray needle = text.toUtf8();
        const QByteArray cells[] = {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA8", "ete", "\xE9t\xE9", "\xEF\xBD\x81" "bc",
                                    "\xEF\xBD\x81" "bd", longAccent, longAccent.chopped(1) + "\xA8",
                                    longAccent + "x", needle, ""};
        for (int round = 0; round < 3; ++round) {
            for (const QByteArray &cell : cells)
                EXPECT_EQ(matcher.matches(cell), collator.equals(cell, needle))
                    << cell.constData() << " / " << needle.constData();
        }
    }
}

// UTF-8 cells reach the collator as bytes, others widened from Windows-1252:
// both ways must give the order of the decoded texts.
TEST(ReplaceAllFindNext, CollatorOrdersUtf8AndWindows1252Alike)
{
    const CellCollator &collator = english();
    const struct {
        const char *a;
        const char *b;
        int order;
    } cases[] = {
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 0}, // case is ignored
        {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9", 0},         // the same text in Windows-1252
        {"ete", "\xC3\xA9t\xC3\xA9", -1},                 // accents are not
        {"\xEF\xBC\xA1\xEF\xBC\xA2", "ab", 0},            // full-width letters
        {"\xD0\xBC\xD0\xB8\xD1\x80", "zebra", 1},          // Cyrillic after Latin
        {"\xC3\xA9t\xC3\xA9", "\xC3", 1},               // a broken sequence is Windows-1252
    };
    for (const auto &c : cases) {
        EXPECT_EQ(collator.compare(c.a, c.b), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(collator.compare(c.b, c.a), -c.order) << c.b << " / " << c.a;
        EXPECT_EQ(collator.equals(c.a, c.b), c.order == 0) << c.a << " / " << c.b;
    }
}

// Short UTF-8 cells are widened for their sort keys without a QString; the
// keys must be those of the same text reached another way.
TEST(ReplaceAllFindNext, SortKeysOfUtf8CellsAreThoseOfTheirText)
{
    const CellCollator &collator = english();
    const auto key = [&](QByteArrayView text) {
        std::vector<std::uint8_t> out;
        collator.appendSortKey(text, out);
        return out;
    };
    const struct {
        QByteArray utf8;
        QByteArray same; // the same text to the collator
    } cases[] = {
        {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},                   // two bytes, against Windows-1252
        {"\xD0\x96", "\xD0\xB6"},                             // Cyrillic capital and small
        {"\xEF\xBC\xA5", "e"},                                 // three bytes: a full-width letter
        {"\xF0\x9D\x90\x80", "a"},                             // four bytes: a mathematical letter
        {QByteArray(126, 'x') + "\xC3\xA9", QByteArray(126, 'x') + "\xE9"}, // as long as widened here
        {QByteArray(127, 'x') + "\xC3\xA9", QByteArray(127, 'x') + "\xE9"}, // one byte longer
    };
    for (const auto &c : cases)
        EXPECT_EQ(key(c.utf8), key(c.same)) << c.utf8.constData();
    EXPECT_NE(key("\xF0\x9D\x90\x80"), key("b"));
}

// Everything the three searches report on one grid, to compare two ways of
// reading it.
struct SearchResults {
    std::vector<std::tuple<bool, int, int>> finds;
    std::vector<std::tuple<int, int, bool>> nexts;
    std::vector<std::tuple<int, int, QByteArray>> changes;
    bool operator==(const SearchResults &) const = default;
};

SearchResults searchAll(const StringGrid &grid)
{
    SearchResults out;
    for (const char *text : {"needle", "r7c0", "nothing"}) {
        int col = -1;
        int row = -1;
        const bool found = findcell(grid, text, english(), &col, &row);
        out.finds.emplace_back(found, col, row);
    }
    const SearchArea all{0, grid.ColCount(), 0, grid.RowCount()};
    const SearchArea part{1, 3, 50, grid.RowCount() - 40};
    const CellMatcher needle(u"needle"_qs, kWhole, english());
    for (const SearchArea &area : {all, part}) {
        for (const auto &[col, row] : {std::pair{0, 0}, std::pair{1, 900}, std::pair{3, 2999}, std::pair{2, 1500}}) {
            for (bool forward : {true, false}) {
                const auto found = findNextCell(grid, nullptr, area, needle, col, row, forward);
                out.nexts.emplace_back(found ? found->col : -1, found ? found->viewRow : -1, found && found->wrapped);
            }
        }
    }
    for (const auto &[find, options] : {std::pair{u"needle"_qs, kWhole}, std::pair{u"c3"_qs, kPart}}) {
        for (const SearchArea &area : {all, part}) {
            for (const CellChange &change : replaceAllCells(grid, nullptr, area, CellMatcher(find, options, english()),
                                                            u"pin"_qs))
                out.changes.emplace_back(change.col, change.row, change.text);
        }
    }
    return out;
}

// After a sort the searches read the loaded table in memory order; rows that
// hold edits, inserted rows and rows past the loaded table are read apart
// from it. Whatever order the rows are read in, the first match in display
// order must win and Replace All must list its changes in row order.
TEST(FindAfterSort, MemoryOrderGivesWhatDisplayOrderGives)
{
    constexpr int kRows = 3000;
    QByteArray csv;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < 4; ++c) {
            const bool needle = (r == 2500 && c == 1) || (r == 100 && c == 2) || (r == 1700 && c == 1)
                || (r == 40 && c == 3) || ((r == 5 || r == 10) && c == 0);
            csv += (c ? "," : "") + (needle ? QByteArray("Needle") : "r" + QByteArray::number(r) + "c" + QByteArray::number(c));
        }
        csv += "\r\n";
    }
    StringGrid grid;
    ASSERT_TRUE(csvtogrid(grid, csv, ','));
    std::vector<int> order(kRows);
    for (int i = 0; i < kRows; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(17));
    // The matches in column 0 go to the very end, the one read later in
    // memory order last.
    std::swap(*std::find(order.begin(), order.end(), 10), order.back());
    std::swap(*std::find(order.begin(), order.end(), 5), order[kRows - 2]);
    // Column 1's loaded matches, the later one in memory first.
    std::swap(*std::find(order.begin(), order.end(), 2500), order[2000]);
    std::swap(*std::find(order.begin(), order.end(), 1700), order[2200]);
    grid.permuteRows(0, order);
    // Matches in column 1 that the loaded table does not hold: an edit, an
    // inserted row, a row past the loaded table; and a match edited away.
    const auto displayRowOf = [&](int loaded) {
        return static_cast<int>(std::find(order.begin(), order.end(), loaded) - order.begin());
    };
    const int edited = 1999;
    grid.setCells(1, edited, "NEEDLE");
    grid.setCells(2, displayRowOf(100), "moved away");
    grid.insertRows(edited - 200, 2);
    grid.setCells(1, edited - 199, "needle");
    grid.removeRows(30, 1);
    grid.setRowCount(grid.RowCount() + 3);
    grid.setCells(0, grid.RowCount() - 2, "needle");

    const SearchResults inDisplayOrder = searchAll(grid);
    // A table this small is read in memory order only below the usual threshold.
    struct LowThreshold {
        LowThreshold() { rowscan::setMinRows(64); }
        ~LowThreshold() { rowscan::setMinRows(0); }
    } lowThreshold;
    ASSERT_TRUE(rowscan::scattered(grid, 0, grid.RowCount()));
    const SearchResults inMemoryOrder = searchAll(grid);
    EXPECT_EQ(inMemoryOrder, inDisplayOrder);
    // Column 0's matches lie at the very end, and the upper one wins; in
    // column 1 alone the inserted row comes first, above the edited row and
    // the loaded ones.
    EXPECT_EQ(inMemoryOrder.finds[0], std::make_tuple(true, 0, grid.RowCount() - 5));
    const CellMatcher needle(u"needle"_qs, kWhole, english());
    const auto next = findNextCell(grid, nullptr, {1, 2, 0, grid.RowCount()}, needle, 1, 0, true);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->viewRow, edited - 200);
    EXPECT_GT(inMemoryOrder.changes.size(), 2000u);
}

} // namespace

// The documented order walked cell by cell from a start, either way: the
// first cell for which hit(col, row) holds.
template<typename Hit>
std::optional<FoundCell> walkOrder(const SearchArea &area, int col, int row, bool forward, const Hit &hit)
{
    const int rows = area.rowTo - area.rowFrom;
    const int total = (area.colTo - area.colFrom) * rows;
    const int start = (col - area.colFrom) * rows + (row - area.rowFrom);
    for (int i = 1; i <= total; ++i) {
        const int pos = forward ? (start + i) % total : (start - i + total) % total;
        const int c = area.colFrom + pos / rows;
        const int r = area.rowFrom + pos % rows;
        if (hit(c, r))
            return FoundCell{c, r, forward ? pos <= start : pos >= start};
    }
    return std::nullopt;
}

// What every start, either way, must find.
std::optional<FoundCell> walkTheOrder(const StringGrid &grid, const SearchArea &area, const CellMatcher &matcher,
                                      int col, int row, bool forward)
{
    return walkOrder(area, col, row, forward, [&](int c, int r) { return matcher.matches(grid.Cells(c, r)); });
}

// Every start cell of an area, both ways, in display order and (after a
// shuffle) in memory order: the search finds what walking the order finds,
// and from the top it finds the first cell of the order.
TEST(FindCell, EveryStartFindsWhatWalkingTheOrderFinds)
{
    constexpr int kRows = 400;
    QByteArray csv;
    for (int r = 0; r < kRows; ++r)
        csv += QByteArray::number(r % 37 == 3) + "," + QByteArray::number(r % 91 == 50) + ",x,"
            + QByteArray::number(r == 7) + "\r\n";
    StringGrid grid;
    ASSERT_TRUE(csvtogrid(grid, csv, ','));
    const CellMatcher one(u"1"_qs, kWhole, english());
    const SearchArea areas[] = {{0, 4, 0, kRows}, {1, 4, 100, 300}, {3, 4, 0, kRows}, {0, 1, 4, 5}};
    const auto checkAll = [&] {
        for (const SearchArea &area : areas) {
            for (int c = area.colFrom; c < area.colTo; ++c) {
                for (int r = area.rowFrom; r < area.rowTo; r += 7) {
                    for (bool forward : {true, false}) {
                        SCOPED_TRACE(testing::Message() << "area " << area.colFrom << ".." << area.rowFrom << " from "
                                                        << c << "," << r << (forward ? " forwards" : " backwards"));
                        const auto want = walkTheOrder(grid, area, one, c, r, forward);
                        const auto got = findCell(grid, nullptr, area, one, SearchStart{c, r, forward, false});
                        ASSERT_EQ(bool(got), bool(want));
                        if (got) {
                            EXPECT_EQ(got->col, want->col);
                            EXPECT_EQ(got->viewRow, want->viewRow);
                            EXPECT_EQ(got->wrapped, want->wrapped);
                        }
                    }
                }
            }
            const auto top = findCell(grid, nullptr, area, one, SearchStart{0, 0, true, true});
            const auto want = walkTheOrder(grid, area, one, area.colTo - 1, area.rowTo - 1, true);
            ASSERT_EQ(bool(top), bool(want));
            if (top) {
                EXPECT_EQ(std::make_tuple(top->col, top->viewRow, top->wrapped),
                          std::make_tuple(want->col, want->viewRow, false));
            }
        }
    };
    checkAll();
    std::vector<int> order(kRows);
    for (int i = 0; i < kRows; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    grid.permuteRows(0, order);
    struct LowThreshold {
        LowThreshold() { rowscan::setMinRows(64); }
        ~LowThreshold() { rowscan::setMinRows(0); }
    } lowThreshold;
    ASSERT_TRUE(rowscan::scattered(grid, 0, kRows));
    checkAll();
}

// Quoted (decoded) and non-ASCII cells in a sorted table, read in memory
// order and in runs of neighbouring rows, then with edits, inserted rows and
// a column put in (rows read one by one): every option finds what walking
// the order cell by cell finds, and Find All what testing every cell finds.
TEST(FindCell, SortedTableOfQuotedNonAsciiCellsFindsWhatWalkingTheOrderFinds)
{
    const QByteArray pool[] = {
        "ete", "\xC3\xA9t\xC3\xA9", "\"\xC3\x89T\xC3\x89\"", "\"Stra\xC3\x9F" "e, \xC3\xA7" "a\"", "\xC3\xA7" "a",
        "\xE6\x9D\xB1\xE4\xBA\xAC", "\"\xE5\xA4\xA7\xE9\x98\xAA \"\"x\"\"\"", "\xD0\xBC\xD0\xB8\xD1\x80", "", "n",
        "no", "na\xC3\xAFve", "\"river\nnaive\"", "copper", "12", "\"\"", "\xE9t\xE9", "\xC3\xB1o such text anywhere",
    };
    const QByteArray rare[] = {"\"NO SUCH TEXT ANYWHERE\"", "no such text anywhere", "\"\xC3\xA9T\xC3\xA9 \"\"q\"\"\"",
                               "\xE6\x9D\xB1\xE4\xBA\xAC\xE4\xBA\xAC", "\"a,c\""};
    constexpr int kRows = 300;
    constexpr int kCols = 6;
    std::mt19937 random(23);
    QByteArray csv;
    for (int r = 0; r < kRows; ++r) {
        // Some rows are short: their missing cells read as empty.
        const int cols = r % 11 == 4 ? 3 : kCols;
        for (int c = 0; c < cols; ++c) {
            if (c > 0)
                csv += ',';
            csv += random() % 40 == 0 ? rare[random() % std::size(rare)] : pool[random() % std::size(pool)];
        }
        csv += "\r\n";
    }
    StringGrid grid;
    ASSERT_TRUE(csvtogrid(grid, csv, ','));
    const std::pair<QString, SearchOptions> searches[] = {
        {u"no such text anywhere"_qs, kWhole}, {u"\u00E9t\u00E9"_qs, kWhole}, {u"\u6771\u4EAC\u4EAC"_qs, kWhole},
        {u"stra\u00DFe, \u00C7a"_qs, kWhole}, {u"n"_qs, kWhole}, {u"\u00C9T\u00C9 \"q\""_qs, kWholeCase},
        {u"such"_qs, kPart}, {u"\u00E9t\u00E9 \""_qs, kPart}, {u"a,c|nobody"_qs, kWholePattern},
    };
    const auto check = [&](const char *state) {
        SCOPED_TRACE(state);
        const SearchArea areas[] = {{0, grid.ColCount(), 0, grid.RowCount()}, {1, 4, 20, grid.RowCount() - 30}};
        for (const auto &[text, options] : searches) {
            const CellMatcher matcher(text, options, english());
            for (const SearchArea &area : areas) {
                SCOPED_TRACE(testing::Message() << text.toStdString() << " in " << area.colFrom << ".." << area.colTo);
                const auto top = findCell(grid, nullptr, area, matcher, SearchStart{0, 0, true, true});
                const auto first = walkTheOrder(grid, area, matcher, area.colTo - 1, area.rowTo - 1, true);
                ASSERT_EQ(bool(top), bool(first));
                if (top) {
                    EXPECT_EQ(std::make_pair(top->col, top->viewRow), std::make_pair(first->col, first->viewRow));
                }
                // Find All: every match, row by row.
                std::vector<CellHit> every;
                for (int r = area.rowFrom; r < area.rowTo; ++r) {
                    for (int c = area.colFrom; c < area.colTo; ++c) {
                        if (matcher.matches(grid.Cells(c, r)))
                            every.push_back({c, r});
                    }
                }
                const FindAllResult all = findAllCells(grid, ShownRows(area.rowFrom, area.rowTo - area.rowFrom),
                                                       area.colFrom, area.colTo, matcher);
                EXPECT_EQ(all.hits, every);
                EXPECT_EQ(all.count, static_cast<std::int64_t>(every.size()));
                for (const auto &[c, r] : {std::pair{area.colFrom, area.rowFrom + 3}, std::pair{area.colTo - 1, area.rowFrom + 150}}) {
                    for (const bool forward : {true, false}) {
                        const auto want = walkTheOrder(grid, area, matcher, c, r, forward);
                        const auto got = findCell(grid, nullptr, area, matcher, SearchStart{c, r, forward, false});
                        ASSERT_EQ(bool(got), bool(want)) << "from " << c << "," << r << " forward " << forward;
                        if (got) {
                            EXPECT_EQ(std::make_tuple(got->col, got->viewRow, got->wrapped),
                                      std::make_tuple(want->col, want->viewRow, want->wrapped))
                                << "from " << c << "," << r << " forward " << forward;
                        }
                    }
                }
            }
        }
    };
    check("in file order");
    struct LowThreshold {
        LowThreshold() { rowscan::setMinRows(64); }
        ~LowThreshold() { rowscan::setMinRows(0); }
    } lowThreshold;
    sortgrid(grid, 2, english());
    ASSERT_TRUE(rowscan::scattered(grid, 0, grid.RowCount()));
    check("sorted");
    grid.setCells(3, 200, "no such text anywhere");
    grid.setCells(0, 10, "\xC3\xA9t\xC3\xA9");
    grid.insertRows(120, 2);
    grid.setCells(4, 121, "\xE6\x9D\xB1\xE4\xBA\xAC\xE4\xBA\xAC");
    check("sorted and edited");
    grid.insertCols(2, 1);
    grid.setCells(2, 50, "N");
    check("sorted, edited and a column put in");
}

// Rows of thousands of cells are read a stretch at a time: Find from starts
// on either side of a stretch's edge, both ways, Replace All and Find All
// still give what walking every cell gives, also on a row with edits and
// with a column moved in (a row that is read whole).
TEST(FindCell, RowsOfThousandsOfCellsFindWhatWalkingTheOrderFinds)
{
    constexpr int kCols = 9000;
    constexpr int kRows = 3;
    const std::vector<std::pair<int, int>> ones = {{5, 0}, {1500, 0}, {8999, 0}, {1024, 1}, {4096, 1}};
    QByteArray csv;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            if (c > 0)
                csv += ',';
            const bool one = std::find(ones.begin(), ones.end(), std::make_pair(c, r)) != ones.end();
            // Quoted cells are decoded in place and still match.
            csv += one ? (c == 1500 ? QByteArray("\"1\"") : QByteArray("1")) : c % 3 ? QByteArray("x") : QByteArray();
        }
        csv += "\r\n";
    }
    const CellMatcher one(u"1"_qs, kWhole, english());
    const auto check = [&](const StringGrid &grid, const char *variant) {
        SCOPED_TRACE(variant);
        // The reference: every cell from the whole row's views.
        std::vector<std::vector<bool>> hit(kRows);
        std::vector<QByteArrayView> views;
        std::vector<CellHit> all;
        for (int r = 0; r < kRows; ++r) {
            grid.rowViews(r, kCols, views);
            for (int c = 0; c < kCols; ++c) {
                hit[r].push_back(one.matches(views[c]));
                if (hit[r].back())
                    all.push_back({c, r});
            }
        }
        const auto walk = [&](const SearchArea &area, int col, int row, bool forward) {
            return walkOrder(area, col, row, forward, [&](int c, int r) { return bool(hit[r][c]); });
        };
        for (const SearchArea &area : {SearchArea{0, kCols, 0, kRows}, SearchArea{1000, kCols, 1, kRows}}) {
            for (int c : {0, 5, 1023, 1024, 1500, 4500, 8999}) {
                c = std::max(c, area.colFrom);
                for (int r = area.rowFrom; r < area.rowTo; ++r) {
                    for (bool forward : {true, false}) {
                        SCOPED_TRACE(testing::Message() << "area from column " << area.colFrom << ", start " << c
                                                        << "," << r << (forward ? " forwards" : " backwards"));
                        const auto want = walk(area, c, r, forward);
                        const auto got = findCell(grid, nullptr, area, one, SearchStart{c, r, forward, false});
                        ASSERT_EQ(bool(got), bool(want));
                        if (got) {
                            EXPECT_EQ(std::make_tuple(got->col, got->viewRow, got->wrapped),
                                      std::make_tuple(want->col, want->viewRow, want->wrapped));
                        }
                    }
                }
            }
        }
        const auto changes = replaceAllCells(grid, nullptr, {0, kCols, 0, kRows}, one, u"2"_qs);
        std::vector<CellHit> replaced;
        for (const CellChange &change : changes)
            replaced.push_back({change.col, change.row});
        EXPECT_EQ(replaced, all);
        const FindAllResult found = findAllCells(grid, ShownRows(0, kRows), 0, kCols, one);
        EXPECT_EQ(found.hits, all);
    };
    StringGrid grid;
    ASSERT_TRUE(csvtogrid(grid, csv, ','));
    check(grid, "as read");
    grid.setCells(3000, 2, "1");
    grid.setCells(4096, 1, "");
    grid.setCells(2047, 1, "1");
    check(grid, "edited");
    grid.insertCols(1, 1);
    grid.setCells(1, 0, "1");
    check(grid, "a column moved in");
}

namespace {

// Text where a cell's first characters taken alone can mislead: contractions,
// ignorable and combining characters, expansions, characters that fold to
// ASCII, context-dependent weights, broken UTF-8 and Windows-1252 bytes.
const std::vector<QByteArray> &trickyCells()
{
    static const std::vector<QByteArray> cells = {
        "no such text anywhere", "NO SUCH TEXT ANYWHERE", "no such text anywher", "no such text anywhere\xCC\x81",
        "no such\xC2\xADtext anywhere", "\xEF\xBD\x8E\xEF\xBD\x8F such text anywhere", "\xC3\xB1o such text anywhere",
        "na\xC3\xAFve", "e\xCC\x81t\xC3\xA9", "\xCC\x81" "e", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "ete",
        "stra\xC3\x9F" "e", "STRASSE", "strasse", "\xE1\xBA\x9E", "ss",
        "i", "I", "\xC4\xB0", "\xC4\xB1", "i\xCC\x87", "aa", "\xC3\xA5", "AA", "ch", "CH", "c", "h",
        "\xE6\x9D\xB1\xE4\xBA\xAC", "\xE5\xA4\xA7\xE9\x98\xAA", "\xE3\x82\xAB\xE3\x83\xBC", "\xE3\x82\xAB\xE3\x82\xA2",
        "\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1", "\xE0\xB9\x80\xE0\xB8\x81", "\xE0\xB8\x81",
        "\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",
        "\xEF\xAC\x81", "fi", "FI", "\xEF\xBB\xBF" "abc", "abc", "\x01" "abc", "01", "1",
        "\xE2\x84\xAA", "k", "\xC5\xBF", "\xCE\xA3\xCE\xB1\xCF\x82", "\xCF\x83\xCE\xB1\xCF\x83",
        "caf\xE9", "caf\xC3\xA9", "\xE9t\xE9", "\xFF", "\xC3", "\xC3\xA9\xFF", "\xED\xA0\x80", "\xC0\xAF", "", " ",
    };
    return cells;
}

// Locales with contractions, context, tailored letters and options of their own.
std::vector<QLocale> trickyLocales()
{
    return {QLocale::c(), QLocale(QLocale::English), QLocale(QLocale::German), QLocale(QLocale::Turkish),
            QLocale(QLocale::Lithuanian), QLocale(QLocale::Danish), QLocale(QLocale::Czech),
            QLocale(QLocale::Japanese), QLocale(QLocale::Thai), QLocale(QLocale::Korean),
            QLocale(QLocale::Spanish)};
}

} // namespace

// Every way of matching against its plain meaning.
TEST(FindMatcher, AgreesWithThePlainMeaningOfEveryOptionOnTrickyText)
{
    const std::vector<QByteArray> &cells = trickyCells();
    const SearchOptions modes[] = {{false, true, false}, {true, true, false}, {false, false, false},
                                   {true, false, false}};
    for (const QLocale &locale : trickyLocales()) {
        const CellCollator collator(locale);
        for (const QByteArray &typed : cells) {
            const QString text = textcodec::decodeCell(typed);
            const QByteArray needle = text.toUtf8();
            for (const SearchOptions &mode : modes) {
                const CellMatcher matcher(text, mode, collator);
                for (int round = 0; round < 2; ++round) {
                    for (const QByteArray &cell : cells) {
                        // A byte order mark at the start is part of a UTF-8 cell's text.
                        const QString shown = textcodec::isValidUtf8(cell)
                            ? QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom)(cell)
                            : textcodec::decodeCell(cell);
                        const bool expected = !mode.wholeCell
                            ? shown.contains(text, mode.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive)
                            : mode.matchCase ? shown == text
                                             : collator.compare(cell, needle) == 0;
                        EXPECT_EQ(matcher.matches(cell), expected)
                            << qPrintable(locale.name()) << " case " << mode.matchCase << " whole " << mode.wholeCell
                            << ": cell " << cell.toHex().constData() << ", text " << needle.toHex().constData();
                    }
                }
            }
        }
    }
}

// A run of cells tested in one call, forwards and backwards, by a matcher
// that has seen none of them before and again once it has: the first that
// matches one by one.
TEST(FindMatcher, FirstMatchOfARunIsTheFirstCellThatMatchesOnItsOwn)
{
    std::vector<QByteArray> cells = trickyCells();
    // Characters of three bytes that share their first two, the later one
    // asked about once the pair has its verdict; one byte of a pair alone.
    for (const char *more : {"\xE6\x9D\xB0", "\xE6\x9D\xB1", "\xE6\x9D\xB1x", "n", "N", "no", "\xC3\xB1"})
        cells.push_back(more);
    std::vector<QByteArrayView> views(cells.begin(), cells.end());
    const auto n = static_cast<int>(views.size());
    const SearchOptions modes[] = {{false, true, false}, {true, true, false}, {false, false, false}};
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English), QLocale(QLocale::German),
                                  QLocale(QLocale::Turkish), QLocale(QLocale::Japanese)}) {
        const CellCollator collator(locale);
        for (const QByteArray &typed : cells) {
            for (const SearchOptions &mode : modes) {
                const QString text = textcodec::decodeCell(typed);
                const CellMatcher one(text, mode, collator);
                std::vector<bool> match;
                for (const QByteArrayView cell : views)
                    match.push_back(one.matches(cell));
                const CellMatcher run(text, mode, collator);
                for (int round = 0; round < 2; ++round) {
                    for (const bool forward : {true, false}) {
                        const std::ptrdiff_t step = forward ? 1 : -1;
                        // From each match on to the next, and to the end of the run.
                        for (int left = n; left > 0;) {
                            const int at = forward ? n - left : left - 1;
                            const int hit = run.firstMatch(views.data() + at, left, step);
                            int want = 0;
                            while (want < left && !match[static_cast<std::size_t>(at + want * step)])
                                ++want;
                            ASSERT_EQ(hit, want < left ? want : -1)
                                << qPrintable(locale.name()) << " case " << mode.matchCase << " whole "
                                << mode.wholeCell << ", text " << typed.toHex().constData() << " from " << at;
                            left -= hit < 0 ? left : hit + 1;
                        }
                    }
                }
            }
        }
    }
}

// Random text beyond Latin, and the same text in other case and accents:
// whole-cell Find turns most cells down on their first characters, and must
// give the collator's answer for every one all the same.
TEST(FindMatcher, RandomNonLatinCellsGetTheCollatorsAnswer)
{
    const char32_t pool[] = {0x6771, 0x4EAC, 0x5927, 0x962A, 0x30AB, 0x30FC, 0x3042, 0xAC00, 0x1100, 0x1161,
                             0x0E40, 0x0E01, 0x03BB, 0x039B, 0x03CC, 0x03C2, 0x03C3, 0x03A3, 0x043C, 0x041C,
                             0x0438, 0x0131, 0x0130, 0x0069, 0x0049, 0x00DF, 0x1E9E, 0x00E9, 0x00C9, 0x0065,
                             0x0301, 0x00AD, 0x200D, 0xFF41, 0x0061, 0x0020, 0x1F600, 0xFEFF};
    std::mt19937 random(11);
    const auto word = [&] {
        std::u32string text;
        for (std::size_t n = 1 + random() % 4; n > 0; --n)
            text += pool[random() % std::size(pool)];
        return QString::fromStdU32String(text);
    };
    // Characters without weights of their own, in front of a text, leave it equal.
    const char32_t ignorable[] = {0x00AD, 0x200D, 0x2060, 0xFEFF};
    std::vector<QString> texts;
    for (int i = 0; i < 150; ++i) {
        const QString text = word();
        texts.push_back(text);
        switch (random() % 3) {
        case 0: texts.push_back(text.toUpper()); break;
        case 1: texts.push_back(QString::fromStdU32String(std::u32string(1, ignorable[random() % 4])) + text); break;
        default: texts.push_back(text + word()); break;
        }
    }
    for (const QLocale &locale : {QLocale(QLocale::English), QLocale(QLocale::Turkish), QLocale(QLocale::Greek),
                                  QLocale(QLocale::German), QLocale(QLocale::Japanese)}) {
        const CellCollator collator(locale);
        for (std::size_t t = 0; t < texts.size(); ++t) {
            const CellMatcher matcher(texts[t], kWhole, collator);
            const QByteArray needle = texts[t].toUtf8();
            for (const QString &text : texts) {
                const QByteArray cell = text.toUtf8();
                EXPECT_EQ(matcher.matches(cell), collator.compare(cell, needle) == 0)
                    << qPrintable(locale.name()) << ": cell " << cell.toHex().constData() << ", text "
                    << needle.toHex().constData();
            }
        }
    }
}

// The sort order of tricky text is the collator's, ties in file order.
TEST(SortOrder, TrickyTextSortsAsTheCollatorComparesInEveryLocale)
{
    const std::vector<QByteArray> &cells = trickyCells();
    StringGrid grid;
    grid.setColCount(1);
    const int rows = 3 * static_cast<int>(cells.size());
    grid.setRowCount(rows);
    for (int r = 0; r < rows; ++r)
        grid.setCells(0, r, cells[static_cast<std::size_t>(r * 7) % cells.size()]);
    for (const QLocale &locale : trickyLocales()) {
        const CellCollator collator(locale);
        const std::vector<int> order = sortOrder(grid, 0, collator);
        ASSERT_EQ(order.size(), static_cast<std::size_t>(rows));
        for (std::size_t i = 1; i < order.size(); ++i) {
            const QByteArray a = grid.Cells(0, order[i - 1]);
            const QByteArray b = grid.Cells(0, order[i]);
            const int c = collator.compare(a, b);
            EXPECT_TRUE(c < 0 || (c == 0 && order[i - 1] < order[i]))
                << qPrintable(locale.name()) << ": " << a.toHex().constData() << " before " << b.toHex().constData();
        }
    }
}
