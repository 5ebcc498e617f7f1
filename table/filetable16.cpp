// The records of a UTF-16 file, found by 16-bit units: the separators, quotes
// and line ends are single units there, as they are single bytes in UTF-8, so
// the reader's rules apply unit for unit. Pages are decoded to UTF-8 only
// when they are parsed (PageDecoder).
#include "table/filetable.h"

#include "table/csvparser.h"
#include "table/pagedecoder.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// In bytes of file, not units: run doubles its unit positions before it compares.
constexpr std::uint64_t kReportEvery = std::uint64_t(1) << 20;

// Repeats pread until n bytes are in, since one call may return fewer, and again after a signal
// (EINTR). A result below n means the end of the file or a read error; load takes either as a
// shortened file.
std::size_t readBytes(int fd, char *out, std::size_t n, std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

} // namespace

// Positions count units from the start of the text. An odd last byte is a
// unit of its own (it decodes to U+FFFD), never a separator or a line end.
class FileTable::UnitScanner
{
public:
    explicit UnitScanner(FileTable &table)
        : m_table(table), m_fd(table.m_fd), m_sep(static_cast<char16_t>(static_cast<unsigned char>(table.m_separator)))
    {
        const std::uint64_t bytes = table.m_size - table.m_start;
        // An odd last byte rounds up to one more unit: 5 bytes make 3 units.
        m_units = (bytes + 1) / 2;
        m_oddTail = bytes % 2 != 0;
        m_size = m_units;
        // m_decoder must be set by now. Units are swapped when the file's byte order is not the
        // machine's.
        m_swap = table.m_decoder->bigEndian() != (std::endian::native == std::endian::big);
        // Holds the whole text when that is smaller than a window. The 8 extra units are not part
        // of the capacity load works with.
        m_buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(windowBytes() / 2, 8), m_units)) + 8);
    }

    void run(const std::function<void(std::int64_t)> &progressed, const std::atomic<bool> *cancel,
             std::uint64_t maxRows)
    {
        std::uint64_t pos = 0;
        m_maxRows = maxRows;
        std::uint64_t reported = 0;
        while (pos < m_size) {
            // m_quoteAt is where the last fast stretch gave up. Records that start at or before it
            // go through parseRecord one by one, then the fast path resumes: a stop at unit 500 in
            // a record starting at 480 gives parseRecord(480), and if that returns 520,
            // fastRecords(520).
            if (pos > m_quoteAt || m_quoteAt == kNone)
                pos = fastRecords(pos);
            // Runs right after fastRecords too, so that a record the window cannot hold whole
            // still moves pos on. The size is tested again because a load in between may have
            // lowered it.
            if (pos < m_size)
                pos = parseRecord(pos);
            if (2 * (pos - reported) >= kReportEvery) {
                if (progressed)
                    progressed(static_cast<std::int64_t>(2 * (pos - reported)));
                reported = pos;
                // Looked at between records, once per reported stretch, so one very long record
                // delays it.
                if (cancel && cancel->load(std::memory_order_relaxed))
                    throw ParseCancelled();
            }
        }
        // The rest of the text's bytes as opened, even if the file has become shorter. With an odd
        // last byte 2 * reported can be one too many (3 units for 5 bytes), hence the floor of 0.
        if (progressed)
            progressed(std::max<std::int64_t>(static_cast<std::int64_t>(m_table.m_size - m_table.m_start)
                                                  - static_cast<std::int64_t>(2 * reported),
                                              0));
        // Closes the last page when rows followed the last published entry. One entry must already
        // be there, or published() - 1 would wrap.
        if (m_rows > m_table.m_entries[m_table.published() - 1].firstRow)
            m_table.publish(offsetOf(pos), m_rows);
        m_table.m_maxFields.store(m_maxFields, std::memory_order_relaxed);
        std::copy(m_lineEnds, m_lineEnds + 3, m_table.m_lineEnds);
        if (m_size < m_units)
            m_table.m_damaged.store(true);
        bool ended = true;
        if (m_size > 0) {
            const char16_t last = unitAt(m_size - 1);
            ended = !(m_oddTail && m_size == m_units) && (last == u'\n' || last == u'\r');
        }
        m_table.m_lastLineEnded = ended;
    }

private:
    static constexpr std::uint64_t kNone = UINT64_MAX;

    std::uint64_t offsetOf(std::uint64_t unit) const
    {
        // With an odd last byte the end would fall one past the file: start 2 and 3 units give 8
        // where the size is 7.
        return std::min(m_table.m_start + 2 * unit, m_table.m_size);
    }

    // Makes the window start at pos; false when nothing is there.
    bool load(std::uint64_t pos)
    {
        const std::size_t capacity = m_buf.size() - 8;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, m_size - pos));
        // When the window reaches the odd byte, one byte fewer is asked for: 5 for 3 units. Once
        // m_size has dropped below m_units that tail is out of reach.
        const bool tail = m_oddTail && m_size == m_units && pos + want == m_units;
        const std::size_t wantBytes = 2 * want - (tail ? 1 : 0);
        char *out = reinterpret_cast<char *>(m_buf.data());
        const std::size_t got = readBytes(m_fd, out, wantBytes, m_table.m_start + 2 * pos);
        std::size_t units = got / 2;
        if (m_swap)
            for (std::size_t i = 0; i < units; ++i)
                m_buf[i] = static_cast<char16_t>(m_buf[i] << 8 | m_buf[i] >> 8);
        // Added after the swap loop, which would turn U+FFFD into another character.
        if (got == wantBytes && tail)
            m_buf[units++] = u'\uFFFD';
        else if (got < wantBytes)
            m_size = pos + units; // truncated under us: what is left ends the text
        // If nothing was read the window is empty and m_size equals pos, which ends the callers'
        // loops.
        m_from = pos;
        m_to = pos + units;
        return units > 0;
    }
    bool ensure(std::uint64_t pos)
    {
        // A miss makes the window start at pos, so pointers taken from ptr() before no longer fit
        // their positions. Going back before m_from reads the file again.
        if (pos >= m_from && pos < m_to)
            return true;
        return pos < m_size && load(pos);
    }
    const char16_t *ptr(std::uint64_t pos) const { return m_buf.data() + (pos - m_from); }
    char16_t unitAt(std::uint64_t pos) { return ensure(pos) ? *ptr(pos) : u'\0'; }
    std::uint64_t at(const char16_t *p) const { return m_from + static_cast<std::uint64_t>(p - m_buf.data()); }

    // The first separator, CR or LF at or after pos, or the size.
    std::uint64_t findSpecial(std::uint64_t pos)
    {
        while (pos < m_size && ensure(pos)) {
            const char16_t *p = ptr(pos);
            const char16_t *e = ptr(m_to);
#if defined(__SSE2__)
            const __m128i vs = _mm_set1_epi16(static_cast<short>(m_sep));
            const __m128i vcr = _mm_set1_epi16('\r');
            const __m128i vlf = _mm_set1_epi16('\n');
            for (; e - p >= 8; p += 8) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const int mask = _mm_movemask_epi8(
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, vs), _mm_cmpeq_epi16(x, vcr)), _mm_cmpeq_epi16(x, vlf)));
                // A matching unit sets two mask bits, so the bit's index is halved: a hit in unit
                // 3 sets bits 6 and 7, and 6 / 2 is 3.
                if (mask)
                    return at(p) + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
            }
#endif
            for (; p < e; ++p)
                if (*p == m_sep || *p == u'\r' || *p == u'\n')
                    return at(p);
            // The next ensure loads from here. It may lower m_size, and the lowered value is then
            // what a search without a hit returns.
            pos = m_to;
        }
        return m_size;
    }

    std::uint64_t findQuote(std::uint64_t pos)
    {
        while (pos < m_size && ensure(pos)) {
            const char16_t *p = ptr(pos);
            const char16_t *e = ptr(m_to);
#if defined(__SSE2__)
            const __m128i vq = _mm_set1_epi16('"');
            for (; e - p >= 8; p += 8) {
                const int mask = _mm_movemask_epi8(
                    _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), vq));
                if (mask)
                    return at(p) + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
            }
#endif
            for (; p < e; ++p)
                if (*p == u'"')
                    return at(p);
            pos = m_to;
        }
        return m_size;
    }

    // The closing quote of the field opened at open, or the size when the
    // text ends first (the field is then read as unquoted).
    std::uint64_t findClose(std::uint64_t open)
    {
        std::uint64_t p = open + 1;
        // Spares a file with many unclosed quotes a search to its end for each of them.
        if (p >= m_failFrom) {
            // Past a failed search every full run of quotes is even, so only
            // the run starting here can close the field.
            std::uint64_t q = p;
            while (q < m_size && unitAt(q) == u'"')
                ++q;
            // An odd run closes at its last quote: with "" opened at 0, the run from 1 is one
            // quote long and 1 is returned. An even run is made of doubled quotes.
            return ((q - p) % 2 == 1) ? q - 1 : m_size;
        }
        while (true) {
            const std::uint64_t q = findQuote(p);
            if (q >= m_size) {
                m_failFrom = std::min(m_failFrom, open + 1);
                return m_size;
            }
            // A doubled quote is text: in "a""b" the quote at 2 pairs with 3, the search resumes
            // at 4 and 5 closes the field.
            if (q + 1 < m_size && unitAt(q + 1) == u'"') {
                p = q + 2;
                continue;
            }
            return q;
        }
    }

    void endRow(std::uint64_t next, int fields)
    {
        ++m_rows;
        m_maxFields = std::max(m_maxFields, fields);
        if (m_rows > m_maxRows)
            throw TooManyRows();
        // A page ends with the first record that brings it to m_pageBytes, so no record is split
        // between pages. m_pageStart counts units, hence the doubling.
        if (2 * (next - m_pageStart) >= m_table.m_pageBytes) {
            m_pageStart = next;
            m_table.m_maxFields.store(m_maxFields, std::memory_order_relaxed);
            m_table.publish(offsetOf(next), m_rows);
        }
    }

    // One record, unit rule by unit rule; returns where the next begins.
    std::uint64_t parseRecord(std::uint64_t pos)
    {
        int fields = 0;
        bool lastEmpty = false;
        while (true) {
            const std::uint64_t fieldStart = pos;
            std::uint64_t fieldEnd;
            bool empty;
            if (pos < m_size && unitAt(pos) == u'"') {
                const std::uint64_t close = findClose(pos);
                if (close < m_size) {
                    // What follows the closing quote up to the next separator or line end still
                    // belongs to the field: "ab"cd is one field.
                    fieldEnd = findSpecial(close + 1);
                    empty = close == pos + 1 && fieldEnd == close + 1;
                } else {
                    // Without a closing quote the field is searched again from its opening one, so
                    // separators and line ends after it count.
                    fieldEnd = findSpecial(pos);
                    empty = false;
                }
            } else {
                fieldEnd = findSpecial(pos);
                empty = fieldEnd == fieldStart;
            }
            ++fields;
            lastEmpty = empty;
            pos = fieldEnd;
            if (pos >= m_size)
                break;
            const char16_t c = unitAt(pos);
            if (c == m_sep) {
                ++pos;
                if (pos >= m_size) {
                    lastEmpty = true;
                    ++fields;
                    break;
                }
                continue;
            }
            // A CR that is the text's last unit counts as a lone CR.
            if (c == u'\r' && pos + 1 < m_size && unitAt(pos + 1) == u'\n') {
                ++m_lineEnds[0];
                pos += 2;
            } else {
                ++m_lineEnds[c == u'\n' ? 1 : 2];
                ++pos;
            }
            break;
        }
        if (lastEmpty)
            --fields;
        // m_size may have dropped while the record was read; the row must not end beyond it.
        endRow(std::min(pos, m_size), fields);
        return pos;
    }

    // Records without a quote, many at a time, from pos (a record start) to
    // the first quote or the end of the window; returns where it stopped,
    // always a record start.
    std::uint64_t fastRecords(std::uint64_t pos)
    {
        // With less than 4096 units left, the window is moved to start at this record, so that
        // fewer records are cut by its end.
        if (m_to < m_size && (pos < m_from || m_to - pos < 4096))
            load(pos);
        if (pos < m_from || pos >= m_to)
            return pos;
        const char16_t *p = ptr(pos);
        const char16_t *e = ptr(m_to);
        const char16_t *rec = p;
        const char16_t *piece = p;
        int fields = 0;
#if defined(__SSE2__)
        const __m128i vs = _mm_set1_epi16(static_cast<short>(m_sep));
        const __m128i vcr = _mm_set1_epi16('\r');
        const __m128i vlf = _mm_set1_epi16('\n');
        const __m128i vq = _mm_set1_epi16('"');
        for (; e - p >= 8; p += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            // One bit a unit: the low one of its two bytes.
            auto special = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                               _mm_or_si128(_mm_cmpeq_epi16(x, vs), _mm_cmpeq_epi16(x, vcr)), _mm_cmpeq_epi16(x, vlf))))
                & 0x5555u;
            const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(x, vq))) & 0x5555u;
            // Keeps the hits before the first quote: a quote in unit 3 is bit 6, and the mask 0x3F
            // leaves units 0 to 2.
            if (quotes)
                special &= (1u << __builtin_ctz(quotes)) - 1;
            while (special) {
                const char16_t *s = p + __builtin_ctz(special) / 2;
                special &= special - 1;
                if (s < rec)
                    continue; // the LF of a CR LF already taken
                if (*s == m_sep) {
                    ++fields;
                    piece = s + 1;
                    continue;
                }
                const char16_t *next = s + 1;
                int kind = *s == u'\n' ? 1 : 2;
                if (*s == u'\r') {
                    // Whether an LF follows is not in the window. The record is left uncounted and
                    // parseRecord, which can load more, takes it from its start.
                    if (s + 1 >= e)
                        return at(rec);
                    if (s[1] == u'\n') {
                        kind = 0;
                        ++next;
                    }
                }
                ++m_lineEnds[kind];
                rec = next;
                // fields counts separators, so the record has one field more, less an empty last
                // one: a,b, gives 2 + 1 - 1 = 2.
                endRow(at(next), fields + 1 - (piece == s ? 1 : 0));
                fields = 0;
                piece = next;
            }
            if (quotes) {
                // The quote may open a field or stand inside one; parseRecord decides, starting
                // from the record's beginning.
                m_quoteAt = at(p) + __builtin_ctz(quotes) / 2;
                return at(rec);
            }
        }
#endif
        (void)e;
        (void)piece;
        (void)fields;
        // No quote here, just the first unit not looked at: up to 7 are left after the vector
        // loop. Without SSE2 this is pos itself, so parseRecord reads each record.
        m_quoteAt = at(p);
        return at(rec);
    }

    FileTable &m_table;
    int m_fd;
    char16_t m_sep;
    bool m_swap = false;
    bool m_oddTail = false;
    std::uint64_t m_units = 0; // in the file as opened
    std::uint64_t m_size = 0;  // the text's end: fewer once the file turns out shorter
    std::vector<char16_t> m_buf;
    // The window holds units m_from up to, but not including, m_to.
    std::uint64_t m_from = 0;
    std::uint64_t m_to = 0;
    // Just past the opening quote of the earliest search that found no closing one.
    std::uint64_t m_failFrom = kNone;
    std::uint64_t m_quoteAt = kNone;
    // First unit of the page being filled.
    std::uint64_t m_pageStart = 0;
    std::uint64_t m_rows = 0;
    std::uint64_t m_maxRows = UINT64_MAX;
    int m_maxFields = 0;
    std::uint64_t m_lineEnds[3] = {};
};

void FileTable::indexUnits(const std::function<void(std::int64_t)> &progressed, const std::atomic<bool> *cancel,
                           std::uint64_t maxRows)
{
    // TooManyRows and ParseCancelled pass through from run: pages published by then stay, but the
    // line end counts are not stored.
    UnitScanner scanner(*this);
    scanner.run(progressed, cancel, maxRows);
}
