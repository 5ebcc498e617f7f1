/*
 * Checks the table tools, the undoable steps built on them and the dialogs that use them. A test
 * fills a grid from strings such as "a|b|c", runs a tool on it and compares the result, often as
 * strings of the same form. The parameterized cases turn a tool's result into one undo command,
 * push it into a document and compare the whole table after the push, the undo and the redo. The
 * dialog and panel tests hand a widget its data, work its edits, buttons or list, and read back
 * its texts, its choice or the signal it sends.
 */
#include "language/languagetexts.h"
#include "table/cellcollator.h"
#include "table/cellsearch.h"
#include "table/columnmove.h"
#include "table/duplicates.h"
#include "table/fillseries.h"
#include "table/findall.h"
#include "table/multisort.h"
#include "table/shownrows.h"
#include "table/splitjoin.h"
#include "table/valuecounts.h"
#include "ui/columnsteps.h"
#include "ui/findallpanel.h"
#include "ui/rowformdialog.h"
#include "ui/sortkeysdialog.h"
#include "ui/tabledocument.h"
#include "ui/valuefilterdialog.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QUndoCommand>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Cells of every row as "a|b|c", hidden columns left out.
QStringList table(const StringGrid &grid)
{
    QStringList rows;
    for (int r = 0; r < grid.RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid.ColCount(); ++c)
            cells << QString::fromUtf8(grid.Cells(c, r));
        rows << cells.join(u'|');
    }
    return rows;
}

// Writes each "a|b|c" string as one row. The longest row sets the column count, and a shorter row
// leaves its remaining cells as they were. A text cannot hold '|' itself, as the split would
// spread it over two columns.
void fill(StringGrid &grid, const QStringList &rows, bool header)
{
    grid.setRowCount(static_cast<int>(rows.size()));
    // Starting at 1 keeps one column when there are no rows. An empty string needs no special
    // case, since it splits into one empty part.
    int cols = 1;
    for (const QString &row : rows)
        cols = std::max(cols, static_cast<int>(row.split(u'|').size()));
    grid.setColCount(cols);
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList cells = rows[r].split(u'|');
        for (int c = 0; c < cells.size(); ++c)
            grid.setCells(c, r, cells[c].toUtf8());
    }
    grid.setFixedRows(header ? 1 : 0);
}

// The cases below lean on these values: the names hold ", " for the split, rows 1 and 3 are equal
// in every column for the duplicates, and N holds 2, 10 and 1, whose order as text differs from
// their order as numbers.
const QStringList kPeople = {u"Name|City|N"_qs, u"Doe, Jane|Oslo|2"_qs, u"Smith, Al|Lyon|10"_qs,
                             u"Doe, Jane|Oslo|2"_qs, u"Roe, Bo|Oslo|1"_qs};

// The command is made by a function because it needs the document, which exists only once the test
// runs. The expected rows are the whole table, header included, so a change in the wrong place
// fails too.
struct StepCase {
    const char *name;
    std::function<std::unique_ptr<QUndoCommand>(TableDocument &)> step;
    QStringList after;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name for a
// parameter instead of the bytes of the struct.
void PrintTo(const StepCase &c, std::ostream *out)
{
    *out << c.name;
}

class ColumnStepCases : public ::testing::TestWithParam<StepCase> {};

// Building the command must leave the table alone and pushing it must apply it, so the table is
// noted before the step is made and compared right after the push. The count of 1 holds even for a
// step that changes many cells.
TEST_P(ColumnStepCases, IsOneStepThatUndoesAndRedoes)
{
    TableDocument document;
    fill(document.grid(), kPeople, true);
    const QStringList before = table(document.grid());
    std::unique_ptr<QUndoCommand> step = GetParam().step(document);
    ASSERT_TRUE(step);
    document.push(std::move(step));
    EXPECT_EQ(document.undoStack().count(), 1);
    EXPECT_EQ(table(document.grid()), GetParam().after);
    document.undoStack().undo();
    EXPECT_EQ(table(document.grid()), before);
    // Split and Join widen the table from 3 columns to 5 and 4, so undo has to take the added
    // columns away and not just empty them.
    EXPECT_EQ(document.grid().ColCount(), 3);
    document.undoStack().redo();
    EXPECT_EQ(table(document.grid()), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnStepCases,
    ::testing::Values(
        StepCase{"Split",
                 [](TableDocument &d) {
                     // The parts go into new columns right after the source, which stays: "Doe,
                     // Jane" gives "Doe" and "Jane". The header is not split but numbered, so
                     // "Name" gives "Name 1" and "Name 2".
                     return columnsteps::split(d, 0, splitColumn(d.grid(), 0, ShownRows(d.grid(), nullptr), {u", "_qs}));
                 },
                 {u"Name|Name 1|Name 2|City|N"_qs, u"Doe, Jane|Doe|Jane|Oslo|2"_qs, u"Smith, Al|Smith|Al|Lyon|10"_qs,
                  u"Doe, Jane|Doe|Jane|Oslo|2"_qs, u"Roe, Bo|Roe|Bo|Oslo|1"_qs}},
        StepCase{"Join",
                 [](TableDocument &d) {
                     // Row 0 is in the list, so the header is joined like the data: "City" and "N"
                     // give "City-N". The new column lands behind column 2.
                     const std::vector<int> rows{0, 1, 2, 3, 4};
                     return columnsteps::join(d, 1, 2, rows, joinColumns(d.grid(), 1, 2, rows, "-"));
                 },
                 {u"Name|City|N|City-N"_qs, u"Doe, Jane|Oslo|2|Oslo-2"_qs, u"Smith, Al|Lyon|10|Lyon-10"_qs,
                  u"Doe, Jane|Oslo|2|Oslo-2"_qs, u"Roe, Bo|Oslo|1|Oslo-1"_qs}},
        StepCase{"FillSeries",
                 [](TableDocument &d) {
                     // In these rows column 2 holds 2, 10 and 2. The first two numbers give a step
                     // of 8, so row 3 becomes 10 + 8 = 18. Row 4 is not in the list and keeps its
                     // 1.
                     const std::vector<int> rows{1, 2, 3};
                     return columnsteps::fill(d, u"stepfillseries", 2, 1, rows, fillSeriesCells(d.grid(), 2, 1, rows));
                 },
                 {u"Name|City|N"_qs, u"Doe, Jane|Oslo|2"_qs, u"Smith, Al|Lyon|10"_qs, u"Doe, Jane|Oslo|18"_qs,
                  u"Roe, Bo|Oslo|1"_qs}},
        StepCase{"RemoveDuplicates",
                 [](TableDocument &d) {
                     // Row 3 repeats row 1 in full. The first of the two stays and the later one
                     // is removed.
                     return columnsteps::removeRows(d, duplicateRows(d.grid(), ShownRows(d.grid(), nullptr), {}));
                 },
                 {u"Name|City|N"_qs, u"Doe, Jane|Oslo|2"_qs, u"Smith, Al|Lyon|10"_qs, u"Roe, Bo|Oslo|1"_qs}},
        StepCase{"SortOnTwoKeys",
                 [](TableDocument &d) {
                     // City descending puts Oslo before Lyon, then N ascending orders the Oslo
                     // rows as 1, 2, 2. The header row is no part of the order and stays on top.
                     const std::vector<SortKey> keys{{1, SortKind::Text, true}, {2, SortKind::Number, false}};
                     return columnsteps::sort(d, multiSortOrder(d.grid(), keys, ShownRows(d.grid(), nullptr),
                                                                CellCollator(QLocale(QLocale::English)),
                                                                NumberFormat::of(QLocale(QLocale::English))));
                 },
                 {u"Name|City|N"_qs, u"Roe, Bo|Oslo|1"_qs, u"Doe, Jane|Oslo|2"_qs, u"Doe, Jane|Oslo|2"_qs,
                  u"Smith, Al|Lyon|10"_qs}},
        StepCase{"MoveColumns",
                 [](TableDocument &d) { return columnsteps::moveColumns(d, 1, 2, -1); },
                 {u"City|N|Name"_qs, u"Oslo|2|Doe, Jane"_qs, u"Lyon|10|Smith, Al"_qs, u"Oslo|2|Doe, Jane"_qs,
                  u"Oslo|1|Roe, Bo"_qs}},
        StepCase{"MoveRows",
                 [](TableDocument &d) {
                     // Positions 2 and 3 count the shown rows below the header from 0, so they
                     // mean grid rows 3 and 4. Moved up by one, they pass row 2, and "Smith, Al"
                     // ends up last.
                     RowMove move;
                     rowMoveOrder(ShownRows(d.grid(), nullptr), 2, 3, -1, &move);
                     return columnsteps::moveRows(d, move.first, std::move(move.order));
                 },
                 {u"Name|City|N"_qs, u"Doe, Jane|Oslo|2"_qs, u"Doe, Jane|Oslo|2"_qs, u"Roe, Bo|Oslo|1"_qs,
                  u"Smith, Al|Lyon|10"_qs}},
        StepCase{"EditRow",
                 [](TableDocument &d) { return columnsteps::editRow(d, 2, {{0, "Smith, Ann"}, {1, "Lyon"}}); },
                 {u"Name|City|N"_qs, u"Doe, Jane|Oslo|2"_qs, u"Smith, Ann|Lyon|10"_qs, u"Doe, Jane|Oslo|2"_qs,
                  u"Roe, Bo|Oslo|1"_qs}}));

// A null pointer says that the table would stay as it is, which lets a caller avoid an undo step
// without effect.
TEST(ColumnSteps, NothingToDoGivesNoStep)
{
    TableDocument document;
    fill(document.grid(), kPeople, true);
    // Columns 0 and 1 already stand at the left edge, so a move by -1 has nowhere to go.
    EXPECT_FALSE(columnsteps::moveColumns(document, 0, 1, -1));
    EXPECT_FALSE(columnsteps::removeRows(document, {}));
    // Cell (1, 1) holds "Oslo" already; writing the same text is no change.
    EXPECT_FALSE(columnsteps::editRow(document, 1, {{1, "Oslo"}}));
    // No city holds ";", so the split has no parts to put into new columns.
    EXPECT_FALSE(columnsteps::split(document, 1, splitColumn(document.grid(), 1, ShownRows(document.grid(), nullptr),
                                                             {u";"_qs})));
}

TEST(ValueFilterDialog, ListsValuesWithCountsAndGivesTheCheckedOnes)
{
    StringGrid grid;
    fill(grid, {u"City"_qs, u"Oslo"_qs, u"Lyon"_qs, u"Oslo"_qs, u""_qs, u"Cork"_qs, u"Oslo"_qs}, true);
    const LanguageTexts texts;
    // The limit of 3 keeps the most frequent values: Oslo with 3 rows, then the empty text and
    // Cork with 1 each. Lyon, also with 1, is left over and appears only in the text about
    // unlisted values.
    ValueFilterDialog dialog(texts, valueCounts(grid, 0, ShownRows(grid, nullptr), 3), 0, nullptr);
    QListWidget *list = dialog.valueList();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), u"Oslo  (3)"_qs);
    EXPECT_EQ(list->item(1)->text(), u"(empty)  (1)"_qs);
    EXPECT_EQ(dialog.moreText(), u"1 more values in 1 rows are not listed."_qs);
    EXPECT_FALSE(dialog.selectsAll()); // "Lyon" is not listed
    // The search compares the displayed text without regard to case, so the label "(empty)" is
    // found although the value itself has no letters.
    dialog.searchEdit()->setText(u"EMPTY"_qs);
    EXPECT_TRUE(list->item(0)->isHidden());
    dialog.searchEdit()->setText(u"o"_qs);
    EXPECT_FALSE(list->item(0)->isHidden());
    EXPECT_TRUE(list->item(1)->isHidden());
    dialog.checkShown(false); // Oslo and Cork
    // Unchecking reached only the items the search left visible. The empty value was hidden at
    // that moment and keeps its check, so it alone remains.
    EXPECT_EQ(dialog.selection().values, std::vector<QByteArray>{QByteArray()});

    // A selection handed in decides which values start checked; with nullptr, as above, the listed
    // values start checked. No limit is given here, so all four values are listed and checking
    // them can select everything.
    const ValueSelection current{0, {"Cork"}};
    ValueFilterDialog again(texts, valueCounts(grid, 0, ShownRows(grid, nullptr)), 0, &current);
    EXPECT_EQ(again.selection().values, std::vector<QByteArray>{"Cork"});
    again.checkShown(true);
    EXPECT_TRUE(again.selectsAll());
    ColumnFilters filters;
    filters.setValues(again.selection());
    filters.setValues({0, {"Oslo", ""}});
    // Row 0 passes as the one header row. Of the data, "Oslo" stands in rows 1, 3 and 6 and the
    // empty text in row 4, as the second selection for column 0 asks.
    EXPECT_EQ(columnFilterRows(grid, filters, 1), (std::vector<int>{0, 1, 3, 4, 6}));
}

TEST(FindAllPanel, ShowsTheCountSortsAndGoesToTheChosenCell)
{
    StringGrid grid;
    fill(grid, {u"apple pie|x"_qs, u"b|an apple"_qs, u"Apple|c"_qs}, false);
    const LanguageTexts texts;
    const CellMatcher matcher(u"apple"_qs, {false, false, false}, CellCollator(QLocale(QLocale::English)));
    FindAllPanel panel(texts);
    // The panel gets a size and is shown first, because the click further down needs a cell with a
    // real place in the viewport.
    panel.resize(500, 300);
    panel.show();
    panel.setResults(grid, findAllCells(grid, ShownRows(0, grid.RowCount()), 0, 2, matcher), matcher);
    EXPECT_EQ(panel.countText(), u"3 matches"_qs);
    QAbstractItemModel *model = panel.view()->model();
    ASSERT_EQ(model->rowCount(), 3);
    // Hits come row by row, so the second one is grid column 1, row 1. The list shows it as row
    // "2", counted from 1, and as column "B".
    EXPECT_EQ(model->index(1, 0).data().toString(), u"2"_qs);
    EXPECT_EQ(model->index(1, 1).data().toString(), u"B"_qs);
    EXPECT_EQ(model->index(1, 2).data().toString(), u"an apple"_qs);
    // Sorted by column, descending: column B's match first.
    panel.view()->sortByColumn(1, Qt::DescendingOrder);
    // The argument is a line of the list as sorted now, not the position in the results handed
    // over.
    EXPECT_EQ(panel.hitAt(0), (CellHit{1, 1}));
    QSignalSpy go(&panel, &FindAllPanel::goToCell);
    const QRect cell = panel.view()->visualRect(model->index(2, 2));
    QTest::mouseClick(panel.view()->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(go.count(), 1);
    // The signal carries column before row, and both must belong to the hit on the clicked line
    // after the sort.
    EXPECT_EQ(go.at(0).at(0).toInt(), panel.hitAt(2).col);
    EXPECT_EQ(go.at(0).at(1).toInt(), panel.hitAt(2).row);

    // The last argument limits the list to 1 hit, but the search still counts all 3, and the text
    // gives both numbers.
    panel.setResults(grid, findAllCells(grid, ShownRows(0, grid.RowCount()), 0, 2, matcher, 1), matcher);
    EXPECT_EQ(panel.countText(), u"3 matches (the first 1 are listed)"_qs);
}

TEST(RowFormDialog, ShowsARowAsNamedFieldsAndHandsOverItsEdits)
{
    TableDocument document;
    fill(document.grid(), {u"Name||N"_qs, u"Ann|a long note|1"_qs, u"Bo|hidden|2"_qs, u"Cy||3"_qs}, true);
    const LanguageTexts texts;
    // The form steps through rows 1 and 3 only, starting at index 0 of that list. This is why it
    // says "of 2" and why Next goes from row 1 straight to row 3.
    RowFormDialog form(texts, document.grid(), {1, 3}, 0);
    // The edited cells of a row arrive together and become one step, so a single undo takes back
    // all fields of that row.
    QObject::connect(&form, &RowFormDialog::rowEdited, [&](int row, std::vector<std::pair<int, QByteArray>> cells) {
        document.push(columnsteps::editRow(document, row, std::move(cells)));
    });
    EXPECT_EQ(form.fieldName(0), u"Name"_qs);
    // The header cell of column 1 is empty, so the column letter serves as the field's name.
    EXPECT_EQ(form.fieldName(1), u"B"_qs);
    EXPECT_EQ(form.field(1)->toPlainText(), u"a long note"_qs);
    EXPECT_EQ(form.field(1)->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.positionText(), u"Row 1 of 2"_qs);
    EXPECT_FALSE(form.previousButton()->isEnabled());
    form.field(1)->setPlainText(u"short"_qs);
    // setPlainText clears the modified flag in Qt, so the flag is set by hand to make the new text
    // count as an edit.
    form.field(1)->document()->setModified(true);
    form.nextButton()->click();
    EXPECT_EQ(document.grid().Cells(1, 1), "short");
    EXPECT_EQ(document.undoStack().count(), 1);
    EXPECT_EQ(form.currentRow(), 3);
    EXPECT_EQ(form.field(0)->toPlainText(), u"Cy"_qs);
    EXPECT_FALSE(form.nextButton()->isEnabled());
    form.previousButton()->click(); // no edits: no step
    EXPECT_EQ(document.undoStack().count(), 1);
    // Coming back to row 1 shows the text from the grid, which now holds the edit.
    EXPECT_EQ(form.field(1)->toPlainText(), u"short"_qs);
}

TEST(SortKeysDialog, GivesTheKeysInOrder)
{
    const LanguageTexts texts;
    SortKeysDialog dialog(texts, {u"Name"_qs, u"City"_qs, u"N"_qs});
    const std::vector<SortKey> keys{{1, SortKind::Text, true}, {2, SortKind::Number, false}};
    dialog.setKeys(keys);
    ASSERT_EQ(dialog.keyCount(), 2);
    // A third key is added and taken away again; the first two must come through with their order,
    // kinds and directions unchanged.
    dialog.addKey({0, SortKind::Natural, false});
    dialog.removeLastKey();
    const std::vector<SortKey> out = dialog.keys();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].column, 2);
    EXPECT_EQ(out[1].kind, SortKind::Number);
    EXPECT_TRUE(out[0].descending);
}

} // namespace
