/*
 * Treats the actions of a menu that are not separators as a list of languages addressed by
 * position. The list is read from the menu on each call, so an appended item takes the next
 * position. Added items carry their language name as action data, because the caption is altered
 * for display.
 */
#include "ui/languagemenu.h"

#include "language/languagefiles.h"
#include "ui/mnemonics.h"

#include <QAction>
#include <QMenu>

QList<QAction *> LanguageMenu::items() const
{
    QList<QAction *> result;
    for (QAction *action : m_menu->actions()) {
        if (!action->isSeparator())
            result.append(action);
    }
    return result;
}

QString LanguageMenu::nameOf(const QAction *item)
{
    const QVariant name = item->data();
    return name.isValid() ? name.toString() : plainCaption(item);
}

QStringList LanguageMenu::names() const
{
    QStringList result;
    for (const QAction *action : items())
        result.append(nameOf(action));
    return result;
}

void LanguageMenu::addLanguages(const QStringList &names, const std::function<void(QAction *)> &onClick)
{
    for (const QString &name : names) {
        QString caption = name;
        // A single & would be read as a mnemonic mark: "A & B" gets the caption "A && B", while
        // the data below keeps "A & B".
        auto *item = new QAction(caption.replace(u'&', QStringLiteral("&&")), m_menu);
        item->setData(name);
        item->setCheckable(true);
        // With the menu as context, the connection ends when the menu is destroyed.
        QObject::connect(item, &QAction::triggered, m_menu, [item, onClick] { onClick(item); });
        m_menu->addAction(item);
    }
}

void LanguageMenu::applyChecks(const language::LanguageChecks &checks)
{
    const QList<QAction *> all = items();
    // The shorter list sets the end; items past it keep their marks.
    for (qsizetype i = 0; i < all.size() && i < checks.checked.size(); ++i)
        all[i]->setChecked(checks.checked[i]);
}

void LanguageMenu::check(int position)
{
    const QList<QAction *> all = items();
    if (position >= 0 && position < all.size())
        all[position]->setChecked(true);
}
