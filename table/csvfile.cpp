#include "table/csvfile.h"

#include "base/fileio.h"
#include "base/textcodec.h"
#include "base/memorybudget.h"
#include "table/csvparser.h"
#include "table/liverows.h"
#include "table/parsedtable.h"
#include "table/stringgrid.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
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
    // A text with none of the four separators (a single column) would
    // otherwise be walked byte by byte to its end.
    const auto n = static_cast<std::size_t>(text.size());
    if (n > 0 && !std::memchr(p, ',', n) && !std::memchr(p, ';', n) && !std::memchr(p, '\t', n)
        && !std::memchr(p, '|', n))
        return ';';
    bool lineStart = true;
    char other = 0; // the first tab or '|'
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
        if (!other && (c == '\t' || c == '|'))
            other = c;
        // A quoted field may also follow a tab or '|'.
        lineStart = c == '\r' || c == '\n' || c == '\t' || c == '|';
        ++p;
    }
    return other ? other : ';';
}

QByteArrayView lineEndBytes(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::Lf: return "\n";
    case LineEnd::Cr: return "\r";
    case LineEnd::CrLf: break;
    }
    return "\r\n";
}

QString lineEndName(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::Lf: return QStringLiteral("LF");
    case LineEnd::Cr: return QStringLiteral("CR");
    case LineEnd::CrLf: break;
    }
    return QStringLiteral("CR LF");
}

LineEnd commonLineEnd(const ParsedTable &table)
{
    const std::uint64_t *n = table.lineEnds;
    if (n[1] > n[0] && n[1] >= n[2])
        return LineEnd::Lf;
    if (n[2] > n[0] && n[2] > n[1])
        return LineEnd::Cr;
    return LineEnd::CrLf;
}

CsvFormat keptFormat(const StringGrid &grid, char separator)
{
    CsvFormat format;
    format.separator = separator;
    if (const ParsedTable *table = grid.loadedTable()) {
        format.encoding = table->encoding;
        format.lineEnd = commonLineEnd(*table);
    }
    return format;
}

namespace {

// Reads in stretches, so that a source of unknown length (a pipe, a device)
// is stopped by the memory budget instead of growing without end.
constexpr qint64 kReadChunk = qint64(16) << 20;

// Below this a file is read on one thread.
constexpr qint64 kSplitRead = qint64(8) << 20;

// Reads the first size bytes of the file, the halves on both cores: copying
// from the system's cache and first touching the block cost about the same
// as the parse. Returns how many bytes stand at the start of the block.
std::size_t readHalves(QFile &file, HugeArray<char> &block, std::size_t size, QString *reason,
                       std::atomic<std::int64_t> *bytesRead)
{
    block.prepare(size);
    const int fd = file.handle();
    const std::size_t half = size / 2;
    // In pieces, so that progress shows while a big file is read.
    const auto readPart = [&](std::size_t from, std::size_t length, QString *why) -> std::int64_t {
        constexpr std::size_t Piece = std::size_t(32) << 20;
        std::size_t done = 0;
        while (done < length) {
            const std::size_t want = std::min(Piece, length - done);
            const std::int64_t n = fileio::readAt(fd, block.data() + from + done, from + done, want, why);
            if (n < 0)
                return n;
            done += static_cast<std::size_t>(n);
            if (bytesRead)
                bytesRead->fetch_add(n, std::memory_order_relaxed);
            if (static_cast<std::size_t>(n) < want)
                break;
        }
        return static_cast<std::int64_t>(done);
    };
    std::int64_t upper = 0;
    QString upperReason;
    std::thread worker([&] { upper = readPart(half, size - half, &upperReason); });
    const std::int64_t lower = readPart(0, half, reason);
    worker.join();
    if (lower < 0 || upper < 0) {
        if (lower >= 0)
            *reason = upperReason;
        return SIZE_MAX;
    }
    // A file that shrank meanwhile ends where the bytes stop following on.
    if (static_cast<std::size_t>(lower) < half)
        return static_cast<std::size_t>(lower);
    return half + static_cast<std::size_t>(upper);
}

bool readInto(QFile &file, HugeArray<char> &block, QString *reason, std::atomic<std::int64_t> *bytesRead)
{
    const qint64 size = file.size();
    block.reserve(static_cast<std::size_t>(std::max<qint64>(size, 0)) + 1);
    std::size_t got = 0;
    if (size >= kSplitRead && file.handle() >= 0) {
        got = readHalves(file, block, static_cast<std::size_t>(size), reason, bytesRead);
        if (got == SIZE_MAX)
            return false;
        block.resize(got);
        // Whatever the file holds beyond (it may have grown) follows as usual.
        if (!file.seek(static_cast<qint64>(got))) {
            *reason = file.errorString();
            return false;
        }
    }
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
        if (bytesRead)
            bytesRead->fetch_add(n, std::memory_order_relaxed);
    }
    block.resize(got);
    return true;
}

// Streams a UTF-16 file into UTF-8, so that only the UTF-8 text is held whole.
bool readUtf16Into(QFile &file, bool bigEndian, qint64 skip, HugeArray<char> &block, QString *reason,
                   std::atomic<std::int64_t> *bytesRead)
{
    const qint64 size = std::max<qint64>(file.size(), 0);
    block.reserve(static_cast<std::size_t>(size) / 2 * 3 + 64);
    std::vector<char> chunk(std::size_t(1) << 22);
    textencoding::Utf16Decoder decoder(bigEndian);
    char *w = block.data();
    if (skip > 0 && !file.seek(skip)) {
        *reason = file.errorString();
        return false;
    }
    while (true) {
        const qint64 n = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (n < 0) {
            *reason = file.errorString();
            return false;
        }
        if (n == 0)
            break;
        const std::size_t used = static_cast<std::size_t>(w - block.data());
        const std::size_t need = used + static_cast<std::size_t>(n) / 2 * 3 + 8;
        block.resize(used);
        if (need > block.capacity())
            block.reserve(need * 2); // the file grew while being read
        block.prepare(need);
        w = block.data() + used;
        w = decoder.feed(chunk.data(), static_cast<std::size_t>(n), w);
        if (bytesRead)
            bytesRead->fetch_add(n, std::memory_order_relaxed);
    }
    const std::size_t used = static_cast<std::size_t>(w - block.data());
    block.resize(used);
    block.prepare(used + 8);
    w = decoder.finish(block.data() + used);
    block.resize(static_cast<std::size_t>(w - block.data()));
    return true;
}

// The UTF-16 bytes of raw after skip, as UTF-8 into block.
void decodeUtf16(const HugeArray<char> &raw, bool bigEndian, std::size_t skip, HugeArray<char> &block)
{
    const std::size_t size = raw.size() - std::min(skip, raw.size());
    const std::size_t need = size / 2 * 3 + 16;
    block.reserve(need);
    block.prepare(need);
    textencoding::Utf16Decoder decoder(bigEndian);
    char *w = decoder.feed(raw.data() + (raw.size() - size), size, block.data());
    w = decoder.finish(w);
    block.resize(static_cast<std::size_t>(w - block.data()));
}

char ruleSeparator(SeparatorRule rule, QByteArrayView text)
{
    switch (rule) {
    case SeparatorRule::Sniff: return sniffSeparator(text);
    case SeparatorRule::Comma: return ',';
    case SeparatorRule::Semicolon: return ';';
    case SeparatorRule::Tab: return '\t';
    case SeparatorRule::Pipe: return '|';
    }
    return ';';
}

// The least a file's table takes beside the program: the bytes themselves and
// the index of an ordinary table (about two bytes a cell, eight a row).
std::uint64_t leastFootprint(std::uint64_t bytes)
{
    return bytes + bytes / 4;
}

} // namespace

int ReadProgress::percent() const
{
    const std::int64_t size = fileSize.load(std::memory_order_relaxed);
    const std::int64_t text = textSize.load(std::memory_order_relaxed);
    double part = 0;
    if (size > 0)
        part += 50.0 * static_cast<double>(std::min(read.load(std::memory_order_relaxed), size)) / size;
    if (text > 0)
        part += 50.0 * static_cast<double>(std::min(parsed.load(std::memory_order_relaxed), text)) / text;
    return static_cast<int>(part);
}

Result<LoadedFile> readCsvFile(const QString &path, SeparatorRule rule, ReadProgress *progress,
                               const TextEncoding *encoding, const std::atomic<bool> *cancel, LiveRows *live)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(fileio::cannotOpenMessage(path, file.errorString()));
    return readCsvFile(file, path, rule, progress, encoding, cancel, live);
}

Result<LoadedFile> readCsvFile(QFile &file, const QString &path, SeparatorRule rule, ReadProgress *progress,
                               const TextEncoding *encoding, const std::atomic<bool> *cancel, LiveRows *live)
{
    LoadedFile loaded;
    // A pipe or a device has no size to detect the encoding by, and a peek
    // sees only what has arrived: it is read whole first, under the budget.
    const bool stream = file.isSequential();
    const qint64 size = stream ? 0 : file.size();
    if (size > 0) {
        const std::uint64_t needed = leastFootprint(static_cast<std::uint64_t>(size));
        const std::uint64_t room = memorybudget::available();
        if (needed > room)
            return failure(fileio::cannotOpenMessage(
                path, QStringLiteral("Not enough memory: the table needs about %1, and %2 is available.")
                          .arg(memorybudget::sizeText(needed), memorybudget::sizeText(room))));
    }
    if (progress)
        progress->fileSize.store(std::max<qint64>(size, 0));
    std::atomic<std::int64_t> *bytesRead = progress ? &progress->read : nullptr;
    HugeArray<char> block;
    QString reason;
    try {
        HugeArray<char> raw;
        if (stream && !readInto(file, raw, &reason, bytesRead))
            return failure(fileio::cannotOpenMessage(path, reason));
        const QByteArray head = stream ? QByteArray(raw.data(), static_cast<qsizetype>(std::min<std::size_t>(raw.size(), 4096)))
                                       : file.peek(4096);
        int bomLength = 0;
        const TextEncoding found = textencoding::detect(
            head, stream ? raw.size() : static_cast<std::uint64_t>(std::max<qint64>(file.size(), 0)), &bomLength);
        loaded.encoding = encoding ? *encoding : found;
        // A BOM of another encoding than the one asked for is data.
        if (encoding && *encoding != found && !(encoding->isUtf8() && found.isUtf8()))
            bomLength = 0;
        if (encoding && encoding->kind == EncodingKind::Utf8 && found.kind == EncodingKind::Utf8Bom)
            loaded.encoding = found;
        const EncodingKind kind = loaded.encoding.kind;
        std::uint64_t start = 0;
        bool ok = true;
        if (stream && (kind == EncodingKind::Utf16LE || kind == EncodingKind::Utf16BE)) {
            decodeUtf16(raw, kind == EncodingKind::Utf16BE, static_cast<std::size_t>(bomLength), block);
            raw = HugeArray<char>();
        } else if (stream) {
            block = std::move(raw);
            start = static_cast<std::uint64_t>(bomLength);
        } else if (kind == EncodingKind::Utf16LE || kind == EncodingKind::Utf16BE) {
            ok = readUtf16Into(file, kind == EncodingKind::Utf16BE, bomLength, block, &reason, bytesRead);
        } else {
            ok = readInto(file, block, &reason, bytesRead);
            start = static_cast<std::uint64_t>(bomLength);
        }
        if (ok && kind == EncodingKind::Legacy) {
            QByteArray utf8;
            ok = textencoding::legacyToUtf8(QByteArrayView(block.data(), static_cast<qsizetype>(block.size())),
                                            loaded.encoding.legacyName, &utf8, &reason);
            HugeArray<char> converted(static_cast<std::size_t>(utf8.size()) + 1);
            converted.resize(static_cast<std::size_t>(utf8.size()));
            std::memcpy(converted.data(), utf8.constData(), static_cast<std::size_t>(utf8.size()));
            block = std::move(converted);
        }
        if (!ok)
            return failure(fileio::cannotOpenMessage(path, reason));
        loaded.bytes = block.size();
        loaded.separator = ruleSeparator(rule, QByteArrayView(block.data() + start, static_cast<qsizetype>(block.size() - start)));
        if (cancel && cancel->load())
            throw ParseCancelled();
        if (progress)
            progress->textSize.store(static_cast<std::int64_t>(block.size() - start));
        loaded.table = parseCsv(std::move(block), loaded.separator, progress ? &progress->parsed : nullptr, INT_MAX,
                                start, cancel,
                                CsvScan::Auto, live);
        loaded.table->encoding = loaded.encoding;
        loaded.lineEnd = commonLineEnd(*loaded.table);
    } catch (const std::bad_alloc &) {
        return failure(fileio::cannotOpenMessage(path, QStringLiteral("Not enough memory.")));
    } catch (const TooManyRows &) {
        return failure(fileio::cannotOpenMessage(path, QStringLiteral("The file has too many lines.")));
    } catch (const ParseCancelled &) {
        return failure(fileio::cannotOpenMessage(path, QStringLiteral("Cancelled.")));
    }
    if (loaded.table->rowCount > static_cast<std::uint64_t>(INT_MAX)) {
        if (live)
            live->keep(std::move(loaded.table));
        return failure(fileio::cannotOpenMessage(path, QStringLiteral("The file has too many lines.")));
    }
    return loaded;
}

LoadedFile readCsvHead(const QString &path, SeparatorRule rule, qint64 headBytes)
{
    LoadedFile loaded;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= headBytes)
        return loaded;
    QByteArray head = file.read(headBytes);
    int bomLength = 0;
    loaded.encoding = textencoding::detect(head.left(4096), static_cast<std::uint64_t>(file.size()), &bomLength);
    // UTF-16 is shown as the whole load will hold it: as UTF-8.
    const EncodingKind kind = loaded.encoding.kind;
    if (kind == EncodingKind::Utf16LE || kind == EncodingKind::Utf16BE) {
        QByteArray utf8(head.size() / 2 * 3 + 8, Qt::Uninitialized);
        textencoding::Utf16Decoder decoder(kind == EncodingKind::Utf16BE);
        // What a cut leaves of the last character is dropped with the last line.
        const char *end = decoder.feed(head.constData() + bomLength, static_cast<std::size_t>(head.size() - bomLength),
                                       utf8.data());
        utf8.truncate(end - utf8.constData());
        head = std::move(utf8);
        bomLength = 0;
    }
    // Up to the last LF; a head without one (a first line longer than the
    // head, or CR line ends) is taken whole.
    const qsizetype lastLine = head.lastIndexOf('\n');
    const QByteArrayView text(head.constData(), lastLine > bomLength ? lastLine + 1 : head.size());
    loaded.separator = ruleSeparator(rule, text.sliced(bomLength));
    try {
        HugeArray<char> block(static_cast<std::size_t>(text.size()) + 1);
        block.resize(static_cast<std::size_t>(text.size()));
        std::memcpy(block.data(), text.data(), static_cast<std::size_t>(text.size()));
        auto table = parseCsv(std::move(block), loaded.separator, nullptr, INT_MAX, static_cast<std::uint64_t>(bomLength));
        if (table->rowCount == 0)
            return loaded;
        auto &seg = table->segments.back();
        if (table->rowCount >= 2) {
            // The last line may be cut short (a quoted line break before the cut).
            seg.rowOffset.pop_back();
            seg.rowFirstCell.pop_back();
            --table->rowCount;
        } else {
            // One line goes on beyond the head: all its fields but the last,
            // which may be cut short, show.
            const auto fields = static_cast<std::uint32_t>(seg.cellSpan.size());
            if (fields < 2)
                return loaded;
            seg.longSpans.erase(fields - 1);
            seg.rowCopies.clear();
            seg.cellSpan.pop_back();
            seg.rowFirstCell.back() = fields - 1;
            table->maxFields = static_cast<int>(fields - 1);
            if (table->colMaxChars.size() > fields - 1)
                table->colMaxChars.resize(fields - 1);
        }
        table->encoding = loaded.encoding;
        loaded.lineEnd = commonLineEnd(*table);
        loaded.bytes = static_cast<std::uint64_t>(text.size());
        loaded.table = std::move(table);
    } catch (const std::bad_alloc &) {
        loaded.table.reset();
    }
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

// A block of output: bytes formatted into its own buffer (written through a
// raw pointer), between stretches of the loaded file that are written from
// where they stand.
class Block
{
public:
    void clear()
    {
        m_size = 0;
        m_pieceStart = 0;
        m_pieces.clear();
    }
    // Room for `extra` more bytes of its own. Throws std::bad_alloc.
    char *reserve(std::size_t extra)
    {
        m_data.resize(m_size + extra);
        return m_data.data() + m_size;
    }
    // Address space for what the block will likely hold, so that it does not
    // move (and touch fresh pages) while it grows.
    void expect(std::size_t bytes) { m_data.reserve(bytes); }
    void commit(char *end) { m_size = static_cast<std::size_t>(end - m_data.data()); }
    // Bytes that outlive the block's writing; short stretches are cheaper copied.
    void refer(const char *data, std::size_t size)
    {
        if (size < kReferMin) {
            std::memcpy(reserve(size), data, size);
            m_size += size;
            return;
        }
        closeOwnPiece();
        m_pieces.push_back({data, size});
    }
    // Hands every piece to write(data, size) in order; false when it refuses one.
    template<typename Write>
    bool writeTo(Write &&write)
    {
        closeOwnPiece();
        std::size_t own = 0;
        for (const Piece &piece : m_pieces) {
            const char *data = piece.external ? piece.external : m_data.data() + own;
            if (!piece.external)
                own += piece.size;
            // A row of hundreds of megabytes goes out in steps, as blocks do.
            for (std::size_t done = 0; done < piece.size; done += kWriteStep) {
                if (!write(data + done, std::min(kWriteStep, piece.size - done)))
                    return false;
            }
        }
        return true;
    }

private:
    static constexpr std::size_t kReferMin = std::size_t(64) << 10;
    static constexpr std::size_t kWriteStep = std::size_t(8) << 20;
    struct Piece {
        const char *external; // null: the next bytes of the block's own buffer
        std::size_t size;
    };
    void closeOwnPiece()
    {
        if (m_size > m_pieceStart)
            m_pieces.push_back({nullptr, m_size - m_pieceStart});
        m_pieceStart = m_size;
    }

    HugeArray<char> m_data;
    std::size_t m_size = 0;
    std::size_t m_pieceStart = 0;
    std::vector<Piece> m_pieces;
};

// Whether a row read from the file means the same on its own: every field that
// opens with '"' closes within the row. A quote left open at the end of the
// file was read as plain data, and only because no quote followed it; copied
// in front of other rows, a later quote would close it and swallow them.
bool quotesCloseWithin(QByteArrayView row, char separator)
{
    const char *p = row.data();
    const char *end = p + row.size();
    if (!std::memchr(p, '"', static_cast<std::size_t>(row.size())))
        return true;
    while (p < end) {
        if (*p == '"') {
            for (++p;; p += 2) {
                p = static_cast<const char *>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                if (!p)
                    return false;
                if (p + 1 == end || p[1] != '"')
                    break;
            }
            ++p;
        }
        while (p < end && *p != separator && *p != '\r' && *p != '\n')
            ++p;
        if (p == end || *p != separator)
            return true;
        ++p;
    }
    return true;
}

// What the writer knows before it formats rows.
struct WritePlan {
    CsvFormat format;
    const ParsedTable *table = nullptr;
    bool keepRows = false;    // untouched rows are copied as read
    bool sameLineEnd = false; // ... with their own line ends
    bool rawPlain = false;    // plain rows of the file may be copied as the documented writer would write them
    bool cellsToUtf8 = false; // cells in the file's bytes go to another encoding: interpret them first
};

WritePlan planWrite(const StringGrid &grid, const CsvFormat &format)
{
    WritePlan plan;
    plan.format = format;
    plan.table = grid.loadedTable();
    if (plan.table) {
        const ParsedTable &t = *plan.table;
        const bool sameEncoding = t.encoding == format.encoding
            || (t.encoding.isUtf8() && format.encoding.isUtf8());
        plan.keepRows = t.separator == format.separator && sameEncoding
            && grid.ColCount() == std::max(t.maxFields, 1);
        plan.sameLineEnd = commonLineEnd(t) == format.lineEnd;
        plan.cellsToUtf8 = t.encoding.isUtf8() && !format.encoding.isUtf8();
        plan.rawPlain = t.separator == format.separator && !plan.cellsToUtf8;
    } else {
        plan.cellsToUtf8 = !format.encoding.isUtf8();
    }
    return plan;
}

void formatRows(const StringGrid &grid, const WritePlan &plan, int from, int to, Block &out)
{
    out.clear();
    const char separator = plan.format.separator;
    const QByteArrayView eol = lineEndBytes(plan.format.lineEnd);
    const QuoteTable quotes(separator);
    std::vector<QByteArrayView> views;
    std::vector<QByteArray> converted;
    const int cols = grid.ColCount();
    const int lastRow = grid.RowCount() - 1;
    const auto standsAlone = [separator](QByteArrayView row) { return quotesCloseWithin(row, separator); };
    const std::uint64_t lastQuoteRow = plan.keepRows ? plan.table->lastQuoteRow() : 0;
    // The file's row behind each row kept as read, looked up once.
    constexpr std::uint64_t kRewritten = ~std::uint64_t(0);
    thread_local std::vector<std::uint64_t> physicalRows;
    physicalRows.resize(static_cast<std::size_t>(to - from));
    for (int r = from; r < to; ++r) {
        std::uint64_t p = 0;
        physicalRows[static_cast<std::size_t>(r - from)] = plan.keepRows && grid.untouchedRow(r, &p) ? p : kRewritten;
    }
    const auto physicalOf = [&](int r) { return physicalRows[static_cast<std::size_t>(r - from)]; };
    // Grid rows up to runEnd show the file's rows that follow the current one, in order.
    int runEnd = 0;
    constexpr int kBatch = 256;
    std::uint64_t batchRows[kBatch];
    QByteArrayView batchViews[kBatch];
    int batchFrom = 0;
    int batchTo = 0;
    for (int r = from; r < to; ++r) {
        const std::uint64_t physical = physicalOf(r);
        if (physical != kRewritten) {
            // Rows that follow each other in the file as in the table go out
            // as one stretch of the block, as read.
            if (plan.sameLineEnd && r >= runEnd && r + 1 < to && physicalOf(r + 1) == physical + 1) {
                runEnd = r + 2;
                while (runEnd < to && physicalOf(runEnd) == physical + static_cast<std::uint64_t>(runEnd - r))
                    ++runEnd;
            }
            if (r < runEnd) {
                const int rows = runEnd - r;
                QByteArrayView run;
                auto kept = static_cast<int>(plan.table->inPlaceRun(physical, static_cast<std::uint64_t>(rows), &run,
                                                                    standsAlone));
                // Only the file's last row can lack a line end; in front of
                // other rows it gets one below.
                const char last = kept > 0 ? run.back() : '\n';
                if (last != '\n' && last != '\r' && r + kept - 1 != lastRow) {
                    QByteArrayView lastBytes;
                    plan.table->originalRowInPlace(physical + static_cast<std::uint64_t>(kept) - 1, &lastBytes);
                    run.chop(lastBytes.size());
                    --kept;
                }
                if (kept > 0) {
                    out.refer(run.data(), static_cast<std::size_t>(run.size()));
                    r += kept - 1;
                    continue;
                }
            }
            // Rows out of the file's order (after a sort) are looked up a
            // batch at a time, so that their memory is fetched side by side.
            if (r >= batchTo) {
                int n = 0;
                for (; r + n < to && n < kBatch; ++n) {
                    const std::uint64_t p = physicalOf(r + n);
                    if (n > 0 && (p == kRewritten || (plan.sameLineEnd && r + n + 1 < to && physicalOf(r + n + 1) == p + 1)))
                        break;
                    batchRows[n] = p;
                }
                plan.table->inPlaceRows(batchRows, static_cast<std::size_t>(n), batchViews);
                batchFrom = r;
                batchTo = r + n;
            }
            const QByteArrayView inPlace = batchViews[r - batchFrom];
            if (inPlace.data() && plan.sameLineEnd) {
                // As read, line end and all: a long row is written from where it stands.
                const char last = inPlace.isEmpty() ? 0 : inPlace.back();
                if ((last == '\n' || last == '\r' || r == lastRow)
                    && (physical != lastQuoteRow || quotesCloseWithin(inPlace, separator))) {
                    out.refer(inPlace.data(), static_cast<std::size_t>(inPlace.size()));
                    continue;
                }
            }
            char *start;
            char *w;
            if (inPlace.data()) {
                start = out.reserve(static_cast<std::size_t>(inPlace.size()) + 2);
                std::memcpy(start, inPlace.data(), static_cast<std::size_t>(inPlace.size()));
                w = start + inPlace.size();
            } else {
                start = out.reserve(static_cast<std::size_t>(plan.table->originalRowSize(physical)) + 2);
                w = plan.table->copyOriginalRow(physical, start);
            }
            // Not committed yet: a row that does not stand alone is formatted below.
            if (physical == lastQuoteRow && !quotesCloseWithin(QByteArrayView(start, w - start), separator))
                goto rewrite;
            const std::ptrdiff_t length = w - start;
            const int own = length >= 2 && w[-2] == '\r' && w[-1] == '\n' ? 2
                          : length >= 1 && (w[-1] == '\r' || w[-1] == '\n') ? 1
                                                                              : 0;
            if (!plan.sameLineEnd || (own == 0 && r != lastRow)) {
                w -= own;
                if (own > 0 || r != lastRow) {
                    std::memcpy(w, eol.data(), static_cast<std::size_t>(eol.size()));
                    w += eol.size();
                }
            }
            out.commit(w);
            continue;
        }
    rewrite:
        // A plain row of the loaded file in the same separator is copied whole
        // unless one of its fields would call for quotes.
        QByteArrayView raw;
        int fields = 0;
        char rawSeparator = 0;
        if (plan.rawPlain && grid.rawRow(r, &raw, &fields, &rawSeparator) && rawSeparator == separator
            && fields <= cols && !quotes.rawNeedsQuotes(raw)) {
            const int pad = cols - std::max(fields, 1);
            char *w = out.reserve(static_cast<std::size_t>(raw.size()) + static_cast<std::size_t>(pad) + 2);
            if (!raw.isEmpty())
                std::memcpy(w, raw.data(), static_cast<std::size_t>(raw.size()));
            w += raw.size();
            std::memset(w, separator, static_cast<std::size_t>(pad));
            w += pad;
            std::memcpy(w, eol.data(), static_cast<std::size_t>(eol.size()));
            w += eol.size();
            out.commit(w);
            continue;
        }
        grid.rowViews(r, cols, views);
        if (plan.cellsToUtf8) {
            converted.resize(views.size());
            for (std::size_t i = 0; i < views.size(); ++i) {
                if (!textcodec::isAscii(views[i])) {
                    converted[i] = textcodec::toUtf8(views[i]);
                    views[i] = QByteArrayView(converted[i]);
                }
            }
        }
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
        std::memcpy(w, eol.data(), static_cast<std::size_t>(eol.size()));
        w += eol.size();
        out.commit(w);
    }
}

// Puts formatted UTF-8 into the file's encoding.
class OutputEncoder
{
public:
    OutputEncoder(const TextEncoding &encoding, bool substitute)
        : m_kind(encoding.kind)
    {
        if (m_kind == EncodingKind::Legacy)
            m_legacy = std::make_unique<textencoding::LegacyEncoder>(encoding.legacyName, substitute);
    }
    bool isValid() const { return !m_legacy || m_legacy->isValid(); }
    bool unrepresentable() const { return m_legacy && m_legacy->unrepresentable(); }
    bool write(QIODevice &out, const char *data, std::size_t size)
    {
        if (size == 0)
            return true;
        if (m_kind == EncodingKind::Utf8 || m_kind == EncodingKind::Utf8Bom)
            return out.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size);
        m_buffer.clear();
        const QByteArrayView text(data, static_cast<qsizetype>(size));
        if (m_legacy) {
            if (!m_legacy->encode(text, m_buffer))
                return false;
        } else {
            textencoding::appendUtf16(text, m_kind == EncodingKind::Utf16BE, m_buffer);
        }
        return out.write(m_buffer) == m_buffer.size();
    }

private:
    EncodingKind m_kind;
    std::unique_ptr<textencoding::LegacyEncoder> m_legacy;
    QByteArray m_buffer;
};

} // namespace

bool gridtocsv(const StringGrid &grid, const CsvFormat &format, QIODevice &out, bool substitute,
               bool *unrepresentable)
{
    const WritePlan plan = planWrite(grid, format);
    OutputEncoder encoder(format.encoding, substitute);
    if (!encoder.isValid())
        return false;
    const QByteArray bom = textencoding::bom(format.encoding);
    if (!bom.isEmpty() && out.write(bom) != bom.size())
        return false;
    const auto write = [&](const char *data, std::size_t size) { return encoder.write(out, data, size); };
    const auto refused = [&] {
        if (unrepresentable)
            *unrepresentable = encoder.unrepresentable();
        return false;
    };
    const int rows = grid.RowCount();
    // Blocks of about 2 MB, going by the loaded file's rows, so that a table
    // of long rows does not put a copy of itself in memory.
    const ParsedTable *table = plan.table;
    const std::uint64_t rowBytes = table && table->rowCount ? table->buffer.size() / table->rowCount + 1
                                                            : static_cast<std::uint64_t>(grid.ColCount()) * 8;
    const int blockRows = static_cast<int>(std::clamp<std::uint64_t>((std::uint64_t(2) << 20) / rowBytes, 1, 16384));
    if (rows <= blockRows) {
        Block block;
        formatRows(grid, plan, 0, rows, block);
        return block.writeTo(write) || refused();
    }
    // Two threads format blocks of rows ahead while this one writes them in
    // order, so the writing overlaps the formatting.
    constexpr int kSlots = 4;
    const int blockCount = (rows + blockRows - 1) / blockRows;
    Block blocks[kSlots];
    for (Block &block : blocks)
        block.expect(std::size_t(8) << 20);
    std::vector<char> formatted(static_cast<std::size_t>(blockCount));
    std::mutex mutex;
    std::condition_variable changed;
    int written = 0;
    bool stop = false;
    std::atomic<int> nextBlock{0};
    const auto formatAhead = [&] {
        for (int k; (k = nextBlock.fetch_add(1)) < blockCount;) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || k - written < kSlots; });
                if (stop)
                    return;
            }
            bool ok = true;
            try {
                formatRows(grid, plan, k * blockRows, std::min(rows, (k + 1) * blockRows), blocks[k % kSlots]);
            } catch (const std::bad_alloc &) {
                ok = false;
            }
            {
                const std::lock_guard lock(mutex);
                formatted[static_cast<std::size_t>(k)] = ok;
                stop = stop || !ok;
            }
            changed.notify_all();
            if (!ok)
                return;
        }
    };
    std::thread workers[] = {std::thread(formatAhead), std::thread(formatAhead)};
    bool ok = true;
    for (int k = 0; k < blockCount && ok; ++k) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stop || formatted[static_cast<std::size_t>(k)]; });
            ok = formatted[static_cast<std::size_t>(k)];
        }
        ok = ok && blocks[k % kSlots].writeTo(write);
        {
            const std::lock_guard lock(mutex);
            ++written;
            stop = stop || !ok;
        }
        changed.notify_all();
    }
    for (std::thread &worker : workers)
        worker.join();
    return ok || refused();
}

bool gridtocsv(const StringGrid &grid, char separator, QIODevice &out)
{
    return gridtocsv(grid, keptFormat(grid, separator), out);
}

QByteArray gridtocsv(const StringGrid &grid, const CsvFormat &format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    gridtocsv(grid, format, buffer, true);
    return bytes;
}

QByteArray gridtocsv(const StringGrid &grid, char separator)
{
    return gridtocsv(grid, keptFormat(grid, separator));
}

Result<void> saveCsvFile(const StringGrid &grid, const QString &path, const CsvFormat &format, bool substitute,
                         bool *unrepresentable)
{
    bool lacking = false;
    Result<void> result = fileio::writeFileAtomic(path, [&](QIODevice &out) -> Result<void> {
        if (gridtocsv(grid, format, out, substitute, &lacking))
            return {};
        if (lacking)
            return failure(QStringLiteral("The encoding %1 cannot hold every character of the table.")
                               .arg(textencoding::displayName(format.encoding)));
        return failure(QString()); // the device's reason
    });
    if (unrepresentable)
        *unrepresentable = lacking;
    return result;
}

Result<void> saveCsvFile(const StringGrid &grid, const QString &path, char separator)
{
    return saveCsvFile(grid, path, keptFormat(grid, separator));
}

void resetTable(StringGrid &grid)
{
    grid.clear();
    grid.setRowCount(StringGrid::InitialRowCount);
    grid.setColCount(StringGrid::InitialColCount);
    grid.setFixedRows(0);
}
