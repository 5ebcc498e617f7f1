/*
 * Sorts rows by several columns by turning each row's keys into one byte string whose byte order
 * is the wanted order. multiSortOrder builds and sorts these strings in two halves, then merges
 * the halves. appendKey writes the bytes of one key, and for a number key reads the cell through
 * parseLocaleNumber. Comparisons look up the rest of a long key in the halves' arenas, so these
 * must stay as built until the merge is over.
 */
#include "table/multisort.h"

#include "base/cores.h"
#include "table/cellcollator.h"
#include "table/shownrows.h"
#include "table/sortkeybytes.h"
#include "table/stringgrid.h"
#include "table/twohalves.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <limits>
#include <thread>

namespace {

using sortkeybytes::isDigit;

// A row's place in the sort: its first sixteen key bytes as two numbers
// decide most comparisons without touching the key arena.
struct Entry {
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t index;  // in the rows sorted
    std::uint32_t length; // of the whole key
};

// Key bytes of each key are prefix-free (a text ends in a 0 byte that it
// holds nowhere else, a number has a fixed width), so one row's keys are
// simply concatenated, and a descending key is its bytes inverted.
constexpr std::uint8_t kNumberCell = 1;
// Ascending, numbers come before texts and texts before empty cells. Inverted, 1 becomes 0xFE and
// 2 becomes 0xFD, so texts come first and both stay below 0xFF.
constexpr std::uint8_t kTextCell = 2;
constexpr std::uint8_t kEmptyAscending = 3;
// Inverted classes of a descending key stay below this, so empty cells stay last.
constexpr std::uint8_t kEmptyAlways = 0xFF;

// Not a number sorts with the largest ones.
void appendNumber(double value, std::vector<std::uint8_t> &out)
{
    sortkeybytes::appendNumber(value != value ? std::numeric_limits<double>::infinity() : value, out);
}

// Text as collation bytes without any 0 byte.
using TextBytes = sortkeybytes::TextKeys;

void appendKey(const SortKey &key, TextBytes &text, const NumberFormat &format, QByteArrayView cell,
               std::vector<std::uint8_t> &out)
{
    const std::size_t at = out.size();
    switch (key.kind) {
    case SortKind::Text:
        text.append(cell, out);
        out.push_back(0);
        break;
    case SortKind::Number: {
        double value = 0;
        if (cell.isEmpty()) {
            // Returning here skips the inversion below, which would turn 0xFF into 0 and put empty
            // cells first.
            out.push_back(key.descending ? kEmptyAlways : kEmptyAscending);
            return;
        }
        if (parseLocaleNumber(cell, format, &value)) {
            out.push_back(kNumberCell);
            appendNumber(value, out);
        } else {
            out.push_back(kTextCell);
            text.append(cell, out);
            out.push_back(0);
        }
        break;
    }
    case SortKind::Natural:
        sortkeybytes::appendNatural(cell, text, out);
        out.push_back(0);
        break;
    }
    // Only this key's bytes are inverted, not those of earlier keys in out. The closing 0 becomes
    // 0xFF, so a text sorts after any longer one that begins with it.
    if (key.descending) {
        for (std::size_t k = at; k < out.size(); ++k)
            out[k] = static_cast<std::uint8_t>(~out[k]);
    }
}

// The keys of one half's rows, end to end in arena, and where each row's begin. Offsets stay right
// when the arena grows and moves; pointers would not.
struct Half {
    std::vector<std::uint8_t> arena;
    std::vector<std::uint64_t> offsets;
};

} // namespace

NumberFormat NumberFormat::of(const QLocale &locale)
{
    return {locale.groupSeparator().toUtf8(), locale.decimalPoint().toUtf8()};
}

// Copies the cell into text without group separators and with a point as decimal mark, then
// converts the copy. The copy counts only for a cell with well-placed groups; others go unchanged
// to parseCellNumber. Blank cells and those over 400 bytes are not numbers.
bool parseLocaleNumber(QByteArrayView cell, const NumberFormat &format, double *value)
{
    qsizetype from = 0;
    qsizetype to = cell.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (from < to && blank(cell[from]))
        ++from;
    while (to > from && blank(cell[to - 1]))
        --to;
    if (from == to || to - from > 400)
        return false;
    const QByteArrayView group(format.group);
    const QByteArrayView decimal(format.decimal);
    // Locales that group with a no-break space are often typed with a plain one.
    const bool spaceGroups = group == "\xC2\xA0" || group == "\xE2\x80\xAF";
    auto groupAt = [&](qsizetype i) -> qsizetype {
        if (!group.isEmpty() && cell.sliced(i, to - i).startsWith(group))
            return group.size();
        return spaceGroups && cell[i] == ' ' ? 1 : 0;
    };
    // Holds the longest cell let through plus the added leading 0; no other step writes more bytes
    // than it reads.
    char text[420];
    qsizetype n = 0;
    qsizetype i = from;
    if (cell[i] == '+' || cell[i] == '-')
        text[n++] = cell[i++];
    text[n++] = '0';
    int run = 0;
    int groups = 0;
    bool grouped = true;
    while (i < to) {
        if (isDigit(cell[i])) {
            text[n++] = cell[i++];
            ++run;
            continue;
        }
        const qsizetype g = groupAt(i);
        // A separator counts only with a digit after it; otherwise the integer part ends here.
        if (g == 0 || i + g >= to || !isDigit(cell[i + g]))
            break;
        // The first group holds one to three digits, every later one three.
        if (run == 0 || (groups == 0 ? run > 3 : run != 3)) {
            grouped = false;
            break;
        }
        ++groups;
        run = 0;
        i += g;
    }
    // With comma groups, 1,234,567 has runs of 1, 3 and 3 and passes, while 12,34 ends on a run of
    // 2 and is left to parseCellNumber.
    bool ok = grouped && run > 0 && (groups == 0 || run == 3);
    if (ok && i < to && !decimal.isEmpty() && cell.sliced(i, to - i).startsWith(decimal)) {
        i += decimal.size();
        text[n++] = '.';
        while (i < to && isDigit(cell[i]))
            text[n++] = cell[i++];
    }
    if (ok && i < to && (cell[i] == 'e' || cell[i] == 'E')) {
        text[n++] = 'e';
        ++i;
        if (i < to && (cell[i] == '+' || cell[i] == '-'))
            text[n++] = cell[i++];
        const qsizetype digitsFrom = i;
        while (i < to && isDigit(cell[i]))
            text[n++] = cell[i++];
        ok = i > digitsFrom;
    }
    if (!ok || i != to || groups == 0)
        return parseCellNumber(cell, value);
    double parsed = 0;
    // from_chars accepts a leading minus but not a plus.
    const char *begin = text[0] == '+' ? text + 1 : text;
    const auto result = std::from_chars(begin, text + n, parsed);
    if (result.ec == std::errc::result_out_of_range)
        return parseCellNumber(cell, value);
    if (result.ptr != text + n)
        return false;
    *value = parsed;
    return true;
}

// The result gives, for each place after the fixed rows, the row that moves there, both counted
// from the first row that is not fixed. It is empty when there is no key or there are fewer than
// two rows to sort.
std::vector<int> multiSortOrder(const StringGrid &grid, const std::vector<SortKey> &keys, const ShownRows &rows,
                                const CellCollator &collator, const NumberFormat &format)
{
    const int first = grid.FixedRows();
    const int total = grid.RowCount() - first;
    const int n = rows.size();
    if (total < 2 || n < 2 || keys.empty())
        return {};
    std::vector<Entry> entries(static_cast<std::size_t>(n));
    Half halves[2];
    const int split = n / 2;
    // The keys whose text fell back from the ASCII ranks to the collator.
    std::vector<std::atomic<bool>> noRanks(keys.size());
    // Fills one half's arena, offsets and entries, and gives up with false once a text fails under
    // the ASCII ranks. It can run again for the same half, so it starts by clearing the arena.
    auto build = [&](int half, int from, int to, const CellCollator &own) {
        std::vector<TextBytes> texts;
        for (std::size_t k = 0; k < keys.size(); ++k)
            texts.push_back({own, noRanks[k] ? nullptr : own.asciiRanks()});
        Half &h = halves[half];
        h.arena.clear();
        h.arena.reserve(static_cast<std::size_t>(to - from) * 12 * keys.size());
        h.offsets.resize(static_cast<std::size_t>(to - from));
        for (int i = from; i < to; ++i) {
            const std::size_t at = h.arena.size();
            h.offsets[static_cast<std::size_t>(i - from)] = at;
            const int row = rows[i];
            for (std::size_t k = 0; k < keys.size(); ++k) {
                appendKey(keys[k], texts[k], format, grid.cellView(keys[k].column, row), h.arena);
                if (texts[k].failed) {
                    noRanks[k] = true;
                    return false;
                }
            }
            std::uint64_t words[2] = {0, 0};
            const std::size_t length = h.arena.size() - at;
            const std::size_t m = std::min<std::size_t>(16, length);
            // The first byte goes to the top of the word, so number order is byte order: key bytes
            // 02 41 00 give high 0x0241000000000000 and low 0.
            for (std::size_t b = 0; b < m; ++b)
                words[b / 8] |= static_cast<std::uint64_t>(h.arena[at + b]) << (56 - 8 * (b % 8));
            entries[static_cast<std::size_t>(i)] = {words[0], words[1], static_cast<std::uint32_t>(i),
                                                    static_cast<std::uint32_t>(length)};
        }
        return true;
    };
    // Relies on onTwoHalves cutting the rows at split, as does the merge below.
    auto key = [&](std::uint32_t index) {
        const bool second = index >= static_cast<std::uint32_t>(split);
        const Half &h = halves[second ? 1 : 0];
        return h.arena.data() + h.offsets[second ? index - static_cast<std::uint32_t>(split) : index];
    };
    auto before = [&](const Entry &a, const Entry &b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        const std::uint32_t shorter = std::min(a.length, b.length);
        if (shorter > 16) {
            const int c = std::memcmp(key(a.index) + 16, key(b.index) + 16, shorter - 16);
            if (c != 0)
                return c < 0;
        }
        // The zero padding of a short key looks like real 0 bytes in the two numbers, so the
        // length settles such a tie.
        if (a.length != b.length)
            return a.length < b.length;
        // Indexes differ, so no two entries compare equal: rows with equal keys keep their order,
        // descending too, though std::sort is not stable.
        return a.index < b.index;
    };
    // A cell outside printable ASCII sends its key back to the collator, and
    // every row's keys are built again, as the two kinds do not compare.
    for (int attempt = 0; attempt <= static_cast<int>(keys.size()); ++attempt) {
        // The loop's bound counts on each failed pass marking at least one more key in noRanks:
        // two keys need at most three passes.
        std::atomic<bool> failed{false};
        const CellCollator second(collator);
        onTwoHalves(n, 50000, [&](int half, int from, int to) {
            if (!build(half, from, to, half == 0 ? collator : second)) {
                failed = true;
                return;
            }
            if (!failed)
                std::sort(entries.begin() + from, entries.begin() + to, before);
        });
        if (!failed)
            break;
    }
    std::vector<std::uint32_t> sorted(static_cast<std::size_t>(n));
    {
        const Entry *a = entries.data();
        const Entry *b = entries.data() + split;
        const int na = split;
        const int nb = n - split;
        const int frontCount = n / 2;
        // The two sorted halves merge from both ends at once.
        auto back = [&] {
            int i = na - 1;
            int j = nb - 1;
            for (int k = n - 1; k >= frontCount; --k) {
                if (j < 0 || (i >= 0 && before(b[j], a[i])))
                    sorted[static_cast<std::size_t>(k)] = a[i--].index;
                else
                    sorted[static_cast<std::size_t>(k)] = b[j--].index;
            }
        };
        auto front = [&] {
            int i = 0;
            int j = 0;
            for (int k = 0; k < frontCount; ++k) {
                // Together with the test in back this places each row exactly once: as no two
                // entries are equal, both ends agree on which rows belong to the front part.
                if (j >= nb || (i < na && !before(b[j], a[i])))
                    sorted[static_cast<std::size_t>(k)] = a[i++].index;
                else
                    sorted[static_cast<std::size_t>(k)] = b[j++].index;
            }
        };
        // Both only read the entries and write separate parts of sorted, so they can run at once
        // or in either order.
        if (n >= 50000 && usableCores() > 1) {
            std::thread backwards(back);
            front();
            backwards.join();
        } else {
            back();
            front();
        }
    }
    std::vector<int> order(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
        order[static_cast<std::size_t>(i)] = i;
    // Rows not being sorted keep their place. With one fixed row, four others, rows 1, 3, 4 and
    // sorted 2, 0, 1, the order becomes 3, 1, 0, 2.
    for (int k = 0; k < n; ++k)
        order[static_cast<std::size_t>(rows[k] - first)] = rows[static_cast<int>(sorted[static_cast<std::size_t>(k)])] - first;
    return order;
}
