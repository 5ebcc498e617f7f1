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
