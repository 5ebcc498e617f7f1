#include "table/csvfile.h"
#include "table/stringgrid.h"

#include <QSignalSpy>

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
    g.assignRow(0, 1);
    g.setColCount(3);
    EXPECT_EQ(g.Rows(0), (QList<QByteArray>{"d", "e", "c"}));
}

TEST(StringGrid, ClearEmptiesEverythingButKeepsTheExtent)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "a,b\r\nc,d\r\n", ','));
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
    g.deleteRowShift(0);
    EXPECT_EQ(g.RowCount(), 2);
    EXPECT_EQ(g.Rows(0), (QList<QByteArray>{"", ""}));
    EXPECT_EQ(g.Rows(1), (QList<QByteArray>{"c", "d"}));
}

TEST(DeleteRowShift, ThreeRowsRemovesTheRowAndKeepsTheLastOneStored)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "r0\r\nr1\r\nr2\r\n", ','));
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
    g.deleteRowShift(0);
    g.setColCount(2);
    EXPECT_EQ(g.Rows(0), (QList<QByteArray>{"b", "h0"}));
    EXPECT_EQ(g.Rows(1), (QList<QByteArray>{"c", "h1"}));
    EXPECT_EQ(g.Rows(2), (QList<QByteArray>{"d", "h2"}));
}

TEST(PermuteRows, MovesVisibleCellsAndEditsTogether)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "h\r\nx\r\ny\r\nz\r\n", ','));
    g.setCells(1, 2, b("edit-of-y"));
    g.setColCount(2);
    g.permuteRows(1, {2, 1, 0});
    EXPECT_EQ(g.Rows(0), (QList<QByteArray>{"h", ""}));
    EXPECT_EQ(g.Rows(1), (QList<QByteArray>{"z", ""}));
    EXPECT_EQ(g.Rows(2), (QList<QByteArray>{"y", "edit-of-y"}));
    EXPECT_EQ(g.Rows(3), (QList<QByteArray>{"x", ""}));
}

} // namespace
