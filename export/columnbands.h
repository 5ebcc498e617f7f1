#pragma once

#include <QByteArrayView>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

class StringGrid;

// Reads a grid column by column, the order the XML and Excel exports write.
//
// A loaded cell is found by walking its row from the first field, so reading
// every cell by (col, row) costs time in proportion to the square of the
// column count. This walks each row once per band of columns and keeps the
// band's views, at most maxViews of them, so wide tables stay fast and memory
// stays bounded.
//
// A table read from its file where it lies keeps only a few pages of it
// alive, so views of a band's rows would dangle. There each pass over the
// rows gives the band's first column as it reads it and copies the texts of
// the band's other columns, as many of them as fit in maxBytes (a column
// that no longer fits leaves the band and starts the next one): every pass
// writes at least one column, whatever the file's size. Meanwhile another
// thread reads the pages a little ahead, so that parsing them overlaps with
// the writing.
class ColumnBands final
{
public:
    static constexpr qsizetype DefaultMaxViews = qsizetype(1) << 21;

    // maxBytes 0: a share of the memory the process has left.
    explicit ColumnBands(const StringGrid &grid, qsizetype maxViews = DefaultMaxViews, std::size_t maxBytes = 0);
    ~ColumnBands();
    ColumnBands(const ColumnBands &) = delete;
    ColumnBands &operator=(const ColumnBands &) = delete;

    // The cell; valid until the grid changes or the next call. Columns
    // should be visited in ascending order, and each column's rows from the
    // top down: going back reloads a band (or, within a band read from a
    // file, a row). 0 <= c < ColCount, 0 <= r < RowCount.
    QByteArrayView cell(int c, int r)
    {
        if (m_copies)
            return copiedCell(c, r);
        if (c < m_first || c >= m_first + m_width)
            load(c);
        const std::size_t at = std::size_t(c - m_first) * std::size_t(m_rows) + std::size_t(r);
#if defined(__GNUC__)
        // Going down a column jumps from row to row in memory; asking for the
        // text a few rows ahead hides most of the wait for it.
        if (r + PrefetchRows < m_rows)
            __builtin_prefetch(m_views[at + PrefetchRows].data());
#endif
        return m_views[at];
    }

    // Passes over the table's rows so far (tests count them).
    int passes() const { return m_passes; }
    // The bound that maxBytes 0 stands for; tests lower it to get many
    // bands from a small file. 0 restores the default.
    static void setDefaultMaxBytes(std::size_t bytes);

private:
    static constexpr int PrefetchRows = 16;
    struct Copies;

    void load(int first);
    QByteArrayView copiedCell(int c, int r);
    void startCopies(int first);
    // Reads the band's rows up to `to` (exclusive); its last columns leave
    // it while their copies would outgrow the bound.
    void copyRows(int to);
    // Reads the rows of the pass ahead of it, from row 0; stopPrefetch ends it.
    void startPrefetch();
    void stopPrefetch();

    const StringGrid &m_grid;
    int m_cols;
    int m_rows;
    int m_bandWidth;
    int m_first = 0;
    int m_width = 0;
    int m_passes = 0;
    std::vector<QByteArrayView> m_views;
    std::vector<QByteArrayView> m_row;
    std::unique_ptr<Copies> m_copies;
    std::thread m_prefetch;
    std::atomic<bool> m_stopPrefetch{false};
    std::atomic<int> m_copied{0};
};
