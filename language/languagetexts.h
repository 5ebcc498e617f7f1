#pragma once

#include "language/texttable.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

// The current text of every key of the text table: the English defaults until
// a language is loaded. This is the data half of langtolang; the window puts
// the texts into its targets (forEachTarget) and keeps the check marks.
class LanguageTexts final
{
public:
    LanguageTexts(); // every English default

    // langtolang's reading: every key from the section [Language] of the file
    // at path, with its English default. A key present with an empty value
    // gives empty text; a missing key, a missing section or a missing file
    // gives the default. Earlier loads leave nothing behind.
    void load(const QString &path);

    // The current text of key (matched without regard to case). An unknown key
    // is a programming error: it asserts in debug builds and gives empty text.
    QString text(QStringView key) const;

    // "Varnelo - " + the text of `searchengines` without accelerator marks:
    // the search-engine dialog's caption (langtolang step 3).
    QString searchEngineDialogCaption() const;

    // Calls f(target, text) for every target of every key, in the table's order.
    void forEachTarget(const std::function<void(const language::TextTarget &, const QString &)> &f) const;

private:
    std::vector<QString> m_texts; // parallel to language::textTable()
};

// A LanguageTexts loaded from path (see LanguageTexts::load).
LanguageTexts loadLanguage(const QString &path);

namespace language {

// How a message takes the value it names: text with its first "%s" replaced
// by value. Text without "%s" stays as it is.
QString fillIn(QString text, const QString &value);

} // namespace language
