#pragma once

#include "ui/tabledocument.h"

#include <QFileSystemWatcher>
#include <QObject>

// Watches the file a document came from and tells when the file at its path
// is no longer that one: written by another program, replaced (a rename over
// it, as editors save) or deleted. The folder is watched as well, so that a
// file replaced by rename is followed to its new inode.
class FileWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileWatch)

public:
    explicit FileWatch(QObject *parent = nullptr);

    // Watches source.path (nothing for an empty path) against source.
    void watch(const FileSource &source);
    // Compares the file with the one watched now, as the system's events do.
    void check();

signals:
    // The file at the path is not the one watched (now.size is -1 when it is
    // gone). Raised once for each state it is found in.
    void changed(const FileSource &now);

private:
    void rearm();

    QFileSystemWatcher m_watcher;
    FileSource m_source;
    FileSource m_reported;
};
