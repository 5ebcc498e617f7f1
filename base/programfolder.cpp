#include "base/programfolder.h"

#include <QCoreApplication>

QString programFolder()
{
    QString folder = qEnvironmentVariable("VARNELO_HOME");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    return folder;
}
