/*
 * Keeps a capped list of paths without repeats and mirrors it as actions in a menu. Each change to
 * the list ends in rebuild(), which replaces the file actions, so the list is the real state and
 * the menu merely follows from it.
 */
#include "ui/recentfiles.h"

#include <QAction>
#include <QDir>
#include <QMenu>

RecentFiles::RecentFiles(QMenu *menu, QAction *clearItem, std::function<void(const QString &)> open)
    : QObject(menu), m_menu(menu), m_clear(clearItem), m_open(std::move(open))
{
    m_separator = new QAction(this);
    m_separator->setSeparator(true);
    m_menu->insertAction(m_clear, m_separator);
    rebuild();
}

void RecentFiles::setFiles(const QStringList &files)
{
    m_files.clear();
    for (const QString &file : files) {
        // Of equal paths the first, and so the newest, wins. Paths are compared as plain strings.
        if (!file.isEmpty() && !m_files.contains(file) && m_files.size() < MaxFiles)
            m_files.append(file);
    }
    rebuild();
}

void RecentFiles::add(const QString &path)
{
    if (path.isEmpty())
        return;
    // Taking the path out first moves a known file to the top instead of listing it twice.
    m_files.removeAll(path);
    m_files.prepend(path);
    while (m_files.size() > MaxFiles)
        m_files.removeLast();
    rebuild();
}

void RecentFiles::remove(const QString &path)
{
    if (m_files.removeAll(path) > 0)
        rebuild();
}

void RecentFiles::clear()
{
    m_files.clear();
    rebuild();
}

void RecentFiles::rebuild()
{
    // Deleting an action also takes it out of the menu.
    qDeleteAll(m_items);
    m_items.clear();
    for (const QString &file : std::as_const(m_files)) {
        // A file name's "&" is shown, not taken for a key.
        QString caption = QDir::toNativeSeparators(file);
        caption.replace(u'&', QStringLiteral("&&"));
        auto *item = new QAction(caption, this);
        item->setData(file);
        connect(item, &QAction::triggered, this, [this, file] { m_open(file); });
        m_menu->insertAction(m_separator, item);
        m_items.append(item);
    }
    m_separator->setVisible(!m_files.isEmpty());
    m_clear->setEnabled(!m_files.isEmpty());
}
