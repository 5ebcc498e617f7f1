#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;

// File > Recent Files: the last files opened or saved, newest first, as
// items above the menu's Clear list item.
class RecentFiles final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecentFiles)

public:
    static constexpr int MaxFiles = 8;

    // menu holds clearItem, which stays its last item; open is asked for a
    // chosen file. menu must outlive this.
    RecentFiles(QMenu *menu, QAction *clearItem, std::function<void(const QString &)> open);

    const QStringList &files() const { return m_files; }
    // The list as stored (newest first); entries past MaxFiles and repeats are dropped.
    void setFiles(const QStringList &files);
    // path becomes the newest entry.
    void add(const QString &path);
    void remove(const QString &path);
    void clear();

private:
    void rebuild();

    QMenu *m_menu;
    QAction *m_clear;
    QAction *m_separator;
    std::function<void(const QString &)> m_open;
    QStringList m_files;
    QList<QAction *> m_items;
};
