#pragma once

#include <QStringList>

#include <functional>

class QAction;
class QMenu;

namespace language {
struct LanguageChecks;
}

// The Language menu's items: the built-in English item at position 0, then one
// check item per language file.
class LanguageMenu final
{
public:
    explicit LanguageMenu(QMenu *menu) : m_menu(menu) {}

    // Every item's language name, by position: the name kept with the item,
    // or for the built-in item its caption.
    QStringList names() const;
    // The language name kept with item.
    static QString nameOf(const QAction *item);

    // Appends one check item per name, in order; a click calls onClick with it.
    void addLanguages(const QStringList &names, const std::function<void(QAction *)> &onClick);

    void applyChecks(const language::LanguageChecks &checks);

    // Checks the item at position; other items keep their marks. A position
    // that is no item (a stored LanguageID after files went away) checks
    // nothing.
    void check(int position);

private:
    QList<QAction *> items() const;

    QMenu *m_menu;
};
