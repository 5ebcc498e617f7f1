/*
 * Gathers count, sum, smallest and largest of the numeric cells in a rectangle of shown rows.
 * selectionStats reads a small area itself and splits a large one by rows between two threads,
 * each filling its own figures, which are merged after the join.
 */
#include "table/selectionstats.h"

#include "table/rowfilter.h"
#include "table/sortgrid.h"
#include "table/stringgrid.h"

#include <algorithm>
#include <thread>

namespace {

// Below this many cells a second thread costs more than it saves.
constexpr long long TwoThreadsFrom = 200'000;
// Rows read between looks at the cancel flag.
constexpr int CancelEvery = 4096;

SelectionStats statsOfRows(const StringGrid &grid, const RowFilter &filter, int left, int top, int right, int bottom,
                           const std::atomic<bool> *cancel)
{
    SelectionStats stats;
    for (int r = top; r <= bottom; ++r) {
        // Counted from top, so the flag is also looked at before the first row.
        if (cancel && (r - top) % CancelEvery == 0 && cancel->load(std::memory_order_relaxed))
            break;
        const int row = filter.documentRow(r);
        for (int c = left; c <= right; ++c) {
            double value = 0;
            if (parseCellNumber(grid.cellView(c, row), &value))
                stats.add(value);
        }
    }
    return stats;
}

} // namespace

void SelectionStats::add(double value)
{
    ++count;
    sum += value;
    min = std::min(min, value);
    max = std::max(max, value);
}

void SelectionStats::merge(const SelectionStats &other)
{
    // An empty side changes nothing: its count and sum are 0 and its infinities lose to every
    // number.
    count += other.count;
    sum += other.sum;
    min = std::min(min, other.min);
    max = std::max(max, other.max);
}

SelectionStats selectionStats(const StringGrid &grid, const RowFilter &filter, int left, int top, int right,
                              int bottom, const std::atomic<bool> *cancel)
{
    if (left > right || top > bottom)
        return {};
    // Widened before multiplying: 100,000 rows of 50,000 columns exceed an int.
    const long long cells = (long long)(right - left + 1) * (bottom - top + 1);
    if (cells < TwoThreadsFrom || top == bottom)
        return statsOfRows(grid, filter, left, top, right, bottom, cancel);
    // Rows 3 to 8 split into 3..5 and 6..8; a single row cannot be split this way.
    const int middle = top + (bottom - top) / 2;
    SelectionStats lower;
    std::thread second([&] { lower = statsOfRows(grid, filter, left, middle + 1, right, bottom, cancel); });
    SelectionStats stats = statsOfRows(grid, filter, left, top, right, middle, cancel);
    // lower belongs to the second thread until this join, so the merge has to wait for it.
    second.join();
    stats.merge(lower);
    return stats;
}
