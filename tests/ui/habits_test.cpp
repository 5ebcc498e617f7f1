/*
 * Drives the main window through menu keys, header clicks, cell editing, the clipboard and the
 * recent files list, then checks what the table, the selection and the undo stack hold. The tests
 * fill cells directly through grid(), act through key events, actions or the form's own handlers,
 * and read the result back from the document or the widgets. Tests that send keys or clicks show
 * the window first, since focus, popups and header positions need a visible widget. Where an edit
 * must be one undo step, the step count is taken just before the action and compared just after
 * it.
 */
#include "formfixture.h"

#include "language/mnemonics.h"
#include "ui/celldelegate.h"
#include "ui/findreplacedialog.h"
#include "ui/gridmodel.h"
#include "ui/gridview.h"
#include "ui/recentfiles.h"
#include "ui/rowfilterdialog.h"
#include "ui/selectionfigures.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

using namespace Qt::StringLiterals;
using language::mnemonicOf;

namespace {

// Adds helpers for menu keys and for cell selections to the form fixture. clashes() judges a
// single menu level, walk() applies it down through the submenus, and select() builds its range
// from index().
class HabitsTest : public FormTest
{
protected:
    // Every item of the level has a key of its own; returns the captions of
    // the items that broke it.
    static QStringList clashes(const QList<QAction *> &level)
    {
        QStringList bad;
        QSet<QChar> keys;
        for (const QAction *item : level) {
            // Separators have no key to press and hidden items cannot be reached, so neither may
            // count as a clash.
            if (item->isSeparator() || !item->isVisible())
                continue;
            // An item with no key at all is reported just like one whose key is taken. If two
            // captions share the key C, the later one alone is listed, because the set was still
            // without C when the first was met.
            const QChar key = mnemonicOf(item->text());
            if (key.isNull() || keys.contains(key))
                bad << item->text();
            keys.insert(key);
        }
        return bad;
    }

    // Walks the menu bar as a keyboard user does, each menu as it shows.
    void walk(const QList<QAction *> &level, const QString &path, int *items)
    {
        // Comparing with an empty list makes a failure print the captions at fault, and EXPECT
        // lets the walk go on into the submenus.
        EXPECT_EQ(clashes(level), QStringList()) << path.toStdString();
        for (QAction *item : level) {
            if (item->isSeparator())
                continue;
            // The count goes through a pointer so that the recursive calls add to the same total.
            // Submenu entries count as items too.
            ++*items;
            if (QMenu *sub = item->menu()) {
                // The show gives items added on the way (languages, files) their keys.
                sub->popup(QPoint(0, 0));
                // The actions are read after popup(), since the list may have grown by then. The
                // path gains a caption at each level, as in "English > File", so a failure names
                // its menu.
                walk(sub->actions(), path + u" > "_s + plainCaption(item), items);
                sub->hide();
            }
        }
    }

    // Takes the column first, as setCells() does, and swaps the pair for the model, which wants
    // the row first.
    QModelIndex index(int col, int row) { return form->StringGrid1->gridModel()->index(row, col); }

    void select(int left, int top, int right, int bottom)
    {
        // The first call drops any earlier selection and makes the top left cell current; the
        // second adds the range without clearing. Both corners belong to the range, so select(1,
        // 1, 3, 3) covers nine cells.
        QItemSelectionModel *selection = form->StringGrid1->selectionModel();
        selection->setCurrentIndex(index(left, top), QItemSelectionModel::ClearAndSelect);
        selection->select(QItemSelection(index(left, top), index(right, bottom)), QItemSelectionModel::Select);
    }
};

TEST_F(HabitsTest, EveryCommandHasItsOwnKeyInEveryShippedLanguage)
{
    // The language files must be in the test's own lang folder before the form looks for them.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"lang"_s));
    for (const QString &name : {u"French"_s, u"German"_s})
        ASSERT_TRUE(QFile::copy(QStringLiteral(VARNELO_SOURCE_DIR "/lang/") + name + u".lng"_s,
                                path(u"lang/"_s + name + u".lng"_s)));
    show();
    // Called directly, so the test does not depend on a window manager activating the window.
    form->FormActivate();
    // French follows German without English in between, so going straight from one translation to
    // another is covered as well.
    for (const QString &language : {u"English"_s, u"German"_s, u"French"_s}) {
        SCOPED_TRACE(language.toStdString());
        form->langtolang(language);
        int items = 0;
        walk(form->menuBar()->actions(), language, &items);
        // A walk that found empty menus would report no clash, so a lower bound on the items seen
        // keeps the test from passing on nothing.
        EXPECT_GT(items, 70);

        form->Replace1Click();
        QList<QString> captions;
        // A label's key works through its buddy, so labels without one are left out. Buttons of
        // any kind, check boxes included, are taken.
        for (QWidget *child : form->findReplaceDialog()->findChildren<QWidget *>()) {
            if (auto *button = qobject_cast<QAbstractButton *>(child))
                captions << button->text();
            else if (auto *label = qobject_cast<QLabel *>(child); label && label->buddy())
                captions << label->text();
        }
        // One set serves buttons and labels together, because within one window they compete for
        // the same Alt letters.
        QSet<QChar> keys;
        for (const QString &caption : captions) {
            EXPECT_FALSE(mnemonicOf(caption).isNull()) << caption.toStdString();
            EXPECT_FALSE(keys.contains(mnemonicOf(caption))) << caption.toStdString();
            keys.insert(mnemonicOf(caption));
        }
        form->findReplaceDialog()->hide();
    }
}

TEST_F(HabitsTest, AltLettersAndF10OpenTheMenus)
{
    show();
    form->activateWindow();
    // Keyboard focus and Alt shortcuts need an active window, so nothing after this would mean
    // much without it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->StringGrid1->setFocus();
    QTest::keyClick(form->StringGrid1, Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), form->menu(u"File1"));
    // Runs until no popup is left, as an open one would take the keys meant for the grid.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    form->StringGrid1->setFocus();

    // The letter comes from the caption, so the test holds when the key changes. Qt numbers its
    // letter keys by the upper case character: 'e' is 0x65 but Qt::Key_E is 0x45, hence toUpper().
    const QChar edit = mnemonicOf(form->menu(u"Edit1")->menuAction()->text());
    QTest::keyClick(form->StringGrid1, Qt::Key(edit.toUpper().unicode()), Qt::AltModifier);
    ASSERT_EQ(QApplication::activePopupWidget(), form->menu(u"Edit1"));
    // In the menu the letter alone opens the sort orders.
    const QChar sortBy = mnemonicOf(form->menu(u"SortBy1")->menuAction()->text());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key(sortBy.toUpper().unicode()));
    EXPECT_EQ(QApplication::activePopupWidget(), form->menu(u"SortBy1"));
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

TEST_F(HabitsTest, TheKeysOfADialogDoNotTypeIntoItsField)
{
    show();
    form->Replace1Click();
    FindReplaceDialog *dialog = form->findReplaceDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    dialog->activateWindow();
    dialog->findEdit()->setFocus();
    const QChar replace = mnemonicOf(dialog->replaceButton()->text());
    const QChar all = mnemonicOf(dialog->replaceAllButton()->text());
    // With equal keys the two presses below would not test two buttons.
    ASSERT_NE(replace, all);
    // The presses go to the line edit itself, which has the focus. A letter that was typed instead
    // of working as a shortcut would show up in the text compared below.
    QTest::keyClick(dialog->findEdit(), Qt::Key(replace.toUpper().unicode()), Qt::AltModifier);
    QTest::keyClick(dialog->findEdit(), Qt::Key(all.toUpper().unicode()), Qt::AltModifier);
    EXPECT_EQ(dialog->findEdit()->text(), QString());
    // A field's label takes the focus to its field.
    QLabel *label = nullptr;
    // Found by its buddy, not its caption, so the wording may change freely.
    for (QLabel *l : dialog->findChildren<QLabel *>())
        if (l->buddy() == dialog->replaceEdit())
            label = l;
    ASSERT_NE(label, nullptr);
    QTest::keyClick(dialog->findEdit(), Qt::Key(mnemonicOf(label->text()).toUpper().unicode()), Qt::AltModifier);
    EXPECT_TRUE(dialog->replaceEdit()->hasFocus());
    dialog->hide();
}

TEST_F(HabitsTest, AHeaderClickSelectsTheWholeColumnOfAMillionRowsAndDeleteClearsItAsOneStep)
{
    constexpr int Rows = 1'000'000;
    grid().setRowCount(Rows);
    // First, second, middle and last row stand in for the whole column. Column 2 is filled beside
    // them to show that clearing column 1 leaves its neighbour alone.
    for (int r : {0, 1, 500'000, Rows - 1}) {
        grid().setCells(1, r, QByteArray::number(r + 1));
        grid().setCells(2, r, "keep");
    }
    show();
    GridView *view = form->StringGrid1;
    ASSERT_TRUE(view->headersShown());
    // Columns count from 0: A to Z are 0 to 25, 26 is AA and 27 is AB.
    EXPECT_EQ(view->gridModel()->headerData(27, Qt::Horizontal).toString(), u"AB"_s);
    QHeaderView *cols = view->horizontalHeader();
    // Five pixels past the section's left edge keeps the click inside column 1.
    QTest::mouseClick(cols->viewport(), Qt::LeftButton, {}, QPoint(cols->sectionViewportPosition(1) + 5, 5));
    // The rectangle is left, top, width, height in cells: one column wide and Rows high.
    EXPECT_EQ(view->selectedArea(), QRect(1, 0, 1, Rows));
    const int steps = form->document().undoStack().count();
    form->action(u"Clear1")->trigger();
    EXPECT_EQ(form->document().undoStack().count(), steps + 1);
    for (int r : {0, 1, 500'000, Rows - 1}) {
        EXPECT_EQ(cell(1, r), QString()) << r;
        EXPECT_EQ(cell(2, r), u"keep"_s) << r;
    }
    form->action(u"Undo1")->trigger();
    // The last row was given r + 1, which is Rows, so the undo must have reached the far end of
    // the column.
    EXPECT_EQ(cell(1, Rows - 1), QString::number(Rows));
    // Shift+click on another header widens the selection to it.
    QTest::mouseClick(cols->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(cols->sectionViewportPosition(3) + 5, 5));
    // Column 1 is still the anchor from the first click, so columns 1 to 3 give a width of 3.
    EXPECT_EQ(view->selectedArea(), QRect(1, 0, 3, Rows));
}

TEST_F(HabitsTest, FittingLeavesTheRowNumbersTheirColumn)
{
    show();
    form->action(u"Autoresize1")->trigger();
    GridView *view = form->StringGrid1;
    ASSERT_GT(view->rowHeaderWidth(), 0);
    // The columns share what the row numbers leave, rounded down, and the last one gets 25 less. A
    // view 640 wide with 40 for the numbers and 6 columns gives 600 / 6 = 100, and 75 for the
    // last.
    const int w = (view->width() - view->rowHeaderWidth()) / grid().ColCount();
    EXPECT_EQ(grid().ColWidths(0), w);
    EXPECT_EQ(grid().ColWidths(grid().ColCount() - 1), w - 25);
}

TEST_F(HabitsTest, RowNumbersAreTheDocumentRowsThroughAFilterAndTheHeadersHide)
{
    for (int r = 0; r < 6; ++r)
        grid().setCells(0, r, r % 2 ? "odd" : "even");
    show();
    RowFilter::Criteria odd;
    odd.text = u"odd"_s;
    ASSERT_TRUE(form->applyRowFilter(odd));
    const GridModel *model = form->StringGrid1->gridModel();
    // The filter keeps document rows 1, 3 and 5, numbered from 1 as 2, 4 and 6. Model row 0
    // therefore shows "2" and model row 2 shows "6".
    EXPECT_EQ(model->headerData(0, Qt::Vertical).toString(), u"2"_s);
    EXPECT_EQ(model->headerData(2, Qt::Vertical).toString(), u"6"_s);
    // The frozen header row keeps the first row's number, however far the rows scroll.
    form->Label1Click();
    QTableView *top = form->StringGrid1->headerRowView();
    EXPECT_TRUE(top->verticalHeader()->isVisible());
    // Document row 0 holds "even" and is filtered out, yet the frozen row still shows it as number
    // 1.
    EXPECT_EQ(top->model()->headerData(0, Qt::Vertical).toString(), u"1"_s);
    // With unequal widths the frozen row's cells would not line up with the columns below.
    EXPECT_EQ(top->verticalHeader()->width(), form->StringGrid1->verticalHeader()->width());
    form->action(u"Headers1")->trigger();
    EXPECT_FALSE(form->StringGrid1->verticalHeader()->isVisible());
    EXPECT_FALSE(top->verticalHeader()->isVisible());
    EXPECT_EQ(form->StringGrid1->rowHeaderWidth(), 0);
}

// One way of leaving the cell editor and the cell that must be current afterwards, when the edit
// began at column 2, row 3. The name becomes part of the test's name, so GoogleTest needs it
// unique and made of letters, digits or underscores.
struct KeyCase {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QPoint landsOn; // column, row
};

class EditingKeys : public HabitsTest, public testing::WithParamInterface<KeyCase>
{
};

TEST_P(EditingKeys, StoreTheEditAndMove)
{
    show();
    // The start has neighbours on all four sides, so a move in any direction can be told from no
    // move.
    grid().setCol(2);
    grid().setRow(3);
    GridView *view = form->StringGrid1;
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(view->cellDelegate()->currentEditor());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, u"ab"_s);
    QTest::keyClick(editor, GetParam().key, GetParam().modifiers);
    // The closed editor goes once the event loop runs.
    EXPECT_TRUE(QTest::qWaitFor([view] { return !view->isEditing(); }));
    EXPECT_EQ(cell(2, 3), u"ab"_s);
    EXPECT_EQ(QPoint(grid().Col(), grid().Row()), GetParam().landsOn);
}

// Shift+Tab arrives in Qt as Key_Backtab, and the keypad's Enter as a key of its own with the
// keypad modifier, so both are sent that way.
INSTANTIATE_TEST_SUITE_P(Keys, EditingKeys,
                         testing::Values(KeyCase{"Enter", Qt::Key_Return, {}, {2, 4}},
                                         KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, {2, 4}},
                                         KeyCase{"ShiftEnter", Qt::Key_Return, Qt::ShiftModifier, {2, 2}},
                                         KeyCase{"Tab", Qt::Key_Tab, {}, {3, 3}},
                                         KeyCase{"ShiftTab", Qt::Key_Backtab, Qt::ShiftModifier, {1, 3}}),
                         [](const testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST_F(HabitsTest, F2PutsTheCaretAfterTheTextSoTypingAddsToIt)
{
    grid().setCells(1, 1, "total");
    show();
    grid().setCol(1);
    grid().setRow(1);
    GridView *view = form->StringGrid1;
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(view->cellDelegate()->currentEditor());
    ASSERT_NE(editor, nullptr);
    // A selected text would be replaced and give "s", and a caret at the front would give
    // "stotal".
    QTest::keyClicks(editor, u"s"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(cell(1, 1), u"totals"_s);
}

TEST_F(HabitsTest, OneValuePastedIntoAThreeByThreeSelectionFillsItAsOneStep)
{
    show();
    QApplication::clipboard()->setText(u"7"_s);
    select(1, 1, 3, 3);
    const int steps = form->document().undoStack().count();
    form->action(u"Paste1")->trigger();
    EXPECT_EQ(form->document().undoStack().count(), steps + 1);
    // Scans one cell beyond the selection on each side, so a paste that spilled over its edge is
    // caught too.
    for (int r = 0; r <= 4; ++r)
        for (int c = 0; c <= 4; ++c)
            EXPECT_EQ(cell(c, r), c >= 1 && c <= 3 && r >= 1 && r <= 3 ? u"7"_s : QString()) << c << "," << r;
}

TEST_F(HabitsTest, TheStatusBarShowsTheFiguresOfTheSelectedNumbers)
{
    show();
    grid().setCells(0, 0, "1");
    // Both a decimal comma and a decimal point must be read as numbers: 1 + 2.5 - 0.5 = 3 over
    // three cells, average 1. The cell "text" is not counted.
    grid().setCells(1, 0, "2,5");
    grid().setCells(0, 1, "text");
    grid().setCells(1, 1, "-0.5");
    SelectionFigures &figures = form->selectionFigures();
    select(0, 0, 1, 1);
    // The figures may still be in progress when select() returns, so the test waits for done()
    // before reading them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return figures.done(); }));
    EXPECT_EQ(figures.stats().count, 3);
    const QString shown = figures.label()->text();
    EXPECT_TRUE(shown.startsWith(u"Count: 3  Sum: 3  Average: 1"_s)) << shown.toStdString();
    EXPECT_TRUE(figures.label()->isVisible());
    // One cell: no figures.
    select(0, 0, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return figures.done(); }));
    EXPECT_FALSE(figures.label()->isVisible());
    // A change of a selected cell counts again.
    select(0, 0, 1, 1);
    // Turning "text" into a number raises the count from 3 to 4 while the selection stays the
    // same.
    grid().setCells(0, 1, "4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return figures.done(); }));
    EXPECT_EQ(figures.stats().count, 4);
}

TEST_F(HabitsTest, RecentFilesListOpenedFilesAndDropOneThatIsGone)
{
    const QString a = write(u"a.csv"_s, "1,2\r\n");
    const QString b = write(u"b.csv"_s, "3,4\r\n");
    show();
    open(a);
    open(b);
    // Newest first. Opening a again below moves it to the front and does not list it twice.
    EXPECT_EQ(form->recentFiles().files(), (QStringList{b, a}));
    form->openRecentFile(a);
    EXPECT_EQ(form->document().CurrentFile(), a);
    EXPECT_EQ(form->recentFiles().files(), (QStringList{a, b}));
    ASSERT_TRUE(QFile::remove(b));
    // Cleared so that the single message expected next can come from the missing file alone.
    prompter->asked.clear();
    form->openRecentFile(b);
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_TRUE(prompter->asked[0].text.contains(b)) << prompter->asked[0].text.toStdString();
    EXPECT_EQ(form->recentFiles().files(), QStringList{a});
    EXPECT_EQ(form->document().CurrentFile(), a);

    // The list outlives a restart, and Clear list empties it for good.
    ASSERT_TRUE(form->FormClose());
    auto again = newForm();
    EXPECT_EQ(again->recentFiles().files(), QStringList{a});
    again->action(u"ClearRecent1")->trigger();
    EXPECT_TRUE(again->recentFiles().files().isEmpty());
    ASSERT_TRUE(again->FormClose());
    // A third form shows that the emptied list was stored, not just cleared in the second form's
    // memory.
    EXPECT_TRUE(newForm()->recentFiles().files().isEmpty());
}

} // namespace
