#include "language/languagefiles.h"

#include <QDir>

#include <algorithm>

namespace language {

QString stripAccelerators(QString caption)
{
    caption.remove(QLatin1Char('&'));
    return caption;
}

QString languageFolder(const QString &programFolder)
{
    return programFolder + QStringLiteral("lang/");
}

QString languageFilePath(const QString &programFolder, const QString &name)
{
    return languageFolder(programFolder) + name + QStringLiteral(".lng");
}

QStringList listLanguageNames(const QString &langFolder)
{
    // The name filter compares without regard to case, as "*.lng" does on
    // Windows; the ".lng" removal is case-sensitive, as the Part says.
    const QDir dir(langFolder);
    const QStringList entries = dir.entryList({QStringLiteral("*.lng")},
                                              QDir::AllEntries | QDir::Hidden | QDir::System
                                                  | QDir::NoDotAndDotDot,
                                              QDir::NoSort);
    QStringList names;
    names.reserve(entries.size());
    for (const QString &entry : entries)
        names.append(QString(entry).remove(QStringLiteral(".lng")));
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

LanguageChecks languageChecks(const QStringList &menuCaptions, const QString &name, int languageId)
{
    LanguageChecks result;
    result.languageId = languageId;
    result.checked.reserve(menuCaptions.size());
    for (qsizetype i = 0; i < menuCaptions.size(); ++i) {
        const bool match = stripAccelerators(menuCaptions[i]) == name;
        result.checked.append(match);
        if (match)
            result.languageId = int(i);
    }
    return result;
}

} // namespace language
