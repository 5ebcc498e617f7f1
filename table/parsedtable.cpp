#include "table/parsedtable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const ParsedTable::Segment &ParsedTable::segmentOf(std::uint64_t row) const
{
    auto it = std::upper_bound(segments.begin(), segments.end(), row,
                               [](std::uint64_t r, const Segment &s) { return r < s.firstRow; });
    return *(it - 1);
}

namespace {

// n bytes from `from` to `to`, which do not overlap: a quoted field is
// short as a rule, and a call to memcpy costs more than the copy itself.
inline void copyShort(char *to, const char *from, std::size_t n)
{
    if (n >= 16 && n <= 32) {
        char head[16];
        char tail[16];
        std::memcpy(head, from, 16);
        std::memcpy(tail, from + n - 16, 16);
        std::memcpy(to, head, 16);
        std::memcpy(to + n - 16, tail, 16);
    } else if (n >= 8 && n < 16) {
        std::uint64_t head;
        std::uint64_t tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

// A decoded field of `span` bytes as it was read: quoted, its quotes
// doubled. It takes exactly its span.
char *requote(QByteArrayView text, std::uint64_t span, char *out)
{
    *out++ = '"';
    const auto n = static_cast<std::size_t>(text.size());
    const char *p = text.data();
    if (span == n + 2) {
        // No quote inside: only the two around it were dropped.
        copyShort(out, p, n);
        out += n;
    } else if (n <= 64) {
        // A short text is cheaper looked at byte by byte than searched, and
        // without a branch: each byte is followed by a quote, which the next
        // byte (or the closing quote) writes over unless the byte was one.
        for (const char *const e = p + n; p < e; ++p) {
            const char c = *p;
            out[0] = c;
            out[1] = '"';
            out += 1 + (c == '"');
        }
    } else {
        // In runs up to each quote.
        const char *const e = p + n;
        while (p < e) {
            const void *hit = std::memchr(p, '"', static_cast<std::size_t>(e - p));
            const char *stop = hit ? static_cast<const char *>(hit) + 1 : e;
            std::memcpy(out, p, static_cast<std::size_t>(stop - p));
            out += stop - p;
            if (hit)
                *out++ = '"';
            p = stop;
        }
    }
    *out++ = '"';
    return out;
}

// Copies that write in whole chunks: each may write up to kCopySlack bytes
// past the end of what it writes (which a later write or nobody reads) and
// read as far past the end of what it copies. Most fields are a few bytes
// long, and a copy sized to each costs a call or a guess per field.
#if defined(__SSE2__)
inline void copy64(char *to, const char *from)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 48), d);
}

inline void copyChunks(char *to, const char *from, std::size_t n)
{
    // The bytes between two quoted fields mostly fit one step: no count of
    // steps to guess.
    copy64(to, from);
    for (std::size_t i = 64; i < n; i += 64)
        copy64(to + i, from + i);
}

// requote, in chunks of 32 bytes: up to each quote, which is doubled. The
// chunk is stored whole, and the next one goes where the last byte taken
// ends. A text without quotes is the same loop, taken once as a rule.
char *requoteChunks(QByteArrayView text, char *out)
{
    *out++ = '"';
    const char *s = text.data();
    const char *const e = s + text.size();
    const __m128i quote = _mm_set1_epi8('"');
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), w);
        const auto left = static_cast<std::size_t>(e - s);
        auto hits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)))
                  | static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, quote))) << 16;
        hits &= left >= 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << left) - 1;
        if (!hits) {
            if (left <= 32) {
                out += left;
                break;
            }
            s += 32;
            out += 32;
            continue;
        }
        const auto taken = static_cast<std::size_t>(__builtin_ctz(hits)) + 1;
        s += taken;
        out += taken;
        *out++ = '"';
    }
    *out++ = '"';
    return out;
}
#else
inline void copyChunks(char *to, const char *from, std::size_t n)
{
    std::memcpy(to, from, n);
}

char *requoteChunks(QByteArrayView text, char *out)
{
    return requote(text, static_cast<std::uint64_t>(text.size()) + 3, out);
}
#endif

} // namespace

// The cell's text; advances pos past its span and the separator after it.
QByteArrayView ParsedTable::take(const Segment &seg, std::uint32_t cell, std::uint64_t &pos) const
{
    const std::uint16_t entry = seg.cellSpan[cell];
    std::uint64_t span = entry & kLengthMask;
    if (span == kLongSpan)
        span = seg.longSpans.at(cell);
    const char *start = buffer.data() + pos;
    pos += span + 1;
    return spanText(start, entry, span);
}

void ParsedTable::dropOneCellRowIndex()
{
    for (Segment &seg : segments) {
        if (seg.oneCellRows || seg.rowFirstCell.size() != seg.rows() + 1)
            continue;
        const std::uint32_t *first = seg.rowFirstCell.data();
        const auto entries = static_cast<std::uint32_t>(seg.rowFirstCell.size());
        bool one = true;
        for (std::uint32_t r = 0; r < entries; ++r)
            one &= first[r] == r;
        if (!one)
            continue;
        seg.oneCellRows = true;
        seg.rowFirstCell = HugeArray<std::uint32_t>();
    }
}

void ParsedTable::shrinkSmallIndex()
{
    for (Segment &seg : segments) {
        seg.rowOffset.shrinkToFit();
        seg.rowFirstCell.shrinkToFit();
        seg.cellSpan.shrinkToFit();
    }
}

QByteArrayView ParsedTable::cell(std::uint64_t row, int col) const
{
    if (row >= rowCount || col < 0)
        return {};
    const Segment &seg = segmentOf(row);
    const std::uint64_t r = row - seg.firstRow;
    std::uint32_t idx = seg.firstCell(r);
    const std::uint32_t end = seg.firstCell(r + 1);
    if (static_cast<std::uint64_t>(col) >= end - idx)
        return {};
    std::uint64_t pos = seg.baseOffset + seg.rowOffset[r];
    for (int c = 0; c < col; ++c, ++idx) {
        std::uint64_t span = seg.cellSpan[idx] & kLengthMask;
        if (span == kLongSpan)
            span = seg.longSpans.at(idx);
        pos += span + 1;
    }
    return take(seg, idx, pos);
}

void ParsedTable::columnViews(int col, std::uint64_t from, std::uint64_t to, QByteArrayView *out) const
{
    std::uint64_t row = from;
    for (const Segment &seg : segments) {
        const std::uint64_t segEnd = seg.firstRow + seg.rows();
        if (row >= to)
            break;
        if (row >= segEnd)
            continue;
        const std::uint64_t stop = std::min(to, segEnd);
        for (; row < stop; ++row) {
            const std::uint64_t r = row - seg.firstRow;
            std::uint32_t idx = seg.firstCell(r);
            QByteArrayView &view = *out++;
            if (col < 0 || static_cast<std::uint64_t>(col) >= seg.firstCell(r + 1) - idx) {
                view = QByteArrayView();
                continue;
            }
            std::uint64_t pos = seg.baseOffset + seg.rowOffset[r];
            for (int c = 0; c < col; ++c, ++idx) {
                std::uint64_t span = seg.cellSpan[idx] & kLengthMask;
                if (span == kLongSpan)
                    span = seg.longSpans.at(idx);
                pos += span + 1;
            }
            view = take(seg, idx, pos);
        }
    }
    for (; row < to; ++row)
        *out++ = QByteArrayView();
}

void ParsedTable::rowViews(std::uint64_t row, int count, QByteArrayView *out) const
{
    rowsViews(row, 1, count, out);
}

void ParsedTable::rowsViews(std::uint64_t from, std::uint64_t count, int cols, QByteArrayView *out) const
{
    const std::uint64_t to = from + std::min(count, from < rowCount ? rowCount - from : 0);
    std::uint64_t row = from;
    if (row < to) {
        auto seg = std::upper_bound(segments.begin(), segments.end(), row,
                                    [](std::uint64_t r, const Segment &s) { return r < s.firstRow; }) - 1;
        const char *const bytes = buffer.data();
        static const char kNoByte = 0;
        for (; row < to; ++seg) {
            const std::uint64_t stop = std::min(to, seg->firstRow + seg->rows());
            const std::uint16_t *spans = seg->cellSpan.data();
            for (; row < stop; ++row) {
                const std::uint64_t r = row - seg->firstRow;
                std::uint32_t idx = seg->firstCell(r);
                const int have = static_cast<int>(std::min<std::uint64_t>(cols, seg->firstCell(r + 1) - idx));
                std::uint64_t pos = seg->baseOffset + seg->rowOffset[r];
                for (int c = 0; c < have; ++c, ++idx) {
                    const std::uint16_t entry = spans[idx];
                    std::uint64_t span = entry & kLengthMask;
                    if (span == kLongSpan) [[unlikely]]
                        span = seg->longSpans.at(idx);
                    const char *start = bytes + pos;
                    // About a third of the fields of some files are decoded, at
                    // random: their length is worked out without a jump on it.
                    const char *tail = span ? start + span - 1 : &kNoByte;
                    std::uint64_t freed = static_cast<unsigned char>(*tail)
                        & (std::uint64_t(0) - std::uint64_t((entry & kDecoded) != 0));
                    if (freed == 0xFF) [[unlikely]] {
                        std::uint32_t wide;
                        std::memcpy(&wide, start + span - 5, sizeof wide);
                        freed = wide;
                    }
                    out[c] = QByteArrayView(start, static_cast<qsizetype>(span - freed));
                    pos += span + 1;
                }
                for (int c = have; c < cols; ++c)
                    out[c] = QByteArrayView();
                out += cols;
            }
        }
    }
    for (; row < from + count; ++row, out += cols)
        std::fill(out, out + cols, QByteArrayView());
}

void ParsedTable::prefetchIndex(std::uint64_t row) const
{
    if (row >= rowCount)
        return;
    const Segment &seg = segmentOf(row);
    const std::uint64_t r = row - seg.firstRow;
    __builtin_prefetch(&seg.rowOffset[r]);
    if (!seg.oneCellRows)
        __builtin_prefetch(&seg.rowFirstCell[r]);
}

void ParsedTable::prefetchCells(std::uint64_t row) const
{
    if (row >= rowCount)
        return;
    const Segment &seg = segmentOf(row);
    const std::uint64_t r = row - seg.firstRow;
    __builtin_prefetch(&seg.cellSpan[seg.firstCell(r)]);
    __builtin_prefetch(buffer.data() + seg.baseOffset + seg.rowOffset[r]);
}

void ParsedTable::rowViews(std::uint64_t row, int from, int count, QByteArrayView *out, RowCursor &cursor) const
{
    int have = 0;
    if (row < rowCount && from >= 0) {
        const Segment &seg = segmentOf(row);
        const std::uint64_t r = row - seg.firstRow;
        const std::uint32_t end = seg.firstCell(r + 1);
        if (cursor.row != row || cursor.col > from) {
            cursor.row = row;
            cursor.col = 0;
            cursor.cell = seg.firstCell(r);
            cursor.pos = seg.baseOffset + seg.rowOffset[r];
        }
        std::uint32_t idx = cursor.cell;
        std::uint64_t pos = cursor.pos;
        const std::uint32_t skip = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(from - cursor.col), end - idx));
        for (const std::uint32_t stop = idx + skip; idx < stop; ++idx) {
            std::uint64_t span = seg.cellSpan[idx] & kLengthMask;
            if (span == kLongSpan)
                span = seg.longSpans.at(idx);
            pos += span + 1;
        }
        if (cursor.col + static_cast<int>(skip) == from) {
            have = static_cast<int>(std::min<std::uint64_t>(count, end - idx));
            for (int c = 0; c < have; ++c, ++idx)
                out[c] = take(seg, idx, pos);
        }
        cursor.col += static_cast<int>(skip) + have;
        cursor.cell = idx;
        cursor.pos = pos;
    }
    for (int c = have; c < count; ++c)
        out[c] = QByteArrayView();
}

bool ParsedTable::rawRow(std::uint64_t row, QByteArrayView *bytes, int *fields) const
{
    if (row >= rowCount)
        return false;
    const Segment &seg = segmentOf(row);
    const std::uint64_t r = row - seg.firstRow;
    const std::uint32_t first = seg.firstCell(r);
    const std::uint32_t end = seg.firstCell(r + 1);
    std::uint64_t length = 0;
    for (std::uint32_t idx = first; idx < end; ++idx) {
        const std::uint16_t entry = seg.cellSpan[idx];
        if (entry & kDecoded)
            return false;
        std::uint64_t span = entry & kLengthMask;
        if (span == kLongSpan)
            span = seg.longSpans.at(idx);
        length += span + 1;
    }
    *fields = static_cast<int>(end - first);
    *bytes = QByteArrayView(buffer.data() + seg.baseOffset + seg.rowOffset[r],
                            static_cast<qsizetype>(length ? length - 1 : 0));
    return true;
}

// Rows follow each other without a gap, so a row ends where the next begins.
std::uint64_t ParsedTable::rowEnd(const Segment &seg, std::uint64_t localRow) const
{
    if (localRow + 1 < seg.rows())
        return seg.baseOffset + seg.rowOffset[localRow + 1];
    const auto next = static_cast<std::size_t>(&seg - segments.data()) + 1;
    if (next < segments.size() && segments[next].rows() > 0)
        return segments[next].baseOffset + segments[next].rowOffset[0];
    return buffer.size();
}

bool ParsedTable::originalRowInPlace(std::uint64_t row, QByteArrayView *bytes) const
{
    if (row >= rowCount)
        return false;
    const Segment &seg = segmentOf(row);
    const std::uint64_t r = row - seg.firstRow;
    if (!seg.rowCopies.empty() && seg.rowCopies.count(static_cast<std::uint32_t>(r)))
        return false;
    for (std::uint32_t idx = seg.firstCell(r), last = seg.firstCell(r + 1); idx < last; ++idx) {
        if (seg.cellSpan[idx] & kDecoded)
            return false;
    }
    const std::uint64_t start = seg.baseOffset + seg.rowOffset[r];
    *bytes = QByteArrayView(buffer.data() + start, static_cast<qsizetype>(rowEnd(seg, r) - start));
    return true;
}

std::uint64_t ParsedTable::originalRowSize(std::uint64_t row) const
{
    if (row >= rowCount)
        return 0;
    const Segment &seg = segmentOf(row);
    const std::uint64_t r = row - seg.firstRow;
    if (!seg.rowCopies.empty()) {
        auto it = seg.rowCopies.find(static_cast<std::uint32_t>(r));
        if (it != seg.rowCopies.end())
            return static_cast<std::uint64_t>(it->second.size());
    }
    // Re-encoded quoted fields take exactly the bytes they were read from.
    return rowEnd(seg, r) - (seg.baseOffset + seg.rowOffset[r]);
}

char *ParsedTable::copyOriginalRow(std::uint64_t row, char *out) const
{
    if (row >= rowCount)
        return out;
    const Segment &seg = segmentOf(row);
    const std::uint64_t r = row - seg.firstRow;
    if (!seg.rowCopies.empty()) {
        auto it = seg.rowCopies.find(static_cast<std::uint32_t>(r));
        if (it != seg.rowCopies.end()) {
            std::memcpy(out, it->second.constData(), static_cast<std::size_t>(it->second.size()));
            return out + it->second.size();
        }
    }
    return recreateRow(seg, r, out, false);
}

char *ParsedTable::recreateRow(const Segment &seg, std::uint64_t r, char *out, bool refuseOpen, bool chunked) const
{
    // The row as it stands, then each decoded field over its own span, which
    // its quoted form fills exactly. In chunks, the bytes before each decoded
    // field go just before it.
    const char *const start = buffer.data() + seg.baseOffset + seg.rowOffset[r];
    const char *const end = buffer.data() + rowEnd(seg, r);
    if (!chunked)
        std::memcpy(out, start, static_cast<std::size_t>(end - start));
    const char *p = start;
    const char *copied = start;
    for (std::uint32_t idx = seg.firstCell(r), last = seg.firstCell(r + 1); idx < last; ++idx) {
        const std::uint16_t entry = seg.cellSpan[idx];
        std::uint64_t span = entry & kLengthMask;
        if (span == kLongSpan)
            span = seg.longSpans.at(idx);
        if (entry & kDecoded) {
            if (chunked) {
                copyChunks(out + (copied - start), copied, static_cast<std::size_t>(p - copied));
                requoteChunks(spanText(p, entry, span), out + (p - start));
                copied = p + span;
            } else {
                requote(spanText(p, entry, span), span, out + (p - start));
            }
        } else if (refuseOpen && span > 0 && *p == '"') {
            return nullptr;
        }
        p += span + 1;
    }
    if (chunked)
        copyChunks(out + (copied - start), copied, static_cast<std::size_t>(end - copied));
    return out + (end - start);
}

char *ParsedTable::recreateAlone(std::uint64_t row, char *out, const char *limit) const
{
    if (row >= rowCount)
        return nullptr;
    const Segment &seg = segmentOf(row);
    const std::uint64_t r = row - seg.firstRow;
    if (!seg.rowCopies.empty() && seg.rowCopies.count(static_cast<std::uint32_t>(r)))
        return nullptr;
    const std::uint64_t end = rowEnd(seg, r);
    const std::uint64_t size = end - (seg.baseOffset + seg.rowOffset[r]);
    const auto room = static_cast<std::uint64_t>(limit - out);
    if (size > room)
        return nullptr;
    return recreateRow(seg, r, out, true, size + kCopySlack <= room && end + kCopySlack <= buffer.size());
}

std::uint64_t ParsedTable::originalRunSize(std::uint64_t row, std::uint64_t count) const
{
    if (row >= rowCount || count == 0)
        return 0;
    const Segment &seg = segmentOf(row);
    const std::uint64_t r = row - seg.firstRow;
    const std::uint64_t n = std::min(count, seg.rows() - r);
    return rowEnd(seg, r + n - 1) - (seg.baseOffset + seg.rowOffset[r]);
}

std::uint64_t ParsedTable::copyOriginalRun(std::uint64_t row, std::uint64_t count, char *out, char **end) const
{
    *end = out;
    if (row >= rowCount || count == 0)
        return 0;
    const Segment &seg = segmentOf(row);
    const std::uint64_t r0 = row - seg.firstRow;
    const std::uint64_t n = std::min(count, seg.rows() - r0);
    const std::uint64_t *bits = inPlaceBits().data();
    const auto inPlace = [bits](std::uint64_t at) { return (bits[at / 64] >> (at % 64) & 1) != 0; };
    std::uint64_t k = 0;
    for (; k < n; ++k) {
        if (!seg.rowCopies.empty() && seg.rowCopies.count(static_cast<std::uint32_t>(r0 + k)))
            break;
        if (k > 0 && k + 1 < n && inPlace(row + k) && inPlace(row + k + 1))
            break;
    }
    if (k == 0)
        return 0;
    // The rows as they stand in one copy, then each decoded field over its
    // own span, which its quoted form fills exactly.
    const char *const start = buffer.data() + seg.baseOffset + seg.rowOffset[r0];
    const char *const stop = buffer.data() + rowEnd(seg, r0 + k - 1);
    // In chunks, which read a little past the rows, unless the block ends there.
    const bool chunked = stop + kCopySlack <= buffer.data() + buffer.size();
    if (!chunked)
        std::memcpy(out, start, static_cast<std::size_t>(stop - start));
    if (requoteRows(seg, r0, k, start, stop, out, chunked)) {
        *end = out + (stop - start);
        return k;
    }
    // An unquoted field opens with a quote: the rows before its row go.
    char *w = out;
    std::uint64_t made = 0;
    for (; made < k; ++made) {
        char *const written = recreateRow(seg, r0 + made, w, true);
        if (!written)
            break;
        w = written;
    }
    *end = w;
    return made;
}

bool ParsedTable::requoteRows(const Segment &seg, std::uint64_t r0, std::uint64_t count, const char *start,
                              const char *stop, char *out, bool chunked) const
{
    const std::uint16_t *const spans = seg.cellSpan.data();
    const char *const base = buffer.data() + seg.baseOffset;
    const char *const limit = buffer.data() + buffer.size();
    std::uint64_t r = r0;
    std::uint32_t idx = seg.firstCell(r0);
    const std::uint32_t last = seg.firstCell(r0 + count);
    std::uint32_t rowLast = seg.firstCell(r0 + 1);
    const char *p = start;
    // Cells go in groups: first where each field starts and which were
    // decoded, then only the decoded ones, so that the walk does not stop
    // to guess at every field whether it was quoted.
    constexpr std::uint32_t kGroup = 64;
    const char *at[kGroup];
    std::uint64_t spanOf[kGroup];
    const char *copied = start;
    while (idx < last) {
        const std::uint32_t m = std::min(last - idx, kGroup);
        std::uint64_t decoded = 0;
        bool open = false;
        for (std::uint32_t j = 0; j < m; ++j, ++idx) {
            while (idx == rowLast) {
                ++r;
                p = base + seg.rowOffset[r];
                rowLast = seg.firstCell(r + 1);
            }
            const std::uint16_t entry = spans[idx];
            std::uint64_t span = entry & kLengthMask;
            if (span == kLongSpan)
                span = seg.longSpans.at(idx);
            const bool isDecoded = (entry & kDecoded) != 0;
            at[j] = p;
            spanOf[j] = span;
            decoded |= std::uint64_t(isDecoded) << j;
            const char first = p < limit ? *p : 0;
            open |= !isDecoded & (span != 0) & (first == '"');
            p += span + 1;
        }
        if (open)
            return false;
        while (decoded) {
            const int j = __builtin_ctzll(decoded);
            decoded &= decoded - 1;
            if (chunked) {
                copyChunks(out + (copied - start), copied, static_cast<std::size_t>(at[j] - copied));
                requoteChunks(spanText(at[j], kDecoded, spanOf[j]), out + (at[j] - start));
                copied = at[j] + spanOf[j];
            } else {
                requote(spanText(at[j], kDecoded, spanOf[j]), spanOf[j], out + (at[j] - start));
            }
        }
    }
    if (chunked)
        copyChunks(out + (copied - start), copied, static_cast<std::size_t>(stop - copied));
    return true;
}

std::uint64_t ParsedTable::inPlaceRun(std::uint64_t row, std::uint64_t count, QByteArrayView *bytes,
                                      const std::function<bool(std::uint64_t, QByteArrayView)> &keepQuoted) const
{
    if (row >= rowCount || count == 0)
        return 0;
    const Segment &seg = segmentOf(row);
    const std::uint64_t r = row - seg.firstRow;
    const std::uint64_t n = std::min(count, seg.rows() - r);
    // The run ends at the first row that does not stand in place.
    const std::vector<std::uint64_t> &bits = inPlaceBits();
    std::uint64_t k = 0;
    while (k < n) {
        const std::uint64_t at = row + k;
        // The bits of [at, at + 64) that are still in the run, from bit 0 on.
        std::uint64_t word = bits[at / 64] >> (at % 64);
        if (at % 64 && at / 64 + 1 < bits.size())
            word |= bits[at / 64 + 1] << (64 - at % 64);
        const std::uint64_t standing = word == ~std::uint64_t(0) ? 64 : static_cast<std::uint64_t>(__builtin_ctzll(~word));
        k += standing;
        if (standing < 64)
            break;
    }
    k = std::min(k, n);
    if (k == 0)
        return 0;
    const char *base = buffer.data() + seg.baseOffset;
    const char *start = base + seg.rowOffset[r];
    const char *end = buffer.data() + rowEnd(seg, r + k - 1);
    // A quote that opens a field may be one left open at the end of the file
    // (read as data); the caller decides whether its row may go as read.
    for (const char *p = start; p < end;) {
        const void *hit = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        if (!hit)
            break;
        const char *q = static_cast<const char *>(hit);
        if (q != start && q[-1] != separator && q[-1] != '\r' && q[-1] != '\n') {
            p = q + 1;
            continue;
        }
        const auto local = static_cast<std::uint32_t>(q - base);
        const std::uint32_t *offsets = seg.rowOffset.data();
        const auto j = static_cast<std::uint64_t>(std::upper_bound(offsets + r, offsets + r + k, local) - offsets) - 1;
        const char *rowStart = base + seg.rowOffset[j];
        const char *rowStop = buffer.data() + rowEnd(seg, j);
        if (!keepQuoted(seg.firstRow + j, QByteArrayView(rowStart, rowStop - rowStart))) {
            k = j - r;
            end = rowStart;
            break;
        }
        p = rowStop;
    }
    *bytes = QByteArrayView(start, end - start);
    return k;
}

void ParsedTable::inPlaceRows(const std::uint64_t *rows, std::size_t count, QByteArrayView *out) const
{
    // Rows from all over the block: each row's index entry is asked for well
    // ahead, its bytes when it is found, so that the caller, which reads the
    // bytes once the whole batch is found, waits for neither.
    constexpr std::size_t kIndexAhead = 64;
    // A table read by two threads has two segments.
    const auto segmentFor = [&](std::uint64_t row) -> const Segment & {
        if (segments.size() <= 2)
            return segments.size() == 2 && row >= segments[1].firstRow ? segments[1] : segments[0];
        return segmentOf(row);
    };
    // One bit a row says whether it stands in place; its word is asked for
    // with the index entry, or every row would wait for it. Where every row
    // stands, the bits are not read at all.
    const std::uint64_t *bits = inPlaceBits().data();
    const bool allInPlace = m_allInPlace;
    const char *const base = buffer.data();
    const auto askIndex = [&](std::size_t i) {
        if (rows[i] >= rowCount)
            return;
        const Segment &seg = segmentFor(rows[i]);
        __builtin_prefetch(seg.rowOffset.data() + (rows[i] - seg.firstRow));
        if (!allInPlace)
            __builtin_prefetch(bits + rows[i] / 64);
    };
    // The row's span into out[i] (no data: it does not stand in place), and
    // its bytes asked for.
    const auto locate = [&](std::size_t i) {
        out[i] = QByteArrayView();
        if (rows[i] >= rowCount)
            return;
        const Segment &seg = segmentFor(rows[i]);
        const std::uint64_t r = rows[i] - seg.firstRow;
        const std::uint64_t start = seg.baseOffset + seg.rowOffset[r];
        if (!allInPlace && !(bits[rows[i] / 64] >> (rows[i] % 64) & 1)) {
            // The caller copies it field by field (copyOriginalRow): its cell
            // entries and bytes are wanted all the same.
            if (!seg.oneCellRows)
                __builtin_prefetch(seg.rowFirstCell.data() + r);
            __builtin_prefetch(base + start);
            if (r + 1 < seg.rows())
                __builtin_prefetch(base + std::min(seg.baseOffset + seg.rowOffset[r + 1] - 1, start + 255));
            return;
        }
        const std::uint64_t end = r + 1 < seg.rows() ? seg.baseOffset + seg.rowOffset[r + 1] : rowEnd(seg, r);
        out[i] = QByteArrayView(base + start, static_cast<qsizetype>(end - start));
        // A short row often spans two cache lines: its first and last are asked for.
        __builtin_prefetch(base + start);
        if (end > start)
            __builtin_prefetch(base + std::min(end - 1, start + 255));
    };
    for (std::size_t i = 0; i < count && i < kIndexAhead; ++i)
        askIndex(i);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kIndexAhead < count)
            askIndex(i + kIndexAhead);
        locate(i);
    }
}

bool ParsedTable::standsInPlace(std::uint64_t row) const
{
    if (row >= rowCount)
        return false;
    return inPlaceBits()[row / 64] >> (row % 64) & 1;
}

std::uint64_t ParsedTable::rowsInPlace() const
{
    std::uint64_t count = 0;
    for (const std::uint64_t word : inPlaceBits())
        count += static_cast<std::uint64_t>(__builtin_popcountll(word));
    return count;
}

const std::vector<std::uint64_t> &ParsedTable::inPlaceBits() const
{
    std::call_once(m_inPlaceOnce, [this] {
        std::vector<std::uint64_t> bits((rowCount + 63) / 64, ~std::uint64_t(0));
        // Segments that meet inside a word clear its bits from two threads.
        const auto clear = [&](std::uint64_t row) {
            std::atomic_ref<std::uint64_t>(bits[row / 64]).fetch_and(~(std::uint64_t(1) << (row % 64)),
                                                                     std::memory_order_relaxed);
        };
        const auto sweep = [&](const Segment &seg) {
            const std::uint16_t *span = seg.cellSpan.data();
            const std::uint64_t rows = seg.rows();
            if (rows == 0)
                return;
            // Decoded cells are rare: look at four entries at a time, and walk
            // the rows along only where one turns up.
            const std::uint32_t stop = seg.firstCell(rows);
            std::uint64_t r = 0;
            constexpr std::uint64_t kDecodedBits = 0x8000800080008000ull;
            static_assert(kDecoded == 0x8000);
            for (std::uint32_t idx = seg.firstCell(0); idx < stop;) {
                if (idx + 4 <= stop) {
                    std::uint64_t four;
                    std::memcpy(&four, span + idx, sizeof four);
                    if (!(four & kDecodedBits)) {
                        idx += 4;
                        continue;
                    }
                }
                for (const std::uint32_t end = std::min(idx + 4, stop); idx < end; ++idx) {
                    if (!(span[idx] & kDecoded))
                        continue;
                    while (seg.firstCell(r + 1) <= idx)
                        ++r;
                    clear(seg.firstRow + r);
                }
            }
            for (const auto &copy : seg.rowCopies)
                clear(seg.firstRow + copy.first);
        };
        // Big tables have a segment for each thread that read them: the
        // second is swept beside the first.
        constexpr std::uint64_t kThreadRows = 1 << 16;
        const std::size_t half = segments.size() / 2;
        if (segments.size() >= 2 && rowCount >= kThreadRows) {
            std::thread helper([&] {
                for (std::size_t i = half; i < segments.size(); ++i)
                    sweep(segments[i]);
            });
            for (std::size_t i = 0; i < half; ++i)
                sweep(segments[i]);
            helper.join();
        } else {
            for (const Segment &seg : segments)
                sweep(seg);
        }
        m_allInPlace = std::all_of(bits.begin(), bits.end(), [](std::uint64_t w) { return w == ~std::uint64_t(0); });
        if (rowCount % 64)
            bits.back() &= (std::uint64_t(1) << (rowCount % 64)) - 1;
        m_inPlaceBits = std::move(bits);
    });
    return m_inPlaceBits;
}
