#include "table/stringgrid.h"

#include "table/cellcollator.h"
#include "table/parsedtable.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

// Cells live in physical rows: the rows of the loaded file plus rows that only
// hold edits. Logical rows map onto them through rowMap, which stays empty
// (the identity) until rows are sorted or deleted, so those operations move
// row numbers instead of copying texts.
class StringGrid::Store
{
public:
    struct RowEdits {
        // The loaded file's cells of columns clearFrom..clearTo-1 are erased.
        int clearFrom = 0;
        int clearTo = 0;
        std::vector<std::pair<int, QByteArray>> cells; // sorted by column

        bool baseCleared(int c) const { return c >= clearFrom && c < clearTo; }
        void clearBase(int from, int to)
        {
            if (clearFrom >= clearTo) {
                clearFrom = from;
                clearTo = to;
            } else {
                // The ranges touch or overlap (see clearPhysical).
                clearFrom = std::min(clearFrom, from);
                clearTo = std::max(clearTo, to);
            }
        }
    };
    static constexpr int AllColumns = INT_MAX;

    std::unique_ptr<ParsedTable> base;
    std::vector<std::uint32_t> rowMap;
    std::unordered_map<std::uint32_t, RowEdits> edits;
    int editColBound = 0;
    // Columns from splitCol on (those hidden when rows were first moved with
    // hidden columns) follow hiddenMap instead of rowMap, so that moving the
    // visible cells of rows leaves them in place without copying a text.
    int splitCol = AllColumns;
    std::vector<std::uint32_t> hiddenMap;

    static std::uint32_t mapped(const std::vector<std::uint32_t> &map, int r)
    {
        const auto row = static_cast<std::size_t>(r);
        return row < map.size() ? map[row] : static_cast<std::uint32_t>(r);
    }

    std::uint32_t phys(int r) const { return mapped(rowMap, r); }
    std::uint32_t physOf(int c, int r) const { return c >= splitCol ? mapped(hiddenMap, r) : phys(r); }
    bool split() const { return splitCol != AllColumns; }
    // Whether every column of row r lives in the same physical row.
    bool whole(int r) const { return !split() || mapped(hiddenMap, r) == phys(r); }

    bool hasBase(std::uint32_t p) const { return base && p < base->rowCount; }

    QByteArrayView get(int c, int r) const
    {
        const std::uint32_t p = physOf(c, r);
        if (!edits.empty()) {
            auto it = edits.find(p);
            if (it != edits.end()) {
                const auto &cells = it->second.cells;
                auto hit = std::lower_bound(cells.begin(), cells.end(), c,
                                            [](const auto &e, int col) { return e.first < col; });
                if (hit != cells.end() && hit->first == c)
                    return QByteArrayView(hit->second);
                if (it->second.baseCleared(c))
                    return {};
            }
        }
        return hasBase(p) ? base->cell(p, c) : QByteArrayView();
    }

    void set(int c, int r, const QByteArray &text)
    {
        RowEdits &row = edits[physOf(c, r)];
        auto hit = std::lower_bound(row.cells.begin(), row.cells.end(), c,
                                    [](const auto &e, int col) { return e.first < col; });
        if (hit != row.cells.end() && hit->first == c)
            hit->second = text;
        else
            row.cells.insert(hit, {c, text});
        editColBound = std::max(editColBound, c + 1);
    }

    // Erases the cells of columns from..to-1 that physical row p holds.
    void clearPhysical(std::uint32_t p, int from, int to)
    {
        auto it = edits.find(p);
        if (it == edits.end()) {
            if (!hasBase(p))
                return;
            it = edits.emplace(p, RowEdits{}).first;
        }
        RowEdits &row = it->second;
        std::erase_if(row.cells, [&](const auto &e) { return e.first >= from && e.first < to; });
        if (hasBase(p)) {
            // One cleared range a row: file cells between an old range and
            // this one become explicit texts before the two are joined.
            if (row.clearFrom < row.clearTo && (row.clearTo < from || to < row.clearFrom)) {
                const int gapFrom = row.clearTo < from ? row.clearTo : to;
                const int gapTo = row.clearTo < from ? from : row.clearFrom;
                for (int c = gapFrom; c < gapTo && c < base->maxFields; ++c) {
                    auto hit = std::lower_bound(row.cells.begin(), row.cells.end(), c,
                                                [](const auto &e, int col) { return e.first < col; });
                    if (hit == row.cells.end() || hit->first != c)
                        row.cells.insert(hit, {c, base->cell(p, c).toByteArray()});
                }
            }
            row.clearBase(from, to);
        }
        else if (row.cells.empty())
            edits.erase(it);
    }

    void clearRow(int r)
    {
        if (whole(r)) {
            const std::uint32_t p = phys(r);
            if (hasBase(p))
                edits[p] = RowEdits{0, AllColumns, {}};
            else
                edits.erase(p);
            return;
        }
        clearPhysical(phys(r), 0, splitCol);
        clearPhysical(mapped(hiddenMap, r), splitCol, AllColumns);
    }

    void materialize(std::size_t n)
    {
        for (auto *map : {&rowMap, &hiddenMap}) {
            if (map == &hiddenMap && !split())
                continue;
            if (map->size() >= n)
                continue;
            const std::size_t old = map->size();
            map->resize(n);
            for (std::size_t i = old; i < n; ++i)
                (*map)[i] = static_cast<std::uint32_t>(i);
        }
    }

    int columnBound() const { return std::max(base ? base->maxFields : 0, editColBound); }

    // Before visible cells of rows move: columns from visibleCount on must
    // stay where they are.
    void prepareRowMove(int visibleCount)
    {
        if (columnBound() > visibleCount)
            keepHiddenFrom(visibleCount);
        else if (split())
            unsplit();
    }

    // Makes the columns from visibleCount on stay in place while rows move.
    // Usually this only starts hiddenMap; when the split already lies
    // elsewhere, the cells that differ are copied back first (the old cost,
    // paid once per change of the visible column count).
    void keepHiddenFrom(int visibleCount)
    {
        if (splitCol == visibleCount)
            return;
        if (split())
            unsplit();
        splitCol = visibleCount;
        hiddenMap = rowMap;
    }

    void unsplit()
    {
        const int bound = columnBound();
        std::vector<std::pair<int, std::vector<QByteArray>>> moved;
        const int rows = static_cast<int>(std::max(rowMap.size(), hiddenMap.size()));
        for (int r = 0; r < rows; ++r) {
            if (whole(r))
                continue;
            std::vector<QByteArray> texts;
            for (int c = splitCol; c < bound; ++c)
                texts.push_back(get(c, r).toByteArray());
            moved.emplace_back(r, std::move(texts));
        }
        const int from = splitCol;
        splitCol = AllColumns;
        hiddenMap.clear();
        // Explicit (even empty) texts, so that the loaded file's cells of the
        // physical rows beneath cannot show through.
        for (const auto &[r, texts] : moved)
            for (int c = from; c < bound; ++c)
                set(c, r, texts[static_cast<std::size_t>(c - from)]);
    }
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
    if (!m_store->whole(r)) {
        for (int c = 0; c < count; ++c)
            out[static_cast<std::size_t>(c)] = m_store->get(c, r);
        return;
    }
    const std::uint32_t p = m_store->phys(r);
    const Store::RowEdits *rowEdits = nullptr;
    if (!m_store->edits.empty()) {
        auto it = m_store->edits.find(p);
        if (it != m_store->edits.end())
            rowEdits = &it->second;
    }
    if (m_store->hasBase(p)) {
        m_store->base->rowViews(p, count, out.data());
        if (rowEdits) {
            const int to = std::min(rowEdits->clearTo, count);
            for (int c = rowEdits->clearFrom; c < to; ++c)
                out[static_cast<std::size_t>(c)] = QByteArrayView();
        }
    }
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
    if (!m_store->whole(r) || !m_store->hasBase(p) || (!m_store->edits.empty() && m_store->edits.count(p)))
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

void StringGrid::swapContents(StringGrid &other)
{
    emit contentAboutToReset();
    emit extentAboutToChange(other.m_colCount, other.m_rowCount);
    std::swap(m_store, other.m_store);
    std::swap(m_colWidths, other.m_colWidths);
    std::swap(m_colCount, other.m_colCount);
    std::swap(m_rowCount, other.m_rowCount);
    std::swap(m_fixedRows, other.m_fixedRows);
    std::swap(m_col, other.m_col);
    std::swap(m_row, other.m_row);
    emit extentChanged();
    emit fixedRowsChanged();
    for (int c = 0; c < m_colCount; ++c)
        emit colWidthChanged(c);
    emit contentReset();
    emit currentCellChanged(m_col, m_row);
}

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
        m_store->prepareRowMove(m_colCount);
        m_store->materialize(static_cast<std::size_t>(N) + 1);
        auto &map = m_store->rowMap;
        const std::uint32_t orphan = map[static_cast<std::size_t>(R)];
        std::move(map.begin() + R + 1, map.begin() + N + 1, map.begin() + R);
        map[static_cast<std::size_t>(N)] = orphan;
        // Row N keeps what it held: a copy of the visible cells now at N - 1.
        // Only the moving columns of the orphaned physical row are rewritten;
        // its hidden ones (if split off) belong to another row.
        std::vector<QByteArrayView> views;
        rowViews(N - 1, m_colCount, views);
        std::vector<QByteArray> copy;
        copy.reserve(views.size());
        for (QByteArrayView v : views)
            copy.push_back(v.toByteArray());
        m_store->clearPhysical(orphan, 0, m_store->split() ? m_store->splitCol : Store::AllColumns);
        for (int c = 0; c < m_colCount; ++c) {
            if (!copy[static_cast<std::size_t>(c)].isEmpty())
                m_store->set(c, N, copy[static_cast<std::size_t>(c)]);
        }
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
    m_store->prepareRowMove(m_colCount);
    m_store->materialize(static_cast<std::size_t>(first) + n);
    auto &map = m_store->rowMap;
    std::vector<std::uint32_t> moved(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        moved[static_cast<std::size_t>(i)] = map[static_cast<std::size_t>(first + order[static_cast<std::size_t>(i)])];
    std::copy(moved.begin(), moved.end(), map.begin() + first);
    emit contentReset();
}
