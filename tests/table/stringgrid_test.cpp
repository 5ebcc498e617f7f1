/*
 * Checks how StringGrid keeps its cells, column widths and current cell while its extent changes.
 * The stored text is larger than the visible part: lowering a count only hides cells, and raising
 * it shows them again. Operations differ in how far they reach, since some touch only visible
 * columns and others the hidden ones too. Most tests load a small table with csvtogrid, change the
 * counts, run one operation and widen the grid again to see what happened out of sight. Two longer
 * tests apply random changes to the grid and to a plain model side by side and compare them after
 * every step.
 */
#include "table/csvfile.h"
#include "table/stringgrid.h"

#include <QSignalSpy>

#include <algorithm>
#include <climits>
#include <vector>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

QByteArray b(const char *s) { return QByteArray(s); }

TEST(StringGrid, StartsAsSixByTwentyFourEmpty)
{
    StringGrid g;
    EXPECT_EQ(g.ColCount(), 6);
    EXPECT_EQ(g.RowCount(), 24);
    EXPECT_EQ(g.FixedRows(), 0);
    EXPECT_EQ(g.ColWidths(5), 100);
    EXPECT_EQ(g.Cells(3, 3), QByteArray());
    EXPECT_EQ(g.Cells(1000, 100000), QByteArray()); // outside the extent is allowed
}

// Widths live in two bytes a column, the widest beside them, and not at all
// while every column has the default: through counts that drop and grow,
// columns inserted, removed and put back, they stay what a plain list of
// widths says.
TEST(StringGrid, ColumnWidthsFollowAPlainListThroughEveryChange)
{
    StringGrid g;
    std::vector<int> model(6, StringGrid::DefaultColWidth);
    std::vector<std::pair<int, StringGrid::Removed>> undo;
    std::srand(11);
    // The values lie on both sides of 0xFFFF, the largest number that two bytes can hold, so
    // widths that fit and widths that do not are mixed in one grid.
    const int widths[] = {StringGrid::DefaultColWidth, 0, 37, 0xFFFE, 0xFFFF, 70000, INT_MAX};
    for (int step = 0; step < 3000; ++step) {
        const int cols = g.ColCount();
        const int c = std::rand() % cols;
        // Of six outcomes, two set a width, and one each changes the count, inserts, removes, or
        // puts the latest removal back.
        switch (std::rand() % 6) {
        case 0:
        case 1: {
            const int w = widths[std::rand() % 7];
            g.setColWidths(c, w);
            model[c] = w;
            break;
        }
        case 2: {
            const int n = 1 + std::rand() % 20;
            g.setColCount(n);
            // A width goes with its column: a count that drops and grows again brings the column
            // back at the default width.
            model.resize(n, StringGrid::DefaultColWidth);
            break;
        }
        case 3: {
            const int n = 1 + std::rand() % 3;
            g.insertCols(c, n);
            model.insert(model.begin() + c, n, StringGrid::DefaultColWidth);
            break;
        }
        case 4: {
            const int n = 1 + std::rand() % 3;
            // A removal that reaches past the right edge takes only the columns there are: with 5
            // columns, removing 3 from column 4 takes one.
            const int gone = std::min(n, cols - c);
            undo.emplace_back(c, g.removeCols(c, n));
            model.erase(model.begin() + c, model.begin() + c + gone);
            // The grid keeps at least one column. When all of them are removed, a single column of
            // default width takes their place.
            if (model.empty())
                model.push_back(StringGrid::DefaultColWidth);
            break;
        }
        default:
            if (!undo.empty()) {
                auto [at, removed] = undo.back();
                undo.pop_back();
                // The count may have dropped since the removal, so the old place is limited to the
                // present right edge.
                at = std::min(at, g.ColCount());
                // Set when the removal took every column. The column that filled the gap then has
                // to go before the old ones return at the left edge, or it would remain as an
                // extra one.
                if (removed.refilled) {
                    model.erase(model.begin());
                    at = 0;
                }
                g.restoreCols(at, removed);
                model.insert(model.begin() + at, removed.widths.begin(), removed.widths.end());
            }
        }
        ASSERT_EQ(g.ColCount(), static_cast<int>(model.size())) << "step " << step;
        for (int i = 0; i < g.ColCount(); ++i)
            ASSERT_EQ(g.ColWidths(i), model[i]) << "step " << step << " column " << i;
    }
}

TEST(StringGrid, CountsBelowOneBecomeOne)
{
    StringGrid g;
    g.setColCount(0);
    g.setRowCount(-5);
    EXPECT_EQ(g.ColCount(), 1);
    EXPECT_EQ(g.RowCount(), 1);
}

TEST(StringGrid, RemovedColumnKeepsTextButComesBackAtDefaultWidth)
{
    StringGrid g;
    g.setCells(5, 2, b("kept"));
    g.setColWidths(5, 37);
    g.setColCount(5);
    // The row is as wide as the column count, yet the text in column 5 is still stored and returns
    // with the column.
    EXPECT_EQ(g.Rows(2).size(), 5);
    g.setColCount(6);
    EXPECT_EQ(g.Cells(5, 2), b("kept"));
    EXPECT_EQ(g.ColWidths(5), 100);
}

TEST(StringGrid, LoweringRowCountClampsHeaderRowAndCurrentCell)
{
    StringGrid g;
    g.setFixedRows(1);
    g.setRow(23);
    g.setCol(5);
    // The spy starts after the current cell has been set, so it sees only what lowering the counts
    // does.
    QSignalSpy clicks(&g, &StringGrid::clicked);
    g.setRowCount(23);
    EXPECT_EQ(g.Row(), 22);
    g.setColCount(2);
    EXPECT_EQ(g.Col(), 1);
    EXPECT_EQ(clicks.count(), 0) << "following a lowered count is not a click";
    g.setRowCount(1);
    EXPECT_EQ(g.FixedRows(), 0);
}

TEST(StringGrid, ClickRaisedOnlyWhenTheCurrentCellChanges)
{
    StringGrid g;
    QSignalSpy clicks(&g, &StringGrid::clicked);
    // Column 0 is already the current one, so this is no change and raises nothing.
    g.setCol(0);
    EXPECT_EQ(clicks.count(), 0);
    g.setCol(2);
    g.setRow(3);
    EXPECT_EQ(clicks.count(), 2);
}

TEST(StringGrid, ClearRowAlsoErasesHiddenColumns)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "a,b,c,d\r\ne,f,g,h\r\n", ','));
    g.setColCount(2);
    g.clearRow(0);
    g.setColCount(4);
    EXPECT_EQ(g.Rows(0), (QList<QByteArray>{"", "", "", ""}));
    EXPECT_EQ(g.Rows(1), (QList<QByteArray>{"e", "f", "g", "h"}));
}

TEST(StringGrid, AssignRowCopiesOnlyVisibleColumns)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "a,b,c\r\nd,e,f\r\n", ','));
    g.setColCount(2);
    // The target row comes first: row 0 takes d and e from row 1, while its hidden c stays.
    g.assignRow(0, 1);
    g.setColCount(3);
    EXPECT_EQ(g.Rows(0), (QList<QByteArray>{"d", "e", "c"}));
}

TEST(StringGrid, ClearEmptiesEverythingButKeepsTheExtent)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "a,b\r\nc,d\r\n", ','));
    // This cell lies outside the 2 by 2 extent; clear has to reach it as well.
    g.setCells(7, 9, b("outside"));
    g.clear();
    EXPECT_EQ(g.ColCount(), 2);
    EXPECT_EQ(g.Cells(0, 0), QByteArray());
    EXPECT_EQ(g.Cells(7, 9), QByteArray());
}

TEST(DeleteRowShift, TwoRowsEmptiesTheCurrentRow)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "a,b\r\nc,d\r\n", ','));
    // With only two rows the grid does not shrink; the row is emptied in place and the other row
    // does not move up.
    g.deleteRowShift(0);
    EXPECT_EQ(g.RowCount(), 2);
    EXPECT_EQ(g.Rows(0), (QList<QByteArray>{"", ""}));
    EXPECT_EQ(g.Rows(1), (QList<QByteArray>{"c", "d"}));
}

TEST(DeleteRowShift, ThreeRowsRemovesTheRowAndKeepsTheLastOneStored)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "r0\r\nr1\r\nr2\r\n", ','));
    // Storing text below the last row leaves the row count at 3. The delete then moves each later
    // row up by one, and this text moves into row 2.
    g.setCells(0, 3, b("beyond"));
    g.deleteRowShift(1);
    EXPECT_EQ(g.RowCount(), 2);
    EXPECT_EQ(g.Cells(0, 0), b("r0"));
    EXPECT_EQ(g.Cells(0, 1), b("r2"));
    // Row 2 took the stored row 3; row 3 keeps its own text.
    EXPECT_EQ(g.Cells(0, 2), b("beyond"));
    EXPECT_EQ(g.Cells(0, 3), b("beyond"));
    g.setCells(0, 2, b("edited"));
    EXPECT_EQ(g.Cells(0, 3), b("beyond")) << "the two rows must not share storage";
}

TEST(DeleteRowShift, LastRowStaysStoredAndReturnsWithAddRow)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "r0\r\nr1\r\nr2\r\n", ','));
    g.setRow(2);
    // No row lies below to move up, so only the count drops, and the current row moves from 2 to
    // 1.
    g.deleteRowShift(2);
    EXPECT_EQ(g.RowCount(), 2);
    EXPECT_EQ(g.Row(), 1);
    g.setRowCount(3);
    EXPECT_EQ(g.Cells(0, 2), b("r2"));
}

TEST(DeleteRowShift, HiddenColumnsStayWithTheirRow)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "a,h0\r\nb,h1\r\nc,h2\r\nd,h3\r\n", ','));
    g.setColCount(1);
    // Only the visible column moves up. The hidden texts keep their row numbers, so b, which came
    // from row 1, now stands beside h0.
    g.deleteRowShift(0);
    g.setColCount(2);
    EXPECT_EQ(g.Rows(0), (QList<QByteArray>{"b", "h0"}));
    EXPECT_EQ(g.Rows(1), (QList<QByteArray>{"c", "h1"}));
    EXPECT_EQ(g.Rows(2), (QList<QByteArray>{"d", "h2"}));
}

// Row moves with hidden columns keep the hidden cells in place without
// copying them; a plain model of the rules checks every cell after random
// edits, deletes, sorts and changes of the visible column count.
TEST(DeleteRowShift, HiddenColumnsAgreeWithAPlainModelUnderRandomEdits)
{
    constexpr int Cols = 7;
    constexpr int Rows = 14;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::srand(seed);
        StringGrid g;
        ASSERT_TRUE(csvtogrid(g, "a0,b0,c0,d0,e0\r\na1,b1\r\na2,b2,c2,d2,e2\r\na3\r\n"
                                 "a4,b4,c4\r\na5,b5,c5,d5,e5\r\na6,,c6,,e6\r\na7,b7,c7,d7,e7\r\n", ','));
        // The model is larger than the grid ever shows, at most 5 columns and 10 rows here, so
        // hidden cells and cells past the extent are followed too.
        std::vector<std::vector<QByteArray>> model(Cols, std::vector<QByteArray>(Rows));
        for (int c = 0; c < Cols; ++c)
            for (int r = 0; r < Rows; ++r)
                model[c][r] = g.Cells(c, r);
        for (int step = 0; step < 60; ++step) {
            const int op = std::rand() % 6;
            const int n = g.RowCount();
            const int visible = g.ColCount();
            std::string what;
            if (op == 0) {
                g.setColCount(1 + std::rand() % 5);
                what = "cols";
            } else if (op == 1) {
                g.setRowCount(3 + std::rand() % 8);
                what = "rows";
            } else if (op == 2) {
                const int c = std::rand() % Cols;
                const int r = std::rand() % (Rows - 1);
                const QByteArray text = QByteArray("s") + QByteArray::number(step);
                g.setCells(c, r, text);
                model[c][r] = text;
                what = "set";
            } else if (op == 3) {
                const int R = std::rand() % n;
                g.deleteRowShift(R);
                // Deleting has three outcomes: with two rows the visible cells are emptied, above
                // the last row everything below moves up by one, and for the last row no cell
                // changes. The shift also reads row n, which lies just past the visible rows.
                if (n <= 2) {
                    for (int c = 0; c < visible; ++c)
                        model[c][R].clear();
                } else if (R < n - 1) {
                    for (int r = R; r < n; ++r)
                        for (int c = 0; c < visible; ++c)
                            model[c][r] = model[c][r + 1];
                }
                what = "delete";
            } else if (op == 4) {
                const int first = std::rand() % 2;
                // At least two rows are permuted. With 2 rows and first at 1, that takes in row 2,
                // which is past the row count.
                const int count = std::max(2, n - first);
                std::vector<int> order(count);
                for (int i = 0; i < count; ++i)
                    order[i] = i;
                // A reversed list with two entries swapped is still a permutation, with every
                // position present once.
                std::reverse(order.begin(), order.end());
                std::swap(order[0], order[std::rand() % count]);
                g.permuteRows(first, order);
                // The new rows are read from a copy, because writing into the model directly would
                // overwrite rows that later places still need.
                std::vector<std::vector<QByteArray>> before = model;
                for (int i = 0; i < count; ++i)
                    for (int c = 0; c < visible; ++c)
                        model[c][first + i] = before[c][first + order[i]];
                what = "permute";
            } else {
                const int r = std::rand() % n;
                g.clearRow(r);
                // Unlike deleting and permuting, clearing a row also reaches its hidden columns.
                for (int c = 0; c < Cols; ++c)
                    model[c][r].clear();
                what = "clear";
            }
            for (int c = 0; c < Cols; ++c)
                for (int r = 0; r < Rows - 1; ++r)
                    ASSERT_EQ(g.Cells(c, r), model[c][r])
                        << "seed " << seed << " step " << step << " " << what << " cell " << c << "," << r;
            std::vector<QByteArrayView> views;
            for (int r = 0; r < g.RowCount(); ++r) {
                // The views are asked for over all 7 columns, more than are visible, and must show
                // the same text that Cells gives one cell at a time.
                g.rowViews(r, Cols, views);
                for (int c = 0; c < Cols; ++c)
                    ASSERT_EQ(views[c].toByteArray(), model[c][r]) << "rowViews seed " << seed << " step " << step;
            }
        }
    }
}

TEST(PermuteRows, MovesVisibleCellsAndEditsTogether)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "h\r\nx\r\ny\r\nz\r\n", ','));
    g.setCells(1, 2, b("edit-of-y"));
    g.setColCount(2);
    // Counted from row 1, place 0 takes entry 2 and place 2 takes entry 0, so x and z change
    // places. y stays in the middle with its edit, which moves along because column 1 was made
    // visible first.
    g.permuteRows(1, {2, 1, 0});
    EXPECT_EQ(g.Rows(0), (QList<QByteArray>{"h", ""}));
    EXPECT_EQ(g.Rows(1), (QList<QByteArray>{"z", ""}));
    EXPECT_EQ(g.Rows(2), (QList<QByteArray>{"y", "edit-of-y"}));
    EXPECT_EQ(g.Rows(3), (QList<QByteArray>{"x", ""}));
}

} // namespace
