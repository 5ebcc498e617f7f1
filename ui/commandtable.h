#pragma once

#include <QHash>
#include <QKeyCombination>
#include <QString>
#include <QStringView>

#include <span>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QToolButton;
class TForm1;

using Handler = void (TForm1::*)();
// One handler for a family of commands, each with its parameter (a sort order).
using ParamHandler = void (TForm1::*)(int);
// Whether a command can be used on this system; asked once, when the menu is built.
using EnabledWhen = bool (*)();

// One entry of the main menu, in menu order.
struct MenuCommand {
    enum class Kind : quint8 { Menu, Item, Check, Separator };
    static constexpr int NoIcon = -1;

    Kind kind;
    QStringView parent;  // the containing menu's component; empty = the menu bar
    QStringView name;    // the component's name (Open1, Rows1, oolbar1, ...)
    QStringView textKey; // key of its caption in the text table; empty = fixed caption
    QKeyCombination shortcut;
    int icon;            // index into the icon list, or NoIcon
    Handler handler;
    EnabledWhen enabled; // null: always enabled
    bool checked;        // check items: the mark the window starts with
    QKeyCombination alternate{}; // a second shortcut, if any
    ParamHandler paramHandler = nullptr; // instead of handler, given param
    int param = 0;
};

// One button of the toolbar, from left to right.
struct ToolCommand {
    QStringView name;    // ToolButton1, ...
    QStringView command; // the menu item whose action the button runs
    QStringView hintKey; // key of its hint in the text table
    int icon;
    int gapBefore;       // pixels of empty toolbar before the button
    bool dropDown;       // its arrow opens the search-engine popup menu
};

std::span<const MenuCommand> menuCommands();
std::span<const ToolCommand> toolCommands();

// The icon list entry as a resource path (":/icons/icon07.svg").
QString iconPath(int index);

// Everything the tables built, by component name.
struct Commands {
    QHash<QString, QAction *> actions;
    QHash<QString, QMenu *> menus;
    QHash<QString, QToolButton *> buttons;
};

// Builds the main menu into menuBar and the toolbar into toolBar, wiring every
// item to its handler on form and every button to its item's action. Shortcuts
// are the window's. popup becomes the drop-down menu of the online search
// button. Captions and hints start as the English texts; the window's
// language replaces them when it is shown.
Commands buildCommands(TForm1 &form, QMenuBar *menuBar, QToolBar *toolBar, QMenu *popup);
