#include "ui/prompter.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder a file dialog opens in: the remembered one or, when it is gone
// (or never existed: a save that failed for a missing folder remembers it),
// the nearest folder above it that exists; fallback when none is remembered.
QString existingFolder(const QString &folder, const QString &fallback)
{
    if (folder.isEmpty())
        return fallback;
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo(path).isDir()) {
        const QString up = QFileInfo(path).path();
        if (up == path)
            return fallback;
        path = up;
    }
    return path;
}

void keepFolder(QString &folder, const std::optional<Prompter::FileChoice> &choice)
{
    if (choice && !choice->path.isEmpty())
        folder = QFileInfo(choice->path).absolutePath();
}

} // namespace

std::optional<Prompter::FileChoice> Prompter::openFileIn(QString &folder, const QString &fallback,
                                                         const QString &title, const QStringList &filters,
                                                         int filterIndex)
{
    setStartFolder(existingFolder(folder, fallback));
    const std::optional<FileChoice> choice = openFileName(title, filters, filterIndex);
    keepFolder(folder, choice);
    return choice;
}

std::optional<Prompter::FileChoice> Prompter::saveFileIn(QString &folder, const QString &fallback,
                                                         const QString &title, const QStringList &filters,
                                                         int filterIndex)
{
    setStartFolder(existingFolder(folder, fallback));
    const std::optional<FileChoice> choice = saveFileName(title, filters, filterIndex);
    keepFolder(folder, choice);
    return choice;
}
