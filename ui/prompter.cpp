#include "ui/prompter.h"

#include <QFileInfo>

namespace {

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
    setStartFolder(folder.isEmpty() ? fallback : folder);
    const std::optional<FileChoice> choice = openFileName(title, filters, filterIndex);
    keepFolder(folder, choice);
    return choice;
}

std::optional<Prompter::FileChoice> Prompter::saveFileIn(QString &folder, const QString &fallback,
                                                         const QString &title, const QStringList &filters,
                                                         int filterIndex)
{
    setStartFolder(folder.isEmpty() ? fallback : folder);
    const std::optional<FileChoice> choice = saveFileName(title, filters, filterIndex);
    keepFolder(folder, choice);
    return choice;
}
