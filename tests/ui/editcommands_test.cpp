/*
 * Runs the form's edit commands for sorting, finding, deleting, adding, copying and pasting, and
 * checks what they do to the grid. A test puts texts straight into the grid, sets the current
 * cell, calls a click handler or sends keys, and reads the cells back. Answers to input boxes are
 * queued in the prompter before the command runs, and the boxes it was asked to show are read from
 * it afterwards. Tests that depend on focus, an open cell editor or mouse positions show the form
 * first.
 */
#include "formfixture.h"

#include "ui/celldelegate.h"
#include "ui/gridview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>

using Kind = FakePrompter::Kind;

namespace {

// Sets the row count to the number of texts and marks each row with its old index in the next
// column, so a test can see where a row went. Cells in other columns or below the last row keep
// what they held.
void fillColumn(StringGrid &grid, int col, const QList<QByteArray> &texts)
{
    grid.setRowCount(int(texts.size()));
    for (int r = 0; r < texts.size(); ++r) {
        grid.setCells(col, r, texts[r]);
        grid.setCells(col + 1, r, QByteArray::number(r)); // where each row came from
    }
}

// Reads only the rows within the present count; text stored below it does not appear.
QList<QByteArray> column(const StringGrid &grid, int col)
{
    QList<QByteArray> texts;
    for (int r = 0; r < grid.RowCount(); ++r)
        texts.append(grid.Cells(col, r));
    return texts;
}

} // namespace

TEST_F(FormTest, SortPutsTheEmptyCellFirstAndIgnoresCase)
{
    fillColumn(grid(), 0, {"b", "A", "", "a", "10", "9"});
    grid().setCol(0);
    form->sortClick();
    const QList<QByteArray> sorted = column(grid(), 0);
    EXPECT_EQ(sorted[0], QByteArray());
    EXPECT_EQ(sorted[1], "10"); // text throughout: 10 before 9
    EXPECT_EQ(sorted[2], "9");
    // "A" and "a" are equal when case is ignored, so either may come first and both are compared
    // in lower case.
    EXPECT_EQ(sorted[3].toLower(), "a");
    EXPECT_EQ(sorted[4].toLower(), "a");
    EXPECT_EQ(sorted[5], "b");
    // Whole rows move together.
    EXPECT_EQ(grid().Cells(1, 0), "2");
    // "b" came from row 0 and is now last, so its mark "0" has to be in row 5.
    EXPECT_EQ(grid().Cells(1, 5), "0");
}

TEST_F(FormTest, SortKeepsTheHeaderRowInPlace)
{
    // "zeta" would come last if it were sorted with the data, so finding it on top shows that the
    // header was left out.
    fillColumn(grid(), 0, {"zeta", "b", "a"});
    form->Label1Click();
    ASSERT_EQ(grid().FixedRows(), 1);
    form->sortClick();
    EXPECT_EQ(column(grid(), 0), QList<QByteArray>({"zeta", "a", "b"}));

    // A single data row below the header: nothing to do.
    grid().setRowCount(2);
    grid().setCells(0, 1, "q");
    form->sortClick();
    EXPECT_EQ(column(grid(), 0), QList<QByteArray>({"zeta", "q"}));
}

// A cell matches when its whole text equals the search text apart from case. For "abc", column 0
// offers " abc" and "abcd", which both differ, so the hit is "ABC" in column 1, row 2. "ab" only
// begins a text and is not found.
TEST_F(FormTest, FindMatchesWholeTextsColumnByColumn)
{
    struct Case {
        const char *search;
        int col;
        int row; // -1: not found
    };
    // Column 0: " abc", "abcd", "x"; column 1: "ABC" in row 2; header row
    // (row 0) of column 2 holds "Head".
    grid().setCells(0, 0, " abc");
    grid().setCells(0, 1, "abcd");
    grid().setCells(0, 2, "x");
    grid().setCells(1, 2, "ABC");
    grid().setCells(2, 0, "Head");
    grid().setCells(1, 5, "x");
    form->Label1Click();
    const Case cases[] = {
        {"abc", 1, 2},
        {"X", 0, 2}, // column 0 comes before column 1
        {"head", 2, 0},
        {"ab", -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        // The current cell is put behind all the texts, so a search that began there would miss
        // them: it has to start from the first cell.
        grid().setCol(5);
        grid().setRow(10);
        // Clears the mark of the case before, which would otherwise make the check for a failed
        // search wrong.
        form->document().setFound(false);
        prompter->asked.clear();
        prompter->inputs.push_back(QString::fromLatin1(c.search));

        form->Find1Click();

        ASSERT_FALSE(prompter->asked.empty());
        EXPECT_EQ(prompter->asked[0].kind, Kind::Input);
        EXPECT_EQ(prompter->asked[0].caption, QStringLiteral("Search..."));
        EXPECT_EQ(prompter->asked[0].text, QStringLiteral("|")); // no prompt, empty default
        if (c.row < 0) {
            // A failed search asks for the text and then tells the user; a hit shows the input box
            // alone.
            ASSERT_EQ(prompter->asked.size(), 2u);
            EXPECT_EQ(prompter->asked[1].kind, Kind::Information);
            EXPECT_EQ(prompter->asked[1].caption, QStringLiteral("Search..."));
            EXPECT_EQ(prompter->asked[1].text, QStringLiteral("Not found records."));
            EXPECT_FALSE(form->document().Found());
        } else {
            EXPECT_EQ(prompter->asked.size(), 1u);
            EXPECT_EQ(grid().Col(), c.col);
            EXPECT_EQ(grid().Row(), c.row);
            EXPECT_TRUE(form->document().Found());
        }
    }
}

TEST_F(FormTest, FindCancelledOrEmptyDoesNothing)
{
    // The first cell is empty, so an empty search text would find it at once if the search were
    // run.
    grid().setCells(0, 0, "");
    prompter->inputs.push_back(QString());
    form->Find1Click(); // OK with an empty text
    form->Find1Click(); // Cancel
    // Two input boxes and nothing else: neither call went on to report that nothing was found.
    EXPECT_EQ(prompter->asked.size(), 2u);
    EXPECT_FALSE(form->document().Found());
}

TEST_F(FormTest, TheFoundMarkGoesWithTheNextMove)
{
    show();
    grid().setCells(3, 4, "needle");
    prompter->inputs.push_back(QStringLiteral("NEEDLE"));
    form->Find1Click();
    ASSERT_TRUE(form->document().Found());
    // The panel counts from 1 and gives the row as X and the column as Y: column 3, row 4 reads as
    // X:5 Y:4.
    EXPECT_EQ(form->panelText(TForm1::PositionPanel), QStringLiteral("X:5  Y:4"));

    // A key press in the grid moves the current cell and clears the mark.
    QTest::keyClick(form->StringGrid1, Qt::Key_Down);
    EXPECT_EQ(grid().Row(), 5);
    EXPECT_FALSE(form->document().Found());

    // The current cell is now in row 5, below the text, and the search still finds it in row 4.
    prompter->inputs.push_back(QStringLiteral("needle"));
    form->Find1Click();
    ASSERT_TRUE(form->document().Found());
    // So does a click on a cell, even the current one.
    const QRect found = form->StringGrid1->visualRect(form->StringGrid1->currentIndex());
    // The click lands on the cell that is current already, so the current cell does not change;
    // the click itself must clear the mark.
    QTest::mouseClick(form->StringGrid1->viewport(), Qt::LeftButton, {}, found.center());
    EXPECT_FALSE(form->document().Found());
    EXPECT_EQ(grid().Row(), 4);
}

TEST_F(FormTest, DeleteSelectedLineEmptiesOrRemovesTheCurrentRow)
{
    struct Case {
        QList<QByteArray> rows;
        int current;
        QList<QByteArray> after;
    };
    // The case with the last row has to stay at the end, because the check after the loop brings
    // back its "c".
    const Case cases[] = {
        {{"a", "b"}, 1, {"a", ""}},           // two rows: emptied, count stays
        {{"a", "b", "c"}, 1, {"a", "c"}},     // three: removed
        {{"a", "b", "c"}, 2, {"a", "b"}},     // the last row
    };
    show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.current);
        // Removed rows keep their text in the grid, so each case starts from a reset table.
        resetTable(grid());
        fillColumn(grid(), 0, c.rows);
        grid().setRow(c.current);
        // The command acts only while the grid itself has the focus; without this line no row
        // would change.
        form->StringGrid1->setFocus();
        form->DeleteSelected1Click();
        EXPECT_EQ(column(grid(), 0), c.after);
    }
    // The text of a removed last row stays stored and comes back with the row.
    form->Add2Click();
    EXPECT_EQ(grid().Cells(0, 2), "c");
}

TEST_F(FormTest, DeleteSelectedLineActsOnlyWhileTheGridHasTheFocus)
{
    show();
    fillColumn(grid(), 0, {"a", "b", "c"});
    grid().setRow(1);
    form->StringGrid1->setFocus();
    // Opening the cell editor takes the focus from the grid to the editor. The command must then
    // leave the row alone, as the user is working on the text.
    form->StringGrid1->edit(form->StringGrid1->currentIndex());
    ASSERT_TRUE(form->StringGrid1->isEditing());
    form->DeleteSelected1Click();
    EXPECT_EQ(grid().RowCount(), 3);
}

TEST_F(FormTest, RemovedColumnsAndRowsComeBackWithTheirText)
{
    // Column 5 and row 23 are the last ones of the starting table, so each remove command takes
    // exactly one of these texts out of view.
    grid().setCells(5, 0, "last column");
    grid().setColWidths(5, 240);
    grid().setCells(0, 23, "last row");
    form->Remove1Click();
    form->Remove2Click();
    EXPECT_EQ(grid().ColCount(), 5);
    EXPECT_EQ(grid().RowCount(), 23);
    form->Add1Click();
    form->Add2Click();
    EXPECT_EQ(cell(5, 0), QStringLiteral("last column"));
    // Only the text survives the removal. The width of 240 is gone and the column returns with the
    // default one.
    EXPECT_EQ(grid().ColWidths(5), StringGrid::DefaultColWidth);
    EXPECT_EQ(cell(0, 23), QStringLiteral("last row"));

    // Neither count goes below 1.
    for (int i = 0; i < 30; ++i) {
        form->Remove1Click();
        form->Remove2Click();
    }
    EXPECT_EQ(grid().ColCount(), 1);
    EXPECT_EQ(grid().RowCount(), 1);
}

TEST_F(FormTest, CopyAndPasteMoveOneWholeCell)
{
    grid().setCells(1, 1, "one; two");
    grid().setCol(1);
    grid().setRow(1);
    form->Copy1Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one; two"));

    // A cell holding a line break goes back into one cell when it was
    // copied here; the same text from elsewhere is two rows.
    grid().setCells(1, 1, "line 1\r\nline 2, \xc3\xbc");
    form->Copy1Click();
    grid().setRow(2);
    form->Paste1Click();
    EXPECT_EQ(grid().Cells(1, 2), QByteArray("line 1\r\nline 2, \xc3\xbc"));
    // Nothing may spill over: the line break did not fill the row below, nor the comma the column
    // to the right.
    EXPECT_EQ(grid().Cells(1, 3), QByteArray());
    EXPECT_EQ(grid().Cells(2, 2), QByteArray());
    QGuiApplication::clipboard()->setText(QStringLiteral("line 1\r\nline 2, ü"));
    grid().setRow(4);
    form->Paste1Click();
    EXPECT_EQ(grid().Cells(1, 4), QByteArray("line 1"));
    EXPECT_EQ(grid().Cells(1, 5), QByteArray("line 2, \xc3\xbc"));
    grid().setRow(2);

    // Pasting from an empty clipboard must not empty the current cell, which is row 2 again.
    QGuiApplication::clipboard()->clear();
    form->Paste1Click();
    EXPECT_EQ(grid().Cells(1, 2), QByteArray("line 1\r\nline 2, \xc3\xbc"));
}

TEST_F(FormTest, MenuShortcutsWinOverTheCellEditorButTheTextKeys)
{
    show();
    form->activateWindow();
    // Key shortcuts and the focus widget depend on an active window, so the test waits for it
    // before sending keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    grid().setCells(0, 0, "whole cell");
    form->StringGrid1->setFocus();
    form->StringGrid1->edit(form->StringGrid1->currentIndex());
    // With the editor open, the focus widget is its line edit; the cast gives null if no editor
    // was opened.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setSelection(0, 5);

    // Ctrl+C is the editor's: it copies the selection, not the cell.
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("whole"));

    // Ctrl+Insert and Shift+Delete are common keys for copy and cut in a text field. Here the menu
    // wins: the first adds a column, the second removes a row.
    QTest::keyClick(editor, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(grid().ColCount(), StringGrid::InitialColCount + 1);
    // The focus widget is asked for again, because the editor from above may be gone once the
    // column count has changed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(grid().RowCount(), StringGrid::InitialRowCount - 1);
}

TEST_F(FormTest, TypingEditsTheCurrentCellAndTabMovesOn)
{
    show();
    grid().setCells(0, 0, "old");
    GridView *view = form->StringGrid1;
    QTest::keyClick(view, Qt::Key_N);
    ASSERT_TRUE(view->isEditing());
    // The editor exists only from the first typed key on, so it is fetched after that key.
    auto *editor = qobject_cast<QLineEdit *>(view->cellDelegate()->currentEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("n")); // typing replaces the text
    editor->insert(QStringLiteral("é"));
    // Tab stores the text before it moves on: "né" arrives in column 0 as UTF-8, and column 1
    // becomes current.
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(grid().Cells(0, 0), QByteArray("n\xc3\xa9"));
    EXPECT_EQ(grid().Col(), 1);
    // Qt reports Shift+Tab as its own key, Backtab, so the test sends that key along with the
    // modifier.
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(grid().Col(), 0);
}
