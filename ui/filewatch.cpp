/*
 * Keeps two snapshots of a file, the one it is watched against and the last one seen. System
 * events and direct calls both end in check(), which renews the watches and signals only a state
 * that differs from both.
 */
#include "ui/filewatch.h"

#include <QFileInfo>

FileWatch::FileWatch(QObject *parent) : QObject(parent)
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &FileWatch::check);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FileWatch::check);
}

void FileWatch::watch(const FileSource &source)
{
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    m_source = source;
    m_reported = source;
    rearm();
}

void FileWatch::rearm()
{
    if (m_source.path.isEmpty())
        return;
    const QString folder = QFileInfo(m_source.path).absolutePath();
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    // A file replaced by rename or deleted drops out of the watch; its
    // successor is watched once it is there.
    if (!m_watcher.files().contains(m_source.path) && QFileInfo::exists(m_source.path))
        m_watcher.addPath(m_source.path);
}

void FileWatch::check()
{
    if (m_source.path.isEmpty())
        return;
    rearm();
    const FileSource now = FileSource::of(m_source.path);
    if (now == m_reported)
        return;
    // Recorded even when the file is back to its watched state, so that a change seen before is
    // signalled again if it returns.
    m_reported = now;
    if (now != m_source)
        emit changed(now);
}
