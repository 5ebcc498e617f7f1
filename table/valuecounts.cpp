#include "table/valuecounts.h"

#include "base/cores.h"
#include "table/cellcollator.h"
#include "table/cellsearch.h"
#include "table/rowscan.h"
#include "table/shownrows.h"
#include "table/stringgrid.h"
#include "table/twohalves.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <string_view>
#include <unordered_set>

namespace {

constexpr int kParallelFrom = 20000;

std::string_view viewOf(QByteArrayView cell)
{
    return {cell.data(), static_cast<std::size_t>(cell.size())};
}

// Distinct texts with their counts, open addressing on the cells' own bytes:
// one slot per value and no allocation per cell.
class CountTable
{
public:
    struct Slot {
        const char *data = nullptr;
        std::uint64_t hash = 0;
        std::uint32_t length = 0;
        std::uint32_t used = 0; // 0: empty slot
        std::int64_t count = 0;
    };

    CountTable() : m_slots(1024) {}

    static std::uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

    void add(std::string_view text, std::int64_t count = 1) { add(text, hashOf(text), count); }
    void add(std::string_view text, std::uint64_t hash, std::int64_t count)
    {
        std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        while (m_slots[i].used) {
            Slot &s = m_slots[i];
            if (s.hash == hash && s.length == text.size() && std::memcmp(s.data, text.data(), text.size()) == 0) {
                s.count += count;
                return;
            }
            i = (i + 1) & mask;
        }
        m_slots[i] = {text.data(), hash, static_cast<std::uint32_t>(text.size()), 1, count};
        if (++m_size * 2 > m_slots.size())
            grow();
    }

    // Room for about `values` values without growing.
    void reserve(std::size_t values)
    {
        std::size_t capacity = m_slots.size();
        while (capacity < values * 2)
            capacity <<= 1;
        if (capacity != m_slots.size() && m_size == 0)
            m_slots = std::vector<Slot>(capacity);
    }

    std::size_t size() const { return m_size; }
    const std::vector<Slot> &places() const { return m_slots; }

private:
    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot &s : old) {
            if (!s.used)
                continue;
            std::size_t i = s.hash & mask;
            while (m_slots[i].used)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
};

bool moreFrequent(const CountTable::Slot *a, const CountTable::Slot *b)
{
    if (a->count != b->count)
        return a->count > b->count;
    // An empty cell has no data at all, which memcmp may not be given.
    const auto shorter = std::min(a->length, b->length);
    const int c = shorter == 0 ? 0 : std::memcmp(a->data, b->data, shorter);
    return c != 0 ? c < 0 : a->length < b->length;
}

} // namespace

ValueCounts valueCounts(const StringGrid &grid, int column, const ShownRows &rows, int limit)
{
    CountTable tables[2];
    const int n = rows.size();
    bool done = false;
    bool disjoint = false;
    if (rows.contiguous() && n > 0 && rowscan::scattered(grid, rows[0], rows[0] + n)) {
        // After a sort the column's cells lie all over memory: read them in
        // the order they lie there.
        done = rowscan::scanInMemoryOrder(grid, rows[0], rows[0] + n, column + 1,
                                          [&](int half, int, const QByteArrayView *views) {
                                              tables[half].add(viewOf(views[column]));
                                          });
    }
    // A column of many distinct values (a sample says) is shared by hash:
    // each thread reads every cell but keeps only the values of its half of
    // the hash range, so that no value is in both tables, as merging millions
    // of values costs more than reading the cells twice. Other columns are
    // shared by rows.
    bool manyValues = false;
    std::size_t expected = 0;
    if (!done && n >= kParallelFrom) {
        CountTable sample;
        int sampled = 0;
        for (int i = 0; i < n; i += n / 4096, ++sampled)
            sample.add(viewOf(grid.cellView(column, rows[i])));
        manyValues = sample.size() > 1024;
        // Growing a table of millions of values step by step costs more
        // than the counting itself.
        expected = static_cast<std::size_t>(static_cast<double>(n) * double(sample.size()) / sampled);
    }
    if (!done && !manyValues) {
        onTwoHalves(n, kParallelFrom, [&](int half, int from, int to) {
            CountTable &table = tables[half];
            for (int i = from; i < to; ++i)
                table.add(viewOf(grid.cellView(column, rows[i])));
        });
        done = true;
    }
    if (!done && usableCores() > 1) {
        auto part = [&](int half) {
            CountTable &table = tables[half];
            table.reserve(expected / 2);
            for (int i = 0; i < n; ++i) {
                const std::string_view text = viewOf(grid.cellView(column, rows[i]));
                const std::uint64_t hash = CountTable::hashOf(text);
                if (static_cast<int>(hash >> 63) == half)
                    table.add(text, hash, 1);
            }
        };
        std::thread second([&] { part(1); });
        part(0);
        second.join();
        done = disjoint = true;
    }
    if (!done) {
        for (int i = 0; i < n; ++i)
            tables[0].add(viewOf(grid.cellView(column, rows[i])));
    }
    if (!disjoint) {
        // Halves of the rows: a value may be in both tables.
        for (const CountTable::Slot &s : tables[1].places()) {
            if (s.used)
                tables[0].add(std::string_view(s.data, s.length), s.hash, s.count);
        }
        tables[1] = CountTable();
    }
    std::vector<const CountTable::Slot *> places;
    places.reserve(tables[0].size() + tables[1].size());
    for (const CountTable &table : tables) {
        for (const CountTable::Slot &s : table.places()) {
            if (s.used)
                places.push_back(&s);
        }
    }
    const std::size_t keep = std::min(places.size(), static_cast<std::size_t>(std::max(limit, 0)));
    std::partial_sort(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(keep), places.end(), moreFrequent);
    ValueCounts result;
    result.rows = n;
    result.top.reserve(keep);
    std::int64_t kept = 0;
    for (std::size_t i = 0; i < keep; ++i) {
        result.top.push_back({QByteArray(places[i]->data, places[i]->length), places[i]->count});
        kept += places[i]->count;
    }
    result.otherValues = static_cast<std::int64_t>(places.size() - keep);
    result.otherRows = n - kept;
    return result;
}

void ColumnFilters::setValues(ValueSelection selection)
{
    std::erase_if(values, [&](const ValueSelection &s) { return s.column == selection.column; });
    values.push_back(std::move(selection));
}

ColumnFilters ColumnFilters::without(int column) const
{
    ColumnFilters rest = *this;
    std::erase_if(rest.values, [&](const ValueSelection &s) { return s.column == column; });
    return rest;
}

const ValueSelection *ColumnFilters::valuesOf(int column) const
{
    for (const ValueSelection &s : values) {
        if (s.column == column)
            return &s;
    }
    return nullptr;
}

void ColumnFilters::shiftColumns(int at, int delta)
{
    auto moved = [&](int column) { return column >= at ? column + delta : column; };
    // A removal of columns at..at-delta-1 takes their filters with them.
    auto removed = [&](int column) { return delta < 0 && column >= at && column < at - delta; };
    if (text && removed(text->column))
        text.reset();
    else if (text)
        text->column = moved(text->column);
    std::erase_if(values, [&](const ValueSelection &s) { return removed(s.column); });
    for (ValueSelection &s : values)
        s.column = moved(s.column);
}

std::vector<int> columnFilterRows(const StringGrid &grid, const ColumnFilters &filters, int keepRows)
{
    const int n = grid.RowCount();
    keepRows = std::clamp(keepRows, 0, n);
    std::optional<CellMatcher> matcher;
    if (filters.text) {
        const RowFilter::Criteria &c = *filters.text;
        matcher.emplace(c.text, SearchOptions{c.matchCase, false, c.regex}, CellCollator());
    }
    struct Lookup {
        int column;
        std::unordered_set<std::string_view> values;
    };
    std::vector<Lookup> lookups;
    for (const ValueSelection &s : filters.values) {
        Lookup lookup{s.column, {}};
        lookup.values.reserve(s.values.size());
        for (const QByteArray &v : s.values)
            lookup.values.insert(std::string_view(v.constData(), static_cast<std::size_t>(v.size())));
        lookups.push_back(std::move(lookup));
    }
    // The value filters with the fewest values reject most rows: test them first.
    std::sort(lookups.begin(), lookups.end(),
              [](const Lookup &a, const Lookup &b) { return a.values.size() < b.values.size(); });
    std::vector<int> parts[2];
    onTwoHalves(n, kParallelFrom, [&](int half, int from, int to) {
        std::optional<CellMatcher> own;
        if (matcher)
            own.emplace(*matcher);
        std::vector<int> &out = parts[half];
        for (int r = from; r < to; ++r) {
            bool keep = r < keepRows;
            if (!keep) {
                keep = true;
                for (const Lookup &lookup : lookups) {
                    if (!lookup.values.contains(viewOf(grid.cellView(lookup.column, r)))) {
                        keep = false;
                        break;
                    }
                }
                if (keep && own)
                    keep = own->matches(grid.cellView(filters.text->column, r));
            }
            if (keep)
                out.push_back(r);
        }
    });
    parts[0].insert(parts[0].end(), parts[1].begin(), parts[1].end());
    return std::move(parts[0]);
}
