/*
 * Finds rows that repeat an earlier one in two passes over the shown rows. The first hashes the
 * chosen cells of each row into an array; the second needs that array complete and looks each row
 * up in an open-addressed table, comparing cells only where the full hashes agree. Rows are
 * handled by their position in rows and become document rows when a duplicate is recorded.
 */
#include "table/duplicates.h"

#include "table/shownrows.h"
#include "table/stringgrid.h"
#include "table/twohalves.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

} // namespace

std::vector<int> duplicateRows(const StringGrid &grid, const ShownRows &rows, std::vector<int> columns)
{
    if (columns.empty()) {
        for (int c = 0; c < grid.ColCount(); ++c)
            columns.push_back(c);
    }
    const int n = rows.size();
    if (n < 2)
        return {};
    // Views are indexed by column, so the width must reach the highest chosen one: columns {4, 1}
    // need 5 views.
    const int width = *std::max_element(columns.begin(), columns.end()) + 1;
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(n));
    onTwoHalves(n, 20000, [&](int, int from, int to) {
        std::vector<QByteArrayView> views;
        for (int i = from; i < to; ++i) {
            const int row = rows[i];
            grid.prefetchAhead(row);
            grid.rowViews(row, width, views);
            std::uint64_t h = 0;
            for (int c : columns) {
                const QByteArrayView v = views[static_cast<std::size_t>(c)];
                h = mix(h, std::hash<std::string_view>{}(std::string_view(v.data(), static_cast<std::size_t>(v.size()))));
            }
            hashes[static_cast<std::size_t>(i)] = h;
        }
    });
    auto sameCells = [&](int a, int b) {
        for (int c : columns) {
            if (grid.cellView(c, rows[a]) != grid.cellView(c, rows[b]))
                return false;
        }
        return true;
    };
    // Each half of the hash values has its own table and thread; within one,
    // rows come in order, so the first of each kind is the one kept.
    std::vector<int> found[2];
    // A power of two lets the mask wrap a slot; n = 20 gives 32. At most n - 1 places are taken
    // when a row is looked up, so probing ends at a free one.
    std::size_t capacity = 16;
    while (capacity < static_cast<std::size_t>(n))
        capacity <<= 1;
    onTwoHalves(n, 20000, [&](int half, int, int) {
        std::vector<int> places(capacity, -1);
        const std::size_t mask = capacity - 1;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t h = hashes[static_cast<std::size_t>(i)];
            // Equal rows have equal hashes, so their top bit sends them to the same table.
            if (static_cast<int>(h >> 63) != half)
                continue;
            std::size_t s = h & mask;
            bool duplicate = false;
            while (places[s] >= 0) {
                const int other = places[s];
                if (hashes[static_cast<std::size_t>(other)] == h && sameCells(other, i)) {
                    duplicate = true;
                    break;
                }
                s = (s + 1) & mask;
            }
            if (duplicate)
                found[half].push_back(rows[i]);
            else
                places[s] = i;
        }
    });
    std::vector<int> out;
    out.reserve(found[0].size() + found[1].size());
    // Interleaves the two lists: {3, 8} and {5} give {3, 5, 8}.
    std::merge(found[0].begin(), found[0].end(), found[1].begin(), found[1].end(), std::back_inserter(out));
    if (!std::is_sorted(out.begin(), out.end()))
        std::sort(out.begin(), out.end());
    return out;
}
