#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The language files of the lang folder and the Language menu's rules.
namespace language {

// The caption with every "&" removed: what a caption means as a name.
QString stripAccelerators(QString caption);

// programFolder (with its trailing separator) + "lang/" + name + ".lng".
// An empty name gives "lang/.lng", as on a first run.
QString languageFilePath(const QString &programFolder, const QString &name);

// programFolder + "lang/".
QString languageFolder(const QString &programFolder);

// The Language menu's items after English: one per entry of langFolder that
// matches "*.lng" (whatever its attributes: hidden, system and folder entries
// included), each the entry's name with every ".lng" (in lower case) removed,
// sorted by name (without regard to case, then by case) so that LanguageID
// means the same item from one start to the next. No folder: empty.
QStringList listLanguageNames(const QString &langFolder);

// langtolang step 4 over the Language menu's captions (position 0 being
// English): an item whose caption, without "&", equals name is checked and
// its position becomes LanguageID; every other item is unchecked. Without a
// match LanguageID stays as given.
struct LanguageChecks {
    QList<bool> checked; // one per caption
    int languageId = 0;
};
LanguageChecks languageChecks(const QStringList &menuCaptions, const QString &name, int languageId);

} // namespace language
