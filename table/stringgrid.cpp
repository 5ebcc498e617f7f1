#include "table/stringgrid.h"

#include "table/cellcollator.h"
#include "table/parsedtable.h"

#include <algorithm>
#include <unordered_map>

// Cells live in physical rows: the rows of the loaded file plus rows that only
// hold edits. Logical rows map onto them through rowMap, which stays empty
// (the identity) until rows are sorted or deleted, so those operations move
// row numbers instead of copying texts.
class StringGrid::Store
{
public:
    struct RowEdits {
        bool baseCleared = false;
        std::vector<std::pair<int, QByteArray>> cells; // sorted by column
    };

    std::unique_ptr<ParsedTable> base;
    std::vector<std::uint32_t> rowMap;
    std::unordered_map<std::uint32_t, RowEdits> edits;
    int editColBound = 0;

    std::uint32_t phys(int r) const
    {
        const auto row = static_cast<std::size_t>(r);
        return row < rowMap.size() ? rowMap[row] : static_cast<std::uint32_t>(r);
    }

    bool hasBase(std::uint32_t p) const { return base && p < base->rowCount; }

    QByteArrayView get(int c, int r) const
    {
        const std::uint32_t p = phys(r);
        if (!edits.empty()) {
            auto it = edits.find(p);
            if (it != edits.end()) {
                const auto &cells = it->second.cells;
                auto hit = std::lower_bound(cells.begin(), cells.end(), c,
                                            [](const auto &e, int col) { return e.first < col; });
                if (hit != cells.end() && hit->first == c)
                    return QByteArrayView(hit->second);
                if (it->second.baseCleared)
                    return {};
            }
        }
        return hasBase(p) ? base->cell(p, c) : QByteArrayView();
    }

    void set(int c, int r, const QByteArray &text)
    {
        RowEdits &row = edits[phys(r)];
        auto hit = std::lower_bound(row.cells.begin(), row.cells.end(), c,
                                    [](const auto &e, int col) { return e.first < col; });
        if (hit != row.cells.end() && hit->first == c)
            hit->second = text;
        else
            row.cells.insert(hit, {c, text});
        editColBound = std::max(editColBound, c + 1);
    }

    void clearRow(int r)
    {
        const std::uint32_t p = phys(r);
        if (hasBase(p))
            edits[p] = RowEdits{true, {}};
        else
            edits.erase(p);
    }

    void materialize(std::size_t n)
    {
        if (rowMap.size() >= n)
            return;
        const std::size_t old = rowMap.size();
        rowMap.resize(n);
        for (std::size_t i = old; i < n; ++i)
            rowMap[i] = static_cast<std::uint32_t>(i);
    }

    int columnBound() const { return std::max(base ? base->maxFields : 0, editColBound); }
};

StringGrid::StringGrid(QObject *parent)
    : QObject(parent), m_store(std::make_unique<Store>()), m_colWidths(InitialColCount, DefaultColWidth)
{
}

StringGrid::~StringGrid() = default;

QByteArrayView StringGrid::cellView(int ACol, int ARow) const
{
    if (ACol < 0 || ARow < 0)
        return {};
    return m_store->get(ACol, ARow);
}

QByteArray StringGrid::Cells(int ACol, int ARow) const
{
    return cellView(ACol, ARow).toByteArray();
}

void StringGrid::rowViews(int r, int count, std::vector<QByteArrayView> &out) const
{
    out.assign(static_cast<std::size_t>(std::max(count, 0)), QByteArrayView());
    if (r < 0 || count <= 0)
        return;
    const std::uint32_t p = m_store->phys(r);
    const Store::RowEdits *rowEdits = nullptr;
    if (!m_store->edits.empty()) {
        auto it = m_store->edits.find(p);
        if (it != m_store->edits.end())
            rowEdits = &it->second;
    }
    if (m_store->hasBase(p) && !(rowEdits && rowEdits->baseCleared))
        m_store->base->rowViews(p, count, out.data());
    if (rowEdits) {
        for (const auto &[c, text] : rowEdits->cells) {
            if (c >= count)
                break;
            out[static_cast<std::size_t>(c)] = QByteArrayView(text);
        }
    }
}

bool StringGrid::rawRow(int r, QByteArrayView *bytes, int *fields, char *separator) const
{
    if (r < 0)
        return false;
    const std::uint32_t p = m_store->phys(r);
    if (!m_store->hasBase(p) || (!m_store->edits.empty() && m_store->edits.count(p)))
        return false;
    *separator = m_store->base->separator;
    return m_store->base->rawRow(p, bytes, fields);
}

const ParsedTable *StringGrid::loadedTable() const
{
    return m_store->base.get();
}

bool StringGrid::untouchedRow(int r, std::uint64_t *physical) const
{
    if (r < 0)
        return false;
    const std::uint32_t p = m_store->phys(r);
    if (!m_store->hasBase(p) || (!m_store->edits.empty() && m_store->edits.count(p)))
        return false;
    *physical = p;
    return true;
}

void StringGrid::setCells(int ACol, int ARow, const QByteArray &text)
{
    if (ACol < 0 || ARow < 0)
        return;
    m_store->set(ACol, ARow, text);
    emit cellChanged(ACol, ARow);
}

void StringGrid::applyExtent(int cols, int rows)
{
    cols = std::max(cols, 1);
    rows = std::max(rows, 1);
    if (cols == m_colCount && rows == m_rowCount)
        return;
    emit extentAboutToChange(cols, rows);
    // Lowering drops the widths of removed columns, so a column that comes
    // back starts at the default width again.
    m_colWidths.resize(static_cast<std::size_t>(cols), DefaultColWidth);
    m_colCount = cols;
    m_rowCount = rows;
    bool fixedChanged = false;
    if (m_fixedRows >= m_rowCount) {
        m_fixedRows = m_rowCount - 1;
        fixedChanged = true;
    }
    moveCurrentInside();
    emit extentChanged();
    if (fixedChanged)
        emit fixedRowsChanged();
}

void StringGrid::setColCount(int n)
{
    applyExtent(n, m_rowCount);
}

void StringGrid::setRowCount(int n)
{
    applyExtent(m_colCount, n);
}

void StringGrid::moveCurrentInside()
{
    // Following a lowered count is not a click.
    const int col = std::min(m_col, m_colCount - 1);
    const int row = std::min(m_row, m_rowCount - 1);
    if (col != m_col || row != m_row) {
        m_col = col;
        m_row = row;
        emit currentCellChanged(m_col, m_row);
    }
}

void StringGrid::setFixedRows(int n)
{
    n = std::clamp(n, 0, 1);
    n = std::min(n, m_rowCount - 1);
    if (n == m_fixedRows)
        return;
    m_fixedRows = n;
    emit fixedRowsChanged();
}

int StringGrid::ColWidths(int c) const
{
    if (c < 0 || c >= m_colCount)
        return DefaultColWidth;
    return m_colWidths[static_cast<std::size_t>(c)];
}

void StringGrid::setColWidths(int c, int w)
{
    if (c < 0 || c >= m_colCount || m_colWidths[static_cast<std::size_t>(c)] == w)
        return;
    m_colWidths[static_cast<std::size_t>(c)] = w;
    emit colWidthChanged(c);
}

void StringGrid::moveCurrent(int col, int row)
{
    col = std::clamp(col, 0, m_colCount - 1);
    row = std::clamp(row, 0, m_rowCount - 1);
    if (col == m_col && row == m_row)
        return;
    m_col = col;
    m_row = row;
    emit currentCellChanged(m_col, m_row);
    emit clicked();
}

void StringGrid::setCol(int c)
{
    moveCurrent(c, m_row);
}

void StringGrid::setRow(int r)
{
    moveCurrent(m_col, r);
}

QList<QByteArray> StringGrid::Rows(int r) const
{
    std::vector<QByteArrayView> views;
    rowViews(r, m_colCount, views);
    QList<QByteArray> out;
    out.reserve(m_colCount);
    for (QByteArrayView v : views)
        out.append(v.toByteArray());
    return out;
}

void StringGrid::clearRow(int r)
{
    if (r < 0)
        return;
    emit contentAboutToReset();
    m_store->clearRow(r);
    emit contentReset();
}

void StringGrid::assignRow(int a, int b)
{
    if (a < 0 || b < 0 || a == b)
        return;
    const QList<QByteArray> source = Rows(b);
    for (int c = 0; c < m_colCount; ++c)
        m_store->set(c, a, source[c]);
    emit contentAboutToReset();
    emit contentReset();
}

QList<QByteArray> StringGrid::Cols(int c) const
{
    QList<QByteArray> out;
    out.reserve(m_rowCount);
    for (int r = 0; r < m_rowCount; ++r)
        out.append(Cells(c, r));
    return out;
}

int StringGrid::colIndexOf(int c, QByteArrayView text, const CellCollator &collator) const
{
    for (int r = 0; r < m_rowCount; ++r) {
        if (collator.equals(cellView(c, r), text))
            return r;
    }
    return -1;
}

void StringGrid::clear()
{
    emit contentAboutToReset();
    m_store = std::make_unique<Store>();
    emit contentReset();
}

void StringGrid::installTable(std::unique_ptr<ParsedTable> table)
{
    const auto rows = static_cast<int>(std::min<std::uint64_t>(table->rowCount, INT_MAX));
    const int cols = std::max(table->maxFields, 1);
    emit contentAboutToReset();
    m_store = std::make_unique<Store>();
    m_store->base = std::move(table);
    // Column 0 keeps its width; every other column comes back new.
    applyExtent(1, rows);
    applyExtent(cols, rows);
    emit contentReset();
}

namespace {

// Texts of hidden columns (at or beyond ColCount) of a run of rows, which the
// row moves below must leave where they are.
struct HiddenColumns {
    int first = 0;
    int from = 0;
    int to = 0; // exclusive
    std::vector<QByteArray> texts;
};

} // namespace

void StringGrid::deleteRowShift(int R)
{
    if (R < 0 || R >= m_rowCount)
        return;
    const int N = m_rowCount;
    if (N <= 2) {
        emit contentAboutToReset();
        for (int c = 0; c < m_colCount; ++c)
            m_store->set(c, R, QByteArray());
        emit contentReset();
        return;
    }
    if (R < N - 1) {
        emit contentAboutToReset();
        HiddenColumns hidden;
        const int bound = m_store->columnBound();
        if (bound > m_colCount) {
            hidden = {R, m_colCount, bound, {}};
            for (int r = R; r <= N; ++r)
                for (int c = m_colCount; c < bound; ++c)
                    hidden.texts.push_back(Cells(c, r));
        }
        m_store->materialize(static_cast<std::size_t>(N) + 1);
        auto &map = m_store->rowMap;
        const std::uint32_t orphan = map[static_cast<std::size_t>(R)];
        std::move(map.begin() + R + 1, map.begin() + N + 1, map.begin() + R);
        map[static_cast<std::size_t>(N)] = orphan;
        // Row N keeps what it held: a copy of the visible cells now at N - 1.
        std::vector<QByteArrayView> views;
        rowViews(N - 1, m_colCount, views);
        Store::RowEdits copy;
        copy.baseCleared = m_store->hasBase(orphan);
        for (int c = 0; c < m_colCount; ++c) {
            if (!views[static_cast<std::size_t>(c)].isEmpty())
                copy.cells.emplace_back(c, views[static_cast<std::size_t>(c)].toByteArray());
        }
        if (copy.baseCleared || !copy.cells.empty())
            m_store->edits[orphan] = std::move(copy);
        else
            m_store->edits.erase(orphan);
        std::size_t i = 0;
        for (int r = R; r <= N && !hidden.texts.empty(); ++r)
            for (int c = hidden.from; c < hidden.to; ++c)
                m_store->set(c, r, hidden.texts[i++]);
        emit contentReset();
    }
    setRowCount(N - 1);
}

void StringGrid::permuteRows(int first, const std::vector<int> &order)
{
    const int n = static_cast<int>(order.size());
    if (first < 0 || n < 2)
        return;
    emit contentAboutToReset();
    const int bound = m_store->columnBound();
    std::vector<QByteArray> hidden;
    if (bound > m_colCount) {
        for (int r = first; r < first + n; ++r)
            for (int c = m_colCount; c < bound; ++c)
                hidden.push_back(Cells(c, r));
    }
    m_store->materialize(static_cast<std::size_t>(first) + n);
    auto &map = m_store->rowMap;
    std::vector<std::uint32_t> moved(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        moved[static_cast<std::size_t>(i)] = map[static_cast<std::size_t>(first + order[static_cast<std::size_t>(i)])];
    std::copy(moved.begin(), moved.end(), map.begin() + first);
    std::size_t i = 0;
    for (int r = first; r < first + n && !hidden.empty(); ++r)
        for (int c = m_colCount; c < bound; ++c)
            m_store->set(c, r, hidden[i++]);
    emit contentReset();
}
