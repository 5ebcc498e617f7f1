#include "table/csvfile.h"

#include "base/cores.h"
#include "base/fileio.h"
#include "base/textcodec.h"
#include "base/memorybudget.h"
#include "table/csvparser.h"
#include "table/filetable.h"
#include "table/liverows.h"
#include "table/parsedtable.h"
#include "table/rowscan.h"
#include "table/stringgrid.h"
#include "table/twohalves.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


LoadedFile::LoadedFile() = default;
LoadedFile::LoadedFile(LoadedFile &&) noexcept = default;
LoadedFile &LoadedFile::operator=(LoadedFile &&) noexcept = default;
LoadedFile::~LoadedFile() = default;

namespace {

// How far the look at a text's shape goes.
constexpr qsizetype ShapeBytes = 64 * 1024;
constexpr int ShapeLines = 100;

// Past the closing quote of the quoted field that opens at p ("" is a quote
// inside it), or null when no quote before end closes it. Unless the text
// ends at end (whole), a quote that is the last byte before end may be the
// first of a doubled one and closes nothing yet.
const char *skipQuotedField(const char *p, const char *end, bool whole)
{
    for (const char *q = p + 1; q < end;) {
        const void *hit = std::memchr(q, '"', static_cast<std::size_t>(end - q));
        if (!hit)
            return nullptr;
        q = static_cast<const char *>(hit);
        if (q + 1 < end && q[1] == '"') {
            q += 2;
            continue;
        }
        return q + 1 < end || whole ? q + 1 : nullptr;
    }
    return nullptr;
}

// The number of separators that every non-empty line of the text's first lines
// has outside quoted fields, read as a file separated by separator; 0 when the
// lines disagree, have none or no line ends within the look. A line cut off
// by the end of the look does not count.
int agreedCount(QByteArrayView text, char separator)
{
    const bool whole = text.size() <= ShapeBytes;
    const char *p = text.data();
    const char *end = p + (whole ? text.size() : ShapeBytes);
    const char *lineStart = p;
    bool fieldStart = true;
    int count = 0;
    int agreed = -1;
    int lines = 0;
    // False when the line just ended disagrees with those before it.
    const auto endLine = [&](const char *lineEnd) {
        if (lineEnd > lineStart) {
            if (agreed >= 0 && count != agreed)
                return false;
            agreed = count;
            ++lines;
        }
        count = 0;
        fieldStart = true;
        return true;
    };
    while (p < end && lines < ShapeLines) {
        const char c = *p;
        if (fieldStart && c == '"') {
            const char *q = skipQuotedField(p, end, whole);
            if (!q && !whole)
                break; // the look ends inside the field
            // A quote never closed is data, as the reader takes it.
            fieldStart = false;
            p = q ? q : p + 1;
            continue;
        }
        fieldStart = false;
        if (c == separator) {
            ++count;
            fieldStart = true;
        } else if (c == '\r' || c == '\n') {
            if (!endLine(p))
                return 0;
            if (c == '\r' && p + 1 < end && p[1] == '\n')
                ++p;
            lineStart = p + 1;
        }
        ++p;
    }
    if (whole && p == end && lines < ShapeLines && !endLine(end))
        return 0;
    return agreed > 0 ? agreed : 0;
}

// Tab-separated files often hold commas in their cells, which would otherwise
// win the sniffing.
bool tabShaped(QByteArrayView text)
{
    const qsizetype look = std::min(text.size(), ShapeBytes);
    if (look == 0 || !std::memchr(text.data(), '\t', static_cast<std::size_t>(look)))
        return false;
    if (agreedCount(text, '\t') == 0)
        return false;
    for (const char other : {',', ';', '|'}) {
        if (agreedCount(text, other) > 0)
            return false;
    }
    return true;
}

// The first ',', ';', tab, '|' or '"' in [p, end), or end: one pass for all
// five.
const char *findSniffed(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i semicolon = _mm_set1_epi8(';');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i bar = _mm_set1_epi8('|');
    const __m128i quote = _mm_set1_epi8('"');
    const auto hits = [&](const char *at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        return _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, comma), _mm_cmpeq_epi8(x, semicolon)),
                                         _mm_or_si128(_mm_cmpeq_epi8(x, tab), _mm_cmpeq_epi8(x, bar))),
                            _mm_cmpeq_epi8(x, quote));
    };
    while (end - p >= 64) {
        const __m128i a = hits(p);
        const __m128i b = hits(p + 16);
        const __m128i c = hits(p + 32);
        const __m128i d = hits(p + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0)
            break;
        p += 64;
    }
    while (end - p >= 16) {
        if (const int mask = _mm_movemask_epi8(hits(p)))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && *p != ',' && *p != ';' && *p != '\t' && *p != '|' && *p != '"')
        ++p;
    return p;
}

// The same on both cores for a long text (most of a single-column one holds
// none of the bytes): the upper half is looked at, a piece at a time, while
// the lower half is.
const char *findSniffedOnBothCores(const char *p, const char *end)
{
    constexpr std::ptrdiff_t kHead = std::ptrdiff_t(1) << 20;
    constexpr std::ptrdiff_t kPiece = std::ptrdiff_t(1) << 20;
    if (end - p < 16 * kHead || usableCores() < 2)
        return findSniffed(p, end);
    // Most texts of several columns have one early on.
    if (const char *hit = findSniffed(p, p + kHead); hit != p + kHead)
        return hit;
    p += kHead;
    const char *middle = p + (end - p) / 2;
    std::atomic<bool> lowerHit{false};
    const char *upper = end;
    std::thread worker([&] {
        for (const char *q = middle; q < end && !lowerHit.load(std::memory_order_relaxed);) {
            const char *stop = end - q > kPiece ? q + kPiece : end;
            if (const char *hit = findSniffed(q, stop); hit != stop) {
                upper = hit;
                return;
            }
            q = stop;
        }
    });
    const char *lower = findSniffed(p, middle);
    if (lower != middle)
        lowerHit.store(true, std::memory_order_relaxed);
    worker.join();
    return lower != middle ? lower : upper;
}

} // namespace

char sniffSeparator(QByteArrayView text)
{
    return sniffSeparator([text](std::uint64_t offset) {
        return text.sliced(static_cast<qsizetype>(std::min<std::uint64_t>(offset, text.size())));
    });
}

char sniffSeparator(const std::function<QByteArrayView(std::uint64_t offset)> &window)
{
    if (tabShaped(window(0)))
        return '\t';
    std::uint64_t pos = 0;
    bool lineStart = true;
    char other = 0; // the first tab or '|'
    while (true) {
        const QByteArrayView w = window(pos);
        if (w.isEmpty())
            break;
        const char *begin = w.data();
        const char *end = begin + w.size();
        // Most of a single-column text holds none of the bytes that matter;
        // it would otherwise be walked byte by byte to its end.
        const char *p = findSniffedOnBothCores(begin, end);
        if (p == end) {
            lineStart = end[-1] == '\r' || end[-1] == '\n';
            pos += static_cast<std::uint64_t>(w.size());
            continue;
        }
        // The bytes skipped hold no tab or '|'.
        if (p > begin)
            lineStart = p[-1] == '\r' || p[-1] == '\n';
        bool quoteAt = false;
        while (p < end) {
            const char c = *p;
            if (lineStart && c == '"') {
                quoteAt = true;
                break;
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
        pos += static_cast<std::uint64_t>(p - begin);
        if (!quoteAt)
            continue;
        // A quoted first field: skip to its closing quote; "" is a quote
        // inside it. An unclosed quote is plain data. (The window moves on
        // from here, so nothing of w is read below.)
        const std::uint64_t open = pos;
        std::uint64_t q = open + 1;
        bool closed = false;
        while (true) {
            const QByteArrayView rest = window(q);
            if (rest.isEmpty())
                break;
            const void *hit = std::memchr(rest.data(), '"', static_cast<std::size_t>(rest.size()));
            if (!hit) {
                q += static_cast<std::uint64_t>(rest.size());
                continue;
            }
            q += static_cast<std::uint64_t>(static_cast<const char *>(hit) - rest.data());
            const qsizetype at = static_cast<const char *>(hit) - rest.data();
            bool doubled;
            if (at + 1 < rest.size()) {
                doubled = rest[at + 1] == '"';
            } else {
                const QByteArrayView after = window(q + 1);
                doubled = !after.isEmpty() && after[0] == '"';
            }
            if (doubled) {
                q += 2;
                continue;
            }
            closed = true;
            break;
        }
        lineStart = false;
        pos = closed ? q + 1 : open + 1;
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
    return commonLineEnd(table.lineEnds);
}

LineEnd commonLineEnd(const std::uint64_t *n)
{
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
    } else if (const FileTable *file = grid.fileTable()) {
        ParsedTable counts;
        std::copy(file->lineEnds(), file->lineEnds() + 3, counts.lineEnds);
        format.encoding = file->encoding();
        format.lineEnd = commonLineEnd(counts);
    }
    return format;
}

namespace {

// Reads in stretches, so that a source of unknown length (a pipe, a device)
// is stopped by the memory budget instead of growing without end.
constexpr qint64 kReadChunk = qint64(16) << 20;

// What a file read where it lies is sniffed by (separator, byte mix).
constexpr qint64 kHeadForInPlace = qint64(1) << 20;

// Below this a file is read on one thread.
constexpr qint64 kSplitRead = qint64(8) << 20;

// Reads the first size bytes of the file, the halves on both cores: copying
// from the system's cache and first touching the block cost about the same
// as the parse. Gives how many bytes stand at the start of the block.
Result<std::size_t> readHalves(QFile &file, HugeArray<char> &block, std::size_t size,
                               std::atomic<std::int64_t> *bytesRead)
{
    block.prepare(size);
    const int fd = file.handle();
    const std::size_t half = size / 2;
    // In pieces, so that progress shows while a big file is read.
    const auto readPart = [&](std::size_t from, std::size_t length) -> Result<std::size_t> {
        constexpr std::size_t Piece = std::size_t(32) << 20;
        std::size_t done = 0;
        while (done < length) {
            const std::size_t want = std::min(Piece, length - done);
            const Result<std::size_t> n = fileio::readAt(fd, block.data() + from + done, from + done, want);
            if (!n)
                return n;
            done += *n;
            if (bytesRead)
                bytesRead->fetch_add(static_cast<std::int64_t>(*n), std::memory_order_relaxed);
            if (*n < want)
                break;
        }
        return done;
    };
    Result<std::size_t> upper;
    std::thread worker([&] { upper = readPart(half, size - half); });
    const Result<std::size_t> lower = readPart(0, half);
    worker.join();
    if (!lower)
        return lower;
    if (!upper)
        return upper;
    // A file that shrank meanwhile ends where the bytes stop following on.
    if (*lower < half)
        return *lower;
    return half + *upper;
}

Result<void> readInto(QFile &file, HugeArray<char> &block, std::atomic<std::int64_t> *bytesRead)
{
    const qint64 size = file.size();
    block.reserve(static_cast<std::size_t>(std::max<qint64>(size, 0)) + 1);
    std::size_t got = 0;
    if (size >= kSplitRead && file.handle() >= 0) {
        const Result<std::size_t> read = readHalves(file, block, static_cast<std::size_t>(size), bytesRead);
        if (!read)
            return read.failed();
        got = *read;
        block.resize(got);
        // Whatever the file holds beyond (it may have grown) follows as usual.
        if (!file.seek(static_cast<qint64>(got))) 
            return failure(file.errorString());
    }
    while (true) {
        if (got == block.capacity())
            block.reserve(block.capacity() * 2);
        const auto want = static_cast<std::size_t>(std::min<qint64>(kReadChunk, qint64(block.capacity() - got)));
        block.prepare(got + want);
        const qint64 n = file.read(block.data() + got, qint64(want));
        if (n < 0) 
            return failure(file.errorString());
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
        block.resize(got);
        if (bytesRead)
            bytesRead->fetch_add(n, std::memory_order_relaxed);
    }
    block.resize(got);
    return {};
}

// Streams a UTF-16 file into UTF-8, so that only the UTF-8 text is held whole.
Result<void> readUtf16Into(QFile &file, bool bigEndian, qint64 skip, HugeArray<char> &block,
                           std::atomic<std::int64_t> *bytesRead)
{
    const qint64 size = std::max<qint64>(file.size(), 0);
    block.reserve(static_cast<std::size_t>(size) / 2 * 3 + 64);
    std::vector<char> chunk(std::size_t(1) << 22);
    textencoding::Utf16Decoder decoder(bigEndian);
    char *w = block.data();
    if (skip > 0 && !file.seek(skip)) 
        return failure(file.errorString());
    while (true) {
        const qint64 n = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (n < 0) 
            return failure(file.errorString());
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
    return {};
}

// Reads a pipe, a FIFO or a device to its end. Each read first waits until
// there is something to read, so that *cancel can end a wait for a writer
// that never comes; being cancelled throws ParseCancelled.
Result<void> readStreamInto(int fd, HugeArray<char> &block, std::atomic<std::int64_t> *bytesRead,
                            const std::atomic<bool> *cancel)
{
    block.reserve(std::size_t(1) << 20);
    std::size_t got = 0;
    while (true) {
        if (!fileio::waitReadable(fd, cancel))
            throw ParseCancelled();
        if (got == block.capacity())
            block.reserve(block.capacity() * 2);
        const auto want = std::min<std::size_t>(std::size_t(kReadChunk), block.capacity() - got);
        block.prepare(got + want);
        const ssize_t n = ::read(fd, block.data() + got, want);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return failure(qt_error_string(errno));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
        block.resize(got);
        if (bytesRead)
            bytesRead->fetch_add(n, std::memory_order_relaxed);
    }
    block.resize(got);
    return {};
}

// UTF-16 bytes already in block (after skip bytes) become UTF-8.
void decodeUtf16(HugeArray<char> &block, bool bigEndian, int skip)
{
    const std::size_t size = block.size() - std::min<std::size_t>(block.size(), static_cast<std::size_t>(skip));
    HugeArray<char> utf8;
    utf8.reserve(size / 2 * 3 + 64);
    utf8.prepare(size / 2 * 3 + 8);
    textencoding::Utf16Decoder decoder(bigEndian);
    char *w = decoder.feed(block.data() + (block.size() - size), size, utf8.data());
    const std::size_t used = static_cast<std::size_t>(w - utf8.data());
    utf8.resize(used);
    utf8.prepare(used + 8);
    w = decoder.finish(utf8.data() + used);
    utf8.resize(static_cast<std::size_t>(w - utf8.data()));
    block = std::move(utf8);
}

// textencoding::byteMix of a large text, its halves on both cores. The split
// falls on a byte that continues no sequence, so that none spans it.
ByteMix byteMixOnBothCores(QByteArrayView text)
{
    if (text.size() < kSplitRead || usableCores() < 2)
        return textencoding::byteMix(text);
    qsizetype middle = text.size() / 2;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[middle]) & 0xC0) == 0x80; ++back)
        --middle;
    ByteMix upper = ByteMix::Utf8;
    std::thread worker([&] { upper = textencoding::byteMix(text.sliced(middle)); });
    const ByteMix lower = textencoding::byteMix(text.first(middle));
    worker.join();
    if (lower == upper)
        return lower;
    if (lower == ByteMix::Utf8 || upper == ByteMix::Utf8)
        return lower == ByteMix::Utf8 ? upper : lower;
    return ByteMix::Mixed;
}

// The least a file's table takes beside the program: the bytes themselves and
// the index of an ordinary table (about two bytes a cell, eight a row).
std::uint64_t leastFootprint(std::uint64_t bytes)
{
    return bytes + bytes / 4;
}

// The head of a file in another encoding than UTF-8 as UTF-8, for sniffing;
// a character cut off by the head's end is left out.
QByteArray headAsUtf8(QByteArrayView head, const TextEncoding &encoding)
{
    if (encoding.kind == EncodingKind::Utf16LE || encoding.kind == EncodingKind::Utf16BE) {
        QByteArray utf8(head.size() / 2 * 3 + 8, Qt::Uninitialized);
        textencoding::Utf16Decoder decoder(encoding.kind == EncodingKind::Utf16BE);
        utf8.truncate(decoder.feed(head.data(), static_cast<std::size_t>(head.size()), utf8.data()) - utf8.constData());
        return utf8;
    }
    QByteArray utf8;
    textencoding::LegacyDecoder decoder(encoding.legacyName);
    if (!decoder.feed(head, false, utf8))
        return {};
    return utf8;
}

// The file read where it lies, when its encoding allows that (see
// FileTable::canRead); nothing for other encodings.
std::optional<Result<LoadedFile>> readInPlace(QFile &file, const QString &path, SeparatorRule rule,
                                              ReadProgress *progress, const TextEncoding *encoding,
                                              const std::atomic<bool> *cancel, LiveRows *live)
{
    const QByteArray head = file.peek(kHeadForInPlace);
    const auto total = static_cast<std::uint64_t>(std::max<qint64>(file.size(), 0));
    int bomLength = 0;
    const TextEncoding found = textencoding::detect(head.left(4096), total, &bomLength);
    LoadedFile loaded;
    loaded.encoding = encoding ? *encoding : found;
    if (encoding && *encoding != found && !(encoding->isUtf8() && found.isUtf8()))
        bomLength = 0;
    if (encoding && encoding->kind == EncodingKind::Utf8 && found.kind == EncodingKind::Utf8Bom)
        loaded.encoding = found;
    // The head speaks for the file: reading all of it first would cost the
    // first screen.
    const QByteArrayView headBytes = QByteArrayView(head).sliced(std::min<qsizetype>(bomLength, head.size()));
    const QByteArray decodedHead = loaded.encoding.isUtf8() ? QByteArray() : headAsUtf8(headBytes, loaded.encoding);
    const QByteArrayView text = loaded.encoding.isUtf8() ? headBytes : QByteArrayView(decodedHead);
    if (loaded.encoding.isUtf8())
        loaded.encoding.mix = textencoding::byteMix(text);
    loaded.separator = csvdialect::separatorFor(rule, path, text);
    if (!FileTable::canRead(loaded.encoding, loaded.separator))
        return std::nullopt;
    Result<std::shared_ptr<FileTable>> opened
        = FileTable::open(path, loaded.separator, loaded.encoding, static_cast<std::uint64_t>(bomLength));
    if (!opened)
        return Result<LoadedFile>(opened.failed());
    std::shared_ptr<FileTable> table = *opened;
    if (progress) {
        progress->fileSize.store(static_cast<std::int64_t>(total));
        progress->textSize.store(static_cast<std::int64_t>(total));
    }
    if (live)
        live->follow(table);
    try {
        table->index(
            [progress](std::int64_t bytes) {
                if (progress) {
                    progress->read.fetch_add(bytes, std::memory_order_relaxed);
                    progress->parsed.fetch_add(bytes, std::memory_order_relaxed);
                }
            },
            cancel, INT_MAX);
    } catch (const TooManyRows &) {
        return Result<LoadedFile>(fileio::openRefused(path, Fault::TooManyLines));
    } catch (const ParseCancelled &) {
        return Result<LoadedFile>(fileio::openRefused(path, Fault::Cancelled));
    }
    ParsedTable counts;
    std::copy(table->lineEnds(), table->lineEnds() + 3, counts.lineEnds);
    loaded.lineEnd = commonLineEnd(counts);
    loaded.bytes = total;
    loaded.file = std::move(table);
    return Result<LoadedFile>(std::move(loaded));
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
    QFile file;
    if (const Result<void> opened = fileio::openForReading(file, path); !opened)
        return failure(fileio::cannotOpenMessage(path, opened.error()));
    return readCsvFile(file, path, rule, progress, encoding, cancel, live);
}

Result<LoadedFile> readCsvFile(QFile &file, const QString &path, SeparatorRule rule, ReadProgress *progress,
                               const TextEncoding *encoding, const std::atomic<bool> *cancel, LiveRows *live)
{
    LoadedFile loaded;
    // A pipe, a FIFO or a device has no size to detect the encoding by, and a
    // peek sees only what has arrived: it is read to its end first, under the
    // budget.
    const bool regular = !file.isSequential();
    const qint64 size = regular ? file.size() : 0;
    if (size > 0) {
        const std::uint64_t needed = leastFootprint(static_cast<std::uint64_t>(size));
        const filestore::Choice choice = filestore::choice();
        const std::uint64_t room = memorybudget::available();
        if (choice == filestore::Choice::File || (choice == filestore::Choice::Auto && needed > room)) {
            if (std::optional<Result<LoadedFile>> inPlace = readInPlace(file, path, rule, progress, encoding, cancel, live))
                return std::move(*inPlace);
        }
        if (needed > room)
            return fileio::openRefused(path, Fault::MemoryShort,
                                       {memorybudget::sizeText(needed), memorybudget::sizeText(room)});
    }
    if (progress)
        progress->fileSize.store(std::max<qint64>(size, 0));
    std::atomic<std::int64_t> *bytesRead = progress ? &progress->read : nullptr;
    HugeArray<char> block;
    try {
        // A pipe or FIFO is read to its end first: only then is its size known.
        if (!regular) {
            if (const Result<void> read = readStreamInto(file.handle(), block, bytesRead, cancel); !read)
                return failure(fileio::cannotOpenMessage(path, read.error()));
        }
        const QByteArray head = regular ? file.peek(4096)
                                        : QByteArray(block.data(), static_cast<qsizetype>(std::min<std::size_t>(block.size(), 4096)));
        const std::uint64_t total = regular ? static_cast<std::uint64_t>(std::max<qint64>(file.size(), 0)) : block.size();
        int bomLength = 0;
        const TextEncoding found = textencoding::detect(head, total, &bomLength);
        loaded.encoding = encoding ? *encoding : found;
        // A BOM of another encoding than the one asked for is data.
        if (encoding && *encoding != found && !(encoding->isUtf8() && found.isUtf8()))
            bomLength = 0;
        if (encoding && encoding->kind == EncodingKind::Utf8 && found.kind == EncodingKind::Utf8Bom)
            loaded.encoding = found;
        const EncodingKind kind = loaded.encoding.kind;
        std::uint64_t start = 0;
        Result<void> read;
        if (kind == EncodingKind::Utf16LE || kind == EncodingKind::Utf16BE) {
            if (regular)
                read = readUtf16Into(file, kind == EncodingKind::Utf16BE, bomLength, block, bytesRead);
            else
                decodeUtf16(block, kind == EncodingKind::Utf16BE, bomLength);
        } else {
            if (regular)
                read = readInto(file, block, bytesRead);
            start = static_cast<std::uint64_t>(bomLength);
        }
        if (read && kind == EncodingKind::Legacy) {
            const Result<QByteArray> decoded = textencoding::legacyToUtf8(
                QByteArrayView(block.data(), static_cast<qsizetype>(block.size())), loaded.encoding.legacyName);
            if (!decoded)
                read = decoded.failed();
            const QByteArray utf8 = decoded ? *decoded : QByteArray();
            HugeArray<char> converted(static_cast<std::size_t>(utf8.size()) + 1);
            converted.resize(static_cast<std::size_t>(utf8.size()));
            std::memcpy(converted.data(), utf8.constData(), static_cast<std::size_t>(utf8.size()));
            block = std::move(converted);
        }
        if (!read)
            return failure(fileio::cannotOpenMessage(path, read.error()));
        if (loaded.encoding.isUtf8())
            loaded.encoding.mix = byteMixOnBothCores(
                QByteArrayView(block.data() + start, static_cast<qsizetype>(block.size() - start)));
        loaded.bytes = block.size();
        loaded.separator = csvdialect::separatorFor(
            rule, path, QByteArrayView(block.data() + start, static_cast<qsizetype>(block.size() - start)));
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
        return fileio::openRefused(path, Fault::OutOfMemory);
    } catch (const TooManyRows &) {
        return fileio::openRefused(path, Fault::TooManyLines);
    } catch (const ParseCancelled &) {
        return fileio::openRefused(path, Fault::Cancelled);
    }
    if (loaded.table->rowCount > static_cast<std::uint64_t>(INT_MAX)) {
        if (live)
            live->keep(std::move(loaded.table));
        return fileio::openRefused(path, Fault::TooManyLines);
    }
    return loaded;
}

LoadedFile readCsvHead(const QString &path, SeparatorRule rule, qint64 headBytes)
{
    LoadedFile loaded;
    QFile file;
    bool regular = false;
    if (!fileio::openForReading(file, path, &regular) || !regular || file.size() <= headBytes)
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
    loaded.separator = csvdialect::separatorFor(rule, path, text.sliced(bomLength));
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
            if (!seg.oneCellRows)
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

namespace {

// The width rule: a column widens to its longest field (widths in
// characters), never narrows; column 0 is weighed against its width before
// the table came.
template<typename Chars>
void widenColumns(StringGrid &grid, const std::vector<Chars> &widths, int column0Width)
{
    for (int c = 0; c < grid.ColCount() && c < static_cast<int>(widths.size()); ++c) {
        const std::int64_t asked = 5 * (std::int64_t(widths[static_cast<std::size_t>(c)]) + 1) + 5;
        const int current = c == 0 ? column0Width : grid.ColWidths(c);
        if (asked > current)
            grid.setColWidths(c, static_cast<int>(std::min<std::int64_t>(asked, INT_MAX)));
    }
}

} // namespace

bool csvtogrid(StringGrid &grid, std::unique_ptr<ParsedTable> table)
{
    if (!table || table->rowCount == 0)
        return false;
    // The table keeps no widths of its own: a row of a million fields has as many.
    const std::vector<std::int32_t> widths = std::move(table->colMaxChars);
    const int column0Width = grid.ColWidths(0);
    grid.installTable(std::move(table));
    widenColumns(grid, widths, column0Width);
    return true;
}

bool csvtogrid(StringGrid &grid, std::shared_ptr<FileTable> file)
{
    if (!file || file->rows() == 0)
        return false;
    const std::vector<std::int64_t> widths = file->colMaxChars();
    const int column0Width = grid.ColWidths(0);
    grid.installFileTable(std::move(file));
    widenColumns(grid, widths, column0Width);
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
    // The last byte so far (0 for none).
    char lastByte() const
    {
        if (m_size > m_pieceStart || (m_pieces.empty() ? m_size > 0 : !m_pieces.back().external))
            return m_size > 0 ? m_data.data()[m_size - 1] : 0;
        return m_pieces.back().external[m_pieces.back().size - 1];
    }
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
    // Most rows are short: a call to memchr costs more than the look itself.
    if (row.size() <= 32) {
        const char *q = p;
        while (q < end && *q != '"')
            ++q;
        if (q == end)
            return true;
    } else if (!std::memchr(p, '"', static_cast<std::size_t>(row.size()))) {
        return true;
    }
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

// The first grid row of the longest stretch at the table's end that shows the
// loaded file's last rows untouched and in order. Such a stretch reads back
// exactly as in the file whatever its quotes, even one left open at the end
// of the file, so it may go as read. Worked out on first use, as a table
// rarely has such a quote.
class FileTail
{
public:
    // Rows before floor are never part of it.
    // holding: the separators for which the writer writes a row anew (read
    // when the tail is first asked for, once the plan is complete).
    FileTail(const StringGrid &grid, const ParsedTable *table, bool keepRows, int floor,
             const QByteArrayView *holding)
        : m_grid(grid), m_table(table), m_keepRows(keepRows), m_floor(floor), m_holding(holding)
    {
    }
    // The tail of a planned write: the rows it rewrites first are never part of it.
    template <typename Plan>
    FileTail(const StringGrid &grid, const Plan &plan, const QByteArrayView &holding)
        : FileTail(grid, plan.table, plan.keepRows, plan.rewriteFirst.empty() ? 0 : plan.rewriteFirst.back() + 1,
                   &holding)
    {
    }
    int start() const
    {
        std::call_once(m_once, [this] {
            int r = m_grid.RowCount();
            if (m_keepRows) {
                std::uint64_t expected = m_table->rowCount;
                std::uint64_t p = 0;
                while (r > 0 && expected > 0 && m_grid.untouchedRow(r - 1, &p) && p == expected - 1
                       && !writtenAnew(p)) {
                    --r;
                    --expected;
                }
            }
            m_start = std::max(r, m_floor);
        });
        return m_start;
    }

private:
    // A row written anew for a separator it holds ends the tail: only rows
    // that go out as read may leave a quote open.
    bool writtenAnew(std::uint64_t p) const
    {
        if (!m_holding || m_holding->isEmpty())
            return false;
        QByteArrayView bytes;
        QByteArray copied;
        if (!m_table->originalRowInPlace(p, &bytes)) {
            copied.resize(static_cast<qsizetype>(m_table->originalRowSize(p)));
            copied.truncate(m_table->copyOriginalRow(p, copied.data()) - copied.data());
            bytes = copied;
        }
        for (const char c : *m_holding)
            if (bytes.contains(c))
                return true;
        return false;
    }

    const StringGrid &m_grid;
    const ParsedTable *m_table;
    bool m_keepRows;
    int m_floor;
    const QByteArrayView *m_holding;
    mutable std::once_flag m_once;
    mutable int m_start = 0;
};

// What the writer knows before it formats rows.
struct WritePlan {
    CsvFormat format;
    const ParsedTable *table = nullptr;
    bool keepRows = false;    // untouched rows are copied as read
    bool sameLineEnd = false; // ... with their own line ends
    bool rawPlain = false;    // plain rows of the file may be copied as the documented writer would write them
    bool cellsToUtf8 = false; // cells in the file's bytes go to another encoding: interpret them first
    const FileTail *tail = nullptr;
    // Leading rows kept as read that would make the file sniff as another
    // separator: they are written anew, which quotes that separator.
    std::vector<int> rewriteFirst;
    // Rows kept as read that hold one of these bytes are written anew too.
    QByteArrayView rewriteHolding;
    // Told what becomes of each row (a preview of the save); null for a write.
    CsvRowReport *report = nullptr;
    // The last row is a file's last, read where it lies, which had no line end.
    bool lastWithoutEol = false;
    // A file read where it lies whose untouched rows may go out as they
    // stand (with the line end of the format); from row keepFileFrom on,
    // where sniffing no longer looks, unless the file still starts as it did.
    const FileTable *keptFile = nullptr;
    int keepFileFrom = 0;
    // The untouched rows of display rows [from, to) of that file, read in
    // the file's order ahead of a save after a sort (each a view of bytes,
    // none for other rows).
    struct FetchedRows {
        static constexpr std::uint64_t kSecond = std::uint64_t(1) << 63; // in bytes[1]
        int from = 0;
        int to = 0;
        std::vector<char> bytes[2]; // one per thread that read them
        std::vector<std::uint64_t> start; // per display row; ~0: not fetched
        std::vector<std::uint32_t> length;
        bool view(int r, QByteArrayView *out) const
        {
            const std::uint64_t at = start[static_cast<std::size_t>(r - from)];
            if (at == ~std::uint64_t(0))
                return false;
            const std::vector<char> &in = bytes[(at & kSecond) ? 1 : 0];
            *out = QByteArrayView(in.data() + (at & ~kSecond), length[static_cast<std::size_t>(r - from)]);
            return true;
        }
    };
    const FetchedRows *fetched = nullptr;
};

// The untouched rows of display rows [from, to) of a file read where it
// lies, read in the file's order: each page once, not once a row.
WritePlan::FetchedRows fetchInFileOrder(const StringGrid &grid, const FileTable &file, int from, int to)
{
    WritePlan::FetchedRows fetched;
    fetched.from = from;
    fetched.to = to;
    fetched.start.assign(static_cast<std::size_t>(to - from), ~std::uint64_t(0));
    fetched.length.assign(static_cast<std::size_t>(to - from), 0);
    std::vector<std::pair<std::uint64_t, int>> order;
    order.reserve(static_cast<std::size_t>(to - from));
    for (int r = from; r < to; ++r) {
        std::uint64_t p = 0;
        if (grid.untouchedRow(r, &p))
            order.emplace_back(p, r);
    }
    std::sort(order.begin(), order.end());
    // Each half of the file's order on a core of its own.
    onTwoHalves(static_cast<int>(order.size()), 1 << 12, [&](int half, int a, int b) {
        std::vector<char> &out = fetched.bytes[half];
        const std::uint64_t mark = half ? WritePlan::FetchedRows::kSecond : 0;
        QByteArrayView bytes;
        for (int i = a; i < b; ++i) {
            const auto &[p, r] = order[static_cast<std::size_t>(i)];
            if (!file.originalRow(p, &bytes))
                continue;
            fetched.start[static_cast<std::size_t>(r - from)] = out.size() | mark;
            fetched.length[static_cast<std::size_t>(r - from)] = static_cast<std::uint32_t>(bytes.size());
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    });
    return fetched;
}

// Sniffing decides on the first ',' or ';' outside quotes. A row written anew
// (two columns or more) holds its separator bare and quotes every other one,
// but a leading row kept as read (the first row deleted, or moved by a sort)
// may show another one first: such a row is written anew instead. A file that
// still starts as it did sniffs as it did. (Tab and '|' files: keepOwnSeparator.)
std::vector<int> rowsThatWouldSniffOtherwise(const StringGrid &grid, const ParsedTable &table, char separator)
{
    if (separator != ',' && separator != ';')
        return {};
    QByteArray bytes;
    bool asInFile = true;
    for (int r = 0; r < grid.RowCount(); ++r) {
        std::uint64_t p = 0;
        if (!grid.untouchedRow(r, &p))
            break;
        asInFile = asInFile && p == static_cast<std::uint64_t>(r);
        // A row that stands in the block is read there, not copied (it may
        // be a row of a million fields).
        QByteArrayView row;
        if (!table.originalRowInPlace(p, &row)) {
            bytes.resize(static_cast<qsizetype>(table.originalRowSize(p)));
            bytes.truncate(table.copyOriginalRow(p, bytes.data()) - bytes.data());
            row = bytes;
        }
        const char found = sniffSeparator(row);
        // ';' is also what sniffing says when it finds nothing.
        const bool bare = std::memchr(row.data(), found, static_cast<std::size_t>(row.size()));
        if (bare && found != separator && (found == ',' || found == ';'))
            return asInFile ? std::vector<int>() : std::vector<int>{r};
        if (bare && found == separator)
            break;
    }
    return {};
}

WritePlan planWrite(const StringGrid &grid, const CsvFormat &format)
{
    WritePlan plan;
    plan.format = format;
    plan.table = grid.loadedTable();
    if (plan.table) {
        const ParsedTable &t = *plan.table;
        // The file's bytes hold other text than the target takes as it is.
        const bool reinterpret
            = t.encoding.isUtf8() && (!format.encoding.isUtf8() || t.encoding.mix != format.encoding.mix);
        const bool sameEncoding = !reinterpret
            && (t.encoding == format.encoding || (t.encoding.isUtf8() && format.encoding.isUtf8()));
        plan.keepRows = t.separator == format.separator && sameEncoding
            && grid.ColCount() == std::max(t.maxFields, 1);
        plan.sameLineEnd = commonLineEnd(t) == format.lineEnd;
        plan.cellsToUtf8 = reinterpret;
        plan.rawPlain = t.separator == format.separator && !plan.cellsToUtf8;
        if (plan.keepRows && grid.ColCount() >= 2)
            plan.rewriteFirst = rowsThatWouldSniffOtherwise(grid, t, format.separator);
    } else if (const FileTable *file = grid.fileTable()) {
        // A file read where it lies has its rows rewritten; its plain rows
        // still go out as they stand.
        const TextEncoding &encoding = file->encoding();
        plan.cellsToUtf8 = encoding.isUtf8() && (!format.encoding.isUtf8() || encoding.mix != format.encoding.mix);
        plan.rawPlain = file->separator() == format.separator && !plan.cellsToUtf8;
        std::uint64_t p = 0;
        const int last = grid.RowCount() - 1;
        const bool sameEncoding
            = !plan.cellsToUtf8 && (encoding == format.encoding || (encoding.isUtf8() && format.encoding.isUtf8()));
        // Another encoding writes every row anew, the last one's line end included.
        plan.lastWithoutEol
            = sameEncoding && !file->lastLineEnded() && grid.untouchedRow(last, &p) && p + 1 == file->rows();
        if (plan.rawPlain && sameEncoding && grid.ColCount() == std::max(file->maxFields(), 1)) {
            plan.keptFile = file;
            // Rows that change what sniffing finds are written anew; it
            // reads no further than the first ShapeLines lines.
            const int head = std::min(grid.RowCount(), ShapeLines + 1);
            bool asInFile = true;
            for (int r = 0; r < head && asInFile; ++r)
                asInFile = grid.untouchedRow(r, &p) && p == static_cast<std::uint64_t>(r);
            plan.keepFileFrom = asInFile ? 0 : head;
        }
    } else {
        plan.cellsToUtf8 = !format.encoding.isUtf8();
    }
    return plan;
}

std::atomic<bool> rowSweep{true};

bool holdsQuote(QByteArrayView row)
{
    // A call to memchr costs more than a look at a short row.
    if (row.size() > 32)
        return std::memchr(row.data(), '"', static_cast<std::size_t>(row.size()));
    bool hit = false;
    for (const char c : row)
        hit |= c == '"';
    return hit;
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
    // Every row written stands alone, but for the file's own last rows, which
    // read back as they were read when they go out whole and in order.
    const auto keepsQuotes = [&](int r, QByteArrayView row) {
        return quotesCloseWithin(row, separator) || r >= plan.tail->start();
    };
    // The file's row behind each row kept as read, looked up once.
    constexpr std::uint64_t kRewritten = ~std::uint64_t(0);
    thread_local std::vector<std::uint64_t> physicalRows;
    thread_local std::vector<std::uint32_t> loadedRows;
    physicalRows.resize(static_cast<std::size_t>(to - from));
    if (plan.keepRows) {
        // The rows a loaded row stands behind untouched, as untouchedRow finds them.
        loadedRows.resize(static_cast<std::size_t>(to - from));
        grid.loadedRows(from, to, loadedRows.data());
        for (std::size_t i = 0; i < loadedRows.size(); ++i)
            physicalRows[i] = loadedRows[i] == StringGrid::NoLoadedRow ? kRewritten : loadedRows[i];
    } else {
        std::fill(physicalRows.begin(), physicalRows.end(), kRewritten);
    }
    for (const int r : plan.rewriteFirst)
        if (r >= from && r < to)
            physicalRows[static_cast<std::size_t>(r - from)] = kRewritten;
    if (!plan.rewriteHolding.isEmpty()) {
        QByteArray copied;
        for (std::uint64_t &p : physicalRows) {
            if (p == kRewritten)
                continue;
            QByteArrayView bytes;
            if (!plan.table->originalRowInPlace(p, &bytes)) {
                copied.resize(static_cast<qsizetype>(plan.table->originalRowSize(p)));
                copied.truncate(plan.table->copyOriginalRow(p, copied.data()) - copied.data());
                bytes = copied;
            }
            for (const char c : plan.rewriteHolding)
                if (bytes.contains(c))
                    p = kRewritten;
        }
    }
    const auto physicalOf = [&](int r) { return physicalRows[static_cast<std::size_t>(r - from)]; };
    // Grid rows up to runEnd show the file's rows that follow the current one, in order.
    int runEnd = 0;
    constexpr int kBatch = 256;
    std::uint64_t batchRows[kBatch];
    QByteArrayView batchViews[kBatch];
    int batchFrom = 0;
    int batchTo = 0;
    // Room for the batch's rows in a sweep: a row re-created from its fields
    // is not measured ahead, and a sweep takes up to kSweepBytes.
    constexpr std::size_t kSweepBytes = std::size_t(1) << 20;
    std::size_t batchBytes = 0;
    // A row that keeps its own lone CR, followed by one that starts with LF
    // (an empty row of an LF line), would read as one CR LF line end: the CR
    // gets an LF of its own then. In the file's own order it never happens.
    const auto startsWithLf = [&](int n) {
        if (n > lastRow)
            return false;
        std::uint64_t p = 0;
        if (plan.keepRows && grid.untouchedRow(n, &p)
            && std::find(plan.rewriteFirst.begin(), plan.rewriteFirst.end(), n) == plan.rewriteFirst.end()) {
            QByteArrayView bytes;
            return plan.table->originalRowInPlace(p, &bytes) && !bytes.isEmpty() && bytes[0] == '\n';
        }
        return cols == 1 && eol == QByteArrayView("\n") && grid.cellView(0, n).isEmpty();
    };
    const auto separateLoneCr = [&](int next) {
        if (plan.sameLineEnd && out.lastByte() == '\r' && startsWithLf(next)) {
            char *w = out.reserve(1);
            *w = '\n';
            out.commit(w + 1);
            if (plan.report)
                plan.report->lfAdded(next - 1);
        }
    };
    // Row r went out as line (line end included), formatted or as read.
    const auto formatted = [&](int r, const char *start, const char *end) {
        if (plan.report)
            plan.report->formatted(r, QByteArrayView(start, end - start));
    };
    const auto asRead = [&](int r, std::uint64_t physical, int count) {
        if (plan.report)
            plan.report->asRead(r, physical, count);
    };
    for (int r = from; r < to; ++r) {
        if (r > from)
            separateLoneCr(r);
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
                auto kept = static_cast<int>(plan.table->inPlaceRun(
                    physical, static_cast<std::uint64_t>(rows), &run, [&](std::uint64_t p, QByteArrayView row) {
                        return keepsQuotes(r + static_cast<int>(p - physical), row);
                    }));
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
                    asRead(r, physical, kept);
                    r += kept - 1;
                    continue;
                }
                // Rows with quoted fields go out re-quoted, a stretch at a time.
                constexpr std::uint64_t kStretchRows = 512;
                constexpr std::uint64_t kStretchBytes = std::uint64_t(1) << 20;
                auto stretch = std::min<std::uint64_t>(static_cast<std::uint64_t>(rows), kStretchRows);
                std::uint64_t room = plan.table->originalRunSize(physical, stretch);
                // Long rows go a few at a time, so that the copy stays small.
                while (stretch > 1 && room > kStretchBytes) {
                    stretch /= 2;
                    room = plan.table->originalRunSize(physical, stretch);
                }
                char *start = out.reserve(static_cast<std::size_t>(room) + ParsedTable::kCopySlack);
                char *w = start;
                auto made = static_cast<int>(plan.table->copyOriginalRun(physical, stretch, start, &w));
                if (made > 0 && w[-1] != '\n' && w[-1] != '\r' && r + made - 1 != lastRow) {
                    w -= plan.table->originalRowSize(physical + static_cast<std::uint64_t>(made) - 1);
                    --made;
                }
                if (made > 0) {
                    out.commit(w);
                    asRead(r, physical, made);
                    r += made - 1;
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
                batchBytes = 0;
                for (int k = 0; k < n; ++k)
                    batchBytes += batchViews[k].data() ? static_cast<std::size_t>(batchViews[k].size()) : kSweepBytes;
            }
            // A row re-created from its fields reads their entries too: they
            // are asked for a few rows ahead.
            constexpr int kCellsAhead = 8;
            if (plan.sameLineEnd && rowSweep.load(std::memory_order_relaxed)) {
                // Rows that end in LF and read the same on their own go out as
                // read, back to back in one sweep: nearly every row of a
                // sorted table. Those that stand in place and hold no quote
                // are copied, the others re-created from their fields.
                const std::size_t room = std::min(batchBytes, kSweepBytes);
                char *const start = out.reserve(room);
                char *const limit = start + room;
                char *w = start;
                int k = r;
                for (; k < batchTo; ++k) {
                    if (k + kCellsAhead < batchTo && !batchViews[k + kCellsAhead - batchFrom].data())
                        plan.table->prefetchCells(batchRows[k + kCellsAhead - batchFrom]);
                    const QByteArrayView row = batchViews[k - batchFrom];
                    if (!row.data()) {
                        char *const made = plan.table->recreateAlone(batchRows[k - batchFrom], w, limit);
                        if (!made || made == w || made[-1] != '\n')
                            break;
                        w = made;
                        continue;
                    }
                    const auto size = static_cast<std::size_t>(row.size());
                    if (size == 0 || size > static_cast<std::size_t>(limit - w) || row.back() != '\n'
                        || holdsQuote(row))
                        break;
                    std::memcpy(w, row.data(), size);
                    w += size;
                }
                if (k > r) {
                    out.commit(w);
                    for (int j = r; plan.report && j < k; ++j)
                        asRead(j, physicalOf(j), 1);
                    r = k - 1;
                    continue;
                }
            }
            if (r + kCellsAhead < batchTo && !batchViews[r + kCellsAhead - batchFrom].data())
                plan.table->prefetchCells(batchRows[r + kCellsAhead - batchFrom]);
            const QByteArrayView inPlace = batchViews[r - batchFrom];
            if (inPlace.data() && plan.sameLineEnd) {
                // As read, line end and all: a long row is written from where it stands.
                const char last = inPlace.isEmpty() ? 0 : inPlace.back();
                if ((last == '\n' || last == '\r' || r == lastRow)
                    && keepsQuotes(r, inPlace)) {
                    out.refer(inPlace.data(), static_cast<std::size_t>(inPlace.size()));
                    asRead(r, physical, 1);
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
            if (!keepsQuotes(r, QByteArrayView(start, w - start)))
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
                formatted(r, start, w);
            } else {
                asRead(r, physical, 1);
            }
            out.commit(w);
            continue;
        }
    rewrite:
        if (plan.keptFile && r >= plan.keepFileFrom) {
            // An untouched row of a file read where it lies, as it stands,
            // when it reads the same on its own.
            std::uint64_t p = 0;
            QByteArrayView bytes;
            const bool have = plan.fetched && r >= plan.fetched->from && r < plan.fetched->to
                                  ? plan.fetched->view(r, &bytes)
                                  : grid.untouchedRow(r, &p) && plan.keptFile->originalRow(p, &bytes);
            if (have && quotesCloseWithin(bytes, separator)) {
                const qsizetype length = bytes.size();
                const int own = length >= 2 && bytes[length - 2] == '\r' && bytes[length - 1] == '\n' ? 2
                              : length >= 1 && (bytes[length - 1] == '\r' || bytes[length - 1] == '\n') ? 1
                                                                                                    : 0;
                char *w = out.reserve(static_cast<std::size_t>(length) + 2);
                std::memcpy(w, bytes.data(), static_cast<std::size_t>(length - own));
                w += length - own;
                if (own > 0 || r != lastRow) {
                    std::memcpy(w, eol.data(), static_cast<std::size_t>(eol.size()));
                    w += eol.size();
                }
                out.commit(w);
                continue;
            }
        }
        // A plain row of the loaded file in the same separator is copied whole
        // unless one of its fields would call for quotes.
        QByteArrayView raw;
        int fields = 0;
        char rawSeparator = 0;
        if (plan.rawPlain && grid.rawRow(r, &raw, &fields, &rawSeparator) && rawSeparator == separator
            && fields <= cols && !quotes.rawNeedsQuotes(raw)) {
            const int pad = cols - std::max(fields, 1);
            char *w = out.reserve(static_cast<std::size_t>(raw.size()) + static_cast<std::size_t>(pad) + 2);
            const char *lineStart = w;
            if (!raw.isEmpty())
                std::memcpy(w, raw.data(), static_cast<std::size_t>(raw.size()));
            w += raw.size();
            std::memset(w, separator, static_cast<std::size_t>(pad));
            w += pad;
            if (!plan.lastWithoutEol || r != lastRow) {
                std::memcpy(w, eol.data(), static_cast<std::size_t>(eol.size()));
                w += eol.size();
            }
            formatted(r, lineStart, w);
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
        const char *lineStart = w;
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
        if (!plan.lastWithoutEol || r != lastRow) {
            std::memcpy(w, eol.data(), static_cast<std::size_t>(eol.size()));
            w += eol.size();
        }
        formatted(r, lineStart, w);
        out.commit(w);
    }
    separateLoneCr(to);
}

// Puts formatted UTF-8 into the file's encoding. In a Windows-1252 file read
// as bytes, typed text goes to Windows-1252 and the file's bytes stay.
class OutputEncoder
{
public:
    OutputEncoder(const TextEncoding &encoding, bool substitute)
        : m_kind(encoding.kind), m_typedTo1252(encoding.isUtf8() && encoding.mix == ByteMix::Windows1252),
          m_substitute(substitute)
    {
        if (m_kind == EncodingKind::Legacy)
            m_legacy = std::make_unique<textencoding::LegacyEncoder>(encoding.legacyName, substitute);
    }
    bool isValid() const { return !m_legacy || m_legacy->isValid(); }
    bool unrepresentable() const { return m_lossy || (m_legacy && m_legacy->unrepresentable()); }
    bool write(QIODevice &out, const char *data, std::size_t size)
    {
        if (size == 0)
            return true;
        if (m_typedTo1252)
            return writeWindows1252(out, QByteArrayView(data, static_cast<qsizetype>(size)), false);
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
    // After the last write.
    bool finish(QIODevice &out) { return !m_typedTo1252 || writeWindows1252(out, {}, true); }

private:
    bool writeWindows1252(QIODevice &out, QByteArrayView text, bool last)
    {
        m_buffer.clear();
        bool lossy = false;
        QByteArray joined;
        if (!m_pending.isEmpty()) {
            joined = m_pending + text.toByteArray();
            text = joined;
        }
        const qsizetype left = textcodec::typedToWindows1252(text, m_buffer, &lossy, last);
        m_pending = text.last(left).toByteArray();
        if (lossy && !m_substitute) {
            m_lossy = true;
            return false;
        }
        return m_buffer.isEmpty() || out.write(m_buffer) == m_buffer.size();
    }

    EncodingKind m_kind;
    bool m_typedTo1252;
    bool m_substitute;
    bool m_lossy = false;
    QByteArray m_pending;
    std::unique_ptr<textencoding::LegacyEncoder> m_legacy;
    QByteArray m_buffer;
};

} // namespace

// A tab file sniffs as tab when its first lines are tab-shaped, or else when
// no line holds a bare ',' or ';' and a tab comes before any '|'; a '|' file
// when no line holds a bare ',' or ';' and no tab comes before its first '|'
// (nor are its first lines tab-shaped). Rows kept
// as read may hold them bare, and once rows are deleted, moved or inserted
// the sniffing sees other lines than in the file: such rows are written anew
// then, which quotes those bytes. (A row written anew in place of its own
// line only takes bare separators away.) A tab file whose first lines stay
// tab-shaped keeps every row.
void keepOwnSeparator(const StringGrid &grid, WritePlan &plan)
{
    const char separator = plan.format.separator;
    if ((separator != '\t' && separator != '|') || !plan.keepRows || grid.ColCount() < 2)
        return;
    const int rows = grid.RowCount();
    bool asInFile = static_cast<std::uint64_t>(rows) == plan.table->rowCount;
    for (int r = 0; r < rows && asInFile; ++r) {
        std::uint64_t p = 0;
        asInFile = !grid.untouchedRow(r, &p) || p == static_cast<std::uint64_t>(r);
    }
    if (asInFile)
        return;
    if (separator == '\t') {
        // The look ahead gets a tail of its own: the write's tail depends on
        // what this decides, so it must not be settled by it.
        WritePlan look = plan;
        const FileTail lookTail(grid, look, look.rewriteHolding);
        look.tail = &lookTail;
        Block head;
        formatRows(grid, look, 0, std::min(rows, ShapeLines + 1), head);
        QByteArray text;
        head.writeTo([&](const char *data, std::size_t size) {
            text.append(data, static_cast<qsizetype>(size));
            return true;
        });
        if (tabShaped(text))
            return;
        plan.rewriteHolding = ",;|";
    } else {
        plan.rewriteHolding = ",;\t";
    }
}

// An empty file, untouched, is written as nothing at all (but its BOM).
bool writesNoRows(const StringGrid &grid, const WritePlan &plan)
{
    return plan.table && plan.table->rowCount == 0 && grid.RowCount() == StringGrid::InitialRowCount
        && grid.ColCount() == StringGrid::InitialColCount && grid.isBlank();
}

namespace {

// The writer's blocks, kept from one table to the next: memory that is
// touched once.
struct WriteBlocks {
    static constexpr int kMostSlots = 10;
    Block parts[kMostSlots];
    // Blocks given their address space so far (a limit of the process's
    // data counts it, used or not).
    int expected = 0;
};

// The threads that format blocks: two, where the rows lie in the file's
// order and a save is bound by the copying; where a sort has scattered short
// rows, each row waits on memory, and more threads wait side by side. So it
// is with longer rows that are mostly re-created from their quoted fields
// (which reads their cell entries too), while rows copied as they stand are
// bound by the writing. Long rows are bound by the copying again.
int formatThreads(const StringGrid &grid, const WritePlan &plan, int rows, std::uint64_t rowBytes)
{
    constexpr int kMostThreads = WriteBlocks::kMostSlots - 2;
    constexpr std::uint64_t kShortRow = 64;
    constexpr std::uint64_t kQuotedRow = 256;
    if (!plan.table || rowBytes > kQuotedRow || !rowscan::scattered(grid, 0, rows))
        return 2;
    if (rowBytes > kShortRow && 2 * plan.table->rowsInPlace() > plan.table->rowCount)
        return 2;
    return std::clamp(usableCores() - 1, 2, kMostThreads);
}

// Rows [from, to) in blocks of blockRows: `threads` threads format blocks
// ahead while this one writes them in order, so the writing overlaps the
// formatting.
template<typename Write>
bool writeBlocks(const StringGrid &grid, const WritePlan &plan, int from, int to, int blockRows, WriteBlocks &blocks,
                 Write &&write, int threads = 2)
{
    // Two blocks a thread, so that one that is done seldom waits for the writing.
    const int slotCount = std::min(WriteBlocks::kMostSlots, 2 * threads);
    const int blockCount = (to - from + blockRows - 1) / blockRows;
    for (; blocks.expected < slotCount; ++blocks.expected)
        blocks.parts[blocks.expected].expect(std::size_t(8) << 20);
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
                changed.wait(lock, [&] { return stop || k - written < slotCount; });
                if (stop)
                    return;
            }
            bool ok = true;
            try {
                formatRows(grid, plan, from + k * blockRows, std::min(to, from + (k + 1) * blockRows),
                           blocks.parts[k % slotCount]);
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
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(formatAhead);
    bool ok = true;
    for (int k = 0; k < blockCount && ok; ++k) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stop || formatted[static_cast<std::size_t>(k)]; });
            ok = formatted[static_cast<std::size_t>(k)];
        }
        ok = ok && blocks.parts[k % slotCount].writeTo(write);
        {
            const std::lock_guard lock(mutex);
            ++written;
            stop = stop || !ok;
        }
        changed.notify_all();
    }
    for (std::thread &worker : workers)
        worker.join();
    return ok;
}

// The grid's rows through the encoder (no BOM, and the encoder not finished).
bool writeRows(const StringGrid &grid, const CsvFormat &format, OutputEncoder &encoder, QIODevice &out,
               WriteBlocks &blocks)
{
    WritePlan plan = planWrite(grid, format);
    const FileTail tail(grid, plan, plan.rewriteHolding);
    plan.tail = &tail;
    keepOwnSeparator(grid, plan);
    const auto write = [&](const char *data, std::size_t size) { return encoder.write(out, data, size); };
    const int rows = grid.RowCount();
    // Blocks of about 2 MB, going by the loaded file's rows, so that a table
    // of long rows does not put a copy of itself in memory; short rows go
    // in blocks of up to 65,536, so that each write hands over enough. With
    // more threads than two a block takes fewer bytes, so that the blocks in
    // flight hold no more of the table than two threads' do.
    const ParsedTable *table = plan.table;
    const std::uint64_t rowBytes = table && table->rowCount ? table->buffer.size() / table->rowCount + 1
                                                            : static_cast<std::uint64_t>(grid.ColCount()) * 8;
    const int threads = formatThreads(grid, plan, rows, rowBytes);
    const std::uint64_t blockBytes = (std::uint64_t(4) << 20) / static_cast<std::uint64_t>(threads);
    const int blockRows = static_cast<int>(std::clamp<std::uint64_t>(blockBytes / rowBytes, 1, 65536));
    // Rows sorted out of the order of a file read where it lies: a window
    // of rows at a time is read in the file's order first, so that each pass
    // reads the file once instead of a page for every row.
    if (plan.keptFile && rowscan::scattered(grid, 0, rows)) {
        const FileTable &file = *plan.keptFile;
        const std::uint64_t average = file.fileSize() / std::max<std::uint64_t>(file.rows(), 1) + 1;
        const std::uint64_t budget = std::min(std::clamp<std::uint64_t>(file.fileSize() / 8, std::uint64_t(64) << 20,
                                                                        std::uint64_t(1) << 30),
                                              memorybudget::available() / 4);
        const int window = static_cast<int>(std::clamp<std::uint64_t>(
            budget / average, static_cast<std::uint64_t>(std::min(blockRows, rows)), static_cast<std::uint64_t>(rows)));
        bool ok = true;
        for (int first = 0; first < rows && ok; first += window) {
            const int last = std::min(rows, first + window);
            WritePlan windowPlan = plan;
            try {
                const WritePlan::FetchedRows fetched = fetchInFileOrder(grid, file, first, last);
                windowPlan.fetched = &fetched;
                ok = writeBlocks(grid, windowPlan, first, last, blockRows, blocks, write);
            } catch (const std::bad_alloc &) {
                ok = false;
            }
        }
        return ok;
    }
    if (rows <= blockRows) {
        Block &block = blocks.parts[0];
        formatRows(grid, plan, 0, rows, block);
        return block.writeTo(write);
    }
    return writeBlocks(grid, plan, 0, rows, blockRows, blocks, write, threads);
}

} // namespace

bool gridtocsv(const StringGrid &grid, const CsvFormat &format, QIODevice &out, bool substitute,
               bool *unrepresentable)
{
    OutputEncoder encoder(format.encoding, substitute);
    if (!encoder.isValid())
        return false;
    const QByteArray bom = textencoding::bom(format.encoding);
    if (!bom.isEmpty() && out.write(bom) != bom.size())
        return false;
    const ParsedTable *table = grid.loadedTable();
    if (table && table->rowCount == 0 && grid.RowCount() == StringGrid::InitialRowCount
        && grid.ColCount() == StringGrid::InitialColCount && grid.isBlank())
        return true; // an empty file, untouched
    WriteBlocks blocks;
    if (writeRows(grid, format, encoder, out, blocks) && encoder.finish(out))
        return true;
    if (unrepresentable)
        *unrepresentable = encoder.unrepresentable();
    return false;
}

struct CsvPieceWriter::Encoder : OutputEncoder {
    using OutputEncoder::OutputEncoder;
    WriteBlocks blocks;
};

CsvPieceWriter::CsvPieceWriter(const CsvFormat &format, QIODevice &out, bool substitute)
    : m_format(format), m_out(out), m_encoder(std::make_unique<Encoder>(format.encoding, substitute))
{
}

CsvPieceWriter::~CsvPieceWriter() = default;

bool CsvPieceWriter::begin()
{
    if (!m_encoder->isValid())
        return false;
    if (!m_started) {
        m_started = true;
        const QByteArray bom = textencoding::bom(m_format.encoding);
        if (!bom.isEmpty() && m_out.write(bom) != bom.size())
            return false;
    }
    return true;
}

bool CsvPieceWriter::write(const StringGrid &piece)
{
    return begin() && writeRows(piece, m_format, *m_encoder, m_out, m_encoder->blocks);
}

bool CsvPieceWriter::writeAsRead(QByteArrayView text)
{
    return begin() && m_encoder->write(m_out, text.data(), static_cast<std::size_t>(text.size()));
}

bool CsvPieceWriter::finish()
{
    return m_encoder->isValid() && m_encoder->finish(m_out);
}

bool CsvPieceWriter::unrepresentable() const
{
    return m_encoder->unrepresentable();
}

void reportCsvRows(const StringGrid &grid, const CsvFormat &format, CsvRowReport &report,
                   const std::atomic<bool> *cancel, std::atomic<std::int64_t> *rowsDone)
{
    WritePlan plan = planWrite(grid, format);
    const FileTail tail(grid, plan, plan.rewriteHolding);
    plan.tail = &tail;
    keepOwnSeparator(grid, plan);
    if (writesNoRows(grid, plan))
        return;
    // Set only now: keepOwnSeparator formats the first rows for a look of its own.
    plan.report = &report;
    constexpr int kRows = 16384;
    Block block;
    const int rows = grid.RowCount();
    for (int from = 0; from < rows; from += kRows) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        formatRows(grid, plan, from, std::min(rows, from + kRows), block);
        if (rowsDone)
            rowsDone->store(std::min(rows, from + kRows), std::memory_order_relaxed);
    }
}

void setRowSweep(bool on)
{
    rowSweep = on;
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

Result<void> saveCsvFile(const StringGrid &grid, const QString &path, const CsvFormat &format, bool substitute)
{
    return fileio::writeFileAtomic(path, [&](QIODevice &out) -> Result<void> {
        bool lacking = false;
        // Rows of a file read where it lies that could not be read for want
        // of memory, or that another program cut away meanwhile, would go out
        // empty: such a save fails instead.
        const FileTable *file = grid.fileTable();
        const std::uint64_t unread = file ? file->unreadPages() : 0;
        const bool damaged = file && file->damaged();
        const bool written = gridtocsv(grid, format, out, substitute, &lacking);
        if (written && file && (file->unreadPages() != unread || file->damaged() != damaged)) {
            const Fault fault = file->damaged() != damaged ? Fault::ChangedWhileSaved : Fault::OutOfMemory;
            return failure(fileio::cannotCreateMessage(path, fileio::refusalReason(fault)), fault);
        }
        if (written)
            return {};
        if (lacking)
            return failure(QStringLiteral("The encoding %1 cannot hold every character of the table.")
                               .arg(textencoding::displayName(format.encoding)),
                           Fault::CannotEncode);
        return deviceFailure();
    });
}

Result<void> saveCsvFile(const StringGrid &grid, const QString &path, char separator)
{
    return saveCsvFile(grid, path, keptFormat(grid, separator));
}

void loadTable(StringGrid &grid, LoadedFile &loaded)
{
    if (loaded.file && csvtogrid(grid, std::move(loaded.file)))
        return;
    if (loaded.file) {
        resetTable(grid);
        return;
    }
    loadTable(grid, std::move(loaded.table));
}

void loadTable(StringGrid &grid, std::unique_ptr<ParsedTable> table)
{
    if (table && table->rowCount > 0) {
        csvtogrid(grid, std::move(table));
        return;
    }
    resetTable(grid);
    if (table)
        grid.adoptEmptyTable(std::move(table));
}

void resetTable(StringGrid &grid)
{
    grid.clear();
    grid.setRowCount(StringGrid::InitialRowCount);
    grid.setColCount(StringGrid::InitialColCount);
    grid.setFixedRows(0);
}
