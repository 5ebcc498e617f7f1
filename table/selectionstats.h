#pragma once

#include <atomic>
#include <limits>

class RowFilter;
class StringGrid;

// Count, sum, smallest and largest of the cells that hold numbers (the
// number sort's rule: parseCellNumber), for the figures of a selection.
struct SelectionStats {
    long long count = 0;
    double sum = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    double average() const { return count == 0 ? 0 : sum / double(count); }
    void add(double value);
    void merge(const SelectionStats &other);
    bool operator==(const SelectionStats &) const = default;
};

// The cells of columns left..right and shown rows top..bottom (filter maps
// them to document rows). A large area is read on two threads. Stops early
// and returns what it has when cancel (if given) becomes true. Only reads the
// grid: nothing may change it meanwhile.
SelectionStats selectionStats(const StringGrid &grid, const RowFilter &filter, int left, int top, int right,
                              int bottom, const std::atomic<bool> *cancel = nullptr);
