#include "table/sortgrid.h"

#include "base/cores.h"
#include "base/textcodec.h"
#include "table/cellcollator.h"
#include "table/cellsearch.h"
#include "table/filetable.h"
#include "table/hugearray.h"
#include "table/prefixsort.h"
#include "table/rowscan.h"
#include "table/sortkeybytes.h"
#include "table/stringgrid.h"
#include "table/twohalves.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <memory>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Whole keys, for the orders whose keys cost more than reading the cell.
// They are written into blocks that never move, so that the keys never take
// their room twice over while they grow (as one growing array would).
struct KeyBlock {
    static constexpr std::size_t kMostBlockBytes = std::size_t(16) << 20;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    std::size_t blockBytes = 0;
    std::uint8_t *next = nullptr; // free room of the last block
    std::size_t left = 0;
    std::vector<const std::uint8_t *> keys;
    std::vector<std::uint32_t> lengths;

    void clear(std::size_t rows)
    {
        blocks.clear();
        next = nullptr;
        left = 0;
        blockBytes = std::clamp<std::size_t>(rows * 16, 4096, kMostBlockBytes);
    }
    const std::uint8_t *add(const std::vector<std::uint8_t> &key) { return add(key.data(), key.size()); }
    const std::uint8_t *add(const std::uint8_t *data, std::size_t size)
    {
        if (size > left) {
            const std::size_t bytes = std::max(blockBytes, size);
            blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(bytes));
            next = blocks.back().get();
            left = bytes;
        }
        std::uint8_t *at = next;
        if (size) {
            std::memcpy(at, data, size);
            next += size;
            left -= size;
        }
        return at;
    }
};

using prefixsort::Entry;

using sortkeybytes::appendNumber;
using sortkeybytes::isDigit;
using sortkeybytes::TextKeys;

// The cells of one column, asked for in ascending rows, read a stretch at a
// time (in the file's own order where the rows are still its own).
class ColumnCells
{
public:
    ColumnCells(const StringGrid &grid, int column, int first, int end)
        : m_grid(grid), m_column(column), m_first(first), m_end(end)
    {
    }
    QByteArrayView at(int i)
    {
        if (i < m_from || i >= m_to) {
            m_from = i;
            m_to = std::min(i + kStretch, m_end);
            m_grid.columnViews(m_column, m_first + m_from, m_first + m_to, m_views);
        }
        return m_views[i - m_from];
    }

private:
    static constexpr int kStretch = 1024;
    const StringGrid &m_grid;
    int m_column;
    int m_first;
    int m_end;
    int m_from = 0;
    int m_to = 0;
    QByteArrayView m_views[kStretch];
};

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
               std::uint64_t flip, KeyBlock &block, Entry *entries)
{
    block.clear(static_cast<std::size_t>(to - from));
    block.keys.resize(static_cast<std::size_t>(to - from));
    block.lengths.resize(static_cast<std::size_t>(to - from));
    // Collation keys of short cells are remembered: a column of repeated
    // values asks the collator once per value, and its rows share the key.
    struct Remembered {
        const std::uint8_t *at;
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
    std::vector<std::uint8_t> key;
    ColumnCells cells(grid, column, first, to);
    for (int i = from; i < to; ++i) {
        const QByteArrayView cell = cells.at(i);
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
        const std::uint8_t *at;
        std::size_t length;
        if (slot && slot->length != 0xFF) {
            at = slot->at;
            length = slot->keyLength;
        } else {
            key.clear();
            appendKey(kind, text, cell, key);
            if (text.failed)
                return false;
            at = block.add(key);
            length = key.size();
            if (slot) {
                slot->at = at;
                slot->keyLength = static_cast<std::uint32_t>(length);
                slot->length = static_cast<std::uint8_t>(cell.size());
                std::memcpy(slot->bytes, cell.data(), static_cast<std::size_t>(cell.size()));
            }
        }
        block.keys[static_cast<std::size_t>(i - from)] = at;
        block.lengths[static_cast<std::size_t>(i - from)] = static_cast<std::uint32_t>(length);
        entries[i].setPrefix(prefixsort::chunk(at, length, 0) ^ flip);
        entries[i].row = static_cast<std::uint32_t>(i);
    }
    return true;
}

// Most columns repeat a few values: then each distinct value's key is built
// and compared once, and the rows are counted into the ranks of their
// values, which keeps rows of equal keys in their order by itself.
struct DistinctValues {
    // Cells longer than this get a value of their own each, uncopied.
    static constexpr qsizetype kLongestShared = 256;
    std::vector<std::uint32_t> table; // value + 1 by hash; 0 for none
    std::uint64_t mask = 0;
    std::vector<std::uint64_t> hashes; // by value
    std::vector<const std::uint8_t *> cells;
    std::vector<std::uint32_t> cellLengths;
    std::vector<const std::uint8_t *> keys;
    std::vector<std::uint32_t> keyLengths;
    KeyBlock cellBytes;
    KeyBlock keyBytes;
    std::size_t most = 0;

    explicit DistinctValues(std::size_t rows)
    {
        // Beyond a quarter of the rows, the values repeat too little to pay.
        most = std::clamp<std::size_t>(rows / 4, std::min<std::size_t>(rows, 1024), std::size_t(1) << 16);
        std::size_t size = 64;
        while (size < most * 2)
            size *= 2;
        table.assign(size, 0);
        mask = size - 1;
        cellBytes.clear(std::min<std::size_t>(rows, 1 << 16));
        keyBytes.clear(std::min<std::size_t>(rows, 1 << 16));
    }
};

std::uint64_t hashCell(QByteArrayView cell)
{
    const char *p = cell.data();
    auto n = static_cast<std::size_t>(cell.size());
    std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    if (n) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, n);
        h = (h ^ word) * 0xC4CEB9FE1A85EC53ull;
    }
    return h ^ (h >> 29);
}

// The value of each row of [from, to) into values (indexed by row), keys
// built for each new one. False when the ASCII ranks met a cell they cannot
// take (text.failed), the column holds too many distinct values, or the
// other half gave up.
bool distinctValues(const StringGrid &grid, int column, int first, int from, int to, TextKeys &text, SortKind kind,
                    DistinctValues &found, std::uint32_t *values, const std::atomic<bool> &given)
{
    std::vector<std::uint8_t> key;
    ColumnCells cells(grid, column, first, to);
    for (int i = from; i < to; ++i) {
        if ((i & 0xFFF) == 0 && given)
            return false;
        const QByteArrayView cell = cells.at(i);
        const bool shared = cell.size() <= DistinctValues::kLongestShared;
        const std::uint64_t hash = shared ? hashCell(cell) : 0;
        std::uint64_t at = hash & found.mask;
        if (shared) {
            for (; found.table[at]; at = (at + 1) & found.mask) {
                const std::uint32_t v = found.table[at] - 1;
                if (found.hashes[v] == hash && found.cellLengths[v] == static_cast<std::uint32_t>(cell.size())
                    && std::memcmp(found.cells[v], cell.data(), static_cast<std::size_t>(cell.size())) == 0)
                    break;
            }
            if (found.table[at]) {
                values[i] = found.table[at] - 1;
                continue;
            }
        }
        const auto v = static_cast<std::uint32_t>(found.keys.size());
        if (v == found.most)
            return false;
        key.clear();
        appendKey(kind, text, cell, key);
        if (text.failed)
            return false;
        found.keys.push_back(found.keyBytes.add(key));
        found.keyLengths.push_back(static_cast<std::uint32_t>(key.size()));
        found.hashes.push_back(hash);
        if (shared) {
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(cell.data());
            found.cells.push_back(found.cellBytes.add(bytes, static_cast<std::size_t>(cell.size())));
            found.cellLengths.push_back(static_cast<std::uint32_t>(cell.size()));
            found.table[at] = v + 1;
        } else {
            found.cells.push_back(nullptr);
            found.cellLengths.push_back(0);
        }
        values[i] = v;
    }
    return true;
}

// The order by ranks of distinct values, or nothing when the column has too
// many of them. useRanks as for buildKeys; *ranksFailed when those failed.
std::vector<int> rankedOrder(const StringGrid &grid, int column, int first, int n, const CellCollator &collator,
                             SortOptions options, bool useRanks, bool *ranksFailed)
{
    constexpr int kTwoThreads = 50000;
    const int split = n / 2;
    std::vector<std::uint32_t> values(static_cast<std::size_t>(n));
    std::unique_ptr<DistinctValues> found[2] = {
        std::make_unique<DistinctValues>(static_cast<std::size_t>(split)),
        std::make_unique<DistinctValues>(static_cast<std::size_t>(n - split))};
    std::atomic<bool> failed{false};
    std::atomic<bool> many{false};
    std::atomic<bool> given{false};
    {
        const CellCollator second(collator);
        onTwoHalves(n, kTwoThreads, [&](int half, int from, int to) {
            const CellCollator &own = half == 0 ? collator : second;
            TextKeys text{own, useRanks ? own.asciiRanks() : nullptr};
            if (!distinctValues(grid, column, first, from, to, text, options.kind, *found[half], values.data(),
                                given)) {
                if (text.failed)
                    failed = true;
                else if (!given)
                    many = true;
                given = true;
            }
        });
    }
    *ranksFailed = failed;
    if (failed || many)
        return {};
    // The values of both halves by key; equal keys share a rank.
    const std::size_t d0 = found[0]->keys.size();
    const std::size_t d = d0 + found[1]->keys.size();
    const auto keyOf = [&](std::uint32_t v, const std::uint8_t **key) {
        const DistinctValues &f = v < d0 ? *found[0] : *found[1];
        const std::size_t at = v < d0 ? v : v - d0;
        *key = f.keys[at];
        return f.keyLengths[at];
    };
    const auto compareKeys = [&](std::uint32_t a, std::uint32_t b) {
        const std::uint8_t *ka;
        const std::uint8_t *kb;
        const std::uint32_t la = keyOf(a, &ka);
        const std::uint32_t lb = keyOf(b, &kb);
        const int c = std::min(la, lb) ? std::memcmp(ka, kb, std::min(la, lb)) : 0;
        return c != 0 ? c : la < lb ? -1 : la > lb ? 1 : 0;
    };
    std::vector<std::uint32_t> byKey(d);
    for (std::size_t v = 0; v < d; ++v)
        byKey[v] = static_cast<std::uint32_t>(v);
    std::sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) { return compareKeys(a, b) < 0; });
    std::vector<std::uint32_t> rankOf(d);
    std::uint32_t ranks = 0;
    for (std::size_t i = 0; i < d; ++i) {
        if (i == 0 || compareKeys(byKey[i - 1], byKey[i]) != 0)
            ++ranks;
        rankOf[byKey[i]] = ranks - 1;
    }
    // Descending reverses the ranks; rows of one rank keep their order.
    if (options.descending)
        for (std::uint32_t &rank : rankOf)
            rank = ranks - 1 - rank;
    // Each half counts its rows of each rank; the first half's go first.
    std::vector<std::uint32_t> counts[2] = {std::vector<std::uint32_t>(ranks), std::vector<std::uint32_t>(ranks)};
    onTwoHalves(n, kTwoThreads, [&](int half, int from, int to) {
        const std::uint32_t offset = half == 0 ? 0 : static_cast<std::uint32_t>(d0);
        std::uint32_t *count = counts[half].data();
        for (int i = from; i < to; ++i) {
            values[static_cast<std::size_t>(i)] = rankOf[values[static_cast<std::size_t>(i)] + offset];
            ++count[values[static_cast<std::size_t>(i)]];
        }
    });
    std::uint32_t at = 0;
    for (std::uint32_t rank = 0; rank < ranks; ++rank) {
        const std::uint32_t a = counts[0][rank];
        const std::uint32_t b = counts[1][rank];
        counts[0][rank] = at;
        counts[1][rank] = at + a;
        at += a + b;
    }
    std::vector<int> order(static_cast<std::size_t>(n));
    onTwoHalves(n, kTwoThreads, [&](int half, int from, int to) {
        std::uint32_t *next = counts[half].data();
        for (int i = from; i < to; ++i)
            order[next[values[static_cast<std::size_t>(i)]]++] = i;
    });
    return order;
}

// The Text order of a column of printable ASCII reads its keys straight
// from the cells: each byte's rank is its key byte. False when a cell is
// not printable ASCII.
bool rankedChunks(const StringGrid &grid, int column, int first, int from, int to, const std::uint8_t *ranks,
                  std::uint64_t flip, Entry *entries, const std::atomic<bool> &given)
{
    ColumnCells cells(grid, column, first, to);
    for (int i = from; i < to; ++i) {
        if ((i & 0xFFF) == 0 && given)
            return false;
        const QByteArrayView cell = cells.at(i);
        std::uint8_t key[prefixsort::kChunkBytes];
        const auto length = static_cast<std::size_t>(cell.size());
        for (std::size_t k = 0; k < length; ++k) {
            const auto b = static_cast<unsigned char>(cell[static_cast<qsizetype>(k)]);
            if (b < 0x20 || b > 0x7E)
                return false;
            if (k < prefixsort::kChunkBytes)
                key[k] = ranks[b];
        }
        entries[i].setPrefix(prefixsort::chunk(key, length, 0) ^ flip);
        entries[i].row = static_cast<std::uint32_t>(i);
    }
    return true;
}

// What a column of printable ASCII holds, for the packed sort: which ranks
// its bytes have, and its longest cell. False for a cell beyond printable
// ASCII (or once the other half found one).
struct RankSurvey {
    bool used[128] = {};
    std::size_t longest = 0;
    std::vector<std::uint32_t> buckets; // rows by rankBucket
};

// The ranks of a cell's first two bytes (0 past its end): rows of one
// bucket share their first two symbols, and buckets follow in key order.
constexpr std::size_t kRankBuckets = 128 * 128;
inline std::size_t rankBucket(QByteArrayView cell, const std::uint8_t *ranks)
{
    // Masked: a survey counts a cell before it knows the cell to be ASCII.
    const std::size_t r0 = cell.size() > 0 ? ranks[static_cast<unsigned char>(cell[0]) & 0x7F] : 0;
    const std::size_t r1 = cell.size() > 1 ? ranks[static_cast<unsigned char>(cell[1]) & 0x7F] : 0;
    return r0 * 128 + r1;
}

// Whether a survey saw a byte beyond printable ASCII.
bool seenOutside(const bool (&seen)[256])
{
    bool outside = false;
    for (int b = 0; b < 256; ++b)
        outside |= seen[b] && (b < 0x20 || b > 0x7E);
    return outside;
}

bool surveyRanks(const StringGrid &grid, int column, int first, int from, int to, const std::uint8_t *ranks,
                 RankSurvey &survey, const std::atomic<bool> &given)
{
    // Each byte is only marked; whether one lies beyond printable ASCII is
    // asked of the marks every few thousand rows, not of every byte.
    bool seen[256] = {};
    survey.buckets.assign(kRankBuckets, 0);
    ColumnCells cells(grid, column, first, to);
    for (int i = from; i < to; ++i) {
        if ((i & 0xFFF) == 0 && (given || seenOutside(seen)))
            return false;
        const QByteArrayView cell = cells.at(i);
        for (const char c : cell)
            seen[static_cast<unsigned char>(c)] = true;
        survey.longest = std::max(survey.longest, static_cast<std::size_t>(cell.size()));
        ++survey.buckets[rankBucket(cell, ranks)];
    }
    if (seenOutside(seen))
        return false;
    for (int b = 0x20; b <= 0x7E; ++b)
        survey.used[ranks[b]] = survey.used[ranks[b]] || seen[b];
    return true;
}

// Symbols 1..count of the ranks in use, in rank order, by byte.
struct Symbols {
    std::uint8_t of[128] = {};
    std::uint64_t count = 0;
    std::size_t perChunk = 0; // that fit in the 31 bits of a packed chunk

    Symbols(const RankSurvey (&surveys)[2], const std::uint8_t *ranks)
    {
        std::uint8_t symbolOfRank[128] = {};
        for (int r = 1; r < 128; ++r) {
            if (surveys[0].used[r] || surveys[1].used[r])
                symbolOfRank[r] = static_cast<std::uint8_t>(++count);
        }
        for (int b = 0x20; b <= 0x7E; ++b)
            of[b] = symbolOfRank[ranks[b]];
        const std::uint64_t base = std::max<std::uint64_t>(count + 1, 2);
        for (std::uint64_t room = base * 2; room <= (std::uint64_t(1) << 32); room *= base)
            ++perChunk;
        // The weight of each place of a chunk, its first symbol the heaviest.
        std::uint64_t weight = 1;
        for (std::size_t k = perChunk; k-- > 0; weight *= count + 1)
            weights[k] = weight;
    }

    // The high half of a packed entry: symbols from..from+perChunk-1 of the cell.
    std::uint32_t chunk(QByteArrayView cell, std::size_t from) const
    {
        const auto length = static_cast<std::size_t>(cell.size());
        const std::size_t n = length > from ? std::min(length - from, perChunk) : 0;
        // The places past the cell's end hold symbol 0; the products do not
        // wait for each other as a running product would.
        std::uint64_t packed = 0;
        for (std::size_t k = 0; k < n; ++k)
            packed += of[static_cast<unsigned char>(cell[static_cast<qsizetype>(from + k)])] * weights[k];
        return static_cast<std::uint32_t>(packed * 2 + (length > from + perChunk ? 1 : 0));
    }

private:
    std::uint64_t weights[32] = {};
};

// The rows in their sorted order. The entries are given back as they are
// read, so that the order and the entries never take their full room at once.
template<typename T, typename Row>
std::vector<int> orderOf(HugeArray<T> &entries, Row row)
{
    std::vector<int> order;
    order.reserve(entries.size());
    hugearray_detail::adviseHuge(order.data(), order.capacity() * sizeof(int));
    constexpr std::size_t kStep = std::size_t(1) << 20;
    for (std::size_t from = 0; from < entries.size(); from += kStep) {
        const std::size_t to = std::min(entries.size(), from + kStep);
        // Grown a step at a time: reserved room costs nothing until touched,
        // and is touched once, by the rows themselves.
        for (std::size_t i = from; i < to; ++i)
            order.push_back(static_cast<int>(row(entries[i])));
        entries.discard(0, to);
    }
    return order;
}

// What the cells of a column hold, for the sort's estimate of its memory.
struct ColumnSurvey {
    std::uint64_t bytes = 0;
    std::uint64_t longest = 0;
    std::uint64_t digitRuns = 0;
    bool printable = true; // known to be printable ASCII throughout
};

std::uint64_t digitRuns(QByteArrayView cell)
{
    std::uint64_t runs = 0;
    bool inRun = false;
    for (const char c : cell) {
        const bool digit = isDigit(c);
        runs += digit && !inRun ? 1 : 0;
        inRun = digit;
    }
    return runs;
}

// Every cell, where reading it costs no more than the sum itself.
ColumnSurvey surveyAll(const StringGrid &grid, int column, int first, int n)
{
    ColumnSurvey survey;
    bool beyond = false;
    ColumnCells cells(grid, column, first, n);
    for (int i = 0; i < n; ++i) {
        const QByteArrayView cell = cells.at(i);
        const auto size = static_cast<std::uint64_t>(cell.size());
        survey.bytes += size;
        survey.longest = std::max(survey.longest, size);
        survey.digitRuns += digitRuns(cell);
        for (const char c : cell) {
            const auto b = static_cast<unsigned char>(c);
            beyond |= b < 0x20 || b > 0x7E;
        }
    }
    survey.printable = !beyond;
    return survey;
}

// Runs of rows spread over a file: each run costs one page read, where
// reading every cell would read the whole file. The sum is taken well
// above what the runs hold, and nothing is known of the cells between them.
constexpr int kRuns = 128;
constexpr int kRunRows = 64;
// Fewer rows than this are all read: the runs would nearly cover them.
constexpr int kSampledFrom = kRuns * kRunRows * 4;

ColumnSurvey surveySample(const StringGrid &grid, int column, int first, int n)
{
    std::uint64_t bytes = 0;
    std::uint64_t runs = 0;
    std::uint64_t seen = 0;
    ColumnSurvey survey;
    std::vector<QByteArrayView> views(kRunRows);
    for (int run = 0; run < kRuns; ++run) {
        const auto from = static_cast<int>(std::int64_t(n) * (2 * run + 1) / (2 * kRuns));
        const int to = std::min(n, from + kRunRows);
        grid.columnViews(column, first + from, first + to, views.data());
        for (int i = 0; i < to - from; ++i) {
            const auto size = static_cast<std::uint64_t>(views[static_cast<std::size_t>(i)].size());
            bytes += size;
            runs += digitRuns(views[static_cast<std::size_t>(i)]);
            survey.longest = std::max(survey.longest, size);
        }
        seen += static_cast<std::uint64_t>(to - from);
    }
    const double mean = seen ? static_cast<double>(bytes) / static_cast<double>(seen) : 0.0;
    const double meanRuns = seen ? static_cast<double>(runs) / static_cast<double>(seen) : 0.0;
    survey.bytes = static_cast<std::uint64_t>((mean * 1.25 + 8) * n);
    survey.digitRuns = static_cast<std::uint64_t>((meanRuns * 1.5 + 1) * n);
    survey.longest *= 4;
    survey.printable = false;
    return survey;
}

} // namespace

std::uint64_t sortMemoryNeed(const StringGrid &grid, int column, const CellCollator &collator, SortOptions options)
{
    const int first = grid.FixedRows();
    const int n = grid.RowCount() - first;
    if (n < 2)
        return 0;
    const FileTable *file = grid.fileTable();
    // The file's index may have proved the column printable ASCII, which a
    // sample cannot.
    const bool proven = file && collator.asciiRanks() && grid.knownPrintable(column);
    const bool textOnly = options.kind == SortKind::Text;
    ColumnSurvey survey;
    if (!proven || !textOnly)
        survey = file && n >= kSampledFrom ? surveySample(grid, column, first, n) : surveyAll(grid, column, first, n);
    survey.printable = survey.printable || proven;
    const auto rows = static_cast<std::uint64_t>(n);
    // Afterwards: the order the undo step keeps, the row map it fills and the
    // map's copy when rows had moved before.
    const std::uint64_t reorder = rows * 12;
    // The page cache of the file store fills while the column is read.
    const std::uint64_t pages = file ? FileTable::cacheBudget() : 0;
    // Threads, and the rounding of the arrays to whole huge pages.
    constexpr std::uint64_t kFixed = std::uint64_t(8) << 20;
    const bool ranked = collator.asciiRanks() && survey.printable;
    if (textOnly && ranked) {
        // Twelve-byte entries (or eight), then the order as they are given back.
        return std::max<std::uint64_t>(rows * 16, reorder) + pages + kFixed;
    }
    // Whole keys: an entry, a key pointer and a length a row, then the
    // order. Ranked keys take a byte a byte of text; collation keys up to
    // about twice its bytes and a few bytes more; a number nine bytes. A natural
    // key adds four bytes before a run of digits and one after a run of text
    // (whose collation key is one more of its own).
    const std::uint64_t textKeys = ranked ? survey.bytes + rows * 9 : survey.bytes * 2 + rows * 17;
    const std::uint64_t keys = textKeys + (options.kind == SortKind::Natural ? survey.digitRuns * (ranked ? 10 : 20) : 0);
    // Each half's last block, and the room a cell's collation key is built in.
    const std::uint64_t slack = 2 * KeyBlock::kMostBlockBytes + 2 * (survey.longest * 4 + 16);
    return std::max(rows * 28 + keys + slack, reorder) + pages + kFixed;
}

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
    constexpr int kTwoThreads = 50000;
    const bool parallel = n >= kTwoThreads && usableCores() > 1;
    const bool descending = options.descending;
    // Inverted chunks sort the keys backwards while ties still go by row.
    const std::uint64_t flip = descending ? ~std::uint64_t(0) : 0;
    const std::uint8_t *ranks = collator.asciiRanks();
    bool printable = options.kind == SortKind::Text && ranks;
    if (printable) {
        // Few distinct characters (digits, codes) pack into eight bytes a
        // row, where a whole key usually fits: the cells are looked at once
        // more first to find out.
        RankSurvey surveys[2];
        std::atomic<bool> beyond{false};
        onTwoHalves(n, kTwoThreads, [&](int half, int from, int to) {
            if (!surveyRanks(grid, column, first, from, to, ranks, surveys[half], beyond))
                beyond = true;
        });
        const Symbols symbols(surveys, ranks);
        const std::size_t longest = std::max(surveys[0].longest, surveys[1].longest);
        printable = !beyond;
        if (printable && (symbols.perChunk >= prefixsort::kChunkBytes || longest <= symbols.perChunk)) {
            const std::uint64_t flipHigh = descending ? 0xFFFFFFFFull << 32 : 0;
            // Each half writes its rows straight into their buckets, the
            // first half's before the second's, so that rows ascend within
            // a bucket; descending takes the buckets backwards.
            const auto bucketOf = [&](QByteArrayView cell) {
                const std::size_t b = rankBucket(cell, ranks);
                return descending ? kRankBuckets - 1 - b : b;
            };
            std::vector<std::size_t> starts(kRankBuckets + 1);
            std::vector<std::size_t> next[2] = {std::vector<std::size_t>(kRankBuckets),
                                                std::vector<std::size_t>(kRankBuckets)};
            std::size_t sum = 0;
            for (std::size_t k = 0; k < kRankBuckets; ++k) {
                const std::size_t b = descending ? kRankBuckets - 1 - k : k;
                starts[k] = sum;
                next[0][k] = sum;
                sum += surveys[0].buckets[b];
                next[1][k] = sum;
                sum += surveys[1].buckets[b];
            }
            starts[kRankBuckets] = sum;
            HugeArray<std::uint64_t> packed(static_cast<std::size_t>(n));
            packed.resize(static_cast<std::size_t>(n));
            onTwoHalves(n, kTwoThreads, [&](int half, int from, int to) {
                std::size_t *at = next[half].data();
                std::uint64_t *out = packed.data();
                ColumnCells cells(grid, column, first, to);
                for (int i = from; i < to; ++i) {
                    const QByteArrayView cell = cells.at(i);
                    out[at[bucketOf(cell)]++] =
                        (std::uint64_t(symbols.chunk(cell, 0)) << 32 ^ flipHigh) | static_cast<std::uint32_t>(i);
                }
            });
            const prefixsort::PackedRefill refill = [&](std::uint64_t *e, std::size_t count, std::size_t from) {
                for (std::size_t i = 0; i < count; ++i) {
                    const auto row = static_cast<std::uint32_t>(e[i]);
                    const QByteArrayView cell = grid.cellView(column, first + static_cast<int>(row));
                    e[i] = (std::uint64_t(symbols.chunk(cell, from)) << 32 ^ flipHigh) | row;
                }
            };
            prefixsort::sortPackedBuckets(packed.data(), starts.data(), kRankBuckets, descending, symbols.perChunk,
                                          refill, parallel);
            return orderOf(packed, [](std::uint64_t e) { return static_cast<std::uint32_t>(e); });
        }
    }
    if (printable) {
        HugeArray<Entry> entries(static_cast<std::size_t>(n));
        entries.resize(static_cast<std::size_t>(n));
        std::atomic<bool> failed{false};
        onTwoHalves(n, kTwoThreads, [&](int, int from, int to) {
            if (!rankedChunks(grid, column, first, from, to, ranks, flip, entries.data(), failed))
                failed = true;
        });
        if (!failed) {
            const prefixsort::Refill refill = [&](Entry *e, std::size_t count, std::size_t from) {
                for (std::size_t i = 0; i < count; ++i) {
                    const QByteArrayView cell = grid.cellView(column, first + static_cast<int>(e[i].row));
                    const auto length = static_cast<std::size_t>(cell.size());
                    std::uint8_t key[prefixsort::kChunkBytes] = {};
                    for (std::size_t k = from; k < length && k < from + prefixsort::kChunkBytes; ++k)
                        key[k - from] = ranks[static_cast<unsigned char>(cell[static_cast<qsizetype>(k)])];
                    e[i].setPrefix(prefixsort::chunk(key, length > from ? length - from : 0, 0) ^ flip);
                }
            };
            prefixsort::sort(entries.data(), entries.size(), descending, refill, parallel);
            return orderOf(entries, [](const Entry &e) { return e.row; });
        }
    }

    {
        // A Text column that reached this point holds a cell beyond printable ASCII.
        bool failed = false;
        std::vector<int> order =
            rankedOrder(grid, column, first, n, collator, options, ranks && options.kind != SortKind::Text, &failed);
        if (failed)
            order = rankedOrder(grid, column, first, n, collator, options, false, &failed);
        if (!order.empty())
            return order;
    }
    HugeArray<Entry> entries(static_cast<std::size_t>(n));
    entries.resize(static_cast<std::size_t>(n));
    KeyBlock blocks[2];
    const int split = n / 2;
    std::atomic<bool> ranksFailed{false};
    auto build = [&](bool useRanks) {
        const CellCollator second(collator);
        onTwoHalves(n, kTwoThreads, [&](int half, int from, int to) {
            const CellCollator &own = half == 0 ? collator : second;
            TextKeys text{own, useRanks ? own.asciiRanks() : nullptr};
            if (!buildKeys(grid, column, first, from, to, text, options.kind, flip, blocks[half], entries.data()))
                ranksFailed = true;
        });
    };
    // A Text column that reached this point holds a cell beyond printable ASCII.
    build(ranks && options.kind != SortKind::Text);
    if (ranksFailed)
        build(false);
    const prefixsort::Refill refill = [&](Entry *e, std::size_t count, std::size_t from) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t row = e[i].row;
            const bool second = row >= static_cast<std::uint32_t>(split);
            const KeyBlock &b = blocks[second ? 1 : 0];
            const std::size_t at = second ? row - static_cast<std::uint32_t>(split) : row;
            e[i].setPrefix(prefixsort::chunk(b.keys[at], b.lengths[at], from) ^ flip);
        }
    };
    prefixsort::sort(entries.data(), entries.size(), descending, refill, parallel);
    return orderOf(entries, [](const Entry &e) { return e.row; });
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
