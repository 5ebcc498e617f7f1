#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct ProgramFolders;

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

// The lang folders to look in, the user's own first: the program folder's
// alone, or under per-user folders the user's and the shipped one.
QStringList languageFolders(const ProgramFolders &folders);

// The names of all langFolders together, each once, sorted as above.
QStringList listLanguageNames(const QStringList &langFolders);

// The file of language name in the first of langFolders that has it, so a
// user's file overrides a shipped one of the same name; the path in the last
// folder when none has it (reading it then gives the defaults).
QString findLanguageFile(const QStringList &langFolders, const QString &name);

// langtolang step 4 over the names of the Language menu's items (position 0
// being English): the item whose name equals name is checked and its position
// becomes LanguageID; every other item is unchecked. Without a match
// LanguageID stays as given. Names are the files' own ("R&D" is R&D), never
// captions, where "&" marks an accelerator.
struct LanguageChecks {
    QList<bool> checked; // one per caption
    int languageId = 0;
};
LanguageChecks languageChecks(const QStringList &itemNames, const QString &name, int languageId);

// The locale whose translations of Qt's own texts go with a language file:
// localeEntry (the file's "locale" in [Language]) when it is set, else the
// locale of the language whose English name is name, so "German.lng" gives
// "de" and "French.lng" "fr". Empty for English and for a name that is no
// language's.
QString localeOfLanguage(const QString &name, const QString &localeEntry);

} // namespace language
