/*
 * Holds the one table that ties each separator rule to its dialog entries, extensions,
 * command-line names and status text, and answers lookups by scanning it. Lookups return
 * references or pointers into that constant table, so callers own nothing. When a file is read,
 * separatorFor combines the rule, the file name and the text, in that order of precedence.
 */
#include "table/csvdialect.h"

#include "table/csvfile.h"

#include <QStringList>

namespace {

constexpr const char *CsvOnly[] = {".csv"};
constexpr const char *TabExtensions[] = {".tsv", ".tab", ".txt"};
// A .txt file may hold any separator, so only these name the tab.
constexpr const char *TabOwn[] = {".tsv", ".tab"};
// The order matters: saveExtension takes the first, so a new pipe file gets .txt although .csv is
// also listed.
constexpr const char *PipeExtensions[] = {".txt", ".csv"};

constexpr const char *CommaNames[] = {",", "comma"};
constexpr const char *SemicolonNames[] = {";", "semicolon"};
constexpr const char *TabNames[] = {"tab", "\t"};
constexpr const char *PipeNames[] = {"|", "pipe"};

// The automatic rule must stay first, as forRule falls back to entry 0. The lists are spans over
// the arrays above, which therefore need static lifetime.
const CsvDialect Dialects[] = {
    {SeparatorRule::Sniff, 0, u"filter0", 1, 0, CsvOnly, {}, {}, ""},
    {SeparatorRule::Comma, ',', u"filter4", 2, 1, CsvOnly, {}, CommaNames, ","},
    {SeparatorRule::Semicolon, ';', u"filter5", 3, 2, CsvOnly, {}, SemicolonNames, ";"},
    {SeparatorRule::Tab, '\t', u"filtertab", 4, 3, TabExtensions, TabOwn, TabNames, "TAB"},
    {SeparatorRule::Pipe, '|', u"filterpipe", 5, 4, PipeExtensions, {}, PipeNames, "|"},
};

} // namespace

namespace csvdialect {

std::span<const CsvDialect> all()
{
    return Dialects;
}

const CsvDialect &forRule(SeparatorRule rule)
{
    for (const CsvDialect &d : Dialects) {
        if (d.rule == rule)
            return d;
    }
    return Dialects[0];
}

const CsvDialect *forSeparator(char separator)
{
    for (const CsvDialect &d : Dialects) {
        // The automatic rule stores 0 as its separator; without the first test, a search for 0
        // would find it.
        if (d.separator && d.separator == separator)
            return &d;
    }
    return nullptr;
}

const CsvDialect *forOpenIndex(int index)
{
    for (const CsvDialect &d : Dialects) {
        if (d.openIndex == index)
            return &d;
    }
    return nullptr;
}

const CsvDialect *forSaveIndex(int index)
{
    for (const CsvDialect &d : Dialects) {
        // Index 0 means no Save-as entry, so it must not match the automatic rule.
        if (d.saveIndex > 0 && d.saveIndex == index)
            return &d;
    }
    return nullptr;
}

const CsvDialect *forCliName(QStringView name)
{
    for (const CsvDialect &d : Dialects) {
        for (const char *n : d.cliNames) {
            // Unlike the extension lookups, this compares case-sensitively: "tab" is found, "TAB"
            // is not.
            if (name == QLatin1StringView(n))
                return &d;
        }
    }
    return nullptr;
}

const CsvDialect *forFileName(QStringView fileName)
{
    // Only the tab dialect lists extensions of its own, so data.TSV finds it, while .csv and .txt
    // names give null and leave the decision to the text.
    for (const CsvDialect &d : Dialects) {
        for (const char *e : d.ownExtensions) {
            if (fileName.endsWith(QLatin1StringView(e), Qt::CaseInsensitive))
                return &d;
        }
    }
    return nullptr;
}

// The suffix comes without its dot: "csv" matches, ".csv" does not.
bool isCsvExtension(QStringView suffix)
{
    for (const CsvDialect &d : Dialects) {
        for (const char *e : d.extensions) {
            // The extensions are stored with their dot.
            if (suffix.compare(QLatin1StringView(e + 1), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

QString patternText(const CsvDialect &dialect)
{
    QStringList patterns;
    for (const char *e : dialect.extensions)
        patterns << QLatin1Char('*') + QLatin1StringView(e);
    return QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString saveExtension(const CsvDialect &dialect)
{
    return dialect.extensions.empty() ? QString() : QString(QLatin1StringView(dialect.extensions.front()));
}

QString statusText(char separator)
{
    const CsvDialect *d = forSeparator(separator);
    // A character that is no dialect's separator is shown as itself.
    return d ? QString(QLatin1StringView(d->statusText)) : QString(QLatin1Char(separator));
}

QString cliNameList()
{
    QStringList names;
    for (const CsvDialect &d : Dialects) {
        // The automatic rule has no names, and front() on an empty span is undefined.
        if (!d.cliNames.empty())
            names << QLatin1StringView(d.cliNames.front());
    }
    return names.join(QLatin1Char(' '));
}

QString extensionList()
{
    QStringList extensions;
    for (const CsvDialect &d : Dialects) {
        for (const char *e : d.extensions) {
            const QString extension = QLatin1StringView(e);
            // Dialects share extensions, such as .txt for tab and pipe; each is listed once, where
            // it first appears.
            if (!extensions.contains(extension))
                extensions << extension;
        }
    }
    return extensions.join(QStringLiteral(", "));
}

char separatorFor(SeparatorRule rule, QStringView fileName, QByteArrayView text)
{
    // A fixed rule wins over both name and content, even for a .tsv file read with the comma rule.
    if (rule != SeparatorRule::Sniff)
        return forRule(rule).separator;
    if (const CsvDialect *named = forFileName(fileName))
        return named->separator;
    // Reached for names such as .csv or .txt; a text without any known separator comes back as
    // ';'.
    return sniffSeparator(text);
}

} // namespace csvdialect
