#include "ui/languagemenu.h"

#include "language/languagefiles.h"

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

QStringList LanguageMenu::captions() const
{
    QStringList result;
    for (const QAction *action : items())
        result.append(action->text());
    return result;
}

void LanguageMenu::addLanguages(const QStringList &names, const std::function<void(QAction *)> &onClick)
{
    for (const QString &name : names) {
        auto *item = new QAction(name, m_menu);
        item->setCheckable(true);
        QObject::connect(item, &QAction::triggered, m_menu, [item, onClick] { onClick(item); });
        m_menu->addAction(item);
    }
}

void LanguageMenu::applyChecks(const language::LanguageChecks &checks)
{
    const QList<QAction *> all = items();
    for (qsizetype i = 0; i < all.size() && i < checks.checked.size(); ++i)
        all[i]->setChecked(checks.checked[i]);
}

void LanguageMenu::check(int position)
{
    const QList<QAction *> all = items();
    if (position >= 0 && position < all.size())
        all[position]->setChecked(true);
}
