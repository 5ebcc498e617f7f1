#include "table/rowscan.h"

#include "base/cores.h"
#include "table/filetable.h"
#include "table/hugearray.h"
#include "table/parsedtable.h"
#include "table/stringgrid.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr int kDefaultMinRows = 1 << 16;
std::atomic<int> minRows{kDefaultMinRows};

// Runs work(part) for parts 0 and 1, on two threads where there are two cores.
template<typename Work>
void onTwoThreads(Work work)
{
    if (usableCores() < 2) {
        work(0);
        work(1);
        return;
    }
    std::thread second([&] { work(1); });
    work(0);
    second.join();
}

} // namespace

namespace rowscan {

void setMinRows(int rows)
{
    minRows = rows > 0 ? rows : kDefaultMinRows;
}

bool scattered(const StringGrid &grid, int from, int to)
{
    if ((!grid.loadedTable() && !grid.fileTable()) || to - from < std::max(minRows.load(), 2))
        return false;
    // Pairs of neighbouring rows, sampled evenly: in a table in file order (or
    // with a few rows moved) nearly all of them lie side by side in memory.
    constexpr int kSamples = 512;
    constexpr std::uint32_t kNear = 8;
    int apart = 0;
    for (int i = 0; i < kSamples; ++i) {
        const int r = from + static_cast<int>(static_cast<std::int64_t>(to - from - 2) * i / (kSamples - 1));
        std::uint32_t pair[2];
        grid.loadedRows(r, r + 2, pair);
        if (pair[0] == StringGrid::NoLoadedRow || pair[1] == StringGrid::NoLoadedRow)
            continue;
        const std::uint32_t gap = pair[1] > pair[0] ? pair[1] - pair[0] : pair[0] - pair[1];
        apart += gap > kNear ? 1 : 0;
    }
    return apart >= kSamples / 2;
}

bool scanInMemoryOrder(const StringGrid &grid, int from, int to, int cols,
                       const std::function<void(int half, const int *rows, int count, const QByteArrayView *views)> &visit)
{
    // The loaded rows in memory, or in a file read where it lies, whose
    // pages are then read once each instead of once a row.
    const ParsedTable *table = grid.loadedTable();
    const FileTable *file = grid.fileTable();
    const auto loaded = static_cast<std::size_t>(table ? table->rowCount : file ? file->rows() : 0);
    // The display row of each loaded row (NoLoadedRow: none in [from, to)).
    HugeArray<std::uint32_t> displayRow;
    std::vector<int> others[2];
    try {
        displayRow.resize(loaded);
    } catch (const std::bad_alloc &) {
        return false;
    }
    const int mid = from + (to - from) / 2;
    onTwoThreads([&](int part) {
        const std::size_t a = loaded / 2 * static_cast<std::size_t>(part);
        const std::size_t b = part == 0 ? loaded / 2 : loaded;
        std::fill(displayRow.data() + a, displayRow.data() + b, StringGrid::NoLoadedRow);
    });
    onTwoThreads([&](int part) {
        constexpr int kChunk = 4096;
        std::uint32_t physical[kChunk];
        const int first = part == 0 ? from : mid;
        const int last = part == 0 ? mid : to;
        for (int r = first; r < last; r += kChunk) {
            const int n = std::min(kChunk, last - r);
            grid.loadedRows(r, r + n, physical);
            for (int i = 0; i < n; ++i) {
                if (physical[i] == StringGrid::NoLoadedRow)
                    others[part].push_back(r + i);
                else
                    displayRow[physical[i]] = static_cast<std::uint32_t>(r + i);
            }
        }
    });
    onTwoThreads([&](int part) {
        // Neighbouring rows a batch at a time: one call for many rows, and
        // the loaded table walks them in one pass.
        constexpr int kBatchCells = 2048;
        constexpr int kBatchRows = 128;
        const int width = std::max(cols, 0);
        const int batch = std::clamp(kBatchCells / std::max(width, 1), 1, kBatchRows);
        std::vector<QByteArrayView> views(static_cast<std::size_t>(std::max(batch * width, 1)));
        int rows[kBatchRows];
        const std::size_t a = loaded / 2 * static_cast<std::size_t>(part);
        const std::size_t b = part == 0 ? loaded / 2 : loaded;
        for (std::size_t p = a; p < b;) {
            if (displayRow[p] == StringGrid::NoLoadedRow) {
                ++p;
                continue;
            }
            const std::size_t first = p;
            int n = 0;
            for (; p < b && n < batch && displayRow[p] != StringGrid::NoLoadedRow; ++p)
                rows[n++] = static_cast<int>(displayRow[p]);
            if (table) {
                table->rowsViews(first, static_cast<std::uint64_t>(n), width, views.data());
            } else {
                for (int i = 0; i < n; ++i)
                    file->rowViews(first + static_cast<std::size_t>(i), width,
                                   views.data() + static_cast<std::ptrdiff_t>(i) * width);
            }
            visit(part, rows, n, views.data());
        }
        std::vector<QByteArrayView> edited;
        for (int row : others[part]) {
            grid.rowViews(row, cols, edited);
            visit(part, &row, 1, edited.data());
        }
    });
    return true;
}

bool scanInMemoryOrder(const StringGrid &grid, int from, int to, int cols,
                       const std::function<void(int half, int row, const QByteArrayView *views)> &visit)
{
    const auto stride = static_cast<std::ptrdiff_t>(std::max(cols, 0));
    return scanInMemoryOrder(grid, from, to, cols,
                             [&](int half, const int *rows, int count, const QByteArrayView *views) {
                                 for (int i = 0; i < count; ++i)
                                     visit(half, rows[i], views + i * stride);
                             });
}

} // namespace rowscan
