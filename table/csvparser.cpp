#include "table/csvparser.h"

#include "base/textcodec.h"
#include "table/parsedtable.h"
#include "table/structuralscan.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint64_t kSegmentLimit = 0xF0000000u; // keeps 32-bit offsets safe
constexpr std::size_t kParallelThreshold = std::size_t(8) << 20;

// First separator, CR or LF in [p, end), or end.
inline const char *findSpecial(const char *p, const char *end, char sep)
{
#if defined(__SSE2__)
    const __m128i vs = _mm_set1_epi8(sep);
    const __m128i vcr = _mm_set1_epi8('\r');
    const __m128i vlf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, vs), _mm_cmpeq_epi8(x, vcr)),
                                         _mm_cmpeq_epi8(x, vlf));
        const int mask = _mm_movemask_epi8(hit);
        if (mask)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && *p != sep && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

// Walks the structural bytes of the text block by block from a record start.
class StructuralCursor
{
public:
    static constexpr std::uint64_t kNone = UINT64_MAX;

    StructuralCursor(const char *text, std::uint64_t size, char sep, structuralscan::BlockScanner scan)
        : m_text(text), m_size(size), m_sep(sep), m_scan(scan)
    {
    }

    // Starts over at pos, the start of a record outside quotes.
    void sync(std::uint64_t pos)
    {
        m_base = pos;
        m_carry = {};
        m_irregular = kNone;
        load();
    }

    // The first structural byte at or after pos (pos not before the last
    // sync), or the size of the text when there is none.
    std::uint64_t next(std::uint64_t pos)
    {
        while (true) {
            // pos lies before the block when the blocks before it held nothing.
            const std::uint64_t offset = pos > m_base ? pos - m_base : 0;
            if (offset < 64) {
                const std::uint64_t m = m_structural & (~std::uint64_t(0) << offset);
                if (m)
                    return m_base + static_cast<std::uint64_t>(__builtin_ctzll(m));
            }
            if (m_size - m_base <= 64)
                return m_size;
            m_base += 64;
            load();
        }
    }

    // The first irregular byte of the blocks scanned since the last sync.
    std::uint64_t irregular() const { return m_irregular; }

private:
    void load()
    {
        const std::uint64_t left = m_size - m_base;
        structuralscan::BlockMasks m;
        if (left >= 64) {
            m = m_scan(m_text + m_base, m_sep, m_carry);
        } else {
            char tail[64] = {};
            std::memcpy(tail, m_text + m_base, left);
            m = m_scan(tail, m_sep, m_carry);
            const std::uint64_t keep = (std::uint64_t(1) << left) - 1;
            m.structural &= keep;
            m.irregular &= keep;
        }
        m_structural = m.structural;
        if (m.irregular && m_irregular == kNone)
            m_irregular = m_base + static_cast<std::uint64_t>(__builtin_ctzll(m.irregular));
    }

    const char *m_text;
    std::uint64_t m_size;
    char m_sep;
    structuralscan::BlockScanner m_scan;
    std::uint64_t m_base = 0;
    std::uint64_t m_structural = 0;
    std::uint64_t m_irregular = kNone;
    structuralscan::Carry m_carry;
};

struct PendingDecode {
    std::uint64_t start; // the opening quote
    std::uint64_t close; // the closing quote
    std::uint64_t end;   // end of the raw span
};

// Parses whole records from a start position. One instance per thread.
class RangeParser
{
public:
    RangeParser(const char *text, std::uint64_t size, char sep, std::atomic<std::int64_t> *bytesDone,
                std::uint64_t maxRows, const std::atomic<bool> *cancel, structuralscan::BlockScanner scan,
                bool decodeAtOnce)
        : m_text(text), m_size(size), m_sep(sep), m_bytesDone(bytesDone), m_maxRows(maxRows), m_cancel(cancel),
          m_cursor(text, size, sep, scan), m_simdAllowed(scan != nullptr), m_decodeAtOnce(decodeAtOnce)
    {
    }

    // Parses records from pos until a record ends at or beyond limit (or the
    // text ends). Returns the position after the last record parsed.
    std::uint64_t run(std::uint64_t pos, std::uint64_t limit)
    {
        std::uint64_t reported = pos;
        if (m_simdAllowed && pos < m_size) {
            m_cursor.sync(pos);
            m_simd = true;
        }
        while (pos < m_size && pos < limit) {
            if (m_segments.empty() || needNewSegment(pos))
                startSegment(pos);
            pos = parseRecord(pos);
            if (m_rows > m_maxRows)
                throw TooManyRows();
            if (!m_simd && m_simdAllowed && pos < m_size)
                resync(pos);
            if (pos - reported >= (1u << 20)) {
                if (m_bytesDone)
                    m_bytesDone->fetch_add(static_cast<std::int64_t>(pos - reported), std::memory_order_relaxed);
                reported = pos;
                if (m_cancel && m_cancel->load(std::memory_order_relaxed))
                    throw ParseCancelled();
            }
        }
        if (m_bytesDone)
            m_bytesDone->fetch_add(static_cast<std::int64_t>(pos - reported), std::memory_order_relaxed);
        return pos;
    }

    // Decodes the queued quoted fields [from, to) of the queue (all by default).
    void applyDecodes(char *text, std::size_t from = 0, std::size_t to = SIZE_MAX) const
    {
        to = std::min(to, m_decodes.size());
        for (std::size_t i = from; i < to; ++i)
            decodeInPlace(text, m_decodes[i]);
    }
    std::size_t queuedDecodes() const { return m_decodes.size(); }

    std::vector<ParsedTable::Segment> takeSegments()
    {
        for (auto &s : m_segments)
            s.rowFirstCell.push_back(static_cast<std::uint32_t>(s.cellSpan.size()));
        return std::move(m_segments);
    }
    const std::vector<std::int64_t> &colMaxChars() const { return m_colMaxChars; }
    const std::uint64_t *lineEnds() const { return m_lineEnds; }
    int maxFields() const { return m_maxFields; }
    std::uint64_t rows() const { return m_rows; }

private:
    void resync(std::uint64_t pos)
    {
        m_cursor.sync(pos);
        m_simd = true;
    }

    // Byte loops for the rest of the record. A block scan that ran far before
    // it failed is wasted work; when that keeps happening the blocks stop.
    void giveUpBlocks(std::uint64_t pos, std::uint64_t reached)
    {
        m_simd = false;
        if (reached - pos > (std::uint64_t(1) << 20) && ++m_farFailures > 4)
            m_simdAllowed = false;
    }

    bool needNewSegment(std::uint64_t pos) const
    {
        const auto &s = m_segments.back();
        return pos - s.baseOffset > kSegmentLimit || s.cellSpan.size() > kSegmentLimit;
    }

    void startSegment(std::uint64_t pos)
    {
        if (!m_segments.empty())
            m_segments.back().rowFirstCell.push_back(static_cast<std::uint32_t>(m_segments.back().cellSpan.size()));
        ParsedTable::Segment seg;
        seg.baseOffset = pos;
        seg.firstRow = m_rows; // local; made global when threads are joined
        // Room for the worst case is reserved, not committed.
        const std::uint64_t left = m_size - pos + 2;
        const std::uint64_t cap = std::min<std::uint64_t>(left, kSegmentLimit + 2);
        seg.rowOffset.reserve(cap);
        seg.rowFirstCell.reserve(cap + 1);
        seg.cellSpan.reserve(cap);
        m_segments.push_back(std::move(seg));
    }

    // Finds the closing quote of a field whose opening quote is at open, or
    // returns m_size when the text ends first.
    std::uint64_t findClosingQuote(std::uint64_t open)
    {
        std::uint64_t p = open + 1;
        if (p >= m_failFrom) {
            // Past an earlier failed search every full run of quotes is even,
            // so only the run starting here can close the field.
            std::uint64_t q = p;
            while (q < m_size && m_text[q] == '"')
                ++q;
            return ((q - p) % 2 == 1) ? q - 1 : m_size;
        }
        while (true) {
            const void *hit = std::memchr(m_text + p, '"', m_size - p);
            if (!hit) {
                m_failFrom = std::min(m_failFrom, open + 1);
                return m_size;
            }
            const std::uint64_t q = static_cast<const char *>(hit) - m_text;
            if (q + 1 < m_size && m_text[q + 1] == '"') {
                p = q + 2;
                continue;
            }
            return q;
        }
    }

    std::uint64_t parseRecord(std::uint64_t pos)
    {
        auto &seg = m_segments.back();
        const std::uint64_t rowStart = pos;
        // Quoting that re-encoding would not give back (bytes after a closing
        // quote, a dropped quoted last piece) makes the row keep a copy of its
        // bytes, taken before decoding rewrites them.
        bool keepCopy = false;
        bool lastDecoded = false;
        seg.rowOffset.push_back(static_cast<std::uint32_t>(pos - seg.baseOffset));
        seg.rowFirstCell.push_back(static_cast<std::uint32_t>(seg.cellSpan.size()));
        ++m_rows;
        int fields = 0;
        bool lastEmpty = false;
        const char *end = m_text + m_size;
        while (true) {
            const std::uint64_t fieldStart = pos;
            std::uint64_t fieldEnd;
            std::uint64_t contentLength;
            bool decoded = false;
            std::uint64_t close = m_size;
            const bool quoted = pos < m_size && m_text[pos] == '"';
            if (m_simd) {
                // The block scan gives the field's end; the byte loops below
                // take over from the first quote it cannot vouch for.
                const std::uint64_t e = m_cursor.next(quoted ? pos + 1 : pos);
                const bool trusted = m_cursor.irregular() > e
                    && (!quoted || (e < m_size && e - 1 > pos && m_text[e - 1] == '"'));
                if (trusted && quoted) {
                    close = e - 1;
                    fieldEnd = e;
                    // Doubled quotes only shorten the text; count them only
                    // where the length matters.
                    contentLength = close - pos - 1;
                    decoded = true;
                    m_decodes.push_back({fieldStart, close, fieldEnd});
                } else if (trusted) {
                    fieldEnd = e;
                    contentLength = fieldEnd - fieldStart;
                } else {
                    giveUpBlocks(pos, e);
                }
            }
            if (!m_simd && quoted)
                close = findClosingQuote(pos);
            if (m_simd) {
            } else if (close < m_size) {
                fieldEnd = findSpecial(m_text + close + 1, end, m_sep) - m_text;
                std::uint64_t pairs = 0;
                for (std::uint64_t q = pos + 1; q < close; ++q) {
                    if (m_text[q] == '"') {
                        ++pairs;
                        ++q;
                    }
                }
                contentLength = (close - pos - 1) - pairs + (fieldEnd - close - 1);
                decoded = true;
                keepCopy |= fieldEnd != close + 1;
                m_decodes.push_back({fieldStart, close, fieldEnd});
            } else {
                fieldEnd = findSpecial(m_text + pos, end, m_sep) - m_text;
                contentLength = fieldEnd - fieldStart;
            }
            const std::uint64_t span = fieldEnd - fieldStart;
            const std::uint64_t localCell = seg.cellSpan.size();
            std::uint16_t entry;
            if (span >= ParsedTable::kLongSpan) {
                entry = ParsedTable::kLongSpan;
                seg.longSpans.emplace(static_cast<std::uint32_t>(localCell), span);
            } else {
                entry = static_cast<std::uint16_t>(span);
            }
            if (decoded)
                entry |= ParsedTable::kDecoded;
            seg.cellSpan.push_back(entry);
            noteWidth(fields, fieldStart, contentLength, decoded);
            ++fields;
            lastEmpty = contentLength == 0;
            lastDecoded = decoded;
            pos = fieldEnd;
            if (pos >= m_size)
                break;
            const char c = m_text[pos];
            if (c == m_sep) {
                ++pos;
                if (pos >= m_size) {
                    // A separator at the very end leaves an empty last piece.
                    lastEmpty = true;
                    lastDecoded = false;
                    seg.cellSpan.push_back(0);
                    ++fields;
                    break;
                }
                continue;
            }
            if (c == '\r' && pos + 1 < m_size && m_text[pos + 1] == '\n') {
                ++m_lineEnds[0];
                pos += 2;
            } else {
                ++m_lineEnds[c == '\n' ? 1 : 2];
                ++pos;
            }
            break;
        }
        if (lastEmpty && lastDecoded)
            keepCopy = true;
        if (keepCopy)
            seg.rowCopies.emplace(static_cast<std::uint32_t>(seg.rowOffset.size() - 1),
                                  QByteArray(m_text + rowStart, static_cast<qsizetype>(pos - rowStart)));
        if (lastEmpty) {
            // A decode queued for the dropped field only rewrites its own span.
            seg.cellSpan.pop_back();
            seg.longSpans.erase(static_cast<std::uint32_t>(seg.cellSpan.size()));
            --fields;
        }
        m_maxFields = std::max(m_maxFields, fields);
        if (m_decodeAtOnce && m_decodes.size() > 0) {
            applyDecodes(const_cast<char *>(m_text));
            m_decodes.resize(0);
        }
        return pos;
    }

    void noteWidth(int col, std::uint64_t start, std::uint64_t length, bool decoded)
    {
        if (static_cast<std::size_t>(col) >= m_colMaxChars.size())
            m_colMaxChars.resize(col + 1, 0);
        auto &best = m_colMaxChars[col];
        if (static_cast<std::int64_t>(length) <= best)
            return;
        std::int64_t chars = static_cast<std::int64_t>(length);
        if (!decoded) {
            chars = textcodec::charCount(QByteArrayView(m_text + start, static_cast<qsizetype>(length)));
        } else {
            // Count on a decoded copy; quoted fields are few.
            std::string copy;
            const PendingDecode &d = m_decodes.back();
            copy.reserve(d.end - d.start);
            const char *r = m_text + d.start + 1;
            const char *close = m_text + d.close;
            while (r < close) {
                const void *hit = std::memchr(r, '"', static_cast<std::size_t>(close - r));
                const char *stop = hit ? static_cast<const char *>(hit) + 1 : close;
                copy.append(r, static_cast<std::size_t>(stop - r));
                r = hit ? stop + 1 : close;
            }
            copy.append(m_text + d.close + 1, d.end - d.close - 1);
            chars = textcodec::charCount(QByteArrayView(copy.data(), static_cast<qsizetype>(copy.size())));
        }
        best = std::max(best, chars);
    }

    static void decodeInPlace(char *text, const PendingDecode &d)
    {
        // Runs between doubled quotes move as a whole; each pair leaves one quote.
        char *w = text + d.start;
        const char *r = text + d.start + 1;
        const char *close = text + d.close;
        if (d.end - d.start <= 32) {
            // Short fields, the bulk of a quoted file: library calls cost more.
            for (; r < close; ++r) {
                *w++ = *r;
                r += *r == '"';
            }
        }
        while (r < close) {
            const void *hit = std::memchr(r, '"', static_cast<std::size_t>(close - r));
            const char *stop = hit ? static_cast<const char *>(hit) + 1 : close;
            const auto n = static_cast<std::size_t>(stop - r);
            std::memmove(w, r, n);
            w += n;
            r = hit ? stop + 1 : close;
        }
        const std::uint64_t tail = d.end - d.close - 1;
        if (tail) {
            std::memmove(w, text + d.close + 1, tail);
            w += tail;
        }
        const std::uint64_t freed = (text + d.end) - w;
        if (freed < 0x80) {
            text[d.end - 1] = static_cast<char>(freed);
        } else {
            const auto wide = static_cast<std::uint32_t>(freed);
            std::memcpy(text + d.end - 5, &wide, sizeof wide);
            text[d.end - 1] = static_cast<char>(0xFF);
        }
    }

    const char *m_text;
    std::uint64_t m_size;
    char m_sep;
    std::atomic<std::int64_t> *m_bytesDone;
    std::uint64_t m_maxRows;
    const std::atomic<bool> *m_cancel;
    StructuralCursor m_cursor;
    bool m_simdAllowed;
    // Quoted fields are decoded as each record ends, while its bytes are in
    // the cache, unless the range may still be thrown away and parsed again.
    bool m_decodeAtOnce;
    bool m_simd = false;
    int m_farFailures = 0;
    std::uint64_t m_failFrom = UINT64_MAX;
    std::uint64_t m_rows = 0;
    int m_maxFields = 0;
    std::uint64_t m_lineEnds[3] = {}; // CR LF, LF, CR
    std::vector<ParsedTable::Segment> m_segments;
    // One entry per quoted field: on a quoted file the largest index of all,
    // so it grows under the memory budget like the others.
    HugeArray<PendingDecode> m_decodes;
    std::vector<std::int64_t> m_colMaxChars;
};

void appendSegments(ParsedTable &table, RangeParser &parser)
{
    const std::uint64_t base = table.rowCount;
    for (auto &seg : parser.takeSegments()) {
        seg.firstRow += base;
        table.segments.push_back(std::move(seg));
    }
    table.rowCount += parser.rows();
    table.maxFields = std::max(table.maxFields, parser.maxFields());
    for (int i = 0; i < 3; ++i)
        table.lineEnds[i] += parser.lineEnds()[i];
    const auto &widths = parser.colMaxChars();
    if (widths.size() > table.colMaxChars.size())
        table.colMaxChars.resize(widths.size(), 0);
    for (std::size_t i = 0; i < widths.size(); ++i)
        table.colMaxChars[i] = std::max(table.colMaxChars[i], widths[i]);
}

} // namespace

std::unique_ptr<ParsedTable> parseCsv(HugeArray<char> bytes, char separator,
                                      std::atomic<std::int64_t> *bytesDone, std::uint64_t maxRows, std::uint64_t start,
                                      const std::atomic<bool> *cancel, CsvScan scan)
{
    structuralscan::BlockScanner blocks = nullptr;
    switch (scan) {
    case CsvScan::Auto: blocks = structuralscan::bestScanner(); break;
    case CsvScan::Portable: blocks = structuralscan::scanner(structuralscan::Kind::Portable); break;
    case CsvScan::Avx2: blocks = structuralscan::scanner(structuralscan::Kind::Avx2); break;
    case CsvScan::Bytewise: break;
    }
    auto table = std::make_unique<ParsedTable>();
    table->buffer = std::move(bytes);
    table->separator = separator;
    char *text = table->buffer.data();
    const std::uint64_t size = table->buffer.size();
    start = std::min(start, size);

    // A second thread starts after a line feed half way through, assuming it is
    // outside quotes. The first thread checks that by parsing up to that point:
    // if one of its records ends exactly there, the guess held; if not (a quoted
    // field spans it), the first thread simply parses on to the end.
    std::uint64_t split = size;
    if (size - start >= kParallelThreshold && std::thread::hardware_concurrency() > 1) {
        const std::uint64_t half = start + (size - start) / 2;
        const void *lf = std::memchr(text + half, '\n', size - half);
        if (lf)
            split = static_cast<const char *>(lf) - text + 1;
    }

    // The first range is never parsed again; the second is, from wherever
    // the first ends, when the guess at the split was wrong.
    RangeParser first(text, size, separator, bytesDone, maxRows, cancel, blocks, true);
    if (split >= size) {
        first.run(start, size);
        first.applyDecodes(text);
        appendSegments(*table, first);
        return table;
    }

    RangeParser second(text, size, separator, nullptr, maxRows, cancel, blocks, false);
    std::exception_ptr secondFailed;
    std::thread worker([&second, &secondFailed, split, size] {
        try {
            second.run(split, size);
        } catch (...) {
            secondFailed = std::current_exception();
        }
    });
    std::uint64_t reached = 0;
    try {
        reached = first.run(start, split);
    } catch (...) {
        worker.join();
        throw;
    }
    worker.join();
    if (reached == split) {
        // The second half counts only when the split held.
        if (secondFailed)
            std::rethrow_exception(secondFailed);
        if (first.rows() + second.rows() > maxRows)
            throw TooManyRows();
        const std::size_t half = second.queuedDecodes() / 2;
        std::thread decoder([&second, text, half] { second.applyDecodes(text, half); });
        second.applyDecodes(text, 0, half);
        decoder.join();
        appendSegments(*table, first);
        appendSegments(*table, second);
        if (bytesDone)
            bytesDone->fetch_add(static_cast<std::int64_t>(size - split), std::memory_order_relaxed);
    } else {
        first.run(reached, size);
        first.applyDecodes(text);
        appendSegments(*table, first);
    }
    return table;
}
