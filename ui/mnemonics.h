#pragma once

#include <QString>

class QMainWindow;
class QObject;
class QMenu;
class QMenuBar;
class QWidget;

// Alt+letter keys for menus and dialogs, assigned from the captions as they
// are set, so that no language file needs marks of its own. Assigning again
// after captions changed starts from the captions as set, not from the keys
// an earlier assignment added.

// Gives every level of menuBar (the bar itself and each menu below it) its
// keys now, and keeps the keys of each menu current whenever it is shown,
// so that items a menu gains later (files, engines, languages) get theirs.
void keepMenuMnemonics(QMenuBar *menuBar);
// The bar's keys and those of every menu below it, now.
void assignMenuMnemonics(QMenuBar *menuBar);
// One menu's items and, below it, those of its submenus.
void assignMenuMnemonics(QMenu *menu);
// The buttons, check boxes, radio buttons, group boxes and the labels that
// name a field (those with a buddy) of one dialog share one set of keys.
void assignDialogMnemonics(QWidget *dialog);

// The caption of an action, button or label as it was set, without the key
// an assignment added (what a dialog's title or a name is made of).
QString plainCaption(const QObject *object);

// F10 opens the window's menu bar at its first menu, wherever the focus is
// inside the window.
void openMenuBarOnF10(QMainWindow *window);
