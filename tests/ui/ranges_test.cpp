/*
 * Runs the grid's range commands on a small table and compares the whole table with what is
 * expected. The usual path is load() to open a file and give the columns known widths, select() to
 * set the current cell and the range, a command called as its menu or key would call it, and then
 * a snapshot from table(). Snapshots hold text, widths and header rows, so one comparison also
 * catches a side effect elsewhere in the table. The clipboard, the queued prompter answers and the
 * memory cap outlive a single step, so tests set them afresh where they matter.
 */
#include "formfixture.h"

#include "base/memorybudget.h"
#include "ui/findreplacedialog.h"
#include "ui/gridmodel.h"
#include "ui/gridview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUndoStack>

#include <functional>
#include <set>
#include <utility>

namespace {

// Rows of the table as "a|b|c" lines, and the column widths.
struct Table {
    QStringList rows;
    QList<int> widths;
    // How many header rows the grid keeps fixed at the top; 0 when the header is switched off.
    int fixedRows = 0;

    // Compares text, widths and header rows together, so undoing a command must restore all three
    // to pass.
    bool operator==(const Table &) const = default;
};

// Takes the snapshot by value, so it stays as it was while later commands change the grid. Three
// empty cells give "||" and a row of one empty cell gives "". Cells are decoded as UTF-8, so use
// it for plain text and compare raw bytes through Cells().
Table table(const StringGrid &grid)
{
    Table t;
    for (int r = 0; r < grid.RowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid.ColCount(); ++c)
            row.append(QString::fromUtf8(grid.Cells(c, r)));
        t.rows.append(row.join(u'|'));
    }
    for (int c = 0; c < grid.ColCount(); ++c)
        t.widths.append(grid.ColWidths(c));
    t.fixedRows = grid.FixedRows();
    return t;
}

// Turns the literals of a case into the same form as Table::rows, so that both sides of a
// comparison are built from UTF-8.
QStringList lines(const std::vector<const char *> &rows)
{
    QStringList out;
    for (const char *row : rows)
        out.append(QString::fromUtf8(row));
    return out;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Table.
void PrintTo(const Table &t, std::ostream *out)
{
    *out << "rows [" << t.rows.join(QStringLiteral("] [")).toStdString() << "] widths";
    for (int w : t.widths)
        *out << ' ' << w;
    *out << " fixed " << t.fixedRows;
}

class RangeTest : public FormTest
{
protected:
    void load(const QByteArray &content = "h1,h2,h3\r\na,b,c\r\nd,e,f\r\ng,h,i\r\n")
    {
        open(write(QStringLiteral("r.csv"), content), 1);
        // Each column gets its own width, 40, 41, 42 and so on, so a width that failed to move
        // with its column shows up. A new column is expected to be 100 wide, which none of these
        // are.
        for (int c = 0; c < grid().ColCount(); ++c)
            grid().setColWidths(c, 40 + c);
    }

    // The range as the user drags it: from (left, top) to (right, bottom).
    void select(int left, int top, int right, int bottom)
    {
        // The current cell moves first, because moving it can change the selection; ClearAndSelect
        // then sets exactly the wanted range. The corners may come in any order: QItemSelection
        // sorts them, while the current cell stays at the corner where the drag began.
        grid().setCol(left);
        grid().setRow(top);
        GridView *view = form->StringGrid1;
        const QAbstractItemModel *model = view->model();
        view->selectionModel()->select(QItemSelection(model->index(top, left), model->index(bottom, right)),
                                       QItemSelectionModel::ClearAndSelect);
    }

    QUndoStack &history() { return form->document().undoStack(); }
};

TEST_F(RangeTest, EveryCommandIsOneStepThatUndoAndRedoFollowExactly)
{
    struct Case {
        const char *name;
        std::function<void()> step;
        std::vector<const char *> rows;
        // The widths load() sets, for steps that leave the columns alone.
        QList<int> widths = {40, 41, 42};
        // Switches the header row on before the step and off again after it.
        bool label = false;
        // Header rows expected after the step, read only when label is set. It is 0 where the
        // deletion leaves the header as the only row.
        int fixedAfter = 0;
    };
    // Two rows of two cells: x and y, then "q" with its quotes and an empty cell. The doubled
    // quotes stand for literal ones, and the last line feed ends the second row without starting a
    // third.
    const QString copied = QStringLiteral("x\ty\n\"\"\"q\"\"\"\t\n");
    // The expected rows show which edge of the range counts. With rows 2 to 3 selected, "row
    // below" inserts under row 3; with columns 0 to 1 selected, "column right" inserts after
    // column 1. Deleting every column still leaves one empty column of the default width.
    const Case cases[] = {
        {"row above", [&] { select(1, 2, 1, 2); form->InsertRowAbove1Click(); },
         {"h1|h2|h3", "a|b|c", "||", "d|e|f", "g|h|i"}},
        {"row below", [&] { select(1, 2, 2, 3); form->InsertRowBelow1Click(); },
         {"h1|h2|h3", "a|b|c", "d|e|f", "g|h|i", "||"}},
        {"column left", [&] { select(1, 1, 1, 1); form->InsertColLeft1Click(); },
         {"h1||h2|h3", "a||b|c", "d||e|f", "g||h|i"}, {40, 100, 41, 42}},
        {"column right", [&] { select(0, 1, 1, 1); form->InsertColRight1Click(); },
         {"h1|h2||h3", "a|b||c", "d|e||f", "g|h||i"}, {40, 41, 100, 42}},
        {"delete rows", [&] { select(2, 1, 2, 2); form->DeleteRows1Click(); }, {"h1|h2|h3", "g|h|i"}},
        {"delete columns", [&] { select(0, 2, 1, 3); form->DeleteCols1Click(); }, {"h3", "c", "f", "i"}, {42}},
        {"delete every column", [&] { select(0, 1, 2, 1); form->DeleteCols1Click(); }, {"", "", "", ""}, {100}},
        // Select all takes the header row along, but Delete Rows leaves it.
        {"delete rows under the header", [&] { form->SelectAll1Click(); form->DeleteRows1Click(); },
         {"h1|h2|h3"}, {40, 41, 42}, true, 0},
        {"clear", [&] { select(1, 1, 2, 2); form->Clear1Click(); }, {"h1|h2|h3", "a||", "d||", "g|h|i"}},
        {"clear under the header", [&] { form->SelectAll1Click(); form->Clear1Click(); },
         {"h1|h2|h3", "||", "||", "||"}, {40, 41, 42}, true, 1},
        {"paste over everything under the header", [&] {
             QGuiApplication::clipboard()->setText(copied);
             form->SelectAll1Click();
             // Everything is selected, yet the block starts at row 1 under the header and fills
             // only its own two by two cells; c, f and the last row keep their text.
             form->Paste1Click();
         },
         {"h1|h2|h3", "x|y|c", "\"q\"||f", "g|h|i"}, {40, 41, 42}, true, 1},
        {"paste a range", [&] {
             QGuiApplication::clipboard()->setText(copied);
             // The block lands on columns 1 to 2 of rows 2 to 3. Its empty fourth cell overwrites
             // the i, so empty cells are pasted too.
             select(1, 2, 1, 2);
             form->Paste1Click();
         },
         {"h1|h2|h3", "a|b|c", "d|x|y", "g|\"q\"|"}},
        {"paste a range at the selection's top left", [&] {
             QGuiApplication::clipboard()->setText(copied);
             select(2, 3, 0, 1); // dragged up and left
             form->Paste1Click();
         },
         {"h1|h2|h3", "x|y|c", "\"q\"||f", "g|h|i"}},
        {"paste past the edges", [&] {
             QGuiApplication::clipboard()->setText(copied);
             // Starting in the last cell, the block needs columns 2 to 3 and rows 3 to 4, so the
             // table grows from 3 by 4 to 4 by 5.
             select(2, 3, 2, 3);
             form->Paste1Click();
         },
         {"h1|h2|h3|", "a|b|c|", "d|e|f|", "g|h|x|y", "||\"q\"|"}, {40, 41, 42, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Queued before load(), so an answer is ready if opening the file asks about the previous
        // case's table.
        prompter->saveChoices.push_back(Prompter::SaveChoice::DontSave);
        load();
        if (c.label)
            form->Label1Click();
        // Taken after the header switch, so undo is held to the state just before the step. The
        // switch itself must add no undo step, or the count below would not be 1.
        const Table before = table(grid());
        c.step();
        const Table expected{lines(c.rows), c.widths, c.label ? c.fixedAfter : 0};
        EXPECT_EQ(table(grid()), expected);
        EXPECT_EQ(history().count(), 1);
        form->Undo1Click();
        EXPECT_EQ(table(grid()), before);
        form->Redo1Click();
        EXPECT_EQ(table(grid()), expected);
        // The second undo checks that redo left the step able to be undone again.
        form->Undo1Click();
        EXPECT_EQ(table(grid()), before);
        // The click works as a switch, so this one takes the header row off before the next case.
        if (c.label)
            form->Label1Click();
    }
}

TEST_F(RangeTest, ARangeCopiedAndPastedGivesTheSameCells)
{
    load();
    // Nine cells, row by row, with what a tab-separated format finds hard: a tab, quotes, line
    // breaks inside and at the end, and empty cells at row ends.
    const QList<QByteArray> block = {"tab\there", "", "\"quoted\"", "two\r\nlines", "", "end\n", "", "plain", ""};
    for (int i = 0; i < block.size(); ++i)
        grid().setCells(i % 3, 1 + i / 3, block[i]);
    // Sets the table's separator apart from the tab, so the two clipboard formats must differ:
    // "tab\there" needs quotes in the plain text but none in the semicolon CSV.
    form->document().setSeparator(';');
    select(0, 1, 2, 3);
    form->Copy1Click();
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->text().startsWith(QStringLiteral("\"tab\there\"\t\t\"\"\"quoted\"\"\"\n")));
    EXPECT_EQ(clip->data(QStringLiteral("text/csv")).left(23), QByteArray("tab\there;;\"\"\"quoted\"\"\"\n"));
    EXPECT_FALSE(clip->hasFormat(TForm1::cellMimeType())) << "only a single cell is marked";

    // Row 3 is both the last copied row and the first one pasted over, so the paste must work from
    // the clipboard's content. Three rows from row 3 on make 6.
    select(0, 3, 0, 3);
    form->Paste1Click();
    EXPECT_EQ(grid().RowCount(), 6);
    EXPECT_EQ(grid().ColCount(), 3);
    for (int i = 0; i < block.size(); ++i)
        EXPECT_EQ(grid().Cells(i % 3, 3 + i / 3), block[i]) << i;
}

TEST_F(RangeTest, ASingleCellKeepsItsExactText)
{
    load();
    // The single byte E9 is not valid UTF-8. Going through the clipboard's text would turn it into
    // two bytes, and the tab and line break would spread the cell over several.
    const QByteArray cell = "caf\xe9\r\n\"2\"\tend"; // Windows-1252 bytes, a line break, a tab
    grid().setCells(1, 1, cell);
    select(1, 1, 1, 1);
    form->Copy1Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("caf\u00e9\r\n\"2\"\tend"));
    select(2, 2, 2, 2);
    form->Paste1Click();
    EXPECT_EQ(grid().Cells(2, 2), cell) << "pasted back byte for byte into one cell";
    // The cell below is still "i", so the line break did not spill into the next row.
    EXPECT_EQ(grid().Cells(2, 3), QByteArray("g,h,i").split(',')[2]);

    // Text from elsewhere without a tab or a line break is one cell too.
    QGuiApplication::clipboard()->setText(QStringLiteral("one, \"two\""));
    // setText replaces the whole clipboard content, including the mark of a copied cell. The comma
    // splits nothing, so the column count stays at 3.
    form->Paste1Click();
    EXPECT_EQ(grid().Cells(2, 2), QByteArray("one, \"two\""));
    EXPECT_EQ(grid().ColCount(), 3);
}

TEST_F(RangeTest, KeysClearSelectAllAndLeaveTheEditorItsText)
{
    show();
    form->activateWindow();
    // Key presses and focusWidget() further down depend on the window being active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    load();
    GridView *view = form->StringGrid1;
    view->setFocus();
    select(0, 1, 1, 2);
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_FALSE(view->isEditing()) << "Backspace starts no edit";
    EXPECT_EQ(table(grid()).rows, lines({"h1|h2|h3", "||c", "||f", "g|h|i"}));
    select(2, 3, 2, 3);
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_FALSE(view->isEditing());
    EXPECT_EQ(grid().Cells(2, 3), QByteArray());

    // In the editor both keys edit the text.
    select(0, 3, 0, 3);
    view->edit(view->currentIndex());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Delete at the start makes "gxy" into "xy", and Backspace at the end leaves "x".
    editor->setText(QStringLiteral("gxy"));
    editor->setCursorPosition(0);
    QTest::keyClick(editor, Qt::Key_Delete);
    editor->end(false);
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->text(), QStringLiteral("x"));
    EXPECT_EQ(grid().Cells(0, 2), QByteArray()) << "no cells were cleared";
    EXPECT_EQ(grid().Cells(1, 3), QByteArray("h"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the editor commits on the next turn of the loop
    EXPECT_EQ(grid().Cells(0, 3), QByteArray("x"));

    QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
    // Four rows of three columns, header row included.
    EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 12);
    // Emptied first, so that the 12 cells counted next can only come from the corner button.
    view->clearSelection();
    view->findChild<QToolButton *>(QStringLiteral("SelectAllCorner"))->click();
    EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 12);
    // Ctrl+A belongs to another command, so select all needs keys of its own.
    EXPECT_EQ(form->action(u"aotop")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
}

TEST_F(RangeTest, NoTwoCommandsShareAShortcut)
{
    std::set<QString> seen;
    for (const QAction *action : form->findChildren<QAction *>()) {
        for (const QKeySequence &key : action->shortcuts()) {
            // insert() reports false for a key already in the set, which is how a second use is
            // found. The loop covers alternative shortcuts as well as the main one.
            EXPECT_TRUE(seen.insert(key.toString()).second)
                << key.toString().toStdString() << " again on " << action->objectName().toStdString();
        }
    }
    for (const char *name : {"InsertRowAbove1", "InsertRowBelow1", "InsertColLeft1", "InsertColRight1",
                             "DeleteRows1", "DeleteCols1", "Clear1", "SelectAll1"}) {
        const QAction *command = form->action(QString::fromLatin1(name));
        ASSERT_NE(command, nullptr) << name;
        EXPECT_FALSE(command->shortcut().isEmpty()) << name;
        EXPECT_FALSE(command->text().isEmpty()) << name;
    }
}

} // namespace

namespace {

TEST_F(RangeTest, ASelectedRangeShowsOverBothRowColoursAndTheHeaderRow)
{
    show();
    load("h1,h2,h3\r\na,b,c\r\nd,e,f\r\ng,h,i\r\nj,k,l\r\n");
    form->Label1Click();
    GridView *view = form->StringGrid1;
    view->setFocus();
    // Covers columns 0 to 1 of rows 1 to 3, which leaves column 2 and row 4 as unselected cells to
    // compare with. Cell (0, 1) becomes the current one.
    select(0, 1, 1, 3);
    QApplication::processEvents();
    const QImage shot = view->viewport()->grab().toImage();
    if (const QByteArray dir = qgetenv("VARNELO_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/selected-range.png"));
    // A pixel inside each cell, clear of its text and of the current cell's frame.
    const auto pixel = [&](int col, int row) {
        const QRect cell = view->visualRect(view->model()->index(row, col));
        return shot.pixelColor(cell.right() - 4, cell.bottom() - 3);
    };
    const QColor line1 = pixel(2, 2); // unselected, even row
    const QColor line2 = pixel(2, 1); // unselected, odd row
    // If the plain rows had the same colour, the comparison of the two selected rows below would
    // prove nothing, so the test stops here.
    ASSERT_NE(line1, line2);
    EXPECT_NE(pixel(1, 2), line1) << "selected on the first row colour";
    EXPECT_NE(pixel(1, 1), line2) << "selected on the second row colour";
    EXPECT_NE(pixel(1, 2), pixel(1, 1)) << "the two row colours stay apart under the selection";
    EXPECT_EQ(pixel(1, 4), pixel(2, 4)) << "row 4 is outside the range";
    // The current cell's frame.
    const QRect current = view->visualRect(view->model()->index(1, 0));
    EXPECT_NE(shot.pixelColor(current.left() + 1, current.center().y()), pixel(0, 1));
}

} // namespace

namespace {

TEST_F(RangeTest, CaptionsAndHintsOfTheCommandsFollowTheLanguage)
{
    // The action's name beside its key in the language file; the hint's key is the same with
    // "hint" added.
    const char *const keys[][2] = {{"InsertRowAbove1", "insrowabove"}, {"InsertRowBelow1", "insrowbelow"},
                                   {"InsertColLeft1", "inscolleft"},   {"InsertColRight1", "inscolright"},
                                   {"DeleteRows1", "delrows"},         {"DeleteCols1", "delcols"},
                                   {"Clear1", "clearcells"},           {"SelectAll1", "selectall"}};
    show();
    EXPECT_EQ(form->action(u"InsertRowAbove1")->toolTip(), QStringLiteral("Insert an empty row above the current row"));
    QByteArray file = "[Language]\r\n";
    // For "delrows" this writes "delrows=de:delrows" and "delrowshint=de:delrowshint", so each
    // caption and hint is unique and a mix-up between commands fails.
    for (const auto &[name, key] : keys)
        file += QByteArray(key) + "=de:" + key + "\r\n" + key + "hint=de:" + key + "hint\r\n";
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("lang")));
    write(QStringLiteral("lang/German.lng"), file);
    form->langtolang(QStringLiteral("German"));
    for (const auto &[name, key] : keys) {
        const QAction *command = form->action(QString::fromLatin1(name));
        EXPECT_EQ(plainCaption(command), QStringLiteral("de:") + QString::fromLatin1(key));
        EXPECT_EQ(command->toolTip(), QStringLiteral("de:") + QString::fromLatin1(key) + QStringLiteral("hint"));
    }
}

} // namespace

namespace {

// The budget acts as if no more memory could be had while it lives.
class NoMemoryLeft
{
public:
    NoMemoryLeft() { memorybudget::setCap(1); }
    // Lifts the cap altogether instead of restoring an earlier one, so two of these must not be
    // nested.
    ~NoMemoryLeft() { memorybudget::setCap(memorybudget::Unlimited); }
    // A copy would lift the cap when it died, while the first object was still meant to hold it.
    NoMemoryLeft(const NoMemoryLeft &) = delete;
    NoMemoryLeft &operator=(const NoMemoryLeft &) = delete;
};

TEST_F(RangeTest, CommandsThatNeedMemoryWithTheTableAreRefusedBeforeAnyWork)
{
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"sort", [&] { select(0, 0, 0, 0); form->sortClick(); }},
        {"sort order", [&] { select(0, 0, 0, 0); form->sortBy(static_cast<int>(SortOrder::TextDesc)); }},
        {"copy of a range", [&] { form->SelectAll1Click(); form->Copy1Click(); }},
        {"copy of a cell", [&] { select(1, 1, 1, 1); form->Copy1Click(); }},
        {"paste", [&] { select(0, 1, 0, 1); form->Paste1Click(); }},
        {"clear", [&] { form->SelectAll1Click(); form->Clear1Click(); }},
        {"replace all", [&] {
             // The dialog is fetched only after this command has opened it.
             form->Replace1Click();
             FindReplaceDialog *d = form->findReplaceDialog();
             d->findEdit()->setText(QStringLiteral("a"));
             d->replaceEdit()->setText(QStringLiteral("z"));
             d->replaceAllButton()->click();
         }},
    };
    // Loaded once for all cases, since a refused command must leave the table as it was. The rows
    // are unsorted and contain an "a", so a sort or a replacement that went ahead would show.
    load("z,b\r\na,c\r\nm,a\r\n");
    const Table before = table(grid());
    for (const auto &[what, run] : cases) {
        SCOPED_TRACE(what);
        // Set before the cap applies. A copy that went ahead would replace this text, and the
        // paste case needs a block of several cells.
        QGuiApplication::clipboard()->setText(QStringLiteral("kept\tclip\nx\ty"));
        prompter->asked.clear();
        {
            // The cap lasts only for the command, so the checks that follow run with memory
            // unlimited again.
            const NoMemoryLeft budget;
            run();
        }
        // Exactly one message per refusal. It must be an ASSERT, because the lines below read the
        // first entry.
        ASSERT_EQ(prompter->asked.size(), 1u);
        EXPECT_EQ(prompter->asked[0].kind, FakePrompter::Kind::Warning);
        EXPECT_EQ(prompter->asked[0].caption, QStringLiteral("Varnelo"));
        EXPECT_TRUE(prompter->asked[0].text.startsWith(QStringLiteral("Not enough memory: this needs about ")))
            << prompter->asked[0].text.toStdString();
        EXPECT_EQ(table(grid()), before);
        EXPECT_EQ(history().count(), 0);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept\tclip\nx\ty"));
    }
}

} // namespace
