/*
 * Computes the cells that a fill down or a fill series puts into a block of grid rows and returns
 * them packed, without changing the grid. For a series, the first row's cell of each column is
 * parsed into a number scaled to an integer, the second row's cell may set the step, and the
 * values are formatted back in the first cell's shape. Integer arithmetic keeps decimals exact.
 * Both fills pack row by row, so the cell in row r and column c has its end at ends[r * cols + c].
 */
#include "table/fillseries.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Fits 64 bits up to n = 18, the most digits parseSeriesValue accepts; 0 gives 1.
std::int64_t power10(int n)
{
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

QByteArray formatValue(const SeriesValue &shape, std::int64_t scaled, int decimals)
{
    QByteArray out = shape.prefix;
    const bool negative = scaled < 0;
    // Negated as unsigned, so that the smallest 64-bit value does not overflow.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    const std::uint64_t unit = static_cast<std::uint64_t>(power10(decimals));
    QByteArray whole = QByteArray::number(static_cast<qulonglong>(magnitude / unit));
    // The width leaves the sign out: with prefix item and 3 digits, 10 gives item010 and -1 gives
    // item-001.
    if (whole.size() < shape.digits && shape.digits > 1)
        whole = QByteArray(shape.digits - whole.size(), '0') + whole;
    if (negative)
        out += '-';
    out += whole;
    if (decimals > 0) {
        // The remainder loses its leading zeros and gets them back: 105 with 2 decimals is 1 and
        // 5, written 1.05.
        QByteArray fraction = QByteArray::number(static_cast<qulonglong>(magnitude % unit));
        out += shape.mark;
        out += QByteArray(decimals - fraction.size(), '0') + fraction;
    }
    return out;
}

} // namespace

std::optional<SeriesValue> parseSeriesValue(QByteArrayView cell)
{
    if (cell.isEmpty())
        return std::nullopt;
    SeriesValue v;
    qsizetype end = cell.size();
    qsizetype i = end;
    // Both forms must end in a digit, so "5." or "12 kg" gives no series. i is where the last run
    // of digits starts.
    while (i > 0 && isDigit(cell[i - 1]))
        --i;
    if (i == end)
        return std::nullopt;
    // A plain number: [sign] digits [mark digits].
    qsizetype p = 0;
    const bool sign = cell[0] == '-' || cell[0] == '+';
    p = sign ? 1 : 0;
    qsizetype intFrom = p;
    while (p < end && isDigit(cell[p]))
        ++p;
    qsizetype intTo = p;
    // Digits are needed before the mark: .5 is read as text "." followed by 5, and 1.2.3 as text
    // "1.2." followed by 3.
    bool plain = intTo > intFrom && (p == end || ((cell[p] == '.' || cell[p] == ',') && p + 1 < end));
    if (plain && p < end) {
        v.mark = cell[p];
        ++p;
        while (p < end && isDigit(cell[p]))
            ++p;
        plain = p == end;
    }
    if (plain) {
        const qsizetype fracFrom = intTo < end ? intTo + 1 : end;
        v.decimals = static_cast<int>(end - fracFrom);
        v.digits = static_cast<int>(intTo - intFrom);
        // Up to 18 digits the scaled value stays below 10^18 and fits 64 bits. For example, 12.50
        // has 2 digits and 2 decimals and is scaled to 1250.
        if (v.digits + v.decimals > 18)
            return std::nullopt;
        std::int64_t scaled = 0;
        for (qsizetype k = intFrom; k < intTo; ++k)
            scaled = scaled * 10 + (cell[k] - '0');
        for (qsizetype k = fracFrom; k < end; ++k)
            scaled = scaled * 10 + (cell[k] - '0');
        v.scaled = cell[0] == '-' ? -scaled : scaled;
        v.plainNumber = true;
        return v;
    }
    // Text ending in a whole number.
    if (end - i > 18)
        return std::nullopt;
    // item009 becomes prefix item, 3 digits and value 9.
    v.prefix = cell.first(i).toByteArray();
    v.digits = static_cast<int>(end - i);
    for (qsizetype k = i; k < end; ++k)
        v.scaled = v.scaled * 10 + (cell[k] - '0');
    return v;
}

StringGrid::PackedCells fillDownCells(const StringGrid &grid, int col, int cols, const std::vector<int> &rows)
{
    StringGrid::PackedCells out;
    if (rows.empty() || cols <= 0)
        return out;
    std::vector<QByteArray> top;
    for (int c = 0; c < cols; ++c)
        top.push_back(grid.Cells(col + c, rows.front()));
    out.ends.reserve(rows.size() * static_cast<std::size_t>(cols));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < cols; ++c) {
            out.bytes += top[static_cast<std::size_t>(c)];
            out.ends.push_back(out.bytes.size());
        }
    }
    return out;
}

StringGrid::PackedCells fillSeriesCells(const StringGrid &grid, int col, int cols, const std::vector<int> &rows)
{
    StringGrid::PackedCells out;
    if (rows.empty() || cols <= 0)
        return out;
    std::vector<std::vector<QByteArray>> columns(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c) {
        std::vector<QByteArray> &texts = columns[static_cast<std::size_t>(c)];
        const QByteArray top = grid.Cells(col + c, rows.front());
        const std::optional<SeriesValue> first = parseSeriesValue(top);
        // A top cell without a number is repeated down the column.
        if (!first) {
            texts.assign(rows.size(), top);
            continue;
        }
        SeriesValue shape = *first;
        int decimals = first->decimals;
        std::int64_t start = first->scaled;
        // One whole unit at this scale: 1.5 is 15 with step 10, so 2.5 follows.
        std::int64_t step = power10(decimals);
        if (rows.size() >= 2) {
            const std::optional<SeriesValue> second = parseSeriesValue(grid.cellView(col + c, rows[1]));
            // A second cell of another kind or with another prefix is ignored and the step stays
            // one.
            if (second && second->plainNumber == first->plainNumber && second->prefix == first->prefix) {
                // Both values go to the finer scale: 1 and 1.25 become 100 and 125, so the step is
                // 25 and the third value 1.50.
                decimals = std::max(first->decimals, second->decimals);
                start = first->scaled * power10(decimals - first->decimals);
                step = second->scaled * power10(decimals - second->decimals) - start;
                // The narrower width wins: a9 and a10 go on with a11, a08 and a09 with a10.
                shape.digits = std::min(first->digits, second->digits);
            }
        }
        // The leading zeros of a text's number are its width; a plain
        // number keeps none.
        if (shape.plainNumber)
            shape.digits = 0;
        // The first row keeps its exact text, such as +5 or 007. The second is written anew from
        // the series like the rest, so a plain 008 there becomes 8.
        for (std::size_t r = 0; r < rows.size(); ++r)
            texts.push_back(r == 0 ? top : formatValue(shape, start + step * static_cast<std::int64_t>(r), decimals));
    }
    out.ends.reserve(rows.size() * static_cast<std::size_t>(cols));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < cols; ++c) {
            out.bytes += columns[static_cast<std::size_t>(c)][r];
            out.ends.push_back(out.bytes.size());
        }
    }
    return out;
}
