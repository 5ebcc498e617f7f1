/*
 * Gives menu entries and dialog controls their keyboard mnemonics. The captions of one menu level
 * or one dialog are collected as targets, passed together to language::assignMnemonics and written
 * back through each target's setter. The caption before and after marking is kept in dynamic
 * properties on the object, so a later pass starts from the unmarked text and notices a caption
 * that was changed in between. Watched menus are marked again whenever they are shown.
 */
#include "ui/mnemonics.h"

#include "language/mnemonics.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QVariant>

#include <functional>

namespace {

// The caption as set and the caption as marked, kept on the object.
constexpr char SetCaption[] = "varneloSetCaption";
constexpr char MarkedCaption[] = "varneloMarkedCaption";

// While the object still shows its marked caption, the stored original is returned; any other text
// was set since and counts as the original itself. If "Open" was marked as "&Open", this gives
// "Open"; after the text is set to "Close", it gives "Close".
QString captionAsSet(const QObject *object, const QString &current)
{
    if (object->property(MarkedCaption).toString() == current && object->property(SetCaption).isValid())
        return object->property(SetCaption).toString();
    return current;
}

QString currentCaption(const QObject *object)
{
    if (auto *action = qobject_cast<const QAction *>(object))
        return action->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(object))
        return button->text();
    if (auto *box = qobject_cast<const QGroupBox *>(object))
        return box->title();
    if (auto *label = qobject_cast<const QLabel *>(object))
        return label->text();
    return {};
}

struct Target {
    QObject *object;
    QString caption;                        // as set
    // Writes a marked caption to the object, whatever its type.
    std::function<void(const QString &)> set;
};

// The captions go in as one list so that letters can be chosen with the whole group in view.
// Results are matched by index, so marked must hold an entry for each target.
void assign(const QList<Target> &targets)
{
    QList<QString> captions;
    captions.reserve(targets.size());
    for (const Target &target : targets)
        captions.append(target.caption);
    const QList<QString> marked = language::assignMnemonics(captions);
    for (qsizetype i = 0; i < targets.size(); ++i) {
        QObject *object = targets[i].object;
        // Both properties are stored before the text changes, so a handler of the change that
        // calls plainCaption already gets the unmarked caption.
        object->setProperty(SetCaption, targets[i].caption);
        object->setProperty(MarkedCaption, marked[i]);
        targets[i].set(marked[i]);
    }
}

QList<Target> actionTargets(const QList<QAction *> &actions)
{
    QList<Target> targets;
    for (QAction *action : actions) {
        if (action->isSeparator() || action->text().isEmpty())
            continue;
        const QString current = action->text();
        const QString caption = captionAsSet(action, current);
        targets.append({action, caption, [action, current](const QString &text) {
                            if (text != current)
                                action->setText(text);
                        }});
    }
    return targets;
}

// Shows happen after the menu's own aboutToShow handlers, which may add items.
class MenuWatcher final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *menu = qobject_cast<QMenu *>(watched))
                assignMenuMnemonics(menu);
        }
        // The event is only observed; returning true would keep it from the menu.
        return false;
    }
};

// Only submenus that exist at this moment get the filter. One added later is still marked when a
// watched menu above it is shown, since assignMenuMnemonics descends into submenus.
void watchMenus(QMenu *menu, QObject *watcher)
{
    menu->installEventFilter(watcher);
    for (QAction *action : menu->actions()) {
        if (QMenu *sub = action->menu())
            watchMenus(sub, watcher);
    }
}

} // namespace

// Each level is a group of its own, so an entry in a submenu may use the same letter as one in its
// parent.
void assignMenuMnemonics(QMenu *menu)
{
    assign(actionTargets(menu->actions()));
    for (QAction *action : menu->actions()) {
        if (QMenu *sub = action->menu())
            assignMenuMnemonics(sub);
    }
}

void assignMenuMnemonics(QMenuBar *menuBar)
{
    assign(actionTargets(menuBar->actions()));
    for (QAction *action : menuBar->actions()) {
        if (QMenu *sub = action->menu())
            assignMenuMnemonics(sub);
    }
}

void keepMenuMnemonics(QMenuBar *menuBar)
{
    // Owned by the menu bar and deleted with it.
    auto *watcher = new MenuWatcher(menuBar);
    for (QAction *action : menuBar->actions()) {
        if (QMenu *sub = action->menu())
            watchMenus(sub, watcher);
    }
    // The bar itself is not watched, so its titles are marked by this call and not again when a
    // menu is shown.
    assignMenuMnemonics(menuBar);
}

void assignDialogMnemonics(QWidget *dialog)
{
    // Controls at every nesting depth share one group, because findChildren searches recursively.
    QList<Target> targets;
    for (QWidget *child : dialog->findChildren<QWidget *>()) {
        if (auto *button = qobject_cast<QAbstractButton *>(child)) {
            // A button that cannot take the focus is left out and uses up no letter.
            if (button->text().isEmpty() || button->focusPolicy() == Qt::NoFocus)
                continue;
            const QString current = button->text();
            targets.append({button, captionAsSet(button, current), [button, current](const QString &text) {
                                if (text != current)
                                    button->setText(text);
                            }});
        } else if (auto *box = qobject_cast<QGroupBox *>(child)) {
            const QString current = box->title();
            if (current.isEmpty())
                continue;
            targets.append({box, captionAsSet(box, current), [box](const QString &text) { box->setTitle(text); }});
        } else if (auto *label = qobject_cast<QLabel *>(child)) {
            // A label's mnemonic moves the focus to its buddy, so a label without one needs none.
            if (!label->buddy() || label->text().isEmpty())
                continue;
            const QString current = label->text();
            targets.append({label, captionAsSet(label, current), [label, current](const QString &text) {
                                if (text != current)
                                    label->setText(text);
                            }});
        }
    }
    assign(targets);
}

void openMenuBarOnF10(QMainWindow *window)
{
    auto *key = new QShortcut(QKeySequence(Qt::Key_F10), window);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, window, [window] {
        QMenuBar *bar = window->menuBar();
        // menuBar() creates an empty bar when the window has none, and constFirst below needs at
        // least one action.
        if (!bar->isVisible() || bar->actions().isEmpty())
            return;
        // The focus sends the keys that follow to the bar, starting from its first entry.
        bar->setFocus(Qt::MenuBarFocusReason);
        bar->setActiveAction(bar->actions().constFirst());
    });
}

QString plainCaption(const QObject *object)
{
    return captionAsSet(object, currentCaption(object));
}
