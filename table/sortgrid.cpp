#include "table/sortgrid.h"

#include "base/textcodec.h"
#include "table/cellcollator.h"
#include "table/cellsearch.h"
#include "table/rowscan.h"
#include "table/sortkeybytes.h"
#include "table/stringgrid.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <memory>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A row's place in the sort: the first sixteen key bytes as two numbers decide
// most comparisons (and hold most keys whole) without touching the key arena.
struct SortEntry {
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t row;
    std::uint32_t length; // of the whole key
};

struct KeyBlock {
    std::vector<std::uint8_t> arena;
    std::vector<std::uint64_t> offsets; // start of each row's key in arena
};

using sortkeybytes::appendNumber;
using sortkeybytes::isDigit;
using sortkeybytes::TextKeys;

// Classes of the number order; collation bytes are never below 3.
constexpr std::uint8_t kEmptyCell = 1;
constexpr std::uint8_t kNumberCell = 2;
constexpr std::uint8_t kTextCell = 3;
void appendKey(SortKind kind, TextKeys &text, QByteArrayView cell, std::vector<std::uint8_t> &out)
{
    switch (kind) {
    case SortKind::Text:
        text.append(cell, out);
        return;
    case SortKind::Number: {
        double value = 0;
        if (cell.isEmpty()) {
            out.push_back(kEmptyCell);
        } else if (parseCellNumber(cell, &value)) {
            out.push_back(kNumberCell);
            appendNumber(value, out);
        } else {
            out.push_back(kTextCell);
            text.append(cell, out);
        }
        return;
    }
    case SortKind::Natural:
        sortkeybytes::appendNatural(cell, text, out);
        return;
    }
}

// False when the ASCII ranks met a cell they cannot take.
bool buildKeys(const StringGrid &grid, int column, int first, int from, int to, TextKeys &text, SortKind kind,
               KeyBlock &block, SortEntry *entries)
{
    block.arena.clear();
    block.offsets.resize(static_cast<std::size_t>(to - from));
    block.arena.reserve(static_cast<std::size_t>(to - from) * 16);
    // Collation keys of short cells are remembered: a column of repeated
    // values asks the collator once per value, and its rows share the key.
    struct Remembered {
        std::uint64_t at;
        std::uint32_t keyLength;
        std::uint8_t length = 0xFF; // none
        char bytes[43];
    };
    constexpr qsizetype kRememberedBytes = sizeof(Remembered::bytes);
    // Tall columns hold more distinct values than a few thousand slots keep.
    const std::size_t kRemembered = to - from >= (1 << 18) ? std::size_t(1) << 16 : 4096;
    std::unique_ptr<Remembered[]> remembered;
    if (!text.ranks)
        remembered = std::make_unique<Remembered[]>(kRemembered);
    for (int i = from; i < to; ++i) {
        const QByteArrayView cell = grid.cellView(column, first + i);
        Remembered *slot = nullptr;
        if (remembered && cell.size() <= kRememberedBytes) {
            std::uint64_t hash = 0xCBF29CE484222325ull;
            for (const char c : cell)
                hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
            slot = &remembered[(hash ^ (hash >> 29)) % kRemembered];
            if (slot->length != cell.size()
                || std::memcmp(slot->bytes, cell.data(), static_cast<std::size_t>(cell.size())) != 0)
                slot->length = 0xFF;
        }
        std::size_t at;
        std::size_t length;
        if (slot && slot->length != 0xFF) {
            at = slot->at;
            length = slot->keyLength;
        } else {
            at = block.arena.size();
            appendKey(kind, text, cell, block.arena);
            if (text.failed)
                return false;
            length = block.arena.size() - at;
            if (slot) {
                slot->at = at;
                slot->keyLength = static_cast<std::uint32_t>(length);
                slot->length = static_cast<std::uint8_t>(cell.size());
                std::memcpy(slot->bytes, cell.data(), static_cast<std::size_t>(cell.size()));
            }
        }
        block.offsets[static_cast<std::size_t>(i - from)] = at;
        std::uint64_t words[2] = {0, 0};
        const std::size_t n = std::min<std::size_t>(16, length);
        for (std::size_t k = 0; k < n; ++k)
            words[k / 8] |= static_cast<std::uint64_t>(block.arena[at + k]) << (56 - 8 * (k % 8));
        entries[i] = {words[0], words[1], static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(length)};
    }
    return true;
}

} // namespace

bool parseCellNumber(QByteArrayView cell, double *value)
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
    // Checked here rather than left to from_chars, which takes "inf", "nan"
    // and hexadecimal forms and no decimal comma.
    char text[404];
    qsizetype n = 0;
    qsizetype i = from;
    bool negative = false;
    if (cell[i] == '+' || cell[i] == '-') {
        negative = cell[i] == '-';
        ++i;
    }
    int digits = 0;
    text[n++] = '0'; // so that ".5" reads as 0.5
    while (i < to && isDigit(cell[i])) {
        text[n++] = cell[i++];
        ++digits;
    }
    if (i < to && (cell[i] == '.' || cell[i] == ',')) {
        text[n++] = '.';
        ++i;
        if (i == to || !isDigit(cell[i]))
            --n; // "5." is 5
        while (i < to && isDigit(cell[i])) {
            text[n++] = cell[i++];
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < to && (cell[i] == 'e' || cell[i] == 'E')) {
        text[n++] = 'e';
        ++i;
        if (i < to && (cell[i] == '+' || cell[i] == '-'))
            text[n++] = cell[i++];
        int exponentDigits = 0;
        while (i < to && isDigit(cell[i])) {
            text[n++] = cell[i++];
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    if (i != to)
        return false;
    double parsed = 0;
    const auto result = std::from_chars(text, text + n, parsed);
    if (result.ptr != text + n && result.ec != std::errc::result_out_of_range)
        return false;
    if (result.ec == std::errc::result_out_of_range) {
        // Too large is infinite, too small is zero, as the value goes.
        bool bigExponent = false;
        for (qsizetype k = 0; k < n; ++k) {
            if (text[k] == 'e') {
                bigExponent = k + 1 < n && text[k + 1] != '-';
                break;
            }
        }
        parsed = bigExponent ? std::numeric_limits<double>::infinity() : 0.0;
    }
    *value = negative ? -parsed : parsed;
    return true;
}

std::vector<int> sortOrder(const StringGrid &grid, int column, const CellCollator &collator)
{
    return sortOrder(grid, column, collator, SortOptions{});
}

std::vector<int> sortOrder(const StringGrid &grid, int column, const CellCollator &collator, SortOptions options)
{
    const int first = grid.FixedRows();
    const int n = grid.RowCount() - first;
    if (n < 2)
        return {};
    std::vector<SortEntry> entries(static_cast<std::size_t>(n));
    KeyBlock blocks[2];
    const bool parallel = n >= 50000 && std::thread::hardware_concurrency() > 1;
    const int split = parallel ? n / 2 : n;
    auto key = [&](std::uint32_t row) {
        const bool second = row >= static_cast<std::uint32_t>(split);
        const KeyBlock &b = blocks[second ? 1 : 0];
        return b.arena.data() + b.offsets[second ? row - split : row];
    };
    auto compareKeys = [&](const SortEntry &a, const SortEntry &b) {
        if (a.high != b.high)
            return a.high < b.high ? -1 : 1;
        if (a.low != b.low)
            return a.low < b.low ? -1 : 1;
        const std::uint32_t shorter = std::min(a.length, b.length);
        if (shorter > 16) {
            const int c = std::memcmp(key(a.row) + 16, key(b.row) + 16, shorter - 16);
            if (c != 0)
                return c;
        }
        return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
    };
    const bool descending = options.descending;
    // Ties fall back to the row number, which makes the order stable both ways.
    auto before = [&](const SortEntry &a, const SortEntry &b) {
        const int c = compareKeys(a, b);
        if (c != 0)
            return descending ? c > 0 : c < 0;
        return a.row < b.row;
    };
    std::atomic<bool> ranksFailed{false};
    auto part = [&](int from, int to, int index, const CellCollator &own, bool useRanks) {
        TextKeys text{own, useRanks ? own.asciiRanks() : nullptr};
        if (!buildKeys(grid, column, first, from, to, text, options.kind, blocks[index], entries.data())) {
            ranksFailed = true;
            return;
        }
        // The other half gave up on the ranks: its keys will be rebuilt,
        // and so must these.
        if (useRanks && ranksFailed)
            return;
        std::sort(entries.begin() + from, entries.begin() + to, before);
    };
    auto run = [&](bool useRanks) {
        if (parallel) {
            const CellCollator second(collator);
            std::thread worker([&] { part(split, n, 1, second, useRanks); });
            part(0, split, 0, collator, useRanks);
            worker.join();
        } else {
            part(0, n, 0, collator, useRanks);
        }
    };
    run(collator.asciiRanks() != nullptr);
    if (ranksFailed) {
        ranksFailed = false;
        run(false);
    }
    std::vector<int> order(static_cast<std::size_t>(n));
    if (!parallel) {
        for (int i = 0; i < n; ++i)
            order[static_cast<std::size_t>(i)] = static_cast<int>(entries[static_cast<std::size_t>(i)].row);
        return order;
    }
    // The two sorted halves are merged from both ends at once: one thread
    // takes the smallest entries forwards, the other the largest backwards.
    const SortEntry *a = entries.data();
    const SortEntry *b = entries.data() + split;
    const int na = split;
    const int nb = n - split;
    const int frontCount = n / 2;
    std::thread backwards([&] {
        int i = na - 1;
        int j = nb - 1;
        for (int k = n - 1; k >= frontCount; --k) {
            if (j < 0 || (i >= 0 && before(b[j], a[i])))
                order[static_cast<std::size_t>(k)] = static_cast<int>(a[i--].row);
            else
                order[static_cast<std::size_t>(k)] = static_cast<int>(b[j--].row);
        }
    });
    int i = 0;
    int j = 0;
    for (int k = 0; k < frontCount; ++k) {
        if (j >= nb || (i < na && !before(b[j], a[i])))
            order[static_cast<std::size_t>(k)] = static_cast<int>(a[i++].row);
        else
            order[static_cast<std::size_t>(k)] = static_cast<int>(b[j++].row);
    }
    backwards.join();
    return order;
}

void sortgrid(StringGrid &grid, int column, const CellCollator &collator)
{
    const std::vector<int> order = sortOrder(grid, column, collator);
    if (!std::is_sorted(order.begin(), order.end()))
        grid.permuteRows(grid.FixedRows(), order);
}

bool findcell(const StringGrid &grid, QByteArrayView text, const CellCollator &collator, int *col, int *row)
{
    const std::optional<FoundCell> found =
        findFirstCell(grid, nullptr, CellMatcher(textcodec::decodeCell(text), SearchOptions{}, collator));
    if (!found)
        return false;
    *col = found->col;
    *row = found->viewRow;
    return true;
}
