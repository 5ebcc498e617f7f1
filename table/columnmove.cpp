/*
 * Shifts a block of columns or shown rows by delta places. Columns are moved in the grid itself,
 * by taking out the passed columns and putting them back on the block's other side. Rows, and
 * models that follow columns, get only a permutation that the caller applies.
 */
#include "table/columnmove.h"

#include "table/shownrows.h"
#include "table/stringgrid.h"

#include <cstdlib>
#include <numeric>

bool moveColumns(StringGrid &grid, int first, int count, int delta)
{
    if (count <= 0 || delta == 0 || first < 0 || first + delta < 0 || first + count + delta > grid.ColCount())
        return false;
    // The columns passed over go out and come back on the other side: a
    // move of column numbers, never of cells.
    if (delta < 0) {
        // With first 2, count 2 and delta -1, column 1 goes out, the block slides to 1..2, and
        // column 1 comes back at 2 + 2 - 1 = 3.
        const StringGrid::Removed passed = grid.removeCols(first + delta, -delta);
        grid.restoreCols(first + count + delta, passed);
    } else {
        const StringGrid::Removed passed = grid.removeCols(first + count, delta);
        grid.restoreCols(first, passed);
    }
    return true;
}

bool rowMoveOrder(const ShownRows &rows, int from, int to, int delta, RowMove *move)
{
    if (from > to || from < 0 || to >= rows.size() || std::abs(delta) != 1)
        return false;
    if ((delta < 0 && from == 0) || (delta > 0 && to == rows.size() - 1))
        return false;
    // The places of the block and the passed row, and who goes where.
    const int lo = delta < 0 ? from - 1 : from;
    const int hi = delta < 0 ? to : to + 1;
    const int first = rows[lo];
    const int last = rows[hi];
    move->first = first;
    // The size and the offsets below rely on rows ascending, so that first is the smallest
    // document row and last the largest.
    move->order.resize(static_cast<std::size_t>(last - first + 1));
    // Starting from the identity keeps hidden rows in place, as the loop writes only entries of
    // shown rows.
    std::iota(move->order.begin(), move->order.end(), 0);
    for (int k = lo; k <= hi; ++k) {
        int source;
        if (delta < 0)
            source = k == hi ? rows[lo] : rows[k + 1];
        else
            source = k == lo ? rows[hi] : rows[k - 1];
        // For shown rows 2, 5, 7 with from 1, to 2 and delta -1, the order becomes 3, 1, 2, 5, 4,
        // 0: rows 5 and 7 move up and row 2 takes the last place.
        move->order[static_cast<std::size_t>(rows[k] - first)] = source - first;
    }
    return true;
}

std::vector<int> columnMoveOrder(int colCount, int first, int count, int delta)
{
    std::vector<int> order(static_cast<std::size_t>(std::max(colCount, 0)));
    std::iota(order.begin(), order.end(), 0);
    if (count <= 0 || first < 0 || first + delta < 0 || first + count + delta > colCount)
        return order;
    std::vector<int> block(order.begin() + first, order.begin() + first + count);
    order.erase(order.begin() + first, order.begin() + first + count);
    // The index counts in the shortened order, so it needs no correction for either direction:
    // five columns with first 1, count 2, delta 1 give 0, 3, 1, 2, 4.
    order.insert(order.begin() + first + delta, block.begin(), block.end());
    return order;
}
