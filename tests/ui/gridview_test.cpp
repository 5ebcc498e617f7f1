#include "formfixture.h"

#include "table/csvfile.h"
#include "ui/gridmodel.h"
#include "ui/gridview.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>

TEST(GridModelTest, StaysConsistentThroughEveryKindOfTableChange)
{
    TableDocument document;
    StringGrid &grid = document.grid();
    GridModel model(document);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ASSERT_TRUE(csvtogrid(grid, QByteArrayView("a,b,c\r\nd\r\ne,f\r\n"), ','));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), QStringLiteral("f"));
    grid.setColCount(8);
    grid.setRowCount(1);
    grid.setRowCount(40);
    grid.deleteRowShift(1);
    grid.permuteRows(0, {2, 0, 1});
    grid.setFixedRows(1);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.flags(model.index(1, 0)) & Qt::ItemIsEditable);
    resetTable(grid);
    EXPECT_EQ(model.rowCount(), StringGrid::InitialRowCount);
    EXPECT_EQ(model.columnCount(), StringGrid::InitialColCount);
}

TEST(GridModelTest, TypedTextIsStoredAsUtf8AndAnUnchangedCellKeepsItsBytes)
{
    TableDocument document;
    StringGrid &grid = document.grid();
    GridModel model(document);
    grid.setCells(0, 0, "caf\xe9"); // Windows-1252
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("café"));

    // An editor opened and closed without a change writes the same text back.
    EXPECT_TRUE(model.setData(model.index(0, 0), QStringLiteral("café")));
    EXPECT_EQ(grid.Cells(0, 0), QByteArray("caf\xe9"));

    EXPECT_TRUE(model.setData(model.index(0, 0), QStringLiteral("café!")));
    EXPECT_EQ(grid.Cells(0, 0), QByteArray("caf\xc3\xa9!"));
}

TEST_F(FormTest, ResizedSharesTheGridWidthAndLeavesRoomAtTheEnd)
{
    struct Case {
        int width;
        int cols;
        QList<int> widths; // expected ColWidths
        bool lastHidden;
    };
    const Case cases[] = {
        {642, 6, {107, 107, 107, 107, 107, 82}, false},
        {150, 6, {25, 25, 25, 25, 25, 0}, true}, // w div ColCount <= 25
        {100, 1, {75}, false},
    };
    show();
    // Without the row numbers the cells share the grid's whole width.
    form->Headers1Click();
    form->Autoresize1Click(); // on: fits at once
    ASSERT_TRUE(form->action(u"Autoresize1")->isChecked());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        grid().setColCount(c.cols);
        form->StringGrid1->resize(c.width, form->StringGrid1->height());
        form->Resized();
        QList<int> widths;
        for (int i = 0; i < c.cols; ++i)
            widths.append(grid().ColWidths(i));
        EXPECT_EQ(widths, c.widths);
        EXPECT_EQ(form->StringGrid1->isColumnHidden(c.cols - 1), c.lastHidden);
        if (!c.lastHidden) {
            EXPECT_EQ(form->StringGrid1->columnWidth(c.cols - 1), c.widths.back());
        }
    }

    // Off keeps the widths; Resized then does nothing.
    form->Autoresize1Click();
    grid().setColWidths(0, 300);
    form->Resized();
    EXPECT_EQ(grid().ColWidths(0), 300);
}

TEST_F(FormTest, PositionPanelReadsRowThenColumnFromOne)
{
    show();
    grid().setCol(2);
    grid().setRow(4);
    EXPECT_EQ(form->panelText(TForm1::PositionPanel), QStringLiteral("X:5  Y:3"));
    // The view follows the document's current cell.
    EXPECT_EQ(form->StringGrid1->currentIndex().row(), 4);
    EXPECT_EQ(form->StringGrid1->currentIndex().column(), 2);
}

TEST_F(FormTest, ThePositionPanelFollowsTheCurrentCellWithoutAPaint)
{
    // Never shown: nothing is painted, yet the panel is current.
    EXPECT_EQ(form->panelText(TForm1::PositionPanel), QStringLiteral("X:1  Y:1"));
    grid().setCol(5);
    grid().setRow(23);
    EXPECT_EQ(form->panelText(TForm1::PositionPanel), QStringLiteral("X:24  Y:6"));
    // Removing the last column and row pulls the current cell along.
    form->Remove1Click();
    form->Remove2Click();
    EXPECT_EQ(form->panelText(TForm1::PositionPanel), QStringLiteral("X:23  Y:5"));
    // A load goes through one column on its way to the file's extent.
    prompter->saveChoices.push_back(Prompter::SaveChoice::DontSave);
    open(write(QStringLiteral("small.csv"), "a,b\r\nc,d\r\n"), 1);
    EXPECT_EQ(form->panelText(TForm1::PositionPanel), QStringLiteral("X:2  Y:1"));
}

TEST_F(FormTest, TheFoundCellIsPaintedYellowUntilTheNextClick)
{
    show();
    grid().setCells(2, 3, "needle");
    GridView *view = form->StringGrid1;
    const QRect cell = view->visualRect(view->model()->index(3, 2));
    // Right of the text and inside the focus frame.
    const QPoint probe(cell.right() - 4, cell.center().y());
    const auto colourAtProbe = [&] { return view->viewport()->grab().toImage().pixelColor(probe); };

    prompter->inputs.push_back(QStringLiteral("needle"));
    form->Find1Click();
    ASSERT_EQ(grid().Col(), 2);
    EXPECT_EQ(colourAtProbe(), QColor(Qt::yellow));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(colourAtProbe(), QColor(Qt::white)); // Line 2, as on every odd row
}

TEST_F(FormTest, LabelShowsTheHeaderRowExceptOnAOneRowTable)
{
    show();
    form->Label1Click();
    EXPECT_EQ(grid().FixedRows(), 1);
    EXPECT_TRUE(form->action(u"Label1")->isChecked());
    EXPECT_TRUE(form->StringGrid1->headerRowView()->isVisible());
    form->Label1Click();
    EXPECT_EQ(grid().FixedRows(), 0);
    EXPECT_FALSE(form->StringGrid1->headerRowView()->isVisible());

    grid().setRowCount(1);
    form->Label1Click();
    EXPECT_EQ(grid().FixedRows(), 0);
    EXPECT_FALSE(form->action(u"Label1")->isChecked());
}

TEST_F(FormTest, TheHeaderRowStaysOnTopAndCannotBeClickedInto)
{
    show();
    grid().setRowCount(500);
    grid().setCells(1, 0, "Head");
    form->Label1Click();
    grid().setRow(300);
    QTableView *header = form->StringGrid1->headerRowView();
    EXPECT_EQ(header->geometry().top(), form->StringGrid1->viewport()->geometry().top());
    // The wanted row is shown below the header, not under it.
    EXPECT_GE(form->StringGrid1->visualRect(form->StringGrid1->currentIndex()).top(), header->height());

    const QPoint onHead = header->visualRect(header->model()->index(0, 1)).center();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onHead);
    EXPECT_EQ(grid().Row(), 300);
    EXPECT_EQ(form->StringGrid1->MouseToCell(onHead), QPoint(1, 0));

    // The keyboard stops below the header.
    grid().setRow(1);
    QTest::keyClick(form->StringGrid1, Qt::Key_Up);
    EXPECT_EQ(grid().Row(), 1);
}

TEST_F(FormTest, ColumnBordersCanBeDraggedAndWidthsReachTheView)
{
    show();
    GridView *view = form->StringGrid1;
    const int border = view->columnViewportPosition(1) + view->columnWidth(1);
    const int y = view->rowViewportPosition(2) + 5;
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(border, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(border + 40, y), view->viewport()->mapToGlobal(QPointF(border + 40, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(border + 40, y));
    EXPECT_EQ(grid().ColWidths(1), StringGrid::DefaultColWidth + 40);
    EXPECT_EQ(grid().Col(), 0); // the drag selected nothing

    grid().setColWidths(3, 55);
    EXPECT_EQ(view->columnWidth(3), 55);
    grid().setColWidths(3, -4);
    EXPECT_TRUE(view->isColumnHidden(3));
    EXPECT_GE(view->rowHeight(7), StringGrid::DefaultRowHeight);
}

TEST_F(FormTest, TheCellHintShowsTheWholeTextOfTheCellUnderTheMouse)
{
    show();
    grid().setCells(1, 2, "a long text that does not fit in its column at all");
    GridView *view = form->StringGrid1;
    const QPoint over = view->visualRect(view->model()->index(2, 1)).center();
    form->StringGrid1MouseMove(over.x(), over.y());
    EXPECT_EQ(view->hint(), QStringLiteral("a long text that does not fit in its column at all"));
    EXPECT_EQ(form->state.HintCol, 1);
    EXPECT_EQ(form->state.HintRow, 2);

    // Right of the last column: the text stays, the cell is none.
    grid().setColCount(2);
    form->StringGrid1MouseMove(view->viewport()->width() - 2, over.y());
    EXPECT_EQ(view->hint(), QStringLiteral("a long text that does not fit in its column at all"));
    EXPECT_EQ(form->state.HintCol, -1);
    EXPECT_EQ(form->state.HintRow, -1);

    const QPoint empty = view->visualRect(view->model()->index(3, 0)).center();
    form->StringGrid1MouseMove(empty.x(), empty.y());
    EXPECT_EQ(view->hint(), QString());
}

// However tall the table, the header-row view holds one row, and follows the
// columns and the text of row 0.
TEST_F(FormTest, TheHeaderRowViewHoldsOnlyRowZero)
{
    show();
    QAbstractItemModel *model = form->StringGrid1->headerRowView()->model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    grid().setRowCount(100000);
    grid().setColCount(9);
    form->document().setCell(8, 0, "Head");
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->columnCount(), 9);
    EXPECT_EQ(model->index(0, 8).data().toString(), QStringLiteral("Head"));
    EXPECT_EQ(form->StringGrid1->headerRowView()->verticalHeader()->count(), 1);
    ASSERT_TRUE(csvtogrid(grid(), "a,b\r\nc,d\r\n", ','));
    EXPECT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("b"));
}

// The shown column letters worked out where every later column stands at
// each width set, so the widths of a long line took time growing with the
// square of its columns: a line of a million cells never opened.
TEST_F(FormTest, AWideLoadDoesNotPlaceTheShownColumnLettersAtEachWidth)
{
    show();
    GridView *view = form->StringGrid1;
    ASSERT_TRUE(view->headersShown());
    QHeaderView *letters = view->horizontalHeader();
    int resized = 0;
    int placedOneByOne = 0;
    QObject::connect(letters, &QHeaderView::sectionResized, letters, [&] {
        ++resized;
        placedOneByOne += letters->updatesEnabled() ? 1 : 0;
    });
    constexpr int Cols = 3000;
    QByteArray line;
    for (int c = 0; c < Cols; ++c)
        line += QByteArray(1 + c % 40, 'x') + (c + 1 < Cols ? "," : "\r\n");
    ASSERT_TRUE(csvtogrid(grid(), line, ','));
    EXPECT_GT(resized, Cols / 2);
    EXPECT_EQ(placedOneByOne, 0);
    EXPECT_EQ(view->columnWidth(Cols - 1), grid().ColWidths(Cols - 1));

    // The letters paint again once the event loop runs, and a width set
    // then still reaches them at once.
    QCoreApplication::processEvents();
    EXPECT_TRUE(letters->updatesEnabled());
    grid().setColWidths(7, 77);
    EXPECT_EQ(letters->sectionSize(7), 77);
    form->Headers1Click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(letters->isVisible());
    EXPECT_FALSE(letters->updatesEnabled());
}
