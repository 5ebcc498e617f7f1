/*
 * Drives searching, replacing and sorting through a real main window and checks the cells, the
 * current position, the messages and the undo stack. Each test fills the grid directly, then acts
 * through the form's click handlers, its actions or the buttons of the find and replace dialog.
 * Find1Click takes its text from the scripted prompter, so an answer has to be queued before the
 * call. Expected tables are flat lists read row by row, although the search itself runs down one
 * column before it goes on to the next.
 */
#include "formfixture.h"

#include "ui/findreplacedialog.h"
#include "ui/gridview.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <utility>

using Kind = FakePrompter::Kind;

namespace {

class ReplaceAllForm : public FormTest
{
protected:
    // Writes straight to the grid, not through the document, so it adds no undo step. The column
    // count comes from the first row: pass at least one row and keep all rows equally long, or a
    // short row leaves old text in its last cells.
    void fill(std::initializer_list<std::initializer_list<const char *>> rows)
    {
        grid().setRowCount(static_cast<int>(rows.size()));
        grid().setColCount(static_cast<int>(rows.begin()->size()));
        int r = 0;
        for (const auto &row : rows) {
            int c = 0;
            for (const char *text : row)
                grid().setCells(c++, r, text);
            ++r;
        }
    }

    // Sets both texts, the cell mode, the regex box and the scope on every call, so nothing chosen
    // in an earlier round of a loop carries over into the next.
    FindReplaceDialog *dialog(const QString &find, const QString &with, bool whole = false, bool regex = false,
                              int scope = FindReplaceDialog::WholeTable)
    {
        form->Replace1Click();
        FindReplaceDialog *d = form->findReplaceDialog();
        d->findEdit()->setText(find);
        d->replaceEdit()->setText(with);
        (whole ? d->wholeCellButton() : d->partCellButton())->setChecked(true);
        d->regexBox()->setChecked(regex);
        d->scopeBox()->setCurrentIndex(scope);
        return d;
    }

    // The cell at column c and row r lands at index r * ColCount + c; in a table two columns wide,
    // column 1 is at indexes 1, 3 and 5.
    QList<QByteArray> cells()
    {
        QList<QByteArray> all;
        for (int r = 0; r < grid().RowCount(); ++r)
            for (int c = 0; c < grid().ColCount(); ++c)
                all.append(grid().Cells(c, r));
        return all;
    }
};

TEST_F(ReplaceAllForm, FindNextAndPreviousGoColumnByColumnAndWrapWithANote)
{
    // "k" at (0,1), (1,0), (1,2).
    fill({{"a", "K"}, {"k", "b"}, {"c", "k"}});
    struct Step {
        void (TForm1::*command)();
        int col;
        int row;
        bool wrapped;
    };
    prompter->inputs.push_back(QStringLiteral("k"));
    form->Find1Click();
    ASSERT_EQ(grid().Col(), 0);
    ASSERT_EQ(grid().Row(), 1);
    const Step steps[] = {
        {&TForm1::FindNext1Click, 1, 0, false},     {&TForm1::FindNext1Click, 1, 2, false},
        {&TForm1::FindNext1Click, 0, 1, true},      {&TForm1::FindPrevious1Click, 1, 2, true},
        {&TForm1::FindPrevious1Click, 1, 0, false}, {&TForm1::FindPrevious1Click, 0, 1, false},
    };
    for (const Step &step : steps) {
        (form.get()->*step.command)();
        EXPECT_EQ(grid().Col(), step.col);
        EXPECT_EQ(grid().Row(), step.row);
        EXPECT_TRUE(form->document().Found());
        // A step that does not wrap must also clear the note left by the one before, as the fifth
        // step does after the fourth.
        EXPECT_EQ(form->noteText(), step.wrapped ? QStringLiteral("Search continued from the other end.") : QString());
    }
    // A text found nowhere says so, as Find does.
    prompter->inputs.push_back(QStringLiteral("zz"));
    form->Find1Click();
    // Find1Click has already asked for the text and reported the miss; clearing the record leaves
    // only what FindNext1Click shows, which repeats the search without asking again.
    prompter->asked.clear();
    form->FindNext1Click();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].kind, Kind::Information);
    EXPECT_EQ(prompter->asked[0].text, QStringLiteral("Not found records."));
}

TEST_F(ReplaceAllForm, ReplaceAllIsOneUndoStepAndSaysHowManyCellsChanged)
{
    // Three cells hold a "word, word" pair: "Smith, John" becomes "John Smith" because \2 is put
    // before \1. "x", "none" and the empty cell do not match and are not counted.
    fill({{"Smith, John", "x"}, {"Doe, Jane", "Smith, Al"}, {"none", ""}});
    const QList<QByteArray> before = cells();
    const int steps = form->document().undoStack().count();
    FindReplaceDialog *d = dialog(QStringLiteral("(\\w+), (\\w+)"), QStringLiteral("\\2 \\1"), false, true);
    d->replaceAllButton()->click();
    EXPECT_EQ(cells(), (QList<QByteArray>{"John Smith", "x", "Jane Doe", "Al Smith", "none", ""}));
    EXPECT_EQ(d->message(), QStringLiteral("3 cells replaced."));
    EXPECT_EQ(form->document().undoStack().count(), steps + 1);
    form->Undo1Click();
    EXPECT_EQ(cells(), before);
    form->Redo1Click();
    EXPECT_EQ(grid().Cells(1, 1), "Al Smith");
}

TEST_F(ReplaceAllForm, ScopeLimitsWhereCellsChange)
{
    struct Case {
        int scope;
        QList<QByteArray> expected;
    };
    const Case cases[] = {
        {FindReplaceDialog::WholeTable, {"y", "y", "y", "y", "y", "y"}},
        {FindReplaceDialog::CurrentColumn, {"x", "y", "x", "y", "x", "y"}},
        {FindReplaceDialog::Selection, {"x", "x", "y", "y", "x", "x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scope);
        fill({{"x", "x"}, {"x", "x"}, {"x", "x"}});
        // The current cell is (1,0) while the selection is row 1, so the column scope and the
        // selection scope give different results. It is set first because moving it later could
        // alter the selection; select() leaves the current cell alone.
        grid().setCol(1);
        grid().setRow(0);
        // The selection is row 1.
        GridView *view = form->StringGrid1;
        view->selectionModel()->select(QItemSelection(view->model()->index(1, 0), view->model()->index(1, 1)),
                                       QItemSelectionModel::ClearAndSelect);
        dialog(QStringLiteral("x"), QStringLiteral("y"), true, false, c.scope)->replaceAllButton()->click();
        EXPECT_EQ(cells(), c.expected);
    }
}

TEST_F(ReplaceAllForm, ReplaceChangesTheFoundCellAndMovesToTheNext)
{
    // Column order visits (0,0), (1,0), (1,1) and passes over "q". Starting on the last match
    // makes the first search wrap.
    fill({{"ab", "zab"}, {"q", "ab"}});
    FindReplaceDialog *d = dialog(QStringLiteral("ab"), QStringLiteral("X"));
    grid().setCol(1);
    grid().setRow(1);
    d->findNextButton()->click(); // wraps to (0,0)
    EXPECT_EQ(grid().Col(), 0);
    EXPECT_EQ(grid().Row(), 0);
    d->replaceButton()->click();
    EXPECT_EQ(grid().Cells(0, 0), "X");
    EXPECT_EQ(grid().Col(), 1);
    EXPECT_EQ(grid().Row(), 0);
    d->replaceButton()->click();
    EXPECT_EQ(grid().Cells(1, 0), "zX");
    EXPECT_EQ(grid().Cells(1, 1), "ab");
    // One undo restores "zab" but leaves the "X" in (0,0): each single replacement is its own undo
    // step.
    form->Undo1Click();
    EXPECT_EQ(grid().Cells(1, 0), "zab");
    EXPECT_EQ(grid().Cells(0, 0), "X");
}

TEST_F(ReplaceAllForm, InvalidPatternShowsItsErrorAndChangesNothing)
{
    // The cell holds the same characters as the broken pattern, so falling back to a plain text
    // search would change it and fail the test.
    fill({{"(a", "b"}});
    FindReplaceDialog *d = dialog(QStringLiteral("(a"), QStringLiteral("x"), false, true);
    d->replaceAllButton()->click();
    EXPECT_TRUE(d->message().startsWith(QStringLiteral("Invalid regular expression: "))) << d->message().toStdString();
    d->findNextButton()->click();
    EXPECT_TRUE(d->message().startsWith(QStringLiteral("Invalid regular expression: ")));
    EXPECT_EQ(grid().Cells(0, 0), "(a");
    EXPECT_EQ(form->document().undoStack().count(), 0);
}

TEST_F(ReplaceAllForm, ReplaceInLegacyBytesKeepsTheBytesAround)
{
    // These bytes are not valid UTF-8. The replacement U+00DF must go in as the single byte DF,
    // not as the UTF-8 pair C3 9F. The literals are split because a, b and c are hex digits and
    // would otherwise be read as part of the escape before them.
    fill({{"caf\xE9 cr\xE8me", "\xFF" "abc\xFE"}});
    dialog(QStringLiteral("cr"), QStringLiteral("gr"))->replaceAllButton()->click();
    dialog(QStringLiteral("b"), QStringLiteral("\u00df"))->replaceAllButton()->click();
    EXPECT_EQ(grid().Cells(0, 0), "caf\xE9 gr\xE8me");
    EXPECT_EQ(grid().Cells(1, 0), "\xFF" "a\xDF" "c\xFE");
}

TEST_F(ReplaceAllForm, SortOrdersAreOneStepAndKeepTheHeaderRow)
{
    struct Case {
        const char *action;
        QList<QByteArray> expected;
    };
    // Text order compares characters, so "10" precedes "9"; number order puts 9 before 10 but
    // leaves "file10" ahead of "file9"; natural order also compares the digits inside a text.
    // Empty cells come first when ascending, and each descending list is the exact reverse below
    // the header.
    const Case cases[] = {
        {"SortTextAsc1", {"h", "", "10", "9", "file10", "file9"}},
        {"SortTextDesc1", {"h", "file9", "file10", "9", "10", ""}},
        {"SortNumberAsc1", {"h", "", "9", "10", "file10", "file9"}},
        {"SortNumberDesc1", {"h", "file9", "file10", "10", "9", ""}},
        {"SortNaturalAsc1", {"h", "", "9", "10", "file9", "file10"}},
        {"SortNaturalDesc1", {"h", "file10", "file9", "10", "9", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        fill({{"h"}, {"10"}, {"file10"}, {""}, {"9"}, {"file9"}});
        // Label1Click toggles the header row, so clicking it again in a later round would turn it
        // off and let "h" be sorted with the rest.
        if (grid().FixedRows() == 0)
            form->Label1Click();
        // Emptied so that the count of 1 below comes from the sort alone.
        form->document().undoStack().clear();
        form->action(QString::fromLatin1(c.action))->trigger();
        QList<QByteArray> column;
        for (int r = 0; r < grid().RowCount(); ++r)
            column.append(grid().Cells(0, r));
        EXPECT_EQ(column, c.expected);
        EXPECT_EQ(form->document().undoStack().count(), 1);
    }
}

} // namespace

TEST_F(ReplaceAllForm, OneCellReplacedIsSingularAndTheCountLeavesWithUndoAndNew)
{
    using Leave = std::function<void()>;
    const std::pair<const char *, Leave> leaves[] = {
        {"undo", [&] { form->Undo1Click(); }},
        {"new", [&] {
             // The replacement left the document modified, so closing asks whether to save. The
             // answer is queued only here, since the undo case asks nothing and would leave it
             // unused.
             prompter->saveChoices.push_back(Prompter::SaveChoice::DontSave);
             form->Close1Click();
         }},
    };
    for (const auto &[what, leave] : leaves) {
        SCOPED_TRACE(what);
        fill({{"a", "b"}, {"c", "d"}});
        FindReplaceDialog *d = dialog(QStringLiteral("a"), QStringLiteral("z"));
        d->replaceAllButton()->click();
        EXPECT_EQ(d->message(), QStringLiteral("1 cell replaced."));
        EXPECT_EQ(form->noteText(), QStringLiteral("1 cell replaced."));
        leave();
        // The note has to go once its count no longer describes the table, whether the change was
        // undone or the document closed.
        EXPECT_EQ(form->noteText(), QString());
    }
}
