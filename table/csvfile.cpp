#include "table/csvfile.h"

#include "base/fileio.h"
#include "base/textcodec.h"
#include "base/memorybudget.h"
#include "table/csvparser.h"
#include "table/parsedtable.h"
#include "table/stringgrid.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>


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

// Reads in stretches, so that a source of unknown length (a pipe, a device)
// is stopped by the memory budget instead of growing without end.
constexpr qint64 kReadChunk = qint64(16) << 20;

bool readInto(QFile &file, HugeArray<char> &block, QString *reason)
{
    const qint64 size = file.size();
    block.reserve(static_cast<std::size_t>(std::max<qint64>(size, 0)) + 1);
    std::size_t got = 0;
    while (true) {
        if (got == block.capacity())
            block.reserve(block.capacity() * 2);
        const auto want = static_cast<std::size_t>(std::min<qint64>(kReadChunk, qint64(block.capacity() - got)));
        block.prepare(got + want);
        const qint64 n = file.read(block.data() + got, qint64(want));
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

// The least a file's table takes beside the program: the bytes themselves and
// the index of an ordinary table (about two bytes a cell, eight a row).
std::uint64_t leastFootprint(std::uint64_t bytes)
{
    return bytes + bytes / 4;
}

} // namespace

Result<LoadedFile> readCsvFile(const QString &path, SeparatorRule rule, std::atomic<std::int64_t> *bytesDone)
{
    LoadedFile loaded;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(fileio::cannotOpenMessage(path, file.errorString()));
    const qint64 size = file.size();
    if (size > 0) {
        const std::uint64_t needed = leastFootprint(static_cast<std::uint64_t>(size));
        const std::uint64_t room = memorybudget::available();
        if (needed > room)
            return failure(fileio::cannotOpenMessage(
                path, QStringLiteral("Not enough memory: the table needs about %1, and %2 is available.")
                          .arg(memorybudget::sizeText(needed), memorybudget::sizeText(room))));
    }
    HugeArray<char> block;
    QString reason;
    try {
        if (!readInto(file, block, &reason))
            return failure(fileio::cannotOpenMessage(path, reason));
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
        return failure(fileio::cannotOpenMessage(path, QStringLiteral("Not enough memory.")));
    } catch (const TooManyRows &) {
        return failure(fileio::cannotOpenMessage(path, QStringLiteral("The file has too many lines.")));
    }
    if (loaded.table->rowCount > static_cast<std::uint64_t>(INT_MAX))
        return failure(fileio::cannotOpenMessage(path, QStringLiteral("The file has too many lines.")));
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

// Bytes that force a cell into quotes: every separator the sniffing knows or
// will know (',', ';', tab, '|'; quoting the ones not in use keeps a saved file
// reopening with the separator it was written with), '"', CR, LF, and a space
// when the separator is ';'.
struct QuoteTable {
    bool special[256] = {};
    // The same without the separator itself, for a row's raw bytes.
    bool insideRaw[256] = {};
    explicit QuoteTable(char separator)
    {
        for (const char c : {',', ';', '\t', '|', '"', '\r', '\n'})
            special[static_cast<unsigned char>(c)] = true;
        if (separator == ';')
            special[static_cast<unsigned char>(' ')] = true;
        std::copy(std::begin(special), std::end(special), std::begin(insideRaw));
        special[static_cast<unsigned char>(separator)] = true;
        insideRaw[static_cast<unsigned char>(separator)] = false;
    }
    static bool any(const bool (&table)[256], QByteArrayView bytes)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        const auto *end = p + bytes.size();
        bool hit = false;
        // No early exit: short cells are the rule and a branch per byte costs more.
        for (; p < end; ++p)
            hit |= table[*p];
        return hit;
    }
    bool needsQuotes(QByteArrayView cell) const { return any(special, cell); }
    // A raw row holds CR or LF only inside quoted fields, which it never has.
    bool rawNeedsQuotes(QByteArrayView row) const { return any(insideRaw, row); }
};

// A growing output block written through a raw pointer.
class Block
{
public:
    void clear() { m_size = 0; }
    char *reserve(std::size_t extra)
    {
        if (m_size + extra > m_data.size())
            m_data.resize(std::max(m_data.size() * 2, m_size + extra));
        return m_data.data() + m_size;
    }
    void commit(char *end) { m_size = static_cast<std::size_t>(end - m_data.data()); }
    const char *data() const { return m_data.data(); }
    std::size_t size() const { return m_size; }

private:
    std::vector<char> m_data;
    std::size_t m_size = 0;
};

void formatRows(const StringGrid &grid, char separator, int from, int to, Block &out)
{
    out.clear();
    const QuoteTable quotes(separator);
    std::vector<QByteArrayView> views;
    const int cols = grid.ColCount();
    for (int r = from; r < to; ++r) {
        // A plain row of the loaded file in the same separator is copied whole
        // unless one of its fields would call for quotes.
        QByteArrayView raw;
        int fields = 0;
        char rawSeparator = 0;
        if (grid.rawRow(r, &raw, &fields, &rawSeparator) && rawSeparator == separator && fields <= cols
            && !quotes.rawNeedsQuotes(raw)) {
            const int pad = cols - std::max(fields, 1);
            char *w = out.reserve(static_cast<std::size_t>(raw.size()) + static_cast<std::size_t>(pad) + 2);
            if (!raw.isEmpty())
                std::memcpy(w, raw.data(), static_cast<std::size_t>(raw.size()));
            w += raw.size();
            std::memset(w, separator, static_cast<std::size_t>(pad));
            w += pad;
            *w++ = '\r';
            *w++ = '\n';
            out.commit(w);
            continue;
        }
        grid.rowViews(r, cols, views);
        std::size_t worst = static_cast<std::size_t>(cols) * 3 + 2;
        for (QByteArrayView v : views)
            worst += 2 * static_cast<std::size_t>(v.size());
        char *w = out.reserve(worst);
        for (int c = 0; c < cols; ++c) {
            const QByteArrayView cell = views[static_cast<std::size_t>(c)];
            if (c > 0)
                *w++ = separator;
            if (!quotes.needsQuotes(cell)) {
                // An empty cell may have no bytes at all behind it.
                if (!cell.isEmpty())
                    std::memcpy(w, cell.data(), static_cast<std::size_t>(cell.size()));
                w += cell.size();
                continue;
            }
            *w++ = '"';
            for (char ch : cell) {
                *w++ = ch;
                if (ch == '"')
                    *w++ = '"';
            }
            *w++ = '"';
        }
        *w++ = '\r';
        *w++ = '\n';
        out.commit(w);
    }
}

} // namespace

bool gridtocsv(const StringGrid &grid, char separator, QIODevice &out)
{
    // Blocks of rows are formatted on two threads and written in order.
    constexpr int kBlockRows = 16384;
    const int rows = grid.RowCount();
    Block blocks[2];
    for (int from = 0; from < rows; from += 2 * kBlockRows) {
        const int mid = std::min(rows, from + kBlockRows);
        const int to = std::min(rows, mid + kBlockRows);
        if (mid < to) {
            std::thread worker([&] { formatRows(grid, separator, mid, to, blocks[1]); });
            formatRows(grid, separator, from, mid, blocks[0]);
            worker.join();
        } else {
            formatRows(grid, separator, from, mid, blocks[0]);
            blocks[1].clear();
        }
        for (const Block &block : blocks) {
            const auto n = static_cast<qint64>(block.size());
            if (n && out.write(block.data(), n) != n)
                return false;
        }
    }
    return true;
}

QByteArray gridtocsv(const StringGrid &grid, char separator)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    gridtocsv(grid, separator, buffer);
    return bytes;
}

Result<void> saveCsvFile(const StringGrid &grid, const QString &path, char separator)
{
    return fileio::writeFileAtomic(path, [&grid, separator](QIODevice &out) -> Result<void> {
        if (!gridtocsv(grid, separator, out))
            return failure(QString()); // the device's reason
        return {};
    });
}

void resetTable(StringGrid &grid)
{
    grid.clear();
    grid.setRowCount(StringGrid::InitialRowCount);
    grid.setColCount(StringGrid::InitialColCount);
    grid.setFixedRows(0);
}
