#include "ui/windowtitle.h"

#include <QFileInfo>

QString documentTitle(const QString &currentFile, bool modified)
{
    const QString mark = modified ? QStringLiteral("*") : QString();
    const QString program = QStringLiteral("Varnelo");
    if (currentFile.isEmpty())
        return mark + program;
    return mark + QFileInfo(currentFile).fileName() + QStringLiteral(" - ") + program;
}
