/*
 * Checks that commands given under a row filter reach the document rows behind the rows on the
 * screen. The fixture opens a small file, makes its first row the header and filters on "oslo", so
 * view rows 0, 1 and 2 stand for document rows 0, 1 and 3. The tests act through the view or the
 * form and then read the document's grid, where a mixed-up row number shows. Saving, sorting,
 * loading and the filter dialog are tried on the same table.
 */
#include "formfixture.h"

#include "ui/gridmodel.h"
#include "ui/gridview.h"
#include "ui/rowfilterdialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>

using Kind = FakePrompter::Kind;

namespace {

// Rows 1 and 3 of five hold "Oslo"; row 0 is the header.
const QByteArray kFile = "City,Id\r\nOslo,1\r\nLyon,2\r\noslo fjord,3\r\nCork,4\r\n";

// The filter is already on when a test begins; one that needs the whole table clears it first.
class RowFilterForm : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        open(write(QStringLiteral("cities.csv"), kFile));
        form->Label1Click();
        grid().setCol(0);
        // With both flags false the match ignores case and accepts part of a cell: "oslo" finds
        // "Oslo" and "oslo fjord".
        ASSERT_TRUE(form->applyRowFilter({0, QStringLiteral("oslo"), false, false}));
    }

    GridModel *model() { return form->StringGrid1->gridModel(); }

    // Makes a view row current, as a click would.
    void goToViewRow(int viewRow, int col)
    {
        form->StringGrid1->setCurrentIndex(model()->index(viewRow, col));
    }

    // Reads the first column through the model, so the list has the order and the gaps the user
    // sees.
    QStringList shown()
    {
        QStringList rows;
        for (int r = 0; r < model()->rowCount(); ++r)
            rows.append(model()->index(r, 0).data().toString());
        return rows;
    }
};

TEST_F(RowFilterForm, ShowsMatchingRowsUnderTheHeaderAndClearsAgain)
{
    EXPECT_EQ(shown(), (QStringList{u"City"_qs, u"Oslo"_qs, u"oslo fjord"_qs}));
    // The header counts in both figures: three rows shown of the file's five.
    EXPECT_EQ(form->filterText(), QStringLiteral("3 of 5 rows"));
    EXPECT_FALSE(form->document().isModified());
    form->filterRows(static_cast<int>(FilterCommand::Clear));
    EXPECT_EQ(model()->rowCount(), 5);
    EXPECT_EQ(form->filterText(), QString());
    EXPECT_FALSE(form->action(u"ClearFilter1")->isEnabled());
}

TEST_F(RowFilterForm, EditAndPasteLandInTheRowsTheUserSees)
{
    struct Case {
        const char *how;
        int viewRow;
        int documentRow;
    };
    // View row 2 is document row 3, since Lyon is hidden between them; view row 1 has the same
    // number in both.
    const Case cases[] = {{"edit", 2, 3}, {"paste", 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        goToViewRow(c.viewRow, 1);
        EXPECT_EQ(grid().Row(), c.documentRow);
        if (QByteArray(c.how) == "edit") {
            ASSERT_TRUE(model()->setData(model()->index(c.viewRow, 1), QStringLiteral("changed")));
        } else {
            QGuiApplication::clipboard()->setText(QStringLiteral("changed"));
            form->Paste1Click();
        }
        EXPECT_EQ(grid().Cells(1, c.documentRow), "changed");
        EXPECT_EQ(model()->index(c.viewRow, 1).data().toString(), QStringLiteral("changed"));
    }
    // Hidden rows kept their text.
    EXPECT_EQ(grid().Cells(1, 2), "2");
    EXPECT_EQ(grid().Cells(1, 4), "4");
}

TEST_F(RowFilterForm, DeleteRowsRemovesTheRowSeenAndTheFilterStays)
{
    show();
    goToViewRow(2, 0);
    form->StringGrid1->setFocus();
    ASSERT_EQ(grid().Row(), 3);
    form->DeleteSelected1Click();
    // Had the view's number 2 been taken for a document row, Lyon would have gone. With document
    // row 3 removed, Cork moves up from 4 to 3.
    EXPECT_EQ(grid().RowCount(), 4);
    EXPECT_EQ(grid().Cells(0, 3), "Cork");
    EXPECT_EQ(shown(), (QStringList{u"City"_qs, u"Oslo"_qs}));
    EXPECT_EQ(form->filterText(), QStringLiteral("2 of 4 rows"));
    // The row brought back matches the filter and so is shown again without the filter being set
    // anew.
    form->Undo1Click();
    EXPECT_EQ(shown(), (QStringList{u"City"_qs, u"Oslo"_qs, u"oslo fjord"_qs}));
}

TEST_F(RowFilterForm, FindSearchesOnlyVisibleRows)
{
    grid().setCells(1, 2, "needle"); // Lyon's row: hidden
    grid().setCells(1, 3, "needle");
    prompter->inputs.push_back(QStringLiteral("needle"));
    form->Find1Click();
    EXPECT_EQ(grid().Col(), 1);
    EXPECT_EQ(grid().Row(), 3);
    // Row 3 is the one visible match, so the search goes round the end, passes over the hidden row
    // 2 and comes back to where it was; the note tells the user so.
    form->FindNext1Click();
    EXPECT_EQ(grid().Row(), 3);
    EXPECT_EQ(form->noteText(), QStringLiteral("Search continued from the other end."));
}

TEST_F(RowFilterForm, SaveWritesEveryRowAndSaveVisibleOnlyTheShownOnes)
{
    goToViewRow(1, 1);
    model()->setData(model()->index(1, 1), QStringLiteral("10"));
    form->Save1Click();
    EXPECT_EQ(read(QStringLiteral("cities.csv")), "City,Id\r\nOslo,10\r\nLyon,2\r\noslo fjord,3\r\nCork,4\r\n");

    prompter->files.push_back({path(QStringLiteral("visible.csv")), 1});
    form->SaveVisible1Click();
    EXPECT_EQ(read(QStringLiteral("visible.csv")), "City,Id\r\nOslo,10\r\noslo fjord,3\r\n");
    // The document still belongs to its own file, saved.
    EXPECT_EQ(form->document().CurrentFile(), path(QStringLiteral("cities.csv")));
    EXPECT_FALSE(form->document().isModified());
}

TEST_F(RowFilterForm, SortUnderAFilterKeepsItAndLoadingDropsIt)
{
    grid().setCol(1);
    form->sortBy(static_cast<int>(SortOrder::NumberDesc));
    // Sorting the whole table by number gives 4, 3, 2, 1; of these the filter shows 3 and 1, under
    // a header that does not move.
    EXPECT_EQ(shown(), (QStringList{u"City"_qs, u"oslo fjord"_qs, u"Oslo"_qs}));
    // The sort left the document modified, so opening another file asks first.
    prompter->saveChoices.push_back(Prompter::SaveChoice::DontSave);
    open(write(QStringLiteral("other.csv"), "a\r\nb\r\n"));
    EXPECT_EQ(model()->rowCount(), 2);
    EXPECT_EQ(form->filterText(), QString());
}

TEST_F(RowFilterForm, DialogRefusesAnInvalidPatternAndAppliesToTheCurrentColumn)
{
    form->filterRows(static_cast<int>(FilterCommand::Clear));
    // The dialog takes its column from the current cell, so this must come before it opens.
    grid().setCol(1);
    prompter->dialogAction = [](QDialog &dialog) {
        auto &filter = static_cast<RowFilterDialog &>(dialog);
        filter.regexBox()->setChecked(true);
        // The bracket is not closed, so accept() must leave the dialog open with a message; the
        // same dialog then takes the corrected pattern.
        filter.textEdit()->setText(QStringLiteral("[2-3"));
        filter.accept();
        EXPECT_TRUE(filter.message().startsWith(QStringLiteral("Invalid regular expression: ")));
        EXPECT_NE(filter.result(), QDialog::Accepted);
        filter.textEdit()->setText(QStringLiteral("^[2-3]$"));
        filter.accept();
    };
    form->filterRows(static_cast<int>(FilterCommand::Rows));
    // Matches the figures 2 and 3 in the second column; the header stays although "Id" does not
    // match.
    EXPECT_EQ(shown(), (QStringList{u"City"_qs, u"Lyon"_qs, u"oslo fjord"_qs}));
}

} // namespace

TEST_F(RowFilterForm, RangeCommandsActOnTheVisibleRowsOnly)
{
    // View rows 1 and 2 are document rows 1 and 3; Lyon (row 2) stays hidden.
    goToViewRow(1, 0);
    QGuiApplication::clipboard()->setText(QStringLiteral("A\tx\nB\ty\n"));
    form->Paste1Click();
    EXPECT_EQ(grid().Rows(1), (QList<QByteArray>{"A", "x"}));
    EXPECT_EQ(grid().Rows(2), (QList<QByteArray>{"Lyon", "2"}));
    EXPECT_EQ(grid().Rows(3), (QList<QByteArray>{"B", "y"}));

    form->Undo1Click();
    form->StringGrid1->clearSelection();
    goToViewRow(2, 1);
    // Going to a cell may select it. Clearing the selection keeps the current cell, so the command
    // has only that to work on.
    form->StringGrid1->clearSelection();
    form->Clear1Click();
    EXPECT_EQ(grid().Cells(1, 3), "");
    EXPECT_EQ(grid().Cells(1, 2), "2");

    form->Undo1Click();
    // Everything in view is selected, the header included, yet the header and the hidden Lyon and
    // Cork remain: five rows less the two shown below the header.
    form->SelectAll1Click();
    form->DeleteRows1Click();
    EXPECT_EQ(grid().RowCount(), 3);
    EXPECT_EQ(grid().Cols(0), (QList<QByteArray>{"City", "Lyon", "Cork"}));
}
