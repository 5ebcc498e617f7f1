/*
 * Composes a window title from an optional star, the file's name without its directory, and the
 * product name.
 */
#include "ui/windowtitle.h"

#include "base/maker.h"

#include <QFileInfo>

QString documentTitle(const QString &currentFile, bool modified)
{
    const QString mark = modified ? QStringLiteral("*") : QString();
    const QString program = QLatin1StringView(maker::ProductName);
    if (currentFile.isEmpty())
        return mark + program;
    return mark + QFileInfo(currentFile).fileName() + QStringLiteral(" - ") + program;
}
