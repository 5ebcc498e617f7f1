#pragma once

#include <QByteArrayView>

#include <functional>

class StringGrid;

// Reading a sorted table in display order jumps all over the loaded block, and
// every row waits for its memory. These read the same rows in the order their
// bytes lie in the block instead, each row mapped back to the display row that
// shows it, so that the memory streams as it does for a table in file order.
namespace rowscan {

// Whether rows [from, to) are many and scattered enough over the loaded table
// that reading them in memory order pays for mapping them back.
bool scattered(const StringGrid &grid, int from, int to);

// Visits each row of [from, to) once, with views of its first `cols` cells:
// visit(half, row, views). Two threads share the work, one calling with half
// 0, the other with half 1, so visit must keep what it finds per half. Rows come in no useful order: the
// loaded table's rows in its order, then the rows it does not hold as they
// show (edited and inserted ones), in display order. False, having visited
// nothing, when the memory for the map back is not there.
bool scanInMemoryOrder(const StringGrid &grid, int from, int to, int cols,
                       const std::function<void(int half, int row, const QByteArrayView *views)> &visit);

// The same a batch of rows at a time: visit(half, rows, count, views), views
// holding `cols` views for each of the count display rows, row after row.
bool scanInMemoryOrder(const StringGrid &grid, int from, int to, int cols,
                       const std::function<void(int half, const int *rows, int count, const QByteArrayView *views)> &visit);

// The least row count for which scattered() can say yes. Tests lower it to
// reach the scan with small tables; 0 restores the default.
void setMinRows(int rows);

} // namespace rowscan
