#include "table/sortgrid.h"

#include "table/cellcollator.h"
#include "table/stringgrid.h"

#include <algorithm>
#include <numeric>
#include <thread>
#include <vector>

std::vector<int> sortOrder(const StringGrid &grid, int column, const CellCollator &collator)
{
    const int first = grid.FixedRows();
    const int n = grid.RowCount() - first;
    if (n < 2)
        return {};
    // Collation keys are computed once per row (on both cores for big tables)
    // instead of collating inside the comparator.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<std::size_t>(n));
    const QCollatorSortKey empty = collator.sortKey({});
    for (int i = 0; i < n; ++i)
        keys.push_back(empty);
    auto fill = [&](int from, int to, const CellCollator &c) {
        for (int i = from; i < to; ++i)
            keys[static_cast<std::size_t>(i)] = c.sortKey(grid.cellView(column, first + i));
    };
    if (n >= 50000 && std::thread::hardware_concurrency() > 1) {
        const CellCollator second(collator.collator().locale());
        std::thread worker(fill, n / 2, n, std::cref(second));
        fill(0, n / 2, collator);
        worker.join();
    } else {
        fill(0, n, collator);
    }
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) {
        return keys[static_cast<std::size_t>(a)].compare(keys[static_cast<std::size_t>(b)]) < 0;
    });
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
