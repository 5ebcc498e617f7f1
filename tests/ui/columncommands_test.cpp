/*
 * Runs the form's column, row and find commands by triggering their actions, then checks the
 * table, the rows shown, the undo stack and the side panels. Each test starts from the same small
 * file, opened by the fixture. Answers to prompts and dialogs must be queued in the prompter
 * before an action is triggered, because the command uses them while trigger() runs. Rows and
 * columns passed to cell() and grid() are places in the document, while shown() and selections
 * count only the rows a filter leaves. Row 0 is the header, so it stays in the view under the
 * filters used here.
 */
#include "formfixture.h"

#include "ui/findallpanel.h"
#include "ui/gridview.h"
#include "ui/rowformdialog.h"
#include "ui/valuefilterdialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <functional>

using Kind = FakePrompter::Kind;

namespace {

// A header row and four cities, two of them Oslo.
const QByteArray kFile = "Name,City\r\n\"Doe, Jane\",Oslo\r\n\"Smith, Al\",Lyon\r\n\"Roe, Bo\",Oslo\r\nKim,Cork\r\n";

class ColumnCommands : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        open(write(QStringLiteral("people.csv"), kFile));
        form->Label1Click();
    }

    // The first cell of every row the user sees.
    QStringList shown(int col = 0)
    {
        QStringList rows;
        const RowFilter &filter = form->document().rowFilter();
        // viewRowCount() takes the table's full row count, and documentRow() turns a place in the
        // view into a document row. With only Oslo kept, view rows 0, 1, 2 are document rows 0, 1,
        // 3.
        for (int r = 0; r < filter.viewRowCount(grid().RowCount()); ++r)
            rows << cell(col, filter.documentRow(r));
        return rows;
    }

    // Takes a document row and reads it whole, so it also reaches rows and columns that are hidden
    // from the user.
    QStringList row(int r)
    {
        QStringList cells;
        for (int c = 0; c < grid().ColCount(); ++c)
            cells << cell(c, r);
        return cells;
    }

    // Filter by value on col, leaving only the listed values checked.
    void keepValues(int col, const QStringList &values)
    {
        // The command filters the current column. The cursor stays there afterwards, so a test
        // that goes on with another column must set it again.
        grid().setCol(col);
        // The values are captured by copy because the prompter holds the lambda and may keep it
        // after this call returns.
        prompter->dialogAction = [values](QDialog &dialog) {
            // A cast to a reference throws when some other dialog opens, so a wrong dialog fails
            // the test.
            auto &filter = dynamic_cast<ValueFilterDialog &>(dialog);
            QListWidget *list = filter.valueList();
            for (int i = 0; i < list->count(); ++i) {
                // Items read like "Oslo  (2)"; the part before the two spaces and the bracket is
                // the value, here "Oslo".
                const QString value = list->item(i)->text().section(u"  ("_qs, 0, 0);
                // Each item is set one way or the other, so the result does not depend on what was
                // checked before. A requested value that the list does not offer is ignored.
                list->item(i)->setCheckState(values.contains(value) ? Qt::Checked : Qt::Unchecked);
            }
            dialog.setResult(QDialog::Accepted);
        };
        form->action(u"FilterValues1")->trigger();
    }
};

TEST_F(ColumnCommands, FilterByValueKeepsTheCheckedValuesAndFollowsItsColumn)
{
    keepValues(1, {u"Oslo"_qs});
    EXPECT_EQ(shown(), (QStringList{u"Name"_qs, u"Doe, Jane"_qs, u"Roe, Bo"_qs}));
    // The count includes the header: row 0 and two Oslo rows out of the file's five.
    EXPECT_EQ(form->filterText(), u"3 of 5 rows"_qs);
    // A filter changes only the view, so the document must not ask to be saved.
    EXPECT_FALSE(form->document().isModified());

    // A text filter on another column narrows the rows further.
    ASSERT_TRUE(form->applyRowFilter({0, u"roe"_qs, false, false}));
    // "roe" finds "Roe, Bo", so this match ignores case.
    EXPECT_EQ(shown(), (QStringList{u"Name"_qs, u"Roe, Bo"_qs}));

    // A column inserted left of both moves the filters with their columns.
    grid().setCol(0);
    form->InsertColLeft1Click();
    // Name is now column 1, hence shown(1). A text filter left on column 0 would look into the new
    // empty column and find no "roe".
    EXPECT_EQ(shown(1), (QStringList{u"Name"_qs, u"Roe, Bo"_qs}));
    form->Undo1Click();
    EXPECT_EQ(shown(), (QStringList{u"Name"_qs, u"Roe, Bo"_qs}));

    // Checking every value again drops the column's value filter alone.
    keepValues(1, {u"Oslo"_qs, u"Lyon"_qs, u"Cork"_qs});
    EXPECT_EQ(shown(), (QStringList{u"Name"_qs, u"Roe, Bo"_qs}));
    keepValues(1, {u"Lyon"_qs});
    // Lyon belongs to Smith, whose name fails the text filter, so no data row passes both and the
    // header stands alone.
    EXPECT_EQ(shown(), (QStringList{u"Name"_qs}));
    // Clear drops the text filter and the value filter together, which brings back all five rows.
    form->filterRows(static_cast<int>(FilterCommand::Clear));
    EXPECT_EQ(form->filterText(), QString());
    EXPECT_EQ(shown().size(), 5);
}

TEST_F(ColumnCommands, FilterByValueListsOnlyWhatTheOtherFiltersLeave)
{
    ASSERT_TRUE(form->applyRowFilter({0, u","_qs, false, false})); // every name but Kim
    QStringList listed;
    grid().setCol(1);
    // No result is set, so the dialog keeps QDialog's initial Rejected: the test only reads the
    // list.
    prompter->dialogAction = [&listed](QDialog &dialog) {
        QListWidget *list = dynamic_cast<ValueFilterDialog &>(dialog).valueList();
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
    };
    form->action(u"FilterValues1")->trigger();
    // Cork is missing because only Kim has it, and "City" is not offered because the header is no
    // value.
    EXPECT_EQ(listed, (QStringList{u"Oslo  (2)"_qs, u"Lyon  (1)"_qs}));
}

TEST_F(ColumnCommands, FindAllListsTheShownMatchesInADockAndGoesToThem)
{
    keepValues(1, {u"Oslo"_qs, u"Cork"_qs});
    // Matches are counted by cell, not by letter. "Doe, Jane", Oslo, "Roe, Bo", Oslo and Cork make
    // five, though Oslo holds two o's when case is ignored.
    prompter->inputs.push_back(u"o"_qs);
    form->action(u"FindAll1")->trigger();
    FindAllPanel *panel = form->findAllPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(form->findAllDock()->isHidden());
    // "Smith, Al" and Lyon are filtered out; the header row's "Name" has no o.
    EXPECT_EQ(panel->countText(), u"5 matches"_qs);
    // The fifth hit is Cork. Its row is document row 4, although it stands at place 3 in the
    // filtered view.
    const CellHit last = panel->hitAt(4);
    EXPECT_EQ(last, (CellHit{1, 4}));
    // Emitting the panel's signal stands in for the user choosing that line.
    emit panel->goToCell(last.col, last.row);
    EXPECT_EQ(grid().Col(), 1);
    EXPECT_EQ(grid().Row(), 4);
    EXPECT_TRUE(form->document().Found());
}

// The list kept the places of a search made before later edits, so a click
// could go to a cell that no longer held the match.
namespace {

std::vector<CellHit> listed(const FindAllPanel &panel)
{
    std::vector<CellHit> hits;
    for (int line = 0; line < panel.view()->model()->rowCount(); ++line)
        hits.push_back(panel.hitAt(line));
    // Sorted by row, then column, so that comparisons do not depend on the order of the panel's
    // lines.
    std::sort(hits.begin(), hits.end(), [](CellHit a, CellHit b) { return std::pair(a.row, a.col) < std::pair(b.row, b.col); });
    return hits;
}

} // namespace

TEST_F(ColumnCommands, FindAllFollowsEditsSortsAndDeletedRows)
{
    // The order matters, as each change starts from the table the one before it left. Oslo is in
    // rows 1, 3, 4 after typing, 2, 3, 4 after the sort puts Lyon first, 1, 2, 3 once Lyon's row
    // is deleted, and 2, 3, 4 after the undo. The count stays at 3, so only the places can show a
    // stale list.
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"typed", [&] { form->StringGrid1->model()->setData(form->StringGrid1->model()->index(4, 1), u"Oslo"_qs); }},
        {"sorted", [&] {
             grid().setCol(1);
             form->action(u"SortTextAsc1")->trigger();
         }},
        {"row deleted", [&] {
             grid().setRow(1);
             form->action(u"DeleteRows1")->trigger();
         }},
        {"undone", [&] { form->action(u"Undo1")->trigger(); }},
    };
    // One answer serves the whole test: the list is remade after each change without asking for
    // the text again.
    prompter->inputs.push_back(u"Oslo"_qs);
    form->action(u"FindAll1")->trigger();
    FindAllPanel *panel = form->findAllPanel();
    ASSERT_NE(panel, nullptr);
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        // No line leads anywhere between the change and the new list.
        EXPECT_TRUE(panel->isOutOfDate());
        // The new list is made from the event loop, not inside the change, so events must run
        // before it can be checked.
        QCoreApplication::processEvents();
        EXPECT_FALSE(panel->isOutOfDate());
        // The expected hits come from the table itself. Looking at column 1 is enough, since no
        // name contains Oslo.
        std::vector<CellHit> now;
        for (int r = 0; r < grid().RowCount(); ++r)
            if (cell(1, r) == u"Oslo"_qs)
                now.push_back({1, r});
        EXPECT_EQ(listed(*panel), now);
        EXPECT_EQ(panel->countText(), QString::number(now.size()) + u" matches"_qs);
    }
}

TEST_F(ColumnCommands, ABigTablesFindAllSaysItIsOutOfDateAndGoesNowhereUntilRefreshed)
{
    // 1001 columns by 1000 rows make 1,001,000 cells, enough that the panel waits for Refresh
    // instead of remaking the list by itself as in the test above.
    grid().setColCount(1001);
    grid().setRowCount(1000);
    prompter->inputs.push_back(u"Oslo"_qs);
    form->action(u"FindAll1")->trigger();
    FindAllPanel *panel = form->findAllPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->noteText(), QString());
    // This overwrites the match in row 1, the place the old list's first line points to.
    form->StringGrid1->model()->setData(form->StringGrid1->model()->index(1, 1), u"Bergen"_qs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isOutOfDate());
    EXPECT_EQ(panel->noteText(), u"The table has changed since this list was made."_qs);
    EXPECT_FALSE(panel->view()->isEnabled());
    // The cursor is put on row 4, which holds no match, so that any jump would show.
    grid().setCol(0);
    grid().setRow(4);
    // The view is disabled and would take no click, so the signal is emitted directly to check
    // that the handler itself refuses.
    emit panel->view()->activated(panel->view()->model()->index(0, 0));
    EXPECT_EQ(grid().Row(), 4);

    // The form is never shown in this test, so isVisible() would be false; isVisibleTo() asks
    // whether the button would appear with its panel.
    ASSERT_TRUE(panel->refreshButton()->isVisibleTo(panel));
    panel->refreshButton()->click();
    EXPECT_FALSE(panel->isOutOfDate());
    // Only "Roe, Bo" in row 3 still has Oslo, so the same first line now leads there.
    EXPECT_EQ(listed(*panel), (std::vector<CellHit>{{1, 3}}));
    emit panel->view()->activated(panel->view()->model()->index(0, 0));
    EXPECT_EQ(grid().Row(), 3);
}

TEST_F(ColumnCommands, RowFormEditsTheCurrentRowAsOneUndoStep)
{
    grid().setRow(3);
    QString first;
    prompter->dialogAction = [&first](QDialog &dialog) {
        auto &rowForm = dynamic_cast<RowFormDialog &>(dialog);
        first = rowForm.field(0)->toPlainText();
        rowForm.field(1)->setPlainText(u"Bergen"_qs);
        // setPlainText() clears the document's modified flag, which typing would have set, so it
        // is set by hand to make the field look edited.
        rowForm.field(1)->document()->setModified(true);
        // Goes through accept(), as the OK button would, rather than setting the result alone.
        rowForm.accept();
    };
    form->action(u"RowForm1")->trigger();
    EXPECT_EQ(first, u"Roe, Bo"_qs);
    EXPECT_EQ(row(3), (QStringList{u"Roe, Bo"_qs, u"Bergen"_qs}));
    EXPECT_EQ(form->document().undoStack().count(), 1);
    form->Undo1Click();
    EXPECT_EQ(row(3), (QStringList{u"Roe, Bo"_qs, u"Oslo"_qs}));
}

TEST_F(ColumnCommands, SplitUnderAFilterIsOneStepThatUndoes)
{
    keepValues(1, {u"Oslo"_qs});
    // keepValues() left the cursor on City; without this the command would split that column.
    grid().setCol(0);
    prompter->dialogAction = [](QDialog &dialog) {
        dialog.findChild<QLineEdit *>()->setText(u", "_qs);
        dialog.setResult(QDialog::Accepted);
    };
    form->action(u"SplitColumn1")->trigger();
    // The source column stays and the two parts go in to its right, so City moves from column 1 to
    // column 3.
    ASSERT_EQ(grid().ColCount(), 4);
    EXPECT_EQ(row(0), (QStringList{u"Name"_qs, u"Name 1"_qs, u"Name 2"_qs, u"City"_qs}));
    EXPECT_EQ(row(1), (QStringList{u"Doe, Jane"_qs, u"Doe"_qs, u"Jane"_qs, u"Oslo"_qs}));
    // The hidden row is left as it was.
    EXPECT_EQ(row(2), (QStringList{u"Smith, Al"_qs, QString(), QString(), u"Lyon"_qs}));
    // The value filter moved with City.
    EXPECT_EQ(shown(), (QStringList{u"Name"_qs, u"Doe, Jane"_qs, u"Roe, Bo"_qs}));
    // Inserting the columns, naming them and filling the shown rows must undo together.
    EXPECT_EQ(form->document().undoStack().count(), 1);

    form->Undo1Click();
    EXPECT_EQ(grid().ColCount(), 2);
    EXPECT_EQ(row(1), (QStringList{u"Doe, Jane"_qs, u"Oslo"_qs}));
    EXPECT_EQ(shown(), (QStringList{u"Name"_qs, u"Doe, Jane"_qs, u"Roe, Bo"_qs}));
    EXPECT_FALSE(form->document().isModified());
}

TEST_F(ColumnCommands, SplitByAnInvalidPatternSaysWhyAndChangesNothing)
{
    prompter->dialogAction = [](QDialog &dialog) {
        // "(" is an unclosed group, invalid only as a pattern, so the check box below must be on
        // for the split to fail.
        dialog.findChild<QLineEdit *>()->setText(u"("_qs);
        dialog.findChild<QCheckBox *>()->setChecked(true);
        dialog.setResult(QDialog::Accepted);
    };
    form->action(u"SplitColumn1")->trigger();
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().kind, Kind::Warning);
    EXPECT_EQ(grid().ColCount(), 2);
    EXPECT_EQ(form->document().undoStack().count(), 0);
}

TEST_F(ColumnCommands, HiddenColumnsShowInTheStatusBarAndFollowMoves)
{
    grid().setCol(0);
    form->action(u"HideColumns1")->trigger();
    EXPECT_TRUE(form->StringGrid1->isColumnHidden(0));
    EXPECT_EQ(form->hiddenText(), u"1 columns hidden"_qs);
    EXPECT_EQ(grid().Col(), 1); // the cursor left the hidden column
    // City moves left past the hidden Name; Name stays hidden in its new place.
    form->action(u"MoveColsLeft1")->trigger();
    EXPECT_EQ(cell(0, 0), u"City"_qs);
    EXPECT_TRUE(form->StringGrid1->isColumnHidden(1));
    EXPECT_FALSE(form->StringGrid1->isColumnHidden(0));
    form->action(u"ShowColumns1")->trigger();
    EXPECT_EQ(form->hiddenText(), QString());
    EXPECT_FALSE(form->StringGrid1->isColumnHidden(1));

    // Another file starts with every column shown.
    form->action(u"HideColumns1")->trigger();
    // The column move left the document changed, so opening a file asks about saving first.
    prompter->saveChoices.push_back(Prompter::SaveChoice::DontSave);
    open(path(QStringLiteral("people.csv")));
    EXPECT_EQ(form->hiddenText(), QString());
    EXPECT_FALSE(form->StringGrid1->isColumnHidden(0));
    EXPECT_FALSE(form->StringGrid1->isColumnHidden(1));
}

TEST_F(ColumnCommands, MoveKeysWorkInTheGridButLeaveTheCellEditorItsWordSelection)
{
    // The key presses below need a shown, active window to reach the widget that has the focus.
    show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    grid().setCol(0);
    grid().setRow(1);
    form->StringGrid1->setFocus();
    QTest::keyClick(form->StringGrid1, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(row(0), (QStringList{u"City"_qs, u"Name"_qs}));
    EXPECT_EQ(grid().Col(), 1);

    form->StringGrid1->edit(form->StringGrid1->currentIndex());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Starting at 0 drops any selection the editor opened with and leaves a word to the right, so
    // selected text at the end proves that the editor got the key.
    editor->setCursorPosition(0);
    QTest::keyClick(editor, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(row(0), (QStringList{u"City"_qs, u"Name"_qs}));
    EXPECT_FALSE(editor->selectedText().isEmpty());
}

TEST_F(ColumnCommands, FrozenColumnsStayOverTheLeftOfTheGrid)
{
    show();
    // Freezing takes the columns from the left edge through the current one: column 0 gives one
    // frozen column, column 1 in the tests below gives two.
    grid().setCol(0);
    form->action(u"FreezeColumns1")->trigger();
    QTableView *frozen = form->frozenView();
    ASSERT_NE(frozen, nullptr);
    EXPECT_TRUE(frozen->isVisible());
    EXPECT_FALSE(frozen->isColumnHidden(0));
    EXPECT_TRUE(frozen->isColumnHidden(1));
    EXPECT_EQ(frozen->width(), form->StringGrid1->columnWidth(0) + 1);
    form->action(u"UnfreezeColumns1")->trigger();
    EXPECT_FALSE(frozen->isVisible());
}

// The frozen columns' header cells and letters scrolled away sideways with
// the rest while their cells stayed.
TEST_F(ColumnCommands, TheFrozenHeaderCellsAndLettersStayWhenTheGridScrollsRight)
{
    // Far more columns and rows than a 700 by 400 window can hold, so the grid can scroll both
    // ways.
    grid().setColCount(40);
    grid().setRowCount(300);
    form->resize(700, 400);
    show();
    GridView *view = form->StringGrid1;
    ASSERT_TRUE(view->headersShown());
    grid().setCol(1);
    form->action(u"FreezeColumns1")->trigger();
    QTableView *frozen = form->frozenView();
    QHeaderView *letters = frozen->horizontalHeader();
    QTableView *headerCells = form->frozenHeaderRow();
    const int frozenWidth = view->columnWidth(0) + view->columnWidth(1);
    // In the view's coordinates: starts one letter-header height above the viewport and reaches
    // one header-row height into it, as wide as the two frozen columns. It covers just the part
    // that must not move.
    const QRect top(view->viewport()->geometry().topLeft() - QPoint(0, view->horizontalHeader()->height()),
                    QSize(frozenWidth, view->horizontalHeader()->height() + view->headerRowView()->height()));
    // Lets pending layout and painting finish, so that the first picture is of the settled view.
    QCoreApplication::processEvents();
    const QImage before = view->grab(top).toImage();

    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    view->verticalScrollBar()->setValue(120);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->grab(top).toImage(), before);
    ASSERT_TRUE(headerCells->isVisible());
    ASSERT_TRUE(letters->isVisible());
    EXPECT_EQ(headerCells->indexAt(QPoint(2, 2)).data().toString(), u"Name"_qs);
    EXPECT_EQ(headerCells->indexAt(QPoint(view->columnWidth(0) + 2, 2)).data().toString(), u"City"_qs);
    EXPECT_EQ(letters->model()->headerData(letters->logicalIndexAt(2), Qt::Horizontal).toString(), u"A"_qs);
    EXPECT_TRUE(letters->isSectionHidden(2));
    // The frozen rows are the grid's, row for row.
    EXPECT_EQ(frozen->rowAt(0), view->rowAt(0));
    // Both viewports must start at the same point, or equal rowAt(0) results would not mean that
    // the rows line up on screen.
    EXPECT_EQ(frozen->viewport()->mapTo(view, QPoint()), view->viewport()->mapTo(view, QPoint()));
    EXPECT_EQ(frozen->rowHeight(view->rowAt(0)), view->rowHeight(view->rowAt(0)));

    // A frozen letter selects its whole column, as the grid's own do.
    QTest::mouseClick(letters->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(view->selectedArea().left(), 0);
    EXPECT_EQ(view->selectedArea().width(), 1);
    // 299 is the number of rows below the header, so the check holds whether or not the selected
    // area counts the header row.
    EXPECT_GE(view->selectedArea().height(), 299);

    form->action(u"UnfreezeColumns1")->trigger();
    EXPECT_FALSE(headerCells->isVisible());
    EXPECT_FALSE(frozen->isVisible());
}

// Moving left, the current cell went under the frozen columns and out of
// sight; moving into a frozen column scrolled the rest back.
TEST_F(ColumnCommands, TheCurrentCellIsKeptClearOfTheFrozenColumns)
{
    grid().setColCount(40);
    form->resize(700, 400);
    show();
    GridView *view = form->StringGrid1;
    grid().setCol(1);
    form->action(u"FreezeColumns1")->trigger();
    const int frozenWidth = view->columnWidth(0) + view->columnWidth(1);
    QScrollBar *across = view->horizontalScrollBar();
    grid().setCol(30);
    // Without a scrolled grid the loop below would prove nothing.
    ASSERT_GT(across->value(), 0);
    // Stops at 2, the first column that is not frozen. At each step the cell must begin right of
    // the frozen columns and end inside the viewport.
    for (int col = 29; col >= 2; --col) {
        QTest::keyClick(view, Qt::Key_Left);
        ASSERT_EQ(grid().Col(), col);
        EXPECT_GE(view->columnViewportPosition(col), frozenWidth) << col;
        EXPECT_LE(view->columnViewportPosition(col) + view->columnWidth(col), view->viewport()->width()) << col;
    }
    // A position other than 0 makes a scroll back visible: column 0 is frozen and in sight
    // already, so going there must leave the 10 alone.
    across->setValue(10);
    grid().setCol(0);
    EXPECT_EQ(across->value(), 10);
}

// Each command on a selection of shown rows under a filter that hides row 3
// ("Roe, Bo"): one undo step that changes only rows the user sees.
struct ShownRowsCase {
    const char *name;
    const char16_t *action;
    QRect selection; // columns x..right, shown rows y..bottom
    QStringList after; // every row, cells joined by '|'
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// It makes a failing case print its name instead of raw bytes.
void PrintTo(const ShownRowsCase &c, std::ostream *out)
{
    *out << c.name;
}

class ShownRowsCommands : public ColumnCommands, public ::testing::WithParamInterface<ShownRowsCase> {};

TEST_P(ShownRowsCommands, ChangeOnlyTheShownRowsInOneStep)
{
    const ShownRowsCase &c = GetParam();
    // The pattern matches names that do not begin with "Roe". Shown rows 1, 2, 3 are then document
    // rows 1, 2, 4.
    ASSERT_TRUE(form->applyRowFilter({0, u"^(?!Roe)"_qs, false, true}));
    ASSERT_EQ(shown(), (QStringList{u"Name"_qs, u"Doe, Jane"_qs, u"Smith, Al"_qs, u"Kim"_qs}));
    form->StringGrid1->selectArea(c.selection);
    // The separator for JoinColumns.
    prompter->inputs.push_back(u"/"_qs);
    // Accepts whatever dialog a case opens with its initial settings.
    prompter->dialogAction = [](QDialog &dialog) { dialog.setResult(QDialog::Accepted); };
    form->action(c.action)->trigger();
    QStringList rows;
    // Reads document rows, including hidden row 3, to show that the command left it alone.
    for (int r = 0; r < grid().RowCount(); ++r)
        rows << row(r).join(u'|');
    EXPECT_EQ(rows, c.after);
    EXPECT_EQ(form->document().undoStack().count(), 1);
    form->Undo1Click();
    EXPECT_EQ(cell(1, 3), u"Oslo"_qs);
    EXPECT_EQ(cell(0, 1), u"Doe, Jane"_qs);
    EXPECT_EQ(cell(0, 4), u"Kim"_qs);
}

// Selections are x, y, width, height in shown rows. FillDown's QRect(0, 1, 1, 3) covers document
// rows 1, 2 and 4, so "Doe, Jane" lands in 2 and 4 and skips "Roe, Bo". JoinColumns adds a column
// for the whole table, so the hidden row gets an empty cell there. SortKeys selects nothing and
// reorders Doe, Smith, Kim within rows 1, 2 and 4. The names become part of the test names, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShownRowsCommands,
    ::testing::Values(
        ShownRowsCase{"FillDown", u"FillDown1", QRect(0, 1, 1, 3),
                      {u"Name|City"_qs, u"Doe, Jane|Oslo"_qs, u"Doe, Jane|Lyon"_qs, u"Roe, Bo|Oslo"_qs,
                       u"Doe, Jane|Cork"_qs}},
        ShownRowsCase{"MoveRowsDown", u"MoveRowsDown1", QRect(0, 1, 2, 1),
                      {u"Name|City"_qs, u"Smith, Al|Lyon"_qs, u"Doe, Jane|Oslo"_qs, u"Roe, Bo|Oslo"_qs,
                       u"Kim|Cork"_qs}},
        // Past the hidden row: Kim and Smith change places around it.
        ShownRowsCase{"MoveRowsUpOverAHiddenRow", u"MoveRowsUp1", QRect(0, 3, 2, 1),
                      {u"Name|City"_qs, u"Doe, Jane|Oslo"_qs, u"Kim|Cork"_qs, u"Roe, Bo|Oslo"_qs,
                       u"Smith, Al|Lyon"_qs}},
        ShownRowsCase{"JoinColumns", u"JoinColumns1", QRect(0, 1, 2, 1),
                      {u"Name|City|Name/City"_qs, u"Doe, Jane|Oslo|Doe, Jane/Oslo"_qs,
                       u"Smith, Al|Lyon|Smith, Al/Lyon"_qs, u"Roe, Bo|Oslo|"_qs, u"Kim|Cork|Kim/Cork"_qs}},
        ShownRowsCase{"SortKeys", u"SortKeys1", QRect(),
                      {u"Name|City"_qs, u"Doe, Jane|Oslo"_qs, u"Kim|Cork"_qs, u"Roe, Bo|Oslo"_qs,
                       u"Smith, Al|Lyon"_qs}}),
    [](const ::testing::TestParamInfo<ShownRowsCase> &info) { return std::string(info.param.name); });

} // namespace
