#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <span>

// How a file's separator is decided: found from the file, or fixed.
enum class SeparatorRule { Sniff, Comma, Semicolon, Tab, Pipe };

// One kind of CSV file as the window, the command line and the reader know it.
// The automatic rule is a dialect too: it has no separator of its own.
struct CsvDialect {
    SeparatorRule rule;
    char separator;                      // 0 for the automatic rule
    const char16_t *captionKey;          // language key of its file-dialog entry
    int openIndex;                       // its entry in the Open dialog, from 1
    int saveIndex;                       // its entry in the Save-as dialog, from 1; 0: none
    // The patterns of its dialog entry; the first is what Save as appends.
    std::span<const char *const> extensions;
    // The extensions that mark a file as this dialect when it is opened with
    // the automatic rule, or written by the command line.
    std::span<const char *const> ownExtensions;
    // The names --sep and --out-sep take; the first is the one the usage shows.
    std::span<const char *const> cliNames;
    const char *statusText; // the separator's status-bar panel
};

namespace csvdialect {

// Every dialect, in the order of the Open dialog's entries. Stored dialog
// indexes keep their meaning: the table only ever grows at its end.
std::span<const CsvDialect> all();

const CsvDialect &forRule(SeparatorRule rule);
// Null for a character that is no dialect's separator.
const CsvDialect *forSeparator(char separator);
// Null for an index that has no dialect entry ("All files" among them).
const CsvDialect *forOpenIndex(int index);
const CsvDialect *forSaveIndex(int index);
const CsvDialect *forCliName(QStringView name);
// The dialect whose own extension the file name ends in (case-insensitive),
// or null.
const CsvDialect *forFileName(QStringView fileName);
// True when the file name's extension is any dialect's.
bool isCsvExtension(QStringView suffix);

// " (*.tsv *.tab *.txt)": what follows the caption in a dialog entry.
QString patternText(const CsvDialect &dialect);
// ".tsv": the extension Save as gives a new file of this dialect.
QString saveExtension(const CsvDialect &dialect);
// The separator panel's text for a separator ("TAB" for a tab).
QString statusText(char separator);
// ", ; tab |": every dialect's first command-line name.
QString cliNameList();
// ".csv, .tsv, .tab, .txt": every extension a dialect is saved with.
QString extensionList();

// The separator a text read from fileName gets by the rule. The automatic
// rule takes it from the name's extension where that is a dialect's own
// extension, and from the text (sniffSeparator) otherwise.
char separatorFor(SeparatorRule rule, QStringView fileName, QByteArrayView text);

} // namespace csvdialect
