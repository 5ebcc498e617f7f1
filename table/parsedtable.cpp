#include "table/parsedtable.h"

#include <algorithm>
#include <cstring>

const ParsedTable::Segment &ParsedTable::segmentOf(std::uint64_t row) const
{
    auto it = std::upper_bound(segments.begin(), segments.end(), row,
                               [](std::uint64_t r, const Segment &s) { return r < s.firstRow; });
    return *(it - 1);
}

// The cell's text; advances pos past its span and the separator after it.
QByteArrayView ParsedTable::take(const Segment &seg, std::uint32_t cell, std::uint64_t &pos) const
{
    const std::uint16_t entry = seg.cellSpan[cell];
    std::uint64_t span = entry & kLengthMask;
    if (span == kLongSpan)
        span = seg.longSpans.at(cell);
    const char *start = buffer.data() + pos;
    std::uint64_t length = span;
    if (entry & kDecoded) {
        // Freed byte count at the end of the span: one byte below 0x80, else
        // 0xFF preceded by a 32-bit count.
        const auto last = static_cast<unsigned char>(start[span - 1]);
        std::uint64_t freed = last;
        if (last == 0xFF) {
            std::uint32_t wide;
            std::memcpy(&wide, start + span - 5, sizeof wide);
            freed = wide;
        }
        length = span - freed;
    }
    pos += span + 1;
    return QByteArrayView(start, static_cast<qsizetype>(length));
}

QByteArrayView ParsedTable::cell(std::uint64_t row, int col) const
{
    if (row >= rowCount || col < 0)
        return {};
    const Segment &seg = segmentOf(row);
    const std::uint64_t r = row - seg.firstRow;
    std::uint32_t idx = seg.rowFirstCell[r];
    const std::uint32_t end = seg.rowFirstCell[r + 1];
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

void ParsedTable::rowViews(std::uint64_t row, int count, QByteArrayView *out) const
{
    int have = 0;
    if (row < rowCount) {
        const Segment &seg = segmentOf(row);
        const std::uint64_t r = row - seg.firstRow;
        std::uint32_t idx = seg.rowFirstCell[r];
        have = static_cast<int>(std::min<std::uint64_t>(count, seg.rowFirstCell[r + 1] - idx));
        std::uint64_t pos = seg.baseOffset + seg.rowOffset[r];
        for (int c = 0; c < have; ++c, ++idx)
            out[c] = take(seg, idx, pos);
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
    const std::uint32_t first = seg.rowFirstCell[r];
    const std::uint32_t end = seg.rowFirstCell[r + 1];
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
    for (std::uint32_t idx = seg.rowFirstCell[r], last = seg.rowFirstCell[r + 1]; idx < last; ++idx) {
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
    const std::uint64_t start = seg.baseOffset + seg.rowOffset[r];
    const std::uint64_t end = rowEnd(seg, r);
    const std::uint32_t first = seg.rowFirstCell[r];
    const std::uint32_t last = seg.rowFirstCell[r + 1];
    bool decoded = false;
    for (std::uint32_t idx = first; idx < last && !decoded; ++idx)
        decoded = seg.cellSpan[idx] & kDecoded;
    if (!decoded) {
        std::memcpy(out, buffer.data() + start, end - start);
        return out + (end - start);
    }
    std::uint64_t pos = start;
    for (std::uint32_t idx = first; idx < last; ++idx) {
        if (idx > first)
            *out++ = buffer[pos - 1]; // the separator
        const bool quoted = seg.cellSpan[idx] & kDecoded;
        const QByteArrayView text = take(seg, idx, pos);
        if (!quoted) {
            std::memcpy(out, text.data(), static_cast<std::size_t>(text.size()));
            out += text.size();
            continue;
        }
        *out++ = '"';
        for (char ch : text) {
            *out++ = ch;
            if (ch == '"')
                *out++ = '"';
        }
        *out++ = '"';
    }
    // What follows the last field: a dropped empty piece and the line end.
    const std::uint64_t tail = first < last ? pos - 1 : start;
    std::memcpy(out, buffer.data() + tail, end - tail);
    return out + (end - tail);
}

std::uint64_t ParsedTable::inPlaceRun(std::uint64_t row, std::uint64_t count, QByteArrayView *bytes,
                                      const std::function<bool(QByteArrayView)> &keepQuoted) const
{
    if (row >= rowCount || count == 0)
        return 0;
    const Segment &seg = segmentOf(row);
    const std::uint64_t r = row - seg.firstRow;
    const std::uint64_t n = std::min(count, seg.rows() - r);
    const std::uint16_t *span = seg.cellSpan.data();
    const std::uint32_t *first = seg.rowFirstCell.data();
    // The run ends at the row of the first decoded cell. Decoded cells are
    // rare: look at four entries at a time.
    const std::uint32_t stop = first[r + n];
    std::uint32_t idx = first[r];
    constexpr std::uint64_t kDecodedBits = 0x8000800080008000ull;
    static_assert(kDecoded == 0x8000);
    for (std::uint64_t four; idx + 4 <= stop; idx += 4) {
        std::memcpy(&four, span + idx, sizeof four);
        if (four & kDecodedBits)
            break;
    }
    while (idx < stop && !(span[idx] & kDecoded))
        ++idx;
    // The row holding cell idx is the last one starting at or before it.
    std::uint64_t k = idx == stop ? n
                                  : static_cast<std::uint64_t>(std::upper_bound(first + r, first + r + n, idx) - first)
                                        - 1 - r;
    if (!seg.rowCopies.empty()) {
        for (std::uint64_t j = 0; j < k; ++j) {
            if (seg.rowCopies.count(static_cast<std::uint32_t>(r + j))) {
                k = j;
                break;
            }
        }
    }
    if (k == 0)
        return 0;
    const char *base = buffer.data() + seg.baseOffset;
    const char *start = base + seg.rowOffset[r];
    const char *end = buffer.data() + rowEnd(seg, r + k - 1);
    // Quotes in rows that stand in place are rare (a quote inside a field, or
    // one left open); find them in one sweep, then the row each belongs to.
    for (const char *p = start; p < end;) {
        const auto *quote = static_cast<const char *>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (!quote)
            break;
        const auto at = static_cast<std::uint32_t>(quote - base);
        const std::uint32_t *offsets = seg.rowOffset.data();
        const std::uint64_t j = static_cast<std::uint64_t>(std::upper_bound(offsets + r, offsets + r + k, at) - offsets) - 1;
        const char *rowStart = base + offsets[j];
        const char *rowStop = buffer.data() + rowEnd(seg, j);
        if (!keepQuoted(QByteArrayView(rowStart, rowStop - rowStart))) {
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
    // Each step's loads for all rows are independent, so the processor waits
    // for their memory once per step, not once per row.
    constexpr std::size_t kStep = 32;
    const Segment *segment[kStep];
    std::uint64_t start[kStep];
    std::uint64_t end[kStep];
    std::uint32_t firstCell[kStep];
    std::uint32_t endCell[kStep];
    for (std::size_t from = 0; from < count; from += kStep) {
        const std::size_t n = std::min(kStep, count - from);
        const std::uint64_t *row = rows + from;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t at = row[i] < rowCount ? row[i] : 0;
            const Segment &seg = segments.size() == 1 ? segments[0] : segmentOf(at);
            const std::uint64_t r = at - seg.firstRow;
            segment[i] = &seg;
            start[i] = seg.baseOffset + seg.rowOffset[r];
            end[i] = rowEnd(seg, r);
            firstCell[i] = seg.rowFirstCell[r];
            endCell[i] = seg.rowFirstCell[r + 1];
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Segment &seg = *segment[i];
            std::uint16_t any = 0;
            for (std::uint32_t idx = firstCell[i]; idx < endCell[i]; ++idx)
                any |= seg.cellSpan[idx];
            const bool copied = !seg.rowCopies.empty()
                && seg.rowCopies.count(static_cast<std::uint32_t>(row[i] - seg.firstRow));
            out[from + i] = row[i] < rowCount && !(any & kDecoded) && !copied
                ? QByteArrayView(buffer.data() + start[i], static_cast<qsizetype>(end[i] - start[i]))
                : QByteArrayView();
        }
        // The caller copies the rows next: ask for their bytes now.
        for (std::size_t i = 0; i < n; ++i) {
            const char *bytes = buffer.data() + start[i];
            for (std::uint64_t at = 0; at < end[i] - start[i] && at < 256; at += 64)
                __builtin_prefetch(bytes + at);
        }
    }
}
