#include "table/sortgrid.h"

#include "table/cellcollator.h"
#include "table/stringgrid.h"

#include <algorithm>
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
};

struct KeyBlock {
    std::vector<std::uint8_t> arena;
    std::vector<std::uint64_t> offsets; // start of each row's key in arena
};

void buildKeys(const StringGrid &grid, int column, int first, int from, int to, const CellCollator &collator,
               KeyBlock &block, SortEntry *entries)
{
    block.offsets.resize(static_cast<std::size_t>(to - from));
    for (int i = from; i < to; ++i) {
        const std::size_t at = block.arena.size();
        block.offsets[static_cast<std::size_t>(i - from)] = at;
        collator.appendSortKey(grid.cellView(column, first + i), block.arena);
        std::uint64_t words[2] = {0, 0};
        const std::size_t n = std::min<std::size_t>(16, block.arena.size() - at);
        for (std::size_t k = 0; k < n; ++k)
            words[k / 8] |= static_cast<std::uint64_t>(block.arena[at + k]) << (56 - 8 * (k % 8));
        entries[i] = {words[0], words[1], static_cast<std::uint32_t>(i)};
    }
}

} // namespace

std::vector<int> sortOrder(const StringGrid &grid, int column, const CellCollator &collator)
{
    const int first = grid.FixedRows();
    const int n = grid.RowCount() - first;
    if (n < 2)
        return {};
    std::vector<SortEntry> entries(static_cast<std::size_t>(n));
    KeyBlock blocks[2];
    int split = n;
    if (n >= 50000 && std::thread::hardware_concurrency() > 1) {
        split = n / 2;
        const CellCollator second(collator);
        std::thread worker([&] { buildKeys(grid, column, first, split, n, second, blocks[1], entries.data()); });
        buildKeys(grid, column, first, 0, split, collator, blocks[0], entries.data());
        worker.join();
    } else {
        buildKeys(grid, column, first, 0, n, collator, blocks[0], entries.data());
    }
    auto key = [&](std::uint32_t row) {
        const KeyBlock &b = blocks[row < static_cast<std::uint32_t>(split) ? 0 : 1];
        const std::uint32_t local = row < static_cast<std::uint32_t>(split) ? row : row - split;
        return reinterpret_cast<const char *>(b.arena.data() + b.offsets[local]);
    };
    // Keys end in a 0 byte, so a prefix with a 0 byte in it holds the whole key.
    auto hasZeroByte = [](std::uint64_t v) {
        return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
    };
    // Ties fall back to the row number, which makes the order stable.
    std::sort(entries.begin(), entries.end(), [&](const SortEntry &a, const SortEntry &b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        if (!hasZeroByte(a.high) && !hasZeroByte(a.low)) {
            const int c = std::strcmp(key(a.row) + 16, key(b.row) + 16);
            if (c != 0)
                return c < 0;
        }
        return a.row < b.row;
    });
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        order[static_cast<std::size_t>(i)] = static_cast<int>(entries[static_cast<std::size_t>(i)].row);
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
    // Rows are read whole (cheap), keeping the match that comes first in
    // column order.
    int bestCol = grid.ColCount();
    int bestRow = -1;
    std::vector<QByteArrayView> views;
    for (int r = 0; r < grid.RowCount() && bestCol > 0; ++r) {
        grid.rowViews(r, bestCol, views);
        for (int c = 0; c < bestCol; ++c) {
            if (collator.equals(views[static_cast<std::size_t>(c)], text)) {
                bestCol = c;
                bestRow = r;
                break;
            }
        }
    }
    if (bestRow < 0)
        return false;
    *col = bestCol;
    *row = bestRow;
    return true;
}
