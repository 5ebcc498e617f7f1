/*
 * Keeps one hidden flag per column and a count of frozen columns, and adjusts both as columns come
 * and go. The flags may cover fewer columns than the table has; a column past their end counts as
 * shown, so callers pass the table's column count where it matters.
 */
#include "table/columnview.h"

#include <algorithm>

QString columnLetters(int col)
{
    QString name;
    // There is no zero digit, hence the n - 1. Column 27 starts with n = 28, which gives B and
    // leaves n = 1, which gives A: AB. A negative column gives an empty name.
    for (int n = col + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

bool ColumnView::isHidden(int col) const
{
    return col >= 0 && col < static_cast<int>(m_hidden.size()) && m_hidden[static_cast<std::size_t>(col)];
}

bool ColumnView::setHidden(int first, int count, bool hidden, int colCount)
{
    first = std::max(first, 0);
    const int last = std::min(first + count, colCount);
    if (first >= last)
        return false;
    if (hidden) {
        // Counts the columns that would still be shown outside the block, before any flag changes,
        // so that a refusal leaves the state as it was.
        int shownLeft = 0;
        for (int c = 0; c < colCount; ++c)
            shownLeft += !isHidden(c) && (c < first || c >= last) ? 1 : 0;
        if (shownLeft == 0)
            return false;
    }
    if (static_cast<int>(m_hidden.size()) < last)
        m_hidden.resize(static_cast<std::size_t>(last), false);
    for (int c = first; c < last; ++c)
        m_hidden[static_cast<std::size_t>(c)] = hidden;
    return true;
}

void ColumnView::showAll()
{
    m_hidden.clear();
}

int ColumnView::hiddenCount(int colCount) const
{
    const int n = std::min(colCount, static_cast<int>(m_hidden.size()));
    return static_cast<int>(std::count(m_hidden.begin(), m_hidden.begin() + std::max(n, 0), true));
}

std::vector<int> ColumnView::hiddenColumns(int colCount) const
{
    std::vector<int> out;
    for (int c = 0; c < colCount; ++c) {
        if (isHidden(c))
            out.push_back(c);
    }
    return out;
}

int ColumnView::shownFrom(int col, int step, int colCount) const
{
    // The step must not be 0, or a hidden start column would be tested forever. A start outside
    // the table gives -1.
    for (int c = col; c >= 0 && c < colCount; c += step) {
        if (!isHidden(c))
            return c;
    }
    return -1;
}

void ColumnView::insertCols(int at, int count)
{
    if (count <= 0)
        return;
    // Columns inserted exactly at the frozen edge join the scrolling part; only those before it
    // widen the frozen one.
    if (at < m_frozen)
        m_frozen += count;
    if (at < static_cast<int>(m_hidden.size()))
        m_hidden.insert(m_hidden.begin() + std::max(at, 0), static_cast<std::size_t>(count), false);
}

void ColumnView::removeCols(int first, int count)
{
    if (count <= 0)
        return;
    // With 3 frozen, removing column 1 leaves 2; removing five columns from 1 leaves max(1, -2) =
    // 1, the frozen column before the cut.
    if (first < m_frozen)
        m_frozen = std::max(first, m_frozen - count);
    if (first >= static_cast<int>(m_hidden.size()))
        return;
    const int last = std::min(first + count, static_cast<int>(m_hidden.size()));
    m_hidden.erase(m_hidden.begin() + first, m_hidden.begin() + last);
}

void ColumnView::reorderCols(const std::vector<int> &order)
{
    // The new flags are built apart because isHidden must still read the old positions. The frozen
    // count stays, as it belongs to places and not to particular columns.
    std::vector<bool> moved(order.size(), false);
    for (std::size_t i = 0; i < order.size(); ++i)
        moved[i] = isHidden(order[i]);
    m_hidden = std::move(moved);
}
