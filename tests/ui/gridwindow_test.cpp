// A table taller than the grid's window of rows: the view is given a moving
// window of them, and every command must still reach every row.
#include "formfixture.h"

#include "ui/gridmodel.h"
#include "ui/gridview.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QUndoStack>

namespace {

constexpr int Rows = 1000;
constexpr int Window = 40;

class GridWindowTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        m_savedWindow = GridModel::windowRows();
        GridModel::setWindowRows(Window);
        QByteArray file;
        for (int r = 0; r < Rows; ++r)
            file += "r" + QByteArray::number(r) + "a,r" + QByteArray::number(r) + "b\r\n";
        open(write(QStringLiteral("tall.csv"), file));
        show();
        ASSERT_TRUE(model()->windowed());
    }

    void TearDown() override
    {
        GridModel::setWindowRows(m_savedWindow);
        FormTest::TearDown();
    }

    GridView *view() { return form->StringGrid1; }
    GridModel *model() { return view()->gridModel(); }
    QScrollBar *bar() { return view()->verticalScrollBar(); }

    // The document row shown at the top of the viewport.
    int topRow() { return view()->MouseToCell(QPoint(2, 2)).y(); }

    // What the view shows as the current cell.
    QString currentText() { return view()->currentIndex().data().toString(); }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(view(), key, modifiers);
    }

private:
    int m_savedWindow = 0;
};

TEST_F(GridWindowTest, TheScrollBarCoversTheWholeTableAndShowsAnyRow)
{
    EXPECT_EQ(model()->rowCount(), Window);
    EXPECT_EQ(model()->shownRows(), Rows);
    const int page = bar()->pageStep();
    ASSERT_GT(page, 1);
    EXPECT_EQ(bar()->maximum(), Rows - page);
    for (int value : {0, 500, 37, Rows / 2 + 3, 0}) {
        bar()->setValue(value);
        QApplication::processEvents();
        EXPECT_EQ(bar()->value(), value);
        EXPECT_EQ(topRow(), value);
    }
    // At the end the last row is fully in view, at the bottom.
    bar()->setValue(Rows);
    QApplication::processEvents();
    EXPECT_EQ(bar()->value(), bar()->maximum());
    const int bottom = view()->viewport()->height() - 2;
    EXPECT_EQ(view()->MouseToCell(QPoint(2, bottom)).y(), Rows - 1);
    EXPECT_EQ(view()->indexAt(QPoint(2, bottom)).data().toString(), QStringLiteral("r999a"));
}

TEST_F(GridWindowTest, ATableThatShrinksIntoOneWindowShowsTheRowsTheBarSays)
{
    // The window then starts a few rows above the top row, not at row 0.
    bar()->setValue(700);
    QApplication::processEvents();
    bar()->setValue(12);
    QApplication::processEvents();
    ASSERT_GT(model()->firstRow(), 0);
    grid().setRowCount(Window - 1);
    QApplication::processEvents();
    EXPECT_FALSE(model()->windowed());
    EXPECT_EQ(topRow(), bar()->value());
}

TEST_F(GridWindowTest, KeysWalkPastTheWindowToBothEnds)
{
    view()->setFocus();
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid().Row(), Rows - 1);
    EXPECT_EQ(currentText(), QStringLiteral("r999b"));
    EXPECT_EQ(bar()->value(), bar()->maximum());
    key(Qt::Key_Up);
    EXPECT_EQ(grid().Row(), Rows - 2);
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid().Row(), 0);
    EXPECT_EQ(currentText(), QStringLiteral("r0a"));
    // Down across the window's edge, then pages.
    for (int i = 0; i < Window + 5; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(grid().Row(), Window + 5);
    EXPECT_EQ(currentText(), QStringLiteral("r45a"));
    const int page = bar()->pageStep();
    for (int i = 0; i < 10; ++i)
        key(Qt::Key_PageDown);
    EXPECT_EQ(grid().Row(), Window + 5 + 10 * page);
    EXPECT_LE(topRow(), grid().Row());
    EXPECT_GT(topRow() + page, grid().Row());
    // A range swept by the keyboard past the window's edge.
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_PageUp);
    const int from = grid().Row();
    key(Qt::Key_Up, Qt::ShiftModifier);
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(grid().Row(), from - 2);
    EXPECT_EQ(view()->selectedArea(), QRect(QPoint(1, from - 2), QPoint(1, from)));
}

TEST_F(GridWindowTest, EditsAndFindsLandInTheRowTheUserSees)
{
    grid().setCol(1);
    grid().setRow(700);
    EXPECT_EQ(currentText(), QStringLiteral("r700b"));
    model()->setData(view()->currentIndex(), QStringLiteral("edited"));
    EXPECT_EQ(grid().Cells(1, 700), QByteArray("edited"));
    // A hit far below the window moves it there.
    grid().setRow(0);
    prompter->inputs.push_back(QStringLiteral("r950a"));
    form->Find1Click();
    EXPECT_EQ(grid().Row(), 950);
    EXPECT_EQ(currentText(), QStringLiteral("r950a"));
    // The header row shows the table's first row wherever the window stands.
    form->Label1Click();
    EXPECT_EQ(view()->headerRowView()->model()->index(0, 0).data().toString(), QStringLiteral("r0a"));
}

TEST_F(GridWindowTest, SelectAllReachesEveryRowAndUndoBringsThemBack)
{
    form->SelectAll1Click();
    EXPECT_EQ(view()->selectedArea(), QRect(0, 0, 2, Rows));
    form->Copy1Click();
    EXPECT_EQ(QApplication::clipboard()->text().count(u'\n'), Rows);
    form->Clear1Click();
    for (int r : {0, Window, 500, Rows - 1})
        EXPECT_EQ(grid().Cells(1, r), QByteArray()) << r;
    form->document().undoStack().undo();
    EXPECT_EQ(grid().Cells(1, Rows - 1), QByteArray("r999b"));
}

TEST_F(GridWindowTest, ASelectionOutlivesTheWindowMovingAway)
{
    view()->selectionModel()->select(QItemSelection(model()->index(10, 0), model()->index(20, 1)),
                                     QItemSelectionModel::ClearAndSelect);
    bar()->setValue(900);
    QApplication::processEvents();
    bar()->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(view()->selectedArea(), QRect(QPoint(0, 10), QPoint(1, 20)));
    EXPECT_TRUE(view()->selectionModel()->isSelected(model()->index(15, 1)));
    form->DeleteRows1Click();
    EXPECT_EQ(grid().RowCount(), Rows - 11);
    EXPECT_EQ(grid().Cells(0, 10), QByteArray("r21a"));
}

} // namespace
