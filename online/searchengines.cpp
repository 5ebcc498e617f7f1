/*
 * Keeps the list of web search engines as text lines, one "name|address prefix" per engine and an
 * empty line for a separator. The lines come from loadEngineFile or defaultLines, menuItems makes
 * menu entries of them, and searchUrlFor leads from a clicked caption back to the prefix.
 * searchAddress then appends the encoded cell text to that prefix.
 */
#include "online/searchengines.h"

#include "base/fileio.h"
#include "base/textcodec.h"
#include "base/textlines.h"

#include <QFileInfo>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace searchengines {

QString engineFilePath(const QString &programFolder)
{
    // No separator is inserted, so programFolder must end with one.
    return programFolder + QLatin1StringView(FileName);
}

QStringList defaultLines()
{
    return {
        u"Google|https://www.google.com/search?q="_s,
        QString(),
        u"Live|https://www.bing.com/results.aspx?q="_s,
        // Kept without a scheme on purpose: it shows that the scheme rule applies.
        u"Yahoo|search.yahoo.com/search?p="_s,
    };
}

// The tag is the line's position counted from 1. A non-empty line without "|" gives no item but
// still uses up its number, so tags can have gaps and are not indexes into the result.
QList<MenuItem> menuItems(const QStringList &lines)
{
    QList<MenuItem> items;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const int tag = int(i) + 1;
        const qsizetype bar = line.indexOf(u'|');
        if (bar >= 0)
            items.append({ItemKind::Engine, line.left(bar), tag});
        else if (line.isEmpty())
            items.append({ItemKind::Separator, u"-"_s, tag});
    }
    return items;
}

std::optional<QString> searchUrlFor(const QString &caption, const QStringList &lines)
{
    QString name = caption;
    name.remove(u'&');
    // Every line contains the empty string, so an empty name would match them all.
    if (name.isEmpty())
        return std::nullopt;

    // The loop runs to the end, so the last line containing the name wins. The comparison is
    // case-sensitive and covers the whole line.
    std::optional<QString> url;
    for (const QString &line : lines) {
        if (!line.contains(name))
            continue;
        const qsizetype bar = line.indexOf(u'|');
        url = bar >= 0 ? line.mid(bar + 1) : line;
    }
    if (url && !url->contains(u"://"_s))
        url->prepend(u"http://"_s);
    return url;
}

// checked runs parallel to items, while engineIndex is a position in items, not a tag: with tags 1
// to 4, a click on tag 3 gives index 2.
CheckMarks checkMarksFor(const QList<MenuItem> &items, int clickedTag)
{
    CheckMarks marks;
    marks.checked.reserve(items.size());
    for (qsizetype j = 0; j < items.size(); ++j) {
        const bool hit = items[j].tag == clickedTag;
        marks.checked.append(hit);
        if (hit)
            marks.engineIndex = int(j);
    }
    return marks;
}

std::optional<int> selectEngine(const QList<MenuItem> &items, int engineIndex)
{
    if (engineIndex < 0 || engineIndex >= items.size())
        return std::nullopt;
    if (items[engineIndex].kind != ItemKind::Engine)
        return std::nullopt;
    return engineIndex;
}

QString searchAddress(const QString &prefix, QByteArrayView cellBytes)
{
    // With either part missing there is nothing to search for, and the result is an empty string.
    if (prefix.isEmpty() || cellBytes.isEmpty())
        return {};
    // Only the unreserved characters stay as they are: "&", "#", "?", "/", "="
    // and blanks are all encoded, so the cell is always one query value.
    const QByteArray encoded = QUrl::toPercentEncoding(textcodec::decodeCell(cellBytes));
    return prefix + QString::fromLatin1(encoded);
}

QStringList parseEngineFile(QByteArrayView bytes)
{
    return splitTextLines(textcodec::decodeCell(bytes));
}

// A missing file is a success without a list, which callers can tell from an existing empty file
// and from a read error.
Result<std::optional<QStringList>> loadEngineFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return std::optional<QStringList>();
    const Result<QByteArray> read = fileio::readWholeFile(path);
    if (!read)
        return failure(read.error());
    return std::optional<QStringList>(parseEngineFile(*read));
}

// Every line gets its line end, the last one too, so a separator at the end of the list is still
// written out.
QByteArray engineFileBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

Result<void> saveEngineFile(const QString &path, const QStringList &lines)
{
    return fileio::writeFileAtomic(path, engineFileBytes(lines));
}

} // namespace searchengines
