/*
 * Describes the main window's menus and tool bar in two constant tables and builds the Qt objects
 * from them. buildCommands walks kMenu from top to bottom and files each menu and action under its
 * name, which is how later rows find their parent menu and how the tool buttons find their action.
 * makeAction connects an action to its TForm1 method, and that call is preceded by finishLoad and
 * covered by a WorkScope. A tool button has no handler of its own: it triggers the action, so
 * menu, shortcut and button take the same path.
 */
#include "ui/commandtable.h"

#include "language/texttable.h"
#include "base/winversion.h"
#include "ui/Unit1.h"
#include "ui/backgroundwork.h"

#include <QAction>
#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {

using K = MenuCommand::Kind;
constexpr int NoIcon = MenuCommand::NoIcon;
// A default key combination holds Qt::Key_unknown, which makeAction takes as no shortcut.
constexpr QKeyCombination None{};

constexpr QKeyCombination ctrl(Qt::Key key) { return QKeyCombination(Qt::ControlModifier, key); }
constexpr QKeyCombination shift(Qt::Key key) { return QKeyCombination(Qt::ShiftModifier, key); }
constexpr QKeyCombination ctrlShift(Qt::Key key)
{
    return QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, key);
}
constexpr QKeyCombination plain(Qt::Key key) { return QKeyCombination(key); }
constexpr QKeyCombination ctrlAlt(Qt::Key key)
{
    return QKeyCombination(Qt::ControlModifier | Qt::AltModifier, key);
}

// A menu row carries no handler, shortcut or icon, since buildCommands makes a QMenu from it and
// never calls makeAction.
constexpr MenuCommand menu(QStringView parent, QStringView name, QStringView key)
{
    return {K::Menu, parent, name, key, None, NoIcon, nullptr, nullptr, false};
}
// Without an enabled function the command starts enabled.
constexpr MenuCommand item(QStringView parent, QStringView name, QStringView key, QKeyCombination shortcut,
                           int icon, Handler handler, EnabledWhen enabled = nullptr)
{
    return {K::Item, parent, name, key, shortcut, icon, handler, enabled, false};
}
// A command of a family: the family's handler with this command's parameter.
constexpr MenuCommand item(QStringView parent, QStringView name, QStringView key, QKeyCombination shortcut,
                           int icon, ParamHandler handler, int param)
{
    // The plain handler stays null here and the family handler is set, which is how the action
    // later knows which of the two to call. The empty braces stand for the alternate shortcut,
    // which has to be filled to reach the last two fields.
    return {K::Item, parent, name, key, shortcut, icon, nullptr, nullptr, false, {}, handler, param};
}
// The family handlers take a plain int, so the enum value is cast for the table.
constexpr int order(SortOrder o) { return static_cast<int>(o); }
constexpr MenuCommand check(QStringView parent, QStringView name, QStringView key, QKeyCombination shortcut,
                            Handler handler, bool checked)
{
    // checked is the mark the action starts with. Later changes are up to the handler.
    return {K::Check, parent, name, key, shortcut, NoIcon, handler, nullptr, checked};
}
constexpr MenuCommand withAlternate(MenuCommand command, QKeyCombination alternate)
{
    // Works on its own copy of the row, so it can wrap any item in the table. Redo, for example,
    // gets Ctrl+Y as its first shortcut and Ctrl+Shift+Z as its second.
    command.alternate = alternate;
    return command;
}
constexpr MenuCommand separator(QStringView parent)
{
    // Needs just the parent. It has no name, so nothing can look it up later.
    return {K::Separator, parent, {}, {}, None, NoIcon, nullptr, nullptr, false};
}

// Windows NT 6 kept programs from writing the association; nothing else does.
constexpr int LastAssociatingWindows = 6;

bool canAssociate()
{
    // A version of 6 or less enables the command, while 10 disables it. The table stores the
    // address of this function, and makeAction calls it once, when the action is built.
    return winversion() <= LastAssociatingWindows;
}

// The order of the rows is the order on screen. A row's parent is the name of a menu that must
// stand further up: Recent1 comes before ClearRecent1, which goes into it. An empty parent puts a
// menu in the menu bar and is valid for menus alone. Names must be unique, as a second row with
// the same name would replace the first in the lookup. Names used in kToolBar have to change in
// both tables together.
const MenuCommand kMenu[] = {
    menu(u"", u"File1", u"file"),
    item(u"File1", u"New1", u"new", ctrl(Qt::Key_N), 0, &TForm1::Close1Click),
    item(u"File1", u"Open1", u"open", ctrl(Qt::Key_O), 1, &TForm1::Open1Click),
    menu(u"File1", u"Reopen1", u"reopen"),
    menu(u"File1", u"Recent1", u"recentfiles"),
    item(u"Recent1", u"ClearRecent1", u"clearrecent", None, NoIcon, &TForm1::ClearRecent1Click),
    separator(u"File1"),
    item(u"File1", u"Save1", u"save", ctrl(Qt::Key_S), 2, &TForm1::Save1Click),
    item(u"File1", u"Saveas1", u"saveas", None, 16, &TForm1::Saveas1Click),
    item(u"File1", u"SaveVisible1", u"savevisible", None, NoIcon, &TForm1::SaveVisible1Click),
    item(u"File1", u"ReviewChanges1", u"reviewchanges", None, NoIcon, &TForm1::ReviewChanges1Click),
    item(u"File1", u"Export1", u"export", ctrl(Qt::Key_E), 4, &TForm1::Export1Click),
    item(u"File1", u"Screenshot1", u"screenshot", plain(Qt::Key_F9), 9, &TForm1::Screenshot1Click),
    separator(u"File1"),
    item(u"File1", u"Print1", u"print", ctrl(Qt::Key_P), 3, &TForm1::Print1Click),
    separator(u"File1"),
    item(u"File1", u"Exit1", u"exit", ctrl(Qt::Key_X), NoIcon, &TForm1::Exit1Click),

    menu(u"", u"Edit1", u"edit"),
    item(u"Edit1", u"Undo1", u"undo", ctrl(Qt::Key_Z), 19, &TForm1::Undo1Click),
    withAlternate(item(u"Edit1", u"Redo1", u"redo", ctrl(Qt::Key_Y), 20, &TForm1::Redo1Click),
                  ctrlShift(Qt::Key_Z)),
    separator(u"Edit1"),
    item(u"Edit1", u"Copy1", u"copy", ctrl(Qt::Key_C), 5, &TForm1::Copy1Click),
    item(u"Edit1", u"Paste1", u"paste", ctrl(Qt::Key_V), 6, &TForm1::Paste1Click),
    // Delete and Backspace outside the cell editor; inside it they edit the text.
    withAlternate(item(u"Edit1", u"Clear1", u"clearcells", plain(Qt::Key_Delete), NoIcon, &TForm1::Clear1Click),
                  plain(Qt::Key_Backspace)),
    item(u"Edit1", u"SelectAll1", u"selectall", ctrlShift(Qt::Key_Space), NoIcon, &TForm1::SelectAll1Click),
    separator(u"Edit1"),
    menu(u"Edit1", u"Rows1", u"rows"),
    item(u"Rows1", u"Add1", u"add", ctrl(Qt::Key_Insert), 17, &TForm1::Add1Click),
    item(u"Rows1", u"Remove1", u"remove", ctrl(Qt::Key_Delete), 18, &TForm1::Remove1Click),
    menu(u"Edit1", u"cols1", u"cols"),
    item(u"cols1", u"Add2", u"add", shift(Qt::Key_Insert), 17, &TForm1::Add2Click),
    item(u"cols1", u"Remove2", u"remove", shift(Qt::Key_Delete), 18, &TForm1::Remove2Click),
    item(u"Edit1", u"DeleteSelected1", u"deleteselected", None, 10, &TForm1::DeleteSelected1Click),
    separator(u"Edit1"),
    withAlternate(item(u"Edit1", u"InsertRowAbove1", u"insrowabove", ctrl(Qt::Key_Plus), NoIcon,
                       &TForm1::InsertRowAbove1Click),
                  ctrl(Qt::Key_Equal)),
    withAlternate(item(u"Edit1", u"InsertRowBelow1", u"insrowbelow", ctrlAlt(Qt::Key_Plus), NoIcon,
                       &TForm1::InsertRowBelow1Click),
                  ctrlAlt(Qt::Key_Equal)),
    item(u"Edit1", u"InsertColLeft1", u"inscolleft", ctrlShift(Qt::Key_Insert), NoIcon,
         &TForm1::InsertColLeft1Click),
    item(u"Edit1", u"InsertColRight1", u"inscolright", ctrlAlt(Qt::Key_Insert), NoIcon,
         &TForm1::InsertColRight1Click),
    item(u"Edit1", u"DeleteRows1", u"delrows", ctrl(Qt::Key_Minus), NoIcon, &TForm1::DeleteRows1Click),
    item(u"Edit1", u"DeleteCols1", u"delcols", ctrlAlt(Qt::Key_Minus), NoIcon, &TForm1::DeleteCols1Click),
    separator(u"Edit1"),
    item(u"Edit1", u"sort", u"sort", None, 15, &TForm1::sortClick),
    menu(u"Edit1", u"SortBy1", u"sortby"),
    item(u"SortBy1", u"SortTextAsc1", u"sorttextasc", None, NoIcon, &TForm1::sortBy, order(SortOrder::TextAsc)),
    item(u"SortBy1", u"SortTextDesc1", u"sorttextdesc", None, NoIcon, &TForm1::sortBy, order(SortOrder::TextDesc)),
    item(u"SortBy1", u"SortNumberAsc1", u"sortnumasc", None, NoIcon, &TForm1::sortBy, order(SortOrder::NumberAsc)),
    item(u"SortBy1", u"SortNumberDesc1", u"sortnumdesc", None, NoIcon, &TForm1::sortBy,
         order(SortOrder::NumberDesc)),
    item(u"SortBy1", u"SortNaturalAsc1", u"sortnatasc", None, NoIcon, &TForm1::sortBy,
         order(SortOrder::NaturalAsc)),
    item(u"SortBy1", u"SortNaturalDesc1", u"sortnatdesc", None, NoIcon, &TForm1::sortBy,
         order(SortOrder::NaturalDesc)),
    separator(u"Edit1"),
    item(u"Edit1", u"Filter1", u"filter", None, NoIcon, &TForm1::filterRows, static_cast<int>(FilterCommand::Rows)),
    item(u"Edit1", u"ClearFilter1", u"clearfilter", None, NoIcon, &TForm1::filterRows,
         static_cast<int>(FilterCommand::Clear)),
    item(u"Edit1", u"FilterValues1", u"filtervalues", None, NoIcon, &TForm1::FilterValues1Click),
    item(u"Edit1", u"SortKeys1", u"sortkeys", None, NoIcon, &TForm1::SortKeys1Click),
    item(u"Edit1", u"RemoveDuplicates1", u"removedupes", None, NoIcon, &TForm1::RemoveDuplicates1Click),
    menu(u"Edit1", u"ColumnTools1", u"columntools"),
    item(u"ColumnTools1", u"FillDown1", u"filldown", None, NoIcon, &TForm1::FillDown1Click),
    item(u"ColumnTools1", u"FillSeries1", u"fillseries", None, NoIcon, &TForm1::FillSeries1Click),
    item(u"ColumnTools1", u"SplitColumn1", u"splitcol", None, NoIcon, &TForm1::SplitColumn1Click),
    item(u"ColumnTools1", u"JoinColumns1", u"joincols", None, NoIcon, &TForm1::JoinColumns1Click),
    separator(u"ColumnTools1"),
    // Grid-only shortcuts: the cell editor keeps Ctrl+Shift+arrow for words.
    item(u"ColumnTools1", u"MoveColsLeft1", u"movecolsleft", ctrlShift(Qt::Key_Left), NoIcon,
         &TForm1::MoveColsLeft1Click),
    item(u"ColumnTools1", u"MoveColsRight1", u"movecolsright", ctrlShift(Qt::Key_Right), NoIcon,
         &TForm1::MoveColsRight1Click),
    item(u"ColumnTools1", u"MoveRowsUp1", u"moverowsup", ctrlShift(Qt::Key_Up), NoIcon, &TForm1::MoveRowsUp1Click),
    item(u"ColumnTools1", u"MoveRowsDown1", u"moverowsdown", ctrlShift(Qt::Key_Down), NoIcon,
         &TForm1::MoveRowsDown1Click),
    separator(u"ColumnTools1"),
    item(u"ColumnTools1", u"RowForm1", u"rowform", None, NoIcon, &TForm1::RowForm1Click),

    menu(u"", u"Search1", u"search"),
    item(u"Search1", u"Find1", u"find", ctrl(Qt::Key_F), 7, &TForm1::Find1Click),
    item(u"Search1", u"FindNext1", u"findnext", plain(Qt::Key_F3), NoIcon, &TForm1::FindNext1Click),
    item(u"Search1", u"FindPrevious1", u"findprevious", shift(Qt::Key_F3), NoIcon, &TForm1::FindPrevious1Click),
    item(u"Search1", u"Replace1", u"replace", ctrl(Qt::Key_H), NoIcon, &TForm1::Replace1Click),
    item(u"Search1", u"Searchonline1", u"searchonline", ctrl(Qt::Key_I), 8, &TForm1::Searchonline1Click),
    item(u"Search1", u"FindAll1", u"findall", None, NoIcon, &TForm1::FindAll1Click),

    menu(u"", u"View1", u"view"),
    check(u"View1", u"oolbar1", u"toolbar", plain(Qt::Key_F4), &TForm1::oolbar1Click, true),
    check(u"View1", u"Statusbar2", u"statusbar", plain(Qt::Key_F5), &TForm1::Statusbar2Click, true),
    check(u"View1", u"aotop", u"aotop", ctrl(Qt::Key_A), &TForm1::aotopClick, false),
    check(u"View1", u"Headers1", u"headers", None, &TForm1::Headers1Click, true),
    separator(u"View1"),
    item(u"View1", u"HideColumns1", u"hidecols", None, NoIcon, &TForm1::HideColumns1Click),
    item(u"View1", u"ShowColumns1", u"showcols", None, NoIcon, &TForm1::ShowColumns1Click),
    item(u"View1", u"FreezeColumns1", u"freezecols", None, NoIcon, &TForm1::FreezeColumns1Click),
    item(u"View1", u"UnfreezeColumns1", u"unfreezecols", None, NoIcon, &TForm1::UnfreezeColumns1Click),

    // Fifth in the menu bar: the language files are listed after English.
    menu(u"", u"Language1", u"Language"),
    check(u"Language1", u"English1", u"", None, &TForm1::English1Click, true),

    menu(u"", u"Settings1", u"settings"),
    check(u"Settings1", u"Autoresize1", u"autoresize", plain(Qt::Key_F6), &TForm1::Autoresize1Click, false),
    check(u"Settings1", u"Label1", u"label", plain(Qt::Key_F7), &TForm1::Label1Click, false),
    menu(u"Settings1", u"Colors1", u"colors"),
    item(u"Colors1", u"Line11", u"line1", None, NoIcon, &TForm1::Line11Click),
    item(u"Colors1", u"Line21", u"line2", None, NoIcon, &TForm1::Line21Click),
    item(u"Colors1", u"Font1", u"font", None, NoIcon, &TForm1::Font1Click),
    separator(u"Colors1"),
    item(u"Colors1", u"Deafult1", u"default", None, NoIcon, &TForm1::Deafult1Click),
    check(u"Settings1", u"saveexit", u"saveexit", None, &TForm1::saveexitClick, true),
    item(u"Settings1", u"SearchEngines1", u"searchengines", None, NoIcon, &TForm1::SearchEngines1Click),
    separator(u"Settings1"),
    item(u"Settings1", u"Associatedcsvfiles1", u"associated", None, NoIcon, &TForm1::Associatedcsvfiles1Click,
         &canAssociate),

    menu(u"", u"Help1", u"help"),
    item(u"Help1", u"About1", u"about", None, 11, &TForm1::About1Click),
    separator(u"Help1"),
    item(u"Help1", u"Homepage1", u"homepage", None, 12, &TForm1::Homepage1Click),
    item(u"Help1", u"Email1", u"email", None, 13, &TForm1::Email1Click),
    separator(u"Help1"),
    item(u"Help1", u"Checkversion1", u"checkversion", None, 14, &TForm1::Checkversion1Click),
};

// Gaps are in pixels and stand in front of the button whose row names them.
constexpr int NoGap = 0;
constexpr int SmallGap = 8;
constexpr int WideGap = 25;

// The second field is the name of an item or check row in kMenu, and it must exist there, because
// the button uses the action without a test for null. Icon and hint are given separately and may
// differ from the menu's: the button for Find1 shows the text of "search", its menu item that of
// "find".
constexpr ToolCommand kToolBar[] = {
    {u"ToolButton1", u"New1", u"new", 0, NoGap, false},
    {u"ToolButton2", u"Open1", u"open", 1, NoGap, false},
    {u"ToolButton3", u"Save1", u"save", 2, NoGap, false},
    {u"ToolButton16", u"Saveas1", u"saveas", 16, NoGap, false},
    {u"ToolButton4", u"Print1", u"print", 3, SmallGap, false},
    {u"ToolButton5", u"Export1", u"export", 4, NoGap, false},
    {u"ToolButton6", u"Copy1", u"copy", 5, SmallGap, false},
    {u"ToolButton7", u"Paste1", u"paste", 6, NoGap, false},
    {u"ToolButton17", u"Undo1", u"undo", 19, SmallGap, false},
    {u"ToolButton18", u"Redo1", u"redo", 20, NoGap, false},
    {u"ToolButton15", u"DeleteSelected1", u"deleteselected", 10, SmallGap, false},
    {u"ToolButton9", u"Find1", u"search", 7, NoGap, false},
    {u"ToolButton14", u"Searchonline1", u"searchonline", 8, WideGap, true},
};

// Applies to the plain buttons. One with a drop-down arrow keeps its natural width.
constexpr int ButtonWidth = 23;
constexpr int IconSize = 16;
constexpr int ToolBarHeight = 25;

// The English text of key (the caption a component is built with).
QString englishText(QStringView key)
{
    const qsizetype i = language::textIndex(key);
    // A key that is not in the text table gives a negative index and so an empty caption, not a
    // failure.
    return i < 0 ? QString() : language::allTexts()[std::size_t(i)].english.toString();
}

// The built-in language item is the only caption that no key sets.
constexpr QStringView BuiltInLanguage = u"English";

QString fixedCaption(const MenuCommand &command)
{
    // An empty text key marks the built-in language item, so an ordinary command must not leave
    // its key empty or it would read "English".
    return command.textKey.isEmpty() ? BuiltInLanguage.toString() : englishText(command.textKey);
}

QAction *makeAction(TForm1 &form, const MenuCommand &command)
{
    // The form is the parent and deletes the action. The menus and buttons that show it just refer
    // to it.
    auto *action = new QAction(fixedCaption(command), &form);
    action->setObjectName(command.name.toString());
    if (command.shortcut.key() != Qt::Key_unknown)
        action->setShortcut(QKeySequence(command.shortcut));
    // setShortcuts replaces the whole list, so the main shortcut is given again. It stays first,
    // as Qt shows the first one in the menu.
    if (command.alternate.key() != Qt::Key_unknown)
        action->setShortcuts({QKeySequence(command.shortcut), QKeySequence(command.alternate)});
    action->setShortcutContext(Qt::WindowShortcut);
    // Compared with NoIcon and not with 0, because 0 is a real icon, the one of New1.
    if (command.icon != NoIcon)
        action->setIcon(QIcon(iconPath(command.icon)));
    // Evaluated here once. Later changes go through setEnabled on the action, and the tool buttons
    // follow them.
    action->setEnabled(!command.enabled || command.enabled());
    const Handler plain = command.handler;
    const ParamHandler family = command.paramHandler;
    const int param = command.param;
    // Captures copies of the pointers and the parameter, not the table row. One of the two
    // pointers must be set: without a family handler the plain one is called unchecked, so an item
    // row with neither would crash on its first use.
    const auto handler = [plain, family, param](TForm1 &form) {
        if (family)
            (form.*family)(param);
        else
            (form.*plain)();
    };
    if (command.kind == K::Check) {
        action->setCheckable(true);
        // Set before the connection is made. Besides, setChecked does not emit triggered, so
        // building the menu runs no handler.
        action->setChecked(command.checked);
        // The handlers own their check marks (Label leaves it alone on a
        // one-row table), so the toggle Qt does on a click is taken back.
        QObject::connect(action, &QAction::triggered, &form, [&form, action, handler] {
            {
                // With signals blocked, putting the mark back emits no toggled. A checked item
                // becomes unchecked by the click, is set to checked again here, and the handler
                // then sees the state from before the click.
                const QSignalBlocker blocker(action);
                action->setChecked(!action->isChecked());
            }
            form.finishLoad();
            // Lives until the lambda returns and so spans the handler. It is created after
            // finishLoad, which therefore runs outside it.
            const WorkScope command;
            handler(form);
        });
    } else {
        QObject::connect(action, &QAction::triggered, &form, [&form, handler] {
            // Commands act on the whole table, never on the first lines of
            // a file still being read. Drops and closes wait until the
            // command is done.
            form.finishLoad();
            const WorkScope command;
            handler(form);
        });
    }
    // Added to the window too, so its shortcut works wherever the focus is
    // inside the window, whether or not the menu bar shows.
    form.addAction(action);
    return action;
}

void addGap(QToolBar *toolBar, int width)
{
    // The toolbar puts its item spacing on both sides of the gap.
    auto *gap = new QWidget(toolBar);
    // The gap widget adds its own width plus one more spacing to the row, so one spacing is taken
    // off. With a spacing of 3, a gap of 8 makes a widget of 5, and 5 + 3 is the 8 asked for. If
    // the spacing is larger than the gap, the width stops at 0.
    gap->setFixedWidth(std::max(width - toolBar->layout()->spacing(), 0));
    toolBar->addWidget(gap);
}

} // namespace

std::span<const MenuCommand> menuCommands()
{
    // The span points at the static table, so it stays valid as long as the program runs.
    return kMenu;
}

std::span<const ToolCommand> toolCommands()
{
    return kToolBar;
}

QString iconPath(int index)
{
    // The number is padded to two digits: 7 gives ":/icons/icon07.svg" and 16 gives
    // ":/icons/icon16.svg". The resource files have to be named that way.
    return QStringLiteral(":/icons/icon%1.svg").arg(index, 2, 10, QLatin1Char('0'));
}

// Call it once per window, with a menu bar and a tool bar that are still to be filled. The
// returned maps hold plain pointers whose objects belong to their Qt parents, so they must not be
// used after the window is gone.
Commands buildCommands(TForm1 &form, QMenuBar *menuBar, QToolBar *toolBar, QMenu *popup)
{
    Commands built;
    for (const MenuCommand &command : kMenu) {
        // Null for a top-level menu, but also when the named menu has not been built yet.
        // Separators and commands use the pointer without a test, so their parent has to be in the
        // map by now.
        QMenu *parent = command.parent.isEmpty() ? nullptr : built.menus.value(command.parent.toString());
        switch (command.kind) {
        case K::Menu: {
            // addMenu does not take ownership, so the parent given here is what deletes the menu.
            auto *menu = new QMenu(englishText(command.textKey), parent ? static_cast<QWidget *>(parent) : menuBar);
            menu->setObjectName(command.name.toString());
            if (parent)
                parent->addMenu(menu);
            else
                menuBar->addMenu(menu);
            built.menus.insert(command.name.toString(), menu);
            break;
        }
        case K::Separator:
            parent->addSeparator();
            break;
        case K::Item:
        case K::Check: {
            QAction *action = makeAction(form, command);
            parent->addAction(action);
            // Filed by name for the second loop, which is why the tool bar is built after all the
            // menus.
            built.actions.insert(command.name.toString(), action);
            break;
        }
        }
    }

    toolBar->setIconSize(QSize(IconSize, IconSize));
    toolBar->setFixedHeight(ToolBarHeight);
    for (const ToolCommand &tool : kToolBar) {
        if (tool.gapBefore != NoGap)
            addGap(toolBar, tool.gapBefore);
        // A name missing from kMenu gives null here, and the isEnabled call below would crash on
        // it.
        QAction *action = built.actions.value(tool.command.toString());
        auto *button = new QToolButton(toolBar);
        button->setObjectName(tool.name.toString());
        button->setIcon(QIcon(iconPath(tool.icon)));
        button->setToolTip(englishText(tool.hintKey));
        button->setAutoRaise(true);
        // A click on the button leaves the keyboard focus where it was, for example in the table.
        button->setFocusPolicy(Qt::NoFocus);
        if (tool.dropDown) {
            // The main part of the button runs the command and the arrow beside it opens popup.
            // The menu is shared, as setMenu does not take it over.
            button->setPopupMode(QToolButton::MenuButtonPopup);
            button->setMenu(popup);
        } else {
            button->setFixedWidth(ButtonWidth);
        }
        // enabledChanged reports later changes alone, so the state at the start is copied by hand.
        // Otherwise a command disabled from the beginning would have an enabled button.
        button->setEnabled(action->isEnabled());
        // Goes through the action and not straight to the handler, so a click on the button also
        // finishes a running load first.
        QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
        QObject::connect(action, &QAction::enabledChanged, button, &QToolButton::setEnabled);
        toolBar->addWidget(button);
        // The key is the button's own name, such as ToolButton1, whereas actions are found by the
        // command name, such as New1.
        built.buttons.insert(tool.name.toString(), button);
    }
    return built;
}
