#include "table/csvfile.h"

#include "table/csvparser.h"
#include "table/fileio.h"
#include "table/parsedtable.h"
#include "table/stringgrid.h"
#include "table/textcodec.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <cstring>

LoadedFile::LoadedFile() = default;
LoadedFile::LoadedFile(LoadedFile &&) noexcept = default;
LoadedFile &LoadedFile::operator=(LoadedFile &&) noexcept = default;
LoadedFile::~LoadedFile() = default;

char sniffSeparator(QByteArrayView text)
{
    const char *p = text.data();
    const char *end = p + text.size();
    bool lineStart = true;
    while (p < end) {
        const char c = *p;
        if (lineStart && c == '"') {
            // A quoted first field: skip to its closing quote; "" is a quote
            // inside it. An unclosed quote is plain data.
            const char *q = p + 1;
            bool closed = false;
            while (q < end) {
                const void *hit = std::memchr(q, '"', static_cast<std::size_t>(end - q));
                if (!hit)
                    break;
                q = static_cast<const char *>(hit);
                if (q + 1 < end && q[1] == '"') {
                    q += 2;
                    continue;
                }
                closed = true;
                break;
            }
            lineStart = false;
            p = closed ? q + 1 : p + 1;
            continue;
        }
        if (c == ',')
            return ',';
        if (c == ';')
            return ';';
        lineStart = c == '\r' || c == '\n';
        ++p;
    }
    return ';';
}

namespace {

bool readInto(QFile &file, HugeArray<char> &block, QString *reason)
{
    const qint64 size = file.size();
    block.reserve(static_cast<std::size_t>(std::max<qint64>(size, 0)) + 1);
    std::size_t got = 0;
    while (true) {
        if (got == block.capacity())
            block.reserve(block.capacity() * 2);
        const qint64 n = file.read(block.data() + got, static_cast<qint64>(block.capacity() - got));
        if (n < 0) {
            *reason = file.errorString();
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
        block.resize(got);
    }
    block.resize(got);
    return true;
}

} // namespace

LoadedFile readCsvFile(const QString &path, SeparatorRule rule, std::atomic<std::int64_t> *bytesDone)
{
    LoadedFile loaded;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.error = fileio::cannotOpenMessage(path, file.errorString());
        return loaded;
    }
    HugeArray<char> block;
    QString reason;
    try {
        if (!readInto(file, block, &reason)) {
            loaded.error = fileio::cannotOpenMessage(path, reason);
            return loaded;
        }
        loaded.bytes = block.size();
        switch (rule) {
        case SeparatorRule::Sniff:
            loaded.separator = sniffSeparator(QByteArrayView(block.data(), static_cast<qsizetype>(block.size())));
            break;
        case SeparatorRule::Comma:
            loaded.separator = ',';
            break;
        case SeparatorRule::Semicolon:
            loaded.separator = ';';
            break;
        }
        loaded.table = parseCsv(std::move(block), loaded.separator, bytesDone);
    } catch (const std::bad_alloc &) {
        loaded.error = fileio::cannotOpenMessage(path, QStringLiteral("Not enough memory."));
        return loaded;
    }
    if (loaded.table->rowCount > static_cast<std::uint64_t>(INT_MAX)) {
        loaded.table.reset();
        loaded.error = fileio::cannotOpenMessage(path, QStringLiteral("The file has too many lines."));
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

bool csvtogrid(StringGrid &grid, std::unique_ptr<ParsedTable> table)
{
    if (!table || table->rowCount == 0)
        return false;
    const std::vector<std::int64_t> widths = table->colMaxChars;
    const int column0Width = grid.ColWidths(0);
    grid.installTable(std::move(table));
    for (int c = 0; c < grid.ColCount() && c < static_cast<int>(widths.size()); ++c) {
        const std::int64_t asked = 5 * (widths[static_cast<std::size_t>(c)] + 1) + 5;
        const int current = c == 0 ? column0Width : grid.ColWidths(c);
        if (asked > current)
            grid.setColWidths(c, static_cast<int>(std::min<std::int64_t>(asked, INT_MAX)));
    }
    return true;
}

bool csvtogrid(StringGrid &grid, QByteArrayView text, char separator)
{
    HugeArray<char> block(static_cast<std::size_t>(text.size()) + 1);
    block.resize(static_cast<std::size_t>(text.size()));
    if (!text.isEmpty())
        std::memcpy(block.data(), text.data(), static_cast<std::size_t>(text.size()));
    return csvtogrid(grid, parseCsv(std::move(block), separator));
}

namespace {

bool needsQuotes(QByteArrayView cell, char separator)
{
    const bool spaceToo = separator == ';';
    for (char c : cell) {
        if (c == separator || c == '"' || c == '\r' || c == '\n' || (spaceToo && c == ' '))
            return true;
    }
    return false;
}

class ChunkWriter
{
public:
    explicit ChunkWriter(QIODevice &out) : m_out(out) { m_chunk.reserve(kChunk + 4096); }

    void append(const char *p, qsizetype n)
    {
        m_chunk.append(p, n);
        if (m_chunk.size() >= kChunk)
            flush();
    }
    void append(char c)
    {
        m_chunk.append(c);
    }
    bool flush()
    {
        if (m_ok && !m_chunk.isEmpty())
            m_ok = m_out.write(m_chunk) == m_chunk.size();
        m_chunk.resize(0);
        return m_ok;
    }
    bool ok() const { return m_ok; }

private:
    static constexpr qsizetype kChunk = qsizetype(4) << 20;
    QIODevice &m_out;
    QByteArray m_chunk;
    bool m_ok = true;
};

} // namespace

bool gridtocsv(const StringGrid &grid, char separator, QIODevice &out)
{
    ChunkWriter writer(out);
    std::vector<QByteArrayView> views;
    const int cols = grid.ColCount();
    for (int r = 0; r < grid.RowCount() && writer.ok(); ++r) {
        grid.rowViews(r, cols, views);
        for (int c = 0; c < cols; ++c) {
            const QByteArrayView cell = views[static_cast<std::size_t>(c)];
            if (c > 0)
                writer.append(separator);
            if (!needsQuotes(cell, separator)) {
                writer.append(cell.data(), cell.size());
                continue;
            }
            writer.append('"');
            const char *p = cell.data();
            const char *end = p + cell.size();
            while (p < end) {
                const void *hit = std::memchr(p, '"', static_cast<std::size_t>(end - p));
                const char *q = hit ? static_cast<const char *>(hit) + 1 : end;
                writer.append(p, q - p);
                if (hit)
                    writer.append('"');
                p = q;
            }
            writer.append('"');
        }
        writer.append("\r\n", 2);
    }
    return writer.flush();
}

QByteArray gridtocsv(const StringGrid &grid, char separator)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    gridtocsv(grid, separator, buffer);
    return bytes;
}

QString saveCsvFile(const StringGrid &grid, const QString &path, char separator)
{
    return fileio::writeFileAtomic(path, [&grid, separator](QIODevice &out, QString *) {
        return gridtocsv(grid, separator, out);
    });
}

void resetTable(StringGrid &grid)
{
    grid.clear();
    grid.setRowCount(StringGrid::InitialRowCount);
    grid.setColCount(StringGrid::InitialColCount);
    grid.setFixedRows(0);
}
