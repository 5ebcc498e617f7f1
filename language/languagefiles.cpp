/*
 * Finds language files in one or more lang folders and turns their names into menu items, check
 * marks and a locale. languageFolders() gives the folders in order of precedence,
 * listLanguageNames() merges what they hold into one sorted list, and findLanguageFile() leads
 * from a chosen name back to a path. The functions share no state; they agree only on the "lang/"
 * folder and the ".lng" ending.
 */
#include "language/languagefiles.h"

#include "base/programfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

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

namespace {

void sortNames(QStringList &names)
{
    // Names that differ only in case fall through to the case-sensitive comparison, so "German"
    // sorts before "german" in whatever order the folder listed them.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
}

} // namespace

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
    sortNames(names);
    return names;
}

QStringList languageFolders(const ProgramFolders &folders)
{
    QStringList result;
    // The order matters: findLanguageFile() takes the first folder that has the file and falls
    // back to the last.
    if (!folders.userData.isEmpty())
        result.append(languageFolder(folders.userData));
    result.append(languageFolder(folders.shipped));
    return result;
}

QStringList listLanguageNames(const QStringList &langFolders)
{
    QStringList names;
    for (const QString &folder : langFolders) {
        for (const QString &name : listLanguageNames(folder)) {
            // Compared with case, so "German" and "german" from two folders stay two items.
            if (!names.contains(name))
                names.append(name);
        }
    }
    sortNames(names);
    return names;
}

QString findLanguageFile(const QStringList &langFolders, const QString &name)
{
    const QString fileName = name + QStringLiteral(".lng");
    for (const QString &folder : langFolders) {
        if (QFileInfo::exists(folder + fileName))
            return folder + fileName;
    }
    // last() needs a non-empty list, so an empty one gives the bare file name.
    return langFolders.isEmpty() ? fileName : langFolders.last() + fileName;
}

QString localeOfLanguage(const QString &name, const QString &localeEntry)
{
    if (!localeEntry.trimmed().isEmpty())
        return localeEntry.trimmed();
    for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
        const auto language = static_cast<QLocale::Language>(l);
        // English is passed over so that its name reaches the empty result below.
        if (language == QLocale::English || QLocale::languageToString(language).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        return QLocale::languageToCode(language);
    }
    return {};
}

LanguageChecks languageChecks(const QStringList &itemNames, const QString &name, int languageId)
{
    LanguageChecks result;
    result.languageId = languageId;
    result.checked.reserve(itemNames.size());
    for (qsizetype i = 0; i < itemNames.size(); ++i) {
        const bool match = itemNames[i] == name;
        result.checked.append(match);
        // With the names English, French and German, the name "German" checks the third item and
        // sets languageId to 2. If a name occurs twice, both are checked and the later position
        // stays.
        if (match)
            result.languageId = int(i);
    }
    return result;
}

} // namespace language
