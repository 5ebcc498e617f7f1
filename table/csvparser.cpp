#include "table/csvparser.h"

#include "base/cores.h"
#include "base/textcodec.h"
#include "table/liverows.h"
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
// Smaller texts are parsed on one thread: starting another costs more.
constexpr std::size_t kParallelThreshold = std::size_t(2) << 20;
// A try of the plain loop that takes fewer records than this is paused
// after, for up to so many records.
constexpr std::uint64_t kPlainFew = 4;
constexpr int kPlainPauseMost = 4096;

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

// n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two words that may
// overlap; both are read before either is written.
template <typename Word>
inline void moveEnds(char *dst, const char *src, std::size_t n)
{
    Word a;
    Word b;
    std::memcpy(&a, src, sizeof a);
    std::memcpy(&b, src + n - sizeof b, sizeof b);
    std::memcpy(dst, &a, sizeof a);
    std::memcpy(dst + n - sizeof b, &b, sizeof b);
}

// Copies n bytes to dst below src (the ranges may overlap); short copies, the
// bulk of a quoted file, stay out of the library.
inline void moveDown(char *dst, const char *src, std::size_t n)
{
    if (n > 16) {
        std::memmove(dst, src, n);
    } else if (n >= 8) {
        moveEnds<std::uint64_t>(dst, src, n);
    } else if (n >= 4) {
        moveEnds<std::uint32_t>(dst, src, n);
    } else if (n > 0) {
        const char first = src[0];
        const char middle = src[n / 2];
        const char last = src[n - 1];
        dst[0] = first;
        dst[n / 2] = middle;
        dst[n - 1] = last;
    }
}

// First '"' in [p, end), or end. Bytes up to textEnd may be read.
inline const char *findQuote(const char *p, const char *end, const char *textEnd)
{
#if defined(__SSE2__)
    const __m128i vq = _mm_set1_epi8('"');
    while (end - p >= 16) {
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), vq));
        if (mask)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
    if (p < end && textEnd - p >= 16) {
        const unsigned mask = static_cast<unsigned>(
                                  _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), vq)))
            & ((1u << (end - p)) - 1);
        return mask ? p + __builtin_ctz(mask) : end;
    }
#else
    (void)textEnd;
#endif
    while (p < end && *p != '"')
        ++p;
    return p;
}

// Decodes the quoted field whose raw span is text[start, end) in place: the
// text moves to the start of the span, and the span's last bytes record how
// many bytes that freed (see ParsedTable). The closing quote is the first
// quote not doubled; what follows it up to the end of the span is data. Reads
// at most 16 bytes past the span, never past size. Bytes up to writeEnd (the
// caller's, not yet decoded) may be written back with the values they hold.
inline void decodeSpan(char *text, std::uint64_t size, std::uint64_t start, std::uint64_t end, std::uint64_t writeEnd)
{
#if defined(__SSE2__)
    // A short field without doubled quotes, the bulk of a quoted file: its
    // text moves down one byte in one store, the bytes after it kept.
    if (end - start <= 17 && start + 17 <= writeEnd) {
        const auto n = static_cast<int>(end - start - 2);
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + start));
        const __m128i moved = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + start + 1));
        const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(moved, _mm_set1_epi8('"'))));
        if ((quotes & ((2u << n) - 1)) == (1u << n)) {
            const __m128i take = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)),
                                                _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(text + start),
                             _mm_or_si128(_mm_and_si128(take, moved), _mm_andnot_si128(take, raw)));
            text[end - 1] = 2;
            return;
        }
    }
#else
    (void)writeEnd;
#endif
    char *w = text + start;
    const char *r = text + start + 1;
    const char *stop = text + end;
    const char *textEnd = text + size;
    while (true) {
        const char *q = findQuote(r, stop, textEnd);
        if (q + 1 < stop && q[1] == '"') {
            // A doubled quote: the run up to it moves with one quote.
            const auto n = static_cast<std::size_t>(q + 1 - r);
            moveDown(w, r, n);
            w += n;
            r = q + 2;
            continue;
        }
        const auto n = static_cast<std::size_t>(q - r);
        moveDown(w, r, n);
        w += n;
        if (q + 1 < stop) {
            const auto tail = static_cast<std::size_t>(stop - q - 1);
            moveDown(w, q + 1, tail);
            w += tail;
        }
        break;
    }
    const std::uint64_t freed = static_cast<std::uint64_t>(stop - w);
    if (freed < 0x80) {
        text[end - 1] = static_cast<char>(freed);
    } else {
        const auto wide = static_cast<std::uint32_t>(freed);
        std::memcpy(text + end - 5, &wide, sizeof wide);
        text[end - 1] = static_cast<char>(0xFF);
    }
}

// Quotes and UTF-8 continuation bytes in [p, end).
void tallyBytes(const char *p, const char *end, std::int64_t *quotes, std::int64_t *continuations)
{
    std::int64_t q = 0;
    std::int64_t c = 0;
#if defined(__SSE2__)
    // Byte-wide counters, summed every 255 blocks: baseline x86-64 has no
    // popcount instruction, and its library call cost more than the compares.
    const __m128i vq = _mm_set1_epi8('"');
    const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i cont = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i zero = _mm_setzero_si128();
    const auto total = [&](__m128i counts) {
        const __m128i sums = _mm_sad_epu8(counts, zero);
        return std::int64_t(_mm_cvtsi128_si32(sums)) + std::int64_t(_mm_extract_epi16(sums, 4));
    };
    while (end - p >= 16) {
        __m128i qs = zero;
        __m128i cs = zero;
        for (int n = 0; n < 255 && end - p >= 16; ++n, p += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            qs = _mm_sub_epi8(qs, _mm_cmpeq_epi8(x, vq));
            cs = _mm_sub_epi8(cs, _mm_cmpeq_epi8(_mm_and_si128(x, top), cont));
        }
        q += total(qs);
        c += total(cs);
    }
#endif
    for (; p < end; ++p) {
        q += *p == '"';
        c += (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
    }
    *quotes += q;
    *continuations += c;
}

// The characters of [p, end) as the column-width rule counts them (code
// points of valid UTF-8, bytes otherwise), with each quote taken as half of a
// doubled pair when pairs is set; no more than ParsedTable::kWidestChars;
// knownValid when the bytes are known to be valid UTF-8 already. On
// the raw bytes, in pieces cut between characters: the text is valid exactly
// when every piece is, so a piece's count can end the work.
std::int64_t countChars(const char *p, const char *end, bool pairs, bool knownValid)
{
    constexpr std::ptrdiff_t kPiece = std::ptrdiff_t(1) << 16;
    std::int64_t bytes = 0;
    std::int64_t quotes = 0;
    std::int64_t continuations = 0;
    bool valid = true;
    while (p < end) {
        const char *stop = end - p > kPiece ? p + kPiece : end;
        for (int back = 0; back < 3 && stop < end && (static_cast<unsigned char>(*stop) & 0xC0) == 0x80; ++back)
            --stop;
        const QByteArrayView piece(p, stop - p);
        valid = valid && (knownValid || textcodec::isValidUtf8(piece));
        tallyBytes(p, stop, &quotes, &continuations);
        bytes += stop - p;
        p = stop;
        // Later bytes add characters, never remove them.
        const std::int64_t sofar = (valid ? bytes - continuations : bytes) - (pairs ? quotes / 2 : 0);
        if (sofar >= ParsedTable::kWidestChars)
            return ParsedTable::kWidestChars;
    }
    return (valid ? bytes - continuations : bytes) - (pairs ? quotes / 2 : 0);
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

struct QuotedSpan {
    std::uint64_t start; // the opening quote
    std::uint64_t end;   // end of the raw span
};

void decodeRows(char *text, std::uint64_t size, const std::vector<ParsedTable::Segment> &segments,
                const std::uint64_t *rows, std::size_t from, std::size_t to, std::uint64_t base);

// Parses whole records from a start position. One instance per thread.
class RangeParser
{
public:
    RangeParser(const char *text, std::uint64_t size, char sep, std::atomic<std::int64_t> *bytesDone,
                std::uint64_t maxRows, const std::atomic<bool> *cancel, structuralscan::BlockScanner scan,
                std::uint64_t decodeFrom)
        : m_text(text), m_size(size), m_sep(sep), m_bytesDone(bytesDone), m_maxRows(maxRows), m_cancel(cancel),
          m_cursor(text, size, sep, scan), m_simdAllowed(scan != nullptr), m_decodeFrom(decodeFrom)
    {
    }

    // Parses records from pos until a record ends at or beyond limit (or the
    // text ends). Returns the position after the last record parsed.
    std::uint64_t run(std::uint64_t pos, std::uint64_t limit)
    {
        std::uint64_t reported = pos;
        m_limit = limit;
        if (m_simdAllowed && pos < m_size) {
            m_cursor.sync(pos);
            m_simd = true;
        }
        while (pos < m_size && pos < limit) {
            if (m_segments.empty() || needNewSegment(pos))
                startSegment(pos);
            bool quoting = true;
            if (m_simd && m_plainPause > 0) {
                --m_plainPause;
            } else if (m_simd) {
                const std::uint64_t stop = std::min({limit, m_size, reported + (1u << 20),
                                                     m_segments.back().baseOffset + kSegmentLimit});
                const std::uint64_t from = pos;
                const std::uint64_t rows = m_rows;
                pos = parsePlainRecords(pos, stop);
                quoting = pos < stop || pos == from;
                // Where most records hold quotes, the record a try ends at is
                // parsed twice: tries that take next to nothing are spaced
                // out more and more.
                if (quoting && m_rows - rows < kPlainFew) {
                    m_plainPause = m_plainBackoff;
                    m_plainBackoff = std::min(m_plainBackoff * 2, kPlainPauseMost);
                } else {
                    m_plainBackoff = 1;
                }
            }
            if (quoting)
                pos = parseRecord(pos);
            if (m_rows > m_maxRows)
                throw TooManyRows();
            if (!m_simd && m_simdAllowed && pos < m_size)
                resync(pos);
            if (pos - reported >= (1u << 20)) {
                if (m_live)
                    publish();
                if (m_bytesDone)
                    m_bytesDone->fetch_add(static_cast<std::int64_t>(pos - reported), std::memory_order_relaxed);
                reported = pos;
                if (m_cancel && m_cancel->load(std::memory_order_relaxed))
                    throw ParseCancelled();
            }
        }
        if (m_live)
            publish();
        if (m_bytesDone)
            m_bytesDone->fetch_add(static_cast<std::int64_t>(pos - reported), std::memory_order_relaxed);
        return pos;
    }

    // Rows finished from here on are published to live as the parse goes.
    // Only the range starting the file may do this.
    void publishTo(LiveRows *live) { m_live = live; }
    // Publishes what is finished now, between runs.
    void publishNow()
    {
        if (m_live)
            publish();
    }
    std::atomic<std::int64_t> *progress() const { return m_bytesDone; }
    // Index arrays of an earlier table for the first segment, whose pages
    // are touched already.
    void reuse(ParsedTable::Segment *spare) { m_spare = spare; }
    // One past the opening quote of the first field whose closing quote the
    // text never brings, UINT64_MAX for none.
    std::uint64_t failedFrom() const { return m_failFrom; }
    // The segments, as they stand, for memory that must outlive a failure.
    std::vector<ParsedTable::Segment> releaseSegments() { return std::move(m_segments); }

    std::vector<ParsedTable::Segment> takeSegments()
    {
        for (auto &s : m_segments)
            closeIndex(s);
        return std::move(m_segments);
    }
    const std::vector<std::int32_t> &colMaxChars() const { return m_colMaxChars; }
    std::vector<std::int32_t> takeColMaxChars() { return std::move(m_colMaxChars); }
    const std::uint64_t *lineEnds() const { return m_lineEnds; }
    int maxFields() const { return m_maxFields; }
    std::uint64_t rows() const { return m_rows; }
    // May be called from another thread while run() is busy.
    void decodeFrom(std::uint64_t pos) { m_decodeFrom.store(pos, std::memory_order_release); }
    // Rows (counted from the range's first) with quoted fields left to decode.
    const HugeArray<std::uint64_t> &quotedRows() const { return m_quotedRows; }

private:
    void publish()
    {
        if (m_segments.empty())
            return;
        catchUpDecoding();
        // The last row's cells are bounded only once the next row begins.
        std::uint64_t rows = m_segments.size() == 1 ? (m_rows > 0 ? m_rows - 1 : 0) : m_segments[0].rows();
        rows = std::min(rows, m_firstLongRow);
        if (!m_quotedRows.empty())
            rows = std::min(rows, m_quotedRows[0]);
        if (rows > m_published) {
            m_published = rows;
            m_live->publish(rows, m_maxFields);
        }
    }

    // Rows parsed before the split was known keep their quotes; once it is,
    // they can be decoded here, so that the rows after them can be shown.
    void catchUpDecoding()
    {
        if (m_quotedRows.empty() || m_decodeFrom.load(std::memory_order_acquire) != 0)
            return;
        std::size_t count = m_quotedRows.size();
        if (m_quotedRows[count - 1] + 1 >= m_rows)
            --count;
        decodeRows(const_cast<char *>(m_text), m_size, m_segments, m_quotedRows.data(), 0, count, 0);
        const std::size_t left = m_quotedRows.size() - count;
        for (std::size_t i = 0; i < left; ++i)
            m_quotedRows[i] = m_quotedRows[count + i];
        m_quotedRows.resize(left);
    }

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

    // The entry after a segment's last row, which a segment of one cell a
    // row does without.
    static void closeIndex(ParsedTable::Segment &seg)
    {
        if (!seg.oneCellRows)
            seg.rowFirstCell.push_back(static_cast<std::uint32_t>(seg.cellSpan.size()));
    }

    // A row that does not hold exactly one cell ends a segment's run of
    // one-cell rows: the index of first cells is written out up to it
    // (row r's is r, its own included) and kept from then on.
    static void indexCells(ParsedTable::Segment &seg)
    {
        const std::size_t rows = seg.rowOffset.size();
        seg.rowFirstCell.resize(rows);
        std::uint32_t *first = seg.rowFirstCell.data();
        for (std::size_t r = 0; r < rows; ++r)
            first[r] = static_cast<std::uint32_t>(r);
        seg.oneCellRows = false;
    }

    bool needNewSegment(std::uint64_t pos) const
    {
        const auto &s = m_segments.back();
        return pos - s.baseOffset > kSegmentLimit || s.cellSpan.size() > kSegmentLimit;
    }

    void startSegment(std::uint64_t pos)
    {
        if (!m_segments.empty())
            closeIndex(m_segments.back());
        ParsedTable::Segment seg;
        if (m_spare) {
            seg.rowOffset = std::move(m_spare->rowOffset);
            seg.rowFirstCell = std::move(m_spare->rowFirstCell);
            seg.cellSpan = std::move(m_spare->cellSpan);
            seg.rowOffset.resize(0);
            seg.rowFirstCell.resize(0);
            seg.cellSpan.resize(0);
            m_spare = nullptr;
        }
        seg.baseOffset = pos;
        seg.firstRow = m_rows; // local; made global when threads are joined
        // Room for the worst case is reserved, not committed.
        const std::uint64_t left = m_size - pos + 2;
        const std::uint64_t cap = std::min<std::uint64_t>(left, kSegmentLimit + 2);
        seg.rowOffset.reserve(cap);
        seg.rowFirstCell.reserve(cap + 1);
        seg.cellSpan.reserve(cap);
        // A table of one column needs no index of first cells, whose fresh
        // pages cost about a tenth of its load; rows on screen while the
        // parse goes are read through it, though.
        const bool live = m_live && m_segments.empty();
        seg.oneCellRows = !live;
        if (live)
            m_live->attach(m_text + pos, seg.rowOffset.data(), seg.rowFirstCell.data(), seg.cellSpan.data());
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

    // Records of unquoted fields, the bulk of most files, from pos on while
    // they start before stop: the same entries parseRecord makes, without its
    // work for quotes. Returns the start of the first record left to it (a
    // quote at a field start, a field the block scan cannot vouch for, a
    // long field, the end of the text without a line end).
    std::uint64_t parsePlainRecords(std::uint64_t pos, std::uint64_t stop)
    {
        auto &seg = m_segments.back();
        std::uint64_t ends[3] = {};
        while (pos < stop && m_text[pos] != '"') {
            const std::size_t cells = seg.cellSpan.size();
            std::uint64_t p = pos;
            std::uint64_t e;
            int fields = 0;
            bool plain = true;
            while (true) {
                e = m_cursor.next(p);
                if (e >= m_size || m_cursor.irregular() <= e || e - p >= ParsedTable::kLongSpan) {
                    plain = false;
                    break;
                }
                seg.cellSpan.push_back(static_cast<std::uint16_t>(e - p));
                if (widthMayGrow(fields, e - p))
                    noteWidth(fields, p, e - p, UINT64_MAX, e);
                ++fields;
                if (m_text[e] != m_sep)
                    break;
                p = e + 1;
                if (p >= m_size || m_text[p] == '"') {
                    plain = false;
                    break;
                }
            }
            if (!plain) {
                seg.cellSpan.resize(cells);
                // The cursor may have gone past the record's first block.
                if (p != pos)
                    m_cursor.sync(pos);
                break;
            }
            seg.rowOffset.push_back(static_cast<std::uint32_t>(pos - seg.baseOffset));
            if (!seg.oneCellRows)
                seg.rowFirstCell.push_back(static_cast<std::uint32_t>(cells));
            ++m_rows;
            // An empty last piece is no field.
            if (e == p) {
                seg.cellSpan.pop_back();
                --fields;
            }
            if (fields != 1 && seg.oneCellRows)
                indexCells(seg);
            m_maxFields = std::max(m_maxFields, fields);
            if (m_text[e] == '\r' && e + 1 < m_size && m_text[e + 1] == '\n') {
                ++ends[0];
                pos = e + 2;
            } else {
                ++ends[m_text[e] == '\n' ? 1 : 2];
                pos = e + 1;
            }
        }
        for (int i = 0; i < 3; ++i)
            m_lineEnds[i] += ends[i];
        return pos;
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
        const bool decodeNow = rowStart >= m_decodeFrom.load(std::memory_order_acquire);
        seg.rowOffset.push_back(static_cast<std::uint32_t>(pos - seg.baseOffset));
        if (!seg.oneCellRows)
            seg.rowFirstCell.push_back(static_cast<std::uint32_t>(seg.cellSpan.size()));
        ++m_rows;
        int fields = 0;
        bool lastEmpty = false;
        const char *end = m_text + m_size;
        while (true) {
            const std::uint64_t fieldStart = pos;
            // Set on every path below; gcc's sanitized build cannot see that
            // giving up the block scan leads to the byte loops.
            std::uint64_t fieldEnd = 0;
            std::uint64_t contentLength = 0;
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
                m_firstLongRow = std::min(m_firstLongRow, m_rows - 1);
            } else {
                entry = static_cast<std::uint16_t>(span);
            }
            if (decoded)
                entry |= ParsedTable::kDecoded;
            seg.cellSpan.push_back(entry);
            if (decoded) {
                if (decodeNow)
                    m_recordQuoted.push_back({fieldStart, fieldEnd});
                else if (m_quotedRows.empty() || m_quotedRows.back() != m_rows - 1)
                    m_quotedRows.push_back(m_rows - 1);
            }
            if (widthMayGrow(fields, contentLength))
                noteWidth(fields, fieldStart, contentLength, decoded ? close : UINT64_MAX, fieldEnd);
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
            if (lastDecoded && decodeNow)
                m_recordQuoted.pop_back();
            seg.cellSpan.pop_back();
            seg.longSpans.erase(static_cast<std::uint32_t>(seg.cellSpan.size()));
            --fields;
        }
        if (fields != 1 && seg.oneCellRows)
            indexCells(seg);
        m_maxFields = std::max(m_maxFields, fields);
        if (m_recordQuoted.size() > 0) {
            const std::uint64_t recordEnd = m_recordQuoted[m_recordQuoted.size() - 1].end;
            for (std::size_t i = 0; i < m_recordQuoted.size(); ++i)
                decodeSpan(const_cast<char *>(m_text), m_size, m_recordQuoted[i].start, m_recordQuoted[i].end,
                           recordEnd);
            m_recordQuoted.resize(0);
        }
        return pos;
    }

    // Whether a field of length bytes may widen column col: most fields are
    // no longer than their column's longest so far.
    bool widthMayGrow(int col, std::uint64_t length) const
    {
        return static_cast<std::size_t>(col) >= m_colMaxChars.size()
            || static_cast<std::int64_t>(length) > m_colMaxChars[static_cast<std::size_t>(col)];
    }

    // close is the closing quote of a quoted field, UINT64_MAX for others.
    void noteWidth(int col, std::uint64_t start, std::uint64_t length, std::uint64_t close, std::uint64_t end)
    {
        if (static_cast<std::size_t>(col) >= m_colMaxChars.size())
            m_colMaxChars.resize(col + 1, 0);
        auto &best = m_colMaxChars[col];
        if (static_cast<std::int64_t>(length) <= best || best >= ParsedTable::kWidestChars)
            return;
        std::int64_t chars;
        // Quotes are ASCII: what they leave of valid text is valid.
        const bool valid = knownValid(start, end);
        if (close == UINT64_MAX) {
            chars = countChars(m_text + start, m_text + start + length, false, valid);
        } else if (close + 1 == end) {
            // The quotes stand in pairs between the outer ones: counted on the
            // raw bytes, each pair is one character.
            chars = countChars(m_text + start + 1, m_text + close, true, valid);
        } else {
            // Bytes after the closing quote join the text inside; a character
            // may straddle the quote, so count on a decoded copy (rare: only
            // malformed quoting has such bytes).
            std::string copy;
            copy.reserve(end - start);
            const char *r = m_text + start + 1;
            const char *stop = m_text + close;
            while (r < stop) {
                const void *hit = std::memchr(r, '"', static_cast<std::size_t>(stop - r));
                const char *next = hit ? static_cast<const char *>(hit) + 1 : stop;
                copy.append(r, static_cast<std::size_t>(next - r));
                r = hit ? next + 1 : stop;
            }
            copy.append(m_text + close + 1, end - close - 1);
            chars = countChars(copy.data(), copy.data() + copy.size(), false, valid);
        }
        best = static_cast<std::int32_t>(std::min(std::max<std::int64_t>(best, chars), ParsedTable::kWidestChars));
    }

    // Whether the raw bytes [start, end) of a field not yet decoded are
    // known to be valid UTF-8. Most text is: where fields need this often, a
    // check of a stretch ahead at once spares the check of each, and where
    // they need it now and then, only the field is checked. A stretch starts
    // at a field (the bytes behind it may be decoded already) and ends within
    // the current run's limit or at the field's end: beyond that another
    // thread may be decoding. In a stretch that is not valid, each field is
    // left to its own check.
    bool knownValid(std::uint64_t start, std::uint64_t end)
    {
        constexpr std::uint64_t kNear = 4096;
        constexpr std::uint64_t kStretch = std::uint64_t(1) << 16;
        if (start >= m_validFrom && end <= m_validTo)
            return true;
        if (end <= m_uncheckedTo)
            return false;
        const bool often = start >= m_validFrom && start <= m_validTo + kNear;
        if (start > m_validTo || !often) {
            m_validFrom = start;
            m_validTo = start;
        }
        std::uint64_t to = often ? std::max(end, std::min(m_validTo + kStretch, std::min(m_limit, m_size))) : end;
        for (int back = 0; back < 3 && to > end && to < m_size && (static_cast<unsigned char>(m_text[to]) & 0xC0) == 0x80;
             ++back)
            --to;
        const QByteArrayView stretch(m_text + m_validTo, static_cast<qsizetype>(to - m_validTo));
        if (!textcodec::isValidUtf8(stretch)) {
            m_uncheckedTo = to;
            return false;
        }
        m_validTo = to;
        return true;
    }

    const char *m_text;
    std::uint64_t m_size;
    char m_sep;
    std::atomic<std::int64_t> *m_bytesDone;
    std::uint64_t m_maxRows;
    const std::atomic<bool> *m_cancel;
    StructuralCursor m_cursor;
    bool m_simdAllowed;
    // Quoted fields of records from here on are decoded as each record ends,
    // while its bytes are in the cache; the others are listed in quotedRows
    // (for a range that may still be thrown away and parsed again).
    std::atomic<std::uint64_t> m_decodeFrom;
    bool m_simd = false;
    // Records left to parseRecord alone before the plain loop is tried again.
    int m_plainPause = 0;
    int m_plainBackoff = 1;
    int m_farFailures = 0;
    std::uint64_t m_failFrom = UINT64_MAX;
    std::uint64_t m_rows = 0;
    int m_maxFields = 0;
    std::uint64_t m_lineEnds[3] = {}; // CR LF, LF, CR
    std::vector<ParsedTable::Segment> m_segments;
    // The current record's quoted fields; a record may have millions.
    HugeArray<QuotedSpan> m_recordQuoted;
    HugeArray<std::uint64_t> m_quotedRows;
    std::vector<std::int32_t> m_colMaxChars;
    LiveRows *m_live = nullptr;
    ParsedTable::Segment *m_spare = nullptr;
    std::uint64_t m_published = 0;
    std::uint64_t m_firstLongRow = UINT64_MAX;
    std::uint64_t m_limit = 0;
    // [m_validFrom, m_validTo) is valid UTF-8; up to m_uncheckedTo it may
    // not be (see knownValid).
    std::uint64_t m_validFrom = 0;
    std::uint64_t m_validTo = 0;
    std::uint64_t m_uncheckedTo = 0;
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
    // One column per field of the widest row: taken over rather than copied
    // (a row of a million fields).
    if (table.colMaxChars.empty()) {
        table.colMaxChars = parser.takeColMaxChars();
        return;
    }
    const auto &widths = parser.colMaxChars();
    if (widths.size() > table.colMaxChars.size())
        table.colMaxChars.resize(widths.size(), 0);
    for (std::size_t i = 0; i < widths.size(); ++i)
        table.colMaxChars[i] = std::max(table.colMaxChars[i], widths[i]);
}

std::uint64_t rowStart(const ParsedTable &table, std::uint64_t row)
{
    if (row >= table.rowCount)
        return table.buffer.size();
    auto it = std::upper_bound(table.segments.begin(), table.segments.end(), row,
                               [](std::uint64_t r, const ParsedTable::Segment &s) { return r < s.firstRow; });
    const auto &seg = *(it - 1);
    return seg.baseOffset + seg.rowOffset[row - seg.firstRow];
}

// Decodes in place the quoted fields of rows[from, to) (ascending table rows,
// each offset by base).
void decodeRows(char *text, std::uint64_t size, const std::vector<ParsedTable::Segment> &segments,
                const std::uint64_t *rows, std::size_t from, std::size_t to, std::uint64_t base)
{
    std::size_t s = 0;
    for (std::size_t i = from; i < to; ++i) {
        const std::uint64_t row = rows[i] + base;
        while (s + 1 < segments.size() && segments[s + 1].firstRow <= row)
            ++s;
        const auto &seg = segments[s];
        const std::uint64_t r = row - seg.firstRow;
        std::uint64_t pos = seg.baseOffset + seg.rowOffset[r];
        // The row's bytes, line end included, are this thread's.
        const std::uint64_t rowEnd = r + 1 < seg.rows() ? seg.baseOffset + seg.rowOffset[r + 1] : pos;
        for (std::uint32_t idx = seg.firstCell(r), last = seg.firstCell(r + 1); idx < last; ++idx) {
            const std::uint16_t entry = seg.cellSpan[idx];
            std::uint64_t span = entry & ParsedTable::kLengthMask;
            if (span == ParsedTable::kLongSpan)
                span = seg.longSpans.at(idx);
            if (entry & ParsedTable::kDecoded)
                decodeSpan(text, size, pos, pos + span, rowEnd);
            pos += span + 1;
        }
    }
}

void decodeRows(ParsedTable &table, const std::uint64_t *rows, std::size_t from, std::size_t to, std::uint64_t base)
{
    decodeRows(table.buffer.data(), table.buffer.size(), table.segments, rows, from, to, base);
}

// The same on both cores. A decode reads a little past its row, so the rows
// next to where the halves meet are done after both.
void decodeRowsOnBothCores(ParsedTable &table, const HugeArray<std::uint64_t> &rows, std::uint64_t base)
{
    const std::size_t count = rows.size();
    if (count < 1024) {
        decodeRows(table, rows.data(), 0, count, base);
        return;
    }
    const std::size_t half = count / 2;
    const std::uint64_t meet = rowStart(table, rows[half] + base);
    std::size_t lowEnd = half;
    while (lowEnd > 0 && rowStart(table, rows[lowEnd - 1] + base + 1) + 64 > meet)
        --lowEnd;
    std::thread upper([&] { decodeRows(table, rows.data(), half, count, base); });
    decodeRows(table, rows.data(), 0, lowEnd, base);
    upper.join();
    decodeRows(table, rows.data(), lowEnd, half, base);
}

struct SplitGuess {
    std::uint64_t at;   // size when there is none
    bool certain;       // the toggling view holds before it: a record ends there
};

// Where a second thread can start: after the first line end at or after half
// that an even number of quotes precedes. That is a record end unless quotes
// stand where a field does not start or end; the block scan tells whether any
// does before it.
SplitGuess guessSplit(const char *text, std::uint64_t start, std::uint64_t half, std::uint64_t size, char separator)
{
    const structuralscan::BlockScanner scan = structuralscan::bestScanner();
    structuralscan::Carry carry;
    bool regular = true;
    std::uint64_t p = start;
    for (; p + 64 <= half; p += 64) {
#if defined(__SSE2__)
        // Most blocks of most files hold no quote; outside quotes such a
        // block changes nothing but whether it ends on a structural byte.
        if (!carry.inside && !carry.afterClose) {
            const auto *b = reinterpret_cast<const __m128i *>(text + p);
            const __m128i vq = _mm_set1_epi8('"');
            const __m128i hits = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(b), vq), _mm_cmpeq_epi8(_mm_loadu_si128(b + 1), vq)),
                _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(b + 2), vq), _mm_cmpeq_epi8(_mm_loadu_si128(b + 3), vq)));
            if (_mm_movemask_epi8(hits) == 0) {
                const char last = text[p + 63];
                carry.afterStructural = last == separator || last == '\r' || last == '\n';
                continue;
            }
        }
#endif
        if (scan(text + p, separator, carry).irregular) {
            regular = false;
            break;
        }
    }
    unsigned odd = carry.inside;
    if (!regular) {
        // Parity alone from here.
        odd = 0;
        p = start;
#if defined(__SSE2__)
        const __m128i vq = _mm_set1_epi8('"');
        __m128i lanes = _mm_setzero_si128();
        for (; p + 16 <= half; p += 16)
            lanes = _mm_xor_si128(lanes,
                                  _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text + p)), vq));
        odd = static_cast<unsigned>(__builtin_parity(static_cast<unsigned>(_mm_movemask_epi8(lanes))));
#endif
    }
    // The rest byte by byte, checking the quotes the way the blocks do. A
    // line end that is not found soon after half (one huge field or record)
    // is not worth the scan: the first thread then parses everything.
    bool afterStructural = carry.afterStructural;
    bool afterClose = carry.afterClose;
    const std::uint64_t give = std::max<std::uint64_t>(std::uint64_t(1) << 20, (size - start) / 64);
    const std::uint64_t stop = size - half > give ? half + give : size;
    for (; p < stop; ++p) {
        const char c = text[p];
        const bool structural = !odd && (c == separator || c == '\r' || c == '\n');
        if (c == '"') {
            odd ^= 1;
            // An opening quote must start a field or double a quote.
            if (odd && !afterStructural && !afterClose)
                regular = false;
        } else if (afterClose && !structural) {
            regular = false;
        }
        // A CR ends a line by itself unless a LF follows.
        if (structural && p >= half && (c == '\n' || (c == '\r' && p + 1 < size && text[p + 1] != '\n')))
            return {p + 1, regular};
        afterClose = c == '"' && !odd;
        afterStructural = structural;
    }
    return {size, false};
}

// Parses the text of table from start on with first, and with a second
// range on another thread when that pays.
void parseRanges(ParsedTable &table, RangeParser &first, std::uint64_t start, std::uint64_t maxRows,
                 const std::atomic<bool> *cancel, structuralscan::BlockScanner blocks, ParseRecycle *recycle)
{
    char *text = table.buffer.data();
    const std::uint64_t size = table.buffer.size();
    const char separator = table.separator;
    std::atomic<std::int64_t> *bytesDone = first.progress();
    if (size - start < kParallelThreshold || usableCores() < 2) {
        first.run(start, size);
        if (recycle)
            recycle->openQuote = first.failedFrom() - (first.failedFrom() != UINT64_MAX);
        appendSegments(table, first);
        return;
    }

    // A second thread guesses where a record ends half way through and parses
    // from there. The first thread checks the guess by parsing up to that
    // point: if one of its records ends exactly there, the guess held; if not
    // (a quoted field spans it), the first thread simply parses on to the end.
    // The guess reads the first half, so the first thread decodes nothing
    // until it is made.
    first.decodeFrom(UINT64_MAX);
    // The second thread first scans the first half, about a seventh of the
    // time parsing it takes, so it gets a little less to parse.
    const std::uint64_t half = start + (size - start) / 32 * 17;
    constexpr std::uint64_t kUnknown = UINT64_MAX;
    std::atomic<std::uint64_t> splitAt{kUnknown};
    auto second = std::make_unique<RangeParser>(text, size, separator, nullptr, maxRows, cancel, blocks,
                                                UINT64_MAX);
    if (recycle && recycle->spare.size() > 1)
        second->reuse(&recycle->spare[1]);
    std::exception_ptr secondFailed;
    std::thread worker([&, size] {
        const SplitGuess guess = guessSplit(text, start, half, size, separator);
        first.decodeFrom(0);
        // When a record surely ends at the split, the first thread stops
        // there and this one decodes at once, except near the split, where
        // the first thread may still read.
        if (guess.certain)
            second->decodeFrom(guess.at + 256);
        splitAt.store(guess.at);
        splitAt.notify_one();
        try {
            second->run(guess.at, size);
        } catch (...) {
            secondFailed = std::current_exception();
        }
    });
    std::uint64_t reached = 0;
    std::uint64_t split = size;
    try {
        reached = first.run(start, half);
        splitAt.wait(kUnknown);
        split = splitAt.load();
        // Rows held back until the split was known can be shown now, even
        // when nothing is left to parse before it.
        first.publishNow();
        if (reached < split)
            reached = first.run(reached, split);
    } catch (...) {
        worker.join();
        throw;
    }
    worker.join();
    if (reached == split && split < size) {
        // The second half counts only when the split held.
        if (secondFailed)
            std::rethrow_exception(secondFailed);
        if (first.rows() + second->rows() > maxRows)
            throw TooManyRows();
        const std::uint64_t base = first.rows();
        if (recycle) {
            const std::uint64_t failed = std::min(first.failedFrom(), second->failedFrom());
            recycle->openQuote = failed - (failed != UINT64_MAX);
        }
        appendSegments(table, first);
        appendSegments(table, *second);
        decodeRowsOnBothCores(table, first.quotedRows(), 0);
        decodeRowsOnBothCores(table, second->quotedRows(), base);
        if (bytesDone)
            bytesDone->fetch_add(static_cast<std::int64_t>(size - split), std::memory_order_relaxed);
    } else {
        if (reached < size)
            first.run(reached, size);
        if (recycle)
            recycle->openQuote = first.failedFrom() - (first.failedFrom() != UINT64_MAX);
        appendSegments(table, first);
        decodeRowsOnBothCores(table, first.quotedRows(), 0);
    }
}

} // namespace

std::unique_ptr<ParsedTable> parseCsv(HugeArray<char> bytes, char separator,
                                      std::atomic<std::int64_t> *bytesDone, std::uint64_t maxRows, std::uint64_t start,
                                      const std::atomic<bool> *cancel, CsvScan scan, LiveRows *live,
                                      ParseRecycle *recycle)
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

    // The first range is never parsed again; the second is, from wherever
    // the first ends, when the guess at the split was wrong.
    RangeParser first(text, size, separator, bytesDone, maxRows, cancel, blocks, 0);
    first.publishTo(live);
    if (recycle) {
        recycle->openQuote = UINT64_MAX;
        if (!recycle->spare.empty())
            first.reuse(&recycle->spare[0]);
    }
    try {
        parseRanges(*table, first, start, maxRows, cancel, blocks, recycle);
        return table;
    } catch (...) {
        // Published rows may still be on screen: their memory stays with live.
        if (live) {
            live->keep(first.releaseSegments());
            live->keep(std::move(table));
        }
        throw;
    }
}

