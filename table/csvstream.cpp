#include "table/csvstream.h"

#include "base/fileio.h"
#include "base/memorybudget.h"
#include "base/textcodec.h"
#include "table/csvfile.h"
#include "table/csvparser.h"
#include "table/stringgrid.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

namespace {

// Reads and writes of the temporary copy and of the scans go in steps of this.
constexpr std::size_t kStep = std::size_t(4) << 20;

// Below this the whole-file reader finds the byte mix in one piece, above it
// in two halves (see readCsvFile).
constexpr std::uint64_t kSplitMix = std::uint64_t(8) << 20;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Result<int> temporaryFile()
{
    const QByteArray dir = QFile::encodeName(QDir::tempPath());
    int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        QByteArray name = dir + "/varnelo-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return failure(systemError(errno));
        ::unlink(name.constData());
    }
    return fd;
}

Result<void> writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(systemError(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Copies what fd gives until its end into to; false (with no failure) once
// it gives more than limit bytes.
Result<bool> copyStream(int fd, int to, std::uint64_t limit)
{
    std::vector<char> buffer(kStep);
    std::uint64_t copied = 0;
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                fileio::waitReadable(fd, nullptr);
                continue;
            }
            return failure(systemError(errno));
        }
        if (n == 0)
            return true;
        copied += static_cast<std::uint64_t>(n);
        if (copied > limit)
            return false;
        if (const Result<void> written = writeAll(to, buffer.data(), static_cast<std::size_t>(n)); !written)
            return written.failed();
    }
}

// The text of fd from `from` on, turned from UTF-16 or a legacy encoding into
// UTF-8, into the file `to`.
Result<void> transcode(int fd, std::uint64_t from, const TextEncoding &encoding, int to)
{
    std::vector<char> in(kStep);
    QByteArray out;
    const bool utf16 = encoding.kind == EncodingKind::Utf16LE || encoding.kind == EncodingKind::Utf16BE;
    textencoding::Utf16Decoder utf16Decoder(encoding.kind == EncodingKind::Utf16BE);
    std::unique_ptr<textencoding::LegacyDecoder> legacy;
    if (!utf16)
        legacy = std::make_unique<textencoding::LegacyDecoder>(encoding.legacyName);
    std::uint64_t offset = from;
    while (true) {
        const Result<std::size_t> n = fileio::readAt(fd, in.data(), offset, in.size());
        if (!n)
            return n.failed();
        offset += *n;
        const bool last = *n == 0;
        if (utf16) {
            out.resize(static_cast<qsizetype>(*n / 2 * 3 + 8));
            char *end = last ? utf16Decoder.finish(out.data()) : utf16Decoder.feed(in.data(), *n, out.data());
            out.truncate(end - out.data());
        } else if (const Result<void> fed
                   = legacy->feed(QByteArrayView(in.data(), static_cast<qsizetype>(*n)), last, out);
                   !fed) {
            return fed;
        }
        if (const Result<void> written = writeAll(to, out.constData(), static_cast<std::size_t>(out.size()));
            !written)
            return written;
        if (last)
            return {};
    }
}

// Where a piece of text may end without reading on: after its last line end,
// a CR that ends the text being left out (a LF may follow it). 0 for none.
std::size_t lastLineEnd(const char *text, std::size_t size)
{
    const void *lf = ::memrchr(text, '\n', size);
    const void *cr = size > 1 ? ::memrchr(text, '\r', size - 1) : nullptr;
    const char *last = std::max(static_cast<const char *>(lf), static_cast<const char *>(cr));
    return last ? static_cast<std::size_t>(last - text) + 1 : 0;
}

// The length of the first bytes of text that end on a whole character: a
// last lead byte and the continuation bytes after it are left out (unless
// that leaves nothing).
std::size_t wholeCharacters(const char *text, std::size_t size)
{
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(text[size - back]);
        if (c < 0x80)
            return size;
        if ((c & 0xC0) == 0xC0)
            return back < size ? size - back : size;
    }
    return size;
}

// Visits the rows of the table with each row's first byte and its cell entries.
template <typename Visit>
bool anyRow(const ParsedTable &table, std::uint64_t from, Visit &&visit)
{
    for (const ParsedTable::Segment &seg : table.segments) {
        const std::uint64_t rows = seg.rows();
        if (seg.firstRow + rows <= from)
            continue;
        for (std::uint64_t r = from > seg.firstRow ? from - seg.firstRow : 0; r < rows; ++r) {
            if (visit(seg, r))
                return true;
        }
    }
    return false;
}

std::uint64_t spanOf(const ParsedTable::Segment &seg, std::uint32_t cell)
{
    const std::uint16_t entry = seg.cellSpan[cell];
    const std::uint64_t span = entry & ParsedTable::kLengthMask;
    return span == ParsedTable::kLongSpan ? seg.longSpans.at(cell) : span;
}

std::uint64_t rowEndOf(const ParsedTable &table, const ParsedTable::Segment &seg, std::uint64_t r)
{
    if (r + 1 < seg.rows())
        return seg.baseOffset + seg.rowOffset[r + 1];
    const auto next = static_cast<std::size_t>(&seg - table.segments.data()) + 1;
    if (next < table.segments.size() && table.segments[next].rows() > 0)
        return table.segments[next].baseOffset + table.segments[next].rowOffset[0];
    return table.buffer.size();
}

// The row in which a field starts at offset (the table's rowCount for none).
std::uint64_t rowAt(const ParsedTable &table, std::uint64_t offset)
{
    if (offset == UINT64_MAX)
        return table.rowCount;
    for (auto seg = table.segments.rbegin(); seg != table.segments.rend(); ++seg) {
        if (seg->rows() == 0 || seg->baseOffset > offset)
            continue;
        const std::uint32_t *begin = seg->rowOffset.data();
        const std::uint32_t *end = begin + seg->rows();
        const auto local = static_cast<std::uint32_t>(offset - seg->baseOffset);
        return seg->firstRow + static_cast<std::uint64_t>(std::upper_bound(begin, end, local) - begin) - 1;
    }
    return table.rowCount;
}

// Drops the rows from `rows` on, with their line ends and fields; the bytes
// of a field are never what a line end is told by (decoding rewrites them).
void keepRows(ParsedTable &table, std::uint64_t rows)
{
    const char *text = table.buffer.data();
    anyRow(table, rows, [&](const ParsedTable::Segment &seg, std::uint64_t r) {
        std::uint64_t pos = seg.baseOffset + seg.rowOffset[r];
        const std::uint32_t first = seg.firstCell(r);
        const std::uint32_t last = seg.firstCell(r + 1);
        for (std::uint32_t c = first; c < last; ++c)
            pos += spanOf(seg, c) + (c + 1 < last ? 1 : 0);
        const std::uint64_t end = rowEndOf(table, seg, r);
        if (end > pos && text[end - 1] == '\n')
            --table.lineEnds[end - pos >= 2 && text[end - 2] == '\r' ? 0 : 1];
        else if (end > pos && text[end - 1] == '\r')
            --table.lineEnds[2];
        return false;
    });
    while (!table.segments.empty() && table.segments.back().firstRow >= rows)
        table.segments.pop_back();
    int widest = 0;
    std::uint64_t end = 0;
    for (ParsedTable::Segment &seg : table.segments) {
        const std::uint64_t local = std::min<std::uint64_t>(seg.rows(), rows - seg.firstRow);
        if (local < seg.rows()) {
            const std::uint32_t cells = seg.firstCell(local);
            end = seg.baseOffset + seg.rowOffset[local];
            seg.rowOffset.resize(local);
            if (!seg.oneCellRows)
                seg.rowFirstCell.resize(local + 1);
            seg.cellSpan.resize(cells);
            std::erase_if(seg.longSpans, [cells](const auto &entry) { return entry.first >= cells; });
            std::erase_if(seg.rowCopies, [local](const auto &entry) { return entry.first >= local; });
        }
        for (std::uint64_t r = 0; r < local; ++r)
            widest = std::max(widest, static_cast<int>(seg.firstCell(r + 1) - seg.firstCell(r)));
    }
    table.rowCount = rows;
    table.maxFields = widest;
    table.buffer.resize(end);
}

} // namespace

// The byte mix as readCsvFile finds it, from the text's pieces in order: of
// the whole for a short text, else of two halves met as byteMixOnBothCores
// meets them.
class CsvStream::MixTally
{
public:
    MixTally(std::uint64_t size, std::uint64_t middle) : m_split(size >= kSplitMix), m_middle(middle) {}
    void add(const char *text, std::uint64_t offset, std::size_t size)
    {
        const std::uint64_t end = offset + size;
        if (!m_split || end <= m_middle || offset >= m_middle) {
            note(m_split && offset >= m_middle ? m_upper : m_lower, QByteArrayView(text, static_cast<qsizetype>(size)));
            return;
        }
        const auto low = static_cast<qsizetype>(m_middle - offset);
        note(m_lower, QByteArrayView(text, low));
        note(m_upper, QByteArrayView(text + low, static_cast<qsizetype>(size) - low));
    }
    // Whether the half holds both kinds of bytes, which makes the whole Mixed.
    bool mixed(bool upper) const
    {
        const Flags &flags = upper ? m_upper : m_lower;
        return flags.utf8 && flags.other;
    }
    ByteMix mix() const
    {
        const ByteMix lower = of(m_lower);
        if (!m_split)
            return lower;
        const ByteMix upper = of(m_upper);
        if (lower == upper)
            return lower;
        if (lower == ByteMix::Utf8 || upper == ByteMix::Utf8)
            return lower == ByteMix::Utf8 ? upper : lower;
        return ByteMix::Mixed;
    }

private:
    struct Flags {
        bool utf8 = false;
        bool other = false;
    };
    static void note(Flags &flags, QByteArrayView bytes)
    {
        if (textcodec::isAscii(bytes))
            return;
        switch (textencoding::byteMix(bytes)) {
        case ByteMix::Utf8: flags.utf8 = true; break;
        case ByteMix::Windows1252: flags.other = true; break;
        case ByteMix::Mixed: flags.utf8 = flags.other = true; break;
        }
    }
    static ByteMix of(Flags flags)
    {
        return flags.utf8 && flags.other ? ByteMix::Mixed : flags.other ? ByteMix::Windows1252 : ByteMix::Utf8;
    }
    bool m_split;
    std::uint64_t m_middle;
    Flags m_lower;
    Flags m_upper;
};

CsvStream::~CsvStream()
{
    if (m_ownFd >= 0)
        ::close(m_ownFd);
}

Result<std::unique_ptr<CsvStream>> CsvStream::open(const QString &path, SeparatorRule rule,
                                                    const TextEncoding *encoding, std::size_t pieceBytes)
{
    QFile file;
    if (const Result<void> opened = fileio::openForReading(file, path); !opened)
        return failure(fileio::cannotOpenMessage(path, opened.error()));
    return open(file, path, rule, encoding, pieceBytes);
}

Result<std::unique_ptr<CsvStream>> CsvStream::open(QFile &file, const QString &path, SeparatorRule rule,
                                                    const TextEncoding *encoding, std::size_t pieceBytes)
{
    std::unique_ptr<CsvStream> stream(new CsvStream);
    stream->m_path = path;
    stream->m_pieceBytes = std::max<std::size_t>(pieceBytes, 1);
    if (const Result<void> started = stream->start(file, path, rule, encoding); !started)
        return started.failed();
    return stream;
}

Result<void> CsvStream::start(QFile &file, const QString &path, SeparatorRule rule, const TextEncoding *encoding)
{
    const auto refused = [&](const QString &reason) { return failure(fileio::cannotOpenMessage(path, reason)); };
    // A pipe has no size to detect the encoding by and cannot be read twice.
    // Its copy is held to the size readCsvFile would take in: a source
    // without end stops there.
    if (file.isSequential()) {
        const Result<int> copy = temporaryFile();
        if (!copy)
            return refused(copy.error());
        m_ownFd = *copy;
        const Result<bool> copied = copyStream(file.handle(), m_ownFd, memorybudget::available());
        if (!copied)
            return refused(copied.error());
        if (!*copied)
            return fileio::openRefused(path, Fault::OutOfMemory);
    } else {
        m_ownFd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
        if (m_ownFd < 0)
            return refused(systemError(errno));
    }
    m_fd = m_ownFd;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return refused(systemError(errno));
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    QByteArray head(4096, Qt::Uninitialized);
    const Result<std::size_t> got = fileio::readAt(m_fd, head.data(), 0, static_cast<std::uint64_t>(head.size()));
    if (!got)
        return refused(got.error());
    head.truncate(static_cast<qsizetype>(*got));

    // As readCsvFile detects it.
    int bomLength = 0;
    const TextEncoding found = textencoding::detect(head, size, &bomLength);
    m_encoding = encoding ? *encoding : found;
    if (encoding && *encoding != found && !(encoding->isUtf8() && found.isUtf8()))
        bomLength = 0;
    if (encoding && encoding->kind == EncodingKind::Utf8 && found.kind == EncodingKind::Utf8Bom)
        m_encoding = found;
    const EncodingKind kind = m_encoding.kind;
    if (kind == EncodingKind::Utf16LE || kind == EncodingKind::Utf16BE || kind == EncodingKind::Legacy) {
        const Result<int> text = temporaryFile();
        if (!text)
            return refused(text.error());
        const bool utf16 = kind != EncodingKind::Legacy;
        const Result<void> made = transcode(m_fd, utf16 ? static_cast<std::uint64_t>(bomLength) : 0, m_encoding, *text);
        ::close(m_ownFd);
        m_fd = m_ownFd = *text;
        if (!made)
            return refused(made.error());
        m_base = utf16 ? 0 : static_cast<std::uint64_t>(bomLength);
    } else {
        m_base = static_cast<std::uint64_t>(bomLength);
    }

    if (rule != SeparatorRule::Sniff || csvdialect::forFileName(path)) {
        m_separator = csvdialect::separatorFor(rule, path, {});
        return {};
    }
    // The sniffing reads windows of the text; a read that fails ends its text.
    std::vector<char> window;
    std::uint64_t windowAt = 0;
    QString readError;
    m_separator = sniffSeparator([&](std::uint64_t offset) -> QByteArrayView {
        if (window.empty() || offset < windowAt || offset >= windowAt + window.size()) {
            window.resize(kStep);
            const Result<std::size_t> n = readText(window.data(), offset, window.size());
            if (!n)
                readError = n.error();
            window.resize(n ? *n : 0);
            windowAt = offset;
        }
        const std::uint64_t skip = offset - windowAt;
        return QByteArrayView(window.data() + skip, static_cast<qsizetype>(window.size() - skip));
    });
    if (!readError.isEmpty())
        return refused(readError);
    return {};
}

std::uint64_t CsvStream::textSize() const
{
    struct stat st {};
    const auto size = ::fstat(m_fd, &st) == 0 ? static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)) : 0;
    return size - std::min(size, m_base);
}

Result<std::size_t> CsvStream::readText(char *to, std::uint64_t offset, std::size_t length) const
{
    return fileio::readAt(m_fd, to, m_base + offset, length);
}

// The first quote at or after offset that is not one of a pair: the end of a
// quoted field whose pairs are all behind offset. UINT64_MAX for none.
Result<std::uint64_t> CsvStream::closingQuoteFrom(std::uint64_t offset) const
{
    std::vector<char> buffer(kStep);
    bool pending = false; // the last window ended on a quote
    while (true) {
        const Result<std::size_t> got = readText(buffer.data(), offset, buffer.size());
        if (!got)
            return got.failed();
        const std::size_t n = *got;
        if (n == 0)
            return pending ? offset - 1 : UINT64_MAX;
        std::size_t i = 0;
        if (pending) {
            if (buffer[0] != '"')
                return offset - 1;
            i = 1;
            pending = false;
        }
        while (i < n) {
            const void *hit = std::memchr(buffer.data() + i, '"', n - i);
            if (!hit)
                break;
            const auto j = static_cast<std::size_t>(static_cast<const char *>(hit) - buffer.data());
            if (j + 1 == n) {
                pending = true;
                break;
            }
            if (buffer[j + 1] != '"')
                return offset + j;
            i = j + 2;
        }
        offset += n;
    }
}

Result<std::unique_ptr<ParsedTable>> CsvStream::parsePiece()
{
    try {
        while (true) {
            const std::size_t want = std::max<std::size_t>(m_pieceBytes, m_want);
            HugeArray<char> text = std::move(m_spare);
            if (text.capacity() < want + 1)
                text = HugeArray<char>(want + 1);
            text.resize(0);
            text.prepare(want);
            const Result<std::size_t> got = readText(text.data(), m_next, want);
            if (!got)
                return failure(fileio::cannotOpenMessage(m_path, got.error()));
            const std::size_t n = *got;
            if (n == 0) {
                m_spare = std::move(text);
                return std::unique_ptr<ParsedTable>();
            }
            const bool atEnd = n < want;
            const std::size_t cut = atEnd ? n : lastLineEnd(text.data(), n);
            if (cut == 0) {
                // Not one line end: a row longer than the piece.
                m_want = want * 2;
                m_spare = std::move(text);
                continue;
            }
            text.resize(cut);
            if (m_mixTally)
                m_mixTally->add(text.data(), m_next, cut);
            m_cutShort = false;
            std::unique_ptr<ParsedTable> piece = parseCsv(std::move(text), m_separator, nullptr, INT_MAX, 0,
                                                          nullptr, CsvScan::Auto, nullptr, &m_recycle);
            m_recycle.spare.clear();
            if (!atEnd) {
                // Read to the piece's end, a field whose quote does not close
                // there runs on beyond it: the rows from its own on are not
                // known yet.
                const std::uint64_t open = rowAt(*piece, m_recycle.openQuote);
                if (open == 0) {
                    // One field runs on beyond the piece: read up to its end.
                    const Result<std::uint64_t> close = closingQuoteFrom(m_next + cut);
                    if (!close)
                        return failure(fileio::cannotOpenMessage(m_path, close.error()));
                    std::uint64_t reach = std::uint64_t(want) * 2;
                    // With none before the end, it is data to the end.
                    if (*close == UINT64_MAX)
                        reach = std::max(reach, textSize() - m_next + 1);
                    else
                        reach = std::max(reach, *close - m_next + m_pieceBytes);
                    m_want = static_cast<std::size_t>(reach);
                    recycle(std::move(piece));
                    continue;
                }
                if (open < piece->rowCount) {
                    keepRows(*piece, open);
                    m_cutShort = true;
                }
            }
            m_next += piece->buffer.size();
            m_want = 0;
            return piece;
        }
    } catch (const std::bad_alloc &) {
        return fileio::openRefused(m_path, Fault::OutOfMemory);
    } catch (const TooManyRows &) {
        return fileio::openRefused(m_path, Fault::TooManyLines);
    }
}

Result<std::unique_ptr<ParsedTable>> CsvStream::next()
{
    Result<std::unique_ptr<ParsedTable>> piece = parsePiece();
    if (piece && *piece)
        stamp(**piece);
    return piece;
}

void CsvStream::stamp(ParsedTable &piece)
{
    piece.encoding = m_encoding;
    if (m_measured)
        piece.maxFields = m_maxFields;
    if (!m_measured && !m_stampKnown)
        std::copy(std::begin(piece.lineEnds), std::end(piece.lineEnds), std::begin(m_lineEnds));
    m_stampKnown = true;
    std::copy(std::begin(m_lineEnds), std::end(m_lineEnds), std::begin(piece.lineEnds));
}

void CsvStream::recycle(std::unique_ptr<ParsedTable> piece)
{
    if (!piece)
        return;
    if (piece->buffer.capacity() > m_spare.capacity())
        m_spare = std::move(piece->buffer);
    m_recycle.spare = std::move(piece->segments);
    for (ParsedTable::Segment &seg : m_recycle.spare) {
        seg.longSpans.clear();
        seg.rowCopies.clear();
    }
}

void CsvStream::rewind()
{
    m_next = 0;
    m_want = 0;
    m_first.reset();
}

Result<void> CsvStream::forEachPiece(StringGrid &grid, const std::function<bool(const StringGrid &)> &visit)
{
    std::unique_ptr<ParsedTable> piece = std::move(m_first);
    if (!piece) {
        rewind();
        Result<std::unique_ptr<ParsedTable>> read = next();
        if (!read)
            return read.failed();
        piece = std::move(*read);
    }
    while (piece) {
        // The next piece is read and parsed while this one is visited.
        Result<std::unique_ptr<ParsedTable>> ahead = std::unique_ptr<ParsedTable>();
        std::thread reader([&] { ahead = next(); });
        grid.installTable(std::move(piece));
        const bool going = visit(grid);
        reader.join();
        recycle(grid.takeTable());
        if (!ahead)
            return ahead.failed();
        if (!going) {
            recycle(std::move(*ahead));
            return {};
        }
        piece = std::move(*ahead);
    }
    return {};
}

Result<CsvFormat> CsvStream::outputFormat(const CsvOutputChoice &choice, bool *empty)
{
    CsvFormat format{m_separator, m_encoding, LineEnd::CrLf};
    format.separator = choice.separator.value_or(m_separator);
    m_asRead = false;
    // Rows written anew take the whole table's width and most common line
    // end, and text read again its byte mix.
    if (format.separator != m_separator || choice.encoding || choice.lineEnd) {
        const Result<Shape> shape = measure();
        if (!shape)
            return shape.failed();
        format.lineEnd = commonLineEnd(shape->lineEnds);
        format.encoding = m_encoding;
        *empty = shape->rows == 0;
        format.encoding = choice.encoding.value_or(format.encoding);
        format.lineEnd = choice.lineEnd.value_or(format.lineEnd);
        return format;
    }
    // Every row goes out as read: the text as it is, in the encoding's bytes.
    // Those depend on the byte mix only where the text is long enough for the
    // reader to find it by halves (see MixTally): a mix found whole never
    // holds both Windows-1252 and UTF-8.
    rewind();
    m_asRead = true;
    *empty = textSize() == 0;
    if (m_encoding.isUtf8() && textSize() >= kSplitMix) {
        const Result<ByteMix> mix = scanMix();
        if (!mix)
            return mix.failed();
        m_encoding.mix = *mix;
        format.encoding = m_encoding;
    }
    return format;
}

Result<std::uint64_t> CsvStream::mixMiddle(std::uint64_t size)
{
    std::uint64_t middle = size / 2;
    char around[4] = {};
    const std::uint64_t from = middle >= 3 ? middle - 3 : 0;
    const Result<std::size_t> got = readText(around, from, 4);
    if (!got)
        return failure(fileio::cannotOpenMessage(m_path, got.error()));
    for (int back = 0; back < 3 && (static_cast<unsigned char>(around[middle - from]) & 0xC0) == 0x80; ++back)
        --middle;
    return middle;
}

Result<ByteMix> CsvStream::scanMix()
{
    const std::uint64_t size = textSize();
    const Result<std::uint64_t> moved = mixMiddle(size);
    if (!moved)
        return moved.failed();
    const std::uint64_t middle = *moved;
    MixTally mix(size, middle);
    // Each half on a core of its own; a half that holds both kinds of bytes
    // settles the answer (Mixed) and ends its scan.
    const auto scan = [&](std::uint64_t from, std::uint64_t to, bool upper) -> Result<void> {
        std::vector<char> buffer(kStep);
        for (std::uint64_t at = from; at < to && !mix.mixed(upper);) {
            // Stretches end before a byte that starts a character.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - at));
            const Result<std::size_t> n = readText(buffer.data(), at, want);
            if (!n)
                return failure(fileio::cannotOpenMessage(m_path, n.error()));
            if (*n == 0)
                break;
            std::size_t length = *n;
            if (at + length < to)
                length = wholeCharacters(buffer.data(), length);
            mix.add(buffer.data(), at, length);
            at += length;
        }
        return {};
    };
    Result<void> upper;
    std::thread worker([&] { upper = scan(middle, size, true); });
    const Result<void> lower = scan(0, middle, false);
    worker.join();
    if (!lower)
        return lower.failed();
    if (!upper)
        return upper.failed();
    return mix.mix();
}

Result<bool> CsvStream::writeCsv(const CsvFormat &format, QIODevice &out, bool substitute, bool *unrepresentable)
{
    CsvPieceWriter writer(format, out, substitute);
    bool refused = false;
    if (m_asRead) {
        // Stretches of whole lines where there are line ends, else of whole
        // characters, for an encoder that takes characters.
        HugeArray<char> text = std::move(m_spare);
        const std::size_t step = std::max<std::size_t>(kStep, m_pieceBytes);
        if (text.capacity() < step + 1)
            text = HugeArray<char>(step + 1);
        text.prepare(step);
        const std::uint64_t size = textSize();
        for (std::uint64_t at = 0; at < size && !refused;) {
            const Result<std::size_t> n = readText(text.data(), at, step);
            if (!n) {
                m_spare = std::move(text);
                return failure(fileio::cannotOpenMessage(m_path, n.error()));
            }
            if (*n == 0)
                break;
            std::size_t length = *n;
            if (at + length < size) {
                const std::size_t lines = lastLineEnd(text.data(), length);
                length = lines > 0 ? lines : wholeCharacters(text.data(), length);
            }
            refused = !writer.writeAsRead(QByteArrayView(text.data(), static_cast<qsizetype>(length)));
            at += length;
        }
        m_spare = std::move(text);
    } else {
        StringGrid grid;
        const Result<void> read = forEachPiece(grid, [&](const StringGrid &piece) {
            refused = !writer.write(piece);
            return !refused;
        });
        if (!read)
            return read.failed();
    }
    if (!refused && writer.finish())
        return true;
    if (unrepresentable)
        *unrepresentable = writer.unrepresentable();
    return false;
}

Result<CsvStream::Shape> CsvStream::measure()
{
    rewind();
    Shape shape;
    const std::uint64_t size = textSize();
    std::uint64_t middle = size / 2;
    if (m_encoding.isUtf8() && size >= kSplitMix) {
        const Result<std::uint64_t> moved = mixMiddle(size);
        if (!moved)
            return moved.failed();
        middle = *moved;
    }
    MixTally mix(size, middle);
    if (m_encoding.isUtf8())
        m_mixTally = &mix;
    while (true) {
        const std::uint64_t at = m_next;
        Result<std::unique_ptr<ParsedTable>> got = parsePiece();
        if (!got) {
            m_mixTally = nullptr;
            return got.failed();
        }
        std::unique_ptr<ParsedTable> piece = std::move(*got);
        if (!piece)
            break;
        std::vector<std::int32_t> widths = std::move(piece->colMaxChars);
        if (m_cutShort) {
            // The rows dropped behind the piece's own counted for its column
            // widths: those of the rows it keeps come from their text again.
            const std::uint64_t length = m_next - at;
            HugeArray<char> text(length + 1);
            text.prepare(length);
            const Result<std::size_t> reread = readText(text.data(), at, length);
            if (!reread) {
                m_mixTally = nullptr;
                return failure(fileio::cannotOpenMessage(m_path, reread.error()));
            }
            text.resize(*reread);
            widths = parseCsv(std::move(text), m_separator)->colMaxChars;
        }
        shape.rows += piece->rowCount;
        shape.maxFields = std::max(shape.maxFields, piece->maxFields);
        for (int i = 0; i < 3; ++i)
            shape.lineEnds[i] += piece->lineEnds[i];
        if (widths.size() > shape.colMaxChars.size())
            shape.colMaxChars.resize(widths.size(), 0);
        for (std::size_t i = 0; i < widths.size(); ++i)
            shape.colMaxChars[i] = std::max<std::int64_t>(shape.colMaxChars[i], widths[i]);
        recycle(std::move(piece));
    }
    m_mixTally = nullptr;
    if (m_encoding.isUtf8())
        m_encoding.mix = mix.mix();
    shape.mix = m_encoding.mix;
    m_maxFields = shape.maxFields;
    std::copy(std::begin(shape.lineEnds), std::end(shape.lineEnds), std::begin(m_lineEnds));
    m_measured = true;
    m_stampKnown = true;
    rewind();
    return shape;
}
