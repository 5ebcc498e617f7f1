/*
 * Keeps an INI file in memory as a list of classified lines. The constructor splits the bytes and
 * parseLine sorts each line into section, key or other; lookups walk that list from the top, with
 * no index beside it. Writes replace or insert lines, again through parseLine so that kind, name
 * and value offset match the bytes, and then call flush. flush saves the whole list, or does
 * nothing while a batch is open.
 */
#include "base/inifile.h"

#include "base/fileio.h"
#include "base/parseinteger.h"
#include "base/textcodec.h"

#include <QDir>

#include <utility>

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

QByteArrayView trimBlanks(QByteArrayView bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    return bytes.sliced(begin, end - begin);
}

QString decodeName(QByteArrayView bytes)
{
    return textcodec::decodeCell(trimBlanks(bytes));
}

// At most `limit` characters, a surrogate pair counting as one.
QString truncateCharacters(QString text, qsizetype limit)
{
    // The number of UTF-16 units is never below the number of characters, so a text this short
    // needs no counting.
    if (text.size() <= limit)
        return text;
    qsizetype units = 0;
    // Steps over a surrogate pair as one character, so the cut cannot fall between its halves.
    for (qsizetype chars = 0; chars < limit && units < text.size(); ++chars)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()
                  && text.at(units + 1).isLowSurrogate()) ? 2 : 1;
    text.truncate(units);
    return text;
}

QByteArray encodeValue(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    // The text "a" LF "b=1" is stored as "ab=1" and stays on one line.
    bytes.removeIf([](char c) { return c == '\r' || c == '\n'; });
    return bytes;
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
    // After a failed read the list stays empty, so every lookup gives its default.
    const Result<QByteArray> file = fileio::readWholeFile(m_path);
    if (!file)
        return;
    QByteArrayView rest(*file);
    // Taken off so that a "[" at the start of the first line is recognised; toBytes puts it back.
    if (rest.startsWith(QByteArrayView(kUtf8Bom))) {
        m_bom = QByteArray(kUtf8Bom);
        rest = rest.sliced(m_bom.size());
    }
    qsizetype start = 0;
    const qsizetype n = rest.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rest[i];
        if (c != '\r' && c != '\n')
            continue;
        m_lines.push_back(parseLine(rest.sliced(start, i - start).toByteArray()));
        // CR LF is one line end; without this step each pair would add an empty line.
        if (c == '\r' && i + 1 < n && rest[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Text after the last line end is a line as well. A file that ends with a line end gets no
    // extra empty line.
    if (start < n)
        m_lines.push_back(parseLine(rest.sliced(start).toByteArray()));
}

IniFile::Line IniFile::parseLine(QByteArray bytes)
{
    Line line;
    line.bytes = std::move(bytes);
    const QByteArrayView text = trimBlanks(line.bytes);
    // A section header runs from '[' to the last ']' of the line (as Wine's
    // profile code, which mirrors Windows, reads it); a '[' without a closing
    // ']' falls through to the key rule.
    if (text.startsWith('[')) {
        // With the last "]" taken, "[a]b]" is the section "a]b". Text after that bracket is not
        // part of the name but stays in the stored bytes.
        const qsizetype close = text.lastIndexOf(']');
        if (close > 0) {
            line.kind = Line::Kind::Section;
            line.name = decodeName(text.sliced(1, close - 1));
            return line;
        }
    }
    // The first "=" divides the line: "a=b=c" is key "a" with valueAt 2 and value "b=c". The
    // offset counts in the untrimmed bytes, which readString and writeString slice.
    const qsizetype eq = line.bytes.indexOf('=');
    if (eq >= 0) {
        line.kind = Line::Kind::Key;
        line.name = decodeName(QByteArrayView(line.bytes).first(eq));
        line.valueAt = eq + 1;
    }
    return line;
}

std::pair<qsizetype, qsizetype> IniFile::findSection(QStringView section) const
{
    const QStringView wanted = section.trimmed();
    const qsizetype count = qsizetype(m_lines.size());
    for (qsizetype i = 0; i < count; ++i) {
        const Line &line = m_lines[size_t(i)];
        if (line.kind != Line::Kind::Section || line.name.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        qsizetype end = i + 1;
        // The section ends at the next header of any name, or at the end of the file. Keys above
        // the first header belong to no section and are not found.
        while (end < count && m_lines[size_t(end)].kind != Line::Kind::Section)
            ++end;
        return {i + 1, end};
    }
    return {-1, -1};
}

qsizetype IniFile::findKey(QStringView section, QStringView key) const
{
    const auto [first, end] = findSection(section);
    const QStringView wanted = key.trimmed();
    // When the section is missing, first is -1 and the loop does not run.
    for (qsizetype i = first; i >= 0 && i < end; ++i) {
        const Line &line = m_lines[size_t(i)];
        if (line.kind == Line::Kind::Key && line.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniFile::sectionExists(QStringView section) const
{
    return findSection(section).first >= 0;
}

bool IniFile::valueExists(QStringView section, QStringView key) const
{
    return findKey(section, key) >= 0;
}

QString IniFile::readString(QStringView section, QStringView key, const QString &defaultValue) const
{
    const qsizetype index = findKey(section, key);
    if (index < 0)
        return defaultValue;
    const Line &line = m_lines[size_t(index)];
    // Blanks go before the quotes do, so blanks inside quotes survive. The size check keeps a lone
    // quote from counting as a pair.
    QByteArrayView value = trimBlanks(QByteArrayView(line.bytes).sliced(line.valueAt));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return truncateCharacters(textcodec::decodeCell(value), MaxValueLength);
}

int IniFile::readInteger(QStringView section, QStringView key, int defaultValue) const
{
    // A missing key reads as empty text, which is no integer, and so ends in defaultValue.
    const std::optional<qint64> value = parseInteger(readString(section, key, QString()));
    return value ? int(*value) : defaultValue;
}

bool IniFile::readBool(QStringView section, QStringView key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

Result<void> IniFile::writeString(QStringView section, QStringView key, const QString &value)
{
    const QByteArray valueBytes = encodeValue(value);
    const qsizetype index = findKey(section, key);
    if (index >= 0) {
        // Keep the key's own spelling; only the value changes.
        Line &line = m_lines[size_t(index)];
        // valueAt - 1 is the position of the "=". "Name = old" becomes "Name=new": the spelling
        // stays, the blanks around the "=" go. The name is copied out because the line it lies in
        // is replaced next.
        const QByteArray name = trimBlanks(QByteArrayView(line.bytes).first(line.valueAt - 1)).toByteArray();
        line = parseLine(name + '=' + valueBytes);
        return flush();
    }

    const QByteArray keyLine = key.trimmed().toUtf8() + '=' + valueBytes;
    const auto [first, end] = findSection(section);
    if (first >= 0) {
        // Moves back over blank lines at the section's end, so the new key joins the others and
        // the gap before the next section remains. It stops at first, right below the header.
        qsizetype at = end;
        while (at > first && trimBlanks(m_lines[size_t(at - 1)].bytes).isEmpty())
            --at;
        m_lines.insert(m_lines.begin() + at, parseLine(keyLine));
        return flush();
    }

    // A new section is set off from the text before it by a blank line.
    if (!m_lines.empty() && !trimBlanks(m_lines.back().bytes).isEmpty())
        m_lines.push_back(parseLine(QByteArray()));
    // The header must be added before the key, since a key belongs to the header above it.
    m_lines.push_back(parseLine('[' + section.trimmed().toUtf8() + ']'));
    m_lines.push_back(parseLine(keyLine));
    return flush();
}

Result<void> IniFile::writeInteger(QStringView section, QStringView key, int value)
{
    return writeString(section, key, QString::number(value));
}

Result<void> IniFile::writeBool(QStringView section, QStringView key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::beginBatch()
{
    m_batch = true;
}

Result<void> IniFile::endBatch()
{
    // Cleared before flush, which would otherwise return without writing.
    m_batch = false;
    return flush();
}

Result<void> IniFile::flush()
{
    if (m_batch)
        return {};
    // Filled with the system's text alone, so the message here does not repeat the one
    // writeFileAtomic builds.
    QString reason;
    if (!fileio::writeFileAtomic(m_path, toBytes(), &reason))
        return failure(writeErrorMessage(m_path, reason));
    return {};
}

QByteArray IniFile::toBytes() const
{
    QByteArray out = m_bom;
    for (const Line &line : m_lines) {
        out += line.bytes;
        // Each line gets CR LF, the last one too, so the first write converts a file that used LF.
        out += "\r\n";
    }
    return out;
}

QString IniFile::writeErrorMessage(const QString &path, const QString &reason)
{
    const QString message = QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path));
    return reason.isEmpty() ? message : message + QStringLiteral(". ") + reason;
}
