#pragma once

#include <QString>

#include <optional>

class LanguageTexts;
class Prompter;

// Export and Screenshot settle the file to write alike: the typed name when a
// file of that name exists, else the name with the format's extension; if
// that file exists, the overwrite question (with the given caption) decides.
// Nothing when the user answers No.
std::optional<QString> confirmSaveTarget(Prompter &prompter, const LanguageTexts &texts,
                                         const QString &caption, const QString &typedName,
                                         const QString &extension);
