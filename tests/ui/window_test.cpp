/*
 * Checks the main window from outside: its size, menus, shortcuts, toolbar and bars, its placement
 * on screens, and what happens on exit, on loading and on destruction. The fixture supplies a
 * window; a test calls one of its command slots or triggers an action, then compares what the
 * widgets report. Screen placement is tested through a free function on plain rectangles, so it
 * does not depend on the screens present. The last test opens no window and instead searches the
 * source files for command names.
 */
#include "formfixture.h"

#include "ui/celldelegate.h"
#include "ui/gridview.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>

namespace {

// Turns a menu into a list of captions, with "-" for a separator, so that one comparison covers
// order, grouping and wording. A submenu appears under its own caption.
QStringList titles(const QList<QAction *> &actions)
{
    QStringList out;
    for (const QAction *action : actions)
        out.append(action->isSeparator() ? QStringLiteral("-") : plainCaption(action));
    return out;
}

} // namespace

TEST_F(FormTest, TheWindowStartsAsDesigned)
{
    show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnelo"));
    // Both sizes are the outer frame's, whatever frame the window system adds.
    QTRY_COMPARE(form->frameGeometry().size(), QSize(650, 485));
    // Qt's minimum size leaves out the frame, so the frame's share is added. With a frame that
    // adds 2 by 30 pixels, minimumSize() has to be 648 by 320.
    EXPECT_EQ(form->minimumSize() + (form->frameGeometry().size() - form->size()), QSize(650, 350));
    EXPECT_EQ(form->document().Separator(), ',');
    EXPECT_EQ(form->state.colors.Line1Color, 0x00EEEEEEu);
    EXPECT_EQ(grid().ColCount(), 6);
    EXPECT_EQ(grid().RowCount(), 24);
    for (auto panel : {TForm1::SeparatorPanel, TForm1::FilePanel})
        EXPECT_EQ(form->panelText(panel), QString());
}

TEST_F(FormTest, TheMenuReadsInTheDesignedOrderWithLanguageFifth)
{
    show();
    EXPECT_EQ(titles(form->menuBar()->actions()),
              QStringList({QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Search"),
                           QStringLiteral("View"), QStringLiteral("Language"), QStringLiteral("Settings"),
                           QStringLiteral("Help")}));
    EXPECT_EQ(titles(form->menu(u"File1")->actions()),
              QStringList({QStringLiteral("New"), QStringLiteral("Open..."), QStringLiteral("Reopen with Encoding"),
                           QStringLiteral("Recent Files"), QStringLiteral("-"),
                           QStringLiteral("Save"), QStringLiteral("Save as..."), QStringLiteral("Save visible rows as..."),
                           QStringLiteral("Review changes..."),
                           QStringLiteral("Export..."),
                           QStringLiteral("Screenshot"), QStringLiteral("-"), QStringLiteral("Print"),
                           QStringLiteral("-"), QStringLiteral("Exit")}));
    EXPECT_EQ(titles(form->menu(u"Edit1")->actions()),
              QStringList({QStringLiteral("Undo"), QStringLiteral("Redo"), QStringLiteral("-"),
                           QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Clear"),
                           QStringLiteral("Select All"), QStringLiteral("-"),
                           QStringLiteral("Vertical"), QStringLiteral("Horizontal"),
                           QStringLiteral("Delete Selected Line"), QStringLiteral("-"),
                           QStringLiteral("Insert Row Above"), QStringLiteral("Insert Row Below"),
                           QStringLiteral("Insert Column Left"), QStringLiteral("Insert Column Right"),
                           QStringLiteral("Delete Rows"), QStringLiteral("Delete Columns"), QStringLiteral("-"),
                           QStringLiteral("Sort by selected col"), QStringLiteral("Sort"), QStringLiteral("-"),
                           QStringLiteral("Filter rows..."), QStringLiteral("Clear filter"),
                           QStringLiteral("Filter by value..."), QStringLiteral("Sort on several columns..."),
                           QStringLiteral("Remove duplicate rows"), QStringLiteral("Column tools")}));
    // The Language menu is compared whole, so an extra entry fails the test too.
    EXPECT_EQ(titles(form->menu(u"Language1")->actions()), QStringList({QStringLiteral("English")}));
    // Showing applies the stored (empty) language, which checks nothing; the
    // first activation checks the item at LanguageID 0.
    form->FormActivate();
    EXPECT_TRUE(form->action(u"English1")->isChecked());
    EXPECT_EQ(titles(form->menu(u"Colors1")->actions()),
              QStringList({QStringLiteral("Line 1"), QStringLiteral("Line 2"), QStringLiteral("Font"),
                           QStringLiteral("-"), QStringLiteral("Default")}));
}

TEST_F(FormTest, CommandsCarryTheirShortcutsAndAreEnabled)
{
    // An empty shortcut stands for a command without one: a key sequence made from an empty string
    // equals that of an action that has none.
    struct Case {
        const char16_t *name;
        const char *shortcut;
        bool enabled;
    };
    // Undo1, Redo1 and ClearFilter1 start disabled, since a fresh window has no step to undo or
    // redo and no filter to clear.
    const Case cases[] = {
        {u"New1", "Ctrl+N", true},        {u"Open1", "Ctrl+O", true},
        {u"Save1", "Ctrl+S", true},       {u"Saveas1", "", true},
        {u"Export1", "Ctrl+E", true},    {u"Screenshot1", "F9", true},
        {u"Print1", "Ctrl+P", true},     {u"Exit1", "Ctrl+X", true},
        {u"Copy1", "Ctrl+C", true},       {u"Paste1", "Ctrl+V", true},
        {u"Undo1", "Ctrl+Z", false},      {u"Redo1", "Ctrl+Y", false},
        {u"Add1", "Ctrl+Ins", true},      {u"Remove1", "Ctrl+Del", true},
        {u"Add2", "Shift+Ins", true},     {u"Remove2", "Shift+Del", true},
        {u"DeleteSelected1", "", true},   {u"sort", "", true},
        {u"Find1", "Ctrl+F", true},       {u"Searchonline1", "Ctrl+I", true},
        {u"oolbar1", "F4", true},         {u"Statusbar2", "F5", true},
        {u"aotop", "Ctrl+A", true},       {u"English1", "", true},
        {u"Autoresize1", "F6", true},     {u"Label1", "F7", true},
        {u"Line11", "", true},           {u"Deafult1", "", true},
        {u"saveexit", "", true},         {u"SearchEngines1", "", true},
        {u"Associatedcsvfiles1", "", true}, {u"About1", "", true},
        {u"Homepage1", "", true},        {u"Email1", "", true},
        {u"Checkversion1", "", true},
        {u"FindNext1", "F3", true},       {u"FindPrevious1", "Shift+F3", true},
        {u"Replace1", "Ctrl+H", true},    {u"SaveVisible1", "", true},
        {u"Filter1", "", true},           {u"ClearFilter1", "", false},
        {u"SortNumberAsc1", "", true},    {u"SortNaturalDesc1", "", true},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        QAction *action = form->action(name);
        ASSERT_NE(action, nullptr);
        // Comparing key sequences instead of text keeps the test free of how a platform spells the
        // keys.
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(c.shortcut)));
        EXPECT_EQ(action->isEnabled(), c.enabled);
    }
    EXPECT_TRUE(form->action(u"saveexit")->isChecked());
}

TEST_F(FormTest, TheToolbarHoldsItsButtonsInOrderWithGaps)
{
    show();
    // The three lists run in parallel: entry i of each belongs to the same button, so a new button
    // needs an entry in all of them.
    const QStringList order = {QStringLiteral("ToolButton1"), QStringLiteral("ToolButton2"),
                               QStringLiteral("ToolButton3"), QStringLiteral("ToolButton16"),
                               QStringLiteral("ToolButton4"), QStringLiteral("ToolButton5"),
                               QStringLiteral("ToolButton6"), QStringLiteral("ToolButton7"),
                               QStringLiteral("ToolButton17"), QStringLiteral("ToolButton18"),
                               QStringLiteral("ToolButton15"), QStringLiteral("ToolButton9"),
                               QStringLiteral("ToolButton14")};
    const QStringList hints = {QStringLiteral("New"), QStringLiteral("Open..."), QStringLiteral("Save"),
                               QStringLiteral("Save as..."), QStringLiteral("Print"), QStringLiteral("Export..."),
                               QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Undo"),
                               QStringLiteral("Redo"), QStringLiteral("Delete Selected Line"), QStringLiteral("Search"),
                               QStringLiteral("Search Online")};
    // Extra pixels to the left of each button, on top of the layout's own spacing. The first entry
    // is not used, because no button stands before it.
    const QList<int> gapsBefore = {0, 0, 0, 0, 8, 0, 8, 0, 8, 0, 8, 0, 25};
    // Negative until the first button has been measured.
    int right = -1;
    for (int i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i].toStdString());
        QToolButton *button = form->toolButton(order[i]);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), hints[i]);
        EXPECT_TRUE(button->autoRaise());
        if (right >= 0) {
            // With spacing 0, a button at x 10 that is 23 wide ends at 33. A gap of 8 then puts
            // the next one at 41.
            EXPECT_EQ(button->geometry().left() - right, gapsBefore[i] + form->ToolBar1->layout()->spacing());
        }
        // QRect::right() is the last pixel inside, left + width - 1. Adding 1 gives the first free
        // pixel.
        right = button->geometry().right() + 1;
        // The last button also carries a menu arrow, so the width of 23 does not apply to it.
        if (i + 1 < order.size()) {
            EXPECT_EQ(button->width(), 23);
        }
    }
    QToolButton *online = form->toolButton(u"ToolButton14");
    EXPECT_EQ(online->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(online->menu(), form->PopupMenu1);
    EXPECT_TRUE(online->isEnabled());
    EXPECT_TRUE(form->toolButton(u"ToolButton4")->isEnabled());

    // A button runs its command.
    grid().setCells(0, 0, "x");
    form->toolButton(u"ToolButton1")->click();
    EXPECT_EQ(grid().Cells(0, 0), QByteArray());
}

TEST_F(FormTest, ViewCommandsShowAndHideTheBars)
{
    show();
    // Each slot is a toggle, so the same call that hides a bar here shows it again below.
    form->oolbar1Click();
    EXPECT_FALSE(form->ToolBar1->isVisible());
    EXPECT_FALSE(form->action(u"oolbar1")->isChecked());
    form->Statusbar2Click();
    EXPECT_FALSE(form->StatusBar1->isVisible());
    // The status texts written meanwhile are there when the bar comes back.
    grid().setRow(3);
    form->Statusbar2Click();
    form->oolbar1Click();
    EXPECT_TRUE(form->StatusBar1->isVisible());
    EXPECT_TRUE(form->ToolBar1->isVisible());
    EXPECT_EQ(form->panelText(TForm1::PositionPanel), QStringLiteral("X:4  Y:1"));

    // Through the menu action: the check mark changes once per trigger.
    form->action(u"oolbar1")->trigger();
    EXPECT_FALSE(form->ToolBar1->isVisible());
    EXPECT_FALSE(form->action(u"oolbar1")->isChecked());
}

TEST_F(FormTest, AlwaysOnTopTwiceLeavesTheWindowWhereItWas)
{
    show();
    // Qt hides a top-level window when its flags change. The command therefore has to show it
    // again and bring it back to its place, which the checks of visibility and position cover.
    const QPoint where = form->pos();
    form->aotopClick();
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form->isVisible());
    form->aotopClick();
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(form->action(u"aotop")->isChecked());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), where);
}

TEST_F(FormTest, ExitEndsWithoutTheCloseHandlerWhileClosingRunsIt)
{
    show();
    QSignalSpy closing(form.get(), &TForm1::closing);
    // Posted, so that it runs inside exec(): a request to quit made before the loop starts has no
    // effect. If the command did not end the loop, exec() would not return.
    QTimer::singleShot(0, form.get(), &TForm1::Exit1Click);
    QCoreApplication::exec();
    EXPECT_EQ(closing.count(), 0);

    // The second half uses a window of its own, with its own spy, to show that the signal does
    // come on an ordinary close. Without it, the count of 0 above could also mean a signal that is
    // never sent.
    auto other = newForm();
    QSignalSpy otherClosing(other.get(), &TForm1::closing);
    other->show();
    other->close();
    EXPECT_EQ(otherClosing.count(), 1);
}

TEST_F(FormTest, LabelIsOffAfterNew)
{
    form->Label1Click();
    ASSERT_TRUE(form->action(u"Label1")->isChecked());
    // The command has to clear both the check mark and the fixed row, or the two would disagree in
    // the new table.
    form->Close1Click();
    EXPECT_FALSE(form->action(u"Label1")->isChecked());
    EXPECT_EQ(grid().FixedRows(), 0);
}

TEST_F(FormTest, LoadingLeavesTheLabelMarkWhileATableOfOneRowDropsTheHeaderRow)
{
    struct Case {
        const char *content;
        int fixedRows;
    };
    // In the first table one row can serve as header and one remains. The second has a single row,
    // which has to stay an ordinary one, so no row is fixed although the mark stays set.
    const Case cases[] = {{"h1,h2\r\na,b\r\n", 1}, {"only,row\r\n", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        // Clears the mark left by the case before. Label1Click() is a toggle, and without this the
        // second round would switch the label off.
        form->Close1Click();
        form->Label1Click();
        ASSERT_TRUE(form->action(u"Label1")->isChecked());
        open(write(QStringLiteral("t.csv"), c.content), 1);
        EXPECT_TRUE(form->action(u"Label1")->isChecked());
        EXPECT_EQ(grid().FixedRows(), c.fixedRows);
    }
}

TEST_F(FormTest, WindowsComeFullyOntoTheNearestScreen)
{
    const QSize minimum(650, 350);
    // Two screens side by side with different heights. The second covers x 1280 to 3199 and y 0 to
    // 1079.
    const QList<QRect> screens = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
    struct Case {
        const char *what;
        QRect stored;
        QRect placed;
    };
    // In the second case x may stay, as 2500 + 650 = 3150 is within 3200, while y becomes 1080 -
    // 485 = 595. In the third the size grows to the minimum first, so y is 1024 - 350 = 674. In
    // the fourth only 80 of the 800 pixels of width lie on the first screen, so the window moves
    // to x 1280. The last one is cut down to the size of its screen.
    const Case cases[] = {
        {"inside", QRect(100, 50, 700, 500), QRect(100, 50, 700, 500)},
        {"past the bottom right", QRect(2500, 1800, 650, 485), QRect(2500, 595, 650, 485)},
        {"off the left of the first", QRect(-3000, 5000, 300, 100), QRect(0, 674, 650, 350)},
        {"across both, mostly on the second", QRect(1200, 10, 800, 600), QRect(1280, 10, 800, 600)},
        {"larger than its screen", QRect(10, 10, 1600, 1200), QRect(0, 0, 1280, 1024)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(placeOnScreen(c.stored, minimum, screens), c.placed);
    }
    // A screen smaller than the minimum still gets the minimum.
    EXPECT_EQ(placeOnScreen(QRect(0, 0, 100, 100), minimum, {QRect(0, 0, 640, 480)}), QRect(0, 0, 650, 350));
}

// The window used to go after its document: the open cell editor then
// committed its text into a destroyed document.
TEST_F(FormTest, DestroyingTheWindowWithAnOpenCellEditorNeverWritesIntoAGoneDocument)
{
    // The window goes first, then the owner of its document, as at the end
    // of the program.
    auto owner = std::make_unique<DocumentManager>();
    // Replaces the fixture's window with one whose document belongs to the local owner, so the
    // test decides when that document goes.
    form = std::make_unique<TForm1>(owner->newDocument());
    show();
    form->activateWindow();
    // Key events need an active window with focus; without them no cell editor would open.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    GridView *view = form->StringGrid1;
    view->setFocus();
    // Typing a letter opens the editor and leaves its text uncommitted, which is the state the
    // destruction below has to cope with.
    QTest::keyClick(view, Qt::Key_Q);
    ASSERT_NE(view->cellDelegate()->currentEditor(), nullptr);
    bool documentGone = false;
    int stepsAfterGone = 0;
    // Taken while the window still exists, because the document can no longer be reached through
    // it after the reset.
    TableDocument &document = form->document();
    QObject::connect(&document, &QObject::destroyed, [&] { documentGone = true; });
    // documentGone counts as 0 or 1, so a step recorded while the document is alive adds nothing.
    // A commit during the window's destruction is thus allowed.
    QObject::connect(&document.undoStack(), &QUndoStack::indexChanged, [&] { stepsAfterGone += documentGone; });
    // The order is the point of the test: the window and its open editor go while the document
    // still exists, and the owner takes the document with it afterwards.
    form.reset();
    owner.reset();
    EXPECT_TRUE(documentGone);
    EXPECT_EQ(stepsAfterGone, 0);
}

// action() aborts on a name no command has; every name the tests and the
// window ask for is one of the command table's.
TEST(CommandNames, EveryCommandNameUsedInTheSourcesIsInTheTable)
{
    QSet<QString> names;
    for (const MenuCommand &command : menuCommands())
        names.insert(command.name.toString());
    // Matches calls with a literal name, such as action(u"saveexit"), and captures the name. Names
    // passed in a variable are not seen. The backslash before the last quote has to stay: a
    // closing parenthesis directly followed by a quote would end the raw string.
    const QRegularExpression asked(QStringLiteral(R"(\b(?:action|setChecked|isChecked)\(u"([A-Za-z0-9]+)\")"));
    int checked = 0;
    for (const char *folder : {"/tests/ui", "/ui"}) {
        // Looks only at .cpp files directly in each folder, not in subfolders. The root is a
        // string literal supplied by the build.
        QDirIterator files(QStringLiteral(VARNELO_SOURCE_DIR) + QLatin1String(folder), {QStringLiteral("*.cpp")});
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch &m : asked.globalMatch(source)) {
                EXPECT_TRUE(names.contains(m.captured(1))) << m.captured(1).toStdString() << " in " << file.fileName().toStdString();
                ++checked;
            }
        }
    }
    // A wrong folder or a pattern that matches nothing would let the loops pass without checking a
    // name. The lower bound turns that into a failure.
    EXPECT_GT(checked, 50);
}
