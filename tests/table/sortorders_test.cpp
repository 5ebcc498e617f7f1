/*
 * Checks sortOrder, which works out the row order for sorting a grid by one column as text, as
 * numbers or in natural order. The first tests pair short columns with their expected result; the
 * later ones build large or awkward columns and hold the order against the collator or against
 * plainOrder, a plain stable sort over whole cells. Two rules run through them: positions in an
 * order count from the first row below the header rows, and rows with equal keys keep their
 * original order, descending too. Random cells come from fixed seeds, so a failure can be
 * repeated.
 */
#include "table/cellcollator.h"
#include "table/csvfile.h"
#include "table/sortgrid.h"
#include "table/sortkeybytes.h"
#include "table/stringgrid.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Column 0 holds the sort texts; column 1 the rows' original positions, so
// the order of equal keys shows.
struct Table {
    StringGrid grid;
    explicit Table(const std::vector<const char *> &cells, int fixedRows = 0)
    {
        // Both columns must lie within the column count, because permuteRows moves only visible
        // columns; otherwise the original positions would stay behind when the texts move.
        grid.setColCount(2);
        grid.setRowCount(static_cast<int>(cells.size()));
        for (int r = 0; r < static_cast<int>(cells.size()); ++r) {
            grid.setCells(0, r, cells[static_cast<std::size_t>(r)]);
            grid.setCells(1, r, QByteArray::number(r));
        }
        grid.setFixedRows(fixedRows);
    }
    // "text#row" of every row after sorting.
    std::vector<std::string> sorted(SortOptions options)
    {
        const CellCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
        // Entry i names the row that is to stand at place i, counted from the first row below the
        // header. permuteRows reads it the same way, which is why it gets FixedRows() as its
        // start. An empty order leaves the rows as they are.
        const std::vector<int> order = sortOrder(grid, 0, collator, options);
        if (!order.empty())
            grid.permuteRows(grid.FixedRows(), order);
        std::vector<std::string> out;
        for (int r = 0; r < grid.RowCount(); ++r)
            out.push_back((grid.Cells(0, r) + "#" + grid.Cells(1, r)).toStdString());
        return out;
    }
};

// One sort with its outcome: the cells go down column 0 in the order given, and expected lists
// each row after sorting as its text, a # and its original row, so "9#1" is the 9 that began in
// row 1.
struct OrderCase {
    const char *name;
    std::vector<const char *> cells;
    SortOptions options;
    std::vector<std::string> expected;
};

// GoogleTest finds this through the type of its argument and prints the name for a failed case,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const OrderCase &c, std::ostream *out)
{
    *out << c.name;
}

class NumberSort : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NumberSort, OrdersRows)
{
    Table table(GetParam().cells);
    EXPECT_EQ(table.sorted(GetParam().options), GetParam().expected);
}

// The second member is the direction; true sorts descending.
constexpr SortOptions kNumbers{SortKind::Number, false};
constexpr SortOptions kNumbersDown{SortKind::Number, true};

// The number sort has three groups: empty cells, then numbers by value, then everything that does
// not parse in full, in text order. A comma or a point may mark the decimals, and blanks around a
// number are ignored. Equal values keep their row order, so 007, 7 and 07.0 stay as they came.
// Descending turns the groups round as well, which puts the empty cell last, but leaves 1 in row 0
// ahead of 1,0 in row 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberSort,
    ::testing::Values(
        OrderCase{"ValueNotText", {"10", "9", "100", "-1"}, kNumbers, {"-1#3", "9#1", "10#0", "100#2"}},
        OrderCase{"SignsAndZero", {"+2", "-0", "0", "-2.5", "+0.5"}, kNumbers,
                  {"-2.5#3", "-0#1", "0#2", "+0.5#4", "+2#0"}},
        OrderCase{"DecimalCommaAndPoint", {"1,5", "1.25", "1,75", " 2 "}, kNumbers,
                  {"1.25#1", "1,5#0", "1,75#2", " 2 #3"}},
        OrderCase{"Exponents", {"1e3", "2E-1", "5e+1", "-1e2"}, kNumbers, {"-1e2#3", "2E-1#1", "5e+1#2", "1e3#0"}},
        OrderCase{"LeadingZerosAreEqualAndKeepOrder", {"007", "7", "07.0", "6"}, kNumbers,
                  {"6#3", "007#0", "7#1", "07.0#2"}},
        OrderCase{"EmptyFirstTextLast", {"b", "", "3", "A", "1.5.2", "", "-"}, kNumbers,
                  {"#1", "#5", "3#2", "-#6", "1.5.2#4", "A#3", "b#0"}},
        OrderCase{"NotNumbers", {"1e", "e5", ".", "1 2", "0x10", "inf", "2"}, kNumbers,
                  {"2#6", ".#2", "0x10#4", "1 2#3", "1e#0", "e5#1", "inf#5"}},
        OrderCase{"DescendingKeepsEqualKeysInOrder", {"1", "3", "1,0", "", "2"}, kNumbersDown,
                  {"3#1", "2#4", "1#0", "1,0#2", "#3"}}));

class NaturalSort : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NaturalSort, OrdersRows)
{
    Table table(GetParam().cells);
    EXPECT_EQ(table.sorted(GetParam().options), GetParam().expected);
}

constexpr SortOptions kNatural{SortKind::Natural, false};
constexpr SortOptions kNaturalDown{SortKind::Natural, true};

// The natural sort compares digit runs by value and the text between them as the collator does, so
// file2 comes before file10 and x007 ties with x7. A digit run sorts before letters, and a key
// that ends first sorts before the longer one, as v1.10 does before v1.10.2. The run of 30 digits
// is too long for a 64-bit integer, so runs cannot simply be converted to one.
INSTANTIATE_TEST_SUITE_P(
    Cases, NaturalSort,
    ::testing::Values(
        OrderCase{"DigitRunsByValue", {"file10", "file2", "file1", "file100"}, kNatural,
                  {"file1#2", "file2#1", "file10#0", "file100#3"}},
        OrderCase{"CaseIgnoredLikeText", {"B2", "a10", "A2", "b1"}, kNatural, {"A2#2", "a10#1", "b1#3", "B2#0"}},
        OrderCase{"LeadingZerosEqualKeepOrder", {"x007", "x7", "x6", "x08"}, kNatural,
                  {"x6#2", "x007#0", "x7#1", "x08#3"}},
        OrderCase{"NumbersBeforeTextAndPrefixesFirst", {"abc", "10", "ab", "9", "", "ab1"}, kNatural,
                  {"#4", "9#3", "10#1", "ab#2", "ab1#5", "abc#0"}},
        OrderCase{"SeveralRuns", {"v1.10.2", "v1.9.10", "v1.9.2", "v1.10"}, kNatural,
                  {"v1.9.2#2", "v1.9.10#1", "v1.10#3", "v1.10.2#0"}},
        OrderCase{"HugeDigitRuns", {"n123456789012345678901234567890", "n99999999999999999999", "n5"}, kNatural,
                  {"n5#2", "n99999999999999999999#1", "n123456789012345678901234567890#0"}},
        OrderCase{"Descending", {"file2", "file10", "File2", "file1"}, kNaturalDown,
                  {"file10#1", "file2#0", "File2#2", "file1#3"}}));

TEST(NumberSortOptions, TextOrderDescendingKeepsHeaderRowAndTies)
{
    // Row 0 is a header row and stays on top although "head" would sort between c and b. A and a
    // are equal to the collator, so they remain in row order even though the sort is descending.
    Table table({"head", "b", "A", "a", "", "c"}, 1);
    EXPECT_EQ(table.sorted({SortKind::Text, true}),
              (std::vector<std::string>{"head#0", "c#5", "b#1", "A#2", "a#3", "#4"}));
}

TEST(NumberSortOptions, LargeTablesSplitBetweenThreadsGiveTheSameStableOrder)
{
    // Past the size where keys are built and merged on two threads: every
    // key occurs many times, so stability and the merge both show.
    constexpr int kRows = 120000;
    for (SortOptions options : {SortOptions{SortKind::Text, false}, SortOptions{SortKind::Number, true},
                                SortOptions{SortKind::Natural, false}}) {
        StringGrid grid;
        grid.setColCount(1);
        grid.setRowCount(kRows);
        // Rows 97 apart get the same key, so each of the 97 keys occurs about 1237 times. The
        // largest product is 119999 * 7919 = 950272081, which still fits an int. The leading k
        // keeps every cell from parsing as a number.
        for (int r = 0; r < kRows; ++r)
            grid.setCells(0, r, "k" + QByteArray::number((r * 7919) % 97));
        const CellCollator collator{QLocale(QLocale::English)};
        const std::vector<int> order = sortOrder(grid, 0, collator, options);
        ASSERT_EQ(order.size(), std::size_t(kRows));
        for (std::size_t i = 1; i < order.size(); ++i) {
            const QByteArray a = grid.Cells(0, order[i - 1]);
            const QByteArray b = grid.Cells(0, order[i]);
            // Dropping the k leaves the number, so the natural order can be checked by value: k9
            // has to come before k10, which a text order would turn round.
            const int va = a.mid(1).toInt();
            const int vb = b.mid(1).toInt();
            if (options.kind == SortKind::Natural) {
                ASSERT_LE(va, vb) << i;
            }
            if (options.kind == SortKind::Number) {
                ASSERT_GE(collator.compare(a, b), 0) << i; // all text, reversed
            }
            // Equal keys stand side by side once sorted, so comparing neighbours is enough to show
            // that a whole group kept its row order.
            if (a == b) {
                ASSERT_LT(order[i - 1], order[i]) << "equal keys keep their order at " << i;
            }
        }
    }
}

TEST(NumberSortOptions, PlainAsciiKeysAgreeWithTheCollatorInEveryLocale)
{
    // Sorting printable ASCII may skip the collator; the order must be the
    // collator's all the same, in locales with contractions too, and when
    // one cell outside ASCII sends the column back to the collator.
    const char alphabet[] = "aAbBcChHlL -_.,'09zZ~";
    std::uint64_t seed = 42;
    auto next = [&seed] {
        // A linear congruential generator that wraps at 64 bits. The low bits of such a generator
        // repeat after short periods, so only the upper 31 are used. The seed runs on from one
        // locale to the next, which gives each of them different cells.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(seed >> 33);
    };
    const QLocale locales[] = {QLocale(QLocale::English), QLocale(QLocale::German), QLocale(QLocale::Czech),
                               QLocale(QLocale::Danish), QLocale(QLocale::Swedish), QLocale(QLocale::Turkish)};
    for (const QLocale &locale : locales) {
        for (bool mixed : {false, true}) {
            SCOPED_TRACE(locale.name().toStdString() + (mixed ? " mixed" : ""));
            const CellCollator collator(locale);
            StringGrid grid;
            grid.setColCount(1);
            grid.setRowCount(3000);
            for (int r = 0; r < 3000; ++r) {
                QByteArray cell;
                // Lengths run from 0 to 5, so empty cells and repeated keys turn up among the 3000
                // rows. The - 1 keeps the terminating zero of the alphabet out of the cells.
                for (std::size_t k = next() % 6; k > 0; --k)
                    cell += alphabet[next() % (sizeof alphabet - 1)];
                grid.setCells(0, r, cell);
            }
            if (mixed)
                grid.setCells(0, 2999, "\xC3\xA4 ch");
            for (SortOptions options : {SortOptions{SortKind::Text, false}, SortOptions{SortKind::Number, false}}) {
                const std::vector<int> order = sortOrder(grid, 0, collator, options);
                for (std::size_t i = 1; i < order.size(); ++i) {
                    const QByteArray a = grid.Cells(0, order[i - 1]);
                    const QByteArray b = grid.Cells(0, order[i]);
                    double unused = 0;
                    // The collator decides only between two texts. Pairs with an empty first cell
                    // or with a number on either side are ordered by group or by value and are
                    // passed over. For example, 9 before "a" is skipped, while "a" before "b" is
                    // checked.
                    if (options.kind == SortKind::Number
                        && (a.isEmpty() || parseCellNumber(a, &unused) || parseCellNumber(b, &unused)))
                        continue;
                    ASSERT_LE(collator.compare(a, b), 0) << '"' << a.toStdString() << "\" before \"" << b.toStdString() << '"';
                    // A tie is what the collator calls equal, not just equal bytes, so cells that
                    // differ only in case must keep their row order too.
                    if (collator.compare(a, b) == 0) {
                        ASSERT_LT(order[i - 1], order[i]);
                    }
                }
            }
        }
    }
}

// The order every sort must keep, worked out the plain way: a stable sort
// of the rows under a comparison of whole cells (the collator for text; for
// numbers empty cells, then values, then text; for the natural order the
// full collation keys of its runs).
std::vector<int> plainOrder(const StringGrid &grid, const CellCollator &collator, SortOptions options)
{
    // Header rows are left out, so position 0 in the result is the first row below them, as in the
    // order from sortOrder. With one header row, position 0 means grid row 1.
    const int first = grid.FixedRows();
    std::vector<QByteArray> cells;
    for (int r = first; r < grid.RowCount(); ++r)
        cells.push_back(grid.Cells(0, r));
    std::vector<std::vector<std::uint8_t>> natural(cells.size());
    // Natural keys are built once for each cell, before sorting, since the comparison below looks
    // at the same cell many times.
    if (options.kind == SortKind::Natural) {
        sortkeybytes::TextKeys text{collator, nullptr};
        for (std::size_t i = 0; i < cells.size(); ++i)
            sortkeybytes::appendNatural(cells[i], text, natural[i]);
    }
    // Returns a negative number, zero or a positive number for two positions in cells. It always
    // describes the ascending order; the direction is applied only where the sort calls it.
    const auto compare = [&](int a, int b) {
        const QByteArray &x = cells[static_cast<std::size_t>(a)];
        const QByteArray &y = cells[static_cast<std::size_t>(b)];
        switch (options.kind) {
        case SortKind::Text:
            return collator.compare(x, y);
        case SortKind::Number: {
            double vx = 0;
            double vy = 0;
            // The group of a cell: 0 for empty, 1 for a number, 2 for other text. Different groups
            // settle the order at once, so "" comes before 7 and 7 before "x". The parsed values
            // are read only when both cells are in group 1.
            const int cx = x.isEmpty() ? 0 : parseCellNumber(x, &vx) ? 1 : 2;
            const int cy = y.isEmpty() ? 0 : parseCellNumber(y, &vy) ? 1 : 2;
            if (cx != cy)
                return cx < cy ? -1 : 1;
            if (cx == 1)
                return vx < vy ? -1 : vx > vy ? 1 : 0;
            return cx == 2 ? collator.compare(x, y) : 0;
        }
        case SortKind::Natural: {
            const auto &kx = natural[static_cast<std::size_t>(a)];
            const auto &ky = natural[static_cast<std::size_t>(b)];
            const std::size_t n = std::min(kx.size(), ky.size());
            // The bytes are compared as unsigned values over the shorter length, and if they agree
            // the shorter key comes first. The test of n keeps memcmp from being called for an
            // empty key, whose data pointer may be null.
            const int c = n ? std::memcmp(kx.data(), ky.data(), n) : 0;
            if (c != 0)
                return c;
            return kx.size() == ky.size() ? 0 : kx.size() < ky.size() ? -1 : 1;
        }
        }
        return 0;
    };
    std::vector<int> order(cells.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = compare(a, b);
        // Descending turns the comparison round instead of reversing the finished list. Equal rows
        // then count as not less in both directions, and the stable sort leaves them in row order;
        // reversing the list would turn the ties round as well.
        return options.descending ? c > 0 : c < 0;
    });
    return order;
}

// Keys that trip prefix sorts: equal beginnings longer than any prefix a
// sort may hold, case and accents, numbers that differ only in their last
// bits or in how they are written, bytes the ASCII shortcut cannot take.
const char *const kTrickyAscii[] = {
    "", "a", "A", "b", "B", "ab", "abc", "ABC", "abcdefg", "abcdefgh", "abcdefghi", "ABCDEFGHI",
    "abcdefghijklmnop", "abcdefghijklmnoq", "ABCDEFGHIJKLMNOP", "abcdefghijklmnopqrstuvwxyz0123456789",
    "abcdefghijklmnopqrstuvwxyz0123456789!", "abcdefghijklmnopqrstuvwxyZ0123456788", " lead", "trail ", "a b",
    "a-b", "a_b", "~", "0", "00", "007", "7", "-7", "+7", "7.0", "7,5", "-0", "1,234", "1.234,5", "1e3",
    "-1.5e-3", "1", "1.0000000000000002", "0.99999999999999989", "12345678901234567890",
    "1234567890123456789", "99999999", "100000000", "file2", "file10", "File2", "file02", "x007y", "x7y",
    "v1.10.2", "v1.9", "v1.9.0", "zz", "ZZ", "zzzzzzzzzzzzzzzzz", "zzzzzzzzzzzzzzzzzz"};
// Plain ASCII cells such as e, ete and strasse stand among the others so that the two kinds meet
// in one column. The bytes FF FE are not valid UTF-8. One literal is split before its last e
// because a hex escape takes in every hex digit that follows and would swallow it.
const char *const kTrickyBeyond[] = {"\xC3\xA9", "\xC3\x89", "e", "\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9", "ete",
                                     "Stra\xC3\x9F" "e", "strasse", "\xD0\xBC\xD0\xB8\xD1\x80",
                                     "\xD0\x9C\xD0\xB8\xD1\x80",
                                     "\xE6\x9D\xB1\xE4\xBA\xAC", "a\tb", "\x7F", "abcdefghijklmnop\xC3\xA9",
                                     "abcdefghijklmnop\xC3\xA8", "\xFF\xFE",
                                     "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82", "\xCE\x9B\xCE\x8C\xCE\x93\xCE\x9F\xCE\xA3",
                                     "\xCE\xBB\xCE\xBF\xCE\xB3\xCE\xBF\xCF\x82", "\xC4\xB1", "\xC4\xB0", "I", "i",
                                     "\xC4\xB1\xC4\xB1", "Iii"};

// Few distinct characters, some keys long and alike: the sort may pack
// these tighter than other text.
const char *const kTrickyDigits[] = {"", "0", "00", "007", "7", "-7", "1.5", "-1.5", "1234567", "12345678",
                                     "123456789", "1234567890123456789", "12345678901234567890",
                                     "12345678901234567891", "99999999", "100000000", "5"};
const char *const kTrickyShort[] = {"", "a", "A", "b", "B", "ab", "Ab", "aB", "abc", "zz", "~", " a"};
// Digits in groups that share their first two characters and differ only
// past the bytes an entry holds, none of them most of the rows: each group
// is sorted on its own, and its ties need the cells again.
const char *const kTrickyLongDigits[] = {"10", "10000000000", "100000000000", "1000000000000000001",
                                         "1000000000000000002", "10000000000000000010", "21", "2111111111",
                                         "21111111112", "211111111111", "2111111111111", "32", "3200000001",
                                         "3200000002", "32000000010", "4", "", "5", "54",
                                         "5400000000000000000000000000000000000",
                                         "5400000000000000000000000000000000001", "65", "6500000", "65000000",
                                         "650000000", "6500000000"};

// ManyValues: the keys beyond ASCII with a row number, so that most rows
// differ (too many values to rank each once).
enum class Pool { Ascii, BeyondAscii, Digits, Short, ManyValues, LongDigits };

// One column to sort in all three kinds and both directions. The pool gives the keys, and the
// language gives the locale of the collator that both sorts use.
struct DifferentialCase {
    const char *name;
    Pool pool;
    int rows;         // drawn at random from the keys; 0: each key once
    int fixedRows;
    QLocale::Language language;
};

void PrintTo(const DifferentialCase &c, std::ostream *out)
{
    *out << c.name;
}

class SortAgreesWithPlainOrder : public ::testing::TestWithParam<DifferentialCase> {};

TEST_P(SortAgreesWithPlainOrder, InEveryKindAndDirection)
{
    const DifferentialCase &c = GetParam();
    std::vector<const char *> keys;
    if (c.pool == Pool::Digits)
        keys.assign(std::begin(kTrickyDigits), std::end(kTrickyDigits));
    else if (c.pool == Pool::Short)
        keys.assign(std::begin(kTrickyShort), std::end(kTrickyShort));
    else if (c.pool == Pool::LongDigits)
        keys.assign(std::begin(kTrickyLongDigits), std::end(kTrickyLongDigits));
    else
        keys.assign(std::begin(kTrickyAscii), std::end(kTrickyAscii));
    // These two pools hold the ASCII keys as well, so a column mixes cells that could take the
    // ASCII shortcut with cells that cannot.
    if (c.pool == Pool::BeyondAscii || c.pool == Pool::ManyValues)
        keys.insert(keys.end(), std::begin(kTrickyBeyond), std::end(kTrickyBeyond));
    std::vector<std::string> numbered;
    std::vector<const char *> cells;
    if (c.rows == 0) {
        // Every key, twice, the second time backwards: each tie shows.
        cells = keys;
        // The copy runs backwards, so a key at place i comes again at place 2n - 1 - i. With the
        // 12 short keys, "a" stands in rows 1 and 22 of 24, and every pair of equal keys lies at a
        // different distance.
        cells.insert(cells.end(), keys.rbegin(), keys.rend());
    } else {
        std::uint64_t seed = 7;
        for (int r = 0; r < c.rows; ++r) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            cells.push_back(keys[(seed >> 33) % keys.size()]);
        }
    }
    if (c.pool == Pool::ManyValues) {
        // The cells become pointers into these strings, so the vector must not reallocate while it
        // fills: moving a short string can move its characters and leave the earlier pointers
        // dangling.
        numbered.reserve(cells.size());
        for (std::size_t r = 0; r < cells.size(); ++r) {
            // The suffix starts again after 30011 rows, so among 70000 rows each number occurs two
            // or three times, on keys that are drawn at random.
            numbered.push_back(cells[r] + std::to_string(r % 30011));
            cells[r] = numbered.back().c_str();
        }
    }
    // The same cells typed in, and read from a file of one column (which
    // the sort reads in the file's order).
    Table typed(cells, c.fixedRows);
    QByteArray file;
    for (const char *cell : cells) {
        const QByteArray text(cell);
        // A cell with a comma has to be quoted or it would be read as two columns: 7,5 would leave
        // only 7 in column 0. Empty cells are written as a pair of quotes so that their line is
        // not blank, and the row count checked below shows that no line was lost.
        const bool quoted = text.isEmpty() || text.contains(',') || text.contains('"') || text.contains('\t');
        file += quoted ? '"' + QByteArray(text).replace("\"", "\"\"") + '"' : text;
        file += "\r\n";
    }
    StringGrid loaded;
    ASSERT_TRUE(csvtogrid(loaded, file, ','));
    ASSERT_EQ(loaded.RowCount(), static_cast<int>(cells.size()));
    loaded.setFixedRows(c.fixedRows);
    const CellCollator collator{QLocale(c.language)};
    const StringGrid *grids[] = {&typed.grid, &loaded};
    // Both grids go through all six combinations of kind and direction. plainOrder reads its cells
    // from the same grid that is sorted, so the two orders always refer to the same text.
    for (const StringGrid *grid : grids) {
        for (SortKind kind : {SortKind::Text, SortKind::Number, SortKind::Natural}) {
            for (bool descending : {false, true}) {
                SCOPED_TRACE(std::string(grid == &loaded ? "read " : "typed ") + std::to_string(static_cast<int>(kind))
                             + (descending ? " descending" : " ascending"));
                const SortOptions options{kind, descending};
                EXPECT_EQ(sortOrder(*grid, 0, collator, options), plainOrder(*grid, collator, options));
            }
        }
    }
}

// Cases with 70000 rows draw from fewer than a hundred keys, except for ManyValues, so each key
// comes back hundreds of times and ties matter across the whole column. A header row count of 1
// shifts the sorted range by one row against the grid.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortAgreesWithPlainOrder,
    ::testing::Values(DifferentialCase{"AsciiEachKey", Pool::Ascii, 0, 0, QLocale::English},
                      DifferentialCase{"AsciiHeaderRow", Pool::Ascii, 0, 1, QLocale::English},
                      DifferentialCase{"BeyondAsciiEachKey", Pool::BeyondAscii, 0, 0, QLocale::English},
                      DifferentialCase{"ContractionsLocale", Pool::BeyondAscii, 0, 1, QLocale::Czech},
                      DifferentialCase{"DigitsEachKey", Pool::Digits, 0, 1, QLocale::English},
                      DifferentialCase{"ShortKeysEachKey", Pool::Short, 0, 0, QLocale::English},
                      DifferentialCase{"AsciiOnTwoThreads", Pool::Ascii, 70000, 1, QLocale::English},
                      DifferentialCase{"DigitsOnTwoThreads", Pool::Digits, 70000, 0, QLocale::English},
                      DifferentialCase{"ShortKeysOnTwoThreads", Pool::Short, 70000, 1, QLocale::German},
                      DifferentialCase{"LongDigitsEachKey", Pool::LongDigits, 0, 1, QLocale::English},
                      DifferentialCase{"LongDigitsOnTwoThreads", Pool::LongDigits, 70000, 0, QLocale::English},
                      DifferentialCase{"BeyondAsciiOnTwoThreads", Pool::BeyondAscii, 70000, 0, QLocale::German},
                      DifferentialCase{"ManyValuesOnTwoThreads", Pool::ManyValues, 70000, 1, QLocale::English},
                      DifferentialCase{"TurkishOnTwoThreads", Pool::BeyondAscii, 70000, 0, QLocale::Turkish},
                      DifferentialCase{"GreekEachKey", Pool::BeyondAscii, 0, 0, QLocale::Greek},
                      DifferentialCase{"GreekManyValues", Pool::ManyValues, 9000, 0, QLocale::Greek}));

struct NumberCase {
    const char *cell;
    bool number;
    double value;
};

// The whole cell has to be a number, apart from blanks around it. The cases include nan and 0x1p3,
// which strtod would accept, and 1,000.5, where the comma already marks the decimals and the point
// is one mark too many. 1e999 is a number whose value overflows to infinity.
TEST(NumberSort, ParsesCellsAsNumbers)
{
    const NumberCase cases[] = {
        {"42", true, 42},          {"-3,5", true, -3.5},     {" +0.25\t", true, 0.25}, {".5", true, 0.5},
        {"5.", true, 5},           {"1e-2", true, 0.01},     {"1,5E3", true, 1500},    {"1e999", true, 1e308 * 10},
        {"", false, 0},            {"-", false, 0},          {"1,000.5", false, 0},    {"1e", false, 0},
        {"nan", false, 0},         {"0x1p3", false, 0},      {"12abc", false, 0},      {"1 000", false, 0},
    };
    for (const NumberCase &c : cases) {
        // No case expects this value, so a parse that reports success without storing a result is
        // noticed.
        double value = -777;
        EXPECT_EQ(parseCellNumber(c.cell, &value), c.number) << c.cell;
        if (c.number) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.cell;
        }
    }
}

// Rows with the same short cell share one remembered key; cells that differ
// only in their last byte, in case or in length must still sort by their own.
// Enough rows for the sort to split between two threads.
TEST(TextSort, RepeatedCellsSortAsTheCollatorOrdersThem)
{
    const std::string longer(40, 'x');
    const std::vector<std::string> values = {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA8", "ete",
                                             "\xD0\xBC\xD0\xB8\xD1\x80", "\xE6\x9D\xB1", longer + "\xC3\xA9t\xC3\xA9",
                                             longer + "\xC3\xA9t\xC3\xA8", longer + "x\xC3\xA9t\xC3\xA9", "", "a"};
    std::vector<const char *> cells;
    // 7 and 11 have no common factor, so every 11 rows in a row hold each of the 11 values once:
    // rows 0, 1 and 2 take values 0, 7 and 3. The pointers stay good because values is not changed
    // afterwards.
    for (int r = 0; r < 60000; ++r)
        cells.push_back(values[static_cast<std::size_t>(r * 7 % 11)].c_str());
    const CellCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    std::vector<int> expected(cells.size());
    for (std::size_t r = 0; r < cells.size(); ++r)
        expected[r] = static_cast<int>(r);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        return collator.compare(cells[static_cast<std::size_t>(a)], cells[static_cast<std::size_t>(b)]) < 0;
    });
    Table table(cells);
    // Called without options, sortOrder has to give the ascending text order that expected was
    // built with.
    EXPECT_EQ(sortOrder(table.grid, 0, collator), expected);
}

} // namespace
