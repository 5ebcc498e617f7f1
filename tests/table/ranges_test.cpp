/*
 * Checks the text form of cell ranges, the map from shown positions to stored ones, and the row
 * and column edits of the grid. The text tests compare literal cases with their expected cells,
 * then encode a range, decode it again and expect the same cells. The longest test applies random
 * edits to a StringGrid and to a plain vector of rows side by side, and compares the two after the
 * edits and undos it makes. The later grid tests pin down single rules: widths, the one row or
 * column left after removing all, raw rows, and block order. The last test holds copying from a
 * grid to the bytes that encoding the same cells gives.
 */
#include "table/csvfile.h"
#include "table/indexmap.h"
#include "table/rangetext.h"
#include "table/stringgrid.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

QByteArray b(const char *s) { return QByteArray(s); }

// The texts pass through C strings, so a cell given here ends at its first zero byte.
std::vector<QByteArray> cells(std::initializer_list<const char *> texts)
{
    std::vector<QByteArray> out;
    for (const char *t : texts)
        out.emplace_back(t);
    return out;
}

// A cell is quoted when it holds the separator in use, a quote, or either line break character,
// and inner quotes are doubled. A tab therefore stays bare when the separator is a semicolon, and
// so do spaces.
TEST(RangeText, QuotesOnlyCellsThatNeedIt)
{
    struct Case {
        const char *cell;
        char separator;
        const char *written;
    };
    const Case cases[] = {
        {"plain", '\t', "plain"},
        {"a b,c;d", '\t', "a b,c;d"},
        {"tab\there", '\t', "\"tab\there\""},
        {"say \"hi\"", '\t', "\"say \"\"hi\"\"\""},
        {"two\nlines", '\t', "\"two\nlines\""},
        {"cr\rhere", '\t', "\"cr\rhere\""},
        {"a,b", ',', "\"a,b\""},
        {"a\tb", ';', "a\tb"},
        {"", '\t', ""},
        {"caf\xe9", '\t', "caf\xc3\xa9"}, // Windows-1252 bytes become UTF-8
    };
    for (const Case &c : cases) {
        // appendCell adds to what the array already holds, so each case starts with a fresh one.
        QByteArray out;
        rangetext::appendCell(out, c.cell, c.separator);
        EXPECT_EQ(out, b(c.written)) << c.cell;
    }
}

TEST(RangeText, EncodedRangeDecodesToTheSameCells)
{
    // Nine cells in rows of three. The second row ends in an empty cell and the third starts with
    // one, so cells lost at a row's edge would shift the rest. "tab\tin" needs quotes for the tab
    // separator but not for the other two.
    const std::vector<QByteArray> range =
        cells({"a", "", "tab\tin", "\"quoted\"", "line\nbreak", "", "", "crlf\r\nend", "last"});
    for (char separator : {'\t', ',', ';'}) {
        const QByteArray text = rangetext::encode(range, 3, separator);
        // The text closes its last row with a line break, and decode must not take that for the
        // start of a fourth row.
        EXPECT_TRUE(text.endsWith('\n'));
        const rangetext::Block block = rangetext::decode(text, separator);
        EXPECT_EQ(block.cols, 3);
        EXPECT_EQ(block.rows, 3);
        EXPECT_EQ(block.cells, range) << text.constData();
    }
}

// A row may end in LF, CR LF or a lone CR, and a line end after the last row opens no further row.
// Short rows are filled up to the widest one: "a\tb\tc\nd\n" gives 3 columns and 2 rows, with two
// empty cells after "d".
TEST(RangeText, ReadsSpreadsheetText)
{
    struct Case {
        const char *text;
        int cols;
        int rows;
        std::vector<QByteArray> cells;
    };
    // An opening quote without its partner must not swallow separators: "\"open\tno\nclose" still
    // splits at the tab and the line break and gives a 2 by 2 block. Empty text is no cells at
    // all, while two bare line breaks are two rows of one empty cell.
    const Case cases[] = {
        {"x1\ty1\nx2\ty2", 2, 2, cells({"x1", "y1", "x2", "y2"})},
        {"x1\ty1\r\nx2\ty2\r\n", 2, 2, cells({"x1", "y1", "x2", "y2"})},
        {"a\rb\r", 1, 2, cells({"a", "b"})},
        {"one\n", 1, 1, cells({"one"})},
        {"a\tb\tc\nd\n", 3, 2, cells({"a", "b", "c", "d", "", ""})},
        {"a\t\n\tb\n", 2, 2, cells({"a", "", "", "b"})},
        {"a\t", 2, 1, cells({"a", ""})},
        {"\n\n", 1, 2, cells({"", ""})},
        {"\"x\"y\tz", 2, 1, cells({"\"x\"y", "z"})},      // only a field quoted as a whole is decoded
        {"\"quoted\" word\n", 1, 1, cells({"\"quoted\" word"})},
        {"\"a\"\"b\"\t\"\"\n", 2, 1, cells({"a\"b", ""})},
        {"\"open\tno\nclose", 2, 2, cells({"\"open", "no", "close", ""})}, // a quote never closed is data
        {"in\"side\t\"\"", 2, 1, cells({"in\"side", ""})},
        {"", 0, 0, {}},
    };
    for (const Case &c : cases) {
        const rangetext::Block block = rangetext::decode(c.text, '\t');
        EXPECT_EQ(block.cols, c.cols) << c.text;
        EXPECT_EQ(block.rows, c.rows) << c.text;
        EXPECT_EQ(block.cells, c.cells) << c.text;
    }
}

// Quotes alone don't make a range. One trailing line break does, even with a single cell before
// it.
TEST(RangeText, ARangeHoldsATabOrALineBreak)
{
    EXPECT_FALSE(rangetext::isRange("one cell, \"quoted\" too"));
    EXPECT_TRUE(rangetext::isRange("a\tb"));
    EXPECT_TRUE(rangetext::isRange("a\n"));
    EXPECT_TRUE(rangetext::isRange("a\rb"));
}

TEST(IndexMap, InsertAndRemoveShiftEveryLaterPosition)
{
    IndexMap<int> map;
    EXPECT_TRUE(map.identity());
    // The two new ids take positions 2 and 3, so the old 2 moves to position 4 and position 1000
    // now shows 998.
    map.insert(2, {-1, -2});
    EXPECT_FALSE(map.identity());
    const std::vector<int> expected{0, 1, -1, -2, 2, 3, 4};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(map.at(i), expected[i]) << i;
    EXPECT_EQ(map.at(1000), 998);
    // Positions 1 to 3 hold 1, -1 and -2, which come back in that order. Two inserted and three
    // removed leave a net shift of one, so position 1000 shows 1001.
    const std::vector<int> removed = map.remove(1, 3);
    EXPECT_EQ(removed, (std::vector<int>{1, -1, -2}));
    EXPECT_EQ(map.at(1), 2);
    EXPECT_EQ(map.at(1000), 1001);
    // Putting the ids back gives 0, 1, -1, -2, 2 again. Taking the two negative ones out at
    // position 2 then leaves the plain count.
    map.insert(1, removed);
    map.remove(2, 2);
    EXPECT_TRUE(map.identity()) << "the fresh ids went again";
    EXPECT_EQ(map.headSize(), 2u) << "only the positions before a change are held";
}

// Cells of the columns and rows as the user sees them, with removed ones
// coming back on undo; checked against a plain two-dimensional model.
TEST(ColumnMap, InsertRemoveAndUndoAgreeWithAPlainModel)
{
    // The model is larger than the grid gets, so cells outside the grid's counts have a place in
    // it and can be compared as well.
    constexpr int Cols = 24;
    constexpr int Rows = 64;
    using Model = std::vector<std::vector<QByteArray>>; // [row][col]
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // Reseeding per round makes a failure repeatable from the seed and step printed with it.
        std::srand(seed);
        StringGrid g;
        // Rows of uneven length, with some empty fields, so that edits also land on fields the
        // text never had.
        ASSERT_TRUE(csvtogrid(g, "a0,b0,c0,d0,e0\r\na1,b1\r\na2,b2,c2,d2,e2\r\na3\r\n"
                                 "a4,b4,c4\r\na5,b5,c5,d5,e5\r\na6,,c6,,e6\r\na7,b7,c7,d7,e7\r\n", ','));
        // The model is filled from the grid itself, so this test checks the edits and not the
        // loading.
        Model model(Rows, std::vector<QByteArray>(Cols));
        for (int r = 0; r < Rows; ++r)
            for (int c = 0; c < Cols; ++c)
                model[r][c] = g.Cells(c, r);
        // Pairs the action that takes a step back in the grid with the model as it stood before.
        // The positions held by an action fit only the table its step left behind, so entries are
        // used from the back.
        struct Undo {
            std::function<void()> revert;
            Model before;
        };
        std::vector<Undo> history;
        for (int step = 0; step < 80; ++step) {
            // Twelve kinds of step. Some have conditions that keep the grid from growing too large
            // or becoming too small for them.
            const int op = std::rand() % 12;
            const int n = g.RowCount();
            const int m = g.ColCount();
            const Model before = model;
            std::string what;
            if (op == 0 && n < 16) {
                const int at = std::rand() % (n + 1);
                const int count = 1 + std::rand() % 2;
                g.insertRows(at, count);
                model.insert(model.begin() + at, count, std::vector<QByteArray>(Cols));
                // Cuts off the empty rows that the insertion pushed past the model's fixed height.
                model.resize(Rows);
                history.push_back({[&g, at, count] { g.removeRows(at, count); }, before});
                what = "insert rows";
            } else if (op == 1) {
                const int at = std::rand() % n;
                const int count = 1 + std::rand() % 3;
                // The count may reach past the last row: with 4 rows, removing 3 at row 2 takes
                // only 2.
                const int gone = std::min(count, n - at);
                // The shared pointer lets copies of the undo closure refer to the same removed
                // rows.
                auto removed = std::make_shared<StringGrid::Removed>(g.removeRows(at, count));
                model.erase(model.begin() + at, model.begin() + at + gone);
                model.resize(Rows, std::vector<QByteArray>(Cols));
                if (gone == n) // one empty row takes the place of all
                    model.insert(model.begin(), std::vector<QByteArray>(Cols));
                model.resize(Rows);
                history.push_back({[&g, at, removed] { g.restoreRows(at, *removed); }, before});
                what = "remove rows";
            } else if (op == 2 && m < 8) {
                const int at = std::rand() % (m + 1);
                g.insertCols(at, 1);
                for (auto &row : model) {
                    row.insert(row.begin() + at, QByteArray());
                    row.resize(Cols);
                }
                history.push_back({[&g, at] { g.removeCols(at, 1); }, before});
                what = "insert col";
            } else if (op == 3) {
                const int at = std::rand() % m;
                const int count = 1 + std::rand() % 2;
                // As with rows, the count is cut at the last column, and removing them all leaves
                // one empty column in front.
                const int gone = std::min(count, m - at);
                auto removed = std::make_shared<StringGrid::Removed>(g.removeCols(at, count));
                for (auto &row : model) {
                    row.erase(row.begin() + at, row.begin() + at + gone);
                    if (gone == m)
                        row.insert(row.begin(), QByteArray());
                    row.resize(Cols);
                }
                history.push_back({[&g, at, removed] { g.restoreCols(at, *removed); }, before});
                what = "remove cols";
            } else if (op == 4) {
                // Column and row may lie one past the counts, so writing just outside the grid is
                // tried too. About a third of the writes clear the cell.
                const int c = std::rand() % (m + 1);
                const int r = std::rand() % (n + 1);
                const QByteArray old = g.Cells(c, r);
                const QByteArray text = std::rand() % 3 ? QByteArray("s") + QByteArray::number(step) : QByteArray();
                g.setCells(c, r, text);
                model[r][c] = text;
                history.push_back({[&g, c, r, old] { g.setCells(c, r, old); }, before});
                what = "set";
            } else if (op == 5 && !history.empty()) {
                // The grid goes back by its own action and the model by its copy. The comparison
                // below then shows whether the two agree.
                history.back().revert();
                model = history.back().before;
                history.pop_back();
                what = "undo";
            } else if (op == 6) {
                // The model stays as it is: texts past a smaller column count must still read
                // back. The history is dropped because its entries describe a table with another
                // count, and the other steps that clear it have no undo here.
                g.setColCount(1 + std::rand() % 6);
                history.clear();
                what = "col count";
            } else if (op == 7 && n > 2) {
                const int R = std::rand() % n;
                g.deleteRowShift(R);
                // The rows from R on take the texts of the row below, the last one from just past
                // the count. With 4 rows and R at 1, rows 1, 2 and 3 take 2, 3 and 4. Deleting the
                // last line leaves the texts where they are, and columns past the count don't
                // shift.
                if (R < n - 1)
                    for (int r = R; r < n; ++r)
                        for (int c = 0; c < m; ++c)
                            model[r][c] = model[r + 1][c];
                history.clear();
                what = "delete line";
            } else if (op == 8 && n > 2) {
                // A reversal is its own inverse, so the expected rows are the same whether the
                // order names sources or targets. Only columns inside the count move with their
                // rows.
                std::vector<int> order(static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i)
                    order[i] = n - 1 - i;
                g.permuteRows(0, order);
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < m; ++c)
                        model[i][c] = before[n - 1 - i][c];
                history.clear();
                what = "reverse";
            } else if (op == 10) {
                // A block written or cleared over rows in any order, and read back.
                const int col = std::rand() % (m + 1);
                // The block may begin one past the last column and reach further out.
                const int cols = 1 + std::rand() % 3;
                std::vector<int> rows;
                // Rows are picked with gaps of up to two and may include the one just past the
                // count. With a single row in the grid the list can come out empty, which tries a
                // block of no cells.
                for (int r = std::rand() % 3; r < n + 1; r += 1 + std::rand() % 3)
                    rows.push_back(r);
                std::reverse(rows.begin(), rows.end());
                std::vector<QByteArray> texts;
                // In half of the steps the texts stay an empty vector, which tells setBlock to
                // clear the cells. Otherwise every fourth text is empty.
                if (std::rand() % 2)
                    for (std::size_t i = 0; i < rows.size() * cols; ++i)
                        texts.push_back(i % 4 ? QByteArray("p") + QByteArray::number(step) : QByteArray());
                // The old cells must be read before the write, as undo puts them back. Cell c of
                // the i-th listed row is at i * cols + c, in the order of the list and not of the
                // grid.
                auto old = std::make_shared<StringGrid::PackedCells>(g.block(col, cols, rows));
                const std::vector<QByteArray> oldCells = old->unpacked();
                for (std::size_t i = 0; i < rows.size(); ++i)
                    for (int c = 0; c < cols; ++c)
                        ASSERT_EQ(oldCells[i * cols + c], model[rows[i]][col + c]) << "block";
                g.setBlock(col, cols, rows, texts);
                for (std::size_t i = 0; i < rows.size(); ++i)
                    for (int c = 0; c < cols; ++c)
                        model[rows[i]][col + c] = texts.empty() ? QByteArray() : texts[i * cols + c];
                history.push_back({[&g, col, cols, rows, old] { g.setBlock(col, cols, rows, *old); }, before});
                what = texts.empty() ? "clear block" : "write block";
            } else if (op == 11 && m < 8) {
                // New columns that read their texts from one shared block
                // (Split column), over rows in any order, made since the
                // load or not.
                const int at = std::rand() % (m + 1);
                const int cols = 1 + std::rand() % 2;
                std::vector<int> rows;
                for (int r = std::rand() % 3; r < n; r += 1 + std::rand() % 2)
                    rows.push_back(r);
                std::reverse(rows.begin(), rows.end());
                // The texts lie end to end in bytes, and ends holds where each one stops, so an
                // empty text repeats the end before it. In step 5 the first three texts are "",
                // "f5.1" and "f5.2", with ends 0, 4 and 8.
                auto texts = std::make_shared<StringGrid::PackedCells>();
                for (std::size_t i = 0; i < rows.size() * cols; ++i) {
                    if (i % 3)
                        texts->bytes += QByteArray("f") + QByteArray::number(step) + '.' + QByteArray::number(i);
                    texts->ends.push_back(texts->bytes.size());
                }
                // The columns must exist before they are filled. Rows missing from the list keep
                // them empty.
                g.insertCols(at, cols);
                g.fillNewCols(at, cols, rows, texts);
                for (auto &row : model) {
                    row.insert(row.begin() + at, cols, QByteArray());
                    row.resize(Cols);
                }
                for (std::size_t i = 0; i < rows.size(); ++i)
                    for (int c = 0; c < cols; ++c)
                        model[rows[i]][at + c] = texts->at(i * cols + c).toByteArray();
                // The removed columns go straight to forgetFilledCols, as no later step restores
                // them.
                history.push_back({[&g, at, cols] { g.forgetFilledCols(g.removeCols(at, cols)); }, before});
                what = "filled cols";
            } else if (op == 9) {
                const int r = std::rand() % n;
                g.clearRow(r);
                // The whole model row is emptied, so clearing must also reach texts hidden past
                // the column count.
                std::fill(model[r].begin(), model[r].end(), QByteArray());
                history.clear();
                what = "clear row";
            } else {
                // A step whose condition failed changed nothing, so there is nothing to compare.
                continue;
            }
            // Covers 58 rows and 22 columns, well outside the counts, so a text that wrongly
            // surfaces or gets lost there is found at the step that caused it.
            for (int r = 0; r < Rows - 6; ++r)
                for (int c = 0; c < Cols - 2; ++c)
                    ASSERT_EQ(g.Cells(c, r), model[r][c])
                        << "seed " << seed << " step " << step << " " << what << " cell " << c << "," << r;
            // The views don't own their bytes, so they are compared at once, before another edit.
            // The vector is reused from row to row.
            std::vector<QByteArrayView> views;
            for (int r = 0; r < g.RowCount(); ++r) {
                g.rowViews(r, Cols - 2, views);
                for (int c = 0; c < Cols - 2; ++c)
                    ASSERT_EQ(views[c].toByteArray(), model[r][c]) << "rowViews seed " << seed << " step " << step;
            }
        }
    }
}

TEST(ColumnMap, WidthsMoveWithTheirColumnsAndComeBack)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "a,b,c,d\r\n", ','));
    for (int c = 0; c < 4; ++c)
        g.setColWidths(c, 10 + c);
    // The columns with widths 11, 12 and 13 move right by two, and the new ones get the default
    // width.
    g.insertCols(1, 2);
    EXPECT_EQ(g.ColCount(), 6);
    const std::vector<int> inserted{10, StringGrid::DefaultColWidth, StringGrid::DefaultColWidth, 11, 12, 13};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(g.ColWidths(c), inserted[c]) << c;
    EXPECT_EQ(g.Cells(3, 0), b("b"));
    // Takes out b and c with their widths 11 and 12, so d, 13 wide, closes up to column 3.
    const StringGrid::Removed removed = g.removeCols(3, 2);
    EXPECT_EQ(g.ColCount(), 4);
    EXPECT_EQ(g.ColWidths(3), 13);
    EXPECT_EQ(g.Cells(3, 0), b("d"));
    g.restoreCols(3, removed);
    EXPECT_EQ(g.ColWidths(3), 11);
    EXPECT_EQ(g.ColWidths(4), 12);
    EXPECT_EQ(g.Cells(4, 0), b("c"));
}

TEST(ColumnMap, RemovingEveryRowOrColumnLeavesOneEmpty)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "a,b\r\nc,d\r\n", ','));
    const StringGrid::Removed rows = g.removeRows(0, 2);
    EXPECT_EQ(g.RowCount(), 1);
    EXPECT_EQ(g.Cells(0, 0), QByteArray());
    g.restoreRows(0, rows);
    EXPECT_EQ(g.RowCount(), 2);
    EXPECT_EQ(g.Cells(1, 1), b("d"));
    const StringGrid::Removed cols = g.removeCols(0, 2);
    EXPECT_EQ(g.ColCount(), 1);
    EXPECT_EQ(g.Cells(0, 1), QByteArray());
    g.restoreCols(0, cols);
    EXPECT_EQ(g.Rows(1), (QList<QByteArray>{b("c"), b("d")}));
}

TEST(ColumnMap, MovedColumnsMakeEveryRowChangedUntilTheyAreBack)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "a,b\r\nc,d\r\n", ','));
    std::uint64_t physical = 0;
    QByteArrayView raw;
    int fields = 0;
    char separator = 0;
    ASSERT_TRUE(g.untouchedRow(1, &physical));
    // With the new column the row would be written as "c,,d", so its bytes from the file no longer
    // serve. Removing the column makes them usable again.
    g.insertCols(1, 1);
    EXPECT_FALSE(g.untouchedRow(1, &physical)) << "the row is written with its new column";
    EXPECT_FALSE(g.rawRow(1, &raw, &fields, &separator));
    g.removeCols(1, 1);
    EXPECT_TRUE(g.untouchedRow(1, &physical));
    EXPECT_TRUE(g.rawRow(1, &raw, &fields, &separator));
    EXPECT_EQ(raw.toByteArray(), b("c,d"));
}

TEST(ColumnMap, BlockWritesAndReadsMappedRows)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "a,b,c\r\nd,e,f\r\ng,h,i\r\n", ','));
    // The block follows this list, so row 2 comes first both when reading and when writing: "1"
    // and "2" go to row 2, "3" and "4" to row 0.
    const std::vector<int> rows{2, 0};
    EXPECT_EQ(g.block(1, 2, rows).unpacked(), cells({"h", "i", "b", "c"}));
    g.setBlock(1, 2, rows, cells({"1", "2", "3", "4"}));
    EXPECT_EQ(g.Rows(0), (QList<QByteArray>{b("a"), b("3"), b("4")}));
    EXPECT_EQ(g.Rows(2), (QList<QByteArray>{b("g"), b("1"), b("2")}));
    // No texts at all means clear, and the row keeps its three fields.
    g.setBlock(0, 3, {1}, std::vector<QByteArray>());
    EXPECT_EQ(g.Rows(1), (QList<QByteArray>{{}, {}, {}}));
}

} // namespace

namespace {

// The copy measures its text before writing it: every kind of cell must come
// out as encode() writes it, to the byte.
TEST(RangeText, CopyOfTheGridWritesWhatEncodeWrites)
{
    // A Windows-1252 \xE9 grows to two bytes in UTF-8 and quoting adds more, so the measured size
    // differs from the stored one. One text needs both, and the last is UTF-8 already.
    const std::vector<QByteArray> texts = cells({"plain", "", "tab\tin", "say \"hi\"", "caf\xE9", "a,b",
                                                 "caf\xE9\t\"x\"", "line\r\nend", "Z\xC3\xBCrich"});
    StringGrid g;
    g.setColCount(3);
    g.setRowCount(3);
    for (int i = 0; i < 9; ++i)
        g.setCells(i % 3, i / 3, texts[static_cast<std::size_t>(i)]);
    for (const char separator : {'\t', ',', ';'}) {
        EXPECT_EQ(rangetext::copy(g, 0, 3, {0, 1, 2}, separator), rangetext::encode(texts, 3, separator));
        // Column 1 alone, with row 2 before row 0. The grid was filled row by row, so these are
        // texts 7 and 1.
        EXPECT_EQ(rangetext::copy(g, 1, 1, {2, 0}, separator),
                  rangetext::encode({texts[7], texts[1]}, 1, separator));
    }
}

} // namespace
